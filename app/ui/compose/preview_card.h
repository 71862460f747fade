#pragma once

// What one preview card shows of an account's resolved variant, worked out without a display: the layout
// family of the network, the header, the body of each family (thread parts, community post, chat bubble,
// article teaser, picture frame), the media grid, link card, poll and warning bar, the issues list, the
// series section and the option pills. The card's QML binds these values and lays them out.

#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/poll.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "rich_text.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "text/text_memo.h"
#include "util/enum_names.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace pelmora {

struct ComposerState;

/// The layout family of a network's preview.
enum class PreviewFamily { microblog, visual, forum, chat, blog };

template<>
inline constexpr std::array enumNames<PreviewFamily> = {
    EnumName<PreviewFamily> { PreviewFamily::microblog, "microblog" },
    EnumName<PreviewFamily> { PreviewFamily::visual, "visual" },
    EnumName<PreviewFamily> { PreviewFamily::forum, "forum" },
    EnumName<PreviewFamily> { PreviewFamily::chat, "chat" },
    EnumName<PreviewFamily> { PreviewFamily::blog, "blog" },
};

/// The family of a network; an art network is always visual.
PreviewFamily previewFamilyFor(const QString& networkId, bool art);

/// "2 photos and 1 video": photos and videos counted, GIFs and sound files not; empty without either.
QString mediaCountLabel(const MediaList& media);

/// The account has a version of its own beyond a placement and a time.
bool isCustomised(const PostOverrides& overrides);

/// Minutes to read a text at 220 words a minute, 1 to 999.
int readingTime(const QString& text);

/// An article teaser's title: the variant's title, else its first non-blank line, else "Untitled".
QString blogTitleOf(const PostVariant& variant);

/// "r/name" on reddit, "!name" elsewhere; the prompt to pick one without a name.
QString communityLabel(const PostVariant& variant, const ConnectedAccount& account, const QString& networkId);

/// The site and path line of a link's card.
struct LinkCardView {
    QString site;
    QString path;

    friend bool operator==(const LinkCardView&, const LinkCardView&) = default;
};
LinkCardView linkCardOf(const QString& link);

/// A poll as its preview draws it.
struct PollPreviewView {
    QStringList answers;
    /// The position among `answers` of a quiz's correct answer; none when nothing is marked.
    std::optional<int> correct;
    bool imageOptions = false;
    /// "Quiz · 2 answers".
    QString footer;
    /// "Explanation: …" for a quiz that has one; empty otherwise.
    QString explanation;

    friend bool operator==(const PollPreviewView&, const PollPreviewView&) = default;
};
PollPreviewView pollPreviewOf(const PostPoll& poll);

/// One cell of a media grid, in logical pixels from the grid's top left.
struct GridCell {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
};
/// The aspect of an attachment: width ÷ height when both are known and the height is at least 1.
std::optional<double> aspectOf(const MediaAttachment& media);
/// The cells of a grid of `count` media (at most four shown) for a width and a maximum height;
/// `firstAspect` shapes a single cell.
QList<GridCell> mediaGridCells(int count, std::optional<double> firstAspect, double width, double maxHeight);

/// The frame aspect of a visual preview (width ÷ height) without a card or a fitted photo.
double visualAspect(const QString& networkId, const MediaList& media, bool art);
/// The picture area of a visual preview for the available width.
QSizeF visualPictureSize(double frameAspect, double width);
/// The words of an empty picture frame.
QString visualPlaceholderWords(const PlatformDescriptor& descriptor);

/// The issues a card lists: errors, then warnings, then notes, at most five, and "+<n> more".
struct IssueRows {
    ValidationIssues shown;
    QString more;
};
IssueRows issueRows(const ValidationIssues& issues);

/// "Previews show up here" without any account, "Pick where to post" with some; the message under it.
std::pair<QString, QString> previewEmptyState(bool anyAccount);
/// "1 network", "<n> networks".
QString networksCountText(int previews);

/// The post's words as styled text for a preview: links, hashtags and mentions coloured, line breaks kept.
QString previewTextHtml(const QString& text, const HighlightColors& colors);

/// The styled texts of the cards, kept from one update of the cards to the next: a keystroke in a long
/// thread changes a part or two of it, in a long text a line, so the rest is not styled anew. An update that styles
/// something keeps what the update before styled and forgets the rest.
class PreviewHtmlMemo {
public:
    /// `previewTextHtml` of the text, styled once.
    QString htmlOf(const QString& text, const HighlightColors& colors);
    /// Starts another update, when the one before styled anything.
    void nextRound();
    qsizetype size() const { return qsizetype(m_current.size() + m_previous.size()); }

private:
    QString lineHtml(QStringView line, const HighlightColors& colors);
    /// A long text styled line by line: where each line starts and its styled line.
    struct Styled {
        QString text;
        QList<qsizetype> starts;
        QStringList lines;
        QString html;
    };
    /// The long text as `base` with the lines about the one place they differ styled anew; none when
    /// they differ in more than that.
    std::optional<Styled> restyled(const Styled& base, const QString& text, const HighlightColors& colors);

    using Kept = std::unordered_map<QString, QString, QuickTextHash, TextEqual>;
    Kept m_current;
    Kept m_previous;
    /// The last long texts styled, one for each card in sight that shows one: the next keystroke changes
    /// one place of one of them.
    QList<Styled> m_long;
    /// What the kept texts were styled with.
    std::optional<std::pair<QRgb, QRgb>> m_colors;
};

/// What a card needs besides its preview.
struct PreviewCardContext {
    /// The post being written: the thumbnails of fitted photos show their source file.
    const ComposerState* composer = nullptr;
    AppSettings settings;
    HighlightColors colors;
    /// Whether the account can post stories (the adapter's answer); false without an adapter.
    std::function<bool(const ConnectedAccount&)> supportsStories;
    /// Styled texts of the cards before; none styles every text anew.
    PreviewHtmlMemo* html = nullptr;
};

/// Everything one preview card shows.
struct PreviewCardRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString family MEMBER family CONSTANT)
    Q_PROPERTY(QString networkId MEMBER networkId CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(QString accountLine MEMBER accountLine CONSTANT)
    Q_PROPERTY(QString tier MEMBER tier CONSTANT)
    Q_PROPERTY(bool customised MEMBER customised CONSTANT)
    Q_PROPERTY(bool hasErrors MEMBER hasErrors CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)
    Q_PROPERTY(int limit MEMBER limit CONSTANT)
    Q_PROPERTY(int parts MEMBER parts CONSTANT)
    Q_PROPERTY(bool stories MEMBER stories CONSTANT)
    Q_PROPERTY(QString placement MEMBER placement CONSTANT)
    Q_PROPERTY(QVariantMap body MEMBER body CONSTANT)
    Q_PROPERTY(QVariantList issues MEMBER issues CONSTANT)
    Q_PROPERTY(QString moreIssues MEMBER moreIssues CONSTANT)
    Q_PROPERTY(QString seriesHeading MEMBER seriesHeading CONSTANT)
    Q_PROPERTY(QVariantList series MEMBER series CONSTANT)

public:
    QString accountId;
    /// The family's name: "microblog", "visual", "forum", "chat" or "blog".
    QString family;
    QString networkId;
    QString networkName;
    /// The handle, else the display name.
    QString accountLine;
    /// The tier's stored name, for the tier badge.
    QString tier;
    bool customised = false;
    bool hasErrors = false;
    /// The character count under the network's rules, graphemes without a limit.
    int count = 0;
    /// The network's limit; -1 for none.
    int limit = -1;
    int parts = 1;
    bool stories = false;
    /// The placement the account's version asks for, by name ("feed", "story" or "feedAndStory"); on a
    /// network without stories always "feed". The body shows what goes out with it: a story alone has
    /// neither words nor thread, only its frames.
    QString placement = QStringLiteral("feed");
    /// The family body: see `previewCardRow`.
    QVariantMap body;
    /// {severity: "error" | "warning" | "info", message}, at most five.
    QVariantList issues;
    QString moreIssues;
    /// "Then <n> more posts on <network>, one after the other"; empty without a series.
    QString seriesHeading;
    /// {line, media: [thumb]} per series part.
    QVariantList series;

    friend bool operator==(const PreviewCardRow&, const PreviewCardRow&) = default;
};

/// The card of one preview. The body holds, by family:
/// - microblog: displayName, avatarUrl, platformId, parts [{counter, html, placeholder, contentWarning,
///   media (a media block), link ({site, path} or absent)}];
/// - forum: community, byline, title, titleFaint, brandColor, media, link, html;
/// - chat: displayName, platformId, avatarUrl, brandColor, brandDarkColor, media, html, placeholder;
/// - blog: cover (a thumb or absent), title, subtitle, byline, excerpt, excerptBlank, tags;
/// - visual: aspect, width-free picture {kind: "empty" | "thumb" | "photo" | "card", thumb, fitWhole,
///   placeholder}, badge, title, captionName, html, pills [{id, label, icon, selected, tooltip}].
/// A media block is {kind: "none" | "grid" | "poll" | "card", count, aspect, thumbs, overlay, poll, words}.
/// Without `withBody`, the card without its character count, parts, body and series (the costly part,
/// which reads the whole text): for a card out of sight, whose place in the list, border and issues must
/// still be current; the rest waits until it comes into sight.
PreviewCardRow previewCardRow(const TargetPreview& preview, const PreviewCardContext& context, bool withBody = true);

/// The photo behind a "Text card on this photo": the person's own photo of a one-photo post with words to
/// a network that takes text cards, while text cards are on; none when the pill does not apply.
std::optional<MediaAttachment> textCardPhotoFor(
    const TargetPreview& preview, const ComposerState* composer, const AppSettings& settings);

/// The "fillFramePlatforms" list after a tap on "Fill the frame" for the network: every copy of the id
/// removed when it was there, else the id added at the end.
QStringList toggledFillFrame(const QStringList& platforms, const QString& networkId);

/// The preview sums QML lays cards out with.
class PreviewLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The cells of a media grid as {x, y, width, height}; an aspect of 0 or less is none.
    Q_INVOKABLE QVariantList gridCells(int count, double firstAspect, double width, double maxHeight) const;
    /// The picture area of a visual preview as {width, height}.
    Q_INVOKABLE QVariantMap pictureSize(double frameAspect, double width) const;
};

} // namespace pelmora
