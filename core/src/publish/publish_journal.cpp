#include "publish/publish_journal.h"

#include "util/process.h"
#include "util/serial_queue.h"
#include "util/uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pelmora {

namespace {

/// What every journal of this process over one file shares: the order of their changes, and the posts
/// whose runs this process holds.
struct FileShared {
    SerialQueue changes;
    QSet<QString> running;
    /// Changes taken in their turn but not written yet: each is written with the next change, in the order
    /// asked for. Only a change whose loss leaves the disk saying as much of every account's create, or
    /// more, waits here: a crash then costs a look or a repeat of the same attempt, never a second post.
    QList<PublishJournal::Mutation> pending;
};

} // namespace

struct PublishJournal::State {
    QString owner;
    std::optional<QString> process;
    JsonDocumentAccess document;
    Clock clock;
    KeepAside keepAside;
    Logger logger { QStringLiteral("publish-journal") };
    ProcessAlive processAlive;
    /// Shared by every journal of this process over the same file.
    std::shared_ptr<FileShared> shared;
    /// A damaged document a change set aside, not yet reported by `entries`.
    std::optional<QString> setAsideUnreported;
};

QStringList PublishJournalEntry::outcomeUnknownAccounts() const
{
    QStringList out;
    if (inFlightCreate)
        out.push_back(*inFlightCreate);
    for (const QString& id : createdUnsaved) {
        if (!out.contains(id))
            out.push_back(id);
    }
    return out;
}

Json PublishJournalEntry::toJson() const
{
    JsonObjectWriter w;
    w.set("owner", owner).set("startedAt", startedAt).set("heartbeatAt", heartbeatAt);
    if (inFlightCreate)
        w.set("inFlightCreate", Json { { "accountId", toStd(*inFlightCreate) } });
    w.setListIfNotEmpty("createdUnsaved", createdUnsaved, [](const QString& id) { return Json(toStd(id)); });
    w.setIf("process", process);
    if (!attempts.isEmpty()) {
        Json byAccount = Json::object();
        for (auto it = attempts.cbegin(); it != attempts.cend(); ++it)
            byAccount[toStd(it.key())] = it.value().toJson();
        w.set("attempts", byAccount);
    }
    if (!automaticHandoffs.isEmpty()) {
        Json byAccount = Json::object();
        for (auto it = automaticHandoffs.cbegin(); it != automaticHandoffs.cend(); ++it)
            byAccount[toStd(it.key())] = Json { { "jobId", toStd(it->jobId) }, { "host", toStd(it->host) } };
        w.set("automaticHandoffs", byAccount);
    }
    return w.take();
}

namespace {

QString stringOf(const Json& json, const char* key, const QString& postId)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw JsonReadException(QStringLiteral("Could not read the journal entry of \"%1\": \"%2\" is not a text.")
                                    .arg(postId, QString::fromLatin1(key)));
    return toQString(it->get<std::string>());
}

DateTime timeOf(const Json& json, const char* key, const QString& postId)
{
    const QString text = stringOf(json, key, postId);
    if (auto t = DateTime::tryParse(text))
        return *t;
    throw JsonReadException(QStringLiteral("Could not read the journal entry of \"%1\": \"%2\" is not a time.")
                                .arg(postId, QString::fromLatin1(key)));
}

} // namespace

PublishJournalEntry PublishJournalEntry::fromJson(const QString& postId, const Json& json)
{
    if (!json.is_object())
        throw JsonReadException(
            QStringLiteral("Could not read the journal entry of \"%1\": it is not an object.").arg(postId));
    PublishJournalEntry e;
    e.postId = postId;
    e.owner = stringOf(json, "owner", postId);
    e.startedAt = timeOf(json, "startedAt", postId);
    e.heartbeatAt = timeOf(json, "heartbeatAt", postId);
    if (auto it = json.find("inFlightCreate"); it != json.end() && it->is_object()) {
        if (auto id = it->find("accountId"); id != it->end() && id->is_string())
            e.inFlightCreate = toQString(id->get<std::string>());
    }
    if (auto it = json.find("createdUnsaved"); it != json.end()) {
        if (!it->is_array())
            throw JsonReadException(
                QStringLiteral("Could not read the journal entry of \"%1\": \"createdUnsaved\" is not a list.")
                    .arg(postId));
        for (const auto& item : *it) {
            if (item.is_string()) {
                const QString id = toQString(item.get<std::string>());
                if (!e.createdUnsaved.contains(id))
                    e.createdUnsaved.push_back(id);
            }
        }
    }
    if (auto it = json.find("process"); it != json.end()) {
        if (!it->is_string())
            throw JsonReadException(
                QStringLiteral("Could not read the journal entry of \"%1\": \"process\" is not a text.").arg(postId));
        e.process = toQString(it->get<std::string>());
    }
    // An attempt that cannot be read is only forgotten: the create records still say what may be live.
    if (auto it = json.find("attempts"); it != json.end() && it->is_object()) {
        for (auto a = it->begin(); a != it->end(); ++a) {
            try {
                e.attempts.insert(toQString(a.key()), CreateAttempt::fromJson(a.value()));
            } catch (const JsonReadException&) { }
        }
    }
    // A hand-off whose job cannot be read is still one the extension may have posted: it is kept without
    // the parts that are missing.
    if (auto it = json.find("automaticHandoffs"); it != json.end() && it->is_object()) {
        for (auto a = it->begin(); a != it->end(); ++a) {
            AutomaticHandoffJob job;
            if (a->is_object()) {
                if (auto id = a->find("jobId"); id != a->end() && id->is_string())
                    job.jobId = toQString(id->get<std::string>());
                if (auto host = a->find("host"); host != a->end() && host->is_string())
                    job.host = toQString(host->get<std::string>());
            }
            e.automaticHandoffs.insert(toQString(a.key()), job);
        }
    }
    return e;
}

namespace {

// The entries of a document that decoded as an object; a damaged entry is skipped, and logged with
// `skipping` ("Skipped" when reading, "Dropped" when a change writes the rest).
PublishJournal::EntryList entriesOf(const std::optional<Json>& doc, const Logger& logger, const char* skipping)
{
    PublishJournal::EntryList out;
    if (!doc)
        return out;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        try {
            out.push_back(PublishJournalEntry::fromJson(toQString(it.key()), it.value()));
        } catch (const JsonReadException&) {
            logger.warn(QStringLiteral("%1 the damaged publish journal entry of %2")
                            .arg(QLatin1StringView(skipping), toQString(it.key())),
                std::current_exception());
        }
    }
    return out;
}

Json documentOf(const PublishJournal::EntryList& entries)
{
    Json doc = Json::object();
    for (const auto& e : entries)
        doc[toStd(e.postId)] = e.toJson();
    return doc;
}

qsizetype indexOf(const PublishJournal::EntryList& entries, const QString& postId)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].postId == postId)
            return i;
    }
    return -1;
}

bool sameSet(const QStringList& a, const QStringList& b)
{
    return a.size() == b.size() && QSet<QString>(a.begin(), a.end()) == QSet<QString>(b.begin(), b.end());
}

// The document as read, or why it cannot be decoded. A file system that cannot read it throws.
struct ReadDocument {
    std::optional<Json> doc;
    std::exception_ptr damage;
    /// The file's text: the document, then whole change lines; a change can be appended after it.
    bool appendable = false;
    bool endsWithNewline = false;
    qsizetype size = 0;
};

// A file past this size is written anew with the next change instead of growing by another line.
constexpr qsizetype compactionSize = 32 * 1024;

bool isBlankText(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string_view viewOf(const QByteArray& text, qsizetype from, qsizetype to)
{
    return std::string_view(text.constData() + from, static_cast<size_t>(to - from));
}

// Where the document at the start of the text ends (at its line's end): the first line when it is a whole
// object by itself, else the first line that is only "}" (the stored form closes its outer object there
// alone, and no text value holds a bare line break). None when neither is found.
std::optional<qsizetype> documentEnd(const QByteArray& text)
{
    qsizetype at = 0;
    for (bool first = true; at < text.size(); first = false) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const std::string_view line = viewOf(text, at, end);
        if (line == "}")
            return end;
        if (first) {
            if (const std::optional<Json> whole = parseJson(line); whole && whole->is_object())
                return end;
        }
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> PublishJournal::decodeText(const QByteArray& text)
{
    return decodeStored(text).doc;
}

PublishJournal::Stored PublishJournal::decodeStored(const QByteArray& text)
{
    Stored out;
    out.size = text.size();
    if (isBlankText(text))
        return out;
    const QString what = QStringLiteral("publish-journal.json");
    const std::optional<qsizetype> end = documentEnd(text);
    if (!end) {
        // Some other spelling of one document: read whole, and written anew with the next change.
        Json doc = decodeJson(viewOf(text, 0, text.size()), what);
        if (!doc.is_null())
            out.doc = std::move(doc);
        return out;
    }
    Json doc = decodeJson(viewOf(text, 0, *end), what);
    if (!doc.is_object()) {
        if (*end >= text.size() - 1 && doc.is_null())
            return out;
        out.doc = std::move(doc);
        return out;
    }
    // Each whole line after the document replaces the entries it names, or removes those it gives as
    // null. A last line without its line break was cut short, or is being written: that change never
    // took effect, and nothing is appended after it.
    out.appendable = true;
    out.endsWithNewline = *end < text.size();
    qsizetype at = *end + 1;
    for (qsizetype number = 2; at < text.size(); ++number) {
        const qsizetype lineEnd = text.indexOf('\n', at);
        if (lineEnd < 0) {
            out.appendable = false;
            break;
        }
        if (lineEnd > at) {
            const std::optional<Json> change = parseJson(viewOf(text, at, lineEnd));
            if (!change || !change->is_object())
                throw JsonReadException(
                    QStringLiteral("Could not read the publish journal: line %1 is not a change of its entries.")
                        .arg(number));
            for (auto it = change->begin(); it != change->end(); ++it) {
                if (it.value().is_null())
                    doc.erase(it.key());
                else
                    doc[it.key()] = it.value();
            }
        }
        at = lineEnd + 1;
    }
    out.doc = std::move(doc);
    return out;
}

namespace {

QCoro::Task<ReadDocument> readDocument(std::shared_ptr<PublishJournal::State> state)
{
    ReadDocument r;
    try {
        if (state->document.readText) {
            const std::optional<QByteArray> text = co_await state->document.readText();
            if (text) {
                PublishJournal::Stored stored = PublishJournal::decodeStored(*text);
                r.doc = std::move(stored.doc);
                r.appendable = stored.appendable;
                r.endsWithNewline = stored.endsWithNewline;
                r.size = stored.size;
            }
        } else {
            r.doc = co_await state->document.read();
        }
    } catch (const JsonReadException&) {
        r.damage = std::current_exception();
    }
    if (!r.damage && r.doc && !r.doc->is_object()) {
        r.damage = std::make_exception_ptr(
            JsonReadException(QStringLiteral("Could not read the publish journal: it must be an object of entries.")));
        r.doc.reset();
    }
    co_return r;
}

// Moves the damaged document aside while the lock is held, logging it; none when it cannot be moved.
QCoro::Task<std::optional<QString>> keepDamaged(std::shared_ptr<PublishJournal::State> state, std::exception_ptr damage)
{
    if (!state->keepAside) {
        state->logger.warn(
            QStringLiteral("The publish journal is damaged and is left as it is; its runs are not known"), damage);
        co_return std::nullopt;
    }
    const QString kept = co_await state->keepAside();
    state->logger.warn(
        QStringLiteral("The publish journal is damaged; it was kept as %1 and a new one begins").arg(kept), damage);
    co_return kept;
}

PublishJournalDamaged damagedError(const std::optional<QString>& keptAs)
{
    if (!keptAs)
        return PublishJournalDamaged(
            QStringLiteral("The publish journal is damaged, so the posts being published are not known."),
            std::nullopt);
    return PublishJournalDamaged(QStringLiteral("The publish journal was damaged and was kept as \"%1\"; the posts it "
                                                "recorded as being published are not known.")
                                     .arg(QFileInfo(*keptAs).fileName()),
        keptAs);
}

// One line that turns `disk` into `next`: the entries that changed or came, and null for those gone.
QByteArray changeLine(const Json& disk, const Json& next)
{
    Json change = Json::object();
    for (auto it = disk.begin(); it != disk.end(); ++it) {
        if (!next.contains(it.key()))
            change[it.key()] = nullptr;
    }
    for (auto it = next.begin(); it != next.end(); ++it) {
        const auto was = disk.find(it.key());
        if (was == disk.end() || *was != it.value())
            change[it.key()] = it.value();
    }
    return QByteArray::fromStdString(change.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

// Whether the runs on disk already say all that a crash could act on in `next`: the same runs, and of
// each at least the accounts whose creates may have taken effect, with the same attempts.
bool diskCovers(const PublishJournal::EntryList& disk, const PublishJournal::EntryList& next)
{
    if (disk.size() != next.size())
        return false;
    for (const PublishJournalEntry& e : next) {
        const qsizetype i = indexOf(disk, e.postId);
        if (i < 0)
            return false;
        const PublishJournalEntry& d = disk[i];
        if (d.owner != e.owner || d.process != e.process || d.startedAt != e.startedAt
            || d.heartbeatAt != e.heartbeatAt)
            return false;
        const QStringList known = d.outcomeUnknownAccounts();
        for (const QString& id : e.outcomeUnknownAccounts()) {
            const auto had = d.attempts.constFind(id);
            const auto has = e.attempts.constFind(id);
            if (!known.contains(id) || (had == d.attempts.cend()) != (has == e.attempts.cend())
                || (has != e.attempts.cend() && !(*had == *has)))
                return false;
        }
        for (auto it = e.automaticHandoffs.cbegin(); it != e.automaticHandoffs.cend(); ++it) {
            const auto had = d.automaticHandoffs.constFind(it.key());
            if (had == d.automaticHandoffs.cend() || !(*had == it.value()))
                return false;
        }
    }
    return true;
}

// `unlessCovered`: the change and those waiting stay waiting when the disk already says as much (see
// diskCovers). `synced` false: a change line is appended without waiting for the storage, and
// `leftUnsynced`, when given, says whether one was.
QCoro::Task<void> applyChange(std::shared_ptr<PublishJournal::State> state, PublishJournal::Mutation mutation,
    bool unlessCovered, bool synced = true, std::shared_ptr<bool> leftUnsynced = {})
{
    // Read, change, write under the document's lock. A file-system failure while reading fails the change
    // without a write (writing could drop whatever the journal holds); a damaged document is kept aside
    // before the change writes a new one, and never written over when it cannot be kept. The body is a
    // named local: GCC 12 destroys a temporary inside a co_await expression twice.
    auto waits = std::make_shared<bool>(false);
    JsonDocumentAccess::Body body
        = [state, mutation, unlessCovered, waits, synced, leftUnsynced]() -> QCoro::Task<void> {
        ReadDocument read = co_await readDocument(state);
        if (read.damage) {
            const std::optional<QString> kept = co_await keepDamaged(state, read.damage);
            if (!kept)
                throw damagedError(kept);
            state->setAsideUnreported = kept;
        }
        PublishJournal::EntryList entries = entriesOf(read.doc, state->logger, "Dropped");
        const PublishJournal::EntryList disk = entries;
        bool changed = false;
        for (const PublishJournal::Mutation& waiting : state->shared->pending)
            changed = waiting(entries) || changed;
        changed = mutation(entries) || changed;
        if (!changed)
            co_return;
        Json next = documentOf(entries);
        const bool whole = !read.damage && read.doc;
        // Changes that leave the file as it stands (a record or a heartbeat within the same moment, changes
        // that cancel out) have nothing to sync.
        if (whole && next == *read.doc)
            co_return;
        if (unlessCovered && whole && diskCovers(disk, entries)) {
            state->shared->pending.push_back(mutation);
            *waits = true;
            co_return;
        }
        // Usually one line of what changed, appended and synced: the file's name and the document before
        // it are durable already. A file grown past its share, or ending in a change cut short, is written
        // anew; so is one an append failed on, whatever part of the line it left.
        bool appended = false;
        if (whole && state->document.append && read.appendable && read.size < compactionSize) {
            QByteArray line = changeLine(*read.doc, next);
            if (!read.endsWithNewline)
                line.prepend('\n');
            try {
                if (!synced && state->document.appendUnsynced) {
                    co_await state->document.appendUnsynced(std::move(line));
                    if (leftUnsynced)
                        *leftUnsynced = true;
                } else {
                    co_await state->document.append(std::move(line));
                }
                appended = true;
            } catch (const FileSystemException&) {
                state->logger.warn(QStringLiteral("Could not add to the publish journal; it is written anew"),
                    std::current_exception());
            }
        }
        if (!appended)
            co_await state->document.write(next);
        state->shared->pending.clear();
    };
    co_await state->document.exclusive(std::move(body));
    // Written, or left as nothing to write: either way they are in the document now.
    if (!*waits)
        state->shared->pending.clear();
}

// Takes a change in its turn without a write of its own: the next change writes it.
QCoro::Task<void> deferChange(std::shared_ptr<PublishJournal::State> state, PublishJournal::Mutation mutation)
{
    state->shared->pending.push_back(std::move(mutation));
    co_return;
}

QCoro::Task<QMap<QString, PublishJournalEntry>> readEntries(std::shared_ptr<PublishJournal::State> state)
{
    if (const std::optional<QString> kept = std::exchange(state->setAsideUnreported, std::nullopt))
        throw damagedError(kept);
    ReadDocument read;
    std::exception_ptr unreadable;
    try {
        read = co_await readDocument(state);
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (unreadable) {
        state->logger.warn(QStringLiteral("Could not read the publish journal"), unreadable);
        std::rethrow_exception(unreadable);
    }
    if (read.damage) {
        // Looked at again under the lock: another writer may have replaced it meanwhile.
        auto outcome = std::make_shared<std::pair<ReadDocument, std::optional<QString>>>();
        JsonDocumentAccess::Body body = [state, outcome]() -> QCoro::Task<void> {
            outcome->first = co_await readDocument(state);
            if (outcome->first.damage)
                outcome->second = co_await keepDamaged(state, outcome->first.damage);
        };
        co_await state->document.exclusive(std::move(body));
        if (outcome->first.damage)
            throw damagedError(outcome->second);
        read = std::move(outcome->first);
    }
    QMap<QString, PublishJournalEntry> out;
    for (auto& e : entriesOf(read.doc, state->logger, "Skipped"))
        out.insert(e.postId, e);
    co_return out;
}

QCoro::Task<void> done()
{
    co_return;
}

// The path that every spelling of a file's path comes to (links and "." and ".." resolved as far as the
// path exists), so that two journals over one file find each other.
QString canonicalPath(const QString& path)
{
    std::error_code error;
    const std::filesystem::path resolved
        = std::filesystem::weakly_canonical(std::filesystem::absolute(QFile::encodeName(path).toStdString()), error);
    if (error)
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return QFile::decodeName(QByteArray::fromStdString(resolved.string()));
}

// What the journals of a file in this process share, made when the first journal over the file is built
// and gone with the last. A document in memory has its own. Used on the event loop's thread.
std::shared_ptr<FileShared> sharedOf(const std::optional<QString>& path)
{
    if (!path)
        return std::make_shared<FileShared>();
    static QHash<QString, std::weak_ptr<FileShared>> files;
    files.removeIf([](const auto& it) { return it.value().expired(); });
    const QString key = canonicalPath(*path);
    if (auto shared = files.value(key).lock())
        return shared;
    auto shared = std::make_shared<FileShared>();
    files.insert(key, shared);
    return shared;
}

} // namespace

PublishJournal::PublishJournal(std::optional<QString> process, JsonDocumentAccess document, Clock clock,
    KeepAside keepAside, Logger logger, ProcessAlive processAlive)
    : m_state(std::make_shared<State>())
{
    m_state->owner = uuidV4();
    m_state->process = std::move(process);
    m_state->shared = sharedOf(document.path);
    m_state->document = std::move(document);
    m_state->clock = std::move(clock);
    m_state->keepAside = std::move(keepAside);
    m_state->logger = std::move(logger);
    m_state->processAlive = processAlive ? std::move(processAlive) : ProcessAlive(&PublishJournal::isProcessAlive);
}

bool PublishJournal::isProcessAlive(const QString& process)
{
    const std::optional<qint64> pid = processIdOf(process);
    return !pid || isProcessRunning(*pid);
}

PublishJournal::KeepAside PublishJournal::keepAsideByRenaming(
    QString path, std::shared_ptr<FileSystem> fileSystem, Clock clock)
{
    return [path = std::move(path), fileSystem = std::move(fileSystem),
               clock = std::move(clock)]() -> QCoro::Task<QString> {
        const DateTime::Fields t = clock().toUtc().fields();
        const QString base = path
            + QStringLiteral(".damaged-%1%2%3T%4%5%6Z")
                  .arg(t.year, 4, 10, QLatin1Char('0'))
                  .arg(t.month, 2, 10, QLatin1Char('0'))
                  .arg(t.day, 2, 10, QLatin1Char('0'))
                  .arg(t.hour, 2, 10, QLatin1Char('0'))
                  .arg(t.minute, 2, 10, QLatin1Char('0'))
                  .arg(t.second, 2, 10, QLatin1Char('0'));
        QString target = base;
        for (int n = 2; fileSystem->stamp(target); ++n)
            target = base + u'-' + QString::number(n);
        fileSystem->rename(path, target);
        co_return target;
    };
}

const QString& PublishJournal::owner() const
{
    return m_state->owner;
}

const std::optional<QString>& PublishJournal::process() const
{
    return m_state->process;
}

std::shared_ptr<PublishJournal> PublishJournal::inMemory(Clock clock)
{
    return std::make_shared<PublishJournal>(std::nullopt, JsonDocumentAccess::inMemory(), std::move(clock));
}

namespace {

// The entries as read with the changes still waiting for the next write, read in the changes' turn so
// that no write is under way meanwhile.
QCoro::Task<QMap<QString, PublishJournalEntry>> readWithPending(std::shared_ptr<PublishJournal::State> state)
{
    QMap<QString, PublishJournalEntry> read = co_await readEntries(state);
    PublishJournal::EntryList entries = read.values();
    for (const PublishJournal::Mutation& waiting : state->shared->pending)
        waiting(entries);
    QMap<QString, PublishJournalEntry> out;
    for (const PublishJournalEntry& e : entries)
        out.insert(e.postId, e);
    co_return out;
}

} // namespace

QCoro::Task<QMap<QString, PublishJournalEntry>> PublishJournal::entries()
{
    auto state = m_state;
    if (state->shared->pending.isEmpty())
        return readEntries(state);
    return state->shared->changes.run([state]() { return readWithPending(state); });
}

QCoro::Task<void> PublishJournal::change(Mutation mutation)
{
    auto state = m_state;
    return state->shared->changes.run(
        [state, mutation = std::move(mutation)]() { return applyChange(state, mutation, false); });
}

namespace {

// Takes the change in its turn and leaves it for the next write.
QCoro::Task<void> later(std::shared_ptr<PublishJournal::State> state, PublishJournal::Mutation mutation)
{
    return state->shared->changes.run(
        [state, mutation = std::move(mutation)]() { return deferChange(state, mutation); });
}

// Writes the change, and those waiting, at once but without waiting for the storage (see applyChange).
QCoro::Task<void> changeUnsynced(
    std::shared_ptr<PublishJournal::State> state, PublishJournal::Mutation mutation, std::shared_ptr<bool> leftUnsynced)
{
    return state->shared->changes.run([state, mutation = std::move(mutation), leftUnsynced]() {
        return applyChange(state, mutation, false, false, leftUnsynced);
    });
}

// Writes the change, and those waiting, only when the disk does not already say as much of every run and
// of every account whose create may have taken effect; else they wait for the next write.
QCoro::Task<void> changeUnlessOnDisk(std::shared_ptr<PublishJournal::State> state, PublishJournal::Mutation mutation)
{
    return state->shared->changes.run(
        [state, mutation = std::move(mutation)]() { return applyChange(state, mutation, true); });
}

} // namespace

QCoro::Task<void> PublishJournal::record(const QString& postId)
{
    auto state = m_state;
    return change([state, postId](EntryList& entries) {
        const DateTime now = state->clock().toUtc();
        const qsizetype i = indexOf(entries, postId);
        PublishJournalEntry e;
        e.postId = postId;
        e.owner = state->owner;
        e.startedAt = i >= 0 && entries[i].owner == state->owner ? entries[i].startedAt : now;
        e.heartbeatAt = now;
        if (i >= 0) {
            // The create records outlive a change of owner: they say what the network may already show.
            e.inFlightCreate = entries[i].inFlightCreate;
            e.createdUnsaved = entries[i].createdUnsaved;
            e.automaticHandoffs = entries[i].automaticHandoffs;
        }
        e.process = state->process;
        if (i >= 0)
            entries[i] = e;
        else
            entries.push_back(e);
        return true;
    });
}

QCoro::Task<void> PublishJournal::release(const QString& postId)
{
    // Not waited for on the storage: a release is asked once the post says how the run ended (saved, or
    // never written), and an entry of a run that ended reads as its release does. Recovery settles only a
    // post still publishing, and a later claim takes over create records whose outcomes the post already
    // holds, so a power cut that takes the release back leaves what a kill just before it leaves.
    auto state = m_state;
    return changeUnsynced(state,
        [state, postId](EntryList& entries) {
            const qsizetype i = indexOf(entries, postId);
            if (i < 0 || entries[i].owner != state->owner)
                return false;
            entries.removeAt(i);
            return true;
        },
        {});
}

QCoro::Task<void> PublishJournal::remove(const QStringList& postIds)
{
    if (postIds.isEmpty())
        return done();
    return change([postIds](EntryList& entries) {
        const qsizetype before = entries.size();
        entries.removeIf([&](const PublishJournalEntry& e) { return postIds.contains(e.postId); });
        return entries.size() != before;
    });
}

namespace {

PublishJournal::Mutation createChange(QString postId, std::function<void(PublishJournalEntry&)> edit)
{
    return [postId = std::move(postId), edit = std::move(edit)](PublishJournal::EntryList& entries) {
        const qsizetype i = indexOf(entries, postId);
        if (i < 0)
            return false;
        PublishJournalEntry next = entries[i];
        edit(next);
        if (next.inFlightCreate == entries[i].inFlightCreate && sameSet(next.createdUnsaved, entries[i].createdUnsaved)
            && next.attempts == entries[i].attempts)
            return false;
        entries[i] = next;
        return true;
    };
}

} // namespace

QCoro::Task<void> PublishJournal::beginCreate(const QString& postId, const QString& accountId)
{
    // The next create of an account the disk already counts as possibly created, with the same attempt
    // (the next part of a thread), adds nothing a crash could act on.
    return changeUnlessOnDisk(
        m_state, createChange(postId, [accountId](PublishJournalEntry& e) { e.inFlightCreate = accountId; }));
}

QCoro::Task<void> PublishJournal::endCreate(const QString& postId, const QString& accountId, bool tookEffect)
{
    Mutation end = createChange(postId, [accountId, tookEffect](PublishJournalEntry& e) {
        e.inFlightCreate.reset();
        if (tookEffect && !e.createdUnsaved.contains(accountId))
            e.createdUnsaved.push_back(accountId);
    });
    // The begin on disk already counts the account as possibly created: an end that took effect changes
    // nothing a crash could act on and goes with the next write. One without effect is written now, so
    // that a crash does not leave an account that shows nothing counted as possibly created.
    if (tookEffect)
        return later(m_state, std::move(end));
    return change(std::move(end));
}

QCoro::Task<void> PublishJournal::clearCreate(const QString& postId)
{
    // Asked once the outcomes are saved with the post: the journal then says more than the posts do
    // until its next write (the next create's begin, or the release). A crash meanwhile leaves accounts
    // whose saved targets a restart does not post again, or repeats their attempt, never a second post.
    return later(m_state, createChange(postId, [](PublishJournalEntry& e) {
        e.inFlightCreate.reset();
        e.createdUnsaved.clear();
        e.attempts.clear();
    }));
}

QCoro::Task<void> PublishJournal::clearCreates(const QString& postId, const QStringList& accountIds)
{
    if (accountIds.isEmpty())
        return done();
    // As `clearCreate`, for the saved accounts only: what the journal says of another account stays.
    return later(m_state, createChange(postId, [accountIds](PublishJournalEntry& e) {
        if (e.inFlightCreate && accountIds.contains(*e.inFlightCreate))
            e.inFlightCreate.reset();
        e.createdUnsaved.removeIf([&](const QString& id) { return accountIds.contains(id); });
        for (const QString& id : accountIds)
            e.attempts.remove(id);
    }));
}

QCoro::Task<void> PublishJournal::noteAttempt(const QString& postId, const QString& accountId, CreateAttempt attempt)
{
    // Needed only once a create call may go out, and every create call is announced by beginCreate first,
    // which writes it: one durable write less per account, and the attempt still on disk before the call.
    return later(m_state,
        createChange(postId, [accountId, attempt](PublishJournalEntry& e) { e.attempts.insert(accountId, attempt); }));
}

QCoro::Task<bool> PublishJournal::beginAutomaticHandoff(
    const QString& postId, const QString& accountId, AutomaticHandoffJob job)
{
    auto state = m_state;
    const auto taken = std::make_shared<bool>(false);
    const Mutation mutation = [this, state, postId, accountId, job, taken](EntryList& entries) {
        const qsizetype i = indexOf(entries, postId);
        const DateTime now = state->clock().toUtc();
        if (i < 0) {
            PublishJournalEntry e;
            e.postId = postId;
            e.owner = state->owner;
            e.startedAt = now;
            e.heartbeatAt = now;
            e.process = state->process;
            e.automaticHandoffs.insert(accountId, job);
            entries.push_back(e);
            *taken = true;
            return true;
        }
        PublishJournalEntry& e = entries[i];
        if (e.owner != state->owner && e.process != state->process && !isAbandoned(e, now))
            return false;
        e.owner = state->owner;
        e.process = state->process;
        e.heartbeatAt = now;
        e.automaticHandoffs.insert(accountId, job);
        *taken = true;
        return true;
    };
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    auto changing = change(mutation);
    co_await std::move(changing);
    co_return *taken;
}

QCoro::Task<void> PublishJournal::endAutomaticHandoff(const QString& postId, const QString& accountId)
{
    // Asked once the outcome is saved with the post, as a release is: a crash that takes it back leaves a
    // note asking the person about a target whose saved outcome already says how it ended, and the note
    // goes only on a target still waiting.
    auto state = m_state;
    return changeUnsynced(state,
        [state, postId, accountId](EntryList& entries) {
            const qsizetype i = indexOf(entries, postId);
            if (i < 0 || !entries[i].automaticHandoffs.contains(accountId))
                return false;
            PublishJournalEntry& e = entries[i];
            e.automaticHandoffs.remove(accountId);
            if (e.owner == state->owner && e.automaticHandoffs.isEmpty() && e.outcomeUnknownAccounts().isEmpty())
                entries.removeAt(i);
            return true;
        },
        {});
}

QString interruptedAutomaticHandoffNote(const QString& host)
{
    const QString page = host.isEmpty() ? QStringLiteral("the network's page") : host;
    return QStringLiteral("PELMORA stopped while the PELMORA extension may have been posting this on ") + page
        + QStringLiteral(". Check the page before you post it again; if it is there, mark it as posted.");
}

Post notedInterruptedAutomaticHandoffs(const Post& post, const QMap<QString, AutomaticHandoffJob>& jobs)
{
    Post noted = post;
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        const std::optional<PostTarget> target = noted.targetFor(it.key());
        if (!target || target->status != TargetStatus::awaitingHandoff || target->handoffNote)
            continue;
        PostTargetChanges changes;
        changes.handoffNote = interruptedAutomaticHandoffNote(it->host);
        noted = noted.withTarget(target->copyWith(changes));
    }
    return noted;
}

QCoro::Task<RunClaimed> PublishJournal::claim(const QString& postId)
{
    auto state = m_state;
    auto claimed = std::make_shared<RunClaimed>();
    const auto mutation = [this, state, postId, claimed](EntryList& entries) {
        if (state->shared->running.contains(postId)) {
            claimed->verdict = RunClaim::runningHere;
            return false;
        }
        const qsizetype i = indexOf(entries, postId);
        const DateTime now = state->clock().toUtc();
        PublishJournalEntry e;
        e.postId = postId;
        e.owner = state->owner;
        e.startedAt = now;
        e.heartbeatAt = now;
        e.process = state->process;
        if (i >= 0) {
            const PublishJournalEntry& old = entries[i];
            // An entry of this process whose run is not held here was left by a run that ended without
            // its release; one of another process is its own until that process is gone or silent.
            const bool here = old.process == state->process;
            if (!here && !isAbandoned(old, now)) {
                claimed->verdict = RunClaim::runningElsewhere;
                return false;
            }
            claimed->previous = old;
            e.inFlightCreate = old.inFlightCreate;
            e.createdUnsaved = old.createdUnsaved;
            e.attempts = old.attempts;
            e.automaticHandoffs = old.automaticHandoffs;
            entries[i] = e;
        } else {
            entries.push_back(e);
        }
        // Held from the decision on, so that no other claim of this process can take it meanwhile.
        state->shared->running.insert(postId);
        claimed->verdict = RunClaim::taken;
        return true;
    };
    // Written at once, synced beside whatever the caller does next (saving the post, preparing its media):
    // the run is this owner's from the decision on, and `durable` ends once the entry would outlive a
    // power cut, which the run waits for before anything reaches a network.
    const auto unsynced = std::make_shared<bool>(false);
    std::exception_ptr failure;
    try {
        co_await changeUnsynced(state, mutation, unsynced);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (claimed->verdict == RunClaim::taken)
            state->shared->running.remove(postId);
        std::rethrow_exception(failure);
    }
    if (*unsynced && state->document.startSync)
        claimed->durable = state->document.startSync();
    co_return *claimed;
}

void PublishJournal::endRun(const QString& postId)
{
    m_state->shared->running.remove(postId);
}

bool PublishJournal::runsHere(const QString& postId) const
{
    return m_state->shared->running.contains(postId);
}

QCoro::Task<void> PublishJournal::heartbeat(const QString& postId)
{
    auto state = m_state;
    return change([state, postId](EntryList& entries) {
        const qsizetype i = indexOf(entries, postId);
        if (i < 0 || entries[i].owner != state->owner)
            return false;
        entries[i].heartbeatAt = state->clock().toUtc();
        entries[i].process = state->process;
        return true;
    });
}

bool PublishJournal::isAbandoned(const PublishJournalEntry& entry, std::optional<DateTime> now) const
{
    // Another process's run ends with that process. This process's runs, whichever journal object
    // recorded them, and those of processes that still exist go by their heartbeat.
    if (m_state->process && entry.process && *m_state->process != *entry.process
        && !m_state->processAlive(*entry.process))
        return true;
    const DateTime at = now.value_or(m_state->clock());
    return at - entry.heartbeatAt > std::chrono::duration_cast<DateTime::Micros>(abandonmentAge);
}

} // namespace pelmora
