#pragma once

#include "compose_rules.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/signin/sign_in_risks.h"
#include "ui/shell/shell_prompt.h"
#include "util/clock.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")
Q_MOC_INCLUDE("state/media_import.h")
Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/settings_notifier.h")

namespace pelmora {

class AppRouter;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class MediaImport;
class PostStore;
class PostWriting;
class SettingsNotifier;
class HeldCopiesException;
class ToastHost;

/// Media on the clipboard: copied files, or a picture.
struct ClipboardContent {
    QStringList paths;
    std::optional<QByteArray> png;
};

/// Whether a pasted path names a file the post can take, by its extension in lower case.
bool pastableMediaPath(const QString& path);

/// What the compose screen reads and calls, each at the moment it needs it.
struct ComposeScreenSeams {
    std::function<ComposerNotifier*()> composer;
    std::function<ComposerPreviewsNotifier*()> previews;
    std::function<AppSettings()> settings;
    /// The saved posts; none while they are still loading.
    std::function<std::optional<QList<PostPtr>>()> posts;
    /// The sign-in risks of the post being written, read when scheduling starts.
    std::function<QCoro::Task<QList<SignInRisk>>()> signInRisks;
    std::function<void(const QString& location)> go;
    /// A line for the debug console.
    std::function<void(const QString& line)> debugLine;
    /// The scheduled time as the toast writes it, and the post button's and chip's forms of it.
    std::function<QString(DateTime at)> scheduledText;
    std::function<QString(DateTime at)> scheduleButtonLabel;
    std::function<QString(DateTime at, bool shortForm)> scheduleChipTime;
    /// Stores a file in the media folder and describes it; throws `UnsupportedMediaException` for a file
    /// that is no picture, video or sound, `UnreadableMediaException` for a picture whose bytes do not
    /// decode or a video the compositor cannot read, `DiskFullException` when the disk fills up,
    /// `CopyCancelledException` when the person cancelled it, and its own failure for one that cannot be read.
    std::function<QCoro::Task<MediaAttachment>(QString path)> importFile;
    /// Stores pasted bytes under a name, with a type hint.
    std::function<QCoro::Task<MediaAttachment>(QByteArray bytes, QString name, QString mimeHint)> importBytes;
    /// What the clipboard holds as media: file paths, else picture bytes (PNG).
    std::function<ClipboardContent()> readClipboard;
    Clock clock = systemClock;
};

/// Tells the router which page shows "/compose".
void registerComposeScreen();

/// What the application's seams read: one workspace's composer, previews, settings, posts, router, its
/// writing operations and its media import.
struct ComposeScreenSources {
    ComposerNotifier* composer = nullptr;
    ComposerPreviewsNotifier* previews = nullptr;
    SettingsNotifier* settings = nullptr;
    PostStore* posts = nullptr;
    AppRouter* router = nullptr;
    PostWriting* writing = nullptr;
    MediaImport* mediaImport = nullptr;
};

/// The seams over one workspace's sources: its composer, previews, posts and post actions, its router and
/// the debug console. Without the operations, an empty workspace that can do nothing.
ComposeScreenSeams applicationComposeSeams(const ComposeScreenSources& sources);

/// The compose screen's state and actions; the screen's QML makes one and binds it. Everything the screen
/// decides is here: its layout by window width, the shown pane, the header, the starter chips, the
/// action bar's labels and reasons, the keyboard shortcuts, taking the route's edit request, and the three
/// actions (publish or schedule, pick a time, save a draft). Dialogs are asked through `promptRequested`;
/// the screen's QML shows them and answers.
///
/// The actions wait for dialogs and for the post actions; after every wait they test that the screen is
/// still there before they touch it. The composer is changed whether or not it is.
class ComposeScreenController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ComposeScreenState)
    /// The workspace the screen writes in: its composer and previews, settings, saved posts and router.
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostStore* posts READ posts WRITE setPosts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY sourcesChanged)
    /// The post actions the three actions run, and the sign-in statuses scheduling reads.
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    /// Where picked, dropped and pasted files are attached.
    Q_PROPERTY(pelmora::MediaImport* mediaImport READ mediaImport WRITE setMediaImport NOTIFY sourcesChanged)
    /// The item whose window's toast host shows the screen's toasts.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    /// The route's "post" parameter: a saved post to open for editing.
    Q_PROPERTY(QString editPostId READ editPostId WRITE setEditPostId NOTIFY editPostIdChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(bool bothPanes READ bothPanes NOTIFY windowWidthChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY windowWidthChanged)
    Q_PROPERTY(double previewPaneWidth READ previewPaneWidth NOTIFY windowWidthChanged)
    /// "write" or "preview"; only the narrow layout shows one at a time.
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY paneChanged)
    Q_PROPERTY(bool keyboardOpen READ keyboardOpen WRITE setKeyboardOpen NOTIFY keyboardOpenChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

    Q_PROPERTY(int previewCount READ previewCount NOTIFY composerChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY composerChanged)
    Q_PROPERTY(bool headerShown READ headerShown NOTIFY composerChanged)
    Q_PROPERTY(bool editingSaved READ editingSaved NOTIFY composerChanged)
    Q_PROPERTY(bool startersShown READ startersShown NOTIFY composerChanged)
    Q_PROPERTY(bool articleMode READ articleMode NOTIFY composerChanged)
    Q_PROPERTY(bool composerEmpty READ composerEmpty NOTIFY composerChanged)
    /// One row per selected account, those with errors first: {accountId, network, account, problem}.
    Q_PROPERTY(QVariantList previewRows READ previewRows NOTIFY composerChanged)

    // The action bar.
    Q_PROPERTY(QString disabledReason READ disabledReason NOTIFY composerChanged)
    Q_PROPERTY(bool canPost READ canPost NOTIFY composerChanged)
    Q_PROPERTY(QVariantList dots READ dots NOTIFY composerChanged)
    Q_PROPERTY(int total READ total NOTIFY composerChanged)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY composerChanged)
    Q_PROPERTY(bool eachOwnTime READ eachOwnTime NOTIFY composerChanged)
    Q_PROPERTY(QString postLabelShort READ postLabelShort NOTIFY composerChanged)
    Q_PROPERTY(QString postLabelLong READ postLabelLong NOTIFY composerChanged)
    Q_PROPERTY(QString postTooltip READ postTooltip NOTIFY composerChanged)
    Q_PROPERTY(QString postIcon READ postIcon NOTIFY composerChanged)
    Q_PROPERTY(QString chipTextShort READ chipTextShort NOTIFY composerChanged)
    Q_PROPERTY(QString chipTextLong READ chipTextLong NOTIFY composerChanged)
    Q_PROPERTY(QString chipTooltip READ chipTooltip NOTIFY composerChanged)
    /// The key sequences of the screen's shortcuts, which act wherever the focus is on the screen.
    Q_PROPERTY(QStringList publishKeys READ publishKeys CONSTANT)
    Q_PROPERTY(QStringList saveDraftKeys READ saveDraftKeys CONSTANT)
    /// Where the media picker opens: the person's Pictures folder, else their home folder.
    Q_PROPERTY(QUrl pickerFolder READ pickerFolder CONSTANT)

public:
    /// An empty screen until its sources are set.
    explicit ComposeScreenController(QObject* parent = nullptr);
    ComposeScreenController(ComposeScreenSeams seams, QObject* parent = nullptr);
    ~ComposeScreenController() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    PostStore* posts() const;
    void setPosts(PostStore* posts);
    AppRouter* router() const;
    void setRouter(AppRouter* router);
    PostWriting* writing() const;
    /// Screens over seams only keep it: their seams stay as they were made.
    void setWriting(PostWriting* writing);
    MediaImport* mediaImport() const;
    void setMediaImport(MediaImport* mediaImport);

    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);
    const QString& editPostId() const { return m_editPostId; }
    void setEditPostId(const QString& id);
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    bool bothPanes() const;
    bool compact() const { return m_windowWidth < 720; }
    double previewPaneWidth() const;
    const QString& pane() const { return m_pane; }
    void setPane(const QString& pane);
    bool keyboardOpen() const { return m_keyboardOpen; }
    void setKeyboardOpen(bool open);
    bool busy() const { return m_busy; }

    int previewCount() const;
    QString heading() const;
    bool headerShown() const;
    bool editingSaved() const;
    bool startersShown() const;
    bool articleMode() const;
    bool composerEmpty() const;
    QVariantList previewRows() const;

    QString disabledReason() const;
    bool canPost() const { return disabledReason().isEmpty(); }
    QVariantList dots() const;
    int total() const;
    bool hasTime() const;
    bool eachOwnTime() const;
    QString postLabelShort() const { return postLabel(true); }
    QString postLabelLong() const { return postLabel(false); }
    QString postTooltip() const;
    QString postIcon() const { return hasTime() ? QStringLiteral("event_available") : QStringLiteral("send"); }
    QString chipTextShort() const { return chipText(true); }
    QString chipTextLong() const { return chipText(false); }
    QString chipTooltip() const;

    /// "compact", "short" or "full" for a bar of that width.
    Q_INVOKABLE QString arrangementFor(double barWidth) const;

    /// The three actions; each refuses what it cannot do.
    Q_INVOKABLE QCoro::QmlTask publish();
    Q_INVOKABLE QCoro::QmlTask schedule();
    Q_INVOKABLE QCoro::QmlTask saveDraft();
    QCoro::Task<void> publishTask();
    QCoro::Task<void> scheduleTask();
    QCoro::Task<void> saveDraftTask();

    QStringList publishKeys() const { return composeShortcutKeys(ComposeShortcut::publish); }
    QStringList saveDraftKeys() const { return composeShortcutKeys(ComposeShortcut::saveDraft); }
    /// A key pressed while the focus is inside the screen; true when it was a shortcut of the screen.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    /// A key pressed in one of the editor card's fields: the screen's shortcuts, and the paste keys, which
    /// attach media from the clipboard before the field pastes text. True when it was handled.
    Q_INVOKABLE bool handleFieldKey(QObject* field, int key, int modifiers);
    /// Brings the previews, errors first, into view.
    Q_INVOKABLE void showProblems();
    /// The header's "Discard changes": a fresh post, without undo.
    Q_INVOKABLE void discardChanges();
    /// The chip's delete mark: no time at all, per-network times included.
    Q_INVOKABLE void clearSchedule();
    /// Opens the publishing-order editor with these accounts marked as in the post; done when it closes.
    Q_INVOKABLE QCoro::QmlTask showPublishingOrder(const QStringList& inPost = {});
    QCoro::Task<void> showPublishingOrderTask(QStringList inPost);
    /// The starter chips.
    Q_INVOKABLE void startLink();
    Q_INVOKABLE void startThread();
    /// The editor card's fields as the composer holds them: {text, title, contentWarning}.
    Q_INVOKABLE QVariantMap editorFields() const;
    /// "Clear post": empties the post at once and offers to undo it for as long as the composer stays so.
    Q_INVOKABLE void clearPost();
    /// Takes the attachment out of the post at once and offers to put it back.
    Q_INVOKABLE void removeMedia(const QString& mediaId);
    /// Files chosen in the picker go to the part (0: the main text) in their order; files that are no
    /// picture, video or sound are skipped and counted, a picture that does not decode is skipped with its
    /// own sentence, any other failure attaches nothing of the pick.
    Q_INVOKABLE QCoro::QmlTask attachPicked(const QList<QUrl>& files, int part = 0);
    QCoro::Task<void> attachPickedTask(QList<QUrl> files, int part);
    QUrl pickerFolder() const;
    /// The picker's dialog could not be made (a piece of Qt's own QML dialog is missing, say): a toast says
    /// so, the details go to the debug console, and the post stays as it is.
    Q_INVOKABLE void pickerUnavailable(const QString& detail);
    /// Dropped files go to the main text; any file that fails is skipped and counted.
    Q_INVOKABLE QCoro::QmlTask attachDropped(const QList<QUrl>& files);
    QCoro::Task<void> attachDroppedTask(QList<QUrl> files);
    /// The paste keys in a field: media on the clipboard is attached; otherwise the field pastes its text.
    Q_INVOKABLE void paste(QObject* field);
    /// True when the clipboard held media (attached, or failed with a toast).
    QCoro::Task<bool> pasteMedia();
    /// The saved posts changed (or loaded): an edit request waiting for them is taken.
    Q_INVOKABLE void postsChanged();

Q_SIGNALS:
    void sourcesChanged();
    void contextChanged();
    void editPostIdChanged();
    void windowWidthChanged();
    void paneChanged();
    void keyboardOpenChanged();
    void busyChanged();
    void composerChanged();
    /// The cursor goes into the main text.
    void focusMainText();
    /// The preview list, when one is on screen, scrolls to its top.
    void scrollPreviewsToTop();
    /// The publish progress sheet opens for the run just started.
    void publishProgressRequested();
    /// A question for the person: a confirmation, the held-copies notice, the schedule sheet or the
    /// publishing-order editor. A dismissal answers none.
    void promptRequested(pelmora::ShellPrompt* prompt);

private:
    QString postLabel(bool shortForm) const;
    QString chipText(bool shortForm) const;
    ComposerReadiness readiness() const;
    void watchComposer();
    void takeEditCommand();
    void setBusy(bool busy);
    void toast(const QString& message, const QString& icon, const QString& actionLabel = {},
        std::function<void()> action = {});
    /// True when no risk needs an answer, else only when the person chose to schedule anyway.
    QCoro::Task<bool> confirmSignInRisks(QList<SignInRisk> risks);
    QCoro::Task<void> showHeldCopies(QStringList networks, QString message);

    /// The seams and watches over the sources given now.
    void follow();

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostStore> m_posts;
    QPointer<AppRouter> m_router;
    QPointer<PostWriting> m_writing;
    /// Made over the application's sources, not over seams handed in.
    bool m_fromSources = false;
    QPointer<MediaImport> m_mediaImport;
    ComposeScreenSeams m_seams;
    QPointer<QQuickItem> m_context;
    QString m_editPostId;
    QString m_lastTakenEditId;
    double m_windowWidth = 1280;
    QString m_pane = QStringLiteral("write");
    bool m_keyboardOpen = false;
    bool m_busy = false;
    QList<QMetaObject::Connection> m_watches;
    PromptAsker m_prompts { [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); } };
};

} // namespace pelmora
