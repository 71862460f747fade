/*
 * Runs a table of the texts a sheet started with and the texts it holds now through one function,
 * which tells whether there is typing to lose.
 */
#include "widgets/sheet_rules.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(SheetHoldsTyping, OnlyAChangedTextIsSomethingToLose)
{
    struct Case {
        const char* what;
        QStringList started;
        QStringList now;
        bool holds;
    };
    // The answer rests on the change, not on what is there: clearing a filled field is a loss,
    // while an untouched address is none. Spaces alone in an empty field count as nothing typed.
    const Case cases[] = {
        { "nothing typed", { QString() }, { QString() }, false },
        { "only spaces typed", { QString() }, { QStringLiteral("  ") }, false },
        { "a word typed", { QString() }, { QStringLiteral("w") }, true },
        { "the text it opened with", { QStringLiteral("https://a.example") }, { QStringLiteral("https://a.example") },
            false },
        { "the text it opened with, edited", { QStringLiteral("https://a.example") },
            { QStringLiteral("https://b.example") }, true },
        { "the text it opened with, cleared", { QStringLiteral("https://a.example") }, { QString() }, true },
        { "one of several edited", { QStringLiteral("a"), QStringLiteral("b") },
            { QStringLiteral("a"), QStringLiteral("c") }, true },
        { "an item removed", { QStringLiteral("a"), QString() }, { QString() }, true },
        { "no texts", {}, {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheetHoldsTyping(c.started, c.now), c.holds) << c.what;
}

} // namespace
} // namespace pelmora
