// Media host answers: Catbox's and Litterbox's upload and deletion answers, and a WebDAV server's answers
// to an upload, its check and a deletion. Every call reads the same scripted answers.

#include "support/fuzz_http.h"
#include "support/fuzz_messages.h"

#include "media_hosts/catbox_media_host.h"
#include "media_hosts/media_host_registry.h"
#include "media_hosts/webdav_media_host.h"

using namespace pelmora;
using fuzz::check;

namespace {

MediaAttachment medium()
{
    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.path = QStringLiteral("media/m1.gif");
    m.mimeType = QStringLiteral("image/gif");
    m.sizeBytes = 6;
    return m;
}

MediaHostDeps depsOf(fuzz::ScriptedServer& server)
{
    return MediaHostDeps { server.http, server.time.clock(), fuzz::ScriptedServer::quietLogger(), server.time.delay() };
}

/// Uploads, checks and deletes through `host`: an address it gives is a web address; a refusal is a
/// sentence that holds no secret.
void exercise(fuzz::ScriptedServer& server, const std::shared_ptr<MediaHost>& host)
{
    std::optional<HostedMedia> hosted;
    try {
        hosted = server.time.run(host->upload(medium(), QByteArrayLiteral("GIF89a")));
    } catch (const MediaHostException& refusal) {
        fuzz::checkSentence(refusal.message(), "a media host's refusal holds no secret and no empty quote");
    } catch (const PelmoraException&) { }
    if (hosted) {
        const QString scheme = hosted->url.scheme();
        check(hosted->url.isValid() && (scheme == u"https" || scheme == u"http") && !hosted->url.host().isEmpty(),
            "a hosted medium has a web address", hosted->url.toString());
        check(hosted->hostId == host->id(), "a hosted medium names its host");
        server.runVoid(host->delete_(*hosted));
    }
    server.runVoid(host->verify());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        exercise(server, CatboxMediaHost::catbox(QStringLiteral("0123456789abcdef0123456789"), depsOf(server)));
    }
    {
        fuzz::ScriptedServer server(answers);
        exercise(server, CatboxMediaHost::litterbox(LitterboxTime::hours24, depsOf(server)));
    }
    {
        fuzz::ScriptedServer server(answers);
        exercise(server,
            std::make_shared<WebDavMediaHost>(
                QUrl(QStringLiteral("https://cloud.example/remote.php/dav/files/lea/media/")), QStringLiteral("lea"),
                QStringLiteral("app-password"), std::nullopt, NextcloudLinkStyle::download, depsOf(server)));
    }
    return 0;
}
