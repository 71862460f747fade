#include "settings_screen.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/json_variant.h"
#include "state/scheduler/app_scheduler.h"
#include "state/settings_notifier.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

namespace pelmora {

namespace {

QString kindName(SettingRowKind kind)
{
    switch (kind) {
    case SettingRowKind::toggle:
        return QStringLiteral("toggle");
    case SettingRowKind::choice:
        return QStringLiteral("choice");
    case SettingRowKind::segmented:
        return QStringLiteral("segmented");
    case SettingRowKind::scale:
        return QStringLiteral("scale");
    case SettingRowKind::note:
        return QStringLiteral("note");
    case SettingRowKind::dataFolder:
        return QStringLiteral("dataFolder");
    case SettingRowKind::demoWorkspace:
        return QStringLiteral("demoWorkspace");
    case SettingRowKind::moveDevice:
        return QStringLiteral("moveDevice");
    }
    return QStringLiteral("note");
}

QVariantMap rowMap(const SettingRowSpec& row)
{
    QVariantList options;
    for (const SettingOption& option : row.options)
        options.append(QVariantMap {
            { QStringLiteral("value"), option.value },
            { QStringLiteral("label"), option.label },
            { QStringLiteral("detail"), option.detail },
        });
    return {
        { QStringLiteral("kind"), kindName(row.kind) },
        { QStringLiteral("key"), row.key },
        { QStringLiteral("title"), row.title },
        { QStringLiteral("description"), row.description },
        { QStringLiteral("options"), options },
        { QStringLiteral("stackOnCompact"), row.stackOnCompact },
        { QStringLiteral("from"), row.from },
        { QStringLiteral("to"), row.to },
        { QStringLiteral("step"), row.step },
        { QStringLiteral("resetValue"), row.resetValue },
    };
}

/// A shorter keeping time takes effect at once, not at the next hourly pass: the scheduler's retention
/// runs once the new choice is saved.
QCoro::Task<void> saveThenApplyRetention(
    QPointer<SettingsNotifier> settings, QPointer<AppScheduler> scheduler, SettingsNotifier::Change change)
{
    try {
        co_await settings->update(std::move(change));
        if (scheduler)
            co_await scheduler->applyRetention();
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not apply the new keeping time: ") + exceptionMessage(std::current_exception()));
    }
}

} // namespace

void registerSettingsScreen()
{
    AppRouter::registerScreen(
        QStringLiteral("/settings"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Settings/SettingsScreen.qml")));
}

SettingsScreenController::SettingsScreenController(QObject* parent)
    : QObject(parent)
{
    rebuild();
}

void SettingsScreenController::setState(AppState* state)
{
    if (state == m_state)
        return;
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    m_state = state;
    if (state) {
        auto follow = [this] {
            for (qsizetype i = 1; i < m_watches.size(); ++i)
                disconnect(m_watches[i]);
            m_watches.resize(1);
            if (SettingsNotifier* settings = notifier()) {
                m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, [this] {
                    ++m_revision;
                    Q_EMIT revisionChanged();
                    Q_EMIT collapsedChanged();
                }));
            }
            rebuild();
            ++m_revision;
            Q_EMIT revisionChanged();
            Q_EMIT collapsedChanged();
        };
        m_watches.append(connect(state, &AppState::servicesChanged, this, follow));
        follow();
    }
    Q_EMIT stateChanged();
}

SettingsNotifier* SettingsScreenController::notifier() const
{
    return m_state ? m_state->settings() : nullptr;
}

void SettingsScreenController::rebuild()
{
    SettingsPageFacts facts;
    facts.installedByPackageManager
        = !qEnvironmentVariable("FLATPAK_ID").isEmpty() || !qEnvironmentVariable("SNAP_NAME").isEmpty();
    if (m_state && m_state->services() && m_state->services()->storage())
        facts.dataFolder = QDir::toNativeSeparators(m_state->services()->storage()->root());
    m_sections = settingsSections(facts);
    Q_EMIT sectionsChanged();
}

QVariantList SettingsScreenController::sections() const
{
    QVariantList list;
    for (const SettingsSectionSpec& section : m_sections) {
        QVariantList rows;
        for (const SettingRowSpec& row : section.rows)
            rows.append(rowMap(row));
        list.append(QVariantMap {
            { QStringLiteral("title"), section.title },
            { QStringLiteral("icon"), section.icon },
            { QStringLiteral("description"), section.description },
            { QStringLiteral("rows"), rows },
        });
    }
    return list;
}

QStringList SettingsScreenController::titles() const
{
    QStringList list;
    for (const SettingsSectionSpec& section : m_sections)
        list.append(section.title);
    return list;
}

QStringList SettingsScreenController::collapsed() const
{
    const SettingsNotifier* settings = notifier();
    return settings ? settings->settings().collapsedSettingsSections : QStringList {};
}

bool SettingsScreenController::isCollapsed(const QString& title) const
{
    return collapsed().contains(title);
}

bool SettingsScreenController::anyCollapsed() const
{
    const QStringList list = collapsed();
    const QStringList all = titles();
    return std::any_of(all.cbegin(), all.cend(), [&](const QString& t) { return list.contains(t); });
}

bool SettingsScreenController::anyExpanded() const
{
    const QStringList list = collapsed();
    const QStringList all = titles();
    return std::any_of(all.cbegin(), all.cend(), [&](const QString& t) { return !list.contains(t); });
}

QString SettingsScreenController::currentTitle() const
{
    if (!m_current.isEmpty())
        return m_current;
    return m_sections.isEmpty() ? QString() : m_sections.first().title;
}

bool SettingsScreenController::demo() const
{
    return m_state && m_state->demo();
}

const SettingRowSpec* SettingsScreenController::rowOf(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    for (const SettingsSectionSpec& section : m_sections) {
        for (const SettingRowSpec& row : section.rows) {
            if (row.key == key && row.kind != SettingRowKind::note)
                return &row;
        }
    }
    return nullptr;
}

QVariant SettingsScreenController::valueOf(const QString& key) const
{
    const SettingsNotifier* settings = notifier();
    return settings ? settings->value(key) : QVariant();
}

bool SettingsScreenController::write(const QString& key, const QVariant& value)
{
    SettingsNotifier* settings = notifier();
    const SettingRowSpec* row = rowOf(key);
    if (!settings || !row)
        return false;
    if (row->kind == SettingRowKind::scale)
        return settings->setValue(key, snappedScale(*row, value.toDouble()));
    if (key == QLatin1String("publishedPostRetention")) {
        const std::string name = key.toStdString();
        const Json json = jsonFromVariant(value);
        try {
            if (!settings->settings().withJsonValue(name, json))
                return false;
        } catch (const JsonReadException&) {
            return false;
        }
        auto running = saveThenApplyRetention(settings, m_state->scheduler(),
            [name, json](const AppSettings& current) { return *current.withJsonValue(name, json); });
        return true;
    }
    return settings->setValue(key, value);
}

bool SettingsScreenController::reset(const QString& key)
{
    const SettingRowSpec* row = rowOf(key);
    return row && row->kind == SettingRowKind::scale && write(key, row->resetValue);
}

QString SettingsScreenController::pillOf(const QString& key) const
{
    if (key != QLatin1String("mediaHostId"))
        return {};
    const SettingsNotifier* settings = notifier();
    const std::optional<QString> host = settings ? settings->settings().mediaHostId : std::nullopt;
    return host ? *host + QStringLiteral(" \u00B7 ready") : QStringLiteral("Not set up");
}

void SettingsScreenController::setDemo(bool on)
{
    if (m_state && on != m_state->demo())
        m_state->setDemo(on);
}

void SettingsScreenController::copyDataFolder() const
{
    if (!m_state || !m_state->services() || !m_state->services()->storage())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QDir::toNativeSeparators(m_state->services()->storage()->root()));
}

void SettingsScreenController::setCollapsed(const QStringList& titles, bool collapse)
{
    SettingsNotifier* settings = notifier();
    if (!settings)
        return;
    const QStringList next = collapsedAfter(settings->settings().collapsedSettingsSections, titles, collapse);
    settings->setValue(QStringLiteral("collapsedSettingsSections"), next);
}

void SettingsScreenController::toggle(const QString& title)
{
    setCollapsed({ title }, !isCollapsed(title));
}

void SettingsScreenController::collapseAll()
{
    setCollapsed(titles(), true);
}

void SettingsScreenController::expandAll()
{
    setCollapsed(titles(), false);
}

void SettingsScreenController::jumpTo(const QString& title)
{
    if (!titles().contains(title))
        return;
    if (isCollapsed(title))
        setCollapsed({ title }, false);
    m_current = title;
    m_jumpTarget = title;
    Q_EMIT currentTitleChanged();
}

void SettingsScreenController::endJump(const QString& title)
{
    if (m_jumpTarget != title)
        return;
    m_jumpTarget.clear();
    Q_EMIT currentTitleChanged();
}

void SettingsScreenController::updateCurrent(
    const QVariantList& tops, double offset, double viewportHeight, double maxOffset)
{
    if (!m_jumpTarget.isEmpty())
        return;
    QList<std::optional<double>> read;
    for (const QVariant& top : tops)
        read.append(top.isValid() && !top.isNull() ? std::optional<double>(top.toDouble()) : std::nullopt);
    const QString next = currentSectionTitle(titles(), read, offset, viewportHeight, maxOffset);
    if (next.isEmpty() || next == currentTitle())
        return;
    m_current = next;
    Q_EMIT currentTitleChanged();
}

} // namespace pelmora
