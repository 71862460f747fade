#pragma once

#include "util/clock.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

enum class LogLevel { debug, info, warn, error };

/// One record as a sink receives it. `error` is present (possibly holding none) for warn and error records
/// and absent for debug and info records. The message has passed redactSecrets.
struct LogRecord {
    LogLevel level;
    QString name;
    QString message;
    std::optional<std::exception_ptr> error;

    /// The error's message with what may be a credential taken out (empty without one): what a sink that
    /// writes records down writes of the error.
    QString errorText() const;
};

using LogSink = std::function<void(const LogRecord&)>;

/// A named logger. Loggers are immutable values; a child shares its parent's sink. The sink runs on the
/// caller's thread and must not block. Every message passes redactSecrets before the sink sees it, so a
/// token in an address or an echoed answer never reaches a log.
class Logger {
public:
    /// A logger with the default sink, which discards every record.
    explicit Logger(QString name);
    /// A logger with a sink of the caller's (tests, or a console where one is wanted).
    Logger(QString name, LogSink sink);

    const QString& name() const { return m_name; }

    /// A logger named "<this name>/<part>" that reaches the same sink.
    Logger child(const QString& part) const;

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warn(const QString& message, std::exception_ptr error = nullptr) const;
    void error(const QString& message, std::exception_ptr error) const;

    /// The sink every logger receives when it is made: it discards the record.
    static void defaultSink(const LogRecord&) { }

private:
    Logger(QString name, std::shared_ptr<const LogSink> sink);
    bool discards() const;

    QString m_name;
    std::shared_ptr<const LogSink> m_sink;
};

} // namespace pelmora
