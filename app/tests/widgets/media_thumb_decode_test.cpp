// The size a thumbnail decodes its picture at: the least that fills the drawn size (or fits in it), never more
// than the picture's own pixels. What is decoded is what Qt Quick's pixmap cache keeps once nothing shows it,
// unless the thumbnail keeps its picture to itself.
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pelmora {
namespace {

struct DecodeCase {
    const char* name;
    QSize picture;
    // Whether the stored attachment says how large the picture is.
    bool sizeStored;
    double size;
    double aspect;
    bool fitWhole;
    QSize decoded;
};

const DecodeCase decodeCases[] = {
    // A picture smaller than its thumbnail stays at its own size (it was scaled up to 84 × 63).
    { "small picture, larger thumbnail", QSize(64, 48), true, 84, 0, false, QSize(64, 48) },
    // A wide picture cropped into a square needs the square's height (it was decoded 56 wide, 19 high, and drawn
    // blurred).
    { "wide picture cropped square", QSize(600, 200), true, 56, 0, false, QSize(168, 56) },
    { "tall picture cropped square", QSize(200, 600), true, 56, 0, false, QSize(56, 168) },
    // Fitted whole into a 100 × 50 box: the height is the limit.
    { "picture fitted whole", QSize(300, 200), true, 50, 2, true, QSize(75, 50) },
    // Without a stored size the drawn width decides, as before.
    { "size not stored", QSize(300, 200), false, 60, 0, false, QSize(60, 40) },
};

TEST(MediaThumbDecode, APictureIsDecodedAtTheSizeItIsDrawnAndNoLarger)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Widgets
        MediaThumb {
            size: testSize
            aspect: testAspect
            fit: testFitWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            view: PmPostCards.thumb(testAttachment, testSize, false)
        }
    )",
        QUrl());
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(c.name);
        const QString path = home.filePath(QString::fromUtf8(c.name) + QStringLiteral(".png"));
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(path, "PNG"));
        QString attachment
            = QStringLiteral(R"({"id": "m", "path": "%1", "mimeType": "image/png", "sizeBytes": 100)").arg(path);
        if (c.sizeStored)
            attachment
                += QStringLiteral(R"(, "width": %1, "height": %2)").arg(c.picture.width()).arg(c.picture.height());
        attachment += QLatin1Char('}');

        auto context = std::make_unique<QQmlContext>(engine.rootContext());
        context->setContextProperty(QStringLiteral("testSize"), c.size);
        context->setContextProperty(QStringLiteral("testAspect"), c.aspect);
        context->setContextProperty(QStringLiteral("testFitWhole"), c.fitWhole);
        context->setContextProperty(QStringLiteral("testAttachment"), attachment);
        std::unique_ptr<QObject> thumb(component.create(context.get()));
        ASSERT_NE(thumb, nullptr) << component.errorString().toStdString();
        auto* image = thumb->findChild<QObject*>(QStringLiteral("media-thumb-picture"));
        ASSERT_NE(image, nullptr);
        // 1 is Image.Ready.
        ASSERT_EQ(image->property("status").toInt(), 1);
        // The decoded picture's own size (the offscreen screen's pixel ratio is 1).
        const auto text = [](int w, int h) { return std::to_string(w) + " x " + std::to_string(h); };
        EXPECT_EQ(text(image->property("implicitWidth").toInt(), image->property("implicitHeight").toInt()),
            text(c.decoded.width(), c.decoded.height()));
    }
}

// A thumbnail that keeps its picture to itself leaves nothing in Qt Quick's shared cache once it goes (a post
// being written brings files of its own, and the cache would hold each one's picture for a while, up to 2 MiB):
// the next thumbnail of the same address and size reads the file as it is now. A sharing thumbnail finds what
// the first one left there.
TEST(MediaThumbDecode, AThumbnailThatKeepsItsPictureLeavesNoneInTheSharedCache)
{
    for (const bool shares : { false, true }) {
        SCOPED_TRACE(shares ? "shares its picture" : "keeps its picture");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import Pelmora.Widgets
            MediaThumb {
                size: 60
                sharesDecoded: %1
                view: PmPostCards.thumb(testAttachment, 60, false)
            }
        )")
                              .arg(shares ? QStringLiteral("true") : QStringLiteral("false"))
                              .toUtf8(),
            QUrl());
        // No stored size: the picture is decoded at the drawn width, its height from the file.
        const QString path = home.filePath(QStringLiteral("picture.png"));
        const QString attachment
            = QStringLiteral(R"({"id": "m", "path": "%1", "mimeType": "image/png", "sizeBytes": 100})").arg(path);
        const auto decodedHeight = [&](QSize picture) {
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            EXPECT_TRUE(image.save(path, "PNG"));
            auto context = std::make_unique<QQmlContext>(engine.rootContext());
            context->setContextProperty(QStringLiteral("testAttachment"), attachment);
            std::unique_ptr<QObject> thumb(component.create(context.get()));
            EXPECT_NE(thumb, nullptr) << component.errorString().toStdString();
            auto* shown = thumb ? thumb->findChild<QObject*>(QStringLiteral("media-thumb-picture")) : nullptr;
            EXPECT_NE(shown, nullptr);
            // 1 is Image.Ready.
            EXPECT_EQ(shown ? shown->property("status").toInt() : -1, 1);
            return shown ? shown->property("implicitHeight").toInt() : -1;
        };
        EXPECT_EQ(decodedHeight(QSize(300, 200)), 40);
        // The same address and size, another picture.
        EXPECT_EQ(decodedHeight(QSize(300, 100)), shares ? 40 : 20);
    }
}

} // namespace
} // namespace pelmora
