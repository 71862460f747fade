#include "sync/sync_document.h"

#include "backup/backup_cipher.h"
#include "util/crypto.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

// A byte that stands for itself inside a JSON string (not a quote, a backslash or a control character).
bool plainInString(unsigned char c)
{
    return c >= 0x20 && c != '"' && c != '\\';
}

void appendCanonicalString(std::string& out, std::string_view s)
{
    out.push_back('"');
    static const char hex[] = "0123456789abcdef";
    std::size_t plainFrom = 0;
    for (std::size_t at = 0; at < s.size(); ++at) {
        const auto c = static_cast<unsigned char>(s[at]);
        if (plainInString(c))
            continue;
        out.append(s.substr(plainFrom, at - plainFrom));
        plainFrom = at + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.substr(plainFrom));
    out.push_back('"');
}

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Keys compared code unit by code unit: UTF-16 order. Between ASCII keys that is byte order; UTF-8 differs
// from it only above U+FFFF against U+E000..U+FFFF, so other keys are compared as UTF-16.
bool utf16Before(std::string_view a, std::string_view b)
{
    if (isAscii(a) && isAscii(b))
        return a < b;
    return toQString(a) < toQString(b);
}

void appendCanonical(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::pair<std::string_view, const Json*>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(std::string_view(it.key()), &it.value());
        std::sort(
            entries.begin(), entries.end(), [](const auto& a, const auto& b) { return utf16Before(a.first, b.first); });
        out.push_back('{');
        bool first = true;
        for (const auto& [key, v] : entries) {
            if (!first)
                out.push_back(',');
            first = false;
            if (isAscii(key))
                appendCanonicalString(out, key);
            else
                appendCanonicalString(out, toStd(toQString(key)));
            out.push_back(':');
            appendCanonical(out, *v);
        }
        out.push_back('}');
        return;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& v : value) {
            if (!first)
                out.push_back(',');
            first = false;
            appendCanonical(out, v);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::string:
        appendCanonicalString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_float:
        out += toStd(doubleText(value.get<double>()));
        return;
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

QString docTextOf(const Json* value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return toQString(value->get_ref<const std::string&>());
    return toQString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

const Json* docMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<DateTime> docTimeMember(const Json& object, const char* key)
{
    const QString text = docTextOf(docMember(object, key));
    return DateTime::tryParse(text);
}

std::optional<QString> docTextMember(const Json& object, const char* key)
{
    const Json* v = docMember(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return toQString(v->get_ref<const std::string&>());
}

template<typename V, typename Reader> void readMap(const Json& root, const char* key, OrderedMap<V>& into, Reader read)
{
    const Json* map = docMember(root, key);
    if (!map || !map->is_object())
        return;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (auto entry = read(it.value()))
            into.insert(toQString(it.key()), std::move(*entry));
    }
}

} // namespace

std::string syncCanonicalText(const Json& value)
{
    std::string out;
    appendCanonical(out, value);
    return out;
}

QString syncHash(const Json& value)
{
    const std::string text = syncCanonicalText(value);
    const QByteArray digest = crypto::sha256(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    return QString::fromLatin1(digest.toHex());
}

QString syncTimeText(DateTime at)
{
    return at.toUtc().toIso8601();
}

std::optional<DateTime> syncTimeOf(const Json& value)
{
    return DateTime::tryParse(docTextOf(&value));
}

SyncRecordPtr SyncRecord::of(Json value, DateTime at, QString by)
{
    auto r = std::make_shared<SyncRecord>();
    r->hash = syncHash(value);
    r->v = std::move(value);
    r->at = at;
    r->by = std::move(by);
    return r;
}

SyncRecordPtr SyncRecord::tombstone(DateTime at, QString by, std::optional<QString> mergedInto)
{
    auto r = std::make_shared<SyncRecord>();
    r->at = at;
    r->by = std::move(by);
    r->deleted = true;
    r->mergedInto = std::move(mergedInto);
    return r;
}

SyncRecordPtr SyncRecord::tryParse(const Json& json)
{
    if (!json.is_object())
        return nullptr;
    const auto at = docTimeMember(json, "at");
    const auto by = docTextMember(json, "by");
    if (!at || !by)
        return nullptr;
    const Json* deleted = docMember(json, "deleted");
    if (deleted && deleted->is_boolean() && deleted->get<bool>())
        return tombstone(*at, *by, docTextMember(json, "mergedInto"));
    const Json* v = docMember(json, "v");
    if (!v)
        return nullptr;
    return of(*v, *at, *by);
}

Json SyncRecord::toJson() const
{
    Json j = Json::object();
    if (deleted) {
        j["deleted"] = true;
        j["at"] = syncTimeText(at);
        j["by"] = by;
        if (mergedInto)
            j["mergedInto"] = *mergedInto;
        return j;
    }
    j["v"] = v;
    j["at"] = syncTimeText(at);
    j["by"] = by;
    return j;
}

SyncDeviceInfo SyncDeviceInfo::seen(DateTime at) const
{
    SyncDeviceInfo copy = *this;
    copy.seenAt = at;
    return copy;
}

Json SyncDeviceInfo::toJson() const
{
    Json j = Json::object();
    j["label"] = label;
    j["platform"] = platform;
    j["appVersion"] = appVersion;
    j["seenAt"] = syncTimeText(seenAt);
    return j;
}

std::optional<SyncDeviceInfo> SyncDeviceInfo::tryParse(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto seenAt = docTimeMember(json, "seenAt");
    if (!seenAt)
        return std::nullopt;
    return SyncDeviceInfo { docTextOf(docMember(json, "label")), docTextOf(docMember(json, "platform")),
        docTextOf(docMember(json, "appVersion")), *seenAt };
}

Json SyncLease::toJson() const
{
    Json j = Json::object();
    j["by"] = by;
    j["until"] = syncTimeText(until);
    return j;
}

std::optional<SyncLease> SyncLease::tryParse(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto by = docTextMember(json, "by");
    const auto until = docTimeMember(json, "until");
    if (!by || !until)
        return std::nullopt;
    return SyncLease { *by, *until };
}

Json SyncClaim::toJson() const
{
    Json j = Json::object();
    j["by"] = by;
    j["at"] = syncTimeText(at);
    if (publishing)
        j["publishing"] = true;
    if (takenOver)
        j["takenOver"] = true;
    return j;
}

std::optional<SyncClaim> SyncClaim::tryParse(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto by = docTextMember(json, "by");
    const auto at = docTimeMember(json, "at");
    if (!by || !at)
        return std::nullopt;
    const auto flag = [&json](const char* name) {
        const Json* member = docMember(json, name);
        return member && member->is_boolean() && member->get<bool>();
    };
    return SyncClaim { *by, *at, flag("publishing"), flag("takenOver") };
}

SyncRecordPtr SyncDocument::record(const QString& key) const
{
    return records.value(key).value_or(nullptr);
}

namespace {

template<typename V> Json memberJson(const V& value)
{
    return value.toJson();
}

template<typename V> Json memberJson(const std::shared_ptr<V>& value)
{
    return value->toJson();
}

} // namespace

void SyncObjectBuilder::set(const QString& key, Json value)
{
    if (!m_searched && !key.isValidUtf16())
        m_searched = true;
    if (m_searched) {
        m_object[toStd(key)] = std::move(value);
        return;
    }
    auto& members = m_object.get_ref<Json::object_t&>();
    members.Json::object_t::Container::emplace_back(toStd(key), std::move(value));
}

Json SyncDocument::toJson(const QString& writtenBy, DateTime writtenAt) const
{
    Json j = Json::object();
    j["app"] = "PELMORA";
    j["kind"] = "sync";
    j["syncVersion"] = 1;
    j["writtenBy"] = writtenBy;
    j["writtenAt"] = syncTimeText(writtenAt);
    // Each map's keys are its own, given once each.
    const auto objectOf = [](const auto& map) {
        SyncObjectBuilder object;
        const QList<QString>& keys = map.keys();
        const auto values = map.values();
        for (qsizetype i = 0; i < keys.size(); ++i)
            object.set(keys.at(i), memberJson(values.at(i)));
        return object.take();
    };
    j["devices"] = objectOf(devices);
    j["records"] = objectOf(records);
    j["leases"] = objectOf(leases);
    j["claims"] = objectOf(claims);
    return j;
}

SyncDocument SyncDocument::parse(const Json& json)
{
    const auto app = json.is_object() ? docTextMember(json, "app") : std::nullopt;
    const auto kind = json.is_object() ? docTextMember(json, "kind") : std::nullopt;
    if (app != QStringLiteral("PELMORA") || kind != QStringLiteral("sync"))
        throw BackupException(BackupErrorKind::invalidContent, QStringLiteral("This is not a PELMORA sync file."));
    const Json* version = docMember(json, "syncVersion");
    if (!version || !version->is_number_integer())
        throw BackupException(BackupErrorKind::invalidContent, QStringLiteral("The sync file has no version."));
    const bool tooNew
        = version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1;
    if (tooNew)
        throw BackupException(BackupErrorKind::tooNew,
            QStringLiteral("The sync file was written by a newer PELMORA. Update PELMORA on this device."));
    SyncDocument doc;
    readMap(json, "records", doc.records, [](const Json& v) {
        SyncRecordPtr r = SyncRecord::tryParse(v);
        return r ? std::optional<SyncRecordPtr>(std::move(r)) : std::nullopt;
    });
    readMap(json, "devices", doc.devices, [](const Json& v) { return SyncDeviceInfo::tryParse(v); });
    readMap(json, "leases", doc.leases, [](const Json& v) { return SyncLease::tryParse(v); });
    readMap(json, "claims", doc.claims, [](const Json& v) { return SyncClaim::tryParse(v); });
    return doc;
}

void SyncDocument::absorb(const SyncDocument& other, const SyncResolve& resolve)
{
    for (const QString& key : other.records.keys()) {
        const SyncRecordPtr theirs = other.record(key);
        const SyncRecordPtr mine = record(key);
        if (!mine) {
            records.insert(key, theirs);
            continue;
        }
        const std::optional<bool> choice = resolve ? resolve(key, mine, theirs) : std::nullopt;
        const bool take = choice ? *choice : theirs->at.isAfter(mine->at);
        if (take)
            records.insert(key, theirs);
    }
    for (const QString& id : other.devices.keys()) {
        const SyncDeviceInfo theirs = *other.devices.value(id);
        const auto mine = devices.value(id);
        if (!mine || mine->seenAt.isBefore(theirs.seenAt))
            devices.insert(id, theirs);
    }
    for (const QString& id : other.leases.keys()) {
        const SyncLease theirs = *other.leases.value(id);
        const auto mine = leases.value(id);
        if (!mine || mine->until.isBefore(theirs.until))
            leases.insert(id, theirs);
    }
    for (const QString& id : other.claims.keys()) {
        if (!claims.contains(id))
            claims.insert(id, *other.claims.value(id));
    }
}

} // namespace pelmora
