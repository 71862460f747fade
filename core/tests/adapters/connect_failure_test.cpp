#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "http/http_errors.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

std::exception_ptr refusal(int status)
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(u"https://lemmy.example/api/v3/user/login"_s);
    response.bodyBytes = R"({"error":"broken"})";
    return std::make_exception_ptr(HttpFailure(response));
}

std::exception_ptr decided(QString message)
{
    return std::make_exception_ptr(AdapterException(PublishError::of(PublishErrorKind::validation, std::move(message))));
}

std::exception_ptr cutOff()
{
    return std::make_exception_ptr(TransportException(TransportErrorKind::remoteClosed, u"reset"_s));
}

std::exception_ptr slow()
{
    return std::make_exception_ptr(TimeoutException(u"slow"_s, 30s));
}

std::exception_ptr garbled()
{
    return std::make_exception_ptr(JsonReadException(u"no jwt in the answer"_s));
}

TEST(ConnectFailureWording, WordsWhatTheFunnelUnderstandsOnTheField)
{
    const FailureScene scene{u"lemmy.example"_s};
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString message;
        // Whether the address field shows it.
        bool onAddress;
    } cases[] = {
        {"cut off", cutOff(), u"Could not reach lemmy.example: The connection failed."_s, true},
        {"timed out", slow(), u"Could not reach lemmy.example: The server did not answer in time."_s, true},
        {"refused", refusal(503), u"lemmy.example: HTTP 503 from lemmy.example/api/v3/user/login"_s, false},
        {"malformed", garbled(), u"lemmy.example sent a response PELMORA did not understand: no jwt in the answer"_s,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectException plain = connectFailure(c.error, plainNetworkErrors(), scene, DateTime());
        EXPECT_EQ(plain.message(), c.message);
        EXPECT_EQ(plain.field(), std::nullopt);
        const ConnectException address =
            connectFailure(c.error, plainNetworkErrors(), scene, DateTime(), {.field = u"instance"_s});
        EXPECT_EQ(address.message(), c.message);
        EXPECT_EQ(address.field(), c.onAddress ? std::optional<QString>(u"instance"_s) : std::nullopt);
        const ConnectException lookup = connectFailure(c.error, plainNetworkErrors(), scene, DateTime(),
                                                       {.field = u"community"_s, .use = ConnectFieldUse::lookup});
        EXPECT_EQ(lookup.message(), c.message);
        EXPECT_EQ(lookup.field(), u"community"_s);
    }
}

TEST(ConnectFailureWording, ALookupWordsItsDecidedErrorsOnTheField)
{
    const FailureScene scene{u"lemmy.example"_s};
    const QString missing = u"lemmy.example cannot find the community !x@lemmy.example."_s;
    const ConnectException lookup = connectFailure(decided(missing), plainNetworkErrors(), scene, DateTime(),
                                                   {.field = u"community"_s, .use = ConnectFieldUse::lookup});
    EXPECT_EQ(lookup.message(), missing);
    EXPECT_EQ(lookup.field(), u"community"_s);
    EXPECT_THROW(connectFailure(decided(missing), plainNetworkErrors(), scene, DateTime(), {.field = u"instance"_s}),
                 AdapterException);
}

TEST(ConnectFailureWording, AStepWordsItsOwnRefusals)
{
    const FailureScene scene{u"misskey.example"_s};
    ConnectWording wording;
    wording.refused = [](const HttpFailure& e, const DateTime&) {
        return ConnectException(u"HTTP "_s + QString::number(e.response().statusCode) + u" while checking"_s,
                                u"token"_s);
    };
    const ConnectException refused = connectFailure(refusal(401), plainNetworkErrors(), scene, DateTime(), wording);
    EXPECT_EQ(refused.message(), u"HTTP 401 while checking"_s);
    EXPECT_EQ(refused.field(), u"token"_s);
    const ConnectException cut = connectFailure(cutOff(), plainNetworkErrors(), scene, DateTime(), wording);
    EXPECT_EQ(cut.message(), u"Could not reach misskey.example: The connection failed."_s);
}

TEST(ConnectFailureWording, ACancellationAndABugPassUnchanged)
{
    const FailureScene scene{u"lemmy.example"_s};
    EXPECT_THROW(connectFailure(std::make_exception_ptr(OperationCancelledException()), plainNetworkErrors(), scene,
                                DateTime()),
                 OperationCancelledException);
    EXPECT_THROW(connectFailure(std::make_exception_ptr(std::logic_error("broken")), plainNetworkErrors(), scene,
                                DateTime()),
                 std::logic_error);
    EXPECT_THROW(connectFailure(std::make_exception_ptr(ConnectException(u"Enter a token"_s, u"token"_s)),
                                plainNetworkErrors(), scene, DateTime(), {.field = u"instance"_s, .use = ConnectFieldUse::lookup}),
                 ConnectException);
}

TEST(UnreadableOwnPosts, NamesWhyTheListingCouldNotBeRead)
{
    const QString opening =
        u"PELMORA could not read your latest posts on lemmy.example to check whether this is already there ("_s;
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString reason;
    } cases[] = {
        {"refused", refusal(500), u"HTTP 500"_s},
        {"decided", decided(u"Community lookup: network error."_s), u"Community lookup: network error"_s},
        {"cut off", cutOff(), u"The connection failed."_s},
        {"timed out", slow(), u"The server did not answer in time."_s},
        {"malformed", garbled(), u"no jwt in the answer"_s},
        // A lookup that cannot tell says so, whatever stopped it.
        {"anything else", std::make_exception_ptr(std::runtime_error("disk full")), u"disk full"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownPostsFailureReason(c.error), c.reason);
        const PublishError error = unreadableOwnPosts(u"lemmy.example"_s, c.error);
        EXPECT_EQ(error.message, opening + c.reason + u")."_s);
        EXPECT_EQ(error.kind, PublishErrorKind::network);
        EXPECT_EQ(error.outcomeUnknown, true);
        EXPECT_EQ(error.raw, exceptionMessage(c.error));
    }
    EXPECT_THROW(unreadableOwnPosts(u"lemmy.example"_s, std::make_exception_ptr(OperationCancelledException())),
                 OperationCancelledException);
}

} // namespace
} // namespace pelmora
