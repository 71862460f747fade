#pragma once

// The sheet that edits the copy of the post one account gets: its own words, title and content warning,
// which attachments it carries and its visibility. It writes only what differs from the main post into
// that target's overrides; the network's post options and placement already stored stay as they are.

#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

struct TargetPreview;

/// What the account would get without a version of its own, read when the sheet opens.
struct CustomizeBase {
    /// The words the account gets now (the joined parts of a thread).
    QString mainText;
    std::optional<QString> title;
    std::optional<QString> contentWarning;
    /// The composer's attachments, in order.
    QStringList mediaIds;
    /// The target's overrides when the sheet opened.
    PostOverrides previous;
};

/// What the person set in the sheet.
struct CustomizeFields {
    QString text;
    QString title;
    QString contentWarning;
    QSet<QString> media;
    std::optional<Visibility> visibility;
};

/// The fields as the sheet shows them when it opens.
CustomizeFields customizeFieldsOf(const CustomizeBase& base);
/// The overrides Save writes: an untouched text keeps the previous one, a blank or unchanged title or
/// warning saves none, keeping every attachment saves no list; the previous options, placement and
/// time stay.
PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields);
/// Whether `fields` differ from those the sheet opened with (spaces around a text aside): closing the sheet
/// without Save would throw the change away.
bool customizeFieldsEdited(const CustomizeBase& base, const CustomizeFields& fields);
/// Reset is offered while the overrides hold more than a placement and a time of their own.
bool customizeResetShown(const PostOverrides& overrides);
/// What Reset leaves: the placement and the target's own time; none when nothing is left.
std::optional<PostOverrides> customizeResetOverrides(const PostOverrides& overrides);

/// The customize sheet's state for QML, over the preview of one account of the post being written.
class CustomizeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY opened)
    Q_PROPERTY(QString networkId READ networkId NOTIFY opened)
    Q_PROPERTY(QString heading READ heading NOTIFY opened)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY opened)
    Q_PROPERTY(QString tier READ tier NOTIFY opened)
    Q_PROPERTY(QString intro READ intro NOTIFY opened)
    Q_PROPERTY(bool showsTitle READ showsTitle NOTIFY opened)
    Q_PROPERTY(bool showsContentWarning READ showsContentWarning NOTIFY opened)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY fieldsChanged)
    Q_PROPERTY(QString postTitle READ postTitle WRITE setPostTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString contentWarning READ contentWarning WRITE setContentWarning NOTIFY fieldsChanged)
    /// "<length>/<limit>" under the title; empty without a limit.
    Q_PROPERTY(QString titleCounter READ titleCounter NOTIFY fieldsChanged)
    Q_PROPERTY(int count READ count NOTIFY fieldsChanged)
    /// The network's text limit; -1 without one.
    Q_PROPERTY(int limit READ limit NOTIFY opened)
    /// [{id, view, included}] in the composer's order; empty when the network takes no media.
    Q_PROPERTY(QVariantList media READ media NOTIFY fieldsChanged)
    /// 0: "Same as the main post"; then the four visibilities in order.
    Q_PROPERTY(int visibilityIndex READ visibilityIndex WRITE setVisibilityIndex NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList visibilityLabels READ visibilityLabels CONSTANT)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY opened)
    /// Something was changed since the sheet opened, which closing it without Save would throw away.
    Q_PROPERTY(bool holdsTyping READ holdsTyping NOTIFY fieldsChanged)

public:
    explicit CustomizeSheetModel(QObject* parent = nullptr);

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    void setPreviews(ComposerPreviewsNotifier* previews);

    /// Reads the composer and the account's preview once; false when the account is not among the
    /// post's previews.
    Q_INVOKABLE bool open(const QString& accountId);
    /// Writes the overrides (or clears them when nothing differs).
    Q_INVOKABLE void save();
    /// Takes the account back to the main post, keeping its placement and own time.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void toggleMedia(const QString& mediaId);

    const QString& accountId() const { return m_accountId; }
    QString networkId() const { return m_networkId; }
    QString heading() const;
    QString accountLine() const { return m_accountLine; }
    QString tier() const { return m_tier; }
    QString intro() const;
    bool showsTitle() const { return m_showsTitle; }
    bool showsContentWarning() const { return m_showsContentWarning; }
    QString text() const { return m_fields.text; }
    void setText(const QString& text);
    QString postTitle() const { return m_fields.title; }
    void setPostTitle(const QString& title);
    QString contentWarning() const { return m_fields.contentWarning; }
    void setContentWarning(const QString& warning);
    QString titleCounter() const;
    int count() const;
    int limit() const;
    QVariantList media() const;
    int visibilityIndex() const;
    void setVisibilityIndex(int index);
    static QStringList visibilityLabels();
    bool resetShown() const { return customizeResetShown(m_base.previous); }
    bool holdsTyping() const;

Q_SIGNALS:
    void sourcesChanged();
    void opened();
    void fieldsChanged();

private:
    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QString m_accountId;
    QString m_networkId;
    QString m_networkName;
    QString m_accountLine;
    QString m_tier;
    bool m_showsTitle = false;
    bool m_showsContentWarning = false;
    bool m_showsMedia = false;
    TextRules m_rules;
    MediaList m_composerMedia;
    CustomizeBase m_base;
    CustomizeFields m_fields;
};

} // namespace pelmora
