/*
 * Lets a person choose media for an article block from the files already in the post, or import
 * more from the device. Free functions hold the rules for matching, wording and the outcome of an
 * import, without touching any state; the model combines them with the composer's media and the
 * picked ids. The offered files are read from the composer at each call, so its state changes are
 * passed on as changed. Taps, the use button, dismissal and finished imports all end in answer(),
 * which lets one answer through per model, because nothing sets m_shown back to true.
 */
#include "article_media_chooser.h"

#include "state/composer/composer_notifier.h"
#include "state/media_import.h"
#include "util/exceptions.h"

#include <QVariantMap>

#include <exception>

namespace pelmora {

QString articleMediaNoun(ArticleMediaKind kind, bool plural)
{
    switch (kind) {
    case ArticleMediaKind::photo:
        return plural ? QStringLiteral("photos") : QStringLiteral("photo");
    case ArticleMediaKind::video:
        return plural ? QStringLiteral("videos") : QStringLiteral("video");
    case ArticleMediaKind::sound:
        // Sound leaves the switch so that the function still returns a value after it; a new kind
        // without its own case would be worded as sound.
        break;
    }
    return plural ? QStringLiteral("sound files") : QStringLiteral("sound file");
}

bool articleMediaMatches(const MediaAttachment& attachment, ArticleMediaKind kind)
{
    if (attachment.extras->generated)
        return false;
    switch (kind) {
    case ArticleMediaKind::photo:
        return attachment.isImage();
    case ArticleMediaKind::video:
        return attachment.isVideo();
    case ArticleMediaKind::sound:
        break;
    }
    return attachment.isAudio();
}

MediaList articleMediaOffered(const MediaList& media, ArticleMediaKind kind)
{
    MediaList out;
    for (const MediaAttachment& attachment : media)
        if (articleMediaMatches(attachment, kind))
            out.append(attachment);
    return out;
}

QString articleChooserTitle(ArticleMediaKind kind, bool multiple, const QString& title)
{
    if (!title.isEmpty())
        return title;
    return multiple ? QStringLiteral("Choose ") + articleMediaNoun(kind, true)
                    : QStringLiteral("Choose a ") + articleMediaNoun(kind, false);
}

QString articleChooserLine(ArticleMediaKind kind, bool anyOffered)
{
    if (anyOffered)
        return QStringLiteral("From this post's files, or add new ones from this device.");
    return QStringLiteral("This post has no ") + articleMediaNoun(kind, true)
        + QStringLiteral(" yet. Add one from this device.");
}

QString articleChooserUseLabel(const QStringList& picked)
{
    return picked.isEmpty() ? QStringLiteral("Use") : QStringLiteral("Use ") + QString::number(picked.size());
}

// Works out an import's outcome without side effects; addFilesTask carries it out. With photos,
// multiple choice, "a" picked and photo "b" and video "c" added, both files join the post, the
// toast appears because 1 of 2 matched, and picked becomes a, b.
ArticleChooserImport articleChooserImported(
    ArticleMediaKind kind, bool multiple, const QStringList& picked, const MediaList& added, int refused)
{
    ArticleChooserImport out;
    out.toAdd = added;
    out.picked = picked;
    QStringList matched;
    for (const MediaAttachment& attachment : added)
        if (articleMediaMatches(attachment, kind))
            matched.append(attachment.id);
    if (matched.size() < added.size() || refused > 0)
        out.toast = QStringLiteral("Added to the post. Only ") + articleMediaNoun(kind, true)
            + QStringLiteral(" can go in this block.");
    if (matched.isEmpty())
        return out;
    // Single choice answers with the first match in import order; further matches still join the
    // post through toAdd. Without a match the function has already returned, so the sheet stays
    // open.
    if (!multiple) {
        out.closeWith = QStringList { matched.first() };
        return out;
    }
    for (const QString& id : matched)
        if (!out.picked.contains(id))
            out.picked.append(id);
    return out;
}

void ArticleMediaChooserModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // Without this, the previous composer would go on triggering changed here.
    QObject::disconnect(m_watch);
    m_composer = composer;
    // The grid follows the post, so files added while the sheet is open show at once.
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ArticleMediaChooserModel::changed);
    Q_EMIT changed();
}

void ArticleMediaChooserModel::setMediaImport(MediaImport* mediaImport)
{
    if (m_mediaImport == mediaImport)
        return;
    m_mediaImport = mediaImport;
    Q_EMIT changed();
}

// An import already running keeps the functions it copied at its start; new ones serve the next
// call.
void ArticleMediaChooserModel::setFiles(ImportFile importFile, DiscardFile discardFile)
{
    m_importFile = std::move(importFile);
    m_discardFile = std::move(discardFile);
}

void ArticleMediaChooserModel::setKindIndex(int kind)
{
    // The numbers follow the order of ArticleMediaKind, which kindIndex() casts back, so both must
    // change together. Any number other than 1 or 2 becomes photo.
    m_kind = kind == 1 ? ArticleMediaKind::video : kind == 2 ? ArticleMediaKind::sound : ArticleMediaKind::photo;
    Q_EMIT changed();
}

void ArticleMediaChooserModel::setMultiple(bool multiple)
{
    m_multiple = multiple;
    Q_EMIT changed();
}

void ArticleMediaChooserModel::setSelected(const QStringList& ids)
{
    m_picked = ids;
    Q_EMIT changed();
}

void ArticleMediaChooserModel::setGivenTitle(const QString& title)
{
    m_title = title;
    Q_EMIT changed();
}

MediaList ArticleMediaChooserModel::offered() const
{
    return m_composer ? articleMediaOffered(m_composer->state().media, m_kind) : MediaList {};
}

QString ArticleMediaChooserModel::line() const
{
    return articleChooserLine(m_kind, !offered().isEmpty());
}

QVariantList ArticleMediaChooserModel::tiles() const
{
    QVariantList out;
    for (const MediaAttachment& attachment : offered()) {
        const bool picked = m_picked.contains(attachment.id);
        const QString name = attachment.fileName.value_or(articleMediaNoun(m_kind, false));
        out.append(QVariantMap {
            { QStringLiteral("id"), attachment.id },
            { QStringLiteral("name"), name },
            { QStringLiteral("picked"), picked },
            { QStringLiteral("accessibleName"),
                QString(name + (picked ? QStringLiteral(", picked") : QStringLiteral(", not picked"))) },
            { QStringLiteral("json"), QString::fromStdString(attachment.toJson().dump()) },
        });
    }
    return out;
}

void ArticleMediaChooserModel::answer(const QStringList& ids)
{
    if (!m_shown)
        return;
    // Cleared before the signals go out, so a sheet that calls dismiss() while closing on answered
    // does not send a second, empty answer.
    m_shown = false;
    Q_EMIT changed();
    Q_EMIT answered(ids);
}

void ArticleMediaChooserModel::tap(const QString& mediaId)
{
    if (!m_shown)
        return;
    if (!m_multiple) {
        answer({ mediaId });
        return;
    }
    // Ids keep the order of tapping, and that order is the answer. With a, b picked, tapping a
    // twice gives b, a.
    if (m_picked.contains(mediaId))
        m_picked.removeAll(mediaId);
    else
        m_picked.append(mediaId);
    Q_EMIT changed();
}

void ArticleMediaChooserModel::use()
{
    // An empty answer means dismissal, so nothing is sent while nothing is picked.
    if (!m_picked.isEmpty())
        answer(m_picked);
}

void ArticleMediaChooserModel::dismiss()
{
    answer({});
}

QCoro::QmlTask ArticleMediaChooserModel::addFiles(const QList<QUrl>& files)
{
    return addFilesTask(files);
}

// Takes the list by value because the coroutine outlives the caller's reference. Until the check
// after the loop it works on local copies only, as the model may be destroyed during any co_await.
QCoro::Task<void> ArticleMediaChooserModel::addFilesTask(QList<QUrl> files)
{
    QPointer<ArticleMediaChooserModel> self(this);
    ImportFile importFile = m_importFile;
    DiscardFile discardFile = m_discardFile;
    // The media folder serves only when no import function was set, and then replaces the discard
    // function too. The lambdas are coroutines that read their captures after suspending, so they
    // must stay in these locals until their tasks finish.
    if (!importFile && m_mediaImport) {
        QPointer<MediaImport> media = m_mediaImport;
        importFile = [media](QString path) -> QCoro::Task<MediaAttachment> {
            if (!media)
                throw std::runtime_error("the media folder is gone");
            co_return co_await media->importFile(std::move(path));
        };
        discardFile = [media](MediaAttachment attachment) -> QCoro::Task<void> {
            if (media)
                co_await media->discard(std::move(attachment));
        };
    }
    MediaList added;
    int refused = 0;
    // Recorded here and handled after the loop, since co_await is not allowed inside a catch
    // handler.
    std::optional<QString> failure;
    for (const QUrl& url : files) {
        try {
            if (!importFile)
                throw std::runtime_error("nothing can be added here");
            auto importing = importFile(url.isLocalFile() ? url.toLocalFile() : url.toString());
            added.append(co_await std::move(importing));
        } catch (const UnsupportedMediaException&) {
            // An unsupported file is counted and the loop goes on; any other failure ends it. If
            // the second of three files fails, the third is not tried and the first is discarded.
            ++refused;
        } catch (const std::exception&) {
            failure = exceptionMessage(std::current_exception());
            break;
        }
    }
    // Files that will not join the post are not left behind in the media folder.
    const bool stillShown = self && self->m_shown;
    if (failure || !stillShown) {
        if (discardFile)
            for (const MediaAttachment& attachment : added) {
                try {
                    co_await discardFile(attachment);
                } catch (const std::exception&) {
                    // What cannot be deleted now goes with the unused media at the next start.
                }
            }
        if (failure && stillShown)
            Q_EMIT self->toastAsked(QStringLiteral("Could not open the picker: ") + *failure, QStringLiteral("error"));
        co_return;
    }
    // Reads m_picked only now, so taps made during the import count. No co_await follows, so the
    // model cannot be tapped between suspensions from here on.
    const ArticleChooserImport result = articleChooserImported(m_kind, m_multiple, m_picked, added, refused);
    // Comes before answer(), so the files are handed to the composer before anyone receives their
    // ids.
    if (m_composer && !result.toAdd.isEmpty())
        m_composer->addMedia(result.toAdd, 0);
    if (result.toast)
        Q_EMIT toastAsked(*result.toast, QStringLiteral("info"));
    if (result.closeWith) {
        answer(*result.closeWith);
        co_return;
    }
    m_picked = result.picked;
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_article_media_chooser.cpp"
