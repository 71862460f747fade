/*
 * Turns one account's preview into the row of plain values that a preview card draws.
 * previewCardRow is the way in: it settles whether the post goes out as a story, picks the
 * network's family, has that family's builder make the body map, then adds the issues and the rest
 * of a series. The builders share the helpers for thumbnails, media, links and text, and work from
 * the media as sent. Text becomes HTML through the context's PreviewHtmlMemo when there is one;
 * that memo is the state kept from one call to the next, and nextRound ages its lines.
 */
#include "preview_card.h"

#include "preview_captions.h"

#include "media/fitted_photos.h"
#include "media/text_card_selection.h"
#include "model/photo_fit.h"
#include "model/post_placement.h"
#include "state/composer/composer_state.h"
#include "state/composer/story_placements.h"
#include "text/article_text.h"
#include "text/text_counter.h"
#include "theme/brand.h"
#include "widgets/post_card.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString severityName(IssueSeverity severity)
{
    // Info leaves the switch instead of returning, so a value outside the three cases also reads
    // as "info".
    switch (severity) {
    case IssueSeverity::error:
        return QStringLiteral("error");
    case IssueSeverity::warning:
        return QStringLiteral("warning");
    case IssueSeverity::info:
        break;
    }
    return QStringLiteral("info");
}

QString colourName(const QColor& c)
{
    // The form is #rrggbb, so a colour's transparency is lost here.
    return c.name(QColor::HexRgb);
}

// The thumbnail of one attachment. A fitted copy has no file until the post goes out: its source's file
// stands for it, with the copy's own shape.
QVariantMap thumbOf(const MediaAttachment& m, const ComposerState* composer, double size)
{
    // The path is swapped on a copy; the media id and the aspect in the map still come from the
    // attachment itself.
    MediaAttachment shown = m;
    if (m.extras->derivedFrom && composer) {
        for (const auto& own : composer->media) {
            if (own.id == *m.extras->derivedFrom) {
                shown.path = own.path;
                break;
            }
        }
    }
    const MediaThumbView view = mediaThumbView(shown, size, true);
    return { { QStringLiteral("view"), QVariant::fromValue(view) }, { QStringLiteral("mediaId"), m.id },
        { QStringLiteral("aspect"), aspectOf(m).value_or(0.0) } };
}

QVariantList thumbsOf(const MediaList& media, const ComposerState* composer, double size, int most = -1)
{
    QVariantList out;
    for (const auto& m : media) {
        // A negative limit means no limit, while 0 gives an empty list.
        if (most >= 0 && out.size() >= most)
            break;
        out.append(thumbOf(m, composer, size));
    }
    return out;
}

QVariantMap linkMap(const LinkCardView& link)
{
    return { { QStringLiteral("site"), link.site }, { QStringLiteral("path"), link.path } };
}

QVariantMap pollMap(const PollPreviewView& poll, const MediaList& media, const ComposerState* composer)
{
    // Pictures are gathered before they are matched, so a video between two photos does not shift
    // them: the second photo still goes to the second answer.
    QVariantList pictures;
    for (const auto& m : media) {
        if (m.isImage())
            pictures.append(thumbOf(m, composer, 120));
    }
    QVariantList answers;
    // Answers and pictures are paired by position. An answer beyond the last picture gets an
    // invalid QVariant. The correct index has to count the cleaned answers, as pollPreviewOf does.
    for (int i = 0; i < poll.answers.size(); ++i) {
        answers.append(
            QVariantMap { { QStringLiteral("text"), poll.answers[i] }, { QStringLiteral("correct"), poll.correct == i },
                { QStringLiteral("picture"), i < pictures.size() ? pictures[i] : QVariant() } });
    }
    return { { QStringLiteral("answers"), answers }, { QStringLiteral("imageOptions"), poll.imageOptions },
        { QStringLiteral("footer"), poll.footer }, { QStringLiteral("explanation"), poll.explanation } };
}

QVariantMap noMedia()
{
    return { { QStringLiteral("kind"), QStringLiteral("none") } };
}

// The media of a text-family body: the card placeholder, else a grid of what there is.
QVariantMap mediaBlock(
    const MediaList& media, const ComposerState* composer, const QString& cardWords, const QString& accountId = {})
{
    if (media.isEmpty())
        return noMedia();
    // The first attachment alone decides: a card placeholder there takes the place of the whole
    // grid.
    if (isTextCardPlaceholder(media.first()))
        return { { QStringLiteral("kind"), QStringLiteral("card") }, { QStringLiteral("words"), cardWords },
            { QStringLiteral("accountId"), accountId } };
    // At most four thumbnails are made, while "count" keeps the full number. Seven attachments
    // give four thumbnails and the overlay "+3".
    const int shown = int(std::min<qsizetype>(media.size(), 4));
    return { { QStringLiteral("kind"), QStringLiteral("grid") }, { QStringLiteral("count"), int(media.size()) },
        { QStringLiteral("aspect"), aspectOf(media.first()).value_or(0.0) },
        { QStringLiteral("thumbs"), thumbsOf(media, composer, 160, shown) },
        { QStringLiteral("overlay"), media.size() > 4 ? QStringLiteral("+%1").arg(media.size() - 4) : QString() } };
}

QString htmlOf(const PreviewCardContext& c, const QString& text)
{
    // Without a memo the whole text is styled again at each call.
    return c.html ? c.html->htmlOf(text, c.colors) : previewTextHtml(text, c.colors);
}

QString handleOrName(const ConnectedAccount& account)
{
    // A handle that is set but empty counts as none, and the display name is used.
    return account.handle && !account.handle->isEmpty() ? *account.handle : account.displayName;
}

QVariantMap microblogBody(const TargetPreview& p, const PreviewCardContext& c)
{
    const PostVariant& v = p.variant;
    const MediaList& media = p.sentMedia;
    // A thread needs at least two parts; with fewer, the variant's text makes the single post and
    // the counter stays empty.
    const QStringList parts = v.threadParts.size() >= 2 ? v.threadParts : QStringList { v.text };
    // The parts' media as the engine places them, over the media as sent.
    PostVariant placed = v;
    placed.media = media;
    QVariantList out;
    for (int i = 0; i < parts.size(); ++i) {
        QVariantMap part;
        part[QStringLiteral("counter")]
            = parts.size() >= 2 ? QStringLiteral("%1/%2").arg(i + 1).arg(parts.size()) : QString();
        part[QStringLiteral("html")] = blank(parts[i]) ? QString() : htmlOf(c, parts[i]);
        // The hint for an empty post depends on all the sent media, not on this part's share: a
        // blank part of a post with a photo shows no hint.
        part[QStringLiteral("placeholder")] = blank(parts[i]) && media.isEmpty();
        // A network without content warnings shows the words bare, so the preview does too.
        part[QStringLiteral("contentWarning")] = i == 0 && p.descriptor.text.supportsContentWarning
            ? v.contentWarning.value_or(QString()).trimmed()
            : QString();
        const MediaList own = placed.mediaOfPart(i);
        // A poll takes the media place of the first part. It is given the full sent list, since
        // its answer pictures are drawn from there and not from the part's own media.
        if (i == 0 && v.poll) {
            part[QStringLiteral("media")] = QVariantMap { { QStringLiteral("kind"), QStringLiteral("poll") },
                { QStringLiteral("poll"), pollMap(pollPreviewOf(*v.poll), media, c.composer) } };
        } else {
            part[QStringLiteral("media")] = mediaBlock(own, c.composer, parts[i], p.account.id);
        }
        // The link card gives way to media: it appears on the first part, and just when that part
        // has none.
        if (i == 0 && own.isEmpty() && v.link && !v.link->isEmpty())
            part[QStringLiteral("link")] = linkMap(linkCardOf(*v.link));
        out.append(part);
    }
    return { { QStringLiteral("displayName"), p.account.displayName },
        { QStringLiteral("avatarUrl"), p.account.avatarUrl.value_or(QString()) },
        { QStringLiteral("platformId"), p.account.platformId }, { QStringLiteral("parts"), out } };
}

QVariantMap forumBody(const TargetPreview& p, const PreviewCardContext& c)
{
    const PostVariant& v = p.variant;
    const bool titled = v.title && !v.title->isEmpty();
    QVariantMap media = mediaBlock(p.sentMedia, c.composer, v.text, p.account.id);
    // The title falls back to fixed words, and "titleFaint" tells the view that these are not the
    // author's.
    QVariantMap body { { QStringLiteral("community"), communityLabel(v, p.account, p.descriptor.id) },
        { QStringLiteral("byline"), QString(QStringLiteral("  · ") + handleOrName(p.account)) },
        { QStringLiteral("title"), titled ? *v.title : QString(QStringLiteral("Untitled post")) },
        { QStringLiteral("titleFaint"), !titled },
        { QStringLiteral("brandColor"), colourName(brandFor(p.descriptor.id).background.toQColor()) },
        { QStringLiteral("media"), media }, { QStringLiteral("html"), blank(v.text) ? QString() : htmlOf(c, v.text) } };
    // As in the microblog body, sent media leaves no room for a link card.
    if (p.sentMedia.isEmpty() && v.link && !v.link->isEmpty())
        body[QStringLiteral("link")] = linkMap(linkCardOf(*v.link));
    return body;
}

QVariantMap chatBody(const TargetPreview& p, const PreviewCardContext& c)
{
    const PostVariant& v = p.variant;
    // The messages as the chat receives them, with the words its adapter adds ("@everyone" on Discord).
    const QStringList messages = !p.sentTexts.isEmpty() ? p.sentTexts
        : v.threadParts.size() >= 2                     ? v.threadParts
                                                        : QStringList { v.text };
    // The messages become one text with a blank line between them, so the HTML, the card's words
    // and the test for blank all see the whole.
    const QString text = messages.join(QStringLiteral("\n\n"));
    const PlatformBrand brand = brandFor(p.descriptor.id);
    // A brand without a dark background repeats its normal one, so both colour keys hold a colour.
    return { { QStringLiteral("displayName"), p.account.displayName },
        { QStringLiteral("avatarUrl"), p.account.avatarUrl.value_or(QString()) },
        { QStringLiteral("platformId"), p.account.platformId },
        { QStringLiteral("brandColor"), colourName(brand.background.toQColor()) },
        { QStringLiteral("brandDarkColor"), colourName(brand.darkBackground.value_or(brand.background).toQColor()) },
        { QStringLiteral("media"), mediaBlock(p.sentMedia, c.composer, text, p.account.id) },
        { QStringLiteral("html"), blank(text) ? QString() : htmlOf(c, text) },
        { QStringLiteral("placeholder"), blank(text) && p.sentMedia.isEmpty() } };
}

QVariantMap blogBody(const TargetPreview& p, const PreviewCardContext& c)
{
    const PostVariant& v = p.variant;
    // An article takes precedence over the variant's text; the reading time and the excerpt are
    // both worked out from this plain text.
    const QString bodyText = v.article ? toPlainText(*v.article) : v.text;
    // "excerptBlank" marks the excerpt as a writing prompt rather than the author's words. At most
    // the first six tags are listed.
    QVariantMap body { { QStringLiteral("title"), blogTitleOf(v) },
        { QStringLiteral("byline"),
            QStringLiteral("By %1 · %2 min read").arg(p.account.displayName).arg(readingTime(bodyText)) },
        { QStringLiteral("excerpt"), blank(bodyText) ? QStringLiteral("Start writing…") : bodyText.trimmed() },
        { QStringLiteral("excerptBlank"), blank(bodyText) }, { QStringLiteral("tags"), v.tags.mid(0, 6) } };
    QString subtitle;
    if (v.article && v.article->subtitle && !blank(*v.article->subtitle))
        subtitle = v.article->subtitle->trimmed();
    // Set even when empty, unlike "card" and "cover" below, of which at most one is present and
    // neither without media.
    body[QStringLiteral("subtitle")] = subtitle;
    if (!p.sentMedia.isEmpty()) {
        if (isTextCardPlaceholder(p.sentMedia.first()))
            body[QStringLiteral("card")] = v.text;
        else
            body[QStringLiteral("cover")] = thumbOf(p.sentMedia.first(), c.composer, 200);
    }
    return body;
}

QVariantMap pill(const QString& id, const QString& label, const QString& icon, bool selected, const QString& tooltip)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("selected"), selected }, { QStringLiteral("tooltip"), tooltip } };
}

QVariantMap visualBody(const TargetPreview& p, const PreviewCardContext& c)
{
    const PostVariant& v = p.variant;
    const MediaList& media = p.sentMedia;
    const QString& net = p.descriptor.id;
    const bool art = p.descriptor.isArtPlatform();
    const std::optional<MediaAttachment> first
        = media.isEmpty() ? std::nullopt : std::optional<MediaAttachment>(media.first());
    const bool card = first && isTextCardPlaceholder(*first);
    const bool photo = first && !card && first->kind() == MediaKind::image;
    // A fitted photo shows its source inside the fitted frame.
    const bool fitted = photo && first->extras->derivedFrom.has_value();
    // The frame's aspect is settled in steps, the later one winning: the network's usual frame,
    // then the shape of a fitted copy, then the frame of a caption block.
    double aspect = visualAspect(net, media, art);
    if (fitted && aspectOf(*first))
        aspect = *aspectOf(*first);
    const VisualCaption caption = visualCaptionOf(p, c.composer, c.settings);
    if (!card && caption.blockFrameAspect)
        aspect = *caption.blockFrameAspect;
    QVariantMap picture;
    if (!first) {
        picture = { { QStringLiteral("kind"), QStringLiteral("empty") },
            { QStringLiteral("placeholder"), visualPlaceholderWords(p.descriptor) } };
    } else if (card) {
        picture = { { QStringLiteral("kind"), QStringLiteral("card") }, { QStringLiteral("words"), v.text },
            { QStringLiteral("accountId"), p.account.id } };
    } else {
        const PhotoFitMode mode = c.settings.photoFit;
        // A fitted photo is drawn whole when the fit pads it; a photo that needs no fit is cropped, except
        // on tiktok, which shows it whole on black.
        const bool whole
            = fitted ? (mode == PhotoFitMode::pad || mode == PhotoFitMode::color) : net == QLatin1String("tiktok");
        picture = { { QStringLiteral("kind"), photo ? QStringLiteral("photo") : QStringLiteral("thumb") },
            { QStringLiteral("thumb"), thumbOf(*first, c.composer, 240) }, { QStringLiteral("fitWhole"), whole },
            { QStringLiteral("blurBehind"), fitted && mode == PhotoFitMode::pad } };
        // "whole" is added just to an entry that has something in it, so an empty map still tells
        // the view that there is no caption.
        QVariantMap captionOn = previewCaptionEntry(caption, p, c.composer, c.settings);
        if (!captionOn.isEmpty())
            captionOn[QStringLiteral("whole")] = whole;
        picture[QStringLiteral("caption")] = captionOn;
        // A padded or colour-filled photo is drawn on its blurred copy or its edge colours, as it will be fitted.
        const bool simulated = photo && fitted && (mode == PhotoFitMode::pad || mode == PhotoFitMode::color);
        picture[QStringLiteral("simulated")] = simulated;
        picture[QStringLiteral("fitMode")] = simulated ? enumName(mode) : QString();
        // Starts from the sent file and moves to the person's own photo for a fitted copy, whose
        // id in derivedFrom is looked up in the composer. The caption entry below has the last
        // word.
        QString photoPath = first->path;
        if (first->extras->derivedFrom && c.composer) {
            for (const auto& own : c.composer->media) {
                if (own.id == *first->extras->derivedFrom)
                    photoPath = own.path;
            }
        }
        // The test is for the key and not for its value: a video with the caption above carries an
        // empty photoPath, and that empty path replaces the video's own.
        const QVariantMap captionEntry = picture.value(QStringLiteral("caption")).toMap();
        if (captionEntry.contains(QStringLiteral("photoPath")))
            photoPath = captionEntry.value(QStringLiteral("photoPath")).toString();
        picture[QStringLiteral("photoPath")] = photoPath;
    }
    QVariantList pills;
    if (photo && !card) {
        // Inside this if, the local name hides the pill() function, so pill() cannot be called
        // there; the pills built further down are outside its scope.
        if (const QVariantMap pill = captionPhotoPill(caption, p); !pill.isEmpty())
            pills.append(pill);
    }
    // The photo found is not used here; the pill just needs to know that there is one.
    if (photo && textCardPhotoFor(p, c.composer, c.settings)) {
        // Not a toggle: it sets the photo behind the card's words.
        QVariantMap plain = pill(QStringLiteral("text-card-photo"), QStringLiteral("Text card on this photo"),
            QStringLiteral("heading"), false,
            QStringLiteral("Set your words large on a card, with this photo blurred behind them"));
        // This key is set on no other pill built for the card.
        plain[QStringLiteral("toggle")] = false;
        pills.append(plain);
    }
    if (photo) {
        // No value means that the network has no full frame for this variant, and then there is no
        // pill to fill it.
        if (const auto full = fullFrameAspect(net, v)) {
            const QString ratio = PhotoFit::ratioLabel(*full);
            const bool on = c.settings.fillsFrame(net);
            pills.append(pill(QStringLiteral("fill-frame"), QStringLiteral("Fill the %1 frame").arg(ratio),
                QStringLiteral("fit_screen"), on,
                on ? QStringLiteral("Photos are fitted to %1's whole %2 frame (Settings > Posting sets how); click to "
                                    "leave their shape")
                         .arg(p.descriptor.name, ratio)
                   : QStringLiteral("Fit photos to %1's whole %2 frame, so nothing is cut off")
                         .arg(p.descriptor.name, ratio)));
        }
    }
    if (!card) {
        if (const QVariantMap pill = captionVideoPill(caption, p); !pill.isEmpty())
            pills.append(pill);
    }
    QString name = handleOrName(p.account);
    // The "@" comes off a handle. For an account with no handle the name is the display name, and
    // an "@" at its start stays.
    if (p.account.handle && name.startsWith(u'@'))
        name.remove(0, 1);
    // The badge counts from the first picture: five attachments read "1/5", a single one gets no
    // badge.
    return { { QStringLiteral("aspect"), aspect }, { QStringLiteral("picture"), picture },
        { QStringLiteral("badge"), media.size() >= 2 ? QStringLiteral("1/%1").arg(media.size()) : QString() },
        { QStringLiteral("title"), v.title.value_or(QString()) }, { QStringLiteral("captionName"), name },
        { QStringLiteral("html"), blank(v.text) ? QString() : htmlOf(c, v.text) }, { QStringLiteral("pills"), pills } };
}

} // namespace

// Finds the photo that could go behind a text card: the post must have words and exactly one
// attachment, a still image that is not itself a card. The result is a copy of the composer's own
// attachment.
std::optional<MediaAttachment> textCardPhotoFor(
    const TargetPreview& p, const ComposerState* composer, const AppSettings& settings)
{
    const PostVariant& v = p.variant;
    // The count is taken from the variant's media and not from sentMedia, so whoever changes one
    // of the two for a preview has to change the other, as previewCardRow does for a story.
    if (!composer || !settings.textCards || !takesTextCards(p.descriptor) || v.media.size() != 1 || blank(v.text))
        return std::nullopt;
    const MediaAttachment& first = v.media.first();
    if (isTextCardPlaceholder(first) || first.kind() != MediaKind::image
        || first.mimeType == QLatin1String("image/gif"))
        return std::nullopt;
    // The photo of the person's own: the source of a fitted copy, else the attachment itself.
    const QString ownId = first.extras->derivedFrom.value_or(first.id);
    // When the source has been taken out of the composer, no photo is found and the pill is not
    // offered.
    for (const auto& own : composer->media) {
        if (own.id == ownId)
            return own;
    }
    return std::nullopt;
}

PreviewFamily previewFamilyFor(const QString& networkId, bool art)
{
    static const QStringList visual = { QStringLiteral("instagram"), QStringLiteral("tiktok"),
        QStringLiteral("pinterest"), QStringLiteral("youtube"), QStringLiteral("snapchat"), QStringLiteral("rumble"),
        QStringLiteral("odysee"), QStringLiteral("bitchute") };
    static const QStringList forum = { QStringLiteral("reddit"), QStringLiteral("lemmy") };
    static const QStringList chat = { QStringLiteral("telegram"), QStringLiteral("discord"), QStringLiteral("matrix"),
        QStringLiteral("whatsapp") };
    static const QStringList blog = { QStringLiteral("wordpress"), QStringLiteral("ghost"), QStringLiteral("emdash"),
        QStringLiteral("writefreely"), QStringLiteral("micropub"), QStringLiteral("devto"), QStringLiteral("hashnode"),
        QStringLiteral("substack") };
    // An art platform is visual whatever its id. The lists are tried in turn after that, and an id
    // in none of them is drawn as a microblog, which is also what a newly added network gets until
    // it is listed.
    if (art || visual.contains(networkId))
        return PreviewFamily::visual;
    if (forum.contains(networkId))
        return PreviewFamily::forum;
    if (chat.contains(networkId))
        return PreviewFamily::chat;
    if (blog.contains(networkId))
        return PreviewFamily::blog;
    return PreviewFamily::microblog;
}

// Two images and one video give "2 photos and 1 video". Attachments of another kind are not
// counted, and without photos or videos the label is empty.
QString mediaCountLabel(const MediaList& media)
{
    int photos = 0;
    int videos = 0;
    for (const auto& m : media) {
        if (m.kind() == MediaKind::image)
            ++photos;
        else if (m.kind() == MediaKind::video)
            ++videos;
    }
    QStringList words;
    if (photos > 0)
        words.append(QStringLiteral("%1 %2").arg(photos).arg(photos == 1 ? u"photo" : u"photos"));
    if (videos > 0)
        words.append(QStringLiteral("%1 %2").arg(videos).arg(videos == 1 ? u"video" : u"videos"));
    return words.join(QStringLiteral(" and "));
}

bool isCustomised(const PostOverrides& overrides)
{
    // Where a post is placed and when it goes out do not count as customising: both are taken off
    // first, and what is left decides.
    return !withoutPlacement(overrides).copyWith({ .clearScheduledAt = true }).isEmpty();
}

int readingTime(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Splitting gives at least one piece, even for an empty text.
    const qsizetype words = text.split(space).size();
    // Adding 219 before dividing by 220 rounds up: 440 words take 2 minutes, 441 take 3. The
    // result stays between 1 and 999.
    return int(std::clamp<qsizetype>((words + 219) / 220, 1, 999));
}

QString blogTitleOf(const PostVariant& variant)
{
    if (variant.title && !variant.title->isEmpty())
        return *variant.title;
    // Without a title the first line that is not blank stands in for it, returned as written and
    // not trimmed.
    for (const QString& line : variant.text.split(u'\n')) {
        if (!blank(line))
            return line;
    }
    return QStringLiteral("Untitled");
}

// Looks for the community from the most to the least specific place: the post's own "subreddit"
// and "community", then the account's "defaultSubreddit" and "community". The first that is not
// empty wins.
QString communityLabel(const PostVariant& variant, const ConnectedAccount& account, const QString& networkId)
{
    auto configText = [&](const char* key) -> QString {
        // A missing key and a JSON null both count as empty. A value that is not a string is shown
        // as its JSON text, so the number 42 reads "42".
        const auto it = account.config.find(key);
        if (it == account.config.end() || it->is_null())
            return {};
        return it->is_string() ? toQString(it->get_ref<const std::string&>()) : toQString(it->dump());
    };
    QString name = variant.extraAs<QString>("subreddit").value_or(QString());
    if (name.isEmpty())
        name = variant.extraAs<QString>("community").value_or(QString());
    if (name.isEmpty())
        name = configText("defaultSubreddit");
    if (name.isEmpty())
        name = configText("community");
    const bool reddit = networkId == QLatin1String("reddit");
    if (name.isEmpty())
        return reddit ? QStringLiteral("r/ (pick a subreddit)") : QStringLiteral("Pick a community");
    if (!reddit)
        return u'!' + name;
    // An "r/" already typed is taken off first, so "qt" and "r/qt" both give "r/qt".
    if (name.startsWith(QLatin1String("r/")))
        name.remove(0, 2);
    return QStringLiteral("r/") + name;
}

LinkCardView linkCardOf(const QString& link)
{
    // Strict parsing refuses a malformed link instead of mending it; the link as typed then stands
    // for both the site and the path.
    const QUrl url(link, QUrl::StrictMode);
    LinkCardView out;
    out.site = url.isValid() ? url.host() : link;
    const qsizetype www = out.site.indexOf(QLatin1String("www."));
    if (www >= 0)
        out.site.remove(www, 4);
    // A link to a bare site has no path of its own, so the whole link is shown there.
    out.path = url.isValid() && !url.path().isEmpty() ? url.path() : link;
    return out;
}

PollPreviewView pollPreviewOf(const PostPoll& poll)
{
    PollPreviewView out;
    out.answers = poll.cleanOptions();
    out.imageOptions = poll.imageOptions;
    const bool quiz = poll.kind == PollKind::quiz;
    // correctIndex counts the options as entered, so it is checked against that list. Out of
    // range, or pointing at a blank option, it marks no answer and out.correct keeps its initial
    // value.
    if (quiz && poll.correctIndex && *poll.correctIndex >= 0 && *poll.correctIndex < poll.options.size()
        && !blank(poll.options[int(*poll.correctIndex)])) {
        // The view needs the index among the answers left after cleaning, so the filled options
        // before the correct one are counted. With "A", a blank and "B" and an index of 2, the
        // result is 1. This holds as long as cleanOptions drops just the blank ones and keeps
        // their order.
        int before = 0;
        for (int i = 0; i < int(*poll.correctIndex); ++i)
            before += blank(poll.options[i]) ? 0 : 1;
        out.correct = before;
    }
    const QString kind
        = quiz ? QStringLiteral("Quiz") : (poll.imageOptions ? QStringLiteral("Image poll") : QStringLiteral("Poll"));
    out.footer = QStringLiteral("%1 · %2 answers").arg(kind).arg(out.answers.size());
    // An explanation on any other kind of poll is left out.
    if (quiz && poll.explanation && !blank(*poll.explanation))
        out.explanation = QStringLiteral("Explanation: ") + poll.explanation->trimmed();
    return out;
}

std::optional<double> aspectOf(const MediaAttachment& media)
{
    // No value unless both sides are known and the height is at least 1, which also keeps the
    // division from zero. 1080 by 1920 gives 0.5625.
    if (!media.width || !media.height || *media.height < 1)
        return std::nullopt;
    return double(*media.width) / double(*media.height);
}

// Lays out the cells for up to four attachments in a width of w and a height limit of h.
// std::clamp needs its low bound no higher than its high one, so h must be at least 120 for one or
// three cells, 125 for two and 140 for four.
QList<GridCell> mediaGridCells(int count, std::optional<double> firstAspect, double w, double h)
{
    constexpr double gap = 3;
    if (count <= 0)
        return {};
    if (count == 1) {
        // The shape is held between 0.75 and 2, with 16:9 when unknown. At a width of 600 and a
        // limit of 400, an unknown shape gives a height of 337.5, while an aspect of 0.5 counts as
        // 0.75, asks for 800 and gets 400.
        const double a = std::clamp(firstAspect.value_or(16.0 / 9.0), 0.75, 2.0);
        return { { 0, 0, w, std::clamp(w / a, 120.0, h) } };
    }
    const double half = (w - gap) / 2;
    if (count == 2) {
        // Two nearly square cells side by side: at 600 by 400 each is 298.5 wide and 300 high.
        const double cell = std::clamp(w / 2, 100.0, 0.8 * h);
        return { { 0, 0, half, cell }, { half + gap, 0, half, cell } };
    }
    if (count == 3) {
        // One tall cell on the left and two stacked on the right. At 600 by 400 the left one is
        // 358.2 by 336, and the right ones are 166.5 high, which with the gap of 3 add up to 336
        // again.
        const double tall = std::clamp(w * 0.56, 120.0, h);
        const double left = (w - gap) * 0.6;
        const double right = (w - gap) * 0.4;
        const double small = (tall - gap) / 2;
        return { { 0, 0, left, tall }, { left + gap, 0, right, small }, { left + gap, small + gap, right, small } };
    }
    // Any count above four also gets four cells, which matches the four thumbnails mediaBlock
    // makes.
    const double cell = std::clamp(half * 0.62, 70.0, h / 2);
    return { { 0, 0, half, cell }, { half + gap, 0, half, cell }, { 0, cell + gap, half, cell },
        { half + gap, cell + gap, half, cell } };
}

double visualAspect(const QString& networkId, const MediaList& media, bool art)
{
    // The first attachment's aspect, or 0 when it has none.
    const double first = media.isEmpty() ? 0.0 : aspectOf(media.first()).value_or(0.0);
    // An unknown aspect is 0 here, so each network below names the shape it assumes in that case.
    const auto firstOr = [first](double fallback) { return first > 0 ? first : fallback; };
    if (art)
        return std::clamp(firstOr(1.0), 0.5, 2.0);
    if (networkId == QLatin1String("instagram")) {
        if (!media.isEmpty() && media.first().kind() == MediaKind::video)
            return 0.5625;
        if (media.isEmpty())
            return 0.8;
        // Photos keep their shape within the limits: an aspect of 0.75 becomes 0.8, 2.5 becomes
        // 1.91, and 1.2 stays.
        return std::clamp(firstOr(0.8), 0.8, 1.91);
    }
    if (networkId == QLatin1String("tiktok") || networkId == QLatin1String("snapchat"))
        return 0.5625;
    if (networkId == QLatin1String("pinterest"))
        return 2.0 / 3.0;
    static const QStringList video
        = { QStringLiteral("youtube"), QStringLiteral("rumble"), QStringLiteral("odysee"), QStringLiteral("bitchute") };
    if (video.contains(networkId)) {
        if (media.isEmpty())
            return 16.0 / 9.0;
        // Less wide than high gives the upright frame and anything else the wide one, a square
        // included. An unknown shape counts as 1.7 and so as wide.
        return firstOr(1.7) < 1 ? 0.5625 : 16.0 / 9.0;
    }
    return 1.0;
}

QSizeF visualPictureSize(double frameAspect, double width)
{
    // An upright frame is drawn narrower so that it does not grow too tall: a width of 400 gives
    // 248, and 600 gives 300 by the upper limit. frameAspect must be above 0, as the height is
    // divided by it.
    const double w = frameAspect < 1 ? std::clamp(width * 0.62, 160.0, 300.0) : width;
    return { w, w / frameAspect };
}

QString visualPlaceholderWords(const PlatformDescriptor& d)
{
    if (!d.media.requiresMedia)
        return QStringLiteral("Add a photo or video");
    if (d.media.maxImages > 0 && d.media.maxVideos > 0)
        return d.name + QStringLiteral(" needs a photo or video");
    if (d.media.maxImages > 0)
        return d.name + QStringLiteral(" needs a photo");
    // Reached when media is required and no image is allowed.
    return d.name + QStringLiteral(" uploads a video: add one");
}

IssueRows issueRows(const ValidationIssues& issues)
{
    ValidationIssues sorted = issues;
    // The sort is stable, so issues of the same severity keep their order. It goes by the
    // enumerators' numbers: reordering IssueSeverity would change which five issues are shown.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ValidationIssue& a, const ValidationIssue& b) { return int(a.severity) < int(b.severity); });
    IssueRows out;
    out.shown = sorted.mid(0, 5);
    // Eight issues show five and "+3 more"; with five or fewer the text stays empty.
    if (sorted.size() > 5)
        out.more = QStringLiteral("+%1 more").arg(sorted.size() - 5);
    return out;
}

std::pair<QString, QString> previewEmptyState(bool anyAccount)
{
    if (!anyAccount)
        return { QStringLiteral("Previews show up here"),
            QStringLiteral(
                "Connect an account and you will see how your post looks on each network before it goes out.") };
    return { QStringLiteral("Pick where to post"),
        QStringLiteral("Select one or more accounts under \"Post to\" to see how your post will look on each "
                       "network.") };
}

QString networksCountText(int previews)
{
    return previews == 1 ? QStringLiteral("1 network") : QStringLiteral("%1 networks").arg(previews);
}

QString previewTextHtml(const QString& text, const HighlightColors& colors)
{
    QString html;
    html.reserve(text.size() + text.size() / 4);
    const QString info = colourName(colors.info);
    const QString accent = colourName(colors.accent);
    // The pieces are joined just as the runs come, so the runs have to cover the whole text: words
    // between two runs would be missing from the preview.
    for (const HighlightRun& run : highlightRuns(text)) {
        // The author's text is escaped before any markup is added, so a "<" they typed is shown as
        // such. The line breaks have to come after that, or their tags would be escaped too.
        QString piece = text.mid(run.start, run.end - run.start).toHtmlEscaped();
        piece.replace(u'\n', QStringLiteral("<br>"));
        // Colour and text go in with a single arg call, so a "%1" typed by the author is not taken
        // for a place to fill in.
        if (run.entity == EntityKind::link)
            html += QStringLiteral("<u><font color=\"%1\">%2</font></u>").arg(info, piece);
        else if (run.entity)
            html += QStringLiteral("<b><font color=\"%1\">%2</font></b>").arg(accent, piece);
        else
            html += piece;
    }
    return html;
}

// Styles a text with as little new work as it can. A short text is looked up as one piece in the
// line cache; a long one is first sought among the long texts kept, then patched from one that
// resembles it, and is otherwise styled line by line.
QString PreviewHtmlMemo::htmlOf(const QString& text, const HighlightColors& colors)
{
    // The colours are written into the stored HTML, so a change of either makes all three stores
    // useless and empties them.
    const std::pair<QRgb, QRgb> now { colors.info.rgba(), colors.accent.rgba() };
    if (m_colors != now) {
        m_current.clear();
        m_previous.clear();
        m_long.clear();
        m_colors = now;
    }
    // Links, tags and mentions end at a line feed, so a long text is styled line by line, each line once;
    // not one with a lone surrogate, in which a pattern finds nothing at all.
    if (text.size() < 1024)
        return lineHtml(text, colors);
    // The same data pointer and size mean the same shared text, found without comparing
    // characters. The kept copy holds on to the buffer, so it cannot be freed and reused for other
    // words, and a write elsewhere detaches first.
    for (const Styled& kept : std::as_const(m_long)) {
        if (kept.text.constData() == text.constData() && kept.text.size() == text.size())
            return kept.html;
    }
    // A keystroke changes one place of a text styled before: the lines about it are styled anew.
    for (Styled& kept : m_long) {
        // The patched text takes the place of the one it was made from, so typing in one long text
        // does not push the other kept texts out.
        if (auto made = restyled(kept, text, colors)) {
            kept = std::move(*made);
            return kept.html;
        }
    }
    // Such a text is styled as a whole and remembered in the line cache, not among the long texts;
    // restyled counts on that.
    if (!TextMemo::wellFormed(text))
        return lineHtml(text, colors);
    Styled made;
    made.text = text;
    made.html.reserve(text.size() + text.size() / 4);
    // starts[i] is where lines[i] begins in the text. The offsets add up because each line's size
    // includes its line feed.
    qsizetype at = 0;
    TextMemo::forEachLine(text, [&](QStringView line) {
        made.starts.append(at);
        made.lines.append(lineHtml(line, colors));
        made.html += made.lines.back();
        at += line.size();
    });
    // The oldest text goes before a new one is added, so there are never more than three.
    constexpr qsizetype keptTexts = 3;
    if (m_long.size() == keptTexts)
        m_long.removeFirst();
    m_long.append(std::move(made));
    return m_long.back().html;
}

// Builds the styled form of a text from that of a similar one: the lines before and after the
// change are taken over and those between are styled. The base must have been styled in the same
// colours, which htmlOf sees to by clearing its stores first.
std::optional<PreviewHtmlMemo::Styled> PreviewHtmlMemo::restyled(
    const Styled& base, const QString& text, const HighlightColors& colors)
{
    const QStringView old = base.text;
    const qsizetype start = TextMemo::sharedStart(old, text);
    // The limit leaves out what the shared start already covers, so that the two shared stretches
    // cannot overlap in the shorter text.
    const qsizetype end = TextMemo::sharedEnd(old, text, std::min(old.size(), text.size()) - start);
    // With less than half of the text shared, patching is given up and the caller tries the next
    // kept text.
    if (start + end < text.size() / 2)
        return std::nullopt;
    // From the start of the line the change begins in to the end of the line it ends in.
    const qsizetype from = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
    // Say "ab\ncd\nef" becomes "ab\ncXd\nef". Start and end share 4 characters each, so the change
    // runs from 3, where its line begins, to 6 in the old text, just after the feed. With a shift
    // of 1 the changed stretch is "cXd\n".
    const qsizetype feed = old.indexOf(u'\n', old.size() - end);
    const qsizetype oldTo = feed < 0 ? old.size() : feed + 1;
    const qsizetype shift = text.size() - old.size();
    const QStringView changed = QStringView(text).sliced(from, oldTo + shift - from);
    // Testing the changed lines is enough, as the rest comes from a base whose lines have passed
    // this test.
    if (!TextMemo::wellFormed(changed))
        return std::nullopt;
    // Both offsets are line starts, or the end of the text, so the searches give line numbers: in
    // the example starts is 0, 3, 6, before is 1 and after is 2. Lines before the first and from
    // the second on are kept.
    const qsizetype before = std::lower_bound(base.starts.cbegin(), base.starts.cend(), from) - base.starts.cbegin();
    const qsizetype after = std::lower_bound(base.starts.cbegin(), base.starts.cend(), oldTo) - base.starts.cbegin();
    Styled made;
    made.text = text;
    made.starts = base.starts.mid(0, before);
    made.lines = base.lines.mid(0, before);
    qsizetype at = from;
    TextMemo::forEachLine(changed, [&](QStringView line) {
        made.starts.append(at);
        made.lines.append(lineHtml(line, colors));
        at += line.size();
    });
    // The HTML of these lines is still right, but they now begin shift characters later: "ef"
    // moves from 6 to 7.
    for (qsizetype k = after; k < base.starts.size(); ++k) {
        made.starts.append(base.starts[k] + shift);
        made.lines.append(base.lines[k]);
    }
    made.html = made.lines.join(QString());
    return made;
}

// Looks a line up in the current round, then in the one before, and styles it just when neither
// has it.
QString PreviewHtmlMemo::lineHtml(QStringView line, const HighlightColors& colors)
{
    if (const auto it = m_current.find(line); it != m_current.end())
        return it->second;
    // A line last used in the previous round is moved over, key and HTML together, without styling
    // or copying. It was not in m_current, so the insert cannot meet a duplicate.
    if (auto old = m_previous.find(line); old != m_previous.end()) {
        auto node = m_previous.extract(old);
        return m_current.insert(std::move(node)).position->second;
    }
    // The key has to be a string of its own, as the view points into a text that may be gone by
    // the next lookup.
    const QString text = line.toString();
    return m_current.emplace(text, previewTextHtml(text, colors)).first->second;
}

// Starts a new round for the line cache. A line asked for in each round is carried along by
// lineHtml; one that goes unused for a whole round is dropped at the next change. The long texts
// are not touched.
void PreviewHtmlMemo::nextRound()
{
    // A round in which no line was looked up does not count, or it would throw away the lines
    // still held in m_previous.
    if (m_current.empty())
        return;
    m_previous = std::move(m_current);
    // A map that was moved from is in no stated condition, so it is set to empty before it is used
    // again.
    m_current = {};
}

PreviewCardRow previewCardRow(const TargetPreview& given, const PreviewCardContext& c, bool withBody)
{
    PreviewCardRow row;
    // The callback may be unset, and then no account counts as taking stories.
    row.stories = c.supportsStories && c.supportsStories(given.account);
    // Without stories the placement is the feed, whatever the target's extra fields still say.
    const PostPlacement placement = row.stories ? placementOfExtra(given.target.overrides->extra) : PostPlacement::feed;
    row.placement = enumName(placement);
    // A story alone goes out without words: the card draws its frames, as the network will.
    std::optional<TargetPreview> story;
    if (placement == PostPlacement::story) {
        // The change for a story is made on a copy, so the preview handed in stays as it was.
        story = given;
        story->variant = asStory(given.variant);
        // A story's own media replaces the sent media when there is some; otherwise the frames
        // come from what is sent.
        story->sentMedia = given.variant.storyMedia.isEmpty() ? given.sentMedia : given.variant.storyMedia;
        // Both lists have to agree: the body builders read sentMedia, while textCardPhotoFor reads
        // the variant's media.
        story->variant.media = story->sentMedia;
    }
    // From here on everything reads p, so a story and a feed post take the same path. It may refer
    // to the local story, which lives until the row is returned.
    const TargetPreview& p = story ? *story : given;
    const PostVariant& v = p.variant;
    const PlatformDescriptor& d = p.descriptor;
    const PreviewFamily family = previewFamilyFor(d.id, d.isArtPlatform());
    row.accountId = p.account.id;
    row.family = enumName(family);
    row.networkId = d.id;
    row.networkName = d.name;
    row.accountLine = handleOrName(p.account);
    row.tier = enumName(p.account.tier);
    row.customised = isCustomised(p.target.overrides);
    row.hasErrors = hasErrors(p.issues);
    // -1 stands for a network without a text limit.
    row.limit = d.text.limit ? int(*d.text.limit) : -1;

    // Without the body, the count, the parts and the series keep their initial values too, while
    // names, placement, limit and issues are filled in either way.
    if (withBody) {
        // With a limit the text is counted by the network's own rules, so the number can be held
        // against it; otherwise the characters are counted as a reader sees them.
        row.count = int(d.text.limit ? TextCounter::count(v.text, d.text) : TextCounter::graphemes(v.text));
        row.parts = v.threadParts.size() >= 2 ? int(v.threadParts.size()) : 1;
        switch (family) {
        case PreviewFamily::microblog:
            row.body = microblogBody(p, c);
            break;
        case PreviewFamily::visual:
            row.body = visualBody(p, c);
            break;
        case PreviewFamily::forum:
            row.body = forumBody(p, c);
            break;
        case PreviewFamily::chat:
            row.body = chatBody(p, c);
            break;
        case PreviewFamily::blog:
            row.body = blogBody(p, c);
            break;
        }
    }

    // For an article, its own issues are left out of the card's list. hasErrors was worked out
    // above from the full list, so an error in the article still marks the row.
    ValidationIssues shown = p.issues;
    if (v.article)
        shown.removeIf([](const ValidationIssue& i) { return i.field == QStringLiteral("article"); });
    const IssueRows rows = issueRows(shown);
    for (const auto& i : rows.shown) {
        row.issues.append(QVariantMap {
            { QStringLiteral("severity"), severityName(i.severity) }, { QStringLiteral("message"), i.message } });
    }
    row.moreIssues = rows.more;

    // seriesParts holds the posts that follow the main one, so the main one is not part of this
    // number.
    const int n = int(v.seriesParts.size());
    if (n > 0 && withBody) {
        row.seriesHeading = QStringLiteral("Then %1 more %2 on %3, one after the other")
                                .arg(n)
                                .arg(n == 1 ? u"post" : u"posts")
                                .arg(d.name);
        // Counts from 1 because the main post is the first: with two more posts the lines read
        // "Post 2 of 3" and "Post 3 of 3".
        for (int k = 1; k <= n; ++k) {
            const PostVariant& part = v.seriesParts[size_t(k - 1)];
            row.series.append(QVariantMap {
                { QStringLiteral("line"),
                    QStringLiteral("Post %1 of %2 · %3").arg(k + 1).arg(n + 1).arg(mediaCountLabel(part.media)) },
                { QStringLiteral("media"), mediaBlock(part.media, c.composer, part.text) } });
        }
    }
    return row;
}

QStringList toggledFillFrame(const QStringList& platforms, const QString& networkId)
{
    QStringList out = platforms;
    // Taking a network out removes each entry of it; putting it back adds it at the end, so two
    // toggles can change the order of the list.
    if (out.contains(networkId))
        out.removeAll(networkId);
    else
        out.append(networkId);
    return out;
}

QVariantList PreviewLayout::gridCells(int count, double firstAspect, double width, double maxHeight) const
{
    QVariantList out;
    // An aspect of 0 means unknown, as in the "aspect" that mediaBlock hands out, and is turned
    // back into no value so that the grid uses its own default.
    const auto cells
        = mediaGridCells(count, firstAspect > 0 ? std::optional<double>(firstAspect) : std::nullopt, width, maxHeight);
    for (const GridCell& c : cells) {
        out.append(QVariantMap { { QStringLiteral("x"), c.x }, { QStringLiteral("y"), c.y },
            { QStringLiteral("width"), c.width }, { QStringLiteral("height"), c.height } });
    }
    return out;
}

QVariantMap PreviewLayout::pictureSize(double frameAspect, double width) const
{
    // An aspect of 0 or less becomes a square, since visualPictureSize divides by it.
    const QSizeF size = visualPictureSize(frameAspect > 0 ? frameAspect : 1.0, width);
    return { { QStringLiteral("width"), size.width() }, { QStringLiteral("height"), size.height() } };
}

} // namespace pelmora

#include "moc_preview_card.cpp"
