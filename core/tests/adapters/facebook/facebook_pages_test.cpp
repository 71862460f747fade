#include "facebook_fixture.h"

namespace pelmora {
namespace {

using testing::FacebookTest;

FacebookPage page(const char* id, const char* name, std::optional<QStringList> tasks = std::nullopt,
    std::optional<QString> username = std::nullopt, std::optional<QString> link = std::nullopt)
{
    FacebookPage p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.accessToken = QStringLiteral("EAAPage") + p.id;
    p.tasks = std::move(tasks);
    p.username = std::move(username);
    p.link = std::move(link);
    return p;
}

ConnectException chooseFails(const QList<FacebookPage>& pages, const QString& input)
{
    try {
        choosePage(pages, input);
    } catch (const ConnectException& e) {
        return e;
    }
    ADD_FAILURE() << "a Page was chosen for " << input.toStdString();
    return ConnectException(QString());
}

TEST(FacebookPageKeyTest, ReadsWhatWasTyped)
{
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral(" @PelmoraPage "), QStringLiteral("PelmoraPage") },
        { QStringLiteral("Pelmora Page"), QStringLiteral("Pelmora Page") },
        { QStringLiteral("204000000000001"), QStringLiteral("204000000000001") },
        { QStringLiteral("https://www.facebook.com/profile.php?id=61550000000001"), QStringLiteral("61550000000001") },
        { QStringLiteral("https://www.facebook.com/profile.php?id=abc"),
            QStringLiteral("https://www.facebook.com/profile.php?id=abc") },
        { QStringLiteral("facebook.com/pages/Pelmora-Page/204000000000001"), QStringLiteral("204000000000001") },
        { QStringLiteral("https://facebook.com/pages/Pelmora-Page"), QStringLiteral("Pelmora-Page") },
        { QStringLiteral("m.facebook.com/pg/PelmoraPage/posts"), QStringLiteral("PelmoraPage") },
        { QStringLiteral("https://fb.com/PelmoraPage?ref=bookmarks"), QStringLiteral("PelmoraPage") },
        { QStringLiteral("www.facebook.com"), QStringLiteral("www.facebook.com") },
        { QStringLiteral("https://notfacebook.com/PelmoraPage"),
            QStringLiteral("https://notfacebook.com/PelmoraPage") },
        { QStringLiteral("facebook.community/PelmoraPage"), QStringLiteral("facebook.community/PelmoraPage") },
    };
    for (const auto& [input, key] : cases)
        EXPECT_EQ(facebookPageKey(input), key) << input.toStdString();
}

TEST(FacebookChoosePageTest, PicksTheFirstMatchThatAllowsPosting)
{
    const QStringList create { QStringLiteral("CREATE_CONTENT") };
    const QStringList moderate { QStringLiteral("MODERATE") };
    const QList<FacebookPage> pages = {
        page("1", "Readers", moderate),
        page("2", "Pelmora Page", create, QStringLiteral("PelmoraPage"),
            QStringLiteral("https://www.facebook.com/PelmoraPage")),
        page("3", "Unreported role"),
        page("4", "Pelmora Page", create),
    };
    struct Case {
        std::optional<QString> input;
        QString id;
    };
    const QList<Case> cases = {
        { std::nullopt, QStringLiteral("2") },
        { QStringLiteral("  "), QStringLiteral("2") },
        { QStringLiteral("3"), QStringLiteral("3") },
        { QStringLiteral("@pelmorapage"), QStringLiteral("2") },
        { QStringLiteral("https://facebook.com/PELMORAPAGE"), QStringLiteral("2") },
        { QStringLiteral("pelmora page"), QStringLiteral("2") },
        { QStringLiteral("unreported ROLE"), QStringLiteral("3") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosePage(pages, c.input).id, c.id) << c.input.value_or(QStringLiteral("(none)")).toStdString();

    // The first candidate alone counts, even when a later Page of the same name would allow posting.
    const QList<FacebookPage> twins = { page("5", "Twin", moderate), page("6", "Twin", create) };
    const ConnectException role = chooseFails(twins, QStringLiteral("twin"));
    EXPECT_EQ(role.message(), QStringLiteral("Your role on \"Twin\" does not allow creating posts."));
    EXPECT_EQ(role.field(), QStringLiteral("page"));
}

TEST(FacebookChoosePageTest, SaysWhyNoPageFits)
{
    const ConnectException none = chooseFails({}, QString());
    EXPECT_TRUE(none.message().startsWith(QStringLiteral("Facebook returned no Pages.")));
    EXPECT_FALSE(none.field());

    const QList<FacebookPage> readOnly = { page("1", "Readers", QStringList { QStringLiteral("ANALYZE") }) };
    try {
        choosePage(readOnly, std::nullopt);
        ADD_FAILURE();
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("None of your Pages lets you create posts with your current role."));
    }

    const QList<FacebookPage> pages
        = { page("1", "Readers"), page("2", "Pelmora Page", std::nullopt, QStringLiteral("PelmoraPage")) };
    const ConnectException missing = chooseFails(pages, QStringLiteral("  Other Page "));
    EXPECT_EQ(missing.message(),
        QStringLiteral("No Page matches \"Other Page\". Enter a Page name, username, ID or link, or leave the field "
                       "empty. Your Pages: Readers (1); Pelmora Page (PelmoraPage, 2)"));
    EXPECT_EQ(missing.field(), QStringLiteral("page"));
}

TEST(FacebookPageTest, ReadsListingEntries)
{
    const auto full = FacebookPage::fromJson(
        Json::parse(R"({"id":204,"name":"P","access_token":"EAAx","tasks":["CREATE_CONTENT"],"username":"p"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, QStringLiteral("204"));
    EXPECT_TRUE(full->canCreateContent());
    EXPECT_EQ(full->toSummary(), Json::parse(R"({"id":"204","name":"P","username":"p"})"));
    EXPECT_EQ(
        FacebookPage::fromJson(Json::parse(R"({"id":"204","access_token":"EAAx"})"))->name, QStringLiteral("204"));
    EXPECT_FALSE(FacebookPage::fromJson(Json::parse(R"({"id":"204"})")));
    EXPECT_FALSE(FacebookPage::fromJson(Json::parse(R"({"access_token":"EAAx"})")));
    EXPECT_FALSE(FacebookPage::fromJson(Json::parse(R"(["id"])")));
}

class FacebookListingTest : public FacebookTest {
protected:
    QList<FacebookPage> list()
    {
        auto context = makeContext();
        FacebookGraph graph(*context, adapter->hosts(), QStringLiteral("EAAUser"), QStringLiteral("s"));
        return run(listPages(graph));
    }
    testing::Behaviour pageOf(int id, const QByteArray& after) const
    {
        return fake.fixture(QStringLiteral("graph-api_reference_user_accounts_paged"), 200,
            { { "id", QByteArray::number(id) }, { "after", after } });
    }
};

TEST_F(FacebookListingTest, FollowsPagingUpToTenRequests)
{
    fake.on("me/accounts",
        { pageOf(1, "a"), pageOf(2, "b"),
            fake.fixture(QStringLiteral("graph-api_reference_user_accounts"), 200,
                { { "id", "3" }, { "name", "Last" }, { "token", "EAAPage3" }, { "username", "last" } }) },
        "GET");
    const QList<FacebookPage> pages = list();
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[0].accessToken, QStringLiteral("EAAPageToken1"));
    EXPECT_EQ(pages[3].name, QStringLiteral("Pelmora Readers"));
    EXPECT_EQ(fake.count("me/accounts", "GET"), 3);
    const auto first = testing::FakeGraphServer::fieldsOf(fake.requestsTo("me/accounts", "GET").first());
    EXPECT_EQ(first.value(QStringLiteral("fields")), QStringLiteral("id,name,access_token,tasks,link,username"));
    EXPECT_EQ(first.value(QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(
        first.value(QStringLiteral("appsecret_proof")), appSecretProof(QStringLiteral("EAAUser"), QStringLiteral("s")));
    // The later requests go to the address Facebook gave, as it is.
    EXPECT_TRUE(fake.requestsTo("me/accounts", "GET")[1].target.contains("after=a"));
}

TEST_F(FacebookListingTest, StopsAPagingThatNeverEnds)
{
    fake.on("me/accounts", { pageOf(7, "again") }, "GET");
    EXPECT_EQ(list().size(), 10);
    EXPECT_EQ(fake.count("me/accounts", "GET"), 10);
}

TEST_F(FacebookListingTest, APageTokenIsNamedOnItsField)
{
    fake.on("me/accounts",
        { fake.error(400, "100", {}, "(#100) Tried accessing nonexisting field (accounts) on node type (Page)") },
        "GET");
    auto context = makeContext();
    FacebookGraph graph(*context, adapter->hosts(), QStringLiteral("EAAPage"), std::nullopt);
    const auto e = failure<ConnectException>(listPages(graph));
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("This is a Page access token;")));
    EXPECT_EQ(e.field(), QStringLiteral("user_access_token"));

    fake.on("me/accounts", { fake.error(400, "190", "463", "Session has expired") }, "GET");
    EXPECT_THROW(run(listPages(graph)), HttpFailure);
}

TEST_F(FacebookListingTest, ANextPageOnAnotherHostIsNotFollowedWithTheToken)
{
    for (const char* next : { "https://graph.evil.example/v25.0/me/accounts?access_token=EAAUser",
             "http://graph.facebook.com/v25.0/me/accounts?access_token=EAAUser" }) {
        const QByteArray body = R"({"data":[{"id":"1","name":"One","access_token":"EAAPage1"}],"paging":{"next":")"
            + QByteArray(next) + R"("}})";
        fake.on(
            "me/accounts", { testing::Behaviour::reply(200, body, { { "Content-Type", "application/json" } }) }, "GET");
        auto context = makeContext();
        FacebookGraph graph(*context, adapter->hosts(), QStringLiteral("EAAUser"), QStringLiteral("s"));
        const auto e = failure<AdapterException>(listPages(graph)).error();
        EXPECT_EQ(e.message,
            QStringLiteral("Facebook named a next page outside its own secure addresses (")
                + QUrl(QString::fromLatin1(next)).host()
                + QStringLiteral("), so PELMORA did not send your sign-in there."));
    }
}

} // namespace
} // namespace pelmora
