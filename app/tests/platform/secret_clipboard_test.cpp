#include "platform/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// The timers the copy asks for, fired by the test when it says so.
struct HeldTimers {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    ClipboardTimer timer()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            pending.emplace_back(delay, std::move(action));
        };
    }
    void fireAll()
    {
        auto due = std::move(pending);
        for (auto& [delay, action] : due)
            action();
    }
};

QString clipboardText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

TEST(SecretClipboard, ACopiedPassPhraseIsMarkedSecretAndClearedAfterAMinute)
{
    HeldTimers timers;
    copySecretText(QGuiApplication::clipboard(), QStringLiteral("amber-wolf-river-seven"), timers.timer());
    EXPECT_EQ(clipboardText(), QStringLiteral("amber-wolf-river-seven"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending[0].first, 60s);
    timers.fireAll();
    EXPECT_EQ(clipboardText(), QString());
}

TEST(SecretClipboard, WhatThePersonCopiedSinceStays)
{
    HeldTimers timers;
    copySecretText(QGuiApplication::clipboard(), QStringLiteral("amber-wolf-river-seven"), timers.timer());
    QGuiApplication::clipboard()->setText(QStringLiteral("a line of the post"));
    timers.fireAll();
    EXPECT_EQ(clipboardText(), QStringLiteral("a line of the post"));
}

} // namespace
} // namespace pelmora
