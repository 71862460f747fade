/*
 * Checks one post option at a time: turning stored values into its kind, finding its value in a
 * stored map, moving old keys to the current one, and deciding for which tier it is offered.
 * Finding and converting are separate steps: valueIn hands back what is stored, even a null, and
 * coerce decides whether a value fits the kind. The tests start from optionOf and then change the
 * key, aliases, tiers or surface they need, so no state passes between them.
 */
#include "model/post_option.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Only the choice kind gets choices, since coerce accepts nothing but listed values for it. The
// second choice has no label, which the label test depends on.
PostOption optionOf(PostOptionKind kind)
{
    PostOption o;
    o.key = QStringLiteral("k");
    o.label = QStringLiteral("K");
    o.kind = kind;
    if (kind == PostOptionKind::choice) {
        o.choices = { { QStringLiteral("following"), QStringLiteral("People you follow") },
            { QStringLiteral("verified"), QString() } };
    }
    return o;
}

// A toggle takes true, false and exactly the words "true" and "false"; "True" and " true" give
// nothing. Choice and text trim the spaces around a value, but a choice must then match a listed
// value with the same case. Text also takes numbers in their written form, so 3.0 becomes "3.0"
// and not "3", yet it refuses true.
TEST(PostOption, CoerceTurnsStoredValuesIntoTheKind)
{
    struct Case {
        PostOptionKind kind;
        const char* stored;
        const char* expected; // JSON text, or nullptr for none
    };
    // A number must be whole and fit a signed 64-bit integer: 3.0 becomes 3, 2.5 is refused, and
    // 18446744073709551615 is refused rather than wrapped. Text is held to plain digits with an
    // optional sign, so "+7" gives 7 while "2.0" is refused, although the bare number 3.0 is
    // accepted.
    const Case cases[] = {
        { PostOptionKind::toggle, "true", "true" },
        { PostOptionKind::toggle, "false", "false" },
        { PostOptionKind::toggle, R"("true")", "true" },
        { PostOptionKind::toggle, R"("false")", "false" },
        { PostOptionKind::toggle, R"("True")", nullptr },
        { PostOptionKind::toggle, R"(" true")", nullptr },
        { PostOptionKind::toggle, "1", nullptr },
        { PostOptionKind::toggle, "null", nullptr },
        { PostOptionKind::choice, R"(" verified ")", R"("verified")" },
        { PostOptionKind::choice, R"("following")", R"("following")" },
        { PostOptionKind::choice, R"("everyone")", nullptr },
        { PostOptionKind::choice, R"("Verified")", nullptr },
        { PostOptionKind::choice, "1", nullptr },
        { PostOptionKind::text, R"("  a series ")", R"("a series")" },
        { PostOptionKind::text, "7", R"("7")" },
        { PostOptionKind::text, "-12", R"("-12")" },
        { PostOptionKind::text, "2.5", R"("2.5")" },
        { PostOptionKind::text, "3.0", R"("3.0")" },
        { PostOptionKind::text, R"("   ")", nullptr },
        { PostOptionKind::text, "true", nullptr },
        { PostOptionKind::text, R"(["a"])", nullptr },
        { PostOptionKind::number, "3.0", "3" },
        { PostOptionKind::number, "-4", "-4" },
        { PostOptionKind::number, R"(" 42 ")", "42" },
        { PostOptionKind::number, R"("-7")", "-7" },
        { PostOptionKind::number, R"("+7")", "7" },
        { PostOptionKind::number, "2.5", nullptr },
        { PostOptionKind::number, R"("4x")", nullptr },
        { PostOptionKind::number, R"("2.0")", nullptr },
        { PostOptionKind::number, R"("0x1f")", nullptr },
        { PostOptionKind::number, R"("")", nullptr },
        { PostOptionKind::number, R"("-")", nullptr },
        { PostOptionKind::number, R"("99999999999999999999")", nullptr },
        { PostOptionKind::number, R"("-9223372036854775808")", "-9223372036854775808" },
        { PostOptionKind::number, "1e300", nullptr },
        { PostOptionKind::number, "18446744073709551615", nullptr },
        { PostOptionKind::number, "true", nullptr },
        { PostOptionKind::mediaSelection, R"(["m1", "", 3, " m2 "])", R"(["m1"," m2 "])" },
        { PostOptionKind::mediaSelection, "[]", nullptr },
        { PostOptionKind::mediaSelection, R"(["", null])", nullptr },
        { PostOptionKind::mediaSelection, R"("m1")", nullptr },
    };
    // In the mediaSelection rows, items that are not text are dropped and the kept ones are not
    // trimmed, so " m2 " keeps its spaces. A list with no usable item left gives no value, and a
    // bare "m1" is not wrapped into a list.
    for (const auto& c : cases) {
        const auto got = optionOf(c.kind).coerce(Json::parse(c.stored));
        const std::string where = enumName(c.kind).toStdString() + " " + c.stored;
        if (!c.expected) {
            // The message is built only when the check fails, which is when got holds a value, so
            // dump() is not called on an empty optional.
            EXPECT_FALSE(got.has_value()) << where << " gave " << got->dump();
        } else {
            ASSERT_TRUE(got.has_value()) << where;
            // Parsing and dumping the expected text again removes differences in spacing between
            // the table and the result.
            EXPECT_EQ(got->dump(), Json::parse(c.expected).dump()) << where;
            // Guards the number type itself: a stored 3.0 has to come back as an integer, not as a
            // float that happens to be whole.
            EXPECT_EQ(got->is_number_float(), Json::parse(c.expected).is_number_float()) << where;
        }
    }
}

TEST(PostOption, ValueInPrefersTheKeyThenAliasesInOrder)
{
    PostOption o = optionOf(PostOptionKind::text);
    o.key = QStringLiteral("series");
    o.aliases = { QStringLiteral("old1"), QStringLiteral("old2") };

    const Json onlyAlias = Json::parse(R"({"old2": "b", "x": 1})");
    ASSERT_NE(o.valueIn(onlyAlias), nullptr);
    EXPECT_EQ(*o.valueIn(onlyAlias), "b");

    const Json both = Json::parse(R"({"old2": "b", "old1": "a", "series": "current"})");
    // The current key wins although it stands last in the map.
    EXPECT_EQ(*o.valueIn(both), "current");

    const Json aliases = Json::parse(R"({"old2": "b", "old1": "a"})");
    EXPECT_EQ(*o.valueIn(aliases), "a"); // alias order, not map order

    // A stored null under the key is still the key's value.
    const Json nullKey = Json::parse(R"({"series": null, "old1": "a"})");
    // Two kinds of null are kept apart: a null pointer means that no key or alias was found, while
    // a JSON null is a value that was found. Skipping the stored null would bring back the older
    // "a".
    ASSERT_NE(o.valueIn(nullKey), nullptr);
    EXPECT_TRUE(o.valueIn(nullKey)->is_null());

    EXPECT_EQ(o.valueIn(Json::parse(R"({"other": 1})")), nullptr);
    EXPECT_EQ(o.valueIn(Json::object()), nullptr);
}

TEST(PostOption, LabelOfAndTextForm)
{
    const PostOption o = optionOf(PostOptionKind::choice);
    EXPECT_EQ(o.labelOf(QStringLiteral("following")), QStringLiteral("People you follow"));
    EXPECT_EQ(o.labelOf(QStringLiteral("verified")), QStringLiteral("verified")); // no label of its own
    // A value that is not among the choices is shown as itself, so a stored choice that is no
    // longer offered still has a text.
    EXPECT_EQ(o.labelOf(QStringLiteral("nobody")), QStringLiteral("nobody"));
    EXPECT_EQ(o.toString(), QStringLiteral("PostOption(k)"));
}

TEST(CanonicalOptionKeys, MovesLegacyKeysAndKeepsIdentityWhenNothingMoves)
{
    PostOption reply = optionOf(PostOptionKind::choice);
    reply.key = QStringLiteral("replySettings");
    reply.aliases = { QStringLiteral("x.reply"), QStringLiteral("reply") };
    PostOption label = optionOf(PostOptionKind::text);
    label.key = QStringLiteral("bluesky.selfLabel");
    label.aliases = { QStringLiteral("selfLabel") };
    // Moved keys are appended in the order of this list, not in stored order. In the last row
    // "selfLabel" is stored before "reply", but "replySettings" comes out first because reply is
    // listed first.
    const QList<PostOption> options { reply, label };

    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // The alias goes to the current key, at the end; other entries keep their order.
        { R"({"a": 1, "reply": "following", "b": 2})", R"({"a":1,"b":2,"replySettings":"following"})" },
        // Current key present: the legacy value is dropped.
        { R"({"replySettings": "verified", "reply": "following"})", R"({"replySettings":"verified"})" },
        // Two aliases of one option: the first alias listed wins, the second is dropped.
        { R"({"reply": "b", "x.reply": "a"})", R"({"replySettings":"a"})" },
        // A stored null moves as null.
        { R"({"selfLabel": null})", R"({"bluesky.selfLabel":null})" },
        { R"({"selfLabel": "porn", "reply": "x"})", R"({"replySettings":"x","bluesky.selfLabel":"porn"})" },
    };
    for (const auto& c : cases) {
        const auto in = std::make_shared<const Json>(Json::parse(c.in));
        const auto out = canonicalOptionKeys(options, in);
        EXPECT_EQ(out->dump(), Json::parse(c.out).dump()) << c.in;
        // A move must produce a new map, because the given one is shared and other holders would
        // see their keys change.
        EXPECT_NE(out.get(), in.get()) << c.in;
        EXPECT_EQ(in->dump(), Json::parse(c.in).dump()) << "the given map is not changed";
        // The overload that takes a plain value has to agree with the one that takes a shared
        // pointer.
        EXPECT_EQ(canonicalOptionKeys(options, *in).dump(), out->dump());
    }

    for (const char* untouched : { R"({"replySettings": "following", "z": 1})", "{}" }) {
        const auto in = std::make_shared<const Json>(Json::parse(untouched));
        // With nothing to move the very same pointer comes back, so a caller can tell by comparing
        // pointers that nothing changed.
        EXPECT_EQ(canonicalOptionKeys(options, in).get(), in.get()) << untouched;
    }
}

TEST(PostOption, IsOfferedForLeavesOutInternalAndOtherTiers)
{
    // The one option is narrowed step by step. It starts with no tier limit, so handoff is
    // offered; once limited to openApi it refuses byokApi.
    PostOption o = optionOf(PostOptionKind::toggle);
    EXPECT_TRUE(o.isOfferedFor(PlatformTier::handoff));
    o.tiers = { PlatformTier::openApi };
    EXPECT_TRUE(o.isOfferedFor(PlatformTier::openApi));
    EXPECT_FALSE(o.isOfferedFor(PlatformTier::byokApi));
    // openApi is still among the tiers here, so only the internal surface can be what withdraws
    // the option.
    o.surface = PostOptionSurface::internal;
    EXPECT_FALSE(o.isOfferedFor(PlatformTier::openApi));
}

} // namespace
} // namespace pelmora
