#include "platform/debug_console.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Qt::StringLiterals::operator""_s;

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
    debugPrint(uR"(Reconnect failed: HTTP 400 {"error":"bad","refresh_token":"r-sekrit-1"})"_s);
    debugPrint(u"Could not read the key nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5"_s);
    debugPrint(u"Nothing waited for the address pelmora://callback"_s);
    qInstallMessageHandler(before);
    g_console = nullptr;

    const QStringList printed {
        uR"(Reconnect failed: HTTP 400 {"error":"bad","refresh_token":"…"})"_s,
        u"Could not read the key nsec1…"_s,
        u"Nothing waited for the address pelmora://callback"_s,
    };
    EXPECT_EQ(console, printed);
    EXPECT_EQ(capture.lines(), printed);
    EXPECT_TRUE(capture.printed(u"Reconnect failed: "_s));
}

} // namespace
} // namespace pelmora
