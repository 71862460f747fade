/*
 * Covers installing a family from plan to stored directory, adding weights to it later, and
 * reading its manifest back. A plan comes from the service's detail answer; the install then
 * fetches the files and the licence, checks them and puts the directory in place. Tests change one
 * answer, or the installer's drawing check, and compare what is on disk before and after. The
 * central rule is that a family is stored whole or the earlier one stays untouched.
 */
#include "font_service.h"

#include <QDateTime>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;

namespace {

const QString bricolage = QStringLiteral("bricolage-grotesque");
// Carries the version of the detail fixture, so the two have to change together.
const QString filesPath = QStringLiteral("/fontsource/fonts/bricolage-grotesque@5.3.0/");

class FontInstalling : public FontServiceTest {
protected:
    // Asks the server again on each call, so a changed detail answer takes effect with the next
    // plan.
    FontInstallPlan plan() { return run(installer().plan(bricolage)); }
    // Takes the installer by value, so a test can pass one with its own drawing check.
    DownloadedFont install(FontInstaller with)
    {
        return run(with.install(plan(), std::make_shared<FontInstallCancel>(), {}));
    }
    DownloadedFont install() { return install(installer()); }

    /// Everything stored: the names under "fonts/catalog" and every file's bytes.
    QMap<QString, QByteArray> stored() const
    {
        QMap<QString, QByteArray> out;
        for (const QString& entry : catalogTree()) {
            QFile f(catalogFontsDirectory(dir.path()) + u'/' + entry);
            // The marker keeps a file that cannot be read from looking like an empty one when two
            // snapshots are compared.
            out[entry] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        }
        return out;
    }
};

TEST_F(FontInstalling, PlansTheRegularAndBoldTrueTypeFilesOfTheDocumentedDetail)
{
    const FontInstallPlan p = plan();
    EXPECT_EQ(p.detail.npmVersion, u"5.3.0");
    EXPECT_EQ(p.detail.weights, QList<int>({ 400, 700 })); // 950 is out of range, 300 comes only in italic
    EXPECT_EQ(p.detail.files.value(400), QSet<QString>({ QStringLiteral("latin") })); // vietnamese has no ttf
    ASSERT_EQ(p.files.size(), 2);
    EXPECT_EQ(p.files[0].fileName(), u"latin-400-normal.ttf");
    EXPECT_EQ(p.files[1].fileName(), u"latin-700-normal.ttf");
    // Latin files are not sized, so the total is unknown here, yet the plan does not count as
    // large. An unknown size matters only for files that should have been sized.
    EXPECT_FALSE(p.totalBytes);
    EXPECT_FALSE(p.isLarge());
}

// Japanese files are sized before the download; the plan is large above 5 MiB or when one cannot be sized.
TEST_F(FontInstalling, ALargeSubsetIsSizedFirst)
{
    // Adds a Japanese TrueType file to both weights of the documented detail, which turns two
    // files into four.
    Json detail = Json::parse(fontFixture(QStringLiteral("api-font-id-bricolage-grotesque.json")).toStdString());
    for (const char* weight : { "400", "700" })
        detail["variants"][weight]["normal"]["japanese"]
            = Json { { "url", Json { { "ttf", "https://cdn.example/j.ttf" } } } };
    answers[QStringLiteral("/v1/fonts/bricolage-grotesque")]
        = Behaviour::reply(200, QByteArray::fromStdString(detail.dump()));
    // Writes the size in lower-case hexadecimal before a dash, the form the sizing reads: 2621440
    // becomes "280000-h".
    const auto tagged = [](qint64 size) {
        return Behaviour::reply(200, {}, { { "ETag", "W/\"" + QByteArray::number(size, 16) + "-h\"" } });
    };
    const QString regular = filesPath + u"japanese-400-normal.ttf";
    const QString bold = filesPath + u"japanese-700-normal.ttf";
    struct Case {
        const char* name;
        Behaviour regular;
        Behaviour bold;
        std::optional<qint64> total;
        bool large;
    };
    // Twice 2621440 is 5242880, exactly 5 MiB, and still not large; one byte more is. In the last
    // case 10 bytes are known, but a partial sum would mislead, so there is no total and the plan
    // counts as large.
    for (const Case& c : { Case { "exactly 5 MiB", tagged(2621440), tagged(2621440), 5242880, false },
             Case { "one byte more", tagged(2621440), tagged(2621441), 5242881, true },
             Case { "the second cannot be sized", tagged(10), Behaviour::reply(404), std::nullopt, true } }) {
        SCOPED_TRACE(c.name);
        answers[regular] = c.regular;
        answers[bold] = c.bold;
        const FontInstallPlan p = plan();
        EXPECT_EQ(p.files.size(), 4);
        // The total adds up the two Japanese files and leaves the Latin ones out.
        EXPECT_EQ(p.totalBytes, c.total);
        EXPECT_EQ(p.isLarge(), c.large);
    }
    EXPECT_EQ(requestsTo(filesPath + u"latin-400-normal.ttf"), 0); // latin files are never sized
}

TEST_F(FontInstalling, StoresAVerifiedFamilyWholeWithItsLicenceAndManifest)
{
    QList<FontInstallProgress> progress;
    const DownloadedFont font = run(installer().install(
        plan(), std::make_shared<FontInstallCancel>(), [&](const FontInstallProgress& p) { progress.push_back(p); }));
    // The first report comes before a file is finished, so a progress display has its total from
    // the start.
    EXPECT_EQ(progress, QList<FontInstallProgress>({ { 0, 2 }, { 1, 2 }, { 2, 2 } }));
    // The complete listing is compared, so a temporary file left behind would fail here too.
    EXPECT_EQ(catalogTree(),
        QStringList({ QStringLiteral("bricolage-grotesque@5.3.0/LICENSE"),
            QStringLiteral("bricolage-grotesque@5.3.0/latin-400-normal.ttf"),
            QStringLiteral("bricolage-grotesque@5.3.0/latin-700-normal.ttf"),
            QStringLiteral("bricolage-grotesque@5.3.0/manifest.json") }));
    const QList<DownloadedFont> listed = listDownloadedFonts(dir.path());
    ASSERT_EQ(listed.size(), 1);
    // What the install returned must equal what is read back from disk, since later runs have
    // nothing but the manifest to go by.
    EXPECT_EQ(listed[0].toJson(), font.toJson());
    EXPECT_EQ(font.subsets, QStringList({ QStringLiteral("latin") }));
    // The licence and the manifest are not part of the total.
    EXPECT_EQ(font.totalBytes(),
        fontFixture(QStringLiteral("latin-400-normal.ttf")).size()
            + fontFixture(QStringLiteral("latin-700-normal.ttf")).size());
    EXPECT_EQ(readCatalogFontLicense(dir.path(), font.directoryName()),
        QString::fromUtf8(fontFixture(QStringLiteral("LICENSE"))));

    const DownloadedFontFile& regular = font.files[0];
    EXPECT_EQ(run(readCatalogFontFile(dir.path(), font.directoryName(), regular.file, regular.sha256)),
        fontFixture(QStringLiteral("latin-400-normal.ttf")));
    // One changed byte and the file is never drawn.
    QFile f(catalogFontsDirectory(dir.path()) + u'/' + font.directoryName() + u'/' + regular.file);
    // Opening for writing alone would empty the file. This way a single byte changes and the
    // length stays, so the stored checksum is what exposes it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(100);
    f.write("\x7f");
    f.close();
    EXPECT_EQ(run(readCatalogFontFile(dir.path(), font.directoryName(), regular.file, regular.sha256)), std::nullopt);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.header("user-agent"), "PELMORA fonts");
}

TEST_F(FontInstalling, ANewVersionReplacesTheOldOnceItIsInPlace)
{
    const QByteArray detail = fontFixture(QStringLiteral("api-font-id-bricolage-grotesque.json"));
    // replace() edits in place, so it works on a copy and `detail` still names 5.3.0 for the
    // second install.
    answers[QStringLiteral("/v1/fonts/bricolage-grotesque")]
        = Behaviour::reply(200, QByteArray(detail).replace("\"5.3.0\"", "\"5.0.0\""));
    // keys() returns a list of its own, so entries can be added to the map inside the loop.
    for (const auto& key : answers.keys()) {
        if (key.contains(u"@5.3.0"))
            answers[QString(key).replace(u"@5.3.0"_qs, u"@5.0.0"_qs)] = answers[key];
    }
    install();
    EXPECT_EQ(listDownloadedFonts(dir.path()).front().version, u"5.0.0");
    answers[QStringLiteral("/v1/fonts/bricolage-grotesque")] = Behaviour::reply(200, detail);
    install();
    const QList<DownloadedFont> listed = listDownloadedFonts(dir.path());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].version, u"5.3.0");
    // The old directory is removed as well, not just hidden by the newer version in the listing.
    EXPECT_TRUE(catalogTree().filter(u"@5.0.0"_qs).isEmpty());
}

// Whatever stops an install, the family stored before stays exactly as it was and nothing half-made is left.
TEST_F(FontInstalling, AFailedOrCancelledInstallLeavesTheStoredFamilyAsItWas)
{
    install();
    const QMap<QString, QByteArray> before = stored();
    // Confirms that a full family is stored; comparing two empty snapshots would prove nothing.
    ASSERT_EQ(before.size(), 4);
    const QString license = QStringLiteral("/npm/@fontsource/bricolage-grotesque@5.3.0/LICENSE");
    const QString bold = filesPath + u"latin-700-normal.ttf";
    const QString couldNotUse
        = QStringLiteral("PELMORA could not use the file it got for Bricolage Grotesque, so it was not installed.");
    const QString noLicence
        = QStringLiteral("The licence of Bricolage Grotesque could not be read, so it was not installed.");
    struct Case {
        const char* name;
        QString path;
        Behaviour answer;
        QString message;
    };
    // The first two answers come with status 200, so it is the content that has to be refused. The
    // licence page starts with blanks and a line break, which must not hide that it is HTML. The
    // unaccepted licence id already stops the plan, before a font file is requested.
    const QList<Case> cases {
        { "an HTML page instead of a font", bold,
            Behaviour::reply(200, "<!doctype html><html>Bandwidth exceeded</html>"), couldNotUse },
        { "a font file cut short", bold,
            Behaviour::reply(200, fontFixture(QStringLiteral("latin-700-normal.ttf")).left(20000)), couldNotUse },
        { "the file went away", bold, Behaviour::reply(404),
            QStringLiteral("The font service no longer has this file.") },
        { "the store fails", bold, Behaviour::reply(503),
            QStringLiteral("PELMORA could not reach the font service. Check your connection and try again.") },
        { "a licence of 31 characters", license, Behaviour::reply(200, QByteArray(31, 'L')), noLicence },
        { "a licence that is a page", license, Behaviour::reply(200, "  \n<html>" + QByteArray(100, 'x')), noLicence },
        { "a licence id the list does not accept", QStringLiteral("/v1/fonts/bricolage-grotesque"),
            Behaviour::reply(200,
                fontFixture(QStringLiteral("api-font-id-bricolage-grotesque.json"))
                    .replace("\"OFL-1.1\"", "\"Commercial\"")),
            QStringLiteral("PELMORA does not offer Bricolage Grotesque: its licence is not on the list it accepts.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept so that the answer can be put back after the case; otherwise a later case could
        // fail for the reason of an earlier one.
        const Behaviour good = answers.value(c.path);
        answers[c.path] = c.answer;
        // Plan and install share one task because either may throw. The coroutine reaches `this`
        // through the closure, a temporary that lives until the end of this statement, so the task
        // must not be stored and run later.
        const auto e = failure<FontDownloadException>([this]() -> QCoro::Task<DownloadedFont> {
            const FontInstaller i = installer();
            FontInstallPlan p = co_await i.plan(bricolage);
            co_return co_await i.install(std::move(p), std::make_shared<FontInstallCancel>(), {});
        }());
        EXPECT_EQ(e.message(), c.message);
        // Names and contents are both compared, so an extra file counts as a change just as an
        // altered one does.
        EXPECT_EQ(stored(), before);
        answers[c.path] = good;
    }

    auto cancel = std::make_shared<FontInstallCancel>();
    // Cancels when the request for the bold file arrives, after the install has begun. As that
    // file is never answered, nothing else can finish the download.
    server.whenReceived([&](const ReceivedRequest& r) {
        if (QString::fromUtf8(r.target) == bold)
            cancel->cancel();
    });
    answers[bold] = Behaviour::of(Behaviour::Mode::neverAnswer);
    const FontInstallPlan p = plan();
    EXPECT_THROW(run(installer().install(p, cancel, {})), FontInstallCancelled);
    EXPECT_EQ(stored(), before);
}

TEST_F(FontInstalling, FilesThatDrawNothingAreLeftOut)
{
    FontInstaller i = installer();
    // Accepts the regular file and rejects the bold one, so a family can be stored with part of
    // its files.
    i.drawCheck = [](QByteArray bytes) -> QCoro::Task<bool> {
        co_return bytes == fontFixture(QStringLiteral("latin-400-normal.ttf"));
    };
    const DownloadedFont font = install(i);
    ASSERT_EQ(font.files.size(), 1);
    EXPECT_EQ(font.files[0].weight, 400);
    // The rejected file must be missing on disk too, not just in the returned list.
    EXPECT_FALSE(catalogTree().contains(u"bricolage-grotesque@5.3.0/latin-700-normal.ttf"_qs));

    // With no file left that can be drawn, the whole install fails, and the family with one file
    // from the first install stays stored.
    i.drawCheck = [](QByteArray) -> QCoro::Task<bool> { co_return false; };
    const auto e = failure<FontDownloadException>(i.install(plan(), std::make_shared<FontInstallCancel>(), {}));
    EXPECT_EQ(e.message(), u"This font cannot be drawn on this device, so it was not installed.");
    EXPECT_EQ(listDownloadedFonts(dir.path()).front().files.size(), 1);
}

TEST_F(FontInstalling, AddingWeightsFetchesOnlyWhatIsNewWithinTheFamilysBudget)
{
    FontInstallPlan regularOnly = plan();
    // Keeps the regular file alone, so the bold weight is left to be added later.
    regularOnly.files = { regularOnly.files.front() };
    const DownloadedFont font = run(installer().install(regularOnly, std::make_shared<FontInstallCancel>(), {}));
    const FontFamilyDetail detail = regularOnly.detail;

    // The weight is already there, so the call ends without a request and with an empty list of
    // new files.
    const int before = server.requests().size();
    const auto same = run(installer().addWeights(font, detail, { 400 }, std::make_shared<FontInstallCancel>(), {}));
    EXPECT_TRUE(same.second.isEmpty());
    EXPECT_EQ(server.requests().size(), before);

    // A family that already holds nearly all of its budget: the new file passes it and nothing changes.
    DownloadedFont heavy = font;
    // Changes just the count in this copy, not the file on disk. It leaves 1000 bytes of the
    // budget, fewer than the bold file needs.
    heavy.files[0].bytes = FontInstaller::familyBudget - 1000;
    const QMap<QString, QByteArray> kept = stored();
    const auto e = failure<FontDownloadException>(
        installer().addWeights(heavy, detail, { 700 }, std::make_shared<FontInstallCancel>(), {}));
    EXPECT_EQ(e.message(), u"This font is larger than PELMORA accepts, so it was not downloaded.");
    EXPECT_EQ(stored(), kept);

    const auto added = run(installer().addWeights(font, detail, { 700 }, std::make_shared<FontInstallCancel>(), {}));
    ASSERT_EQ(added.second.size(), 1);
    // The second value holds the new files alone, while the first is the family with old and new
    // weights together.
    EXPECT_EQ(added.second[0].file, u"latin-700-normal.ttf");
    EXPECT_EQ(added.first.weights(), QList<int>({ 400, 700 }));
    // The manifest on disk was rewritten too, so the added weight is still known after a restart.
    EXPECT_EQ(listDownloadedFonts(dir.path()).front().toJson(), added.first.toJson());
    EXPECT_TRUE(catalogTree().filter(u"/."_qs).isEmpty()); // no ".manifest-next" left

    // Builds a family with the highest allowed number of files, all of weight 400. Entries of 700
    // that the first loop may have added are removed again, because with that weight present there
    // would be nothing to add and the limit would not be reached. The second loop then fills the
    // gaps with copies of the regular file.
    DownloadedFont crowded = added.first;
    while (crowded.files.size() < FontInstaller::mostFiles)
        crowded.files.push_back(crowded.files.back());
    crowded.files.removeIf([](const DownloadedFontFile& f) { return f.weight == 700; });
    while (crowded.files.size() < FontInstaller::mostFiles)
        crowded.files.push_back(crowded.files.front());
    const auto tooMany = failure<FontDownloadException>(
        installer().addWeights(crowded, detail, { 700 }, std::make_shared<FontInstallCancel>(), {}));
    EXPECT_EQ(tooMany.message(), u"Bricolage Grotesque would be too many files for PELMORA to use.");
}

TEST(FontManifests, ReadingKeepsOnlyWhatIsUsable)
{
    // One manifest with good and bad parts: spaces around the family, a time that cannot be read,
    // a subset in the wrong case and a second file whose name leaves the directory.
    const Json good = Json::parse(
        R"({"schema":1,"provider":"fontsource","id":"inter","version":"5.0.1","family":" Inter ",
        "category":"sans-serif","license":"ofl-1.1","installedAt":"not a time","subsets":["latin","Bad"],
        "files":[{"subset":"latin","weight":400,"file":"latin-400-normal.ttf","bytes":10,"sha256":")"
        + std::string(64, 'a') + R"("},{"subset":"latin","weight":700,"file":"../x.ttf","bytes":10,"sha256":"x"}]})");
    const auto font = DownloadedFont::tryParse(good);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family, u"Inter");
    // An unreadable time becomes the epoch and does not cost the person the font.
    EXPECT_EQ(font->installedAt.microsecondsSinceEpoch(), 0);
    // Bad entries are dropped one by one, and the valid file keeps the manifest usable.
    EXPECT_EQ(font->files.size(), 1);
    EXPECT_EQ(font->subsets, QStringList({ QStringLiteral("latin") }));
    // Here "greek" stands first although the one usable file is Latin, and the manifest is refused
    // as a whole instead of being trimmed.
    Json otherFirst = good;
    otherFirst["subsets"] = Json::array({ "greek", "latin" });
    EXPECT_FALSE(DownloadedFont::tryParse(otherFirst));
    Json wrongProvider = good;
    wrongProvider["provider"] = "google";
    EXPECT_FALSE(DownloadedFont::tryParse(wrongProvider));
}

TEST(FontFamilyDetails, DefaultWeights)
{
    FontFamilyDetail d;
    // Sets the weights on the shared detail and returns the defaults for them.
    const auto withWeights = [&](QList<int> w) {
        d.weights = w;
        return d.defaultWeights();
    };
    // Regular and bold are taken when both exist, and the weights between them are left out.
    EXPECT_EQ(withWeights({ 300, 400, 500, 700 }), QList<int>({ 400, 700 }));
    // A single weight serves as both regular and bold, but is listed once.
    EXPECT_EQ(withWeights({ 400 }), QList<int>({ 400 }));
    // Without 400 and 700 the nearest ones stand in: 100 is 300 away from 400 while 900 is 500
    // away, and 900 is the closer one to 700.
    EXPECT_EQ(withWeights({ 100, 900 }), QList<int>({ 100, 900 }));
}

} // namespace
