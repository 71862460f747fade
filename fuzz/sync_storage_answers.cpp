// The sync storages' answers: Google Drive's file listings, downloads and revision histories, an S3 store's
// objects and error XML, a WebDAV server's statuses and entity tags. A storage's failure is a
// SyncBackendException (or a SyncConflict on a write), whose sentence holds no secret. Every call reads the same
// scripted answers.

#include "support/fuzz_http.h"
#include "support/fuzz_messages.h"

#include "sync/google_drive_sync_backend.h"
#include "sync/s3_sync_backend.h"
#include "sync/webdav_sync_backend.h"

using namespace pelmora;
using fuzz::check;

namespace {

/// Reads, writes over what was read, lists and removes conflict copies, and checks the storage.
void exercise(fuzz::ScriptedServer& server, SyncBackend& backend)
{
    const auto sentence = [](const SyncBackendException& failure) {
        fuzz::checkSentence(failure.message(), "a storage's failure holds no secret and no empty quote");
    };
    std::optional<SyncBlob> blob;
    try {
        blob = server.time.run(backend.read());
    } catch (const SyncBackendException& failure) {
        sentence(failure);
    }
    try {
        server.time.run(backend.write(QByteArrayLiteral("sealed"), blob ? blob->version : std::nullopt));
    } catch (const SyncBackendException& failure) {
        sentence(failure);
    } catch (const SyncConflict&) { }
    try {
        for (const SyncSideCopy& copy : server.time.run(backend.conflictCopies()))
            server.runVoid(backend.removeConflictCopy(copy));
    } catch (const SyncBackendException& failure) {
        sentence(failure);
    }
    try {
        server.time.run(backend.check());
    } catch (const SyncBackendException& failure) {
        sentence(failure);
    }
}

// A named function, not a lambda: GCC 12 gives two coroutine lambdas of an extern "C" function one
// symbol, and the assembler refuses it.
QCoro::Task<QString> driveToken(bool)
{
    co_return QStringLiteral("ya29.token");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        GoogleDriveSyncBackend drive(
            server.http, driveToken, QUrl(GoogleDriveSyncBackend::defaultApiBase), fuzz::ScriptedServer::quietLogger());
        exercise(server, drive);
    }
    {
        fuzz::ScriptedServer server(answers);
        S3SyncBackend s3(QStringLiteral("AKIDEXAMPLE"), S3AddressingStyle::path, QStringLiteral("bucket"),
            QStringLiteral("https://s3.example"), QStringLiteral("pelmora"), server.http, QStringLiteral("us-east-1"),
            QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), server.time.clock(),
            fuzz::ScriptedServer::quietLogger());
        exercise(server, s3);
    }
    {
        fuzz::ScriptedServer server(answers);
        WebDavSyncBackend webdav(QStringLiteral("https://cloud.example/remote.php/dav/files/lea/pelmora/"), server.http,
            QStringLiteral("app-password"), QStringLiteral("lea"), fuzz::ScriptedServer::quietLogger());
        exercise(server, webdav);
    }
    for (const auto& answer : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/files")));
        if (response.statusCode >= 400)
            fuzz::checkSentence(googleDriveError(response, QStringLiteral("reading the sync file")).message(),
                "Google Drive's refusal holds no secret and no empty quote");
        if (const auto code = S3SyncBackend::errorCode(answer.body))
            check(!code->isEmpty() && code->size() <= answer.body.size(), "an S3 error code comes from the body");
        const std::optional<QString> etag = response.headers.value(QStringLiteral("etag"));
        if (const auto tag = WebDavSyncBackend::strongTag(etag))
            check(!tag->startsWith(u"W/"), "a strong tag is not weak", *tag);
    }
    return 0;
}
