#include "http/local_host.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Plain http may carry credentials only to this computer. Names under ".test" and ".local" are answered
// by a resolver or a device of the network, so they get https like any other host.
TEST(LocalHost, PlainHttpOnlyToThisComputer)
{
    struct Row {
        const char* address;
        bool local; // the host is this computer
        bool safe; // credentials may travel to the address
    };
    const Row rows[] = {
        { "http://localhost:8080/x", true, true },
        { "http://LocalHost", true, true },
        { "http://blog.localhost", true, true },
        { "http://127.0.0.1:2368", true, true },
        { "http://127.8.9.10", true, true },
        { "http://[::1]:80", true, true },
        { "http://site.test", false, false },
        { "http://dev.misskey.TEST:3000", false, false },
        { "http://blog.local", false, false },
        { "http://localhost.example.com", false, false },
        { "http://test", false, false },
        { "http://10.0.0.1", false, false },
        { "https://site.test", false, true },
        { "https://blog.local", false, true },
        { "ftp://localhost", true, false },
        { "http://", false, false },
    };
    for (const Row& row : rows) {
        const QUrl address(QString::fromLatin1(row.address));
        EXPECT_EQ(isLocalHost(address.host()), row.local) << row.address;
        EXPECT_EQ(carriesCredentialsSafely(address), row.safe) << row.address;
    }
}

} // namespace
} // namespace pelmora
