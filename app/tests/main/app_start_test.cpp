#include "main/app_entry.h"
#include "platform/host_channels.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelmora {
namespace {

class MissingChannels final : public HostChannels {
public:
    HostChannel* channel(const QString&) override { return nullptr; }
};

class SilentChannel final : public HostChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString, QVariant) override { co_return QVariant(); }
    void setMethodCallHandler(Handler) override { }
};

class SomeChannels final : public HostChannels {
public:
    std::map<QString, std::unique_ptr<SilentChannel>> offered;
    HostChannel* channel(const QString& name) override
    {
        auto it = offered.find(name);
        return it == offered.end() ? nullptr : it->second.get();
    }
};

QLibrary& entryLibrary()
{
    static QLibrary library(QStringLiteral(PELMORA_APP_LIBRARY));
    return library;
}

// The entry point is looked up in the built library exactly as the host does it.
PelmoraAppStart resolveEntry()
{
    QLibrary& library = entryLibrary();
    if (!library.isLoaded() && !library.load())
        return nullptr;
    return reinterpret_cast<PelmoraAppStart>(library.resolve("pelmora_app_start"));
}

TEST(AppStart, ShowsTheRootWindowTitledPelmoraWithEveryChannelMissing)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const auto start = resolveEntry();
    ASSERT_NE(start, nullptr) << "the App library exports no pelmora_app_start";

    // The application opens its data folder in the XDG data home: a fresh one, never the real one.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("pelmora"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(dataFolder.startsWith(home.path())) << dataFolder.toStdString();
    // One stored post, read once the window shows.
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    {
        QFile posts(QDir(dataFolder).filePath(QStringLiteral("posts.json")));
        ASSERT_TRUE(posts.open(QIODevice::WriteOnly));
        posts.write(R"([{"id": "stored", "text": "Kept from before", "createdAt": "2026-12-01T10:00:00.000Z",
            "updatedAt": "2026-12-01T10:00:00.000Z", "status": "draft", "targets": [], "media": []}])");
    }

    MissingChannels channels;
    QQmlApplicationEngine engine;
    ASSERT_TRUE(start(&engine, &channels));

    ASSERT_TRUE(testing::waitUntil([&engine] { return !engine.rootObjects().isEmpty(); }))
        << "the root window never came up";
    ASSERT_EQ(engine.rootObjects().size(), 1);
    // Start-up opened the data folder there, with its media folder.
    EXPECT_TRUE(QDir(dataFolder).exists(QStringLiteral("media")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("PELMORA"));
    EXPECT_TRUE(window->isVisible());

    // Let the first frame settle (exposure, layout) before taking the picture.
    ASSERT_TRUE(testing::waitUntil([window] { return window->isExposed(); })) << "the window was never exposed";
    testing::drainEvents();
    // A start hashes, signs and encrypts nothing: OpenSSL's crypto library is opened at its first use, so
    // the process has not mapped it.
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        EXPECT_FALSE(maps.readAll().contains("/libcrypto.so")) << "a start mapped OpenSSL's crypto library";
    }
    // After the first frame the stored posts are read and listed.
    QQmlExpression listed(qmlContext(window), window, QStringLiteral("AppState.posts ? AppState.posts.count : -1"));
    ASSERT_TRUE(testing::waitUntil([&listed] { return listed.evaluate().toInt() == 1; }))
        << "the stored post was never listed: " << listed.evaluate().toInt();

    // The window draws a picture. Nothing compares its pixels, and nothing of it is written outside the
    // test's own folder.
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());

    // Words typed just before the process ends are kept: the host's last call writes them at once, where
    // the keeper would have waited for a quiet moment the ended event loop never gives.
    const auto finish = reinterpret_cast<PelmoraAppFinish>(entryLibrary().resolve("pelmora_app_finish"));
    ASSERT_NE(finish, nullptr) << "the App library exports no pelmora_app_finish";
    const auto kept = [&dataFolder] {
        QFile file(QDir(dataFolder).filePath(QStringLiteral("composer.json")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const auto type = [window](const QString& words) {
        QQmlExpression typing(
            qmlContext(window), window, QStringLiteral("AppState.composer.setText(\"%1\")").arg(words));
        typing.evaluate();
        return !typing.hasError();
    };
    // The keeper is following the composer once a first change reaches the file.
    ASSERT_TRUE(type(QStringLiteral("Typed first")));
    ASSERT_TRUE(testing::waitUntil([&kept] { return kept().contains(QStringLiteral("Typed first")); }))
        << "the composer's words never reached composer.json: " << kept().toStdString();
    ASSERT_TRUE(type(QStringLiteral("Typed as the window closed")));
    finish();
    EXPECT_TRUE(kept().contains(QStringLiteral("Typed as the window closed"))) << kept().toStdString();
}

TEST(HostChannelSet, TakesOnlyTheChannelsTheHostOffers)
{
    SomeChannels host;
    host.offered[channel_names::clipboard] = std::make_unique<SilentChannel>();
    host.offered[QStringLiteral("pelmora/unknown")] = std::make_unique<SilentChannel>();
    const HostChannelSet set(&host);

    EXPECT_EQ(set.clipboard(), host.offered[channel_names::clipboard].get());
    EXPECT_TRUE(set.isAvailable(channel_names::clipboard));
    for (const auto& off : { channel_names::publishHost, channel_names::video, channel_names::syncFolder,
             channel_names::notificationAccess, QStringLiteral("pelmora/unknown") }) {
        EXPECT_FALSE(set.isAvailable(off)) << off.toStdString();
    }
    EXPECT_EQ(set.publishHost(), nullptr);

    const HostChannelSet none(nullptr);
    EXPECT_FALSE(none.isAvailable(channel_names::publishHost));
}

} // namespace
} // namespace pelmora
