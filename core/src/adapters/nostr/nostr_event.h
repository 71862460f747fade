#pragma once

#include "util/exceptions.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Text that is not a usable Nostr key, bech32 string or hex; the message is a sentence for the person.
/// It never quotes the text it was given: that text may be a private key.
class NostrFormatException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// The tags of an event: each tag a list of strings (an empty tag is allowed).
using NostrTags = QList<QStringList>;

/// A signed Nostr event (NIP-01). Immutable, shared freely.
struct NostrEvent {
    QString id;
    QString pubkey;
    std::int64_t createdAt = 0;
    int kind = 0;
    NostrTags tags;
    QString content;
    QString sig;

    /// The event read from a decoded JSON value, or nothing when it is malformed or its id does not match
    /// its content. An id counts when it matches the NIP-01 serialization or, for text holding control
    /// characters beyond the seven JSON escapes, the JSON.stringify one ("\u0001"), which JavaScript
    /// clients and relays hash. The signature is not checked. Never throws.
    static std::optional<NostrEvent> fromJson(const Json& value);
    /// "id", "pubkey", "created_at", "kind", "tags", "content", "sig", in this order.
    Json toJson() const;

    bool operator==(const NostrEvent&) const = default;
};

/// A user's key pair. The private key is a secret: never logged or shown.
class NostrKeys {
public:
    /// Reads a pasted private key (nsec1… or 64 hex characters); throws NostrFormatException.
    static NostrKeys parse(const QString& input);

    const QString& privateKeyHex() const { return m_privateKeyHex; }
    const QString& publicKeyHex() const { return m_publicKeyHex; }
    QString npub() const;

    /// The event signed with this key, with 32 fresh random bytes as the auxiliary randomness. Control
    /// characters below U+0020 other than backspace, tab, line feed, form feed and carriage return are left
    /// out of the content and the tags: relays disagree on how such a character enters the id.
    NostrEvent sign(const QString& content, std::int64_t createdAt, int kind, const NostrTags& tags) const;
    /// The same with the auxiliary randomness given (32 bytes): for checks against fixed vectors.
    NostrEvent sign(const QString& content, std::int64_t createdAt, int kind, const NostrTags& tags,
        const QByteArray& auxRandom) const;

private:
    NostrKeys(QString privateKeyHex, QString publicKeyHex);

    QString m_privateKeyHex;
    QString m_publicKeyHex;
};

/// The bech32 key strings of NIP-19 (BIP-173 checksum, not bech32m).
class Nip19 {
public:
    struct Decoded {
        QString hex;
        QString prefix;
    };
    /// `hex` must hold exactly 32 bytes, else std::invalid_argument.
    static QString encode(const QString& prefix, const QString& hex);
    /// Throws NostrFormatException.
    static Decoded decode(const QString& text);
};

/// BIP-173 bech32, for Nip19 and the checks against the standard's vectors.
namespace bech32 {
struct Decoded {
    QString prefix;
    QList<int> data; ///< 5-bit groups, without the checksum
};
/// Throws NostrFormatException whose message names what is wrong, never the text itself.
Decoded decode(const QString& text);
QString encode(const QString& prefix, const QList<int>& data);
} // namespace bech32

/// Regroups a bit stream (BIP-173's reference `convertbits`); throws NostrFormatException.
QList<int> convertBits(const QList<int>& data, int fromBits, int toBits, bool pad);

/// Throws NostrFormatException for an odd length or a pair that is not hex.
QByteArray hexDecode(const QString& text);
QString hexEncode(const QByteArray& bytes);

/// The NIP-01 canonical serialization: only the seven JSON escapes, every other character as it is.
QString nip01Serialize(
    const QString& content, std::int64_t createdAt, int kind, const QString& pubkey, const NostrTags& tags);
/// The SHA-256 of the serialization's UTF-8 bytes, as 64 lowercase hex digits.
QString nostrEventId(
    const QString& content, std::int64_t createdAt, int kind, const QString& pubkey, const NostrTags& tags);

/// Whether `text` is exactly 64 hex digits, either case.
bool isNostrHex64(const QString& text);

/// Whether the event's signature is a valid BIP-340 signature of its id under its pubkey. Never throws.
bool verifyNostrSignature(const NostrEvent& event);

} // namespace pelmora
