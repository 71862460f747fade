#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

class AppServices;
class AppStorage;

/// What the compose screen may ask of one workspace's files: where the post's media are shown from, a
/// picked file read, a track's cover kept in the media folder and what text cards are drawn with. This one is an empty
/// workspace: no media folder, and a cover cannot be kept.
class ComposerFiles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit ComposerFiles(QObject* parent = nullptr);
    ~ComposerFiles() override;

    /// The local address of the media folder, where QML finds the post's media by their relative paths;
    /// empty without a workspace.
    virtual QUrl mediaFolder() const;
    /// What a text card's picture is drawn with (the fonts kept in the workspace); none without one, and
    /// the card is then drawn with the system's fonts. Only handed on to the drawing.
    virtual std::shared_ptr<AppStorage> cardFonts() const;
    /// Keeps a track's cover picture in the media folder; its stored path. Throws without a media folder.
    virtual QCoro::Task<QString> saveCover(QByteArray bytes, QString mimeType);

    /// The bytes of a file the person picked. Throws `std::runtime_error` with the reason it cannot be read.
    QCoro::Task<QByteArray> readPicked(QString path);
};

/// The files of one workspace's container; empty once it is gone.
ComposerFiles* composerFilesOver(std::weak_ptr<AppServices> workspace, QObject* parent);

} // namespace pelmora
