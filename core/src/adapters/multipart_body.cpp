#include "adapters/multipart_body.h"

#include "util/crypto.h"

#include <QRegularExpression>

#include <utility>

namespace pelmora {

namespace {

/// 12 characters of 0-9 and a-z, each drawn evenly: random bytes of 252 and above are drawn again, so every
/// one of the 36 characters is as likely as the others.
QString randomBoundaryTail()
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr int wanted = 12;
    QString out;
    out.reserve(wanted);
    while (out.size() < wanted) {
        for (const char byte : crypto::randomBytes(wanted)) {
            const auto value = static_cast<unsigned char>(byte);
            if (value >= 252 || out.size() == wanted)
                continue;
            out.append(QLatin1Char(alphabet[value % 36]));
        }
    }
    return out;
}

/// A content type kept to one header line: a media type as given, anything else (empty, several lines) as
/// plain bytes.
QByteArray oneLineMediaType(const QString& contentType)
{
    static const QRegularExpression mediaType(
        QStringLiteral(R"(^[A-Za-z0-9!#$&^_.+\-]+/[A-Za-z0-9!#$&^_.+\-]+(;[^\r\n]*)?\z)"));
    const QString trimmed = contentType.trimmed();
    if (!mediaType.match(trimmed).hasMatch())
        return QByteArrayLiteral("application/octet-stream");
    return trimmed.toUtf8();
}

QByteArray disposition(const QString& name)
{
    return "form-data; name=\"" + formDataQuoted(name) + '"';
}

} // namespace

MultipartBody::MultipartBody()
    : MultipartBody(QStringLiteral("pelmora-") + randomBoundaryTail())
{ }

MultipartBody::MultipartBody(QString boundary)
    : m_boundary(std::move(boundary))
{ }

void MultipartBody::head(const QByteArray& dispositionValue, const QString& contentType)
{
    m_text += "--" + m_boundary.toUtf8() + "\r\nContent-Disposition: " + dispositionValue + "\r\n";
    if (!contentType.isEmpty())
        m_text += "Content-Type: " + oneLineMediaType(contentType) + "\r\n";
    m_text += "\r\n";
}

void MultipartBody::field(const QString& name, const QString& value)
{
    head(disposition(name), {});
    m_text += value.toUtf8() + "\r\n";
}

void MultipartBody::field(const QString& name, const QByteArray& value, const QString& contentType)
{
    head(disposition(name), contentType);
    m_text += value + "\r\n";
}

void MultipartBody::file(
    const QString& name, const UploadBody& body, const QString& contentType, const QString& fileName)
{
    head(disposition(name) + "; filename=\"" + formDataQuoted(fileName) + '"',
        contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
    // The file's own piece: a file's range read as it is sent, or a picture's bytes shared, not copied.
    if (!body.isEmpty()) {
        m_pieces.append(UploadBody::fromBytes(std::exchange(m_text, QByteArray())));
        m_pieces.append(body);
    }
    m_text += "\r\n";
}

QString MultipartBody::contentType() const
{
    return QStringLiteral("multipart/form-data; boundary=") + m_boundary;
}

QList<UploadBody> MultipartBody::close()
{
    m_text += "--" + m_boundary.toUtf8() + "--\r\n";
    m_pieces.append(UploadBody::fromBytes(std::exchange(m_text, QByteArray())));
    return std::exchange(m_pieces, {});
}

void MultipartBody::sendAsBody(SendOptions& options)
{
    const QString type = contentType();
    options.stream = UploadBody::joined(close());
    options.bytes.reset();
    TextPairs headers = options.headers.value_or(TextPairs {});
    headers.append({ QStringLiteral("Content-Type"), type });
    options.headers = std::move(headers);
}

std::optional<QList<MultipartPart>> readMultipart(const QByteArray& body, const QByteArray& boundary)
{
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "\r\n--" + boundary;
    // The first dash line has no line break before it; one in front lets every part end the same way.
    const QByteArray data = "\r\n" + body;
    if (!data.startsWith(delimiter))
        return std::nullopt;
    static const QRegularExpression parameter(QStringLiteral(R"re(;\s*(name|filename)="([^"]*)")re"));
    QList<MultipartPart> parts;
    qsizetype at = delimiter.size();
    while (true) {
        if (data.mid(at) == "--\r\n")
            return parts;
        if (data.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headEnd = data.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return std::nullopt;
        MultipartPart part;
        bool named = false;
        const QByteArray head = data.mid(at, headEnd - at);
        qsizetype lineStart = 0;
        while (lineStart <= head.size()) {
            qsizetype lineEnd = head.indexOf("\r\n", lineStart);
            if (lineEnd < 0)
                lineEnd = head.size();
            const QByteArray header = head.mid(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            // A lone carriage return or line feed inside a header is not a header line.
            if (header.contains('\r') || header.contains('\n'))
                return std::nullopt;
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0)
                return std::nullopt;
            const QByteArray key = header.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(header.mid(colon + 1).trimmed());
            if (key == "content-type") {
                part.contentType = value;
            } else if (key == "content-disposition") {
                if (!value.startsWith(QLatin1String("form-data")))
                    return std::nullopt;
                auto it = parameter.globalMatch(value);
                while (it.hasNext()) {
                    const auto match = it.next();
                    if (match.captured(1) == u"name") {
                        part.name = match.captured(2);
                        named = true;
                    } else {
                        part.fileName = match.captured(2);
                    }
                }
            }
        }
        if (!named)
            return std::nullopt;
        const qsizetype start = headEnd + 4;
        const qsizetype next = data.indexOf(delimiter, start);
        if (next < 0)
            return std::nullopt;
        part.content = data.mid(start, next - start);
        parts.append(std::move(part));
        at = next + delimiter.size();
    }
}

} // namespace pelmora
