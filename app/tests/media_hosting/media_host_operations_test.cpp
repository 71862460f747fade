// The media host editor over a set-up that is not a workspace's: the connection test's answer, a keychain
// that does not answer while loading, and a save that fails before the settings change.
#include "state/media_host_setup/media_host_setup.h"
#include "state/settings_notifier.h"
#include "ui/settings/media_host_section.h"

#include "media_hosts/media_host.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

/// A host set-up that answers as told and counts the rebuilds it was asked for.
class ScriptedHostSetup final : public MediaHostSetup {
public:
    ScriptedHostSetup()
        : MediaHostSetup({})
    { }

    bool keychainAnswers = true;
    MediaHostConfig storedSecrets;
    std::optional<QString> verifyFailure;
    bool storeFails = false;
    // Counts runs of the function that rebuild() hands out, not calls to rebuild() itself.
    int rebuilds = 0;

    // The settings come by value and serve as the base, over which the stored secrets are laid; a
    // secret replaces a plain value of the same key. As this is a coroutine, the throw reaches the
    // caller through the task.
    QCoro::Task<MediaHostConfig> storedValues(AppSettings settings, MediaHostSlot) override
    {
        if (!keychainAnswers)
            throw std::runtime_error("the keychain is locked");
        MediaHostConfig values = settings.mediaHostConfig;
        for (const QString& key : storedSecrets.keys())
            values.insert(key, *storedSecrets.value(key));
        co_return values;
    }
    QCoro::Task<QString> verify(QString id, MediaHostConfig) override
    {
        if (verifyFailure)
            throw MediaHostException(*verifyFailure, id);
        co_return QStringLiteral("It works");
    }
    // Works on its own copy of the settings, so a throw leaves the caller's untouched. Secrets are
    // not split off here: all values go into the main host's fields, whatever the slot.
    QCoro::Task<AppSettings> store(AppSettings settings, QString id, MediaHostConfig values, MediaHostSlot) override
    {
        if (storeFails)
            throw std::runtime_error("the keychain is locked");
        settings.mediaHostId = id;
        settings.mediaHostConfig = values;
        co_return settings;
    }
    // The method is const but the count must grow, hence the cast; it is valid because the
    // fixture's object is not const. The returned function keeps a bare pointer, so it must not
    // outlive this set-up.
    MediaHostRebuild rebuild() const override
    {
        auto* self = const_cast<ScriptedHostSetup*>(this);
        return [self]() -> QCoro::Task<void> {
            ++self->rebuilds;
            co_return;
        };
    }
};

class MediaHostOperationsTest : public ::testing::Test {
protected:
    // Both pointers are set before componentComplete(), and the wait lets the stored values
    // arrive, so a test starts with a loaded form. The editor is given pointers to the fixture's
    // members and must go before them, as a local in the test does.
    std::unique_ptr<MediaHostEditorController> editor()
    {
        auto e = std::make_unique<MediaHostEditorController>();
        e->setSettings(&settings);
        e->setOperations(&setup);
        e->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return e->loaded(); }));
        return e;
    }

    // The save callback does nothing, so the settings live in memory only.
    SettingsNotifier settings { AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; } };
    ScriptedHostSetup setup;
};

TEST_F(MediaHostOperationsTest, theConnectionTestSaysWhatTheHostAnswered)
{
    struct Case {
        const char* name;
        std::optional<QString> failure;
        QString status;
        bool success;
    };
    const Case cases[] = {
        { "works", std::nullopt, QStringLiteral("It works"), true },
        { "refused", QStringLiteral("Catbox is down for maintenance"), QStringLiteral("Catbox is down for maintenance"),
            false },
    };
    for (const Case& c : cases) {
        setup.verifyFailure = c.failure;
        auto e = editor();
        e->choose(QStringLiteral("catbox"));
        waitForTask(e->testTask());
        EXPECT_EQ(e->status(), c.status) << c.name;
        EXPECT_EQ(e->statusSuccess(), c.success) << c.name;
        EXPECT_FALSE(e->busy()) << c.name;
    }
}

TEST_F(MediaHostOperationsTest, aKeychainThatDoesNotAnswerStillGivesThePlainFields)
{
    AppSettings stored;
    stored.mediaHostId = QStringLiteral("catbox");
    stored.mediaHostConfig.insert(QStringLiteral("userhash"), QStringLiteral("plain-part"));
    waitForTask(settings.update([stored](const AppSettings&) { return stored; }));
    // Must come before editor(), since the stored values are read while that call waits for
    // loading.
    setup.keychainAnswers = false;
    auto e = editor();
    EXPECT_EQ(e->textOf(QStringLiteral("userhash")), QStringLiteral("plain-part"));
}

TEST_F(MediaHostOperationsTest, aFailedSaveLeavesTheSettingsAndTheHostAsTheyWere)
{
    auto e = editor();
    e->choose(QStringLiteral("catbox"));
    setup.storeFails = true;
    waitForTask(e->saveTask());
    EXPECT_FALSE(e->statusSuccess());
    EXPECT_TRUE(e->status().startsWith(QStringLiteral("Could not save: "))) << e->status().toStdString();
    EXPECT_FALSE(settings.settings().mediaHostId);
    EXPECT_EQ(setup.rebuilds, 0);

    setup.storeFails = false;
    // The same editor saves again without a new choice, which shows that the failed save kept the
    // form. The single rebuild belongs to this second save.
    waitForTask(e->saveTask());
    EXPECT_EQ(e->status(), QStringLiteral("Saved"));
    EXPECT_EQ(settings.settings().mediaHostId, QStringLiteral("catbox"));
    EXPECT_EQ(setup.rebuilds, 1);
}

} // namespace
} // namespace pelmora
