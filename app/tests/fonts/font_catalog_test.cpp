/*
 * Checks the catalogue side of fonts, from the small rules on ids, labels and tags up to fetching
 * bytes and loading the font list with its saved copy. The plain tests call functions directly,
 * while the fixture tests set `answers` for a path, run a fetch against the local server and then
 * look at the result, the requests received or the logs. Waits run on virtual time, so a test that
 * expects a timeout has to move the clock itself while the request is open.
 */
#include "font_service.h"

#include "util/crypto.h"

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out << QString::fromUtf8(n);
    return out;
}

QStringList idsOf(const QList<FontCatalogEntry>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.id;
    return out;
}

TEST(FontVocabulary, PatternsLabelsWeightsAndSubsets)
{
    EXPECT_TRUE(isFontId(QStringLiteral("inter")));
    EXPECT_TRUE(isFontId(QString(100, u'a')));
    EXPECT_FALSE(isFontId(QString(101, u'a')));
    EXPECT_FALSE(isFontId(QStringLiteral("-inter")));
    // A pattern that ends in a plain `$` would accept this, since `$` also matches just before a
    // final newline.
    EXPECT_FALSE(isFontId(QStringLiteral("inter\n")));
    EXPECT_FALSE(isFontId(QStringLiteral("../x")));
    EXPECT_TRUE(isFontVersion(QStringLiteral("5.3.0")));
    EXPECT_FALSE(isFontVersion(QStringLiteral("5.3")));
    EXPECT_FALSE(isFontVersion(QStringLiteral("5.3.0\n")));
    EXPECT_TRUE(isFontFileName(QStringLiteral("latin-ext-400-normal.ttf")));
    EXPECT_FALSE(isFontFileName(QStringLiteral("latin-40-normal.ttf")));

    // Spaces around a known licence id are ignored, whereas an unknown one comes back unchanged,
    // spaces included.
    EXPECT_EQ(fontLicenseLabel(QStringLiteral("  OFL-1.1 ")), u"OFL 1.1");
    EXPECT_EQ(fontLicenseLabel(QStringLiteral(" Commercial ")), u" Commercial ");
    EXPECT_EQ(fontCategoryLabel(QStringLiteral("sans-serif")), u"Sans serif");
    EXPECT_EQ(fontCategoryLabel(QStringLiteral("Serif")), u"Serif"); // not looked up: comes back as passed
    EXPECT_EQ(fontCategoryLabel(QStringLiteral("Display")), u"Display");
    EXPECT_FALSE(isAllowedFontLicense(QStringLiteral("gpl-3.0")));

    // 300 and 500 are both 100 away from 400. The lighter one wins, although it is listed second.
    EXPECT_EQ(nearestFontWeight({ 500, 300 }, 400), 300);
    // 900 is 200 away from 700, and 100 is 600 away.
    EXPECT_EQ(nearestFontWeight({ 100, 900 }, 700), 900);
    // Latin leads even when the family's default is another subset; the default follows, and
    // latin-ext goes ahead of the remaining ones.
    EXPECT_EQ(
        orderSubsets(names({ "greek", "latin-ext", "cyrillic", "latin", "vietnamese" }), QStringLiteral("cyrillic")),
        names({ "latin", "cyrillic", "latin-ext", "greek", "vietnamese" }));

    FontCatalogEntry e;
    e.subsets = names({ "cyrillic", "latin" });
    e.defSubset = QStringLiteral("cyrillic");
    e.weights = { 300, 500 };
    // Latin is chosen over the default subset because the family has it, and with no 400 the tie
    // between 300 and 500 goes to 300 again.
    EXPECT_EQ(e.previewFile(), u"latin-300-normal.ttf");
}

TEST(FontVocabulary, SizesFromTheStoresTags)
{
    // The size is the hexadecimal number before the dash: 0x1a2b is 4096 + 2560 + 32 + 11 = 6699.
    // A tag with capital digits or without the dash gives no size instead of a guessed one.
    EXPECT_EQ(sizeFromEntityTag(QStringLiteral("W/\"1a2b-abc\"")), 6699);
    EXPECT_EQ(sizeFromEntityTag(QStringLiteral("\"1a2b-abc\"")), 6699);
    EXPECT_EQ(sizeFromEntityTag(QStringLiteral("W/\"1A2B-abc\"")), std::nullopt);
    EXPECT_EQ(sizeFromEntityTag(QStringLiteral("W/\"1a2b\"")), std::nullopt);
    EXPECT_EQ(sizeFromEntityTag(QString()), std::nullopt);
}

TEST(FontVocabulary, SourcesAndEndpoints)
{
    const auto a = CatalogFontSource::tryParse(
        Json::parse(R"({"provider":"fontsource","id":"inter","version":"5.0.1","bytes":10})"));
    const auto b = CatalogFontSource::tryParse(
        Json::parse(R"({"provider":"fontsource","id":"inter","version":"5.0.1","bytes":0})"));
    ASSERT_TRUE(a && b);
    // Equality leaves the byte count out: one source holds 10 and the other none, because a count
    // of 0 is read as unknown.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->bytes, 10);
    EXPECT_EQ(b->bytes, std::nullopt);
    EXPECT_FALSE(CatalogFontSource::tryParse(Json::parse(R"({"provider":"google","id":"inter","version":"5.0.1"})")));

    const FontEndpoints standard = FontEndpoints::standard();
    EXPECT_EQ(standard.detail(QStringLiteral("inter")).toString(), u"https://api.fontsource.org/v1/fonts/inter");
    EXPECT_EQ(standard.license(QStringLiteral("inter"), QStringLiteral("5.0.1")).toString(),
        u"https://cdn.jsdelivr.net/npm/@fontsource/inter@5.0.1/LICENSE");
    // A preview follows the latest version, while the licence address above names an exact one.
    EXPECT_EQ(standard.preview(QStringLiteral("inter"), QStringLiteral("latin-400-normal.ttf")).toString(),
        u"https://cdn.jsdelivr.net/fontsource/fonts/inter@latest/latin-400-normal.ttf");
    // Another host is the person's choice, but never plain http off this machine.
    EXPECT_FALSE(FontEndpoints::onHosts(
        QUrl(QStringLiteral("http://fonts.example.com")), QUrl(QStringLiteral("https://cdn.example.com"))));
    EXPECT_TRUE(FontEndpoints::onHosts(
        QUrl(QStringLiteral("https://fonts.example.com")), QUrl(QStringLiteral("https://cdn.example.com"))));
}

TEST(FontCatalogRows, TheDocumentedListKeepsOnlyUsableFamilies)
{
    const FontCatalog c = FontCatalog::fromAnswer(
        Json::parse(fontFixture(QStringLiteral("api-fonts-list.json")).toStdString()), DateTime::utc(2026, 1, 1));
    EXPECT_EQ(idsOf(c.rows), names({ "bricolage-grotesque", "roboto-serif", "no-styles" }));
    EXPECT_EQ(c.rows[1].family, u"Roboto Serif");
    EXPECT_EQ(c.rows[1].defSubset, u"cyrillic");
    EXPECT_EQ(c.rows[2].weights, QList<int>({ 100, 900 }));
    EXPECT_EQ(c.rows[2].defSubset, u"latin"); // "greek" is not among its subsets
    // The query is trimmed, compared without regard to case and found inside words too: "ro"
    // occurs in "Grotesque" as well as in "Roboto".
    EXPECT_EQ(idsOf(c.search(QStringLiteral("  RO "))), names({ "bricolage-grotesque", "roboto-serif" }));
    // An empty query excludes nothing, so here the category alone decides, and in the next check
    // the subset alone.
    EXPECT_EQ(idsOf(c.search(QString(), QStringLiteral("serif"))), names({ "roboto-serif" }));
    EXPECT_EQ(idsOf(c.search(QString(), std::nullopt, QStringLiteral("cyrillic"))), names({ "roboto-serif" }));

    // The saved form has to carry the time of the fetch along with the rows, since the age of a
    // reloaded list is judged from it.
    const auto saved = FontCatalog::fromSaved(c.toJson());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->rows, c.rows);
    EXPECT_EQ(saved->fetchedAt, c.fetchedAt);
    EXPECT_THROW(FontCatalog::fromAnswer(Json::object(), DateTime()), std::runtime_error);
    // A list without a usable entry throws like a wrong type does. An empty catalogue would
    // otherwise pass for a good answer and could take the place of a saved one.
    EXPECT_THROW(FontCatalog::fromAnswer(Json::parse(R"([{"id":"x"}])"), DateTime()), std::runtime_error);
}

TEST(FontCatalogRows, FreshForExactlyFourteenDays)
{
    const FontCatalog c { DateTime::utc(2026, 1, 1), {} };
    const auto at = [](std::int64_t micros) { return DateTime::fromMicrosecondsSinceEpoch(micros, true); };
    const std::int64_t t = c.fetchedAt.microsecondsSinceEpoch();
    // The limit itself still counts as fresh and one microsecond more does not. A time before the
    // fetch, as after the clock was set back, is stale too, so a list dated in the future cannot
    // stay fresh for longer than intended.
    EXPECT_FALSE(c.isStaleAt(at(t + FontCatalog::freshMicros)));
    EXPECT_TRUE(c.isStaleAt(at(t + FontCatalog::freshMicros + 1)));
    EXPECT_TRUE(c.isStaleAt(at(t - 1)));
}

class FontFetching : public FontServiceTest { };

TEST_F(FontFetching, CapsStatusesAndTheFontUserAgent)
{
    // Exactly as many bytes as the cap allows, which has to pass; the first case below is one byte
    // more.
    answers[QStringLiteral("/f")] = Behaviour::reply(200, QByteArray(1000, 'x'));
    EXPECT_EQ(run(fetchFontBytes(http, server.url(QStringLiteral("/f")), 1000)).size(), 1000);
    EXPECT_EQ(server.requests().back().header("user-agent"), "PELMORA fonts");

    struct Case {
        const char* name;
        Behaviour answer;
        qint64 cap;
        QString message;
    };
    const QString reach
        = QStringLiteral("PELMORA could not reach the font service. Check your connection and try again.");
    // A chunked HTTP body does not announce its length, so the cap must also hold while bytes are
    // being counted. A 404 has a message of its own, while 500 and 204 share the one about the
    // connection. The truncated answer gets a cap far above its 800 bytes, so it can only fail for
    // being incomplete.
    const QList<Case> cases {
        { "one byte over the cap", Behaviour::reply(200, QByteArray(1001, 'x')), 1000,
            QStringLiteral("This font is larger than PELMORA accepts, so it was not downloaded.") },
        { "over the cap while streaming", Behaviour { Mode::chunked, 200, {}, QByteArray(5000, 'x'), 100 }, 1000,
            QStringLiteral("This font is larger than PELMORA accepts, so it was not downloaded.") },
        { "gone", Behaviour::reply(404), 1000, QStringLiteral("The font service no longer has this file.") },
        { "server error", Behaviour::reply(500), 1000, reach },
        { "a redirect is not the file", Behaviour::reply(204), 1000, reach },
        { "cut short", Behaviour { Mode::truncated, 200, {}, QByteArray(800, 'x'), 100 }, 100000, reach },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers[QStringLiteral("/f")] = c.answer;
        const auto e = failure<FontDownloadException>(fetchFontBytes(http, server.url(QStringLiteral("/f")), c.cap));
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST_F(FontFetching, AStalledAnswerEndsAfterItsWait)
{
    answers[QStringLiteral("/f")] = Behaviour { Mode::headThenStall, 200, {}, QByteArray(100, 'x'), 0 };
    FontFetchOptions options;
    options.waits.answer = 45s;
    // Moves the virtual clock in steps while the request is open; without it the 45 s wait would
    // never run out.
    keepAdvancing(1s);
    const auto e
        = failure<FontDownloadException>(fetchFontBytes(http, server.url(QStringLiteral("/f")), 100000, options));
    stopAdvancing();
    EXPECT_EQ(e.message(), u"PELMORA could not reach the font service. Check your connection and try again.");
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
        [](const LogRecord& r) { return r.message.startsWith(u"Font request failed for "); }));
}

// A slow link: a font file that arrives in pieces 50 s apart is waited for however long it takes in all,
// while a head that does not come within 30 s, or a body that stops for 60 s, fails as "could not reach"
// (after three attempts, with pauses of 0.5 and 1 s between them).
TEST_F(FontFetching, ASlowLinkIsWaitedForWhileItsBytesKeepComing)
{
    const QString reach
        = QStringLiteral("PELMORA could not reach the font service. Check your connection and try again.");
    struct Case {
        const char* name;
        Behaviour answer;
        // Compared with the number of pieces received in the current attempt, not in the whole
        // fetch.
        int piecesBeforeSilence; // the pieces after which each attempt's answer goes silent (-1: none)
        std::optional<QString> failure;
        // Virtual time from the call to its end, compared exactly, so a missing or extra pause
        // shows up as well.
        VirtualTime::Duration waited;
    };
    const QByteArray font(1000, 'f');
    // Ten pieces of 100 bytes have nine gaps of 50 s, which makes 450 s. Silence after the third
    // piece costs 50 + 50 + 60 = 160 s per attempt, so three attempts and the pauses take 481.5 s.
    // Without a head it is 3 × 30 s and the pauses, 91.5 s.
    const QList<Case> cases {
        { "ten pieces, 50 s apart", Behaviour { Mode::trickle, 200, {}, font, 100 }, -1, std::nullopt, 450s },
        { "silent after three pieces", Behaviour { Mode::trickle, 200, {}, font, 100 }, 3, reach,
            3 * (50s + 50s + 60s) + 1500ms },
        { "no head", Behaviour::of(Mode::neverAnswer), 0, reach, 3 * 30s + 1500ms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case, so neither the script nor the request callback of one case carries
        // over to the next.
        LoopbackServer slow;
        slow.script({ c.answer });
        int pieces = 0;
        // A new attempt begins the font again. If the count ran on, the second attempt would start
        // at 4 and never go silent at piece 3.
        hooks->started = [&](const TransportRequest&) { pieces = 0; };
        // The client has the piece (its stall watch armed again): the link then takes its time for the next.
        hooks->received = [&](qint64) {
            if (++pieces * 100 >= font.size())
                return; // the whole font is there
            // The zero timer lets the client finish with this piece before the clock moves. With
            // `slow` as its context, the call is dropped if the server is already gone.
            QTimer::singleShot(0, &slow, [&] {
                if (pieces == c.piecesBeforeSilence) {
                    // The full limit for a silent body, with no further piece sent, so this
                    // attempt ends here.
                    time.advance(60s);
                    return;
                }
                // Below the 60 s limit. The next piece then starts that wait afresh, which is why
                // the total may grow far beyond it.
                time.advance(50s);
                slow.trickle();
            });
        };
        // Without a head no piece arrives and the hook above never runs, so the clock is moved
        // once the request has come in.
        if (c.piecesBeforeSilence == 0)
            slow.whenReceived([&](const ReceivedRequest&) { advanceSoon(30s); });
        // Read before the call, because a QCoro task starts running as soon as it is created.
        const DateTime start = time.now();
        auto fetching = fetchFontBytes(http, slow.url(QStringLiteral("/f")), fontCaps::fontFile);
        if (c.failure) {
            EXPECT_EQ(failure<FontDownloadException>(std::move(fetching)).message(), *c.failure);
        } else {
            EXPECT_EQ(run(std::move(fetching)), font);
        }
        EXPECT_EQ(time.now().difference(start), c.waited);
        // Both hooks refer to locals of this round, so they are cleared before those go out of
        // scope.
        hooks->received = {};
        hooks->started = {};
    }
}

TEST_F(FontFetching, CancellingEndsTheRequestQuietly)
{
    answers[QStringLiteral("/f")] = Behaviour { Mode::headThenStall, 200, {}, QByteArray(100, 'x'), 0 };
    FontFetchOptions options;
    options.cancel = std::make_shared<FontInstallCancel>();
    // Cancels after the head has come and while the body is awaited. The token is shared, so the
    // copy of the options that the fetch may hold sees it too.
    hooks->waitingForBody = [&] { options.cancel->cancel(); };
    // Cancelling has its own exception type, so a caller can tell it from a failed download and
    // show no message.
    EXPECT_THROW(run(fetchFontBytes(http, server.url(QStringLiteral("/f")), 100000, options)), FontInstallCancelled);
}

TEST_F(FontFetching, TheBodyGoesToAFileOnlyWhole)
{
    const QString path = dir.filePath(QStringLiteral("out.ttf"));
    answers[QStringLiteral("/f")] = Behaviour::reply(200, QByteArray(1001, 'x'));
    FontFetchOptions options;
    // With a target file the body goes there and the returned bytes are empty. After a failure no
    // partial file may remain, as one could be mistaken for a font.
    options.toFile = path;
    EXPECT_THROW(run(fetchFontBytes(http, server.url(QStringLiteral("/f")), 1000, options)), FontDownloadException);
    EXPECT_FALSE(QFileInfo::exists(path));
    answers[QStringLiteral("/f")] = Behaviour::reply(200, QByteArray(1000, 'y'));
    EXPECT_TRUE(run(fetchFontBytes(http, server.url(QStringLiteral("/f")), 1000, options)).isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), 1000);
}

TEST_F(FontFetching, SizingReadsTheWeakTagOfAHead)
{
    const auto url = endpoints.fontFile(
        QStringLiteral("bricolage-grotesque"), QStringLiteral("5.3.0"), QStringLiteral("latin-400-normal.ttf"));
    const FontFetchWaits waits { 60s, 40s }; // longer than the pauses the fixture ends at once
    EXPECT_EQ(run(fetchFontFileSize(http, url, waits)), fontFixture(QStringLiteral("latin-400-normal.ttf")).size());
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().back().method, "HEAD");
    // A file that cannot be sized gives no value instead of an exception, so planning can carry on
    // without it.
    EXPECT_EQ(run(fetchFontFileSize(http, server.url(QStringLiteral("/missing")), waits)), std::nullopt);
}

class FontCatalogLoading : public FontServiceTest {
protected:
    void SetUp() override
    {
        FontServiceTest::SetUp();
        storage = std::make_shared<IoStorage>(dir.path());
    }
    // With `refresh` the service is asked even while the saved list is still fresh.
    FontCatalogResult load(bool refresh = false)
    {
        return run(loadFontCatalog(storage, http, time.clock(), endpoints, refresh));
    }
    std::shared_ptr<AppStorage> storage;
};

TEST_F(FontCatalogLoading, SavedForFourteenDaysAndKeptWhenARefreshFails)
{
    // Nothing has been saved yet, so there is no list to fall back on and the error reaches the
    // caller.
    EXPECT_THROW(
        {
            answers[QStringLiteral("/v1/fonts")] = Behaviour::reply(500);
            load();
        },
        FontDownloadException);
    answers[QStringLiteral("/v1/fonts")] = Behaviour::reply(200, fontFixture(QStringLiteral("api-fonts-list.json")));
    const auto first = load();
    EXPECT_FALSE(first.stale);
    EXPECT_EQ(first.catalog.rows.size(), 3);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("font-catalog.json"))));

    // Counted before the clock moves, so the check below shows that a fresh list causes no request
    // at all.
    const int before = requestsTo(QStringLiteral("/v1/fonts"));
    time.advance(std::chrono::microseconds(FontCatalog::freshMicros));
    EXPECT_FALSE(load().stale);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/fonts")), before); // exactly fourteen days: still fresh

    // Valid JSON and status 200, but no usable family: this must count as a failed refresh and not
    // replace the saved rows.
    answers[QStringLiteral("/v1/fonts")] = Behaviour::reply(200, "[{\"id\":\"only-italic\"}]");
    const auto kept = load(true);
    EXPECT_TRUE(kept.stale);
    EXPECT_EQ(kept.catalog.rows, first.catalog.rows);
    // The request was really made; `stale` is not merely the result of skipping it.
    EXPECT_GT(requestsTo(QStringLiteral("/v1/fonts")), before);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const LogRecord& r) {
        return r.message == u"The font list could not be read: The font list holds no usable font";
    }));
}

TEST_F(FontCatalogLoading, AnUnusableListWithoutASavedOneIsSaidAsSuch)
{
    struct Case {
        const char* name;
        QByteArray body;
    };
    // The four bodies fail for different reasons: a byte that is invalid in UTF-8, broken syntax,
    // a wrong outer type, and 500 nested arrays that are well-formed but too deep. They all have
    // to end in the same message.
    for (const Case& c : { Case { "not UTF-8", "[\"\xff\"]" }, Case { "not JSON", "[{" }, Case { "not a list", "{}" },
             Case { "too deep", QByteArray(500, '[') + QByteArray(500, ']') } }) {
        SCOPED_TRACE(c.name);
        answers[QStringLiteral("/v1/fonts")] = Behaviour::reply(200, c.body);
        const auto e = failure<FontDownloadException>(loadFontCatalog(storage, http, time.clock(), endpoints));
        EXPECT_EQ(e.message(), u"The font service sent a list PELMORA could not read.");
    }
}

} // namespace
