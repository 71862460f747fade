/*
 * Finds the Pages a person manages and picks the one to post as. listPages walks Graph's list and
 * turns each usable entry into a FacebookPage through fromJson; choosePage then matches what the
 * person typed against that list, with facebookPageKey reducing links and usernames to one
 * comparable key. Problems the person can fix are thrown as ConnectException, with the key of a
 * form field where one applies.
 */
#include "adapters/facebook/facebook_pages.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace pelmora {

namespace {

// Caps the walk in listPages: 10 requests with a limit of 100 ask for at most 1000 Pages, and a
// list that keeps naming a next address still ends.
constexpr int pageRequests = 10;

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Compares with the ASCII digits, since QChar::isDigit() would also accept digits of other
    // scripts.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool onFacebook(const QString& host)
{
    const QString main = QString::fromLatin1(facebookMainDomain);
    const QString shortDomain = QString::fromLatin1(facebookShortDomain);
    // The added dot admits subdomains but not a longer name that merely ends in the same letters.
    // The host must already be lower case.
    return host == main || host.endsWith(u'.' + main) || host == shortDomain || host.endsWith(u'.' + shortDomain);
}

/// Graph's refusal to list the Pages of a Page's own token: an unknown field on a node of type Page.
const ErrorTable& pageTokenRefusal()
{
    static const ErrorTable table
        = { { .codes = { QStringLiteral("100") }, .mentions = { { QStringLiteral("(page)") } } } };
    return table;
}

} // namespace

bool FacebookPage::canCreateContent() const
{
    // Missing tasks count as permission, while a list without CREATE_CONTENT, even an empty one,
    // does not.
    return !tasks || tasks->contains(QStringLiteral("CREATE_CONTENT"));
}

Json FacebookPage::toSummary() const
{
    // The summary leaves out the access token.
    Json out = { { "id", toStd(id) }, { "name", toStd(name) } };
    if (username)
        out["username"] = toStd(*username);
    return out;
}

std::optional<FacebookPage> FacebookPage::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = answer::graphText(value, "id");
    const auto token = answer::graphText(value, "access_token");
    // Without both an ID and a token of its own the entry yields nothing, and listPages skips it.
    if (!id || !token)
        return std::nullopt;
    FacebookPage page;
    page.id = *id;
    page.accessToken = *token;
    page.name = answer::graphText(value, "name").value_or(*id);
    page.link = answer::graphText(value, "link");
    page.username = answer::graphText(value, "username");
    if (const Json* tasks = answer::member(value, "tasks"); tasks && tasks->is_array()) {
        QStringList list;
        for (const Json& task : *tasks)
            list << (task.is_string() ? toQString(task.get<std::string>()) : toQString(task.dump()));
        page.tasks = list;
    }
    return page;
}

// Reduces a username or link to an ID or name: "@Shop" and "facebook.com/Shop/photos" give "Shop",
// "facebook.com/pages/Shop/123" and "facebook.com/profile.php?id=123" give "123". Input that is
// not recognized comes back trimmed, so a plain Page name passes through.
QString facebookPageKey(const QString& input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.startsWith(u'@'))
        return trimmed.mid(1);
    const QString lower = trimmed.toLower();
    if (!lower.contains(QStringLiteral("://"))) {
        // Spots an address typed without a scheme. The domain must end the text or be followed by
        // /, ? or #, so "facebook.company" stays a name.
        static const QRegularExpression bare(
            QStringLiteral("\\A(?:[a-z0-9-]+\\.)*(?:facebook\\.com|fb\\.com)(?:[/?#]|\\z)"));
        if (!bare.match(lower).hasMatch())
            return trimmed;
    }
    const QUrl url(
        trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || !onFacebook(url.host().toLower()))
        return trimmed;
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return trimmed;
    const QString first = segments.first().toLower();
    if (first == u"profile.php") {
        const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"));
        return allDigits(id) ? id : trimmed;
    }
    const bool listed = first == u"pages" || first == u"people" || first == u"pg";
    if ((first == u"pages" || first == u"people") && segments.size() >= 2 && allDigits(segments.last()))
        return segments.last();
    if (!listed)
        return segments.first();
    return segments.size() >= 2 ? segments[1] : segments.first();
}

FacebookPage choosePage(const QList<FacebookPage>& pages, const std::optional<QString>& input)
{
    if (pages.isEmpty())
        throw ConnectException(QStringLiteral(
            "Facebook returned no Pages. PELMORA can only post to Pages you manage (personal profiles cannot be "
            "posted to through the API). In the Generate Access Token pop-up (or the Facebook sign-in dialog) make "
            "sure you pick your Page(s), and that your role on the Page includes creating content."));
    const QString typed = input.value_or(QString()).trimmed();
    if (typed.isEmpty()) {
        for (const FacebookPage& page : pages)
            if (page.canCreateContent())
                return page;
        throw ConnectException(QStringLiteral("None of your Pages lets you create posts with your current role."));
    }
    const QString key = facebookPageKey(typed).toLower();
    const QString typedLower = typed.toLower();
    // Candidates are gathered in order of precision: ID, then username or link, then name. A Page
    // may be listed twice, which does no harm as only the first entry is used. If that Page's role
    // cannot create posts, the call fails and does not move on to a weaker match.
    QList<const FacebookPage*> candidates;
    for (const FacebookPage& page : pages)
        if (page.id == key)
            candidates << &page;
    for (const FacebookPage& page : pages)
        if ((page.username && page.username->toLower() == key)
            || (page.link && facebookPageKey(*page.link).toLower() == key))
            candidates << &page;
    for (const FacebookPage& page : pages) {
        const QString name = page.name.toLower();
        if (name == typedLower || name == key)
            candidates << &page;
    }
    if (!candidates.isEmpty()) {
        const FacebookPage& chosen = *candidates.first();
        if (chosen.canCreateContent())
            return chosen;
        throw ConnectException(
            QStringLiteral("Your role on \"") + chosen.name + QStringLiteral("\" does not allow creating posts."),
            QStringLiteral("page"));
    }
    QStringList listed;
    for (const FacebookPage& page : pages)
        listed << (page.username
                ? QString(page.name + QStringLiteral(" (") + *page.username + QStringLiteral(", ") + page.id + u')')
                : QString(page.name + QStringLiteral(" (") + page.id + u')'));
    throw ConnectException(QStringLiteral("No Page matches \"") + typed
            + QStringLiteral("\". Enter a Page name, username, ID or link, or leave the field empty. Your Pages: ")
            + listed.join(QStringLiteral("; ")),
        QStringLiteral("page"));
}

// The coroutine keeps a reference to graph, so graph must outlive the task.
QCoro::Task<QList<FacebookPage>> listPages(FacebookGraph& graph)
{
    QList<FacebookPage> pages;
    std::optional<QUrl> next;
    for (int request = 0; request < pageRequests; ++request) {
        PelmoraResponse response;
        const StepFailure failed = co_await bestEffort([&]() -> QCoro::Task<void> {
            if (next) {
                response = co_await graph.getAddress(*next);
            } else {
                const TextPairs query { { QStringLiteral("fields"),
                                            QStringLiteral("id,name,access_token,tasks,link,username") },
                    { QStringLiteral("limit"), QStringLiteral("100") } };
                response = co_await graph.get(QStringLiteral("me/accounts"), query);
            }
        });
        const auto refused = refusalOf(failed);
        if (failed && !refused)
            std::rethrow_exception(failed);
        // The failure is a Graph refusal from here on. The message is lowered because
        // pageTokenRefusal looks for the lower-case "(page)"; a refusal that does not match is
        // thrown on unchanged.
        if (refused) {
            const auto error = facebookGraphError(*refused);
            if (error && pageTokenRefusal().match(graphCodeKey(error->code), std::nullopt, error->message.toLower()))
                throw ConnectException(
                    QStringLiteral("This is a Page access token; PELMORA needs a User token and finds your Pages "
                                   "itself. In the Graph API Explorer don't pick a Page under \"User or Page\" "
                                   "(choose User Token if it is listed), click Generate Access Token and paste that "
                                   "token."),
                    QStringLiteral("user_access_token"));
            std::rethrow_exception(failed);
        }
        const Json body = response.jsonMap();
        if (const Json* data = answer::member(body, "data"); data && data->is_array())
            for (const Json& entry : *data)
                if (auto page = FacebookPage::fromJson(entry))
                    pages << *page;
        // Graph supplies the whole address of the next part, so it is followed as given. A missing
        // or unusable address ends the walk without an error and keeps the Pages found so far.
        const auto address = answer::nonEmptyText(answer::object(body, "paging"), "next");
        if (!address)
            break;
        const QUrl url(*address, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
            break;
        next = url;
    }
    co_return pages;
}

} // namespace pelmora
