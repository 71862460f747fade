#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

/// Prints one line to the debug console, passed through redactSecrets first. Best-effort steps say here
/// what went wrong, each line starting with a fixed prefix that names the step ("Startup housekeeping
/// (retention) failed: ...").
void debugPrint(const QString& line);

/// Collects the lines printed while it lives (as printed: redacted), for tests; the lines still reach the
/// console. Main thread only; captures nest, the innermost one collects.
class DebugConsoleCapture {
public:
    DebugConsoleCapture();
    ~DebugConsoleCapture();
    DebugConsoleCapture(const DebugConsoleCapture&) = delete;
    DebugConsoleCapture& operator=(const DebugConsoleCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    /// Whether some line starts with the prefix.
    bool printed(const QString& prefix) const;

private:
    friend void debugPrint(const QString& line);
    QStringList m_lines;
    DebugConsoleCapture* m_outer = nullptr;
};

} // namespace pelmora
