#include "adapters/pixelfed/pixelfed_family.h"

#include "adapters/handoff_recipe.h"

#include <chrono>

namespace pelmora {

namespace {

QString flagship()
{
    return QString::fromUtf16(pixelfedFlagship);
}

TextRules textFor(const MastodonInstanceProfile& profile)
{
    return TextRules {
        .limit = static_cast<int>(profile.maxCharacters.value_or(500)),
        .countingRule = CountingRule::utf16,
        .supportsTitle = true,
        .supportsContentWarning = true,
        .hashtagsInText = true,
        .countsFullMentions = true,
        .linkInText = true,
        .notes = QStringLiteral("One caption: PELMORA puts the title on its first line, then the description, then "
                                "the tags as hashtags. Each server sets its own caption length (500 by default, "
                                "2,000 on ")
            + flagship() + QStringLiteral(")."),
    };
}

MediaRules mediaFor(const MastodonInstanceProfile& profile)
{
    const std::optional<QSet<QString>> videoTypes = profile.videoMimeTypes();
    const bool takesVideo = videoTypes && !videoTypes->isEmpty();
    return MediaRules {
        .maxImages = static_cast<int>(profile.maxMediaAttachments.value_or(4)),
        .maxVideos = takesVideo ? 1 : 0,
        .requiresMedia = true,
        .mixesImagesAndVideos = false,
        .imageMaxBytes = profile.imageSizeLimit.value_or(15'360'000),
        .videoMaxBytes = profile.videoSizeLimit,
        .imageTypes = profile.imageMimeTypes().value_or(
            QSet<QString> { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") }),
        .videoTypes = videoTypes.value_or(QSet<QString> {}),
        .supportsAltText = true,
        .notes = QStringLiteral("Every post needs an image, or a video on servers that take video. Each server sets "
                                "its own limits (by default 4 photos of up to 15,000 KB as JPEG, PNG or GIF; ")
            + flagship() + QStringLiteral(" takes 20 files of 15 MB, including WebP and MP4)."),
        .paragraphMediaStyle = ParagraphMediaStyle::none,
    };
}

ConnectSpec signInForm()
{
    const QString example = flagship();
    return ConnectSpec { .tier = PlatformTier::openApi,
        .fields = {
            ConnectField { .key = QStringLiteral("instance"),
                .label = QStringLiteral("Server address"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The Pixelfed server your account lives on, e.g. `") + example
                    + QStringLiteral("`. You can also paste your full handle (`@you@") + example + QStringLiteral("`)."),
                .placeholder = example },
            ConnectField { .key = QStringLiteral("access_token"),
                .label = QStringLiteral("Personal access token (optional)"),
                .kind = FieldKind::password,
                .help = QStringLiteral("Leave empty to sign in through the browser. Or create one on your server under "
                                       "Settings > Applications > Personal Access Tokens with the scopes `read` and "
                                       "`write`, and paste it here."),
                .secret = true },
            ConnectField { .key = QStringLiteral("token_end_date"),
                .label = QStringLiteral("Token end date (optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only with a personal access token. Leave empty and PELMORA reads the date from "
                                       "the token, or counts one year from today (how long Pixelfed tokens last). "
                                       "PELMORA warns you two weeks before it ends."),
                .placeholder = QStringLiteral("YYYY-MM-DD") },
            ConnectField { .key = QStringLiteral("client_id"),
                .label = QStringLiteral("Client ID (advanced, optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only needed if your server does not let apps register themselves. Create an "
                                       "app on your server with the scopes `read write` and the redirect URI shown "
                                       "above, then paste its client ID here.") },
            ConnectField { .key = QStringLiteral("client_secret"),
                .label = QStringLiteral("Client secret (advanced, optional)"),
                .kind = FieldKind::password,
                .help = QStringLiteral("The client secret of the app you created yourself. Leave empty to let PELMORA "
                                       "register itself."),
                .secret = true },
        },
        .usesBrowser = true,
        .intro = QStringLiteral(
            "**No developer account needed.** Type the address of your Pixelfed server and press Connect. PELMORA "
            "registers itself on that server as an app called \"PELMORA\", opens your browser, and you approve it "
            "there (sign in first if asked).\n\n"
            "PELMORA asks for `read write`, the permission Pixelfed accepts, and uses it only to publish your "
            "posts.\n\n"
            "**Or paste a personal access token** instead of using the browser: on your server open **Settings > "
            "Applications > Personal Access Tokens**, create one with `read` and `write`, and paste it below."),
        .redirectNote = QStringLiteral(
            "Registered automatically: http://127.0.0.1:52771/callback on Windows and Linux, pelmora://callback on "
            "Android, iOS and macOS. If you enter your own client ID, register that same address in the app you "
            "created on your server."),
        .allowsLoopback = true,
        .allowsCustomScheme = true };
}

ConnectSpec handoffForm()
{
    const QString example = flagship();
    return ConnectSpec { .tier = PlatformTier::handoff,
        .fields = {
            ConnectField { .key = QStringLiteral("instance"),
                .label = QStringLiteral("Server address"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The Pixelfed server your account lives on; its Create New Post page opens "
                                       "when you publish."),
                .placeholder = example },
            ConnectField { .key = QStringLiteral("handle"),
                .label = QStringLiteral("Your handle (optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only used in the account's name, such as @you@") + example + u'.' },
        },
        .intro = handoffWording(
            QStringLiteral("PELMORA will not sign in. When you publish, it puts the caption on the clipboard and "
                           "shares the images to your Pixelfed app, or opens your server's **Create New Post** page, "
                           "and you press **Post** yourself."),
            QStringLiteral("PELMORA will not sign in. When you publish, it puts the caption on the clipboard and "
                           "opens your server's **Create New Post** page, and you add the images and press **Post** "
                           "yourself.")) };
}

} // namespace

PlatformDescriptor pixelfedDescriptorFor(const MastodonInstanceProfile& profile)
{
    return PlatformDescriptor {
        .id = QStringLiteral("pixelfed"),
        .name = QStringLiteral("Pixelfed"),
        .iconKey = QStringLiteral("pixelfed"),
        .homepage = QString::fromUtf16(pixelfedHomepage),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = textFor(profile),
        .media = mediaFor(profile),
        .quotaRules = { QuotaRule { QStringLiteral("pixelfed.posts_per_day"), 1000, std::chrono::seconds(86400),
            QStringLiteral("Pixelfed caps posts at 1000 per day."), PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any account on a Pixelfed server. You only type your server address and "
                                      "approve PELMORA in the browser, or paste a personal access token from your "
                                      "server's settings."),
        .costNote = QStringLiteral("Free on every server, with no developer account or app review."),
        .docsPath = QStringLiteral("docs/platforms/pixelfed.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .apiFamily = QStringLiteral("mastodon-api"),
        .categories = { PlatformCategory::art },
    };
}

const PlatformDescriptor& pixelfedDescriptor()
{
    static const PlatformDescriptor descriptor = [] {
        MastodonInstanceProfile profile;
        profile.software = QStringLiteral("pixelfed");
        return pixelfedDescriptorFor(profile);
    }();
    return descriptor;
}

QList<ConnectSpec> pixelfedConnectForms()
{
    return { signInForm(), handoffForm() };
}

} // namespace pelmora
