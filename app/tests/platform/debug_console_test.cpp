#include "platform/debug_console.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

QStringList* g_console = nullptr;

void intoConsole(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_console)
        g_console->append(message);
}

// The console is the journal: a line that quotes a server's answer or a key keeps only what may be kept,
// both on the console and in what a capture collects.
TEST(DebugConsole, PrintsEveryLineRedacted)
{
    QStringList console;
    g_console = &console;
    const QtMessageHandler before = qInstallMessageHandler(intoConsole);
    DebugConsoleCapture capture;
    debugPrint(QStringLiteral(R"(Reconnect failed: HTTP 400 {"error":"bad","refresh_token":"r-sekrit-1"})"));
    debugPrint(
        QStringLiteral("Could not read the key nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5"));
    debugPrint(QStringLiteral("Nothing waited for the address pelmora://callback"));
    qInstallMessageHandler(before);
    g_console = nullptr;

    const QStringList printed {
        QStringLiteral(R"(Reconnect failed: HTTP 400 {"error":"bad","refresh_token":"…"})"),
        QStringLiteral("Could not read the key nsec1…"),
        QStringLiteral("Nothing waited for the address pelmora://callback"),
    };
    EXPECT_EQ(console, printed);
    EXPECT_EQ(capture.lines(), printed);
    EXPECT_TRUE(capture.printed(QStringLiteral("Reconnect failed: ")));
}

} // namespace
} // namespace pelmora
