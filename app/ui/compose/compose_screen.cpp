/*
 * Drives the compose screen: it answers what the screen shows and runs attaching, pasting,
 * editing, scheduling, saving and publishing. Reads and most actions go through a set of
 * replaceable functions, the seams, which are built from the QML sources or handed to the
 * constructor; a new source rebuilds them and the signal connections. Changes of composer,
 * previews or posts arrive as signals and are passed on as one change signal. The longer actions
 * are coroutines on the same object, so after a wait they check that the screen still exists and
 * read the composer again before touching either.
 */
#include "compose_screen.h"

#include "compose_rules.h"
#include "media_tray.h"
#include "open_in_composer.h"
#include "schedule_sheet.h"
#include "undo_offer.h"

#include "platform/debug_console.h"
#include "platform/media_file_copy.h"
#include "platform/media_import_errors.h"
#include "platform/platform_facts.h"
#include "publish/schedule_hold_plan.h"
#include "signin/sign_in_status.h"
#include "state/actions/post_action_rules.h"
#include "state/actions/post_actions.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "state/media_import.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"
#include "state/time_formatting.h"
#include "ui/shell/shell_prompt.h"
#include "util/exceptions.h"
#include "widgets/toast_host.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// The pointers are taken by value because the coroutine goes on after its caller has returned, and
// a source may be destroyed during the wait. Without a composer, previews or workspace there is
// nothing to judge, and the answer is an empty list.
QCoro::Task<QList<SignInRisk>> composerSignInRisksNow(QPointer<ComposerNotifier> composer,
    QPointer<ComposerPreviewsNotifier> previews, QPointer<SettingsNotifier> settings, QPointer<PostWriting> writing,
    Clock clock)
{
    if (!composer || !previews || previews->previews().isEmpty() || !writing)
        co_return QList<SignInRisk> {};
    auto reading = writing->signInStatuses();
    const SignInStatusMap statuses = co_await std::move(reading);
    // The composer may have changed during the read: judge what it holds now.
    if (!composer || !previews)
        co_return QList<SignInRisk> {};
    // Settings and clock are read after the wait, so the risks are judged by the values of this
    // moment and not by those from before the read.
    const AppSettings current = settings ? settings->settings() : AppSettings();
    co_return composerSignInRisks(previews->previews(), composer->state(), current, statuses, clock());
}

QCoro::Task<MediaAttachment> importIntoMediaFolder(QPointer<MediaImport> media, QString path)
{
    // The function is a coroutine, so this exception is kept in the task and reaches the caller at
    // its co_await, where the handlers for a failed import deal with it.
    if (!media)
        throw std::logic_error("No workspace to import into");
    auto importing = media->importFile(std::move(path));
    MediaAttachment attachment = co_await std::move(importing);
    co_return attachment;
}

QCoro::Task<MediaAttachment> importBytesIntoMediaFolder(
    QPointer<MediaImport> media, QByteArray bytes, QString name, QString mimeHint)
{
    if (!media)
        throw std::logic_error("No workspace to import into");
    auto importing = media->importBytes(std::move(bytes), std::move(name), std::move(mimeHint));
    MediaAttachment attachment = co_await std::move(importing);
    co_return attachment;
}

// Copied files come before a picture: the image is looked at only when no local file was found,
// since a clipboard can offer both for one copy. With neither, both fields stay unset and the
// paste falls back to text.
ClipboardContent systemClipboard()
{
    ClipboardContent content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return content;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            content.paths.append(url.toLocalFile());
    }
    if (content.paths.isEmpty() && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        // The picture is encoded as PNG in memory. If it is null or cannot be encoded, `png` stays
        // unset and the paste is treated as one without an image.
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            content.png = png;
    }
    return content;
}

} // namespace

void registerComposeScreen()
{
    AppRouter::registerScreen(
        QStringLiteral("/compose"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Compose/ComposeScreen.qml")));
}

// The functions hold QPointers and not the controller, so they can be copied into a running
// coroutine and outlive the screen. A source destroyed later reads as null, as default settings or
// as posts that are not loaded.
ComposeScreenSeams applicationComposeSeams(const ComposeScreenSources& sources)
{
    // Before its sources arrive a screen reads an empty workspace.
    const QPointer<ComposerNotifier> composer(sources.composer);
    const QPointer<ComposerPreviewsNotifier> previews(sources.previews);
    const QPointer<SettingsNotifier> settings(sources.settings);
    const QPointer<PostStore> posts(sources.posts);
    const QPointer<AppRouter> router(sources.router);
    const QPointer<PostWriting> writing(sources.writing);
    const QPointer<MediaImport> media(sources.mediaImport);
    ComposeScreenSeams s;
    s.composer = [composer] { return composer.data(); };
    s.previews = [previews] { return previews.data(); };
    s.settings = [settings] { return settings ? settings->settings() : AppSettings(); };
    // No value means "not loaded yet", an empty list means "loaded, and there are none".
    // takeEditCommand needs the difference: it waits in the first case and reports a missing post
    // in the second.
    s.posts = [posts]() -> std::optional<QList<PostPtr>> {
        if (!posts || !posts->loaded())
            return std::nullopt;
        return posts->posts();
    };
    // Whether this function and the two import functions are set is decided now, while the others
    // look at their source on each call. A workspace that arrives later therefore needs the seams
    // built again, which setWriting and setMediaImport do through follow.
    if (writing) {
        s.signInRisks = [composer, previews, settings, writing, clock = s.clock] {
            return composerSignInRisksNow(composer, previews, settings, writing, clock);
        };
    }
    if (media) {
        s.importFile = [media](QString path) { return importIntoMediaFolder(media, std::move(path)); };
        s.importBytes = [media](QByteArray bytes, QString name, QString mimeHint) {
            return importBytesIntoMediaFolder(media, std::move(bytes), std::move(name), std::move(mimeHint));
        };
    }
    s.go = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    s.debugLine = debugPrint;
    s.readClipboard = systemClipboard;

    // Settings and the platform's clock format are read on each call, so a change of either shows
    // in the next text without new seams.
    s.scheduledText = [settings](DateTime at) {
        const AppSettings current = settings ? settings->settings() : AppSettings();
        return TimeFormatting::from(current, platformPrefers24HourClock()).scheduled(at);
    };
    s.scheduleButtonLabel = scheduleButtonLabel;
    s.scheduleChipTime = scheduleChipTime;
    return s;
}

ComposeScreenController::ComposeScreenController(QObject* parent)
    : ComposeScreenController(applicationComposeSeams({}), parent)
{
    // Marks the seams as built from sources. The constructor below leaves the mark alone, and
    // setWriting and setMediaImport use it to decide whether the seams may be replaced.
    m_fromSources = true;
}

ComposeScreenController::ComposeScreenController(ComposeScreenSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{
    // Given seams bring their own composer and previews, so their signals are connected here
    // without waiting for a property to be set.
    watchComposer();
}

ComposerNotifier* ComposeScreenController::composer() const
{
    return m_composer;
}

void ComposeScreenController::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // QML sets the sources one by one in no fixed order, so follow runs after each of them and has
    // to cope with the rest still being null.
    m_composer = composer;
    follow();
}

ComposerPreviewsNotifier* ComposeScreenController::previews() const
{
    return m_previews;
}

void ComposeScreenController::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    m_previews = previews;
    follow();
}

SettingsNotifier* ComposeScreenController::settings() const
{
    return m_settings;
}

void ComposeScreenController::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

PostStore* ComposeScreenController::posts() const
{
    return m_posts;
}

void ComposeScreenController::setPosts(PostStore* posts)
{
    if (m_posts == posts)
        return;
    m_posts = posts;
    follow();
}

AppRouter* ComposeScreenController::router() const
{
    return m_router;
}

void ComposeScreenController::setRouter(AppRouter* router)
{
    if (m_router == router)
        return;
    m_router = router;
    follow();
}

PostWriting* ComposeScreenController::writing() const
{
    return m_writing;
}

void ComposeScreenController::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    // Seams handed to the constructor are kept when the workspace arrives; a rebuild would replace
    // them. The publishing and saving tasks read m_writing directly, so they see the new value in
    // both cases.
    if (m_fromSources)
        follow();
    else
        Q_EMIT sourcesChanged();
}

MediaImport* ComposeScreenController::mediaImport() const
{
    return m_mediaImport;
}

void ComposeScreenController::setMediaImport(MediaImport* mediaImport)
{
    if (m_mediaImport == mediaImport)
        return;
    m_mediaImport = mediaImport;
    if (m_fromSources)
        follow();
    else
        Q_EMIT sourcesChanged();
}

// Moves the screen to its present sources. The order matters: old connections are cut first, then
// the seams are built, and only then can watchComposer ask them for the new composer and previews.
// The signals come after that, so that whoever reacts to them reads the new sources.
void ComposeScreenController::follow()
{
    // exchange empties the list while the old connections are cut. Without this a source set twice
    // would stay connected twice, and one change would be announced several times.
    for (const auto& c : std::exchange(m_watches, {}))
        disconnect(c);
    m_seams
        = applicationComposeSeams({ m_composer, m_previews, m_settings, m_posts, m_router, m_writing, m_mediaImport });
    watchComposer();
    if (m_posts)
        m_watches.append(connect(m_posts, &PostStore::postsChanged, this, &ComposeScreenController::postsChanged));
    Q_EMIT sourcesChanged();
    // The values read through the seams may all differ now, although no composer has sent a
    // signal.
    Q_EMIT composerChanged();
    // An edit request that came before the posts could be read.
    takeEditCommand();
}

ComposeScreenController::~ComposeScreenController()
{
    // Cut while the members still exist. QObject ends its connections only in its own destructor,
    // which runs after the members of this class are gone.
    for (const auto& c : m_watches)
        disconnect(c);
}

// Connects whatever composer and previews the seams give now and skips a missing one. It adds to
// m_watches without clearing it, so follow has to empty the list before calling. Both sources lead
// to the same signal, because readiness, labels and heading are mixed from the two.
void ComposeScreenController::watchComposer()
{
    if (ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr)
        m_watches.append(
            connect(composer, &ComposerNotifier::stateChanged, this, &ComposeScreenController::composerChanged));
    if (ComposerPreviewsNotifier* previews = m_seams.previews ? m_seams.previews() : nullptr)
        m_watches.append(connect(
            previews, &ComposerPreviewsNotifier::previewsChanged, this, &ComposeScreenController::composerChanged));
}

// The item through which toasts find their host. While it is null, messages are dropped without an
// error.
void ComposeScreenController::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

// The same id set twice in a row is one request, not two. The request is served at once if the
// posts can be read, otherwise when they arrive.
void ComposeScreenController::setEditPostId(const QString& id)
{
    if (id == m_editPostId)
        return;
    m_editPostId = id;
    Q_EMIT editPostIdChanged();
    takeEditCommand();
}

void ComposeScreenController::setWindowWidth(double width)
{
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    Q_EMIT windowWidthChanged();
    // What is worked out from the width, such as the two panes, is announced together with the
    // values from the composer.
    Q_EMIT composerChanged();
}

bool ComposeScreenController::bothPanes() const
{
    return composeShowsBothPanes(m_windowWidth);
}

double ComposeScreenController::previewPaneWidth() const
{
    return composePreviewPaneWidth(m_windowWidth);
}

void ComposeScreenController::setPane(const QString& pane)
{
    // Any name other than "preview" becomes "write", so m_pane holds one of the two whatever QML
    // passes.
    const QString next = pane == QStringLiteral("preview") ? pane : QStringLiteral("write");
    if (next == m_pane)
        return;
    m_pane = next;
    Q_EMIT paneChanged();
}

void ComposeScreenController::setKeyboardOpen(bool open)
{
    if (open == m_keyboardOpen)
        return;
    m_keyboardOpen = open;
    Q_EMIT keyboardOpenChanged();
}

void ComposeScreenController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

ComposerReadiness ComposeScreenController::readiness() const
{
    ComposerPreviewsNotifier* previews = m_seams.previews();
    return previews ? previews->readiness() : ComposerReadiness();
}

int ComposeScreenController::previewCount() const
{
    ComposerPreviewsNotifier* previews = m_seams.previews();
    return previews ? int(previews->previews().size()) : 0;
}

namespace {

// The saved post behind the composer's text, looked up afresh on each call. While the posts are
// not loaded the list counts as empty, so an edited draft is headed "New post" until postsChanged
// has the heading read again.
PostPtr editedPost(const ComposeScreenSeams& seams)
{
    ComposerNotifier* composer = seams.composer();
    if (!composer)
        return nullptr;
    const std::optional<QList<PostPtr>> posts = seams.posts();
    return editedPostOf(composer->state().editingPostId, posts.value_or(QList<PostPtr>()));
}

} // namespace

QString ComposeScreenController::heading() const
{
    return composeHeading(editedPost(m_seams));
}

bool ComposeScreenController::headerShown() const
{
    return composeHeaderShown(compact(), editedPost(m_seams));
}

bool ComposeScreenController::editingSaved() const
{
    return editedPost(m_seams) != nullptr;
}

bool ComposeScreenController::startersShown() const
{
    // A missing composer counts as empty in composerEmpty but shows no starters here, since a
    // starter would have nothing to act on.
    ComposerNotifier* composer = m_seams.composer();
    return composer && composeStartersShown(composer->state());
}

bool ComposeScreenController::articleMode() const
{
    ComposerNotifier* composer = m_seams.composer();
    return composer && composer->state().article.has_value();
}

bool ComposeScreenController::composerEmpty() const
{
    ComposerNotifier* composer = m_seams.composer();
    return !composer || composer->state().isEmpty();
}

QString ComposeScreenController::disabledReason() const
{
    // An empty string stands for "no reason" towards QML; postTooltip turns it back into an unset
    // optional before asking for the tooltip.
    return postDisabledReason(composerEmpty(), readiness()).value_or(QString());
}

QVariantList ComposeScreenController::dots() const
{
    return readinessDots(readiness());
}

int ComposeScreenController::total() const
{
    return readinessTotal(readiness());
}

bool ComposeScreenController::hasTime() const
{
    ComposerNotifier* composer = m_seams.composer();
    return composer && composer->state().scheduledAt.has_value();
}

bool ComposeScreenController::eachOwnTime() const
{
    ComposerNotifier* composer = m_seams.composer();
    return composer && composer->state().schedulesEachTarget();
}

QString ComposeScreenController::postLabel(bool shortForm) const
{
    ComposerNotifier* composer = m_seams.composer();
    const std::optional<DateTime> at = composer ? composer->state().scheduledAt : std::nullopt;
    // The long label is worked out only when there is a time. Without one the empty text is not
    // used, because postButtonLabel then names the number of targets.
    const QString long_ = at && m_seams.scheduleButtonLabel ? m_seams.scheduleButtonLabel(*at) : QString();
    return postButtonLabel(total(), at.has_value(), eachOwnTime(), shortForm, long_);
}

QString ComposeScreenController::postTooltip() const
{
    const QString reason = disabledReason();
    return postButtonTooltip(reason.isEmpty() ? std::nullopt : std::optional<QString>(reason), hasTime());
}

QString ComposeScreenController::chipText(bool shortForm) const
{
    ComposerNotifier* composer = m_seams.composer();
    const std::optional<DateTime> at = composer ? composer->state().scheduledAt : std::nullopt;
    // Without a time the chip has no text at all, not even the "From " that scheduleChipText would
    // put in front.
    if (!at)
        return {};
    return scheduleChipText(
        eachOwnTime(), m_seams.scheduleChipTime ? m_seams.scheduleChipTime(*at, shortForm) : QString());
}

QString ComposeScreenController::chipTooltip() const
{
    return scheduleChipTooltip(eachOwnTime());
}

QString ComposeScreenController::arrangementFor(double barWidth) const
{
    return actionBarArrangement(compact(), barWidth, hasTime());
}

// True tells the caller that the key was taken, not that the action succeeded: publish and
// saveDraft return at their first wait and finish later.
bool ComposeScreenController::handleKey(int key, int modifiers)
{
    switch (composeShortcutOf(key, Qt::KeyboardModifiers(modifiers))) {
    case ComposeShortcut::publish:
        publish();
        return true;
    case ComposeShortcut::saveDraft:
        saveDraft();
        return true;
    case ComposeShortcut::none:
        break;
    }
    return false;
}

bool ComposeScreenController::handleFieldKey(QObject* field, int key, int modifiers)
{
    // Paste is tested first and reported as handled before the clipboard has been read. The field
    // therefore does not paste by itself; paste() asks it to do so later if no media was found.
    if (composePasteKey(key, Qt::KeyboardModifiers(modifiers))) {
        paste(field);
        return true;
    }
    return handleKey(key, modifiers);
}

// In a narrow window the previews are hidden behind the switch, so the pane is changed before they
// are asked to scroll.
void ComposeScreenController::showProblems()
{
    if (!bothPanes())
        setPane(QStringLiteral("preview"));
    Q_EMIT scrollPreviewsToTop();
}

// The composer is emptied before the screen moves on, so "/compose" opens on a new post and not on
// the one just given up.
void ComposeScreenController::discardChanges()
{
    if (ComposerNotifier* composer = m_seams.composer())
        composer->reset();
    m_seams.go(QStringLiteral("/compose"));
}

void ComposeScreenController::clearSchedule()
{
    if (ComposerNotifier* composer = m_seams.composer())
        composer->setSchedule(std::nullopt);
}

void ComposeScreenController::startLink()
{
    if (ComposerNotifier* composer = m_seams.composer())
        composer->prefill(QStringLiteral("Worth a read: "));
    Q_EMIT focusMainText();
}

void ComposeScreenController::startThread()
{
    if (ComposerNotifier* composer = m_seams.composer())
        composer->addPart();
    Q_EMIT focusMainText();
}

// Rows for the confirm and problem lists: targets with an error first, the others after them, each
// group in the previews' order. With B and D failing among A, B, C, D the result is B, D, A, C.
QVariantList ComposeScreenController::previewRows() const
{
    QVariantList withErrors;
    QVariantList others;
    ComposerPreviewsNotifier* previews = m_seams.previews();
    if (!previews)
        return {};
    for (const TargetPreview& p : previews->previews()) {
        QString problem;
        for (const ValidationIssue& issue : p.issues) {
            // Only the first error is shown for a target. Issues of lower severity are passed
            // over, so a target with nothing but those is listed among the others.
            if (issue.severity == IssueSeverity::error) {
                problem = issue.message;
                break;
            }
        }
        QVariantMap row { { QStringLiteral("accountId"), p.target.accountId },
            { QStringLiteral("network"), p.descriptor.name }, { QStringLiteral("account"), p.account.displayName },
            { QStringLiteral("problem"), problem } };
        (problem.isEmpty() ? others : withErrors).append(row);
    }
    return withErrors + others;
}

QVariantMap ComposeScreenController::editorFields() const
{
    ComposerNotifier* composer = m_seams.composer();
    if (!composer)
        return {};
    const ComposerState& s = composer->state();
    // Unset optionals become empty strings, so QML can assign the values to its fields without
    // checking them.
    return { { QStringLiteral("text"), s.text }, { QStringLiteral("title"), s.title.value_or(QString()) },
        { QStringLiteral("contentWarning"), s.contentWarning.value_or(QString()) } };
}

// Empties the post and offers an undo. The clearing returns the states before and after it: the
// first is what the undo restores, the second tells whether the composer still holds what the
// clearing left, so that newer typing is not overwritten.
void ComposeScreenController::clearPost()
{
    ComposerNotifier* composer = m_seams.composer();
    if (!composer)
        return;
    const ClearedPost cleared = composer->clearPost();
    // The undo may be pressed long after this call, so it holds a guarded pointer and does nothing
    // once the composer is gone.
    QPointer<ComposerNotifier> target(composer);
    ComposerUndoOffer::show(
        m_context ? ToastHost::of(m_context) : nullptr, composer, QStringLiteral("Post cleared"),
        QStringLiteral("sweep"), [after = cleared.after](const ComposerStatePtr& state) { return state == after; },
        [target, cleared] {
            if (target)
                target->undoClearPost(cleared.before, cleared.after);
        },
        false);
}

void ComposeScreenController::removeMedia(const QString& mediaId)
{
    ComposerNotifier* composer = m_seams.composer();
    if (!composer)
        return;
    const MediaList& media = composer->state().media;
    const auto found
        = std::find_if(media.cbegin(), media.cend(), [&mediaId](const MediaAttachment& m) { return m.id == mediaId; });
    // An id that is no longer attached, for example after a second click on the same tile, changes
    // nothing.
    if (found == media.cend())
        return;
    // At once, without a question or an undo: the file is picked again as easily.
    composer->removeMedia(mediaId);
}

namespace {

QString skippedMessage(int count)
{
    return QStringLiteral("%1 file(s) skipped: only images, videos and sound files can be attached").arg(count);
}

// One toast for the files of a pick or drop that were not attached: the first unreadable picture's or
// video's own sentence, then how many others were left out.
QString notAttachedMessage(const QStringList& unreadable, int skipped)
{
    // Without an unreadable file there is no sentence to lead with, and the plain count is used.
    // The callers make sure that at least one file was left out.
    if (unreadable.isEmpty())
        return skippedMessage(skipped);
    QString message = unreadable.first();
    // With two unreadable files and one skipped, the first sentence stands for itself and 2 - 1 +
    // 1 = 2 others are counted.
    if (const qsizetype others = unreadable.size() - 1 + skipped; others > 0)
        message += QStringLiteral(" %1 other file(s) could not be attached.").arg(others);
    return message;
}

QString pathOf(const QUrl& url)
{
    // A URL that is no local file is passed on as its full text and left for the import to judge.
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

// Decides by the name alone and does not open the file. "Photo.JPG" passes because the extension
// is lowered first; a name without a dot is refused.
bool pastableMediaPath(const QString& path)
{
    // Pictures and videos by these extensions, sound files by the media library's own list.
    static const QStringList visual { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("mp4"),
        QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm") };
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = path.mid(dot + 1).toLower();
    return visual.contains(extension) || isSoundFileExtension(extension);
}

QCoro::QmlTask ComposeScreenController::attachPicked(const QList<QUrl>& files, int part)
{
    return attachPickedTask(files, part);
}

// Imports the picked files one after another and attaches them in a single step at the end, so a
// failure can still drop the whole pick. Unsupported and unreadable files are left out and
// reported, a cancelled copy keeps the files before it, and a full disk or another error attaches
// nothing. The list is taken by value because the loop goes on after the caller has returned.
QCoro::Task<void> ComposeScreenController::attachPickedTask(QList<QUrl> files, int part)
{
    QPointer<ComposeScreenController> self(this);
    // The copy lets the remaining imports finish and reach the composer after the screen is
    // closed; only the toasts need the screen itself.
    const ComposeScreenSeams seams = m_seams;
    MediaList added;
    int rejected = 0;
    QStringList unreadable;
    std::optional<QString> failure;
    std::optional<QString> cancelled;
    for (const QUrl& url : files) {
        try {
            auto importing = seams.importFile(pathOf(url));
            added.append(co_await std::move(importing));
        } catch (const UnsupportedMediaException&) {
            // Only counted, since the message for unsupported files is the same for all of them;
            // an unreadable file brings its own sentence.
            ++rejected;
        } catch (const UnreadableMediaException& e) {
            unreadable.append(e.message());
        } catch (const CopyCancelledException& e) {
            // The files before it are whole and stay; none after it is attached.
            cancelled = e.message();
            break;
        } catch (const DiskFullException& e) {
            failure = e.message();
            break;
        } catch (const std::exception&) {
            // C++ takes the first handler that matches, so this general one has to stay behind the
            // special ones.
            failure = QStringLiteral("Could not open the picker: ") + exceptionMessage(std::current_exception());
            break;
        }
    }
    if (failure) {
        // Nothing of a failed pick is attached; what it stored is swept with unused media at start-up.
        if (self)
            toast(*failure, QStringLiteral("error"));
        co_return;
    }
    if (cancelled && self)
        toast(*cancelled, QStringLiteral("info"));
    // The composer is asked for only now, after the waits, because the one from the start may be
    // gone. One call adds all files and so keeps the order of the pick.
    if (ComposerNotifier* composer = seams.composer(); composer && !added.isEmpty())
        composer->addMedia(added, part);
    if (self && (rejected > 0 || !unreadable.isEmpty()))
        toast(notAttachedMessage(unreadable, rejected),
            unreadable.isEmpty() ? QStringLiteral("info") : QStringLiteral("error"));
}

QUrl ComposeScreenController::pickerFolder() const
{
    return QUrl::fromLocalFile(picturesFolder());
}

void ComposeScreenController::pickerUnavailable(const QString& detail)
{
    // The technical detail goes to the debug console; the toast only says what it means for the
    // post.
    if (m_seams.debugLine)
        m_seams.debugLine(QStringLiteral("The file dialog could not be loaded: ") + detail.trimmed());
    toast(QStringLiteral("Could not open the picker: the file dialog could not be loaded. The post is unchanged."),
        QStringLiteral("error"));
}

QCoro::QmlTask ComposeScreenController::attachDropped(const QList<QUrl>& files)
{
    return attachDroppedTask(files);
}

// Unlike a pick, a drop keeps what worked: files imported before an error are attached in every
// case, to part 0. If the third of five files meets a full disk, the first two are attached, the
// disk's message is shown, and the last two are not tried.
QCoro::Task<void> ComposeScreenController::attachDroppedTask(QList<QUrl> files)
{
    QPointer<ComposeScreenController> self(this);
    const ComposeScreenSeams seams = m_seams;
    MediaList added;
    int skipped = 0;
    QStringList unreadable;
    std::optional<QString> stopped;
    for (const QUrl& url : files) {
        try {
            auto importing = seams.importFile(pathOf(url));
            added.append(co_await std::move(importing));
        } catch (const UnreadableMediaException& e) {
            unreadable.append(e.message());
        } catch (const CopyCancelledException& e) {
            stopped = e.message();
            break;
        } catch (const DiskFullException& e) {
            // Every file after it would meet the same full disk.
            unreadable.prepend(e.message());
            break;
        } catch (...) {
            // Any other failure counts as a skipped file, so one bad file does not stop those
            // after it.
            ++skipped;
        }
    }
    if (stopped && self)
        toast(*stopped, QStringLiteral("info"));
    if (ComposerNotifier* composer = seams.composer(); composer && !added.isEmpty())
        composer->addMedia(added, 0);
    // notAttachedMessage shows the first entry of `unreadable` in full, which is why the disk's
    // message was put in front of the others.
    if (self && (skipped > 0 || !unreadable.isEmpty()))
        toast(notAttachedMessage(unreadable, skipped),
            unreadable.isEmpty() ? QStringLiteral("info") : QStringLiteral("error"));
}

// Starts the media paste and, if that finds nothing to attach, calls the field's own "paste" by
// name. The lambda captures nothing on purpose: the closure is gone when this function returns,
// while its parameters are copied into the coroutine and survive the wait.
void ComposeScreenController::paste(QObject* field)
{
    [](QPointer<ComposeScreenController> self, QPointer<QObject> noted) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto pasting = self->pasteMedia();
        const bool handled = co_await std::move(pasting);
        // The field may have been destroyed while the clipboard was handled, for example when its
        // thread part was removed.
        if (!handled && noted)
            QMetaObject::invokeMethod(noted.data(), "paste");
    }(QPointer<ComposeScreenController>(this), QPointer<QObject>(field));
}

// Answers whether the paste was dealt with. False lets the field paste text; true also covers a
// failed import, which has its own toast and must not be followed by pasted text.
QCoro::Task<bool> ComposeScreenController::pasteMedia()
{
    QPointer<ComposeScreenController> self(this);
    const ComposeScreenSeams seams = m_seams;
    const ClipboardContent content = seams.readClipboard ? seams.readClipboard() : ClipboardContent();
    if (!content.paths.isEmpty()) {
        QList<QUrl> kept;
        // Files that are not media are dropped without a message if at least one other is kept.
        // For "notes.txt" and "a.png" only the picture is attached; "notes.txt" alone gives false.
        for (const QString& path : content.paths) {
            if (pastableMediaPath(path))
                kept.append(QUrl::fromLocalFile(path));
        }
        if (kept.isEmpty())
            co_return false;
        if (self) {
            auto attaching = attachDroppedTask(kept);
            co_await std::move(attaching);
        }
        co_return true;
    }
    if (!content.png)
        co_return false;
    // The time is written with dots because some file systems refuse colons in a name. The stamp
    // also tells several pasted pictures apart.
    const QString stamp = seams.clock().toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    std::optional<QString> failure;
    try {
        auto importing = seams.importBytes(
            *content.png, QStringLiteral("Pasted image %1.png").arg(stamp), QStringLiteral("image/png"));
        MediaAttachment attachment = co_await std::move(importing);
        // Asked for again after the import, as the composer may have gone meanwhile; the picture
        // is then stored but attached to nothing.
        if (ComposerNotifier* composer = seams.composer())
            composer->addMedia({ attachment }, 0);
    } catch (const std::exception&) {
        failure = exceptionMessage(std::current_exception());
    }
    if (failure && self)
        toast(QStringLiteral("Could not attach the pasted image: ") + *failure, QStringLiteral("error"));
    co_return true;
}

// The heading and the saved-post state depend on the posts as well as on the composer. The same
// signal may also bring the post that an edit request has been waiting for.
void ComposeScreenController::postsChanged()
{
    Q_EMIT composerChanged();
    takeEditCommand();
}

// Serves a request to edit a saved post, once its posts can be read. It is called whenever the id,
// a source or the posts change, and returns early if there is no request or this one is already
// under way.
void ComposeScreenController::takeEditCommand()
{
    if (m_editPostId.isEmpty() || m_editPostId == m_lastTakenEditId)
        return;
    const std::optional<QList<PostPtr>> posts = m_seams.posts();
    const PostPtr post = posts ? postById(*posts, m_editPostId) : nullptr;
    // The posts are not loaded yet: the request stays open and postsChanged tries again. A loaded
    // list without the post goes on, to tell the user.
    if (!post && !posts)
        return;
    // Noted before the timer fires. A change of the posts in between would otherwise queue the
    // same request a second time.
    m_lastTakenEditId = m_editPostId;
    // After the current frame, so that the composer does not change while the screen is being built.
    QTimer::singleShot(0, this, [this, post] {
        // Forgotten again, so that the same post can be opened once more later on.
        m_lastTakenEditId.clear();
        if (!post) {
            toast(QStringLiteral("This post is no longer in PELMORA"), QStringLiteral("search_off"));
        } else if (ComposerNotifier* composer = m_seams.composer()) {
            openPostInComposer(m_context ? ToastHost::of(m_context) : nullptr, *composer, *post);
        }
        // Leaves the address of the edit request in both cases, whether the post was opened or is
        // gone.
        m_seams.go(QStringLiteral("/compose"));
    });
}

void ComposeScreenController::toast(
    const QString& message, const QString& icon, const QString& actionLabel, std::function<void()> action)
{
    // The host is looked up for each message. Without a context or host the toast is dropped and
    // its action with it, so nothing important may depend on the action being run.
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, actionLabel, std::move(action), std::nullopt);
}

// Waits until the dialog is closed and ignores the answer, because it only informs. The parameters
// are owned by the coroutine, as the caller's exception may be gone by then.
QCoro::Task<void> ComposeScreenController::showHeldCopies(QStringList networks, QString message)
{
    QVariantMap payload;
    payload.insert(
        QStringLiteral("title"), QString(QStringLiteral("Still scheduled on ") + networks.join(QStringLiteral(", "))));
    payload.insert(QStringLiteral("message"), message);
    auto asking = m_prompts.ask<bool>(PromptKind::HeldCopies, std::move(payload));
    co_await std::move(asking);
}

QCoro::QmlTask ComposeScreenController::publish()
{
    return publishTask();
}

QCoro::QmlTask ComposeScreenController::schedule()
{
    return scheduleTask();
}

QCoro::QmlTask ComposeScreenController::showPublishingOrder(const QStringList& inPost)
{
    return showPublishingOrderTask(inPost);
}

QCoro::Task<void> ComposeScreenController::showPublishingOrderTask(QStringList inPost)
{
    // The editor saves each change itself, so closing it answers nothing.
    QVariantMap payload { { QStringLiteral("inPost"), inPost } };
    auto asking = m_prompts.ask<bool>(PromptKind::PublishingOrder, std::move(payload));
    co_await std::move(asking);
}

QCoro::QmlTask ComposeScreenController::saveDraft()
{
    return saveDraftTask();
}

// True means "go on". Without a question to ask the answer comes at once; otherwise it is the
// user's choice between scheduling and going back.
QCoro::Task<bool> ComposeScreenController::confirmSignInRisks(QList<SignInRisk> risks)
{
    const std::optional<SignInRiskQuestion> question = signInRiskQuestion(risks);
    if (!question)
        co_return true;
    auto asking = m_prompts.confirm({ .title = question->title,
        .message = question->message,
        .confirmLabel = QStringLiteral("Schedule anyway"),
        .cancelLabel = QStringLiteral("Go back") });
    co_return co_await std::move(asking);
}

namespace {

// What a failed publish or schedule was: copies that networks still hold, or a time that has passed.
struct PublishFailureKind {
    // At most one of the two cases is set. With neither, the failure is an ordinary one and is
    // reported with its own message.
    std::optional<QStringList> heldNetworks;
    QString heldMessage;
    bool passed = false;
};

PublishFailureKind publishFailureKind(const std::exception_ptr& failure)
{
    PublishFailureKind kind;
    try {
        // Throwing it again is the way to learn the type behind an exception_ptr. Types not named
        // below leave `kind` as it was made.
        std::rethrow_exception(failure);
    } catch (const HeldCopiesException& e) {
        kind.heldNetworks = e.networkNames();
        kind.heldMessage = e.message();
    } catch (const SchedulePassedException&) {
        kind.passed = true;
    } catch (...) { }
    return kind;
}

} // namespace

// Publishes now or schedules, depending on whether the composer has a time. Checks come first,
// then the question that fits the case, then the busy mark and the work, and last the report of a
// failure. Each question and each piece of work is a wait in which the screen may be closed, hence
// the repeated tests of `self`.
QCoro::Task<void> ComposeScreenController::publishTask()
{
    QPointer<ComposeScreenController> self(this);
    ComposerNotifier* composer = m_seams.composer();
    if (!composer)
        co_return;
    const AppSettings settings = m_seams.settings();
    const ComposerStatePtr state = composer->statePtr();
    // Previews out of sight may still trail the last keystroke: the decision needs all of them.
    if (ComposerPreviewsNotifier* previews = m_seams.previews ? m_seams.previews() : nullptr)
        previews->finishPending();
    // Counted after the pending previews are finished; counts taken earlier could miss a problem
    // caused by the last keystroke.
    const ComposerReadiness counts = readiness();
    const int reachable = counts.readyByApi + counts.readyByHandoff;
    // The same conditions that disable the button are tested again, since the keyboard shortcut
    // does not go through it. Three ready networks and one blocked start nothing.
    if (reachable < 1 || counts.blocked >= 1 || state->isEmpty() || m_busy)
        co_return;
    // Read once before the questions, so the choice of branch and the text of the toast agree on
    // one time.
    const std::optional<DateTime> at = state->scheduledAt;
    // The setting guards against posting at once by mistake. A scheduled post can still be changed
    // in the queue and is asked about only when a sign-in may not last.
    if (settings.confirmBeforePosting && !at) {
        auto asking = m_prompts.confirm({ .title = confirmPostTitle(reachable),
            .message = QStringLiteral("Your post goes out right away."),
            .confirmLabel = QStringLiteral("Post now") });
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    if (at) {
        QList<SignInRisk> risks;
        // The function is missing when the seams were built without a workspace; the list of risks
        // then stays empty.
        if (m_seams.signInRisks) {
            auto reading = m_seams.signInRisks();
            risks = co_await std::move(reading);
        }
        if (!self)
            co_return;
        auto confirming = confirmSignInRisks(risks);
        const bool accepted = co_await std::move(confirming);
        if (!self || !accepted)
            co_return;
    }
    if (!self)
        co_return;
    // From here on, a screen that still exists has to reach setBusy(false) at the end, so failures
    // are collected and not thrown past it.
    setBusy(true);
    // What the seams are for the rest of the run: the screen may go during any wait below.
    const ComposeScreenSeams seams = m_seams;
    const QPointer<PostWriting> writing(m_writing);

    std::exception_ptr failure;
    try {
        // Thrown inside the try block, so a missing workspace is reported like any other failure
        // and the busy mark is cleared.
        if (!writing)
            throw std::logic_error("No workspace to write in");
        if (at) {
            auto scheduling = writing->schedule();
            co_await std::move(scheduling);
            if (!self)
                co_return;
            // Emptied only after scheduling has succeeded. An exception skips this line, and the
            // text stays for another attempt.
            if (ComposerNotifier* current = seams.composer())
                current->reset();
            // A copy of this one function is all the toast's button needs, so it works after the
            // screen is closed.
            const auto go = seams.go;
            toast(QStringLiteral("Scheduled for ") + seams.scheduledText(*at), QStringLiteral("event_available"),
                QStringLiteral("View queue"), [go] { go(QStringLiteral("/queue")); });
        } else {
            // The run is started first and awaited only after the progress sheet has been asked
            // for, so the sheet can follow it from the beginning.
            auto publishing = writing->publishNow();
            if (self)
                Q_EMIT publishProgressRequested();
            // Errors of the run are caught here and written to the debug console. In the outer
            // handler they would bring a second report, as a toast beside the progress sheet.
            std::exception_ptr stopped;
            try {
                co_await std::move(publishing);
            } catch (...) {
                stopped = std::current_exception();
            }
            // The progress sheet and the run's state report how it ended.
            if (stopped)
                seams.debugLine(QStringLiteral("Publishing stopped: ") + exceptionMessage(stopped));
        }
    } catch (...) {
        // Kept and dealt with below, because C++ does not allow co_await inside a handler and the
        // held-copies dialog is awaited.
        failure = std::current_exception();
    }

    // An error while reporting the first one. It is held back until the busy mark is cleared and
    // then thrown on.
    std::exception_ptr secondary;
    if (failure && self) {
        const PublishFailureKind kind = publishFailureKind(failure);
        try {
            if (kind.heldNetworks) {
                auto dialog = showHeldCopies(*kind.heldNetworks, kind.heldMessage);
                co_await std::move(dialog);
            } else if (kind.passed) {
                toast(QStringLiteral("That time has passed. Pick a new one."), QStringLiteral("schedule"),
                    QStringLiteral("Pick a time"), [self] {
                        // The button may be pressed after the screen is closed, so the pointer is
                        // tested at that moment.
                        if (self)
                            self->schedule();
                    });
            } else {
                toast(QStringLiteral("Could not publish: ") + exceptionMessage(failure), QStringLiteral("error"));
            }
        } catch (...) {
            secondary = std::current_exception();
        }
    }
    if (self)
        setBusy(false);
    if (secondary)
        std::rethrow_exception(secondary);
}

// Asks for a time and stores it in the composer; nothing is sent to a network here. The sheet
// starts from the present time in milliseconds since the epoch, or from an empty value if none is
// set.
QCoro::Task<void> ComposeScreenController::scheduleTask()
{
    QPointer<ComposeScreenController> self(this);
    ComposerNotifier* composer = m_seams.composer();
    if (!composer)
        co_return;
    const std::optional<DateTime> current = composer->state().scheduledAt;
    QVariantMap payload { { QStringLiteral("current"),
        current ? QVariant(qint64(current->millisecondsSinceEpoch())) : QVariant() } };
    auto asking = m_prompts.ask<qint64>(PromptKind::Schedule, std::move(payload));
    const std::optional<qint64> answer = co_await std::move(asking);
    // No answer means the sheet was dismissed, and the present schedule stays. Removing it is an
    // answer of its own, tested below.
    if (!self || !answer)
        co_return;
    ComposerNotifier* target = m_seams.composer();
    if (!target)
        co_return;
    const DateTime chosen = DateTime::fromMillisecondsSinceEpoch(*answer);
    // kClearSchedule is a marker and not a time to post at, so it must not reach setSchedule as a
    // date.
    if (chosen.isAtSameMomentAs(kClearSchedule))
        target->setSchedule(std::nullopt);
    else
        target->setSchedule(chosen);
}

// Saves the composer's content as a draft, then empties the composer and offers a way to the
// queue. An empty composer is stopped first, so no blank draft is written.
QCoro::Task<void> ComposeScreenController::saveDraftTask()
{
    QPointer<ComposeScreenController> self(this);
    if (composerEmpty()) {
        toast(QStringLiteral("Nothing to save yet"), QStringLiteral("info"));
        co_return;
    }
    const ComposeScreenSeams seams = m_seams;
    const QPointer<PostWriting> writing(m_writing);
    // The handler only notes what is held; the dialog is awaited after it, since co_await cannot
    // stand in a handler.
    std::optional<QStringList> heldNetworks;
    QString heldMessage;
    try {
        if (!writing)
            throw std::logic_error("No workspace to write in");
        auto saving = writing->saveDraft();
        co_await std::move(saving);
    } catch (const HeldCopiesException& e) {
        heldNetworks = e.networkNames();
        heldMessage = e.message();
    }
    if (heldNetworks) {
        if (self) {
            auto dialog = showHeldCopies(*heldNetworks, heldMessage);
            co_await std::move(dialog);
        }
        // The composer is not reset on this path, so the changes are still there when the dialog
        // closes.
        co_return;
    }
    if (!self)
        co_return;
    // Reached only after a successful save, when the draft holds the content and the composer can
    // be emptied.
    if (ComposerNotifier* composer = seams.composer())
        composer->reset();
    const auto go = seams.go;
    toast(QStringLiteral("Saved to drafts"), QStringLiteral("check"), QStringLiteral("View"),
        [go] { go(QStringLiteral("/queue")); });
}

} // namespace pelmora

#include "moc_compose_screen.cpp"
