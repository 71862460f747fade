/*
 * Turns a scheduled post into the notes that say what each of its networks needs before the post
 * can go out. scheduleNoteTargets first gathers the facts per target: due time, hold plan, sign-in
 * status and policy. scheduleNotes then sorts the targets into groups, writes a note for each
 * group that has labels, and orders the result by tone and count. Notes about a sign-in that ends
 * too early skip the groups and are written one per target. Both steps take `now` from the caller,
 * so hold plans and sign-in checks agree only when they get the same moment.
 */
#include "schedule_notes.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "model/post.h"
#include "state/time_formatting.h"
#include "text/variant_resolver.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pelmora {

namespace {

/// Further ahead than this, a post that waits on the device may outlive the person's setup there.
constexpr std::chrono::seconds kFarAwayOnDevice { 2592000 };
// The same span in days, for the note's text: 30 × 86400 s = 2592000 s. Neither constant is
// derived from the other, so they have to change together.
constexpr int kFarAwayDays = 30;

/// "A", "A and B", "A, B and C".
QString joinNoteLabels(const QStringList& labels)
{
    // An empty list gives an empty string here, because value(0) does not fail on a missing index.
    if (labels.size() <= 1)
        return labels.value(0);
    // With A, B and C, the join covers "A, B" and the last label follows " and ". With two labels
    // the join is just "A", so no comma appears.
    return QStringList(labels.begin(), labels.end() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + labels.last();
}

QString capitalizedNoteText(const QString& text)
{
    // The device's words start in lower case because they normally follow "<labels>: "; standing
    // alone they need a capital, so "keep PELMORA running" becomes "Keep PELMORA running".
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

/// When a sign-in stops working, and how sure that is.
struct NoteSignInEnd {
    DateTime date;
    /// An estimate: "about".
    bool about = false;
    /// The server may end it earlier: "at the latest".
    bool atTheLatest = false;
    /// This way of signing in stops on that date.
    bool hardDeadline = false;
    /// Every post there renews it.
    bool renewsItself = false;

    // Picks the earlier of two possible ends: the policy's fixed date and the end the status
    // reports. On a tie the status wins and brings its own flags. With a policy end on 1 June and
    // a status end on 10 June, the result is 1 June, marked as a hard deadline that no post can
    // renew.
    static std::optional<NoteSignInEnd> of(const ScheduleNoteTarget& target)
    {
        const std::optional<DateTime> statusEnd = target.status ? target.status->expiresAt : std::nullopt;
        // The values fill the fields by position, so three of these are bare flags: about,
        // hardDeadline and renewsItself. Reordering the fields would still compile and change the
        // wording.
        if (target.policy.fixedEnd && (!statusEnd || target.policy.fixedEnd->isBefore(*statusEnd)))
            return NoteSignInEnd { *target.policy.fixedEnd, false, target.policy.earlyRevocationPossible, true, false };
        if (statusEnd)
            return NoteSignInEnd { *statusEnd, target.status->about, target.status->earlyRevocationPossible,
                target.status->isHardDeadline, target.status->renewsItself };
        return std::nullopt;
    }

    // Both flags can be set at once, which gives "about <date> at the latest". The date is
    // converted to local time first, as the day can differ from the stored one.
    QString dateWords() const
    {
        QString words = about ? QStringLiteral("about ") : QString();
        words += skeletonLabel(date.toLocal(), QStringLiteral("yMMMd"));
        if (atTheLatest)
            words += QStringLiteral(" at the latest");
        return words;
    }

    // The deadline is tested before renewal: if both flags are set, posting there does not move
    // the deadline, so the text must ask for a reconnect. The count is 1 in each case because the
    // note names a single label.
    ScheduleNote note(const QString& label) const
    {
        const QString when = dateWords();
        if (hardDeadline)
            return { ScheduleNoteKind::signInDeadlineFirst, ScheduleNoteTone::danger,
                label + QStringLiteral(" stops accepting this way of signing in on ") + when
                    + QStringLiteral(", before this post. Reconnect it first or this post fails there."),
                1 };
        if (renewsItself)
            return { ScheduleNoteKind::signInRenewsFirst, ScheduleNoteTone::warning,
                label + QStringLiteral("'s sign-in renews when PELMORA posts there. With no post before ") + when
                    + QStringLiteral(", it ends first and this post fails there."),
                1 };
        return { ScheduleNoteKind::signInEndsFirst, ScheduleNoteTone::danger,
            label + QStringLiteral("'s sign-in ends ") + when
                + QStringLiteral(", before this post. Reconnect it first or this post fails there."),
            1 };
    }
};

// Gives the half sentence that follows the labels in the deviceOn note. Only the desktop case
// reads the two flags; the other kinds have one fixed text each.
QString deviceWords(ScheduleDevice device, bool minimizeToTray, bool timerPublishes)
{
    switch (device.kind()) {
    case ScheduleDevice::ios:
        return QStringLiteral("at the scheduled time you get a notification with a Publish now button (iOS does not "
                              "let apps post on a timer). Posts with photos or video open PELMORA to finish.");
    case ScheduleDevice::android:
        return QStringLiteral("goes out in the background, usually within a few minutes of its time. Android can "
                              "delay it while the phone is idle.");
    case ScheduleDevice::desktop:
        if (timerPublishes)
            return minimizeToTray
                ? QStringLiteral("it goes out on time while PELMORA runs (it stays in the tray when you close the "
                                 "window), and within 15 minutes of its time while PELMORA is closed: the periodic "
                                 "task publishes it.")
                : QStringLiteral("it goes out on time while PELMORA's window is open, and within 15 minutes of its "
                                 "time after you close it: the periodic task publishes it.");
        return minimizeToTray ? QStringLiteral("keep PELMORA running (it stays in the tray when you close the window) "
                                               "and it goes out on time.")
                              : QStringLiteral("keep PELMORA running with its window open and it goes out on time.");
    case ScheduleDevice::web:
        return QStringLiteral("scheduling works in the installed apps; the web preview only stores the time.");
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a case. A value
    // outside the enum ends up here with an empty string.
    return {};
}

/// Labels grouped under texts, both in the order first met.
struct GroupedLabels {
    // A QHash has no stable order, so this list keeps the order in which the texts came and is
    // what callers should loop over.
    QStringList texts;
    QHash<QString, QStringList> labels;

    void add(const QString& text, const QString& label)
    {
        // This test has to come before labels[text], which inserts the key; afterwards the text
        // would look known and never reach the list.
        if (!labels.contains(text))
            texts.append(text);
        labels[text].append(label);
    }
};

// Targets in these states get no notes. Any other status, including one added to the enum later,
// counts as still to go out.
bool isFinishedTarget(TargetStatus status)
{
    return status == TargetStatus::published || status == TargetStatus::handedOff || status == TargetStatus::skipped;
}

} // namespace

QString scheduleNoteIcon(ScheduleNoteKind kind)
{
    switch (kind) {
    case ScheduleNoteKind::signInEnded:
    case ScheduleNoteKind::signInRefused:
    case ScheduleNoteKind::signInEndsFirst:
    case ScheduleNoteKind::signInRenewsFirst:
    case ScheduleNoteKind::signInDeadlineFirst:
        return QStringLiteral("key");
    case ScheduleNoteKind::turnedOff:
        return QStringLiteral("block");
    case ScheduleNoteKind::nightTimeTap:
        return QStringLiteral("moon");
    case ScheduleNoteKind::farAwayOnDevice:
        return QStringLiteral("event_available");
    case ScheduleNoteKind::beyondHold:
        return QStringLiteral("info");
    case ScheduleNoteKind::heldByPlatform:
        return QStringLiteral("cloud");
    case ScheduleNoteKind::deviceOn:
        return QStringLiteral("devices");
    case ScheduleNoteKind::handoff:
    case ScheduleNoteKind::automaticHandoff:
        return QStringLiteral("bell");
    }
    // Each kind has its own case above, so this serves only values outside the enum.
    return QStringLiteral("info");
}

// Decided when the application is built, not while it runs. Any platform other than iOS, Android
// and WebAssembly counts as a desktop.
ScheduleDevice ScheduleDevice::current()
{
#if defined(Q_OS_IOS)
    return ios;
#elif defined(Q_OS_ANDROID)
    return android;
#elif defined(Q_OS_WASM)
    return web;
#else
    return desktop;
#endif
}

bool isNightTime(const DateTime& moment)
{
    const int hour = moment.toLocal().hour();
    // The night wraps around midnight, hence "or" rather than "and": 23:00 and 06:59 are night,
    // 22:59 and 07:00 are not.
    return hour < 7 || hour >= 23;
}

// Works in two passes, because a label depends on how many kept targets share its network, and
// that is known only after all targets were seen.
QList<ScheduleNoteTarget> scheduleNoteTargets(const QList<ConnectedAccount>& accounts,
    const ScheduleAutomaticHandoffTest& automaticHandoff, bool delegateSchedules, const DateTime& now, const Post& post,
    const AdapterRegistry& registry, const VariantResolver& resolver, const QHash<QString, SignInStatus>& statuses)
{
    QHash<QString, ConnectedAccount> byId;
    for (const ConnectedAccount& account : accounts) {
        // If an id occurs twice, the first account stays; a plain insert would let the last one
        // replace it.
        if (!byId.contains(account.id))
            byId.insert(account.id, account);
    }

    struct Kept {
        PostTarget target;
        ConnectedAccount account;
        std::shared_ptr<PlatformAdapter> adapter;
    };
    QList<Kept> kept;
    QHash<QString, int> perNetwork;
    for (const PostTarget& target : post.targets) {
        if (isFinishedTarget(target.status))
            continue;
        const auto account = byId.constFind(target.accountId);
        if (account == byId.cend())
            continue;
        std::shared_ptr<PlatformAdapter> adapter = registry.byId(account->platformId);
        if (!adapter)
            continue;
        // Counted only after the checks above, so finished targets and those without an account or
        // adapter do not lengthen another label. A target without a due time does count, although
        // the second pass leaves it out.
        ++perNetwork[account->platformId];
        kept.append({ target, *account, std::move(adapter) });
    }

    QList<ScheduleNoteTarget> result;
    for (const Kept& k : std::as_const(kept)) {
        const std::optional<DateTime> due = post.dueAtFor(k.target);
        if (!due)
            continue;
        QString label = k.adapter->descriptorForAccount(k.account).name;
        if (perNetwork.value(k.account.platformId) > 1) {
            // The handle can be absent or present but empty; in both cases the display name goes
            // into the brackets.
            const QString who
                = k.account.handle && !k.account.handle->isEmpty() ? *k.account.handle : k.account.displayName;
            label += QStringLiteral(" (") + who + QLatin1Char(')');
        }
        // With delegation off, a refusal is filled in by hand. groupNoteTargets takes any refusal
        // to mean that the post waits on this device, so an empty one would list the network as
        // holding it.
        ScheduleHoldPlan plan = delegateSchedules
            ? holdPlanFor(post, k.target, k.account, k.adapter, now, resolver)
            : ScheduleHoldPlan { std::nullopt, ScheduleHoldRefusal::notOffered, std::nullopt };
        // An account without an entry gets no status, which later means neither a failed sign-in
        // nor a reported end; the policy's fixed end still applies.
        const auto status = statuses.constFind(k.account.id);
        result.append({ k.account, std::move(label), *due, std::move(plan),
            status == statuses.cend() ? std::nullopt : std::optional<SignInStatus>(*status),
            k.adapter->signInPolicyFor(k.account), automaticHandoff ? automaticHandoff(k.account) : false });
    }
    return result;
}

namespace {

// The targets of a scheduled post, grouped by what the notes say about them.
struct NoteGroups {
    // The lists are not exclusive: one target can be in signedOut, farAway and onDevice together
    // and so be named in three notes.
    QStringList signedOut, refused, turnedOff, farAway, held, onDevice, handoffs, automatic;
    GroupedLabels night;
    GroupedLabels beyondHold;
};

// Groups the targets; a sign-in that ends before a target is due gets its note at once, in `notes`.
NoteGroups groupNoteTargets(const QList<ScheduleNoteTarget>& targets, const ScheduleClockText& clock,
    ScheduleDevice device, const DateTime& now, QList<ScheduleNote>& notes)
{
    NoteGroups g;
    // The names bind to the members of NoteGroups by position. Most are of the same type, so a
    // changed member order would compile and quietly swap groups.
    auto& [signedOut, refused, turnedOff, farAway, held, onDevice, handoffs, automatic, night, beyondHold] = g;
    const auto nightCheck = [&](const ScheduleNoteTarget& t) {
        if (isNightTime(t.due))
            g.night.add(clock ? clock(t.due.toLocal()) : QString(), t.label);
    };
    const auto farAwayCheck = [&](const ScheduleNoteTarget& t) {
        // Strictly later: a post due exactly 30 days from now is not far away yet.
        if (t.due.isAfter(now.add(kFarAwayOnDevice)))
            g.farAway.append(t.label);
    };

    for (const ScheduleNoteTarget& t : targets) {
        // A turned-off account is skipped when the post goes out, so sign-in, night and distance
        // no longer matter and it gets this one note.
        if (!t.account.enabled) {
            turnedOff.append(t.label);
            continue;
        }
        // Hand-offs leave the loop before the sign-in checks. The night check runs only for those
        // that wait for a click; the automatic ones need nobody awake.
        if (t.account.tier == PlatformTier::handoff) {
            if (t.automatic) {
                automatic.append(t.label);
            } else {
                handoffs.append(t.label);
                nightCheck(t);
            }
            farAwayCheck(t);
            continue;
        }
        const std::optional<NoteSignInEnd> end = NoteSignInEnd::of(t);
        // A sign-in whose end equals `now` has already ended. That outranks a refused sign-in
        // below, so a target is never in both lists.
        const bool ended = end && !now.isBefore(end->date);
        if (ended)
            signedOut.append(t.label);
        else if (t.status && t.status->lastAuthFailure)
            refused.append(t.label);

        // An ended sign-in overrides a plan without refusal: the target is then listed under this
        // device and not as held by its network.
        if (t.plan.refusal || ended) {
            // Covers a sign-in that works now but not when the post is due. An end at the very
            // moment the post is due counts as too early. An ended one is left out, as signedOut
            // already names it.
            if (end && !ended && !t.due.isBefore(end->date))
                notes.append(end->note(t.label));
            // The plan's detail serves as the grouping key and later as the whole note text, so
            // networks with the same detail share one note. The target is still listed under
            // onDevice as well.
            if (t.plan.refusal == ScheduleHoldRefusal::timeRefused && t.plan.detail)
                beyondHold.add(*t.plan.detail, t.label);
            onDevice.append(t.label);
            farAwayCheck(t);
            // Of the devices, only iOS needs a tap at the scheduled time, so only there can a
            // night hour be a problem for these targets.
            if (device == ScheduleDevice::ios)
                nightCheck(t);
        } else {
            held.append(t.label);
        }
    }
    return g;
}

// One note for each group that has targets.
void addGroupNotes(NoteGroups& g, const QString& words, QList<ScheduleNote>& notes)
{
    // Bound by position again, so this list has to match the member order of NoteGroups just as
    // the one in groupNoteTargets does.
    auto& [signedOut, refused, turnedOff, farAway, held, onDevice, handoffs, automatic, night, beyondHold] = g;
    const auto plural = [](const QStringList& names, const char* single, const char* several) {
        return QString::fromLatin1(names.size() == 1 ? single : several);
    };
    const auto add = [&notes](ScheduleNoteKind kind, ScheduleNoteTone tone, QString text, qsizetype count) {
        notes.append({ kind, tone, std::move(text), int(count) });
    };

    // The order of these blocks decides only between notes equal in tone and count: with one label
    // each, a refused sign-in comes before a turned-off account.
    if (!signedOut.isEmpty())
        add(ScheduleNoteKind::signInEnded, ScheduleNoteTone::danger,
            joinNoteLabels(signedOut) + QLatin1Char(' ') + plural(signedOut, "needs", "need")
                + QStringLiteral(" reconnecting now, or this post fails there."),
            signedOut.size());
    if (!refused.isEmpty())
        add(ScheduleNoteKind::signInRefused, ScheduleNoteTone::warning,
            joinNoteLabels(refused) + QStringLiteral(" refused the sign-in the last time PELMORA tried. Reconnect ")
                + plural(refused, "it", "them") + QStringLiteral(" before this post."),
            refused.size());
    if (!turnedOff.isEmpty())
        add(ScheduleNoteKind::turnedOff, ScheduleNoteTone::warning,
            joinNoteLabels(turnedOff) + QLatin1Char(' ') + plural(turnedOff, "is", "are")
                + QStringLiteral(" turned off, so this post skips ") + plural(turnedOff, "it", "them")
                + QLatin1Char('.'),
            turnedOff.size());
    // One note per clock text: A and B at 23:30 share a note, while C at 06:00 gets its own.
    for (const QString& clockText : std::as_const(night.texts)) {
        const QStringList& names = night.labels[clockText];
        add(ScheduleNoteKind::nightTimeTap, ScheduleNoteTone::warning,
            joinNoteLabels(names) + QStringLiteral(": this lands at ") + clockText
                + QStringLiteral(" and needs you to click Post."),
            names.size());
    }
    if (!farAway.isEmpty())
        add(ScheduleNoteKind::farAwayOnDevice, ScheduleNoteTone::warning,
            joinNoteLabels(farAway) + QStringLiteral(": this is more than ") + QString::number(kFarAwayDays)
                + QStringLiteral(
                    " days away and waits on this device. Keep PELMORA installed and signed in here until then."),
            farAway.size());
    // The detail is shown as it is, without the labels; their number only feeds the count used for
    // sorting.
    for (const QString& detail : std::as_const(beyondHold.texts))
        add(ScheduleNoteKind::beyondHold, ScheduleNoteTone::info, detail, beyondHold.labels[detail].size());
    if (!held.isEmpty())
        add(ScheduleNoteKind::heldByPlatform, ScheduleNoteTone::info,
            QStringLiteral("PELMORA hands this post to ") + joinNoteLabels(held) + QStringLiteral(", which ")
                + plural(held, "publishes", "publish") + QStringLiteral(" it even if this device is off. If ")
                + plural(held, "it refuses", "one refuses") + QStringLiteral(", the post stays on this device."),
            held.size());
    if (!onDevice.isEmpty())
        add(ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, joinNoteLabels(onDevice) + QStringLiteral(": ") + words,
            onDevice.size());
    if (!handoffs.isEmpty())
        add(ScheduleNoteKind::handoff, ScheduleNoteTone::info,
            joinNoteLabels(handoffs) + QStringLiteral(": you get a reminder to click Post."), handoffs.size());
    if (!automatic.isEmpty())
        add(ScheduleNoteKind::automaticHandoff, ScheduleNoteTone::info,
            joinNoteLabels(automatic)
                + QStringLiteral(": the PELMORA browser extension posts this at its time. If it cannot, it waits for "
                                 "you to click Post."),
            automatic.size());
}

} // namespace

QList<ScheduleNote> scheduleNotes(const QList<ScheduleNoteTarget>& targets, const ScheduleClockText& clock,
    bool minimizeToTray, bool timerPublishes, ScheduleDevice device, const DateTime& now)
{
    const QString words = deviceWords(device, minimizeToTray, timerPublishes);
    // Returns before any grouping, so the clock and `now` play no part here.
    if (targets.isEmpty())
        return { { ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, capitalizedNoteText(words), 0 } };

    QList<ScheduleNote> notes;
    // Has to run before addGroupNotes, both to fill the groups and because its own notes then win
    // ties against group notes.
    NoteGroups groups = groupNoteTargets(targets, clock, device, now, notes);
    addGroupNotes(groups, words, notes);

    // Creation order breaks ties: the sort is stable.
    std::stable_sort(notes.begin(), notes.end(), [](const ScheduleNote& a, const ScheduleNote& b) {
        // Compares the enum's declared order, danger first, so reordering ScheduleNoteTone would
        // reorder the notes. Within a tone the larger count leads: a danger note naming three
        // networks comes before one naming a single network.
        if (a.tone != b.tone)
            return a.tone < b.tone;
        return a.count > b.count;
    });
    return notes;
}

} // namespace pelmora
