/*
 * Checks the logger by giving it a sink that copies each record into a vector, then comparing
 * names, levels, messages and error slots with what was logged. Records are read back by index, so
 * the order of the log calls in a test fixes which index its checks use. The clock test at the end
 * uses no logger and bounds one reading between two others.
 */
#include "util/exceptions.h"
#include "util/logger.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace {

struct Captured {
    std::vector<LogRecord> records;
    LogSink sink()
    {
        // The sink keeps a pointer to this object, so a Captured must stay in place and outlive
        // each logger that can still write to it.
        return [this](const LogRecord& r) { records.push_back(r); };
    }
};

TEST(Logger, ChildrenJoinNamesAndShareTheSink)
{
    Captured captured;
    const Logger publish(QStringLiteral("publish"), captured.sink());
    // The middle logger is a temporary that is gone after this statement, so the grandchild has to
    // carry the joined name and the sink itself.
    const Logger grandchild = publish.child(QStringLiteral("mastodon")).child(QStringLiteral("upload"));
    EXPECT_EQ(grandchild.name(), QStringLiteral("publish/mastodon/upload"));
    grandchild.info(QStringLiteral("Uploaded one file."));
    publish.debug(QStringLiteral("Started."));
    ASSERT_EQ(captured.records.size(), 2u);
    EXPECT_EQ(captured.records[0].name, QStringLiteral("publish/mastodon/upload"));
    EXPECT_EQ(captured.records[0].level, LogLevel::info);
    EXPECT_EQ(captured.records[0].message, QStringLiteral("Uploaded one file."));
    EXPECT_EQ(captured.records[1].name, QStringLiteral("publish"));
    EXPECT_EQ(captured.records[1].level, LogLevel::debug);
}

TEST(Logger, OnlyWarningsAndErrorsCarryAnErrorSlot)
{
    Captured captured;
    const Logger log(QStringLiteral("sign-in"), captured.sink());
    const auto failure = std::make_exception_ptr(PelmoraException(QStringLiteral("The server refused.")));
    log.debug(QStringLiteral("d"));
    log.info(QStringLiteral("i"));
    log.warn(QStringLiteral("w"));
    log.warn(QStringLiteral("w2"), failure);
    log.error(QStringLiteral("e"), failure);
    // An ASSERT, since indexing past a short vector below would be undefined behaviour.
    ASSERT_EQ(captured.records.size(), 5u);
    EXPECT_FALSE(captured.records[0].error.has_value());
    EXPECT_FALSE(captured.records[1].error.has_value());
    // Two levels are told apart: an empty optional means the level has no error slot, a null
    // pointer inside it means no error was given.
    ASSERT_TRUE(captured.records[2].error.has_value());
    EXPECT_EQ(*captured.records[2].error, nullptr); // warn without an error hands none
    EXPECT_EQ(exceptionMessage(*captured.records[3].error), QStringLiteral("The server refused."));
    EXPECT_EQ(captured.records[4].level, LogLevel::error);
    EXPECT_EQ(exceptionMessage(*captured.records[4].error), QStringLiteral("The server refused."));
}

// Whatever a caller puts in a message, a token in it never reaches the sink; nor through the error text.
TEST(Logger, RecordsPassRedaction)
{
    Captured captured;
    const Logger log(QStringLiteral("http"), captured.sink());
    log.debug(QStringLiteral("GET https://api.example.com/v1/me?access_token=sekrit-debug-0001"));
    log.info(QStringLiteral("answer {\"refresh_token\":\"sekrit-info-0002\"}"));
    log.warn(QStringLiteral("retrying with Bearer sekrit-warn-0003"),
        std::make_exception_ptr(std::runtime_error("failed: client_secret=sekrit-error-0004")));
    log.error(QStringLiteral("gave up on api.telegram.org/bot12345:sekrit-path-0005/sendMessage"), nullptr);
    ASSERT_EQ(captured.records.size(), 4u);
    // How much is cut depends on the form: the whole query goes here, the JSON below keeps its
    // key, and the path loses the full bot segment.
    EXPECT_EQ(captured.records[0].message, QStringLiteral("GET https://api.example.com/v1/me?…"));
    EXPECT_EQ(captured.records[1].message, QStringLiteral("answer {\"refresh_token\":\"…\"}"));
    EXPECT_EQ(captured.records[2].message, QStringLiteral("retrying with Bearer …"));
    EXPECT_EQ(captured.records[2].errorText(), QStringLiteral("failed: client_secret=…"));
    EXPECT_EQ(captured.records[3].message, QStringLiteral("gave up on api.telegram.org/…/sendMessage"));
    EXPECT_EQ(captured.records[3].errorText(), QString());
    // Each made-up token holds the same marker word, so one search covers all of them in both
    // texts.
    for (const LogRecord& r : captured.records)
        EXPECT_FALSE(r.message.contains(u"sekrit") || r.errorText().contains(u"sekrit")) << r.message.toStdString();
}

TEST(Clock, SystemClockGivesTheLocalNow)
{
    // Read between two readings of the platform's clock: the moment lies between them, however long it took.
    const DateTime before = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
    const DateTime now = systemClock();
    const DateTime after = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(now.isUtc());
    // Epoch milliseconds compare the same across time zones, and equality is allowed because
    // readings can share a millisecond.
    EXPECT_GE(now.millisecondsSinceEpoch(), before.millisecondsSinceEpoch());
    EXPECT_LE(now.millisecondsSinceEpoch(), after.millisecondsSinceEpoch());
}

} // namespace
} // namespace pelmora
