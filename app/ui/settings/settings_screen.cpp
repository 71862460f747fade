/*
 * Backs the settings page: it builds the sections and their rows, answers what value a row has,
 * and carries out the rows' actions. Setting a different settings, composer or operations object
 * runs rewire(), which reconnects, rebuilds the sections and starts measuring the media again. The
 * built sections are shared state: row lookups, collapse checks and jumps all go by the keys and
 * titles found there. Values are read from the settings store on demand, with a revision counter
 * announcing changes. Longer work runs in coroutines that hold guarded pointers, because the
 * controller or the workspace can be destroyed while they are suspended.
 */
#include "settings_screen.h"

#include "appearance_rows.h"
#include "color_choice.h"
#include "data_privacy.h"
#include "media_host_section.h"
#include "platform/platform_facts.h"
#include "platform/storage_maintenance.h"
#include "platform/update_check.h"
#include "platform/video_compositor.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "text_card_font_row.h"
#include "theme/pm_colors.h"
#include "ui/compose/text_card_panels.h"
#include "ui/frame_effects/backdrop_picture.h"
#include "util/enum_names.h"

#include "platform/debug_console.h"
#include "state/app_router.h"
#include "state/delete_everything.h"
#include "state/json_variant.h"
#include "state/refresh_tick.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace pelmora {

namespace {

// Gives the text form of a kind that rowMap() puts under "kind". There is no default label, so a
// compiler that checks enum switches can report a kind added without a name; a value outside the
// enum ends as "note".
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
    case SettingRowKind::accent:
        return QStringLiteral("accent");
    case SettingRowKind::navigationColor:
        return QStringLiteral("navigationColor");
    case SettingRowKind::seeThrough:
        return QStringLiteral("seeThrough");
    case SettingRowKind::background:
        return QStringLiteral("background");
    case SettingRowKind::mediaSize:
        return QStringLiteral("mediaSize");
    case SettingRowKind::exportPosts:
        return QStringLiteral("exportPosts");
    case SettingRowKind::deleteEverything:
        return QStringLiteral("deleteEverything");
    case SettingRowKind::moveDevice:
        return QStringLiteral("moveDevice");
    case SettingRowKind::mediaHosts:
        return QStringLiteral("mediaHosts");
    case SettingRowKind::publishingOrder:
        return QStringLiteral("publishingOrder");
    case SettingRowKind::networkChips:
        return QStringLiteral("networkChips");
    case SettingRowKind::notificationAccess:
        return QStringLiteral("notificationAccess");
    case SettingRowKind::updateRows:
        return QStringLiteral("updateRows");
    case SettingRowKind::syncRows:
        return QStringLiteral("syncRows");
    case SettingRowKind::about:
        return QStringLiteral("about");
    case SettingRowKind::cardDesigner:
        return QStringLiteral("cardDesigner");
    case SettingRowKind::fontDownloads:
        return QStringLiteral("fontDownloads");
    case SettingRowKind::captionStyle:
        return QStringLiteral("captionStyle");
    case SettingRowKind::cardCustomFont:
        return QStringLiteral("cardCustomFont");
    case SettingRowKind::browserExtension:
        return QStringLiteral("browserExtension");
    }
    return QStringLiteral("note");
}

// Flattens a row into a map so that it can travel as a QVariant. rowShown() and rowEnabled() later
// read the "onlyWhile" and "enabledWhile" entries back by these exact strings, so a renamed key
// must change in both places.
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
        { QStringLiteral("onlyWhileKey"), row.onlyWhileKey },
        { QStringLiteral("onlyWhileValue"), row.onlyWhileValue },
        { QStringLiteral("enabledWhileKey"), row.enabledWhileKey },
        { QStringLiteral("enabledWhileListed"), row.enabledWhileListed },
    };
}

/// A shorter keeping time takes effect at once, not at the next hourly pass: the scheduler's retention
/// runs once the new choice is saved.
QCoro::Task<void> saveThenApplyRetention(
    QPointer<SettingsNotifier> settings, QPointer<SettingsOperations> operations, SettingsNotifier::Change change)
{
    // The save is awaited first, because retention run any earlier would still work with the old
    // choice. The operations are checked after that wait, as the workspace may have gone
    // meanwhile. If the save throws, retention is skipped and the failure is only logged, since
    // the caller has already returned.
    try {
        co_await settings->update(std::move(change));
        if (operations)
            co_await operations->applyRetention();
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not apply the new keeping time: ") + exceptionMessage(std::current_exception()));
    }
}

QColor qcolor(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}

// Drops the colour's own alpha and sets it to full: 0x80336699 is masked to 0x336699 and becomes
// 0xFF336699. Colours stored from the dialogs and those given to the previews both pass through
// here, so a preview judges the same value that would be saved.
std::uint32_t opaqueArgb(const QColor& colour)
{
    return 0xFF000000u | (colour.rgba() & 0xFFFFFFu);
}

// The accent choice and the custom colour are both passed on, so the palette functions decide
// between them. The stored number is narrowed to 32 bits, which is enough for an ARGB value.
PmColors paletteOf(const AppSettings& settings, bool dark)
{
    std::optional<std::uint32_t> custom;
    if (settings.customAccentColor)
        custom = static_cast<std::uint32_t>(*settings.customAccentColor);
    return dark ? PmColors::dark(settings.accent, custom) : PmColors::light(settings.accent, custom);
}

// Shared by the navigation and tint previews, so both hand out the same set of keys.
QVariantMap previewMap(const ChromePreview& preview)
{
    return {
        { QStringLiteral("background"), qcolor(preview.background) },
        { QStringLiteral("label"), qcolor(preview.label) },
        { QStringLiteral("muted"), qcolor(preview.muted) },
        { QStringLiteral("pill"), qcolor(preview.pill) },
        { QStringLiteral("pillText"), qcolor(preview.pillText) },
        { QStringLiteral("adjusted"), preview.adjusted },
    };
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
    // Builds the sections before any store is set, so titles() and sections() have content from
    // the start. They then come from withoutAdapters() and carry no data folder.
    rebuild();
}

void SettingsScreenController::setSettings(SettingsNotifier* settings)
{
    // Setting the same object again must stop here: rewire() would throw away the measured media
    // size and start measuring anew.
    if (settings == m_settings)
        return;
    m_settings = settings;
    rewire();
}

void SettingsScreenController::setComposer(ComposerNotifier* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    rewire();
}

void SettingsScreenController::setOperations(SettingsOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    rewire();
}

// Runs after any of the three stores is replaced. Old connections are cut first, since a replaced
// settings store that lives on would otherwise keep refreshing this page.
void SettingsScreenController::rewire()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (SettingsNotifier* settings = notifier()) {
        m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, [this] {
            refreshSwatches();
            // The counter changes with every settings change, so a reader can tell that values
            // fetched earlier through valueOf() may be out of date.
            ++m_revision;
            Q_EMIT revisionChanged();
            Q_EMIT collapsedChanged();
        }));
    }
    rebuild();
    refreshSwatches();
    // The size is cleared before the measuring starts. A QCoro task begins to run as soon as it is
    // called and may finish at once, so clearing afterwards could wipe out a fresh result.
    m_mediaBytes.reset();
    Q_EMIT mediaSizeChanged();
    auto measuring = measureMedia();
    auto asking = askVideoCopies();
    ++m_revision;
    Q_EMIT revisionChanged();
    Q_EMIT collapsedChanged();
    Q_EMIT storesChanged();
}

SettingsNotifier* SettingsScreenController::notifier() const
{
    return m_settings;
}

// Collects what this device and workspace offer and lets settingsSections() decide which rows
// result. m_sections is replaced as a whole, so pointers obtained from rowOf() must not be kept
// across a call to this.
void SettingsScreenController::rebuild()
{
    SettingsPageFacts facts;
    facts.cardFontFaces = cardFontFaces();
    facts.installedByPackageManager = installedByPackageManager();
    facts.browserBridge = m_operations && m_operations->browserBridge();
    if (const QString folder = m_operations ? m_operations->dataFolder() : QString(); !folder.isEmpty())
        facts.dataFolder = QDir::toNativeSeparators(folder);
    // Without operations there are no adapters to ask, so the feature set comes from the static
    // fallback. Both branches take the latest known answer about video copies, which
    // askVideoCopies() may correct later.
    facts.built = m_operations ? m_operations->builtFeatures(m_videoCopies)
                               : SettingsOperations::withoutAdapters(m_videoCopies);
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

// Goes by the titles on the page, not by the stored list, which may name sections that are not
// shown. With sections A and B and a stored list of only C, nothing counts as collapsed; with A
// and C stored, this and anyExpanded() are both true.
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

// Until a jump or a scroll has picked a section, the first one counts as current.
QString SettingsScreenController::currentTitle() const
{
    if (!m_current.isEmpty())
        return m_current;
    return m_sections.isEmpty() ? QString() : m_sections.first().title;
}

bool SettingsScreenController::demo() const
{
    return m_operations && m_operations->demo();
}

// Returns a pointer into m_sections, valid only until the next rebuild(). A note is passed over
// even when it carries the key, and the search goes on, so a later row with the same key is still
// found.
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
    // While a custom font is the cards' font, no built-in font is chosen.
    if (settings && key == QLatin1String("textCardFont") && storedCardFont(settings->settings()).customFont)
        return QVariant::fromValue(nullptr);
    return settings ? settings->value(key) : QVariant();
}

// Sends a value along the path its key needs: snapped sliders, the navigation style, the keeping
// time, the card font, or a plain write. False means that nothing was handed over. For the keys
// saved through a task, true does not mean that the save is finished.
bool SettingsScreenController::write(const QString& key, const QVariant& value)
{
    SettingsNotifier* settings = notifier();
    const SettingRowSpec* row = rowOf(key);
    if (!settings)
        return false;
    // Sliders are tried before the row check, so a slider known to sliderSetting() can be written
    // even when no row on the page has its key. The value is snapped to the slider's steps before
    // it is stored.
    if (const std::optional<SettingRowSpec> slider = sliderSetting(key))
        return settings->setValue(key, snappedScale(*slider, value.toDouble()));
    if (!row)
        return false;
    // Choosing "custom" without a stored colour writes nothing and returns false. The
    // "navigationStyle" mode travels through the dialog to answerColor(), which sets the style
    // together with the colour.
    if (key == QLatin1String("navigationChrome") && value.toString() == QLatin1String("custom")
        && !settings->settings().navigationChromeColor) {
        // The style needs a colour first: the dialog's answer writes both at once.
        Q_EMIT colorDialogWanted(QStringLiteral("navigationStyle"));
        return false;
    }
    if (key == QLatin1String("publishedPostRetention")) {
        const std::string name = key.toStdString();
        const Json json = jsonFromVariant(value);
        // A trial run on the current settings, so a value that does not fit is refused here with
        // false. Inside the coroutine the same failure would reach only the log, and the function
        // below dereferences the result without a check.
        try {
            if (!settings->settings().withJsonValue(name, json))
                return false;
        } catch (const JsonReadException&) {
            return false;
        }
        auto running = saveThenApplyRetention(settings, m_operations,
            [name, json](const AppSettings& current) { return *current.withJsonValue(name, json); });
        return true;
    }
    if (key == QLatin1String("textCardFont")) {
        // A built-in font takes the place of a custom one.
        const auto font = enumFromName<TextCardFont>(value.toString());
        if (!font)
            return false;
        // The empty second part of the FontChoice stands for "no custom font", so the built-in and
        // the custom choice change in one write.
        auto saving = settings->update([font](const AppSettings& current) {
            return withCardFont(current, FontChoice { *font, std::nullopt });
        });
        return true;
    }
    return settings->setValue(key, value);
}

bool SettingsScreenController::reset(const QString& key)
{
    const SettingRowSpec* row = rowOf(key);
    // Only scale rows have a value to return to. It goes through write(), so it is snapped like a
    // value from the slider.
    return row && row->kind == SettingRowKind::scale && write(key, row->resetValue);
}

QString SettingsScreenController::pillOf(const QString& key) const
{
    // Only the media host row has a pill; any other key gets an empty text.
    if (key != QLatin1String("mediaHostId"))
        return {};
    const SettingsNotifier* settings = notifier();
    return settings ? mainHostPill(settings->settings()).label : QStringLiteral("Not set up");
}

// Only passes the request on, and only when it differs from the present state. demo() keeps its
// answer until the operations themselves say otherwise.
void SettingsScreenController::setDemo(bool on)
{
    if (on != demo())
        Q_EMIT demoAsked(on);
}

void SettingsScreenController::copyDataFolder() const
{
    const QString folder = m_operations ? m_operations->dataFolder() : QString();
    if (folder.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QDir::toNativeSeparators(folder));
}

// Starts from the stored list and writes the result once, however many titles are given, so
// collapsing or expanding the whole page is a single settings change.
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

// A section that the parameters name but this page does not have gives an empty string, which lets
// the caller leave the page where it is.
QString SettingsScreenController::sectionToOpen(const QVariantMap& parameters) const
{
    const QString title = settingsSectionOf(parameters);
    return titles().contains(title) ? title : QString();
}

// Opens the section if it is collapsed, marks it as current at once and sets it as the jump
// target. While a target is set, updateCurrent() does nothing, so sections passed on the way do
// not become current. endJump() has to follow, or scrolling would never move the mark again.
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
    // Only the latest jump can be ended: after a jump to A and then one to B, the end of A is
    // ignored and B stays the target until its own end arrives.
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
    // A position that is missing stays in the list as an empty entry. Leaving it out would shift
    // those after it, and the positions would no longer line up with titles().
    QList<std::optional<double>> read;
    for (const QVariant& top : tops)
        read.append(top.isValid() && !top.isNull() ? std::optional<double>(top.toDouble()) : std::nullopt);
    const QString next = currentSectionTitle(titles(), read, offset, viewportHeight, maxOffset);
    // An empty answer keeps the present section, and an unchanged one emits nothing, which matters
    // because scrolling may call this very often.
    if (next.isEmpty() || next == currentTitle())
        return;
    m_current = next;
    Q_EMIT currentTitleChanged();
}

bool SettingsScreenController::rowShown(const QVariantMap& row) const
{
    const QString key = row.value(QStringLiteral("onlyWhileKey")).toString();
    // Both sides are compared as text, so a stored boolean true matches the condition "true". A
    // row without a condition is shown.
    return key.isEmpty() || valueOf(key).toString() == row.value(QStringLiteral("onlyWhileValue")).toString();
}

bool SettingsScreenController::rowEnabled(const QVariantMap& row) const
{
    const QString key = row.value(QStringLiteral("enabledWhileKey")).toString();
    if (key.isEmpty())
        return true;
    const QString listed = row.value(QStringLiteral("enabledWhileListed")).toString();
    // With a listed value the setting is read as a list: {"tiktok", "instagram"} enables a row
    // that waits for "instagram". Otherwise it is read as a boolean, and a missing settings store
    // gives false, so the row is disabled.
    return listed.isEmpty() ? valueOf(key).toBool() : valueOf(key).toStringList().contains(listed);
}

QVariantList SettingsScreenController::accentSwatchesFor(bool dark) const
{
    const SettingsNotifier* settings = notifier();
    QVariantList list;
    if (!settings)
        return list;
    for (const AccentSwatch& swatch : pelmora::accentSwatches(settings->settings(), dark))
        list.append(QVariantMap {
            { QStringLiteral("value"), swatch.value },
            { QStringLiteral("label"), swatch.label },
            { QStringLiteral("color"), qcolor(swatch.colour) },
            { QStringLiteral("selected"), swatch.selected },
        });
    return list;
}

QVariant SettingsScreenController::customAccentColor() const
{
    const SettingsNotifier* settings = notifier();
    if (!settings || !settings->settings().customAccentColor)
        return QVariant::fromValue(nullptr);
    return QVariant::fromValue(*settings->settings().customAccentColor);
}

bool SettingsScreenController::useCustomAccent(const QColor& colour)
{
    SettingsNotifier* settings = notifier();
    if (!settings || !colour.isValid())
        return false;
    const auto argb = static_cast<std::int64_t>(opaqueArgb(colour));
    // The accent choice and its colour change together, so the settings do not pass through a
    // state where "custom" is chosen while its colour is still the old one or absent.
    auto running = settings->update([argb](const AppSettings& current) {
        return current.copyWith({ .accent = AccentChoice::custom, .customAccentColor = argb });
    });
    return true;
}

bool SettingsScreenController::useNavigationColor(const QColor& colour, bool withStyle)
{
    SettingsNotifier* settings = notifier();
    if (!settings || !colour.isValid())
        return false;
    const std::uint32_t argb = opaqueArgb(colour);
    auto running = settings->update([argb, withStyle](const AppSettings& current) {
        AppSettingsChanges changes;
        // The style is set only when the dialog was opened by choosing it, as in write(). Picking
        // a colour by itself leaves the chosen style alone.
        if (withStyle)
            changes.navigationChrome = NavigationChromeStyle::custom;
        changes.navigationChromeColor = argb;
        return current.copyWith(changes);
    });
    return true;
}

bool SettingsScreenController::useNavigationTint(const QVariant& colour)
{
    SettingsNotifier* settings = notifier();
    if (!settings || !colour.isValid() || colour.isNull())
        return false;
    // A plain 0 asks for the tint to be removed. The type is tested first because toLongLong()
    // also gives 0 for a QColor, which it cannot convert, and every picked colour would then count
    // as a removal. A picked tint is stored opaque, so it can never be 0 itself.
    const bool clear = colour.metaType().id() != QMetaType::QColor && colour.toLongLong() == 0;
    const std::uint32_t argb = clear ? 0 : opaqueArgb(colour.value<QColor>());
    auto running = settings->update([argb, clear](const AppSettings& current) {
        AppSettingsChanges changes;
        if (clear)
            changes.clearNavigationChromeTint = true;
        else
            changes.navigationChromeTint = argb;
        return current.copyWith(changes);
    });
    return true;
}

QVariant SettingsScreenController::navigationColor() const
{
    const SettingsNotifier* settings = notifier();
    if (!settings || !settings->settings().navigationChromeColor)
        return QVariant::fromValue(nullptr);
    // An opaque colour such as 0xFF336699 is 4281558681, more than a signed 32-bit integer holds,
    // so it goes out as a 64-bit number and stays positive.
    return QVariant::fromValue(static_cast<qint64>(*settings->settings().navigationChromeColor));
}

QVariant SettingsScreenController::navigationTint() const
{
    const SettingsNotifier* settings = notifier();
    if (!settings || !settings->settings().navigationChromeTint)
        return QVariant::fromValue(nullptr);
    return QVariant::fromValue(static_cast<qint64>(*settings->settings().navigationChromeTint));
}

QVariantMap SettingsScreenController::navigationColorInUse() const
{
    const SettingsNotifier* settings = notifier();
    // The namespace is needed: inside this method the plain name would find the member itself and
    // not the free function. Without a settings store, default settings answer, so the row still
    // has a colour and a label.
    const ColorInUse inUse = pelmora::navigationColorInUse(settings ? settings->settings() : AppSettings {});
    return { { QStringLiteral("color"), qcolor(inUse.colour) }, { QStringLiteral("label"), inUse.label } };
}

QVariantMap SettingsScreenController::tintInUse(bool dark) const
{
    const SettingsNotifier* settings = notifier();
    const AppSettings current = settings ? settings->settings() : AppSettings {};
    const ColorInUse inUse = pelmora::tintInUse(current, paletteOf(current, dark));
    return { { QStringLiteral("color"), qcolor(inUse.colour) }, { QStringLiteral("label"), inUse.label } };
}

// Works out how a colour would look against the palette of the current settings, without storing
// anything.
QVariantMap SettingsScreenController::navigationPreview(const QColor& colour, bool dark) const
{
    const SettingsNotifier* settings = notifier();
    const AppSettings current = settings ? settings->settings() : AppSettings {};
    return previewMap(navigationColorPreview(opaqueArgb(colour), paletteOf(current, dark)));
}

QVariantMap SettingsScreenController::tintPreview(const QColor& colour, bool dark) const
{
    const SettingsNotifier* settings = notifier();
    const AppSettings current = settings ? settings->settings() : AppSettings {};
    return previewMap(pelmora::tintPreview(opaqueArgb(colour), paletteOf(current, dark)));
}

QVariantMap SettingsScreenController::accentPreview(const QColor& colour, bool dark) const
{
    // No settings are needed here, unlike in the other previews, because the colour being tried is
    // itself the accent.
    const AccentPreview preview = pelmora::accentPreview(opaqueArgb(colour), dark);
    return { { QStringLiteral("button"), qcolor(preview.button) }, { QStringLiteral("link"), qcolor(preview.link) },
        { QStringLiteral("adjusted"), preview.adjusted } };
}

QString SettingsScreenController::seeThroughDescription() const
{
    const SettingsNotifier* settings = notifier();
    return pelmora::seeThroughDescription(settings && settings->settings().backgroundImagePath.has_value());
}

QString SettingsScreenController::blurText(double value) const
{
    return pelmora::blurText(value);
}

void SettingsScreenController::chooseBackground(const QUrl& file)
{
    // One picture at a time: a second pick while the first is being stored is ignored, and so is
    // an empty URL.
    if (m_backgroundBusy || !file.isValid() || file.isEmpty())
        return;
    // A named local: GCC 12 destroys a conditional's temporary twice when it is a coroutine's argument.
    QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    auto running = storeBackground(std::move(path));
}

void SettingsScreenController::removeBackground()
{
    if (m_backgroundBusy)
        return;
    auto running = dropBackground();
}

// Reads the picked file, checks that it is a picture, saves a copy in the data folder, points the
// setting at the copy and only then deletes the old one. In this order the setting does not name a
// file that is already gone, and an exception on the way skips the deletion.
QCoro::Task<void> SettingsScreenController::storeBackground(QString path)
{
    // This object and both stores can be destroyed during any co_await below, so they are held as
    // guarded pointers and tested again before use. The data folder is copied for the same reason.
    QPointer<SettingsScreenController> self(this);
    QPointer<SettingsNotifier> settings = notifier();
    const QPointer<SettingsOperations> operations = m_operations;
    const QString dataFolder = operations ? operations->dataFolder() : QString();
    if (!settings || dataFolder.isEmpty())
        co_return;
    // Raised only after the early return above; from here on, success, an unusable picture and an
    // exception all run down to the place where it is lowered.
    m_backgroundBusy = true;
    Q_EMIT backgroundBusyChanged();
    try {
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace went away."));
        QCoro::Task<QByteArray> reading = operations->readPickedPicture(path);
        const QByteArray bytes = co_await reading;
        // Each awaited call is named first: GCC 12 frees temporaries of a co_await expression twice.
        QCoro::Task<bool> decoding = isDecodablePicture(bytes);
        if (!co_await decoding) {
            if (self)
                Q_EMIT self->toast(
                    QStringLiteral("Choose a picture (JPEG, PNG, WebP, GIF or BMP)"), QStringLiteral("info"));
        } else {
            const QString extension = backgroundExtension(QFileInfo(path).fileName());
            QCoro::Task<QString> saving = saveBackgroundImage(dataFolder, bytes, extension);
            const QString stored = co_await saving;
            if (!stored.isEmpty() && settings) {
                // Read before the update, since afterwards the settings would already give the new
                // path.
                const std::optional<QString> old = settings->settings().backgroundImagePath;
                SettingsNotifier::Change change = [stored](const AppSettings& current) {
                    return current.copyWith({ .backgroundImagePath = stored });
                };
                QCoro::Task<void> writing = settings->update(std::move(change));
                co_await writing;
                // When the new copy has the same path as the old one, deleting the old one would
                // remove the picture just stored.
                if (old && *old != stored) {
                    QCoro::Task<void> deleting = deleteBackgroundImage(dataFolder, *old);
                    co_await deleting;
                }
            }
        }
    } catch (...) {
        if (self) {
            const QString message
                = QStringLiteral("Could not use that picture: ") + exceptionMessage(std::current_exception());
            Q_EMIT self->toast(message, QStringLiteral("error"));
        }
    }
    if (!self)
        co_return;
    // Members are used directly here because nothing is awaited after the check on self.
    m_backgroundBusy = false;
    Q_EMIT backgroundBusyChanged();
    Q_EMIT backgroundSettled();
}

QCoro::Task<void> SettingsScreenController::dropBackground()
{
    QPointer<SettingsScreenController> self(this);
    QPointer<SettingsNotifier> settings = notifier();
    const QString dataFolder = m_operations ? m_operations->dataFolder() : QString();
    if (!settings || dataFolder.isEmpty())
        co_return;
    // Taken before the setting is cleared, which would lose the path of the file to delete. The
    // file goes last, so a failed write skips its deletion.
    const std::optional<QString> old = settings->settings().backgroundImagePath;
    try {
        SettingsNotifier::Change change
            = [](const AppSettings& current) { return current.copyWith({ .clearBackgroundImage = true }); };
        QCoro::Task<void> writing = settings->update(std::move(change));
        co_await writing;
        if (old) {
            QCoro::Task<void> deleting = deleteBackgroundImage(dataFolder, *old);
            co_await deleting;
        }
    } catch (...) {
        if (self) {
            const QString message
                = QStringLiteral("Could not use that picture: ") + exceptionMessage(std::current_exception());
            Q_EMIT self->toast(message, QStringLiteral("error"));
        }
    }
    // Emitted after a failure too, so whoever waits for the end of the removal hears of it either
    // way.
    if (self)
        Q_EMIT self->backgroundSettled();
}

void SettingsScreenController::askColor(const QString& mode)
{
    Q_EMIT colorDialogWanted(mode);
}

// Describes the dialog for a mode; the same mode string comes back in answerColor(), so the two
// methods must know the same names.
QVariantMap SettingsScreenController::colorDialog(const QString& mode) const
{
    if (mode == QLatin1String("accent"))
        return {
            { QStringLiteral("title"), QStringLiteral("Your accent color") },
            { QStringLiteral("description"),
                QStringLiteral("Pick a color on the wheel or below it, or type its hex code. PELMORA adjusts it where "
                               "needed so text stays readable.") },
            { QStringLiteral("suggestions"), QStringLiteral("accent") },
            { QStringLiteral("initial"), customAccentColor() },
            { QStringLiteral("resetLabel"), QString() },
            { QStringLiteral("preview"), QStringLiteral("accent") },
        };
    if (mode == QLatin1String("tint")) {
        // One read serves the starting colour and the reset button: without a stored tint the
        // label is empty, as there is nothing to go back from.
        const QVariant tint = navigationTint();
        return {
            { QStringLiteral("title"), QStringLiteral("See-through tint") },
            { QStringLiteral("description"),
                QStringLiteral("The color over what shows through the navigation bar, in place of the page color. "
                               "PELMORA softens it where needed so the labels stay readable.") },
            { QStringLiteral("suggestions"), QStringLiteral("accent") },
            { QStringLiteral("initial"), tint },
            { QStringLiteral("resetLabel"), tint.isNull() ? QString() : QStringLiteral("Use the page color") },
            { QStringLiteral("preview"), QStringLiteral("tint") },
        };
    }
    // Any other mode gets the navigation bar dialog. "navigationStyle" starts without a colour,
    // because write() asks for it only when none is stored.
    return {
        { QStringLiteral("title"), QStringLiteral("Navigation bar color") },
        { QStringLiteral("description"),
            QStringLiteral("Pick a color on the wheel or below it, or type its hex code. PELMORA darkens it where "
                           "needed so the labels stay readable.") },
        { QStringLiteral("suggestions"), QStringLiteral("navigation") },
        { QStringLiteral("initial"),
            mode == QLatin1String("navigationStyle") ? QVariant::fromValue(nullptr) : navigationColor() },
        { QStringLiteral("resetLabel"), QString() },
        { QStringLiteral("preview"), QStringLiteral("chrome") },
    };
}

// Takes the dialog's answer to the setter for its mode. An invalid or null answer changes nothing.
bool SettingsScreenController::answerColor(const QString& mode, const QVariant& answer)
{
    if (!answer.isValid() || answer.isNull())
        return false;
    const bool isColour = answer.metaType().id() == QMetaType::QColor;
    // The tint comes before the type check, because its answer may also be the number 0 for "use
    // the page color". The other modes accept only a QColor.
    if (mode == QLatin1String("tint"))
        return useNavigationTint(answer);
    if (!isColour)
        return false;
    const QColor colour = answer.value<QColor>();
    if (mode == QLatin1String("accent"))
        return useCustomAccent(colour);
    if (mode == QLatin1String("navigation") || mode == QLatin1String("navigationStyle"))
        return useNavigationColor(colour, mode == QLatin1String("navigationStyle"));
    return false;
}

void SettingsScreenController::setDarkTheme(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // Forced, so that a theme change is announced even if the new swatches compare equal to the
    // old ones.
    refreshSwatches(true);
}

// Runs on every settings change, whatever setting it was. Comparing with the kept list means that
// only a real difference in the swatches is announced.
void SettingsScreenController::refreshSwatches(bool force)
{
    QVariantList next = accentSwatchesFor(m_dark);
    if (!force && next == m_swatches)
        return;
    m_swatches = std::move(next);
    Q_EMIT accentSwatchesChanged();
}

QString SettingsScreenController::mediaSizeText() const
{
    // No value means not measured yet and differs from a measured 0, which is shown as a size.
    if (!m_mediaBytes)
        return QStringLiteral("Measuring\u2026");
    return SettingsOperations::formatBytes(*m_mediaBytes) + QStringLiteral(" of attached photos and videos");
}

QCoro::Task<void> SettingsScreenController::askVideoCopies()
{
    QPointer<SettingsScreenController> self(this);
    // Asked once per process and kept by the compositor; never fails.
    const bool supported = co_await VideoCompositor::instance().isSupported();
    // The sections were already built with the earlier assumption, so they are built again only
    // when the answer differs from it.
    if (!self || self->m_videoCopies == supported)
        co_return;
    self->m_videoCopies = supported;
    self->rebuild();
}

// Started by rewire() for the operations of that moment. When there is no result, no signal is
// sent and the text stays as it is.
QCoro::Task<void> SettingsScreenController::measureMedia()
{
    QPointer<SettingsScreenController> self(this);
    const QPointer<SettingsOperations> operations = m_operations;
    if (!operations)
        co_return;
    try {
        QCoro::Task<std::optional<std::int64_t>> measuring = operations->mediaBytes();
        const std::optional<std::int64_t> bytes = co_await measuring;
        // Another workspace may have come in the meantime: its own measurement tells.
        if (!bytes || !self || !operations || self->m_operations != operations)
            co_return;
        self->m_mediaBytes = *bytes;
        Q_EMIT self->mediaSizeChanged();
    } catch (...) {
        // "Measuring…" stays.
    }
}

QUrl SettingsScreenController::backgroundFolder() const
{
    return QUrl::fromLocalFile(picturesFolder());
}

QUrl SettingsScreenController::backgroundPicture() const
{
    const SettingsNotifier* settings = notifier();
    const std::optional<QString> path = settings ? settings->settings().backgroundImagePath : std::nullopt;
    // A missing and an empty path both give an empty URL; fromLocalFile() is reached only with a
    // real path.
    return path && !path->isEmpty() ? QUrl::fromLocalFile(*path) : QUrl();
}

QUrl SettingsScreenController::exportSuggestion() const
{
    return saveSuggestion(QString::fromLatin1(postsExportFileName));
}

void SettingsScreenController::exportPostsTo(const QUrl& file)
{
    if (!file.isValid() || file.isEmpty())
        return;
    // A URL that is not a local file is passed on in full, because toLocalFile() would return an
    // empty string for it.
    QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    auto running = writeExport(std::move(path));
}

QCoro::Task<void> SettingsScreenController::writeExport(QString path)
{
    QPointer<SettingsScreenController> self(this);
    const QPointer<SettingsOperations> operations = m_operations;
    if (!operations)
        co_return;
    try {
        QCoro::Task<void> writing = operations->exportPosts(std::move(path));
        co_await writing;
        // The export belongs to the operations, so it can finish after this page is gone; then
        // there is nobody left to tell.
        if (!self)
            co_return;
        Q_EMIT self->exported();
    } catch (...) {
        if (self) {
            const QString message
                = QStringLiteral("Could not export the posts: ") + exceptionMessage(std::current_exception());
            Q_EMIT self->toast(message, QStringLiteral("error"));
        }
    }
}

void SettingsScreenController::deleteEverything()
{
    // The flag blocks a second run while the first is suspended, and the check on the operations
    // is what runDeleteEverything() relies on when it builds the scope.
    if (m_deleting || !m_operations)
        return;
    auto running = runDeleteEverything();
}

QCoro::Task<void> SettingsScreenController::runDeleteEverything()
{
    QPointer<SettingsScreenController> self(this);
    const QPointer<SettingsOperations> operations = m_operations;
    DeleteEverythingScope scope;
    scope.settings = notifier();
    scope.composer = m_composer;
    scope.draftKeeper = operations->draftKeeper();
    m_deleting = true;
    Q_EMIT deletingChanged();
    // Both outcomes fill in the message and the icon, so a single toast after the catch block
    // reports either one.
    QString message;
    QString icon = QStringLiteral("delete");
    try {
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace went away."));
        QCoro::Task<int> deleting = operations->deleteEverything(scope);
        const int copiesLeft = co_await deleting;
        message = everythingDeletedMessage(copiesLeft);
    } catch (...) {
        message = QStringLiteral("Not everything was deleted: ") + exceptionMessage(std::current_exception());
        icon = QStringLiteral("error");
    }
    if (!self)
        co_return;
    // The flag is lowered after a failure as well; if it stayed up, deleteEverything() would
    // refuse another try for as long as this object lives.
    self->m_deleting = false;
    Q_EMIT self->deletingChanged();
    self->m_mediaBytes = 0;
    Q_EMIT self->mediaSizeChanged();
    Q_EMIT self->toast(message, icon);
    Q_EMIT self->everythingDeleted();
}

ComposerNotifier* SettingsScreenController::composer() const
{
    return m_composer;
}

SettingsNotifier* SettingsScreenController::settings() const
{
    return m_settings;
}

SettingsOperations* SettingsScreenController::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_settings_screen.cpp"
