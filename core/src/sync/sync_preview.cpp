/*
 * Works out what one sync pass would change on this device and in the sync file, while writing to
 * neither. The engine's lock is held while every source's items, the stored file, its conflict
 * copies and the saved state are copied. A second engine then runs one pass over those copies, and
 * the simulated classes keep whatever it stores. Comparing the items and documents from before and
 * after the pass by content hash fills the result. Senders are worked out last, because they are
 * looked up from the received keys.
 */
#include "sync/sync_preview.h"

#include "backup/backup_cipher.h"
#include "sync/sync_engine.h"

#include <QHash>

#include <algorithm>

namespace pelmora {

namespace {

// The storage of a dry pass: the file as read, in memory. Writes never conflict.
class SimulatedBackend final : public SyncBackend {
public:
    SimulatedBackend(std::optional<SyncBlob> blob, QList<SyncSideCopy> copies)
        : m_blob(std::move(blob))
        , m_copies(std::move(copies))
    { }
    QCoro::Task<std::optional<SyncBlob>> read() override
    {
        std::optional<SyncBlob> copy = m_blob;
        co_return copy;
    }
    // The expected version, the unnamed second argument, is ignored: only the dry pass can reach
    // this in-memory file, so each write succeeds and replaces the blob.
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString>) override
    {
        ++m_writes;
        // The counter has already gone up, so the versions run dry-run-1, dry-run-2 and so on, and
        // no two writes share one.
        const QString version = QStringLiteral("dry-run-%1").arg(m_writes);
        m_blob = SyncBlob { std::move(bytes), version };
        co_return version;
    }
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override
    {
        QList<SyncSideCopy> copy = m_copies;
        co_return copy;
    }
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override
    {
        // Matches by name alone and shortens only the in-memory list; the real conflict copy stays
        // where it is.
        m_copies.removeIf([&copy](const SyncSideCopy& c) { return c.name == copy.name; });
        co_return;
    }
    QCoro::Task<void> check() override { co_return; }

    const std::optional<SyncBlob>& blob() const { return m_blob; }
    int writes() const { return m_writes; }

private:
    std::optional<SyncBlob> m_blob;
    QList<SyncSideCopy> m_copies;
    int m_writes = 0;
};

// One real source answering from a copy of its snapshot; what the dry pass stores lands in the copy.
class SimulatedSource final : public SyncSource {
public:
    SimulatedSource(SyncSourcePtr real, SyncItems items)
        : m_real(std::move(real))
        , m_items(std::move(items))
    { }
    // Questions about ids, deletions, merging and remapping go to the real source, so the dry pass
    // decides by its rules. Only snapshot and apply work on m_items.
    QString prefix() const override { return m_real->prefix(); }
    bool appliesDeletions() const override { return m_real->appliesDeletions(); }
    bool handles(const QString& id) const override { return m_real->handles(id); }
    QCoro::Task<SyncItems> snapshot() override
    {
        SyncItems copy = m_items;
        co_return copy;
    }
    QCoro::Task<void> apply(QString id, std::optional<Json> value) override
    {
        if (value) {
            // Read before the insert below replaces the item, so that the old changedAt carries
            // over. An id not held before gets no change time.
            const std::optional<SyncItem> held = m_items.value(id);
            m_items.insert(id, SyncItem { std::move(*value), held ? held->changedAt : std::nullopt });
        } else if (m_real->appliesDeletions()) {
            // A source that does not apply deletions keeps its item here too, so the item is still
            // there when the results are compared.
            m_items.take(id);
        }
        co_return;
    }
    std::optional<Json> joinMerge(const QString& id, const Json& here, const Json& there, bool hereWins) const override
    {
        return m_real->joinMerge(id, here, there, hereWins);
    }
    std::optional<Json> remapAccountIds(const QString& id, const Json& value, const SyncIdMap& ids) const override
    {
        return m_real->remapAccountIds(id, value, ids);
    }

    const SyncItems& items() const { return m_items; }

private:
    SyncSourcePtr m_real;
    SyncItems m_items;
};

QString keyOf(const QString& prefix, const QString& id)
{
    return prefix + u':' + id;
}

// Tells three cases apart: no record gives nullopt, a deleted one gives the fixed word "deleted",
// a live one its content hash. Comparing two results therefore also catches a record that appeared
// or was deleted.
std::optional<QString> recordHash(const SyncDocument& doc, const QString& key)
{
    const SyncRecordPtr record = doc.record(key);
    if (!record)
        return std::nullopt;
    return record->deleted ? QStringLiteral("deleted") : record->hash;
}

QCoro::Task<SyncDocument> openDocument(std::shared_ptr<BackupCipher> cipher, std::optional<SyncBlob> blob)
{
    // With no file yet, the comparison starts from an empty document and the cipher is not used.
    if (!blob)
        co_return SyncDocument {};
    const Json opened = co_await cipher->open(blob->bytes);
    co_return SyncDocument::parse(opened);
}

int countPrefixed(const QStringList& keys, const QString& prefix)
{
    // The colon is part of the match, so prefix "ab" counts "ab:1" but not "abc:1".
    const QString start = prefix + u':';
    return int(std::count_if(keys.begin(), keys.end(), [&start](const QString& k) { return k.startsWith(start); }));
}

} // namespace

int SyncPreview::sentOf(const QString& prefix) const
{
    return countPrefixed(sentKeys, prefix);
}

int SyncPreview::receivedOf(const QString& prefix) const
{
    return countPrefixed(received.keys(), prefix);
}

namespace {

// What this device would receive.
void addReceived(SyncPreview& preview, const SyncItems& localBefore, const SyncItems& localAfter)
{
    // Keys held before come first, then the ones the pass added, each once. The preview lists
    // received records in this order.
    QStringList keys = localBefore.keys();
    for (const QString& key : localAfter.keys()) {
        if (!localBefore.contains(key))
            keys.push_back(key);
    }
    for (const QString& key : keys) {
        const std::optional<SyncItem> before = localBefore.value(key);
        const std::optional<SyncItem> after = localAfter.value(key);
        // An item the pass removed has no value to show, so deletions on this device are left out
        // of received.
        if (!after)
            continue;
        // Compares content only: an item whose changedAt alone differs is not counted as received.
        if (before && syncHash(before->value) == syncHash(after->value))
            continue;
        preview.received.insert(key, after->value);
        preview.receivedBefore.insert(key, before ? std::optional<Json>(before->value) : std::nullopt);
    }
}

// What the file would receive from this device.
void addSent(
    SyncPreview& preview, const SyncItems& localBefore, const SyncDocument& fileBefore, const SyncDocument& fileAfter)
{
    for (const QString& key : fileAfter.records.keys()) {
        const std::optional<SyncItem> local = localBefore.value(key);
        // A record this device did not hold before the pass is not something it sends, even if the
        // file's copy changed.
        if (!local)
            continue;
        const std::optional<QString> hashBefore = recordHash(fileBefore, key);
        // Skips a record the pass left alone, and one where the file already held this device's
        // value. With file hash h1 and local hash h2, a result of h2 is listed, while a result of
        // h1 is not.
        if (recordHash(fileAfter, key) == hashBefore || syncHash(local->value) == hashBefore)
            continue;
        const SyncRecordPtr record = fileAfter.record(key);
        preview.sentKeys.push_back(key);
        preview.sent.insert(key, record->deleted ? Json() : record->v);
        const SyncRecordPtr old = fileBefore.record(key);
        // A record that is not live in the old file has no earlier value, so a revived deletion
        // looks like a new record.
        preview.sentBefore.insert(key, isLive(old) ? std::optional<Json>(old->v) : std::nullopt);
    }
}

// Who wrote what this device receives, the devices that wrote most first.
void addSenders(SyncPreview& preview, const SyncEngine::DryPass& pass, const QString& deviceId)
{
    QStringList names;
    QHash<QString, int> counts;
    for (const QString& key : preview.received.keys()) {
        const SyncRecordPtr record = pass.pulled.record(key);
        // Looks at the document the pass pulled, not the one it wrote. Records without a writer,
        // or last written by this device, name no sender.
        if (!record || record->by.isEmpty() || record->by == deviceId)
            continue;
        QString name = QStringLiteral("another device");
        // A known device goes by its label, or by its platform if the label is empty. Devices that
        // end up with the same name share one entry and one count.
        if (const std::optional<SyncDeviceInfo> device = pass.pulled.devices.value(record->by))
            name = device->label.isEmpty() ? device->platform : device->label;
        if (!counts.contains(name))
            names.push_back(name);
        ++counts[name];
    }
    // Stable, so equal counts keep the order in which names were first met: A 1, B 3, C 1 becomes
    // B, A, C.
    std::stable_sort(
        names.begin(), names.end(), [&counts](const QString& a, const QString& b) { return counts[a] > counts[b]; });
    preview.fromDevices = names;
}

} // namespace

QCoro::Task<SyncPreview> SyncEngine::preview()
{
    // The job holds its own reference, so the engine outlives the wait for the lock. The engine
    // must already be owned by a shared_ptr.
    auto self = shared_from_this();
    auto job = [self] { return self->previewUnderLock(); };
    co_return co_await locked(std::move(job));
}

// Must run with the engine's lock held, which preview() sees to. On the real backend and state
// store it calls only reads.
QCoro::Task<SyncPreview> SyncEngine::previewUnderLock()
{
    // 1. Copies of every source's items.
    SyncItems localBefore;
    // Holds the same objects as sources, but with their own type, because items() is not part of
    // the SyncSource interface.
    QList<std::shared_ptr<SimulatedSource>> simulated;
    QList<SyncSourcePtr> sources;
    for (const SyncSourcePtr& source : m_sources) {
        const SyncItems items = co_await source->snapshot();
        for (const QString& id : items.keys())
            localBefore.insert(keyOf(source->prefix(), id), *items.value(id));
        // Gets the same snapshot that filled localBefore, so any later difference between the two
        // comes from the pass.
        auto copy = std::make_shared<SimulatedSource>(source, items);
        simulated.push_back(copy);
        sources.push_back(copy);
    }

    // 2. The file as it is now, and 3. a deep copy of the local state.
    const std::optional<SyncBlob> blob = co_await m_backend->read();
    const QList<SyncSideCopy> copies = co_await m_backend->conflictCopies();
    auto storage = std::make_shared<SimulatedBackend>(blob, copies);
    const std::optional<Json> state = co_await m_state->read();
    std::optional<Json> stateCopy;
    if (state)
        stateCopy = Json::parse(state->dump());
    auto memory = std::make_shared<MemorySyncStateStore>(stateCopy);

    // 4. and 5. One pass of a second engine over the copies.
    SyncEngineOptions options;
    // Drops each log record, so simulated work does not show up in the log as real sync activity.
    options.log = Logger(QStringLiteral("sync.dry-run"), [](const LogRecord&) {});
    // Uses the real cipher and device id, so it can open the real file and acts as this device.
    auto dry = std::make_shared<SyncEngine>(storage, m_cipher, m_device, m_deviceId, sources, memory, options);
    DryPass pass = co_await dry->planAndExecuteOnce();

    // 6. The local items after the pass, and 7. both documents.
    SyncItems localAfter;
    for (const auto& source : simulated) {
        const SyncItems& items = source->items();
        for (const QString& id : items.keys())
            localAfter.insert(keyOf(source->prefix(), id), *items.value(id));
    }
    const SyncDocument fileBefore = co_await openDocument(m_cipher, blob);
    // Without a write the file stays as it was, so both documents come from the same blob and
    // addSent finds nothing.
    const std::optional<SyncBlob> written = storage->writes() > 0 ? storage->blob() : blob;
    const SyncDocument fileAfter = co_await openDocument(m_cipher, written);

    SyncPreview preview;
    preview.seed = pass.seed;
    preview.deviceSummary = pass.deviceSummary;
    preview.fileSummary = pass.fileSummary;
    preview.merged = pass.pairs;
    preview.mergedInFile = pass.fileOnlyPairs;

    // 8. What this device would receive, 9. what the file would receive, 10. who wrote what this device
    // receives.
    addReceived(preview, localBefore, localAfter);
    addSent(preview, localBefore, fileBefore, fileAfter);
    addSenders(preview, pass, m_deviceId);
    co_return preview;
}

} // namespace pelmora
