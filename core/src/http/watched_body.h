#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

#include <functional>

namespace pelmora {

/// The body of a watched upload: hands the connection pieces of at most 16 KiB and tells its owner about
/// each one, so that the client counts what was handed over, notices when the connection comes back for
/// more (the piece was taken) and when the whole body has gone.
///
/// The bytes are held as the caller's own byte arrays (a multipart body is its head texts and its files'
/// bytes side by side), never joined into one copy. The connection pulls, so a slow connection pauses the
/// feeding by itself.
class WatchedBodyDevice : public QIODevice {
public:
    static constexpr qint64 pieceSize = 16384;

    struct Hooks {
        std::function<void(qint64)> handedOver;
        std::function<void()> taken;
        std::function<void()> complete;
        /// The connection started the body again (a redirect that keeps the body).
        std::function<void()> restarted;
    };

    WatchedBodyDevice(QList<QByteArray> segments, Hooks hooks);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    qint64 bytesAvailable() const override { return m_size - pos() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return pos() >= m_size; }
    /// Refuses to go back once bytes were handed over: the platform client would otherwise send the body
    /// again on its own after a dropped connection, and only the HTTP client decides about repeating.
    bool seek(qint64 position) override;
    bool reset() override;
    /// Starts the body again for a redirect the client itself follows.
    void rewind();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<QByteArray> m_segments;
    Hooks m_hooks;
    qint64 m_size = 0;
    qint64 m_position = 0;
    bool m_pieceOut = false;
    bool m_completed = false;
};

} // namespace pelmora
