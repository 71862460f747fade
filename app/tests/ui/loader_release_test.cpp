// What a Loader lets go is deleted at the next turn of the event loop. Deferred deletion alone waits for
// the event loop that ran the swap to get control back, which code that keeps the loop going itself (as
// these tests do, like a handler that waits in place) never gives it: the old item would stay alive.
#include "wait_for.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

void qml_register_types_Pelmora_Root();

namespace pelmora {
namespace {

constexpr char kFrame[] = R"(
import QtQuick
import Pelmora.Root
Item {
    id: root
    property bool other: false
    property alias active: frame.active
    property alias shown: frame.item
    Loader {
        id: frame
        sourceComponent: root.other ? second : first
    }
    LoaderRelease {
        loader: frame
    }
    Component {
        id: first
        Item {
            objectName: "first"
            // A handler of the item itself that swaps it out, as a button of the old shell starts a switch.
            function leave() {
                root.other = true
                return objectName
            }
        }
    }
    Component {
        id: second
        Item { objectName: "second" }
    }
}
)";

class LoaderReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qml_register_types_Pelmora_Root();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QByteArray(kFrame), QUrl(QStringLiteral("qrc:/loader_release_test.qml")));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
    }

    QQuickItem* shown() const { return root->property("shown").value<QQuickItem*>(); }

    QQmlEngine engine;
    std::unique_ptr<QObject> root;
};

struct Swap {
    const char* name;
    // The `other` values set one after another within one turn of the loop; then `active` is set.
    std::vector<bool> others;
    bool active;
    const char* shownAfter;
};

class LoaderReleaseSwaps : public LoaderReleaseTest, public ::testing::WithParamInterface<Swap> { };

TEST_P(LoaderReleaseSwaps, EveryItemLetGoIsDeletedAndTheShownOneStays)
{
    const Swap swap = GetParam();
    QList<QPointer<QQuickItem>> given;
    for (const bool other : swap.others) {
        given.append(shown());
        root->setProperty("other", other);
    }
    given.append(shown());
    root->setProperty("active", swap.active);
    const QPointer<QQuickItem> last = shown();
    if (swap.active)
        given.removeLast();
    testing::drainEvents();
    for (qsizetype i = 0; i < given.size(); ++i)
        EXPECT_TRUE(given.at(i).isNull()) << "item " << i << " let go is still alive";
    if (swap.shownAfter) {
        ASSERT_FALSE(last.isNull());
        EXPECT_EQ(last, shown());
        EXPECT_EQ(last->objectName(), QString::fromLatin1(swap.shownAfter));
    } else {
        EXPECT_EQ(shown(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Frame, LoaderReleaseSwaps,
    ::testing::Values(Swap { "OneSwap", { true }, true, "second" },
        Swap { "TwoSwapsInOneTurn", { true, false }, true, "first" },
        Swap { "SwappedThenDeactivated", { true }, false, nullptr }),
    [](const ::testing::TestParamInfo<Swap>& param) { return std::string(param.param.name); });

TEST_F(LoaderReleaseTest, AnItemThatSwapsItselfOutLivesUntilItsHandlerReturns)
{
    const QPointer<QQuickItem> first = shown();
    ASSERT_FALSE(first.isNull());
    QVariant answer;
    ASSERT_TRUE(QMetaObject::invokeMethod(first, "leave", Q_RETURN_ARG(QVariant, answer)));
    // The handler ran to its end over a live item.
    EXPECT_EQ(answer.toString(), QStringLiteral("first"));
    EXPECT_FALSE(first.isNull());
    testing::drainEvents();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->objectName(), QStringLiteral("second"));
}

} // namespace
} // namespace pelmora
