#include "media_hosts/sigv4_signer.h"

#include "node_script.h"

#include "http_fixture.h"
#include "printing.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;
using pelmora::testing::runNodeScript;

namespace {

// AWS's published signing examples for S3 (the "examplebucket" requests of the Signature Version 4 guide).
const QString exampleKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
const QString exampleSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
const DateTime exampleTime = DateTime::utc(2013, 5, 24);

QString signatureOf(const SigV4Signature& s)
{
    const QString auth = s.headers.at(0).second;
    return auth.mid(auth.indexOf(QStringLiteral("Signature=")) + 10);
}

} // namespace

TEST(SigV4Signer, MatchesAwsPublishedExamples)
{
    const SigV4Signer signer(exampleKey, exampleSecret, QStringLiteral("us-east-1"));
    const QString host = QStringLiteral("https://examplebucket.s3.amazonaws.com");

    const auto get = signer.sign(QStringLiteral("GET"), exampleTime, QUrl(host + QStringLiteral("/test.txt")),
        { { QStringLiteral("Range"), QStringLiteral("bytes=0-9") } });
    EXPECT_EQ(get.headers.at(0).second,
        u"AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,SignedHeaders=host;range;"
        u"x-amz-content-sha256;x-amz-date,Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"_s);
    EXPECT_EQ(get.headers.at(1), std::make_pair(QStringLiteral("x-amz-date"), QStringLiteral("20130524T000000Z")));

    const auto put = signer.sign(QStringLiteral("PUT"), exampleTime, QUrl(host + QStringLiteral("/test%24file.text")),
        { { QStringLiteral("Date"), QStringLiteral("Fri, 24 May 2013 00:00:00 GMT") },
            { QStringLiteral("x-amz-storage-class"), QStringLiteral("REDUCED_REDUNDANCY") } },
        sha256Hex("Welcome to Amazon S3."));
    EXPECT_EQ(signatureOf(put), u"98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"_s);

    EXPECT_EQ(signatureOf(signer.sign(QStringLiteral("GET"), exampleTime, QUrl(host + QStringLiteral("/?lifecycle")))),
        u"fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"_s);
    EXPECT_EQ(signatureOf(signer.sign(
                  QStringLiteral("GET"), exampleTime, QUrl(host + QStringLiteral("/?max-keys=2&prefix=J")))),
        u"34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"_s);

    const QUrl link
        = signer.presign(std::chrono::seconds(86400), exampleTime, QUrl(host + QStringLiteral("/test.txt")));
    EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("X-Amz-Signature")),
        u"aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"_s);
    EXPECT_TRUE(link.toString().startsWith(
        u"https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
        u"AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires="
        u"86400&X-Amz-SignedHeaders=host&X-Amz-Signature="_s));
}

TEST(SigV4Signer, CanonicalPiecesFollowTheS3Rules)
{
    EXPECT_EQ(SigV4Signer::uriEncode(QStringLiteral("a b/c~é")), u"a%20b%2Fc~%C3%A9"_s);
    EXPECT_EQ(SigV4Signer::canonicalQuery(QUrl(QStringLiteral("https://h/?b=2&a=z&a=1&flag"))), u"a=1&a=z&b=2&flag="_s);
    EXPECT_EQ(SigV4Signer::canonicalUri(QUrl(QStringLiteral("https://h"))), u"/"_s);
    EXPECT_EQ(SigV4Signer::canonicalUri(QUrl(QStringLiteral("https://h/b/a%20b/c%2Fd/%7E"))), u"/b/a%20b/c%2Fd/~"_s);
    EXPECT_EQ(SigV4Signer::hostHeader(QUrl(QStringLiteral("https://h:443/x"))), u"h"_s);
    EXPECT_EQ(SigV4Signer::hostHeader(QUrl(QStringLiteral("http://127.0.0.1:9000/x"))), u"127.0.0.1:9000"_s);
    EXPECT_EQ(SigV4Signer::formatAmzDate(DateTime::utc(2026, 3, 1, 12, 5, 9, 999)), u"20260301T120509Z"_s);
}

TEST(SigV4Signer, OnlyALowerCaseHostHeaderReplacesTheComputedHost)
{
    const SigV4Signer signer(exampleKey, exampleSecret, QStringLiteral("us-east-1"));
    const QUrl url(QStringLiteral("https://examplebucket.s3.amazonaws.com/test.txt"));
    const auto plain = signer.sign(QStringLiteral("GET"), exampleTime, url);
    const auto capital
        = signer.sign(QStringLiteral("GET"), exampleTime, url, { { QStringLiteral("Host"), QStringLiteral("other") } });
    const auto lower
        = signer.sign(QStringLiteral("GET"), exampleTime, url, { { QStringLiteral("host"), QStringLiteral("other") } });
    EXPECT_EQ(signatureOf(plain), signatureOf(capital));
    EXPECT_NE(signatureOf(plain), signatureOf(lower));
    EXPECT_EQ(plain.headers.at(2).second, sha256Hex({}));
}

// The same table of requests signed by the AWS SDK's signer and by ours.
TEST(SigV4Signer, AgreesWithTheAwsSdkSignerOnATableOfRequests)
{
    struct Case {
        QString method;
        QString url;
        SigV4Headers headers;
        std::optional<QString> payloadHash;
        std::optional<int> presign;
    };
    const QString unsignedPayload = QStringLiteral("UNSIGNED-PAYLOAD");
    const QList<Case> cases {
        { u"PUT"_s, u"https://bucket.s3.eu-west-1.amazonaws.com/pelmora/0123abcd.jpg"_s,
            { { u"content-type"_s, u"image/jpeg"_s } }, sha256Hex("jpeg bytes"), {} },
        { u"GET"_s, u"https://s3.eu-west-1.amazonaws.com/bucket/?list-type=2&prefix=a%20b%2Bc&max-keys=2&x=%7E%21%2A"_s,
            {}, {}, {} },
        { u"DELETE"_s, u"http://127.0.0.1:9000/my%20bucket/key"_s, {}, {}, {} },
        { u"PUT"_s, u"https://bucket.s3.eu-west-1.amazonaws.com/f.mp4"_s, { { u"content-type"_s, u"video/mp4"_s } },
            unsignedPayload, {} },
        { u"PUT"_s, u"https://bucket.s3.eu-west-1.amazonaws.com/folder/Beach%20Day%20%C3%A9%E2%98%83.jpg"_s,
            { { u"content-type"_s, u"image/jpeg"_s }, { u"x-amz-meta-note"_s, u"  two   spaces  "_s } }, sha256Hex({}),
            {} },
        { u"GET"_s, u"https://bucket.s3.eu-west-1.amazonaws.com/p/%C3%A9%20x.png"_s, {}, {}, 604800 },
        { u"GET"_s, u"http://127.0.0.1:9000/bucket/k.txt?versionId=3%2F4"_s, {}, {}, 300 },
    };
    const DateTime time = DateTime::utc(2026, 3, 1, 12, 30, 15);
    const SigV4Signer signer(
        QStringLiteral("AKIDEXAMPLE"), QStringLiteral("secret/with+chars"), QStringLiteral("eu-west-1"));

    Json requests = Json::array();
    for (const auto& c : cases) {
        const QUrl url(c.url, QUrl::StrictMode);
        Json headers = Json::object();
        headers["host"] = toStd(SigV4Signer::hostHeader(url));
        for (const auto& [name, value] : c.headers)
            headers[toStd(name)] = toStd(value);
        Json query = Json::object();
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            query[toStd(name)] = toStd(value);
        Json r = { { "method", toStd(c.method) }, { "protocol", toStd(url.scheme() + u':') },
            { "hostname", toStd(url.host()) }, { "path", toStd(url.path(QUrl::FullyEncoded)) }, { "query", query },
            { "time", "2026-03-01T12:30:15Z" } };
        if (url.port() > 0)
            r["port"] = url.port();
        if (c.presign) {
            r["presign"] = *c.presign;
            headers["x-amz-content-sha256"] = "UNSIGNED-PAYLOAD";
        } else {
            headers["x-amz-content-sha256"] = toStd(c.payloadHash.value_or(sha256Hex({})));
        }
        r["headers"] = headers;
        requests.push_back(r);
    }
    const Json input
        = { { "credentials", { { "accessKeyId", "AKIDEXAMPLE" }, { "secretAccessKey", "secret/with+chars" } } },
              { "region", "eu-west-1" }, { "requests", requests } };
    const Json oracle = runNodeScript(QStringLiteral(PELMORA_MEDIA_HOSTS_TEST_DIR "/sigv4_oracle.js"), input);
    ASSERT_EQ(oracle.size(), std::size_t(cases.size()));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const auto& c = cases.at(i);
        const QUrl url(c.url, QUrl::StrictMode);
        if (c.presign) {
            const QUrl link = signer.presign(std::chrono::seconds(*c.presign), time, url);
            EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("X-Amz-Signature")),
                toQString(oracle[i]["signature"].get<std::string>()))
                << c.url.toStdString();
        } else {
            const auto ours = signer.sign(c.method, time, url, c.headers, c.payloadHash);
            EXPECT_EQ(ours.headers.at(0).second, toQString(oracle[i]["authorization"].get<std::string>()))
                << c.url.toStdString();
        }
    }
}
