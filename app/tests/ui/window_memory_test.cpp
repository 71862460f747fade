// The window's size kept over the settings operations: restored once from the first workspace, within the
// screen, and kept again after the person resizes the window.
#include "state/settings_operations/settings_operations.h"
#include "ui/shell/window_memory.h"

#include "wait_for.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

/// The window's document as a data folder would hold it, without one.
class KeptWindowSize final : public SettingsOperations {
public:
    KeptWindowSize()
        : SettingsOperations({})
    { }

    std::optional<StoredWindowSize> stored;
    bool unreadable = false;
    QList<QSize> kept;

    QCoro::Task<std::optional<StoredWindowSize>> storedWindowSize() override
    {
        if (unreadable)
            throw std::runtime_error("the disk is gone");
        co_return stored;
    }
    QCoro::Task<void> keepWindowSize(QSize size) override
    {
        kept.append(size);
        co_return;
    }
};

class WindowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setMinimumSize(QSize(360, 480));
        window.resize(500, 500);
    }

    // Sizes below the smallest screen a test runs on (the offscreen one is 800 by 600), which the restored
    // size is held within.
    QQuickWindow window;
};

TEST_F(WindowMemoryTest, restoresTheFirstWorkspacesSizeOnly)
{
    KeptWindowSize first;
    first.stored = StoredWindowSize { 700, 550 };
    WindowMemory memory;
    memory.setWindow(&window);
    memory.setOperations(&first);
    ASSERT_TRUE(waitUntil([&] { return window.size() == QSize(700, 550); }));

    // A demo switch hands in the next workspace: the window stays as the person has it.
    KeptWindowSize second;
    second.stored = StoredWindowSize { 750, 580 };
    memory.setOperations(&second);
    drainEvents();
    EXPECT_EQ(window.size(), QSize(700, 550));
}

TEST_F(WindowMemoryTest, aMissingMalformedOrUnreadableSizeLeavesTheWindowBe)
{
    struct Case {
        const char* name;
        std::optional<StoredWindowSize> stored;
        bool unreadable;
    };
    const Case cases[] = {
        { "none kept", std::nullopt, false },
        { "no height", StoredWindowSize { 700, QVariant() }, false },
        { "zero width", StoredWindowSize { 0, 550 }, false },
        { "unreadable", std::nullopt, true },
    };
    for (const Case& c : cases) {
        window.resize(500, 500);
        KeptWindowSize operations;
        operations.stored = c.stored;
        operations.unreadable = c.unreadable;
        WindowMemory memory;
        memory.setOperations(&operations);
        memory.setWindow(&window);
        drainEvents();
        EXPECT_EQ(window.size(), QSize(500, 500)) << c.name;
    }
}

TEST_F(WindowMemoryTest, aResizedWindowIsKeptThroughTheOperations)
{
    KeptWindowSize operations;
    WindowMemory memory;
    memory.setOperations(&operations);
    memory.setWindow(&window);
    drainEvents();
    window.resize(640, 520);
    ASSERT_TRUE(waitUntil([&] { return !operations.kept.isEmpty(); }));
    EXPECT_EQ(operations.kept.last(), QSize(640, 520));
}

} // namespace
} // namespace pelmora
