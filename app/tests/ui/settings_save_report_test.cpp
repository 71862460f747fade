#include "ui/root/settings_save_report.h"

#include "state/settings_notifier.h"
#include "util/exceptions.h"
#include "virtual_time.h"
#include "widgets/toast_host.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

const QString diskFull = QStringLiteral("Could not write \"settings.json\": the disk is full.");

/// Settings whose every save fails as a full disk does, or succeeds.
std::unique_ptr<SettingsNotifier> settingsSavedOnADisk(bool full)
{
    return std::make_unique<SettingsNotifier>(AppSettings {}, [full](AppSettings) -> QCoro::Task<void> {
        if (full)
            throw PelmoraException(diskFull);
        co_return;
    });
}

TEST(SettingsSaveReport, AChangeThatCouldNotBeWrittenIsToldInTheWindowsToast)
{
    testing::VirtualTime time;
    QQuickWindow window;
    ToastHost toasts(time.delay());
    toasts.setWindow(&window);
    const auto full = settingsSavedOnADisk(true);
    const auto fine = settingsSavedOnADisk(false);
    SettingsSaveReport report;
    report.setWindow(&window);

    // A save that succeeds says nothing.
    report.setSettings(fine.get());
    ASSERT_TRUE(fine->setValue(QStringLiteral("uiZoom"), 1.5));
    testing::settle();
    EXPECT_FALSE(toasts.showing());

    // A change from the screens that cannot be written: the screens keep it, the toast says it is not saved.
    report.setSettings(full.get());
    ASSERT_TRUE(full->setValue(QStringLiteral("uiZoom"), 1.5));
    testing::settle();
    EXPECT_EQ(full->settings().uiZoom, 1.5);
    ASSERT_TRUE(toasts.showing());
    EXPECT_EQ(toasts.message(), QStringLiteral("Could not save the settings: ") + diskFull);
    EXPECT_EQ(toasts.icon(), QStringLiteral("error"));
    time.advance(ToastHost::duration);
    testing::settle();
    EXPECT_FALSE(toasts.showing());

    // The settings of a workspace no longer open are not this window's to report.
    report.setSettings(fine.get());
    ASSERT_TRUE(full->setValue(QStringLiteral("uiZoom"), 2.0));
    testing::settle();
    EXPECT_FALSE(toasts.showing());
}

} // namespace
} // namespace pelmora
