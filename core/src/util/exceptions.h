#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pelmora {

/// Base of every exception the system throws on purpose. It carries a finished English sentence that
/// may be shown to the person as it stands.
class PelmoraException : public std::exception {
public:
    explicit PelmoraException(QString message);

    /// The sentence, ready to be shown.
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// Stored or received JSON that does not have the shape a record needs.
class JsonReadException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// Text that is not a time stamp.
class DateTimeFormatException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// The message of any exception: the sentence of ours, the text of a standard one, a fixed phrase otherwise.
QString exceptionMessage(const std::exception_ptr& error);

/// The name of an exception's type without its namespaces, for log lines ("FileSystemException").
QString errorTypeName(const std::exception_ptr& error);

} // namespace pelmora
