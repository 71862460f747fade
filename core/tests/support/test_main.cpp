#ifdef PELMORA_TEST_GUI
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

// GCC 12's AddressSanitizer follows dynamic TLS through its __tls_get_addr interceptor and can read a
// garbage block of a plugin's TLS; LeakSanitizer's tracer then dies at exit ("Tracer caught signal 11")
// although no test failed. Which test meets it depends on a binary's layout, so no test binary lets the
// sanitizer follow dynamic TLS. Leak checking itself stays on. A test binary that needs more options defines
// its own, which wins over this weak one, and keeps this option in it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used, weak)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

#ifdef PELMORA_TEST_GUI
namespace {

QtMessageHandler previousHandler = nullptr;

// QML creates no object that lacks a property it requires (a controller's state among them): the page
// stays empty and only a warning says why. In a test that warning is a failure.
void failOnMissingRequiredProperty(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("Required property")) && message.contains(QStringLiteral("not initialized")))
        ADD_FAILURE() << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

// Qt Quick 6.4's software scene graph (the offscreen platform's) deletes the texture it made for a shown
// picture only in a frame after the picture has left Qt Quick's pixmap cache. A window that closes with
// its pictures still cached leaves their textures, with the pixmaps and decoded images they hold, to no
// one, and the leak checker reports them at exit. After the tests, one frame of a small window with the
// cache emptied of every picture that no item shows any more lets Qt delete them: the check then passes
// over nothing of Qt Quick's, and a picture that something of ours still holds is reported as before.
void releaseClosedWindowsPictures()
{
    QQuickWindow window;
    window.resize(8, 8);
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    // Far beyond a frame's time on a loaded machine: only a window that never draws reaches it.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, &loop, &QEventLoop::quit);
    window.show();
    hang.start(60000);
    loop.exec();
    // Empties the pixmap cache of the pictures that no item holds; the next frame deletes their textures.
    window.releaseResources();
    window.update();
    hang.start(60000);
    loop.exec();
}

} // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Tests never need a display; the window tests draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
#ifdef PELMORA_TEST_GUI
    previousHandler = qInstallMessageHandler(failOnMissingRequiredProperty);
#endif
#ifdef PELMORA_TEST_GUI
    const int failed = RUN_ALL_TESTS();
    if (!GTEST_FLAG_GET(list_tests))
        releaseClosedWindowsPictures();
    return failed;
#else
    return RUN_ALL_TESTS();
#endif
}
