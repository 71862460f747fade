/*
 * Builds, signs, parses and checks Nostr events, and converts keys between hex and their bech32
 * form. Signing strips control characters that relays hash in different ways, serializes the event
 * to the NIP-01 array, takes the SHA-256 of its UTF-8 bytes as the id and signs that id. Parsing
 * goes the other way: it recomputes the id from the fields and gives nothing when the two differ.
 * The signature is a separate step, so a received event needs both fromJson and
 * verifyNostrSignature. Malformed key text is reported by NostrFormatException, while the two
 * readers of foreign events return none or false.
 */
#include "adapters/nostr/nostr_event.h"

#include "util/crypto.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace pelmora {

namespace {

// The secp256k1 group order n (SEC 2). Keys are compared as 64 lowercase hex digits, which orders them
// exactly as the integers they stand for.
const QString kGroupOrderHex = QStringLiteral("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

// The place of a character is its 5-bit value: q is 0, p is 1, l is 31. The digit 1 is missing,
// which lets it serve as the separator.
const char* const kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// BIP-173 limits the whole string to 90 characters.
constexpr int kMaxLength = 90;

// The BCH checksum of bech32. chk holds 30 bits: the top five leave it, and each bit set among
// them mixes in one generator. A whole string, prefix and checksum included, is valid when the
// result is 1.
std::uint32_t polymod(const QList<int>& values)
{
    static const std::uint32_t generator[] = { 0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3 };
    std::uint32_t chk = 1;
    for (int v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ static_cast<std::uint32_t>(v);
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= generator[i];
    }
    return chk;
}

// The prefix enters the checksum as its high bits, a zero and its low five bits: "npub" becomes 3,
// 3, 3, 3, 0, 14, 16, 21, 2.
QList<int> expandPrefix(const QString& prefix)
{
    QList<int> out;
    out.reserve(prefix.size() * 2 + 1);
    for (QChar c : prefix)
        out.append(c.unicode() >> 5);
    out.append(0);
    for (QChar c : prefix)
        out.append(c.unicode() & 31);
    return out;
}

// How the C0 controls beyond the seven JSON escapes are written: as they are (NIP-01), or as "\u00XX" in
// lower-case hex (JSON.stringify, which the reference JavaScript library and many relays hash).
enum class StrayControls { verbatim, escaped };

bool isStrayControl(char16_t u)
{
    return u < 0x20 && u != 0x08 && u != 0x09 && u != 0x0A && u != 0x0C && u != 0x0D;
}

// Writes the seven short escapes and copies the rest, a slash or a non-ASCII letter included,
// unless stray controls are to be escaped too. The id is a hash of this text, so one escape more
// or less would give another id.
void appendEscaped(QString& out, const QString& text, StrayControls controls = StrayControls::verbatim)
{
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x0C:
            out += QLatin1String("\\f");
            break;
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (controls == StrayControls::escaped && isStrayControl(c.unicode()))
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The C0 controls beyond the seven JSON escapes hash differently on relays written in JavaScript (which
// hash the JSON.stringify form, "\u0001") and on those that follow NIP-01 (the character itself): an event
// holding one is refused as "invalid: id is wrong" by one kind or the other. They are invisible, so the
// signer leaves them out and every relay computes the same id.
QString withoutStrayControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isStrayControl(c.unicode()))
            continue;
        out += c;
    }
    return out;
}

bool holdsStrayControls(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isStrayControl(c.unicode()); });
}

// The text has no spaces or line breaks between its parts, as these would change the hash. Time 5,
// kind 1, no tags and the content hi give [0,"ab",5,1,[],"hi"] for the pubkey ab.
QString serialize(const QString& content, std::int64_t createdAt, int kind, const QString& pubkey,
    const NostrTags& tags, StrayControls controls)
{
    QString out;
    out.reserve(content.size() + 128);
    out += QLatin1String("[0,");
    appendEscaped(out, pubkey, controls);
    out += QLatin1Char(',') + QString::number(createdAt) + QLatin1Char(',') + QString::number(kind)
        + QLatin1String(",[");
    for (qsizetype t = 0; t < tags.size(); ++t) {
        if (t > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('[');
        for (qsizetype e = 0; e < tags[t].size(); ++e) {
            if (e > 0)
                out += QLatin1Char(',');
            appendEscaped(out, tags[t][e], controls);
        }
        out += QLatin1Char(']');
    }
    out += QLatin1String("],");
    appendEscaped(out, content, controls);
    out += QLatin1Char(']');
    return out;
}

QString sha256Hex(const QString& text)
{
    const std::string utf8 = toStd(text);
    return hexEncode(crypto::sha256(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size()))));
}

} // namespace

bool isNostrHex64(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (hexDigit(c) < 0)
            return false;
    return true;
}

// Reads two digits as one byte, in either case, so "fF" gives 255; empty text gives no bytes. The
// text can be a private key, so the messages repeat none of it.
QByteArray hexDecode(const QString& text)
{
    if (text.size() % 2 != 0)
        throw NostrFormatException(QStringLiteral("Odd-length hex"));
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw NostrFormatException(QStringLiteral("Invalid hex digits"));
        out.append(static_cast<char>(high * 16 + low));
    }
    return out;
}

QString hexEncode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Regroups a stream of bits. From 8 to 5 the byte 255 gives 31 and leaves three bits, which
// padding turns into 28. A 32-byte key is 256 bits and so needs 52 groups of five, which hold 260;
// on the way back the four spare bits must be zero.
QList<int> convertBits(const QList<int>& data, int fromBits, int toBits, bool pad)
{
    int acc = 0;
    int bits = 0;
    QList<int> out;
    const int maxValue = (1 << toBits) - 1;
    const int maxAcc = (1 << (fromBits + toBits - 1)) - 1;
    for (int value : data) {
        if (value < 0 || (value >> fromBits) != 0)
            throw NostrFormatException(QStringLiteral("Invalid data for bit conversion"));
        // The mask drops bits that were already written out, so acc cannot overflow however long
        // the data is.
        acc = ((acc << fromBits) | value) & maxAcc;
        bits += fromBits;
        while (bits >= toBits) {
            bits -= toBits;
            out.append((acc >> bits) & maxValue);
        }
    }
    if (pad) {
        if (bits > 0)
            out.append((acc << (toBits - bits)) & maxValue);
    } else if (bits >= fromBits || ((acc << (toBits - bits)) & maxValue) != 0) {
        // Reached when a whole surplus group or a set spare bit is left, so two different data
        // parts cannot stand for the same bytes.
        throw NostrFormatException(QStringLiteral("Invalid padding in bech32 data"));
    }
    return out;
}

namespace bech32 {

// The messages say what is wrong, never which characters: the text may be a private key.
Decoded decode(const QString& text)
{
    if (text.size() > kMaxLength)
        throw NostrFormatException(QStringLiteral("too long"));
    bool lower = false;
    bool upper = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 33 || u > 126)
            throw NostrFormatException(QStringLiteral("invalid character"));
        lower = lower || (u >= 'a' && u <= 'z');
        upper = upper || (u >= 'A' && u <= 'Z');
    }
    if (lower && upper)
        throw NostrFormatException(QStringLiteral("mixed case"));
    const QString folded = text.toLower();
    // The last 1 is the separator, since a prefix may contain a 1 but the data may not.
    const qsizetype separator = folded.lastIndexOf(QLatin1Char('1'));
    if (separator < 0)
        throw NostrFormatException(QStringLiteral("no separator"));
    if (separator == 0)
        throw NostrFormatException(QStringLiteral("empty prefix"));
    // Six checksum characters must follow the separator: with it at index 1 the text needs a
    // length of 8.
    if (separator + 7 > folded.size())
        throw NostrFormatException(QStringLiteral("checksum too short"));
    Decoded out;
    out.prefix = folded.left(separator);
    QList<int> values;
    for (qsizetype i = separator + 1; i < folded.size(); ++i) {
        const char* at = std::strchr(kCharset, static_cast<char>(folded[i].unicode()));
        if (!at || *at == 0)
            throw NostrFormatException(QStringLiteral("invalid data character"));
        values.append(static_cast<int>(at - kCharset));
    }
    QList<int> checked = expandPrefix(out.prefix);
    checked.append(values);
    if (polymod(checked) != 1)
        throw NostrFormatException(QStringLiteral("invalid checksum"));
    out.data = values.mid(0, values.size() - 6);
    return out;
}

// Takes a lower-case prefix and values from 0 to 31, which index the charset directly. Six zeros
// hold the place of the checksum while it is computed; the final XOR with 1 makes the polymod in
// decode come out as 1.
QString encode(const QString& prefix, const QList<int>& data)
{
    QList<int> values = expandPrefix(prefix);
    values.append(data);
    values.append(QList<int>(6, 0));
    const std::uint32_t mod = polymod(values) ^ 1;
    QString out = prefix + QLatin1Char('1');
    for (int v : data)
        out += QLatin1Char(kCharset[v]);
    // The first character takes the highest five bits of the 30 (shift 25), the last one the
    // lowest (shift 0).
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(kCharset[(mod >> (5 * (5 - i))) & 31]);
    return out;
}

} // namespace bech32

// A wrong length throws std::invalid_argument; text that is not hex throws NostrFormatException
// from hexDecode. An npub comes out as 63 characters: 4 for the prefix, the separator, 52 of data
// and 6 of checksum.
QString Nip19::encode(const QString& prefix, const QString& hex)
{
    const QByteArray bytes = hexDecode(hex);
    if (bytes.size() != 32)
        throw std::invalid_argument("NIP-19 " + prefix.toStdString() + " must encode 32 bytes");
    QList<int> eight;
    eight.reserve(32);
    // Through unsigned char, since a plain char may be negative from 0x80 on and convertBits
    // refuses negative values.
    for (char b : bytes)
        eight.append(static_cast<unsigned char>(b));
    return bech32::encode(prefix, convertBits(eight, 8, 5, true));
}

// Accepts any prefix and returns it, so the caller has to compare it with the one it wants.
Nip19::Decoded Nip19::decode(const QString& text)
{
    bech32::Decoded decoded;
    try {
        decoded = bech32::decode(text.trimmed());
    } catch (const NostrFormatException& e) {
        throw NostrFormatException(QStringLiteral("Not a valid bech32 key (%1).").arg(e.message()));
    }
    const QList<int> bytes = convertBits(decoded.data, 5, 8, false);
    if (bytes.size() != 32)
        throw NostrFormatException(QStringLiteral("A bech32 key must encode exactly 32 bytes."));
    QByteArray raw;
    raw.reserve(32);
    for (int b : bytes)
        raw.append(static_cast<char>(b));
    return { hexEncode(raw), decoded.prefix };
}

NostrKeys::NostrKeys(QString privateKeyHex, QString publicKeyHex)
    : m_privateKeyHex(std::move(privateKeyHex))
    , m_publicKeyHex(std::move(publicKeyHex))
{ }

// Takes an nsec or 64 hex digits and derives the public key. An npub or a remote signer link is
// caught first, because it would otherwise get the general message about the format.
NostrKeys NostrKeys::parse(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        throw NostrFormatException(QStringLiteral("Paste your private key (nsec1... or 64 hex characters)."));
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("npub1")))
        throw NostrFormatException(QStringLiteral(
            "That is your public key (npub). PELMORA needs the private key, which starts with \"nsec1\"."));
    if (lower.startsWith(QLatin1String("bunker://")) || lower.startsWith(QLatin1String("nostrconnect://")))
        throw NostrFormatException(QStringLiteral(
            "Remote signers (NIP-46 bunker links) are not supported yet. Paste an nsec private key instead."));
    QString hex;
    if (lower.startsWith(QLatin1String("nsec1"))) {
        // Decodes the text as typed and not the lowered copy, so that mixed case is still refused.
        const Nip19::Decoded decoded = Nip19::decode(text);
        // The separator is the last 1, so a text starting with nsec1 can still have a longer
        // prefix.
        if (decoded.prefix != QLatin1String("nsec"))
            throw NostrFormatException(QStringLiteral("Not an nsec key."));
        hex = decoded.hex;
    } else {
        if (!isNostrHex64(text))
            throw NostrFormatException(
                QStringLiteral("The private key must start with \"nsec1\" or be exactly 64 hex characters."));
        hex = lower;
    }
    // A private key lies between 1 and n - 1. Both sides are 64 lower-case digits here, as decoded
    // bytes come from hexEncode and typed hex was lowered; an upper-case F would sort before a
    // lower-case f and spoil the comparison.
    if (hex == QString(64, QLatin1Char('0')) || hex >= kGroupOrderHex)
        throw NostrFormatException(QStringLiteral("This is not a valid secp256k1 private key."));
    const QByteArray publicKey = crypto::schnorrPublicKey(hexDecode(hex));
    if (publicKey.isEmpty())
        throw NostrFormatException(QStringLiteral("This is not a valid secp256k1 private key."));
    return NostrKeys(hex, hexEncode(publicKey));
}

QString NostrKeys::npub() const
{
    return Nip19::encode(QStringLiteral("npub"), m_publicKeyHex);
}

// Fresh random bytes make the signature differ from call to call, while the id, which does not
// cover the signature, stays the same for the same fields.
NostrEvent NostrKeys::sign(const QString& content, std::int64_t createdAt, int kind, const NostrTags& tags) const
{
    return sign(content, createdAt, kind, tags, crypto::randomBytes(32));
}

NostrEvent NostrKeys::sign(
    const QString& content, std::int64_t createdAt, int kind, const NostrTags& tags, const QByteArray& auxRandom) const
{
    NostrEvent event;
    event.pubkey = m_publicKeyHex;
    event.createdAt = createdAt;
    event.kind = kind;
    for (const QStringList& tag : tags) {
        QStringList cleaned;
        cleaned.reserve(tag.size());
        for (const QString& element : tag)
            cleaned.append(withoutStrayControls(element));
        event.tags.append(cleaned);
    }
    event.content = withoutStrayControls(content);
    // Hashed after the cleaning, over the very fields the event carries; an id of the uncleaned
    // text would not match what is sent.
    event.id = nostrEventId(event.content, createdAt, kind, m_publicKeyHex, event.tags);
    QByteArray secret = hexDecode(m_privateKeyHex);
    event.sig = hexEncode(crypto::schnorrSign(hexDecode(event.id), secret, auxRandom));
    secret.fill('\0');
    return event;
}

QString nip01Serialize(
    const QString& content, std::int64_t createdAt, int kind, const QString& pubkey, const NostrTags& tags)
{
    return serialize(content, createdAt, kind, pubkey, tags, StrayControls::verbatim);
}

QString nostrEventId(
    const QString& content, std::int64_t createdAt, int kind, const QString& pubkey, const NostrTags& tags)
{
    return sha256Hex(nip01Serialize(content, createdAt, kind, pubkey, tags));
}

// Returns none for a value that is not a complete event whose id fits its fields. Additional
// members are ignored. Types are tested before the values are read, and what still throws ends in
// the catch below.
std::optional<NostrEvent> NostrEvent::fromJson(const Json& value)
{
    try {
        if (!value.is_object())
            return std::nullopt;
        const auto field = [&](const char* key) -> const Json* {
            const auto it = value.find(key);
            return it == value.end() ? nullptr : &*it;
        };
        const Json* id = field("id");
        const Json* pubkey = field("pubkey");
        const Json* content = field("content");
        const Json* sig = field("sig");
        const Json* createdAt = field("created_at");
        const Json* kind = field("kind");
        const Json* tags = field("tags");
        if (!id || !id->is_string() || !pubkey || !pubkey->is_string() || !content || !content->is_string() || !sig
            || !sig->is_string())
            return std::nullopt;
        if (!createdAt || !createdAt->is_number_integer() || !kind || !kind->is_number_integer())
            return std::nullopt;
        if (!tags || !tags->is_array())
            return std::nullopt;
        NostrEvent event;
        const QString idText = id->get<QString>();
        event.pubkey = pubkey->get<QString>();
        if (!isNostrHex64(idText) || !isNostrHex64(event.pubkey))
            return std::nullopt;
        for (const Json& tag : *tags) {
            if (!tag.is_array())
                return std::nullopt;
            QStringList elements;
            for (const Json& element : tag) {
                if (!element.is_string())
                    return std::nullopt;
                elements.append(element.get<QString>());
            }
            event.tags.append(elements);
        }
        // A kind or time beyond 64 bits is not an event of ours; nlohmann keeps large unsigned apart.
        if (createdAt->is_number_unsigned() && createdAt->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        event.createdAt = createdAt->get<std::int64_t>();
        const std::int64_t kindValue = kind->get<std::int64_t>();
        if (kindValue < INT32_MIN || kindValue > INT32_MAX)
            return std::nullopt;
        event.kind = static_cast<int>(kindValue);
        event.content = content->get<QString>();
        event.sig = sig->get<QString>();
        const QString wanted = idText.toLower();
        // The pubkey is hashed as received and lowered only at the end, since the sender's id
        // covers its own spelling.
        event.id = nostrEventId(event.content, event.createdAt, event.kind, event.pubkey, event.tags);
        if (event.id != wanted) {
            // An event holding a control character beyond the seven escapes may have been hashed in the
            // JSON.stringify form by its client (nostr-tools and the relays built on it): that id counts too.
            const bool strays = holdsStrayControls(event.content)
                || std::any_of(event.tags.begin(), event.tags.end(),
                    [](const QStringList& tag) { return std::any_of(tag.begin(), tag.end(), holdsStrayControls); });
            if (!strays
                || sha256Hex(serialize(
                       event.content, event.createdAt, event.kind, event.pubkey, event.tags, StrayControls::escaped))
                    != wanted)
                return std::nullopt;
            event.id = wanted;
        }
        event.pubkey = event.pubkey.toLower();
        return event;
    } catch (...) {
        return std::nullopt;
    }
}

Json NostrEvent::toJson() const
{
    // An explicit array, so an event without tags is written with [] and not null, as fromJson
    // asks for an array.
    Json tagList = Json::array();
    for (const QStringList& tag : tags) {
        Json elements = Json::array();
        for (const QString& element : tag)
            elements.push_back(element);
        tagList.push_back(std::move(elements));
    }
    return Json { { "id", id }, { "pubkey", pubkey }, { "created_at", createdAt }, { "kind", kind },
        { "tags", tagList }, { "content", content }, { "sig", sig } };
}

// Checks the signature over the id and takes the id as given, so the event must come from sign or
// fromJson, which tie the id to the fields.
bool verifyNostrSignature(const NostrEvent& event)
{
    try {
        if (!isNostrHex64(event.pubkey) || !isNostrHex64(event.id) || event.sig.size() != 128)
            return false;
        // A signature of 128 characters that are not all hex makes hexDecode throw, which counts
        // as false.
        return crypto::schnorrVerify(hexDecode(event.id), hexDecode(event.pubkey), hexDecode(event.sig));
    } catch (...) {
        return false;
    }
}

} // namespace pelmora
