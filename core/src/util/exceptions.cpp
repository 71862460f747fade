#include "util/exceptions.h"

namespace pelmora {

PelmoraException::PelmoraException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

QString exceptionMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const PelmoraException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace pelmora
