#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace pelmora {

/// One stretch of a request body: bytes in memory, or `length` bytes of a device from its position `start`,
/// read only as the connection asks for them.
struct BodySegment {
    QByteArray bytes;
    std::shared_ptr<QIODevice> device;
    qint64 start = 0;
    qint64 length = 0;

    static BodySegment fromBytes(QByteArray bytes)
    {
        BodySegment s;
        s.bytes = std::move(bytes);
        return s;
    }
    static BodySegment fromDevice(std::shared_ptr<QIODevice> device, qint64 start, qint64 length)
    {
        BodySegment s;
        s.device = std::move(device);
        s.start = start;
        s.length = length;
        return s;
    }

    qint64 size() const { return device ? length : bytes.size(); }
};

/// The body of an upload: hands the connection pieces of at most 16 KiB and tells its owner about
/// each one, so that the client counts what was handed over, notices when the connection comes back for
/// more (the piece was taken) and when the whole body has gone.
///
/// The bytes are held as the caller's own byte arrays (a multipart body is its head texts and its files'
/// bytes side by side), never joined into one copy, and the stretches that come from devices (files) are
/// read piece by piece as the connection pulls them, so a slow connection pauses the feeding by itself and
/// a large file is never held whole.
class WatchedBodyDevice : public QIODevice {
public:
    static constexpr qint64 pieceSize = 16384;

    struct Hooks {
        using FailedFunction = std::function<void(const QString& reason)>;
        std::function<void(qint64)> handedOver;
        std::function<void()> taken;
        std::function<void()> complete;
        /// The connection started the body again (a redirect that keeps the body).
        std::function<void()> restarted;
        /// A device could not give its bytes; the reason completes "could not be read: …". The read that
        /// met it fails, and so does every later one.
        FailedFunction failed;
    };

    WatchedBodyDevice(QList<BodySegment> segments, Hooks hooks);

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
    /// Reads up to `want` bytes of device segment `index` from `offset` within it; -1 after a failure.
    qint64 readDevice(qsizetype index, qint64 offset, char* data, qint64 want);
    qint64 fail(const QString& reason);

    QList<BodySegment> m_segments;
    /// For each segment, the bytes read from its device so far (a sequential device cannot go back).
    QList<qint64> m_deviceRead;
    Hooks m_hooks;
    qint64 m_size = 0;
    qint64 m_position = 0;
    bool m_pieceOut = false;
    bool m_completed = false;
    bool m_failed = false;
};

} // namespace pelmora
