// The types of the page the shell shows first load on the engine's loading thread beside the first frame: the
// page in sight's own screen, none for a section that has only its placeholder.
#include "state/app_router.h"
#include "ui/compose/compose_screen.h"
#include "ui/root/root_ui.h"

#include "wait_for.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(StartPagePreload, LoadsTheTypesOfThePageInSightAndNoneForAPlaceholder)
{
    AppRouter::forgetScreens();
    registerComposeScreen();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    AppRouter router;

    const QPointer<QQmlComponent> types = preloadStartPage(&engine, &router);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->url(), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Compose/ComposeScreen.qml")));
    EXPECT_EQ(types->parent(), &engine) << "the engine keeps the loaded types";
    ASSERT_TRUE(testing::waitUntil([&types] { return !types->isLoading(); }));
    EXPECT_TRUE(types->isReady()) << types->errorString().toStdString();

    // The queue has no screen of its own here: its page is the placeholder, which has no types to load.
    router.goSection(static_cast<int>(AppSection::queue));
    EXPECT_EQ(preloadStartPage(&engine, &router), nullptr);
    EXPECT_EQ(preloadStartPage(nullptr, &router), nullptr);
    EXPECT_EQ(preloadStartPage(&engine, nullptr), nullptr);
}

} // namespace
} // namespace pelmora
