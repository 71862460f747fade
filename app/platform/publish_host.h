#pragma once

#include "platform/host_channels.h"
#include "platform/publish_host_signals.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace pelmora {

/// One network of a run as the host sees it.
struct PublishHostNetwork {
    /// The target's account id.
    QString id;
    /// The network's display name.
    QString name;
    /// The upload size expected for that target.
    qint64 bytes = 0;

    friend bool operator==(const PublishHostNetwork&, const PublishHostNetwork&) = default;
};

/// The host application's presentation of a running publish, outside the application's own window,
/// and what the person does with it there.
class PublishHost {
public:
    virtual ~PublishHost() = default;

    /// Whether the host took the run.
    virtual QCoro::Task<bool> begin(QList<PublishHostNetwork> networks, QString postId, QString title) = 0;
    /// The run's progress snapshot.
    virtual QCoro::Task<void> update(QVariantMap snapshot) = 0;
    virtual QCoro::Task<void> end(QString postId, QString summary) = 0;
    /// What the host reports about the run.
    virtual PublishHostSignals& signals() = 0;
    virtual void dispose() = 0;
};

/// Speaks to the host over "pelmora/publish_host". A host without the channel turns the feature off:
/// `begin` answers false, `update` and `end` do nothing, no signals arrive.
///
/// Only one handler can be installed on the channel: a second live host replaces the first one's.
class ChannelPublishHost final : public PublishHost {
public:
    /// Over the host's channel as start-up took it (none: the host lacks it).
    explicit ChannelPublishHost(HostChannel* channel = hostChannels().publishHost());
    ~ChannelPublishHost() override;

    /// Installs the handler of the host's calls first. Errors other than a missing channel reach the
    /// caller.
    QCoro::Task<bool> begin(QList<PublishHostNetwork> networks, QString postId, QString title) override;
    QCoro::Task<void> update(QVariantMap snapshot) override;
    QCoro::Task<void> end(QString postId, QString summary) override;
    /// The first read installs the handler of the host's calls.
    PublishHostSignals& signals() override;
    /// Removes the handler and closes the signals.
    void dispose() override;

    bool handlerInstalled() const { return m_handlerInstalled; }

private:
    void installHandler();

    HostChannel* m_channel;
    std::shared_ptr<PublishHostSignals> m_signals;
    bool m_handlerInstalled = false;
};

/// Demo mode: every run is taken, nothing reaches the host and no signal ever comes.
class NoPublishHost final : public PublishHost {
public:
    QCoro::Task<bool> begin(QList<PublishHostNetwork>, QString, QString) override { co_return true; }
    QCoro::Task<void> update(QVariantMap) override { co_return; }
    QCoro::Task<void> end(QString, QString) override { co_return; }
    PublishHostSignals& signals() override { return m_signals; }
    void dispose() override { }

private:
    PublishHostSignals m_signals;
};

/// The run's host: `NoPublishHost` in demo mode, else a new `ChannelPublishHost`.
std::shared_ptr<PublishHost> createPublishHost(bool demo);

} // namespace pelmora
