// The Tumblr adapter's hand-off: four plans (text through Tumblr's share tool, media through the share sheet,
// quote, chat and audio posts, and photo posts whose photos go to the person's media host first so that the
// share tool can fetch them), each with the steps the browser extension follows when it fills the composer.
// Photos placed online for a hand-off are taken down again once the hand-off ends.

#include "adapters/tumblr/tumblr_adapter.h"

#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "text/url_detector.h"
#include "util/form_encoding.h"

#include <exception>
#include <memory>
#include <utility>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Drops whitespace, including line breaks, from the end only; spaces at the start stay, which
// trimmed() would remove. "hi \n" loses two characters and becomes "hi", and a text of nothing but
// blanks becomes empty.
QString withoutTrailingSpace(QString text)
{
    // The empty test has to come first, because back() must not be called on an empty string.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

/// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    // With no items the result is empty and with one it is that item, so last() below runs only on
    // a list of two or more. For a, b and c, mid(0, 2) gives "a, b" and the last item follows
    // after "and".
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// Keeps the order of the variant's media. The numbers in the alt text labels, the upload order and
// the order of the addresses in the share tool all rest on this.
MediaList photosOf(const PostVariant& variant)
{
    MediaList photos;
    for (const MediaAttachment& m : variant.media)
        if (m.isImage())
            photos.append(m);
    return photos;
}

// A body of blanks alone comes out empty, so callers can use isEmpty() to decide whether there is
// any text.
QString bodyOf(const PostVariant& variant)
{
    return withoutTrailingSpace(TumblrContent::bodyText(variant));
}

// A missing title and a blank one both become an empty string, so callers need just one test.
QString titleOf(const PostVariant& variant)
{
    return variant.title.value_or(QString()).trimmed();
}

/// The title, the body and the link the body does not hold, as one text.
QString fullText(const PostVariant& variant)
{
    // Absent parts leave no blank lines behind: a title and a link without a body are joined by a
    // single empty line, and a post with none of the three gives an empty string.
    QStringList parts;
    const QString title = titleOf(variant);
    const QString body = bodyOf(variant);
    if (!title.isEmpty())
        parts << title;
    if (!body.isEmpty())
        parts << body;
    // The link is looked for in the body alone, so one that stands only in the title is still
    // added at the end.
    if (const auto link = TumblrContent::link(variant); link && !TumblrContent::textHasLink(body, *link))
        parts << *link;
    return parts.join(QStringLiteral("\n\n"));
}

// Uses the same photos and the same trimmed test as snippetsOf. The two have to agree, because the
// steps that point to "the alt text listed below" appear only when this is true.
bool hasAltText(const PostVariant& variant)
{
    for (const MediaAttachment& m : photosOf(variant))
        if (!m.altText.value_or(QString()).trimmed().isEmpty())
            return true;
    return false;
}

// The texts a person may have to insert by hand: the tags first, then one entry for each photo
// with alt text. The alt text of a video is not included.
QList<HandoffSnippet> snippetsOf(const PostVariant& variant)
{
    QList<HandoffSnippet> snippets;
    if (const auto tags = TumblrApi::tagsField(variant.tags))
        snippets.append({ QStringLiteral("Tags"), *tags });
    const MediaList photos = photosOf(variant);
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const QString alt = photos[i].altText.value_or(QString()).trimmed();
        if (alt.isEmpty())
            continue;
        // The number is the photo's place among all photos, not among those with alt text. If only
        // the first and third of three photos have one, the labels say photo 1 and photo 3.
        snippets.append({ photos.size() == 1 ? QStringLiteral("Alt text")
                                             : QStringLiteral("Alt text, photo ") + QString::number(i + 1),
            alt });
    }
    return snippets;
}

// An optional that holds an empty string still counts as set, so empty text is turned into no
// value before it reaches a plan.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

/// The photos put on the host for one hand-off, each deleted in order; a failed deletion is logged.
QCoro::Task<void> discardHosted(MediaHostPtr host, QList<HostedMedia> hosted, Logger log)
{
    // The host, the list and the log are taken by value and so live in the coroutine's own frame,
    // where they outlast the caller's variables while a deletion is awaited.
    for (const HostedMedia& file : hosted) {
        MediaHost* target = host.get();
        // The lambda is a coroutine, and its captures live in the lambda object and not in the
        // coroutine frame. Naming it keeps the object alive until the co_await has finished. A
        // failure comes back as a value, so a file that cannot be deleted does not keep the later
        // ones from being tried.
        const auto step = [target, file]() -> QCoro::Task<void> { co_await target->delete_(file); };
        if (const auto failure = co_await bestEffort(step, OnCancel::swallow))
            log.warn(
                QStringLiteral("Could not delete ") + file.url.toString() + QStringLiteral(" from ") + host->name(),
                failure.error);
    }
}

/// Takes the hand-off's photos off the host once the person has posted or skipped it.
class HostedPhotos : public HandoffRelease {
public:
    HostedPhotos(MediaHostPtr host, QList<HostedMedia> hosted, Logger log)
        : m_host(std::move(host))
        , m_hosted(std::move(hosted))
        , m_log(std::move(log))
    { }
    // The list is emptied before the first wait, so a second call that comes while the first is
    // still deleting gets nothing to do. A file whose deletion fails is logged and not tried again
    // by a later call. No member is used after the wait.
    QCoro::Task<void> release() override
    {
        // Once only: a plan copied to a second hand-off finds nothing left to delete.
        QList<HostedMedia> files = std::exchange(m_hosted, {});
        auto discarding = discardHosted(m_host, std::move(files), m_log);
        co_await std::move(discarding);
    }

private:
    // Held here because release runs long after prepareHandoff has returned.
    MediaHostPtr m_host;
    // The files still to be deleted, in upload order; empty once release has been called.
    QList<HostedMedia> m_hosted;
    Logger m_log;
};

} // namespace

// ---- addresses ----

QUrl TumblrAdapter::websitePage(const QString& path) const
{
    return endpointAt(m_hosts.hosts.web, path);
}

QUrl TumblrAdapter::shareTool(const TextPairs& parameters) const
{
    // encodeForm has to deliver a fully escaped query, because StrictMode takes it as it stands
    // and does not repair stray characters.
    QUrl url = websitePage(QStringLiteral("/widgets/share/tool"));
    url.setQuery(encodeForm(parameters), QUrl::StrictMode);
    return url;
}

// The order of the tests decides: an explicit post type beats media, photos beat videos, and media
// beats a link. A photo with a video opens /new/photo, and a video with a link opens /new/video.
// composerSteps reads the last part of this path, so a new page name needs wording there too.
QUrl TumblrAdapter::composerFor(const PostVariant& variant) const
{
    if (const auto type = TumblrContent::postType(variant))
        return websitePage(QStringLiteral("/new/") + *type);
    if (!photosOf(variant).isEmpty())
        return websitePage(QStringLiteral("/new/photo"));
    if (!variant.media.isEmpty())
        return websitePage(QStringLiteral("/new/video"));
    if (TumblrContent::link(variant))
        return websitePage(QStringLiteral("/new/link"));
    return websitePage(QStringLiteral("/new/text"));
}

QString TumblrAdapter::composerSteps(const PostVariant& variant) const
{
    // Taking the page name from the address itself keeps the steps and the opened page in
    // agreement: "/new/photo" gives "photo".
    const QString page = composerFor(variant).path().section(u'/', -1);
    const qsizetype photos = photosOf(variant).size();
    const bool tags = TumblrApi::tagsField(variant.tags).has_value();
    QStringList items;
    if (photos == 1)
        items << QStringLiteral("your photo");
    else if (photos > 1)
        items << QStringLiteral("your ") + QString::number(photos) + QStringLiteral(" photos");
    else if (!variant.media.isEmpty())
        items << (variant.media.size() == 1 ? QStringLiteral("your video") : QStringLiteral("your videos"));
    if (page == u"link")
        items << QStringLiteral("the link");
    if (page == u"audio")
        items << QStringLiteral("the track's link");
    if (!fullText(variant).isEmpty()) {
        if (page == u"text")
            items << QStringLiteral("your text");
        else if (page == u"quote")
            items << QStringLiteral("the quote");
        else if (page == u"chat")
            items << QStringLiteral("the chat lines");
        else
            items << QStringLiteral("the text");
    }
    if (tags)
        items << QStringLiteral("your tags");

    // Steps are collected without numbers and numbered at the end, so a step that does not apply
    // leaves no gap.
    QStringList steps;
    steps << QStringLiteral("Tumblr opens a new ") + page
            + QStringLiteral(" post (sign in if asked), and the PELMORA browser extension adds ") + listed(items)
            + u'.';
    if (page == u"quote" && TumblrContent::quoteSource(variant))
        steps << QStringLiteral(
            "Add the source: click Tumblr's source field, then **Insert** next to Quote source in the PELMORA panel.");
    if (tags)
        steps << QStringLiteral(
            "If the tags are missing, click Tumblr's tags field, then **Insert** next to Tags in the "
            "PELMORA panel (they are also listed below).");
    // hasAltText looks at photos only, so there is at least one here and the other branch means
    // several.
    if (hasAltText(variant))
        steps << QStringLiteral("Add the alt text listed below to ")
                + (photos == 1 ? QStringLiteral("the photo") : QStringLiteral("each photo")) + u'.';
    steps << QStringLiteral("Check the post, then click **Post now**.");
    return numberedSteps(steps);
}

// The last stage of all four plan builders. It fills in what they share and overwrites the
// extension's address and steps, so a builder sets its own fields first and does not set these.
HandoffPlan TumblrAdapter::withCommon(HandoffPlan plan, const PostVariant& variant) const
{
    plan.platformId = descriptor().id;
    plan.androidPackage = androidPackage;
    // The plan's own entries follow the common ones: for a quote the tags and alt texts come
    // first, then the quote source.
    plan.snippets = snippetsOf(variant) + plan.snippets;
    plan.extensionUri = composerFor(variant);
    plan.extensionInstructions = composerSteps(variant);
    return plan;
}

// ---- the plans ----

std::optional<HandoffPlan> TumblrAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    // The post type is tested before the media, so a quote that carries photos gets the quote plan
    // with its files attached. A plan comes back in all cases. The plan with hosted photos is not
    // reachable from here; only prepareHandoff makes it, because it has to upload first.
    if (const auto type = TumblrContent::postType(variant))
        return typedHandoff(variant, *type);
    if (!variant.media.isEmpty())
        return mediaHandoff(variant, std::nullopt);
    return textHandoff(variant);
}

HandoffPlan TumblrAdapter::textHandoff(const PostVariant& variant) const
{
    const QString body = bodyOf(variant);
    const QString title = titleOf(variant);
    const auto tags = TumblrApi::tagsField(variant.tags);
    TextPairs parameters;
    // With a link the post becomes a link post: the link is both its content and its canonical
    // address, and the body moves to the caption, left out when empty. Without a link the body is
    // the content, even if it is empty.
    if (const auto link = TumblrContent::link(variant)) {
        parameters << std::pair { QStringLiteral("posttype"), QStringLiteral("link") }
                   << std::pair { QStringLiteral("content"), *link };
        if (!body.isEmpty())
            parameters << std::pair { QStringLiteral("caption"), body };
        parameters << std::pair { QStringLiteral("canonicalUrl"), *link };
    } else {
        parameters << std::pair { QStringLiteral("posttype"), QStringLiteral("text") }
                   << std::pair { QStringLiteral("content"), body };
    }
    if (!title.isEmpty())
        parameters << std::pair { QStringLiteral("title"), title };
    if (tags)
        parameters << std::pair { QStringLiteral("tags"), *tags };

    const QStringList steps {
        QStringLiteral("Tumblr opens a new post with your text") + (tags ? QStringLiteral(" and tags") : QString())
            + QStringLiteral(" filled in (sign in if asked; the draft survives the sign-in)."),
        QStringLiteral("If anything is missing, paste it: the text is on the clipboard")
            + (tags ? QStringLiteral(", the tags are listed below") : QString()) + u'.',
        QStringLiteral("Click **Post now**."),
    };
    HandoffPlan plan;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = shareTool(parameters);
    // The clipboard gets title, body and link together, although the share tool receives them as
    // separate fields, so a single paste can replace a form that did not fill in.
    plan.copyText = fullText(variant);
    plan.shareText = plan.copyText;
    plan.webUrl = websitePage(QStringLiteral("/new/text")).toString();
    plan.method = HandoffMethod::webIntent;
    return withCommon(std::move(plan), variant);
}

// Serves posts with media when the photos are not on a host, either because that was not tried or
// because it failed. hostProblem changes only the note; the steps stay the same.
HandoffPlan TumblrAdapter::mediaHandoff(const PostVariant& variant, const std::optional<QString>& hostProblem) const
{
    const qsizetype photos = photosOf(variant).size();
    const QString noun = photos == 0 ? QStringLiteral("video") : QStringLiteral("photo");
    // One file is called by its kind, several are "the files". A photo with a video therefore
    // gives "the files", while the noun for the page to open stays "photo", since a single photo
    // is enough for that.
    const QString what = variant.media.size() == 1 ? QStringLiteral("the ") + noun : QStringLiteral("the files");
    const QString text = fullText(variant);
    const bool hasText = !text.isEmpty();
    const bool tags = TumblrApi::tagsField(variant.tags).has_value();

    QStringList steps;
    if (hasText)
        steps << QStringLiteral("Your text is on the clipboard.");
    // A computer has no share sheet: its steps and note speak only of dragging the files in.
    const QString phoneStep
        = handoffWording(QStringLiteral("On a phone, share ") + what + QStringLiteral(" to the **Tumblr** app")
                + (hasText ? QStringLiteral(" and paste the text if the app leaves it out") : QString()) + u'.',
            QString());
    // Where there is no share sheet the wording is the empty second text, which would otherwise
    // show up as a numbered step without words.
    if (!phoneStep.isEmpty())
        steps << phoneStep;
    steps << QStringLiteral("On a computer, click **Save media to Downloads** (it saves ") + what
            + QStringLiteral(" with friendly names and opens the folder), open Tumblr's new ") + noun
            + QStringLiteral(" post and drag ") + what + QStringLiteral(" into it")
            + (hasText ? QStringLiteral(", then paste the text") : QString()) + u'.';
    if (tags)
        steps << QStringLiteral("Add the tags listed below.");
    if (hasAltText(variant))
        steps << QStringLiteral("Add the alt text listed below to ")
                + (photos == 1 ? QStringLiteral("the photo") : QStringLiteral("each photo")) + u'.';
    steps << QStringLiteral("Click **Post now**.");

    // Begins in mid-sentence because both wordings of the note continue with it after "opens".
    const QString opens = QStringLiteral("a new Tumblr ") + noun
        + QStringLiteral(" post; use \"Save media to Downloads\" and drag the files in.");
    QString note = QStringLiteral("Tumblr's website cannot take files from another app, so PELMORA cannot attach ")
        + what + QStringLiteral(" there. ")
        + handoffWording(
            QStringLiteral("On a phone the share sheet hands them to the Tumblr app. On a computer PELMORA opens ")
                + opens,
            QStringLiteral("PELMORA opens ") + opens);
    if (hostProblem) {
        // Trailing blanks go first, or the test for closing punctuation would see a space. "The
        // upload to the host failed" gains a full stop, while "Too large! " just loses its space.
        QString problem = withoutTrailingSpace(*hostProblem);
        if (!problem.endsWith(u'.') && !problem.endsWith(u'!') && !problem.endsWith(u'?'))
            problem += u'.';
        note += QStringLiteral(" PELMORA could not put the photos on your media host, so they are not filled in this "
                               "time. ")
            + problem;
    } else if (photos > 0) {
        // This hint is given only when photos are present, as only they can go through a media
        // host, and not after a host problem, where a host is already set up.
        note += handoffWording(QStringLiteral(" With a media host set up in Settings, PELMORA fills in photo posts on "
                                              "computers too (photos, text and tags)."),
            QStringLiteral(" With a media host set up in Settings, PELMORA fills in photo posts too (photos, text and "
                           "tags)."));
    }

    HandoffPlan plan;
    plan.instructions = numberedSteps(steps);
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.webUrl = websitePage(photos == 0 ? QStringLiteral("/new/video") : QStringLiteral("/new/photo")).toString();
    plan.method = HandoffMethod::shareSheet;
    plan.note = note;
    return withCommon(std::move(plan), variant);
}

// Expects "quote", "chat" or "audio". Anything that is neither audio nor quote is worded as chat,
// so a new type needs its own branches here.
HandoffPlan TumblrAdapter::typedHandoff(const PostVariant& variant, const QString& type) const
{
    const QString body = bodyOf(variant);
    const QString title = titleOf(variant);
    const auto tags = TumblrApi::tagsField(variant.tags);
    const auto source = TumblrContent::quoteSource(variant);
    const auto track = type == u"audio" ? TumblrContent::audioUrl(variant) : std::nullopt;
    // The track's link is listed as a snippet of its own and pasted separately, so it is taken out
    // of the text to keep it from appearing twice. For quotes and chats there is no track and the
    // text is the body unchanged.
    const QString text = track ? TumblrContent::withoutUrl(body, *track) : body;

    QList<HandoffSnippet> extra;
    if (type == u"quote" && source)
        extra.append({ QStringLiteral("Quote source"), *source });
    if (track)
        extra.append({ QStringLiteral("Track link"), *track });

    // Stays unset for audio, which then has no prefilled address and becomes a manual hand-off.
    // For a quote the caption carries the source; for a chat the title has a field of its own.
    std::optional<QUrl> tool;
    if (type == u"quote" || type == u"chat") {
        TextPairs parameters { { QStringLiteral("posttype"), type }, { QStringLiteral("content"), body } };
        if (type == u"quote" && source)
            parameters << std::pair { QStringLiteral("caption"), *source };
        if (type == u"chat" && !title.isEmpty())
            parameters << std::pair { QStringLiteral("title"), title };
        if (tags)
            parameters << std::pair { QStringLiteral("tags"), *tags };
        tool = shareTool(parameters);
    }

    QStringList steps;
    if (type == u"audio") {
        steps << QStringLiteral("Tumblr opens a new audio post (sign in if asked).");
        if (track)
            steps << QStringLiteral("Paste the track's link (listed below) into it; Tumblr shows the player.");
        if (!text.isEmpty())
            steps << QStringLiteral("Then paste your text below it: it is on the clipboard.");
        if (tags)
            steps << QStringLiteral("Add the tags listed below.");
    } else {
        const QString what = type == u"quote"
            ? QStringLiteral("your quote") + (source ? QStringLiteral(" and its source") : QString())
            : QStringLiteral("your chat lines") + (title.isEmpty() ? QString() : QStringLiteral(" and title"));
        // Asks snippetsOf as well, because withCommon adds the tags and alt texts only later, and
        // the step below has to know now whether anything will be listed.
        const bool snippets = !extra.isEmpty() || !snippetsOf(variant).isEmpty();
        steps << QStringLiteral("Tumblr opens a new ") + type + QStringLiteral(" post with ") + what
                + (tags ? QStringLiteral(" and tags") : QString()) + QStringLiteral(" filled in (sign in if asked).");
        steps << QStringLiteral("If anything is missing, paste it: the text is on the clipboard")
                + (snippets ? QStringLiteral(", the rest is listed below") : QString()) + u'.';
    }
    steps << QStringLiteral("Click **Post now**.");

    HandoffPlan plan;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = tool;
    plan.copyText = nonEmpty(text);
    plan.shareText = nonEmpty(text);
    plan.media = variant.media;
    plan.webUrl = composerFor(variant).toString();
    plan.method = tool ? HandoffMethod::webIntent : HandoffMethod::manual;
    plan.snippets = extra;
    return withCommon(std::move(plan), variant);
}

HandoffPlan TumblrAdapter::photoToolHandoff(
    const PostVariant& variant, const QStringList& addresses, const QString& hostName) const
{
    // The caller passes one address for each photo, in photo order; the count in the texts comes
    // from the variant and not from the addresses. prepareHandoff leaves early when there are no
    // photos, so "not 1" means two or more.
    const qsizetype n = photosOf(variant).size();
    const bool several = n != 1;
    const bool video = std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
    const QString text = fullText(variant);
    const auto tags = TumblrApi::tagsField(variant.tags);

    QStringList filled { several ? QStringLiteral("your ") + QString::number(n) + QStringLiteral(" photos")
                                 : QStringLiteral("your photo") };
    if (!text.isEmpty())
        filled << QStringLiteral("text");
    if (tags)
        filled << QStringLiteral("tags");

    QStringList steps;
    steps << QStringLiteral("Open the Tumblr composer: Tumblr's share tool shows a photo post with ") + listed(filled)
            + QStringLiteral(" filled in (sign in if asked).");
    if (video)
        steps << QStringLiteral("The share tool cannot take your video: add it yourself in Tumblr's editor (click "
                                "**Save media to Downloads** to get the file) or post it separately.");
    if (hasAltText(variant))
        steps << QStringLiteral("Add the alt text listed below to ")
                + (several ? QStringLiteral("each photo") : QStringLiteral("the photo")) + u'.';
    steps << QStringLiteral("Click **Post now**.");
    const QString phoneStep = handoffWording(QStringLiteral("On a phone you can share the files to the **Tumblr** app "
                                                            "instead")
            + (text.isEmpty() ? QString() : QStringLiteral(", paste the text from the clipboard"))
            + (tags ? QStringLiteral(" and add the tags listed below") : QString()) + u'.',
        QString());
    if (!phoneStep.isEmpty())
        steps << phoneStep;

    const QString them = several ? QStringLiteral("them") : QStringLiteral("it");
    QString note = QStringLiteral("PELMORA put ")
        + (several ? QStringLiteral("the ") + QString::number(n) + QStringLiteral(" photos")
                   : QStringLiteral("the photo"))
        + QStringLiteral(" on ") + hostName + QStringLiteral(", your media host, so Tumblr's share tool can fetch ")
        + them + QStringLiteral(". Post within a day: hosts that expire files delete ") + them
        + QStringLiteral(" after about 24 hours. Alt text cannot be passed to the share tool.");
    if (video)
        note += QStringLiteral(" The share tool takes photos only as links, so the video has to be added by hand.");

    QStringList contents;
    // A comma separates the addresses, so one inside an address is escaped first. Form encoding
    // then escapes the percent sign too, and a single decoding on the other side gives back "%2C"
    // within an address and plain commas between them. The loop variable is a copy because replace
    // changes it in place.
    for (QString address : addresses)
        contents << address.replace(u',', QStringLiteral("%2C"));
    TextPairs parameters { { QStringLiteral("posttype"), QStringLiteral("photo") },
        { QStringLiteral("content"), contents.join(u',') } };
    // The caption holds title, body and link together, since no separate title is passed for a
    // photo post.
    if (!text.isEmpty())
        parameters << std::pair { QStringLiteral("caption"), text };
    if (tags)
        parameters << std::pair { QStringLiteral("tags"), *tags };
    if (const auto source = TumblrContent::sourceUrl(variant))
        parameters << std::pair { QStringLiteral("canonicalUrl"), *source };

    HandoffPlan plan;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = shareTool(parameters);
    plan.copyText = text;
    plan.shareText = text;
    // All files go along, the video too, for sharing them on a phone and for saving them to
    // Downloads.
    plan.media = variant.media;
    plan.webUrl = websitePage(QStringLiteral("/new/photo")).toString();
    plan.method = HandoffMethod::shareSheet;
    plan.note = note;
    return withCommon(std::move(plan), variant);
}

// ---- preparing: the photos on the media host ----

QCoro::Task<std::optional<HandoffPlan>> TumblrAdapter::prepareHandoff(
    PostVariant variant, ConnectedAccount account, AdapterContext& context)
{
    const MediaHostPtr host = context.mediaHost();
    const MediaList photos = photosOf(variant);
    // Uploading makes sense only for a normal post with photos, a host to put them on, and no
    // browser that fills the composer itself. All other cases get the plan that needs no network.
    if (!host || photos.isEmpty() || context.browserFills() || TumblrContent::postType(variant))
        co_return buildHandoff(variant, account);

    const QString hostName = host->name();
    if (const auto limit = host->maxBytes()) {
        // All sizes are compared before the first upload, so a last photo that is too large does
        // not leave the earlier ones on the host. A photo of exactly the limit is accepted, and a
        // host that gives no limit skips the check.
        for (const MediaAttachment& photo : photos) {
            if (photo.sizeBytes <= *limit)
                continue;
            const QString problem = QStringLiteral("The photo ") + photo.fileName.value_or(photo.id)
                + QStringLiteral(" is larger than ") + hostName + QStringLiteral(" accepts");
            context.log().warn(
                QStringLiteral("Tumblr hand-off: ") + problem + QStringLiteral("; the photos are not filled in"));
            co_return mediaHandoff(variant, problem);
        }
    }

    // These two grow together, one entry for each finished upload. After a failure, hosted
    // therefore names exactly the files that have to be taken down.
    QList<HostedMedia> hosted;
    QStringList addresses;
    std::exception_ptr failure;
    const int n = static_cast<int>(photos.size());
    // The loop stops at the first failure; a post with only some of its photos is not offered.
    for (int i = 0; i < n && !failure; ++i) {
        context.uploading(photos[i],
            QStringLiteral("Uploading photo ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n)
                + QStringLiteral(" to ") + hostName);
        // 86,400 seconds are 24 hours, the time the note in photoToolHandoff tells the person.
        // Change both together.
        const MediaUploadOptions options { .ttl = 86400s, .via = context.http() };
        try {
            auto placing = context.hostMedia(host, photos[i], options);
            HostedMedia file = co_await std::move(placing);
            // The address has to be read before the file is moved into the list.
            addresses << file.url.toString(QUrl::FullyEncoded);
            hosted.append(std::move(file));
        } catch (...) {
            // C++ does not allow co_await inside a catch block, so the exception is only kept here
            // and the clean-up waits until after the loop.
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Clean-up comes before the decision to rethrow, so a cancelled hand-off also gets its
        // photos removed. If the third upload fails, the first two are deleted.
        auto discarding = discardHosted(host, hosted, context.log());
        co_await std::move(discarding);
        // Cancellations and programming errors are passed on to the caller. Other failures fall
        // back to the plain hand-off, so the person can still post.
        if (isCancellation(failure) || isProgrammingError(failure))
            std::rethrow_exception(failure);
        context.log().warn(QStringLiteral("Tumblr hand-off: could not put the photos on ") + hostName
                + QStringLiteral("; using the plain hand-off"),
            failure);
        // A media host's own error has a message fit to show; other errors get a general sentence.
        // mediaHandoff adds the full stop.
        const auto refused = failureOf<MediaHostException>(failure);
        co_return mediaHandoff(variant,
            refused ? refused->message() : QStringLiteral("The upload to ") + hostName + QStringLiteral(" failed"));
    }
    HandoffPlan plan = photoToolHandoff(variant, addresses, hostName);
    // The photos have to stay online until the share tool has fetched them, so their removal
    // travels with the plan. Copies of the plan share this one object and with it the list of
    // files.
    plan.release = std::make_shared<HostedPhotos>(host, hosted, context.log());
    co_return plan;
}

} // namespace pelmora
