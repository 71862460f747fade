/*
 * Puts up an undo toast and takes it back once the composer's state no longer passes the caller's
 * check. The toast's action holds the offer strongly while both signal handlers hold it weakly, so
 * listening alone keeps no offer alive. Acting on the toast, a failed check and a change of toast
 * lead to `end`, which marks the offer dead and drops both connections.
 */
#include "undo_offer.h"

#include "state/composer/composer_notifier.h"
#include "widgets/toast_host.h"

namespace pelmora {

std::shared_ptr<ComposerUndoOffer> ComposerUndoOffer::show(ToastHost* host, ComposerNotifier* composer,
    const QString& message, const QString& icon, StillValid stillValid, std::function<void()> undo, bool persist)
{
    if (!host || !composer)
        return nullptr;
    std::shared_ptr<ComposerUndoOffer> offer(new ComposerUndoOffer);
    offer->m_host = host;
    offer->m_stillValid = std::move(stillValid);
    std::weak_ptr<ComposerUndoOffer> weak = offer;
    // The action holds the offer, so an offer lives as long as its toast can still be acted on.
    offer->m_toastId = host->showToast(
        message, icon, QStringLiteral("Undo"),
        [offer, undo = std::move(undo)] {
            // Ending first stops the composer watch, so the state change that `undo` makes is not
            // reviewed in turn.
            offer->end();
            if (undo)
                undo();
        },
        persist);
    QPointer<ComposerNotifier> watched(composer);
    offer->m_composerWatch = QObject::connect(composer, &ComposerNotifier::stateChanged, host, [weak, watched] {
        if (auto live = weak.lock(); live && watched)
            live->review(watched->statePtr());
    });
    // Connected after `m_toastId` is set: a change signalled before that would be compared with 0
    // and end the offer.
    offer->m_toastWatch = QObject::connect(host, &ToastHost::toastChanged, host, [weak] {
        auto live = weak.lock();
        if (live && live->m_host && live->m_host->toastId() != live->m_toastId)
            live->end();
    });
    return offer;
}

ComposerUndoOffer::~ComposerUndoOffer()
{
    QObject::disconnect(m_composerWatch);
    QObject::disconnect(m_toastWatch);
}

void ComposerUndoOffer::review(const ComposerStatePtr& state)
{
    if (!m_live)
        return;
    // With no check given, the first composer change withdraws the toast.
    if (m_stillValid && m_stillValid(state))
        return;
    end();
    if (m_host)
        m_host->dismiss(m_toastId);
}

void ComposerUndoOffer::end()
{
    m_live = false;
    QObject::disconnect(m_composerWatch);
    QObject::disconnect(m_toastWatch);
}

} // namespace pelmora
