/*
 * Describes Inkbunny to the rest of the program as data: its limits and options, its sign-in
 * forms, its checks and its hand-off steps. The last function gathers these pieces into one
 * FamilySpec, built for the hosts it is given, so the addresses and host names shown to the person
 * follow those hosts. The pieces refer to one another by text keys, such as the field that holds
 * the hand-off name, and such keys must change together. The checks and the hand-off plan are
 * functions stored in the spec, to be run later against a post.
 */
#include "adapters/inkbunny/inkbunny_family.h"

#include "adapters/art/artwork_handoff.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/family_pieces.h"
#include "adapters/validation_rules.h"

#include <functional>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

// Sets both the threshold and the wording of the keyword check. The descriptor's text note spells
// out "at least four" by itself, so a change here has to be made there too.
constexpr int fewestKeywords = 4;

// Only the bare host name, for sentences the person reads; links use `homePage`.
QString hostOf(const InkbunnyHosts& hosts)
{
    return hosts.web.host();
}

QString homePage(const InkbunnyHosts& hosts)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + u'/';
}

PlatformDescriptor inkbunnyDescription(const InkbunnyHosts& hosts)
{
    // Both tiers listed here have a form in `inkbunnyForms`, and the API one is the default. The
    // two post options are limited to the API tier, since in a hand-off the person sets them on
    // the site. The first text of each submission type is the value and the second its label, so
    // labels can be reworded freely but values cannot. The limit of 20 pictures is PELMORA's own,
    // as the media note tells the person, and the number appears in both places.
    return PlatformDescriptor {
        .id = QStringLiteral("inkbunny"),
        .name = QStringLiteral("Inkbunny"),
        .iconKey = QStringLiteral("inkbunny"),
        .homepage = homePage(hosts),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules { .countingRule = CountingRule::utf16,
            .requiresTitle = true,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("A submission has a title, a description (BBCode) and keywords, each in its own "
                                    "field. Inkbunny asks for at least four keywords.") },
        .media = MediaRules { .maxImages = 20,
            .maxVideos = 1,
            .acceptsGif = true,
            .requiresMedia = true,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") },
            .videoTypes = { QStringLiteral("video/mp4") },
            .notes = QStringLiteral("JPEG, PNG or GIF pictures (PELMORA sends up to 20 in one submission), or an MP4 "
                                    "video. Inkbunny publishes no per-file limit."),
            .paragraphMediaStyle = ParagraphMediaStyle::none },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any Inkbunny account with \"Enable API Access\" ticked in its account "
                                      "settings. PELMORA signs in once and keeps only the session, never your "
                                      "password."),
        .costNote = QStringLiteral("Free. Inkbunny limits how many submissions an account makes per hour."),
        .docsPath = QStringLiteral("docs/platforms/inkbunny.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .categories = { PlatformCategory::art },
        .options = {
            PostOption { .key = QStringLiteral("inkbunnyType"),
                .label = QStringLiteral("Submission type"),
                .kind = Kind::choice,
                .choices = { { QStringLiteral("1"), QStringLiteral("Picture/Pinup") },
                    { QStringLiteral("2"), QStringLiteral("Sketch") },
                    { QStringLiteral("3"), QStringLiteral("Picture Series") },
                    { QStringLiteral("4"), QStringLiteral("Comic") },
                    { QStringLiteral("5"), QStringLiteral("Portfolio") },
                    { QStringLiteral("13"), QStringLiteral("Character Sheet") },
                    { QStringLiteral("14"), QStringLiteral("Photography") } },
                .unsetLabel = QStringLiteral("As Inkbunny sets it"),
                .scope = Scope::post,
                .surface = Surface::main,
                .tiers = { PlatformTier::openApi },
                .apiField = QStringLiteral("type (api_editsubmission.php)") },
            PostOption { .key = QStringLiteral("inkbunnyScraps"),
                .label = QStringLiteral("Put in Scraps"),
                .kind = Kind::toggle,
                .help = QStringLiteral("The submission goes in your Scraps gallery instead of the main one."),
                .defaultValue = Json(false),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = { PlatformTier::openApi },
                .apiField = QStringLiteral("scraps (api_editsubmission.php)") },
        },
    };
}

// Gives one form for each tier of the descriptor. The field keys are the names under which the
// typed values arrive, so renaming one means renaming it wherever it is read; "displayName" is
// also named in `inkbunnyFamily`.
QList<ConnectSpec> inkbunnyForms(const InkbunnyHosts& hosts)
{
    const QString host = hostOf(hosts);
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("Username"),
                    .kind = FieldKind::text,
                    .required = true,
                    .placeholder = QStringLiteral("your Inkbunny username") },
                ConnectField { .key = QStringLiteral("password"),
                    .label = QStringLiteral("Password"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Used once to sign in and never stored."),
                    .secret = true },
            },
            .intro = QStringLiteral("**No developer account needed.** Inkbunny's API works with your own username "
                                    "and password, once you allow it:\n\n1. On ")
                + host
                + QStringLiteral(" open your **Account Settings** and tick **Enable API Access**. Save. If you set "
                                 "an Allowed IP Range there, this device must be inside it.\n"
                                 "2. Enter your username and password below and click Connect.\n\n"
                                 "PELMORA signs in once, keeps only the session it gets back (in this device's "
                                 "secure storage) and forgets the password."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My Inkbunny") } },
            .intro = QStringLiteral("No setup needed. PELMORA opens ") + host
                + QStringLiteral(", puts your description on the clipboard and lists the title and keywords to "
                                 "copy. You upload the files, set the ratings and submit yourself.") },
    };
}

QList<ValidationRule> inkbunnyRules()
{
    // Starts from the rules shared by the art sites and adds Inkbunny's own after them, so a post
    // is held to both sets.
    QList<ValidationRule> rules = artworkRules();
    rules.append(ValidationRule { .run = inkbunnyChecks });
    return rules;
}

} // namespace

void inkbunnyChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    int count = 0;
    // Blank tags do not count: "fox", " " and "art" make 2. Repeated tags are counted each time
    // they appear.
    for (const QString& tag : scene.variant.tags)
        if (!tag.trimmed().isEmpty())
            ++count;
    if (count < fewestKeywords) {
        // Says how many are still needed. With 2 tags counted the message ends "add 2 more tags",
        // with 3 it ends "add 1 more tag". The number is at least 1 here because of the condition
        // above.
        const int missing = fewestKeywords - count;
        // This is an error rather than a note, because Inkbunny itself asks for the keywords. It
        // is tied to "tags", the part of the post the person has to change.
        issues.append(issueOf(IssueSeverity::error, "inkbunny.keywords",
            QStringLiteral("Inkbunny asks for at least %1 keywords; add %2 more tag%3")
                .arg(fewestKeywords)
                .arg(missing)
                .arg(missing == 1 ? QString() : QStringLiteral("s")),
            "tags"));
    }
    // The artwork details are optional, so their presence is tested before they are read. The
    // issue is information only: nothing in the post is wrong, but the mark has no field to go to.
    if (scene.variant.artwork && scene.variant.artwork->aiGenerated)
        issues.append(issueOf(IssueSeverity::info, "inkbunny.ai",
            QStringLiteral("Inkbunny has no field for work made with AI; say so in the description or the keywords"),
            "account"));
}

// The account and the descriptor are unused but stay in the signature, because the spec stores
// this function with only the hosts filled in and the caller supplies the other three arguments.
std::optional<HandoffPlan> inkbunnyHandoff(const InkbunnyHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& /*account*/, const PlatformDescriptor& /*descriptor*/)
{
    QStringList extra;
    // The person ticks the ratings by hand, so the post's maturity becomes one instruction in the
    // plan. A post without artwork details gets no such line.
    if (variant.artwork) {
        // The cases cover the three levels one by one with no default; a level added to the enum
        // would add no instruction until it has a case here.
        switch (variant.artwork->maturity) {
        case ArtworkMaturity::general:
            extra.append(QStringLiteral("Leave the content ratings unticked."));
            break;
        case ArtworkMaturity::mature:
            extra.append(
                QStringLiteral("Under the content ratings, tick **Nudity** (and anything else that applies)."));
            break;
        case ArtworkMaturity::adult:
            extra.append(
                QStringLiteral("Under the content ratings, tick **Sexual Themes** (and anything else that applies)."));
            break;
        }
    }
    // The shared art hand-off builds the plan and decides whether there is one at all; its answer
    // is passed on as it is. Only the names, the rating line, the address and the opening step are
    // Inkbunny's.
    return artworkHandoff(variant, QStringLiteral("Submit on Inkbunny."), QStringLiteral("Inkbunny"),
        QStringLiteral("inkbunny"), extra, homePage(hosts),
        ArtworkHandoffOptions { .openStep = hostOf(hosts)
                + QStringLiteral(" opens (sign in if asked). Start a new submission with the upload wizard.") });
}

FamilySpec inkbunnyFamily(const InkbunnyHosts& hosts)
{
    // `std::bind_front` stores its own copy of the hosts, so the plan function stays valid after
    // the reference passed in here is gone. `nameField` must equal the key of the hand-off form's
    // single field, or the name the person typed would not be found.
    return FamilySpec {
        .descriptor = inkbunnyDescription(hosts),
        .connectForms = inkbunnyForms(hosts),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("inkbunny:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("Inkbunny (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("Inkbunny does not support the {tier} tier") },
        .rules = inkbunnyRules(),
        .handoffPlan = std::bind_front(inkbunnyHandoff, hosts),
    };
}

} // namespace pelmora
