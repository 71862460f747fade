#include "state/settings_notifier.h"

#include "platform/debug_console.h"
#include "util/completion.h"
#include "util/exceptions.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>

#include <map>
#include <memory>
#include <vector>

namespace pelmora {
namespace {

using testing::waitForTask;

/// One call of the saver, held open until the test finishes it.
struct HeldSave {
    AppSettings settings;
    Completion finished;
    bool fails = false;
};

QCoro::Task<void> holdSave(std::shared_ptr<HeldSave> save)
{
    co_await save->finished.wait();
    if (save->fails)
        throw PelmoraException(QStringLiteral("Could not write \"settings.json\": the disk is full."));
}

/// A saver whose saves end when the test says so.
class HeldSaver {
public:
    SettingsNotifier::Saver saver()
    {
        auto saves = m_saves;
        return [saves](AppSettings settings) {
            auto save = std::make_shared<HeldSave>();
            save->settings = std::move(settings);
            saves->push_back(save);
            return holdSave(save);
        };
    }
    std::size_t count() const { return m_saves->size(); }
    HeldSave& at(std::size_t i) { return *m_saves->at(i); }
    void finish(std::size_t i, bool fails = false)
    {
        at(i).fails = fails;
        at(i).finished.complete();
    }

private:
    std::shared_ptr<std::vector<std::shared_ptr<HeldSave>>> m_saves
        = std::make_shared<std::vector<std::shared_ptr<HeldSave>>>();
};

using Notify = void (SettingsNotifier::*)();

/// Each bound field with its change signal.
const std::vector<std::pair<std::string, Notify>> propertySignals = {
    { "themeMode", &SettingsNotifier::themeModeChanged },
    { "accent", &SettingsNotifier::accentChanged },
    { "uiZoom", &SettingsNotifier::uiZoomChanged },
    { "mobileTextScale", &SettingsNotifier::mobileTextScaleChanged },
    { "confirmBeforePosting", &SettingsNotifier::confirmBeforePostingChanged },
    { "notifyOnPublish", &SettingsNotifier::notifyOnPublishChanged },
    { "defaultVisibility", &SettingsNotifier::defaultVisibilityChanged },
    { "timestampDisplay", &SettingsNotifier::timestampDisplayChanged },
    { "clockFormat", &SettingsNotifier::clockFormatChanged },
    { "minimizeToTray", &SettingsNotifier::minimizeToTrayChanged },
    { "cornerStyle", &SettingsNotifier::cornerStyleChanged },
    { "interfaceDensity", &SettingsNotifier::interfaceDensityChanged },
    { "backgroundImagePath", &SettingsNotifier::backgroundImagePathChanged },
    { "backgroundBlur", &SettingsNotifier::backgroundBlurChanged },
    { "backgroundDim", &SettingsNotifier::backgroundDimChanged },
    { "navigationChrome", &SettingsNotifier::navigationChromeChanged },
    { "navigationChromeOpacity", &SettingsNotifier::navigationChromeOpacityChanged },
    { "navigationChromeBlur", &SettingsNotifier::navigationChromeBlurChanged },
};

/// Counts the holder's change signals: per bound field, and "settings" for settingsChanged.
class SignalCounts {
public:
    explicit SignalCounts(SettingsNotifier& notifier)
    {
        for (const auto& [name, signal] : propertySignals) {
            m_counts[name] = 0;
            QObject::connect(&notifier, signal, &m_receiver, [this, key = name] { ++m_counts[key]; });
        }
        m_counts["settings"] = 0;
        QObject::connect(
            &notifier, &SettingsNotifier::settingsChanged, &m_receiver, [this] { ++m_counts["settings"]; });
    }
    /// The signals that came, with how often.
    std::map<std::string, int> fired() const
    {
        std::map<std::string, int> out;
        for (const auto& [name, count] : m_counts) {
            if (count > 0)
                out[name] = count;
        }
        return out;
    }
    void reset()
    {
        for (auto& entry : m_counts)
            entry.second = 0;
    }

private:
    QObject m_receiver;
    std::map<std::string, int> m_counts;
};

AppSettings withTheme(const AppSettings& settings, ThemeMode mode)
{
    return settings.copyWith({ .themeMode = mode });
}

TEST(SettingsNotifier, SetsTheNewRecordBeforeTheSaveEndsAndSavesIt)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    auto update = notifier.update([](const AppSettings& s) { return withTheme(s, ThemeMode::dark); });

    EXPECT_EQ(notifier.settings().themeMode, ThemeMode::dark);
    EXPECT_EQ(notifier.themeMode(), QStringLiteral("dark"));
    ASSERT_EQ(saves.count(), 1u);
    EXPECT_EQ(saves.at(0).settings, notifier.settings());
    EXPECT_FALSE(update.isReady());

    saves.finish(0);
    waitForTask(std::move(update));
    EXPECT_EQ(notifier.settings().themeMode, ThemeMode::dark);
}

TEST(SettingsNotifier, TwoQuickUpdatesKeepBothChangesAndAreSavedInOrder)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    auto first = notifier.update([](const AppSettings& s) { return withTheme(s, ThemeMode::dark); });
    auto second = notifier.update([](const AppSettings& s) { return s.copyWith({ .uiZoom = 2.0 }); });

    EXPECT_EQ(notifier.settings().themeMode, ThemeMode::dark);
    EXPECT_EQ(notifier.settings().uiZoom, 2.0);
    ASSERT_EQ(saves.count(), 2u);
    EXPECT_EQ(saves.at(0).settings, AppSettings {}.copyWith({ .themeMode = ThemeMode::dark }));
    EXPECT_EQ(saves.at(1).settings, notifier.settings());

    // The saves may end in any order; each update ends with its own.
    saves.finish(1);
    waitForTask(std::move(second));
    EXPECT_FALSE(first.isReady());
    saves.finish(0);
    waitForTask(std::move(first));
    EXPECT_EQ(notifier.settings(), AppSettings {}.copyWith({ .themeMode = ThemeMode::dark, .uiZoom = 2.0 }));
}

TEST(SettingsNotifier, AFailedSaveKeepsTheNewRecordAndReportsTheFailure)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    std::vector<QString> failures;
    QObject::connect(
        &notifier, &SettingsNotifier::saveFailed, [&](const QString& message) { failures.push_back(message); });

    auto update = notifier.update([](const AppSettings& s) { return s.copyWith({ .confirmBeforePosting = true }); });
    saves.finish(0, true);
    try {
        waitForTask(std::move(update));
        ADD_FAILURE() << "the update did not fail";
    } catch (const PelmoraException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not write \"settings.json\": the disk is full."));
    }
    EXPECT_TRUE(notifier.settings().confirmBeforePosting);
    EXPECT_EQ(
        failures, std::vector<QString> { QStringLiteral("Could not write \"settings.json\": the disk is full.") });
}

TEST(SettingsNotifier, SignalsOnlyTheFieldsThatChanged)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    SignalCounts counts(notifier);

    // Every bound property names its own change signal, and there are no others.
    const QMetaObject* meta = notifier.metaObject();
    ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), static_cast<int>(propertySignals.size()));
    for (const auto& [name, signal] : propertySignals) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.c_str()));
        ASSERT_TRUE(property.isValid()) << name;
        EXPECT_EQ(property.notifySignal(), QMetaMethod::fromSignal(signal)) << name;
        if (name == "backgroundImagePath") {
            // No picture: the document's null, an empty path for the components.
            EXPECT_TRUE(notifier.value(QString::fromStdString(name)).isNull());
            EXPECT_EQ(notifier.property(name.c_str()), QVariant(QString()));
            continue;
        }
        EXPECT_EQ(notifier.property(name.c_str()), notifier.value(QString::fromStdString(name))) << name;
    }

    auto a = notifier.update([](const AppSettings& s) {
        return s.copyWith({ .themeMode = ThemeMode::dark, .uiZoom = 1.5, .cornerStyle = CornerStyle::square });
    });
    EXPECT_EQ(counts.fired(),
        (std::map<std::string, int> { { "themeMode", 1 }, { "uiZoom", 1 }, { "cornerStyle", 1 }, { "settings", 1 } }));

    counts.reset();
    auto b = notifier.update([](const AppSettings& s) { return s.copyWith({ .emojiSkinTone = 2 }); });
    EXPECT_EQ(counts.fired(), (std::map<std::string, int> { { "settings", 1 } }));

    // The same record: no signal, but still saved.
    counts.reset();
    auto c = notifier.update([](const AppSettings& s) { return s; });
    EXPECT_EQ(counts.fired(), (std::map<std::string, int> {}));
    ASSERT_EQ(saves.count(), 3u);
    EXPECT_EQ(saves.at(2).settings, notifier.settings());

    const std::vector<std::pair<std::string, QVariant>> everyProperty = {
        { "themeMode", QStringLiteral("light") },
        { "accent", QStringLiteral("ocean") },
        { "uiZoom", 0.8 },
        { "mobileTextScale", 1.2 },
        { "confirmBeforePosting", true },
        { "notifyOnPublish", false },
        { "defaultVisibility", QStringLiteral("unlisted") },
        { "timestampDisplay", QStringLiteral("exact") },
        { "clockFormat", QStringLiteral("twelveHour") },
        { "minimizeToTray", false },
        { "cornerStyle", QStringLiteral("rounded") },
        { "interfaceDensity", QStringLiteral("compact") },
        { "backgroundImagePath", QStringLiteral("/pictures/backdrop.png") },
        { "backgroundBlur", 12.0 },
        { "backgroundDim", 0.6 },
        { "navigationChrome", QStringLiteral("transparent") },
        { "navigationChromeOpacity", 0.3 },
        { "navigationChromeBlur", 8.0 },
    };
    for (const auto& [name, value] : everyProperty) {
        SCOPED_TRACE(name);
        counts.reset();
        ASSERT_TRUE(notifier.setValue(QString::fromStdString(name), value));
        EXPECT_EQ(counts.fired(), (std::map<std::string, int> { { name, 1 }, { "settings", 1 } }));
        EXPECT_EQ(notifier.property(name.c_str()), value);
    }
    for (std::size_t i = 0; i < saves.count(); ++i)
        saves.finish(i);
    waitForTask(std::move(a));
    waitForTask(std::move(b));
    waitForTask(std::move(c));
}

TEST(SettingsNotifier, AdoptsARecordSavedElsewhereWithoutSavingIt)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    SignalCounts counts(notifier);
    const AppSettings synced = AppSettings {}.copyWith({ .accent = AccentChoice::jade });

    notifier.adopt(synced);
    EXPECT_EQ(notifier.settings(), synced);
    EXPECT_EQ(saves.count(), 0u);
    EXPECT_EQ(counts.fired(), (std::map<std::string, int> { { "accent", 1 }, { "settings", 1 } }));

    // A later change builds on the adopted record.
    auto update = notifier.update([](const AppSettings& s) { return withTheme(s, ThemeMode::dark); });
    ASSERT_EQ(saves.count(), 1u);
    EXPECT_EQ(saves.at(0).settings.accent, AccentChoice::jade);
    saves.finish(0);
    waitForTask(std::move(update));

    // A new container's saver takes the next save.
    HeldSaver other;
    notifier.setSaver(other.saver());
    auto next = notifier.update([](const AppSettings& s) { return s.copyWith({ .notifyOnPublish = false }); });
    EXPECT_EQ(saves.count(), 1u);
    ASSERT_EQ(other.count(), 1u);
    other.finish(0);
    waitForTask(std::move(next));
}

TEST(SettingsNotifier, ValuesAreTheDocumentsJson)
{
    HeldSaver saves;
    SettingsNotifier notifier(
        AppSettings::fromJson(Json::parse(R"({"defaultPlacements": {"a": "story"}})")), saves.saver());
    EXPECT_EQ(notifier.value(QStringLiteral("themeMode")), QVariant(QStringLiteral("system")));
    EXPECT_EQ(notifier.value(QStringLiteral("uiZoom")), QVariant(1.0));
    EXPECT_EQ(notifier.value(QStringLiteral("fillFramePlatforms")),
        QVariant(QVariantList { QStringLiteral("tiktok"), QStringLiteral("instagram") }));
    EXPECT_EQ(notifier.value(QStringLiteral("defaultPlacements")),
        QVariant(QVariantMap { { QStringLiteral("a"), QStringLiteral("story") } }));
    EXPECT_FALSE(notifier.value(QStringLiteral("mediaHostId")).isValid());
    EXPECT_FALSE(notifier.value(QStringLiteral("colour")).isValid());
}

/// A value set through the holder and what the setting then holds.
struct SetCase {
    const char* key;
    QVariant value;
    bool accepted;
    const char* holds; ///< the key's JSON afterwards
};

TEST(SettingsNotifier, SetValueGoesThroughTheReadingRules)
{
    const std::vector<SetCase> cases = {
        { "themeMode", QStringLiteral("dark"), true, R"("dark")" },
        { "accent", QStringLiteral("Coral"), true, R"("pelmora")" },
        { "uiZoom", 10, true, "3.0" },
        { "mobileTextScale", QStringLiteral("1.2"), true, "1.0" },
        { "emojiSkinTone", 3.6, true, "3" },
        { "navigationChromeColor", 0x123456, true, "4279383126" },
        { "customAccentColor", 4278190335.0, true, "4278190335" },
        { "defaultTargetIds", QStringList { QStringLiteral("a"), QStringLiteral("b") }, true, R"(["a", "b"])" },
        { "emojiRecents", QVariantList { QStringLiteral("x"), 1, QVariant() }, true, R"(["x"])" },
        { "captionStyle", QVariantMap { { QStringLiteral("size"), 2 } }, true, R"({"size": 2})" },
        { "backgroundImagePath", QVariant(), true, "null" },
        { "themeMode", QVariant::fromValue(QJSValue(QStringLiteral("light"))), true, R"("light")" },
        { "confirmBeforePosting", QStringLiteral("yes"), false, "false" },
        { "defaultTargetIds", QVariantList { QStringLiteral("a"), 1 }, false, "[]" },
        { "onboarded", true, false, "false" },
        { "colour", 1, false, "null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        HeldSaver saves;
        SettingsNotifier notifier(AppSettings {}, saves.saver());
        EXPECT_EQ(notifier.setValue(QString::fromLatin1(c.key), c.value), c.accepted);
        EXPECT_EQ(notifier.settings().jsonValue(c.key).value_or(Json()), Json::parse(c.holds));
        EXPECT_EQ(saves.count(), c.accepted ? 1u : 0u);
        if (c.accepted)
            saves.finish(0);
        testing::drainEvents();
    }
}

TEST(SettingsNotifier, ASetValueWhoseSaveFailsIsPrinted)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    DebugConsoleCapture console;
    ASSERT_TRUE(notifier.setValue(QStringLiteral("clockFormat"), QStringLiteral("twentyFourHour")));
    saves.finish(0, true);
    ASSERT_TRUE(testing::waitUntil([&] { return !console.lines().isEmpty(); }));
    EXPECT_EQ(console.lines(),
        QStringList {
            QStringLiteral("Could not save the settings: Could not write \"settings.json\": the disk is full.") });
    EXPECT_EQ(notifier.settings().clockFormat, ClockFormat::twentyFourHour);
}

TEST(SettingsNotifier, QmlReadsThePropertiesAndChangesSettings)
{
    HeldSaver saves;
    SettingsNotifier notifier(AppSettings {}, saves.saver());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.State
        QtObject {
            required property SettingsNotifier settings
            property string theme: settings.themeMode
            property real zoom: settings.uiZoom
            function changeZoom() { return settings.setValue("uiZoom", 2) }
            function changeTargets() { return settings.setValue("defaultTargetIds", ["a", "b"]) }
            function frames() { return settings.value("fillFramePlatforms") }
        })",
        QUrl(QStringLiteral("test:settings.qml")));
    ASSERT_TRUE(testing::waitUntil([&] { return !component.isLoading(); }));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(&notifier) } }));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("theme"), QVariant(QStringLiteral("system")));

    notifier.adopt(withTheme(notifier.settings(), ThemeMode::dark));
    EXPECT_EQ(object->property("theme"), QVariant(QStringLiteral("dark")));

    QVariant accepted;
    ASSERT_TRUE(QMetaObject::invokeMethod(object.get(), "changeZoom", Q_RETURN_ARG(QVariant, accepted)));
    EXPECT_TRUE(accepted.toBool());
    EXPECT_EQ(object->property("zoom"), QVariant(2.0));
    ASSERT_TRUE(QMetaObject::invokeMethod(object.get(), "changeTargets", Q_RETURN_ARG(QVariant, accepted)));
    EXPECT_TRUE(accepted.toBool());
    EXPECT_EQ(notifier.settings().defaultTargetIds, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    QVariant frames;
    ASSERT_TRUE(QMetaObject::invokeMethod(object.get(), "frames", Q_RETURN_ARG(QVariant, frames)));
    EXPECT_EQ(frames.toStringList(), (QStringList { QStringLiteral("tiktok"), QStringLiteral("instagram") }));

    // Made only by the application.
    QQmlComponent creating(&engine);
    creating.setData("import Pelmora.State\nSettingsNotifier {}\n", QUrl(QStringLiteral("test:create.qml")));
    ASSERT_TRUE(testing::waitUntil([&] { return !creating.isLoading(); }));
    EXPECT_TRUE(creating.isError());
    EXPECT_TRUE(creating.errorString().contains(QStringLiteral("The settings come from the application's services.")))
        << creating.errorString().toStdString();

    for (std::size_t i = 0; i < saves.count(); ++i)
        saves.finish(i);
    testing::drainEvents();
}

} // namespace
} // namespace pelmora
