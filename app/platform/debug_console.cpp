#include "platform/debug_console.h"

#include "util/redaction.h"

#include <QDebug>

namespace pelmora {

namespace {
DebugConsoleCapture* g_capture = nullptr;
} // namespace

void debugPrint(const QString& line)
{
    // The console is the journal under systemd: what reaches it is kept, and readable by others than the
    // person.
    const QString redacted = redactSecrets(line);
    qDebug().noquote() << redacted;
    if (g_capture)
        g_capture->m_lines.append(redacted);
}

DebugConsoleCapture::DebugConsoleCapture()
    : m_outer(g_capture)
{
    g_capture = this;
}

DebugConsoleCapture::~DebugConsoleCapture()
{
    g_capture = m_outer;
}

bool DebugConsoleCapture::printed(const QString& prefix) const
{
    for (const auto& line : m_lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace pelmora
