// An article document as stored ({"article": ..., "media": [...]}, or the article alone) through the document
// reader and every article renderer of HTML, WordPress blocks and Markdown. A document the reader refuses is
// refused with its own exception; a read article renders to the same output twice; WordPress block comments
// open and close in pairs with attributes that read as JSON objects; no link or media address in any HTML
// is of a scheme other than http, https or mailto, nor in the HTML md4c, a CommonMark reader, makes of every
// Markdown form; every issue has a code and a message.

#include "support/fuzz_support.h"

#include "article/article_ghost.h"
#include "article/article_gutenberg.h"
#include "article/article_html.h"
#include "article/article_links.h"
#include "article/article_markdown.h"
#include "model/article_document.h"
#include "util/json.h"

#include <QRegularExpression>

#include <md4c-html.h>

#include <string>
#include <vector>

using namespace pelmora;
using fuzz::check;

namespace {

void checkReport(const ArticleRenderReport& report)
{
    for (const ArticleRenderIssue& issue : report.issues())
        check(!issue.code.isEmpty() && !issue.message.isEmpty(), "every issue has a code and a message",
            issue.toString());
}

QString decoded(QString value)
{
    value.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return value;
}

void checkAddresses(const QString& html)
{
    static const QRegularExpression attribute(QStringLiteral(R"re((?:href|src)="([^"]*)")re"));
    for (auto it = attribute.globalMatch(html); it.hasNext();) {
        const QString value = decoded(it.next().captured(1));
        check(articleLinkAllowed(value), "links and media are web, mail or relative addresses", value);
    }
}

void checkBlockComments(const QString& markup)
{
    std::vector<QString> open;
    qsizetype from = 0;
    for (qsizetype at = markup.indexOf(QStringLiteral("<!--")); at >= 0;
         at = markup.indexOf(QStringLiteral("<!--"), from)) {
        const qsizetype end = markup.indexOf(QStringLiteral("-->"), at + 4);
        check(end > at, "every comment is closed", markup.mid(at, 80));
        const QString inside = markup.mid(at + 4, end - at - 4);
        from = end + 3;
        check(!inside.contains(u'\n'), "a block comment stands on one line", inside);
        if (inside.startsWith(QStringLiteral(" /wp:"))) {
            const QString name = inside.mid(5).trimmed();
            check(!open.empty() && open.back() == name, "a block closes the block opened last", name);
            open.pop_back();
            continue;
        }
        check(inside.startsWith(QStringLiteral(" wp:")) && inside.endsWith(u' '), "comments are block delimiters",
            inside);
        const QString head = inside.mid(4).trimmed();
        const qsizetype space = head.indexOf(u' ');
        if (space >= 0) {
            const auto attributes = parseJson(toStd(head.mid(space + 1)));
            check(attributes && attributes->is_object(), "block attributes are a JSON object", head);
        }
        open.push_back(space >= 0 ? head.left(space) : head);
    }
    check(open.empty(), "every block is closed");
}

void appendHtml(const MD_CHAR* text, MD_SIZE size, void* html)
{
    static_cast<std::string*>(html)->append(text, size);
}

// The HTML a CommonMark reader makes of the Markdown, character references decoded.
QString commonMarkHtml(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    std::string html;
    check(
        md_html(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), appendHtml, &html, MD_DIALECT_COMMONMARK, 0) == 0,
        "md4c reads the Markdown");
    return QString::fromStdString(html);
}

template<typename Render> QString twice(Render render)
{
    const auto first = render();
    const auto second = render();
    check(
        first.body == second.body && first.report.issues() == second.report.issues(), "a render is the same each time");
    checkReport(first.report);
    return first.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = parseJson(fuzz::bytesOf(data, size));
    if (!json || !json->is_object())
        return 0;
    ArticleDocument article;
    MediaList media;
    try {
        article = ArticleDocument::fromJson(json->contains("article") ? json->at("article") : *json);
        if (const auto it = json->find("media"); it != json->end() && it->is_array())
            for (const Json& item : *it)
                media.append(MediaAttachment::fromJson(item));
    } catch (const JsonReadException&) {
        return 0;
    }
    ArticleAssets assets = ArticleAssets::placeholders(media);
    if (const auto it = json->find("urls"); it != json->end() && it->is_array()) {
        // Addresses a hostile media host could answer, laid over the placeholders in order.
        for (qsizetype i = 0; i < assets.assets.size() && i < static_cast<qsizetype>(it->size()); ++i)
            if ((*it)[static_cast<std::size_t>(i)].is_string())
                assets.assets[i].url = toQString((*it)[static_cast<std::size_t>(i)].get<std::string>());
    }
    const QString network = QStringLiteral("Net");
    checkAddresses(twice([&] { return renderSemanticHtml(article, assets, articleFields::micropub, network); }));
    checkAddresses(twice([&] { return renderSemanticHtml(article, assets, articleFields::handoff, network, true); }));
    checkAddresses(twice([&] { return renderGhostHtml(article, assets, std::nullopt, network); }));
    const QString blocks = twice([&] { return renderGutenberg(article, assets, network); });
    checkAddresses(blocks);
    checkBlockComments(blocks);
    for (const auto dialect : { ArticleMarkdownDialect::devto, ArticleMarkdownDialect::hashnode,
             ArticleMarkdownDialect::writeFreely, ArticleMarkdownDialect::commonMark })
        checkAddresses(commonMarkHtml(twice([&] {
            return renderMarkdown(article, assets, dialect, network, std::nullopt, { QStringLiteral("tag") });
        })));
    return 0;
}
