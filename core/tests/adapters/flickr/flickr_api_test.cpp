// Flickr's wire format: every signature checked twice, against the values RFC 5849 prints for its worked
// examples and against oauthlib signing the same request itself; the upload answer's reader against
// xml.etree on a table of answers; Flickr's error codes and statuses as one table of cases.

#include "flickr_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;

// Adds nothing to FlickrTest and only gives these tests a suite name of their own. The setup still
// runs, but the signing test builds its own FlickrApi for each case, so the adapter's fixed nonce
// and clock play no part in it.
class FlickrSigning : public FlickrTest { };

// RFC 5849 section 1.2: the printer's three requests, with the consumer's and tokens' secrets it prints. The RFC
// signs without "oauth_version"; with it (as Flickr's own example is), oauthlib signs the same fields alike.
TEST_F(FlickrSigning, TheRfcsThreeRequestsSignAsPrintedAndAsOauthlibSignsThem)
{
    // `printed` belongs to the fields without "oauth_version", so it can't be compared with the
    // signature that signedParams returns. That one is judged by oauthlib after the loop. A new
    // row needs a signature made without the version field.
    struct Case {
        const char* name;
        QString method;
        QUrl url;
        TextPairs params;
        QString token;
        QString tokenSecret;
        QString nonce;
        std::int64_t timestamp;
        QString printed;
    } cases[] = {
        { "temporary credentials", QStringLiteral("POST"), QUrl(QStringLiteral("https://photos.example.net/initiate")),
            { { QStringLiteral("oauth_callback"), QStringLiteral("http://printer.example.com/ready") } }, {}, {},
            QStringLiteral("wIjqoS"), 137131200, QStringLiteral("74KNZJeDHnMBp0EMJ9ZHt/XKycU=") },
        { "token credentials", QStringLiteral("POST"), QUrl(QStringLiteral("https://photos.example.net/token")),
            { { QStringLiteral("oauth_verifier"), QStringLiteral("hfdp7dh39dks9884") } },
            QStringLiteral("hh5s93j4hdidpola"), QStringLiteral("hdhd0244k9j7ao03"), QStringLiteral("walatlh"),
            137131201, QStringLiteral("gKgrFCywp7rO0OXSjdot/IHF7IU=") },
        { "the photo", QStringLiteral("GET"),
            QUrl(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original")), {},
            QStringLiteral("nnch734d00sl2jdk"), QStringLiteral("pfkkdhi9sl3r4s00"), QStringLiteral("chapoH"), 137131202,
            QStringLiteral("MdpQcU8iPSUjWoN/UDMsK2sui9I=") },
    };
    // The same secret goes into the FlickrApi, the direct OAuth1 call and the oracle. If one of
    // the three differed, every signature compared against it would differ too.
    const QString rfcConsumerSecret = QStringLiteral("kd24iq12o263ja94");
    // Held outside the loop so that the context outlives each FlickrApi that is given the object
    // behind it.
    auto context = contextFor(QStringLiteral("Flickr"));
    Json oracle = Json::array();
    QStringList ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds seconds and DateTime takes milliseconds: 137131200 becomes 137131200000,
        // which no longer fits 32 bits. The product is right because `timestamp` is a 64-bit type.
        const DateTime at = DateTime::fromMillisecondsSinceEpoch(c.timestamp * 1000, true);
        const QString nonce = c.nonce;
        FlickrApi api(
            *context, FlickrHosts {}, QStringLiteral("dpx95u4j0o4d8s18"), rfcConsumerSecret, c.token, c.tokenSecret,
            [at] { return at; }, [nonce] { return nonce; });
        // The result holds the request's own fields, then the OAuth ones, then the signature.
        // Parameters in the URL's query are signed but not returned, which is why both checks
        // below add them again from the URL.
        const TextPairs signedFields = api.signedParams(c.method, c.url, c.params);
        // Fatal on purpose, since removeLast() and last().second further down take the final pair
        // to be the signature.
        ASSERT_EQ(signedFields.last().first, QStringLiteral("oauth_signature")) << "the signature comes last";
        // value(0, fallback) returns the fallback for an empty list. "the photo" has no fields of
        // its own, so there the first pair is compared with itself and the check says nothing.
        EXPECT_EQ(signedFields.first(), c.params.value(0, signedFields.first())) << "the request's own fields first";
        // The first case has no token yet. valueOf returns an empty string for a missing name, so
        // that case passes whether the field is left out or sent empty.
        EXPECT_EQ(valueOf(signedFields, QStringLiteral("oauth_token")), c.token);
        EXPECT_EQ(valueOf(signedFields, QStringLiteral("oauth_version")), QStringLiteral("1.0"));

        // The RFC's fields: the same ones without "oauth_version", the query's own parameters among them.
        TextPairs rfc = decodeForm(c.url.query(QUrl::FullyEncoded));
        // A signature can't be among the fields it signs, so it is dropped together with the
        // version. Putting the query's pairs first does no harm, because RFC 5849 sorts the
        // parameters before signing.
        for (const auto& pair : signedFields)
            if (pair.first != u"oauth_version" && pair.first != u"oauth_signature")
                rfc.append(pair);
        // Calls the two OAuth1 steps directly, so a mismatch here points at the base string or the
        // HMAC and not at how signedParams gathers its fields. Without a token secret the RFC's
        // key still ends in its ampersand: "kd24iq12o263ja94&".
        EXPECT_EQ(
            OAuth1::signature(OAuth1::baseString(c.method, c.url, rfc), rfcConsumerSecret, c.tokenSecret), c.printed);

        // The query is cut from the address because its pairs are handed over as fields. For "the
        // photo", `file` and `size` would otherwise reach the judge both in the URL and in the
        // parameters.
        QUrl bare = c.url;
        bare.setQuery(QString());
        TextPairs fields = decodeForm(c.url.query(QUrl::FullyEncoded));
        fields += signedFields;
        // Takes off the signature, which is the value to be compared and not an input. This relies
        // on it being last, as asserted above.
        fields.removeLast();
        // splitSigned moves every "oauth_" field out of the plain parameters, so the first two
        // cases send an empty list there, and "the photo" sends `file` and `size`.
        oracle.push_back(oracleCase(splitSigned(c.method, bare.toString(), fields), rfcConsumerSecret, c.tokenSecret));
        ours.append(signedFields.last().second);
    }
    // All cases go to Python in one run, so the answers come back by position and not by name.
    const Json judged = pythonJudge("sign", oracle);
    // pythonJudge returns an empty list when it could not run. Stopping here, at 0 against 3,
    // keeps the loop below from indexing into nothing.
    ASSERT_EQ(judged.size(), std::size(cases));
    for (qsizetype i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], toQString(judged[i].get<std::string>())) << cases[i].name;
}

// ---- the upload answer ----

TEST(FlickrAnswers, ThePhotoIdAndTheErrorAreReadAsXmlEtreeReadsTheAnswer)
{
    // A row with an `id` expects success and leaves `message` unused; one without expects a
    // FlickrException. `status` shows up in the message only when the body can't be parsed: the
    // row with code "abc" has status 500, yet its message is just "Odd".
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        std::optional<QString> id; // else the exception's message and code
        QString message;
        std::optional<std::int64_t> code;
    } cases[] = {
        { "the documented answer",
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>1234</photoid>\n</rsp>", 200,
            QStringLiteral("1234"), {}, std::nullopt },
        { "white space around the id", "<rsp stat=\"ok\"><photoid>\n  52813 \n</photoid></rsp>", 200,
            QStringLiteral("52813"), {}, std::nullopt },
        { "only the first direct photoid counts",
            "<rsp stat=\"ok\"><x><photoid>9</photoid></x><photoid>7</photoid><photoid>8</photoid></rsp>", 200,
            QStringLiteral("7"), {}, std::nullopt },
        { "an rsp wrapped in another element", "<wrap><rsp stat=\"ok\"><photoid>5</photoid></rsp></wrap>", 200,
            QStringLiteral("5"), {}, std::nullopt },
        { "a refusal with its code", "<rsp stat=\"fail\"><err code=\"99\" msg=\"Insufficient permissions\"/></rsp>",
            200, std::nullopt, QStringLiteral("Insufficient permissions"), 99 },
        { "an empty photoid", "<rsp stat=\"ok\"><photoid>  </photoid></rsp>", 200, std::nullopt,
            QStringLiteral("Flickr did not return a photo id"), std::nullopt },
        { "an empty photoid beside an err",
            "<rsp stat=\"ok\"><photoid/><err code=\"5\" msg=\"Filetype was not recognised\"/></rsp>", 200, std::nullopt,
            QStringLiteral("Filetype was not recognised"), 5 },
        { "a code that is no number", "<rsp stat=\"fail\"><err code=\"abc\" msg=\"Odd\"/></rsp>", 500, std::nullopt,
            QStringLiteral("Odd"), std::nullopt },
        { "an err without msg", "<rsp stat=\"fail\"><err code=\"3\"/></rsp>", 200, std::nullopt,
            QStringLiteral("Flickr did not return a photo id"), 3 },
        { "a truncated answer", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>12", 200,
            std::nullopt, QStringLiteral("Flickr answered HTTP 200 without its usual reply"), std::nullopt },
        { "an HTML error page", "<html><head><title>502 Bad Gateway</title></head><body><hr></body></html>", 502,
            std::nullopt, QStringLiteral("Flickr answered HTTP 502 without its usual reply"), std::nullopt },
        { "nothing at all", "", 200, std::nullopt, QStringLiteral("Flickr answered HTTP 200 without its usual reply"),
            std::nullopt },
    };
    Json bodies = Json::array();
    // The bodies travel to the judge as JSON strings, which hold UTF-8, so a row with other bytes
    // would not get through this way.
    for (const Case& c : cases)
        bodies.push_back(c.body.toStdString());
    const Json judged = pythonJudge("xml", bodies);
    ASSERT_EQ(judged.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Json& etree = judged[i];
        // One of these two is filled for each row: the id when photoIdFrom returns, the refusal
        // when it throws. The exception is copied out so that it can be checked after the catch
        // block.
        std::optional<QString> id;
        std::optional<FlickrException> refusal;
        try {
            id = FlickrAnswers::photoIdFrom(c.body, c.status);
        } catch (const FlickrException& e) {
            refusal = e;
        }
        EXPECT_EQ(id, c.id);
        // Three rows end here: the truncated answer, the empty one and the HTML page, whose <hr>
        // is never closed. The parser has no fields to offer for them, so the table alone gives
        // the expected message, and there must be no Flickr code.
        if (!etree["wellFormed"].get<bool>()) {
            ASSERT_TRUE(refusal);
            EXPECT_FALSE(refusal->code());
            EXPECT_EQ(refusal->message(), c.message);
            EXPECT_EQ(refusal->status(), c.status);
            continue;
        }
        // The order matters: is_string() is tested before get<std::string>(), which throws on a
        // null. An id counts only with stat "ok" and some text, so a blank photoid falls through
        // to the refusal checks.
        const bool etreeHasId
            = etree["stat"] == "ok" && etree["photoid"].is_string() && !etree["photoid"].get<std::string>().empty();
        if (etreeHasId) {
            // The table's id was compared above, so this ties the reader to etree as well. The
            // judge has to give the text already trimmed: 52813, not the white space around it.
            EXPECT_EQ(id, toQString(etree["photoid"].get<std::string>()));
            continue;
        }
        ASSERT_TRUE(refusal);
        // The err's msg wins wherever there is one, even under stat "ok", as with the empty
        // photoid beside code 5. An err without msg keeps its code 3 but gets the fixed sentence.
        EXPECT_EQ(refusal->message(),
            etree["errMsg"].is_string() ? toQString(etree["errMsg"].get<std::string>())
                                        : QStringLiteral("Flickr did not return a photo id"));
        EXPECT_EQ(refusal->message(), c.message);
        // Checked against the table only. The code "abc" must come out as no code at all, not as
        // 0.
        EXPECT_EQ(refusal->code(), c.code);
        EXPECT_EQ(refusal->status(), c.status);
    }
}

TEST(FlickrAnswers, TheExceptionsTextNamesTheCodeElseTheStatus)
{
    EXPECT_EQ(FlickrException(QStringLiteral("Bad"), 99, 200).text(), QStringLiteral("FlickrException(99: Bad)"));
    EXPECT_EQ(
        FlickrException(QStringLiteral("Bad"), std::nullopt, 502).text(), QStringLiteral("FlickrException(502: Bad)"));
}

// ---- the error table ----

TEST(FlickrErrors, CodesDecideBeforeTheStatusAndEveryMessageSaysItWasTheUpload)
{
    // "M" stands for Flickr's own message, so each row shows the wording put around it. Codes 105
    // on a 500 and 42 on a 503 are both retryable network errors, but only the known code gets the
    // "right now" sentence. The same 42 on a 200 is a platform error that is not retried.
    struct Case {
        const char* name;
        std::optional<std::int64_t> code;
        std::optional<int> status;
        K kind;
        bool retryable;
        bool notAllowed;
        QString message;
    } cases[] = {
        { "a file Flickr cannot take", 5, 200, K::validation, false, false, QStringLiteral("Uploading to Flickr: M") },
        { "no photo given", 2, 200, K::validation, false, false, QStringLiteral("Uploading to Flickr: M") },
        { "uploads switched off for now", 3, 200, K::network, true, false,
            QStringLiteral("Uploading to Flickr: Flickr could not take the upload right now (M); PELMORA tries again "
                           "later") },
        { "service unavailable, on a 500", 105, 500, K::network, true, false,
            QStringLiteral("Uploading to Flickr: Flickr could not take the upload right now (M); PELMORA tries again "
                           "later") },
        { "the upload limit", 6, 200, K::quota, true, false,
            QStringLiteral("Uploading to Flickr: Your Flickr account reached its upload limit (M)") },
        { "an invalid signature", 96, 200, K::auth, false, false,
            QStringLiteral("Uploading to Flickr: Flickr refused the sign-in (M). Reconnect Flickr in Accounts.") },
        { "an invalid token", 98, 200, K::auth, false, false,
            QStringLiteral("Uploading to Flickr: Flickr refused the sign-in (M). Reconnect Flickr in Accounts.") },
        { "no write permission", 99, 200, K::auth, false, true,
            QStringLiteral("Uploading to Flickr: Flickr says PELMORA may not upload for you (M). Reconnect Flickr and "
                           "allow it to upload.") },
        { "an unknown code on a 503", 42, 503, K::network, true, false,
            QStringLiteral("Uploading to Flickr: Flickr had a problem (M); PELMORA tries again later") },
        { "no code on a 502", std::nullopt, 502, K::network, true, false,
            QStringLiteral("Uploading to Flickr: Flickr had a problem (M); PELMORA tries again later") },
        { "an unknown code on a 200", 42, 200, K::platform, false, false, QStringLiteral("Uploading to Flickr: M") },
        { "neither code nor status", std::nullopt, std::nullopt, K::platform, false, false,
            QStringLiteral("Uploading to Flickr: M") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlickrException refusal(QStringLiteral("M"), c.code, c.status);
        const PublishError e = FlickrApi::mapUploadError(refusal);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // An unset flag and an explicit false pass alike; only code 99 has to set it.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.message, c.message);
        // The status is handed on untouched, so the last row, which has none, must yield none and
        // not 0.
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.raw, refusal.text());
        // Even the retryable rows name no waiting time.
        EXPECT_FALSE(e.retryAfter);
    }
}

} // namespace
} // namespace pelmora::testing
