#include "settings/app_settings.h"
#include "theme/pm_theme_state.h"
#include "virtual_time.h"
#include "widgets/periodic.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

/// Collects what QML says while a gallery loads and renders: any warning is a fault of a component.
struct QmlMessages {
    QmlMessages() { previous = qInstallMessageHandler(&QmlMessages::handle); }
    ~QmlMessages() { qInstallMessageHandler(previous); }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            collected().append(message);
    }
    static QStringList& collected()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous = nullptr;
};

QString writeSamplePicture(const QDir& folder)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 320, 240);
    sky.setColorAt(0, QColor(0xFF, 0xB8, 0x00));
    sky.setColorAt(1, QColor(0x7D, 0x00, 0xFF));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(0xFF, 0xFF, 0x00));
    painter.drawEllipse(QPointF(220, 90), 40, 40);
    painter.end();
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    picture.save(path);
    return path;
}

struct GalleryTheme {
    const char* name;
    const char* settings;
    bool highContrast;
};

class Gallery : public ::testing::TestWithParam<GalleryTheme> { };

// Renders the gallery in every theme. The picture goes to PELMORA_SCREENSHOT_DIR when it is set, for a person
// to look at, else to a temporary folder removed after: a test leaves no files behind.
TEST_P(Gallery, RendersEveryComponentWithoutAWord)
{
    const GalleryTheme& theme = GetParam();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    PmThemeState* state = PmThemeState::instance();
    state->setAnimationsEnabled(false);
    state->setPlatformReduceMotion(true);
    state->setPlatformHighContrast(theme.highContrast);
    state->applySettings(AppSettings::fromJson(Json::parse(theme.settings)));

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString asked = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
    QDir folder(asked.isEmpty() ? scratch.path() : asked);
    folder.mkpath(QStringLiteral("."));
    // The themes render in processes of their own at the same time: each reads a sample picture of its
    // own, never one that another is still writing.
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    writeSamplePicture(QDir(media.path()));

    // The toast and the progress lines wait on virtual time, so that nothing is left waiting afterwards.
    testing::VirtualTime time;
    componentDelay() = time.delay();

    QmlMessages messages;
    QmlMessages::collected().clear();
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({ { QStringLiteral("mediaFolder"), QUrl::fromLocalFile(media.path() + u'/') } });
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Widgets/Gallery.qml")));
        QStringList errors;
        for (const QQmlError& error : view.errors())
            errors.append(error.toString());
        ASSERT_EQ(view.status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
        QQuickItem* root = view.rootObject();
        view.resize(int(root->width()), int(root->height()));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Pictures decode on worker threads; give them a few frames.
        for (int i = 0; i < 20; ++i)
            QTest::qWait(20);
        const QImage shot = view.grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder.filePath(QString::fromLatin1(theme.name) + QStringLiteral(".png"))));
    }
    time.flush();
    testing::settle();
    componentDelay() = defaultDelay();
    EXPECT_TRUE(QmlMessages::collected().isEmpty()) << QmlMessages::collected().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, Gallery,
    ::testing::Values(GalleryTheme { "light", R"({"themeMode": "light"})", false },
        GalleryTheme { "dark", R"({"themeMode": "dark"})", false },
        GalleryTheme { "high-contrast", R"({"themeMode": "light"})", true },
        GalleryTheme { "dark-square-compact",
            R"({"themeMode": "dark", "cornerStyle": "square", "interfaceDensity": "compact", "accent": "jade"})",
            false }),
    [](const ::testing::TestParamInfo<GalleryTheme>& param) {
        std::string name = param.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
} // namespace pelmora
