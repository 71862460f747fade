#include "util/logger.h"

#include "util/exceptions.h"
#include "util/redaction.h"

namespace pelmora {

namespace {
const std::shared_ptr<const LogSink>& discardingSink()
{
    static const auto sink = std::make_shared<const LogSink>(&Logger::defaultSink);
    return sink;
}
} // namespace

Logger::Logger(QString name)
    : Logger(std::move(name), discardingSink())
{ }

Logger::Logger(QString name, LogSink sink)
    : Logger(std::move(name), std::make_shared<const LogSink>(std::move(sink)))
{ }

Logger::Logger(QString name, std::shared_ptr<const LogSink> sink)
    : m_name(std::move(name))
    , m_sink(std::move(sink))
{ }

Logger Logger::child(const QString& part) const
{
    return Logger(m_name + u'/' + part, m_sink);
}

// Records for the discarding sink reach nobody: they are not even redacted.
bool Logger::discards() const
{
    return m_sink == discardingSink();
}

void Logger::debug(const QString& message) const
{
    if (discards())
        return;
    (*m_sink)(LogRecord { LogLevel::debug, m_name, redactSecrets(message), std::nullopt });
}

void Logger::info(const QString& message) const
{
    if (discards())
        return;
    (*m_sink)(LogRecord { LogLevel::info, m_name, redactSecrets(message), std::nullopt });
}

void Logger::warn(const QString& message, std::exception_ptr error) const
{
    if (discards())
        return;
    (*m_sink)(LogRecord { LogLevel::warn, m_name, redactSecrets(message), std::move(error) });
}

void Logger::error(const QString& message, std::exception_ptr error) const
{
    if (discards())
        return;
    (*m_sink)(LogRecord { LogLevel::error, m_name, redactSecrets(message), std::move(error) });
}

QString LogRecord::errorText() const
{
    return error && *error ? redactSecrets(exceptionMessage(*error)) : QString();
}

} // namespace pelmora
