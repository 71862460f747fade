#pragma once

#include <QObject>
#include <QString>

#include <variant>

namespace pelmora {

/// The person asked to cancel the run of the post.
struct PublishHostCancelRequested {
    QString postId;
    friend bool operator==(const PublishHostCancelRequested&, const PublishHostCancelRequested&) = default;
};
/// The person asked to open the post.
struct PublishHostOpenPost {
    QString postId;
    friend bool operator==(const PublishHostOpenPost&, const PublishHostOpenPost&) = default;
};
/// The host's limit for background work was reached.
struct PublishHostTimedOut {
    friend bool operator==(const PublishHostTimedOut&, const PublishHostTimedOut&) = default;
};
/// The host's window is closing.
struct PublishHostWindowClosing {
    friend bool operator==(const PublishHostWindowClosing&, const PublishHostWindowClosing&) = default;
};

/// What the host reports about a run it shows.
using PublishHostSignal
    = std::variant<PublishHostCancelRequested, PublishHostOpenPost, PublishHostTimedOut, PublishHostWindowClosing>;

/// The broadcast of a publish host's signals, in the order the host sends them, to every listener. Once
/// closed it sends nothing more.
class PublishHostSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void close() { m_closed = true; }
    /// Sends the signal unless the broadcast is closed.
    void send(const PublishHostSignal& signal)
    {
        if (!m_closed)
            Q_EMIT received(signal);
    }

Q_SIGNALS:
    void received(const pelmora::PublishHostSignal& signal);

private:
    bool m_closed = false;
};

} // namespace pelmora
