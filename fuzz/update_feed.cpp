// The update feed: "latest.json" as the feed's server answers it, read through the guarded reader into the
// newest release, and the version comparison.

#include "support/fuzz_http.h"

#include "platform/update_check.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

bool isDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

void checkRelease(const LatestRelease& release)
{
    check(!release.version.isEmpty(), "a release has a version");
    check(compareVersions(release.version, release.version) == 0, "a version equals itself", release.version);
    check(compareVersions(release.version, applicationVersion) == -compareVersions(applicationVersion, release.version),
        "versions compare both ways alike", release.version);
    check(release.isNewerThan() == (compareVersions(release.version, applicationVersion) > 0),
        "newer means a greater version", release.version);
    for (const auto& [platform, download] : release.downloads) {
        check(download.url.isValid() && download.url.scheme() == u"https" && !download.url.host().isEmpty(),
            "a download is an https address", download.url.toString());
        check(isDigest(download.sha256), "a download's digest is 64 lower-case hex digits", download.sha256);
    }
    const LatestRelease again = LatestRelease::fromJson(release.toJson());
    check(again == release, "a release reads back from its JSON", release.version);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The feed's body as it is, and the same body behind a head when it has one.
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        try {
            checkRelease(server.time.run(
                fetchLatestRelease(QUrl(QStringLiteral("https://updates.example/pelmora/latest.json")), server.http)));
        } catch (const UpdateFeedException& refusal) {
            check(!refusal.message().isEmpty(), "a refused feed says why");
        } catch (const PelmoraException&) {
            // The connection's failures pass as they are.
        }
    }
    if (const auto json = parseJson(fuzz::bytesOf(data, size))) {
        try {
            checkRelease(LatestRelease::fromJson(*json));
        } catch (const UpdateFeedException&) { }
    }
    const QStringList parts = fuzz::textOf(data, size).split(u'\n');
    if (parts.size() >= 2)
        check(compareVersions(parts[0], parts[1]) == -compareVersions(parts[1], parts[0]),
            "versions compare both ways alike");
    return 0;
}
