// The reconnect button of an account follows the reconnecting set.
#include "state/accounts/reconnecting_notifier.h"

#include "open_workspace.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

TEST(ReconnectButton, ShowsTheRunOfItsOwnAccountOnly)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Accounts
        Row {
            ReconnectButton { accountId: "m1" }
            ReconnectButton { accountId: "m2" }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> row(component.create());
    ASSERT_TRUE(row) << component.errorString().toStdString();
    QObject* first = row->findChild<QObject*>(QStringLiteral("reconnect-m1"));
    QObject* second = row->findChild<QObject*>(QStringLiteral("reconnect-m2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->property("label").toString(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(first->property("enabled").toBool());

    ReconnectingNotifier* reconnecting = testing::openedWorkspace().reconnecting;
    ASSERT_TRUE(reconnecting->start(QStringLiteral("m1")));
    EXPECT_EQ(first->property("label").toString(), QString::fromUtf8("Reconnecting…"));
    EXPECT_FALSE(first->property("enabled").toBool());
    EXPECT_EQ(second->property("label").toString(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(second->property("enabled").toBool());

    reconnecting->finish(QStringLiteral("m1"));
    EXPECT_EQ(first->property("label").toString(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(first->property("enabled").toBool());
}

} // namespace
} // namespace pelmora
