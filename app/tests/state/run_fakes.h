/*
 * Stands in for the publish host and the dead man in tests: what the code under test calls lands
 * in lists in call order, and the test reads them afterwards. Switches and a gate steer how the
 * host answers, while send() plays the other direction, a signal from the host to its listeners.
 * StartedTask holds a coroutine that may still be waiting, so a test can move the clock and then
 * ask whether it has ended. The two builders at the end make progress snapshots with a fixed time.
 */
#pragma once

#include "platform/publish_dead_man.h"
#include "platform/publish_host.h"
#include "publish/publish_progress.h"
#include "util/completion.h"
#include "wait_for.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace pelmora::testing {

/// A publish host that records every call, answers begins as told (or after a gate opens) and may fail.
class RecordingPublishHost final : public PublishHost {
public:
    struct Begin {
        QList<PublishHostNetwork> networks;
        QString postId;
        QString title;
    };
    struct End {
        QString postId;
        QString summary;
    };

    QList<Begin> begins;
    QList<QVariantMap> updates;
    QList<End> ends;
    /// Every call in order: "begin <postId>", "update <postId>", "end <postId>: <summary>".
    QStringList calls;
    bool answer = true;
    bool beginFails = false;
    bool updateFails = false;
    int disposals = 0;
    /// While set, a begin waits for it before answering.
    std::shared_ptr<Completion> beginGate;

    QCoro::Task<bool> begin(QList<PublishHostNetwork> networks, QString postId, QString title) override
    {
        // Recorded before the gate and before a failure, so a test can see a begin that still
        // waits or that goes on to throw.
        begins.append(Begin { networks, postId, title });
        calls.append(QStringLiteral("begin ") + postId);
        // The local copy keeps the completion alive through the wait, even if the test clears or
        // replaces beginGate meanwhile.
        if (auto gate = beginGate) {
            auto open = gate->wait();
            co_await std::move(open);
        }
        // Read after the gate, so a test may still set beginFails or answer while the begin waits.
        // A failure wins over the answer.
        if (beginFails)
            throw std::runtime_error("The host is gone");
        const bool took = answer;
        co_return took;
    }
    QCoro::Task<void> update(QVariantMap snapshot) override
    {
        // Both lists are written before the failure below is thrown, so a failed update still
        // counts as sent.
        updates.append(snapshot);
        calls.append(QStringLiteral("update ") + snapshot.value(QStringLiteral("postId")).toString());
        if (updateFails)
            throw std::runtime_error("The host is gone");
        co_return;
    }
    QCoro::Task<void> end(QString postId, QString summary) override
    {
        ends.append(End { postId, summary });
        calls.append(QStringLiteral("end ") + postId + QStringLiteral(": ") + summary);
        co_return;
    }
    PublishHostSignals& signals() override { return m_signals; }
    // A count instead of a flag, so that a second disposal shows.
    void dispose() override { ++disposals; }

    void send(const PublishHostSignal& signal) { m_signals.send(signal); }

private:
    PublishHostSignals m_signals;
};

/// A dead man that records what it was told.
class RecordingDeadMan final : public PublishDeadMan {
public:
    struct Call {
        QString kind;
        QString postId;
        std::optional<PublishSurfaceNotice> notice {};
        // Set for an arm; a show takes effect at once and a disarm has no time to give.
        std::optional<DateTime> at {};
    };
    QList<Call> calls;

    QCoro::Task<void> arm(QString postId, PublishSurfaceNotice notice, DateTime at) override
    {
        calls.append(Call { QStringLiteral("arm"), postId, notice, at });
        co_return;
    }
    QCoro::Task<void> show(QString postId, PublishSurfaceNotice notice) override
    {
        calls.append(Call { QStringLiteral("show"), postId, notice, std::nullopt });
        co_return;
    }
    QCoro::Task<void> disarm(QString postId) override
    {
        calls.append(Call { QStringLiteral("disarm"), postId, std::nullopt, std::nullopt });
        co_return;
    }

    // Compares the kind as text, so a misspelled kind gives 0.
    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.kind == kind ? 1 : 0;
        return n;
    }
};

/// A task that runs on while the test goes on; the test looks at whether it has ended.
template<typename T> class StartedTask {
public:
    explicit StartedTask(QCoro::Task<T>&& task)
        : m_out(std::make_shared<detail::Outcome<T>>())
        , m_runner(detail::capture<T>(std::move(task), m_out))
    { }
    bool done() const { return m_out->done; }
    /// Its value, or its error rethrown.
    T take() { return detail::take(*m_out); }

private:
    // Shared with the capturing coroutine, and declared first because the initializer of m_runner
    // already reads it.
    std::shared_ptr<detail::Outcome<T>> m_out;
    QCoro::Task<void> m_runner;
};

/// A target of a progress snapshot.
inline TargetProgress runTarget(const QString& accountId, const QString& name,
    std::optional<TargetOutcome> outcome = std::nullopt, std::optional<ProgressStage> stage = std::nullopt,
    std::optional<int> permille = std::nullopt)
{
    TargetProgress target;
    target.accountId = accountId;
    target.name = name;
    target.outcome = outcome;
    target.stage = stage;
    target.permille = permille;
    return target;
}

/// A progress snapshot whose counts follow from its targets.
inline PostProgress runProgress(const QString& postId, QList<TargetProgress> targets, int permille = 0)
{
    PostProgress progress;
    progress.postId = postId;
    progress.permille = permille;
    // The counts are taken before the list is moved away below. With A published, B failed and C
    // without an outcome, total is 3, posted 1 and failed 1.
    progress.total = int(targets.size());
    for (const auto& target : targets) {
        // A target that was handed off counts as posted, the same as a published one.
        if (target.outcome == TargetOutcome::published || target.outcome == TargetOutcome::handedOff)
            ++progress.posted;
        if (target.outcome == TargetOutcome::failed)
            ++progress.failed;
    }
    progress.targets = std::move(targets);
    progress.at = DateTime::utc(2026, 3, 1, 12);
    return progress;
}

} // namespace pelmora::testing
