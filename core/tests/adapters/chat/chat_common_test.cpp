#include "adapters/chat/chat_common.h"

#include "adapters/chat/chat_flood_wait.h"
#include "http/http_errors.h"
#include "http/transport.h"
#include "storage/file_system.h"
#include "util/cancellation.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

TEST(ChatCommon, FileNamesAndExtensions)
{
    struct Case {
        const char* mime;
        const char* extension;
    };
    for (const Case& c : std::initializer_list<Case> { { "image/jpeg", "jpg" }, { "video/quicktime", "mov" },
             { "image/svg+xml", "svg" }, { "image/PNG", "png" }, { "audio/x-wav", "wav" }, { "video/x-m4v", "m4v" },
             { "application/octet-stream", "octet-stream" }, { "noslash", "noslash" } })
        EXPECT_EQ(chatExtension(QString::fromUtf8(c.mime)), QString::fromUtf8(c.extension)) << c.mime;

    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.mimeType = QStringLiteral("image/jpeg");
    EXPECT_EQ(chatFileName(m), QStringLiteral("m1.jpg"));
    m.fileName = QStringLiteral("   ");
    EXPECT_EQ(chatFileName(m), QStringLiteral("m1.jpg"));
    m.fileName = QStringLiteral("  holiday photo.jpeg \n");
    EXPECT_EQ(chatFileName(m), QStringLiteral("holiday photo.jpeg"));
}

TEST(ChatCommon, JsonReaders)
{
    EXPECT_EQ(chatId(Json(12)), std::optional<QString>(QStringLiteral("12")));
    EXPECT_EQ(chatId(Json(12.0)), std::optional<QString>(QStringLiteral("12")));
    EXPECT_EQ(chatId(Json(-1001234567890)), std::optional<QString>(QStringLiteral("-1001234567890")));
    EXPECT_EQ(chatId(Json("  ")), std::nullopt);
    EXPECT_EQ(chatId(Json("abc")), std::optional<QString>(QStringLiteral("abc")));
    EXPECT_EQ(chatId(Json(nullptr)), std::nullopt);
    EXPECT_EQ(chatId(Json::object()), std::nullopt);

    EXPECT_EQ(chatStr(Json(" a ")), std::optional<QString>(QStringLiteral(" a ")));
    EXPECT_EQ(chatStr(Json("")), std::nullopt);
    EXPECT_EQ(chatStr(Json(3)), std::nullopt);

    EXPECT_EQ(chatInt(Json(7)), 7);
    EXPECT_EQ(chatInt(Json(-7.9)), -7);
    EXPECT_EQ(chatInt(Json("42")), 42);
    EXPECT_EQ(chatInt(Json("4.2")), std::nullopt);
    EXPECT_EQ(chatInt(Json("x")), std::nullopt);
    EXPECT_EQ(chatInt(Json(true)), std::nullopt);
}

TEST(ChatCommon, Snippets)
{
    const QString exact(600, QLatin1Char('a'));
    EXPECT_EQ(chatSnippet(exact), exact);
    const QString snippet = chatSnippet(exact + QLatin1Char('b'));
    EXPECT_EQ(snippet, exact + QChar(0x2026));
    EXPECT_EQ(chatSnippet(QStringLiteral("abcdef"), 3), QStringLiteral("abc") + QChar(0x2026));
}

TEST(ChatCommon, PiecesStayWithinTheLimitTrimmedWithoutBlanksAndKeepEveryWord)
{
    EXPECT_EQ(chatPieces(QStringLiteral("  hi  "), 10), QStringList { QStringLiteral("hi") });
    EXPECT_TRUE(chatPieces(QStringLiteral(" \n "), 10).isEmpty());
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    const QStringList pieces = chatPieces(text, 12);
    EXPECT_GT(pieces.size(), 1);
    for (const QString& piece : pieces) {
        SCOPED_TRACE(piece.toStdString());
        EXPECT_LE(piece.size(), 12);
        EXPECT_FALSE(piece.isEmpty());
        EXPECT_EQ(piece, piece.trimmed());
    }
    EXPECT_EQ(pieces.join(u' '), text);
}

TEST(ChatCommon, PartialThreads)
{
    const PublishError refused
        = PublishError::of(PublishErrorKind::platform, QStringLiteral("The chat refused it."), true);

    ChatMessages nothing;
    nothing.plannedCount = 3;
    EXPECT_EQ(nothing.fail(refused), refused);

    ChatMessages two;
    two.postedIds = { QStringLiteral("a"), QStringLiteral("b") };
    two.plannedCount = 4;
    const PublishError partial = two.fail(refused);
    EXPECT_EQ(partial.message,
        QStringLiteral("Part 3 of 4 failed: The chat refused it. Parts already posted (a, b) stay live; finish "
                       "the thread by hand."));
    EXPECT_FALSE(partial.retryable);
    EXPECT_EQ(partial.kind, PublishErrorKind::platform);

    two.plannedCount = 1;
    EXPECT_TRUE(two.fail(refused).message.startsWith(QStringLiteral("Part 3 of 3 failed: ")));
}

TEST(ChatCommon, UnexpectedFailures)
{
    const QString token = QStringLiteral("123456:ABC-secret_token");
    const auto thrown = [](auto exception) { return std::make_exception_ptr(exception); };

    const PublishError bug = chatUnexpected(
        thrown(std::runtime_error(QString(QStringLiteral("bot") + token + QStringLiteral(" broke")).toStdString())),
        QStringLiteral("api.telegram.org"), token);
    EXPECT_EQ(bug.kind, PublishErrorKind::platform);
    EXPECT_FALSE(bug.retryable);
    EXPECT_FALSE(bug.message.contains(token));
    EXPECT_TRUE(bug.message.startsWith(QStringLiteral("Unexpected error while posting via api.telegram.org: ")));
    EXPECT_TRUE(bug.message.contains(QStringLiteral("bot<token> broke"))) << bug.message.toStdString();
    EXPECT_EQ(bug.raw, std::nullopt);

    const PublishError unreachable
        = chatUnexpected(thrown(TransportException(TransportErrorKind::refused, QStringLiteral("Connection refused"))),
            QStringLiteral("the homeserver"));
    EXPECT_EQ(unreachable.kind, PublishErrorKind::network);
    EXPECT_TRUE(unreachable.retryable);
    EXPECT_EQ(unreachable.message, QStringLiteral("Could not reach the homeserver"));
    ASSERT_TRUE(unreachable.raw);

    const PublishError missing = chatUnexpected(thrown(FileSystemException(FileSystemErrorKind::notFound,
                                                    QStringLiteral("/media/gone.jpg"), QStringLiteral("No such file"))),
        QStringLiteral("discord.com"));
    EXPECT_EQ(missing.kind, PublishErrorKind::configuration);
    EXPECT_EQ(missing.message,
        QStringLiteral("A media file for this post is missing or unreadable. Re-attach it and try again."));
    EXPECT_FALSE(missing.retryable);
    EXPECT_TRUE(missing.raw);

    // Long details are cut to 200 units in the sentence.
    const PublishError longOne
        = chatUnexpected(thrown(std::runtime_error(std::string(500, 'x'))), QStringLiteral("discord.com"));
    EXPECT_EQ(longOne.message.size(), QStringLiteral("Unexpected error while posting via discord.com: ").size() + 201);
}

/// A failure that says how long to wait.
struct SlowDown : std::runtime_error {
    explicit SlowDown(std::chrono::microseconds wait)
        : std::runtime_error("slow down")
        , wait(wait)
    { }
    std::chrono::microseconds wait;
};

std::optional<std::chrono::microseconds> floodWaitOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SlowDown& e) {
        return e.wait;
    } catch (...) {
        return std::nullopt;
    }
}

struct Sender {
    QList<std::exception_ptr> failures;
    int sends = 0;
    QList<std::chrono::microseconds> waits;

    QCoro::Task<QString> send()
    {
        const int n = sends++;
        if (n < failures.size() && failures.at(n))
            std::rethrow_exception(failures.at(n));
        co_return QStringLiteral("sent ") + QString::number(n + 1);
    }

    QCoro::Task<QString> run()
    {
        return chatSendWithFloodWait([this] { return send(); }, floodWaitOf,
            [this](std::chrono::microseconds d) -> QCoro::Task<void> {
                waits.append(d);
                co_return;
            });
    }
};

TEST(ChatFloodWait, WaitsOnceForShortWaits)
{
    struct Case {
        std::chrono::microseconds wait;
        bool retried;
    };
    for (const Case& c :
        { Case { 10s, true }, Case { 1500ms, true }, Case { 10s + 1us, false }, Case { 35s, false } }) {
        Sender sender;
        sender.failures = { std::make_exception_ptr(SlowDown(c.wait)) };
        if (c.retried) {
            EXPECT_EQ(testing::waitForTask(sender.run()), QStringLiteral("sent 2"));
            EXPECT_EQ(sender.waits, QList<std::chrono::microseconds> { c.wait });
        } else {
            EXPECT_THROW(testing::waitForTask(sender.run()), SlowDown);
            EXPECT_TRUE(sender.waits.isEmpty());
        }
        EXPECT_EQ(sender.sends, c.retried ? 2 : 1) << c.wait.count();
    }
}

TEST(ChatFloodWait, OtherFailuresAndASecondFloodWaitPassThrough)
{
    Sender plain;
    plain.failures = { std::make_exception_ptr(std::runtime_error("refused")) };
    EXPECT_THROW(testing::waitForTask(plain.run()), std::runtime_error);
    EXPECT_EQ(plain.sends, 1);

    Sender twice;
    twice.failures = { std::make_exception_ptr(SlowDown(2s)), std::make_exception_ptr(SlowDown(3s)) };
    try {
        testing::waitForTask(twice.run());
        ADD_FAILURE() << "the second flood wait should fail the send";
    } catch (const SlowDown& e) {
        EXPECT_EQ(e.wait, 3s);
    }
    EXPECT_EQ(twice.sends, 2);

    Sender fine;
    EXPECT_EQ(testing::waitForTask(fine.run()), QStringLiteral("sent 1"));
    EXPECT_TRUE(fine.waits.isEmpty());
}

TEST(ChatFloodWait, ACancelledWaitEndsTheCall)
{
    Sender sender;
    sender.failures = { std::make_exception_ptr(SlowDown(5s)) };
    auto task = chatSendWithFloodWait([&sender] { return sender.send(); }, floodWaitOf,
        [](std::chrono::microseconds) -> QCoro::Task<void> {
            throw OperationCancelledException();
            co_return;
        });
    EXPECT_THROW(testing::waitForTask(std::move(task)), OperationCancelledException);
    EXPECT_EQ(sender.sends, 1);
}

TEST(ChatPublishFrame, TurnsEveryFailureIntoAResult)
{
    QStringList warnings;
    const Logger log(QStringLiteral("adapter"), [&warnings](const LogRecord& r) {
        if (r.level == LogLevel::warn)
            warnings << r.message;
    });
    const QString token = QStringLiteral("987:XYZ");
    ChatPublishFrame frame { QStringLiteral("Telegram"), QStringLiteral("api.telegram.org"), token,
        [](const HttpFailure& failure) -> std::optional<PublishError> {
            if (failure.response().statusCode == 401)
                return PublishError::of(PublishErrorKind::auth, QStringLiteral("The bot token was revoked."));
            return std::nullopt;
        } };
    const auto refusal = [](int status) {
        PelmoraResponse response;
        response.statusCode = status;
        response.uri = QUrl(QStringLiteral("https://api.telegram.org/bot987/sendMessage"));
        return HttpFailure(response);
    };

    // A network refusal after two of three messages: a partial thread, logged.
    const PublishResult refused
        = testing::waitForTask(chatPublish(frame, log, [refusal](ChatMessages& messages) -> QCoro::Task<PublishResult> {
              messages.plannedCount = 3;
              messages.postedIds << QStringLiteral("1") << QStringLiteral("2");
              throw refusal(401);
              co_return PublishResult {};
          }));
    ASSERT_TRUE(refused.error);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::auth);
    EXPECT_TRUE(refused.error->message.startsWith(QStringLiteral("Part 3 of 3 failed: The bot token was revoked.")));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.at(0), QStringLiteral("Telegram publish failed: ") + refused.error->message);

    // An AdapterException's error stands; anything else is unexpected, without the token.
    const PublishResult decided
        = testing::waitForTask(chatPublish(frame, log, [](ChatMessages&) -> QCoro::Task<PublishResult> {
              throw AdapterException(PublishError::of(PublishErrorKind::validation, QStringLiteral("Too long.")));
              co_return PublishResult {};
          }));
    EXPECT_EQ(decided.error->message, QStringLiteral("Too long."));
    const PublishResult odd
        = testing::waitForTask(chatPublish(frame, log, [token](ChatMessages&) -> QCoro::Task<PublishResult> {
              throw std::runtime_error(
                  QString(QStringLiteral("/bot") + token + QStringLiteral("/sendMessage failed")).toStdString());
              co_return PublishResult {};
          }));
    EXPECT_EQ(odd.error->kind, PublishErrorKind::platform);
    EXPECT_FALSE(odd.error->message.contains(token));
    const PublishResult unworded
        = testing::waitForTask(chatPublish(frame, log, [refusal](ChatMessages&) -> QCoro::Task<PublishResult> {
              throw refusal(500);
              co_return PublishResult {};
          }));
    EXPECT_EQ(unworded.error->kind, PublishErrorKind::platform);
    EXPECT_TRUE(
        unworded.error->message.startsWith(QStringLiteral("Unexpected error while posting via api.telegram.org: ")))
        << unworded.error->message.toStdString();
    for (const QString& line : warnings)
        EXPECT_FALSE(line.contains(token));

    // A cancellation and a bug are not the frame's to word.
    EXPECT_THROW(testing::waitForTask(chatPublish(frame, log,
                     [](ChatMessages&) -> QCoro::Task<PublishResult> {
                         throw OperationCancelledException();
                         co_return PublishResult {};
                     })),
        OperationCancelledException);
    EXPECT_THROW(testing::waitForTask(chatPublish(frame, log,
                     [](ChatMessages&) -> QCoro::Task<PublishResult> {
                         throw std::logic_error("bug");
                         co_return PublishResult {};
                     })),
        std::logic_error);
}

} // namespace
} // namespace pelmora
