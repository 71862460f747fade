#pragma once

#include "settings/app_settings.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace pelmora {

/// The settings the screens watch and change. Every change goes through `update`, which sets the new
/// record at once and then has it saved (the service container's `saveSettings`: the document, the
/// media host, the browser bridge, cloud sync). A record stored without it (cloud sync applying synced
/// settings) comes in through `adopt`, so that a later change builds on it instead of an older record.
class SettingsNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings come from the application's services.")

    // Enumerations as their stored names.
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(double uiZoom READ uiZoom NOTIFY uiZoomChanged)
    Q_PROPERTY(double mobileTextScale READ mobileTextScale NOTIFY mobileTextScaleChanged)
    Q_PROPERTY(bool confirmBeforePosting READ confirmBeforePosting NOTIFY confirmBeforePostingChanged)
    Q_PROPERTY(bool notifyOnPublish READ notifyOnPublish NOTIFY notifyOnPublishChanged)
    Q_PROPERTY(QString defaultVisibility READ defaultVisibility NOTIFY defaultVisibilityChanged)
    Q_PROPERTY(QString timestampDisplay READ timestampDisplay NOTIFY timestampDisplayChanged)
    Q_PROPERTY(QString clockFormat READ clockFormat NOTIFY clockFormatChanged)
    Q_PROPERTY(bool minimizeToTray READ minimizeToTray NOTIFY minimizeToTrayChanged)
    Q_PROPERTY(QString cornerStyle READ cornerStyle NOTIFY cornerStyleChanged)
    Q_PROPERTY(QString interfaceDensity READ interfaceDensity NOTIFY interfaceDensityChanged)
    // The background picture and the see-through navigation chrome; an empty path is no picture.
    Q_PROPERTY(QString backgroundImagePath READ backgroundImagePath NOTIFY backgroundImagePathChanged)
    Q_PROPERTY(double backgroundBlur READ backgroundBlur NOTIFY backgroundBlurChanged)
    Q_PROPERTY(double backgroundDim READ backgroundDim NOTIFY backgroundDimChanged)
    Q_PROPERTY(QString navigationChrome READ navigationChrome NOTIFY navigationChromeChanged)
    Q_PROPERTY(double navigationChromeOpacity READ navigationChromeOpacity NOTIFY navigationChromeOpacityChanged)
    Q_PROPERTY(double navigationChromeBlur READ navigationChromeBlur NOTIFY navigationChromeBlurChanged)

public:
    /// Saves a record; fails when the document could not be written.
    using Saver = std::function<QCoro::Task<void>(AppSettings settings)>;
    /// A change: the new record made from the record of the moment.
    using Change = std::function<AppSettings(const AppSettings& current)>;

    SettingsNotifier(AppSettings settings, Saver saver, QObject* parent = nullptr);

    /// The record of the moment.
    const AppSettings& settings() const { return m_settings; }

    /// Applies the change to the record of the moment and sets the result at once (watchers see it
    /// before anything is written), then awaits the save. Two updates in a row each build on the other's
    /// record and are saved in call order. A failed save keeps the new record, emits `saveFailed` and
    /// fails the task.
    QCoro::Task<void> update(Change change);

    /// Takes up a record that was saved without this holder, without saving it again.
    void adopt(AppSettings settings);

    /// The saver of a new service container (the demo switch builds one).
    void setSaver(Saver saver);

    /// The JSON value of a key as the document writes it (also when the document leaves it out for
    /// holding its default): an enumeration's name, null for a value that is not set. Invalid for a key
    /// the settings lack.
    Q_INVOKABLE QVariant value(const QString& key) const;

    /// Changes one setting from a JSON-like value through the key's reading rule: an unknown name gives
    /// the default, numbers are clamped, null gives the default. False, changing nothing, for a key the
    /// settings lack or do not let change ("onboarded") and for a value of the wrong type (a text where a
    /// bool belongs). The save runs on; a failure is reported by `saveFailed`.
    Q_INVOKABLE bool setValue(const QString& key, const QVariant& value);

    QString themeMode() const;
    QString accent() const;
    double uiZoom() const { return m_settings.uiZoom; }
    double mobileTextScale() const { return m_settings.mobileTextScale; }
    bool confirmBeforePosting() const { return m_settings.confirmBeforePosting; }
    bool notifyOnPublish() const { return m_settings.notifyOnPublish; }
    QString defaultVisibility() const;
    QString timestampDisplay() const;
    QString clockFormat() const;
    bool minimizeToTray() const { return m_settings.minimizeToTray; }
    QString cornerStyle() const;
    QString interfaceDensity() const;
    QString backgroundImagePath() const { return m_settings.backgroundImagePath.value_or(QString()); }
    double backgroundBlur() const { return m_settings.backgroundBlur; }
    double backgroundDim() const { return m_settings.backgroundDim; }
    QString navigationChrome() const;
    double navigationChromeOpacity() const { return m_settings.navigationChromeOpacity; }
    double navigationChromeBlur() const { return m_settings.navigationChromeBlur; }

Q_SIGNALS:
    /// The record changed (any field).
    void settingsChanged();
    /// A save failed; the record stays the new one. `message` is a finished sentence.
    void saveFailed(const QString& message);

    void themeModeChanged();
    void accentChanged();
    void uiZoomChanged();
    void mobileTextScaleChanged();
    void confirmBeforePostingChanged();
    void notifyOnPublishChanged();
    void defaultVisibilityChanged();
    void timestampDisplayChanged();
    void clockFormatChanged();
    void minimizeToTrayChanged();
    void cornerStyleChanged();
    void interfaceDensityChanged();
    void backgroundImagePathChanged();
    void backgroundBlurChanged();
    void backgroundDimChanged();
    void navigationChromeChanged();
    void navigationChromeOpacityChanged();
    void navigationChromeBlurChanged();

private:
    /// Sets the record and tells the watchers of what changed.
    void replace(AppSettings settings);

    AppSettings m_settings;
    Saver m_saver;
};

} // namespace pelmora
