#include "util/process.h"

#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmora {
namespace {

TEST(Process, IdsAreDecimalDigitsWithinTheRangeOfProcessIds)
{
    struct Case {
        const char16_t* text;
        std::optional<qint64> pid;
    };
    const Case cases[] = {
        { u"1", 1 },
        { u"4242", 4242 },
        { u"2147483647", 2147483647 },
        { u"2147483648", std::nullopt },
        { u"99999999999", std::nullopt },
        { u"0", std::nullopt },
        { u"", std::nullopt },
        { u"-5", std::nullopt },
        { u"+5", std::nullopt },
        { u" 12", std::nullopt },
        { u"12a", std::nullopt },
        { u"\u0663", std::nullopt }, // an Arabic-Indic digit is no ASCII digit
        { u"host-12", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(processIdOf(QString::fromUtf16(c.text)), c.pid);
    }
}

TEST(Process, ThisProcessRunsAndNoneOutsideTheRange)
{
    EXPECT_TRUE(isProcessRunning(::getpid()));
    EXPECT_FALSE(isProcessRunning(0));
    EXPECT_FALSE(isProcessRunning(-1));
}

} // namespace
} // namespace pelmora
