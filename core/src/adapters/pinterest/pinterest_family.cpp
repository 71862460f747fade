/*
 * Builds the declaration of Pinterest as a platform: what a Pin may contain, the forms that
 * connect an account, and the recipe for posting by hand. `pinterestFamily` is the entry point and
 * fills one `FamilySpec` from the helpers above it, with the addresses taken from the
 * `PinterestSites` it is given. Most of the content is fixed data; the logic sits in the hand-off,
 * where `pinterestHandoffFacts` turns one post into addresses, clipboard text and a list of marks.
 * The conditions in `pinterestHandoff` name those marks, so the two functions have to agree on the
 * spelling. Several keys are likewise repeated between the forms, the options and the final spec,
 * and have to change together.
 */
#include "adapters/pinterest/pinterest_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "characters/graphemes.h"

#include <chrono>

namespace pelmora {

namespace {

// The two entries in `tiers` correspond to the two forms of `pinterestForms`, so a tier added or
// dropped here needs the same change there. The figures in the `notes` texts are typed by hand
// beside the numeric limits and do not follow them when a limit changes.
PlatformDescriptor pinterestDescription(const PinterestSites& sites)
{
    // Works on a copy, because `sites` is const and the other helpers start from the same web
    // address. Setting the path to "/" gives the homepage its trailing slash and replaces a path
    // the configured address may carry.
    QUrl home = sites.hosts.web;
    home.setPath(QStringLiteral("/"));
    using namespace family_pieces::terms;
    // The byte limit is 20 x 1024 x 1024 = 20,971,520, the "20 MB" of the note; 300 seconds are
    // its 5 minutes, and the 86,400 seconds of both quotas are one day. A video Pin uses two
    // writes according to the quota text, so 300 writes would cover 150 of them. The option key
    // `pinterestMediaUrl` and its alias `mediaUrl` are also read by name in `publicMediaUrl`, so
    // renaming either one here means renaming it there as well.
    return PlatformDescriptor {
        .id = QStringLiteral("pinterest"),
        .name = QStringLiteral("Pinterest"),
        .iconKey = QStringLiteral("pinterest"),
        .homepage = home.toString(),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = 800,
            .countingRule = CountingRule::utf16,
            .titleLimit = 100,
            .supportsTitle = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .notes = QStringLiteral(
                "A Pin has a title (up to 100 characters), a description (up to 800) and a separate link field (the "
                "page the Pin leads to). Hashtags are plain text in the description. No threads or content "
                "warnings. When Pinterest is opened through the web hand-off only 500 characters of description are "
                "prefilled."),
        },
        .media = MediaRules {
            .maxImages = 5,
            .maxVideos = 1,
            .requiresMedia = true,
            .imageMaxBytes = 20'971'520,
            .videoMaxSeconds = 300,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/x-m4v") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "Every Pin needs an image or a video. One image, or 2 to 5 images as a carousel; JPEG or PNG, up to "
                "20 MB. Or one MP4/M4V video, 4 seconds to 5 minutes. Images and video cannot be mixed. Recommended "
                "shape 2:3 (1000 x 1500 px), 9:16 for video. Alt text up to 500 characters (single-image Pins)."),
            .maxAudios = 0,
            .audioAsVideo = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = {
            QuotaRule { QStringLiteral("pinterest.trial.writes_per_day"), 300, std::chrono::seconds(86400),
                QStringLiteral("Trial access: 300 Pin/board/media writes per app per day (a video Pin uses 2). Raise "
                               "this if your app has Standard access (100 per minute)."),
                PlatformTier::byokApi },
            QuotaRule { QStringLiteral("pinterest.trial.requests_per_day"), 1000, std::chrono::seconds(86400),
                QStringLiteral("Trial access: 1000 API calls per app per day in total."), PlatformTier::byokApi },
        },
        .personalAccounts = false,
        .accountHelp = QStringLiteral(
            "Automatic posting needs a Pinterest business account (converting a personal account is free and keeps "
            "your profile) and your own Pinterest developer app, which Pinterest must approve before it works. Until "
            "Pinterest also grants the app Standard access, it can only make test Pins in Pinterest's API Sandbox, "
            "which only you can see."),
        .costNote = QStringLiteral(
            "Free. With Trial access Pinterest allows about 300 new Pins and 1000 API calls per day, as test Pins in "
            "its API Sandbox that only you can see (no video Pins); Standard access (after a video review by "
            "Pinterest) makes them public."),
        .docsPath = QStringLiteral("docs/platforms/pinterest.md"),
        .holdsSchedules = false,
        .hasLinkField = true,
        .options = {
            PostOption { .key = QStringLiteral("pinterestBoardId"),
                .label = QStringLiteral("Board ID"),
                .kind = Kind::text,
                .help = QStringLiteral("Empty: the board chosen for the account."),
                .placeholder = QStringLiteral("Numbers only"),
                .scope = Scope::post,
                .surface = Surface::main,
                .tiers = api,
                .aliases = { QStringLiteral("board") },
                .apiField = QStringLiteral("board_id") },
            PostOption { .key = QStringLiteral("pinterestBoardSectionId"),
                .label = QStringLiteral("Board section ID"),
                .kind = Kind::text,
                .placeholder = QStringLiteral("Numbers only"),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = api,
                .apiField = QStringLiteral("board_section_id") },
            PostOption { .key = QStringLiteral("pinterestCoverImageUrl"),
                .label = QStringLiteral("Video cover image (link)"),
                .kind = Kind::text,
                .placeholder = QStringLiteral("https://"),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = api,
                .note = QStringLiteral("Video Pins."),
                .apiField = QStringLiteral("media_source.cover_image_url") },
            PostOption { .key = QStringLiteral("pinterestCoverKeyFrameSeconds"),
                .label = QStringLiteral("Video cover frame (seconds)"),
                .kind = Kind::number,
                .placeholder = QStringLiteral("1"),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = api,
                .note = QStringLiteral("Video Pins without a cover image."),
                .apiField = QStringLiteral("media_source.cover_image_key_frame_time") },
            PostOption { .key = QStringLiteral("pinterestMediaUrl"),
                .label = QStringLiteral("Media link"),
                .kind = Kind::text,
                .help = QStringLiteral("Set by PELMORA: the link of the media on your media host, when it is there "
                                       "already."),
                .scope = Scope::post,
                .surface = Surface::internal,
                .tiers = api,
                .aliases = { QStringLiteral("mediaUrl") },
                .apiField = QStringLiteral("media_source.url") },
        },
    };
}

QString appsPage(const PinterestSites& sites)
{
    // `developerSite` has to stay a bare host name: the scheme is put in front of it here, and
    // `apiFields` shows the same value to the user as plain text.
    return QStringLiteral("https://") + sites.hosts.developerSite + QStringLiteral("/apps/");
}

// The text is Markdown, assembled around the address from `appsPage`. The first literal ends with
// the opening angle bracket and the last one begins with the closing bracket, so the address
// becomes a link only while both stay in place. The callback address in step 3 appears again in
// the help of the `redirectHost` field and in the redirect note of `pinterestForms`; a different
// port or path has to be changed in all three.
QString apiIntro(const PinterestSites& sites)
{
    return QStringLiteral(
               "**Create Pins on your boards automatically.** You need a Pinterest business account and your own "
               "(free) Pinterest developer app:\n\n"
               "1. If your Pinterest account is personal, convert it for free: Pinterest **Settings > Account "
               "management > Convert to a business account**.\n"
               "2. Go to <")
        + appsPage(sites)
        + QStringLiteral(
            "> and click **Connect app**. Fill in the app name (e.g. \"PELMORA for <your name>\"), a short "
            "description, a website and a privacy-policy link.\n"
            "3. In **Redirect URIs** add exactly `http://localhost:52771/callback`. Use `http` (Pinterest accepts "
            "http only for localhost), not `https` and not `127.0.0.1`: Pinterest compares the address character for "
            "character. Do it now: Pinterest locks redirect URIs while it reviews the app.\n"
            "4. Submit and wait until Pinterest approves **Trial access** (reviewed on business days; it can take a "
            "week or more). The app secret appears only after approval.\n"
            "5. Copy the **App ID** and **App secret key** into the fields below, type the board to post to, keep "
            "Access level **trial**, click Connect and allow every permission in the browser (boards, Pins, "
            "account).\n\n"
            "**Trial access means test Pins only.** Pinterest lets Trial apps create Pins only in its API Sandbox: "
            "those Pins are visible to you alone, on your own profile, and video Pins are not possible there. "
            "Instead of step 5's browser sign-in you can paste a sandbox token (app page > **Configure** > "
            "**Generate access token** > **Sandbox**); it lasts 30 days. For public Pins, click **Upgrade** on your "
            "app card and send Pinterest a screen recording of PELMORA connecting and creating a Pin (Standard "
            "access review), then reconnect with Access level **standard**.");
}

// Only `appId` is marked as required. The app secret cannot be, since a user who pastes a sandbox
// token has no need of one, and the board may be left blank as its help text explains. Both
// credentials carry `secret` in addition to the password kind, so a new credential field should
// set the two together.
QList<ConnectField> apiFields(const PinterestSites& sites)
{
    // The default of each select has to be one of its own `choices`: "trial" and "localhost" are
    // both the first entry of their lists. The key `board` is also named in
    // `reconnectFieldSources` of `pinterestFamily`, which pairs it with `boardId`, so the key
    // cannot be renamed here alone.
    return {
        ConnectField { .key = QStringLiteral("appId"),
            .label = QStringLiteral("App ID"),
            .kind = FieldKind::text,
            .required = true,
            .help = sites.hosts.developerSite + QStringLiteral(" > **My apps** > your app > \"App ID\"."),
            .placeholder = QStringLiteral("1234567") },
        ConnectField { .key = QStringLiteral("appSecret"),
            .label = QStringLiteral("App secret key (optional with a sandbox token)"),
            .kind = FieldKind::password,
            .help = QStringLiteral("Same page, \"App secret key\" (click **Show key**). Pinterest only shows it after "
                                   "it approved Trial access. It stays on this device. Not needed when you paste a "
                                   "sandbox token below."),
            .secret = true },
        ConnectField { .key = QStringLiteral("board"),
            .label = QStringLiteral("Board"),
            .kind = FieldKind::text,
            .help = QStringLiteral("Name (or id) of the board your Pins go to. Leave empty if you have only one "
                                   "board. With Trial access PELMORA makes this board in the sandbox if it is not "
                                   "there yet (\"PELMORA\" if you leave it empty)."),
            .placeholder = QStringLiteral("My recipes") },
        ConnectField { .key = QStringLiteral("accessLevel"),
            .label = QStringLiteral("Access level of your app"),
            .kind = FieldKind::select,
            .help = QStringLiteral("As shown on your app card. **trial**: PELMORA posts to Pinterest's API Sandbox, "
                                   "the only place Pinterest lets Trial apps create Pins. Those are test Pins that "
                                   "only you can see. **standard**: public Pins."),
            .defaultValue = QStringLiteral("trial"),
            .choices = QStringList { QStringLiteral("trial"), QStringLiteral("standard") } },
        ConnectField { .key = QStringLiteral("sandboxToken"),
            .label = QStringLiteral("Sandbox access token (optional)"),
            .kind = FieldKind::password,
            .help = QStringLiteral("Trial access, instead of the browser sign-in: on your app's page open "
                                   "**Configure**, find **Generate access token**, choose **Sandbox**, click "
                                   "**Generate token** and paste it here the same day. It lasts 30 days and cannot be "
                                   "renewed; PELMORA warns you before it ends."),
            .secret = true },
        ConnectField { .key = QStringLiteral("redirectHost"),
            .label = QStringLiteral("Redirect URI you registered"),
            .kind = FieldKind::select,
            .help = QStringLiteral("**localhost** = http://localhost:52771/callback, the one to register. Pinterest "
                                   "accepts http only for localhost, so pick **127.0.0.1** only if your app already "
                                   "lists exactly http://127.0.0.1:52771/callback. An https address never matches."),
            .defaultValue = QStringLiteral("localhost"),
            .choices = QStringList { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") } },
    };
}

QList<ConnectSpec> pinterestForms(const PinterestSites& sites)
{
    // The API form comes first and is the one that uses the browser and allows the loopback
    // callback. The hand-off form asks for nothing but a display name, and its key `displayName`
    // has to equal the `nameField` given in `pinterestFamily`.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = apiFields(sites),
            .usesBrowser = true,
            .intro = apiIntro(sites),
            .redirectNote = QStringLiteral(
                "Register exactly http://localhost:52771/callback under \"Redirect URIs\" (Pinterest accepts http "
                "only for localhost, and an https address never matches: PELMORA listens on http). Pinterest does "
                "not document app links such as pelmora://callback, so connect Pinterest from PELMORA on a "
                "computer."),
            .allowsLoopback = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My Pinterest") } },
            .intro = QStringLiteral(
                "No setup needed. PELMORA copies your description, opens Pinterest (app or website) with your image "
                "and link, and you pick the board and press **Save** yourself.") },
    };
}

/// The description as Pinterest's website prefills it: 500 clusters at most, else 499 and "…".
QString prefilled(const QString& text)
{
    // Counted in grapheme clusters, whereas the descriptor's limit of 800 uses the UTF-16 counting
    // rule. An emoji made of two UTF-16 units therefore takes two of the 800 but only one of these
    // 500.
    constexpr int prefill = 500;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    // The boundaries include both ends of the text, so there is one more of them than there are
    // clusters: 500 clusters give 501 boundaries and the text is returned whole. The size is
    // signed, so subtracting one cannot wrap round for an empty list.
    if (boundaries.size() - 1 <= prefill)
        return text;
    // With 501 clusters, `boundaries[499]` is the offset where the 500th cluster starts. Cutting
    // there keeps 499 clusters, and the ellipsis brings the result to exactly 500. Cutting at a
    // boundary rather than at a fixed number of UTF-16 units keeps an emoji or a combined accent
    // from being split.
    return text.left(boundaries[prefill - 1]) + QStringLiteral("…");
}

// Encodes one query value as UTF-8 percent escapes, leaving the listed punctuation readable, the
// same set JavaScript's encodeURIComponent leaves alone. "a b&c" becomes "a%20b%26c", so an
// ampersand in a description cannot start a new parameter. Pass single values only: a whole query
// would lose its separators.
QString uriComponent(const QString& value)
{
    // The encoded bytes are pure ASCII, so reading them as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!'()*"));
}

/// The image's public address a post carries for the web hand-off, when it is a web address.
std::optional<QString> publicMediaUrl(const PostVariant& variant)
{
    auto address = variant.extraAs<QString>("pinterestMediaUrl");
    // The general key is consulted only when the Pinterest one yields no value at all. The test is
    // on the optional, not on the text, so a blank value that is present still takes precedence
    // and ends as "no address" below.
    if (!address)
        address = variant.extraAs<QString>("mediaUrl");
    const QString trimmed = address.value_or(QString()).trimmed();
    // Strict parsing rejects malformed input, such as an address with a space inside, instead of
    // repairing it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A file path, a relative address or another scheme such as ftp counts as no public image. For
    // a post with attachments this decides the whole route: without an address,
    // `pinterestHandoffFacts` sets the "sheet" mark.
    if (trimmed.isEmpty() || !url.isValid() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    // Returns the trimmed text rather than the parsed address, so its spelling stays as the post
    // had it and `uriComponent` does the only encoding.
    return trimmed;
}

// Derives everything the hand-off needs from one post: the prefilled Pin address, the clipboard
// and share texts, the upload page, and the marks that choose the instructions. The phone and
// desktop conditions used in the recipe are not among the marks set here.
HandoffFacts pinterestHandoffFacts(const PinterestHosts& hosts, const PostVariant& variant)
{
    const QString description = variant.text.trimmed();
    const QString title = variant.title.value_or(QString()).trimmed();
    const QString link = variant.link.value_or(QString()).trimmed();
    const std::optional<QString> image = publicMediaUrl(variant);
    // The title stands in when there is no description. Both are already trimmed, so a description
    // of spaces with the title "Soup" gives "Soup". If both are empty, the copy text is empty too
    // and the address gets no description parameter.
    const QString copy = description.isEmpty() ? title : description;
    // The shortened text goes only into the address. The clipboard below gets the full `copy`,
    // which is why the instructions can promise the full description there.
    const QString prefill = prefilled(copy);

    // Each value is encoded before it is joined, and empty ones are left out, so the address
    // carries no parameter without a value.
    QStringList parameters;
    if (!link.isEmpty())
        parameters << QStringLiteral("url=") + uriComponent(link);
    if (image)
        parameters << QStringLiteral("media=") + uriComponent(*image);
    if (!prefill.isEmpty())
        parameters << QStringLiteral("description=") + uriComponent(prefill);
    QUrl intent = hosts.web;
    intent.setPath(QStringLiteral("/pin/create/button/"));
    // A null string removes the query altogether, where an empty one would leave a lone "?"
    // behind. The question mark is added by hand below, so one already present would end up
    // doubled. The fragment has to go as well, since text appended after it would belong to the
    // fragment and not to the query.
    intent.setQuery(QString());
    intent.setFragment(QString());
    QString intentText = intent.toString(QUrl::FullyEncoded);
    // The query is appended as text because its parts are encoded already. A post with only the
    // description "a b" ends in "/pin/create/button/?description=a%20b"; with nothing to prefill,
    // the bare page address is kept.
    if (!parameters.isEmpty())
        intentText += u'?' + parameters.join(u'&');
    // The upload page takes no prefilled values, so it is built without a query. It is where the
    // desktop instructions send the user to drop the image.
    QUrl tool = hosts.web;
    tool.setPath(QStringLiteral("/pin-creation-tool/"));
    tool.setQuery(QString());
    tool.setFragment(QString());

    HandoffFacts facts;
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    if (image)
        facts.marks << QStringLiteral("online");
    // "sheet" means there are attachments but no web address for them, so the file itself has to
    // be passed on. It cannot occur together with "online", and both the method and the set of
    // steps depend on it.
    if (!variant.media.isEmpty() && !image)
        facts.marks << QStringLiteral("sheet");
    if (!title.isEmpty())
        facts.marks << QStringLiteral("title");
    if (!link.isEmpty())
        facts.marks << QStringLiteral("link");
    // Parsed as an already encoded address, so "%26" inside a value stays as it is and is not
    // encoded a second time. The text is ASCII by now, which makes the Latin-1 conversion
    // lossless.
    facts.composeUri = QUrl::fromEncoded(intentText.toLatin1(), QUrl::StrictMode);
    facts.copyText = copy;
    // Only one thing is shared as text, and the link wins over the description. The recipe's notes
    // tell the user that Pinterest treats shared text as a link, and the description remains
    // available on the clipboard.
    facts.shareText = link.isEmpty() ? copy : link;
    facts.webUrl = tool.toString();
    return facts;
}

HandoffRecipe pinterestHandoff(const PinterestSites& sites)
{
    // These strings have to match the marks written in `pinterestHandoffFacts` letter for letter.
    // The compiler does not connect the two places, so a spelling changed on one side would make
    // conditions silently stop matching.
    const QString sheet = QStringLiteral("sheet");
    const QString media = QStringLiteral("media");
    const QString online = QStringLiteral("online");
    const QString title = QStringLiteral("title");
    const QString link = QStringLiteral("link");
    // The lambda below captures this copy by value, so the recipe stays usable after the `sites`
    // reference passed to this function has ended.
    const PinterestHosts hosts = sites.hosts;
    // Reading a condition as "all of `when`, none of `unless`", the four "Paste the description"
    // steps cover the four combinations of title and link exactly once. A new mark that affects
    // that sentence therefore needs all four reconsidered. For example, a desktop post with an
    // offline image, a link and no title gets four steps: clipboard, creation tool, "Paste the
    // description and add the link", and the board. In `method` the entry without a condition is
    // the fallback and belongs last, after the share sheet entry.
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant, const ConnectedAccount&) {
            return pinterestHandoffFacts(hosts, variant);
        },
        .steps = {
            { .when = { sheet }, .text = QStringLiteral("Your description is on the clipboard.") },
            { .when = { sheet, onPhone },
                .text = QStringLiteral("In the share sheet pick **Pinterest**. On a computer PELMORA opens the Pin "
                                       "creation tool: use **Save media to Downloads** and drag the image onto it.") },
            { .when = { sheet, onDesktop },
                .text = QStringLiteral("PELMORA opens the Pin creation tool: use **Save media to Downloads** and drag "
                                       "the image onto it.") },
            { .when = { sheet, title, link }, .text = QStringLiteral("Paste the description, type the title and add the link.") },
            { .when = { sheet, title }, .unless = { link }, .text = QStringLiteral("Paste the description, type the title.") },
            { .when = { sheet, link }, .unless = { title }, .text = QStringLiteral("Paste the description and add the link.") },
            { .when = { sheet }, .unless = { title, link }, .text = QStringLiteral("Paste the description.") },
            { .when = { sheet, onPhone }, .text = QStringLiteral("Choose a board and tap **Save**.") },
            { .when = { sheet, onDesktop }, .text = QStringLiteral("Choose a board and click **Save**.") },
            { .when = { link }, .unless = { sheet },
                .text = QStringLiteral(
                    "Pinterest opens with your image, link and description filled in (sign in first if asked).") },
            { .unless = { sheet, link },
                .text = QStringLiteral(
                    "Pinterest opens with your image and description filled in (sign in first if asked).") },
            { .when = { title }, .unless = { sheet },
                .text = QStringLiteral("Add the title; the full description is also on the clipboard.") },
            { .unless = { sheet, title },
                .text = QStringLiteral("Check the description; the full description is also on the clipboard.") },
            { .unless = { sheet }, .text = QStringLiteral("Choose a board and click **Save**.") },
        },
        .note = {
            { .when = { online },
                .text = QStringLiteral("Pinterest loads the image from its public web address; videos must be uploaded "
                                       "in the app or the Pin creation tool.") },
            { .when = { sheet, onPhone },
                .text = QStringLiteral(
                    "Pinterest's website can only prefill an image that is already online. On a phone the image goes "
                    "through the share sheet; on a computer upload it yourself in the Pin creation tool. Pinterest "
                    "treats shared text as a link, so paste the description from the clipboard.") },
            { .when = { sheet, onDesktop },
                .text = QStringLiteral(
                    "Pinterest's website can only prefill an image that is already online: upload it yourself in the "
                    "Pin creation tool. Pinterest treats shared text as a link, so paste the description from the "
                    "clipboard.") },
        },
        .method = { { .when = { sheet }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("com.pinterest"),
        .appUrl = QStringLiteral("pinterest://"),
    };
}

} // namespace

// Assembles the complete specification. The result keeps no reference to `sites`: the texts are
// built as values and the hand-off recipe holds its own copy of the hosts.
FamilySpec pinterestFamily(const PinterestSites& sites)
{
    // `networkTier` names the same tier as the API form and both quota rules. The "{tier}" in the
    // refusal is a literal placeholder here, so it must survive any rewording. Progress differs
    // for video because `PinterestApi::uploadVideo` also waits for Pinterest to process the file,
    // a wait declared here as having no number.
    return FamilySpec {
        .descriptor = pinterestDescription(sites),
        .connectForms = pinterestForms(sites),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("pinterest:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("Pinterest (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Pinterest does not support the {tier} tier") },
        .rules = { ValidationRule { .run = pinterestChecks } },
        .handoffRecipe = pinterestHandoff(sites),
        .progress = ProgressDeclaration { .family = ProgressFamily::direct,
            .withVideo = ProgressFamily::waitNoNumber,
            .steps = 1 },
        .reconnectFieldSources = { { QStringLiteral("board"), QStringLiteral("boardId") } },
    };
}

} // namespace pelmora
