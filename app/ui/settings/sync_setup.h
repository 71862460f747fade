#pragma once

// The sync set-up dialog: where the one shared sync file lives (a folder a cloud app syncs, Google Drive
// reached directly, a WebDAV server or an S3-compatible bucket), that storage's details and the sync pass
// phrase, and "Turn on sync", which checks the storage, unlocks or joins an existing sync file and only
// then writes the configuration: the secrets to the keychain, the plain part to the settings. The join
// question is asked through this controller too. Every decision lives here; the QML binds and lays out.

#include "backup/passphrase.h"
#include "platform/files_app_folder.h"
#include "settings/app_settings.h"
#include "state/sync_setup/sync_setup_form.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class SettingsNotifier;
class SyncSetup;

class SyncSetupController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SyncSetupState)
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/sync_setup/sync_setup_operation.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY formChanged)
    /// What the set-up asks of the workspace: its stored set-up, the Google sign-in and turning sync on.
    Q_PROPERTY(pelmora::SyncSetup* operations READ operations WRITE setOperations NOTIFY formChanged)
    /// The storage kind the person said their other devices use ("" for none), set before opening.
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    Q_PROPERTY(bool formShown READ formShown NOTIFY formChanged)
    Q_PROPERTY(bool preselected READ preselected NOTIFY formChanged)
    Q_PROPERTY(QString listLine READ listLine NOTIFY formChanged)
    /// The storage list: kind, title, description and rows (id, name).
    Q_PROPERTY(QVariantList groups READ groups NOTIFY formChanged)
    Q_PROPERTY(QString selectedKind READ selectedKind NOTIFY formChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY formChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY formChanged)
    /// The fields of the selected kind: key, label, secret, help; their texts come from textOf.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY formChanged)
    Q_PROPERTY(QString folderText READ folderText NOTIFY changed)
    Q_PROPERTY(bool folderChosen READ folderChosen NOTIFY changed)
    Q_PROPERTY(QUrl pickFolder READ pickFolder CONSTANT)
    /// The host picks places (a folder, the sync file or a new one) through its sync folder channel.
    Q_PROPERTY(bool hostPicks READ hostPicks CONSTANT)
    Q_PROPERTY(QString passphrase READ passphrase NOTIFY passphraseChanged)
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY changed)
    Q_PROPERTY(bool codeNoteShown READ codeNoteShown NOTIFY passphraseChanged)
    Q_PROPERTY(bool writtenDown READ writtenDown WRITE setWrittenDown NOTIFY changed)
    Q_PROPERTY(QString googleLine READ googleLine NOTIFY changed)
    Q_PROPERTY(bool googleSignedIn READ googleSignedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// The form holds texts or a passphrase that closing the dialog would throw away.
    Q_PROPERTY(bool holdsTyping READ holdsTyping NOTIFY changed)
    Q_PROPERTY(QString connectLabel READ connectLabel NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString progress READ progress NOTIFY changed)
    /// The secrets of the stored configuration have been read into the form.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    /// The join question on screen: headline, lines, swapLabel; empty while none is asked.
    Q_PROPERTY(QVariantMap joinQuestion READ joinQuestion NOTIFY joinChanged)

public:
    explicit SyncSetupController(QObject* parent = nullptr);
    ~SyncSetupController() override;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    SyncSetup* operations() const;
    void setOperations(SyncSetup* operations);
    /// Reads the current configuration into the form, then its secrets from the keychain.
    QString kindName() const;
    void setKindName(const QString& name);

    QString title() const;
    bool formShown() const { return m_form.provider != nullptr; }
    bool preselected() const { return m_preset.has_value(); }
    QString listLine() const;
    QVariantList groups() const;
    QString selectedKind() const;
    QString selectedId() const { return m_form.provider ? m_form.provider->id : QString(); }
    QString hint() const;
    QVariantList fields() const;
    QString folderText() const;
    bool folderChosen() const { return !m_form.folder.isEmpty(); }
    QUrl pickFolder() const;
    bool hostPicks() const;
    QString passphrase() const { return m_form.passphrase; }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool codeNoteShown() const { return isCodeShaped(m_form.passphrase); }
    bool writtenDown() const { return m_form.writtenDown; }
    void setWrittenDown(bool on);
    QString googleLine() const;
    bool googleSignedIn() const;
    bool busy() const { return m_busy; }
    bool holdsTyping() const;
    QString connectLabel() const;
    QString error() const { return m_error.value_or(QString()); }
    QString progress() const { return m_progress.value_or(QString()); }
    bool loaded() const { return m_loaded; }
    QVariantMap joinQuestion() const;
    const SyncSetupForm& form() const { return m_form; }

    Q_INVOKABLE void pick(const QString& providerId);
    Q_INVOKABLE void back();
    Q_INVOKABLE void otherStorage();
    Q_INVOKABLE QString textOf(const QString& key) const { return m_form.texts.value(key); }
    Q_INVOKABLE void setText(const QString& key, const QString& text);
    /// One edit of the pass phrase field; gives {"text", "caret"} for the field to show.
    Q_INVOKABLE QVariantMap editPassphrase(int caret, const QString& newText);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void copyPassphrase() const;
    /// The folder the desktop's folder dialog answered.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    /// Lets the host's picker choose "folder", "file" or "create" (a new sync file).
    Q_INVOKABLE void chooseWithHost(const QString& mode) { (void)chooseWithHostTask(mode); }
    QCoro::Task<void> chooseWithHostTask(QString mode);
    /// Takes a place the host handed over ({bookmark, isFile, name}: a sync file opened from elsewhere) as
    /// the chosen one, as if it had been picked.
    Q_INVOKABLE void usePlace(const QVariantMap& place);
    Q_INVOKABLE void forgetGoogleSignIn();
    Q_INVOKABLE void connect() { (void)connectTask(); }
    QCoro::Task<void> connectTask();
    /// The join dialog's answer: "join", "swap", or anything else for cancel.
    Q_INVOKABLE void answerJoin(const QString& choice);
    /// The dialog went away: a run that waits ends without writing.
    Q_INVOKABLE void dismissed();

Q_SIGNALS:
    void changed();
    void formChanged();
    void passphraseChanged();
    void joinChanged();
    void joinAnswered(int choice);
    void closeRequested();
    void toastRequested(const QString& message, const QString& icon);

private:
    class RunListener;
    friend class RunListener;

    void load();
    QCoro::Task<void> loadSecrets();
    void select(const SyncProvider* provider);
    void setError(std::optional<QString> error);
    void setProgress(std::optional<QString> progress);
    /// Asks the join question and waits for the answer; none for cancel or a closed dialog.
    QCoro::Task<std::optional<SyncJoinChoice>> askJoin(SyncJoinQuestion question);
    QCoro::Task<SecretMap> signInWithGoogle(QString clientId, QString clientSecret);
    QCoro::Task<bool> signInForSetup(
        std::shared_ptr<std::optional<SecretMap>> tokens, QString clientId, QString clientSecret);
    void finishConnect(const std::optional<QString>& failure, bool cancelled, bool createdFile);

    void storesHandedIn(bool gone);
    void usePicked(const PickedPlace& picked);

    QPointer<SettingsNotifier> m_settings;
    QPointer<SyncSetup> m_operations;
    SyncSetupForm m_form;
    /// The form as it was last filled from the settings, the keychain or a row's examples.
    SyncSetupForm m_untyped;
    std::optional<SyncBackendKind> m_preset;
    PassphraseInputFormatter m_formatter;
    std::optional<SecretMap> m_rememberedTokens;
    QString m_rememberedClientId;
    bool m_hidden = true;
    bool m_busy = false;
    bool m_loaded = false;
    bool m_closed = false;
    std::optional<QString> m_error;
    std::optional<QString> m_progress;
    std::optional<SyncJoinQuestion> m_join;
    /// Lets a coroutine that resumes after the controller went away find out.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pelmora
