#pragma once

#include "audio/track_details.h"
#include "model/audio_tags.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_files.h")

namespace pelmora {

class ComposerFiles;
class ComposerNotifier;
class SettingsNotifier;

/// The template the post text is made with when the person has not set one of their own.
QString standardAudioTextTemplate();
/// "Tokens: {title} {artist} ... . Missing details drop out."
QString audioTemplateHelp();
/// The name of a detail as its key and QML know it: "title", "albumArtist", ...
QString trackDetailName(TrackDetail detail);
std::optional<TrackDetail> trackDetailNamed(const QString& name);

/// The track details sheet for one sound attachment: the file's tags, the person's edits of the twelve
/// fields, the cover and the text template, held until a save hands them to the composer and settings.
class TrackDetailsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    Q_PROPERTY(QString mediaId READ mediaId NOTIFY opened)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    /// Where the cover picker opens: the person's pictures, as the media picker does.
    Q_PROPERTY(QUrl coverFolder READ coverFolder CONSTANT)
    /// The file's name when the post holds more than one sound file; empty otherwise.
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY opened)
    Q_PROPERTY(QString intro READ intro NOTIFY opened)
    /// By detail name: {key, label, text, help, edited, undoTooltip, number}.
    Q_PROPERTY(QVariantMap fields READ fields NOTIFY changed)
    /// The path of the cover shown, empty for none.
    Q_PROPERTY(QString coverPath READ coverPath NOTIFY changed)
    Q_PROPERTY(QString coverStatus READ coverStatus NOTIFY changed)
    Q_PROPERTY(bool canUseFileCover READ canUseFileCover NOTIFY changed)
    Q_PROPERTY(bool canRemoveCover READ canRemoveCover NOTIFY changed)
    Q_PROPERTY(QString templateText READ templateText NOTIFY changed)
    Q_PROPERTY(QString templateHelp READ templateHelp CONSTANT)
    Q_PROPERTY(bool templateEdited READ templateEdited NOTIFY changed)
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY opened)
    Q_PROPERTY(bool canSaveAsText READ canSaveAsText NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    /// The workspace's files, which read a chosen picture and keep it as the cover.
    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);

    QString mediaId() const { return m_mediaId; }
    QString heading() const { return QStringLiteral("Track details"); }
    QUrl coverFolder() const;
    QString fileLabel() const { return m_fileLabel; }
    QString intro() const;
    QVariantMap fields() const;
    QString coverPath() const;
    QString coverStatus() const;
    bool canUseFileCover() const;
    bool canRemoveCover() const;
    QString templateText() const { return m_template; }
    QString templateHelp() const { return audioTemplateHelp(); }
    bool templateEdited() const { return m_template != standardAudioTextTemplate(); }
    QString preview() const;
    bool canReset() const { return m_fileHasTags; }
    bool canSaveAsText() const;

    TrackCoverChoice coverChoice() const { return m_cover; }
    QString fieldText(TrackDetail detail) const { return m_texts.value(detail); }
    /// The edits the fields make over the file's tags, or none.
    std::optional<AudioTags> edits() const;
    /// The file's tags with the edits laid over them.
    AudioTags effective() const { return m_file.overriddenBy(edits()); }
    /// The template in use: the field's text unless it is blank, else the standard one.
    QString templateInUse() const;

    /// Reads the composer and the settings for the attachment and starts the sheet over.
    Q_INVOKABLE void open(const QString& mediaId);
    Q_INVOKABLE void setFieldText(const QString& detail, const QString& text);
    /// Puts the file's value back into the field.
    Q_INVOKABLE void restoreField(const QString& detail);
    Q_INVOKABLE void setTemplateText(const QString& text);
    Q_INVOKABLE void restoreTemplate();
    Q_INVOKABLE void useFileCover();
    Q_INVOKABLE void removeCover();
    /// Every field back to the file's value and the file's cover; nothing is written.
    Q_INVOKABLE void resetAll();
    /// Reads, checks and stores the picture; the choice changes only when all of it worked.
    Q_INVOKABLE void pickCover(const QUrl& file);
    /// Hands the edits to the composer, the template to the settings and, with `useAsText`, fills the
    /// post's text; then asks to be closed.
    Q_INVOKABLE void save(bool useAsText = false);
    /// The sheet went away: the typing is dropped and a picture still being stored is not taken up.
    Q_INVOKABLE void dismiss();

    /// The cover work of `pickCover`, awaitable.
    QCoro::Task<void> pickCoverFile(QString path);

Q_SIGNALS:
    void sourcesChanged();
    void opened();
    void changed();
    /// The field texts were set from outside the typing (opening, undo, reset): the fields take them.
    void textsReset();
    void closeRequested();
    void toastRequested(const QString& text, const QString& icon);

private:
    void setPickedCover(QString path, QString mimeType);

    QPointer<ComposerNotifier> m_composer;
    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerFiles> m_files;
    QMetaObject::Connection m_following;
    QString m_mediaId;
    AudioTags m_file;
    bool m_fileHasTags = false;
    QString m_fileLabel;
    QHash<TrackDetail, QString> m_texts;
    QString m_template;
    TrackCoverChoice m_cover = TrackCoverChoice::file;
    std::optional<QString> m_pickedCoverPath;
    std::optional<QString> m_pickedCoverType;
    /// Counts openings and dismissals, so a picture stored after the sheet went away is dropped.
    int m_session = 0;
};

/// The row under the post text that sums up the post's first sound file and opens its track details.
class TrackDetailsRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString mediaId READ mediaId NOTIFY changed)
    /// "Artist – Title", or "No track details".
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(bool edited READ edited NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool canUseAsText READ canUseAsText NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);

    bool shown() const;
    QString mediaId() const;
    QString summary() const;
    bool hasSummary() const;
    bool edited() const;
    QString buttonLabel() const;
    bool canUseAsText() const;

    Q_INVOKABLE void useAsText();

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    QString templateText() const;
    std::optional<AudioTags> effectiveTags() const;

    QPointer<ComposerNotifier> m_composer;
    QPointer<SettingsNotifier> m_settings;
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_settingsWatch;
};

} // namespace pelmora
