#include "platform/app_storage.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

// Names a person's files really have, each with a character that means something in an address.
const QString awkwardNames[] = {
    QStringLiteral("plain.png"),
    QStringLiteral("take #2.png"),
    QStringLiteral("what?.png"),
    QStringLiteral("100% done.png"),
    QStringLiteral("%41.png"),
    QStringLiteral("two  spaces .png"),
    QStringLiteral("colon:in it.png"),
    QStringLiteral("été à Noël.png"),
};

TEST(MediaFileAddress, EveryCharacterOfTheNameStaysInThePath)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString media = home.path() + QStringLiteral("/media/");
    const QUrl folder = QUrl::fromLocalFile(media);
    for (const QString& name : awkwardNames) {
        SCOPED_TRACE(name.toStdString());
        const QUrl relative = mediaFileAddress(name, folder);
        EXPECT_TRUE(relative.isLocalFile());
        EXPECT_EQ(relative.toLocalFile(), media + name);
        EXPECT_TRUE(relative.fragment().isEmpty());
        EXPECT_FALSE(relative.hasQuery());

        const QUrl absolute = mediaFileAddress(media + name, QUrl());
        EXPECT_EQ(absolute.toLocalFile(), media + name);
    }
}

TEST(MediaFileAddress, NoPathOrNoFolderIsNoAddress)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/data/media/"));
    EXPECT_TRUE(mediaFileAddress(QString(), folder).isEmpty());
    EXPECT_TRUE(mediaFileAddress(QStringLiteral("photo.png"), QUrl()).isEmpty());
    EXPECT_EQ(mediaFileAddress(QStringLiteral("/elsewhere/photo.png"), folder).toLocalFile(),
        QStringLiteral("/elsewhere/photo.png"));
}

// The thumbnail component shows each file, whether the post names it inside the data folder or by its
// full path.
TEST(MediaFileAddress, AThumbnailShowsAFileWhateverItsName)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString media = home.path() + QStringLiteral("/media/");
    ASSERT_TRUE(QDir().mkpath(media));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Widgets
        MediaThumb {
            size: 48
            mediaFolder: testFolder
            view: PmPostCards.thumb(JSON.stringify({ id: "m", path: testPath, mimeType: "image/png",
                                                     sizeBytes: 100 }), 48, false)
        }
    )",
        QUrl());
    for (const QString& name : awkwardNames) {
        ASSERT_TRUE(picture.save(media + name, "PNG"));
        for (const QString& path : { name, QString(media + name) }) {
            SCOPED_TRACE(path.toStdString());
            auto context = std::make_unique<QQmlContext>(engine.rootContext());
            context->setContextProperty(QStringLiteral("testFolder"), QUrl::fromLocalFile(media));
            context->setContextProperty(QStringLiteral("testPath"), path);
            std::unique_ptr<QObject> thumb(component.create(context.get()));
            ASSERT_NE(thumb, nullptr) << component.errorString().toStdString();
            auto* image = thumb->findChild<QObject*>(QStringLiteral("media-thumb-picture"));
            ASSERT_NE(image, nullptr);
            // 1 is Image.Ready; a broken address ends in Image.Error (3).
            EXPECT_EQ(image->property("status").toInt(), 1);
            EXPECT_EQ(
                image->property("source").toUrl().toLocalFile().toStdString(), QString(media + name).toStdString());
        }
    }
}

} // namespace
} // namespace pelmora
