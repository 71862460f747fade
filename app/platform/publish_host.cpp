#include "platform/publish_host.h"

#include <QHash>
#include <QVariantList>

namespace pelmora {

namespace {

const QString postIdKey = QStringLiteral("postId");

// The host's call as a signal; none for a call this application does not know or cannot use.
std::optional<PublishHostSignal> signalOf(const QString& method, const QVariant& arguments)
{
    std::optional<QString> postId;
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariant value = arguments.toMap().value(postIdKey);
        if (value.typeId() == QMetaType::QString)
            postId = value.toString();
    }
    if (method == u"cancelRequested" && postId)
        return PublishHostCancelRequested { *postId };
    if (method == u"openPost" && postId)
        return PublishHostOpenPost { *postId };
    if (method == u"timedOut")
        return PublishHostTimedOut {};
    if (method == u"windowClosing")
        return PublishHostWindowClosing {};
    return std::nullopt;
}

// Which host's handler each channel holds, so that disposing a host that was replaced leaves the
// newer one's handler in place.
QHash<HostChannel*, const ChannelPublishHost*>& handlerOwners()
{
    static QHash<HostChannel*, const ChannelPublishHost*> owners;
    return owners;
}

QCoro::Task<QVariant> receive(std::weak_ptr<PublishHostSignals> weak, QString method, QVariant arguments)
{
    const auto signal = signalOf(method, arguments);
    if (const auto stream = weak.lock(); stream && signal)
        stream->send(*signal);
    co_return QVariant();
}

} // namespace

ChannelPublishHost::ChannelPublishHost(HostChannel* channel)
    : m_channel(channel)
    , m_signals(std::make_shared<PublishHostSignals>())
{ }

ChannelPublishHost::~ChannelPublishHost()
{
    dispose();
}

void ChannelPublishHost::installHandler()
{
    if (m_handlerInstalled)
        return;
    m_handlerInstalled = true;
    if (!m_channel)
        return;
    const std::weak_ptr<PublishHostSignals> weak = m_signals;
    handlerOwners().insert(m_channel, this);
    m_channel->setMethodCallHandler(
        [weak](const QString& method, const QVariant& arguments) { return receive(weak, method, arguments); });
}

QCoro::Task<bool> ChannelPublishHost::begin(QList<PublishHostNetwork> networks, QString postId, QString title)
{
    installHandler();
    if (!m_channel)
        co_return false;
    QVariantList list;
    for (const auto& network : networks) {
        list.append(QVariantMap { { QStringLiteral("id"), network.id }, { QStringLiteral("name"), network.name },
            { QStringLiteral("bytes"), network.bytes } });
    }
    const QVariantMap arguments { { postIdKey, postId }, { QStringLiteral("title"), title },
        { QStringLiteral("networks"), list } };
    HostChannel* const channel = m_channel;
    const QString method = QStringLiteral("begin");
    const QVariant answer = co_await channel->invokeMethod(method, arguments);
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

QCoro::Task<void> ChannelPublishHost::update(QVariantMap snapshot)
{
    if (!m_channel)
        co_return;
    HostChannel* const channel = m_channel;
    const QString method = QStringLiteral("update");
    const QVariant arguments = snapshot;
    co_await channel->invokeMethod(method, arguments);
}

QCoro::Task<void> ChannelPublishHost::end(QString postId, QString summary)
{
    if (!m_channel)
        co_return;
    HostChannel* const channel = m_channel;
    const QString method = QStringLiteral("end");
    const QVariant arguments = QVariantMap { { postIdKey, postId }, { QStringLiteral("summary"), summary } };
    co_await channel->invokeMethod(method, arguments);
}

PublishHostSignals& ChannelPublishHost::signals()
{
    installHandler();
    return *m_signals;
}

void ChannelPublishHost::dispose()
{
    if (m_handlerInstalled && m_channel && handlerOwners().value(m_channel) == this) {
        handlerOwners().remove(m_channel);
        m_channel->setMethodCallHandler(nullptr);
    }
    m_signals->close();
}

std::shared_ptr<PublishHost> createPublishHost(bool demo)
{
    if (demo)
        return std::make_shared<NoPublishHost>();
    return std::make_shared<ChannelPublishHost>();
}

} // namespace pelmora

#include "moc_publish_host_signals.cpp"
