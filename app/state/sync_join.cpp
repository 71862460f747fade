/*
 * Puts the preview of joining a sync file into words: a headline, detail lines and the label of
 * the opposite choice. describeJoinPreview works only on the given SyncPreview and changes
 * nothing; the helpers above it count items, join lists and describe media hosts that move or drop
 * out. SyncJoinPlanner::preview produces such a preview, first putting the wanted seed into the
 * sync state.
 */
#include "state/sync_join.h"

#include "media_hosts/media_host_registry.h"
#include "state/transfer/device_transfer.h"

namespace pelmora {

namespace {

// The word must be singular and take a plain "s": 1 gives "1 account", 3 gives "3 accounts". Zero
// is plural too.
QString counted(qsizetype n, const QString& word)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(word, n == 1 ? QString() : QStringLiteral("s"));
}

// No parts give an empty string, one part is returned as it is, and three give "a, b and c".
QString listed(const QStringList& parts)
{
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

QString slotName(MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? QStringLiteral("main") : QStringLiteral("fallback");
}

// The kind's label up to its first " (", or the id of a kind this build does not know.
QString hostName(const QString& id)
{
    // Built on the first call and then shared, so naming several hosts does not build the registry
    // each time.
    static const MediaHostRegistry registry = MediaHostRegistry::builtIn();
    const std::optional<MediaHostDescriptor> descriptor = registry.descriptor(id);
    if (!descriptor)
        return id;
    const qsizetype cut = descriptor->label.indexOf(QStringLiteral(" ("));
    return cut < 0 ? descriptor->label : descriptor->label.left(cut);
}

std::optional<MediaHostChanges> hostChangesOf(
    const OrderedMap<Json>& values, const OrderedMap<std::optional<Json>>& before)
{
    const QString key = QStringLiteral("mediaHosts:all");
    const std::optional<Json> after = values.value(key);
    if (!after)
        return std::nullopt;
    // The earlier value can be absent from the map or present but empty. Both are flattened to no
    // value and compared as a null Json, so each means there was nothing before.
    const std::optional<Json> was = before.value(key).value_or(std::nullopt);
    return mediaHostChanges(was.value_or(Json()), *after);
}

// "This device's main media host (S3) moves to the fallback slot." and the like, for one side.
void hostLines(
    QStringList& lines, const std::optional<MediaHostChanges>& changes, const QString& owner, const QString& otherSide)
{
    if (!changes)
        return;
    // The host still carries the slot it leaves; the slot it goes to is in move.to.
    for (const MediaHostMove& move : changes->moved)
        lines << QStringLiteral("%1 %2 media host (%3) moves to the %4 slot.")
                     .arg(owner, slotName(move.host.slot), hostName(move.host.id), slotName(move.to));
    for (const MediaHostDrop& drop : changes->dropped) {
        QString replacement = QStringLiteral("removed");
        // The same id on both sides means the same kind of host set up differently. Without this
        // case the line would say that a host is replaced by one of the same name and seem to make
        // no sense.
        if (drop.replacedBy && *drop.replacedBy == drop.host.id)
            replacement = QStringLiteral("replaced by %1 own %2 (other settings and keys) and removed")
                              .arg(otherSide, hostName(drop.host.id));
        else if (drop.replacedBy)
            replacement = QStringLiteral("replaced by %1 %2 and removed").arg(otherSide, hostName(*drop.replacedBy));
        lines << QStringLiteral("%1 %2 media host (%3) is %4: both slots are taken.")
                     .arg(owner, slotName(drop.host.slot), hostName(drop.host.id), replacement);
    }
}

// Zero counts are left out, so an empty list means that nothing is transferred. The caller relies
// on this to choose the headline and skip lines.
QStringList countsOf(int accounts, qsizetype hosts, int settings, int posts)
{
    QStringList parts;
    if (accounts > 0)
        parts << counted(accounts, QStringLiteral("account"));
    if (hosts > 0)
        parts << counted(hosts, QStringLiteral("media host"));
    if (settings > 0)
        parts << counted(settings, QStringLiteral("setting"));
    if (posts > 0)
        parts << counted(posts, QStringLiteral("post"));
    return parts;
}

} // namespace

SyncJoinSummary describeJoinPreview(const SyncPreview& preview, bool chosen)
{
    const QStringList& from = preview.fromDevices;
    // One device is named alone; with three the text is the first name "and 2 other devices". With
    // none, origin stays empty.
    QString origin;
    if (from.size() == 1)
        origin = from.first();
    else if (from.size() > 1)
        origin = from.first() + QStringLiteral(" and ") + counted(from.size() - 1, QStringLiteral("other device"));
    // The leading space belongs to this piece, so that a sentence without an origin has no gap
    // before its full stop.
    const QString fromOrigin = origin.isEmpty() ? QString() : QStringLiteral(" from ") + origin;

    // All media hosts travel under a single key, so counting received values would not tell how
    // many hosts arrive. The comparison of the value before and after gives that number.
    const std::optional<MediaHostChanges> hostsHere = hostChangesOf(preview.received, preview.receivedBefore);
    const std::optional<MediaHostChanges> hostsThere = hostChangesOf(preview.sent, preview.sentBefore);
    const QStringList gets
        = countsOf(preview.receivedOf(QStringLiteral("account")), hostsHere ? hostsHere->added.size() : 0,
            preview.receivedOf(QStringLiteral("setting")), preview.receivedOf(QStringLiteral("post")));
    const QStringList gives
        = countsOf(preview.sentOf(QStringLiteral("account")), hostsThere ? hostsThere->added.size() : 0,
            preview.sentOf(QStringLiteral("setting")), preview.sentOf(QStringLiteral("post")));

    const bool hereWins = preview.seed == SyncSeed::thisDevice;
    const int n = preview.deviceSummary.count;
    const int m = preview.fileSummary.count;
    // Gives the reason for the side that preview.seed already names; it does not pick one. A
    // choice by the person comes first, since the counts did not decide then. In the other texts
    // "it" is the winning side: 5 accounts here and 3 in the file, with this device as seed, give
    // "5 against 3 in the sync file".
    QString reason;
    if (chosen)
        reason = QStringLiteral("as you chose");
    else if (n == m && preview.deviceSummary.oldest == preview.fileSummary.oldest)
        reason = QStringLiteral("both have %1, so the sync file stays as it is")
                     .arg(counted(n, QStringLiteral("account")));
    else if (n == m)
        reason = QStringLiteral("both have %1, and its oldest connection is older")
                     .arg(counted(n, QStringLiteral("account")));
    else if (hereWins)
        reason = QStringLiteral("it has more accounts: %1 against %2 in the sync file").arg(n).arg(m);
    else
        reason = QStringLiteral("it has more accounts: %1 against %2 on this device").arg(m).arg(n);

    SyncJoinSummary summary;
    if (hereWins)
        summary.headline = QStringLiteral("This device's setup will be used (%1).").arg(reason);
    else if (!gets.isEmpty())
        summary.headline = QStringLiteral("This device gets %1%2.").arg(listed(gets), fromOrigin);
    else
        summary.headline = QStringLiteral("This device already has everything the sync file has.");

    QStringList& lines = summary.lines;
    if (!hereWins)
        lines << QStringLiteral("Where the two differ, the sync file's setup wins (%1).").arg(reason);
    // When this device wins, the headline speaks only of its setup, so what it receives is told
    // here. In the other case the headline has already listed it.
    if (hereWins && !gets.isEmpty())
        lines << QStringLiteral("This device also gets %1%2.").arg(listed(gets), fromOrigin);
    if (!gives.isEmpty())
        lines << QStringLiteral("The sync file gets %1 from this device.").arg(listed(gives));
    const qsizetype inFile = preview.mergedInFile.size();
    // The merged accounts include those doubled within the file, which get their own sentence
    // below. With 3 merged and 1 of them in the file, 2 remain as connected on both sides.
    const qsizetype k = preview.merged.size() - inFile;
    if (k > 0)
        lines << QStringLiteral("%1 connected on both %2 one, with the newer sign-in.")
                     .arg(counted(k, QStringLiteral("account")),
                         k == 1 ? QStringLiteral("becomes") : QStringLiteral("become"));
    if (inFile > 0)
        lines << QStringLiteral("The sync file holds %1 twice (two devices connected %2 at the same moment): %3 one, "
                                "with the newer sign-in.")
                     .arg(counted(inFile, QStringLiteral("account")),
                         inFile == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                         inFile == 1 ? QStringLiteral("it becomes") : QStringLiteral("each becomes"));
    hostLines(lines, hostsHere, QStringLiteral("This device's"), QStringLiteral("the sync file's"));
    hostLines(lines, hostsThere, QStringLiteral("Your other devices'"), QStringLiteral("this device's"));
    // A host dropped on either side is a deletion, so the closing promise must then be limited to
    // everything else.
    const bool dropped = (hostsHere && !hostsHere->dropped.isEmpty()) || (hostsThere && !hostsThere->dropped.isEmpty());
    lines << (dropped ? QStringLiteral("Apart from that, nothing is deleted: what only one side has is kept.")
                      : QStringLiteral("Nothing is deleted: what only one side has is kept."));

    // Offers the side that is not being used, so it must follow the same test as the headline.
    summary.alternative = hereWins ? QStringLiteral("Use the sync file's setup instead")
                                   : QStringLiteral("Use this device's setup instead");
    return summary;
}

QCoro::Task<SyncPreview> SyncJoinPlanner::preview(std::optional<SyncSeed> seed)
{
    // The seed goes into the state before the engine is asked, so it is in place when the preview
    // starts.
    state->set(SyncEngine::joinState(seed));
    // The wait runs on a local copy of the engine handle, so it does not depend on this planner's
    // member staying as it is.
    const auto held = engine;
    co_return co_await held->preview();
}

} // namespace pelmora
