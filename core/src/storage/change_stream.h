#pragma once

#include <QObject>

namespace pelmora {

/// A broadcast of "something changed", without data. Listeners connect to `changed`; each event reaches
/// them in a later turn of the event loop than the operation that caused it.
class ChangeStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Sends one event, later; nothing once the stream is closed.
    void notify();
    void close() { m_closed = true; }

Q_SIGNALS:
    void changed();

private:
    bool m_closed = false;
};

} // namespace pelmora
