#include "article/article_links.h"
#include "article/article_renderer.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::q;

// Every article format, each with the network name its reports use.
QList<ArticleFormat> everyFormat()
{
    QList<ArticleFormat> out;
    for (const auto& named : enumNames<ArticleFormat>)
        out.append(named.value);
    return out;
}

QString bodyText(const ArticleBody& body)
{
    if (const auto* text = std::get_if<QString>(&body))
        return *text;
    return QString::fromStdString(std::get<Json>(body).dump());
}

TEST(ArticleWebAddress, OnlyHttpAndHttpsWithAHostAreWebAddresses)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://example.com/first-seen", true },
        { "http://example.com", true },
        { "  HTTPS://Example.com/a?b=1#c  ", true },
        { "https://[::1]:8080/x", true },
        { "", false },
        { "   ", false },
        { "example.com/page", false },
        { "/relative/page", false },
        { "//example.com/page", false },
        { "mailto:someone@example.com", false },
        { "ftp://files.example.com/a", false },
        { "javascript:alert(1)", false },
        { "data:text/html,<b>x</b>", false },
        { "https://", false },
        { "https:///path", false },
        { "https://exa mple.com", false },
        { "https://example.com/\x01", false },
        { "java\nscript:https://example.com", false },
        { "https:example.com", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(articleWebAddressAllowed(q(c.url)), c.allowed) << c.url;
    EXPECT_EQ(articleWebAddress(q("  https://example.com/a ")), q("https://example.com/a"));
    EXPECT_EQ(articleWebAddress(q("mailto:a@example.com")), std::nullopt);
    EXPECT_EQ(articleWebAddress(std::nullopt), std::nullopt);
}

// An embed whose address is no web page goes out as its caption only, in every format; a web page is sent.
TEST(ArticleWebAddress, EveryFormatSendsAnEmbedOnlyToAWebPage)
{
    const QStringList refused = { q("mailto:someone@example.com"), q("/local/page"), q("ftp://files.example.com/x"),
        q("javascript:alert(1)"), q("data:text/html,hello") };
    for (const ArticleFormat format : everyFormat()) {
        for (const QString& url : refused) {
            ArticleDocument article;
            article.blocks = { ArticleEmbed { q("e"), url, q("Look at this") } };
            const auto render = ArticleRenderer::render(article, format, {}, std::nullopt, q("Net"));
            const QString body = bodyText(render.body);
            // The address may stay as words the person wrote; it is never a link, a card or an embed.
            for (const QString& form :
                QStringList { q("href=\"") + url, q("](") + url, q("\"url\":\"") + url, q("\"href\":\"") + url,
                    q("embed ") + url, q("%[") + url, q("<") + url + q(">"), q("src=\"") + url })
                EXPECT_FALSE(body.contains(form)) << enumName(format).toStdString() << " " << url.toStdString() << "\n"
                                                  << body.toStdString();
            EXPECT_TRUE(body.contains(q("Look at this"))) << enumName(format).toStdString() << " " << url.toStdString();
        }
        ArticleDocument page;
        page.blocks = { ArticleEmbed { q("e"), q("https://video.example.com/v/1"), q("Look at this") } };
        const auto render = ArticleRenderer::render(page, format, {}, std::nullopt, q("Net"));
        EXPECT_TRUE(bodyText(render.body).contains(q("https://video.example.com/v/1")))
            << enumName(format).toStdString();
    }
}

// A canonical URL that is no web address is reported as left out everywhere, also where the format has the
// field; a web address is reported only where the format has no field for it.
TEST(ArticleWebAddress, EveryFormatLeavesOutACanonicalUrlThatIsNoWebAddress)
{
    const auto canonicalEntries = [](const ArticleRenderReport& report) {
        QList<ArticleRenderIssue> out;
        for (const ArticleRenderIssue& issue : report.issues())
            if (issue.field == q("canonicalUrl"))
                out.append(issue);
        return out;
    };
    const ArticleRenderer renderer;
    int formatsWithTheField = 0;
    for (const ArticleFormat format : everyFormat()) {
        ArticleDocument good;
        good.blocks = { ArticleParagraph::plain(q("p"), q("Words")) };
        good.canonicalUrl = q("https://example.com/first-seen");
        const auto goodEntries = canonicalEntries(renderer.report(good, format, std::nullopt, {}, q("Net")));
        if (goodEntries.isEmpty())
            ++formatsWithTheField;
        for (const char* bad : { "javascript:alert(1)", "ftp://example.com/a", "example.com/first-seen" }) {
            ArticleDocument article = good;
            article.canonicalUrl = q(bad);
            const auto entries = canonicalEntries(renderer.report(article, format, std::nullopt, {}, q("Net")));
            ASSERT_EQ(entries.size(), 1) << enumName(format).toStdString() << " " << bad;
            EXPECT_EQ(entries[0].outcome, ArticleRenderOutcome::dropped);
            EXPECT_TRUE(entries[0].message.startsWith(q("Net "))) << entries[0].message.toStdString();
            if (goodEntries.isEmpty()) {
                EXPECT_EQ(entries[0].code, q("canonical_url_not_web"));
            }
        }
    }
    EXPECT_GT(formatsWithTheField, 0);
}

// A block whose file was taken out of the post renders as nothing: no image, no address, no id of the
// file, only the report's entry for that block; the gallery keeps the photo that is still there.
TEST(ArticleWebAddress, ABlockWhoseFileLeftThePostRendersAsNothing)
{
    MediaAttachment kept;
    kept.id = q("m-kept");
    kept.path = q("kept.jpg");
    kept.mimeType = q("image/jpeg");
    ArticleDocument article;
    article.blocks = {
        ArticleParagraph::plain(q("p"), q("Before")),
        ArticleImage { q("img"), { q("m-gone"), q("A caption of the gone photo") } },
        ArticleGallery { q("gal"), { ArticleMediaRef { q("m-kept") }, ArticleMediaRef { q("m-gone") } } },
        ArticleVideo { q("vid"), { q("m-gone") } },
    };
    for (const ArticleFormat format : everyFormat()) {
        const auto render
            = ArticleRenderer::render(article, format, ArticleAssets::placeholders({ kept }), std::nullopt, q("Net"));
        const QString body = bodyText(render.body);
        const std::string name = enumName(format).toStdString();
        EXPECT_FALSE(body.contains(q("m-gone"))) << name << "\n" << body.toStdString();
        EXPECT_FALSE(body.contains(q("A caption of the gone photo"))) << name << "\n" << body.toStdString();
        EXPECT_TRUE(body.contains(q("Before"))) << name;
        for (const char* id : { "img", "vid" }) {
            const auto entries = render.report.forBlock(q(id));
            ASSERT_FALSE(entries.isEmpty()) << name << " " << id;
            EXPECT_EQ(entries[0].outcome, ArticleRenderOutcome::dropped) << name << " " << id;
        }
    }
}

} // namespace
} // namespace pelmora
