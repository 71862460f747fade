/*
 * Builds the data that describes DeviantArt to the rest of the program: its limits, connect forms,
 * checks and hand-off steps, gathered by deviantArtFamily into one FamilySpec. The hosts value
 * given there feeds the homepage, the registration link in the form and the hand-off address, so
 * pointing it elsewhere moves all three. Tag cleaning rests on one function, deviantArtTag, which
 * both the cleaned tag list and the warning call, so the two agree on what is removed.
 */
#include "adapters/deviantart/deviantart_family.h"

#include "adapters/art/artwork_handoff.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/handoff_recipe.h"
#include "adapters/validation_rules.h"

#include <QRegularExpression>

#include <functional>

namespace pelmora {

namespace {

// Drops the query, the fragment and trailing slashes, because callers append paths that begin with
// a slash: a base ending in "/" would otherwise give "//studio?new=1".
QString webAddress(const DeviantArtHosts& hosts)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web;
}

// The media limits are those of the API tier, where a deviation holds one image;
// deviantArtHandoffDescriptor copies the descriptor and raises that count. The title limit of 50
// is written a second time as titleMax in deviantArtHandoff, so the two have to change together.
PlatformDescriptor deviantArtDescription(const DeviantArtHosts& hosts)
{
    return PlatformDescriptor {
        .id = QStringLiteral("deviantart"),
        .name = QStringLiteral("DeviantArt"),
        .shortName = QStringLiteral("Deviant"),
        .iconKey = QStringLiteral("deviantart"),
        .homepage = webAddress(hosts),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules { .countingRule = CountingRule::utf16,
            .titleLimit = 50,
            .requiresTitle = true,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("The title (up to 50 characters), the description and the tags each go in their "
                                    "own field. Tags take letters, digits and underscores only.") },
        .media = MediaRules { .maxImages = 1,
            .maxVideos = 0,
            .requiresMedia = true,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .notes = QStringLiteral("One image per deviation through the API. By hand-off, up to 10 images in one "
                                    "deviation (100 with Core). DeviantArt publishes no file size limit."),
            .paragraphMediaStyle = ParagraphMediaStyle::none },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any DeviantArt account with a verified email address, plus your own free "
                                      "DeviantArt app (registered in a minute, no review)."),
        .costNote = QStringLiteral("Free. DeviantArt has no fixed quota; it slows down apps that send too many "
                                   "requests."),
        .docsPath = QStringLiteral("docs/platforms/deviantart.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .categories = { PlatformCategory::art },
    };
}

// Gives one form per tier of the descriptor. The field keys are a contract: clientId, clientSecret
// and redirectUri are named again in reconnectFieldSources, and displayName in the hand-off
// naming, both in deviantArtFamily, so a key renamed here must be renamed there.
QList<ConnectSpec> deviantArtForms(const DeviantArtHosts& hosts)
{
    const QString site = QString::fromLatin1(deviantArtSite);
    // Used in code only as the placeholder. The same address is spelled out in the help, the intro
    // and the redirect note for the person to whitelist, so a changed port has to be changed in
    // each of them.
    const QString redirect = QStringLiteral("http://127.0.0.1:52771/callback");
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("clientId"),
                    .label = QStringLiteral("Client ID"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = site + QStringLiteral("/studio/apps > your app > \"client_id\"."),
                    .placeholder = QStringLiteral("12345") },
                ConnectField { .key = QStringLiteral("clientSecret"),
                    .label = QStringLiteral("Client secret (only for a Confidential app)"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("Leave empty when your app's client type is **Public**. A Confidential app "
                                           "shows its \"client_secret\" on the same page. It stays on this device."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("redirectUri"),
                    .label = QStringLiteral("Redirect URI (advanced)"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral("Leave empty: PELMORA uses http://127.0.0.1:52771/callback. Only if you "
                                           "whitelisted http://localhost:52771/callback instead, enter that here."),
                    .placeholder = redirect },
            },
            .usesBrowser = true,
            .intro = QStringLiteral("**Publish deviations automatically.** You need your own (free) DeviantArt app:\n\n"
                                    "1. Sign in to DeviantArt in your browser and open <")
                + webAddress(hosts)
                + QStringLiteral("/developers/register>.\n"
                                 "2. Give the app a name (for example \"PELMORA for <your name>\") and choose the "
                                 "client type **Public**.\n"
                                 "3. Under \"OAuth2 Redirect URI Whitelist\" enter `http://127.0.0.1:52771/callback`. "
                                 "Save.\n"
                                 "4. Copy the app's **client_id** into the field below and click Connect. Allow access "
                                 "in the browser.\n\n"
                                 "PELMORA asks for `basic` and `user` to read your username, `stash` to put a file in "
                                 "your Sta.sh, and `publish` to publish it."),
            .redirectNote = QStringLiteral("Add http://127.0.0.1:52771/callback to \"OAuth2 Redirect URI Whitelist\" in "
                                           "your DeviantArt app. It works on every device: phones and Macs pass it on "
                                           "to PELMORA by themselves."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My DeviantArt") } },
            .intro = handoffWording(
                QStringLiteral("No setup needed. PELMORA opens DeviantArt's submit page, puts your description on the "
                               "clipboard and lists the title and tags to copy. On a phone it shares your images to "
                               "the DeviantArt app. You set the rating and press **Submit** yourself."),
                QStringLiteral("No setup needed. PELMORA opens DeviantArt's submit page, puts your description on the "
                               "clipboard and lists the title and tags to copy. You set the rating and press "
                               "**Submit** yourself.")) },
    };
}

QList<ValidationRule> deviantArtRules()
{
    QList<ValidationRule> rules = artworkRules();
    rules.append(ValidationRule { .run = deviantArtTagsCheck });
    return rules;
}

} // namespace

QString deviantArtTag(const QString& tag)
{
    // Static, so the pattern is built once and shared by later calls. Spaces and hyphens match as
    // well: "sci-fi art!" becomes "scifiart", and a tag of symbols alone becomes empty.
    static const QRegularExpression other(
        QStringLiteral("[^\\p{L}\\p{N}_]"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = tag;
    out.remove(other);
    return out;
}

QStringList deviantArtTags(const QStringList& tags)
{
    QStringList out;
    for (const QString& tag : tags) {
        // Cleaning comes before the two tests because it can itself create empty tags and repeats:
        // "sci-fi", "scifi" and "!!!" together give just "scifi". The comparison respects case, so
        // "Art" and "art" both stay.
        const QString clean = deviantArtTag(tag);
        if (!clean.isEmpty() && !out.contains(clean))
            out.append(clean);
    }
    return out;
}

QString deviantArtComments(const QString& description)
{
    QString out = description;
    // The ampersand has to go first: replaced later, it would also hit the entities just written
    // and turn "&lt;" into "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    // Folds a Windows line end into one line feed, so it gives one break and leaves no carriage
    // return behind. The break tags are written after the angle brackets are escaped, otherwise
    // they would be escaped themselves.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\n', QStringLiteral("<br />"));
    return out;
}

void deviantArtTagsCheck(const ValidationScene& scene, ValidationIssues& issues)
{
    QStringList changed;
    for (const QString& tag : scene.variant.tags)
        if (deviantArtTag(tag) != tag)
            changed.append(u'"' + tag + u'"');
    if (changed.isEmpty())
        return;
    // Only informs. The verb follows the number of tags listed: with "sci-fi" and "art" just the
    // first differs from its cleaned form, so the sentence says that "sci-fi" loses the other
    // characters.
    issues.append(issueOf(IssueSeverity::info, "deviantart.tags",
        QStringLiteral("DeviantArt tags take letters, digits and underscores only, so ")
            + changed.join(QStringLiteral(", "))
            + (changed.size() == 1 ? QStringLiteral(" loses") : QStringLiteral(" lose"))
            + QStringLiteral(" the other characters"),
        "tags"));
}

PlatformDescriptor deviantArtHandoffDescriptor(const PlatformDescriptor& api)
{
    // Works on a copy, so whatever is not overwritten below, such as the title limit and the tag
    // rules, stays as the API descriptor has it.
    PlatformDescriptor d = api;
    d.media.maxImages = 10;
    d.media.notes = QStringLiteral("Up to 10 images in one deviation (100 with Core). DeviantArt publishes no file "
                                   "size limit.");
    d.accountHelp = QStringLiteral("Any DeviantArt account. PELMORA never signs in; you submit on ")
        + QString::fromLatin1(deviantArtSite) + u'.';
    d.costNote = QStringLiteral("Free.");
    return d;
}

// Takes hosts first so that deviantArtFamily can bind it and leave a function of the other three
// parameters. The account and the descriptor go unread: the plan depends on the post and the hosts
// alone.
std::optional<HandoffPlan> deviantArtHandoff(const DeviantArtHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& /*account*/, const PlatformDescriptor& /*descriptor*/)
{
    QStringList extra;
    // A post without artwork details gets no extra steps, so the person sees no rating or AI
    // instruction instead of an assumed one.
    if (variant.artwork) {
        // Each rating gives one instruction: mature asks for Moderate, adult for Strict. There is
        // no default branch, so a rating added later produces no step until it gets its own case.
        switch (variant.artwork->maturity) {
        case ArtworkMaturity::general:
            extra.append(QStringLiteral("Leave **Mature content** off."));
            break;
        case ArtworkMaturity::mature:
            extra.append(QStringLiteral("Turn on **Mature content** and choose **Moderate**."));
            break;
        case ArtworkMaturity::adult:
            extra.append(QStringLiteral("Turn on **Mature content** and choose **Strict**."));
            break;
        }
        // The two flags act independently of each other: an adult work made with AI, with training
        // disallowed, gives three steps in the order rating, AI tools, NoAI.
        if (variant.artwork->aiGenerated)
            extra.append(QStringLiteral("Turn on **Created using AI tools**."));
        if (variant.artwork->disallowAiTraining)
            extra.append(QStringLiteral("Keep **NoAI** on (it asks AI datasets to leave the work out)."));
    }
    return artworkHandoff(variant, QStringLiteral("Press **Submit**."), QStringLiteral("DeviantArt"),
        QStringLiteral("deviantart"), extra, webAddress(hosts) + QStringLiteral("/studio?new=1"),
        ArtworkHandoffOptions {
            .androidPackage = QStringLiteral("com.deviantart.android.damobile"), .hasApp = true, .titleMax = 50 });
}

FamilySpec deviantArtFamily(const DeviantArtHosts& hosts)
{
    // std::bind_front stores its own copy of hosts, so the plan function stays valid after the
    // reference passed in is gone. In reconnectFieldSources the left names are the form's field
    // keys; only the client secret is paired with a differently spelled name.
    return FamilySpec {
        .descriptor = deviantArtDescription(hosts),
        .connectForms = deviantArtForms(hosts),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("deviantart:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("DeviantArt (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("DeviantArt does not support the {tier} tier") },
        .rules = deviantArtRules(),
        .handoffPlan = std::bind_front(deviantArtHandoff, hosts),
        .reconnectFieldSources = { { QStringLiteral("clientId"), QStringLiteral("clientId") },
            { QStringLiteral("clientSecret"), QStringLiteral("client_secret") },
            { QStringLiteral("redirectUri"), QStringLiteral("redirectUri") } },
    };
}

} // namespace pelmora
