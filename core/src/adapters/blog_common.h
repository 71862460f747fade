#pragma once

#include "adapters/failure_funnel.h"
#include "handoff/handoff_plan.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// Helpers the blog adapters (WordPress, Ghost, EmDash, WriteFreely) share. Nothing here keeps state; the
// steps at the end (a settled publish, taking back a held post) call the network only through what the
// adapter hands them.

namespace pelmora {

class AdapterContext;

/// The value when it is a text holding a non-white-space character, returned untrimmed; else none.
std::optional<QString> blogStr(const Json* value);
/// A number's integer part (toward zero), or the integer a text spells (sign allowed, white space around);
/// none for anything else.
std::optional<qint64> blogInt(const Json* value);
/// A copy of a JSON object; none for anything else.
std::optional<Json> blogMap(const Json* value);
/// A copy of a JSON array's items; an empty list for anything else.
QList<Json> blogList(const Json* value);

/// The post's title, trimmed; a post without one is refused (validation) with `missing`.
QString requiredBlogTitle(const PostVariant& variant, const QString& missing);

/// The base address of a blog typed into a connect form, or a ConnectException naming `field`: https is
/// added when no scheme is given, plain http is allowed only for local development hosts, and the admin
/// and API paths people paste ("/wp-admin", "/wp-json", "/ghost/", ...) are cut off.
QUrl parseBlogSiteUrl(const QString& input, const QString& field = QStringLiteral("site"),
    const QString& what = QStringLiteral("site address"));
/// "localhost" and the loopback addresses: the hosts that are surely this computer. Never a name under
/// ".localhost", ".test" or ".local", which a resolver or a device of the network may answer.
bool isLocalDevHost(const QString& host);
/// Scheme, lower-case host, explicit port and the path without trailing "/": one form per site.
QUrl blogOrigin(const QUrl& address);
/// The base with `path` appended to its path (one "/" between); the query becomes `query` when given.
QUrl joinPath(const QUrl& base, const QString& path, const std::optional<QMap<QString, QString>>& query = std::nullopt);

/// "&", "<", ">", the double quote and the apostrophe as entities.
QString escapeHtml(const QString& text);
/// The five entities escapeHtml writes (and "&#039;") back as characters; others stay.
QString decodeBasicEntities(const QString& text);
/// Headings ("# "), "-"/"*" lists and paragraphs of a plain post text, with links.
QString plainTextToHtml(const QString& text);
/// One line escaped, with each Markdown link "[words](address)" of a web address and each address written
/// with its scheme as a link.
QString linkifyEscaped(const QString& line);
/// The post's options ask for its text to be sent as HTML ("html": true or "format": "html").
bool wantsRawHtml(const PostVariant& variant);
/// The variant's text as HTML: as written when it asks for raw HTML, else converted from plain text.
QString bodyHtml(const PostVariant& variant);
/// The site's address for an uploaded file, as its upload answer gave it: refuses the post (a platform error,
/// `label` saying which upload) when it is not a web or relative address (`articleLinkAllowed`), since the
/// post's figures, players and feature image take it as it is.
const QString& siteMediaAddress(const QString& label, const QString& address);
/// The figure of one uploaded file, by its kind. Refuses the post (a platform error) when the site's address
/// for the file is not a web or relative address (`articleLinkAllowed`).
QString mediaFigureHtml(const MediaAttachment& attachment, const QString& address,
    const QString& imageClass = QStringLiteral("wp-block-image"));
/// The variant's article as hand-off HTML with "[Photo: ...]" markers; none without an article.
std::optional<QString> articleHandoffHtml(const PostVariant& variant, const QString& network);

/// How a blog's editor is named in its hand-off plan: whole sentences but for `tagsWhere`, the words after the
/// tags ("" or " in the post settings").
struct BlogEditorWords {
    QString opensEditor; ///< when the editor's address is known: "PELMORA opens a new post in …"
    QString openYourself; ///< when it is not: "Open your … admin and start a new post."
    QString pasteText; ///< "Paste the text from the clipboard into the …"
    QString addMedia;
    QString tagsWhere;
    QString mediaNote; ///< the note of a post with media: the editor cannot be filled from a link
};

/// The hand-off to a blog's web editor: open it (at `editor` where known), type the title, paste the text, add
/// the media and tags, publish; the text on the clipboard, the article as HTML beside it.
HandoffPlan blogEditorHandoff(const PostVariant& variant, const PlatformDescriptor& descriptor,
    const std::optional<QString>& editor, const BlogEditorWords& words);

/// An upload file name of A–Z, a–z, 0–9, ".", "_" and "-" only, with an extension.
QString safeFileName(const MediaAttachment& attachment);
/// The file extension (no dot) for a MIME type.
QString extensionForMime(const QString& mimeType);
/// The answer says it is HTML (a login page or an error page instead of JSON).
bool isHtmlResponse(const PelmoraResponse& response);
/// What an HTML fragment or page says, as one line of text: tags, scripts, styles and the head left out,
/// character references and the common named ones decoded, white space collapsed; cut to `limit` characters and "…".
QString htmlAsText(const QString& html, qsizetype limit = 300);
/// The body as text, cut to 600 UTF-16 units and "…"; for error details.
QString blogBodySnippet(const PelmoraResponse& response);
/// The publish error of an exception the adapter's own error handling did not catch.
PublishError unexpectedBlogError(const QString& label, const std::exception_ptr& error);
/// "YYYY-MM-DDTHH:MM:SS" in UTC, without fraction or zone.
QString isoSecondsUtc(const DateTime& time);

/// A blog's wording of failures: a refusal as the blog's table reads it (`refusal`, given the scene's
/// place), a lost connection and an answer it cannot read as "<place> failed: …", both worth a retry.
class BlogErrors : public NetworkErrors {
public:
    using Refusal = PublishError (*)(const HttpFailure& failure, const QString& label, const DateTime& now);

    explicit BlogErrors(Refusal refusal)
        : m_refusal(refusal)
    { }
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const override;
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override;
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override;

private:
    Refusal m_refusal;
};

/// The error a row of a blog's table gives, worded `text`. Unless `bare`, it keeps the answer's status and
/// text and, as the row says, that the user may not and the wait the answer asks for (from `now`).
PublishError blogRowError(
    const ErrorRow& row, const QString& text, const PelmoraResponse& response, const DateTime& now, bool bare);

/// A blog's publish, `publish` (already started): its result; a decided failure as its result and a
/// failure of no class the funnel decides as unexpectedBlogError, each logged as "<network> publish
/// failed…"; a cancellation and a bug pass on.
QCoro::Task<PublishResult> settledBlogPublish(
    QString network, QCoro::Task<PublishResult> publish, AdapterContext& context);

/// How a blog takes back a post it holds for later.
struct HeldPostRemoval {
    /// The blog's name ("Ghost") and the post's id, for the progress and the log.
    QString network;
    QString id;
    /// The blog's wording of failures.
    const NetworkErrors* errors = nullptr;
    /// What a refusal of the delete means: the row whose message is "gone" says the post is no longer
    /// there; the answer is matched by its status, the code `codeOf` reads (none: no code) and the mark
    /// "html" on an HTML answer.
    const ErrorTable* refusals = nullptr;
    std::optional<QString> (*codeOf)(const PelmoraResponse& response) = nullptr;
};
/// Deletes a held post with `remove`, reporting "Removing the scheduled <network> post"; a post already
/// gone counts as taken back. Any other failure is thrown as the blog words it at that step.
QCoro::Task<void> removeHeldPost(
    HeldPostRemoval removal, std::function<QCoro::Task<PelmoraResponse>()> remove, AdapterContext& context);

} // namespace pelmora
