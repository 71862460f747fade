#include "platform/url_opener.h"

#include "wait_for.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// The opener program stands in as a shell script; the address comes last, as it does for xdg-open. A wait no
// slow machine reaches where the program must end within it; a short one where it is to be still running.
TEST(UrlOpener, AProgramThatEndsWithAnErrorOpenedNothing)
{
    const QUrl address(QStringLiteral("https://alpha.example/new?text=a%20b"));
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        std::chrono::milliseconds wait;
        bool opened;
    };
    const QString sh = QStringLiteral("/bin/sh");
    const auto script = [](const char* text) {
        return QStringList { QStringLiteral("-c"), QString::fromUtf8(text), QStringLiteral("opener") };
    };
    const Case cases[] = {
        // What xdg-open does on a desktop without a browser: "no method available", exit 3.
        { "no method available", sh, script("echo 'xdg-open: no method available for opening' >&2; exit 3"), 120s,
            false },
        { "killed", sh, script("kill -9 $$"), 120s, false },
        { "opened and ended", sh, script("test \"$1\" = 'https://alpha.example/new?text=a%20b'"), 120s, true },
        { "the address is the last argument", sh, script("test \"$1\" = 'other'"), 120s, false },
        { "still running when the wait ends", sh, script("exec sleep 30"), 1ms, true },
        { "no such program", QStringLiteral("/nonexistent/xdg-open"), {}, 120s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waitForTask(openWithProgram(c.program, c.arguments, address, c.wait)), c.opened);
    }
    // The one left running belongs to the application; end it here rather than at the test's exit.
    for (QProcess* process : QCoreApplication::instance()->findChildren<QProcess*>()) {
        process->kill();
        process->waitForFinished(120'000);
        delete process;
    }
}

TEST(UrlOpener, AnInstalledOpenerAnswersForTheDesktop)
{
    QList<QUrl> asked;
    setUrlOpener([&asked](const QUrl& address) {
        asked.append(address);
        return false;
    });
    const QUrl address(QStringLiteral("https://alpha.example/"));
    EXPECT_FALSE(waitForTask(openUrlChecked(address)));
    EXPECT_EQ(asked, QList<QUrl> { address });
    setUrlOpener({});
}

} // namespace
} // namespace pelmora
