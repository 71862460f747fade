/*
 * Checks the OAuth 1.0a signing steps apart and then together: percent encoding, base address,
 * base string, signature, and the finished Authorization header. Fixed vectors cover the steps,
 * and a Python process running oauthlib signs a table of requests for comparison. The comparison
 * works because nonce and timestamp are passed in, so both sides sign the same input. The last
 * tests cover the signer, which draws time and nonce from callbacks, and the reading of
 * credentials from a secret map.
 */
#include "auth/oauth1.h"

#include "util/json.h"

#include "wait_for.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// The result is a list and not a map because a signed request may repeat a name, as a3 does below,
// and each pair must go into the signature.
TextPairs pairs(std::initializer_list<std::pair<const char*, const char*>> list)
{
    TextPairs out;
    for (const auto& [name, value] : list)
        out.append({ QString::fromUtf8(name), QString::fromUtf8(value) });
    return out;
}

// Splits an Authorization header back into its parameters, with the percent encoding undone, so a
// signature comes out as plain base64. The pattern can stop at the next quote because a quote
// inside a value would be percent-encoded. A repeated name would keep its last value.
QMap<QString, QString> headerParameters(const QString& header)
{
    QMap<QString, QString> out;
    EXPECT_TRUE(header.startsWith(u"OAuth "));
    static const QRegularExpression param(QStringLiteral("([A-Za-z_]+)=\"([^\"]*)\""));
    for (auto it = param.globalMatch(header); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(1), QUrl::fromPercentEncoding(m.captured(2).toLatin1()));
    }
    return out;
}

} // namespace

// RFC 5849 section 3.4.1.1: the worked base string, built from its own parameter list.
TEST(OAuth1, BaseStringOfRfc5849)
{
    const QUrl url(QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"));
    // The query is taken fully encoded so that decodeForm undoes exactly one layer: b5=%3D%253D
    // becomes the value =%3D. The base string encodes it again for the parameter list and once
    // more as a part of the whole, which gives %253D%25253D.
    TextPairs signedPairs = decodeForm(url.query(QUrl::FullyEncoded));
    signedPairs += decodeForm(QStringLiteral("c2&a3=2+q"));
    signedPairs += pairs({ { "oauth_consumer_key", "9dagj38o78pch4q4" }, { "oauth_token", "kkg2d1bg8f75shh5" },
        { "oauth_signature_method", "HMAC-SHA1" }, { "oauth_timestamp", "137131201" }, { "oauth_nonce", "7d8f3e4a" } });
    // The method is put in upper case, and a name without an equals sign, c2, is signed with an
    // empty value. Pairs are sorted after encoding, by name and then by value: c%40 comes before
    // c2 because % sorts below 2, although a bare @ would sort above it, and a3=2%20q comes before
    // a3=a.
    EXPECT_EQ(OAuth1::baseString(QStringLiteral("post"), url, signedPairs),
        QStringLiteral("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D"
                       "%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9dagj38o78pch4q4%26oauth_nonce"
                       "%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_"
                       "token%3Dkkg2d1bg8f75shh5"));
}

// RFC 5849 section 3.4.1.2 examples of base string URIs, and our port and path rules.
TEST(OAuth1, BaseUri)
{
    // A port is dropped when it is the default of its own scheme, so 443 goes with https but stays
    // with http. Scheme and host are put in lower case while the path keeps its case and its
    // escapes. An empty path becomes a slash, and query and fragment are left out.
    const std::pair<const char*, const char*> cases[] = {
        { "HTTP://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X" },
        { "https://www.example.net:8080/?q=1", "https://www.example.net:8080/" },
        { "https://api.example.com:443/1.1/x.json", "https://api.example.com/1.1/x.json" },
        { "http://example.com:443/a", "http://example.com:443/a" },
        { "https://example.com", "https://example.com/" },
        { "https://example.com/p#frag", "https://example.com/p" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(OAuth1::baseUri(QUrl(QString::fromUtf8(in))), QString::fromUtf8(want)) << in;
}

// RFC 5849 section 1.2: the photos request, signed with the printed consumer and token secrets.
TEST(OAuth1, SignatureOfRfc5849Photos)
{
    const QUrl url(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"));
    TextPairs signedPairs = decodeForm(url.query());
    signedPairs += pairs({ { "oauth_consumer_key", "dpx95u4j0o4d8s18" }, { "oauth_token", "nnpp935s01sl7vtp" },
        { "oauth_signature_method", "HMAC-SHA1" }, { "oauth_timestamp", "137131202" }, { "oauth_nonce", "chapoH" } });
    // The base string is checked before the signature, so a failure shows whether the pairs were
    // assembled wrongly or the keyed hash was. The signature is expected as raw base64, with its
    // slash and equals sign; escaping them is left to the header.
    const QString base = OAuth1::baseString(QStringLiteral("GET"), url, signedPairs);
    EXPECT_EQ(base,
        QStringLiteral("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_"
                       "consumer_key%3Ddpx95u4j0o4d8s18%26oauth_nonce%3DchapoH%26oauth_signature_"
                       "method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token%3Dnnch734d00"
                       "sl2jdk%26size%3Doriginal"));
    EXPECT_EQ(OAuth1::signature(base, QStringLiteral("kd94hf93k423kf44"), QStringLiteral("pfkkdhi9sl3r4s00")),
        QStringLiteral("MdpQcU8iPSUjWoN/UDMsK2sui9I="));
}

TEST(OAuth1, PercentEncodeIsRfc3986)
{
    // A blank must become %20 and not the plus sign of form encoding, the exclamation mark is
    // escaped too, and the hex digits are upper case. Text is encoded byte by byte as UTF-8, so
    // the snowman gives three escapes.
    EXPECT_EQ(OAuth1::percentEncode(QStringLiteral("Ladies + Gentlemen")), QStringLiteral("Ladies%20%2B%20Gentlemen"));
    EXPECT_EQ(OAuth1::percentEncode(QStringLiteral("An encoded string!")), QStringLiteral("An%20encoded%20string%21"));
    EXPECT_EQ(
        OAuth1::percentEncode(QStringLiteral("Dogs, Cats & Mice")), QStringLiteral("Dogs%2C%20Cats%20%26%20Mice"));
    EXPECT_EQ(OAuth1::percentEncode(QString::fromUtf8("☃")), QStringLiteral("%E2%98%83"));
    EXPECT_EQ(OAuth1::percentEncode(QStringLiteral("-._~")), QStringLiteral("-._~"));
}

// oauthlib signs the same requests with the same nonce and time: base strings and signatures must agree.
TEST(OAuth1, AgreesWithOauthlib)
{
    struct Case {
        const char* method;
        const char* url;
        const char* form; // nullptr: no form body
        const char* token;
        const char* tokenSecret;
    };
    // The rows differ in what can upset a signature: a blank written as %20 or as plus, a repeated
    // name whose values sort as text (1, 10, 2), an empty value, lower-case escapes, a query
    // beside a form, default and other ports, and an empty token.
    const Case cases[] = {
        { "GET", "https://api.example.com/1.1/search.json?q=hello%20world", nullptr, "tok", "toksecret" },
        { "GET", "https://api.example.com/1.1/search.json?q=hello+world&lang=en", nullptr, "tok", "toksecret" },
        { "GET", "https://api.example.com/list?id=2&id=10&id=1&a=", nullptr, "tok", "ts" },
        { "POST", "https://api.example.com/1.1/statuses/update.json",
            "status=Hello%20Ladies%20%2b%20Gentlemen%2c%20a%20signed%20OAuth%20request%21&include_entities=true",
            "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE" },
        { "POST", "http://example.com:8080/form?x=1", "b=two+words&a=%E2%98%83&a=1", "tok", "ts" },
        { "POST", "https://example.com:443", "k=v", "", "" },
        { "DELETE", "http://Example.COM:80/r%20v/X?id=123", nullptr, "t", "s" },
    };
    Json input = Json::array();
    for (const auto& c : cases)
        input.push_back({ { "method", c.method }, { "url", c.url }, { "form", c.form ? Json(c.form) : Json(nullptr) },
            { "consumerKey", "xvz1evFS4wEEPTGEFPHBog" },
            { "consumerSecret", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc" }, { "token", c.token },
            { "tokenSecret", c.tokenSecret }, { "nonce", "kYotEXT2O6HLytqSBjZhhP0tQBN6hTwwHzWo9WJ6va" },
            { "timestamp", "1318622958" } });
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3), { QStringLiteral(PELMORA_AUTH_TEST_DIR "/oauth1_oracle.py") });
    python.write(encodeJsonBytes(input));
    // Closing the channel gives the script the end of its input; a script that reads up to that
    // end would otherwise wait until the time limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(pelmora::testing::processHangLimitMs));
    ASSERT_EQ(python.exitCode(), 0) << "the oauthlib oracle failed (tools/setup installs python3-oauthlib): "
                                    << python.readAllStandardError().toStdString();
    const Json oracle = decodeJson(python.readAllStandardOutput().toStdString(), QStringLiteral("the oracle"));
    // The answers are matched to the cases by index, so the sizes must agree before the loop reads
    // them.
    ASSERT_EQ(oracle.size(), std::size(cases));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QUrl url(QString::fromUtf8(c.url));
        const TextPairs form = c.form ? decodeForm(QString::fromUtf8(c.form)) : TextPairs {};
        // Keys, nonce and timestamp must equal the values sent to the script above. A difference
        // in one of them changes the signature and would look like a signing error.
        const QString header = OAuth1::authorizationHeader(QString::fromUtf8(c.method), url, form,
            QStringLiteral("xvz1evFS4wEEPTGEFPHBog"), QStringLiteral("kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc"),
            QString::fromUtf8(c.token), QString::fromUtf8(c.tokenSecret),
            QStringLiteral("kYotEXT2O6HLytqSBjZhhP0tQBN6hTwwHzWo9WJ6va"), 1318622958);
        const auto params = headerParameters(header);
        EXPECT_EQ(params.value(QStringLiteral("oauth_signature")), toQString(oracle[i]["signature"].get<std::string>()))
            << c.url;
        // Our own base string for the same pairs equals the oracle's.
        TextPairs signedPairs = decodeForm(url.query(QUrl::FullyEncoded)) + form;
        // The signature is computed from the base string and so cannot be a part of it. The other
        // header parameters are signed along with the query and form pairs.
        for (auto it = params.begin(); it != params.end(); ++it)
            if (it.key() != u"oauth_signature")
                signedPairs.append({ it.key(), it.value() });
        EXPECT_EQ(OAuth1::baseString(QString::fromUtf8(c.method), url, signedPairs),
            toQString(oracle[i]["baseString"].get<std::string>()))
            << c.url;
        // With an empty token the header must leave oauth_token out altogether and not send it
        // empty.
        EXPECT_EQ(params.contains(QStringLiteral("oauth_token")), *c.token != '\0');
    }
}

TEST(OAuth1, HeaderShapeAndSigner)
{
    const OAuth1Credentials creds { QStringLiteral("ck"), QStringLiteral("cs"), QStringLiteral("tk"),
        QStringLiteral("ts") };
    // The signer's nonce callback counts up through this reference, so n1 and n2 in the headers
    // show that each call asked for a new one. The clock stands one microsecond before the next
    // full second, which makes rounding up visible as 1318622959.
    int nonces = 0;
    OAuth1Signer signer(
        creds, [] { return DateTime::fromMicrosecondsSinceEpoch(1318622958999999, true); },
        [&] { return QStringLiteral("n%1").arg(++nonces); });
    const auto headers = signer.headers(QStringLiteral("GET"), QUrl(QStringLiteral("https://e.com/x?q=a%20b")));
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0].first, u"Authorization");
    const QString value = headers[0].second;
    // Sorted by name, comma and one blank, only OAuth parameters, no realm; the time is rounded down.
    static const QRegularExpression shape(
        QStringLiteral("^OAuth oauth_consumer_key=\"ck\", oauth_nonce=\"n1\", oauth_signature=\"[A-Za-z0-9%]+\", "
                       "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1318622958\", oauth_token=\"tk\", "
                       "oauth_version=\"1.0\"$"));
    // The signature's character class has a percent sign but no plus, slash or equals sign, so a
    // base64 signature put in unescaped would not match.
    EXPECT_TRUE(shape.match(value).hasMatch()) << value.toStdString();
    // Every call has a fresh nonce.
    EXPECT_TRUE(
        signer.authorization(QStringLiteral("GET"), QUrl(QStringLiteral("https://e.com/"))).contains(u"\"n2\""));
    EXPECT_EQ(creds.toString(), u"OAuth1Credentials(****)");

    const QString nonce = OAuth1::randomNonce();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{16}$")).match(nonce).hasMatch());
    EXPECT_NE(nonce, OAuth1::randomNonce());
}

TEST(OAuth1, CredentialsFromSecrets)
{
    const SecretMap full { { QStringLiteral("oauth1_consumer_key"), QStringLiteral("a") },
        { QStringLiteral("oauth1_consumer_secret"), QStringLiteral("b") },
        { QStringLiteral("oauth1_token"), QStringLiteral("c") },
        { QStringLiteral("oauth1_token_secret"), QStringLiteral("d") },
        { QStringLiteral("other"), QStringLiteral("e") } };
    const auto creds = OAuth1Credentials::fromSecrets(full);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->tokenSecret, u"d");
    EXPECT_EQ(creds->toSecrets().size(), 4);
    // Each of the four keys is first emptied and then removed. Either way there must be no
    // credentials at all, since a half-filled set would sign requests with a missing part. The
    // unrelated entry is skipped here, and toSecrets above does not give it back.
    for (const auto& key : full.keys()) {
        if (key == u"other")
            continue;
        SecretMap partial = full;
        partial[key] = QString();
        EXPECT_FALSE(OAuth1Credentials::fromSecrets(partial)) << key.toStdString();
        partial.remove(key);
        EXPECT_FALSE(OAuth1Credentials::fromSecrets(partial)) << key.toStdString();
    }
}
