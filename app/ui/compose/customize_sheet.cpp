/*
 * Turns a post and one account's override into editable fields, and the fields back into an
 * override. open() takes a snapshot of composer, preview and account into m_base and derives
 * m_fields from it; the setters change m_fields and signal; saveNow() works out the option values
 * and writes them through the composer, storing some as account defaults first when asked to. The
 * free functions do the calculations on plain values, while the model adds signals, services and
 * coroutines. The edits are measured against that snapshot, so open() has to succeed first.
 */
#include "customize_sheet.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "state/accounts/account_operations.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/story_placements.h"
#include "state/media_import.h"
#include "text/text_counter.h"
#include "util/enum_names.h"
#include "widgets/post_card.h"
#include "widgets/sheet_rules.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QVariantMap>

#include <exception>

namespace pelmora {

namespace {

// The order is shared: visibilityIndex() and setVisibilityIndex() map entry i to index i + 1 with
// a fixed size of 4, and visibilityLabels() lists the names in the same order after its inherit
// entry. A change to one needs the same change in the others.
constexpr Visibility visibilities[]
    = { Visibility::public_, Visibility::unlisted, Visibility::followers, Visibility::private_ };

/// The trimmed text when it says something and differs from what the post has already.
std::optional<QString> ownLine(const QString& typed, const std::optional<QString>& posts)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || typed == posts.value_or(QString()))
        return std::nullopt;
    return trimmed;
}

// One limit above zero is enough, so a network that takes only sound files counts too.
bool takesMedia(const MediaRules& rules)
{
    return rules.maxImages > 0 || rules.maxVideos > 0 || rules.maxAudios > 0;
}

// Null, arrays and plain values become an empty object, so callers can look up keys without
// testing the type again.
Json objectOr(const std::optional<Json>& json)
{
    return json && json->is_object() ? *json : Json::object();
}

void removeKey(Json& map, const QString& key)
{
    // Erasing by key throws on JSON that is not an object, hence the test.
    if (map.is_object())
        map.erase(toStd(key));
}

/// An option's value as its text field shows it.
QString optionText(const std::optional<Json>& value)
{
    // Strings come out without JSON quotes and integers as digits; other values go through dump(),
    // so true becomes "true". optionRow() compares this text with the values of the choices.
    if (!value)
        return {};
    if (value->is_string())
        return toQString(value->get_ref<const std::string&>());
    if (value->is_number_integer())
        return QString::number(value->get<std::int64_t>());
    return toQString(value->dump());
}

// open() fills mentionEveryoneSetting for Discord alone, so an option with the same key on another
// network takes the ordinary path.
bool isDiscordMentions(const CustomizeBase& base, const PostOption& option)
{
    return option.key == QStringLiteral("mentionEveryone") && base.mentionEveryoneSetting.has_value();
}

QString mediaName(const MediaAttachment& attachment)
{
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    return attachment.isVideo() ? QStringLiteral("video")
        : attachment.isAudio()  ? QStringLiteral("sound file")
                                : QStringLiteral("image");
}

} // namespace

// A stored value that coerce() rejects counts as none, just like a missing key, so the option then
// follows its baseline.
std::optional<Json> customizeOwn(const PostOption& option, const Json& extra)
{
    const Json* stored = option.valueIn(extra);
    return stored ? option.coerce(*stored) : std::nullopt;
}

// What the option amounts to when the post itself says nothing: first the composer's mention
// setting, then the account's default, then the option's own default. An account default that
// coerce() rejects falls through to the last step. The result can still be empty.
std::optional<Json> customizeBaseline(const CustomizeBase& base, const PostOption& option)
{
    if (isDiscordMentions(base, option))
        return Json(*base.mentionEveryoneSetting);
    if (base.accountDefaults.is_object()) {
        const auto found = base.accountDefaults.find(toStd(option.key));
        if (found != base.accountDefaults.end()) {
            if (std::optional<Json> value = option.coerce(*found))
                return value;
        }
    }
    return option.defaultValue;
}

QList<PostOption> customizeRememberable(const CustomizeBase& base)
{
    QList<PostOption> out;
    for (const PostOption& option : base.options) {
        if (option.scope == PostOptionScope::postOrAccount)
            out.append(option);
    }
    return out;
}

// Up to three labels are written out. With five labels A to E the middle reads "A, B, C and 2
// more".
QString customizeRememberLine(const QList<PostOption>& rememberable)
{
    QStringList labels;
    for (const PostOption& option : rememberable)
        labels.append(option.label);
    QString named;
    if (labels.size() <= 3)
        named = labels.join(QStringLiteral(", "));
    else
        named = labels.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + QString::number(labels.size() - 3) + QStringLiteral(" more");
    return QStringLiteral("Saves ") + named
        + QStringLiteral(" as the account's default for new posts. Each post can still change them.");
}

// Gives the option values worth storing with the post. A value equal to its baseline is left out,
// so the post keeps following the account's default: with a baseline of true, a stored true is
// removed and a stored false stays. Keys that belong to no option in base.options pass through.
Json customizeOptionValues(const CustomizeBase& base, const CustomizeFields& fields)
{
    Json values = fields.extra.is_object() ? fields.extra : Json::object();
    for (const PostOption& option : base.options) {
        // Typed text wins over the stored value and goes in as a string even for a number;
        // coerce() below decides what becomes of it.
        const auto typed = fields.optionTexts.constFind(option.key);
        if (typed != fields.optionTexts.cend())
            values[toStd(option.key)] = toStd(*typed);
    }
    const QSet<QString> postMedia(base.mediaIds.cbegin(), base.mediaIds.cend());
    for (const PostOption& option : base.options) {
        // Aliases are removed so that one option does not end up stored under two names.
        for (const QString& alias : option.aliases)
            removeKey(values, alias);
        const auto entry = values.find(toStd(option.key));
        std::optional<Json> value = entry != values.end() ? option.coerce(*entry) : std::nullopt;
        // Ids of attachments the post does not carry are dropped. With media a and b, a stored [a,
        // c] becomes [a], while [c] becomes empty and its key is removed below.
        if (value && value->is_array()) {
            Json kept = Json::array();
            for (const Json& id : *value) {
                if (id.is_string() && postMedia.contains(toQString(id.get_ref<const std::string&>())))
                    kept.push_back(id);
            }
            value = kept;
        }
        const bool list = value && value->is_array();
        // A list that is not empty stays even when it equals the baseline; other values stay only
        // when they differ from it.
        if (value && !(list && value->empty()) && (list || value != customizeBaseline(base, option)))
            values[toStd(option.key)] = *value;
        else
            removeKey(values, option.key);
    }
    return values;
}

// Moves the rememberable options out of values and into the account's defaults. values is changed
// in place, so a caller that may still need the full set has to copy it first, as saveNow() does.
Json customizeRememberedDefaults(const CustomizeBase& base, Json& values)
{
    Json defaults = base.accountDefaults.is_object() ? base.accountDefaults : Json::object();
    for (const PostOption& option : customizeRememberable(base)) {
        const std::string key = toStd(option.key);
        std::optional<Json> value;
        // contains() comes first because operator[] on a non-const object would insert a null. An
        // option missing from values stands at its baseline, and that is what gets remembered.
        if (values.is_object() && values.contains(key))
            value = option.coerce(values[key]);
        else
            value = customizeBaseline(base, option);
        for (const QString& alias : option.aliases)
            removeKey(defaults, alias);
        // A default equal to the built-in one is not stored. With a built-in false, remembering
        // false erases the key and remembering true writes it.
        if (!value || value == option.defaultValue)
            defaults.erase(key);
        else
            defaults[key] = *value;
        removeKey(values, option.key);
    }
    return defaults;
}

// Other keys of the account's config are kept. With no defaults left the key itself is erased, so
// no empty object stays behind.
Json customizeAccountConfig(const Json& config, const Json& defaults)
{
    Json next = config.is_object() ? config : Json::object();
    if (defaults.is_object() && !defaults.empty())
        next["postDefaults"] = defaults;
    else
        next.erase("postDefaults");
    return next;
}

// The state the sheet starts from: texts and media come from the override where it has them, else
// from the main post. customizeFieldsEdited() calls this again to see what changed, so the result
// must depend on base alone.
CustomizeFields customizeFieldsOf(const CustomizeBase& base)
{
    CustomizeFields fields;
    fields.text = base.previous.text.value_or(base.mainText);
    fields.title = base.previous.title ? *base.previous.title : base.title.value_or(QString());
    fields.contentWarning
        = base.previous.contentWarning ? *base.previous.contentWarning : base.contentWarning.value_or(QString());
    const QStringList media = base.previous.mediaIds.value_or(base.mediaIds);
    fields.media = QSet<QString>(media.cbegin(), media.cend());
    fields.visibility = base.previous.visibility;
    fields.extra = canonicalOptionKeys(base.descriptorOptions, objectOr(base.previous.extra));
    for (const PostOption& option : base.options) {
        const std::optional<Json> own = customizeOwn(option, fields.extra);
        // These kinds get an entry even without a value, since setOptionText() accepts only keys
        // that are already in optionTexts.
        if (option.kind == PostOptionKind::text || option.kind == PostOptionKind::number)
            fields.optionTexts.insert(option.key, optionText(own));
        // A value already set on an option behind the fold opens the fold, so that it is not
        // hidden from the user.
        if (option.surface == PostOptionSurface::more && own)
            fields.showMore = true;
    }
    return fields;
}

PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields)
{
    return customizedOverrides(base, fields, customizeOptionValues(base, fields));
}

PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields, Json values)
{
    // A false value stays only for an option of the network; nulls never stay.
    const auto isOption = [&](const QString& key) {
        // The full descriptor list is searched, not base.options, so a false value of an option
        // the sheet does not offer survives as well.
        return std::any_of(base.descriptorOptions.cbegin(), base.descriptorOptions.cend(),
            [&](const PostOption& o) { return o.key == key; });
    };
    Json extra = Json::object();
    if (values.is_object()) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->is_null() || (it->is_boolean() && !it->get<bool>() && !isOption(toQString(it.key()))))
                continue;
            extra[it.key()] = *it;
        }
    }
    // What the sheet does not edit (link, sensitive flag, story media, left-out article blocks, own time)
    // is carried over from the override as it was.
    PostOverrides next = base.previous;
    next.text = fields.text != base.mainText ? std::optional<QString>(fields.text) : base.previous.text;
    next.title = ownLine(fields.title, base.title);
    next.contentWarning = ownLine(fields.contentWarning, base.contentWarning);
    QStringList chosen;
    for (const QString& id : base.mediaIds) {
        if (fields.media.contains(id))
            chosen.append(id);
    }
    // chosen is base.mediaIds filtered in order, so equal sizes mean nothing was left out and no
    // override is needed. Leaving out every attachment gives an empty list, which is not the same
    // as having no list.
    next.mediaIds = chosen.size() != base.mediaIds.size() ? std::optional<QStringList>(chosen) : std::nullopt;
    next.visibility = fields.visibility;
    next.extra = std::move(extra);
    return next;
}

// A placement or an own time alone is nothing to reset, so both are taken out before the test.
bool customizeResetShown(const PostOverrides& overrides)
{
    PostOverrides rest = withoutPlacement(overrides);
    rest.scheduledAt.reset();
    return !rest.isEmpty();
}

// No result tells reset() to clear the override. Otherwise the placement and the own time are all
// that is carried over.
std::optional<PostOverrides> customizeResetOverrides(const PostOverrides& overrides)
{
    if (!overrides.scheduledAt)
        return std::nullopt;
    PostOverrides kept = placementOnly(overrides);
    kept.scheduledAt = overrides.scheduledAt;
    return kept;
}

CustomizeSheetModel::CustomizeSheetModel(QObject* parent)
    : QObject(parent)
{ }

// A new source is only signalled; the snapshot of an earlier open() stays as it is until open()
// runs again. The other source setters work the same way.
void CustomizeSheetModel::setComposer(ComposerNotifier* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT sourcesChanged();
}

void CustomizeSheetModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (previews == m_previews)
        return;
    m_previews = previews;
    Q_EMIT sourcesChanged();
}

void CustomizeSheetModel::setAccountOperations(AccountOperations* operations)
{
    if (operations == m_accountOperations)
        return;
    m_accountOperations = operations;
    Q_EMIT sourcesChanged();
}

void CustomizeSheetModel::setMediaImport(MediaImport* import)
{
    if (import == m_mediaImport)
        return;
    m_mediaImport = import;
    Q_EMIT sourcesChanged();
}

void CustomizeSheetModel::setFiles(ComposerFiles* files)
{
    if (files == m_files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
}

// Functions given here go before the account, file and import services in saveNow() and
// takeThumbnail(). An empty one falls back to the matching service.
void CustomizeSheetModel::setOperations(SaveAccount saveAccount, ReadFile readFile, ImportBytes importBytes)
{
    m_saveAccount = std::move(saveAccount);
    m_readFile = std::move(readFile);
    m_importBytes = std::move(importBytes);
}

// The tests that can return false all come before the first assignment, so a failed call leaves
// the earlier snapshot in place and emits nothing.
bool CustomizeSheetModel::open(const QString& accountId)
{
    const ComposerNotifier* composer = m_composer;
    const ComposerPreviewsNotifier* previews = m_previews;
    if (!composer || !previews)
        return false;
    const TargetPreview* found = nullptr;
    for (const TargetPreview& preview : previews->previews()) {
        if (preview.account.id == accountId)
            found = &preview;
    }
    if (!found)
        return false;
    const ComposerState& now = composer->state();
    const PlatformDescriptor& descriptor = found->descriptor;
    m_accountId = accountId;
    m_networkId = descriptor.id;
    m_networkName = descriptor.name;
    m_accountLine = found->account.handle && !found->account.handle->isEmpty() ? *found->account.handle
                                                                               : found->account.displayName;
    m_tier = enumName(found->account.tier);
    m_rules = descriptor.text;
    m_showsTitle = descriptor.text.supportsTitle;
    m_showsContentWarning = descriptor.text.supportsContentWarning;
    m_composerMedia = now.media;
    m_showsMedia = !now.media.isEmpty() && takesMedia(descriptor.media);
    // The account as the account list holds it now, else as the preview knew it.
    m_account = found->account;
    for (const ConnectedAccount& account : composer->accountList()) {
        if (account.id == accountId)
            m_account = account;
    }
    m_base = CustomizeBase {};
    // The sheet edits a single text, so a variant split into two or more parts starts from the
    // joined text. With one part or none the variant's own text is used.
    m_base.mainText = found->variant.threadParts.size() >= 2 ? now.joinedParts() : found->variant.text;
    m_base.title = now.title;
    m_base.contentWarning = now.contentWarning;
    for (const MediaAttachment& attachment : now.media)
        m_base.mediaIds.append(attachment.id);
    m_base.previous = found->target.overrides;
    m_base.descriptorOptions = descriptor.options;
    const std::shared_ptr<AdapterRegistry> registry = composer->registry();
    const std::shared_ptr<PlatformAdapter> adapter = registry ? registry->byId(m_account.platformId) : nullptr;
    // The adapter is asked with the whole account, while the descriptor, used when no registry or
    // adapter is found, goes by the tier alone.
    const QList<PostOption> offeredOptions
        = adapter ? adapter->postOptionsFor(m_account) : descriptor.userOptionsFor(m_account.tier);
    for (const PostOption& option : offeredOptions) {
        // Internal options are not shown, yet they stay in descriptorOptions, which
        // customizedOverrides() consults for false values.
        if (option.surface != PostOptionSurface::internal)
            m_base.options.append(option);
    }
    // value() throws on JSON that is not an object, so the type is tested first.
    const Json stored = m_account.config.is_object() ? m_account.config.value("postDefaults", Json()) : Json();
    m_base.accountDefaults = canonicalOptionKeys(descriptor.options, objectOr(stored));
    if (descriptor.id == QStringLiteral("discord"))
        m_base.mentionEveryoneSetting = composer->settings().discordMentionEveryone;
    // Has to come after m_base is filled, since the fields are derived from its texts, media,
    // options and previous override.
    m_fields = customizeFieldsOf(m_base);
    m_saveError.clear();
    Q_EMIT opened();
    Q_EMIT fieldsChanged();
    Q_EMIT optionsChanged();
    Q_EMIT saveErrorChanged();
    return true;
}

QCoro::QmlTask CustomizeSheetModel::save()
{
    return saveNow();
}

// With remember on, the account is written first and the override after it. When the account write
// throws, the override is still written, but the result is false and m_saveError holds the reason.
// m_saving turns away a second call while the first one is waiting.
QCoro::Task<bool> CustomizeSheetModel::saveNow()
{
    if (!m_composer || m_accountId.isEmpty() || m_saving)
        co_return false;
    Json values = customizeOptionValues(m_base, m_fields);
    if (!m_fields.remember || customizeRememberable(m_base).isEmpty()) {
        writeOverrides(std::move(values));
        co_return true;
    }
    // The post follows the account's new defaults only once they are written; until then, and when the
    // write fails, the post keeps the values itself.
    const Json kept = values;
    const Json defaults = customizeRememberedDefaults(m_base, values);
    // The write works on a copy. m_account takes the new config only after success, so a later
    // save does not build on defaults that were not stored.
    ConnectedAccount account = m_account;
    account.config = customizeAccountConfig(m_account.config, defaults);
    SaveAccount saveAccount = m_saveAccount;
    if (!saveAccount && m_accountOperations) {
        // The shared pointer is captured by the function, and the function lives in this
        // coroutine, so the operations object stays alive for the whole wait even if its owner
        // lets go of it.
        const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_accountOperations);
        if (operations)
            saveAccount = [operations](ConnectedAccount a) { return operations->save(std::move(a)); };
    }
    // The model can be destroyed during the await. self tells afterwards whether its members may
    // still be touched.
    QPointer<CustomizeSheetModel> self(this);
    QString failure;
    m_saving = true;
    m_saveError.clear();
    Q_EMIT saveErrorChanged();
    if (!saveAccount) {
        failure = QStringLiteral("the accounts cannot be written here");
    } else {
        try {
            co_await saveAccount(account);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!self)
        co_return false;
    m_saving = false;
    if (failure.isEmpty()) {
        m_account = account;
        writeOverrides(std::move(values));
        Q_EMIT saveErrorChanged();
        co_return true;
    }
    writeOverrides(kept);
    m_saveError = QStringLiteral("Could not keep these as the account's defaults: ") + failure
        + QStringLiteral(". This post keeps them.");
    Q_EMIT saveErrorChanged();
    co_return false;
}

// An override with nothing in it is cleared rather than stored, so the account has no entry that
// says nothing.
void CustomizeSheetModel::writeOverrides(Json values)
{
    ComposerNotifier* composer = m_composer;
    if (!composer)
        return;
    const PostOverrides next = customizedOverrides(m_base, m_fields, std::move(values));
    if (next.isEmpty())
        composer->clearOverride(m_accountId);
    else
        composer->setOverride(m_accountId, next);
}

// Works from the override as it was at open(), not from the fields, so unsaved edits play no part.
// The fields themselves are not changed here.
void CustomizeSheetModel::reset()
{
    ComposerNotifier* composer = m_composer;
    if (!composer || m_accountId.isEmpty())
        return;
    if (const std::optional<PostOverrides> kept = customizeResetOverrides(m_base.previous))
        composer->setOverride(m_accountId, *kept);
    else
        composer->clearOverride(m_accountId);
}

void CustomizeSheetModel::toggleMedia(const QString& mediaId)
{
    if (!m_base.mediaIds.contains(mediaId))
        return;
    // remove() returns false when the id was not in the set, which makes these two lines a toggle.
    // An id the post does not carry was turned away above and cannot get in.
    if (!m_fields.media.remove(mediaId))
        m_fields.media.insert(mediaId);
    Q_EMIT fieldsChanged();
}

QString CustomizeSheetModel::heading() const
{
    return QStringLiteral("Customize for ") + m_networkName;
}

QString CustomizeSheetModel::intro() const
{
    return QStringLiteral("Changes here apply only to ") + m_networkName
        + QStringLiteral(". Everything else keeps using the main post.");
}

// Compares the fields with freshly derived ones. showMore is not compared, since unfolding the
// options is no edit.
bool customizeFieldsEdited(const CustomizeBase& base, const CustomizeFields& fields)
{
    const CustomizeFields opened = customizeFieldsOf(base);
    return sheetHoldsTyping({ opened.text, opened.title, opened.contentWarning },
               { fields.text, fields.title, fields.contentWarning })
        || opened.media != fields.media || opened.visibility != fields.visibility || opened.extra != fields.extra
        || opened.optionTexts != fields.optionTexts || opened.remember != fields.remember;
}

bool CustomizeSheetModel::holdsTyping() const
{
    return customizeFieldsEdited(m_base, m_fields);
}

// Setting the text already held emits nothing, which keeps a two-way binding with the text field
// from going round in circles. The title and content warning setters do the same.
void CustomizeSheetModel::setText(const QString& text)
{
    if (text == m_fields.text)
        return;
    m_fields.text = text;
    Q_EMIT fieldsChanged();
}

void CustomizeSheetModel::setPostTitle(const QString& title)
{
    if (title == m_fields.title)
        return;
    m_fields.title = title;
    Q_EMIT fieldsChanged();
}

void CustomizeSheetModel::setContentWarning(const QString& warning)
{
    if (warning == m_fields.contentWarning)
        return;
    m_fields.contentWarning = warning;
    Q_EMIT fieldsChanged();
}

// A title of 5 plain letters with a limit of 100 gives "5/100". Without a limit the result is
// empty.
QString CustomizeSheetModel::titleCounter() const
{
    if (!m_rules.titleLimit)
        return {};
    return QString::number(m_fields.title.size()) + u'/' + QString::number(*m_rules.titleLimit);
}

int CustomizeSheetModel::count() const
{
    // With a limit the text is counted by the network's own rules, otherwise by graphemes, so that
    // an emoji built from several code points counts as one.
    return int(m_rules.limit ? TextCounter::count(m_fields.text, m_rules) : TextCounter::graphemes(m_fields.text));
}

// -1 stands for no limit, since a plain int cannot be empty.
int CustomizeSheetModel::limit() const
{
    return m_rules.limit ? int(*m_rules.limit) : -1;
}

// Deselected attachments are listed too, with included set to false, so that they can be taken
// back. toggleMedia() changes that flag.
QVariantList CustomizeSheetModel::media() const
{
    QVariantList shown;
    if (!m_showsMedia)
        return shown;
    for (const MediaAttachment& attachment : m_composerMedia) {
        shown.append(QVariantMap { { QStringLiteral("id"), attachment.id },
            { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(attachment, 72, false)) },
            { QStringLiteral("included"), m_fields.media.contains(attachment.id) } });
    }
    return shown;
}

// 0 means the post has no visibility of its own. Visibility::unlisted is entry 1 of the table and
// so gives 2, the place of its label.
int CustomizeSheetModel::visibilityIndex() const
{
    if (!m_fields.visibility)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (visibilities[i] == *m_fields.visibility)
            return i + 1;
    }
    return 0;
}

void CustomizeSheetModel::setVisibilityIndex(int index)
{
    // Any index outside 1 to 4 means the main post's visibility, including the -1 a combo box
    // reports without a selection.
    const std::optional<Visibility> chosen
        = index >= 1 && index <= 4 ? std::optional<Visibility>(visibilities[index - 1]) : std::nullopt;
    if (chosen == m_fields.visibility)
        return;
    m_fields.visibility = chosen;
    Q_EMIT fieldsChanged();
}

QStringList CustomizeSheetModel::visibilityLabels()
{
    return { QStringLiteral("Same as the main post"), QStringLiteral("Public"), QStringLiteral("Unlisted"),
        QStringLiteral("Followers only"), QStringLiteral("Private") };
}

// The pointer leads into m_base.options and is good only until open() replaces that list. Null
// marks a key the sheet does not offer, and the option setters ignore such keys.
const PostOption* CustomizeSheetModel::offered(const QString& key) const
{
    for (const PostOption& option : m_base.options) {
        if (option.key == key)
            return &option;
    }
    return nullptr;
}

void CustomizeSheetModel::editOptions()
{
    Q_EMIT optionsChanged();
    Q_EMIT fieldsChanged();
}

// The value is stored even when it equals the baseline; customizeOptionValues() leaves it out on
// saving.
void CustomizeSheetModel::setToggle(const QString& key, bool on)
{
    const PostOption* option = offered(key);
    if (!option || option->kind != PostOptionKind::toggle)
        return;
    m_fields.extra[toStd(key)] = on;
    editOptions();
}

// Index 0 is the unset entry, so with three choices 0 to 3 are valid and 2 picks choices.at(1).
// Unset is held as null, and customizedOverrides() lets no null into the override.
void CustomizeSheetModel::setChoice(const QString& key, int index)
{
    const PostOption* option = offered(key);
    if (!option || option->kind != PostOptionKind::choice || index < 0 || index > option->choices.size())
        return;
    m_fields.extra[toStd(key)] = index == 0 ? Json() : Json(toStd(option->choices.at(index - 1).value));
    editOptions();
}

// optionTexts has entries for text and number options only, so the second test also turns away the
// other kinds.
void CustomizeSheetModel::setOptionText(const QString& key, const QString& text)
{
    const PostOption* option = offered(key);
    if (!option || !m_fields.optionTexts.contains(key))
        return;
    // The filter works on a copy. isDigit() also accepts digits of other scripts, hence the extra
    // ASCII test; "-1 2a" becomes "12", so a sign is lost as well.
    QString typed = text;
    // A number takes digits only.
    if (option->kind == PostOptionKind::number)
        typed.removeIf([](QChar c) { return !c.isDigit() || c.unicode() > 0x7f; });
    if (m_fields.optionTexts.value(key) == typed)
        return;
    m_fields.optionTexts.insert(key, typed);
    editOptions();
}

// One call both selects and deselects. The list is rebuilt from the attachments, so ids that are
// gone, generated, sound files or not included for this account fall out at the same time.
void CustomizeSheetModel::toggleOptionMedia(const QString& key, const QString& mediaId)
{
    const PostOption* option = offered(key);
    if (!option || option->kind != PostOptionKind::mediaSelection)
        return;
    QSet<QString> chosen;
    if (const std::optional<Json> own = customizeOwn(*option, m_fields.extra)) {
        // get_ref() throws on anything but a string, so this relies on coerce() giving an array of
        // strings for this kind of option.
        for (const Json& id : *own)
            chosen.insert(toQString(id.get_ref<const std::string&>()));
    }
    if (!chosen.remove(mediaId))
        chosen.insert(mediaId);
    // Kept in the order of the eligible attachments.
    Json list = Json::array();
    for (const MediaAttachment& attachment : m_composerMedia) {
        if (!attachment.extras->generated && !attachment.isAudio() && m_fields.media.contains(attachment.id)
            && chosen.contains(attachment.id))
            list.push_back(toStd(attachment.id));
    }
    m_fields.extra[toStd(key)] = list;
    editOptions();
}

void CustomizeSheetModel::flipShowMore()
{
    m_fields.showMore = !m_fields.showMore;
    Q_EMIT optionsChanged();
}

void CustomizeSheetModel::setRemember(bool on)
{
    if (on == m_fields.remember)
        return;
    m_fields.remember = on;
    editOptions();
}

QString CustomizeSheetModel::rememberTitle() const
{
    return QStringLiteral("Keep these for every ") + m_networkName + QStringLiteral(" post from this account");
}

QString CustomizeSheetModel::moreLabel() const
{
    // The number covers the options behind the fold and appears only while they are folded away,
    // as in "More options (3)".
    return m_fields.showMore ? QStringLiteral("Fewer options")
                             : QStringLiteral("More options (") + QString::number(moreOptionCount()) + u')';
}

int CustomizeSheetModel::mainOptionCount() const
{
    return int(std::count_if(m_base.options.cbegin(), m_base.options.cend(),
        [](const PostOption& o) { return o.surface == PostOptionSurface::main; }));
}

int CustomizeSheetModel::moreOptionCount() const
{
    return int(std::count_if(m_base.options.cbegin(), m_base.options.cend(),
        [](const PostOption& o) { return o.surface == PostOptionSurface::more; }));
}

QVariantList CustomizeSheetModel::mainOptions() const
{
    return optionRows(PostOptionSurface::main);
}

QVariantList CustomizeSheetModel::moreOptions() const
{
    return optionRows(PostOptionSurface::more);
}

// Rows keep the order of m_base.options.
QVariantList CustomizeSheetModel::optionRows(PostOptionSurface surface) const
{
    QVariantList rows;
    for (const PostOption& option : m_base.options) {
        if (option.surface == surface)
            rows.append(optionRow(option));
    }
    return rows;
}

// Builds the map that one option's control is drawn from. The first five keys are the same for
// each kind, and the switch adds what the kind needs.
QVariantMap CustomizeSheetModel::optionRow(const PostOption& option) const
{
    const std::optional<Json> own = customizeOwn(option, m_fields.extra);
    QVariantMap row { { QStringLiteral("key"), option.key }, { QStringLiteral("kind"), enumName(option.kind) },
        { QStringLiteral("label"), option.label }, { QStringLiteral("help"), option.help.value_or(QString()) },
        { QStringLiteral("note"), option.note.value_or(QString()) } };
    switch (option.kind) {
    case PostOptionKind::toggle: {
        // The toggle shows what will apply: without a value of its own it takes the baseline, so
        // an account default of true appears as checked.
        const std::optional<Json> shown = own ? own : customizeBaseline(m_base, option);
        row.insert(QStringLiteral("checked"), shown && shown->is_boolean() && shown->get<bool>());
        break;
    }
    case PostOptionKind::choice: {
        const std::string key = toStd(option.key);
        // The const operator[] needs the key to exist, so contains() comes first. A default that
        // coerce() rejects is treated as none, and the first entry then shows unsetLabel or "Not
        // set".
        const std::optional<Json> remembered
            = m_base.accountDefaults.contains(key) ? option.coerce(m_base.accountDefaults[key]) : std::nullopt;
        QStringList labels { remembered
                ? QStringLiteral("This account's default: ") + option.labelOf(optionText(remembered))
                : option.unsetLabel.value_or(QStringLiteral("Not set")) };
        // labels has one entry more than choices, so a match at i gives index i + 1: a value equal
        // to the second choice gives 2. A value that matches no choice leaves the index at 0.
        int index = 0;
        for (qsizetype i = 0; i < option.choices.size(); ++i) {
            labels.append(option.choices.at(i).label);
            if (own && optionText(own) == option.choices.at(i).value)
                index = int(i + 1);
        }
        row.insert(QStringLiteral("choices"), labels);
        row.insert(QStringLiteral("choiceIndex"), index);
        break;
    }
    case PostOptionKind::text:
    case PostOptionKind::number: {
        const std::string key = toStd(option.key);
        // The text is what this post says itself. The account's default goes into the placeholder,
        // so it shows as a hint and is not taken for something typed.
        row.insert(QStringLiteral("text"), m_fields.optionTexts.value(option.key));
        row.insert(QStringLiteral("placeholder"),
            m_base.accountDefaults.contains(key) ? optionText(m_base.accountDefaults[key])
                                                 : option.placeholder.value_or(QString()));
        break;
    }
    case PostOptionKind::mediaSelection: {
        QSet<QString> chosen;
        if (own) {
            for (const Json& id : *own)
                chosen.insert(toQString(id.get_ref<const std::string&>()));
        }
        QVariantList media;
        for (const MediaAttachment& attachment : m_composerMedia) {
            // The same conditions as in toggleOptionMedia(), which would drop such an id again if
            // it were offered here.
            if (attachment.extras->generated || attachment.isAudio() || !m_fields.media.contains(attachment.id))
                continue;
            media.append(QVariantMap { { QStringLiteral("id"), attachment.id },
                { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(attachment, 72, false)) },
                { QStringLiteral("chosen"), chosen.contains(attachment.id) },
                { QStringLiteral("name"), QString(option.label + QStringLiteral(": ") + mediaName(attachment)) } });
        }
        row.insert(QStringLiteral("media"), media);
        row.insert(QStringLiteral("emptyLine"),
            QString(QStringLiteral("This post has no photos or videos for ") + m_networkName + u'.'));
        break;
    }
    }
    return row;
}

QString customizeThumbnailType(const QString& fileName, const QByteArray& bytes)
{
    // The bytes say what the file is; the name speaks only when they say nothing.
    const QMimeDatabase types;
    // Only the first 16 bytes are looked at. A file whose bytes read as GIF is turned down even
    // when it is named a.png; the empty result means the picture cannot be used.
    QMimeType found = types.mimeTypeForData(bytes.left(16));
    if (found.isDefault())
        found = types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString type = found.name();
    return type == QStringLiteral("image/jpeg") || type == QStringLiteral("image/png") ? type : QString();
}

// A picture without a name, 1280 by 720 and 1,500,000 bytes long, gives "Thumbnail · 1280 x 720 ·
// 1.5 MB", with megabytes counted in millions. The size in pixels is left out when the width is
// unknown.
QString customizeThumbnailLine(const MediaAttachment& thumbnail)
{
    QStringList parts { thumbnail.fileName && !thumbnail.fileName->isEmpty() ? *thumbnail.fileName
                                                                             : QStringLiteral("Thumbnail") };
    if (thumbnail.width)
        parts.append(
            QString::number(*thumbnail.width) + QStringLiteral(" x ") + QString::number(thumbnail.height.value_or(0)));
    parts.append(QString::number(double(thumbnail.sizeBytes) / 1'000'000.0, 'f', 1) + QStringLiteral(" MB"));
    return parts.join(QStringLiteral(" · "));
}

QVariantMap CustomizeSheetModel::thumbnail() const
{
    const auto found = m_fields.extra.find("thumbnail");
    if (found == m_fields.extra.end() || !found->is_object())
        return {};
    // The stored object may not read as an attachment. An exception from that is caught, and the
    // result is the same empty map as without a thumbnail.
    try {
        const MediaAttachment picture = MediaAttachment::fromJson(*found);
        return { { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(picture, 72, false)) },
            { QStringLiteral("line"), customizeThumbnailLine(picture) } };
    } catch (const std::exception&) {
        return {};
    }
}

void CustomizeSheetModel::removeThumbnail()
{
    m_fields.extra.erase("thumbnail");
    editOptions();
}

// A URL that is not a local file is passed on as its full text, since toLocalFile() would give an
// empty string for it.
QCoro::QmlTask CustomizeSheetModel::pickThumbnail(const QUrl& file)
{
    return takeThumbnail(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

// Reads the picture, checks its type, imports it and puts it under "thumbnail" in the fields; the
// override gets it only on saving. Returns the message to show, which is empty on success and also
// when the model is gone by then.
QCoro::Task<QString> CustomizeSheetModel::takeThumbnail(QString path)
{
    QPointer<CustomizeSheetModel> self(this);
    // The local copy keeps the function and its captures alive in this coroutine while its task is
    // awaited, even if the model goes away.
    ReadFile read = m_readFile;
    if (!read && m_files) {
        QPointer<ComposerFiles> files = m_files;
        // The files object can go away before the read starts, so the lambda tests a weak pointer
        // and throws; the catch below turns that into the message. The import fallback does the
        // same.
        read = [files](QString p) -> QCoro::Task<QByteArray> {
            if (!files)
                throw std::runtime_error("the workspace is gone");
            co_return co_await files->readPicked(std::move(p));
        };
    }
    ImportBytes import = m_importBytes;
    if (!import && m_mediaImport) {
        QPointer<MediaImport> media = m_mediaImport;
        import = [media](QByteArray bytes, QString name, QString hint)
                     ->QCoro::Task<MediaAttachment> {
                         if (!media) throw std::runtime_error("the workspace is gone");
        co_return co_await media->importBytes(std::move(bytes), std::move(name), std::move(hint));
    };
}
const QString name = QFileInfo(path).fileName();
QString toast;
try {
    if (!read || !import)
        throw std::runtime_error("the media folder is not open");
    QByteArray bytes = co_await read(path);
    // The type is worked out before bytes is moved into the import, which takes it as a hint.
    const QString type = customizeThumbnailType(name, bytes);
    if (type.isEmpty())
        co_return self ? QStringLiteral("YouTube takes a JPEG or PNG thumbnail") : QString();
    const MediaAttachment picture = co_await import(std::move(bytes), name, type);
    if (!self)
        co_return QString();
    // self was tested after the last await, so the members can be used here.
    m_fields.extra["thumbnail"] = picture.toJson();
    editOptions();
} catch (const std::exception& error) {
    toast = QStringLiteral("Could not open the picture: ") + QString::fromUtf8(error.what());
}
co_return self ? toast : QString();
} // namespace pelmora

} // namespace pelmora

#include "moc_customize_sheet.cpp"
