/*
 * Checks the WordPress adapter first on plain values and then against a running WordPress. The
 * value tests call the adapter's static helpers, validation and hand-off plans with accounts made
 * by hand. The others connect with a role's application password, publish through the shared
 * publishing path and read the post back over the REST API with the same account, so what counts
 * is what the site stored. Answers that a real site would not give come from the local loopback
 * server, and the browser approval from a broker that replies at once. The WordPress instance is
 * shared, so posts and terms made by one step are still there for the next.
 */
#include "adapters/wordpress/wordpress_adapter.h"

#include "adapters/connect_spec.h"
#include "auth/oauth2.h"
#include "model/publish_result.h"

#include "../adapter_fixture.h"
#include "wordpress_peer.h"

#include "util/clock.h"

#include <QProcess>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace pelmora::testing {
namespace {

// The bytes behind the test pictures. SetUp serves them as the files "one" and "two", and the 50
// megabyte test pads them with zeros.
const QByteArray pixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==");

/// A browser that "approves" at once: it answers the redirect with what WordPress puts on it.
class ApprovingBroker : public AuthBroker {
public:
    // Takes the query items that the approval page would add on its way back. A test picks
    // success, refusal or a particular login through them.
    explicit ApprovingBroker(TextPairs answer)
        : m_answer(std::move(answer))
    { }
    // The hints are ignored and the same address is given each time, so a test can compare the
    // success_url sent to the site with a fixed value.
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>&) override
    {
        return QUrl(QStringLiteral("pelmora://callback"));
    }
    // Keeps the page it was asked to open, then returns the redirect address with the prepared
    // answer as its query. The addresses are taken by value, as a coroutine needs when its
    // parameters may have to outlive the caller's expression. The timeout is unused, since nothing
    // waits.
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds) override
    {
        asked = authorizationUrl;
        QUrl out = redirectUri;
        QUrlQuery query;
        for (const auto& [key, value] : m_answer)
            query.addQueryItem(key, value);
        out.setQuery(query);
        co_return out;
    }
    // Stays empty until authorize runs, so an empty value proves that no page was opened.
    QUrl asked;

private:
    TextPairs m_answer;
};

// ---- without the network ----

ConnectedAccount apiAccount(Json config = Json::object())
{
    // Tier and config are all that varies between the value tests. No REST root, user name or
    // password is present unless the config brings it, and a test that publishes has to add them.
    ConnectedAccount a;
    a.id = QStringLiteral("wordpress:1@blog.example");
    a.platformId = QStringLiteral("wordpress");
    a.tier = PlatformTier::openApi;
    a.config = std::move(config);
    return a;
}

TEST(WordPressStatus, FollowsTheOptionTheVisibilityAndTheRole)
{
    const DateTime later = DateTime::utc(2030, 1, 2, 3, 4, 5);
    // "requested" is the status that the post and the account ask for, "sent" the one that goes to
    // the site once the role is considered. A scheduled post asks for "future", but with
    // canPublish false it is sent as "pending". A draft option beats both the date and the
    // account's default, private visibility beats the default too, and an unknown option such as
    // "later" is passed over and leaves "publish".
    struct Case {
        const char* name;
        Json extra;
        Visibility visibility;
        bool scheduled;
        Json config;
        QString requested;
        QString sent;
    } cases[] = {
        { "scheduled", Json::object(), Visibility::public_, true, Json::object(), QStringLiteral("future"),
            QStringLiteral("future") },
        { "scheduled, contributor", Json::object(), Visibility::public_, true, Json { { "canPublish", false } },
            QStringLiteral("future"), QStringLiteral("pending") },
        { "draft option wins", Json { { "status", "draft" } }, Visibility::public_, true,
            Json { { "defaultStatus", "pending" } }, QStringLiteral("draft"), QStringLiteral("draft") },
        { "private visibility", Json::object(), Visibility::private_, false, Json { { "defaultStatus", "draft" } },
            QStringLiteral("private"), QStringLiteral("private") },
        { "account default", Json::object(), Visibility::public_, false, Json { { "defaultStatus", "pending" } },
            QStringLiteral("pending"), QStringLiteral("pending") },
        { "unknown option", Json { { "status", "later" } }, Visibility::public_, false, Json::object(),
            QStringLiteral("publish"), QStringLiteral("publish") },
    };
    for (const auto& c : cases) {
        PostVariant v = titled(QStringLiteral("T"));
        v.extra = c.extra;
        v.visibility = c.visibility;
        if (c.scheduled)
            v.scheduledAt = later;
        const ConnectedAccount a = apiAccount(c.config);
        EXPECT_EQ(WordPressAdapter::requestedStatus(v, a), c.requested) << c.name;
        EXPECT_EQ(WordPressAdapter::statusSent(v, a), c.sent) << c.name;
    }
}

QStringList codesOf(const ValidationIssues& issues)
{
    // Keeps the adapter's own codes and drops those of the common checks, so the lists compared
    // below do not depend on what the common checks say. The order is kept, and the comparisons
    // rely on it.
    QStringList out;
    for (const auto& i : issues)
        if (i.code.startsWith(QStringLiteral("wordpress.")))
            out << i.code;
    return out;
}

TEST(WordPressStatus, TheFormOffersWordsAndKeepsTheStatus)
{
    WordPressAdapter adapter;
    const auto spec = adapter.specFor(PlatformTier::openApi);
    ASSERT_TRUE(spec);
    const auto field = std::find_if(
        spec->fields.cbegin(), spec->fields.cend(), [](const ConnectField& f) { return f.key == u"defaultStatus"; });
    // The iterator is used in the lines that follow, so a form without this field has to stop the
    // test here.
    ASSERT_NE(field, spec->fields.cend());
    ASSERT_TRUE(field->choices);
    EXPECT_EQ(*field->choices,
        (QStringList { QStringLiteral("Published"), QStringLiteral("Draft"), QStringLiteral("Pending review") }));
    // The default is the word shown in the list and not the status value "publish". It has to be
    // one of the choices above.
    EXPECT_EQ(field->defaultValue, QStringLiteral("Published"));
    // A backtick would mean that the help still quotes raw status values as code, which the words
    // in the list are there to replace.
    EXPECT_FALSE(field->help.value_or(QString()).contains(u'`'));
    // Spaces around a choice and its letter case do not matter, so " pending REVIEW " gives
    // "pending". "Private" is understood although the list does not offer it. Unknown and empty
    // input give no status at all, which leaves the decision to the caller.
    const struct {
        const char* choice;
        std::optional<QString> status;
    } cases[] = {
        { "Published", QStringLiteral("publish") },
        { "Draft", QStringLiteral("draft") },
        { " pending REVIEW ", QStringLiteral("pending") },
        { "Private", QStringLiteral("private") },
        // What an account connected before keeps, and what the form never offered.
        { "publish", QStringLiteral("publish") },
        { "future", QStringLiteral("future") },
        { "Later", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WordPressAdapter::statusOfChoice(QString::fromLatin1(c.choice)), c.status) << c.choice;
}

TEST(WordPressValidation, AddsTheSiteChecksInOrder)
{
    WordPressAdapter adapter;
    MediaAttachment image;
    image.id = QStringLiteral("m1");
    image.mimeType = QStringLiteral("image/png");
    image.fileName = QStringLiteral("a.png");

    // At the hand-off tier only the picture is worth a word. The unlisted visibility set below
    // gives no code here, while the same post at the API tier does, as the "odd" case shows.
    ConnectedAccount handoff = testing::atTier(apiAccount(), PlatformTier::handoff);
    PostVariant withMedia = titled(QStringLiteral("T"));
    withMedia.media = { image };
    withMedia.visibility = Visibility::unlisted;
    EXPECT_EQ(codesOf(adapter.validate(withMedia, handoff)), QStringList { QStringLiteral("wordpress.handoff_media") });

    PostVariant scheduled = titled(QStringLiteral("T"));
    // The date together with a role that may not publish gives two codes, first the general one
    // and then the one about the date.
    scheduled.scheduledAt = DateTime::utc(2030, 1, 1);
    EXPECT_EQ(codesOf(adapter.validate(scheduled, apiAccount(Json { { "canPublish", false } }))),
        (QStringList { QStringLiteral("wordpress.cannot_publish"), QStringLiteral("wordpress.cannot_schedule") }));

    PostVariant draft = scheduled;
    // The date is still set from the copied post, but a draft is never released by itself, so the
    // date has no effect and the message has to name the status that causes this.
    draft.extra = Json { { "status", "draft" } };
    const ValidationIssues issues = adapter.validate(draft, apiAccount());
    ASSERT_EQ(codesOf(issues), QStringList { QStringLiteral("wordpress.cannot_schedule") });
    // The list may hold issues of the common checks as well, so the right one is found by its code
    // and not by its position.
    for (const auto& i : issues) {
        if (i.code == u"wordpress.cannot_schedule") {
            EXPECT_TRUE(i.message.contains(QStringLiteral("\"draft\""))) << i.message.toStdString();
        }
    }

    PostVariant future = titled(QStringLiteral("T"));
    // "future" is a status WordPress knows, so even without a date it does not raise the code for
    // a bad status that "later" raises below.
    future.extra = Json { { "status", "future" } };
    EXPECT_TRUE(codesOf(adapter.validate(future, apiAccount())).isEmpty());

    PostVariant odd = withMedia;
    // Three separate problems in one post: a picture with a role that may not upload, an unknown
    // status and the unlisted visibility kept from the copied post. The expected list fixes their
    // order.
    odd.extra = Json { { "status", "later" } };
    EXPECT_EQ(codesOf(adapter.validate(odd, apiAccount(Json { { "canUpload", false } }))),
        (QStringList { QStringLiteral("wordpress.cannot_upload"), QStringLiteral("wordpress.bad_status"),
            QStringLiteral("wordpress.visibility") }));

    PostVariant secret = titled(QStringLiteral("T"));
    // WordPress has a private status of its own, so this visibility can be carried over and needs
    // no warning, unlike unlisted.
    secret.visibility = Visibility::private_;
    EXPECT_TRUE(codesOf(adapter.validate(secret, apiAccount())).isEmpty());
}

TEST(WordPressHandoff, OpensTheEditorOfTheSiteWithWhatFits)
{
    WordPressAdapter adapter;
    // The blog lives in a folder, and the editor's path has to be added to that folder: "/news"
    // becomes "/news/wp-admin/post-new.php".
    ConnectedAccount folder = apiAccount(Json { { "site", "https://blog.example/news" } });
    folder.tier = PlatformTier::handoff;

    // 6000 characters is the longest text that still goes into the link; 6001 are tried further
    // down. The "&" in the title has to be escaped, or the query would end the title after "Fish
    // ".
    PostVariant v = titled(QStringLiteral("Fish & chips"), QString(6000, u'a'));
    v.tags = { QStringLiteral("food"), QStringLiteral("uk") };
    v.extra = Json { { "excerpt", "Short" } };
    auto plan = adapter.buildHandoff(v, folder);
    ASSERT_TRUE(plan);
    const QUrl link = *plan->composeUri;
    EXPECT_EQ(link.path(), QStringLiteral("/news/wp-admin/post-new.php"));
    const QUrlQuery query(link);
    // Decoded fully, since an escaped "&" may otherwise be handed back in its escaped form.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("post_title"), QUrl::FullyDecoded), QStringLiteral("Fish & chips"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded).size(), 6000);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("excerpt"), QUrl::FullyDecoded), QStringLiteral("Short"));
    EXPECT_EQ(plan->instructions,
        QStringLiteral("1. PELMORA opens the editor on blog.example with the title and text filled in (sign in if "
                       "asked).\n2. Add the tags food, uk in the post settings.\n3. Check the post and press "
                       "**Publish**."));
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    // Title, text and excerpt all fit into the link and there is no media, so nothing is left to
    // explain in a note.
    EXPECT_FALSE(plan->note);

    // One character over the limit drops the text from the link altogether instead of cutting it.
    // The instructions then say that only the title is filled in, and pasting becomes step 2,
    // ahead of the tags.
    v.text = QString(6001, u'a');
    plan = adapter.buildHandoff(v, folder);
    EXPECT_FALSE(QUrlQuery(*plan->composeUri).hasQueryItem(QStringLiteral("content")));
    EXPECT_TRUE(plan->instructions.startsWith(
        QStringLiteral("1. PELMORA opens the editor on blog.example with the title filled in (sign in if asked).\n"
                       "2. Paste the text from the clipboard into the editor.")));

    // An account without a site goes to the shared WordPress.com page, whose host is a constant of
    // the adapter.
    ConnectedAccount hosted = apiAccount();
    hosted.tier = PlatformTier::handoff;
    MediaAttachment image;
    image.id = QStringLiteral("m1");
    image.mimeType = QStringLiteral("image/png");
    PostVariant pictured = titled(QStringLiteral("T"), QStringLiteral("Body"));
    pictured.media = { image };
    plan = adapter.buildHandoff(pictured, hosted);
    EXPECT_EQ(plan->composeUri->host(), WordPressAdapter::pressThisHost);
    EXPECT_EQ(plan->composeUri->path(), QStringLiteral("/post/"));
    EXPECT_EQ(QUrlQuery(*plan->composeUri).queryItemValue(QStringLiteral("v")), QStringLiteral("5"));
    // A link cannot carry a picture, so a post with media switches from the web link to the share
    // sheet, and a note comes with it.
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_TRUE(plan->note);
    // The clipboard text starts with the title and a blank line here, so the post is complete even
    // if the opened page takes nothing from the link.
    EXPECT_EQ(plan->copyText, QStringLiteral("T\n\nBody"));
}

TEST(WordPressTerms, SlugsAndCategoryInputs)
{
    // Only plain letters and digits survive. The "é" and the space after it come out as a single
    // hyphen, which gives "caf-society". In the next line the "&" becomes a hyphen, and the spaces
    // and hyphens at both ends go.
    EXPECT_EQ(WordPressAdapter::termSlug(QStringLiteral("Café Society")), QStringLiteral("caf-society"));
    EXPECT_EQ(WordPressAdapter::termSlug(QStringLiteral("  --Q&A-- ")), QStringLiteral("q-a"));

    PostVariant v = titled(QStringLiteral("T"));
    // A list may mix category numbers and names. Each keeps its JSON type, so 3 stays a number and
    // "Travel" a name to look up, and the null is skipped.
    v.extra = Json { { "categories", Json::array({ 3, "Travel", nullptr }) } };
    EXPECT_EQ(WordPressAdapter::categoryInputs(v, apiAccount()), (QList<Json> { Json(3), Json("Travel") }));
    // Plain text is split at the commas, and the blank part between two commas is dropped.
    v.extra = Json { { "categories", "Travel, , Food" } };
    EXPECT_EQ(WordPressAdapter::categoryInputs(v, apiAccount()), (QList<Json> { Json("Travel"), Json("Food") }));
    v.extra = Json::object();
    // The account's categories step in when the post itself names none.
    EXPECT_EQ(WordPressAdapter::categoryInputs(v, apiAccount(Json { { "categories", "News" } })),
        (QList<Json> { Json("News") }));
}

TEST(WordPressTerms, TheTextsHashtagsAreTagsToo)
{
    // Repeats are found without regard to letter case, and the first spelling stays: "#Harbour"
    // and "#harbour" give "Harbour", and the post's own "News" hides "#news". New hashtags follow
    // after the post's own tags, so the second case gives News and then market.
    const struct {
        const char* text;
        QStringList tags;
        Json extra;
        QList<Json> inputs;
    } cases[] = {
        { "A #Harbour walk, #harbour again and #Möwen.", {}, Json::object(), { Json("Harbour"), Json("Möwen") } },
        // The post's own tags come first; a hashtag among them adds nothing.
        { "#market day #news", { QStringLiteral("News") }, Json::object(), { Json("News"), Json("market") } },
        // Not hashtags: a heading, numbers, a word's "#", an entity, the part of an address.
        { "# Title\nItem #1, C#, &#39;x, see https://example.com/a#part and example.org/#b", {}, Json::object(), {} },
        // Raw HTML is sent as written: only the tags.
        { "<p>#notatag</p>", { QStringLiteral("kept") }, Json { { "html", true } }, { Json("kept") } },
    };
    for (const auto& c : cases) {
        PostVariant v = titled(QStringLiteral("T"), QString::fromUtf8(c.text));
        v.tags = c.tags;
        v.extra = c.extra;
        EXPECT_EQ(WordPressAdapter::tagInputs(v), c.inputs) << c.text;
        // Collecting the tags leaves the text alone: the hashtags stay readable in the post as
        // well as becoming terms.
        EXPECT_EQ(v.text, QString::fromUtf8(c.text));
    }
}

TEST(WordPressAudio, DetailsAndBlock)
{
    MediaAttachment sound;
    sound.mimeType = QStringLiteral("audio/mpeg");
    // Without audio tags nothing is made up from the file, so the details are empty.
    EXPECT_TRUE(WordPressAdapter::audioDetails(sound).empty());
    sound.extras.edit().audioTags = AudioTags { .title = QStringLiteral("Song"), .artist = QStringLiteral("Band") };
    const Json details = WordPressAdapter::audioDetails(sound);
    // The caption puts the artist before the title with an en dash between them, while the title
    // field below holds the song alone.
    EXPECT_EQ(details.value("caption", std::string()), "Band \u2013 Song");
    EXPECT_EQ(details.value("title", std::string()), "Song");
    // The "&" of the address has to be written as "&amp;" inside the src attribute. With no value
    // for the last argument the figure holds the player and no caption element.
    EXPECT_EQ(WordPressAdapter::audioBlock(7, QStringLiteral("https://b.example/a&b.mp3"), std::nullopt),
        QStringLiteral("<!-- wp:audio {\"id\":7} -->\n<figure class=\"wp-block-audio\"><audio controls "
                       "src=\"https://b.example/a&amp;b.mp3\"></audio></figure>\n<!-- /wp:audio -->"));
    // WordPress sends its GMT dates without a zone mark, so the text is taken as UTC and not as
    // local time. Text that is no date gives an empty result instead of an error.
    EXPECT_EQ(WordPressAdapter::parseGmt(Json("2030-01-02T03:04:05")), DateTime::utc(2030, 1, 2, 3, 4, 5));
    EXPECT_FALSE(WordPressAdapter::parseGmt(Json("soon")));
}

// ---- against the real WordPress ----

class WordPressAdapterTest : public AdapterTest {
protected:
    void SetUp() override
    {
        // The base goes first, because contextFor and the files map belong to it.
        AdapterTest::SetUp();
        wp = WordPressInstance::shared();
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests may
        // use wp without checking it again.
        ASSERT_NE(wp, nullptr);
        context = contextFor(QStringLiteral("WordPress"));
        // Contents for the pictures that png() makes with the ids "one" and "two". A test with
        // another picture has to add its own entry, as the big one does.
        files[QStringLiteral("/media/one")] = pixelPng;
        files[QStringLiteral("/media/two")] = pixelPng;
    }

    ConnectInput form(const char* site, const char* role) const
    {
        // The user name is padded with spaces on purpose, so each connection made with this form
        // also proves that it is trimmed. The password is passed as the site shows it, with the
        // spaces between its groups.
        return { { QStringLiteral("site"), wp->site(site).toString() },
            { QStringLiteral("username"), QStringLiteral("  ") + wp->user(site, role) + QStringLiteral(" ") },
            { QStringLiteral("password"), wp->applicationPassword(site, role) } };
    }
    ConnectResult connected(const char* site, const char* role)
    {
        // Signs in to the running site on each call and returns the account together with its
        // secrets; both are needed for publishing and for reading back.
        return run(adapter.connect(PlatformTier::openApi, form(site, role), *context));
    }
    WordPressApi reader(const ConnectResult& account)
    {
        // Builds the client from the stored account just as the adapter does for its own calls, so
        // reading back also exercises the saved REST root and password.
        return WordPressAdapter::apiFor(account.account, account.secrets, *context);
    }
    /// A post as the site holds it for editing.
    Json readPost(const ConnectResult& account, const QString& id)
    {
        auto api = reader(account);
        // The edit context makes WordPress include the raw content and excerpt, which the tests
        // search. It is granted only to a user who may edit the post, so the account that
        // published is the one that reads.
        const TextPairs edit { { QStringLiteral("context"), QStringLiteral("edit") } };
        return run(api.get(QStringLiteral("wp/v2/posts/") + id, edit)).jsonMap();
    }
    MediaAttachment png(const char* id, const char* alt)
    {
        // The size is that of the shared pixel picture. A test that puts other bytes behind the
        // path has to set sizeBytes again.
        MediaAttachment m
            = media(QString::fromLatin1(id), QStringLiteral("image/png"), pixelPng.size(), QString::fromUtf8(alt));
        m.fileName = QString::fromLatin1(id) + QStringLiteral(".png");
        return m;
    }
    PublishResult publish(const PostVariant& v, const ConnectResult& account)
    {
        return publishThrough(adapter, v, account.account, account.secrets, context);
    }

    WordPressAdapter adapter;
    // Comes from the shared instance and is not owned here, so the fixture never deletes it.
    WordPressInstance* wp = nullptr;
    std::shared_ptr<AdapterContext> context;
};

TEST_F(WordPressAdapterTest, ConnectsWithEachFormOfTheRestRootAndRecordsTheRole)
{
    const ConnectResult author = connected("pretty", "author");
    const Json& c = author.account.config;
    // The site "pretty" has readable permalinks, so its REST root is the path "/wp-json/". The
    // site "plain" below has none and is reached through the "rest_route" query instead; both
    // forms have to be stored ready for use.
    EXPECT_EQ(c.value("restBase", std::string()), wp->site("pretty").toString().toStdString() + "/wp-json/");
    EXPECT_EQ(c.value("username", std::string()), "author");
    // The capabilities are read while connecting, and validation and publishing later go by these
    // stored values. An author may publish and upload but may not manage categories.
    EXPECT_EQ(c.value("canPublish", Json()), Json(true));
    EXPECT_EQ(c.value("canUpload", Json()), Json(true));
    EXPECT_EQ(c.value("canManageTerms", Json()), Json(false));
    // The spaces in an application password are there for reading only. The stored one has them
    // removed, and the next check makes sure that nothing else was changed.
    EXPECT_FALSE(author.secrets.value(QStringLiteral("app_password")).contains(u' '));
    EXPECT_EQ(
        author.secrets.value(QStringLiteral("app_password")), wp->applicationPassword("pretty", "author").remove(u' '));
    EXPECT_TRUE(author.account.id.startsWith(QStringLiteral("wordpress:")));
    EXPECT_TRUE(author.account.id.endsWith(QStringLiteral("@127.0.0.1:%1").arg(wp->site("pretty").port())));
    EXPECT_EQ(author.account.displayName, QStringLiteral("author (Pelmora test site)"));

    const ConnectResult contributor = connected("plain", "contributor");
    EXPECT_TRUE(contributor.account.config.value("restBase", std::string()).find("rest_route=") != std::string::npos);
    EXPECT_EQ(contributor.account.config.value("canPublish", Json()), Json(false));
    EXPECT_EQ(contributor.account.config.value("canUpload", Json()), Json(false));
    // Two sites on one host are two accounts.
    EXPECT_NE(connected("plain", "author").account.id, author.account.id);
}

TEST_F(WordPressAdapterTest, RefusesWrongLoginsAndWhatIsNotWordPress)
{
    ConnectInput wrong = form("pretty", "author");
    // Has the shape of a real application password, six groups of four letters, so it is the site
    // that refuses it and not a check of the form.
    wrong[QStringLiteral("password")] = QStringLiteral("abcd efgh ijkl mnop qrst uvwx");
    const auto e = failure<ConnectException>(adapter.connect(PlatformTier::openApi, wrong, *context));
    // WordPress turns a refused application password into "not logged in" before the route answers.
    EXPECT_EQ(e.message().toStdString(),
        "WordPress rejected the login (rest_not_logged_in). Check the username (the login name, not the display "
        "name) and create a new application password.");
    // The field tells the form where to show the message.
    EXPECT_EQ(e.field(), QStringLiteral("password"));

    // The password of another site's user: this site does not know it.
    ConnectInput other = form("pretty", "author");
    // A working password, but of a user on the other site, so the refusal shows that the two sites
    // do not share logins.
    other[QStringLiteral("password")] = wp->applicationPassword("plain", "author");
    EXPECT_EQ(failure<ConnectException>(adapter.connect(PlatformTier::openApi, other, *context)).field(),
        QStringLiteral("password"));

    ConnectInput nobody = form("pretty", "author");
    // An empty name is reported on the name field, although a password is present.
    nobody[QStringLiteral("username")] = QString();
    EXPECT_EQ(failure<ConnectException>(adapter.connect(PlatformTier::openApi, nobody, *context)).field(),
        QStringLiteral("username"));

    // A plugin answering HTML with 200 everywhere.
    server.handler([](const ReceivedRequest&) {
        // The status is 200, so success alone must not be taken as proof of a WordPress site; the
        // body has to be looked at.
        return Behaviour::reply(200, "<html><body>Hello</body></html>", { { "Content-Type", "text/html" } });
    });
    ConnectInput html = form("pretty", "author");
    // Points the form at the loopback server instead of the WordPress instance.
    html[QStringLiteral("site")] = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    EXPECT_TRUE(failure<ConnectException>(adapter.connect(PlatformTier::openApi, html, *context))
                    .message()
                    .contains(QStringLiteral("does not answer like a WordPress site")));

    // Another device of the network over plain http: the password would cross it in the clear.
    ConnectInput lan = form("pretty", "author");
    lan[QStringLiteral("site")] = QStringLiteral("http://nas.local/blog");
    const auto local = failure<ConnectException>(adapter.connect(PlatformTier::openApi, lan, *context));
    EXPECT_EQ(local.field(), QStringLiteral("site"));
}

TEST_F(WordPressAdapterTest, TheBrowserApprovalGivesTheLoginNameAndPassword)
{
    // The same three items that WordPress adds to the success address after an approval, filled
    // with a login that works, because connect goes on to use it against the site.
    auto broker
        = std::make_shared<ApprovingBroker>(TextPairs { { QStringLiteral("site_url"), wp->site("pretty").toString() },
            { QStringLiteral("user_login"), wp->user("pretty", "author") },
            { QStringLiteral("password"), wp->applicationPassword("pretty", "author") } });
    auto withBroker = contextFor(QStringLiteral("WordPress"), {}, broker);
    // No password is given, and that is what makes connect ask the browser. The name typed here
    // differs from the approved one on purpose: the login that comes back has to win, as the
    // handle shows.
    ConnectInput input { { QStringLiteral("site"), wp->site("pretty").toString() },
        { QStringLiteral("username"), QStringLiteral("someone-else") } };
    const ConnectResult r = run(adapter.connect(PlatformTier::openApi, input, *withBroker));
    EXPECT_EQ(r.account.handle, QStringLiteral("author"));
    const QUrlQuery asked(broker->asked);
    EXPECT_EQ(broker->asked.path(), QStringLiteral("/wp-admin/authorize-application.php"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("app_name")), QStringLiteral("PELMORA"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("app_id")), WordPressAdapter::appId);
    // The site must send the person back to the very address the broker chose, otherwise the
    // answer would never arrive.
    EXPECT_EQ(
        asked.queryItemValue(QStringLiteral("success_url"), QUrl::FullyDecoded), QStringLiteral("pelmora://callback"));

    // On refusal WordPress returns with success=false and no password. That has to end as a
    // cancelled sign-in and not as a failed login.
    auto rejecting
        = std::make_shared<ApprovingBroker>(TextPairs { { QStringLiteral("success"), QStringLiteral("false") } });
    auto rejected = contextFor(QStringLiteral("WordPress"), {}, rejecting);
    // The call returns the exception, but its type is all that matters here.
    failure<AuthCancelled>(adapter.connect(PlatformTier::openApi, input, *rejected));
}

// The "Authorize application" page comes from the site's index, and the system opens whatever it is
// given: only the site's own page is opened; any other is refused with what to do instead.
TEST_F(WordPressAdapterTest, TheBrowserApprovalOpensOnlyTheSitesOwnPage)
{
    // The handler refers to this variable, so changing it before each connect changes the page
    // that the site's index names, without installing a new handler.
    QByteArray page;
    server.handler([&](const ReceivedRequest& r) {
        // Anything but the REST root is answered with 404, so connect has to find its way through
        // "/wp-json/" alone.
        if (!r.target.startsWith("/wp-json/"))
            return Behaviour::reply(404);
        // The smallest index that passes for WordPress here: a name, the "wp/v2" namespace and the
        // address of the approval page at the depth where WordPress puts it.
        const Json index { { "name", "Lookalike" }, { "namespaces", Json::array({ "wp/v2" }) },
            { "authentication",
                { { "application-passwords", { { "endpoints", { { "authorization", page.toStdString() } } } } } } } };
        return Behaviour::reply(
            200, QByteArray::fromStdString(index.dump()), { { "Content-Type", "application/json" } });
    });
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // A local file, a network share, the scheme of another program, another host with the right
    // path, and the right host with another port. The last one shows that the port counts when
    // deciding whether a page belongs to the site.
    const QByteArray refused[] = { "file:///etc/passwd", "smb://fileserver/share", "pelmora-other://x",
        "https://collector.example/wp-admin/authorize-application.php",
        "http://127.0.0.1:" + QByteArray::number(LoopbackServer::closedPort())
            + "/wp-admin/authorize-application.php" };
    for (const QByteArray& named : refused) {
        SCOPED_TRACE(named.toStdString());
        page = named;
        // This broker would hand over a password if asked, so a refusal can only come from the
        // check made before the page is opened.
        auto broker
            = std::make_shared<ApprovingBroker>(TextPairs { { QStringLiteral("password"), QStringLiteral("x") } });
        auto withBroker = contextFor(QStringLiteral("WordPress"), {}, broker);
        const ConnectInput input { { QStringLiteral("site"), site },
            { QStringLiteral("username"), QStringLiteral("a") } };
        const auto e = failure<ConnectException>(adapter.connect(PlatformTier::openApi, input, *withBroker));
        // Pointing at the password field leads the person to the other way in, typing an
        // application password by hand.
        EXPECT_EQ(e.field(), QStringLiteral("password"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("so PELMORA did not open it"))) << e.message().toStdString();
        EXPECT_TRUE(broker->asked.isEmpty()) << broker->asked.toString().toStdString();
    }
}

// The account's config syncs between devices: a stored REST root that is not https on the account's site
// is refused at use with a clear error, and the application password goes nowhere.
TEST_F(WordPressAdapterTest, AStoredRootOutsideTheSiteGetsNoPassword)
{
    QList<QUrl> sent;
    // Notes the address of each request as it starts, so even one that fails afterwards would be
    // seen.
    hooks->started = [&](const TransportRequest& r) { sent << r.url; };
    // Pairs of stored REST root and site: http under an https site, a different host, a user name
    // and password inside the address, a scheme that is not the web's, and http with no site
    // stored at all.
    const char* roots[][2] = {
        { "http://blog.example/wp-json/", "https://blog.example" },
        { "https://collector.example/wp-json/", "https://blog.example" },
        { "https://alice:pw@blog.example/wp-json/", "https://blog.example" },
        { "ftp://blog.example/wp-json/", "https://blog.example" },
        { "http://blog.example/wp-json/", "" },
    };
    for (const auto& [root, site] : roots) {
        SCOPED_TRACE(root);
        Json config { { "restBase", root }, { "username", "lea" } };
        // The empty string stands for a config without the key, so the key is left out instead of
        // being stored empty.
        if (*site)
            config["site"] = site;
        const PublishResult r = publishThrough(adapter, titled(QStringLiteral("T")), apiAccount(config),
            SecretMap { { QStringLiteral("app_password"), QStringLiteral("abcd efgh") } }, context);
        ASSERT_FALSE(r.success);
        // The account's stored settings are at fault and not the login or the site, so the kind is
        // configuration and the message ends by asking to reconnect.
        EXPECT_EQ(r.error->kind, PublishErrorKind::configuration);
        EXPECT_TRUE(r.error->message.startsWith(QStringLiteral("This WordPress account's stored API address")))
            << r.error->message.toStdString();
        EXPECT_TRUE(r.error->message.endsWith(QStringLiteral("Reconnect the account.")))
            << r.error->message.toStdString();
    }
    // The text after the check is evaluated only when it fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(sent.isEmpty()) << sent.first().toString().toStdString();
    // The hook refers to a local list, so it is taken off before that list goes.
    hooks->started = {};
}

TEST_F(WordPressAdapterTest, PublishesImagesWithAltTextTheFeaturedImageAndTerms)
{
    // Both roles are needed: the administrator creates the categories that the author later finds
    // or is refused.
    const ConnectResult admin = connected("pretty", "administrator");
    const ConnectResult author = connected("pretty", "author");

    PostVariant v = titled(QStringLiteral("Harbour pictures"), QStringLiteral("First line\n\nSee https://example.org"));
    v.media = { png("one", "A red boat"), png("two", "Gulls on a rope") };
    // Three spellings of one tag. The "#" and the letter case are ignored, so the site ends up
    // with a single term.
    v.tags = { QStringLiteral("harbour"), QStringLiteral("#harbour"), QStringLiteral("Harbour") };
    v.extra = Json { { "categories", "Travel, , Food" }, { "excerpt", "Boats" } };
    const PublishResult r = publish(v, admin);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    // Nothing was left out or changed on the way, so there is nothing to tell the person.
    EXPECT_FALSE(r.extras->notice);
    const Json post = readPost(admin, *r.remoteId);
    EXPECT_EQ(post.value("status", std::string()), "publish");
    ASSERT_TRUE(post["tags"].is_array());
    EXPECT_EQ(post["tags"].size(), 1u);
    EXPECT_EQ(post["categories"].size(), 2u);
    // Zero means no featured image, both as the default used here and in WordPress's own answer,
    // hence the check for a value above it.
    const std::int64_t featured = post.value("featured_media", 0);
    ASSERT_GT(featured, 0);
    auto api = reader(admin);
    const TextPairs edit { { QStringLiteral("context"), QStringLiteral("edit") } };
    const Json first = run(api.get(QStringLiteral("wp/v2/media/%1").arg(featured), edit)).jsonMap();
    // The first picture becomes the featured image and takes its alt text along. The second one
    // has to appear in the text instead, as the search for its alt text below shows.
    EXPECT_EQ(first.value("alt_text", std::string()), "A red boat");
    const std::string raw = post["content"].value("raw", std::string());
    // The bare address in the text has become a link.
    EXPECT_NE(raw.find("<a href=\"https://example.org\""), std::string::npos) << raw;
    EXPECT_NE(raw.find("Gulls on a rope"), std::string::npos) << raw;
    EXPECT_EQ(post["excerpt"].value("raw", std::string()), "Boats");

    // The author may make tags but not categories: the post goes out without them, and says so.
    PostVariant second = titled(QStringLiteral("Market day"));
    second.tags = { QStringLiteral("harbour"), QStringLiteral("market") };
    // "Travel" exists only because the administrator's post above created it, so this part depends
    // on that one having run first.
    second.extra = Json { { "categories", "Travel, Shoes" } };
    const PublishResult byAuthor = publish(second, author);
    ASSERT_TRUE(byAuthor.success) << byAuthor.toString().toStdString();
    const Json authored = readPost(author, *byAuthor.remoteId);
    EXPECT_EQ(authored["tags"].size(), 2u);
    EXPECT_EQ(authored["categories"].size(), 1u); // Travel exists; Shoes may not be made
    // The post counts as published even though a category is missing, so the notice is the
    // person's way to learn of it. The same fact goes to the log as a warning.
    ASSERT_TRUE(byAuthor.extras->notice);
    EXPECT_TRUE(byAuthor.extras->notice->contains(QStringLiteral("Shoes"))) << byAuthor.extras->notice->toStdString();
    EXPECT_TRUE(logLines(LogLevel::warn)
                    .contains(QStringLiteral("WordPress: not allowed to create categories \"Shoes\"; skipping it")));

    // With the featured image turned off every picture is in the text.
    PostVariant inline_ = titled(QStringLiteral("No cover"));
    inline_.media = { png("one", "A red boat") };
    inline_.extra = Json { { "featuredImage", false } };
    const PublishResult plain = publish(inline_, author);
    ASSERT_TRUE(plain.success);
    const Json noCover = readPost(author, *plain.remoteId);
    // The default is -1 so that an answer without the field fails here, while a real 0, no
    // featured image, passes.
    EXPECT_EQ(noCover.value("featured_media", -1), 0);
    EXPECT_NE(noCover["content"].value("raw", std::string()).find("A red boat"), std::string::npos);
}

TEST_F(WordPressAdapterTest, A50MegabyteImageArrivesWholeOnASiteThatTakesIt)
{
    // The REST API takes an upload as the request's body, so PHP's form limits do not apply: the site keeps
    // the whole file, byte for byte, and the post shows it. A site that refuses such a file (a 413 from its
    // web server, or "rest_upload_file_too_big") is a validation error, as the API's tests show.
    const ConnectResult admin = connected("pretty", "administrator");
    MediaAttachment big = png("big", "A map");
    // Zeros after the end of the picture bring the file to exactly 50,000,000 bytes, and it still
    // starts as a valid PNG.
    QByteArray bytes = pixelPng + QByteArray(50'000'000 - pixelPng.size(), '\0');
    files[big.path] = bytes;
    // png() has set the size of the small picture, and the description has to agree with the bytes
    // that are sent.
    big.sizeBytes = bytes.size();
    PostVariant v = titled(QStringLiteral("Big picture"), QStringLiteral("The whole valley"));
    v.media = { big };
    const PublishResult r = publish(v, admin);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const Json post = readPost(admin, *r.remoteId);
    const std::int64_t featured = post.value("featured_media", 0);
    ASSERT_GT(featured, 0);
    auto api = reader(admin);
    const TextPairs edit { { QStringLiteral("context"), QStringLiteral("edit") } };
    const Json stored = run(api.get(QStringLiteral("wp/v2/media/%1").arg(featured), edit)).jsonMap();
    EXPECT_EQ(stored.value("alt_text", std::string()), "A map");
    const QString source = QString::fromStdString(stored.value("source_url", std::string()));
    // WordPress files uploads by year and month, so the last three parts of the address, such as
    // 2030/01/big.png, are also the path below the uploads folder. Reading the file from disk
    // shows what was stored, not what the API says about it.
    QFile kept(wp->folder() + QStringLiteral("/pretty/wp-content/uploads/") + source.section(u'/', -3));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << source.toStdString();
    EXPECT_EQ(kept.size(), bytes.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 50 megabyte values on a
    // failure.
    EXPECT_TRUE(kept.readAll() == bytes);
}

TEST_F(WordPressAdapterTest, AContributorsPostIsHeldForReviewAndSaysSo)
{
    const ConnectResult contributor = connected("plain", "contributor");
    const PublishResult r = publish(titled(QStringLiteral("For review")), contributor);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    // The status sent differs from the one asked for, and the notice has to say so; otherwise the
    // result would look like a post that is already public.
    ASSERT_TRUE(r.extras->notice);
    EXPECT_TRUE(r.extras->notice->contains(QStringLiteral("pending"))) << r.extras->notice->toStdString();
    EXPECT_EQ(readPost(contributor, *r.remoteId).value("status", std::string()), "pending");

    PostVariant pictured = titled(QStringLiteral("With a photo"));
    // The same role may not upload either, and here that fails the whole post instead of dropping
    // the picture with a notice. The message counts the upload as 1/1.
    pictured.media = { png("one", "x") };
    const PublishResult refused = publish(pictured, contributor);
    ASSERT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::validation);
    EXPECT_TRUE(refused.error->message.startsWith(
        QStringLiteral("WordPress upload 1/1: your WordPress role cannot upload files")))
        << refused.error->message.toStdString();
}

TEST_F(WordPressAdapterTest, AScheduledPostIsHeldByTheSiteAndTakenBack)
{
    const ConnectResult author = connected("plain", "author");
    PostVariant v = titled(QStringLiteral("Next month"));
    // The time is cut to whole seconds, since WordPress keeps no fractions and the comparison with
    // date_gmt would fail on them. Dividing 1,700,000,000,123,456 microseconds by a million and
    // multiplying again gives 1,700,000,000,000,000. Thirty days ahead keeps the post from coming
    // due while the test runs.
    const DateTime when = DateTime::fromMicrosecondsSinceEpoch(
        (systemClock() + std::chrono::hours(24 * 30)).microsecondsSinceEpoch() / 1000000 * 1000000, true);
    v.scheduledAt = when;
    const PublishResult r = publish(v, author);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.extras->scheduledFor, when);
    const Json held = readPost(author, *r.remoteId);
    EXPECT_EQ(held.value("status", std::string()), "future");
    // The GMT date is the one to compare, since the site's local date depends on its time zone
    // setting.
    EXPECT_EQ(WordPressAdapter::parseGmt(held.value("date_gmt", Json())), when);

    // Cancelling works from the publish result and the account alone, so the result has to carry
    // the id under which the site holds the post.
    run(adapter.cancelScheduled(r, author.account, author.secrets, *context));
    auto api = reader(author);
    // The 404 shows that the post is gone from the site and not merely turned back into a draft.
    const auto gone = failure<HttpFailure>(api.get(QStringLiteral("wp/v2/posts/") + *r.remoteId));
    EXPECT_EQ(gone.response().statusCode, 404);
    // Taken back twice: the second finds it gone, which is what was asked.
    run(adapter.cancelScheduled(r, author.account, author.secrets, *context));
    EXPECT_TRUE(
        logLines(LogLevel::info).contains(QStringLiteral("WordPress post %1 no longer exists").arg(*r.remoteId)));

    PublishResult unknown = r;
    // WordPress ids are numbers. An id of another kind cannot come from a post made here, so it is
    // refused as a configuration error instead of being treated as already gone.
    unknown.remoteId = QStringLiteral("abc");
    const auto e
        = failure<AdapterException>(adapter.cancelScheduled(unknown, author.account, author.secrets, *context));
    EXPECT_EQ(e.error().kind, PublishErrorKind::configuration);
}

/// The block markup as WordPress's own parser reads it (parse_blocks of the site's PHP).
Json parseBlocks(const QString& siteFolder, const QString& markup)
{
    QProcess php;
    // WordPress reads these $_SERVER entries while loading, and the command line does not set
    // them. parse_blocks also returns nameless entries for the white space between blocks, so
    // those are filtered out. The array_values call numbers the rest anew, since json_encode would
    // write an array with gaps in its keys as an object.
    const QString script
        = QStringLiteral("$_SERVER['HTTP_HOST']='127.0.0.1'; $_SERVER['REQUEST_URI']='/'; require '%1/wp-load.php'; "
                         "echo json_encode(array_map(fn($b) => $b['blockName'], array_values(array_filter(parse_blocks("
                         "file_get_contents('php://stdin')), fn($b) => $b['blockName'] !== null))));")
              .arg(siteFolder);
    php.start(QStringLiteral("php"), { QStringLiteral("-r"), script });
    php.write(markup.toUtf8());
    // The script reads its input to the end, so without closing the channel PHP would wait for
    // more and the timeout would strike.
    php.closeWriteChannel();
    // A PHP that does not finish within a minute gives a null value, as does output that is not
    // JSON. The comparison in the test then fails and shows the markup.
    if (!php.waitForFinished(60000))
        return Json();
    return parseJson(php.readAllStandardOutput().toStdString()).value_or(Json());
}

TEST_F(WordPressAdapterTest, AnArticleGoesInAsBlocksWordPressParses)
{
    const ConnectResult author = connected("pretty", "author");
    PostVariant v = titled(QStringLiteral("An article"));
    // Three blocks of different types plus a cover that is not among them, so the place where each
    // picture ends up can be told apart.
    const ArticleDocument article = ArticleDocument::fromJson(Json::parse(R"({
        "blocks": [
            { "id": "p1", "type": "paragraph", "spans": [ { "text": "Hello " }, { "text": "there", "marks": ["bold"] } ] },
            { "id": "h1", "type": "heading", "level": 2, "spans": [ { "text": "A heading" } ] },
            { "id": "i1", "type": "image", "media": { "mediaId": "one", "altText": "Boat" } }
        ],
        "cover": { "mediaId": "two" } })"));
    v.article = article;
    // The article refers to its pictures by id only; the files come from the post's media, so both
    // ids have to be present here.
    v.media = { png("one", "Boat"), png("two", "Cover") };
    const PublishResult r = publish(v, author);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const Json post = readPost(author, *r.remoteId);
    EXPECT_GT(post.value("featured_media", 0), 0);
    const QString raw = QString::fromStdString(post["content"].value("raw", std::string()));
    // WordPress's own parser decides, so markup that merely looks like blocks does not pass.
    // Exactly three names come back: the cover went to the featured image and adds no image block
    // to the text.
    const Json blocks = parseBlocks(wp->folder() + QStringLiteral("/pretty"), raw);
    EXPECT_EQ(blocks, Json::array({ "core/paragraph", "core/heading", "core/image" })) << raw.toStdString();
}

TEST_F(WordPressAdapterTest, APlainPostsLinksAndHashtagsAndAnArticlesDescribedCover)
{
    const ConnectResult author = connected("pretty", "author");
    // The address holds an "&" to show the escaping, and the two hashtags differ only in their
    // first letter.
    PostVariant v = titled(QStringLiteral("Links and tags"),
        QStringLiteral("Read [the harbour notes](https://example.org/notes?a=1&b=2) on the #Quay and #quay."));
    const PublishResult r = publish(v, author);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const Json post = readPost(author, *r.remoteId);
    const std::string raw = post["content"].value("raw", std::string());
    EXPECT_NE(raw.find("<a href=\"https://example.org/notes?a=1&amp;b=2\">the harbour notes</a>"), std::string::npos)
        << raw;
    // This pair of characters sits in the middle of a Markdown link, so finding it would mean that
    // the link had been left as typed.
    EXPECT_EQ(raw.find("]("), std::string::npos) << raw;
    EXPECT_NE(raw.find("#Quay"), std::string::npos) << raw;
    ASSERT_TRUE(post["tags"].is_array());
    // "#Quay" and "#quay" are one tag, and the name read back below is the first spelling. The
    // hashtag also stays in the text.
    ASSERT_EQ(post["tags"].size(), 1u);
    auto api = reader(author);
    const Json tag = run(api.get(QStringLiteral("wp/v2/tags/%1").arg(post["tags"][0].get<std::int64_t>()))).jsonMap();
    EXPECT_EQ(tag.value("name", std::string()), "Quay");

    // The categories chosen when connecting are the posts' categories.
    ConnectInput chosen = form("pretty", "administrator");
    // The spaces around the name must not reach the stored config, or the site would be asked for
    // a category with another name.
    chosen[QStringLiteral("categories")] = QStringLiteral(" Harbour news ");
    // The form gives the word "Draft", and the account stores the status "draft" that WordPress
    // understands.
    chosen[QStringLiteral("defaultStatus")] = QStringLiteral("Draft");
    const ConnectResult admin = run(adapter.connect(PlatformTier::openApi, chosen, *context));
    EXPECT_EQ(admin.account.config.value("categories", std::string()), "Harbour news");
    EXPECT_EQ(admin.account.config.value("defaultStatus", std::string()), "draft");
    // This post names neither categories nor a status, so both have to come from the account.
    const PublishResult filed = publish(titled(QStringLiteral("Filed")), admin);
    ASSERT_TRUE(filed.success) << filed.toString().toStdString();
    const Json filedPost = readPost(admin, *filed.remoteId);
    EXPECT_EQ(filedPost.value("status", std::string()), "draft");
    ASSERT_EQ(filedPost["categories"].size(), 1u);
    const Json category
        = run(api.get(QStringLiteral("wp/v2/categories/%1").arg(filedPost["categories"][0].get<std::int64_t>())))
              .jsonMap();
    EXPECT_EQ(category.value("name", std::string()), "Harbour news");

    // The cover is described where the article describes it: the featured image carries that alt text.
    PostVariant a = titled(QStringLiteral("A described cover"));
    a.article = ArticleDocument::fromJson(Json::parse(R"({
        "blocks": [ { "id": "p1", "type": "paragraph", "spans": [ { "text": "Hello" } ] } ],
        "cover": { "mediaId": "two", "altText": "Gulls over the quay" } })"));
    // The picture's own alt text is empty, so the text found on the featured image can only come
    // from the article's cover.
    a.media = { png("two", "") };
    const PublishResult article = publish(a, author);
    ASSERT_TRUE(article.success) << article.toString().toStdString();
    const std::int64_t featured = readPost(author, *article.remoteId).value("featured_media", 0);
    ASSERT_GT(featured, 0);
    const TextPairs edit { { QStringLiteral("context"), QStringLiteral("edit") } };
    const Json cover = run(api.get(QStringLiteral("wp/v2/media/%1").arg(featured), edit)).jsonMap();
    EXPECT_EQ(cover.value("alt_text", std::string()), "Gulls over the quay");
}

TEST_F(WordPressAdapterTest, ASiteWhosePhpBreaksIsSaidInWordsWithItsAnswerInTheDetails)
{
    const ConnectResult author = connected("pretty", "author");
    // The site answers the creation of this post with an error 500, which is the state this test
    // needs.
    const PublishResult r = publish(titled(QStringLiteral("PHP breaks here")), author);
    ASSERT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    // The message is built from the step that failed, the site's own words and then the HTTP
    // status with the address, which is shown without its scheme and port.
    EXPECT_EQ(r.error->message.toStdString(),
        "WordPress post: There has been a critical error on this website. Learn more about troubleshooting "
        "WordPress: HTTP 500 from 127.0.0.1/wp-json/wp/v2/posts");
    EXPECT_EQ(r.error->statusCode, 500);
    // A server error may pass, so another attempt is allowed.
    EXPECT_TRUE(r.error->retryable);
    ASSERT_TRUE(r.error->raw);
    // The error code stays out of the sentence shown to the person and is kept in the raw answer
    // for whoever looks at the details.
    EXPECT_TRUE(r.error->raw->contains(QStringLiteral("internal_server_error"))) << r.error->raw->toStdString();
}

TEST_F(WordPressAdapterTest, ARetryFindsThePostACutOffAttemptMade)
{
    const ConnectResult author = connected("pretty", "author");
    // Holds a new key and the time at which the attempt starts. It is made before publishing, so
    // the post is younger than the attempt, as it would be after a connection lost in the middle.
    const CreateAttempt attempt = CreateAttempt::fresh(systemClock());
    // The key makes the title unique. The site is shared and keeps its posts, so a fixed title
    // could match one left by another run.
    const PostVariant v = titled(QStringLiteral("Only once %1").arg(attempt.key));
    const PublishResult r = publish(v, author);
    ASSERT_TRUE(r.success);
    const auto found = run(adapter.findPublished(v, author.account, author.secrets, attempt, *context));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, r.remoteId);
    // The same attempt with a title that was never sent finds nothing, although the post made
    // above falls into the same time. A new post alone is therefore no match; it has to be the
    // same one.
    const auto none = run(adapter.findPublished(
        titled(QStringLiteral("Never sent %1").arg(attempt.key)), author.account, author.secrets, attempt, *context));
    EXPECT_FALSE(none);
}

TEST_F(WordPressAdapterTest, AnHtmlAnswerToTheCreateIsNoSuccess)
{
    // A caching or security plugin that answers the post with its own page and 200.
    server.handler([](const ReceivedRequest&) {
        return Behaviour::reply(200, "<!doctype html><p>Welcome</p>", { { "Content-Type", "text/html" } });
    });
    const ConnectedAccount account = apiAccount(
        Json { { "restBase", QStringLiteral("http://127.0.0.1:%1/wp-json/").arg(server.port()).toStdString() },
            { "username", "author" } });
    const PublishResult r = publishThrough(adapter, titled(QStringLiteral("T")), account,
        SecretMap { { QStringLiteral("app_password"), QStringLiteral("abcd") } }, context);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::platform);
    // A 200 with a foreign page does not tell whether the post was created, and repeating the
    // request could create a second one.
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message, QStringLiteral("WordPress did not return the created post"));
}

TEST_F(WordPressAdapterTest, HandoffAccountsNeedNoSiteAndStoredAccountsNeedTheirKeys)
{
    // With no input at all the account stands for WordPress.com, so neither a site nor a secret is
    // needed.
    const ConnectResult hosted = run(adapter.connect(PlatformTier::handoff, {}, *context));
    EXPECT_EQ(hosted.account.id, QStringLiteral("wordpress-handoff:wordpress.com"));
    EXPECT_EQ(hosted.account.displayName, QStringLiteral("WordPress.com (hand-off)"));
    EXPECT_TRUE(hosted.secrets.isEmpty());
    // The address is tidied before it is used: the host goes to lower case, the missing scheme
    // becomes https and the "/wp-admin/" at the end is cut off. What remains is the blog's folder,
    // which the id and the stored site share.
    const ConnectInput folderInput { { QStringLiteral("site"), QStringLiteral("Blog.Example/news/wp-admin/") } };
    const ConnectResult folder = run(adapter.connect(PlatformTier::handoff, folderInput, *context));
    EXPECT_EQ(folder.account.id, QStringLiteral("wordpress-handoff:blog.example/news"));
    EXPECT_EQ(folder.account.config.value("site", std::string()), "https://blog.example/news");

    // Three accounts that cannot publish, each for its own reason: a hand-off account has no API
    // at all, the second has a password but no user name in its config, and the third has both
    // address and name but no password. The kind decides what the person is told to do, so the
    // three must not be mixed up.
    struct Case {
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
    } cases[] = {
        { hosted.account, {}, PublishErrorKind::unsupported },
        { apiAccount(Json { { "restBase", "https://blog.example/wp-json/" } }),
            { { QStringLiteral("app_password"), QStringLiteral("x") } }, PublishErrorKind::configuration },
        { apiAccount(Json { { "restBase", "https://blog.example/wp-json/" }, { "username", "lea" } }), {},
            PublishErrorKind::auth },
    };
    for (const auto& c : cases) {
        const PublishResult r = publishThrough(adapter, titled(QStringLiteral("T")), c.account, c.secrets, context);
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind) << r.error->message.toStdString();
    }
    // Nothing is uploaded for a post WordPress would refuse.
    PostVariant untitled = titled(QStringLiteral("  "));
    // The picture is there so that an upload would take place if the title were checked too late.
    // A title of spaces counts as none.
    untitled.media = { png("one", "x") };
    const PublishResult r = publish(untitled, connected("pretty", "author"));
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->message, QStringLiteral("WordPress posts need a title"));
    // No status line about an upload was shown, so the check came before the files were touched
    // and no orphaned picture is left on the site.
    EXPECT_TRUE(statuses.filter(QStringLiteral("Uploading")).isEmpty());
}

/// A new application password of `login` on the site, already revoked: as a person leaves it who revoked
/// PELMORA's password in the profile.
QString revokedPassword(const QString& siteFolder, const QString& login)
{
    QProcess php;
    // The password can be read only at the moment it is created, so one PHP run creates it,
    // deletes it by its uuid and then prints it. The user and the password scheme are real, and
    // just the entry on the site is missing.
    const QString script = QStringLiteral(
        "$_SERVER['HTTP_HOST']='127.0.0.1'; $_SERVER['REQUEST_URI']='/'; require '%1/wp-load.php'; "
        "$u = get_user_by('login', '%2'); [$p, $item] = WP_Application_Passwords::create_new_application_password("
        "$u->ID, ['name' => 'revoked']); WP_Application_Passwords::delete_application_password($u->ID, "
        "$item['uuid']); echo $p;")
                               .arg(siteFolder, login);
    php.start(QStringLiteral("php"), { QStringLiteral("-r"), script });
    // An empty string stands for a PHP that did not finish in time; the caller's check of the
    // length catches it.
    if (!php.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(php.readAllStandardOutput()).trimmed();
}

TEST_F(WordPressAdapterTest, ARevokedPasswordNoLongerConnectsNorPublishes)
{
    const QString revoked = revokedPassword(wp->folder() + QStringLiteral("/pretty"), QStringLiteral("author"));
    // An application password has 24 characters without its spaces. Any other length means that
    // PHP printed an error, and the refusals below would then prove nothing.
    ASSERT_EQ(revoked.size(), 24) << revoked.toStdString();
    ConnectInput input = form("pretty", "author");
    input[QStringLiteral("password")] = revoked;
    EXPECT_EQ(failure<ConnectException>(adapter.connect(PlatformTier::openApi, input, *context)).field(),
        QStringLiteral("password"));

    // Connects with the working password first and then swaps in the revoked one. This gives the
    // state of an account that was connected properly and lost its access later, which connect
    // itself could not produce.
    ConnectResult stored = connected("pretty", "author");
    stored.secrets[QStringLiteral("app_password")] = revoked;
    const PublishResult r = publish(titled(QStringLiteral("After revoking")), stored);
    ASSERT_FALSE(r.success);
    // The kind has to be auth, so that the person is sent to the login and not to the post. The
    // message starts with the step that failed and then names the rejected password.
    EXPECT_EQ(r.error->kind, PublishErrorKind::auth);
    EXPECT_TRUE(r.error->message.startsWith(
        QStringLiteral("WordPress post: WordPress rejected the username or application password")))
        << r.error->message.toStdString();
}

} // namespace
} // namespace pelmora::testing
