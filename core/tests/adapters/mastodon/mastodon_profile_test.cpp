/*
 * Exercises the parts of the Mastodon adapter that need no server: reading typed addresses,
 * building an instance profile, deriving a descriptor from it, checking posts and photos against
 * it, and planning hand-offs. A profile comes from an instance document, from stored config or is
 * filled in by hand. The validation and hand-off tests mostly write a small profile into an
 * account's config with toConfig(), so the adapter has to read its limits back from there.
 * validateAt() gets the current time as an argument, which keeps the schedule cases independent of
 * the real clock.
 */
#include "adapters/mastodon/mastodon_adapter.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

// GoogleTest looks this up through the argument's namespace, so it has to stay in the global one,
// where QString lives. Moved into pelmora it would no longer be found, and a failed comparison
// would not print the string as readable text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelmora {
namespace {

using namespace std::chrono_literals;

Json fixture(const QString& name, const QString& base = QStringLiteral("https://social.example"))
{
    // PELMORA_MASTODON_FIXTURES must expand to a plain string literal, as it is joined with the
    // slash at compile time.
    QFile file(QStringLiteral(PELMORA_MASTODON_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray text = file.readAll();
    text.replace("{{base}}", base.toUtf8());
    text.replace("{{host}}", QUrl(base).host().toUtf8());
    return Json::parse(text.toStdString());
}

TEST(MastodonInstance, NormalisingTypedAddresses)
{
    // In these rows plain http survives only for localhost and a name under it; dev.test,
    // dev.local:3000 and social.example are raised to https, with any port kept. A refusal quotes
    // the text exactly as typed, outer spaces included, while input of nothing but spaces gets a
    // request for an address instead.
    struct Case {
        const char* typed;
        const char* base; // empty: refused
        const char* message;
    } cases[] = {
        { "@you@Social.Example", "https://social.example", "" },
        { "you@social.example", "https://social.example", "" },
        { "  SOCIAL.example  ", "https://social.example", "" },
        { "https://social.example/about?x=1#top", "https://social.example", "" },
        { "http://localhost:3000", "http://localhost:3000", "" },
        { "http://dev.localhost", "http://dev.localhost", "" },
        { "http://dev.test", "https://dev.test", "" },
        { "http://dev.local:3000", "https://dev.local:3000", "" },
        { "http://social.example", "https://social.example", "" },
        { "https://social.example:8443/", "https://social.example:8443", "" },
        { "ftp://social.example", "", "\"ftp://social.example\" does not look like a server address" },
        { " https:// ", "", "\" https:// \" does not look like a server address" },
        { "   ", "", "Enter the address of your server, e.g. https://mastodon.social" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (*c.base) {
            // Comparing the full text of the URL also proves that nothing is left over: a trailing
            // slash, path, query or fragment that survived would make the strings differ.
            EXPECT_EQ(MastodonInstanceProfile::normalizeInstance(QString::fromUtf8(c.typed)).toString(),
                QString::fromUtf8(c.base));
            continue;
        }
        try {
            MastodonInstanceProfile::normalizeInstance(QString::fromUtf8(c.typed));
            // Reached only if nothing was thrown; without it an address that should be refused
            // could pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

TEST(MastodonInstance, ReadingInstanceDocuments)
{
    // The address given as second argument fills in what a document leaves out. The inline
    // document further down names no domain, for example, and still ends up with social.example.
    const auto v2 = MastodonInstanceProfile::fromInstanceJson(
        fixture(QStringLiteral("instance_v2.json")), QStringLiteral("https://social.example"));
    EXPECT_EQ(v2.domain, u"social.example");
    EXPECT_EQ(v2.software, u"mastodon");
    EXPECT_EQ(v2.softwareVersion, u"4.3.2");
    EXPECT_EQ(v2.maxCharacters, 500);
    EXPECT_EQ(v2.maxMediaAttachments, 4);
    EXPECT_EQ(v2.videoSizeLimit, 103809024);
    EXPECT_EQ(v2.imageMatrixLimit, 33177600);
    EXPECT_EQ(v2.descriptionLimit, 1500);
    EXPECT_EQ(v2.apiVersion, 2);
    // Every listed sound type that has a canonical form, once each.
    EXPECT_EQ(v2.audioMimeTypes(),
        (QSet<QString> { QStringLiteral("audio/wav"), QStringLiteral("audio/ogg"), QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/flac"), QStringLiteral("audio/mp4") }));

    const auto pleroma = MastodonInstanceProfile::fromInstanceJson(
        fixture(QStringLiteral("instance_v1_pleroma.json")), QStringLiteral("https://social.example"));
    EXPECT_EQ(pleroma.domain, u"social.example"); // from "uri" with a scheme
    EXPECT_EQ(pleroma.software, u"pleroma");
    EXPECT_EQ(pleroma.softwareVersion, u"2.5.0");
    EXPECT_EQ(pleroma.maxCharacters, 5000);
    EXPECT_EQ(pleroma.imageSizeLimit, 16000000); // "upload_limit" sets both
    EXPECT_EQ(pleroma.videoSizeLimit, 16000000);
    // nullopt is not the same as an empty set: here it is unknown which sound types the server
    // takes, rather than known that it takes none.
    EXPECT_EQ(pleroma.audioMimeTypes(), std::nullopt);

    const auto gts = MastodonInstanceProfile::fromInstanceJson(
        fixture(QStringLiteral("instance_v1_gotosocial.json")), QStringLiteral("https://social.example"));
    EXPECT_EQ(gts.software, u"gotosocial");
    EXPECT_EQ(gts.softwareVersion, u"0.17.3+git-ccf0d32");
    // The profile stores the software name in lower case, and the label restores its usual
    // spelling. The version is carried over whole, with its build suffix.
    EXPECT_EQ(gts.softwareLabel(), u"GoToSocial 0.17.3+git-ccf0d32");
    // The version is 0.17.3, and 0.20 is the first one taken to hold scheduled posts.
    EXPECT_FALSE(gts.supportsScheduling());
    EXPECT_EQ(gts.charactersReservedPerUrl, 25);
    // Types listed, no sound among them: no sound files, and sound goes as a video.
    const auto d = mastodonDescriptorFor(gts);
    EXPECT_EQ(d.media.maxAudios, 0);
    EXPECT_TRUE(d.media.audioAsVideo);
    EXPECT_EQ(d.name, u"Mastodon (GoToSocial 0.17.3+git-ccf0d32)");

    // The configured place wins over the older top-level one; values of the wrong type are absent.
    const auto mixed = MastodonInstanceProfile::fromInstanceJson(
        Json::parse(R"({"configuration":{"statuses":{"max_characters":5000}},"max_toot_chars":500,
                        "max_media_attachments":"6","description_limit":[1],"api_versions":"2"})"),
        QStringLiteral("https://social.example"));
    EXPECT_EQ(mixed.maxCharacters, 5000);
    // A number written as text is still a number, so "6" gives 6. The values that count as absent
    // are the array for description_limit and the bare string for api_versions.
    EXPECT_EQ(mixed.maxMediaAttachments, 6);
    EXPECT_EQ(mixed.descriptionLimit, std::nullopt);
    EXPECT_EQ(mixed.apiVersion, std::nullopt);
    EXPECT_EQ(mixed.domain, u"social.example");
    // A Mastodon version with a GoToSocial source is GoToSocial.
    const auto sourced = MastodonInstanceProfile::fromInstanceJson(
        Json::parse(R"({"version":"4.3.0","source_url":"https://codeberg.org/superseriousbusiness/GoToSocial"})"),
        QStringLiteral("https://x.example"));
    EXPECT_EQ(sourced.software, u"gotosocial");
    // Recognising the server by its source address changes the software only; the version stays as
    // the document states it.
    EXPECT_EQ(sourced.softwareVersion, u"4.3.0");
}

TEST(MastodonInstance, ConfigRoundTripAndLenientReading)
{
    auto p = MastodonInstanceProfile::fromInstanceJson(
        fixture(QStringLiteral("instance_v2.json")), QStringLiteral("https://social.example"));
    // Whole profiles are compared, so a field that the document fills but toConfig() or
    // fromConfig() loses shows up here.
    EXPECT_EQ(MastodonInstanceProfile::fromConfig(p.toConfig()), p);
    // Reading is lenient value by value: 5000.9 is cut to 5000, "123" is taken as 123, "12x" is
    // dropped altogether rather than read as 12, and the 3 in the type list is skipped while the
    // string beside it stays. The missing domain comes from the host of the instance address, and
    // the missing software falls back to mastodon.
    const auto read = MastodonInstanceProfile::fromConfig(
        Json::parse(R"({"instance":"https://a.example","maxCharacters":5000.9,"imageSizeLimit":"123",
                        "videoSizeLimit":"12x","supportedMimeTypes":["image/png",3]})"));
    EXPECT_EQ(read.domain, u"a.example");
    EXPECT_EQ(read.software, u"mastodon");
    EXPECT_EQ(read.maxCharacters, 5000);
    EXPECT_EQ(read.imageSizeLimit, 123);
    EXPECT_EQ(read.videoSizeLimit, std::nullopt);
    EXPECT_EQ(read.supportedMimeTypes, QStringList { QStringLiteral("image/png") });
    // Limits that are not set are left out of the config instead of being written as null or 0, so
    // that reading it back finds them unset again.
    const Json minimal = MastodonInstanceProfile {}.toConfig();
    EXPECT_EQ(minimal, Json::parse(R"({"instance":"","domain":"","software":"mastodon"})"));
    // Passing no version keeps the one the profile has, here 4.3.2 from the fixture; passing one
    // replaces it.
    EXPECT_EQ(p.withSoftware(QStringLiteral("akkoma"), std::nullopt).softwareVersion, u"4.3.2");
    EXPECT_EQ(p.withSoftware(QStringLiteral("akkoma"), QStringLiteral("3.1")).softwareLabel(), u"Akkoma 3.1");
}

TEST(MastodonInstance, GoToSocialHoldsSchedulesFrom020)
{
    // The parts of a version are compared as numbers: 0.3 is older than 0.20 because 3 is less
    // than 20, though as text it would sort after it. A leading v is skipped, a release candidate
    // counts as its release, and text without a readable version counts as too old.
    const struct {
        const char* version;
        bool holds;
    } cases[] = { { "0.19.9", false }, { "0.20.0", true }, { "0.20", true }, { "v0.21", true }, { "0.20.0-rc1", true },
        { "1.0", true }, { "0.3", false }, { "", false }, { "abc", false } };
    for (const auto& c : cases)
        EXPECT_EQ(mastodonVersionAtLeast020(QString::fromUtf8(c.version)), c.holds) << c.version;
    // An unknown version gets the cautious answer, the same as an unreadable one.
    EXPECT_FALSE(mastodonVersionAtLeast020(std::nullopt));
}

TEST(MastodonDescriptor, DefaultsAndPixelfed)
{
    // The descriptor without a profile holds the defaults. Here a post may carry one sound file as
    // sound, unlike the GoToSocial profile above, where maxAudios is 0 and sound goes as a video.
    const auto& d = mastodonDescriptor();
    EXPECT_EQ(d.name, u"Mastodon");
    EXPECT_EQ(d.text.limit, 500);
    EXPECT_EQ(d.text.urlWeight, 23);
    EXPECT_EQ(d.media.maxImages, 4);
    EXPECT_EQ(d.media.videoMaxBytes, 103809024);
    EXPECT_EQ(d.media.maxAudios, 1);
    EXPECT_FALSE(d.media.audioAsVideo);
    EXPECT_TRUE(d.holdsSchedules);
    EXPECT_EQ(d.quotaRules.size(), 2);

    // Just the address and the software are set, so the differences below follow from the software
    // name and not from limits a server has reported.
    MastodonInstanceProfile pixelfed;
    pixelfed.instance = QStringLiteral("https://pix.example");
    pixelfed.software = QStringLiteral("pixelfed");
    EXPECT_EQ(pixelfed.spoilerTextMax(), 140);
    EXPECT_FALSE(pixelfed.supportsDirectVisibility());
    const auto p = mastodonDescriptorFor(pixelfed);
    EXPECT_TRUE(p.media.requiresMedia);
    EXPECT_TRUE(p.media.videoTypes.isEmpty());
    EXPECT_TRUE(p.media.audioTypes.isEmpty());
    EXPECT_EQ(p.media.maxAudios, 0);
    // Sending sound as a video is no way out here, since this descriptor has no video types
    // either.
    EXPECT_FALSE(p.media.audioAsVideo);
    EXPECT_FALSE(p.media.mediaInLaterParts);
    EXPECT_FALSE(p.holdsSchedules);
    EXPECT_EQ(pixelfed.schedulingUnsupportedReason(), u"Pixelfed cannot hold scheduled posts");
}

// ---- validation ----

ConnectedAccount accountOn(const QString& software, std::optional<std::int64_t> limit = std::nullopt,
    PlatformTier tier = PlatformTier::openApi)
{
    // The profile goes through toConfig(), so the adapter meets it in the form of a stored account
    // and not as an object handed over directly.
    MastodonInstanceProfile p;
    p.instance = QStringLiteral("https://social.example");
    p.domain = QStringLiteral("social.example");
    p.software = software;
    // Without a limit the default of 500 characters applies, as the 510/500 message below shows.
    p.maxCharacters = limit;
    // The pixel limit and the alt-text limit of 10 characters are low enough for the media test to
    // exceed both with one photo.
    p.imageMatrixLimit = 16777216;
    p.descriptionLimit = 10;
    ConnectedAccount a;
    a.id = QStringLiteral("a1");
    a.platformId = QStringLiteral("mastodon");
    a.tier = tier;
    a.config = p.toConfig();
    return a;
}

/// The codes of the issues, without the generic alt-text reminder.
QStringList codes(const ValidationIssues& issues)
{
    // The order of the issues is kept, because callers compare whole lists. Positions in the
    // result can differ from those in the issues themselves, as reminders are skipped.
    QStringList out;
    for (const auto& i : issues)
        if (i.code != u"media.no_alt")
            out << i.code;
    return out;
}

// The server's own limits, read from its instance document, are what its photos are fitted to; a photo
// the fit leaves alone passes the server's pixel check, and one the check refuses is one the fit changes.
TEST(MastodonPhotoFit, TheServersOwnLimitsFromItsInstanceDocument)
{
    // maxPixels is one more than the limit the server states, so 4000000 in the document becomes
    // 4000001 here; the loop subtracts that one again to get back to the limit.
    struct Row {
        const char* name;
        Json media;
        std::optional<std::int64_t> maxBytes;
        std::optional<std::int64_t> maxPixels;
    };
    // Held as a value of its own, because the document returned by fixture() is a temporary that
    // is gone after this statement.
    const Json recorded = fixture(QStringLiteral("instance_v2.json"))["configuration"]["media_attachments"];
    // A document without a size limit falls back to 16777216 bytes, but one without a pixel limit
    // leaves the pixels unbounded. A pixel limit of 0 is treated as no limit, not as one that
    // would refuse every photo.
    const Row rows[] = {
        { "recorded mastodon.social", recorded, 16'777'216, 33'177'601 },
        { "a small server", { { "image_size_limit", 2'000'000 }, { "image_matrix_limit", 4'000'000 } }, 2'000'000,
            4'000'001 },
        { "no limits said", Json::object(), 16'777'216, std::nullopt },
        { "a pixel limit of nothing", { { "image_matrix_limit", 0 } }, 16'777'216, std::nullopt },
    };
    MastodonAdapter adapter;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json document = fixture(QStringLiteral("instance_v2.json"));
        // Only the media limits are swapped; the rest of the recorded document stays, so the rows
        // differ in nothing else.
        document["configuration"]["media_attachments"] = row.media;
        const MastodonInstanceProfile profile
            = MastodonInstanceProfile::fromInstanceJson(document, QStringLiteral("https://social.example"));
        ConnectedAccount account;
        account.id = QStringLiteral("a1");
        account.platformId = QStringLiteral("mastodon");
        account.tier = PlatformTier::openApi;
        account.config = profile.toConfig();
        const PhotoFit fit = adapter.photoFit(account, PostVariant {});
        EXPECT_EQ(fit.label, u"Mastodon");
        EXPECT_EQ(fit.maxBytes, row.maxBytes);
        EXPECT_EQ(fit.maxPixels, row.maxPixels);
        if (!row.maxPixels)
            continue;
        // Exactly the server's limit passes both; one pixel row more is refused and fitted.
        const std::int64_t limit = *row.maxPixels - 1;
        // The width is fixed at 1000, so each step in height is 1000 pixels. For a limit of
        // 4000000 the heights are 4000, exactly at the limit, and 4001. For 33177600 they are
        // 33177, which gives 33177000 and passes, and 33178, which gives 33178000 and is refused.
        for (const std::int64_t height : { limit / 1000, limit / 1000 + 1 }) {
            MediaAttachment photo;
            photo.id = QStringLiteral("p");
            photo.mimeType = QStringLiteral("image/jpeg");
            photo.altText = QStringLiteral("a field");
            // Far below each row's byte limit, so that only the pixel count can give the fit
            // something to change.
            photo.sizeBytes = 1000;
            photo.width = 1000;
            photo.height = static_cast<int>(height);
            PostVariant variant;
            variant.text = QStringLiteral("a photo");
            variant.media = { photo };
            const bool refused
                = codes(adapter.validate(variant, account)).contains(QStringLiteral("media.too_many_pixels"));
            // The two sides are worked out separately, by validation and by the photo fit. If they
            // disagreed, a photo could be refused without being fitted, or fitted for no reason.
            EXPECT_EQ(refused, !fit.problemsOf(photo).isEmpty()) << height;
            EXPECT_EQ(refused, 1000 * height > limit) << height;
        }
    }
}

TEST(MastodonValidation, ServerRulesBeyondTheGenericCheck)
{
    MastodonAdapter adapter;
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    PostVariant v;
    v.postId = QStringLiteral("p");
    // The text of 490 characters and the warning of 20 are each within 500; only the sum of 510 is
    // over.
    v.text = QString(490, u'a');
    v.contentWarning = QString(20, u'w');
    auto issues = adapter.validateAt(v, accountOn(QStringLiteral("mastodon")), now);
    // ASSERT stops the test on a mismatch, so issues[0] is not read from an empty list.
    ASSERT_EQ(codes(issues), QStringList { QStringLiteral("text.too_long_with_cw") });
    EXPECT_EQ(issues[0].message,
        u"The post plus its content warning is 510/500 characters (the warning counts toward the limit)");
    // Already too long by itself: no second issue for the warning.
    v.text = QString(501, u'a');
    EXPECT_FALSE(codes(adapter.validateAt(v, accountOn(QStringLiteral("mastodon")), now))
                     .contains(QStringLiteral("text.too_long_with_cw")));
    // A thread names its part.
    v.text = QStringLiteral("short");
    // The warning is counted with each part separately: the first comes to 25 characters, the
    // second to 510, so only the second is named.
    v.threadParts = { QStringLiteral("short"), QString(490, u'b') };
    issues = adapter.validateAt(v, accountOn(QStringLiteral("mastodon")), now);
    ASSERT_EQ(codes(issues), QStringList { QStringLiteral("text.too_long_with_cw") });
    EXPECT_TRUE(issues[0].message.startsWith(u"Part 2 plus"));

    PostVariant pix;
    pix.postId = QStringLiteral("p");
    pix.text = QStringLiteral("hi");
    pix.contentWarning = QString(141, u'w');
    pix.visibility = Visibility::private_;
    pix.media = { MediaAttachment { .id = QStringLiteral("m"),
        .path = QStringLiteral("/m.jpg"),
        .mimeType = QStringLiteral("image/jpeg"),
        .sizeBytes = 10 } };
    // The limit of 5000 keeps the total length out of the way; the warning is over Pixelfed's own
    // maximum of 140 by one character.
    issues = adapter.validateAt(pix, accountOn(QStringLiteral("pixelfed"), 5000), now);
    EXPECT_TRUE(codes(issues).contains(QStringLiteral("cw.too_long")));
    EXPECT_TRUE(codes(issues).contains(QStringLiteral("visibility.unsupported")));
    // The loop checks the wording only if the issue is there; it is the contains() check above
    // that fails when it is missing.
    for (const auto& i : issues) {
        if (i.code == u"cw.too_long") {
            EXPECT_EQ(i.message, u"The content warning is 141/140 characters on Pixelfed");
        }
    }
    // Visibility::private_ stands for a direct post. Pixelfed does not offer that, while the same
    // post on Mastodon raises no objection.
    pix.contentWarning.reset();
    EXPECT_FALSE(codes(adapter.validateAt(pix, accountOn(QStringLiteral("mastodon")), now))
                     .contains(QStringLiteral("visibility.unsupported")));

    PostVariant media;
    media.postId = QStringLiteral("p");
    media.text = QStringLiteral("pixels");
    // At 5000 by 4000 this photo has 20000000 pixels against a limit of 16777216, and its alt text
    // has 15 characters against 10.
    MediaAttachment big { .id = QStringLiteral("big"),
        .path = QStringLiteral("/big.jpg"),
        .mimeType = QStringLiteral("image/jpeg"),
        .sizeBytes = 10,
        .width = 5000,
        .height = 4000,
        .altText = QStringLiteral("a long alt text"),
        .fileName = QStringLiteral("big.jpg") };
    // With 81000000 pixels this is far over the limit too, yet it adds no code to the list: the
    // pixel check does not apply to GIFs. Its missing alt text is filtered out by codes().
    MediaAttachment gif { .id = QStringLiteral("gif"),
        .path = QStringLiteral("/g.gif"),
        .mimeType = QStringLiteral("image/gif"),
        .sizeBytes = 10,
        .width = 9000,
        .height = 9000 };
    media.media = { big, gif };
    issues = adapter.validateAt(media, accountOn(QStringLiteral("mastodon")), now);
    EXPECT_EQ(
        codes(issues), (QStringList { QStringLiteral("media.alt_too_long"), QStringLiteral("media.too_many_pixels") }));
    EXPECT_EQ(issues.last().message, u"big.jpg is 5000x4000; this server accepts at most 16777216 pixels");
}

TEST(MastodonValidation, ServerSideSchedules)
{
    MastodonAdapter adapter;
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    // A time exactly 300 seconds ahead is still too soon, 600 is enough. A time already past
    // raises nothing, because such a post simply goes out now. GoToSocial is refused here because
    // accountOn() sets no version, and an unknown version does not count as 0.20.
    const struct {
        const char* software;
        std::chrono::seconds ahead;
        bool thread;
        const char* code; // empty: none
    } cases[] = {
        { "mastodon", 300s, false, "schedule.too_soon" },
        { "mastodon", 600s, false, "" },
        { "mastodon", 600s, true, "schedule.thread" },
        { "mitra", 600s, false, "schedule.unsupported" },
        { "mastodon", -60s, false, "" },
        { "gotosocial", 3600s, false, "schedule.unsupported" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.software) + " " + std::to_string(c.ahead.count()));
        PostVariant v;
        v.postId = QStringLiteral("p");
        v.text = QStringLiteral("later");
        if (c.thread)
            v.threadParts = { QStringLiteral("later"), QStringLiteral("and more") };
        v.scheduledAt = now + c.ahead;
        const auto issues = adapter.validateAt(v, accountOn(QString::fromUtf8(c.software)), now);
        // The whole list is compared, so a second issue beside the expected one fails the case as
        // well.
        EXPECT_EQ(codes(issues), *c.code ? QStringList { QString::fromUtf8(c.code) } : QStringList {});
        if (QString::fromUtf8(c.code) == u"schedule.unsupported" && QString::fromUtf8(c.software) == u"mitra") {
            EXPECT_TRUE(issues[0].message.startsWith(u"Mitra cannot hold scheduled posts"));
        }
    }
    // Hand-off accounts: notes, never schedule checks.
    PostVariant v;
    v.postId = QStringLiteral("p");
    v.text = QStringLiteral("hi");
    // One minute ahead, on a server without schedules, would be reported for an openApi account; a
    // hand-off account gets no schedule code.
    v.scheduledAt = now + 60s;
    v.media = { MediaAttachment { .id = QStringLiteral("a"),
                    .path = QStringLiteral("/a.jpg"),
                    .mimeType = QStringLiteral("image/jpeg"),
                    .sizeBytes = 1 },
        MediaAttachment { .id = QStringLiteral("b"),
            .path = QStringLiteral("/b.jpg"),
            .mimeType = QStringLiteral("image/jpeg"),
            .sizeBytes = 1 } };
    const auto issues
        = adapter.validateAt(v, accountOn(QStringLiteral("gotosocial"), 5000, PlatformTier::handoff), now);
    EXPECT_EQ(
        codes(issues), (QStringList { QStringLiteral("handoff.no_share_page"), QStringLiteral("handoff.media") }));
    // Counted from the end, because the reminders about the photos' missing alt text, which
    // codes() hides, can stand before these two notes.
    EXPECT_EQ(
        issues[issues.size() - 2].message, u"GoToSocial has no share page; the text will be copied for you to paste");
}

// ---- hand-off ----

TEST(MastodonHandoff, PlansByServerAndPost)
{
    // The same call yields three methods below: webIntent for a text post on Mastodon, manual for
    // GoToSocial, which has no share page, and shareSheet for a thread with a photo.
    MastodonAdapter adapter;
    PostVariant v;
    v.postId = QStringLiteral("p");
    v.text = QStringLiteral("Hello & welcome");
    auto plan = adapter.buildHandoff(v, accountOn(QStringLiteral("mastodon"), std::nullopt, PlatformTier::handoff));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    // The fully encoded form shows that the ampersand in the text is sent as %26; left bare it
    // would end the text and begin another query parameter.
    EXPECT_EQ(
        plan->composeUri->toString(QUrl::FullyEncoded), u"https://social.example/share?text=Hello%20%26%20welcome");
    EXPECT_EQ(plan->instructions,
        u"1. PELMORA opens the composer on social.example with your text filled in (sign in there if asked).\n"
        "2. Check the text.\n3. Press **Publish**.");
    EXPECT_EQ(plan->extensionUri, plan->composeUri);
    EXPECT_EQ(plan->webUrl, u"https://social.example");

    // The warning is trimmed and becomes a step of its own, which makes four steps instead of
    // three. The visibility goes into the address of the share page.
    v.contentWarning = QStringLiteral(" spoilers ");
    v.visibility = Visibility::unlisted;
    plan = adapter.buildHandoff(v, accountOn(QStringLiteral("mastodon"), std::nullopt, PlatformTier::handoff));
    EXPECT_EQ(QUrlQuery(*plan->composeUri).queryItemValue(QStringLiteral("visibility")), u"unlisted");
    const QStringList steps = plan->instructions.split(u'\n');
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[2], u"3. Add the content warning \"spoilers\" with the CW button.");
    EXPECT_EQ(steps[3], u"4. Press **Publish**.");

    PostVariant plain;
    plain.postId = QStringLiteral("p");
    plain.text = QStringLiteral("hi");
    // Without a share page there is no address to open and nothing for the extension to do, so the
    // text goes by way of the clipboard.
    plan = adapter.buildHandoff(plain, accountOn(QStringLiteral("gotosocial"), std::nullopt, PlatformTier::handoff));
    EXPECT_EQ(plan->method, HandoffMethod::manual);
    EXPECT_FALSE(plan->composeUri);
    EXPECT_FALSE(plan->extensionInstructions);
    EXPECT_TRUE(plan->instructions.startsWith(u"1. Open social.example; your text is on the clipboard."));

    PostVariant thread;
    thread.postId = QStringLiteral("p");
    thread.text = QStringLiteral("one");
    thread.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    thread.media = { MediaAttachment { .id = QStringLiteral("a"),
        .path = QStringLiteral("/a.jpg"),
        .mimeType = QStringLiteral("image/jpeg"),
        .sizeBytes = 1 } };
    plan = adapter.buildHandoff(thread, accountOn(QStringLiteral("mastodon"), std::nullopt, PlatformTier::handoff));
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_TRUE(plan->note);
    // The copied text holds the whole thread with blank lines between the parts, while the compose
    // address carries the first part only. The rest are added as replies, which the last extension
    // step explains.
    EXPECT_EQ(plan->copyText, u"one\n\ntwo\n\nthree");
    EXPECT_EQ(QUrlQuery(*plan->composeUri).queryItemValue(QStringLiteral("text")), u"one");
    const QStringList ext = plan->extensionInstructions->split(u'\n');
    ASSERT_EQ(ext.size(), 4);
    EXPECT_TRUE(ext[1].contains(u" It adds your files."));
    EXPECT_EQ(
        ext[3], u"4. If the other parts are still in the panel, reply to your post and **Insert** the next part.");

    // With an empty config no server is known, so the plan links to a general page and speaks of
    // "your server" instead of naming a host.
    ConnectedAccount unknown;
    unknown.tier = PlatformTier::handoff;
    plan = adapter.buildHandoff(plain, unknown);
    EXPECT_EQ(plan->webUrl, u"https://joinmastodon.org/apps");
    EXPECT_TRUE(plan->instructions.contains(u"Open your server;"));
}

} // namespace
} // namespace pelmora
