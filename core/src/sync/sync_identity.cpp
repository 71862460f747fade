#include "sync/sync_identity.h"

#include "sync/sync_document.h"

#include <QRegularExpression>
#include <QUrl>

namespace pelmora {

namespace {

const Json* idMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The trimmed text of a text or a number; none when empty or of another type.
std::optional<QString> idTextOf(const Json* value)
{
    if (!value)
        return std::nullopt;
    QString text;
    if (value->is_string())
        text = toQString(value->get_ref<const std::string&>());
    else if (value->is_number_float())
        text = doubleText(value->get<double>());
    else if (value->is_number())
        text = toQString(value->dump());
    else
        return std::nullopt;
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<DateTime> idTimeOf(const Json* value)
{
    if (!value)
        return std::nullopt;
    return syncTimeOf(*value);
}

const Json& idConfigOf(const Json& account)
{
    static const Json none;
    const Json* config = idMember(account, "config");
    return config ? *config : none;
}

std::optional<QUrl> idAddressOf(const Json* value)
{
    const auto text = idTextOf(value);
    if (!text)
        return std::nullopt;
    QUrl url(*text);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool idIsHandoff(const Json& account)
{
    const Json* tier = idMember(account, "tier");
    return tier && tier->is_string() && tier->get_ref<const std::string&>() == "handoff";
}

int idCompareTimes(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (!a || !b)
        return 0;
    return a->isBefore(*b) ? -1 : (a->isAfter(*b) ? 1 : 0);
}

} // namespace

SyncSideSummary SyncSideSummary::ofAccounts(const QList<Json>& values)
{
    SyncSideSummary summary;
    for (const Json& v : values) {
        if (!v.is_object())
            continue;
        ++summary.count;
        const auto created = idTimeOf(idMember(v, "createdAt"));
        if (created && (!summary.oldest || created->isBefore(*summary.oldest)))
            summary.oldest = created;
    }
    return summary;
}

QString SyncSideSummary::toString() const
{
    return QStringLiteral("SyncSideSummary(%1 accounts, oldest %2)")
        .arg(count)
        .arg(oldest ? syncTimeText(*oldest) : QStringLiteral("null"));
}

SyncSeed chooseSyncSeed(const SyncSideSummary& file, const SyncSideSummary& device)
{
    if (file.count != device.count)
        return device.count > file.count ? SyncSeed::thisDevice : SyncSeed::file;
    if (!device.oldest)
        return SyncSeed::file;
    if (!file.oldest)
        return SyncSeed::thisDevice;
    return device.oldest->isBefore(*file.oldest) ? SyncSeed::thisDevice : SyncSeed::file;
}

int compareConnections(const Json& accountA, const Json& accountB)
{
    return idCompareTimes(idTimeOf(idMember(accountA, "createdAt")), idTimeOf(idMember(accountB, "createdAt")));
}

bool sharesRegistration(const Json& accountA, const Json& accountB)
{
    const Json* platformA = idMember(accountA, "platformId");
    const Json* platformB = idMember(accountB, "platformId");
    if (!platformA || !platformA->is_string() || !platformB || *platformA != *platformB)
        return false;
    const Json* tierA = idMember(accountA, "tier");
    const Json* tierB = idMember(accountB, "tier");
    if ((tierA == nullptr) != (tierB == nullptr) || (tierA && *tierA != *tierB))
        return false;
    const Json* configA = idMember(accountA, "config");
    const Json* configB = idMember(accountB, "config");
    const Json empty = Json::object();
    return syncCanonicalText(configA ? *configA : empty) == syncCanonicalText(configB ? *configB : empty);
}

bool holdsNewerSignIn(const Json& accountA, const Json& keysA, const Json& accountB, const Json& keysB)
{
    int expiry = 0;
    if (keysA.is_object() && keysB.is_object())
        expiry = idCompareTimes(idTimeOf(idMember(keysA, "expires_at")), idTimeOf(idMember(keysB, "expires_at")));
    const int connected = compareConnections(accountA, accountB);
    if (sharesRegistration(accountA, accountB))
        return expiry != 0 ? expiry > 0 : connected > 0;
    return connected != 0 ? connected > 0 : expiry > 0;
}

std::optional<QString> accountServer(const Json& account)
{
    const Json& config = idConfigOf(account);
    if (!config.is_object())
        return std::nullopt;
    if (const auto domain = idTextOf(idMember(config, "domain")))
        return domain->toLower();
    for (const char* key : { "instance", "site", "base", "baseUrl" }) {
        if (const auto url = idAddressOf(idMember(config, key)))
            return url->host().toLower();
    }
    if (const auto host = idTextOf(idMember(config, "host")))
        return host->toLower();
    return std::nullopt;
}

std::optional<QString> naturalAccountKey(const Json& account)
{
    const Json& config = idConfigOf(account);
    if (!config.is_object())
        return std::nullopt;
    if (const auto openId = idTextOf(idMember(config, "openId"))) {
        const auto clientKey = idTextOf(idMember(config, "clientKey"));
        if (!clientKey)
            return std::nullopt;
        return QStringLiteral("openId:%1@%2").arg(*openId, *clientKey);
    }
    const auto remote = idTextOf(idMember(config, "remoteAccountId"));
    const auto server = accountServer(account);
    if (remote && server)
        return QStringLiteral("remote:%1@%2").arg(*remote, *server);
    return std::nullopt;
}

std::optional<QString> handoffSite(const Json& account)
{
    const Json& config = idConfigOf(account);
    if (!config.is_object())
        return std::nullopt;
    for (const char* key : { "site", "instance", "base", "baseUrl" }) {
        if (const auto url = idAddressOf(idMember(config, key))) {
            QString path = url->path();
            while (path.endsWith(u'/'))
                path.chop(1);
            return url->host().toLower() + path;
        }
    }
    if (const auto domain = idTextOf(idMember(config, "domain")))
        return domain->toLower();
    return std::nullopt;
}

std::optional<QString> normalizedAccountHandle(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = toQString(value.get_ref<const std::string&>()).trimmed();
    while (text.startsWith(u'@'))
        text.remove(0, 1);
    text = text.toLower();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool isDeviceMadeAccountId(const QString& id)
{
    static const QRegularExpression uuid(QStringLiteral(
        "\\A(?:[a-z0-9_]+(?::handoff:|-handoff-|-handoff:))?[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
        "[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z"));
    static const QRegularExpression nostr(QStringLiteral("\\Anostr-handoff-[0-9]+\\z"));
    return uuid.match(id).hasMatch() || nostr.match(id).hasMatch();
}

AccountIdentity AccountIdentity::of(const Json& account)
{
    AccountIdentity identity;
    if (const Json* platform = idMember(account, "platformId"); platform && platform->is_string())
        identity.platformId = platform->get_ref<const std::string&>();
    identity.handoff = idIsHandoff(account);
    if (const Json* id = idMember(account, "id"))
        identity.deviceMadeId = isDeviceMadeAccountId(
            id->is_string() ? toQString(id->get_ref<const std::string&>()) : toQString(id->dump()));
    else
        identity.deviceMadeId = isDeviceMadeAccountId(QString());
    identity.server = pelmora::accountServer(account);
    const Json none;
    const Json* handle = idMember(account, "handle");
    identity.handle = normalizedAccountHandle(handle ? *handle : none);
    if (identity.handoff) {
        identity.handoffSite = pelmora::handoffSite(account);
        if (const Json* name = idMember(account, "displayName"); name && name->is_string())
            identity.displayName = name->get_ref<const std::string&>();
    }
    identity.naturalKey = pelmora::naturalAccountKey(account);
    return identity;
}

bool isSameConnectedAccount(const AccountIdentity& a, const AccountIdentity& b)
{
    if (!a.platformId || !b.platformId || *a.platformId != *b.platformId)
        return false;
    if (a.handoff != b.handoff)
        return false;
    if (!a.deviceMadeId && !b.deviceMadeId)
        return false;
    if (a.server && b.server && *a.server != *b.server)
        return false;
    if (a.handoff) {
        if (a.handoffSite && b.handoffSite && *a.handoffSite != *b.handoffSite)
            return false;
        if (a.handle && b.handle && *a.handle != *b.handle)
            return false;
        if (a.displayName && b.displayName && *a.displayName == *b.displayName)
            return true;
    } else if (a.naturalKey && b.naturalKey) {
        return *a.naturalKey == *b.naturalKey;
    }
    return a.handle && a.handle == b.handle;
}

bool isSameConnectedAccount(const Json& accountA, const Json& accountB)
{
    return isSameConnectedAccount(AccountIdentity::of(accountA), AccountIdentity::of(accountB));
}

} // namespace pelmora
