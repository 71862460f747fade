/*
 * Checks that jwtExpiry reads the expiry from a token's payload and that jwtSignInEnd leaves out
 * one that lies too far ahead. pyjwt has a Python child process encode the payloads under test,
 * while the malformed tokens are written out by hand. Both functions may answer with nothing, so
 * the tests compare either a moment or its absence.
 */
#include "auth/jwt.h"

#include "wait_for.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Tokens made by PyJWT, the reference encoder, so the base64url and JSON forms are real ones.
QString pyjwt(const QString& payloadPython)
{
    // The payload is pasted into the script as Python source, which is why a case can hold None,
    // 10**20 or a call of eval. The checks here are EXPECT because ASSERT needs a function
    // returning void, so after a failed run the caller still gets whatever was printed.
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import jwt,sys; sys.stdout.write(jwt.encode(%1, 'k', algorithm='HS256'))")
                .arg(payloadPython) });
    EXPECT_TRUE(python.waitForFinished(pelmora::testing::processHangLimitMs));
    EXPECT_EQ(python.exitCode(), 0) << "PyJWT failed (tools/setup installs python3-jwt): "
                                    << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace

TEST(Jwt, ExpiryFromTokensMadeByPyJwt)
{
    struct Case {
        const char* payload;
        std::optional<std::int64_t> millis;
    };
    // exp counts seconds and the result milliseconds, rounded to the nearest: .4567 s is 456.7 ms
    // and gives 457, .0004 s is 0.4 ms and gives 0. 10**20 s would be 10**23 ms, beyond 64 bits.
    // The payload object is itself one level, so 127 arrays reach level 128 and 128 arrays level
    // 129.
    const Case cases[] = {
        { "{'exp': 1767225600, 'sub': 'a'}", 1767225600000 },
        { "{'exp': 1767225600.4567}", 1767225600457 },
        { "{'exp': 1767225600.0004}", 1767225600000 },
        { "{'exp': -5}", -5000 },
        { "{'sub': 'no exp'}", std::nullopt },
        { "{'exp': '1767225600'}", std::nullopt },
        { "{'exp': None}", std::nullopt },
        { "{'exp': True}", std::nullopt },
        { "{'exp': 10**20}", std::nullopt },
        { "{'exp': 1e300}", std::nullopt },
        { "{'exp': 8640000000000}", 8640000000000000 },
        // A payload nested deeper than JSON is read is no JSON; at the limit it reads.
        { "{'exp': 1767225600, 'x': eval('[' * 127 + ']' * 127)}", 1767225600000 },
        { "{'exp': 1767225600, 'x': eval('[' * 128 + ']' * 128)}", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto got = jwtExpiry(pyjwt(QString::fromUtf8(c.payload)));
        if (!c.millis) {
            EXPECT_FALSE(got) << c.payload;
            continue;
        }
        ASSERT_TRUE(got) << c.payload;
        EXPECT_EQ(got->millisecondsSinceEpoch(), *c.millis) << c.payload;
        EXPECT_TRUE(got->isUtc());
    }
}

TEST(Jwt, MalformedTokensGiveNone)
{
    for (const char* token : { "", "onepart", "a.!!!.c", "a.bm90IGpzb24.c", "a.WzEsMl0.c", "a..c" })
        EXPECT_FALSE(jwtExpiry(QString::fromUtf8(token))) << token;
    // Two parts are enough; the signature is never read.
    EXPECT_TRUE(jwtExpiry(QStringLiteral("eyJhbGciOiJub25lIn0.eyJleHAiOjEwfQ")));
}

TEST(Jwt, FarExpiryMeansTheSignInDoesNotEnd)
{
    const DateTime now = DateTime::utc(2026, 1, 1);
    const std::int64_t nowSeconds = now.millisecondsSinceEpoch() / 1000;
    // 31557600 s is a year of 365.25 days, so a hundred years are 3155760000 s. The checks below
    // pin that limit: exactly that far ahead still gives an end, one second more gives none.
    const auto inYears = [&](double years) {
        return pyjwt(QStringLiteral("{'exp': %1}").arg(nowSeconds + static_cast<std::int64_t>(years * 31557600)));
    };
    EXPECT_TRUE(jwtSignInEnd(inYears(1), now));
    EXPECT_FALSE(jwtSignInEnd(inYears(200), now));
    const QString exactlyHundred = pyjwt(QStringLiteral("{'exp': %1}").arg(nowSeconds + 3155760000LL));
    EXPECT_TRUE(jwtSignInEnd(exactlyHundred, now));
    const QString justOver = pyjwt(QStringLiteral("{'exp': %1}").arg(nowSeconds + 3155760001LL));
    EXPECT_FALSE(jwtSignInEnd(justOver, now));
    EXPECT_FALSE(jwtSignInEnd(QStringLiteral("x"), now));
}
