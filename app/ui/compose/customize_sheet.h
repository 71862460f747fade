#pragma once

// The sheet that edits the copy of the post one account gets: its own words, title and content warning,
// which attachments it carries, its visibility and the network's options for this post. It writes only
// what differs from the main post (and from the account's defaults) into that target's overrides; what it
// does not edit (link, sensitive flag, story media, left-out article blocks, placement, own time) stays.
// The chosen options can also become the account's defaults for new posts.

#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "model/post_option.h"
#include "state/accounts/account_operations.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/media_import.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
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
    /// The network's options offered for this account, in the adapter's order; none of them internal.
    QList<PostOption> options;
    /// Every option of the network's description: a false value is kept only under one of their keys.
    QList<PostOption> descriptorOptions;
    /// The account's remembered option values ("postDefaults"), legacy keys read as current ones.
    Json accountDefaults = Json::object();
    /// Discord's "mentionEveryone" follows this application setting, not the account's defaults.
    std::optional<bool> mentionEveryoneSetting;
};

/// What the person set in the sheet.
struct CustomizeFields {
    QString text;
    QString title;
    QString contentWarning;
    QSet<QString> media;
    std::optional<Visibility> visibility;
    /// The override's option map being edited: option values by key, and whatever else it held.
    Json extra = Json::object();
    /// The typed text of each text and number option, by key; read at Save.
    QHash<QString, QString> optionTexts;
    /// "Keep these for every <network> post from this account".
    bool remember = false;
    bool showMore = false;
};

/// The option's value set by this post: its coerced entry of `extra`, or none.
std::optional<Json> customizeOwn(const PostOption& option, const Json& extra);
/// The value the option has when the post sets none: the account's default, else the option's default
/// (Discord's "mentionEveryone": the application setting).
std::optional<Json> customizeBaseline(const CustomizeBase& base, const PostOption& option);
/// The options that may be kept as the account's defaults, in order.
QList<PostOption> customizeRememberable(const CustomizeBase& base);
/// "Saves A, B, C and 2 more as the account's default for new posts. Each post can still change them."
QString customizeRememberLine(const QList<PostOption>& rememberable);
/// The option values Save writes before any is remembered: the typed texts, aliases dropped, each value
/// coerced, media kept to the post's, and only what differs from the baseline.
Json customizeOptionValues(const CustomizeBase& base, const CustomizeFields& fields);
/// The account's new defaults from `values` (the rememberable options' values or baselines); the
/// remembered keys leave `values`, so that the post follows the account.
Json customizeRememberedDefaults(const CustomizeBase& base, Json& values);
/// The account's configuration with `defaults` as its "postDefaults" (none when they are empty).
Json customizeAccountConfig(const Json& config, const Json& defaults);

/// The fields as the sheet shows them when it opens.
CustomizeFields customizeFieldsOf(const CustomizeBase& base);
/// The overrides Save writes: an untouched text keeps the previous one, a blank or unchanged title or
/// warning saves none, keeping every attachment saves no list; the previous options, placement and
/// time stay.
PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields);
/// The same with the option values already worked out (after remembering).
PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields, Json values);
/// Whether `fields` differ from those the sheet opened with (spaces around a text aside): closing the sheet
/// without Save would throw the change away.
bool customizeFieldsEdited(const CustomizeBase& base, const CustomizeFields& fields);
/// Reset is offered while the overrides hold more than a placement and a time of their own.
bool customizeResetShown(const PostOverrides& overrides);
/// What Reset leaves: the placement and the target's own time; none when nothing is left.
std::optional<PostOverrides> customizeResetOverrides(const PostOverrides& overrides);

/// What the thumbnail field takes: a JPEG or PNG, by its name and first bytes. Empty for another type.
QString customizeThumbnailType(const QString& fileName, const QByteArray& bytes);
/// "<file name> · <width> x <height> · <size> MB" for the chosen thumbnail.
QString customizeThumbnailLine(const MediaAttachment& thumbnail);

/// The customize sheet's state for QML, over the preview of one account of the post being written.
class CustomizeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    /// Where "Keep these for every ... post" writes the account, and where a thumbnail is read and kept.
    Q_PROPERTY(pelmora::AccountOperations* accountOperations READ accountOperations WRITE setAccountOperations NOTIFY
            sourcesChanged)
    Q_PROPERTY(pelmora::MediaImport* mediaImport READ mediaImport WRITE setMediaImport NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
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
    /// "<network name> options", shown when some option is offered.
    Q_PROPERTY(QString optionsHeading READ optionsHeading NOTIFY opened)
    Q_PROPERTY(bool optionsShown READ optionsShown NOTIFY opened)
    /// The rows of the options of surface main, then those of surface more: [{key, kind ("toggle",
    /// "choice", "text", "number", "mediaSelection"), label, help, note, placeholder, checked, choices
    /// (labels, the empty entry first), choiceIndex, text, media [{id, view, chosen, name}], emptyLine}].
    Q_PROPERTY(QVariantList mainOptions READ mainOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList moreOptions READ moreOptions NOTIFY optionsChanged)
    Q_PROPERTY(int mainOptionCount READ mainOptionCount NOTIFY opened)
    Q_PROPERTY(int moreOptionCount READ moreOptionCount NOTIFY opened)
    Q_PROPERTY(bool showMore READ showMore NOTIFY optionsChanged)
    /// "More options (<n>)" or "Fewer options".
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY optionsChanged)
    Q_PROPERTY(bool rememberShown READ rememberShown NOTIFY opened)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY optionsChanged)
    Q_PROPERTY(QString rememberTitle READ rememberTitle NOTIFY opened)
    Q_PROPERTY(QString rememberLine READ rememberLine NOTIFY opened)
    /// Why the last Save could not keep the account's defaults; empty otherwise.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY saveErrorChanged)
    /// The thumbnail field (YouTube only): the chosen picture {view, line}, or an empty map.
    Q_PROPERTY(bool thumbnailShown READ thumbnailShown NOTIFY opened)
    Q_PROPERTY(QVariantMap thumbnail READ thumbnail NOTIFY optionsChanged)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY opened)
    /// Something was changed since the sheet opened, which closing it without Save would throw away.
    Q_PROPERTY(bool holdsTyping READ holdsTyping NOTIFY fieldsChanged)

public:
    /// Writes an account; throws with the reason it could not.
    using SaveAccount = std::function<QCoro::Task<void>(ConnectedAccount)>;
    /// Reads a picked file; throws with the reason it could not.
    using ReadFile = std::function<QCoro::Task<QByteArray>(QString path)>;
    /// Keeps bytes in the media folder and describes them.
    using ImportBytes = std::function<QCoro::Task<MediaAttachment>(QByteArray bytes, QString name, QString mimeHint)>;

    explicit CustomizeSheetModel(QObject* parent = nullptr);

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    void setPreviews(ComposerPreviewsNotifier* previews);
    AccountOperations* accountOperations() const { return m_accountOperations; }
    void setAccountOperations(AccountOperations* operations);
    MediaImport* mediaImport() const { return m_mediaImport; }
    void setMediaImport(MediaImport* import);
    ComposerFiles* files() const { return m_files; }
    void setFiles(ComposerFiles* files);
    /// The account write and the thumbnail's file operations as plain functions (tests give their own).
    void setOperations(SaveAccount saveAccount, ReadFile readFile, ImportBytes importBytes);

    /// Reads the composer, the account's preview, its network's options and its defaults once; false when
    /// the account is not among the post's previews.
    Q_INVOKABLE bool open(const QString& accountId);
    /// Writes the overrides (or clears them when nothing differs), after the account's defaults when they
    /// are to be kept. Completes with true when the sheet may close; false, saying why in `saveError`, when
    /// the defaults could not be written (the post then keeps those values itself).
    Q_INVOKABLE QCoro::QmlTask save();
    QCoro::Task<bool> saveNow();
    /// Takes the account back to the main post, keeping its placement and own time.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void toggleMedia(const QString& mediaId);
    Q_INVOKABLE void setToggle(const QString& key, bool on);
    /// 0 is the empty entry, then the choices in order.
    Q_INVOKABLE void setChoice(const QString& key, int index);
    Q_INVOKABLE void setOptionText(const QString& key, const QString& text);
    Q_INVOKABLE void toggleOptionMedia(const QString& key, const QString& mediaId);
    Q_INVOKABLE void flipShowMore();
    void setRemember(bool on);
    Q_INVOKABLE void removeThumbnail();
    /// Takes the picked file as the video's thumbnail. Completes with the toast to show, or an empty text.
    Q_INVOKABLE QCoro::QmlTask pickThumbnail(const QUrl& file);
    QCoro::Task<QString> takeThumbnail(QString path);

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
    QString optionsHeading() const { return m_networkName + QStringLiteral(" options"); }
    bool optionsShown() const { return mainOptionCount() + moreOptionCount() > 0; }
    QVariantList mainOptions() const;
    QVariantList moreOptions() const;
    int mainOptionCount() const;
    int moreOptionCount() const;
    bool showMore() const { return m_fields.showMore; }
    QString moreLabel() const;
    bool rememberShown() const { return !customizeRememberable(m_base).isEmpty(); }
    bool remember() const { return m_fields.remember; }
    QString rememberTitle() const;
    QString rememberLine() const { return customizeRememberLine(customizeRememberable(m_base)); }
    QString saveError() const { return m_saveError; }
    bool saving() const { return m_saving; }
    bool thumbnailShown() const { return m_networkId == QStringLiteral("youtube"); }
    QVariantMap thumbnail() const;
    bool resetShown() const { return customizeResetShown(m_base.previous); }
    bool holdsTyping() const;
    const CustomizeBase& base() const { return m_base; }
    const CustomizeFields& fields() const { return m_fields; }

Q_SIGNALS:
    void sourcesChanged();
    void opened();
    void fieldsChanged();
    void optionsChanged();
    void saveErrorChanged();

private:
    QVariantList optionRows(PostOptionSurface surface) const;
    QVariantMap optionRow(const PostOption& option) const;
    const PostOption* offered(const QString& key) const;
    void editOptions();
    void writeOverrides(Json values);

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<AccountOperations> m_accountOperations;
    QPointer<MediaImport> m_mediaImport;
    QPointer<ComposerFiles> m_files;
    SaveAccount m_saveAccount;
    ReadFile m_readFile;
    ImportBytes m_importBytes;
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
    ConnectedAccount m_account;
    CustomizeBase m_base;
    CustomizeFields m_fields;
    QString m_saveError;
    bool m_saving = false;
};

} // namespace pelmora
