/*
 * Turns a captured exception into text for people or for logs by rethrowing it and sorting it by
 * type.
 */
#include "util/exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace pelmora {

// what() hands out a pointer into m_utf8, so the UTF-8 form is made here and kept as long as the
// exception.
PelmoraException::PelmoraException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{ }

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

QString errorTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString out = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
        // The demangled name is a malloc'd buffer; it is null on failure, which free accepts.
        std::free(name);
        // "pelmora::JsonReadException" becomes "JsonReadException".
        const qsizetype colon = out.lastIndexOf(QStringLiteral("::"));
        return colon >= 0 ? out.mid(colon + 2) : out;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace pelmora
