#include "theme/pm_theme_state.h"
#include "theme/style/pm_style.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

// The gallery loads cleanly in light, dark and high contrast. With PELMORA_SCREENSHOT_DIR set it also
// writes a picture of each, for a person to look at.
TEST(ThemeGallery, LoadsInEveryTheme)
{
    installPmStyle();
    auto* state = PmThemeState::instance();
    state->setAnimationsEnabled(false);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) { warnings += list; });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Theme/ThemeGallery.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(item, nullptr);

    QQuickWindow window;
    window.resize(static_cast<int>(item->width()), static_cast<int>(item->height()));
    item->setParentItem(window.contentItem());
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
    struct Look {
        const char* name;
        const char* themeMode;
        bool highContrast;
    } looks[] = { { "light", "light", false }, { "dark", "dark", false }, { "high-contrast", "light", true },
        { "high-contrast-dark", "dark", true } };
    for (const auto& look : looks) {
        auto json = AppSettings {}.toJson();
        json["themeMode"] = look.themeMode;
        state->applySettings(AppSettings::fromJson(json));
        state->setPlatformHighContrast(look.highContrast);
        if (!folder.isEmpty()) {
            window.show();
            const QImage shot = window.grabWindow();
            EXPECT_FALSE(shot.isNull());
            shot.save(QDir(folder).filePath(QString::fromUtf8(look.name) + QStringLiteral(".png")));
        }
    }
    state->setPlatformHighContrast(false);
    state->applySettings(AppSettings {});
    for (const auto& warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

} // namespace
} // namespace pelmora
