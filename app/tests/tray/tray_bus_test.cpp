// The tray icon against a StatusNotifierWatcher of the test's own, on a private session bus: the item
// registers, describes itself, and its menu carries "Open" and "Quit", each of which reaches the
// application as a person's click would.

#include "fake_status_notifier_watcher.h"
#include "platform/desktop_tray.h"

#include "wait_for.h"

#include <QApplication>
#include <QColor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmora {
namespace {

using testing::FakeStatusNotifierWatcher;

// This name is used in two ways: as the interface that Activate is called on, and as the argument
// of GetAll that picks which interface's properties come back.
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of a dbusmenu layout: (id, properties, children).
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    // QList keeps its elements on the heap, so an entry can hold a list of its own type.
    QList<MenuEntry> children;
};

// Reads one entry and, by recursion, the tree below it. D-Bus arguments are read strictly in
// order, so id, properties and children must be taken in just this sequence. For a menu of "Open"
// and "Quit" the root comes back with two children, each with an empty list of its own.
MenuEntry readEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    // Each child comes wrapped in a variant whose content is again an unread structure. An entry
    // without children is at the end at once, and that is what ends the recursion.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// Gives each test a fresh watcher on the bus and a tray with a plain magenta icon that is not
// shown yet. A test calls setShown(true) itself and waits for the watcher to hear of the item
// before it calls it.
class TrayBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp() before the watcher or the tray is made, and the test body does
        // not run.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The watcher holds its name before the tray exists, because the first test expects
        // available() to be true without waiting.
        ASSERT_TRUE(watcher.start());
        QPixmap picture(22, 22);
        picture.fill(Qt::magenta);
        tray = std::make_unique<DesktopTray>(&pelmora_make_tray_backend);
        tray->setIcon(QIcon(picture));
    }

    // Calls the item over the watcher's own connection, as the desktop's panel would.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
        const QList<QVariant>& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The item lives on this same thread, so a blocking call would stop the very thread that
        // has to answer. The call is sent without blocking and its end is waited for. If it does
        // not finish, the expectation fails and the reply handed back is an invalid message.
        QDBusPendingCall pending = watcher.bus().asyncCall(message);
        EXPECT_TRUE(testing::waitUntil([&pending] { return pending.isFinished(); }));
        return pending.reply();
    }
    // Fetches all of the item's properties in one call, so the values in a map belong to the same
    // moment. A reply without arguments gives an empty map, from which callers read default
    // values.
    QVariantMap properties(const QString& service)
    {
        const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), { itemInterface });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty())
            return {};
        QVariantMap map;
        reply.arguments().constFirst().value<QDBusArgument>() >> map;
        return map;
    }

    // Declared before the tray and therefore destroyed after it: the watcher is still on the bus
    // while the tray goes away.
    FakeStatusNotifierWatcher watcher;
    std::unique_ptr<DesktopTray> tray;
};

TEST_F(TrayBusTest, TheShownIconRegistersAnItemThatDescribesItself)
{
    EXPECT_TRUE(tray->available()) << "a watcher with a host is a tray";
    EXPECT_TRUE(watcher.items().isEmpty()) << "nothing registers before it is asked to show";
    tray->setShown(true);
    // The registration crosses the bus and is recorded on the watcher's thread, so it can come
    // later than the return of setShown().
    ASSERT_TRUE(testing::waitUntil([this] { return !watcher.items().isEmpty(); }));
    ASSERT_EQ(watcher.items().size(), 1);
    const QString item = watcher.items().constFirst();
    // Qt names its item by its connection's own name; the panel finds this process behind it.
    EXPECT_EQ(watcher.bus().interface()->servicePid(item).value(), static_cast<uint>(::getpid())) << item.toStdString();

    const QVariantMap described = properties(item);
    EXPECT_EQ(described.value(QStringLiteral("Id")).toString(), QStringLiteral("pelmora"));
    EXPECT_EQ(described.value(QStringLiteral("Title")).toString(), QStringLiteral("pelmora"))
        << "Qt titles the item with the application name";
    EXPECT_EQ(described.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(described.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));

    // Hiding is judged by the bus and not by the watcher's list, which only ever grows: the
    // service name that the item registered under has to disappear.
    tray->setShown(false);
    EXPECT_TRUE(testing::waitUntil([this, &item] { return !watcher.bus().interface()->isServiceRegistered(item); }))
        << "a hidden icon leaves the tray";
}

TEST_F(TrayBusTest, TheMenuOffersOpenAndQuitAndEachReachesTheApplication)
{
    tray->setShown(true);
    ASSERT_TRUE(testing::waitUntil([this] { return !watcher.items().isEmpty(); }));
    const QString item = watcher.items().constFirst();
    // A missing "Menu" property converts to an empty path, which the next assertion catches before
    // anything is called on it.
    const QString menuPath = qvariant_cast<QDBusObjectPath>(properties(item).value(QStringLiteral("Menu"))).path();
    ASSERT_FALSE(menuPath.isEmpty());

    // Asks for the layout from the root entry 0, to full depth (-1), and with an empty name list
    // for all properties. The reply carries a revision first and the layout second, hence at(1)
    // below.
    const QDBusMessage layout
        = call(item, menuPath, menuInterface, QStringLiteral("GetLayout"), { 0, -1, QStringList() });
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    ASSERT_EQ(layout.arguments().size(), 2);
    const MenuEntry root = readEntry(layout.arguments().at(1).value<QDBusArgument>());
    QStringList labels;
    QList<int> ids;
    for (const MenuEntry& entry : root.children) {
        labels.append(entry.properties.value(QStringLiteral("label")).toString());
        ids.append(entry.id);
    }
    // This has to be an ASSERT: the clicks below take ids.at(0) and ids.at(1), which need two
    // entries in this order.
    ASSERT_EQ(labels, (QStringList { QStringLiteral("Open"), QStringLiteral("Quit") }));

    QSignalSpy opened(tray.get(), &DesktopTray::openRequested);
    QSignalSpy quit(tray.get(), &DesktopTray::quitRequested);
    // Sends what a panel sends for a click. The argument types must match the method's signature,
    // so the unused data is wrapped as a D-Bus variant and the timestamp is an unsigned 0u.
    const auto click = [&](int id) {
        const QDBusMessage reply = call(item, menuPath, menuInterface, QStringLiteral("Event"),
            { id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    click(ids.at(0));
    // The reply only says that the call was answered, so the signal is waited for on its own. The
    // counts go on from here: opened is 1 after "Open", still 1 after "Quit" and 2 after Activate.
    ASSERT_TRUE(testing::waitUntil([&opened] { return opened.size() == 1; }));
    EXPECT_EQ(quit.size(), 0);
    click(ids.at(1));
    ASSERT_TRUE(testing::waitUntil([&quit] { return quit.size() == 1; }));
    EXPECT_EQ(opened.size(), 1);

    // A click on the icon itself opens the window.
    const QDBusMessage activated
        = call(item, QStringLiteral("/StatusNotifierItem"), itemInterface, QStringLiteral("Activate"), { 10, 10 });
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
    EXPECT_TRUE(testing::waitUntil([&opened] { return opened.size() == 2; }));
}

// The item's tooltip, (icon name, pixmaps, title, text), and the pixmaps of its icon.
struct ItemLook {
    QString toolTipTitle;
    // The raw bytes of the first picture that has any; they are only compared with one another,
    // never decoded.
    QByteArray firstPixmap;
};

// Takes the tooltip's title and the icon's first picture out of a GetAll map.
ItemLook lookOf(const QVariantMap& properties)
{
    ItemLook look;
    // Reads a whole array of (width, height, bytes) and returns the first bytes that are not
    // empty. It reads on after finding them, because the array has to be used up before what
    // follows it can be read.
    const auto pixmaps = [](const QDBusArgument& argument) {
        QByteArray first;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray data;
            argument.beginStructure();
            argument >> width >> height >> data;
            argument.endStructure();
            if (first.isEmpty())
                first = data;
        }
        argument.endArray();
        return first;
    };
    const QDBusArgument toolTip = properties.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName;
    QString text;
    toolTip.beginStructure();
    toolTip >> iconName;
    // The result is dropped on purpose: the call moves the reader past the tooltip's pictures, so
    // that title and text come next.
    pixmaps(toolTip);
    toolTip >> look.toolTipTitle >> text;
    toolTip.endStructure();
    look.firstPixmap = pixmaps(properties.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    return look;
}

TEST_F(TrayBusTest, ARunShowsInTheTooltipAndOverTheIconUntilItEnds)
{
    tray->setShown(true);
    ASSERT_TRUE(testing::waitUntil([this] { return !watcher.items().isEmpty(); }));
    const QString item = watcher.items().constFirst();
    const ItemLook plain = lookOf(properties(item));
    EXPECT_EQ(plain.toolTipTitle, QStringLiteral("PELMORA"));
    ASSERT_FALSE(plain.firstPixmap.isEmpty());

    // The overlay is opaque, so its colour replaces the icon's without blending and can be
    // compared exactly below.
    QImage overlay(64, 64, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(QColor(0, 128, 255));
    const QString text = QStringLiteral("PELMORA · 1/3\nPosting 2 of 3\nUploading the photo");
    tray->showActivity(text, overlay);
    EXPECT_EQ(tray->toolTip(), text);
    ItemLook running;
    // Each turn asks the item again, as the change may take a while to show. The last reading
    // stays in running, so the picture compared below comes from the same answer as the matching
    // title.
    ASSERT_TRUE(testing::waitUntil([&] {
        running = lookOf(properties(item));
        return running.toolTipTitle == text;
    }));
    EXPECT_NE(running.firstPixmap, plain.firstPixmap) << "the overlay lies over the icon";
    // The overlay covers the lower right, the icon's own picture stays in the upper left.
    const QImage shown = tray->shownIcon().pixmap(QSize(22, 22)).toImage();
    // Pixels count from 0 to 21 here, so (20, 20) lies one in from the lower right corner and (2,
    // 2) near the upper left one.
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(0, 128, 255));
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::magenta));

    tray->clearActivity();
    ItemLook ended;
    ASSERT_TRUE(testing::waitUntil([&] {
        ended = lookOf(properties(item));
        return ended.toolTipTitle == QStringLiteral("PELMORA");
    }));
    // Equal bytes show that the icon is back as it was, with nothing left of the overlay.
    EXPECT_EQ(ended.firstPixmap, plain.firstPixmap);
}

TEST_F(TrayBusTest, WithoutTheWatcherThereIsNoTray)
{
    tray->setShown(true);
    ASSERT_TRUE(testing::waitUntil([this] { return !watcher.items().isEmpty(); }));
    // This gives up only the name; the watcher's connection and object stay until its destructor.
    // The tray has to notice the loss of the name alone.
    watcher.stop();
    EXPECT_TRUE(testing::waitUntil([this] { return !tray->available(); }))
        << "the window cannot go into a tray that went away";
}

} // namespace
} // namespace pelmora

// The tests need an application object for their whole run, so this program has a main() of its
// own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The platform is read when the QApplication is constructed, so it must be set before that. A
    // value that the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tray is a widgets application's.
    QApplication app(argc, argv);
    // Set before any test runs, because the first test expects this name as the item's "Id" and
    // "Title".
    QApplication::setApplicationName(QStringLiteral("pelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));
    return RUN_ALL_TESTS();
}

#include "moc_fake_status_notifier_watcher.cpp"
