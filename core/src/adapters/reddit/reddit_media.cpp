/*
 * Settles the names and MIME types media is sent under, reads the processing socket's messages,
 * and builds a small PNG byte by byte. The poster is assembled from the inside out: raw pixel rows
 * go through zlibStored, which closes its stream with adler32, and appendChunk frames each piece
 * with its length and pngCrc32. redditFileName compares types exactly, so it needs the lower-case
 * form that redditMimeType gives. The CRC table and the patterns are built once, on first use.
 */
#include "adapters/reddit/reddit_media.h"

#include "adapters/answer_reader.h"
#include "util/json.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <string_view>

namespace pelmora {

namespace {

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One step for each bit, lowest first. For n = 128 seven shifts bring c to 1, and the
            // eighth gives table entry 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Writes the highest byte first, the order PNG fields and the zlib trailer share: 320 becomes 00
// 00 01 40.
void appendU32(QByteArray& out, std::uint32_t value)
{
    out.append(static_cast<char>((value >> 24) & 0xFF));
    out.append(static_cast<char>((value >> 16) & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    // The length counts the data alone, while the CRC also covers the four letters of the type.
    // IEND therefore has length 0 but still a CRC.
    appendU32(out, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    out.append(typed);
    appendU32(out, pngCrc32(typed));
}

QString extensionFor(const QString& mimeType)
{
    if (mimeType == u"image/png")
        return QStringLiteral("png");
    if (mimeType == u"image/gif")
        return QStringLiteral("gif");
    if (mimeType == u"video/mp4")
        return QStringLiteral("mp4");
    if (mimeType == u"video/quicktime")
        return QStringLiteral("mov");
    return QStringLiteral("jpg");
}

bool endingFits(const QString& name, const QString& mimeType)
{
    const QString lower = name.toLower();
    if (mimeType == u"image/jpeg")
        return lower.endsWith(u".jpg") || lower.endsWith(u".jpeg");
    return lower.endsWith(u'.' + extensionFor(mimeType));
}

} // namespace

std::uint32_t pngCrc32(const QByteArray& data)
{
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char byte : data)
        c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

std::uint32_t adler32(const QByteArray& data)
{
    constexpr std::uint32_t mod = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : data) {
        // Reducing after each byte keeps both sums below 65,521, so each fits its 16-bit half. The
        // single byte "a" (97) gives a = 98, b = 98, so 0x00620062.
        a = (a + static_cast<std::uint8_t>(byte)) % mod;
        b = (b + a) % mod;
    }
    return (b << 16) | a;
}

QByteArray zlibStored(const QByteArray& data)
{
    constexpr qsizetype block = 65535;
    QByteArray out;
    // Five header bytes per block, plus two bytes of stream header and four of checksum.
    out.reserve(data.size() + (data.size() / block + 1) * 5 + 6);
    out.append(char(0x78));
    out.append(char(0x01));
    qsizetype at = 0;
    // The body runs at least once, so empty input still gets the final block a deflate stream must
    // end with.
    do {
        const qsizetype length = std::min(block, data.size() - at);
        const bool last = at + length >= data.size();
        out.append(char(last ? 0x01 : 0x00));
        const auto len = static_cast<std::uint16_t>(length);
        // A decoder checks the length against its complement. Both go low byte first, unlike the
        // checksum at the end.
        const auto nlen = static_cast<std::uint16_t>(~len);
        out.append(static_cast<char>(len & 0xFF));
        out.append(static_cast<char>(len >> 8));
        out.append(static_cast<char>(nlen & 0xFF));
        out.append(static_cast<char>(nlen >> 8));
        out.append(data.mid(at, length));
        at += length;
    } while (at < data.size());
    appendU32(out, adler32(data));
    return out;
}

QByteArray redditPlaceholderPoster()
{
    constexpr int width = 320;
    constexpr int height = 180;
    QByteArray raw;
    raw.reserve(height * (1 + width * 3));
    for (int y = 0; y < height; ++y) {
        // Each PNG row opens with a filter byte; 0 means the pixels follow unfiltered.
        raw.append(char(0));
        raw.append(QByteArray(width * 3, char(51)));
    }
    QByteArray header;
    appendU32(header, width);
    appendU32(header, height);
    // Eight bits per channel, RGB colour, then the standard compression and filter methods and no
    // interlacing.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));

    QByteArray png = QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8);
    png.detach();
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibStored(raw));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

std::optional<QString> redditPostIdFromUrl(const QString& address)
{
    static const QRegularExpression pattern(
        QStringLiteral("/comments/([a-z0-9]+)"), QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(address);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> RedditMediaStatus::postId() const
{
    return redirect ? redditPostIdFromUrl(*redirect) : std::nullopt;
}

std::optional<RedditMediaStatus> RedditMediaStatus::parse(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto json = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!json || !json->is_object())
        return std::nullopt;
    RedditMediaStatus status;
    const Json& payload = answer::field(*json, "payload");
    if (payload.is_object()) {
        status.redirect = answer::nonEmptyText(payload, "redirect");
        status.message = answer::text(payload, "message");
    }
    // The type sits beside the payload, not in it, so a failure without a payload is still
    // recognised.
    status.failed = answer::text(*json, "type") == QStringLiteral("failed");
    return status;
}

QString redditMimeType(const MediaAttachment& media)
{
    const QString lower = media.mimeType.toLower();
    if (lower == u"image/jpg" || lower == u"image/pjpeg")
        return QStringLiteral("image/jpeg");
    return lower;
}

QString redditFileName(const MediaAttachment& media, const QString& mimeType)
{
    QString name = media.fileName.value_or(QString());
    if (name.isEmpty()) {
        QString path = media.path;
        path.replace(u'\\', u'/');
        // Without a slash lastIndexOf gives -1, so the whole path is taken as the name.
        name = path.mid(path.lastIndexOf(u'/') + 1);
    }
    if (name.isEmpty())
        name = media.id;
    if (endingFits(name, mimeType))
        return name;
    // Only known media endings are cut: as JPEG, "clip.webp" becomes "clip.jpg", but "trip.v2"
    // becomes "trip.v2.jpg". A name that was nothing but an ending falls back to the id.
    static const QRegularExpression mediaExtension(
        QStringLiteral("\\.(jpe?g|png|gif|webp|heic|heif|mp4|mov|m4v|webm)$"),
        QRegularExpression::CaseInsensitiveOption);
    name.remove(mediaExtension);
    if (name.isEmpty())
        name = media.id;
    return name + u'.' + extensionFor(mimeType);
}

QString redditPosterMime(const QString& path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(u".png"))
        return QStringLiteral("image/png");
    if (lower.endsWith(u".gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

} // namespace pelmora
