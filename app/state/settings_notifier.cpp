/*
 * Holds the current settings record and tells watchers which fields changed. `update` and `adopt`
 * both end in `replace`, which swaps the record and emits the signals; only `update` goes on to
 * the saver. `setValue` is the way in from QML: it tries the value first, then starts an `update`
 * whose save nobody awaits. The property list macro drives the comparisons in `replace`, so a
 * field with its own change signal must be listed there to have that signal emitted.
 */
#include "state/settings_notifier.h"

#include "platform/debug_console.h"
#include "state/json_variant.h"
#include "util/exceptions.h"

#include <QPointer>

namespace pelmora {

namespace {

// The fields with a property of their own, each with its change signal.
#define PELMORA_NOTIFIER_PROPERTIES(X)                                                                                 \
    X(themeMode)                                                                                                       \
    X(accent)                                                                                                          \
    X(uiZoom)                                                                                                          \
    X(mobileTextScale)                                                                                                 \
    X(confirmBeforePosting)                                                                                            \
    X(notifyOnPublish)                                                                                                 \
    X(defaultVisibility)                                                                                               \
    X(timestampDisplay)                                                                                                \
    X(clockFormat)                                                                                                     \
    X(minimizeToTray)                                                                                                  \
    X(cornerStyle)                                                                                                     \
    X(interfaceDensity)                                                                                                \
    X(backgroundImagePath)                                                                                             \
    X(backgroundBlur)                                                                                                  \
    X(backgroundDim)                                                                                                   \
    X(navigationChrome)                                                                                                \
    X(navigationChromeOpacity)                                                                                         \
    X(navigationChromeBlur)

// A save that nobody awaits (a change from QML): its failure is printed, and reported by the holder.
QCoro::Task<void> settingsSaveOnItsOwn(QCoro::Task<void> save)
{
    // The error ends here, as no caller is left to receive it. `update` has already emitted
    // `saveFailed` by then.
    try {
        co_await std::move(save);
    } catch (...) {
        debugPrint(QStringLiteral("Could not save the settings: ") + exceptionMessage(std::current_exception()));
    }
}

} // namespace

SettingsNotifier::SettingsNotifier(AppSettings settings, Saver saver, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_saver(std::move(saver))
{ }

// A QCoro task starts running when it is called, so the new record is set and the saver called
// before the caller gets the task back. That is what makes two calls in a row build on each other.
QCoro::Task<void> SettingsNotifier::update(Change change)
{
    // The change reads the old record by reference and returns a complete new one before `replace`
    // touches the member. If it throws, the record stays as it was and nothing is saved.
    replace(change(m_settings));
    // The record and the saver of this moment: the holder may change both, or go, while the save runs.
    AppSettings saved = m_settings;
    Saver saver = m_saver;
    // The notifier can be destroyed while the save is awaited. After that point only locals are
    // used, and the signal is sent only if this pointer is still set.
    QPointer<SettingsNotifier> self(this);
    try {
        auto save = saver(std::move(saved));
        co_await std::move(save);
    } catch (...) {
        const QString message = exceptionMessage(std::current_exception());
        if (self)
            Q_EMIT self->saveFailed(message);
        // Passed on so that an awaiting caller learns of the failure too; the record is not rolled
        // back.
        throw;
    }
}

void SettingsNotifier::adopt(AppSettings settings)
{
    // The saver is not called, since the record is already stored. Watchers are still told of the
    // differences.
    replace(std::move(settings));
}

void SettingsNotifier::setSaver(Saver saver)
{
    m_saver = std::move(saver);
}

QVariant SettingsNotifier::value(const QString& key) const
{
    // An unknown key gives an invalid QVariant, which is distinct from a known key whose JSON
    // value is null.
    const auto json = m_settings.jsonValue(toStd(key));
    return json ? variantFromJson(*json) : QVariant();
}

bool SettingsNotifier::setValue(const QString& key, const QVariant& value)
{
    const std::string name = toStd(key);
    // Refused by name before the record is asked, because the record itself may know this key.
    if (name == "onboarded")
        return false;
    const Json json = jsonFromVariant(value);
    try {
        // A trial run whose result is dropped: an empty result means an unknown key, a
        // JsonReadException a value of the wrong type. Passing it is what allows the change below
        // to dereference its result without a check.
        if (!m_settings.withJsonValue(name, json))
            return false;
    } catch (const JsonReadException&) {
        return false;
    }
    // Checked above against the record of the moment, which the change below starts from too.
    auto save = update([name, json](const AppSettings& current) { return *current.withJsonValue(name, json); });
    auto running = settingsSaveOnItsOwn(std::move(save)); // runs on after this returns
    return true;
}

void SettingsNotifier::replace(AppSettings settings)
{
    // The new record is in place before the first signal, so a slot that reads a property gets the
    // new value.
    const AppSettings before = std::exchange(m_settings, std::move(settings));
    // An equal record emits nothing, so setting a value again wakes no watcher. `update` still
    // saves it.
    if (before == m_settings)
        return;
#define PELMORA_NOTIFY_IF_CHANGED(n)                                                                                   \
    if (before.n != m_settings.n)                                                                                      \
        Q_EMIT n##Changed();
    // Expands to one comparison per listed field. Changing only `uiZoom` emits `uiZoomChanged` and
    // then `settingsChanged`; a change to a field outside the list emits `settingsChanged` alone.
    PELMORA_NOTIFIER_PROPERTIES(PELMORA_NOTIFY_IF_CHANGED)
#undef PELMORA_NOTIFY_IF_CHANGED
    Q_EMIT settingsChanged();
}

QString SettingsNotifier::themeMode() const
{
    // Enumerations leave as names, so QML compares text and does not need the C++ types. The
    // getters below do the same.
    return enumName(m_settings.themeMode);
}

QString SettingsNotifier::accent() const
{
    return enumName(m_settings.accent);
}

QString SettingsNotifier::defaultVisibility() const
{
    return enumName(m_settings.defaultVisibility);
}

QString SettingsNotifier::timestampDisplay() const
{
    return enumName(m_settings.timestampDisplay);
}

QString SettingsNotifier::clockFormat() const
{
    return enumName(m_settings.clockFormat);
}

QString SettingsNotifier::navigationChrome() const
{
    return enumName(m_settings.navigationChrome);
}

QString SettingsNotifier::cornerStyle() const
{
    return enumName(m_settings.cornerStyle);
}

QString SettingsNotifier::interfaceDensity() const
{
    return enumName(m_settings.interfaceDensity);
}

} // namespace pelmora

#include "moc_settings_notifier.cpp"
