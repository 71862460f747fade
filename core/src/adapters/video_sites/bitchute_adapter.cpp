/*
 * Describes BitChute as a platform served by hand-off only and prepares what the user needs to
 * upload there by hand. The web address given to the constructor feeds the descriptor, the
 * connection text and the hand-off plan, so all three point to the same site. Validation runs the
 * base class's checks and adds a note about surplus tags, and the plan is built with the same tag
 * limit.
 */
#include "adapters/video_sites/bitchute_adapter.h"

#include "adapters/handoff_only/video_site_handoff.h"
#include "adapters/json_api.h"
#include "adapters/video_sites/video_site_rules.h"

namespace pelmora {

namespace {

// Shared by the descriptor, the validation and the hand-off plan. The sentences shown to the user
// spell the number out as "three", so they have to be changed along with it.
constexpr qsizetype tagLimit = 3;

PlatformDescriptor bitchuteDescription(const QUrl& web)
{
    const QString host = web.host();
    return PlatformDescriptor {
        .id = QStringLiteral("bitchute"),
        .name = QStringLiteral("BitChute"),
        .iconKey = QStringLiteral("bitchute"),
        .homepage = endpointAt(web, QStringLiteral("/")).toString(),
        .tiers = { PlatformTier::handoff },
        .defaultTier = PlatformTier::handoff,
        .text = videoSiteText(3000, static_cast<int>(tagLimit),
            QStringLiteral("Title up to 100 characters, description up to 3,000 (5,000 for members), up to three "
                           "search hashtags.")),
        .media = videoSiteMedia(videoSiteVideoTypes(),
            QStringLiteral("One video per upload (MP4, MOV, AVI, WMV, 3GP, OGG, WEBM, MKV, M4V). BitChute asks for a "
                           "thumbnail: pick a frame of the video or your own picture.")),
        .personalAccounts = true,
        .accountHelp = QStringLiteral("A BitChute account with a channel. PELMORA never signs in to BitChute; you "
                                      "upload on ")
            + host + u'.',
        .costNote = QStringLiteral("Free. BitChute uploads only through its website, so PELMORA prepares the upload "
                                   "and you publish it there."),
        .docsPath = QStringLiteral("docs/platforms/bitchute.md"),
        .categories = { PlatformCategory::video },
    };
}

} // namespace

// Members are initialised in the order the class declares them, so m_web has to be declared before
// m_descriptor, which is built from it.
BitChuteAdapter::BitChuteAdapter(QUrl web)
    : m_web(std::move(web))
    , m_descriptor(bitchuteDescription(m_web))
{ }

// The steps told here describe the hand-off the user will meet, so they need to stay in line with
// the plan from buildHandoff. The host comes from m_web, and the double asterisks mark bold text.
std::optional<QString> BitChuteAdapter::connectIntro() const
{
    return QStringLiteral("**BitChute works by hand-off.** There is nothing to create or sign in to.\n\n"
                          "BitChute uploads only through its website. When you publish, PELMORA opens ")
        + m_web.host()
        + QStringLiteral(
            ", puts your description on the\n"
            "clipboard, lists the **title** and up to three **search hashtags** to copy, and saves your video to "
            "Downloads. On BitChute,\n"
            "click the **upload** icon (top right), pick the video, choose a thumbnail and publish.\n\n"
            "Tip: BitChute can also copy your new YouTube videos automatically once its support team verifies your "
            "channel\n"
            "(BitChute help: \"Automatically send your YouTube videos to BitChute\").");
}

ValidationIssues BitChuteAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // The base class's issues come first, and the tag note is appended after them.
    ValidationIssues issues = PlatformAdapter::validate(variant, account);
    // Three tags add nothing, while four or more add a single issue however many there are. Its
    // severity is info, not error, because surplus tags are left out rather than making the post
    // wrong.
    if (variant.tags.size() > tagLimit)
        issues.append(ValidationIssue { IssueSeverity::info, QStringLiteral("bitchute.tags"),
            QStringLiteral("BitChute takes up to three search hashtags; the first three are used"),
            QStringLiteral("tags") });
    return issues;
}

// The account is left unnamed because the plan depends only on the post and on this adapter's own
// address and descriptor.
std::optional<HandoffPlan> BitChuteAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    return videoSiteHandoff(variant,
        QStringLiteral("Click the **upload** icon (top right) first if the upload form is not open, and pick a "
                       "thumbnail."),
        m_descriptor.name, m_descriptor.id, 100, endpointAt(m_web, QStringLiteral("/")),
        VideoSiteExtras { .maxTags = tagLimit });
}

} // namespace pelmora
