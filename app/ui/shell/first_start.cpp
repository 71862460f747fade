/*
 * Asks the shell's start-up questions as coroutines over a host that supplies the dialogs,
 * settings and reads. `askInTurn` holds the shared `PromptTurn` and runs either the whole sequence
 * or the summary of unseen results alone. The host can go away while a dialog is up, so `mounted`
 * is asked again after waits before anything further is shown. The shared pointers keep host and
 * turn alive across those waits.
 */
#include "first_start.h"

#include <algorithm>
#include <array>

namespace pelmora {

namespace {
// Serves both directions, so a choice missing here has an empty name and cannot be found by one.
constexpr std::array<std::pair<SyncOfferChoice, const char*>, 6> choiceNames = { {
    { SyncOfferChoice::folder, "folder" },
    { SyncOfferChoice::googleDrive, "googleDrive" },
    { SyncOfferChoice::webdav, "webdav" },
    { SyncOfferChoice::s3, "s3" },
    { SyncOfferChoice::transferFile, "transferFile" },
    { SyncOfferChoice::newUser, "newUser" },
} };
} // namespace

// The match is exact and case-sensitive: "webdav" is found, "WebDAV" gives none.
std::optional<SyncOfferChoice> syncOfferChoiceNamed(const QString& name)
{
    for (const auto& [choice, text] : choiceNames) {
        if (name == QLatin1String(text))
            return choice;
    }
    return std::nullopt;
}

QString syncOfferChoiceName(SyncOfferChoice choice)
{
    for (const auto& [c, text] : choiceNames) {
        if (c == choice)
            return QString::fromLatin1(text);
    }
    return {};
}

QCoro::Task<void> offerSyncOnFirstStart(std::shared_ptr<FirstStartHost> host)
{
    if (host->demo())
        co_return;
    const bool loaded = co_await host->accountsLoaded();
    if (!loaded || !host->mounted())
        co_return;
    {
        // Judged only after the accounts have loaded, because a count taken earlier could be 0 for
        // someone who has accounts. A sync provider, an account or an earlier answer each rules
        // the offer out.
        const AppSettings settings = host->settings();
        if (host->demo() || settings.syncProviderId || host->accountCount() > 0 || settings.syncOfferAnsweredAt)
            co_return;
    }
    const std::optional<SyncOfferChoice> answer = co_await host->showSyncOffer();
    const DateTime answeredAt = host->now();
    // Changes the settings it is handed, not the copy read before the dialog, which may be
    // outdated by now. A dismissed offer is recorded as well, so it does not return at the next
    // start.
    std::function<AppSettings(const AppSettings&)> record = [answeredAt](const AppSettings& current) {
        AppSettings next = current;
        next.syncOfferAnsweredAt = answeredAt;
        return next;
    };
    co_await host->updateSettings(record);
    // Checked after the recording, so an answer counts even when the shell closed meanwhile; only
    // the follow-up is dropped.
    if (!host->mounted())
        co_return;
    const SyncOfferChoice choice = answer.value_or(SyncOfferChoice::newUser);
    if (choice != SyncOfferChoice::newUser)
        co_await host->openSyncOfferChoice(choice);
}

QCoro::Task<void> askUpdateQuestion(std::shared_ptr<FirstStartHost> host)
{
    if (!host->updateChecksApply() || host->settings().updateCheck != UpdateCheckMode::ask)
        co_return;
    const std::optional<bool> answer = co_await host->askAboutUpdateChecks();
    // Dismissing the question counts as a no. Either way the mode leaves `ask`, which keeps the
    // question from coming back.
    const UpdateCheckMode mode = answer.value_or(false) ? UpdateCheckMode::automatic : UpdateCheckMode::off;
    std::function<AppSettings(const AppSettings&)> record = [mode](const AppSettings& current) {
        AppSettings next = current;
        next.updateCheck = mode;
        return next;
    };
    co_await host->updateSettings(record);
}

UnseenResultsOffer unseenResultsOffer(int listed, PublishedPostRetention retention)
{
    // One listed post is enough for the link: 1 of 3 gives the link and no note, 0 of 3 gives a
    // note and no link.
    if (listed > 0)
        return { true, {} };
    if (retention == PublishedPostRetention::discardOnCompletion)
        return { false,
            QStringLiteral("Every network has these posts, so PELMORA deleted its copies (Settings > Activity and "
                           "history).") };
    return { false, QStringLiteral("These posts are no longer in PELMORA.") };
}

QCoro::Task<void> showUnseenResultsIfAny(std::shared_ptr<FirstStartHost> host)
{
    if (host->demo() || !host->notificationAccessKnown())
        co_return;
    QList<UnseenResultEntry> entries = co_await host->readUnseenResults();
    if (entries.isEmpty())
        co_return;
    // Entries are emptied even when notifications already told the person, so old results do not
    // surface in a later summary. The list read above is the only copy used from here on.
    const bool told = host->notificationsNeedNoAttention();
    co_await host->clearUnseenResults();
    if (told || !host->mounted())
        co_return;
    // Newest first; entries with equal times keep the order in which they were read.
    std::stable_sort(entries.begin(), entries.end(),
        [](const UnseenResultEntry& a, const UnseenResultEntry& b) { return b.at < a.at; });
    QStringList postIds;
    for (const UnseenResultEntry& entry : std::as_const(entries))
        postIds.append(entry.postId);
    const int listed = co_await host->postsInActivity(postIds);
    if (!host->mounted())
        co_return;
    const UnseenResultsOffer offer = unseenResultsOffer(listed, host->settings().publishedPostRetention);
    const std::optional<bool> seeActivity = co_await host->showUnseenResults(entries, offer);
    if (offer.seeActivity && seeActivity.value_or(false) && host->mounted())
        host->goToActivity();
}

QCoro::Task<void> askFirstStartQuestions(std::shared_ptr<FirstStartHost> host)
{
    if (!host->mounted())
        co_return;
    co_await offerSyncOnFirstStart(host);
    if (!host->mounted())
        co_return;
    if (host->notificationPromptApplies() && !host->demo())
        co_await host->askAboutNotifications();
    if (!host->mounted())
        co_return;
    co_await askUpdateQuestion(host);
    if (!host->mounted())
        co_return;
    co_await showUnseenResultsIfAny(host);
}

QCoro::Task<void> askInTurn(std::shared_ptr<FirstStartHost> host, std::shared_ptr<PromptTurn> turn, bool firstStart)
{
    // The caller does not wait for its summary: it leaves a mark and returns. There is no
    // suspension between this test and taking the turn, so two calls on one thread cannot both get
    // it.
    if (turn->busy) {
        turn->pending = true;
        co_return;
    }
    turn->busy = true;
    turn->pending = false;
    try {
        if (firstStart)
            co_await askFirstStartQuestions(host);
        else
            co_await showUnseenResultsIfAny(host);
        // The mark is cleared before the wait, so a result kept during this summary sets it again
        // and earns another round. Three calls during one dialog still lead to a single extra
        // round, as the mark does not count.
        while (turn->pending && host->mounted()) {
            turn->pending = false;
            co_await showUnseenResultsIfAny(host);
        }
    } catch (...) {
        // Without this release a failed step would leave the turn taken, and later calls would
        // only mark themselves pending.
        turn->busy = false;
        throw;
    }
    turn->busy = false;
}

} // namespace pelmora
