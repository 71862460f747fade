#include "audio/audio_text_template.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Tags from a compact description: the fields the test sets, by their stored names.
AudioTags tagsOf(const char* json)
{
    return AudioTags::fromJson(Json::parse(json));
}

constexpr const char* standardTemplate = "{artist} – {title} ({album}, {year})";

TEST(AudioTextTemplate, SeparatorsAndGroupsVanishWithMissingTags)
{
    struct Case {
        const char* templateText;
        const char* tags;
        const char* rendered;
    };
    const Case cases[] = {
        { standardTemplate, R"({"artist":"A","title":"T","album":"X","year":2001})", "A – T (X, 2001)" },
        { standardTemplate, R"({"artist":"A","title":"T","year":2001})", "A – T (2001)" },
        // The group goes with the space in front of it.
        { standardTemplate, R"({"artist":"A","title":"T"})", "A – T" },
        { standardTemplate, R"({"title":"T","album":"X","year":2001})", "T (X, 2001)" },
        { standardTemplate, R"({"artist":"A","album":"X"})", "A (X)" },
        { standardTemplate, "{}", "" },
        // Blank texts count as missing; values are trimmed.
        { standardTemplate, R"({"artist":"  ","title":" T ","album":""})", "T" },
        { "{album} · {year}", R"({"year":2001})", "2001" },
        { "{album} · {year}", R"({"album":"X"})", "X" },
        { "[{title}]", "{}", "" },
        { "[{title}]", R"({"title":"T"})", "[T]" },
        // A bracket around no token is plain text, kept only when some token has a value.
        { "{title} (live)", R"({"title":"T"})", "T (live)" },
        { "{title} (live)", "{}", "" },
        { "  New track (live)  ", "{}", "New track (live)" },
        // Leading and trailing text of the template is always written, then the whole is trimmed.
        { "Now playing: {title}!", R"({"title":"T"})", "Now playing: T!" },
        { "  {title}  ", R"({"title":"T"})", "T" },
        // Only the seven names, spelt exactly, are tokens.
        { "{Title} {foo} {title}", R"({"title":"T"})", "{Title} {foo} T" },
        { "{} {title", R"({"title":"T"})", "{} {title" },
        { "{albumArtist} / {genre} / #{track}", R"({"albumArtist":"AA","genre":"G","trackNumber":7})", "AA / G / #7" },
        { "{albumArtist} / {genre} / #{track}", R"({"genre":"G"})", "G" },
        // The year falls back to the year at the start of the date.
        { "{year}", R"({"date":"1999-07"})", "1999" },
        { "{year}", R"({"date":"1999"})", "1999" },
        { "{year}", R"({"date":"July 1999"})", "" },
        { "{year}", R"({"year":2020,"date":"1999-07"})", "2020" },
        // Groups nest; the inner one vanishes first, the outer when nothing inside has a value. The space in
        // front of a group belongs to the group, also when it is the first thing written inside another.
        { "{title} [{album} ({year})]", R"({"title":"T","album":"X","year":2001})", "T [X (2001)]" },
        { "{title} [{album} ({year})]", R"({"title":"T","year":2001})", "T [ (2001)]" },
        { "{title} [{album} ({year})]", R"({"title":"T","album":"X"})", "T [X]" },
        { "{title} [{album} ({year})]", R"({"title":"T"})", "T" },
        // A bracket whose partner never comes is plain text.
        { "({title}", R"({"title":"T"})", "(T" },
        { "{title})", R"({"title":"T"})", "T)" },
        // A nested group takes the only closing bracket: the outer bracket stays text, and none is added.
        { "(({title})", R"({"title":"T"})", "((T)" },
        { "(({title})", "{}", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            renderAudioText(QString::fromUtf8(c.templateText), tagsOf(c.tags)).toStdString(), std::string(c.rendered))
            << c.templateText << " with " << c.tags;
    }
}

TEST(AudioTextTemplate, ALineBreakSplitsTheTextBetweenTwoValues)
{
    struct Case {
        const char* templateText;
        const char* tags;
        const char* rendered;
    };
    const Case cases[] = {
        { "{title}\n{artist}", R"({"artist":"A"})", "A" },
        { "{title}\n{artist}", R"({"title":"T"})", "T" },
        { "{title}\n{artist}", R"({"title":"T","artist":"A"})", "T\nA" },
        // Before the break belongs to the value before it, after the break to the value after it.
        { "{title}.\nBy {artist}", R"({"title":"T","artist":"A"})", "T.\nBy A" },
        { "{title}.\nBy {artist}", R"({"title":"T"})", "T." },
        { "{title}.\nBy {artist}", R"({"artist":"A"})", "By A" },
        { "{title}\n\n{album}\n{artist}", R"({"title":"T","artist":"A"})", "T\nA" },
        { "{title} – {album}\n{artist}", R"({"title":"T","artist":"A"})", "T\nA" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            renderAudioText(QString::fromUtf8(c.templateText), tagsOf(c.tags)).toStdString(), std::string(c.rendered))
            << c.templateText << " with " << c.tags;
    }
}

} // namespace
} // namespace pelmora
