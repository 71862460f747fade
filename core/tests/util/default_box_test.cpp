#include "util/default_box.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

struct Edits {
    QString text;
    QStringList ids;
    friend bool operator==(const Edits&, const Edits&) = default;
};

// A box is a value: a change of one copy never shows in another, whether the copy shared a held value or
// read as the default.
TEST(DefaultBox, ACopyIsAValueOfItsOwn)
{
    const Edits held { QStringLiteral("own"), { QStringLiteral("m1") } };
    struct Case {
        const char* name;
        DefaultBox<Edits> original;
        void (*change)(DefaultBox<Edits>&);
        Edits after;
    };
    const Case cases[] = {
        { "an edit of a held value", held, [](DefaultBox<Edits>& box) { box.edit().text = QStringLiteral("changed"); },
            Edits { QStringLiteral("changed"), { QStringLiteral("m1") } } },
        { "an edit of the default", {}, [](DefaultBox<Edits>& box) { box.edit().ids.append(QStringLiteral("m2")); },
            Edits { QString(), { QStringLiteral("m2") } } },
        { "assigned over a held value", held, [](DefaultBox<Edits>& box) { box = Edits {}; }, Edits {} },
        { "assigned over the default", {},
            [](DefaultBox<Edits>& box) {
                box = Edits { QStringLiteral("new"), {} };
            },
            Edits { QStringLiteral("new"), {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DefaultBox<Edits> before = c.original;
        DefaultBox<Edits> copy = c.original;
        c.change(copy);
        EXPECT_EQ(*c.original, *before);
        EXPECT_EQ(*copy, c.after);
        EXPECT_EQ(copy == c.original, c.after == *before);
    }
}

// An unset box and one given (or edited back to) the default value read and compare the same; only what
// differs from the default is held apart.
TEST(DefaultBox, TheDefaultIsNotHeld)
{
    const DefaultBox<Edits> unset;
    EXPECT_FALSE(unset.holdsValue());
    EXPECT_EQ(*unset, Edits {});
    EXPECT_TRUE(unset->text.isEmpty());

    const DefaultBox<Edits> givenDefault = Edits {};
    EXPECT_FALSE(givenDefault.holdsValue());

    const DefaultBox<Edits> given = Edits { QStringLiteral("own"), {} };
    EXPECT_TRUE(given.holdsValue());
    EXPECT_EQ(given->text, QStringLiteral("own"));
    const Edits& read = given;
    EXPECT_EQ(&read, &*given);

    DefaultBox<Edits> editedBack = given;
    editedBack.edit().text.clear();
    EXPECT_TRUE(editedBack.holdsValue());
    EXPECT_EQ(editedBack, unset);
    EXPECT_EQ(editedBack, Edits {});
    EXPECT_FALSE(editedBack == given);
}

} // namespace
} // namespace pelmora
