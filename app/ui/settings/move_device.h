#pragma once

// Moving to another device from the settings: the rows with the card of a pending move, the export dialog
// and the import (pass phrase, preview, report). Every decision lives here; the QML binds and lays out.

#include "backup/backup_payload.h"
#include "backup/passphrase.h"
#include "platform/share_sheet.h"
#include "state/store_watch.h"
#include "state/transfer/device_transfer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class SettingsNotifier;
class DeviceMove;

/// Hands a finished transfer file to the person and gives how it ended. On the desktop the person picks
/// where it goes in the save dialog; tests hand in their own.
using BackupDelivery = std::function<QCoro::Task<ShareOutcome>(QString fileName, QByteArray bytes, QString mimeType)>;

/// "Moved <n> account(s)" and " on <date>" when the time is known.
QString movedTitle(int count, std::optional<DateTime> movedAt);
/// The copy-mode warning for the single-session networks (empty for none).
QString singleSessionWarning(QStringList names);
/// "a", "a and b", "a, b and c".
QString joinParts(const QStringList& parts);

/// The rows "Move to another device" and the card of a pending move.
class MoveDeviceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/device_move/device_move.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY changed)
    /// What moving to another device asks of the workspace.
    Q_PROPERTY(pelmora::DeviceMove* operations READ operations WRITE setOperations NOTIFY changed)
    Q_PROPERTY(bool demo READ demo NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool movedCardShown READ movedCardShown NOTIFY changed)
    Q_PROPERTY(QString movedTitle READ movedTitleText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// Where the import's file picker opens.
    Q_PROPERTY(QUrl pickFolder READ pickFolder CONSTANT)

public:
    explicit MoveDeviceController(QObject* parent = nullptr);
    QUrl pickFolder() const;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    DeviceMove* operations() const;
    void setOperations(DeviceMove* operations);
    bool demo() const;
    QString description() const;
    bool movedCardShown() const;
    QString movedTitleText() const;
    bool busy() const { return m_busy; }

    /// "Remove them here" (true) or "Use them here again" (false).
    Q_INVOKABLE void finish(bool removing);
    QCoro::Task<void> finishTask(bool removing);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& icon);

private:
    QPointer<SettingsNotifier> m_settings;
    QPointer<DeviceMove> m_operations;
    StoreWatch m_watches;
    bool m_busy = false;
};

/// The export dialog.
class ExportBackupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/device_move/device_move.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY changed)
    /// What moving to another device asks of the workspace.
    Q_PROPERTY(pelmora::DeviceMove* operations READ operations WRITE setOperations NOTIFY changed)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(bool includeAccounts READ includeAccounts WRITE setIncludeAccounts NOTIFY changed)
    Q_PROPERTY(bool includeMediaHosts READ includeMediaHosts WRITE setIncludeMediaHosts NOTIFY changed)
    Q_PROPERTY(bool includeSettings READ includeSettings WRITE setIncludeSettings NOTIFY changed)
    Q_PROPERTY(bool includeDrafts READ includeDrafts WRITE setIncludeDrafts NOTIFY changed)
    Q_PROPERTY(bool includeHistory READ includeHistory WRITE setIncludeHistory NOTIFY changed)
    Q_PROPERTY(bool ownPassphrase READ ownPassphrase NOTIFY changed)
    Q_PROPERTY(QString generated READ generated CONSTANT)
    Q_PROPERTY(QString ownText READ ownText NOTIFY changed)
    Q_PROPERTY(QString strengthText READ strengthText NOTIFY changed)
    Q_PROPERTY(bool codeNoteShown READ codeNoteShown NOTIFY changed)
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY changed)
    Q_PROPERTY(bool writtenDown READ writtenDown WRITE setWrittenDown NOTIFY changed)
    Q_PROPERTY(QString writtenDownLabel READ writtenDownLabel NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    explicit ExportBackupController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    DeviceMove* operations() const;
    void setOperations(DeviceMove* operations);
    /// Tests and other platforms hand in their own delivery.
    void setDelivery(BackupDelivery delivery) { m_delivery = std::move(delivery); }

    QString mode() const { return m_mode == BackupMode::move ? QStringLiteral("move") : QStringLiteral("copy"); }
    void setMode(const QString& mode);
    QString modeLine() const;
    QString warning() const;
    bool includeAccounts() const { return m_options.accounts; }
    void setIncludeAccounts(bool on) { setFlag(m_options.accounts, on); }
    bool includeMediaHosts() const { return m_options.mediaHosts; }
    void setIncludeMediaHosts(bool on) { setFlag(m_options.mediaHosts, on); }
    bool includeSettings() const { return m_options.settings; }
    void setIncludeSettings(bool on) { setFlag(m_options.settings, on); }
    bool includeDrafts() const { return m_options.drafts; }
    void setIncludeDrafts(bool on) { setFlag(m_options.drafts, on); }
    bool includeHistory() const { return m_options.history; }
    void setIncludeHistory(bool on) { setFlag(m_options.history, on); }
    bool ownPassphrase() const { return m_own; }
    QString generated() const { return m_generated; }
    QString ownText() const { return m_ownText; }
    QString strengthText() const;
    bool codeNoteShown() const { return isCodeShaped(m_ownText); }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden) { setFlag(m_hidden, hidden); }
    bool writtenDown() const { return m_writtenDown; }
    void setWrittenDown(bool on) { setFlag(m_writtenDown, on); }
    QString writtenDownLabel() const;
    QString switchLabel() const;
    bool busy() const { return m_busy; }
    bool ready() const;
    QString saveLabel() const;
    QStringList singleSessionNames() const { return m_singleSessionNames; }

    /// One edit of the own pass phrase field; gives {"text", "caret"} for the field to show.
    Q_INVOKABLE QVariantMap editOwn(int caret, const QString& newText);
    Q_INVOKABLE void switchPassphrase();
    Q_INVOKABLE void copyGenerated() const;
    Q_INVOKABLE void exportFile();
    QCoro::Task<void> exportTask();
    /// The answer of the save dialog that `saveRequested` opened: the file chosen, or none.
    Q_INVOKABLE void saveTo(const QUrl& file);
    Q_INVOKABLE void saveDismissed();
    /// Reads the accounts for the single-session warning.
    QCoro::Task<void> load();

Q_SIGNALS:
    void changed();
    void closeRequested();
    void toastRequested(const QString& message, const QString& icon);
    /// The sealed file waits for the person to choose where it goes.
    void saveRequested(const QUrl& suggestion);
    void saveAnswered(const QString& path);

private:
    void setFlag(bool& field, bool on);
    /// The desktop's way: the save dialog, then the file written whole where the person chose.
    BackupDelivery askWhereToSave();

    QPointer<SettingsNotifier> m_settings;
    QPointer<DeviceMove> m_operations;
    BackupDelivery m_delivery;
    BackupMode m_mode = BackupMode::copy;
    ExportOptions m_options;
    bool m_own = false;
    bool m_writtenDown = false;
    bool m_busy = false;
    bool m_hidden = true;
    QString m_generated;
    QString m_ownText;
    PassphraseInputFormatter m_formatter;
    QStringList m_singleSessionNames;
};

/// The import: the file check, the pass phrase, the preview and the report.
class ImportBackupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/device_move/device_move.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY changed)
    /// What moving to another device asks of the workspace.
    Q_PROPERTY(pelmora::DeviceMove* operations READ operations WRITE setOperations NOTIFY changed)
    /// "idle", "passphrase", "preview" or "done".
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString passphraseText READ passphraseText NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(bool candidatesReady READ candidatesReady NOTIFY changed)
    /// One map per account: id, name, detail, network, selected, matched, choice.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString mediaHostsLabel READ mediaHostsLabel NOTIFY changed)
    Q_PROPERTY(bool includeMediaHosts READ includeMediaHosts WRITE setIncludeMediaHosts NOTIFY changed)
    Q_PROPERTY(bool settingsShown READ settingsShown NOTIFY changed)
    Q_PROPERTY(bool includeSettings READ includeSettings WRITE setIncludeSettings NOTIFY changed)
    Q_PROPERTY(QString postsLabel READ postsLabel NOTIFY changed)
    Q_PROPERTY(bool includePosts READ includePosts WRITE setIncludePosts NOTIFY changed)
    Q_PROPERTY(QString damagedLine READ damagedLine NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString importLabel READ importLabel NOTIFY changed)
    Q_PROPERTY(QString reportText READ reportText NOTIFY changed)
    Q_PROPERTY(QStringList reportParagraphs READ reportParagraphs NOTIFY changed)

public:
    explicit ImportBackupController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    DeviceMove* operations() const;
    void setOperations(DeviceMove* operations);

    QString stage() const { return m_stage; }
    bool opening() const { return m_opening; }
    QString error() const { return m_error; }
    QString passphraseText() const { return m_passphraseText; }
    QString previewTitle() const;
    QString sourceLine() const;
    bool candidatesReady() const { return m_candidates.has_value(); }
    QVariantList rows() const;
    QString mediaHostsLabel() const;
    bool includeMediaHosts() const { return m_includeMediaHosts; }
    void setIncludeMediaHosts(bool on);
    bool settingsShown() const { return m_payload && m_payload->settings.has_value(); }
    bool includeSettings() const { return m_includeSettings; }
    void setIncludeSettings(bool on);
    QString postsLabel() const;
    bool includePosts() const { return m_includePosts; }
    void setIncludePosts(bool on);
    QString damagedLine() const;
    bool busy() const { return m_busy; }
    QString importLabel() const { return m_busy ? QStringLiteral("Importing\u2026") : QStringLiteral("Import"); }
    QString reportText() const { return m_reportText; }
    QStringList reportParagraphs() const { return m_reportParagraphs; }
    const std::optional<BackupPayload>& payload() const { return m_payload; }

    /// The picked file: refused with a toast unless it begins with the container's magic.
    Q_INVOKABLE void openFile(const QUrl& file);
    void openBytes(QByteArray bytes);
    Q_INVOKABLE QVariantMap editPassphrase(int caret, const QString& newText);
    Q_INVOKABLE void unlock();
    QCoro::Task<void> unlockTask();
    Q_INVOKABLE void setSelected(const QString& accountId, bool selected);
    Q_INVOKABLE void setChoice(const QString& accountId, const QString& choice);
    Q_INVOKABLE void importNow();
    QCoro::Task<void> importTask();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& icon);

private:
    QCoro::Task<void> loadCandidates();
    void setStage(QString stage);

    QPointer<SettingsNotifier> m_settings;
    QPointer<DeviceMove> m_operations;
    QString m_stage = QStringLiteral("idle");
    QByteArray m_bytes;
    bool m_opening = false;
    QString m_error;
    QString m_passphraseText;
    PassphraseInputFormatter m_formatter;
    std::optional<BackupPayload> m_payload;
    std::optional<QList<ImportCandidate>> m_candidates;
    QSet<QString> m_selected;
    QHash<QString, ImportChoice> m_choices;
    bool m_includeMediaHosts = true;
    bool m_includeSettings = true;
    bool m_includePosts = true;
    bool m_busy = false;
    QString m_reportText;
    QStringList m_reportParagraphs;
};

} // namespace pelmora
