// The accounts page: its subtitle, its sections by tier and which body it shows.
#include "ui/accounts/accounts_screen.h"

#include "adapters/builtin_adapters.h"
#include "adapters/connect_spec.h"
#include "fake_account_operations.h"
#include "route_log.h"
#include "state/account_store.h"
#include "state/accounts/tier_texts.h"
#include "storage/account_repository.h"

#include "model_roles.h"
#include "state_fakes.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace {

using testing::checkModel;
using testing::makeAccount;

QStringList pageStrings(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

ConnectedAccount tiered(const QString& id, PlatformTier tier, bool enabled = true)
{
    ConnectedAccount account = makeAccount(id);
    account.tier = tier;
    account.enabled = enabled;
    return account;
}

// Each letter is one account: o openApi, b byokApi, w webSession, h handoff; upper case is disabled.
QList<ConnectedAccount> accountsOf(const QString& letters)
{
    QList<ConnectedAccount> accounts;
    int n = 0;
    for (const QChar c : letters) {
        const QChar lower = c.toLower();
        const PlatformTier tier = lower == u'o' ? PlatformTier::openApi
            : lower == u'b'                     ? PlatformTier::byokApi
            : lower == u'w'                     ? PlatformTier::webSession
                                                : PlatformTier::handoff;
        accounts.append(tiered(QStringLiteral("%1%2").arg(lower).arg(++n), tier, !c.isUpper()));
    }
    return accounts;
}

struct SubtitleCase {
    const char* letters;
    const char* subtitle;
};

TEST(AccountsPage, SubtitleCountsAllAccountsAndTheAutomaticOnes)
{
    const SubtitleCase cases[] = {
        { "", "Connect the places you post to." },
        { "ooh", "3 connected · 2 post automatically" },
        // A disabled API account still posts automatically once switched on.
        { "Bh", "2 connected · 1 post automatically" },
        { "hh", "2 connected · 0 post automatically" },
        { "owbH", "4 connected · 3 post automatically" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountsSubtitle(accountsOf(QString::fromLatin1(c.letters))), QString::fromUtf8(c.subtitle))
            << c.letters;
}

struct SectionCase {
    const char* letters;
    std::vector<const char*> tiers;
    std::vector<const char*> order;
};

QStringList pageStrings(const std::vector<const char*>& texts)
{
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

TEST(AccountsPage, SectionsFollowTheTierOrderAndKeepListOrderWithin)
{
    const SectionCase cases[] = {
        { "bbb", { "byokApi" }, { "b1", "b2", "b3" } },
        { "hwbo", { "openApi", "byokApi", "webSession", "handoff" }, { "o4", "b3", "w2", "h1" } },
        // The web session goes between the own-keys accounts and the hand-offs.
        { "whbwb", { "byokApi", "webSession", "handoff" }, { "b3", "b5", "w1", "w4", "h2" } },
        { "", {}, {} },
    };
    for (const auto& c : cases) {
        const QList<ConnectedAccount> accounts = accountsOf(QString::fromLatin1(c.letters));
        AccountSectionsModel model;
        auto tester = checkModel(&model);
        model.take(accounts);
        EXPECT_EQ(testing::column(model, testing::roleOf<AccountSectionsModel>("tier")), pageStrings(c.tiers))
            << c.letters;
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r) {
            auto* ofTier = qobject_cast<TierAccountsModel*>(
                model.data(model.index(r), testing::roleOf<AccountSectionsModel>("accounts")).value<QObject*>());
            ASSERT_NE(ofTier, nullptr);
            shown += testing::column(*ofTier, TierAccountsModel::AccountIdRole);
        }
        EXPECT_EQ(shown, pageStrings(c.order)) << c.letters;
        QStringList byTier;
        for (const auto& a : accountsByTier(accounts))
            byTier.append(a.id);
        EXPECT_EQ(byTier, pageStrings(c.order)) << c.letters;
    }
}

TEST(AccountsPage, SectionTitlesAndDescriptions)
{
    EXPECT_EQ(accountSectionTitle(PlatformTier::openApi), QStringLiteral("Posts automatically"));
    EXPECT_EQ(accountSectionTitle(PlatformTier::webSession), QStringLiteral("Web session (experimental)"));
    EXPECT_EQ(accountSectionTitle(PlatformTier::handoff), QStringLiteral("Hand-off (you click Post)"));
    EXPECT_EQ(accountSectionDescription(PlatformTier::byokApi),
        QStringLiteral("Official APIs through a developer app you created. Quotas shown below each account."));
}

// The hand-off sheet copies the text and opens the network only when the person presses its buttons: the
// hand-off tier's words promise no more.
TEST(AccountsPage, TheHandoffTierSaysThePersonPressesTheButtons)
{
    EXPECT_EQ(accountSectionDescription(PlatformTier::handoff),
        QStringLiteral("PELMORA prepares the post and gives you a button that opens the app; works with any personal "
                       "account."));
    EXPECT_EQ(tierDescription(PlatformTier::handoff),
        QStringLiteral("PELMORA prepares the post and gives you buttons to copy the text and open the app or "
                       "website. You click Post. Works with any account."));
}

// The open networks' section stands over networks whose sign-in asks for a key or password of the person's
// own (a Nostr key, a Bluesky app password): it promises no developer keys, not no keys at all.
TEST(AccountsPage, TheOpenSectionPromisesOnlyWhatItsNetworksKeep)
{
    QStringList askingForASecret;
    for (const auto& adapter : builtinAdapters()) {
        const auto spec = adapter->specFor(PlatformTier::openApi);
        if (!spec)
            continue;
        for (const ConnectField& field : spec->fields) {
            if (field.secret || field.kind == FieldKind::password) {
                askingForASecret.append(adapter->descriptor().id);
                break;
            }
        }
    }
    ASSERT_TRUE(askingForASecret.contains(QStringLiteral("nostr")));
    EXPECT_EQ(accountSectionTitle(PlatformTier::openApi), QStringLiteral("Posts automatically"));
    EXPECT_EQ(accountSectionDescription(PlatformTier::openApi),
        QStringLiteral("Open networks: no developer keys, no fees, no review."));
}

TEST(AccountsPage, AChangeKeepsTheSectionsAndCardsItCanKeep)
{
    AccountSectionsModel model;
    auto tester = checkModel(&model);
    model.take(accountsOf(QStringLiteral("ob")));
    TierAccountsModel* open = model.accountsOf(PlatformTier::openApi);
    auto openTester = checkModel(open);
    int resets = 0;
    int removed = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(open, &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Another open account joins: the open section stays, the own-keys section goes.
    QList<ConnectedAccount> next = accountsOf(QStringLiteral("o"));
    next.append(tiered(QStringLiteral("o9"), PlatformTier::openApi));
    model.take(next);
    EXPECT_EQ(testing::column(model, testing::roleOf<AccountSectionsModel>("tier")),
        QStringList { QStringLiteral("openApi") });
    EXPECT_EQ(model.accountsOf(PlatformTier::openApi), open);
    EXPECT_EQ(testing::column(*open, TierAccountsModel::AccountIdRole), pageStrings({ "o1", "o9" }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 1);
}

struct BodyCase {
    bool loading;
    const char* letters;
    bool demo;
    const char* body;
    bool demoOffered;
    bool hasAccounts;
};

TEST(AccountsPage, LoadingWelcomeAndSections)
{
    const BodyCase cases[] = {
        { true, "", false, "progress", true, false },
        { false, "", false, "welcome", true, false },
        // In the demo workspace the welcome block does not offer it again.
        { false, "", true, "welcome", false, false },
        // Accounts already listed show while a reload runs.
        { true, "o", false, "sections", true, true },
        { false, "oh", true, "sections", false, true },
    };
    for (const auto& c : cases) {
        // A list that has not arrived is no store yet; one that is reloading still shows its accounts.
        const bool arrived = !c.loading || c.letters[0] != '\0';
        auto repository = std::make_shared<InMemoryAccountRepository>();
        for (const ConnectedAccount& account : accountsOf(QString::fromLatin1(c.letters)))
            testing::waitForTask(repository->upsert(account));
        AccountStore store(repository);
        if (arrived) {
            ASSERT_TRUE(testing::waitUntil([&store] { return store.loaded(); }));
        }
        const auto operations = testing::FakeAccountOperations::make();
        operations->isDemo = c.demo;
        testing::RouteLog routes;
        const QStringList& went = routes.went;
        AccountsScreenController screen;
        if (arrived)
            screen.setAccounts(&store);
        screen.setOperations(operations.get());
        screen.setRouter(&routes.router);
        QList<bool> switched;
        QObject::connect(&screen, &AccountsScreenController::demoAsked, [&switched] { switched.append(true); });
        EXPECT_EQ(screen.body(), QString::fromLatin1(c.body)) << c.letters << c.loading;
        EXPECT_EQ(screen.demoOffered(), c.demoOffered) << c.letters;
        EXPECT_EQ(screen.hasAccounts(), c.hasAccounts) << c.letters;
        screen.exploreDemo();
        EXPECT_EQ(switched, c.demo ? QList<bool> {} : QList<bool> { true });
        screen.addAccount();
        screen.reviewSignIns();
        EXPECT_EQ(went, pageStrings({ "/accounts/add", "/accounts/sign-ins" }));
    }
}

TEST(AccountsPage, GivenItsStoresExploringTheDemoAsksTheApplicationForIt)
{
    // Operations of a workspace that is not the demo and has nothing to read.
    const auto operations = testing::FakeAccountOperations::make();
    AccountsScreenController screen;
    screen.setOperations(operations.get());
    int asked = 0;
    QObject::connect(&screen, &AccountsScreenController::demoAsked, [&asked] { ++asked; });
    EXPECT_TRUE(screen.demoOffered());
    EXPECT_EQ(screen.body(), QStringLiteral("progress"));
    screen.exploreDemo();
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace pelmora
