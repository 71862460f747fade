#include "adapters/bluesky/bluesky_richtext.h"

#include "node_script.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <random>

namespace pelmora {
namespace {

using testing::u;

QStringList spanTexts(const QString& text)
{
    QStringList out;
    for (const BlueskySpan& span : BlueskyRichText::detect(text))
        out.append(span.toString());
    return out;
}

TEST(BlueskyRichTextTest, DetectsSpansAsTheAppShowsThem)
{
    const QString tag64 = QString(64, u'a');
    const QString tag65 = QString(65, u'a');
    struct Case {
        QString text;
        QStringList spans;
    };
    const Case cases[] = {
        { u(u"hi @alice.bsky.social."), { QStringLiteral("mention(3-21: alice.bsky.social)") } },
        { u(u"hi @alice and me@bob.example.com @-x.test @x.1test"), {} },
        { u(u"(@Alice.Example.COM)"), { QStringLiteral("mention(1-19: alice.example.com)") } },
        { u(u"see https://example.com/@bob.example.com ok"),
            { QStringLiteral("link(4-40: https://example.com/@bob.example.com)") } },
        { u(u"#wow!!"), { QStringLiteral("tag(0-4: wow)") } },
        { u(u"#123 #!!! #a1"), { QStringLiteral("tag(10-13: a1)") } },
        { u(u"#one#two"), { QStringLiteral("tag(0-8: one#two)") } },
        { u(u"\uFF03full"), { QStringLiteral("tag(0-5: full)") } },
        { u(u"#\uFE0Fx"), {} },
        { u(u"a#b"), {} },
        { u(u"#tag\u200Bafter"), { QStringLiteral("tag(0-4: tag)") } },
        { QStringLiteral("#") + tag64, { QStringLiteral("tag(0-65: ") + tag64 + u')' } },
        { QStringLiteral("#") + tag65, {} },
        { u(u"no links, mentions or tags"), {} },
        { u(u"example.com #x @a.b.com"),
            { QStringLiteral("link(0-11: https://example.com)"), QStringLiteral("tag(12-14: x)"),
                QStringLiteral("mention(15-23: a.b.com)") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(spanTexts(c.text), c.spans) << c.text.toStdString();
}

TEST(BlueskyRichTextTest, CountsTagLengthInGraphemesAndBytes)
{
    // 64 letters with five accents each: 64 clusters but 704 UTF-8 bytes.
    const QString heavy = u(u"a\u0301\u0302\u0303\u0304\u0306").repeated(64);
    const QString text = QStringLiteral("#") + heavy;
    EXPECT_TRUE(BlueskyRichText::detect(text).isEmpty());
    EXPECT_TRUE(BlueskyRichText::overlongTags(text).isEmpty());

    // 64 accented letters of two code points each are 64 clusters: a tag; 65 are listed as too long.
    const QString accented = u(u"e\u0301").repeated(64);
    EXPECT_EQ(BlueskyRichText::detect(QString(QStringLiteral("#") + accented)).size(), 1);
    const QString longer = accented + u(u"e\u0301!");
    EXPECT_EQ(BlueskyRichText::overlongTags(QString(QStringLiteral("x #") + longer)), QStringList { longer });
}

TEST(BlueskyRichTextTest, FacetsCountUtf8BytesAndNeedResolvedMentions)
{
    EXPECT_EQ(BlueskyRichText::facets(u(u"\u00E9 #a"), {}), Json::parse(R"([{"index":{"byteStart":3,"byteEnd":5},
                               "features":[{"$type":"app.bsky.richtext.facet#tag","tag":"a"}]}])"));
    EXPECT_EQ(BlueskyRichText::facets(u(u"\U0001F600 @Bob.test @eve.test"),
                  { { QStringLiteral("bob.test"), QStringLiteral("did:plc:bob") } }),
        Json::parse(R"([{"index":{"byteStart":5,"byteEnd":14},
                               "features":[{"$type":"app.bsky.richtext.facet#mention","did":"did:plc:bob"}]}])"));
    EXPECT_EQ(BlueskyRichText::facets(u(u"plain"), {}), Json::array());
    EXPECT_EQ(BlueskyRichText::mentionedHandles(u(u"@B.test @c.test @b.test")),
        (QStringList { QStringLiteral("b.test"), QStringLiteral("c.test") }));
}

// The Bluesky app's own RichText (npm @atproto/api) is the judge of tags, mentions and byte offsets. Its
// links come from another detector, so every facet that overlaps a link of either side is left out, and
// its mentions need a known top-level domain: the texts use ".test" handles. Its tag limit counts UTF-16
// units where Bluesky counts grapheme clusters, so the random tags stay short.
struct Facet {
    QString kind;
    qint64 byteStart = 0;
    qint64 byteEnd = 0;
    QString value;
    bool operator==(const Facet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Facet& f)
{
    return out << f.kind.toStdString() << '(' << f.byteStart << '-' << f.byteEnd << ": " << f.value.toStdString()
               << ')';
}

QList<Facet> oursOf(const QString& text)
{
    QHash<QString, QString> dids;
    for (const QString& handle : BlueskyRichText::mentionedHandles(text))
        dids.insert(handle, handle);
    QList<Facet> out;
    for (const Json& f : BlueskyRichText::facets(text, dids)) {
        const Json& feature = f["features"][0];
        const std::string type = feature["$type"].get<std::string>();
        const QString kind = QString::fromStdString(type.substr(type.find('#') + 1));
        const char* key = kind == u"link" ? "uri" : kind == u"mention" ? "did" : "tag";
        out.append({ kind, f["index"]["byteStart"].get<qint64>(), f["index"]["byteEnd"].get<qint64>(),
            feature[key].get<QString>() });
    }
    return out;
}

QList<Facet> theirsOf(const Json& facets)
{
    QList<Facet> out;
    for (const Json& f : facets) {
        QString value = f["value"].get<QString>();
        if (f["kind"] == "mention")
            value = value.toLower();
        out.append({ f["kind"].get<QString>(), f["byteStart"].get<qint64>(), f["byteEnd"].get<qint64>(), value });
    }
    return out;
}

QList<Facet> withoutLinks(const QList<Facet>& facets, const QList<Facet>& links)
{
    QList<Facet> out;
    for (const Facet& f : facets) {
        const bool overlaps = std::any_of(links.begin(), links.end(),
            [&](const Facet& l) { return l.kind == u"link" && l.byteStart < f.byteEnd && f.byteStart < l.byteEnd; });
        if (f.kind != u"link" && !overlaps)
            out.append(f);
    }
    return out;
}

void expectSameAsApp(const QStringList& texts)
{
    Json input = Json::array();
    for (const QString& text : texts)
        input.push_back(text);
    const Json oracle
        = testing::runNodeScript(QStringLiteral(PELMORA_BLUESKY_TEST_DIR "/node/richtext_facets.js"), input);
    ASSERT_EQ(oracle.size(), static_cast<std::size_t>(texts.size()));
    int failures = 0;
    for (qsizetype i = 0; i < texts.size() && failures < 10; ++i) {
        const QList<Facet> ours = oursOf(texts[i]);
        const QList<Facet> theirs = theirsOf(oracle[static_cast<std::size_t>(i)]);
        QList<Facet> links = ours;
        links.append(theirs);
        const QList<Facet> a = withoutLinks(ours, links);
        const QList<Facet> b = withoutLinks(theirs, links);
        if (a != b) {
            ++failures;
            ADD_FAILURE() << "text: " << texts[i].toStdString() << "\n ours: " << ::testing::PrintToString(a)
                          << "\n app:  " << ::testing::PrintToString(b);
        }
    }
}

TEST(BlueskyRichTextTest, AgreesWithTheAppOnATable)
{
    expectSameAsApp({
        u(u"hello #world and @alice.test!"),
        u(u"#日本語 #\uFF03x #tag. #tag!? #1a #a1 #\u00E9t\u00E9"),
        u(u"\U0001F600 #emoji\U0001F600 (@Bob.test) @x.test."),
        u(u"#a#b #c\u200Bd #e\u00ADf #\uFE0Fg #h\uFE0F"),
        u(u"\u3000#wide\u3000@wide.test\u00A0#nbsp"),
        u(u"line\n#next\n@next.test\t#tab"),
        u(u"#123 #!!! #12a! #'quoted' #(x)"),
        u(u"mail me@alice.test or @ali-ce.test- or @x.test-."),
        // U+0085 is no white space to the app (JavaScript's \s): a tag runs across it; U+2028 and U+FEFF are
        u(u"#tag\u0085word @nel.test\u0085x \u0085#after #line\u2028#next #bom\uFEFF#mark"),
    });
}

TEST(BlueskyRichTextTest, AgreesWithTheAppOnRandomTexts)
{
    const QStringList words = {
        u(u"#"),
        u(u"\uFF03"),
        u(u"#tag"),
        u(u"#Tag2"),
        u(u"#日本"),
        u(u"#\u00E9t\u00E9"),
        u(u"#a\U0001F600b"),
        u(u"#123"),
        u(u"#!"),
        u(u"#\uFE0F"),
        u(u"##x"),
        u(u"word"),
        u(u"日本語"),
        u(u"\U0001F44D\U0001F3FD"),
        u(u"caf\u00E9"),
        u(u"123"),
        u(u"!?"),
        u(u"("),
        u(u")"),
        u(u"'"),
        u(u"\u201Cq\u201D"),
        u(u"-"),
        u(u"."),
        u(u"\u200B"),
        u(u"\u00AD"),
        u(u"\u2060"),
        u(u"\U0001F600"),
        u(u"e\u0301"),
        u(u"example.com/p"),
    };
    const QStringList mentions
        = { u(u"@alice.test"), u(u"@Bob.test"), u(u"@a-b.c.test"), u(u"@x.test."), u(u"@nodot") };
    const QStringList spaces = { u(u" "), u(u" "), u(u"\n"), u(u"\u3000"), u(u"\u00A0"), u(u"\t"), u(u"") };
    std::mt19937 random(20240515);
    QStringList texts;
    for (int n = 0; n < 3000; ++n) {
        QString text;
        const int pieces = 1 + static_cast<int>(random() % 12);
        for (int p = 0; p < pieces; ++p) {
            if (random() % 5 == 0) {
                // A mention ends at a space or a mark, never glued to a following word.
                text += mentions[static_cast<qsizetype>(random() % mentions.size())];
                text += spaces[static_cast<qsizetype>(random() % 3)];
            } else {
                text += words[static_cast<qsizetype>(random() % words.size())];
                text += spaces[static_cast<qsizetype>(random() % spaces.size())];
            }
        }
        texts.append(text);
    }
    expectSameAsApp(texts);
}

} // namespace
} // namespace pelmora
