#pragma once

#include "shell_prompt.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace pelmora {

/// Shows a screen's questions: each prompt goes to the dialog given for its kind (anything with a
/// `prompt` property and an `open()` method, such as a ShellDialog); a kind this host has no dialog for is
/// dismissed at once, so the action that asked goes on. The dialogs themselves stay in the screen's QML; a
/// dialog given as an inactive Loader is made when its kind is asked and let go of once it has closed, so a
/// screen holds no dialog it is not showing.
class PromptHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// Whose `promptRequested(ShellPrompt*)` this host answers; none for a host that is handed prompts.
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QObject* paste READ paste WRITE setPaste NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* syncOffer READ syncOffer WRITE setSyncOffer NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* updateCheck READ updateCheck WRITE setUpdateCheck NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* unseenResults READ unseenResults WRITE setUnseenResults NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* confirm READ confirm WRITE setConfirm NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* heldCopies READ heldCopies WRITE setHeldCopies NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* schedule READ schedule WRITE setSchedule NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* publishingOrder READ publishingOrder WRITE setPublishingOrder NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* targetError READ targetError WRITE setTargetError NOTIFY dialogsChanged)

public:
    using QObject::QObject;

    QObject* source() const { return m_source; }
    void setSource(QObject* source);

    QObject* paste() const { return dialogFor(ShellPrompt::Kind::Paste); }
    void setPaste(QObject* dialog) { setDialog(ShellPrompt::Kind::Paste, dialog); }
    QObject* syncOffer() const { return dialogFor(ShellPrompt::Kind::SyncOffer); }
    void setSyncOffer(QObject* dialog) { setDialog(ShellPrompt::Kind::SyncOffer, dialog); }
    QObject* updateCheck() const { return dialogFor(ShellPrompt::Kind::UpdateCheck); }
    void setUpdateCheck(QObject* dialog) { setDialog(ShellPrompt::Kind::UpdateCheck, dialog); }
    QObject* unseenResults() const { return dialogFor(ShellPrompt::Kind::UnseenResults); }
    void setUnseenResults(QObject* dialog) { setDialog(ShellPrompt::Kind::UnseenResults, dialog); }
    QObject* confirm() const { return dialogFor(ShellPrompt::Kind::Confirm); }
    void setConfirm(QObject* dialog) { setDialog(ShellPrompt::Kind::Confirm, dialog); }
    QObject* heldCopies() const { return dialogFor(ShellPrompt::Kind::HeldCopies); }
    void setHeldCopies(QObject* dialog) { setDialog(ShellPrompt::Kind::HeldCopies, dialog); }
    QObject* schedule() const { return dialogFor(ShellPrompt::Kind::Schedule); }
    void setSchedule(QObject* dialog) { setDialog(ShellPrompt::Kind::Schedule, dialog); }
    QObject* publishingOrder() const { return dialogFor(ShellPrompt::Kind::PublishingOrder); }
    void setPublishingOrder(QObject* dialog) { setDialog(ShellPrompt::Kind::PublishingOrder, dialog); }
    QObject* targetError() const { return dialogFor(ShellPrompt::Kind::TargetError); }
    void setTargetError(QObject* dialog) { setDialog(ShellPrompt::Kind::TargetError, dialog); }

    /// The dialog that answers `kind`; none when this host has none.
    Q_INVOKABLE QObject* dialogFor(pelmora::ShellPrompt::Kind kind) const;
    /// Hands the prompt to its dialog and opens it, or dismisses it.
    Q_INVOKABLE void show(pelmora::ShellPrompt* prompt);

Q_SIGNALS:
    void sourceChanged();
    void dialogsChanged();

private Q_SLOTS:
    void releaseClosed();

private:
    void releaseWhenClosed(QObject* loader, QObject* dialog);
    /// The Loader of each dialog it made, until the dialog has closed.
    QHash<QObject*, QPointer<QObject>> m_releasing;
    QPointer<QObject> m_source;
    QMetaObject::Connection m_sourceConnection;
    void setDialog(ShellPrompt::Kind kind, QObject* dialog);

    static constexpr int kindCount = static_cast<int>(ShellPrompt::Kind::TargetError) + 1;
    std::array<QPointer<QObject>, kindCount> m_dialogs;
};

} // namespace pelmora
