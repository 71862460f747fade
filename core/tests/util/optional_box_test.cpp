#include "util/optional_box.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace {

struct Tags {
    QString title;
    QStringList names;
    friend bool operator==(const Tags&, const Tags&) = default;
};

// A box is a value as std::optional is: a change of one copy never shows in another, whichever way it is
// made.
TEST(OptionalBox, ACopyIsAValueOfItsOwn)
{
    const Tags first { QStringLiteral("first"), { QStringLiteral("a") } };
    struct Case {
        const char* name;
        void (*change)(OptionalBox<Tags>&);
        std::optional<Tags> after;
    };
    const Case cases[] = {
        { "through ->", [](OptionalBox<Tags>& box) { box->title = QStringLiteral("changed"); },
            Tags { QStringLiteral("changed"), { QStringLiteral("a") } } },
        { "through *", [](OptionalBox<Tags>& box) { (*box).names.append(QStringLiteral("b")); },
            Tags { QStringLiteral("first"), { QStringLiteral("a"), QStringLiteral("b") } } },
        { "through value()", [](OptionalBox<Tags>& box) { box.value().title.clear(); },
            Tags { QString(), { QStringLiteral("a") } } },
        { "emplace", [](OptionalBox<Tags>& box) { box.emplace(); }, Tags {} },
        { "assigned",
            [](OptionalBox<Tags>& box) {
                box = Tags { QStringLiteral("other"), {} };
            },
            Tags { QStringLiteral("other"), {} } },
        { "reset", [](OptionalBox<Tags>& box) { box.reset(); }, std::nullopt },
        { "nullopt", [](OptionalBox<Tags>& box) { box = std::nullopt; }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionalBox<Tags> original = first;
        OptionalBox<Tags> copy = original;
        c.change(copy);
        EXPECT_EQ(original, first);
        EXPECT_EQ(copy.optional(), c.after);
        EXPECT_EQ(copy.has_value(), c.after.has_value());
        EXPECT_EQ(copy == original, c.after == std::optional<Tags>(first));
    }
}

TEST(OptionalBox, ReadsAsTheOptionalItHolds)
{
    const OptionalBox<Tags> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty, std::nullopt);
    EXPECT_EQ(empty.optional(), std::nullopt);
    EXPECT_EQ(empty.value_or(Tags { QStringLiteral("fallback"), {} }).title, QStringLiteral("fallback"));
    EXPECT_THROW((void)empty.value(), std::bad_optional_access);

    const std::optional<Tags> held = Tags { QStringLiteral("held"), {} };
    const OptionalBox<Tags> box = held;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, QStringLiteral("held"));
    EXPECT_EQ(box, held);
    EXPECT_EQ(box, OptionalBox<Tags>(Tags { QStringLiteral("held"), {} }));
    EXPECT_FALSE(box == empty);
    const std::optional<Tags> back = box;
    EXPECT_EQ(back, held);
}

} // namespace
} // namespace pelmora
