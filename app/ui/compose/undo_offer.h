#pragma once

#include "state/composer/composer_state.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace pelmora {

class ComposerNotifier;
class ToastHost;

/// An "Undo" toast over a change of the post being written. It stays on offer only while the composer
/// still allows the undo: the first composer change that fails `stillValid` withdraws the toast. Closing
/// the toast for any reason (its time, a newer toast, the action) ends the offer and stops listening.
class ComposerUndoOffer {
public:
    using StillValid = std::function<bool(const ComposerStatePtr&)>;

    /// Shows the toast and starts listening; none when there is no toast host (the change stays, no undo).
    /// `persist` false lets the toast close after its usual time like any other.
    static std::shared_ptr<ComposerUndoOffer> show(ToastHost* host, ComposerNotifier* composer, const QString& message,
        const QString& icon, StillValid stillValid, std::function<void()> undo, bool persist);

    ~ComposerUndoOffer();

    bool live() const { return m_live; }
    int toastId() const { return m_toastId; }
    /// Withdraws the toast when the composer's state no longer allows the undo.
    void review(const ComposerStatePtr& state);

private:
    ComposerUndoOffer() = default;
    void end();

    QPointer<ToastHost> m_host;
    int m_toastId = 0;
    bool m_live = true;
    StillValid m_stillValid;
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_toastWatch;
};

} // namespace pelmora
