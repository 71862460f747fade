#include "browser_bridge_protocol.h"

#include <QList>

#include <nlohmann/json.hpp>

namespace pelmora {

namespace {

template<typename T> BrowserRead<T> refusedRead(const QString& error)
{
    return { std::nullopt, error };
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == '/' || c == ';' || c == '"'
            || c == '<' || c == '>' || c == '@' || c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}'
            || c == '\\')
            return false;
    }
    return true;
}

bool isFieldValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127)
            return false;
    }
    return true;
}

std::optional<nlohmann::json> objectOf(QByteArrayView body)
{
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

/// The text under `key`: none when missing or null, an error when of another type.
std::optional<QString> textAt(const nlohmann::json& object, const char* key, bool& wrongType)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string()) {
        wrongType = true;
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

template<typename E>
std::optional<E> enumOf(const QString& text, std::initializer_list<std::pair<const char*, E>> names)
{
    for (const auto& [name, value] : names) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

} // namespace

BrowserRead<BrowserRequestHead> readBrowserRequestHead(QByteArrayView head)
{
    if (head.size() > browserRequestHeadLimit)
        return refusedRead<BrowserRequestHead>(QStringLiteral("The request head is too long."));
    if (!head.endsWith("\r\n"))
        return refusedRead<BrowserRequestHead>(QStringLiteral("A line of the request does not end in CR LF."));
    QList<QByteArray> cleaned;
    const QByteArrayView lines = head.chopped(2);
    for (qsizetype from = 0;;) {
        const qsizetype end = lines.indexOf("\r\n", from);
        const QByteArrayView line = lines.sliced(from, (end < 0 ? lines.size() : end) - from);
        if (line.contains('\r') || line.contains('\n'))
            return refusedRead<BrowserRequestHead>(QStringLiteral("A line of the request does not end in CR LF."));
        cleaned.append(line.toByteArray());
        if (end < 0)
            break;
        from = end + 2;
    }
    const QList<QByteArray> requestLine = cleaned.front().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')
        || requestLine[2] != "HTTP/1.1")
        return refusedRead<BrowserRequestHead>(QStringLiteral("The request line is not an HTTP/1.1 request."));
    for (const char c : requestLine[1]) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127)
            return refusedRead<BrowserRequestHead>(QStringLiteral("The request's path is not plain text."));
    }
    BrowserRequestHead parsed;
    parsed.method = requestLine[0];
    parsed.path = requestLine[1];
    for (qsizetype i = 1; i < cleaned.size(); ++i) {
        const QByteArray& line = cleaned[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return refusedRead<BrowserRequestHead>(QStringLiteral("A header of the request is malformed."));
        const QByteArray name = line.first(colon).toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        if (!isFieldValue(value))
            return refusedRead<BrowserRequestHead>(QStringLiteral("A header of the request is malformed."));
        if (parsed.headers.contains(name))
            return refusedRead<BrowserRequestHead>(QStringLiteral("A header of the request is given twice."));
        parsed.headers.insert(name, value);
    }
    if (parsed.headers.contains("transfer-encoding"))
        return refusedRead<BrowserRequestHead>(QStringLiteral("Chunked request bodies are not accepted."));
    if (parsed.headers.contains("content-length")) {
        const QByteArray length = parsed.headers.value("content-length");
        bool ok = !length.isEmpty() && length.size() <= 12;
        for (const char c : length)
            ok = ok && c >= '0' && c <= '9';
        if (!ok)
            return refusedRead<BrowserRequestHead>(QStringLiteral("The request's Content-Length is not a number."));
        parsed.bodyLength = length.toLongLong();
    }
    return { std::move(parsed), {} };
}

BrowserRead<BrowserPairingRequest> readBrowserPairingRequest(QByteArrayView body)
{
    const auto object = objectOf(body);
    if (!object)
        return refusedRead<BrowserPairingRequest>(QStringLiteral("The pairing request is not a JSON object."));
    bool wrongType = false;
    const auto code = textAt(*object, "code", wrongType);
    const auto label = textAt(*object, "label", wrongType);
    if (wrongType)
        return refusedRead<BrowserPairingRequest>(
            QStringLiteral("The pairing request's code and label must be texts."));
    if (!code || code->trimmed().isEmpty())
        return refusedRead<BrowserPairingRequest>(QStringLiteral("The pairing request carries no code."));
    BrowserPairingRequest request;
    request.code = code->trimmed();
    request.label = label && !label->trimmed().isEmpty() ? label->trimmed().left(100) : QStringLiteral("Browser");
    return { std::move(request), {} };
}

BrowserRead<BrowserFillResult> readBrowserFillReport(QByteArrayView body)
{
    const auto object = objectOf(body);
    if (!object)
        return refusedRead<BrowserFillResult>(QStringLiteral("The report is not a JSON object."));
    bool wrongType = false;
    const auto jobId = textAt(*object, "jobId", wrongType);
    const auto host = textAt(*object, "host", wrongType);
    const auto status = textAt(*object, "status", wrongType);
    const auto message = textAt(*object, "message", wrongType);
    const auto post = textAt(*object, "post", wrongType);
    const auto automatic = textAt(*object, "automatic", wrongType);
    if (wrongType)
        return refusedRead<BrowserFillResult>(QStringLiteral("A text field of the report holds something else."));
    if (!jobId || jobId->isEmpty())
        return refusedRead<BrowserFillResult>(QStringLiteral("The report names no job."));
    if (!host || host->trimmed().isEmpty())
        return refusedRead<BrowserFillResult>(QStringLiteral("The report names no page host."));
    BrowserFillResult result;
    result.jobId = *jobId;
    result.host = host->trimmed().toLower();
    const auto fill = status ? enumOf<BrowserFillStatus>(*status,
                          { { "filled", BrowserFillStatus::filled }, { "partial", BrowserFillStatus::partial },
                              { "failed", BrowserFillStatus::failed } })
                             : std::nullopt;
    if (!fill)
        return refusedRead<BrowserFillResult>(
            QStringLiteral("The report's status must be \"filled\", \"partial\" or \"failed\"."));
    result.status = *fill;
    if (const auto found = object->find("textFilled"); found != object->end() && !found->is_null()) {
        if (!found->is_boolean())
            return refusedRead<BrowserFillResult>(QStringLiteral("The report's textFilled must be true or false."));
        result.textFilled = found->get<bool>();
    }
    if (const auto found = object->find("mediaFilled"); found != object->end() && !found->is_null()) {
        if (!found->is_number_integer() || found->get<std::int64_t>() < 0 || found->get<std::int64_t>() > 1000)
            return refusedRead<BrowserFillResult>(QStringLiteral("The report's mediaFilled must be a count of files."));
        result.mediaFilled = static_cast<int>(found->get<std::int64_t>());
    }
    if (message)
        result.message = message->left(2000);
    if (post) {
        const auto state = enumOf<BrowserPostState>(*post,
            { { "none", BrowserPostState::none }, { "pressed", BrowserPostState::pressed },
                { "confirmed", BrowserPostState::confirmed }, { "user", BrowserPostState::user } });
        if (!state)
            return refusedRead<BrowserFillResult>(
                QStringLiteral("The report's post must be \"none\", \"pressed\", \"confirmed\" or \"user\"."));
        result.post = *state;
    }
    if (automatic) {
        const auto state = enumOf<BrowserAutomaticState>(*automatic,
            { { "notSupported", BrowserAutomaticState::notSupported },
                { "countdown", BrowserAutomaticState::countdown }, { "stopped", BrowserAutomaticState::stopped },
                { "notPosted", BrowserAutomaticState::notPosted }, { "otherPage", BrowserAutomaticState::otherPage } });
        if (!state)
            return refusedRead<BrowserFillResult>(
                QStringLiteral("The report's automatic must be \"notSupported\", "
                               "\"countdown\", \"stopped\", \"notPosted\" or \"otherPage\"."));
        result.automatic = *state;
    }
    return { std::move(result), {} };
}

bool isBrowserExtensionOrigin(QByteArrayView origin)
{
    QByteArrayView id;
    if (origin.startsWith("chrome-extension://"))
        id = origin.sliced(19);
    else if (origin.startsWith("moz-extension://"))
        id = origin.sliced(16);
    else
        return false;
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

bool secretsEqual(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace pelmora
