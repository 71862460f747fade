/*
 * Takes a sync file from the host and leads the person to the note about a copy or to the sync
 * set-up, depending on whether it came with a bookmark. The listener starts this for the host's
 * notices, one showing at a time, and asks for fresh steps before each round.
 */
#include "opened_sync_file.h"

#include "platform/debug_console.h"
#include "platform/host_channels.h"
#include "util/exceptions.h"

#include <exception>
#include <memory>
#include <utility>

namespace pelmora {

QCoro::Task<void> showOpenedSyncFile(HostChannel* channel, OpenedSyncFileSteps steps)
{
    std::optional<OpenedSyncFile> opened;
    try {
        opened = co_await FilesAppFolder::takeOpened(channel);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not take the opened sync file: ") + exceptionMessage(std::current_exception()));
        co_return;
    }
    // Asked only after the wait, because the shell may have gone meanwhile. Steps without
    // `mounted` count as gone.
    if (!opened || !steps.mounted || !steps.mounted())
        co_return;
    if (steps.goToSettings)
        steps.goToSettings();
    if (!opened->bookmark) {
        if (steps.tellCopy)
            co_await steps.tellCopy();
        co_return;
    }
    if (!steps.setUp)
        co_return;
    PickedPlace place { *opened->bookmark, true, opened->name };
    auto settingUp = steps.setUp(std::move(place));
    co_await std::move(settingUp);
}

void listenForOpenedSyncFiles(HostChannel* channel, std::function<OpenedSyncFileSteps()> steps)
{
    if (!channel)
        return;
    // One showing at a time: a file opened while the set-up of the last one is open waits for it.
    auto showing = std::make_shared<bool>(false);
    // A flag, not a count: three notices during one showing lead to one more round.
    auto again = std::make_shared<bool>(false);
    FilesAppFolder::listenForOpened(channel, [channel, steps = std::move(steps), showing, again] {
        if (*showing) {
            *again = true;
            return;
        }
        // The lambda captures nothing and gets all it needs as parameters, which are copied into
        // the coroutine's frame; captures would be gone with the temporary lambda at the first
        // wait.
        [](HostChannel* host, std::function<OpenedSyncFileSteps()> make, std::shared_ptr<bool> busy,
            std::shared_ptr<bool> more) -> QCoro::Task<void> {
            *busy = true;
            // `more` is cleared before the round, so a notice that comes during it is kept.
            do {
                *more = false;
                // Made into a local first: a temporary inside the awaited call is destroyed twice by GCC 12.
                OpenedSyncFileSteps next = make ? make() : OpenedSyncFileSteps {};
                auto showingFile = showOpenedSyncFile(host, std::move(next));
                co_await std::move(showingFile);
            } while (*more);
            *busy = false;
        }(channel, steps, showing, again);
    });
}

} // namespace pelmora
