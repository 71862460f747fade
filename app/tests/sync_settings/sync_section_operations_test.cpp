// The sync section over a sync set-up that is not a workspace's: what it shows of the status, when it syncs
// and what turning sync off says, with the operation failing or not.
#include "state/sync_setup/sync_setup_operation.h"
#include "ui/settings/sync_section.h"

#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

/// A sync that answers as told and counts what it was asked.
class ScriptedSync final : public SyncSetup {
public:
    // Hands the base an empty argument; the overrides below answer from the public fields, so a
    // test sets a field and the section sees it at its next call.
    ScriptedSync()
        : SyncSetup({})
    { }

    bool isDemo = false;
    bool present = true;
    CloudSyncStatus current;
    bool offFails = false;
    int syncs = 0;
    int offs = 0;
    std::function<void(const CloudSyncStatus&)> listener;

    bool demo() const override { return isDemo; }
    bool hasSync() const override { return present; }
    CloudSyncStatus status() const override { return current; }
    // Keeps the latest listener without calling it, so nothing reaches the section from here until
    // a test calls tell().
    void onStatus(std::function<void(const CloudSyncStatus&)> heard) override { listener = std::move(heard); }
    QCoro::Task<void> syncNow() override
    {
        ++syncs;
        co_return;
    }
    QCoro::Task<void> turnOff() override
    {
        // Counted before the throw, so a failed attempt counts too and `offs` is 1 in both cases
        // of the turning-off test.
        ++offs;
        if (offFails)
            throw std::runtime_error("the keychain is locked");
        co_return;
    }

    void tell(CloudSyncPhase phase)
    {
        current.phase = phase;
        if (listener)
            listener(current);
    }
};

TEST(SyncSectionOperations, aStatusOfTheSyncReachesTheSectionAndSyncNowWaitsForARunningPass)
{
    ScriptedSync sync;
    SyncSectionController section;
    section.setOperations(&sync);
    QSignalSpy changed(&section, &SyncSectionController::changed);
    sync.tell(CloudSyncPhase::syncing);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(section.syncing());
    // The section itself holds the request back while the last status it heard is syncing: the
    // count stays 0 here and reaches 1 after tell(ok).
    section.syncNow();
    EXPECT_EQ(sync.syncs, 0);
    sync.tell(CloudSyncPhase::ok);
    section.syncNow();
    EXPECT_EQ(sync.syncs, 1);

    // A workspace without a sync is not asked.
    sync.present = false;
    section.syncNow();
    EXPECT_EQ(sync.syncs, 1);
}

TEST(SyncSectionOperations, aListenerOfAnEarlierSetUpNoLongerSpeaksForTheSection)
{
    ScriptedSync first;
    ScriptedSync second;
    SyncSectionController section;
    section.setOperations(&first);
    // A copy, because the switch to `second` may change what `first` holds. Calling it later
    // imitates a status that was already on its way from the old set-up.
    const auto early = first.listener;
    section.setOperations(&second);
    QSignalSpy changed(&section, &SyncSectionController::changed);
    early(first.current);
    EXPECT_EQ(changed.count(), 0);
    second.tell(CloudSyncPhase::ok);
    EXPECT_EQ(changed.count(), 1);
}

TEST(SyncSectionOperations, turningOffSaysSoOnlyWhenItWorked)
{
    struct Case {
        const char* name;
        bool fails;
        int toasts;
    };
    for (const Case c : { Case { "works", false, 1 }, Case { "fails", true, 0 } }) {
        ScriptedSync sync;
        sync.offFails = c.fails;
        SyncSectionController section;
        section.setOperations(&sync);
        QSignalSpy toasts(&section, &SyncSectionController::toastRequested);
        // Completes without throwing even when turnOff() throws, so the section handles the
        // exception itself. Either way busy() must be back to false, or the section would go on
        // reporting work; the failing case yields 0 toasts.
        waitForTask(section.turnOffTask());
        EXPECT_EQ(sync.offs, 1) << c.name;
        EXPECT_FALSE(section.busy()) << c.name;
        ASSERT_EQ(toasts.count(), c.toasts) << c.name;
        if (c.toasts) {
            EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("Sync is off on this device"));
        }
    }
}

TEST(SyncSectionOperations, theDemoSaysTheSetUpIsNotAvailable)
{
    ScriptedSync sync;
    sync.isDemo = true;
    SyncSectionController section;
    // The section learns of the demo from the operations it is given, so the flag is set before
    // they are handed over.
    section.setOperations(&sync);
    EXPECT_TRUE(section.demo());
    EXPECT_EQ(section.setupDescription(), QStringLiteral("Not available in the demo workspace."));
}

} // namespace
} // namespace pelmora
