// The encrypted container and what it holds: the header and envelope of a sealed file, gzip within its
// output cap, the sync document and the device transfer payload. The key derivation is replaced by a
// fixed key, so that a sealed file opens in microseconds: what the fuzzer reaches past the tag is the
// round trip of what was sealed.

#include "support/fuzz_support.h"

#include "backup/backup_cipher.h"
#include "backup/backup_payload.h"
#include "backup/gzip_codec.h"
#include "sync/sync_document.h"
#include "util/json.h"

#include "virtual_time.h"

using namespace pelmora;
using fuzz::check;

namespace {

constexpr qsizetype gzipCap = 65536;
const DateTime writtenAt = DateTime::utc(2026, 3, 1, 12);

BackupCipher fastCipher()
{
    return BackupCipher(QStringLiteral("correct horse battery staple"),
        [](QString, QByteArray, BackupKdfParams) -> QCoro::Task<QByteArray> { co_return QByteArray(32, '\x5a'); });
}

template<typename T> T runNow(QCoro::Task<T>&& task)
{
    fuzz::application();
    testing::VirtualTime time;
    return time.run(std::move(task));
}

void checkSyncDocument(const Json& json)
{
    SyncDocument document;
    try {
        document = SyncDocument::parse(json);
    } catch (const BackupException&) {
        return;
    }
    const Json written = document.toJson(QStringLiteral("device-a"), writtenAt);
    const Json again = SyncDocument::parse(written).toJson(QStringLiteral("device-a"), writtenAt);
    check(again == written, "a sync document reads back as written", QString::fromStdString(written.dump()).left(2000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The sealed file: refused with a BackupException of ours, or opened; nothing else.
    looksLikeBackup(bytes);
    {
        BackupCipher cipher = fastCipher();
        try {
            runNow(cipher.open(bytes));
        } catch (const BackupException& refusal) {
            check(!refusal.message().isEmpty(), "a refused container says why");
        }
    }

    // gzip: within the cap, and what comes out goes in and out again unchanged.
    try {
        const QByteArray out = gzipDecompress(bytes, gzipCap);
        check(out.size() <= gzipCap, "gzip stays within its cap");
        check(gzipDecompress(gzipCompress(out), gzipCap) == out, "gzip round trip");
    } catch (const GzipException&) { }

    const std::optional<Json> json = parseJson(fuzz::bytesOf(data, size));
    if (!json)
        return 0;
    checkSyncDocument(*json);
    try {
        const BackupPayload payload = BackupPayload::parse(*json);
        check(payload.damaged >= 0, "a damaged count is not negative");
    } catch (const BackupException&) {
    } catch (const JsonReadException&) { }

    // What is sealed opens to the same object.
    if (json->is_object()) {
        BackupCipher cipher = fastCipher();
        const QByteArray sealed = runNow(cipher.seal(*json));
        check(looksLikeBackup(sealed), "a sealed file looks like one");
        check(runNow(cipher.open(sealed)) == *json, "a sealed object opens unchanged");
    }
    return 0;
}
