/*
 * Turns a document file into thread parts and, once confirmed, into a filled composer. open()
 * starts read(), which loads the bytes on a worker, hands them to ingestDocument(), cuts and
 * counts the parts on a worker again and shows them through m_partList. makeThread() runs
 * storeAndFill(), which stores the pictures one after another and then gives texts, attachments
 * and their part indexes to the composer. Both coroutines remember the shared generation counter
 * and compare it before they touch the object again; a cancel, a newer read or the object's end
 * changes it. The list model points into m_thread, so the two have to change together.
 */
#include "state/document_thread_import.h"

#include "platform/media_library.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace pelmora {

namespace {

// Zero takes the plural too: a count of 0 gives "0 pictures", 1 gives "1 picture". The noun has to
// be one that forms its plural with a plain "s".
QString counted(qsizetype count, const QString& noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// has size() 2 but counts as 1. toNextBoundary() gives positions above 0 and then -1 at the end,
// so empty text counts 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString localPathOf(const QString& path)
{
    return path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
}

// When error is set, bytes is empty. read() goes by the error alone, so an empty file still goes
// on to the document reader.
struct FileOutcome {
    QByteArray bytes;
    QString error;
};

// Read whole on a worker, within the cap: what the readers need is the file's bytes.
FileOutcome readDocumentFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { {}, file.errorString() };
    if (!QFileInfo(path).isFile())
        return { {}, QStringLiteral("it is not a file") };
    // Checked before reading, so that a file known to be over the cap is refused without loading
    // it.
    if (file.size() > documentFileByteCap)
        return { {}, QStringLiteral("it is larger than %1 MiB").arg(documentFileByteCap / (1024 * 1024)) };
    // One byte more than the cap is asked for, because the file can grow after the size check and
    // some files report a size of 0 yet yield data. A result of exactly the cap passes; one byte
    // more proves the file too large.
    QByteArray bytes = file.read(documentFileByteCap + 1);
    if (bytes.size() > documentFileByteCap)
        return { {}, QStringLiteral("it is larger than %1 MiB").arg(documentFileByteCap / (1024 * 1024)) };
    return { bytes, {} };
}

// Both arguments are taken by value, so the coroutine's frame owns them even when the import
// object is gone. The try sits inside the loop: one failed deletion does not keep the rest from
// being tried. A null library is fine as long as the list is empty.
QCoro::Task<void> discardAll(std::shared_ptr<MediaLibrary> library, MediaList stored)
{
    for (const MediaAttachment& attachment : stored) {
        try {
            co_await library->discard(attachment);
        } catch (...) {
            // A file that cannot be deleted is left to the media sweep.
        }
    }
}

} // namespace

int documentPartLength(const QList<DocumentPartTarget>& targets)
{
    std::optional<int> smallest;
    for (const DocumentPartTarget& target : targets) {
        if (!target.limit || !target.supportsThreads || target.handoff)
            continue;
        smallest = std::min(smallest.value_or(*target.limit), *target.limit);
    }
    // Limits of 500 and 300 give 300 - 8 = 292. A smallest limit of 104 gives 96, which the floor
    // lifts to 100. If the loop skipped all accounts, smallest is empty and 500 is used.
    return std::max(100, smallest ? *smallest - 8 : 500);
}

QList<DocumentPartTarget> documentPartTargets(const QList<TargetPreview>& previews)
{
    QList<DocumentPartTarget> targets;
    for (const TargetPreview& preview : previews) {
        targets.append({ preview.descriptor.text.limit, preview.descriptor.text.supportsThreads,
            preview.account.tier == PlatformTier::handoff });
    }
    return targets;
}

QString documentPictureFileName(const QString& documentName, int n, const QString& mimeType)
{
    // completeBaseName() cuts at the last dot, so "report.v2.docx" gives "report.v2". For a name
    // such as ".docx" nothing stands before the dot, and the whole file name serves instead.
    const QString base = QFileInfo(documentName).completeBaseName().isEmpty()
        ? QFileInfo(documentName).fileName()
        : QFileInfo(documentName).completeBaseName();
    // Image types not listed below are named .png as well; storeAndFill() passes the real type to
    // the library beside the name.
    QString extension = QStringLiteral("png");
    if (mimeType == QLatin1String("image/jpeg"))
        extension = QStringLiteral("jpg");
    else if (mimeType == QLatin1String("image/gif"))
        extension = QStringLiteral("gif");
    else if (mimeType == QLatin1String("image/webp"))
        extension = QStringLiteral("webp");
    return QStringLiteral("%1 picture %2.%3").arg(base).arg(n).arg(extension);
}

DocumentThreadImport::DocumentThreadImport(
    std::shared_ptr<MediaLibrary> library, ComposerNotifier* composer, PdfDocumentReader readPdf, QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_composer(composer)
    , m_readPdf(std::move(readPdf))
{ }

// The counter sits in a shared_ptr that the coroutines copy, so they can still compare it after
// this object is gone.
DocumentThreadImport::~DocumentThreadImport()
{
    // Work still under way sees a new generation and drops what it made.
    ++*m_generation;
}

// The source is asked on each call, so the answer follows a changed selection of accounts.
int DocumentThreadImport::partLength() const
{
    return documentPartLength(m_partTargets ? m_partTargets() : QList<DocumentPartTarget>());
}

// Without a PDF import the picker offers no PDF files, and a dropped one is no document here.
QStringList DocumentThreadImport::extensions() const
{
    QStringList extensions = allDocumentExtensions();
    // m_readPdf is set in the constructor and not changed later, which is what lets the QML
    // property be CONSTANT.
    if (!m_readPdf)
        extensions.removeAll(QStringLiteral("pdf"));
    return extensions;
}

bool DocumentThreadImport::isDocumentFile(const QString& fileName) const
{
    const std::optional<DocumentFormat> format = documentFormatOfFileName(fileName);
    return format && (*format != DocumentFormat::pdf || m_readPdf);
}

// Emits nothing and leaves the generation counter alone: the callers emit changed() once their new
// state is in place, and read() and cancel() raise the counter themselves.
void DocumentThreadImport::reset()
{
    m_reading = false;
    m_fileName.clear();
    m_pagesRead = 0;
    m_pageCount = 0;
    m_error.clear();
    // The list holds a raw pointer into m_thread, so it has to let go before m_thread is emptied;
    // in the other order a view could read a destroyed thread.
    m_partList.show(nullptr, {});
    m_document.reset();
    m_thread.reset();
}

void DocumentThreadImport::open(const QString& path, int partLength)
{
    // A QCoro task runs on after its handle is destroyed, so the read outlives this call and
    // reports through changed().
    auto reading = read(path, partLength);
    Q_UNUSED(reading);
}

// The path is taken by value because the coroutine goes on after the caller's string may be gone.
QCoro::Task<void> DocumentThreadImport::read(QString path, int partLength)
{
    reset();
    const std::shared_ptr<int> generation = m_generation;
    // Raising the counter makes earlier work stale: if it stood at 4, this read holds 5, and a
    // read still holding 4 fails its current() check.
    const int mine = ++*generation;
    const QPointer<DocumentThreadImport> self(this);
    const auto current = [self, generation, mine] { return self && *generation == mine; };
    const QString local = localPathOf(path);
    const QString name = QFileInfo(local).fileName();
    m_fileName = name;
    m_reading = true;
    Q_EMIT changed();

    QFuture<FileOutcome> loading = QtConcurrent::run([local] { return readDocumentFile(local); });
    FileOutcome file = co_await loading;
    if (!current())
        co_return;
    // Captures this, so it must not be called before current() has held after the latest wait.
    const auto fail = [this](const QString& error) {
        m_reading = false;
        m_error = error;
        Q_EMIT changed();
    };
    if (!file.error.isEmpty()) {
        fail(QStringLiteral("PELMORA could not read %1: %2").arg(name, file.error));
        co_return;
    }
    // A report that comes after a cancel or a newer read is dropped; otherwise it would overwrite
    // the page numbers of the newer one.
    const DocumentProgress progress = [self, current](int done, int count) {
        if (!current())
            return;
        self->m_pagesRead = done;
        self->m_pageCount = count;
        Q_EMIT self->progressChanged();
    };
    const QString folder = QFileInfo(local).absolutePath();
    std::optional<IngestedDocument> document;
    QString error;
    // The catch blocks just keep the sentence, because the object may be gone by then; m_error is
    // set after the current() check below. A DocumentReadException brings its own text, while
    // other standard exceptions get the file name put in front.
    try {
        document = co_await ingestDocument(std::move(file.bytes), name, folder, progress, m_readPdf);
    } catch (const DocumentReadException& refused) {
        error = refused.message();
    } catch (const std::exception& broken) {
        error = QStringLiteral("PELMORA could not read %1: %2").arg(name, QString::fromUtf8(broken.what()));
    }
    if (!current())
        co_return;
    if (!document) {
        fail(error);
        co_return;
    }
    // A book cuts into thousands of parts: they are cut and counted on a worker too.
    struct Cut {
        IngestedDocument document;
        DocumentThread thread;
        std::vector<qsizetype> characters;
    };
    // The document moves into the worker and comes back inside Cut, so this thread does not share
    // it while the worker cuts. The lambda is mutable because moving out of a capture changes it.
    QFuture<Cut> cutting = QtConcurrent::run([document = std::move(*document), partLength]() mutable {
        Cut cut { std::move(document), {}, {} };
        cut.thread = buildDocumentThread(cut.document, partLength);
        cut.characters.reserve(std::size_t(cut.thread.parts.size()));
        for (const DocumentThreadPart& part : cut.thread.parts)
            cut.characters.push_back(graphemeCount(part.text));
        return cut;
    });
    Cut cut = co_await cutting;
    if (!current())
        co_return;
    m_thread = std::move(cut.thread);
    m_document = std::move(cut.document);
    // m_thread has to be set before this, as the list keeps the address of the value inside the
    // optional. The finished counts go along, so showing a row need not count graphemes.
    m_partList.show(&*m_thread, std::move(cut.characters));
    m_reading = false;
    Q_EMIT changed();
}

// Raising the counter is what stops work under way; reset() clears what is shown. A worker already
// started runs to its end, and its result is dropped.
void DocumentThreadImport::cancel()
{
    ++*m_generation;
    reset();
    Q_EMIT changed();
}

QString DocumentThreadImport::progressText() const
{
    // m_pagesRead counts finished pages, so the page in work is one higher: 2 of 12 done shows
    // page 3. After the last page the sum would be 13, and min() holds it at 12. A count of 0
    // gives the general sentence.
    if (m_pageCount > 0)
        return QStringLiteral("Reading page %1 of %2…").arg(std::min(m_pagesRead + 1, m_pageCount)).arg(m_pageCount);
    return QStringLiteral("Reading the document…");
}

QString DocumentThreadImport::summary() const
{
    if (!m_thread || !m_document)
        return {};
    if (m_thread->parts.isEmpty())
        return QStringLiteral("Nothing to make a thread from.");
    QString line = counted(m_thread->parts.size(), QStringLiteral("part")) + QStringLiteral(" · ")
        + counted(m_thread->imageCount(), QStringLiteral("picture"));
    // A document without a page count gets no page figure at all, rather than "0 pages".
    if (m_document->pageCount)
        line += QStringLiteral(" · ") + counted(*m_document->pageCount, QStringLiteral("page"));
    return line;
}

QStringList DocumentThreadImport::warnings() const
{
    return m_document ? m_document->warnings : QStringList();
}

// Builds all rows at once, with the pictures encoded, so for a long document it costs far more
// than the list model, which is asked row by row.
QVariantList DocumentThreadImport::parts() const
{
    QVariantList list;
    for (int i = 0; i < m_partList.rowCount(); ++i)
        list.append(m_partList.row(i));
    return list;
}

DocumentPartList::DocumentPartList(QObject* parent)
    : QAbstractListModel(parent)
{ }

// The reset makes views drop their old rows and read afresh; it is skipped when nothing was shown
// and nothing is to be shown. The thread is not copied, so the caller has to call show(nullptr,
// {}) before destroying it.
void DocumentPartList::show(const DocumentThread* thread, std::vector<qsizetype> characters)
{
    if (!thread && !m_thread)
        return;
    beginResetModel();
    m_thread = thread;
    m_characters = std::move(characters);
    endResetModel();
}

int DocumentPartList::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent means the children of a row, and there are none.
    return parent.isValid() || !m_thread ? 0 : int(m_thread->parts.size());
}

QVariant DocumentPartList::data(const QModelIndex& index, int role) const
{
    if (!m_thread || index.parent().isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const DocumentThreadPart& part = m_thread->parts[index.row()];
    switch (role) {
    case titleRole:
        return QStringLiteral("Part %1").arg(index.row() + 1);
    case charactersRole: {
        const std::size_t row = std::size_t(index.row());
        // The fallback counts on the spot when fewer counts than parts were handed over.
        const qsizetype count = row < m_characters.size() ? m_characters[row] : graphemeCount(part.text);
        return QStringLiteral("%1 characters").arg(count);
    }
    case textRole:
        return part.text;
    case imagesRole: {
        // The bytes travel inside the address, so the view needs no file. Base64 makes them about
        // a third longer, and they are encoded anew each time this role is asked for.
        QVariantList images;
        for (const DocumentImage& image : part.images) {
            images.append(
                QVariantMap { { QStringLiteral("source"),
                                  QString(QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,")
                                      + QString::fromLatin1(image.bytes.toBase64())) },
                    { QStringLiteral("alt"), image.alt.value_or(QStringLiteral("No description")) } });
        }
        return images;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DocumentPartList::roleNames() const
{
    return { { titleRole, "title" }, { charactersRole, "characters" }, { textRole, "text" }, { imagesRole, "images" } };
}

QVariantMap DocumentPartList::row(int index) const
{
    QVariantMap map;
    const QHash<int, QByteArray> names = roleNames();
    // roleNames() drives the loop, so a role added there turns up here as well. A row out of range
    // gives a map with the same keys and invalid values.
    for (auto name = names.begin(); name != names.end(); ++name)
        map.insert(QString::fromLatin1(name.value()), data(this->index(index), name.key()));
    return map;
}

QString DocumentThreadImport::replaceQuestion() const
{
    if (!m_composer || !m_thread)
        return {};
    const ComposerState& state = m_composer->state();
    // Both have to be empty for the question to be dropped; the caller takes an empty string as
    // nothing to ask.
    if (state.isEmpty() && state.additionalParts.isEmpty())
        return {};
    return QStringLiteral("The %1 parts of %2 take the place of the words and attachments in the composer. Your "
                          "networks and schedule stay.")
        .arg(m_thread->parts.size())
        .arg(m_fileName);
}

void DocumentThreadImport::makeThread()
{
    // The lambda captures nothing and takes the object as a parameter: the closure dies at the end
    // of this statement, while parameters live in the coroutine's frame. The object may be gone
    // after the wait, hence the check, and an empty toast means that no thread was made.
    auto making = [](QPointer<DocumentThreadImport> self) -> QCoro::Task<void> {
        const QString toast = co_await self->storeAndFill();
        if (self && !toast.isEmpty())
            Q_EMIT self->threadMade(toast);
    }(this);
    Q_UNUSED(making);
}

QCoro::Task<QString> DocumentThreadImport::storeAndFill()
{
    if (!canConfirm())
        co_return QString();
    const std::shared_ptr<int> generation = m_generation;
    // The counter is read here, not raised, so that a later cancel() or read() makes this run
    // stale.
    const int mine = *generation;
    const QPointer<DocumentThreadImport> self(this);
    const auto current = [self, generation, mine] { return self && *generation == mine; };
    const std::shared_ptr<MediaLibrary> library = m_library;
    // Copied because a cancel or a new read empties m_thread while a picture is being stored and
    // the loop still refers into the parts.
    const DocumentThread thread = *m_thread;
    const QString name = m_fileName;

    MediaList stored;
    TextKeyedMap<std::int64_t> assignment;
    int failed = 0;
    for (qsizetype j = 0; j < thread.parts.size(); ++j) {
        for (const DocumentImage& image : thread.parts[j].images) {
            // Without a library the texts still reach the composer; just the pictures are missing.
            if (!library) {
                ++failed;
                continue;
            }
            try {
                // The number follows the pictures stored so far, so a failure leaves no gap: if
                // the second of three fails, the third is named "picture 2".
                MediaAttachment attachment = co_await library->importBytes(
                    image.bytes, documentPictureFileName(name, int(stored.size()) + 1, image.mimeType), image.mimeType);
                if (image.alt && !image.alt->isEmpty())
                    attachment.altText = image.alt;
                // j counts parts from 0. A picture of the first part gets no entry, and one of the
                // third part is entered with 2.
                if (j > 0)
                    assignment.insert(attachment.id, j);
                stored.append(attachment);
            } catch (...) {
                ++failed;
            }
            // Cancelled, or the screen went, while the pictures were stored: none of them stays.
            if (!current()) {
                co_await discardAll(library, stored);
                co_return QString();
            }
        }
    }
    // The composer is held by a QPointer and may have gone during the waits; the stored pictures
    // would then have no thread to belong to.
    if (!m_composer) {
        co_await discardAll(library, stored);
        co_return QString();
    }
    QStringList texts;
    for (const DocumentThreadPart& part : thread.parts)
        texts.append(part.text);
    m_composer->fillThread(texts, stored, assignment);
    // This empties m_thread, so the sentences below take their count from the local copy.
    reset();
    Q_EMIT changed();
    if (failed == 0)
        co_return QStringLiteral("Thread of %1 parts ready to check").arg(thread.parts.size());
    co_return QStringLiteral("Thread of %1 parts ready; %2 could not be attached")
        .arg(thread.parts.size())
        .arg(counted(failed, QStringLiteral("picture")));
}

} // namespace pelmora

#include "moc_document_thread_import.cpp"
