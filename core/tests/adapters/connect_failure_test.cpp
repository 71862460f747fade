#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "http/http_errors.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

std::exception_ptr refusal(int status)
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(QStringLiteral("https://lemmy.example/api/v3/user/login"));
    response.bodyBytes = R"({"error":"broken"})";
    return std::make_exception_ptr(HttpFailure(response));
}

std::exception_ptr decided(QString message)
{
    return std::make_exception_ptr(
        AdapterException(PublishError::of(PublishErrorKind::validation, std::move(message))));
}

std::exception_ptr cutOff()
{
    return std::make_exception_ptr(TransportException(TransportErrorKind::remoteClosed, QStringLiteral("reset")));
}

std::exception_ptr slow()
{
    return std::make_exception_ptr(TimeoutException(QStringLiteral("slow"), 30s));
}

std::exception_ptr garbled()
{
    return std::make_exception_ptr(JsonReadException(QStringLiteral("no jwt in the answer")));
}

TEST(ConnectFailureWording, WordsWhatTheFunnelUnderstandsOnTheField)
{
    const FailureScene scene { QStringLiteral("lemmy.example") };
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString message;
        // Whether the address field shows it.
        bool onAddress;
    } cases[] = {
        { "cut off", cutOff(), QStringLiteral("Could not reach lemmy.example: The connection failed."), true },
        { "timed out", slow(), QStringLiteral("Could not reach lemmy.example: The server did not answer in time."),
            true },
        { "refused", refusal(503), QStringLiteral("lemmy.example: HTTP 503 from lemmy.example/api/v3/user/login"),
            false },
        { "malformed", garbled(),
            QStringLiteral("lemmy.example sent a response PELMORA did not understand: no jwt in the answer"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectException plain = connectFailure(c.error, plainNetworkErrors(), scene, DateTime());
        EXPECT_EQ(plain.message(), c.message);
        EXPECT_EQ(plain.field(), std::nullopt);
        const ConnectException address
            = connectFailure(c.error, plainNetworkErrors(), scene, DateTime(), { .field = QStringLiteral("instance") });
        EXPECT_EQ(address.message(), c.message);
        EXPECT_EQ(address.field(), c.onAddress ? std::optional<QString>(QStringLiteral("instance")) : std::nullopt);
        const ConnectException lookup = connectFailure(c.error, plainNetworkErrors(), scene, DateTime(),
            { .field = QStringLiteral("community"), .use = ConnectFieldUse::lookup });
        EXPECT_EQ(lookup.message(), c.message);
        EXPECT_EQ(lookup.field(), QStringLiteral("community"));
    }
}

TEST(ConnectFailureWording, ALookupWordsItsDecidedErrorsOnTheField)
{
    const FailureScene scene { QStringLiteral("lemmy.example") };
    const QString missing = QStringLiteral("lemmy.example cannot find the community !x@lemmy.example.");
    const ConnectException lookup = connectFailure(decided(missing), plainNetworkErrors(), scene, DateTime(),
        { .field = QStringLiteral("community"), .use = ConnectFieldUse::lookup });
    EXPECT_EQ(lookup.message(), missing);
    EXPECT_EQ(lookup.field(), QStringLiteral("community"));
    EXPECT_THROW(connectFailure(decided(missing), plainNetworkErrors(), scene, DateTime(),
                     { .field = QStringLiteral("instance") }),
        AdapterException);
}

TEST(ConnectFailureWording, AStepWordsItsOwnRefusals)
{
    const FailureScene scene { QStringLiteral("misskey.example") };
    ConnectWording wording;
    wording.refused = [](const HttpFailure& e, const DateTime&) {
        return ConnectException(
            QStringLiteral("HTTP ") + QString::number(e.response().statusCode) + QStringLiteral(" while checking"),
            QStringLiteral("token"));
    };
    const ConnectException refused = connectFailure(refusal(401), plainNetworkErrors(), scene, DateTime(), wording);
    EXPECT_EQ(refused.message(), QStringLiteral("HTTP 401 while checking"));
    EXPECT_EQ(refused.field(), QStringLiteral("token"));
    const ConnectException cut = connectFailure(cutOff(), plainNetworkErrors(), scene, DateTime(), wording);
    EXPECT_EQ(cut.message(), QStringLiteral("Could not reach misskey.example: The connection failed."));
}

TEST(ConnectFailureWording, ACancellationAndABugPassUnchanged)
{
    const FailureScene scene { QStringLiteral("lemmy.example") };
    EXPECT_THROW(
        connectFailure(std::make_exception_ptr(OperationCancelledException()), plainNetworkErrors(), scene, DateTime()),
        OperationCancelledException);
    EXPECT_THROW(
        connectFailure(std::make_exception_ptr(std::logic_error("broken")), plainNetworkErrors(), scene, DateTime()),
        std::logic_error);
    EXPECT_THROW(connectFailure(std::make_exception_ptr(
                                    ConnectException(QStringLiteral("Enter a token"), QStringLiteral("token"))),
                     plainNetworkErrors(), scene, DateTime(),
                     { .field = QStringLiteral("instance"), .use = ConnectFieldUse::lookup }),
        ConnectException);
}

TEST(UnreadableOwnPosts, NamesWhyTheListingCouldNotBeRead)
{
    const QString opening = QStringLiteral(
        "PELMORA could not read your latest posts on lemmy.example to check whether this is already there (");
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString reason;
    } cases[] = {
        { "refused", refusal(500), QStringLiteral("HTTP 500") },
        { "decided", decided(QStringLiteral("Community lookup: network error.")),
            QStringLiteral("Community lookup: network error") },
        { "cut off", cutOff(), QStringLiteral("The connection failed.") },
        { "timed out", slow(), QStringLiteral("The server did not answer in time.") },
        { "malformed", garbled(), QStringLiteral("no jwt in the answer") },
        // A lookup that cannot tell says so, whatever stopped it.
        { "anything else", std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownPostsFailureReason(c.error), c.reason);
        const PublishError error = unreadableOwnPosts(QStringLiteral("lemmy.example"), c.error);
        EXPECT_EQ(error.message, opening + c.reason + QStringLiteral(")."));
        EXPECT_EQ(error.kind, PublishErrorKind::network);
        EXPECT_EQ(error.outcomeUnknown, true);
        EXPECT_EQ(error.raw, exceptionMessage(c.error));
    }
    EXPECT_THROW(
        unreadableOwnPosts(QStringLiteral("lemmy.example"), std::make_exception_ptr(OperationCancelledException())),
        OperationCancelledException);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(ErrorTableTest, MatchesByCodeStatusMarkOrMentionsAloneFirstRowFirst)
{
    using K = PublishErrorKind;
    const ErrorTable table = {
        { .kind = K::validation, .message = QStringLiteral("words"), .mentions = { { QStringLiteral("dup") } } },
        { .codes = { QStringLiteral("c") }, .kind = K::auth, .message = QStringLiteral("code") },
        { .statuses = { 429 }, .kind = K::quota, .message = QStringLiteral("status") },
        { .kind = K::network, .message = QStringLiteral("mark"), .marks = { QStringLiteral("m") } },
    };
    struct Case {
        std::optional<QString> code;
        std::optional<int> status;
        QString text;
        QStringList marks;
        std::optional<QString> row;
    };
    const Case cases[] = {
        { QStringLiteral("c"), 429, QStringLiteral("a dup"), {}, QStringLiteral("words") },
        { QStringLiteral("c"), 429, QString(), {}, QStringLiteral("code") },
        { std::nullopt, 429, QString(), { QStringLiteral("m") }, QStringLiteral("status") },
        { std::nullopt, 400, QString(), { QStringLiteral("x"), QStringLiteral("m") }, QStringLiteral("mark") },
        { QStringLiteral("other"), 400, QStringLiteral("nothing"), {}, std::nullopt },
    };
    for (const Case& c : cases) {
        const ErrorRow* row = table.match(c.code, c.status, c.text, c.marks);
        EXPECT_EQ(row ? std::optional<QString>(row->message) : std::nullopt, c.row) << c.text.toStdString();
    }
}

TEST(ErrorTableTest, FillsInPlaceholdersOnceLeavingTheServersBracesAlone)
{
    const struct {
        QString pattern;
        QString expected;
    } cases[] = {
        { QStringLiteral("{a}: {b}"), QStringLiteral("said {b}: B") },
        { QStringLiteral("{unknown} {a"), QStringLiteral("{unknown} {a") },
        { QStringLiteral("{{a}}"), QStringLiteral("{said {b}}") },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            fillIn(c.pattern, { { u"a", QStringLiteral("said {b}") }, { u"b", QStringLiteral("B") } }), c.expected)
            << c.pattern.toStdString();
}

TEST(BestEffortTest, GivesTheFailureAndPassesOnBugsAndCancellationsAsAsked)
{
    enum class Ends { done, refused, cancelled, bug };
    enum class Outcome { none, failure, thrown };
    const struct {
        Ends ends;
        OnCancel onCancel;
        Outcome outcome;
    } cases[] = {
        { Ends::done, OnCancel::passOn, Outcome::none },
        { Ends::refused, OnCancel::passOn, Outcome::failure },
        { Ends::cancelled, OnCancel::passOn, Outcome::thrown },
        { Ends::cancelled, OnCancel::swallow, Outcome::failure },
        { Ends::bug, OnCancel::swallow, Outcome::thrown },
    };
    for (const auto& c : cases) {
        int result = 0;
        const auto step = [&]() -> QCoro::Task<void> {
            switch (c.ends) {
            case Ends::refused:
                std::rethrow_exception(refusal(500));
            case Ends::cancelled:
                throw OperationCancelledException();
            case Ends::bug:
                throw std::logic_error("bug");
            case Ends::done:
                break;
            }
            result = 7;
            co_return;
        };
        Outcome outcome = Outcome::thrown;
        try {
            const StepFailure failure = testing::waitForTask(bestEffort(step, c.onCancel));
            outcome = failure ? Outcome::failure : Outcome::none;
        } catch (...) { }
        EXPECT_EQ(outcome, c.outcome) << int(c.ends);
        EXPECT_EQ(result, c.ends == Ends::done ? 7 : 0);
    }
}

TEST(ReachWordingTest, WordsATimeOutAndATransportFailureAsTheNetworkGivesThem)
{
    const NetworkErrors plain;
    const NetworkErrors worded({},
        { .timedOut = QStringLiteral("{place} did not answer in time"),
            .transport = QStringLiteral("{error}"),
            .timeoutDetails = false });
    const FailureScene scene { QStringLiteral("Example") };
    const struct {
        const NetworkErrors* errors;
        std::exception_ptr error;
        QString message;
        bool details;
    } cases[] = {
        { &plain, slow(), QStringLiteral("Could not reach Example: "), true },
        { &plain, cutOff(), QStringLiteral("Could not reach Example: "), true },
        { &worded, slow(), QStringLiteral("Example did not answer in time"), false },
        { &worded, cutOff(), exceptionMessage(cutOff()), true },
    };
    for (const auto& c : cases) {
        const PublishError e = c.errors->unreachable(c.error, scene);
        EXPECT_EQ(e.kind, PublishErrorKind::network);
        EXPECT_TRUE(e.retryable);
        EXPECT_TRUE(e.message.startsWith(c.message)) << e.message.toStdString();
        EXPECT_EQ(e.raw.has_value(), c.details) << e.message.toStdString();
    }
}

TEST(ReachWordingTest, ARefusalIsWordedByTheNetworksOwnWording)
{
    const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene, const DateTime&) {
        return PublishError::of(PublishErrorKind::platform,
            scene.place() + QStringLiteral(" said ") + QString::number(failure.response().statusCode));
    });
    const PublishError e
        = describeFailure(refusal(418), errors, FailureScene { QStringLiteral("Example") }, DateTime());
    EXPECT_EQ(e.message, QStringLiteral("Example said 418"));
}

TEST(UnknownFailureTest, AFailureOfNoKnownClassIsWordedOnlyWhenAskedAndNeverABug)
{
    class Worded : public NetworkErrors {
    public:
        PublishError unexpected(const std::exception_ptr& error, const FailureScene& scene) const override
        {
            return PublishError::of(
                PublishErrorKind::configuration, scene.place() + QStringLiteral(": ") + errorText(error));
        }
    };
    const Worded worded;
    const FailureScene scene { QStringLiteral("Example") };
    const auto missing = std::make_exception_ptr(std::runtime_error("file gone"));

    EXPECT_THROW(describeFailure(missing, worded, scene, DateTime()), std::runtime_error);
    const PublishError e = describeFailure(missing, worded, scene, DateTime(), UnknownFailure::worded);
    EXPECT_EQ(e.kind, PublishErrorKind::configuration);
    EXPECT_EQ(e.message, QStringLiteral("Example: file gone"));
    // What the funnel knows is worded as ever; a bug, a cancellation and a plain wording pass on.
    EXPECT_EQ(describeFailure(decided(QStringLiteral("Too long.")), worded, scene, DateTime(), UnknownFailure::worded)
                  .message,
        QStringLiteral("Too long."));
    EXPECT_THROW(describeFailure(std::make_exception_ptr(std::logic_error("bug")), worded, scene, DateTime(),
                     UnknownFailure::worded),
        std::logic_error);
    EXPECT_THROW(describeFailure(std::make_exception_ptr(OperationCancelledException()), worded, scene, DateTime(),
                     UnknownFailure::worded),
        OperationCancelledException);
    EXPECT_THROW(
        describeFailure(missing, plainNetworkErrors(), scene, DateTime(), UnknownFailure::worded), std::runtime_error);
}

} // namespace
} // namespace pelmora
