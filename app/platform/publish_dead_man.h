#pragma once

#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelmora {

/// The title and body of a notice about a run (a run that stopped, a run that was cut off).
struct PublishSurfaceNotice {
    QString title;
    QString body;

    /// "<title>. <body>".
    QString text() const { return title + QStringLiteral(". ") + body; }

    friend bool operator==(const PublishSurfaceNotice&, const PublishSurfaceNotice&) = default;
};

/// A notice that tells the person a run stopped, armed ahead while the run goes on, so that it appears
/// even when the process dies with the run.
class PublishDeadMan {
public:
    virtual ~PublishDeadMan() = default;

    /// Plans the notice for `at` (a time not after now shows it at once).
    virtual QCoro::Task<void> arm(QString postId, PublishSurfaceNotice notice, DateTime at) = 0;
    /// Shows the notice now.
    virtual QCoro::Task<void> show(QString postId, PublishSurfaceNotice notice) = 0;
    /// Withdraws the planned or shown notice.
    virtual QCoro::Task<void> disarm(QString postId) = 0;
};

/// Demo mode: no notices.
class NoPublishDeadMan final : public PublishDeadMan {
public:
    QCoro::Task<void> arm(QString, PublishSurfaceNotice, DateTime) override { co_return; }
    QCoro::Task<void> show(QString, PublishSurfaceNotice) override { co_return; }
    QCoro::Task<void> disarm(QString) override { co_return; }
};

} // namespace pelmora
