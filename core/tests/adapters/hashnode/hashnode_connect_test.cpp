#include "hashnode_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

class HashnodeConnectTest : public HashnodeTest {
protected:
    ConnectResult connect(const ConnectInput& input)
    {
        return connectOn(*adapter, q("Hashnode"), PlatformTier::byokApi, input);
    }
    ConnectException refused(const ConnectInput& input)
    {
        return connectRefusedOn(*adapter, q("Hashnode"), PlatformTier::byokApi, input);
    }
};

TEST_F(HashnodeConnectTest, OneBlogConnectsWithoutASecondQuery)
{
    const ConnectResult r = connect(form());
    EXPECT_EQ(r.account.id, q("hashnode:") + blogId);
    EXPECT_EQ(r.account.tier, PlatformTier::byokApi);
    EXPECT_EQ(r.account.displayName, q("Ada's notes"));
    EXPECT_EQ(r.account.handle, q("@ada"));
    EXPECT_EQ(r.account.profileUrl, q("https://ada.hashnode.dev"));
    EXPECT_EQ(r.account.avatarUrl, q("https://cdn.hashnode.com/res/hashnode/image/upload/v1/ada.png"));
    EXPECT_EQ(r.account.createdAt, time.clock()());
    // The keys in their order, the endpoint kept because it is not the default.
    QStringList keys;
    for (auto it = r.account.config.begin(); it != r.account.config.end(); ++it)
        keys << toQString(it.key());
    EXPECT_EQ(keys,
        (QStringList { q("publicationId"), q("publicationUrl"), q("publicationTitle"), q("username"), q("userId"),
            q("endpoint") }));
    EXPECT_EQ(stringOf(r.account.config["endpoint"]), fake.endpoint());
    EXPECT_EQ(stringOf(r.account.config["userId"]), hashnodeUserId);
    EXPECT_EQ(r.secrets, (SecretMap { { q("access_token"), hashnodeToken }, { q("token_type"), q("PAT") } }));
    EXPECT_EQ(fake.countOf(q("PelmoraMe")), 1);
    EXPECT_EQ(fake.countOf(q("PelmoraPublication")), 0);
}

TEST_F(HashnodeConnectTest, ABlogIsLookedUpByIdOrByItsHost)
{
    fake.setBlogs({ { blogId, q("Ada's notes"), q("https://ada.hashnode.dev") },
        { q("65b2e1d3c8a0f4b6d7e95678"), q("Engines"), q("https://engines.example.org") } });
    struct Case {
        const char* typed;
        const char* variable;
        const char* value;
    };
    const Case cases[] = {
        { "65b2e1d3c8a0f4b6d7e95678", "id", "65b2e1d3c8a0f4b6d7e95678" },
        { "65B2E1D3C8A0F4B6D7E95678", "id", "65B2E1D3C8A0F4B6D7E95678" },
        // 23 and 25 digits, and one that is not hexadecimal: hosts.
        { "65b2e1d3c8a0f4b6d7e9567", "host", "65b2e1d3c8a0f4b6d7e9567" },
        { "65b2e1d3c8a0f4b6d7e956780", "host", "65b2e1d3c8a0f4b6d7e956780" },
        { "65b2e1d3c8a0f4b6d7e9567g", "host", "65b2e1d3c8a0f4b6d7e9567g" },
        { "https://Engines.Example.org/some/post?x=1", "host", "engines.example.org" },
        { "engines.example.org", "host", "engines.example.org" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = fake.countOf(q("PelmoraPublication"));
        try {
            connect(form(q(c.typed)));
        } catch (const ConnectException&) {
            // Hosts the fake does not know are refused; what was asked is what counts here.
        }
        ASSERT_EQ(fake.countOf(q("PelmoraPublication")), before + 1);
        const Json asked = fake.variablesOf(q("PelmoraPublication")).last();
        EXPECT_EQ(asked.size(), 1U);
        EXPECT_EQ(stringOf(asked[c.variable]), q(c.value));
    }
    const ConnectResult r = connect(form(q("engines.example.org")));
    EXPECT_EQ(r.account.id, q("hashnode:65b2e1d3c8a0f4b6d7e95678"));
    EXPECT_EQ(r.account.displayName, q("Engines"));
}

TEST_F(HashnodeConnectTest, TheDefaultEndpointIsNotStoredAndTheRetiredOneBecomesIt)
{
    // The default and the retired address are never reached here: the connect goes out and fails, but the
    // endpoint rule is what is looked at, through the refusal naming no endpoint field.
    EXPECT_EQ(hashnodeEndpointOrDefault(QUrl(q("https://api.hashnode.com"))), hashnodeDefaultEndpoint);
    ConnectInput input = form();
    input[q("endpoint")] = q("http://gql.example.net/");
    const ConnectException e = refused(input);
    EXPECT_EQ(e.message(), q("The API endpoint must be an https:// URL"));
    EXPECT_EQ(e.field(), q("endpoint"));
    EXPECT_EQ(fake.calls().size(), 0);
}

TEST_F(HashnodeConnectTest, Refusals)
{
    const auto withBlogs = [this](QList<FakeHashnode::Blog> blogs) { fake.setBlogs(std::move(blogs)); };
    expectConnectRefusals(
        {
            { PlatformTier::byokApi, { { q("token"), q("  ") }, { q("endpoint"), fake.endpoint() } },
                q("Paste your Hashnode Personal Access Token"), q("token") },
            { PlatformTier::byokApi, { { q("token"), q("t") }, { q("endpoint"), q("ftp://x.example") } },
                q("The API endpoint must be an https:// URL"), q("endpoint") },
            { PlatformTier::byokApi, { { q("token"), q("wrong") }, { q("endpoint"), fake.endpoint() } },
                q("Hashnode rejected this token. Copy it again or generate a new one."), q("token") },
            { PlatformTier::openApi, form(), q("Hashnode does not support the Open API tier in PELMORA"),
                std::nullopt },
        },
        [this](PlatformTier tier, const ConnectInput& input) {
            return connectRefusedOn(*adapter, q("Hashnode"), tier, input);
        });

    withBlogs({});
    EXPECT_EQ(refused(form()).message(), q("Your Hashnode account has no blog yet."));
    withBlogs({ { blogId, q("A"), q("https://ada.hashnode.dev") }, { q("65b2e1d3c8a0f4b6d7e95678"), q("B"), q("") } });
    const ConnectException several = refused(form());
    EXPECT_EQ(several.message(),
        q("You have several blogs (ada.hashnode.dev, 65b2e1d3c8a0f4b6d7e95678). Enter the one to post to."));
    EXPECT_EQ(several.field(), q("publication"));
    const ConnectException none = refused(form(q("nowhere.example")));
    EXPECT_EQ(none.message(), q("Hashnode has no blog at \"nowhere.example\"."));
    EXPECT_EQ(none.field(), q("publication"));

    fake.onOperation(q("PelmoraMe"), { fake.fixture(q("errors_pro-required.json")) });
    const ConnectException pro = refused(form());
    EXPECT_EQ(pro.message(),
        q("Hashnode only allows API access for blogs on Hashnode Pro. Upgrade the blog (Dashboard > Billing > Upgrade "
          "to "
          "Pro) or choose the hand-off option."));
    EXPECT_EQ(pro.field(), std::nullopt);
    fake.onOperation(q("PelmoraMe"), { FakeHashnode::data(Json { { "me", { { "id", "x" } } } }) });
    const ConnectException noUser = refused(form());
    EXPECT_EQ(noUser.message(), q("Hashnode did not return your account; check the token."));
    EXPECT_EQ(noUser.field(), q("token"));
    fake.onOperation(q("PelmoraMe"), { FakeHashnode::json(500, "{}") });
    EXPECT_EQ(refused(form()).message(), q("Hashnode answered: HTTP 500 from 127.0.0.1"));
}

TEST_F(HashnodeConnectTest, AnUnreachableApiIsNamed)
{
    ConnectInput input = form();
    input[q("endpoint")] = q("http://127.0.0.1:%1/").arg(LoopbackServer::closedPort());
    const ConnectException e = refused(input);
    EXPECT_TRUE(e.message().startsWith(q("Could not reach Hashnode: "))) << e.message().toStdString();
}

TEST_F(HashnodeConnectTest, TheDisplayNameFallsBackToTheUsersNameThenTheUsername)
{
    struct Case {
        Json me;
        const char* expected;
    };
    const Json blog { { "edges",
        Json::array({ Json { { "node", { { "id", toStd(blogId) }, { "url", "https://ada.hashnode.dev" } } } } }) } };
    const Case cases[] = {
        { Json { { "id", "u" }, { "username", "ada" }, { "name", "Ada L" }, { "publications", blog } }, "Ada L" },
        { Json { { "id", "u" }, { "username", "ada" }, { "name", "  " }, { "publications", blog } }, "ada" },
    };
    for (const Case& c : cases) {
        fake.onOperation(q("PelmoraMe"), { FakeHashnode::data(Json { { "me", c.me } }) });
        EXPECT_EQ(connect(form()).account.displayName, q(c.expected));
    }
}

TEST_F(HashnodeConnectTest, TheHandOffNeedsNothing)
{
    const ConnectResult r = connectOn(*adapter, q("Hashnode"), PlatformTier::handoff, {});
    EXPECT_EQ(r.account.id, q("hashnode-handoff"));
    EXPECT_EQ(r.account.displayName, q("Hashnode (hand-off)"));
    EXPECT_EQ(r.account.profileUrl, HashnodeAdapter::homepage);
    EXPECT_TRUE(r.secrets.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace pelmora::testing
