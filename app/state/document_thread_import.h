#pragma once

// Making a thread from a document: the picked or dropped file read and cut into thread parts off the
// user-interface thread, with the progress and the parts for the import dialog to show, and on the person's
// "Make a thread" the document's pictures stored in the media library and the composer filled.

#include "documents/document_import.h"
#include "documents/document_thread.h"
#include "model/media_attachment.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class ComposerNotifier;
class MediaLibrary;

/// What limits one selected account puts on a part: its network's text limit (none: no limit), whether the
/// network takes threads and whether the account posts by hand-off.
struct DocumentPartTarget {
    std::optional<int> limit;
    bool supportsThreads = false;
    bool handoff = false;
};

/// The most characters per part: the smallest limit of the accounts whose network has one and takes threads
/// and who do not post by hand-off, less 8; 500 without such an account; never below 100.
int documentPartLength(const QList<DocumentPartTarget>& targets);

struct TargetPreview;
/// The limits of the selected accounts' previews.
QList<DocumentPartTarget> documentPartTargets(const QList<TargetPreview>& previews);

/// "<document name without folder and extension> picture <n>.<jpg, gif, webp or png>".
QString documentPictureFileName(const QString& documentName, int n, const QString& mimeType);

/// The most bytes of a document file read for an import.
inline constexpr qint64 documentFileByteCap = 512LL * 1024 * 1024;

/// The parts of the thread read, as the import dialog lists them: a list view makes rows only for the parts
/// in sight, so a book of thousands of parts shows as fast as a page of two.
class DocumentPartList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { titleRole = Qt::UserRole + 1, charactersRole, textRole, imagesRole };

    explicit DocumentPartList(QObject* parent = nullptr);
    /// The thread's parts and each one's count of characters (graphemes); no parts: empty.
    void show(const DocumentThread* thread, std::vector<qsizetype> characters);

    int rowCount(const QModelIndex& parent = {}) const override;
    /// "title" ("Part 1"), "characters" ("120 characters"), "text", and "images", each a map of "source"
    /// (a data address of the picture) and "alt" (its text, or "No description").
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    /// The row as one map of the role names.
    QVariantMap row(int index) const;

private:
    const DocumentThread* m_thread = nullptr;
    std::vector<qsizetype> m_characters;
};

class DocumentThreadImport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")
    /// The extensions the file picker offers.
    Q_PROPERTY(QStringList extensions READ extensions CONSTANT)
    /// A document is being read.
    Q_PROPERTY(bool reading READ reading NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    // The progress has a signal of its own: a page read changes nothing else the dialog shows.
    Q_PROPERTY(int pagesRead READ pagesRead NOTIFY progressChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY progressChanged)
    /// "Reading page 3 of 12…" or "Reading the document…".
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    /// Why the document could not be read; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// "12 parts · 3 pictures · 1 page", or "Nothing to make a thread from."; empty until read.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    /// The parts, one row each (DocumentPartList).
    Q_PROPERTY(QAbstractItemModel* partList READ partList CONSTANT)
    /// The thread has at least one part.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    /// Without a library pictures cannot be stored (each counts as failed); PDF files are read by `readPdf`,
    /// and without it their sentence says they cannot be read here.
    DocumentThreadImport(std::shared_ptr<MediaLibrary> library, ComposerNotifier* composer,
        PdfDocumentReader readPdf = {}, QObject* parent = nullptr);
    ~DocumentThreadImport() override;

    QStringList extensions() const;
    /// Where the part length comes from: the selected accounts as the previews show them.
    void setPartTargets(std::function<QList<DocumentPartTarget>()> targets) { m_partTargets = std::move(targets); }
    /// The most characters per part for the accounts selected now (500 without a source).
    Q_INVOKABLE int partLength() const;
    /// The name is of a document the import reads (a dropped file that is not is attached as media).
    Q_INVOKABLE bool isDocumentFile(const QString& fileName) const;

    /// Reads the file at `path` (a local path or a file address) and cuts it into parts of at most
    /// `partLength` characters, off the user-interface thread (the reading, the cutting and the counting of
    /// each part's characters); any earlier read is dropped.
    Q_INVOKABLE void open(const QString& path, int partLength);
    QCoro::Task<void> read(QString path, int partLength);
    /// Drops the read, and deletes the pictures a thread being made has stored so far.
    Q_INVOKABLE void cancel();

    /// The question to ask before the thread replaces what the composer holds; empty when it is empty.
    Q_INVOKABLE QString replaceQuestion() const;
    /// Stores the pictures and fills the composer with the parts, then tells `threadMade` the sentence to
    /// show. Pictures that cannot be stored are left out and counted; a cancel on the way deletes those
    /// stored and leaves the composer as it was (the sentence is then empty).
    Q_INVOKABLE void makeThread();
    QCoro::Task<QString> storeAndFill();

    bool reading() const { return m_reading; }
    const QString& fileName() const { return m_fileName; }
    int pagesRead() const { return m_pagesRead; }
    int pageCount() const { return m_pageCount; }
    QString progressText() const;
    const QString& error() const { return m_error; }
    QString summary() const;
    QStringList warnings() const;
    QAbstractItemModel* partList() { return &m_partList; }
    /// One map per part, as the part list's rows.
    QVariantList parts() const;
    bool canConfirm() const { return m_thread && !m_thread->parts.isEmpty(); }
    const std::optional<DocumentThread>& thread() const { return m_thread; }

Q_SIGNALS:
    void changed();
    void progressChanged();
    /// The thread is in the composer; `toast` says how many parts, and how many pictures failed.
    void threadMade(const QString& toast);

private:
    void reset();

    std::shared_ptr<MediaLibrary> m_library;
    QPointer<ComposerNotifier> m_composer;
    PdfDocumentReader m_readPdf;
    std::function<QList<DocumentPartTarget>()> m_partTargets;
    // Every open and cancel starts a new generation; work of an older one is dropped when it comes back.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    bool m_reading = false;
    QString m_fileName;
    int m_pagesRead = 0;
    int m_pageCount = 0;
    QString m_error;
    std::optional<IngestedDocument> m_document;
    std::optional<DocumentThread> m_thread;
    DocumentPartList m_partList;
};

} // namespace pelmora
