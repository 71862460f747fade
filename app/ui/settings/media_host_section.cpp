#include "media_host_section.h"

#include "media_hosts/media_host.h"
#include "state/media_host_config.h"
#include "state/media_host_rebuild.h"
#include "state/media_host_setup/media_host_setup.h"
#include "state/refresh_tick.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "state/time_formatting.h"
#include "util/exceptions.h"

#include <exception>

namespace pelmora {

namespace {

const std::optional<QString>& storedHostId(const AppSettings& settings, MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? settings.mediaHostId : settings.fallbackMediaHostId;
}

const MediaHostConfig& storedHostConfig(const AppSettings& settings, MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? settings.mediaHostConfig : settings.fallbackMediaHostConfig;
}

MediaHostPill readyPill(const MediaHostDescriptor& descriptor)
{
    return { mediaHostShortName(descriptor.label) + QStringLiteral(" \u00B7 ready"), QStringLiteral("success"),
        QStringLiteral("check") };
}

/// The current record with the media-host fields of `from`: what the keychain step decided, laid over
/// whatever else changed meanwhile.
AppSettings withMediaHostsOf(AppSettings current, const AppSettings& from)
{
    current.mediaHostId = from.mediaHostId;
    current.mediaHostConfig = from.mediaHostConfig;
    current.fallbackMediaHostId = from.fallbackMediaHostId;
    current.fallbackMediaHostConfig = from.fallbackMediaHostConfig;
    return current;
}

/// The workspace builds its host afresh and the views that show the host state work it out again.
QCoro::Task<void> settleHosts(MediaHostRebuild rebuild, QPointer<RefreshTick> tick)
{
    co_await rebuild();
    if (tick)
        tick->bump();
}

} // namespace

QString mediaHostShortName(const QString& label)
{
    const qsizetype cut = label.indexOf(QStringLiteral(" ("));
    return cut < 0 ? label : label.left(cut);
}

QVariantMap MediaHostPill::toMap() const
{
    return { { QStringLiteral("label"), label }, { QStringLiteral("tone"), tone }, { QStringLiteral("icon"), icon } };
}

QList<MediaHostPill> mediaHostKindPills(const MediaHostDescriptor& descriptor)
{
    QList<MediaHostPill> pills;
    if (descriptor.temporary)
        pills.append({ QStringLiteral("Temporary links"), QStringLiteral("info") });
    if (!descriptor.needsAccount)
        pills.append({ QStringLiteral("No account"), QStringLiteral("success") });
    if (descriptor.thirdParty)
        pills.append({ QStringLiteral("Third party"), QStringLiteral("warning") });
    if (descriptor.maxBytes)
        pills.append({ QStringLiteral("Up to ") + SettingsOperations::formatBytes(*descriptor.maxBytes) });
    return pills;
}

std::optional<MediaHostDescriptor> storedMediaHost(const AppSettings& settings, MediaHostSlot slot)
{
    const std::optional<QString>& id = storedHostId(settings, slot);
    return id ? mediaHostRegistry().descriptor(*id) : std::nullopt;
}

MediaHostPill mainHostPill(const AppSettings& settings)
{
    const auto descriptor = storedMediaHost(settings, MediaHostSlot::main);
    return descriptor ? readyPill(*descriptor) : MediaHostPill { QStringLiteral("Not set up") };
}

MediaHostPill fallbackHostPill(const AppSettings& settings)
{
    const auto descriptor = storedMediaHost(settings, MediaHostSlot::fallback);
    return descriptor ? readyPill(*descriptor) : MediaHostPill { QStringLiteral("None") };
}

MediaHostConfig enteredMediaHostValues(const MediaHostDescriptor& descriptor, const QHash<QString, QString>& texts)
{
    MediaHostConfig values;
    for (const MediaHostField& field : descriptor.fields) {
        const QString text = texts.value(field.key).trimmed();
        if (!text.isEmpty())
            values.insert(field.key, text);
    }
    return values;
}

// ---- The section ----

MediaHostSectionController::MediaHostSectionController(QObject* parent)
    : QObject(parent)
{ }

void MediaHostSectionController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        follow();
}

void MediaHostSectionController::setOperations(MediaHostSetup* operations)
{
    if (holdStore(m_operations, operations))
        follow();
}

void MediaHostSectionController::follow()
{
    m_watches.drop();
    if (m_settings)
        m_watches.add(
            connect(m_settings, &SettingsNotifier::settingsChanged, this, &MediaHostSectionController::changed));
    if (m_operations)
        m_watches.add(
            connect(m_operations, &MediaHostSetup::problemChanged, this, &MediaHostSectionController::changed));
    Q_EMIT changed();
}

const AppSettings* MediaHostSectionController::settings() const
{
    return m_settings ? &m_settings->settings() : nullptr;
}

QVariantMap MediaHostSectionController::mainPill() const
{
    const AppSettings* s = settings();
    return (s ? mainHostPill(*s) : MediaHostPill { QStringLiteral("Not set up") }).toMap();
}

bool MediaHostSectionController::mainSet() const
{
    const AppSettings* s = settings();
    return s && storedMediaHost(*s, MediaHostSlot::main);
}

QString MediaHostSectionController::mainKind() const
{
    const AppSettings* s = settings();
    return s && mainSet() ? *s->mediaHostId : QString();
}

QString MediaHostSectionController::fallbackDescription() const
{
    const AppSettings* s = settings();
    const auto main = s ? storedMediaHost(*s, MediaHostSlot::main) : std::nullopt;
    if (!main)
        return {};
    return QStringLiteral("If ") + mediaHostShortName(main->label)
        + QStringLiteral(" can't store a file (for example because its server is down), PELMORA tries this host "
                         "instead, so the post still goes out. Choose one from a different provider: Litterbox and "
                         "Catbox are run by the same people.");
}

QVariantMap MediaHostSectionController::fallbackPill() const
{
    const AppSettings* s = settings();
    return (s ? fallbackHostPill(*s) : MediaHostPill { QStringLiteral("None") }).toMap();
}

QString MediaHostSectionController::fallbackNotice() const
{
    const AppSettings* s = settings();
    const MediaHostSetup* operations = m_operations;
    const std::optional<MediaHostProblem> problem = operations ? operations->problem() : std::nullopt;
    if (!s || !operations || !mainSet() || !s->fallbackMediaHostId || !problem)
        return {};
    const MediaHostProblem& notice = *problem;
    const TimeFormatting formatting = TimeFormatting::from(*s, platformPrefers24HourClock());
    return QStringLiteral("The fallback stepped in at ") + formatting.clock(notice.at) + QStringLiteral(". ")
        + notice.message;
}

bool MediaHostSectionController::fallbackEditorShown() const
{
    const AppSettings* s = settings();
    return mainSet() && (s->fallbackMediaHostId || m_addingFallback);
}

QString MediaHostSectionController::fallbackEditorKey() const
{
    return QStringLiteral("fallback-") + mainKind();
}

void MediaHostSectionController::addFallback()
{
    if (m_addingFallback)
        return;
    m_addingFallback = true;
    Q_EMIT changed();
}

// ---- One editor ----

MediaHostEditorController::MediaHostEditorController(QObject* parent)
    : QObject(parent)
{ }

// A new workspace has its own hosts: the form starts again from what it stores.
void MediaHostEditorController::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    watchSettings();
    Q_EMIT stateChanged();
    if (m_complete)
        (void)loadTask();
}

void MediaHostEditorController::setOperations(MediaHostSetup* operations)
{
    if (!holdStore(m_operations, operations))
        return;
    Q_EMIT stateChanged();
    if (m_complete)
        (void)loadTask();
}

void MediaHostEditorController::setRefreshTick(RefreshTick* refreshTick)
{
    if (holdStore(m_refreshTick, refreshTick))
        Q_EMIT stateChanged();
}

void MediaHostEditorController::watchSettings()
{
    disconnect(m_settingsWatch);
    const auto follow = [this] {
        const QStringList offered = offeredKinds();
        if (offered != m_offered) {
            m_offered = offered;
            Q_EMIT kindsChanged();
        }
        Q_EMIT storedChanged();
    };
    if (m_settings)
        m_settingsWatch = connect(m_settings, &SettingsNotifier::settingsChanged, this, follow);
    follow();
}

QString MediaHostEditorController::slotName() const
{
    return m_slot == MediaHostSlot::main ? QStringLiteral("main") : QStringLiteral("fallback");
}

void MediaHostEditorController::setSlotName(const QString& name)
{
    setSlot(name == QLatin1String("fallback") ? MediaHostSlot::fallback : MediaHostSlot::main);
}

void MediaHostEditorController::setSlot(MediaHostSlot slot)
{
    if (m_slot == slot)
        return;
    m_slot = slot;
    watchSettings();
    Q_EMIT stateChanged();
    if (m_complete)
        (void)loadTask();
}

void MediaHostEditorController::componentComplete()
{
    m_complete = true;
    (void)loadTask();
}

QStringList MediaHostEditorController::offeredKinds() const
{
    QList<MediaHostDescriptor> offered;
    if (m_slot == MediaHostSlot::main) {
        offered = mediaHostOptions();
    } else {
        const AppSettings* s = m_settings ? &m_settings->settings() : nullptr;
        offered = fallbackOptions(s && s->mediaHostId ? *s->mediaHostId : QString());
    }
    QStringList ids;
    for (const auto& descriptor : offered)
        ids.append(descriptor.id);
    return ids;
}

QVariantList MediaHostEditorController::kinds() const
{
    QVariantList out;
    for (const QString& id : offeredKinds()) {
        const auto descriptor = mediaHostRegistry().descriptor(id);
        QVariantList pills;
        for (const MediaHostPill& pill : mediaHostKindPills(*descriptor))
            pills.append(pill.toMap());
        out.append(QVariantMap {
            { QStringLiteral("id"), id },
            { QStringLiteral("label"), descriptor->label },
            { QStringLiteral("description"), descriptor->description },
            { QStringLiteral("pills"), pills },
        });
    }
    return out;
}

std::optional<MediaHostDescriptor> MediaHostEditorController::chosenDescriptor() const
{
    return m_chosen ? mediaHostRegistry().descriptor(*m_chosen) : std::nullopt;
}

bool MediaHostEditorController::outsideService() const
{
    const auto descriptor = chosenDescriptor();
    return descriptor && descriptor->thirdParty;
}

QVariantList MediaHostEditorController::fields() const
{
    QVariantList out;
    const auto descriptor = chosenDescriptor();
    if (!descriptor)
        return out;
    for (const MediaHostField& field : descriptor->fields) {
        out.append(QVariantMap {
            { QStringLiteral("key"), field.key },
            { QStringLiteral("label"), field.required ? field.label : field.label + QStringLiteral(" (optional)") },
            { QStringLiteral("secret"), field.secret },
            { QStringLiteral("required"), field.required },
            { QStringLiteral("help"), field.help.value_or(QString()) },
            { QStringLiteral("example"), field.example.value_or(QString()) },
            { QStringLiteral("text"), m_texts.value(field.key) },
        });
    }
    return out;
}

bool MediaHostEditorController::hasStored() const
{
    return m_settings && storedHostId(m_settings->settings(), m_slot).has_value();
}

QString MediaHostEditorController::saveLabel() const
{
    return m_slot == MediaHostSlot::main ? QStringLiteral("Save") : QStringLiteral("Save fallback");
}

QString MediaHostEditorController::removeLabel() const
{
    return m_slot == MediaHostSlot::main ? QStringLiteral("Remove") : QStringLiteral("Remove fallback");
}

MediaHostConfig MediaHostEditorController::enteredValues() const
{
    const auto descriptor = chosenDescriptor();
    return descriptor ? enteredMediaHostValues(*descriptor, m_texts) : MediaHostConfig {};
}

void MediaHostEditorController::fillForm(
    const std::optional<MediaHostDescriptor>& descriptor, const MediaHostConfig& values)
{
    m_texts.clear();
    if (descriptor)
        for (const MediaHostField& field : descriptor->fields)
            m_texts.insert(field.key, values.value(field.key).value_or(QString()));
    if (!m_revealed.isEmpty()) {
        m_revealed.clear();
        Q_EMIT revealedChanged();
    }
}

void MediaHostEditorController::choose(const QString& kindId)
{
    const auto descriptor = mediaHostRegistry().descriptor(kindId);
    if (!descriptor || !offeredKinds().contains(kindId))
        return;
    m_chosen = kindId;
    // The stored kind comes back with its plain fields; its secrets stay in the keychain until loaded.
    MediaHostConfig values;
    if (m_settings) {
        const AppSettings& s = m_settings->settings();
        if (storedHostId(s, m_slot) == kindId)
            values = storedHostConfig(s, m_slot);
    }
    MediaHostConfig plain;
    for (const MediaHostField& field : descriptor->fields)
        if (!field.secret)
            if (const auto value = values.value(field.key))
                plain.insert(field.key, *value);
    fillForm(descriptor, plain);
    setStatus(std::nullopt, false);
    Q_EMIT formChanged();
}

void MediaHostEditorController::setText(const QString& key, const QString& text)
{
    if (m_texts.contains(key))
        m_texts.insert(key, text);
}

void MediaHostEditorController::toggleReveal(const QString& key)
{
    if (m_revealed.contains(key))
        m_revealed.remove(key);
    else
        m_revealed.insert(key);
    Q_EMIT revealedChanged();
}

void MediaHostEditorController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void MediaHostEditorController::setStatus(std::optional<QString> message, bool success)
{
    m_status = std::move(message);
    m_statusSuccess = m_status && success;
    Q_EMIT statusChanged();
}

QCoro::Task<void> MediaHostEditorController::loadTask()
{
    QPointer<MediaHostEditorController> self(this);
    const int load = ++m_loads;
    const QPointer<MediaHostSetup> operations = m_operations;
    if (!operations || !m_settings)
        co_return;
    if (m_loaded) {
        m_loaded = false;
        Q_EMIT formChanged();
    }
    const AppSettings settings = m_settings->settings();
    const MediaHostSlot slot = m_slot;
    MediaHostConfig values;
    try {
        QCoro::Task<MediaHostConfig> reading = operations->storedValues(settings, slot);
        values = co_await reading;
    } catch (...) {
        // The keychain did not answer: the plain fields still come back, the secrets stay empty.
        values = storedHostConfig(settings, slot);
    }
    if (!self || self->m_loads != load)
        co_return;
    m_chosen = storedHostId(settings, slot);
    fillForm(chosenDescriptor(), values);
    m_loaded = true;
    Q_EMIT formChanged();
}

QCoro::Task<void> MediaHostEditorController::testTask()
{
    QPointer<MediaHostEditorController> self(this);
    const QPointer<MediaHostSetup> operations = m_operations;
    if (!operations || !m_chosen || m_busy)
        co_return;
    setBusy(true);
    setStatus(std::nullopt, false);
    const QString id = *m_chosen;
    const MediaHostConfig values = enteredValues();
    std::optional<QString> failure;
    QString success;
    try {
        QCoro::Task<QString> verifying = operations->verify(id, values);
        success = co_await verifying;
    } catch (const MediaHostException& e) {
        failure = e.message();
    } catch (...) {
        failure = exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        setStatus(failure, false);
    else
        setStatus(success, true);
    setBusy(false);
}

QCoro::Task<void> MediaHostEditorController::saveTask()
{
    QPointer<MediaHostEditorController> self(this);
    QPointer<RefreshTick> tick = m_refreshTick;
    const QPointer<MediaHostSetup> operations = m_operations;
    const auto descriptor = chosenDescriptor();
    if (!operations || !m_settings || !descriptor || m_busy)
        co_return;
    const MediaHostRebuild rebuild = operations->rebuild();
    const MediaHostConfig values = enteredValues();
    const QStringList missing = mediaHostRegistry().missingFields(descriptor->id, values);
    if (!missing.isEmpty()) {
        setStatus(QStringLiteral("Fill in ") + missing.join(QStringLiteral(", ")), false);
        co_return;
    }
    setBusy(true);
    setStatus(std::nullopt, false);
    QPointer<SettingsNotifier> notifier = m_settings;
    const MediaHostSlot slot = m_slot;
    std::optional<QString> failure;
    try {
        const AppSettings record = notifier->settings();
        const QString id = descriptor->id;
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace went away."));
        QCoro::Task<AppSettings> storing = operations->store(record, id, values, slot);
        const AppSettings stored = co_await storing;
        if (notifier) {
            const SettingsNotifier::Change change
                = [stored](const AppSettings& current) { return withMediaHostsOf(current, stored); };
            co_await notifier->update(change);
        }
        co_await settleHosts(rebuild, tick);
    } catch (...) {
        failure = QStringLiteral("Could not save: ") + exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure)
        setStatus(failure, false);
    else
        setStatus(QStringLiteral("Saved"), true);
}

QCoro::Task<void> MediaHostEditorController::removeTask()
{
    QPointer<MediaHostEditorController> self(this);
    QPointer<RefreshTick> tick = m_refreshTick;
    const QPointer<MediaHostSetup> operations = m_operations;
    if (!operations || !hasStored() || m_busy)
        co_return;
    const MediaHostRebuild rebuild = operations->rebuild();
    setBusy(true);
    QPointer<SettingsNotifier> notifier = m_settings;
    const MediaHostSlot slot = m_slot;
    const AppSettings before = notifier->settings();
    const std::optional<MediaHostDescriptor> promoted
        = slot == MediaHostSlot::main ? storedMediaHost(before, MediaHostSlot::fallback) : std::nullopt;
    std::optional<QString> failure;
    try {
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace went away."));
        QCoro::Task<AppSettings> clearing = operations->clear(before, slot);
        const AppSettings cleared = co_await clearing;
        if (notifier) {
            const SettingsNotifier::Change change
                = [cleared](const AppSettings& current) { return withMediaHostsOf(current, cleared); };
            co_await notifier->update(change);
        }
        co_await settleHosts(rebuild, tick);
    } catch (...) {
        failure = QStringLiteral("Could not remove: ") + exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure) {
        setStatus(failure, false);
        co_return;
    }
    co_await loadTask();
    if (!self)
        co_return;
    if (promoted)
        setStatus(QStringLiteral("Removed. ") + mediaHostShortName(promoted->label)
                + QStringLiteral(", the fallback, is now the main host."),
            true);
    else
        setStatus(std::nullopt, false);
}

SettingsNotifier* MediaHostSectionController::settingsNotifier() const
{
    return m_settings;
}

MediaHostSetup* MediaHostSectionController::operations() const
{
    return m_operations;
}

SettingsNotifier* MediaHostEditorController::settings() const
{
    return m_settings;
}

MediaHostSetup* MediaHostEditorController::operations() const
{
    return m_operations;
}

RefreshTick* MediaHostEditorController::refreshTick() const
{
    return m_refreshTick;
}

} // namespace pelmora

#include "moc_media_host_section.cpp"
