#pragma once

// The sync document: the one JSON object inside the sealed sync file that every device of the person
// shares. Records hold the synced values, devices say who wrote last, leases say who renews a sign-in
// and claims say who publishes a scheduled post.

#include "storage/ordered_map.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The sync file's name in every storage.
inline const QString syncFileName = QStringLiteral("PELMORA.pelmorasync");

/// The content hash of a JSON value: SHA-256 of its canonical text (keys sorted, no white space), as 64
/// lower-case hexadecimal digits. Key order never matters; 1 and 1.0 differ.
QString syncHash(const Json& value);
/// The canonical text syncHash digests.
std::string syncCanonicalText(const Json& value);

/// An object made member by member from the keys of a map, each given once, in one pass: a member is
/// appended without the search for its key that an object's `operator[]` makes (thousands of keys would
/// cost their square). Once a key that is not valid UTF-16 comes (its UTF-8 could be another key's), the
/// rest is set as `operator[]` sets it, so the object is always the one `operator[]` would make.
class SyncObjectBuilder {
public:
    void set(const QString& key, Json value);
    Json take() { return std::move(m_object); }
    bool empty() const { return m_object.empty(); }

private:
    Json m_object = Json::object();
    bool m_searched = false;
};

/// One record of the document: a live value, or a tombstone left by a deletion.
struct SyncRecord {
    Json v; ///< null for a tombstone
    QString hash; ///< syncHash of v; empty for a tombstone
    DateTime at;
    QString by;
    bool deleted = false;
    std::optional<QString> mergedInto; ///< on an account merged into another

    static std::shared_ptr<const SyncRecord> of(Json value, DateTime at, QString by);
    static std::shared_ptr<const SyncRecord> tombstone(
        DateTime at, QString by, std::optional<QString> mergedInto = std::nullopt);
    /// None when the JSON is not a record.
    static std::shared_ptr<const SyncRecord> tryParse(const Json& json);
    Json toJson() const;
};
using SyncRecordPtr = std::shared_ptr<const SyncRecord>;

/// Whether a record holds a live value.
inline bool isLive(const SyncRecordPtr& record)
{
    return record && !record->deleted;
}

struct SyncDeviceInfo {
    QString label;
    QString platform;
    QString appVersion;
    DateTime seenAt;

    SyncDeviceInfo seen(DateTime at) const;
    Json toJson() const;
    static std::optional<SyncDeviceInfo> tryParse(const Json& json);
    bool operator==(const SyncDeviceInfo&) const = default;
};

struct SyncLease {
    QString by;
    DateTime until;

    bool liveAt(DateTime at) const { return until.isAfter(at); }
    Json toJson() const;
    static std::optional<SyncLease> tryParse(const Json& json);
    bool operator==(const SyncLease&) const = default;
};

struct SyncClaim {
    QString by;
    DateTime at;
    bool publishing = false;
    /// The device took the post over from another one, which may have published it already: the post
    /// goes out only where the networks show it is not there yet.
    bool takenOver = false;

    Json toJson() const;
    static std::optional<SyncClaim> tryParse(const Json& json);
    bool operator==(const SyncClaim&) const = default;
};

/// Decides a record key both documents of an absorb hold: true takes the other's record, false keeps
/// this one's, none decides by time.
using SyncResolve
    = std::function<std::optional<bool>(const QString& key, const SyncRecordPtr& mine, const SyncRecordPtr& theirs)>;

class SyncDocument {
public:
    OrderedMap<SyncRecordPtr> records;
    OrderedMap<SyncDeviceInfo> devices;
    OrderedMap<SyncLease> leases;
    OrderedMap<SyncClaim> claims;

    SyncDocument copy() const { return *this; }
    /// The record of a key, or null.
    SyncRecordPtr record(const QString& key) const;

    Json toJson(const QString& writtenBy, DateTime writtenAt) const;
    /// Throws BackupException (invalidContent or tooNew) for a file that is not a readable sync document;
    /// malformed entries are dropped without a word.
    static SyncDocument parse(const Json& json);
    /// Folds another copy of the document into this one.
    void absorb(const SyncDocument& other, const SyncResolve& resolve = {});
};

/// The ISO-8601 form of a moment in UTC, as the document writes every time.
QString syncTimeText(DateTime at);
/// A time read from the text form of a JSON value; none when it does not parse.
std::optional<DateTime> syncTimeOf(const Json& value);

} // namespace pelmora
