#pragma once

#include "model/media_attachment.h"
#include "widgets/post_card.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// The longest description the dialog takes, in user-perceived characters.
inline constexpr int altTextMaxLength = 1500;
/// Above this many characters the counter warns.
inline constexpr int altTextWarnAbove = 1350;

/// "Describe this video" for a video, "Describe this image" for photos and GIFs.
QString altTextDialogTitle(const MediaAttachment& attachment);
/// The preview's size: 260 high (200 on compact windows), as wide as the attachment's aspect allows
/// (clamped to 0.6 .. 1.8); square when a side is missing or the height is below 1.
QSizeF altTextPreviewSize(const MediaAttachment& attachment, bool compact);
/// The text cut to `altTextMaxLength` characters, never inside a character.
QString clipAltText(const QString& text);
/// "<n> / 1500", n counted in user-perceived characters.
QString altTextCounter(const QString& text);
bool altTextCounterWarns(const QString& text);
/// What Save answers: the text without white space around it (empty clears the description).
QString altTextAnswer(const QString& text);

/// The alt-text dialog's decisions for QML. The tray fills it with the attachment when it opens; the text
/// lives here only while the dialog is open, and nothing is stored until Save.
class AltTextDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mediaId READ mediaId NOTIFY attachmentChanged)
    Q_PROPERTY(QString title READ title NOTIFY attachmentChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(pelmora::MediaThumbView view READ view NOTIFY attachmentChanged)
    /// What the field holds; a longer text is cut to the limit.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    Q_PROPERTY(bool counterWarns READ counterWarns NOTIFY textChanged)
    /// The field differs from the description it opened with, which closing without Save would throw away.
    Q_PROPERTY(bool holdsTyping READ holdsTyping NOTIFY textChanged)

public:
    using QObject::QObject;

    /// Starts a session for the attachment, the field holding its current description.
    void open(const MediaAttachment& attachment);

    QString mediaId() const { return m_attachment.id; }
    QString title() const { return altTextDialogTitle(m_attachment); }
    static QString explanation();
    static QString hint();
    MediaThumbView view() const;
    QString text() const { return m_text; }
    void setText(const QString& text);
    QString counter() const { return altTextCounter(m_text); }
    bool counterWarns() const { return altTextCounterWarns(m_text); }
    bool holdsTyping() const;

    /// The preview's width and height for the window's size class.
    Q_INVOKABLE QSizeF previewSize(bool compact) const { return altTextPreviewSize(m_attachment, compact); }
    /// Save's answer.
    Q_INVOKABLE QString answer() const { return altTextAnswer(m_text); }

Q_SIGNALS:
    void attachmentChanged();
    void textChanged();

private:
    MediaAttachment m_attachment;
    QString m_text;
};

} // namespace pelmora
