/*
 * Connects the shell's hand-off questions to a sheet and waits for the person's answer. The
 * registered presenter passes the plan, account and post to the one HandoffSheets object, which
 * makes a sheet state, announces it by signal and suspends until that state finishes or is
 * destroyed. The sheet state belongs to show(), which deletes it after reading the answer.
 */
#include "handoff_screens.h"

#include "handoff_sheet_state.h"
#include "ui/shell/handoff_presenter.h"

#include <QCoro/QCoroSignal>
#include <QJSEngine>
#include <QPointer>

#include <memory>

namespace pelmora {

namespace {

/// Wakes the waiting presenter once; owned by the wait, so it outlives it.
class SheetWaker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void woke();
};

} // namespace

void registerHandoffSheet(std::function<std::shared_ptr<HandoffOperations>()> operations)
{
    setHandoffPresenter([operations = std::move(operations)](HandoffPlan plan, ConnectedAccount account, Post post,
                            PostVariant variant) -> QCoro::Task<std::optional<HandoffAnswer>> {
        co_return co_await HandoffSheets::instance()->show(
            std::move(plan), std::move(account), std::move(post), std::move(variant), operations());
    });
}

HandoffSheets* HandoffSheets::instance()
{
    // Made on first use and never deleted, so C++ callers and the QML engine share one object and
    // one host count.
    static auto* sheets = new HandoffSheets;
    return sheets;
}

HandoffSheets* HandoffSheets::create(QQmlEngine*, QJSEngine*)
{
    HandoffSheets* sheets = instance();
    // Without this the engine could delete the shared object along with itself.
    QJSEngine::setObjectOwnership(sheets, QJSEngine::CppOwnership);
    return sheets;
}

QCoro::Task<std::optional<HandoffAnswer>> HandoffSheets::show(HandoffPlan plan, ConnectedAccount account, Post post,
    PostVariant variant, std::shared_ptr<HandoffOperations> operations)
{
    if (!hostReady())
        co_return std::nullopt;
    auto* state = new HandoffSheetState(
        HandoffSheetInputs { std::move(plan), std::move(account), std::move(post), std::move(variant) },
        std::move(operations));
    // The state has no parent, so ownership is settled before the signal can bring it to QML,
    // where garbage collection might otherwise take it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    QPointer<HandoffSheetState> sheet(state);
    Q_EMIT showRequested(state);
    // A receiver may have finished or deleted the sheet during the signal itself; waiting then
    // would never end.
    if (sheet && sheet->shown()) {
        auto waker = std::make_unique<SheetWaker>();
        QObject::connect(state, &HandoffSheetState::finished, waker.get(), &SheetWaker::woke);
        QObject::connect(state, &QObject::destroyed, waker.get(), &SheetWaker::woke);
        co_await qCoro(waker.get(), &SheetWaker::woke);
    }
    if (!sheet)
        co_return std::nullopt;
    const std::optional<HandoffAnswer> answer = sheet->answer();
    // The wait can resume from inside the sheet's own finished signal, so deletion is put off
    // until control returns to the event loop.
    sheet->deleteLater();
    co_return answer;
}

} // namespace pelmora

#include "handoff_screens.moc"

#include "moc_handoff_screens.cpp"
