#ifdef PELMORA_TEST_GUI
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

namespace {

// Pooled work that a test started ends before the next test starts. Work that still runs after its test
// has returned may use what was on that test's stack; work that never ends (a worker waiting on a semaphore
// of a test that has returned) would hold the pool, and the application's destructor would wait for it
// forever. Such a test ends the run with its name, long before the suite's time limit.
class PooledWorkEndsWithItsTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        constexpr int limitMs = 120'000;
        QThreadPool* pool = QThreadPool::globalInstance();
        if (pool->activeThreadCount() == 0 || pool->waitForDone(limitMs))
            return;
        std::fprintf(stderr, "%s.%s left pooled work that was still running %d s after the test ended\n",
            test.test_suite_name(), test.name(), limitMs / 1000);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
};

} // namespace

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
// picture only when it draws a frame after the picture has left Qt Quick's pixmap cache. A window that
// closes with its pictures still cached leaves their textures, with the pixmaps and decoded images they
// hold, to no one, and the leak checker reports them at exit. After the tests, a small window empties the
// cache of every picture that no item shows any more and draws one frame into a picture of its own (the
// software scene graph draws a window that is not shown, at once and without the event loop, so no work a
// test left behind runs here): Qt deletes those textures, and a picture that something of ours still
// holds is reported as before.
void releaseClosedWindowsPictures()
{
    QQuickWindow window;
    QSGRendererInterface* renderer = window.rendererInterface();
    if (!renderer || renderer->graphicsApi() != QSGRendererInterface::Software)
        return;
    window.resize(8, 8);
    window.releaseResources();
    window.grabWindow();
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new PooledWorkEndsWithItsTest);
#ifdef PELMORA_TEST_GUI
    const int failed = RUN_ALL_TESTS();
    if (!GTEST_FLAG_GET(list_tests))
        releaseClosedWindowsPictures();
    return failed;
#else
    return RUN_ALL_TESTS();
#endif
}
