#pragma once

// What every harness shares: the input as text, the check that aborts when a property breaks, and the
// one application object the harnesses that run the event loop need.

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pelmora::fuzz {

/// The input as bytes, without a copy.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

/// The input read as UTF-8 (a malformed sequence becomes U+FFFD, as text from a network does).
inline QString textOf(const std::uint8_t* data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// A broken property: says which and aborts, so that the fuzzer keeps the input as a crash.
[[noreturn]] inline void broken(const char* property, const QString& detail = {})
{
    std::fprintf(stderr, "broken property: %s\n", property);
    if (!detail.isEmpty()) {
        // Written whole: a detail may hold NUL characters.
        const QByteArray text = detail.left(4000).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    std::abort();
}

/// Aborts with `property` unless `holds`.
inline void check(bool holds, const char* property, const QString& detail = {})
{
    if (!holds)
        broken(property, detail);
}

/// The process's core application, made on first use (the harnesses that run the event loop need one).
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "pelmora-fuzz";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives as long as the process
    return *QCoreApplication::instance();
}

/// The input cut at every `separator`: the pieces of a multi-part input (answers, frames).
inline QList<QByteArray> piecesOf(const std::uint8_t* data, std::size_t size, char separator)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split(separator);
}

} // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
