#include "state/accounts/secret_guard.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(SecretGuard, WholeValuesFragmentsAndPublicHosts)
{
    const QString webhook = QStringLiteral("https://discord.com/api/v10/webhooks/112233445566/SeCrEtToKeN_xyz");
    const SecretGuard guard({ { QStringLiteral("access_token"), QStringLiteral("  tok9876abcd  ") },
        { QStringLiteral("pin"), QStringLiteral("x1") }, { QStringLiteral("webhook_url"), webhook },
        { QStringLiteral("scope"), QStringLiteral("write:statuses") },
        { QStringLiteral("client_secret"),
            QStringLiteral("https://user:pa55word@relay.example.org/in/AbCdEf?sig=QwErTy&flag#k=ZxCvBn") } });
    struct Case {
        QString text;
        bool key;
        bool reveals;
    };
    for (const Case& c : std::initializer_list<Case> {
             { QStringLiteral("tok9876abcd"), true, true }, // a whole value, trimmed
             { QStringLiteral(" tok9876abcd\n"), true, true }, // the text is trimmed too
             { QStringLiteral("x1"), true, false }, // too short for fragments, still a key
             { QStringLiteral("my 9876 name"), false, true }, // four characters of a secret
             { QStringLiteral("tok"), false, false }, // three are not enough
             { QStringLiteral("987"), false, false },
             { QStringLiteral("discord.com"), false, false }, // Discord's public host
             { QStringLiteral("webhooks"), false, false }, // and its public path prefix
             { QStringLiteral("https://discord.com/api/v10/webhooks"), false, false },
             { QStringLiteral("4455"), false, true }, // the webhook's id
             { QStringLiteral("ToKeN"), false, true }, // and its token
             { webhook, true, true },
             { QStringLiteral("write:statuses"), false, false }, // bookkeeping entries hold no secret
             { QStringLiteral("relay.example.org"), false, true }, // another host is a secret part
             { QStringLiteral("pa55"), false, true }, // user information
             { QStringLiteral("CdEf"), false, true }, // a path segment
             { QStringLiteral("ErTy"), false, true }, // a query value
             { QStringLiteral("flag"), false, true }, // a query piece without "="
             { QStringLiteral("CvBn"), false, true }, // a fragment's value
             { QStringLiteral("https"), false, false },
         }) {
        EXPECT_EQ(guard.isKey(c.text), c.key) << c.text.toStdString();
        EXPECT_EQ(guard.reveals(c.text), c.reveals) << c.text.toStdString();
    }
    EXPECT_FALSE(SecretGuard({}).reveals(QStringLiteral("anything at all")));
}

TEST(SecretGuard, SecretPartsOfValues)
{
    EXPECT_EQ(SecretGuard::secretParts(QStringLiteral("plain value")), QStringList { QStringLiteral("plain value") });
    EXPECT_EQ(SecretGuard::secretParts(QStringLiteral("ftp://host.example/x")),
        QStringList { QStringLiteral("ftp://host.example/x") })
        << "only web addresses are split";
    EXPECT_EQ(SecretGuard::secretParts(QStringLiteral("https://canary.discord.com/api/webhooks/42/tok")),
        (QStringList { QStringLiteral("42"), QStringLiteral("tok") }));
    EXPECT_EQ(SecretGuard::secretParts(QStringLiteral("https://example.org/a%20b/api#x%2Fy")),
        (QStringList { QStringLiteral("example.org"), QStringLiteral("a b"), QStringLiteral("api"),
            QStringLiteral("a%20b"), QStringLiteral("x%2Fy"), QStringLiteral("x/y") }))
        << "decoded and raw pieces; a public prefix counts only on Discord's hosts";
}

} // namespace
} // namespace pelmora
