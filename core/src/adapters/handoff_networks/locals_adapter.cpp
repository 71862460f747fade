/*
 * Hands a post to Locals for the user to publish by hand: it describes the network's limits, asks
 * for an optional community, and turns a post into numbered steps, clipboard text and a page to
 * open. The community ties the parts together. parseCommunity() reduces what was typed to a bare
 * name, connect() stores that name in the account's config, and communityUrl() reads it back when
 * buildHandoff() chooses the page. validate() adds warnings about Locals' looser rules to the
 * issues the base class finds. Without a community everything still works, but the plan opens the
 * general news feed.
 */
#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"
#include "text/white_space.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

using namespace handoff_networks;

const QString localsHost = QStringLiteral("locals.com");

QString localsPage(const QString& path)
{
    return QStringLiteral("https://") + localsHost + path;
}

PlatformDescriptor localsDescription()
{
    PlatformDescriptor d = handoffNetwork("locals", "Locals", "https://locals.com/");
    d.accountHelp = QStringLiteral("A Locals account that can post in a community: its creator or team, or a supporter "
                                   "where the community lets members post. PELMORA never signs in to Locals.");
    d.costNote = QStringLiteral("Free. Locals has no public posting API, so PELMORA copies your post and opens your "
                                "community on locals.com, where the PELMORA browser extension can fill it in; you "
                                "click Publish.");
    d.text.limit = 15000;
    d.text.titleLimit = 255;
    d.text.supportsTitle = true;
    d.text.hashtagsInText = true;
    d.text.notes = QStringLiteral(
        "Up to 15,000 characters, plain text (no bold, links or lists), and an optional title of up to 255. The "
        "Locals app needs at least 10 characters before Publish works. Articles (with a cover) are a separate kind "
        "of post you write on Locals.");
    d.media.maxImages = 10;
    d.media.maxVideos = 1;
    d.media.acceptsGif = true;
    // 20 * 1024 * 1024 bytes, the 20 MB named in the notes below; keep the two in step.
    d.media.imageMaxBytes = 20971520;
    d.media.imageTypes = types({ "image/jpeg", "image/png", "image/gif", "image/webp" });
    d.media.videoTypes = types({ "video/mpeg", "video/mp4", "video/ogg", "video/quicktime", "video/webm",
        "video/x-ms-wmv", "video/x-flv", "video/3gpp", "video/3gpp2", "video/x-msvideo", "video/x-m4v" });
    d.media.maxAudios = 1;
    d.media.audioTypes = types({ "audio/mpeg", "audio/mp4", "audio/wav" });
    d.media.playsAudioAsUploaded = true;
    d.media.notes = QStringLiteral(
        "Up to 10 photos (JPEG, PNG, GIF, WebP; 20 MB each) per post; some communities allow 5. Or one video, one "
        "sound file or one PDF, on its own: one kind of media per post. Videos and sound files: up to 5 minutes and "
        "under 200 MB for members, by the community's plan for creators. PELMORA does not send PDFs.");
    return d;
}

} // namespace

const PlatformDescriptor& LocalsAdapter::descriptor() const
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const PlatformDescriptor d = localsDescription();
    return d;
}

std::optional<QString> LocalsAdapter::connectIntro() const
{
    // The second wording given to handoffWording() is empty, so the sentence must read correctly
    // both with and without the remark about the app.
    return QStringLiteral("**Locals works by hand-off only.** There is nothing to create or sign in to.\n\n"
                          "Locals has **no public API for posting**, so PELMORA does not post for you. When you "
                          "publish, PELMORA copies "
                          "your text\nand opens your community's feed on locals.com")
        + handoffWording(QStringLiteral(" (or the Locals app on Android)"), QString())
        + QStringLiteral(
            ". With the PELMORA browser extension, the\npost is filled in for you; otherwise click **Regular Post**, "
            "press Ctrl+V (⌘V on a "
            "Mac), add your photos or video and\nclick **Publish**.\n\n"
            "Only a community's creator and team, and supporters in communities that allow member posts, can post on "
            "Locals. Enter\nyour **community** below so PELMORA opens the right one.");
}

QList<ConnectSpec> LocalsAdapter::connectSpecs() const
{
    // Extends the base class's first spec instead of building a new one, so that list must not be
    // empty.
    QList<ConnectSpec> specs = HandoffOnlyAdapter::connectSpecs();
    // The key is shared: connect() looks the input up under "community", and parseCommunity()
    // names the same key in its exception.
    specs.first().fields.append(ConnectField {
        .key = QStringLiteral("community"),
        .label = QStringLiteral("Community"),
        .kind = FieldKind::text,
        .required = false,
        .help = QStringLiteral("Optional. The community you post in, as in its address (locals.com/name): enter name, "
                               "or paste the link. Empty: PELMORA opens your Locals news feed and you go to the "
                               "community yourself."),
        .placeholder = QStringLiteral("locals.com/name"),
    });
    return specs;
}

std::optional<QString> LocalsAdapter::parseCommunity(const std::optional<QString>& input)
{
    // Lower-casing comes first because the scheme pattern, the host comparisons and the name
    // pattern below know only lower-case letters.
    QString rest = trimmedText(input.value_or(QString())).toLower();
    if (rest.isEmpty())
        return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"));
    rest.remove(scheme);
    // Drops a query or fragment, so "name?x=1" is cut to "name" and not refused for its question
    // mark.
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        rest.truncate(cut);
    // split() returns at least one segment, even for an empty string, so first() is valid here.
    const QStringList segments = rest.split(u'/');
    const QString& first = segments.first();
    QString candidate;
    const QString subdomain = u'.' + localsHost;
    // value(1) gives an empty string when no path follows the host, so a plain "locals.com" fails
    // the name pattern and throws.
    if (first == localsHost || first == QStringLiteral("www.") + localsHost)
        candidate = segments.value(1);
    else if (first.endsWith(subdomain)) {
        // The suffix includes its leading dot, so "name.locals.com" loses 11 characters and leaves
        // "name", while "mylocals.com" does not match and is later refused because of its dot.
        candidate = first.chopped(subdomain.size());
        if (candidate.startsWith(QStringLiteral("www.")))
            candidate.remove(0, 4);
    } else
        candidate = first;

    // Allows 1 to 63 characters, with a letter or digit at both ends and hyphens or underscores
    // only between them. Dots are not allowed, which is what rejects addresses on other hosts such
    // as "example.com/name".
    static const QRegularExpression name(QStringLiteral("^[a-z0-9](?:[a-z0-9_-]{0,61}[a-z0-9])?$"));
    // Paths that could pass for a community name when someone pastes another Locals page:
    // "locals.com/login" must throw and not store "login" as the community.
    static const QStringList reserved = { QStringLiteral("_"), QStringLiteral("legacy"), QStringLiteral("feed"),
        QStringLiteral("login"), QStringLiteral("signup"), QStringLiteral("register"), QStringLiteral("settings"),
        QStringLiteral("search"), QStringLiteral("www") };
    if (name.match(candidate).hasMatch() && !reserved.contains(candidate))
        return candidate;
    throw ConnectException(
        QStringLiteral("Enter the community as it is in its address: for locals.com/name, enter name."),
        QStringLiteral("community"));
}

// Reads back what connect() stored. A config that is not an object, or an entry that is missing,
// not a string or empty, counts as no community and not as an error. The name is not parsed again,
// so whatever writes this entry must store a bare name.
std::optional<QUrl> LocalsAdapter::communityUrl(const ConnectedAccount& account)
{
    if (!account.config.is_object())
        return std::nullopt;
    const auto found = account.config.find("community");
    if (found == account.config.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return QUrl(localsPage(u'/' + toQString(found->get<std::string>()) + QStringLiteral("/feed")));
}

QCoro::Task<ConnectResult> LocalsAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    // Parsing comes before the base class's connect, so a bad community ends the attempt before
    // any account is made.
    const auto given = input.constFind(QStringLiteral("community"));
    const std::optional<QString> community
        = parseCommunity(given == input.cend() ? std::nullopt : std::optional<QString>(*given));
    ConnectResult result = co_await HandoffOnlyAdapter::connect(tier, input, context);
    if (!community)
        co_return result;
    // The community becomes the display name, as in "locals.com/name", only when the label is
    // blank; otherwise the name set by the base class stays.
    if (trimmedView(input.value(QStringLiteral("label"))).isEmpty())
        result.account.displayName = localsHost + u'/' + *community;
    // Has to match the address communityUrl() builds from the stored name, so that the profile
    // link and the hand-off lead to the same feed.
    result.account.profileUrl = localsPage(u'/' + *community + QStringLiteral("/feed"));
    result.account.config["community"] = toStd(*community);
    co_return result;
}

ValidationIssues LocalsAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    const QString text = artworkDescription(variant);
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. Empty text is
    // let through, since a post may be media alone.
    if (!text.isEmpty() && text.size() < 10)
        issues.append(networkIssue(IssueSeverity::warning, "locals.text_too_short",
            QStringLiteral("The Locals app needs at least 10 characters before you can publish"), "text"));
    const auto images = std::count_if(
        variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) { return m.isImage(); });
    // Five photos fit everywhere, and more than ten exceed the descriptor's maxImages, so this
    // hint about stricter communities covers only 6 to 10.
    if (images >= 6 && images <= 10)
        issues.append(networkIssue(IssueSeverity::warning, "locals.photo_limit_varies",
            QStringLiteral("Some Locals communities take only 5 photos per post; if yours does, keep 5 and post the "
                           "others separately"),
            "media"));
    // 209715200 is 200 * 1024 * 1024 bytes. A file of exactly that size is flagged, because the
    // rule is "under 200 MB", while exactly 300000 ms (5 minutes) passes. An unknown duration
    // counts as 0, leaving only the size to decide.
    const bool overMemberLimit = std::any_of(variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) {
        return (m.isVideo() || m.isAudio()) && (m.sizeBytes >= 209715200 || m.durationMs.value_or(0) > 300000);
    });
    if (overMemberLimit)
        issues.append(networkIssue(IssueSeverity::warning, "locals.member_media_limit",
            QStringLiteral("Locals members can post videos and sound up to 5 minutes and under 200 MB; a creator's "
                           "limit depends on the community's plan"),
            "media"));
    return issues;
}

std::optional<HandoffPlan> LocalsAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    const std::optional<QUrl> community = communityUrl(account);
    const std::optional<QString> text = copiedText(variant);
    // Trimmed, so a title of spaces counts as none and adds neither a step nor a snippet.
    const QString title = trimmedText(variant.title.value_or(QString()));
    const bool media = !variant.media.isEmpty();

    // Steps are collected without numbers and numbered at the end, so leaving out an optional one
    // makes no gap.
    QStringList steps;
    steps.append(community ? QStringLiteral("Your community's feed opens on locals.com (sign in if asked).")
                           : QStringLiteral("Your Locals news feed opens (sign in if asked). It has no composer: open "
                                            "your community's feed (locals.com/your community/feed)."));
    steps.append((text ? QStringLiteral("Click **Regular Post** and press Ctrl+V (⌘V on a Mac) in the post: your "
                                        "text is on the clipboard")
                       : QStringLiteral("Click **Regular Post**"))
        + QStringLiteral(". In the app: My Communities, then **+**."));
    if (!title.isEmpty())
        steps.append(QStringLiteral("Copy the **Title** from here into **Title:**."));
    if (media)
        steps.append(QStringLiteral("Add your photos, video or sound with the buttons under the post: click **Save "
                                    "media to Downloads** here, then pick them on Locals. Keep the page open until "
                                    "the upload ends."));
    steps.append(QStringLiteral("Click **Publish**."));

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.instructions = numberedSteps(steps);
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.locals.localsapp");
    plan.webUrl = community ? community->toString() : localsPage(QStringLiteral("/_/feed"));
    plan.method = HandoffMethod::manual;
    plan.note
        = QStringLiteral("Locals has no posting API and no link that fills in a post, so your text is on the clipboard")
        + (media ? QStringLiteral(" and you add the media yourself") : QString())
        + QStringLiteral(". With the PELMORA browser extension, the post is filled in for you.");
    // Supplies the text that the title step tells the user to copy, so both depend on the same
    // condition.
    if (!title.isEmpty())
        plan.snippets.append(HandoffSnippet { QStringLiteral("Title"), title });
    return plan;
}

} // namespace pelmora
