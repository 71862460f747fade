/*
 * Exercises the adapter registry, the built-in adapters, the defaults an adapter inherits and the
 * rebuilding of sign-in input for a reconnect. The registry tests put small fake adapters in and
 * check lookups, order and errors. Reconnecting is tested first through an adapter's
 * reconnectInput, which gets its field sources from the fake, then directly through
 * browserReconnectInput with hand-made specs, config and secrets. These later tests edit one
 * account or spec step by step, so an expectation depends on the edits above it.
 */
#include "adapters/adapter_registry.h"
#include "adapters/builtin_adapters.h"
#include "adapters/reconnect_input.h"
#include "auth/sign_in_policies.h"

#include "test_adapter.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

class FakeAdapter final : public testing::TestAdapter {
public:
    FakeAdapter(const char* id, const char* name, QList<ConnectSpec> connectSpecs = {})
        : TestAdapter(QString::fromLatin1(id), QString::fromLatin1(name))
    {
        // specs belongs to a base class, so the initialiser list can't set it.
        specs = std::move(connectSpecs);
    }
    QMap<QString, QString> reconnectFieldSources() const override
    {
        // Maps a field's key to the name its stored answer is looked up under.
        return { { QStringLiteral("client_id"), QStringLiteral("client_id") } };
    }
};

TEST(AdapterRegistry, LookupsOrderAndDuplicates)
{
    auto b = std::make_shared<FakeAdapter>("bluesky", "Bluesky");
    auto d = std::make_shared<FakeAdapter>("devto", "dev.to");
    auto m = std::make_shared<FakeAdapter>("mastodon", "Mastodon");
    // Registered in the reverse of the sorted order, so the checks on all() can't pass on
    // insertion order.
    AdapterRegistry registry({ m, d, b });
    EXPECT_EQ(registry.byId(QStringLiteral("devto")), d);
    EXPECT_EQ(registry.byId(QStringLiteral("nope")), nullptr);
    EXPECT_EQ(registry.descriptor(QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(registry.descriptor(QStringLiteral("mastodon"))->name, QStringLiteral("Mastodon"));
    // Sorted ignoring case: "dev.to" among the capitals.
    const auto all = registry.all();
    // Stops the test here, as the indexing below would run past the end of a shorter list.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], b);
    EXPECT_EQ(all[1], d);
    EXPECT_EQ(all[2], m);
    // An unknown id gives byId and descriptor an empty result, but require throws. ADD_FAILURE is
    // needed because a call that didn't throw would otherwise pass unnoticed.
    try {
        registry.require(QStringLiteral("nope"));
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No adapter registered for platform \"nope\"");
    }
    try {
        // The new name makes no difference: the id alone decides what is a duplicate.
        registry.register_(std::make_shared<FakeAdapter>("devto", "Again"));
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Adapter \"devto\" registered twice");
    }
    // The refused adapter must leave the registry as it was.
    EXPECT_EQ(registry.all().size(), 3);
    // The lists handed out are copies.
    auto copy = registry.all();
    copy.clear();
    auto descriptors = registry.descriptors();
    descriptors[0].name = QStringLiteral("Changed");
    EXPECT_EQ(registry.all().size(), 3);
    EXPECT_EQ(registry.descriptors()[0].name, QStringLiteral("Bluesky"));
}

TEST(AdapterRegistry, ARegistryBuiltInDisplayOrderKeepsThatOrder)
{
    // How the demo workspace wraps the built-in adapters: registering in display order gives a map whose
    // order is the display order, and names that differ only in case keep their registration order.
    auto z = std::make_shared<FakeAdapter>("zeta", "zeta");
    auto a = std::make_shared<FakeAdapter>("alpha", "Alpha");
    auto a2 = std::make_shared<FakeAdapter>("alpha2", "ALPHA");
    // "ALPHA" and "Alpha" tie once case is ignored, so a2 stays ahead of a, while z moves from
    // first to last. Breaking the tie by id would put a first and fail.
    AdapterRegistry first({ z, a2, a });
    const auto order = first.all();
    EXPECT_EQ(order, (QList<std::shared_ptr<PlatformAdapter>> { a2, a, z }));
    AdapterRegistry second(order);
    EXPECT_EQ(second.all(), order);
}

TEST(BuiltinAdapters, RegisterWithoutClashes)
{
    const auto adapters = builtinAdapters();
    const auto registry = builtinRegistry();
    EXPECT_EQ(registry->all().size(), adapters.size());
    for (const auto& adapter : adapters)
        EXPECT_NE(registry->byId(adapter->id()), nullptr) << adapter->id().toStdString();
}

TEST(PlatformAdapter, BaseBehaviour)
{
    ConnectSpec browser;
    browser.tier = PlatformTier::byokApi;
    browser.usesBrowser = true;
    browser.fields = { ConnectField { QStringLiteral("instance"), QStringLiteral("Server"), FieldKind::url, true },
        ConnectField { QStringLiteral("client_id"), QStringLiteral("Client id"), FieldKind::text, true } };
    ConnectSpec token;
    token.tier = PlatformTier::openApi;
    // The token spec comes first and sets no browser use. Neither spec has the webSession tier,
    // and specFor then answers with this first one.
    FakeAdapter adapter("mastodon", "Mastodon", { token, browser });
    ConnectedAccount a;
    a.tier = PlatformTier::byokApi;
    a.config = { { "instance", "https://example.social" } };
    EXPECT_EQ(adapter.signInPolicyFor(a), SignInPolicies::none());
    // True although the policy is none and the read below yields nothing: being able to read
    // doesn't promise a result.
    EXPECT_TRUE(adapter.canReadSignIn(a));
    AdapterContext context(nullptr, nullptr);
    EXPECT_EQ(testing::waitForTask(adapter.readSignIn(a, {}, context)), std::nullopt);
    EXPECT_EQ(adapter.specFor(PlatformTier::webSession)->tier, PlatformTier::openApi);
    const QUrl redirect(QStringLiteral("http://127.0.0.1:8123/callback"));
    EXPECT_EQ(adapter.reconnectInput(a, {}, redirect), std::nullopt); // no client id stored
    // instance comes from the account's config and client_id from the secrets. The size of 2 shows
    // that the redirect address isn't added to the input.
    const auto input = adapter.reconnectInput(a, { { QStringLiteral("client_id"), QStringLiteral("abc") } }, redirect);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->value(QStringLiteral("instance")), QStringLiteral("https://example.social"));
    EXPECT_EQ(input->value(QStringLiteral("client_id")), QStringLiteral("abc"));
    EXPECT_EQ(input->size(), 2);
    // The client id is still passed in, so the empty result comes from the tier alone.
    a.tier = PlatformTier::openApi; // a tier without browser sign-in
    EXPECT_EQ(
        adapter.reconnectInput(a, { { QStringLiteral("client_id"), QStringLiteral("abc") } }, redirect), std::nullopt);
    a.tier = PlatformTier::handoff;
    EXPECT_EQ(adapter.reconnectInput(a, {}, redirect), std::nullopt);
}

TEST(BrowserReconnectInput, RebuildsOnlyWhatMayBeRefilled)
{
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.usesBrowser = true;
    ConnectField instance { QStringLiteral("instance"), QStringLiteral("Server"), FieldKind::url, true };
    ConnectField clientId { QStringLiteral("clientId"), QStringLiteral("Client"), FieldKind::text, true };
    ConnectField redirect { QStringLiteral("redirectUri"), QStringLiteral("Redirect"), FieldKind::url, false };
    ConnectField port { QStringLiteral("port"), QStringLiteral("Port"), FieldKind::number, false };
    ConnectField flag { QStringLiteral("nsfw"), QStringLiteral("Sensitive"), FieldKind::boolean, false };
    // Required and present in the config, yet missing from the expected input: a password is left
    // out without making the whole result empty.
    ConnectField token { QStringLiteral("accessToken"), QStringLiteral("Token"), FieldKind::password, true };
    ConnectField plan { QStringLiteral("plan"), QStringLiteral("Plan"), FieldKind::select, false };
    plan.choices = QStringList { QStringLiteral("free"), QStringLiteral("pro") };
    spec.fields = { instance, clientId, redirect, port, flag, token, plan };
    ConnectedAccount a;
    a.tier = PlatformTier::openApi;
    // Blanks around the instance are trimmed, and client_id is found for the field clientId
    // without a source map. "gold" isn't a choice of the optional plan, so that field is dropped.
    a.config = { { "instance", " https://example.social " }, { "client_id", "from-config" },
        { "redirectUri", "https://me.example/cb" }, { "port", 8080 }, { "nsfw", false }, { "accessToken", "never" },
        { "plan", "gold" }, { "authMethod", "miauth" } };
    // Also matches clientId, but the config's value wins.
    const SecretMap secrets { { QStringLiteral("client-id"), QStringLiteral("from-secret") } };
    const auto input = browserReconnectInput({ spec }, a, secrets, {});
    ASSERT_TRUE(input);
    // Comparing the whole map also proves that accessToken, plan and authMethod stay out.
    EXPECT_EQ(*input,
        (ConnectInput { { QStringLiteral("instance"), QStringLiteral("https://example.social") },
            { QStringLiteral("clientId"), QStringLiteral("from-config") },
            { QStringLiteral("redirectUri"), QStringLiteral("https://me.example/cb") },
            { QStringLiteral("port"), QStringLiteral("8080") }, { QStringLiteral("nsfw"), QStringLiteral("false") } }));
    // A loopback redirect is chosen afresh, never refilled.
    a.config["redirectUri"] = "http://127.0.0.1:9000/cb";
    EXPECT_FALSE(browserReconnectInput({ spec }, a, secrets, {})->contains(QStringLiteral("redirectUri")));
    // Connected without a browser sign-in: the form is needed.
    a.config["authMode"] = "pasted";
    EXPECT_EQ(browserReconnectInput({ spec }, a, secrets, {}), std::nullopt);
    // Has to go before the next checks, or it alone would make their results empty.
    a.config.erase("authMode");
    // A required select whose stored answer is no longer a choice needs the form.
    spec.fields[6].required = true;
    // Index 6 is plan, whose stored "gold" is neither free nor pro.
    EXPECT_EQ(browserReconnectInput({ spec }, a, secrets, {}), std::nullopt);
    spec.fields[6].required = false;
    // A named field source reads config first, then the secrets; a blank answer counts as missing.
    a.config["client_id"] = "  ";
    // The config has no app_key, so the lookup moves on to the secrets and finds "k".
    const auto sourced = browserReconnectInput({ spec }, a, { { QStringLiteral("app_key"), QStringLiteral("k") } },
        { { QStringLiteral("clientId"), QStringLiteral("app_key") } });
    EXPECT_EQ(sourced->value(QStringLiteral("clientId")), QStringLiteral("k"));
    // Without secrets or a source map, only the blank client_id is left for a required field, so
    // there is no input at all.
    EXPECT_EQ(browserReconnectInput({ spec }, a, {}, {}), std::nullopt);
}

} // namespace
} // namespace pelmora
