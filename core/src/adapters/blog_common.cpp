#include "adapters/blog_common.h"

#include "adapters/adapter_context.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "adapters/json_api.h"
#include "article/article_links.h"
#include "article/article_renderer.h"
#include "http/http_errors.h"
#include "model/audio_tags.h"
#include "text/url_detector.h"
#include "util/exceptions.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

bool blogHostLooksValid(const QString& host)
{
    return host == u"localhost" || host.contains(QLatin1Char('.'))
        || (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')));
}

QString invalidBlogAddress(const QString& input)
{
    return QStringLiteral("\"%1\" is not a valid web address.").arg(input);
}

// The path with the admin and API routes people paste cut off, and no trailing "/".
QString blogBasePath(QString path)
{
    for (const QLatin1StringView marker : { QLatin1StringView("/wp-admin"), QLatin1StringView("/wp-json"),
             QLatin1StringView("/wp-login.php"), QLatin1StringView("/ghost/"), QLatin1StringView("/api/") }) {
        const qsizetype at = path.indexOf(marker);
        if (at >= 0)
            path.truncate(at);
    }
    if (path.endsWith(u"/ghost"))
        path.chop(6);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// QUrl gives an IPv6 host without its brackets; the host checks see it as written.
QString writtenHost(const QUrl& url)
{
    const QString host = url.host().toLower();
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

std::optional<QString> blogStr(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = toQString(value->get_ref<const std::string&>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> blogInt(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const std::uint64_t number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 number = toQString(value->get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<Json> blogMap(const Json* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    return *value;
}

QList<Json> blogList(const Json* value)
{
    QList<Json> items;
    if (value && value->is_array())
        for (const Json& item : *value)
            items.append(item);
    return items;
}

bool isLocalDevHost(const QString& host)
{
    QStringView bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    // Only names that cannot leave this computer. A name under ".localhost" is looked up like any other
    // (with "files dns" in nsswitch.conf the network's resolver answers it), so it may name a host of the
    // network.
    if (bare.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(bare.toString());
    return !address.isNull() && address.isLoopback();
}

QString requiredBlogTitle(const PostVariant& variant, const QString& missing)
{
    const QString title = variant.title.value_or(QString()).trimmed();
    if (title.isEmpty())
        refusePost(PublishErrorKind::validation, missing);
    return title;
}

QUrl parseBlogSiteUrl(const QString& input, const QString& field, const QString& what)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        throw ConnectException(QStringLiteral("Enter your %1.").arg(what), field);
    if (!text.contains(u"://"))
        text.prepend(u"https://");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw ConnectException(invalidBlogAddress(input), field);
    const QString scheme = url.scheme().toLower();
    const QString host = writtenHost(url);
    if ((scheme != u"https" && scheme != u"http") || url.host().isEmpty() || !blogHostLooksValid(host))
        throw ConnectException(invalidBlogAddress(input), field);
    if (scheme == u"http" && !isLocalDevHost(host))
        throw ConnectException(QStringLiteral("PELMORA only connects to blogs over https:// because your password "
                                              "is sent with every request. Use the https:// address of your %1.")
                                   .arg(what),
            field);
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host().toLower());
    if (url.port() != -1)
        base.setPort(url.port());
    base.setPath(blogBasePath(url.path()));
    return base;
}

QUrl blogOrigin(const QUrl& address)
{
    QUrl origin;
    origin.setScheme(address.scheme());
    origin.setHost(address.host().toLower());
    if (address.port() != -1)
        origin.setPort(address.port());
    QString path = address.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    origin.setPath(path);
    return origin;
}

QUrl joinPath(const QUrl& base, const QString& path, const std::optional<QMap<QString, QString>>& query)
{
    QUrl url = base;
    QString joined = base.path();
    if (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path;
    url.setPath(joined);
    if (query && !query->isEmpty()) {
        QUrlQuery items;
        for (auto it = query->cbegin(); it != query->cend(); ++it)
            items.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                QString::fromUtf8(QUrl::toPercentEncoding(it.value())));
        url.setQuery(items);
    }
    return url;
}

QString escapeHtml(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return out;
}

QString decodeBasicEntities(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&#039;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

namespace {

/// The bare addresses of a piece of a line as links; the rest escaped.
QString linkifyBareAddresses(const QString& piece)
{
    QString out;
    qsizetype cursor = 0;
    for (const UrlMatch& match : UrlDetector::find(piece)) {
        if (!match.hasScheme || match.start < cursor)
            continue;
        const QString address = escapeHtml(match.text);
        out += escapeHtml(piece.mid(cursor, match.start - cursor));
        out += QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
        cursor = match.end;
    }
    out += escapeHtml(piece.mid(cursor));
    return out;
}

} // namespace

QString linkifyEscaped(const QString& line)
{
    // A Markdown link, "[words](address)" (the address may stand in angle brackets), links its words, and a
    // Markdown picture, "![words](address)", links the picture's address with its words; only a web address
    // with its scheme is taken, anything else stays text.
    static const QRegularExpression markdownLink(
        QStringLiteral("!?\\[([^\\[\\]\\n]+)\\]\\(\\s*(?:<(https?://[^<>\\s]+)>|(https?://"
                       "[^\\s()<>]+(?:\\([^\\s()<>]*\\)[^\\s()<>]*)*))\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype cursor = 0;
    auto it = markdownLink.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString address = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
        const QString words = match.captured(1).trimmed();
        if (words.isEmpty() || !articleLinkAllowed(address))
            continue;
        out += linkifyBareAddresses(line.mid(cursor, match.capturedStart() - cursor));
        out += QStringLiteral("<a href=\"%1\">%2</a>").arg(escapeHtml(address), escapeHtml(words));
        cursor = match.capturedEnd();
    }
    out += linkifyBareAddresses(line.mid(cursor));
    return out;
}

namespace {

QString blogTrimmedEnd(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

QString plainBlockHtml(const QStringList& lines)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.+)$"));
    static const QRegularExpression item(QStringLiteral("^\\s*[-*]\\s+"));
    if (lines.size() == 1) {
        const QRegularExpressionMatch match = heading.match(lines.front());
        if (match.hasMatch()) {
            const qsizetype level = match.capturedLength(1);
            return QStringLiteral("<h%1>%2</h%1>").arg(level).arg(linkifyEscaped(match.captured(2).trimmed()));
        }
    }
    if (std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) { return item.match(line).hasMatch(); })) {
        QStringList items;
        for (const QString& line : lines)
            items.append(QStringLiteral("<li>%1</li>").arg(linkifyEscaped(QString(line).remove(item))));
        return QStringLiteral("<ul>\n") + items.join(QLatin1Char('\n')) + QStringLiteral("\n</ul>");
    }
    QStringList escaped;
    for (const QString& line : lines)
        escaped.append(linkifyEscaped(line));
    return QStringLiteral("<p>") + escaped.join(QStringLiteral("<br>\n")) + QStringLiteral("</p>");
}

} // namespace

QString plainTextToHtml(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized = normalized.trimmed();
    if (normalized.isEmpty())
        return {};
    static const QRegularExpression blockBreak(QStringLiteral("\n[ \t]*\n+"));
    QStringList blocks;
    for (const QString& raw : normalized.split(blockBreak)) {
        const QString block = raw.trimmed();
        if (block.isEmpty())
            continue;
        QStringList lines = block.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = blogTrimmedEnd(line);
        blocks.append(plainBlockHtml(lines));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

bool wantsRawHtml(const PostVariant& variant)
{
    if (!variant.extra.is_object())
        return false;
    const auto html = variant.extra.find("html");
    if (html != variant.extra.end() && html->is_boolean() && html->get<bool>())
        return true;
    const auto format = variant.extra.find("format");
    return format != variant.extra.end() && format->is_string() && format->get_ref<const std::string&>() == "html";
}

QString bodyHtml(const PostVariant& variant)
{
    return wantsRawHtml(variant) ? variant.text.trimmed() : plainTextToHtml(variant.text);
}

const QString& siteMediaAddress(const QString& label, const QString& address)
{
    if (!articleLinkAllowed(address))
        refusePost(PublishErrorKind::platform,
            label + QStringLiteral(": the site answered with an address for the file that is not a web address"),
            address.left(200));
    return address;
}

QString mediaFigureHtml(const MediaAttachment& attachment, const QString& address, const QString& imageClass)
{
    // The address is the site's answer to the upload; a src of another scheme (javascript:, data:, ...) would
    // run or show what the site chose in the post.
    if (!articleLinkAllowed(address))
        refusePost(PublishErrorKind::platform,
            QStringLiteral("The site gave the upload of %1 an address that is not a web address")
                .arg(attachment.fileName.value_or(attachment.id)),
            address.left(200));
    const QString url = escapeHtml(address);
    switch (attachment.kind()) {
    case MediaKind::audio:
        return QStringLiteral("<figure class=\"wp-block-audio\"><audio controls src=\"%1\"></audio></figure>").arg(url);
    case MediaKind::video:
        return QStringLiteral("<figure class=\"wp-block-video\"><video controls src=\"%1\"></video></figure>").arg(url);
    case MediaKind::image:
    case MediaKind::gif:
        break;
    }
    const QString alt = escapeHtml(attachment.altText.value_or(QString()).trimmed());
    return QStringLiteral("<figure class=\"%1\"><img src=\"%2\" alt=\"%3\"/></figure>").arg(imageClass, url, alt);
}

std::optional<QString> articleHandoffHtml(const PostVariant& variant, const QString& network)
{
    if (!variant.article)
        return std::nullopt;
    return ArticleRenderer::handoff(*variant.article, variant.media, network).html;
}

QString extensionForMime(const QString& mimeType)
{
    if (const auto audio = canonicalAudioMimeType(mimeType))
        return audioExtensionFor(*audio);
    const QString subtype = mimeType.mid(mimeType.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (subtype == u"jpeg")
        return QStringLiteral("jpg");
    if (subtype == u"svg+xml")
        return QStringLiteral("svg");
    if (subtype == u"quicktime")
        return QStringLiteral("mov");
    if (subtype == u"x-m4v")
        return QStringLiteral("m4v");
    return subtype;
}

QString safeFileName(const MediaAttachment& attachment)
{
    QString name = attachment.fileName.value_or(QString()).trimmed();
    if (name.isEmpty())
        name = attachment.id + QLatin1Char('.') + extensionForMime(attachment.mimeType);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression edgeDashes(QStringLiteral("^-+|-+$"));
    name.replace(unsafe, QStringLiteral("-"));
    name.remove(edgeDashes);
    if (!name.isEmpty() && name.contains(QLatin1Char('.')))
        return name;
    return (name.isEmpty() ? QStringLiteral("upload") : name) + QLatin1Char('.')
        + extensionForMime(attachment.mimeType);
}

bool isHtmlResponse(const PelmoraResponse& response)
{
    const auto type = response.headers.constFind(QStringLiteral("content-type"));
    return type != response.headers.cend() && type->toLower().contains(u"html");
}

namespace {

/// The numeric character references ("&#8217;", "&#x2019;") and the typographic named ones WordPress writes,
/// as their characters; a reference to no character stays as written.
QString decodeTypographicEntities(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|([a-z]+));"));
    static const std::pair<const char*, char16_t> named[] = { { "nbsp", u' ' }, { "lsquo", u'\u2018' },
        { "rsquo", u'\u2019' }, { "ldquo", u'\u201c' }, { "rdquo", u'\u201d' }, { "ndash", u'\u2013' },
        { "mdash", u'\u2014' }, { "hellip", u'\u2026' }, { "laquo", u'\u00ab' }, { "raquo", u'\u00bb' },
        { "rsaquo", u'\u203a' }, { "lsaquo", u'\u2039' }, { "copy", u'\u00a9' } };
    QString out;
    qsizetype cursor = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString replacement;
        if (match.hasCaptured(3)) {
            for (const auto& [name, character] : named)
                if (match.captured(3) == QLatin1String(name))
                    replacement = QChar(character);
        } else {
            bool ok = false;
            const uint code = match.hasCaptured(1) ? match.captured(1).toUInt(&ok) : match.captured(2).toUInt(&ok, 16);
            // Characters only: no surrogate halves, nothing beyond Unicode, no control characters.
            if (ok && code >= 0x20 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code != 0x7F) {
                const char32_t character = code;
                replacement = QString::fromUcs4(&character, 1);
            }
        }
        if (replacement.isEmpty())
            continue;
        out += QStringView(text).mid(cursor, match.capturedStart() - cursor);
        out += replacement;
        cursor = match.capturedEnd();
    }
    out += QStringView(text).mid(cursor);
    return out;
}

} // namespace

QString htmlAsText(const QString& html, qsizetype limit)
{
    static const QRegularExpression hidden(QStringLiteral("<(head|script|style|title)\\b[^>]*>.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(
        QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // The words of an error page stand at its start; a page of megabytes is not read to its end.
    QString text = html.left(64 * 1024);
    text.remove(comment).remove(hidden).replace(tag, QStringLiteral(" "));
    text = decodeBasicEntities(decodeTypographicEntities(text)).replace(space, QStringLiteral(" ")).trimmed();
    if (text.size() > limit)
        text = text.left(limit).trimmed() + u'\u2026';
    return text;
}

QString blogBodySnippet(const PelmoraResponse& response)
{
    constexpr qsizetype limit = 600;
    const QString body = response.body();
    return body.size() > limit ? body.left(limit) + QChar(0x2026) : body;
}

PublishError unexpectedBlogError(const QString& label, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        return failure.toPublishError(label);
    } catch (...) { }
    PublishError result;
    if (isTransportError(error)) {
        result.kind = PublishErrorKind::network;
        result.retryable = true;
        result.message = label + QStringLiteral(": ") + transportMessage(error);
        result.raw = transportDetails(error);
        return result;
    }
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const PelmoraException& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    result.kind = PublishErrorKind::platform;
    result.retryable = false;
    result.message = label + QStringLiteral(": ") + text;
    result.raw = text;
    return result;
}

QString isoSecondsUtc(const DateTime& time)
{
    const DateTime::Fields f = time.toUtc().fields();
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(f.second, 2, 10, QLatin1Char('0'));
}

// ---- failures ----

PublishError BlogErrors::refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const
{
    return m_refusal(failure, scene.place(), now);
}

PublishError BlogErrors::unreachable(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::network,
        scene.place() + QStringLiteral(" failed: ") + transportMessage(error), true, transportDetails(error));
}

PublishError BlogErrors::malformed(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::network,
        scene.place() + QStringLiteral(" failed: ") + exceptionMessage(error), true, transportDetails(error));
}

PublishError blogRowError(
    const ErrorRow& row, const QString& text, const PelmoraResponse& response, const DateTime& now, bool bare)
{
    if (bare)
        return PublishError::of(row.kind, text);
    PublishError e = PublishError::of(row.kind, text, row.retryable, JsonApi::rawText(response.body()));
    e.statusCode = response.statusCode;
    if (row.notAllowed)
        e.notAllowed = true;
    if (row.waits)
        e.retryAfter = response.retryAfter(now);
    return e;
}

// ---- publishing ----

QCoro::Task<PublishResult> settledBlogPublish(
    QString network, QCoro::Task<PublishResult> publish, AdapterContext& context)
{
    std::exception_ptr error;
    try {
        co_return co_await std::move(publish);
    } catch (const AdapterException& e) {
        context.log().warn(network + QStringLiteral(" publish failed: ") + e.error().message);
        co_return PublishResult::failure(e.error());
    } catch (...) {
        error = std::current_exception();
    }
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug)
        std::rethrow_exception(error);
    context.log().warn(network + QStringLiteral(" publish failed unexpectedly: ") + exceptionMessage(error));
    co_return PublishResult::failure(unexpectedBlogError(network, error));
}

QCoro::Task<void> removeHeldPost(
    HeldPostRemoval removal, std::function<QCoro::Task<PelmoraResponse>()> remove, AdapterContext& context)
{
    const QString label = QStringLiteral("Removing the scheduled ") + removal.network + QStringLiteral(" post");
    context.progress(label);
    std::exception_ptr error;
    try {
        auto removing = remove();
        co_await std::move(removing);
        context.log().info(removal.network + QStringLiteral(" post %1 deleted").arg(removal.id));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        const QStringList marks = isHtmlResponse(r) ? QStringList { QStringLiteral("html") } : QStringList {};
        const std::optional<QString> code = removal.codeOf ? removal.codeOf(r) : std::nullopt;
        const ErrorRow* row = removal.refusals->match(code, r.statusCode, QString(), marks);
        if (row && row->message == u"gone") {
            context.log().info(removal.network + QStringLiteral(" post %1 no longer exists").arg(removal.id));
            co_return;
        }
    }
    throw AdapterException(describeFailure(
        error, *removal.errors, FailureScene { .network = removal.network, .step = label }, context.clock()()));
}

HandoffPlan blogEditorHandoff(const PostVariant& variant, const PlatformDescriptor& descriptor,
    const std::optional<QString>& editor, const BlogEditorWords& words)
{
    const QString title = variant.title.value_or(QString()).trimmed();
    const QString body
        = variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    const bool hasMedia = !variant.media.isEmpty();

    QStringList steps;
    steps << (editor ? words.opensEditor : words.openYourself);
    if (!title.isEmpty())
        steps << QStringLiteral("Type the title: \"") + title + QStringLiteral("\".");
    steps << words.pasteText;
    if (hasMedia)
        steps << words.addMedia;
    if (!variant.tags.isEmpty())
        steps << QStringLiteral("Add the tags ") + variant.tags.join(QStringLiteral(", ")) + words.tagsWhere
                + QStringLiteral(", then press **Publish**.");
    else
        steps << QStringLiteral("Press **Publish**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.copyText = body;
    plan.shareText = title.isEmpty() ? body : title + QStringLiteral("\n\n") + body;
    plan.clipboardHtml = articleHandoffHtml(variant, descriptor.name);
    plan.media = variant.media;
    plan.webUrl = editor;
    plan.method = HandoffMethod::manual;
    if (hasMedia)
        plan.note = words.mediaNote;
    return plan;
}

} // namespace pelmora
