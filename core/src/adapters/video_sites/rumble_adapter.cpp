/*
 * Describes Rumble as a hand-off-only platform and turns a post into the plan that opens its
 * upload page. The constructor builds the descriptor once from the web address, and buildHandoff
 * then takes the platform name, id and page address from those two stored members. No step signs
 * in or makes a network call, so an account has no influence on the plan.
 */
#include "adapters/video_sites/rumble_adapter.h"

#include "adapters/handoff_only/video_site_handoff.h"
#include "adapters/json_api.h"
#include "adapters/video_sites/video_site_rules.h"

namespace pelmora {

namespace {

// The host shown to the person comes from the given address, so a test host appears in the help
// texts too. The video types are taken by position, from video/mp4 to video/x-ms-wmv: reordering
// the shared list changes what Rumble accepts.
PlatformDescriptor rumbleDescription(const QUrl& web)
{
    const QString host = web.host();
    return PlatformDescriptor {
        .id = QStringLiteral("rumble"),
        .name = QStringLiteral("Rumble"),
        .iconKey = QStringLiteral("rumble"),
        .homepage = endpointAt(web, QStringLiteral("/")).toString(),
        .tiers = { PlatformTier::handoff },
        .defaultTier = PlatformTier::handoff,
        .text = videoSiteText(5000, std::nullopt,
            QStringLiteral("The text is the video description; the title goes in its own field (PELMORA uses the "
                           "first line when the post has no title). Rumble does not publish its exact limits.")),
        .media = videoSiteMedia(videoSiteVideoTypes().mid(0, 6),
            QStringLiteral("One video per upload. You pick the file on ") + host + u'.'),
        .personalAccounts = true,
        .accountHelp
        = QStringLiteral("Any Rumble account. PELMORA never signs in to Rumble; you upload on ") + host + u'.',
        .costNote = QStringLiteral("Free. Rumble has no upload API for personal accounts, so PELMORA prepares the "
                                   "upload and you publish it on ")
            + host + u'.',
        .docsPath = QStringLiteral("docs/platforms/rumble.md"),
        .categories = { PlatformCategory::video },
    };
}

} // namespace

// The descriptor is built from m_web, not from the moved-out parameter. This works because m_web
// is declared before m_descriptor, and members are initialised in the order of declaration.
RumbleAdapter::RumbleAdapter(QUrl web)
    : m_web(std::move(web))
    , m_descriptor(rumbleDescription(m_web))
{ }

std::optional<QString> RumbleAdapter::connectIntro() const
{
    return QStringLiteral(
        "**Rumble works by hand-off.** There is nothing to create or sign in to.\n\n"
        "Rumble has no upload API that a personal account can use. When you publish, PELMORA opens Rumble's upload "
        "page, puts your\n"
        "description on the clipboard, lists the **title** and **tags** to copy, and saves your video to Downloads "
        "so you can pick\n"
        "it in Rumble's file picker. Rumble posts always need a video.");
}

// The account parameter stays unnamed because the plan depends on the post alone. The sentence
// about category, licence and visibility covers choices that the person makes on Rumble's page.
std::optional<HandoffPlan> RumbleAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    return videoSiteHandoff(variant,
        QStringLiteral("Choose a category, the licence and the visibility Rumble asks for."), m_descriptor.name,
        m_descriptor.id, 100, endpointAt(m_web, QStringLiteral("/upload.php")),
        VideoSiteExtras { .androidPackage = QStringLiteral("com.rumble.battles") });
}

} // namespace pelmora
