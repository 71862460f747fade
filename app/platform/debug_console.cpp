#include "platform/debug_console.h"

#include <QDebug>

namespace pelmora {

namespace {
DebugConsoleCapture* g_capture = nullptr;
} // namespace

void debugPrint(const QString& line)
{
    qDebug().noquote() << line;
    if (g_capture)
        g_capture->m_lines.append(line);
}

DebugConsoleCapture::DebugConsoleCapture() : m_outer(g_capture)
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
