#pragma once

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstddef>

namespace pelmora {

/// A host's address written in a family's declaration, as a template argument.
template<std::size_t size> struct HostAddress {
    char text[size] {};

    constexpr HostAddress(const char (&address)[size]) // NOLINT(google-explicit-constructor): a literal is the address
    {
        std::copy_n(address, size, text);
    }

    QUrl url() const { return QUrl(QString::fromLatin1(text, size - 1)); }
};

/// Where most networks live: the API host and the website (sign-in page, profiles, posts, the composer). A
/// family declares its own as data, `using XHosts = ApiAndWeb<"https://api.x.com", "https://x.com">;` (a
/// struct deriving from it where it also keeps the sign-in's `SignInPages`); tests point both at loopback.
template<HostAddress apiHost, HostAddress webHost> struct ApiAndWeb {
    QUrl api = apiHost.url();
    QUrl web = webHost.url();
};

} // namespace pelmora
