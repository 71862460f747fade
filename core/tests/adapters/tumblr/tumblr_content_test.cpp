// Tumblr post content: lines as text blocks, long lines cut at whitespace, the post's link budget, chat
// speakers, the tags field and the quote, chat, audio and normal layouts; the bodies also pass the NPF
// content schema written from Tumblr's documentation (ajv, tests/fixtures/articles/npf_content_schema.json),
// which leaves out the audio block.

#include "adapters/tumblr/tumblr_content.h"

#include "node_script.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Decodes each literal as UTF-8, so an expected entry such as "— Ada" keeps its dash when compared
// with block text.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out << QString::fromUtf8(n);
    return out;
}

// Reduces a body to one string per block, so a single comparison checks both order and count. A
// block with a "text" key gives that text; another gives "type:url", and an image block, which has
// no top-level url, gives "image:". Subtype and formatting are lost here and need their own
// checks.
QStringList texts(const QList<Json>& blocks)
{
    QStringList out;
    for (const Json& b : blocks)
        out << toQString(
            b.value("text", std::string(b.value("type", std::string()) + ":" + b.value("url", std::string()))));
    return out;
}

/// What the NPF schema oracle finds wrong with each body; empty lists when all hold.
Json schemaProblems(const QList<QList<Json>>& bodies)
{
    // One {"content": [...]} object goes in per body, and one list of problems comes back for
    // each, so four valid bodies give [[],[],[],[]]. The inner value starts as an explicit array
    // because a default Json would stay null for a body without blocks.
    Json input = Json::array();
    for (const auto& blocks : bodies) {
        Json content = Json::array();
        for (const Json& b : blocks)
            content.push_back(b);
        input.push_back(Json { { "content", content } });
    }
    return testing::runNodeScript(QStringLiteral(PELMORA_ARTICLE_ORACLES "/npf_schema.js"), input);
}

TEST(TumblrText, LinesBecomeBlocksAndLongLinesAreCutAtWhitespace)
{
    // A line that is empty or holds just a carriage return or a tab gives no block, and "World"
    // loses its trailing blanks together with the \r of its line ending.
    EXPECT_EQ(texts(TumblrApi::textBlocks(QStringLiteral("Hello\n\n\r\nWorld  \r\n\t"))),
        (QStringList { QStringLiteral("Hello"), QStringLiteral("World") }));

    // With no whitespace to cut at, the line is split at the limit and no character is lost: 4096
    // + 904 = 5000.
    const auto hard = TumblrApi::splitCodePoints(QString(5000, u'a'));
    ASSERT_EQ(hard.size(), 2);
    EXPECT_EQ(hard[0].size(), 4096);
    EXPECT_EQ(hard[1].size(), 904);

    // The only space lies in the first half: still a hard cut at 4,096.
    const QString early = QString(1000, u'a') + u' ' + QString(4000, u'b');
    EXPECT_EQ(TumblrApi::splitCodePoints(early)[0].toUcs4().size(), 4096);

    // 3000 + 1 + 1099 is 4100 code points, four over the limit. The space at index 3000 lies in
    // the second half of the first 4096, so the cut falls there, and the space itself goes into
    // neither piece.
    const QString spaced = QString(3000, u'a') + u' ' + QString(1099, u'b');
    const auto cut = TumblrApi::splitCodePoints(spaced);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0], QString(3000, u'a'));
    EXPECT_EQ(cut[1], QString(1099, u'b'));

    // Emoji outside the basic plane count one code point each.
    QString emoji;
    // Each of these emoji takes two UTF-16 units in a QString, so 4097 of them have a size() of
    // 8194. Lengths are therefore compared through toUcs4(); a limit counted in units would give
    // three pieces instead of two.
    for (int i = 0; i < 4097; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    const auto faces = TumblrApi::splitCodePoints(emoji);
    ASSERT_EQ(faces.size(), 2);
    EXPECT_EQ(faces[0].toUcs4().size(), 4096);
    // The emoji line counts as two blocks because it is split, the blank line as none and "ok" as
    // one, so the count has to follow the same splitting as the blocks themselves.
    EXPECT_EQ(TumblrApi::countTextBlocks(emoji + QStringLiteral("\n\nok")), 3);
}

TEST(TumblrText, LinksAreFormattedInCodePointsUntilTheBudgetIsSpent)
{
    const QString line = QString::fromUcs4(U"\U0001F600 see example.org/a and https://x.org");
    LinkBudget budget;
    const Json formatted = TumblrApi::textBlock(line, std::nullopt, &budget);
    ASSERT_TRUE(formatted.contains("formatting"));
    EXPECT_EQ(
        formatted["formatting"][0], Json::parse(R"({"start":6,"end":19,"type":"link","url":"https://example.org/a"})"));
    EXPECT_EQ(formatted["formatting"][1]["url"], "https://x.org");
    // Two links were formatted, each taking one from a budget that starts at 100. Without a budget
    // argument, as in the next check, links are not formatted at all.
    EXPECT_EQ(budget.remaining, 98);
    EXPECT_FALSE(TumblrApi::textBlock(line).contains("formatting"));
}

TEST(TumblrText, TheHundredAndFirstLinkStaysPlain)
{
    QStringList lines;
    for (int i = 0; i < 101; ++i)
        lines << QStringLiteral("https://example.org/%1").arg(i);
    PostVariant v;
    v.text = lines.join(u'\n');
    // The type is recognised despite its blanks and capital letter: the first block below comes
    // out with the quote subtype.
    v.extra = Json { { "tumblrPostType", " Quote " }, { "tumblrQuoteSource", "someone https://source.org" } };
    const QList<Json> blocks = TumblrContent::buildContent(v, {});
    // 101 link lines plus one source block. Index 99 holds the hundredth link, the last one the
    // budget covers, and index 100 the first one left plain.
    ASSERT_EQ(blocks.size(), 102);
    EXPECT_EQ(blocks[0]["subtype"], "quote");
    EXPECT_TRUE(blocks[99].contains("formatting"));
    EXPECT_FALSE(blocks[100].contains("formatting"));
    EXPECT_EQ(blocks[101]["text"], "— someone https://source.org");
    EXPECT_FALSE(blocks[101].contains("formatting")) << "the source block shares the spent budget";
    EXPECT_EQ(schemaProblems({ blocks }), Json::parse("[[]]"));
}

TEST(TumblrText, ChatSpeakersAndTags)
{
    // The outer blanks go before the offsets are worked out, so the bold range 0 to 5 covers
    // "Alex:" with its colon.
    EXPECT_EQ(TumblrApi::chatBlock(QStringLiteral("  Alex: hi ")),
        Json::parse(R"({"type":"text","subtype":"chat","text":"Alex: hi",
            "formatting":[{"start":0,"end":5,"type":"bold"}]})"));
    // 41 characters before the colon are too many for a speaker's name, so the line stays without
    // bold.
    EXPECT_FALSE(TumblrApi::chatBlock(QString(41, u'x') + QStringLiteral(": hi")).contains("formatting"));
    // "art" repeats "Art" apart from case, and the first spelling wins. The comma inside "a,b"
    // becomes a space, since a comma separates tags in the field; the blank tag is dropped,
    // leading # signs go and inner runs of spaces shrink to one.
    EXPECT_EQ(TumblrApi::tagsField({ QStringLiteral("#Art"), QStringLiteral("art"), QStringLiteral("a,b"),
                  QStringLiteral("  "), QStringLiteral("##two   words") }),
        QStringLiteral("Art,a b,two words"));
    // When no tag survives the cleaning, the result is nullopt and not an empty string.
    EXPECT_EQ(TumblrApi::tagsField({ QStringLiteral("#"), QString() }), std::nullopt);
}

TEST(TumblrContentLayouts, EachPostTypeHasItsLayout)
{
    MediaAttachment photo;
    photo.id = QStringLiteral("p");
    photo.mimeType = QStringLiteral("image/png");
    photo.width = 640;
    photo.height = 480;
    photo.altText = QStringLiteral("  a cat ");
    const Json image = TumblrApi::imageBlock(photo, QStringLiteral("media0"));
    EXPECT_EQ(image,
        Json::parse(R"({"type":"image","media":[{"type":"image/png","identifier":"media0","width":640,"height":480}],
            "alt_text":"a cat"})"));

    PostVariant normal;
    normal.title = QStringLiteral(" Title ");
    normal.text = QStringLiteral("Body");
    normal.link = QStringLiteral("https://x.org/a");
    normal.media = { photo };
    normal.extra = Json { { "linkTitle", " A page " } };
    const QList<Json> normalBlocks = TumblrContent::buildContent(normal, { image });
    // The normal layout runs title, media, body, link. The media blocks are built beforehand and
    // passed in; buildContent puts them in their place.
    EXPECT_EQ(texts(normalBlocks), names({ "Title", "image:", "Body", "link:https://x.org/a" }));
    EXPECT_EQ(normalBlocks[0]["subtype"], "heading1");
    EXPECT_EQ(normalBlocks[3]["title"], "A page");
    EXPECT_FALSE(normalBlocks[3].contains("description"));

    PostVariant linked = normal;
    // The body spells the link without its scheme and still counts as holding it, so the link
    // block is left out and title, image and body remain.
    linked.text = QStringLiteral("Read x.org/a now");
    EXPECT_EQ(TumblrContent::buildContent(linked, { image }).size(), 3) << "the body holds the link already";

    PostVariant chat;
    chat.title = QStringLiteral("Talk");
    chat.text = QStringLiteral("A: one\n\nB: two");
    chat.extra = Json { { "tumblrPostType", "chat" } };
    EXPECT_EQ(texts(TumblrContent::buildContent(chat, {})), names({ "Talk", "A: one", "B: two" }));

    PostVariant audio;
    audio.title = QStringLiteral("Song");
    audio.text = QStringLiteral("Listen  \nsoundcloud.com/x/y\n\n\n\nlater");
    audio.extra = Json { { "tumblrPostType", "audio" } };
    const QList<Json> audioBlocks = TumblrContent::buildContent(audio, {});
    EXPECT_EQ(texts(audioBlocks), names({ "Song", "audio:https://soundcloud.com/x/y", "Listen", "later" }));
    // The full url also finds the spelling without a scheme. Removing it leaves five line breaks
    // in a row, which shrink to one blank line, and the blanks after "Listen" go too.
    EXPECT_EQ(TumblrContent::withoutUrl(audio.text, QStringLiteral("https://soundcloud.com/x/y")),
        QStringLiteral("Listen\n\nlater"));

    // A filled tumblrPostType does not guarantee a type: "photo" yields nullopt, so callers must
    // handle that case.
    PostVariant photoType = normal;
    photoType.extra = Json { { "tumblrPostType", "photo" } };
    EXPECT_EQ(TumblrContent::postType(photoType), std::nullopt);

    PostVariant quote;
    quote.title = QStringLiteral("Ada");
    quote.text = QStringLiteral("Words");
    quote.link = QStringLiteral("https://q.org");
    quote.extra = Json { { "tumblrPostType", "quote" } };
    // With no tumblrQuoteSource set, the title serves as the source line after the words instead
    // of a heading before them.
    EXPECT_EQ(texts(TumblrContent::buildContent(quote, {})), names({ "Words", "— Ada", "link:https://q.org" }));

    // The schema leaves audio blocks out (articles never write one); the audio post's other blocks are checked.
    QList<Json> audioRest = audioBlocks;
    // Index 1 is the audio block, behind the title. The removal works on a copy, so audioBlocks
    // still has that block for the next check.
    audioRest.removeAt(1);
    EXPECT_EQ(audioBlocks[1], Json::parse(R"({"type":"audio","url":"https://soundcloud.com/x/y"})"));
    EXPECT_EQ(schemaProblems({ normalBlocks, TumblrContent::buildContent(chat, {}), audioRest,
                  TumblrContent::buildContent(quote, {}) }),
        Json::parse("[[],[],[],[]]"));
}

TEST(TumblrContentReaders, SourcesAndBodies)
{
    PostVariant v;
    v.text = QStringLiteral("one");
    v.threadParts = { QStringLiteral("one"), QStringLiteral("two") };
    v.link = QStringLiteral("  https://l.org ");
    // "one" appears once although it is both the text and the first part: the thread parts make up
    // the body, joined by blank lines, and the text is not added to them.
    EXPECT_EQ(TumblrContent::bodyText(v), u"one\n\ntwo");
    EXPECT_EQ(TumblrContent::sourceUrl(v), QStringLiteral("https://l.org"));
    v.extra = Json { { "tumblrSourceUrl", "  " } };
    // A tumblrSourceUrl that is present but blank means no source at all; the post's link is used
    // just when the key is absent.
    EXPECT_EQ(TumblrContent::sourceUrl(v), std::nullopt);
    v.extra = Json { { "tumblrSourceUrl", " https://s.org " } };
    EXPECT_EQ(TumblrContent::sourceUrl(v), QStringLiteral("https://s.org"));
    EXPECT_TRUE(TumblrContent::textHasLink(QStringLiteral("see l.org"), QStringLiteral("https://l.org")));
    EXPECT_FALSE(TumblrContent::textHasLink(QStringLiteral("see m.org"), QStringLiteral("https://l.org")));
}

} // namespace
} // namespace pelmora
