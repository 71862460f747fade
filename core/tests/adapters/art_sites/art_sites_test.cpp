// The upload-page art sites through the registry: each site's identity, the plan the shared base builds from
// its declaration, and the site's own checks, each edge case a row of a table.
#include "adapters/art_sites/art_sites.h"

#include "adapters/builtin_adapters.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace pelmora {
namespace {

// Path and file name are derived from the id: "wide" becomes "wide.bin", the name that the size
// messages quote. Width and height stay empty unless given, which stands for a file whose
// dimensions are unknown.
MediaAttachment file(QString id, QString mimeType, std::int64_t bytes = 1000,
    std::optional<std::int64_t> width = std::nullopt, std::optional<std::int64_t> height = std::nullopt)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.fileName = id + QStringLiteral(".bin");
    m.mimeType = std::move(mimeType);
    m.sizeBytes = bytes;
    m.width = width;
    m.height = height;
    return m;
}

// Has no dimensions, so the pixel rules have nothing to judge. Tests use it where only the type,
// the count or the byte size matters.
MediaAttachment png(QString id, std::int64_t bytes = 1000)
{
    return file(std::move(id), QStringLiteral("image/png"), bytes);
}

// The byte size is fixed at a small 1000, so that a row about pixels does not set off a rule about
// file size as well.
MediaAttachment sized(QString id, std::int64_t width, std::int64_t height, QString type = QStringLiteral("image/png"))
{
    return file(std::move(id), std::move(type), 1000, width, height);
}

MediaAttachment mp4(QString id, std::int64_t bytes = 1000)
{
    return file(std::move(id), QStringLiteral("video/mp4"), bytes);
}

// The sizes in the tables are multiples of this, in the same unit that megabytes() prints. It is
// 64 bits wide like the sizeBytes parameter it feeds.
constexpr std::int64_t mib = 1048576;

// The base post of these tests: artwork with one small image, no title and no tags.
// disallowAiTraining is set to false explicitly, because when it is true the tags gain a NoAI
// entry that would disturb the expected lists.
PostVariant art(QString text = QStringLiteral("Harbour at dusk"), MediaList media = { png(QStringLiteral("a")) })
{
    PostVariant v;
    v.text = std::move(text);
    v.media = std::move(media);
    v.artwork = ArtworkDetails { .disallowAiTraining = false };
    v.postId = QStringLiteral("post-1");
    return v;
}

// Replaces the artwork details as a whole, so anything set on them earlier is lost. The post is
// taken by value, which leaves the caller's copy unchanged and lets these helpers be nested inside
// a table row.
PostVariant with(PostVariant v, ArtworkMaturity maturity, bool ai = false)
{
    v.artwork = ArtworkDetails { .maturity = maturity, .aiGenerated = ai, .disallowAiTraining = false };
    return v;
}

PostVariant tagged(PostVariant v, QStringList tags)
{
    v.tags = std::move(tags);
    return v;
}

// The title is stored as given, blanks included; trimming is left to the code under test, so that
// " Dusk " can be checked to come out as "Dusk".
PostVariant titled(PostVariant v, QString title)
{
    v.title = std::move(title);
    return v;
}

class ArtSitesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own registry from
    // builtinRegistry().
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();

    // Looks the adapter up by id as the registry knows it, then casts it to reach the art-site
    // calls such as site(), planFor() and tagsFor(). The local pointer ends with this call, so the
    // returned reference relies on the fixture's registry to keep the adapter alive.
    const ArtHandoffAdapter& site(const char* id) const
    {
        const auto adapter = registry->byId(QString::fromLatin1(id));
        const auto* art = dynamic_cast<const ArtHandoffAdapter*>(adapter.get());
        EXPECT_NE(art, nullptr) << id;
        return *art;
    }
    // Goes through buildHandoff, which is given no device. Tests that compare the phone and
    // desktop wording call planFor() instead. The result is dereferenced directly, so this is for
    // sites that return a plan.
    HandoffPlan plan(const char* id, const PostVariant& v) const { return *site(id).buildHandoff(v, account(id)); }
    // Builds a hand-off account for the site, for example "kofi:handoff:1" with platform "kofi".
    // No stored account or sign-in is involved.
    ConnectedAccount account(const char* id) const
    {
        ConnectedAccount a;
        a.id = QString::fromLatin1(id) + QStringLiteral(":handoff:1");
        a.platformId = QString::fromLatin1(id);
        a.tier = PlatformTier::handoff;
        return a;
    }
    // Returns the codes in the order validate() reports them, duplicates included. A prefix such
    // as "cara." narrows them to the site's own rules and leaves out the shared ones, which start
    // with "art." or "media."; without a prefix the list holds them all.
    QStringList codes(const char* id, const PostVariant& v, const QString& prefix = {}) const
    {
        QStringList out;
        for (const ValidationIssue& issue : site(id).validate(v, account(id)))
            if (issue.code.startsWith(prefix))
                out.append(issue.code);
        return out;
    }
    // Returns the first issue with exactly this code, or no value when there is none. It hides
    // repeats, so tests that care about number or order use codes().
    std::optional<ValidationIssue> issue(const char* id, const PostVariant& v, const char* code) const
    {
        for (const ValidationIssue& found : site(id).validate(v, account(id)))
            if (found.code == QLatin1StringView(code))
                return found;
        return std::nullopt;
    }
};

struct Identity {
    const char* id;
    const char* name;
    // Also decides the method of a plan that has media: the share sheet with an app, a manual
    // hand-off without one.
    bool hasApp;
    // Stands for two plan fields that must come together: the address the extension opens and the
    // steps left to the person.
    bool extension;
    // Can be empty for a site that has an app, as the Artfol and 500px rows show, so it must not
    // be used to tell whether there is one.
    std::optional<QString> androidPackage;
    // What joins the tags in the text to copy. A space here means that the site reads each word as
    // a tag of its own.
    const char* separator;
    const char* upload;
};

TEST_F(ArtSitesTest, EverySiteIsRegisteredAsAnArtSiteReachedByHandoffOnly)
{
    // Only the sites listed here are checked, so a new site needs its own row.
    const Identity sites[] = {
        { "artfol", "Artfol", true, false, std::nullopt, ", ", "https://www.artfol.app/" },
        { "artstation", "ArtStation", false, true, std::nullopt, ", ",
            "https://www.artstation.com/myartstation/projects/new" },
        { "behance", "Behance", false, true, std::nullopt, ", ", "https://www.behance.net/portfolio/editor" },
        { "cara", "Cara", true, false, QStringLiteral("com.caraproject.app"), ", ", "https://cara.app/" },
        { "fivehundredpx", "500px", true, false, std::nullopt, ", ", "https://500px.com/" },
        { "furaffinity", "Fur Affinity", false, true, std::nullopt, " ", "https://www.furaffinity.net/submit/" },
        { "itaku", "Itaku", false, true, std::nullopt, ", ", "https://itaku.ee/new/image" },
        { "kofi", "Ko-fi", false, false, std::nullopt, ", ", "https://ko-fi.com/" },
        { "newgrounds", "Newgrounds", false, true, std::nullopt, ", ", "https://www.newgrounds.com/projects/art/new" },
        { "pixiv", "pixiv", true, true, QStringLiteral("jp.pxv.android"), ", ",
            "https://www.pixiv.net/illustration/create" },
        { "weasyl", "Weasyl", false, true, std::nullopt, " ", "https://www.weasyl.com/submit/visual" },
    };
    for (const Identity& expected : sites) {
        SCOPED_TRACE(expected.id);
        const ArtHandoffAdapter& adapter = site(expected.id);
        const PlatformDescriptor& d = adapter.descriptor();
        EXPECT_EQ(d.name, QString::fromUtf8(expected.name));
        // The icon key and the documentation path are both derived from the id: "kofi" leads to
        // "docs/platforms/kofi.md". Changing an id therefore moves both.
        EXPECT_EQ(d.iconKey, d.id);
        EXPECT_EQ(d.tiers, PlatformTiers { PlatformTier::handoff });
        EXPECT_EQ(d.defaultTier, PlatformTier::handoff);
        EXPECT_TRUE(d.isArtPlatform());
        EXPECT_EQ(d.docsPath, QStringLiteral("docs/platforms/") + d.id + QStringLiteral(".md"));
        EXPECT_EQ(adapter.site().hasApp, expected.hasApp);
        EXPECT_EQ(adapter.site().browserExtensionFills, expected.extension);
        EXPECT_EQ(adapter.site().androidPackage, expected.androidPackage);
        EXPECT_EQ(adapter.site().tagSeparator, QString::fromLatin1(expected.separator));
        // The post must contain an image. Without media even a site with an app gets a manual
        // hand-off, and the method check below would fail for Cara or pixiv.
        const HandoffPlan p = plan(expected.id, art());
        EXPECT_EQ(p.webUrl, QString::fromLatin1(expected.upload));
        EXPECT_EQ(p.extensionUri.has_value(), expected.extension);
        EXPECT_EQ(p.extensionInstructions.has_value(), expected.extension);
        EXPECT_EQ(p.method, expected.hasApp ? HandoffMethod::shareSheet : HandoffMethod::manual);
        EXPECT_TRUE(adapter.connectIntro()->startsWith(QStringLiteral("**") + d.name
            + QStringLiteral(" works by hand-off.** There is nothing to create or sign in to.\n\n")));
        EXPECT_TRUE(QUrl(d.homepage).scheme() == u"https");
        // Publishing directly is refused by the hand-off-only base.
        EXPECT_EQ(adapter.signInPolicyFor(account(expected.id)).hasConnection, false);
    }
}

TEST_F(ArtSitesTest, APlanNumbersTheOpeningLineAndTheSitesStepsAndOffersWhatToCopy)
{
    // The blanks around text and title must be trimmed, and the empty tag between the two real
    // ones must vanish without leaving a doubled separator.
    PostVariant v = tagged(
        titled(art(QStringLiteral("  Harbour at dusk  "), { png(QStringLiteral("a")), png(QStringLiteral("b")) }),
            QStringLiteral(" Dusk ")),
        { QStringLiteral("harbour"), QString(), QStringLiteral("boats") });
    // Switches on each detail that changes the plan: the maturity adds the checkbox step, and the
    // two flags add one tag each.
    v.artwork = ArtworkDetails { .maturity = ArtworkMaturity::mature, .aiGenerated = true, .disallowAiTraining = true };
    const HandoffPlan p = plan("artstation", v);
    EXPECT_EQ(p.platformId, QStringLiteral("artstation"));
    // The whole text is compared, so this fails on any change of wording, order or numbering.
    // Numbers are given after the steps are chosen: the steps for people run from 1 to 9, while
    // the extension's list below leaves out the copying and runs from 1 to 6.
    EXPECT_EQ(p.instructions,
        QStringLiteral("1. ArtStation's upload page opens (sign in if asked).\n"
                       "2. Click **Save media to Downloads** here, then add the images in the project (MP4 clips as a "
                       "**Video Clip**) (or drag them in).\n"
                       "3. Copy the **Title** into the title field.\n"
                       "4. Paste the description into the description field (it is on the clipboard).\n"
                       "5. Crop the cover thumbnail.\n"
                       "6. Under **Categorization**, choose the **Mediums** and the **Subject Matter**, then the "
                       "**Software Used**.\n"
                       "7. Copy the **Tags** into the tags field (they include NoAI and CreatedWithAI).\n"
                       "8. Tick the **mature content** checkbox. The cover thumbnail must not show mature content.\n"
                       "9. Click **Publish**."));
    EXPECT_EQ(p.copyText, QStringLiteral("Harbour at dusk"));
    // Stops the test here if the count is wrong, since the lines below index into the list. The
    // description is not a snippet: it travels as copyText.
    ASSERT_EQ(p.snippets.size(), 2);
    EXPECT_EQ(p.snippets[0].label, QStringLiteral("Title"));
    EXPECT_EQ(p.snippets[0].text, QStringLiteral("Dusk"));
    // The tags made from the flags stand before the person's own. As surplus tags are dropped from
    // the end, this position keeps them when a post has too many.
    EXPECT_EQ(p.snippets[1].text, QStringLiteral("NoAI, CreatedWithAI, harbour, boats"));
    EXPECT_EQ(p.media.size(), 2);
    EXPECT_EQ(p.note,
        QStringLiteral("ArtStation has no upload API that PELMORA can use, so you upload the work on its website "
                       "yourself; PELMORA prepares the title, description and tags."));
    // The extension does what it can; the person only the steps it cannot.
    EXPECT_EQ(p.extensionInstructions,
        QStringLiteral("1. ArtStation's upload page opens in your browser (sign in if asked).\n"
                       "2. The PELMORA extension adds your files, title, description and tags. Copy anything it misses "
                       "from here.\n"
                       "3. Crop the cover thumbnail.\n"
                       "4. Under **Categorization**, choose the **Mediums** and the **Subject Matter**, then the "
                       "**Software Used**.\n"
                       "5. Tick the **mature content** checkbox. The cover thumbnail must not show mature content.\n"
                       "6. Click **Publish**."));
    // The extension works on the same page that the person would open by hand.
    EXPECT_EQ(p.extensionUri, QUrl(QStringLiteral("https://www.artstation.com/myartstation/projects/new")));
}

TEST_F(ArtSitesTest, ThePlansEdgeCases)
{
    // Without media: the request for artwork, a manual hand-off, no media, and the same step for the extension.
    const HandoffPlan bare = plan("pixiv", art(QStringLiteral("Harbour"), {}));
    // The request takes the place of the step about saving and adding files, as number 2, after
    // the opening line.
    EXPECT_TRUE(
        bare.instructions.contains(QStringLiteral("2. pixiv needs your artwork: add an image in PELMORA first.")));
    // pixiv has an app, yet there is no file to hand to a share sheet, so the method falls back to
    // manual.
    EXPECT_EQ(bare.method, HandoffMethod::manual);
    EXPECT_TRUE(bare.media.isEmpty());
    EXPECT_TRUE(bare.extensionInstructions->contains(
        QStringLiteral("pixiv needs your artwork: add an image in PELMORA first.")));
    // On a phone a site with an app gets the share sheet's wording; a computer only opens the site.
    EXPECT_TRUE(
        site("cara")
            .planFor(art(), HandoffDevice::phone)
            .instructions.startsWith(QStringLiteral(
                "1. On a phone, pick **Cara** in the share sheet. On a computer, Cara opens; sign in if asked.\n")));
    // The wording follows the address as well as the device: pixiv has an upload page to name,
    // while Cara is opened at its start page and the text just says that Cara opens.
    EXPECT_TRUE(site("pixiv")
                    .planFor(art(), HandoffDevice::phone)
                    .instructions.startsWith(QStringLiteral("1. On a phone, pick **pixiv** in the share sheet. On a "
                                                            "computer, pixiv's upload page opens; sign in if asked.")));
    // As Cara opens at its start page, its plan needs an extra step to reach the composer, which
    // moves the files to step 3.
    EXPECT_TRUE(
        site("cara")
            .planFor(art(), HandoffDevice::desktop)
            .instructions.startsWith(QStringLiteral(
                "1. Cara opens (sign in if asked).\n2. Click **Post** to open the composer.\n3. Click **Save")));
    EXPECT_TRUE(site("pixiv")
                    .planFor(art(), HandoffDevice::desktop)
                    .instructions.startsWith(QStringLiteral("1. pixiv's upload page opens (sign in if asked).\n")));
    // Ko-fi also opens at its start page, but it has no app, so the phone sentence does not come
    // up.
    EXPECT_TRUE(plan("kofi", art()).instructions.startsWith(QStringLiteral("1. Ko-fi opens (sign in if asked).\n")));
    // Tags beyond the site's most are dropped from the end.
    QStringList twelve;
    // Makes t1 to t12, two more than Behance takes. The expected result is t1 to t10, so t11 and
    // t12 are the ones dropped.
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("t") + QString::number(i));
    EXPECT_EQ(site("behance").tagsFor(tagged(art(), twelve)), twelve.first(10));
    // The same twelve tags with the AI training opt-out: NoAI comes first and t1 moves to second
    // place.
    PostVariant noAi = tagged(art(), twelve);
    noAi.artwork->disallowAiTraining = true;
    EXPECT_EQ(
        site("artstation").tagsFor(noAi).first(2), (QStringList { QStringLiteral("NoAI"), QStringLiteral("t1") }));
    // An empty description leaves the clipboard and the description step out.
    const HandoffPlan silent = plan("weasyl", art(QStringLiteral("   ")));
    // Three blanks trim to nothing, and that must give no value at all rather than an empty text,
    // so that nothing is put on the clipboard.
    EXPECT_FALSE(silent.copyText.has_value());
    EXPECT_FALSE(silent.instructions.contains(QStringLiteral("Paste the description")));
    // One video among images makes the media "files"; one image stays "image".
    EXPECT_TRUE(plan("itaku", art(QStringLiteral("x"), { png(QStringLiteral("a")), mp4(QStringLiteral("v")) }))
                    .instructions.contains(QStringLiteral("then add the files in the drop zone")));
    // The noun follows the files of the post: one PNG gives "image", while the PNG with a video
    // above gives "files".
    EXPECT_TRUE(plan("kofi", art()).instructions.contains(QStringLiteral("then add the image in the image post")));
    // "On a computer" only where there is an app.
    EXPECT_TRUE(site("fivehundredpx")
                    .planFor(art(), HandoffDevice::phone)
                    .instructions.contains(
                        QStringLiteral("2. Click **Upload** at the top right.\n3. On a computer, click **Save media")));
    // Generated images are not the artwork.
    PostVariant carded = art();
    // The card is marked as generated and has no source, so of the two attachments only the first
    // reaches the plan.
    MediaAttachment card = png(QStringLiteral("card"));
    card.extras.edit().generated = true;
    carded.media.append(card);
    EXPECT_EQ(plan("kofi", carded).media.size(), 1);
    // Space-separated tags on Weasyl and Fur Affinity, commas elsewhere.
    const PostVariant foxes = tagged(art(), { QStringLiteral("fox"), QStringLiteral("forest") });
    // The post has neither a content warning nor a title of its own, so the last snippet is the
    // one with the tags.
    EXPECT_EQ(plan("weasyl", foxes).snippets.last().text, QStringLiteral("fox forest"));
    EXPECT_EQ(plan("furaffinity", foxes).snippets.last().text, QStringLiteral("fox forest"));
    EXPECT_EQ(plan("kofi", foxes).snippets.last().text, QStringLiteral("fox, forest"));
    // Itaku's page follows the files, and its content warning is a snippet of its own, after the tags.
    EXPECT_EQ(plan("itaku", art(QStringLiteral("x"), { png(QStringLiteral("a")), mp4(QStringLiteral("v")) })).webUrl,
        QStringLiteral("https://itaku.ee/new/video"));
    // One image leads to the page ending in "image", as in the identity table, and two lead to
    // "images". A video decides the page even when an image stands beside it.
    EXPECT_EQ(plan("itaku", art(QStringLiteral("x"), { png(QStringLiteral("a")), png(QStringLiteral("b")) })).webUrl,
        QStringLiteral("https://itaku.ee/new/images"));
    // A copy, so that the warning does not reach the shared post. Its blanks are trimmed like
    // those of the title. The step to copy it is in the person's list only; the extension's list
    // does not mention it.
    PostVariant warned = foxes;
    warned.contentWarning = QStringLiteral("  eye strain ");
    const HandoffPlan itaku = plan("itaku", warned);
    EXPECT_EQ(itaku.snippets.last().label, QStringLiteral("Content warning"));
    EXPECT_EQ(itaku.snippets.last().text, QStringLiteral("eye strain"));
    EXPECT_TRUE(
        itaku.instructions.contains(QStringLiteral("Copy the **Content warning** into the content warning field.")));
    EXPECT_FALSE(itaku.extensionInstructions->contains(QStringLiteral("Content warning")));
}

struct Rating {
    const char* site;
    // No value means that the post has no artwork details at all, which differs from general:
    // Newgrounds adds a sentence for general work and none without details.
    std::optional<ArtworkMaturity> maturity;
    // Has an effect only together with a maturity, because without one the artwork details are
    // removed as a whole.
    bool ai;
    const char* step; ///< a step the plan holds
    const char* absent = nullptr; ///< a text it does not hold
};

TEST_F(ArtSitesTest, RatingStepsFollowTheArtworkDetails)
{
    // Some expected texts reach over a line break on purpose. A break right after "answers."
    // proves that no further sentence follows, and "\n7. Set" proves that pixiv's AI step comes
    // directly after the age restriction and has that number. Where a step must stay away, the row
    // names a nearby step that is present and a text that is not.
    const Rating cases[] = {
        { "weasyl", ArtworkMaturity::adult, false, "Set the rating to **Explicit**." },
        { "furaffinity", ArtworkMaturity::adult, false, "Set the rating to **Adult**." },
        { "furaffinity", std::nullopt, false, "Click **Finalize**.", "Set the rating" },
        { "itaku", ArtworkMaturity::mature, false, "Set **Maturity rating** to **Questionable**." },
        { "newgrounds", ArtworkMaturity::general, false, "from your answers. Work for everyone is rated E.\n" },
        { "newgrounds", ArtworkMaturity::adult, false, "from your answers. Explicit work is rated A.\n" },
        { "newgrounds", ArtworkMaturity::mature, false, "from your answers.\n", "is rated" },
        { "newgrounds", std::nullopt, false, "Newgrounds rates the work E, T, M or A from your answers.\n",
            "is rated" },
        { "pixiv", ArtworkMaturity::adult, true,
            "Set **Age restriction** to **R-18** (**R-18G** for grotesque content).\n"
            "7. Set **AI-generated** to **Yes**." },
        { "pixiv", std::nullopt, false, "Click **Post**.", "AI-generated" },
        { "cara", ArtworkMaturity::general, true, "Leave **Add to Portfolio** off" },
        { "cara", ArtworkMaturity::general, false, "Tick **Add to Portfolio**" },
        { "behance", ArtworkMaturity::mature, true,
            "List the AI tools you used under **Tools Used** (Behance asks for "
            "this).\n8. Tick **This project contains adult content**." },
        { "fivehundredpx", ArtworkMaturity::mature, false, "Turn on **NSFW**." },
        { "fivehundredpx", ArtworkMaturity::general, false, "Click **Publish**.", "NSFW" },
    };
    for (const Rating& c : cases) {
        // Several rows share a site, so the expected step is added to the trace to tell them
        // apart.
        SCOPED_TRACE(std::string(c.site) + " " + c.step);
        // Title and tag are there to bring their own steps into the plan. The rows that quote a
        // step number count on exactly this post, so changing it shifts those numbers.
        PostVariant v = tagged(titled(art(), QStringLiteral("Dusk")), { QStringLiteral("harbour") });
        if (c.maturity)
            v = with(v, *c.maturity, c.ai);
        else
            v.artwork.reset();
        const QString steps = plan(c.site, v).instructions;
        EXPECT_TRUE(steps.contains(QString::fromUtf8(c.step))) << steps.toStdString();
        // Only rows that name such a text get the negative check.
        if (c.absent) {
            EXPECT_FALSE(steps.contains(QString::fromUtf8(c.absent))) << steps.toStdString();
        }
    }
}

TEST_F(ArtSitesTest, TheSharedArtworkChecksInTheHandoffsWords)
{
    // "media.required" never reaches the person; the artwork wording takes its place.
    const auto missing = issue("weasyl", art(QStringLiteral("x"), {}), "art.media_required");
    // The message is read through the optional below, so the test has to stop here if there is no
    // issue.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, QStringLiteral("Weasyl needs your artwork: add an image"));
    EXPECT_FALSE(codes("weasyl", art(QStringLiteral("x"), {})).contains(QStringLiteral("media.required")));
    // Itaku takes videos too, so its message offers both kinds, while Weasyl's asks for an image
    // only.
    EXPECT_EQ(issue("itaku", art(QStringLiteral("x"), {}), "art.media_required")->message,
        QStringLiteral("Itaku needs your artwork: add an image or a video"));
    // A video on a site that takes none is not artwork there.
    EXPECT_TRUE(issue("pixiv", art(QStringLiteral("x"), { mp4(QStringLiteral("v")) }), "art.media_required"));
    // Keeps its image, so the lack of artwork details is the one thing that differs from the base
    // post.
    PostVariant plain = art();
    plain.artwork.reset();
    const auto notArt = issue("cara", plain, "art.not_artwork");
    ASSERT_TRUE(notArt);
    // The code is the same as in the general artwork rules, but the hand-off sites use their own
    // sentence and point to the "artwork" field instead of "account".
    EXPECT_EQ(notArt->message, QStringLiteral("Cara only takes artwork. Turn on Artwork under Post to."));
    EXPECT_EQ(notArt->field, QStringLiteral("artwork"));
    // Without artwork details Artfol and Cara add nothing of their own.
    plain.artwork.reset();
    // The prefix matters: the shared finding about a post that is not artwork has an "art." code
    // and is not counted here.
    EXPECT_TRUE(codes("artfol", plain, QStringLiteral("artfol.")).isEmpty());
}

// One row: a complete post and the findings that its site adds on top of the shared rules. An
// empty list says that the site itself has no complaint, not that the post passes without any.
struct SiteRule {
    const char* site;
    PostVariant post;
    QStringList codes; ///< the site's own codes, in order
    const char* message = nullptr; ///< the first one's message, when checked
};

TEST_F(ArtSitesTest, EachSitesOwnRules)
{
    // Exactly the five tags that Itaku asks for. Rows about its other rules use them so that
    // "itaku.tags" does not join the expected codes.
    const QStringList five = { QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3"), QStringLiteral("d4"),
        QStringLiteral("e5") };
    // At 31 characters the warning is one over Itaku's limit of 30, and the five tags keep it the
    // only finding.
    PostVariant longWarning = tagged(art(), five);
    longWarning.contentWarning = QString(31, u'w');
    // Makes 130 keywords of three letters. Joined with single spaces they take 130 * 3 + 129 = 519
    // characters, above Fur Affinity's 500, and there are more than enough of them to satisfy its
    // minimum.
    QStringList many;
    for (int i = 0; i < 130; ++i)
        many.append(QStringLiteral("tag"));
    // The codes must come in the order the site reports them. On ArtStation, 400 x 800 fails
    // because one side equal to the limit is enough, and 10000 x 500 fails in the same way at the
    // upper end. Itaku reports "itaku.image_size" once even for two large images. Its batch rule
    // needs more than one image: two of 140 MB break it, a single one of 300 MB does not. For
    // pixiv, seven images of 30 MB make 210 MB, over its 200 MB, though no single image is
    // reported.
    const SiteRule cases[] = {
        // ArtStation: the size bounds are exclusive; an image without a size passes.
        { "artstation", art(QStringLiteral("x"), { sized(QStringLiteral("wide"), 400, 800) }),
            { QStringLiteral("artstation.image_too_small") },
            "wide.bin is 400 x 800; ArtStation needs images larger than 400 x 400 pixels" },
        { "artstation", art(QStringLiteral("x"), { sized(QStringLiteral("ok"), 401, 401), png(QStringLiteral("n")) }),
            {} },
        { "artstation", art(QStringLiteral("x"), { sized(QStringLiteral("big"), 10000, 500) }),
            { QStringLiteral("artstation.image_too_large") },
            "big.bin is 10000 x 500; ArtStation takes images smaller than 10,000 x 10,000 pixels" },
        { "artstation", with(art(QStringLiteral("x"), { mp4(QStringLiteral("v"), 26 * mib) }), ArtworkMaturity::adult),
            { QStringLiteral("artstation.video_size"), QStringLiteral("artstation.mature") } },
        // Behance's cover: one GIF and a small JPEG warn about the size only; an unsized JPEG about neither.
        { "behance",
            art(QStringLiteral("x"),
                { file(QStringLiteral("g"), QStringLiteral("image/gif")),
                    sized(QStringLiteral("j"), 300, 300, QStringLiteral("image/jpeg")) }),
            { QStringLiteral("behance.cover_size") } },
        { "behance",
            [] {
                // Built from png() with the types changed afterwards, so neither file has
                // dimensions. The JPEG can serve as the cover, which rules out the GIF warning,
                // and as its size is unknown there is no size warning either.
                PostVariant v = art(QStringLiteral("x"), { png(QStringLiteral("g")), png(QStringLiteral("j")) });
                v.media[0].mimeType = QStringLiteral("image/gif");
                v.media[1].mimeType = QStringLiteral("image/jpeg");
                return v;
            }(),
            {} },
        { "behance",
            [] {
                // Here the GIF is the only file, so no still image is left for the cover and the
                // GIF warning appears. It comes after the findings about adult content and AI
                // tools.
                PostVariant v = art(QStringLiteral("x"), { png(QStringLiteral("g")) });
                v.media[0].mimeType = QStringLiteral("image/gif");
                return with(v, ArtworkMaturity::mature, true);
            }(),
            { QStringLiteral("behance.adult_content"), QStringLiteral("behance.ai_tools"),
                QStringLiteral("behance.cover_gif") },
            "Tick \"This project contains adult content\" on Behance" },
        { "cara", with(art(), ArtworkMaturity::adult, true),
            { QStringLiteral("cara.adult"), QStringLiteral("cara.ai") } },
        { "cara", with(art(), ArtworkMaturity::mature), { QStringLiteral("cara.mature") } },
        { "artfol", with(art(), ArtworkMaturity::adult, true),
            { QStringLiteral("artfol.ai"), QStringLiteral("artfol.adult") } },
        { "fivehundredpx", with(art(), ArtworkMaturity::mature), { QStringLiteral("fivehundredpx.nsfw") } },
        // Fur Affinity: only two of "ab", "cat" and "fox" are long enough.
        { "furaffinity", tagged(art(), { QStringLiteral("ab"), QStringLiteral("cat"), QStringLiteral("fox") }),
            { QStringLiteral("furaffinity.keywords") } },
        { "furaffinity", with(tagged(art(), many), ArtworkMaturity::general, true),
            { QStringLiteral("furaffinity.keywords_length"), QStringLiteral("furaffinity.ai") },
            "The keywords are 519 characters; Fur Affinity takes 500" },
        // Itaku: two images of 140 MB warn twice; one of 300 MB once; twenty of 9 MB not at all.
        { "itaku",
            tagged(
                art(QStringLiteral("x"), { png(QStringLiteral("a"), 140 * mib), png(QStringLiteral("b"), 140 * mib) }),
                five),
            { QStringLiteral("itaku.image_size"), QStringLiteral("itaku.batch_size") } },
        { "itaku", tagged(art(QStringLiteral("x"), { png(QStringLiteral("a"), 300 * mib) }), five),
            { QStringLiteral("itaku.image_size") } },
        { "itaku", tagged(art(QStringLiteral("x"), MediaList(20, png(QStringLiteral("n"), 9 * mib))), five), {} },
        { "itaku", art(), { QStringLiteral("itaku.tags") }, "Itaku needs at least 5 tags (0 given)" },
        { "itaku", longWarning, { QStringLiteral("itaku.content_warning") },
            "Itaku content warnings are up to 30 characters (31 given)" },
        { "itaku",
            with(tagged(art(QStringLiteral("x"), { mp4(QStringLiteral("v"), 251 * mib) }), five),
                ArtworkMaturity::general, true),
            { QStringLiteral("itaku.video_size"), QStringLiteral("itaku.ai") } },
        { "kofi", with(art(QStringLiteral("x"), { png(QStringLiteral("a"), 26 * mib) }), ArtworkMaturity::adult),
            { QStringLiteral("kofi.image_size"), QStringLiteral("kofi.adult") } },
        { "newgrounds", with(art(), ArtworkMaturity::general, true), { QStringLiteral("newgrounds.ai") } },
        { "pixiv", tagged(art(), { QString(31, u'x'), QStringLiteral("ok") }), { QStringLiteral("pixiv.tag_too_long") },
            "pixiv tags are up to 30 characters: #xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" },
        { "pixiv",
            art(QStringLiteral("x"),
                { png(QStringLiteral("a"), 30 * mib), png(QStringLiteral("b"), 30 * mib),
                    png(QStringLiteral("c"), 30 * mib), png(QStringLiteral("d"), 30 * mib),
                    png(QStringLiteral("e"), 30 * mib), png(QStringLiteral("f"), 30 * mib),
                    png(QStringLiteral("g"), 30 * mib) }),
            { QStringLiteral("pixiv.post_too_large") },
            "The images are 210.0 MB together; pixiv takes up to 200 MB per post" },
        { "weasyl", tagged(art(), { QStringLiteral("fox") }), { QStringLiteral("weasyl.tags") },
            "Weasyl needs at least 2 tags (1 given)" },
    };
    for (const SiteRule& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + c.codes.join(u',').toStdString());
        // The dot belongs to the prefix: it ends the site's name, so that only codes of the form
        // "itaku.something" match.
        const QString prefix = QString::fromLatin1(c.site) + u'.';
        EXPECT_EQ(codes(c.site, c.post, prefix), c.codes);
        // A row that gives a message must expect at least one code, because the message is looked
        // up by the first one.
        if (c.message) {
            // The temporary byte array behind constData() lives until the end of the full
            // expression, which is long enough for the lookup.
            EXPECT_EQ(
                issue(c.site, c.post, c.codes.first().toLatin1().constData())->message, QString::fromUtf8(c.message));
        }
    }
}

TEST_F(ArtSitesTest, MegabytesHaveOneDecimal)
{
    // 250 MB is 262144000 bytes in units of 1048576, so one byte more still reads 250.0. Below,
    // 1572864 bytes are one and a half units, and zero keeps its decimal.
    EXPECT_EQ(megabytes(262144001), QStringLiteral("250.0 MB"));
    EXPECT_EQ(megabytes(1572864), QStringLiteral("1.5 MB"));
    EXPECT_EQ(megabytes(0), QStringLiteral("0.0 MB"));
}

TEST_F(ArtSitesTest, BehanceFitsPhotosUnder32Megapixels)
{
    // The bound counts pixels in decimal millions, unlike the byte sizes, which use binary units.
    // For example, 8000 x 4000 is exactly 32000000.
    EXPECT_EQ(site("behance").photoFit(account("behance"), art()).maxPixels, 32000000);
    // A site without such a bound leaves the value empty, which is not the same as a bound of zero
    // pixels.
    EXPECT_FALSE(site("kofi").photoFit(account("kofi"), art()).maxPixels.has_value());
}

} // namespace
} // namespace pelmora
