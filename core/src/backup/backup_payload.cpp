#include "backup/backup_payload.h"

#include "backup/backup_cipher.h"

namespace pelmora {

namespace {

const QString appName = QStringLiteral("PELMORA");

SecretMap textEntries(const Json& value)
{
    SecretMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it.value().is_string())
            out.insert(toQString(it.key()), it.value().get<QString>());
    return out;
}

Json secretsJson(const SecretMap& secrets)
{
    Json out = Json::object();
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        out[toStd(it.key())] = it.value();
    return out;
}

// The text form of a JSON value, as the reading rules take "platform" and "appVersion".
QString textForm(const Json* value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return value->get<QString>();
    return toQString(value->dump());
}

const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString networkNameForNote(const QString& networkId)
{
    if (networkId == u"x")
        return QStringLiteral("X");
    if (networkId == u"tumblr")
        return QStringLiteral("Tumblr");
    return networkId;
}

} // namespace

QString backupModeName(BackupMode mode)
{
    return mode == BackupMode::move ? QStringLiteral("move") : QStringLiteral("copy");
}

Json BackupDevice::toJson() const
{
    Json out = Json::object();
    out["platform"] = platform;
    out["appVersion"] = appVersion;
    if (label)
        out["label"] = *label;
    return out;
}

QCoro::Task<Json> collectBackup(CollectBackupInput input)
{
    Json accounts = Json::array();
    for (const ConnectedAccount& account : co_await input.accounts->all()) {
        if (input.accountFilter && !input.accountFilter->contains(account.id))
            continue;
        const std::optional<SecretMap> secrets = co_await input.secrets->read(account.id);
        Json entry = Json::object();
        entry["account"] = account.toJson();
        entry["secrets"] = secretsJson(secrets.value_or(SecretMap()));
        accounts.push_back(std::move(entry));
    }
    Json posts = Json::array();
    if (input.drafts || input.history) {
        for (const PostPtr& post : co_await input.posts->all()) {
            const bool planned = post->status == PostStatus::draft || post->status == PostStatus::scheduled;
            if (planned ? input.drafts : input.history)
                posts.push_back(post->toJson());
        }
    }
    Json out = Json::object();
    out["app"] = appName;
    out["payloadVersion"] = 1;
    out["exportedAt"] = input.now.toUtc().toIso8601();
    out["fromDevice"] = input.device.toJson();
    out["mode"] = backupModeName(input.mode);
    out["accounts"] = std::move(accounts);
    out["mediaHosts"] = input.mediaHosts ? *input.mediaHosts : Json(nullptr);
    out["settings"] = input.settings ? *input.settings : Json(nullptr);
    out["posts"] = std::move(posts);
    co_return out;
}

BackupPayload BackupPayload::parse(const Json& object)
{
    const Json* app = member(object, "app");
    if (!app || !app->is_string() || app->get<QString>() != appName)
        throw BackupException(BackupErrorKind::invalidContent, QStringLiteral("This file is not a PELMORA backup."));
    const Json* version = member(object, "payloadVersion");
    if (!version || !version->is_number_integer())
        throw BackupException(BackupErrorKind::invalidContent, QStringLiteral("The backup has no version."));
    if (version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1)
        throw BackupException(BackupErrorKind::tooNew);

    BackupPayload out;
    if (const Json* accounts = member(object, "accounts"); accounts && accounts->is_array()) {
        for (const Json& element : *accounts) {
            try {
                const Json* account = element.is_object() ? member(element, "account") : nullptr;
                if (!account || !account->is_object())
                    throw JsonReadException(QStringLiteral("An account entry has no account."));
                BackupAccount entry { ConnectedAccount::fromJson(*account), {} };
                if (entry.account.id.isEmpty() || entry.account.platformId.isEmpty())
                    throw JsonReadException(QStringLiteral("An account entry has no id or network."));
                if (const Json* secrets = member(element, "secrets"))
                    entry.secrets = textEntries(*secrets);
                out.accounts.append(std::move(entry));
            } catch (const PelmoraException&) {
                ++out.damaged;
            }
        }
    }
    if (const Json* posts = member(object, "posts"); posts && posts->is_array()) {
        for (const Json& element : *posts) {
            try {
                if (!element.is_object())
                    throw JsonReadException(QStringLiteral("A post entry is not an object."));
                out.posts.append(Post::fromJson(element));
            } catch (const PelmoraException&) {
                ++out.damaged;
            }
        }
    }
    if (const Json* device = member(object, "fromDevice"); device && device->is_object()) {
        BackupDevice d;
        d.platform = textForm(member(*device, "platform"));
        d.appVersion = textForm(member(*device, "appVersion"));
        if (const Json* label = member(*device, "label"); label && label->is_string())
            d.label = label->get<QString>();
        out.fromDevice = std::move(d);
    }
    const Json* mode = member(object, "mode");
    out.mode = mode && mode->is_string() && mode->get<QString>() == u"move" ? BackupMode::move : BackupMode::copy;
    if (const Json* at = member(object, "exportedAt"); at && !at->is_null())
        out.exportedAt = DateTime::tryParse(textForm(at));
    if (const Json* settings = member(object, "settings"); settings && settings->is_object())
        out.settings = *settings;
    if (const Json* hosts = member(object, "mediaHosts"); hosts && hosts->is_object())
        out.mediaHosts = *hosts;
    return out;
}

QList<ImportCandidate> previewImport(
    const BackupPayload& payload, const QList<ConnectedAccount>& localAccounts, const AdapterRegistry& registry)
{
    QHash<QString, ConnectedAccount> byId;
    for (const ConnectedAccount& local : localAccounts)
        byId.insert(local.id, local);
    QList<ImportCandidate> out;
    for (const BackupAccount& entry : payload.accounts) {
        ImportCandidate candidate { entry, std::nullopt, false };
        const ConnectedAccount& account = entry.account;
        if (const auto it = byId.constFind(account.id); it != byId.constEnd()) {
            candidate.local = *it;
        } else if (account.tier == PlatformTier::handoff) {
            for (const ConnectedAccount& local : localAccounts) {
                if (local.platformId == account.platformId && local.tier == PlatformTier::handoff
                    && local.displayName == account.displayName) {
                    candidate.local = local;
                    break;
                }
            }
        }
        if (account.tier != PlatformTier::handoff && !entry.secrets.isEmpty()) {
            if (const auto adapter = registry.byId(account.platformId))
                candidate.singleSession = adapter->rotatesRefreshTokensFor(account);
        }
        out.append(std::move(candidate));
    }
    return out;
}

ImportChoice proposedChoice(const ImportCandidate& candidate)
{
    if (!candidate.local)
        return ImportChoice::add;
    return candidate.local->id == candidate.entry.account.id ? ImportChoice::replace : ImportChoice::keep;
}

Post arrivingPost(const Post& post)
{
    QList<PostTarget> targets;
    for (const PostTarget& target : post.targets) {
        if (target.status == TargetStatus::heldByPlatform)
            continue;
        PostOverridesChanges noMedia;
        noMedia.clearMediaIds = true;
        targets.append(target.copyWith({ .overrides = target.overrides->copyWith(noMedia) }));
    }
    PostChanges changes;
    changes.media = MediaList();
    changes.targets = std::move(targets);
    if (post.status == PostStatus::scheduled)
        changes.status = PostStatus::draft;
    return post.copyWith(changes);
}

QCoro::Task<ImportReport> applyBackup(ApplyBackupInput input)
{
    ImportReport report;
    QStringList noted;
    for (const ImportCandidate& candidate : input.candidates) {
        const ConnectedAccount& account = candidate.entry.account;
        if (!input.selected.contains(account.id))
            continue;
        const auto choice = input.choices.constFind(account.id);
        if (choice != input.choices.constEnd()) {
            if (*choice == ImportChoice::keep)
                continue;
        } else if (candidate.local && candidate.local->id != account.id) {
            continue;
        }
        const QString targetId = candidate.local ? candidate.local->id : account.id;
        ConnectedAccount written = account.copyWith({ .enabled = true });
        if (targetId != account.id) {
            Json json = written.toJson();
            json["id"] = targetId;
            written = ConnectedAccount::fromJson(json);
        }
        co_await input.accounts->upsert(written);
        if (!candidate.entry.secrets.isEmpty())
            co_await input.secrets->write(targetId, candidate.entry.secrets);
        if (candidate.local)
            ++report.replaced;
        else
            ++report.added;
        if (candidate.singleSession && input.payload.mode == BackupMode::copy) {
            const QString name = networkNameForNote(account.platformId);
            if (!noted.contains(name))
                noted.append(name);
        }
    }
    for (const QString& network : noted)
        report.notes.append(network
            + QStringLiteral(" stays connected on only one device: reconnect it on the device that should keep it."));
    if (input.importPosts && !input.payload.posts.isEmpty()) {
        // One write for every new post, judged against the posts as stored under the store's lock: a post
        // already here (or earlier in the file) is kept as it is.
        const QList<Post> arriving = input.payload.posts;
        PostBatch decide = [arriving](const PostLookup& stored) {
            QList<PostChange> changes;
            QSet<QString> taken;
            for (const Post& post : arriving) {
                if (taken.contains(post.id) || stored(post.id))
                    continue;
                taken.insert(post.id);
                changes.push_back({ post.id, std::make_shared<const Post>(arrivingPost(post)) });
            }
            return changes;
        };
        const QList<PostChange> stored = co_await input.posts->changeMany(std::move(decide));
        report.posts += int(stored.size());
    }
    co_return report;
}

} // namespace pelmora
