/*
 * Builds one ArtSite value for each of eleven art sites: a descriptor with text and media rules,
 * help texts, an upload address, the ordered steps a person follows, and checks on the post. None
 * of this code contacts a site. Each function passes an Identity, a Text and a Media through
 * describe, then adds lambdas that do their work when called with a PostVariant. The
 * ArtHandoffAdapter passed to the step lambdas supplies the file, title, description and tag
 * steps, and the site code places its own steps around them. The sites share helpers and constant
 * lists but no mutable state.
 */
#include "adapters/art_sites/art_sites.h"

#include "adapters/art/artwork_rules.h"
#include "text/white_space.h"

#include <QUrl>

#include <algorithm>
#include <numeric>

namespace pelmora {

namespace {

using Steps = QList<ArtUploadStep>;
using Severity = IssueSeverity;

// ---- the shape every site shares ----

/// Who the site is and where it lives.
struct Identity {
    // Also becomes the icon key and the docs file name in describe, and starts the site's issue
    // codes: "kofi" gives docs/platforms/kofi.md and kofi.image_size. Changing an id means
    // changing those too. It is read as Latin-1, so keep it plain ASCII.
    const char* id;
    const char* name;
    // Null means the site has no short name, and describe turns that into an empty optional, not
    // an empty string. Designated initializers must follow declaration order, so a site that sets
    // this names it between name and host.
    const char* shortName = nullptr;
    /// The host of every address; `address` is how people write it.
    const char* host;
    const char* address;
    // Path of the descriptor's homepage only. The upload page is given separately, so Newgrounds
    // can have /art as its homepage and still open /projects/art/new.
    const char* homePath = "/";
};

// describe splits this into two flags. `taken` gives supportsTitle without requiresTitle,
// `required` gives both, and `none` gives neither. A site that says nothing gets `required`, so a
// site with an optional title has to say `taken`.
enum class Title { taken, required, none };

/// The text rules of an art site: counted in UTF-16 code units, no threads, no emphasis, the link in the
/// text, tags in their own field unless `tagsInText`.
struct Text {
    // Left unset where no figure is given; among these sites only Cara (1,200) and Itaku (5,000)
    // set one.
    std::optional<int> limit {};
    Title title = Title::required;
    std::optional<int> titleLimit {};
    // Decides between two exclusive flags in describe: hashtagsInText when true, hasTagField when
    // false. A site that sets it should also leave out the tag step, as Cara does.
    bool tagsInText = false;
    // An upper bound only. There is no field for a minimum, so Fur Affinity, Itaku and Weasyl
    // check theirs in siteIssues.
    std::optional<int> maxTags {};
    // Setting this only declares support. Itaku, the one site that does, pairs it with a copy
    // step, a length check and an extra snippet, and a new site would need its own versions of
    // these.
    bool contentWarning = false;
    const char* notes = "";
};

// These lists are filled during static initialization and copied into each Media as defaults. Do
// not call a site function from another source file's static initializer, where the lists may not
// have been built yet.
const QStringList picturesJpegPng = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
const QStringList pictures = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") };
const QStringList mp4AndMov = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") };

// The file limits of a site. The members have defaults except `images`, so a site names just what
// differs, in declaration order.
struct Media {
    int images;
    int videos = 0;
    QStringList imageTypes = pictures;
    // Keeps its default even when `videos` is 0, so an image-only site such as Cara still lists
    // MP4 and MOV in its rules. The count is what rules videos out, not this list.
    QStringList videoTypes = mp4AndMov;
    // Sizes are in bytes with 1 MB as 1024 x 1024, so 10 MB is 10485760. Where free and paid
    // accounts differ, the larger figure belongs here and the smaller one becomes a warning in
    // siteIssues: Ko-fi sets 60 MB here and warns above 25 MB.
    std::optional<std::int64_t> imageBytes {};
    std::optional<std::int64_t> videoBytes {};
    std::optional<int> videoSeconds {};
    // Whether one post may hold images and videos together. Itaku allows both kinds but leaves
    // this false, because an upload there is either images or one video.
    bool mixes = false;
    const char* notes = "";
};

QString https(const Identity& site, const char* path)
{
    return QStringLiteral("https://") + QLatin1StringView(site.host) + QLatin1StringView(path);
}

// Turns the compact site tables into the full PlatformDescriptor and fills in what the art sites
// have in common: handoff as the sole tier, personal accounts, and the art category. The strings
// are copied into QStrings, so the temporary Text and Media a caller passes need not outlive the
// call.
PlatformDescriptor describe(
    const Identity& site, const Text& text, const Media& media, const QString& accountHelp, const QString& costNote)
{
    const QString id = QLatin1StringView(site.id);
    // Cara shows the derived flags: with Title::none and tagsInText it gets requiresTitle false,
    // supportsTitle false, hashtagsInText true and hasTagField false. linkInText is true for every
    // site built here.
    TextRules rules {
        .limit = text.limit,
        .countingRule = CountingRule::utf16,
        .titleLimit = text.titleLimit,
        .requiresTitle = text.title == Title::required,
        .supportsTitle = text.title != Title::none,
        .supportsContentWarning = text.contentWarning,
        .hashtagsInText = text.tagsInText,
        .hasTagField = !text.tagsInText,
        .maxHashtags = text.maxTags,
        .linkInText = true,
        .notes = QString::fromUtf8(text.notes),
    };
    // acceptsGif is derived from the type list, so the two cannot disagree. Artfol and 500px leave
    // GIF out of their types and get false without saying so. The lists become sets, so their
    // order and any duplicates are lost.
    MediaRules limits {
        .maxImages = media.images,
        .maxVideos = media.videos,
        .acceptsGif = media.imageTypes.contains(QStringLiteral("image/gif")),
        .mixesImagesAndVideos = media.mixes,
        .imageMaxBytes = media.imageBytes,
        .videoMaxBytes = media.videoBytes,
        .videoMaxSeconds = media.videoSeconds,
        .imageTypes = QSet<QString>(media.imageTypes.begin(), media.imageTypes.end()),
        .videoTypes = QSet<QString>(media.videoTypes.begin(), media.videoTypes.end()),
        .notes = QString::fromUtf8(media.notes),
    };
    // `rules` and `limits` are moved out here and must not be read afterwards. The id is used
    // three times, as id, icon key and docs file name.
    return PlatformDescriptor {
        .id = id,
        .name = QString::fromUtf8(site.name),
        .shortName = site.shortName ? std::optional<QString>(QString::fromUtf8(site.shortName)) : std::nullopt,
        .iconKey = id,
        .homepage = https(site, site.homePath),
        .tiers = { PlatformTier::handoff },
        .defaultTier = PlatformTier::handoff,
        .text = std::move(rules),
        .media = std::move(limits),
        .personalAccounts = true,
        .accountHelp = accountHelp,
        .costNote = costNote,
        .docsPath = QStringLiteral("docs/platforms/") + id + QStringLiteral(".md"),
        .categories = { PlatformCategory::art },
    };
}

/// The upload page, the same for every post.
std::function<QString(const PostVariant&)> page(const Identity& site, const char* path)
{
    // The address is built once and captured by value, so the returned function holds no reference
    // to the Identity and ignores the post it is given. A site whose page depends on the files
    // writes its own lambda, as Itaku does.
    const QString url = https(site, path);
    return [url](const PostVariant&) { return url; };
}

/// A site's steps in order; a step that does not apply is left out.
class StepList {
public:
    // Plain text becomes a step with its second value false. The steps written out in full below,
    // which tell the person to copy a tag list or a content warning, pass true instead.
    StepList& operator<<(const QString& fixed) { return *this << ArtUploadStep { fixed, false }; }
    StepList& operator<<(ArtUploadStep step)
    {
        m_steps.append(std::move(step));
        return *this;
    }
    // Lets a helper that may have nothing to say return an empty optional and stay in the chain
    // without an `if` at the call site. A step passed as a plain ArtUploadStep matches the
    // overload above exactly, so it does not come through here.
    StepList& operator<<(std::optional<ArtUploadStep> step)
    {
        if (step)
            m_steps.append(std::move(*step));
        return *this;
    }
    // Converts when a step lambda returns. The list is copied out, which matters because the
    // StepList is a local or a temporary that dies with the call. The lambdas spell out `-> Steps`
    // so that the conversion happens in their own return.
    operator Steps() const { return m_steps; }

private:
    Steps m_steps;
};

// Empty when the post carries no artwork details, which is different from a maturity of general.
// Callers use that to leave out rating steps instead of naming a rating the post never gave.
std::optional<ArtworkMaturity> maturityOf(const PostVariant& variant)
{
    return variant.artwork ? std::optional(variant.artwork->maturity) : std::nullopt;
}

// True for both mature and adult. False without artwork details, so no mature-content step or
// notice appears for such a post.
bool notGeneral(const PostVariant& v)
{
    return v.artwork && v.artwork->maturity != ArtworkMaturity::general;
}

// Comparing an empty optional with a value gives false, so a post without artwork details is
// neither adult nor mature.
bool isAdult(const PostVariant& v)
{
    return maturityOf(v) == ArtworkMaturity::adult;
}

bool isMature(const PostVariant& v)
{
    return maturityOf(v) == ArtworkMaturity::mature;
}

// False without artwork details as well, so a false result does not prove that the work was made
// without AI.
bool aiMade(const PostVariant& v)
{
    return v.artwork && v.artwork->aiGenerated;
}

/// The word for the post's maturity: general, mature, adult.
QString rated(ArtworkMaturity maturity, const char* general, const char* mature, const char* adult)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // maturity level here. Adult leaves the switch and shares the final return, which also gives
    // an unexpected value the adult wording and not a milder one.
    switch (maturity) {
    case ArtworkMaturity::general:
        return QString::fromUtf8(general);
    case ArtworkMaturity::mature:
        return QString::fromUtf8(mature);
    case ArtworkMaturity::adult:
        break;
    }
    return QString::fromUtf8(adult);
}

// Codes are the site id, a dot and a reason. `field` names the part of the post concerned: media,
// tags, artwork or contentWarning. The sites use info for reminders of something to set or fill in
// on the site itself, and errors or warnings for a post that breaks or may break a rule.
ValidationIssue issue(Severity severity, const char* code, QString message, const char* field)
{
    return ValidationIssue {
        .severity = severity,
        .code = QString::fromUtf8(code),
        .message = std::move(message),
        .field = QString::fromUtf8(field),
    };
}

// Filters its own copy of the artworkFiles list, so the post is untouched. The result is empty
// when there are no images, and callers that use std::all_of on it must test for that first.
MediaList imagesOf(const PostVariant& variant)
{
    MediaList images = artworkFiles(variant);
    images.removeIf([](const MediaAttachment& file) { return !file.isImage(); });
    return images;
}

MediaList videosOf(const PostVariant& variant)
{
    MediaList videos = artworkFiles(variant);
    videos.removeIf([](const MediaAttachment& file) { return !file.isVideo(); });
    return videos;
}

// The comparison is strict, so a file exactly at the limit passes: with 26214400 (25 MB), a file
// of 26214400 bytes is fine and one of 26214401 is reported. An empty list gives false.
bool anyLarger(const MediaList& files, std::int64_t bytes)
{
    return std::any_of(files.begin(), files.end(), [bytes](const MediaAttachment& f) { return f.sizeBytes > bytes; });
}

// std::accumulate adds in the type of its start value, so the explicit 64-bit zero is needed. With
// a plain 0 the sum would be kept in an int and could not hold totals above about 2 GB, while 100
// Itaku images of 100 MB reach about 10 GB.
std::int64_t totalBytes(const MediaList& files)
{
    return std::accumulate(files.begin(), files.end(), std::int64_t { 0 },
        [](std::int64_t sum, const MediaAttachment& f) { return sum + f.sizeBytes; });
}

/// "Free. <what>, so PELMORA … on <address>." and the like: the site's address as people write it.
QString at(const Identity& site)
{
    return QString::fromUtf8(site.address);
}

// Finishes a connect paragraph that ends in "only receives artwork: ". ArtStation and pixiv carry
// the same sentence inside their own text, so a change of wording has to be made there too.
const QString artworkOnly = QStringLiteral("turn on **Artwork** under **Post to**.");

} // namespace

// ---- the sites ----

ArtSite artfolSite()
{
    // Artfol, Cara, 500px and pixiv set hasApp and also give connectParagraphOnDesktop, the same
    // explanation without the phone part. Keep the two paragraphs in step when the facts change.
    static const Identity site { .id = "artfol", .name = "Artfol", .host = "www.artfol.app", .address = "artfol.app" };
    return ArtSite {
        .descriptor = describe(site,
            { .title = Title::taken,
                .notes = "Artfol does not publish its fields or limits; PELMORA gives you the title, caption and tags "
                         "to copy." },
            { .images = 100,
                .imageTypes = picturesJpegPng,
                .notes = "Artfol publishes no media limits. Older reviews mention one image per post." },
            QStringLiteral("Any Artfol account, with the Artfol app on your phone or a browser. PELMORA never signs in "
                           "to Artfol."),
            QStringLiteral("Free. Artfol has no API, so PELMORA hands your images to the Artfol app (or opens ")
                + at(site) + QStringLiteral(") and you post.")),
        .connectParagraph = QStringLiteral("Artfol has no API. When you publish artwork on your phone, PELMORA shares "
                                           "your **images** to the Artfol app and copies\nyour caption; on a computer "
                                           "it opens ")
            + at(site)
            + QStringLiteral(" and saves your images to Downloads. Artfol is AI-free and only receives\nartwork: ")
            + artworkOnly,
        .connectParagraphOnDesktop = QStringLiteral("Artfol has no API. When you publish artwork, PELMORA opens ")
            + at(site)
            + QStringLiteral(", copies your caption and saves your images to Downloads. Artfol is AI-free and only "
                             "receives\nartwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The chain order is the order the person works in. Nothing here depends on maturity
            // or AI use; for Artfol those appear only as issues below.
            return StepList {} << QStringLiteral("Start a new post.") << a.filesStep(v, QStringLiteral("the post"), d)
                               << a.titleStep(v) << a.descriptionStep(v, QStringLiteral("the caption")) << a.tagsStep(v)
                               << QStringLiteral("Choose the categories, and a challenge if you are entering one.")
                               << QStringLiteral("Post it.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                // The checks are independent, so explicit AI-made work gets both an error and a
                // warning. A mature rating alone raises nothing here.
                ValidationIssues issues;
                if (aiMade(v))
                    issues.append(issue(Severity::error, "artfol.ai",
                        QStringLiteral("Artfol does not accept AI-generated art"), "artwork"));
                if (isAdult(v))
                    issues.append(issue(Severity::warning, "artfol.adult",
                        QStringLiteral(
                            "Artfol is for a general audience: check its rules before posting explicit work"),
                        "artwork"));
                return issues;
            },
        .hasApp = true,
    };
}

ArtSite artStationSite()
{
    // Static, as in every site function, so the Identity is built on the first call and stays
    // valid for any lambda that refers to it later.
    static const Identity site {
        .id = "artstation", .name = "ArtStation", .host = "www.artstation.com", .address = "artstation.com"
    };
    // The 250 MB for videos is the Premium figure. A 100 MB clip therefore fits these rules and
    // gets the separate 25 MB warning from siteIssues, since the post does not say which kind of
    // account will be used.
    return ArtSite {
        .descriptor = describe(site,
            { .notes = "The text is the project description; the title has its own field (PELMORA uses the first line "
                       "when the post has no title). ArtStation publishes no description or tag limit." },
            { .images = 100,
                .videos = 100,
                .videoTypes = { QStringLiteral("video/mp4") },
                .imageBytes = 10485760,
                .videoBytes = 262144000,
                .videoSeconds = 60,
                .mixes = true,
                .notes = "Images larger than 400 x 400 and smaller than 10,000 x 10,000 pixels, under 10 MB "
                         "(ArtStation recommends JPEG). MP4 clips up to 1 minute: 25 MB on free accounts, 250 MB with "
                         "Premium." },
            QStringLiteral("Any ArtStation account. PELMORA never signs in to ArtStation; you publish the project on ")
                + at(site) + u'.',
            QStringLiteral("Free. ArtStation has no public API, so PELMORA prepares the project and you publish it on ")
                + at(site) + u'.'),
        .connectParagraph = QStringLiteral(
            "ArtStation has no public API and blocks automated tools. When you publish artwork, PELMORA opens "
            "ArtStation's new\nproject page, puts your description on the clipboard, lists the **title** and **tags** "
            "to copy (with **NoAI** when you\nask not to train AI), and saves your files to Downloads so you can add "
            "them. ArtStation only receives artwork: turn on\n**Artwork** under **Post to**."),
        .uploadUrl = page(site, "/myartstation/projects/new"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The cover and category steps do not depend on the post. The tag and mature-content
            // steps do, so the list is built in pieces and each conditional step keeps its place
            // before **Publish**.
            StepList steps;
            steps << a.filesStep(v, QStringLiteral("the project (MP4 clips as a **Video Clip**)"), d) << a.titleStep(v)
                  << a.descriptionStep(v) << QStringLiteral("Crop the cover thumbnail.")
                  << QStringLiteral("Under **Categorization**, choose the **Mediums** and the **Subject Matter**, then "
                                    "the **Software Used**.");
            // Written out instead of using tagsStep so that the text can name the tags that come
            // from the artwork details. With no tags at all the step is left out.
            if (!a.tagsFor(v).isEmpty()) {
                // Calls the artworkTags function defined at the end of this site without testing
                // that it is set, which holds because ArtStation sets it. With both flags on, the
                // step reads "Copy the **Tags** into the tags field (they include NoAI and
                // CreatedWithAI)."
                const QStringList own = v.artwork ? a.site().artworkTags(*v.artwork) : QStringList {};
                steps << ArtUploadStep { QStringLiteral("Copy the **Tags** into the tags field")
                        + (own.isEmpty() ? QString()
                                         : QStringLiteral(" (they include ") + own.join(QStringLiteral(" and ")) + u')')
                        + u'.',
                    true };
            }
            if (notGeneral(v))
                steps << QStringLiteral(
                    "Tick the **mature content** checkbox. The cover thumbnail must not show mature content.");
            return steps << QStringLiteral("Click **Publish**.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                for (const MediaAttachment& image : imagesOf(v)) {
                    // Tests whether the size is known, not whether it is zero. An image without a
                    // recorded width or height is skipped because neither bound can be judged,
                    // while a recorded 0 goes on and is reported as too small.
                    if (!image.width || !image.height)
                        continue;
                    const std::int64_t w = *image.width;
                    const std::int64_t h = *image.height;
                    // An image without a file name is called "An image", so a finished message may
                    // begin "An image is 400 x 900". Each image that fails gets its own issue, so
                    // the same code can appear several times in one result.
                    const QString size = image.fileName.value_or(QStringLiteral("An image")) + QStringLiteral(" is ")
                        + QString::number(w) + QStringLiteral(" x ") + QString::number(h);
                    // Both bounds are exclusive: 400 x 900 is too small, 401 x 401 passes, 9999 x
                    // 9999 passes and 10000 x 5000 is too large. The `else` allows one issue per
                    // image, so 300 x 12000 is reported only as too small.
                    if (w <= 400 || h <= 400)
                        issues.append(issue(Severity::error, "artstation.image_too_small",
                            size + QStringLiteral("; ArtStation needs images larger than 400 x 400 pixels"), "media"));
                    else if (w >= 10000 || h >= 10000)
                        issues.append(issue(Severity::error, "artstation.image_too_large",
                            size + QStringLiteral("; ArtStation takes images smaller than 10,000 x 10,000 pixels"),
                            "media"));
                }
                // One warning covers all the clips, however many are over 25 MB. It is a warning
                // because a Premium account may upload them.
                if (anyLarger(videosOf(v), 26214400))
                    issues.append(issue(Severity::warning, "artstation.video_size",
                        QStringLiteral("ArtStation takes clips over 25 MB only with Premium"), "media"));
                if (notGeneral(v))
                    issues.append(issue(Severity::info, "artstation.mature",
                        QStringLiteral("Tick the mature content checkbox on ArtStation"), "artwork"));
                return issues;
            },
        .browserExtensionFills = true,
        .artworkTags =
            [](const ArtworkDetails& details) {
                // The two flags are independent and may both be set. The order of the list is also
                // the order in which the upload step names the tags.
                QStringList tags;
                if (details.disallowAiTraining)
                    tags.append(QStringLiteral("NoAI"));
                if (details.aiGenerated)
                    tags.append(QStringLiteral("CreatedWithAI"));
                return tags;
            },
    };
}

ArtSite behanceSite()
{
    static const Identity site {
        .id = "behance", .name = "Behance", .host = "www.behance.net", .address = "behance.net"
    };
    // Here and for ArtStation, `mixes` is true, so one project may hold images and videos
    // together. The 32 megapixel limit is set as photoMaxPixels at the end and counts in plain
    // millions (32,000,000), unlike the byte limits, which use 1024 x 1024.
    return ArtSite {
        .descriptor = describe(site,
            { .maxTags = 10,
                .notes = "The text is the project description; the title goes in Project Title (PELMORA uses the first "
                         "line when the post has no title). Up to 10 project tags. Behance publishes no description "
                         "limit." },
            { .images = 100,
                .videos = 100,
                .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"),
                    QStringLiteral("video/mpeg"), QStringLiteral("video/x-m4v"), QStringLiteral("video/x-msvideo"),
                    QStringLiteral("video/x-flv"), QStringLiteral("video/x-ms-wmv"), QStringLiteral("video/x-ms-asf"),
                    QStringLiteral("video/3gpp"), QStringLiteral("video/3gpp2") },
                .imageBytes = 52428800,
                .videoBytes = 1073741824,
                .mixes = true,
                .notes = "JPEG, PNG or GIF images up to 50 MB and 32 megapixels, and videos under 1 GB. Behance sets "
                         "no limit on images per project. The cover must be at least 808 x 632 pixels and cannot be a "
                         "GIF." },
            QStringLiteral(
                "Any Behance (Adobe) account. PELMORA never signs in to Behance; you publish the project on ")
                + at(site) + u'.',
            QStringLiteral(
                "Free. Behance no longer issues API keys and never offered a way to publish projects through "
                "one, so PELMORA prepares the project and you publish it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral(
              "Behance no longer issues API keys, and its API never had a way to publish a project. When you publish "
              "artwork, PELMORA\nopens Behance's project editor, puts your description on the clipboard, lists the "
              "**title** and **tags** to copy, and\nsaves your images to Downloads so you can add them. Behance only "
              "receives artwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/portfolio/editor"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The description comes near the end here, after the tags and the two conditional
            // steps, while several other sites have it right after the title. Insert a new step
            // where it belongs on the page, not simply at the end.
            StepList steps;
            steps << a.filesStep(v, QStringLiteral("the project canvas (**Image** in the Add Content panel)"), d)
                  << QStringLiteral(
                         "Click **Continue** and set the **Cover Image** (at least 808 x 632 pixels, not a GIF).")
                  << a.titleStep(v, QStringLiteral("**Project Title**"))
                  << QStringLiteral("Choose at least one **Creative Field**.")
                  << a.tagsStep(v, QStringLiteral("**Project Tags**"));
            if (aiMade(v))
                steps << QStringLiteral("List the AI tools you used under **Tools Used** (Behance asks for this).");
            if (notGeneral(v))
                steps << QStringLiteral("Tick **This project contains adult content**.");
            return steps << a.descriptionStep(
                       v, QStringLiteral("the description under **Co-owners, Credits, and More**"))
                         << QStringLiteral("Click **Publish**. Behance does not save projects on its own.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // Both notices repeat what the matching steps say, so they are info and not
                // warnings. They use the same tests as the steps, and the two places should change
                // together.
                if (notGeneral(v))
                    issues.append(issue(Severity::info, "behance.adult_content",
                        QStringLiteral("Tick \"This project contains adult content\" on Behance"), "artwork"));
                if (aiMade(v))
                    issues.append(issue(Severity::info, "behance.ai_tools",
                        QStringLiteral("Behance asks you to list the AI tools you used under Tools Used"), "artwork"));
                // The two cover checks below never fire together: the first needs all images to be
                // GIFs, which leaves the second with no stills to look at.
                const MediaList images = imagesOf(v);
                const auto isGif = [](const MediaAttachment& f) { return f.mimeType == u"image/gif"; };
                // std::all_of is true for an empty range, so without the isEmpty test a project of
                // videos alone would be warned about a GIF cover. One JPEG or PNG among the images
                // is enough to pass.
                if (!images.isEmpty() && std::all_of(images.begin(), images.end(), isGif))
                    issues.append(issue(Severity::warning, "behance.cover_gif",
                        QStringLiteral("A Behance cover cannot be a GIF: add a JPEG or PNG for it"), "media"));
                // GIFs are taken out first because they cannot be a cover whatever their size. A
                // large GIF beside one small PNG therefore still leads to the size warning.
                MediaList stills = images;
                stills.removeIf(isGif);
                // Either side being short is enough: 800 x 1000 is too small because 800 is under
                // 808, and 808 x 632 passes. An image of unknown size counts as large enough, so a
                // single one among the stills holds the warning back.
                const auto tooSmall = [](const MediaAttachment& f) {
                    return f.width && f.height && (*f.width < 808 || *f.height < 632);
                };
                if (!stills.isEmpty() && std::all_of(stills.begin(), stills.end(), tooSmall))
                    issues.append(issue(Severity::warning, "behance.cover_size",
                        QStringLiteral("A Behance cover needs an image of at least 808 x 632 pixels"), "media"));
                return issues;
            },
        .browserExtensionFills = true,
        .photoMaxPixels = 32000000,
    };
}

ArtSite caraSite()
{
    static const Identity site { .id = "cara", .name = "Cara", .host = "cara.app", .address = "cara.app" };
    // With no title and no tag field, the steps below call neither titleStep nor tagsStep. If
    // either rule changes here, the step has to be added there as well.
    return ArtSite {
        .descriptor = describe(site,
            { .limit = 1200,
                .title = Title::none,
                .tagsInText = true,
                .notes = "Post text up to 1,200 characters. Cara has no title field, so tags go into the text as "
                         "hashtags." },
            { .images = 10,
                .notes
                = "Images and GIFs. Cara publishes no file size or image limit; users report 10 images per post, "
                  "so PELMORA hands over up to 10. Videos only as YouTube or Sketchfab embeds. Images cannot be "
                  "changed after posting." },
            QStringLiteral(
                "Any Cara account, with the Cara app on your phone or a browser. PELMORA never signs in to Cara."),
            QStringLiteral("Free. Cara has no API, so PELMORA hands your images to the Cara app (or opens ") + at(site)
                + QStringLiteral(") and you post.")),
        .connectParagraph = QStringLiteral("Cara has no API. When you publish artwork on your phone, PELMORA shares "
                                           "your **images** to the Cara app and copies your\ntext; on a computer it "
                                           "opens ")
            + at(site)
            + QStringLiteral(
                " and saves your images to Downloads. Cara hosts no NSFW work and only receives\nartwork: ")
            + artworkOnly,
        .connectParagraphOnDesktop = QStringLiteral("Cara has no API. When you publish artwork, PELMORA opens ")
            + at(site)
            + QStringLiteral(", copies your text and saves your images to Downloads. Cara hosts no NSFW work and only "
                             "receives\nartwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The thumbnail and portfolio choices come before the final click, and the last step
            // warns that the images are fixed once posted, so anything about the images must stay
            // above it.
            StepList steps;
            steps << QStringLiteral("Click **Post** to open the composer.")
                  << a.filesStep(v, QStringLiteral("the composer"), d)
                  << a.descriptionStep(v, QStringLiteral("the post text")) << QStringLiteral("Crop the thumbnail.");
            // Exactly one of the two portfolio steps is added. A post without artwork details
            // takes the second, since aiMade is false for it.
            if (aiMade(v))
                steps << QStringLiteral("Leave **Add to Portfolio** off and label the post as made with AI: Cara keeps "
                                        "AI-generated work out of portfolios.");
            else
                steps << QStringLiteral("Tick **Add to Portfolio** to show the work in your portfolio too (optional).");
            return steps << QStringLiteral("Click **Post**. Cara cannot change the images afterwards, only the text.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                // A post has one maturity, so at most one of the first two issues appears: an
                // error for adult work, a warning for mature work that asks the person to decide.
                // The AI warning can come on top of either.
                ValidationIssues issues;
                if (isAdult(v))
                    issues.append(issue(
                        Severity::error, "cara.adult", QStringLiteral("Cara does not host NSFW work"), "artwork"));
                if (isMature(v))
                    issues.append(issue(Severity::warning, "cara.mature",
                        QStringLiteral("Cara does not host NSFW work: check that this piece is within its rules"),
                        "artwork"));
                if (aiMade(v))
                    issues.append(issue(Severity::warning, "cara.ai",
                        QStringLiteral("Cara keeps AI-generated work out of portfolios and asks for an AI label"),
                        "artwork"));
                return issues;
            },
        .hasApp = true,
        .androidPackage = QStringLiteral("com.caraproject.app"),
    };
}

ArtSite fiveHundredPxSite()
{
    // The id is spelled fivehundredpx while people see 500px. The icon key, the docs path and the
    // issue codes follow the id.
    static const Identity site { .id = "fivehundredpx", .name = "500px", .host = "500px.com", .address = "500px.com" };
    // JPEG is the one accepted image type, so acceptsGif comes out false. The monthly upload quota
    // is mentioned only in the notes, and nothing in this function counts uploads.
    return ArtSite {
        .descriptor = describe(site,
            { .title = Title::taken,
                .notes = "The text is the photo description; the title and keywords have their own fields." },
            { .images = 30,
                .imageTypes = { QStringLiteral("image/jpeg") },
                .notes = "Up to 30 photos per upload; 500px recommends JPEG. Free (Basic) accounts get 60 uploads a "
                         "month, and deleting a photo does not give one back. 500px watermarks uploads." },
            QStringLiteral(
                "Any 500px account, with the 500px app on your phone or a browser. PELMORA never signs in to 500px."),
            QStringLiteral(
                "Free. 500px closed its API in 2018, so PELMORA hands your photos to the 500px app (or opens ")
                + at(site) + QStringLiteral(") and you publish.")),
        .connectParagraph = QStringLiteral("500px closed its API in 2018. When you publish artwork on your phone, "
                                           "PELMORA shares your **photos** to the 500px app\nand copies your "
                                           "description; on a computer it opens ")
            + at(site) + QStringLiteral(" and saves your photos to Downloads. 500px only receives\nartwork: ")
            + artworkOnly,
        .connectParagraphOnDesktop
        = QStringLiteral("500px closed its API in 2018. When you publish artwork, PELMORA opens ") + at(site)
            + QStringLiteral(
                ", copies your description and saves your photos to Downloads. 500px only receives\nartwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The NSFW step is added for mature and adult work alike and must stay before
            // **Publish**.
            StepList steps;
            steps << QStringLiteral("Click **Upload** at the top right.")
                  << a.filesStep(v, QStringLiteral("the uploader"), d) << a.titleStep(v) << a.descriptionStep(v)
                  << a.tagsStep(v, QStringLiteral("the keywords field"))
                  << QStringLiteral("Choose a category, and the location, licence and privacy you want.");
            if (notGeneral(v))
                steps << QStringLiteral("Turn on **NSFW**.");
            return steps << QStringLiteral("Click **Publish**.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                // The same test as the NSFW step, so the notice and the step appear together or
                // not at all.
                ValidationIssues issues;
                if (notGeneral(v))
                    issues.append(issue(Severity::info, "fivehundredpx.nsfw",
                        QStringLiteral("Turn on NSFW for this photo on 500px"), "artwork"));
                return issues;
            },
        .hasApp = true,
    };
}

ArtSite furAffinitySite()
{
    static const Identity site { .id = "furaffinity",
        .name = "Fur Affinity",
        .shortName = "Fur Aff.",
        .host = "www.furaffinity.net",
        .address = "furaffinity.net" };
    // One image per submission. The tag separator set at the end is a space, and the keyword
    // length check relies on it: if the separator changes, the join in that check must change too.
    return ArtSite {
        .descriptor = describe(site,
            { .notes = "The text is the description; the title has its own field (PELMORA uses the first line when the "
                       "post has no title). Keywords are separated by spaces: at least 3 of 3 or more characters, 500 "
                       "characters in all." },
            { .images = 1,
                .imageBytes = 10485760,
                .notes = "One file per submission, about 10 MB (Fur Affinity shrinks large images). An extra thumbnail "
                         "is optional." },
            QStringLiteral("Any Fur Affinity account. PELMORA never signs in to Fur Affinity; you submit on ")
                + at(site) + u'.',
            QStringLiteral("Free. Fur Affinity has no API, so PELMORA prepares the submission and you finish it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral(
              "Fur Affinity has no API. When you publish artwork, PELMORA opens the submission page, puts your "
              "description on the\nclipboard, lists the **title** and **keywords** to copy, and saves your image to "
              "Downloads so you can add it. You set the\nrating and finalize. Fur Affinity only receives artwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/submit/"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            StepList steps;
            steps << QStringLiteral("Choose **Artwork** as the submission type.")
                  << a.filesStep(v, QStringLiteral("the upload step (a thumbnail is optional)"), d) << a.titleStep(v)
                  << a.descriptionStep(v) << a.tagsStep(v, QStringLiteral("the keywords field"));
            // The rating is named only when the post has artwork details, for example "Set the
            // rating to **Adult**." Without them the step is left out, so no rating is suggested.
            if (const auto maturity = maturityOf(v))
                steps << QStringLiteral("Set the rating to **") + rated(*maturity, "General", "Mature", "Adult")
                        + QStringLiteral("**.");
            return steps << QStringLiteral(
                       "Choose the category, theme, species and gender, and a folder if you use one.")
                         << QStringLiteral("Click **Finalize**.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // Counts the keywords long enough to matter, not all of them: "ox", "cat", "wolf"
                // has three tags but only two that count, so it is reported. size() is in UTF-16
                // code units, so a character outside the basic plane, such as many emoji, counts
                // as two. A post without tags is reported as well.
                const auto long3
                    = std::count_if(v.tags.begin(), v.tags.end(), [](const QString& tag) { return tag.size() >= 3; });
                if (long3 < 3)
                    issues.append(issue(Severity::warning, "furaffinity.keywords",
                        QStringLiteral("Fur Affinity needs at least 3 keywords of 3 or more characters"), "tags"));
                // Joined with the site's own separator so that the spaces count as well: "cat" and
                // "dragon" make 3 + 1 + 6 = 10. A length of exactly 500 passes.
                const qsizetype length = v.tags.join(u' ').size();
                if (length > 500)
                    issues.append(issue(Severity::warning, "furaffinity.keywords_length",
                        QStringLiteral("The keywords are ") + QString::number(length)
                            + QStringLiteral(" characters; Fur Affinity takes 500"),
                        "tags"));
                if (aiMade(v))
                    issues.append(issue(Severity::error, "furaffinity.ai",
                        QStringLiteral("Fur Affinity does not accept AI-generated work"), "artwork"));
                return issues;
            },
        .browserExtensionFills = true,
        .tagSeparator = QStringLiteral(" "),
    };
}

ArtSite itakuSite()
{
    // Must stay static: the uploadUrl lambda below uses `site` without capturing it, which the
    // language allows only for variables of static storage. It runs after this function has
    // returned, so a local captured by reference would be gone by then.
    static const Identity site { .id = "itaku", .name = "Itaku", .host = "itaku.ee", .address = "itaku.ee" };
    // The descriptor's image limit is 100 MB, above the 10 MB of a free account. Images in between
    // fit the rules and get a warning below. No byte limit is set for videos here, so the 250 MB
    // check in siteIssues is the size check this site has for them.
    return ArtSite {
        .descriptor = describe(site,
            { .limit = 5000,
                .titleLimit = 100,
                .contentWarning = true,
                .notes
                = "Description up to 5,000 characters, title up to 100, content warning up to 30. Itaku needs at "
                  "least 5 tags." },
            { .images = 100,
                .videos = 1,
                .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                    QStringLiteral("image/webp") },
                .imageBytes = 104857600,
                .notes = "Up to 100 images per upload, or one video. Free accounts take images up to 10 MB (250 MB per "
                         "upload) and videos up to 250 MB; supporters can upload more." },
            QStringLiteral("Any Itaku account. PELMORA never signs in to Itaku; you submit on ") + at(site) + u'.',
            QStringLiteral("Free. Itaku has no public API, so PELMORA prepares the upload and you submit it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral(
              "Itaku has no public API. When you publish artwork, PELMORA opens Itaku's upload page, puts your "
              "description on the\nclipboard, lists the **title**, **tags** and content warning to copy, and saves "
              "your "
              "files to Downloads so you can add\nthem. You set the maturity rating and submit. Itaku only receives "
              "artwork: ")
            + artworkOnly,
        .uploadUrl =
            [](const PostVariant& v) {
                // Picks one of three pages. Any video leads to /new/video, even with images beside
                // it; otherwise two or more files lead to /new/images. One file, or none, leads to
                // /new/image.
                const MediaList files = artworkFiles(v);
                if (std::any_of(files.begin(), files.end(), [](const MediaAttachment& f) { return f.isVideo(); }))
                    return https(site, "/new/video");
                return https(site, files.size() <= 1 ? "/new/image" : "/new/images");
            },
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            StepList steps;
            steps << a.filesStep(v, QStringLiteral("the drop zone"), d) << a.titleStep(v) << a.descriptionStep(v)
                  << a.tagsStep(v);
            // A warning made only of white space counts as none. extraSnippets applies the same
            // trimming, so the step never asks for a snippet that is not there. The trimmed view
            // refers to a temporary string and is used within the same expression; kept in a
            // variable, it would outlive that string.
            if (!trimmedView(v.contentWarning.value_or(QString())).isEmpty())
                steps << ArtUploadStep { QStringLiteral("Copy the **Content warning** into the content warning field."),
                    true };
            // Itaku has its own words for the three levels, so mature work reads "Set **Maturity
            // rating** to **Questionable**." Without artwork details the step is left out.
            if (const auto maturity = maturityOf(v))
                steps << QStringLiteral("Set **Maturity rating** to **")
                        + rated(*maturity, "SFW", "Questionable", "NSFW") + QStringLiteral("**.");
            return steps << QStringLiteral("Choose gallery folders and the visibility if you want to.")
                         << QStringLiteral("Click **Submit** and confirm the maturity check.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // Counts tags as given, without looking at their length. Four tags produce "Itaku
                // needs at least 5 tags (4 given)".
                if (v.tags.size() < 5)
                    issues.append(issue(Severity::warning, "itaku.tags",
                        QStringLiteral("Itaku needs at least 5 tags (") + QString::number(v.tags.size())
                            + QStringLiteral(" given)"),
                        "tags"));
                // Measured after trimming, in UTF-16 code units, so spaces around the text do not
                // use up the 30. The size is taken while the temporary string still exists, and
                // only the number is kept. A missing warning gives 0 and passes.
                const qsizetype warning = trimmedView(v.contentWarning.value_or(QString())).size();
                if (warning > 30)
                    issues.append(issue(Severity::warning, "itaku.content_warning",
                        QStringLiteral("Itaku content warnings are up to 30 characters (") + QString::number(warning)
                            + QStringLiteral(" given)"),
                        "contentWarning"));
                const MediaList images = imagesOf(v);
                // Looks at images only, since videos have a limit of their own further down. The
                // limits of free accounts are warnings because a supporter may upload more.
                if (anyLarger(images, 10485760))
                    issues.append(issue(Severity::warning, "itaku.image_size",
                        QStringLiteral("Free Itaku accounts take images up to 10 MB"), "media"));
                // Catches a batch whose files are fine one by one: 30 images of 9 MB each stay
                // under 10 MB but make 270 MB together. A single image is left to the check above.
                if (images.size() > 1 && totalBytes(images) > 262144000)
                    issues.append(issue(Severity::warning, "itaku.batch_size",
                        QStringLiteral("The images are ") + megabytes(totalBytes(images))
                            + QStringLiteral(" together; free Itaku accounts take 250 MB per upload"),
                        "media"));
                if (anyLarger(videosOf(v), 262144000))
                    issues.append(issue(Severity::warning, "itaku.video_size",
                        QStringLiteral("Free Itaku accounts take videos up to 250 MB"), "media"));
                if (aiMade(v))
                    issues.append(issue(Severity::error, "itaku.ai",
                        QStringLiteral("Itaku does not allow AI-generated images in its feed or public gallery"),
                        "artwork"));
                return issues;
            },
        .browserExtensionFills = true,
        .extraSnippets =
            [](const PostVariant& v) {
                // Kept as a QString of its own because it is used again after this line, unlike
                // the trimmed views above. The label "Content warning" must match the wording of
                // the upload step, which tells the person to copy it by that name.
                const QString warning = trimmedText(v.contentWarning.value_or(QString()));
                return warning.isEmpty()
                    ? QList<HandoffSnippet> {}
                    : QList<HandoffSnippet> { HandoffSnippet { QStringLiteral("Content warning"), warning } };
            },
    };
}

ArtSite kofiSite()
{
    static const Identity site { .id = "kofi", .name = "Ko-fi", .host = "ko-fi.com", .address = "ko-fi.com" };
    // The 60 MB image limit is the one for Ko-fi Gold; images above 25 MB get a warning in
    // siteIssues. The count of 8 is not a limit stated by Ko-fi, as the notes say.
    return ArtSite {
        .descriptor = describe(site,
            { .title = Title::taken,
                .notes = "The text is the post body; the title and tags have their own fields. Ko-fi publishes no text "
                         "limit." },
            { .images = 8,
                .imageBytes = 62914560,
                .notes = "JPEG, PNG or GIF up to 25 MB (60 MB with Ko-fi Gold). Ko-fi publishes no image count; "
                         "PELMORA hands over up to 8, the gallery limit the PostyBirb cross-poster uses." },
            QStringLiteral("Any Ko-fi creator page. PELMORA never signs in to Ko-fi; you publish on ") + at(site)
                + u'.',
            QStringLiteral(
                "Free. Ko-fi's API only reports payments, so PELMORA prepares the image post and you publish "
                "it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral("Ko-fi's API only reports payments; it cannot post. When you publish artwork, "
                         "PELMORA opens ")
            + at(site)
            + QStringLiteral(", puts your text on\nthe clipboard, lists the **title** and **tags** to copy, and saves "
                             "your images to Downloads. You start an Image Post on\nyour page, add them and publish. "
                             "Ko-fi only receives artwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The address opened is the home page, not a form, so the first step has to lead the
            // person to the image post. Artfol, Cara and 500px open at "/" too, and these four are
            // the sites that do not set browserExtensionFills.
            return StepList {} << QStringLiteral(
                       "Open your Ko-fi page and click **Create**, then **Add Something**, then **Image Post**.")
                               << a.filesStep(v, QStringLiteral("the image post"), d) << a.titleStep(v)
                               << a.descriptionStep(v, QStringLiteral("the post body")) << a.tagsStep(v)
                               << QStringLiteral(
                                      "Choose the audience: everyone, monthly supporters or specific membership tiers.")
                               << QStringLiteral("Click **Publish**. The images also appear in your Ko-fi gallery.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // An image of 25 to 60 MB passes the descriptor's limit but needs Gold, which the
                // post cannot tell, so this is a warning. Exactly 25 MB passes without one.
                if (anyLarger(imagesOf(v), 26214400))
                    issues.append(issue(Severity::warning, "kofi.image_size",
                        QStringLiteral("Ko-fi takes images over 25 MB only with Ko-fi Gold"), "media"));
                if (isAdult(v))
                    issues.append(issue(Severity::warning, "kofi.adult",
                        QStringLiteral("Ko-fi is for a general audience: check its rules before posting explicit work"),
                        "artwork"));
                return issues;
            },
    };
}

ArtSite newgroundsSite()
{
    static const Identity site { .id = "newgrounds",
        .name = "Newgrounds",
        .shortName = "NG",
        .host = "www.newgrounds.com",
        .address = "newgrounds.com",
        .homePath = "/art" };
    return ArtSite {
        .descriptor = describe(site,
            { .maxTags = 12,
                .notes
                = "The text is the description; the title has its own field (PELMORA uses the first line when the "
                  "post has no title). Up to 12 tags." },
            { .images = 100,
                .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                    QStringLiteral("image/webp") },
                .imageBytes = 157286400,
                .notes = "GIF, JPEG, PNG or WebP, up to 150 MB per image (Newgrounds community wiki). Art reaches the "
                         "Art Portal once the artist is scouted." },
            QStringLiteral("Any Newgrounds account. PELMORA never signs in to Newgrounds; you publish on ") + at(site)
                + u'.',
            QStringLiteral(
                "Free. Newgrounds has no API for art, so PELMORA prepares the project and you publish it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral(
              "Newgrounds has no API for art. When you publish artwork, PELMORA opens the new art project form, puts "
              "your "
              "description on\nthe clipboard, lists the **title** and **tags** to copy, and saves your images to "
              "Downloads so you can add them. You\nanswer the rating questions and publish. Newgrounds only receives "
              "artwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/projects/art/new"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // Newgrounds works out the rating from answers, so the step gives advice and not a
            // value to choose. It is built before the chain because its ending depends on the
            // post.
            QString rating = QStringLiteral("Answer the rating questions (nudity, violence, explicit text, adult "
                                            "themes); Newgrounds rates the work E, T, M or A from your answers.");
            // Compares with general directly instead of using !notGeneral, which would also be
            // true without artwork details and would promise an E rating for work of unknown
            // maturity. Mature work and work without details get neither sentence.
            if (maturityOf(v) == ArtworkMaturity::general)
                rating += QStringLiteral(" Work for everyone is rated E.");
            else if (isAdult(v))
                rating += QStringLiteral(" Explicit work is rated A.");
            return StepList {} << a.filesStep(v, QStringLiteral("the project"), d)
                               << QStringLiteral("Crop the thumbnail.") << a.titleStep(v) << a.descriptionStep(v)
                               << a.tagsStep(v)
                               << QStringLiteral(
                                      "Choose the category: 3D Art, Comic, Fine Art, Illustration, Pixel Art "
                                      "or Other.")
                               << rating
                               << QStringLiteral("Tick **finished piece** to include it in the Art Portal (optional).")
                               << QStringLiteral(
                                      "Click **Publish** and agree to the terms. The form saves each field as you go.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                // Maturity raises no issue here; it is dealt with in the rating step alone. AI use
                // is a warning and not an error because minor, disclosed help is accepted.
                ValidationIssues issues;
                if (aiMade(v))
                    issues.append(issue(Severity::warning, "newgrounds.ai",
                        QStringLiteral(
                            "The Newgrounds Art Portal does not accept AI-generated art (minor AI help that you "
                            "disclose aside)"),
                        "artwork"));
                return issues;
            },
        .browserExtensionFills = true,
    };
}

ArtSite pixivSite()
{
    static const Identity site { .id = "pixiv", .name = "pixiv", .host = "www.pixiv.net", .address = "pixiv.net" };
    // The 32 MB for each image is a rule of the descriptor. The 200 MB for the whole post has no
    // field there, so siteIssues checks it.
    return ArtSite {
        .descriptor = describe(site,
            { .maxTags = 10,
                .notes
                = "The text is the caption; the title has its own field (PELMORA uses the first line when the post "
                  "has no title). Up to 10 tags of 30 characters each." },
            { .images = 100,
                .imageBytes = 33554432,
                .notes = "JPEG, PNG or GIF (no animated GIFs: pixiv uses Ugoira for animation), up to 32 MB each and "
                         "200 MB per post. pixiv states no image count." },
            QStringLiteral(
                "Any pixiv account, with the pixiv app on your phone or a browser. PELMORA never signs in to pixiv."),
            QStringLiteral("Free. pixiv has no public API, so PELMORA prepares the upload and you post it on ")
                + at(site) + QStringLiteral(" or in the pixiv app.")),
        .connectParagraph = QStringLiteral(
            "pixiv has no public API. When you publish artwork, PELMORA opens pixiv's illustration upload page (on a "
            "phone, it shares\nyour images to the pixiv app), puts your caption on the clipboard, and lists the "
            "**title** and **tags** to copy. You set\nthe age restriction and the AI-generated choice and post. pixiv "
            "only receives artwork: turn on **Artwork** under\n**Post to**."),
        .connectParagraphOnDesktop = QStringLiteral(
            "pixiv has no public API. When you publish artwork, PELMORA opens pixiv's illustration upload page, puts "
            "your caption on the\nclipboard, and lists the **title** and **tags** to copy. You set the age restriction "
            "and the AI-generated choice and\npost. pixiv only receives artwork: turn on **Artwork** under **Post "
            "to**."),
        .uploadUrl = page(site, "/illustration/create"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            StepList steps;
            steps << a.filesStep(v, QStringLiteral("pixiv's file picker (drag the thumbnails to set the page order)"),
                d) << a.titleStep(v, QStringLiteral("**Title**"))
                  << a.descriptionStep(v, QStringLiteral("**Caption**")) << a.tagsStep(v, QStringLiteral("**Tags**"));
            // Here rated() receives whole sentences and not single words, because the mature case
            // changes more than the name of the rating: it keeps **All ages** and adds a box to
            // tick.
            if (const auto maturity = maturityOf(v)) {
                steps << rated(*maturity, "Set **Age restriction** to **All ages**.",
                    "Set **Age restriction** to **All ages** and tick the box for slightly sexual content (choose "
                    "**R-18** if pixiv's rules call for it).",
                    "Set **Age restriction** to **R-18** (**R-18G** for grotesque content).");
                // Inside the maturity condition on purpose of meaning: aiMade is false both for
                // "no" and for "no details", so outside it a post without artwork details would be
                // told to answer **No**.
                steps << QStringLiteral("Set **AI-generated** to **")
                        + (aiMade(v) ? QStringLiteral("Yes") : QStringLiteral("No")) + QStringLiteral("**.");
            }
            return steps << QStringLiteral("Click **Post**.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // Adds up all artwork files, not just the images. Seven files of 30 MB each stay
                // under 32 MB but make 210 MB, which is over the 209715200 bytes (200 MB) allowed
                // and gives an error.
                const std::int64_t total = totalBytes(artworkFiles(v));
                if (total > 209715200)
                    issues.append(issue(Severity::error, "pixiv.post_too_large",
                        QStringLiteral("The images are ") + megabytes(total)
                            + QStringLiteral(" together; pixiv takes up to 200 MB per post"),
                        "media"));
                // Collects the long tags first so that one issue names them all, for example
                // "#first, #second". A tag of 30 UTF-16 code units passes and one of 31 is listed.
                // The "#" is added after measuring and does not count.
                QStringList tooLong;
                for (const QString& tag : v.tags)
                    if (tag.size() > 30)
                        tooLong.append(u'#' + tag);
                if (!tooLong.isEmpty())
                    issues.append(issue(Severity::warning, "pixiv.tag_too_long",
                        QStringLiteral("pixiv tags are up to 30 characters: ") + tooLong.join(QStringLiteral(", ")),
                        "tags"));
                return issues;
            },
        .hasApp = true,
        .browserExtensionFills = true,
        .androidPackage = QStringLiteral("jp.pxv.android"),
    };
}

ArtSite weasylSite()
{
    static const Identity site { .id = "weasyl", .name = "Weasyl", .host = "www.weasyl.com", .address = "weasyl.com" };
    // The space set as tagSeparator at the end matches the note that tags are separated by spaces.
    // The minimum of 2 tags is checked in siteIssues.
    return ArtSite {
        .descriptor = describe(site,
            { .notes = "The text is the description; the title has its own field (PELMORA uses the first line when the "
                       "post has no title). Tags are separated by spaces; Weasyl needs at least 2." },
            { .images = 1,
                .imageBytes = 52428800,
                .notes = "One image per submission: JPEG, PNG or GIF up to 50 MB. An extra thumbnail is optional." },
            QStringLiteral("Any Weasyl account. PELMORA never signs in to Weasyl; you submit on ") + at(site) + u'.',
            QStringLiteral("Free. Weasyl's API cannot upload, so PELMORA prepares the submission and you finish it on ")
                + at(site) + u'.'),
        .connectParagraph
        = QStringLiteral(
              "Weasyl's API can read but not upload. When you publish artwork, PELMORA opens the visual submission "
              "form, "
              "puts your\ndescription on the clipboard, lists the **title** and **tags** to copy, and saves your image "
              "to Downloads so you can add\nit. You set the rating and submit. Weasyl only receives artwork: ")
            + artworkOnly,
        .uploadUrl = page(site, "/submit/visual"),
        .uploadSteps = [](const ArtHandoffAdapter& a, const PostVariant& v, HandoffDevice d) -> Steps {
            // The rating comes before the description and tags here, so the list is started, given
            // its optional rating step, and then finished in the return.
            StepList steps;
            steps << a.filesStep(v, QStringLiteral("the submission file field (a thumbnail is optional)"), d)
                  << a.titleStep(v) << QStringLiteral("Choose the category, and a folder if you use one.");
            // Weasyl's word for the adult level is "Explicit", where Fur Affinity says "Adult".
            // Check the site's own word when copying this block.
            if (const auto maturity = maturityOf(v))
                steps << QStringLiteral("Set the rating to **") + rated(*maturity, "General", "Mature", "Explicit")
                        + QStringLiteral("**.");
            return steps << a.descriptionStep(v) << a.tagsStep(v)
                         << QStringLiteral("Submit the form. Weasyl may ask you to crop the thumbnail next.");
        },
        .siteIssues =
            [](const ArtHandoffAdapter&, const PostVariant& v) {
                ValidationIssues issues;
                // Counts tags whatever their length, unlike the Fur Affinity check. No tags gives
                // "(0 given)", and two tags pass.
                if (v.tags.size() < 2)
                    issues.append(issue(Severity::warning, "weasyl.tags",
                        QStringLiteral("Weasyl needs at least 2 tags (") + QString::number(v.tags.size())
                            + QStringLiteral(" given)"),
                        "tags"));
                return issues;
            },
        .browserExtensionFills = true,
        .tagSeparator = QStringLiteral(" "),
    };
}

} // namespace pelmora
