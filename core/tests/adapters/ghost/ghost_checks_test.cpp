/*
 * Checks what GhostAdapter can do without a server: validating a post for an account, describing
 * its options and connect forms, planning a hand-off to the editor, writing the audio card, and
 * deciding which addresses the key may go to. Small helpers build accounts and attachments and
 * flatten Ghost's own validation issues into strings, so a test can compare a whole list at once.
 * Each test makes its own values, and none depends on another having run.
 */
#include "adapters/ghost/ghost_adapter.h"

#include "../adapter_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::titled;

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the account directly instead of through connect, so a test can leave out a setting. By
// default the config is an empty object: no address, no site and no default status.
ConnectedAccount apiAccount(Json config = Json::object(), PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = q("ghost:blog.example:6489a5d5b6f2a00001c4d3e2");
    a.platformId = q("ghost");
    a.tier = tier;
    a.config = std::move(config);
    return a;
}

MediaAttachment png(const QString& id)
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = q("image/png");
    m.fileName = id + q(".png");
    return m;
}

// Keeps only issues whose code starts with "ghost.", which drops those of the shared rules, and
// writes each as code@field@severity, such as "ghost.bad_status@extra@error". An issue without a
// field has nothing between the two signs. The order is kept, so comparing lists also checks the
// order of the rules.
QStringList ghostIssues(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& i : issues)
        if (i.code.startsWith(q("ghost.")))
            out << i.code + u'@' + i.field.value_or(QString()) + u'@' + enumName(i.severity);
    return out;
}

TEST(GhostChecks, AddTheSitesRulesInOrder)
{
    GhostAdapter adapter;
    const DateTime later = DateTime::utc(2030, 1, 1);
    struct Case {
        const char* what;
        PostVariant variant;
        ConnectedAccount account;
        QStringList issues;
    };
    // Carries an unlisted visibility and an unknown status on purpose. On a hand-off account
    // neither may be reported; only the media warning may appear.
    PostVariant withMedia = titled(q("T"));
    withMedia.media = { png(q("a")) };
    withMedia.visibility = Visibility::unlisted;
    withMedia.extra = Json { { "status", "whenever" } };
    PostVariant heldNoTime = titled(q("T"));
    heldNoTime.extra = Json { { "status", "scheduled" } };
    // Copied from the post without a time, so the time is the only difference between the two
    // cases.
    PostVariant heldWithTime = heldNoTime;
    heldWithTime.scheduledAt = later;
    // Has a time but no status of its own, so the account decides: with a default of "draft" the
    // time is an error, and with no default it is accepted.
    PostVariant timed = titled(q("T"));
    timed.scheduledAt = later;
    PostVariant odd = titled(q("T"));
    odd.extra = Json { { "status", "pending" }, { "ghostVisibility", "friends" } };
    odd.visibility = Visibility::unlisted;
    // Private visibility wins over the "paid" option, so a single note of severity info is
    // expected.
    PostVariant secret = titled(q("T"));
    secret.visibility = Visibility::private_;
    secret.extra = Json { { "ghostVisibility", "paid" } };
    const std::vector<Case> cases = {
        { "a hand-off with media gets only the hand-off warning", withMedia,
            apiAccount(Json::object(), PlatformTier::handoff), { q("ghost.handoff_media@media@warning") } },
        { "scheduled without a time", heldNoTime, apiAccount(),
            { q("ghost.schedule_without_date@scheduledAt@error") } },
        { "scheduled with a time", heldWithTime, apiAccount(), {} },
        { "a time on an account that drafts", timed, apiAccount(Json { { "defaultStatus", "draft" } }),
            { q("ghost.cannot_schedule@scheduledAt@error") } },
        { "a time on an account that publishes", timed, apiAccount(), {} },
        { "unknown values", odd, apiAccount(),
            { q("ghost.bad_status@extra@error"), q("ghost.bad_visibility@extra@error"),
                q("ghost.unlisted@visibility@warning") } },
        { "a private post, whatever the option", secret, apiAccount(), { q("ghost.members_only@visibility@info") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ghostIssues(adapter.validate(c.variant, c.account)), c.issues);
    }
    // The table compares codes, fields and severities only, so the wording is checked here. The
    // table also ensures that both codes occur, without which this loop could pass without
    // checking anything.
    for (const ValidationIssue& i : adapter.validate(odd, apiAccount())) {
        if (i.code == u"ghost.bad_status") {
            EXPECT_EQ(i.message, q("Unknown Ghost status \"pending\" (use published, draft or scheduled)"));
        }
        if (i.code == u"ghost.bad_visibility") {
            EXPECT_EQ(i.message, q("Unknown Ghost visibility \"friends\" (use public, members, paid or tiers)"));
        }
    }
    // The shared rules run first: Ghost wants a title and takes no video.
    PostVariant untitled = titled(QString());
    // Leaves the title absent, not merely empty.
    untitled.title.reset();
    EXPECT_FALSE(adapter.validate(untitled, apiAccount()).isEmpty());
}

TEST(GhostChecks, TheDescriptorOffersWhatIsBuilt)
{
    GhostAdapter adapter;
    const PlatformDescriptor& d = adapter.descriptor();
    EXPECT_EQ(d.id, q("ghost"));
    EXPECT_EQ(d.articleFormat, ArticleFormat::ghostHtml);
    EXPECT_TRUE(d.holdsSchedules);
    EXPECT_EQ(d.media.maxVideos, 0);
    EXPECT_EQ(d.media.maxImages, 20);
    EXPECT_EQ(d.media.maxAudios, 5);
    EXPECT_EQ(d.text.titleLimit, 255);
    QStringList keys;
    for (const PostOption& o : d.options)
        keys << o.key;
    // The comparison covers the order of the options as well as their keys, so inserting or moving
    // an option changes this list.
    EXPECT_EQ(keys,
        (QStringList { q("status"), q("ghostVisibility"), q("excerpt"), q("slug"), q("canonicalUrl"),
            q("featuredImage"), q("ghostHtmlCard"), q("html"), q("format") }));
    const QList<ConnectSpec> forms = adapter.connectSpecs();
    // Stops the test if a form is missing, since the lines below index into the list.
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(forms[0].tier, PlatformTier::openApi);
    EXPECT_FALSE(forms[0].usesBrowser);
    EXPECT_TRUE(forms[0].fields[1].secret);
    EXPECT_EQ(forms[1].tier, PlatformTier::handoff);
}

TEST(GhostHandoff, OpensTheEditorWithStepsForWhatThePostHas)
{
    GhostAdapter adapter;
    PostVariant v = titled(q(" Notes "), q("Body"));
    v.media = { png(q("a")) };
    v.tags = { q("news"), q("life") };
    // The API address and the site differ here to show which one leads to the editor: apiUrl is
    // used when present. Its final slash is not doubled in the result.
    const auto plan = adapter.buildHandoff(
        v, apiAccount(Json { { "apiUrl", "https://admin.example/" }, { "site", "https://blog.example" } }));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->webUrl, q("https://admin.example/ghost/#/editor/post"));
    EXPECT_FALSE(plan->composeUri);
    // Numbers are given only to steps that apply. This post has a title, an image and tags and
    // gets five steps; the plain one below gets three, still numbered without gaps. The title is
    // trimmed from " Notes " to "Notes".
    EXPECT_EQ(plan->instructions,
        q("1. PELMORA opens a new post in your Ghost editor (sign in if asked).\n"
          "2. Type the title: \"Notes\".\n"
          "3. Paste the text from the clipboard into the body.\n"
          "4. Add your images (+ button, or the feature image above the title).\n"
          "5. Add the tags news, life in the post settings, then press **Publish**."));
    // The clipboard gets the body alone because the title is typed in its own step. The shared
    // text has no such step, so it starts with the title and a blank line.
    EXPECT_EQ(plan->copyText, q("Body"));
    EXPECT_EQ(plan->shareText, q("Notes\n\nBody"));
    EXPECT_EQ(plan->method, HandoffMethod::manual);
    EXPECT_TRUE(plan->note);
    EXPECT_EQ(plan->media.size(), 1);

    PostVariant plain = titled(QString(), q("One"));
    plain.threadParts = { q("One"), q("Two") };
    // With no apiUrl the editor address is built from the site, and its folder "/news" is kept.
    const auto handoff = adapter.buildHandoff(
        plain, apiAccount(Json { { "site", "https://blog.example/news" } }, PlatformTier::handoff));
    EXPECT_EQ(handoff->webUrl, q("https://blog.example/news/ghost/#/editor/post"));
    EXPECT_EQ(handoff->instructions,
        q("1. PELMORA opens a new post in your Ghost editor (sign in if asked).\n"
          "2. Paste the text from the clipboard into the body.\n"
          "3. Press **Publish**."));
    EXPECT_EQ(handoff->shareText, q("One\n\nTwo"));
    EXPECT_FALSE(handoff->note);
    // With neither address there is no link to open, so the first step asks the person to open the
    // admin themselves.
    const auto nowhere = adapter.buildHandoff(plain, apiAccount());
    EXPECT_FALSE(nowhere->webUrl);
    EXPECT_TRUE(nowhere->instructions.startsWith(q("1. Open your Ghost admin and start a new post.")));
}

TEST(GhostCards, TheAudioCardEscapesWhatItHolds)
{
    // The caption is used twice, as the image's alt text and as the figcaption, and must be
    // escaped in both. In the address "&" and the quotes are escaped, since a bare quote would end
    // the src attribute. The dash stays as it is.
    EXPECT_EQ(GhostAdapter::audioHtml(q("https://b.example/a.mp3?x=1&y=\"2\""), q("Lea <3 \u2013 Morning"), false,
                  q("https://b.example/t.jpg")),
        q("<figure class=\"kg-card kg-audio-card\"><img class=\"kg-audio-thumbnail\" src=\"https://b.example/t.jpg\" "
          "alt=\"Lea &lt;3 \u2013 Morning\" loading=\"lazy\"><audio controls preload=\"metadata\" "
          "src=\"https://b.example/a.mp3?x=1&amp;y=&quot;2&quot;\"></audio><figcaption>Lea &lt;3 \u2013 "
          "Morning</figcaption></figure>"));
    // Passing true wraps the figure in Ghost's HTML card markers. A missing caption or thumbnail
    // leaves out its element altogether, with no empty one in its place.
    EXPECT_EQ(GhostAdapter::audioHtml(q("u"), std::nullopt, true, std::nullopt),
        q("<!--kg-card-begin: html-->\n<figure class=\"kg-card kg-audio-card\"><audio controls preload=\"metadata\" "
          "src=\"u\"></audio></figure>\n<!--kg-card-end: html-->"));
    MediaAttachment tagged;
    tagged.mimeType = q("audio/mpeg");
    AudioTags tags;
    tags.artist = q("Lea");
    tags.title = q("Morning");
    tags.album = q("Days");
    tags.year = 2024;
    tagged.extras.edit().audioTags = tags;
    EXPECT_EQ(GhostAdapter::audioCaption(tagged), q("Lea \u2013 Morning (Days, 2024)"));
    // Tags that are present but blank give no caption at all, not stray punctuation such as a lone
    // dash or empty brackets.
    tagged.extras.edit().audioTags = AudioTags {};
    EXPECT_FALSE(GhostAdapter::audioCaption(tagged));
}

TEST(GhostChecks, TheKeyTravelsOnlyOverHttpsOrToThisComputer)
{
    // Over https any named host will do, while plain http is accepted only for localhost and the
    // loopback addresses.
    for (const char* ok : { "https://blog.example", "http://localhost:2368", "http://127.0.0.1:2368",
             "https://ghost.test", "http://[::1]:2368" })
        EXPECT_TRUE(GhostAdapter::keyMayGoTo(QUrl(q(ok)))) << ok;
    for (const char* no : { "http://blog.example", "http://ghost.local:2368", "http://ghost.test",
             "http://blog.localhost", "ftp://blog.example", "https://" })
        EXPECT_FALSE(GhostAdapter::keyMayGoTo(QUrl(q(no)))) << no;
}

} // namespace
} // namespace pelmora
