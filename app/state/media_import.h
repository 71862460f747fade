#pragma once

#include "model/media_attachment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

class MediaLibrary;

/// What a screen may ask of the media folder: attach a picked, dropped or pasted file, keep a cover. A file is
/// stored off the loop, a piece at a time, and how far a large one got is shown until it is in; the person
/// may cancel it.
class MediaImport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")
    /// A file is being attached.
    Q_PROPERTY(bool busy READ busy NOTIFY progressChanged)
    /// The file is large enough that its progress is worth showing: it did not go in at once.
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY progressChanged)
    /// The name of the file being attached.
    Q_PROPERTY(QString fileName READ fileName NOTIFY progressChanged)
    /// How much of it is in, from 0 to 1.
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    /// "1.20 GB of 4.00 GB".
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    /// Without a library nothing can be attached: every import throws.
    /// Progress is told every `progressStep` bytes of a file.
    explicit MediaImport(
        std::shared_ptr<MediaLibrary> library, QObject* parent = nullptr, std::int64_t progressStep = 16 * 1024 * 1024);
    ~MediaImport() override;

    /// Attaches the file at the path. Throws what MediaLibrary::importFile throws: CopyCancelledException
    /// when the person cancelled it.
    QCoro::Task<MediaAttachment> importFile(QString path);
    /// Attaches pasted bytes under a name, with a type hint (an empty one says nothing).
    QCoro::Task<MediaAttachment> importBytes(QByteArray bytes, QString name, QString mimeHint);
    /// Keeps cover art in the media folder and gives its path.
    QCoro::Task<QString> saveCover(QByteArray bytes, QString mimeType);
    /// Deletes a stored file again: an attachment that never reached a post, or one a screen stored and no
    /// longer names (it lies in the media folder).
    QCoro::Task<void> discard(MediaAttachment attachment);

    /// Stops every file still being attached; what they stored so far is removed.
    Q_INVOKABLE void cancel();

    bool busy() const { return !m_running.isEmpty(); }
    bool showsProgress() const;
    QString fileName() const;
    double fraction() const;
    QString progressText() const;

Q_SIGNALS:
    void progressChanged();

private:
    struct Running;
    void finished(const std::shared_ptr<Running>& running);
    std::shared_ptr<MediaLibrary> m_library;
    std::int64_t m_progressStep;
    QList<std::shared_ptr<Running>> m_running;
};

} // namespace pelmora
