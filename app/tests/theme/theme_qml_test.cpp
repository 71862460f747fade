#include "state/app_state.h"
#include "theme/pm_theme_state.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

TEST(ThemeQml, TokensReachQml)
{
    PmThemeState::instance()->setAnimationsEnabled(false);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Theme
        Item {
            property color accent: PmColors.accent
            property real card: PmThemeX.radiusCard
            property font body: PmThemeX.text.bodyMedium.font
        }
    )", QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    EXPECT_TRUE(item->property("accent").value<QColor>().isValid());
    EXPECT_EQ(item->property("card").toDouble(), 20.0);
}

} // namespace
} // namespace pelmora
