#include "util/openssl_library.h"

#include <QLibrary>
#include <QString>

#include <atomic>
#include <stdexcept>
#include <string>

namespace pelmora::openssl {

namespace {

// Set once the library and all its functions are there.
std::atomic<bool> openedOnce { false };

// The library's functions, or why they could not be had.
struct Opened {
    Library functions;
    std::string error;
};

Opened open()
{
    Opened opened;
    // By the name and major version it was built against (libcrypto.so.3), through the system's own search.
    static QLibrary crypto(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
    if (!crypto.load()) {
        opened.error = "OpenSSL's crypto library could not be opened: " + crypto.errorString().toStdString();
        return opened;
    }
#define PELMORA_OPENSSL_RESOLVE(name)                                                                                  \
    opened.functions.name = reinterpret_cast<decltype(&::name)>(crypto.resolve(#name));                                \
    if (!opened.functions.name && opened.error.empty())                                                                \
        opened.error = "OpenSSL's crypto library has no " #name;
    PELMORA_OPENSSL_FUNCTIONS(PELMORA_OPENSSL_RESOLVE)
#undef PELMORA_OPENSSL_RESOLVE
    openedOnce = opened.error.empty();
    return opened;
}

} // namespace

const Library& library()
{
    static const Opened opened = open();
    if (!opened.error.empty())
        throw std::runtime_error(opened.error);
    return opened.functions;
}

bool opened()
{
    return openedOnce;
}

} // namespace pelmora::openssl
