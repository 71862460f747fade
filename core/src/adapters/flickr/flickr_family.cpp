#include "adapters/flickr/flickr_family.h"

#include "adapters/art/artwork_handoff.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/validation_rules.h"

#include <functional>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

QString siteOf(const FlickrHosts& hosts)
{
    return hosts.web.host();
}

QString webAddress(const FlickrHosts& hosts)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web;
}

PlatformDescriptor flickrDescription(const FlickrHosts& hosts)
{
    return PlatformDescriptor {
        .id = QStringLiteral("flickr"),
        .name = QStringLiteral("Flickr"),
        .iconKey = QStringLiteral("flickr"),
        .homepage = webAddress(hosts),
        .tiers = { PlatformTier::handoff, PlatformTier::byokApi },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules { .countingRule = CountingRule::utf16,
            .requiresTitle = true,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("Each photo has a title, a description and tags in their own fields. With "
                                    "several files, every one gets the same title, description and tags.") },
        .media = MediaRules { .maxImages = 10,
            .maxVideos = 1,
            .requiresMedia = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 209'715'200,
            .videoMaxBytes = 1'073'741'824,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/tiff"), QStringLiteral("image/bmp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .notes = QStringLiteral("JPEG, PNG, non-animated GIF, TIFF or BMP up to 200 MB, video up to 1 GB. Every "
                                    "file becomes its own Flickr photo; PELMORA takes up to 10 per post."),
            .paragraphMediaStyle = ParagraphMediaStyle::none },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any Flickr account for the hand-off. Posting through the API needs your own "
                                      "Flickr API key, which only Flickr Pro members can request and Flickr reviews."),
        .costNote = QStringLiteral("The API itself is free, but an API key needs a Flickr Pro membership. Free "
                                   "accounts keep at most 1,000 photos and videos."),
        .docsPath = QStringLiteral("docs/platforms/flickr.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .categories = { PlatformCategory::art },
        .options = { PostOption { .key = QStringLiteral("flickrContentType"),
            .label = QStringLiteral("Content type"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("photo"), QStringLiteral("Photo") },
                { QStringLiteral("screenshot"), QStringLiteral("Screenshot") },
                { QStringLiteral("art"), QStringLiteral("Art or illustration") } },
            .unsetLabel = QStringLiteral("Art or illustration"),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .tiers = api,
            .apiField = QStringLiteral("content_type") } },
    };
}

QList<ConnectSpec> flickrForms(const FlickrHosts& hosts)
{
    const QString site = siteOf(hosts);
    const QString appsPage = site + QStringLiteral("/services/apps/by/me");
    const QString createPage = webAddress(hosts) + QStringLiteral("/services/apps/create/");
    return {
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My Flickr") } },
            .intro = handoffWording(
                QStringLiteral("No setup needed. PELMORA opens Flickr's uploader, puts your description on the "
                               "clipboard and lists the title and tags to copy; on a phone it shares your photos to "
                               "the Flickr app. You set the safety level and press **Upload** yourself."),
                QStringLiteral("No setup needed. PELMORA opens Flickr's uploader, puts your description on the "
                               "clipboard and lists the title and tags to copy. You add the photos, set the safety "
                               "level and press **Upload** yourself.")) },
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("apiKey"),
                    .label = QStringLiteral("Key"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = appsPage + QStringLiteral(" > your app > \"Key\".") },
                ConnectField { .key = QStringLiteral("apiSecret"),
                    .label = QStringLiteral("Secret"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Same page, \"Secret\". It stays on this device."),
                    .secret = true },
            },
            .usesBrowser = true,
            .intro = QStringLiteral("**Upload photos automatically.** You need a Flickr Pro membership and your own "
                                    "Flickr API key (Flickr reviews each request):\n\n"
                                    "1. Signed in to Flickr, open <")
                + createPage
                + QStringLiteral("> and apply for a **non-commercial** key. Describe the use (for example \"posting "
                                 "my own photos and art from my PELMORA app\").\n"
                                 "2. When Flickr has issued it, copy the **Key** and **Secret** into the fields below "
                                 "and click Connect.\n"
                                 "3. Flickr asks in the browser whether PELMORA may upload to your account. Click "
                                 "**OK, I'll authorize it**.\n\n"
                                 "PELMORA asks for `write`: upload photos. Flickr publishes no end date for the "
                                 "sign-in."),
            .redirectNote = QStringLiteral("PELMORA tells Flickr to come back to http://127.0.0.1:52771/callback. If "
                                           "your app's authentication flow asks for a Callback URL, enter that "
                                           "address."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
    };
}

QList<ValidationRule> flickrRules()
{
    QList<ValidationRule> rules = artworkRules();
    rules.append(ValidationRule { .run = flickrContentTypeCheck });
    return rules;
}

} // namespace

void flickrContentTypeCheck(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto it = scene.variant.extra.find("flickrContentType");
    if (it == scene.variant.extra.end() || !it->is_string())
        return;
    const QString value = toQString(it->get<std::string>());
    if (value == u"photo" || value == u"screenshot" || value == u"art")
        return;
    issues.append(issueOf(IssueSeverity::error, "flickr.content_type",
        QStringLiteral("flickrContentType must be photo, screenshot or art, not \"") + value + u'"', "account"));
}

std::optional<HandoffPlan> flickrHandoff(const FlickrHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& /*account*/, const PlatformDescriptor& /*descriptor*/)
{
    QStringList extra;
    if (variant.artwork) {
        QString level = QStringLiteral("Safe");
        if (variant.artwork->maturity == ArtworkMaturity::mature)
            level = QStringLiteral("Moderate");
        else if (variant.artwork->maturity == ArtworkMaturity::adult)
            level = QStringLiteral("Restricted");
        extra.append(QStringLiteral("In the owner settings, set the content type to art or illustration and the "
                                    "safety level to **")
            + level + QStringLiteral("**."));
    }
    return artworkHandoff(variant, QStringLiteral("Click **Upload**."), QStringLiteral("Flickr"),
        QStringLiteral("flickr"), extra, webAddress(hosts) + QStringLiteral("/photos/upload/"),
        ArtworkHandoffOptions { .androidPackage = QStringLiteral("com.yahoo.mobile.client.android.flickr"),
            .browserExtensionFills = true,
            .hasApp = true,
            .tagSeparator = QStringLiteral(" ") });
}

FamilySpec flickrFamily(const FlickrHosts& hosts)
{
    return FamilySpec {
        .descriptor = flickrDescription(hosts),
        .connectForms = flickrForms(hosts),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("flickr:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("Flickr (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Flickr does not support the {tier} tier") },
        .rules = flickrRules(),
        .handoffPlan = std::bind_front(flickrHandoff, hosts),
        .reconnectFieldSources = { { QStringLiteral("apiKey"), QStringLiteral("oauth1_consumer_key") },
            { QStringLiteral("apiSecret"), QStringLiteral("oauth1_consumer_secret") } },
    };
}

} // namespace pelmora
