#pragma once

// The Media hosting section of the settings: the main host and an optional fallback, each chosen from the
// kinds of the registry, filled in, tested, saved and removed. Plain fields go to the settings, secret
// fields to the keychain entry of their slot. Every decision lives here; the QML binds and lays out.

#include "media_hosts/media_host_registry.h"
#include "settings/app_settings.h"
#include "state/store_watch.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

class RefreshTick;
class SettingsNotifier;
class MediaHostSetup;

/// A kind's label up to the first " (": "Litterbox (temporary, free)" gives "Litterbox".
QString mediaHostShortName(const QString& label);

/// A small label with its tone ("neutral", "info", "success", "warning") and an optional icon.
struct MediaHostPill {
    QString label;
    QString tone = QStringLiteral("neutral");
    QString icon {};

    QVariantMap toMap() const;
    friend bool operator==(const MediaHostPill&, const MediaHostPill&) = default;
};

/// The pills of a kind's card, in their order: temporary links, no account, third party, largest file.
QList<MediaHostPill> mediaHostKindPills(const MediaHostDescriptor& descriptor);

/// The descriptor of the slot's stored kind; none when unset or not registered.
std::optional<MediaHostDescriptor> storedMediaHost(const AppSettings& settings, MediaHostSlot slot);

/// "Not set up" without a main host, else "<short name> · ready".
MediaHostPill mainHostPill(const AppSettings& settings);
/// "None" without a fallback host, else "<short name> · ready".
MediaHostPill fallbackHostPill(const AppSettings& settings);

/// What a form's fields hold as values: each field's text without surrounding white space, in field
/// order; a field left empty or blank is left out.
MediaHostConfig enteredMediaHostValues(const MediaHostDescriptor& descriptor, const QHash<QString, QString>& texts);

/// The section around the two editors: the status pills, whether the fallback rows show, the fallback's
/// last step-in, and "Add a fallback host".
class MediaHostSectionController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MediaHostSectionState)
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/media_host_setup/media_host_setup.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settingsNotifier WRITE setSettings NOTIFY changed)
    /// The workspace's last media host problem.
    Q_PROPERTY(pelmora::MediaHostSetup* operations READ operations WRITE setOperations NOTIFY changed)
    /// label, tone, icon.
    Q_PROPERTY(QVariantMap mainPill READ mainPill NOTIFY changed)
    /// A registered main host is stored: the fallback rows show.
    Q_PROPERTY(bool mainSet READ mainSet NOTIFY changed)
    Q_PROPERTY(QString mainKind READ mainKind NOTIFY changed)
    Q_PROPERTY(QString fallbackDescription READ fallbackDescription NOTIFY changed)
    Q_PROPERTY(QVariantMap fallbackPill READ fallbackPill NOTIFY changed)
    /// The line about the fallback's last step-in; empty when there is none to show.
    Q_PROPERTY(QString fallbackNotice READ fallbackNotice NOTIFY changed)
    Q_PROPERTY(bool fallbackEditorShown READ fallbackEditorShown NOTIFY changed)
    /// Names the fallback editor after the main kind, so that a new main kind starts it afresh.
    Q_PROPERTY(QString fallbackEditorKey READ fallbackEditorKey NOTIFY changed)

public:
    explicit MediaHostSectionController(QObject* parent = nullptr);

    SettingsNotifier* settingsNotifier() const;
    void setSettings(SettingsNotifier* settings);
    MediaHostSetup* operations() const;
    void setOperations(MediaHostSetup* operations);

    QVariantMap mainPill() const;
    bool mainSet() const;
    QString mainKind() const;
    QString fallbackDescription() const;
    QVariantMap fallbackPill() const;
    QString fallbackNotice() const;
    bool fallbackEditorShown() const;
    QString fallbackEditorKey() const;

    /// "Add a fallback host": shows the fallback editor for as long as the section lives.
    Q_INVOKABLE void addFallback();

Q_SIGNALS:
    void changed();

private:
    const AppSettings* settings() const;
    void follow();

    QPointer<SettingsNotifier> m_settings;
    QPointer<MediaHostSetup> m_operations;
    StoreWatch m_watches;
    bool m_addingFallback = false;
};

/// One slot's editor: the kind cards, the form of the chosen kind, and Save, Test connection and Remove.
/// The chosen kind and the typed values are its own until saved.
class MediaHostEditorController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MediaHostEditorState)
    Q_MOC_INCLUDE("state/refresh_tick.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY stateChanged)
    /// What the editor asks of the workspace: the slot's secrets, the connection test, saving and the rebuild.
    Q_PROPERTY(pelmora::MediaHostSetup* operations READ operations WRITE setOperations NOTIFY stateChanged)
    /// Bumped after a save or removal, so that the views showing the host state work it out again.
    Q_PROPERTY(pelmora::RefreshTick* refreshTick READ refreshTick WRITE setRefreshTick NOTIFY stateChanged)
    /// "main" or "fallback".
    Q_PROPERTY(QString slot READ slotName WRITE setSlotName NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY formChanged)
    /// The kind cards: id, label, description, pills. The chosen one is `chosen`; the list itself changes
    /// only with the kinds offered, so the cards stay in place while the form changes.
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY kindsChanged)
    Q_PROPERTY(QString chosen READ chosen NOTIFY formChanged)
    /// A registered kind is chosen: the form and its buttons show.
    Q_PROPERTY(bool formShown READ formShown NOTIFY formChanged)
    /// The chosen kind is run by an outside service.
    Q_PROPERTY(bool outsideService READ outsideService NOTIFY formChanged)
    /// The form's fields: key, label, secret, required, help, example, text (as loaded or chosen).
    Q_PROPERTY(QVariantList fields READ fields NOTIFY formChanged)
    /// The secret fields shown in clear.
    Q_PROPERTY(QStringList revealed READ revealed NOTIFY revealedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusSuccess READ statusSuccess NOTIFY statusChanged)
    /// The slot has a stored host: "Remove" shows.
    Q_PROPERTY(bool hasStored READ hasStored NOTIFY storedChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY stateChanged)
    Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY stateChanged)

public:
    explicit MediaHostEditorController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    MediaHostSetup* operations() const;
    void setOperations(MediaHostSetup* operations);
    RefreshTick* refreshTick() const;
    void setRefreshTick(RefreshTick* refreshTick);
    MediaHostSlot slot() const { return m_slot; }
    QString slotName() const;
    void setSlotName(const QString& name);
    void setSlot(MediaHostSlot slot);

    bool loaded() const { return m_loaded; }
    QVariantList kinds() const;
    QString chosen() const { return m_chosen.value_or(QString()); }
    bool formShown() const { return chosenDescriptor().has_value(); }
    bool outsideService() const;
    QVariantList fields() const;
    QStringList revealed() const { return m_revealed.values(); }
    bool busy() const { return m_busy; }
    QString status() const { return m_status.value_or(QString()); }
    bool statusSuccess() const { return m_statusSuccess; }
    bool hasStored() const;
    QString saveLabel() const;
    QString removeLabel() const;

    /// The ids of the kinds offered for this slot, in registration order.
    QStringList offeredKinds() const;
    /// The text a field holds now.
    Q_INVOKABLE QString textOf(const QString& key) const { return m_texts.value(key); }
    /// The form's values as Save and Test take them.
    MediaHostConfig enteredValues() const;

    Q_INVOKABLE void choose(const QString& kindId);
    Q_INVOKABLE void setText(const QString& key, const QString& text);
    Q_INVOKABLE void toggleReveal(const QString& key);
    Q_INVOKABLE void testConnection() { (void)testTask(); }
    Q_INVOKABLE void save() { (void)saveTask(); }
    Q_INVOKABLE void remove() { (void)removeTask(); }

    /// Reads the slot's stored kind and values into the form.
    QCoro::Task<void> loadTask();
    QCoro::Task<void> testTask();
    QCoro::Task<void> saveTask();
    QCoro::Task<void> removeTask();

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void stateChanged();
    void kindsChanged();
    void formChanged();
    void revealedChanged();
    void busyChanged();
    void statusChanged();
    /// The settings changed: the slot may have a stored host now, or none.
    void storedChanged();

private:
    std::optional<MediaHostDescriptor> chosenDescriptor() const;
    void watchSettings();
    void setBusy(bool busy);
    void setStatus(std::optional<QString> message, bool success);
    void fillForm(const std::optional<MediaHostDescriptor>& descriptor, const MediaHostConfig& values);

    QPointer<SettingsNotifier> m_settings;
    QPointer<MediaHostSetup> m_operations;
    QPointer<RefreshTick> m_refreshTick;
    QMetaObject::Connection m_settingsWatch;
    QStringList m_offered;
    MediaHostSlot m_slot = MediaHostSlot::main;
    bool m_complete = true;
    std::optional<QString> m_chosen;
    QHash<QString, QString> m_texts;
    QSet<QString> m_revealed;
    bool m_busy = false;
    std::optional<QString> m_status;
    bool m_statusSuccess = false;
    bool m_loaded = false;
    /// Counts the loads, so that an older load that ends late does not overwrite a newer one.
    int m_loads = 0;
};

} // namespace pelmora
