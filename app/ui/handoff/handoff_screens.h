#pragma once

#include "handoff_sheet_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

/// Makes the hand-off sheet the answer of the shell's hand-off questions, each sheet over the operations
/// `operations` gives at that moment (the open workspace's).
void registerHandoffSheet(std::function<std::shared_ptr<HandoffOperations>()> operations);

/// Shows hand-off sheets: each request reaches the window's sheet host, which lays the sheet out over
/// what is shown.
class HandoffSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static HandoffSheets* instance();
    static HandoffSheets* create(QQmlEngine*, QJSEngine*);

    /// A window's host is there to show sheets (hosts attach when they are made and detach when they go).
    bool hostReady() const { return m_hosts > 0; }
    Q_INVOKABLE void attachHost() { ++m_hosts; }
    Q_INVOKABLE void detachHost() { m_hosts = m_hosts > 0 ? m_hosts - 1 : 0; }

    /// Shows a sheet over these operations and waits for its answer; none when no host shows sheets or the
    /// sheet went away unanswered.
    QCoro::Task<std::optional<HandoffAnswer>> show(HandoffPlan plan, ConnectedAccount account, Post post,
        PostVariant variant, std::shared_ptr<HandoffOperations> operations);

Q_SIGNALS:
    void showRequested(pelmora::HandoffSheetState* sheet);

private:
    HandoffSheets() = default;
    int m_hosts = 0;
};

} // namespace pelmora
