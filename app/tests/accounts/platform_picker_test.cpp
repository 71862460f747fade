// The platform picker: its filters, the search, the fixed groups, the empty states and the cards.
#include "ui/accounts/platform_picker.h"

#include "adapters/adapter_registry.h"
#include "adapters/builtin_adapters.h"

#include "model_roles.h"
#include "test_adapter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The registry and the accounts a test lists from; the accounts may change between refreshes.
class ListedCatalogue final : public PlatformCatalogue {
public:
    ListedCatalogue(std::shared_ptr<AdapterRegistry> registry, const QList<ConnectedAccount>& accounts)
        : m_registry(std::move(registry))
        , m_accounts(accounts)
    { }
    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }
    QList<ConnectedAccount> accounts() const override { return m_accounts; }

private:
    std::shared_ptr<AdapterRegistry> m_registry;
    const QList<ConnectedAccount>& m_accounts;
};

struct PickerNetwork {
    const char* id;
    const char* name;
    PlatformTiers tiers;
    bool personal = false;
    bool art = false;
};

std::shared_ptr<AdapterRegistry> pickerRegistry()
{
    const PickerNetwork networks[] = {
        { "mastodon", "Mastodon", { PlatformTier::openApi }, true },
        { "x", "X", { PlatformTier::byokApi, PlatformTier::handoff }, true },
        { "instagram", "Instagram", { PlatformTier::handoff }, true },
        { "youtube", "YouTube videos", { PlatformTier::byokApi } },
        { "youtube_posts", "YouTube Posts", { PlatformTier::handoff } },
        { "google_business", "Google Business Profile", { PlatformTier::handoff } },
        { "tumblr", "Tumblr", { PlatformTier::byokApi }, false, true },
        { "deviantart", "DeviantArt", { PlatformTier::byokApi, PlatformTier::handoff }, false, true },
        { "pocket_network", "Pocket Network", { PlatformTier::webSession }, true },
    };
    auto registry = std::make_shared<AdapterRegistry>();
    for (const PickerNetwork& n : networks) {
        auto adapter = std::make_shared<testing::TestAdapter>(QString::fromLatin1(n.id), QString::fromLatin1(n.name));
        adapter->desc.tiers = n.tiers;
        adapter->desc.personalAccounts = n.personal;
        adapter->desc.accountHelp = QStringLiteral("Any account");
        adapter->desc.homepage = QStringLiteral("https://example.com/") + QString::fromLatin1(n.id);
        if (n.art)
            adapter->desc.categories.insert(PlatformCategory::art);
        registry->register_(adapter);
    }
    return registry;
}

ConnectedAccount pickerAccount(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.displayName = id;
    return account;
}

QStringList idsOf(const QList<PlatformGroup>& groups)
{
    QStringList ids;
    for (const PlatformGroup& group : groups) {
        for (const PlatformDescriptor& d : group.networks) {
            if (!ids.contains(d.id))
                ids.append(d.id);
        }
    }
    ids.sort();
    return ids;
}

TEST(PlatformPicker, EachFilterKeepsItsNetworks)
{
    const auto registry = pickerRegistry();
    const AccountCounts counts = accountCountsOf({ pickerAccount(QStringLiteral("a1"), QStringLiteral("mastodon")),
        pickerAccount(QStringLiteral("a2"), QStringLiteral("mastodon")),
        pickerAccount(QStringLiteral("a3"), QStringLiteral("youtube")) });
    struct Case {
        PlatformFilter filter;
        QStringList ids;
    };
    const Case cases[] = {
        { PlatformFilter::notAdded,
            { QStringLiteral("deviantart"), QStringLiteral("google_business"), QStringLiteral("instagram"),
                QStringLiteral("pocket_network"), QStringLiteral("tumblr"), QStringLiteral("x"),
                QStringLiteral("youtube_posts") } },
        { PlatformFilter::added, { QStringLiteral("mastodon"), QStringLiteral("youtube") } },
        // Instagram's flag is set, but it only hands off.
        { PlatformFilter::personal,
            { QStringLiteral("mastodon"), QStringLiteral("pocket_network"), QStringLiteral("x") } },
        { PlatformFilter::noKeys, { QStringLiteral("mastodon") } },
        { PlatformFilter::automatic,
            { QStringLiteral("deviantart"), QStringLiteral("mastodon"), QStringLiteral("tumblr"), QStringLiteral("x"),
                QStringLiteral("youtube") } },
        { PlatformFilter::art, { QStringLiteral("deviantart"), QStringLiteral("tumblr") } },
        { PlatformFilter::all,
            { QStringLiteral("deviantart"), QStringLiteral("google_business"), QStringLiteral("instagram"),
                QStringLiteral("mastodon"), QStringLiteral("pocket_network"), QStringLiteral("tumblr"),
                QStringLiteral("x"), QStringLiteral("youtube"), QStringLiteral("youtube_posts") } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(visiblePlatformGroups(*registry, {}, c.filter, counts)), c.ids)
            << PlatformFilterText::label(c.filter).toStdString();
        EXPECT_FALSE(PlatformFilterText::description(c.filter).isEmpty());
    }
}

TEST(PlatformPicker, SearchMatchesTheNameInAnyCaseAndTheId)
{
    const auto registry = pickerRegistry();
    struct Case {
        QString search;
        QStringList ids;
    };
    const Case cases[] = {
        { QStringLiteral("tube"), { QStringLiteral("youtube"), QStringLiteral("youtube_posts") } },
        { QStringLiteral("google_business"), { QStringLiteral("google_business") } },
        { QStringLiteral("  GOOGLE "), { QStringLiteral("google_business") } },
        { QStringLiteral("pocket_"), { QStringLiteral("pocket_network") } },
        { QStringLiteral("Posts"), { QStringLiteral("youtube_posts") } },
        { QStringLiteral("nothing like it"), {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(visiblePlatformGroups(*registry, c.search, PlatformFilter::all, {})), c.ids)
            << c.search.toStdString();
    EXPECT_EQ(idsOf(visiblePlatformGroups(*registry, {}, PlatformFilter::all, {})).size(), 9);
}

TEST(PlatformPicker, NetworksSortIntoTheFixedGroupsWithOtherLast)
{
    const auto registry = pickerRegistry();
    QStringList names;
    QStringList art;
    QStringList other;
    for (const PlatformGroup& group : visiblePlatformGroups(*registry, {}, PlatformFilter::all, {})) {
        names.append(group.name);
        for (const PlatformDescriptor& d : group.networks) {
            if (group.name == QStringLiteral("Art and portfolios"))
                art.append(d.id);
            if (group.name == QStringLiteral("Other"))
                other.append(d.id);
        }
    }
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Open networks"), QStringLiteral("Big platforms"),
            QStringLiteral("Photo & video"), QStringLiteral("Video sites"), QStringLiteral("Art and portfolios"),
            QStringLiteral("Business"), QStringLiteral("Other") }));
    // Registry order (by name), and an art network listed in a fixed row shows in both.
    EXPECT_EQ(art, (QStringList { QStringLiteral("deviantart"), QStringLiteral("tumblr") }));
    EXPECT_EQ(other, (QStringList { QStringLiteral("pocket_network") }));
    const QList<PlatformGroup> all = platformGroups(*registry);
    EXPECT_EQ(all.size(), 9) << "every group, empty ones too";
}

TEST(PlatformPicker, TheEmptyStateSaysWhyNothingShows)
{
    struct Case {
        PlatformFilter filter;
        QString search;
        bool anyAccount;
        QString title;
    };
    const Case cases[] = {
        { PlatformFilter::notAdded, {}, true, QStringLiteral("Every platform is added") },
        { PlatformFilter::notAdded, QStringLiteral("  "), true, QStringLiteral("Every platform is added") },
        { PlatformFilter::notAdded, QStringLiteral("q"), true, QStringLiteral("No platform matches") },
        { PlatformFilter::added, {}, false, QStringLiteral("No platforms added yet") },
        { PlatformFilter::added, QStringLiteral("q"), false, QStringLiteral("No platforms added yet") },
        { PlatformFilter::added, {}, true, QStringLiteral("No platform matches") },
        { PlatformFilter::art, {}, false, QStringLiteral("No platform matches") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platformPickerEmpty(c.filter, c.search, c.anyAccount).title, c.title)
            << static_cast<int>(c.filter) << " '" << c.search.toStdString() << "'";
    EXPECT_EQ(platformPickerEmpty(PlatformFilter::notAdded, {}, true).body,
        QStringLiteral("Pick Added to add another account on one of them."));
}

TEST(PlatformPicker, CardsCountAccountsAndListTiersInOrder)
{
    const auto registry = pickerRegistry();
    const AccountCounts counts = accountCountsOf({ pickerAccount(QStringLiteral("a1"), QStringLiteral("x")),
        pickerAccount(QStringLiteral("a2"), QStringLiteral("x")),
        pickerAccount(QStringLiteral("a3"), QStringLiteral("mastodon")) });
    struct Case {
        const char* id;
        QString words;
        QStringList tiers;
    };
    const Case cases[] = {
        { "x", QStringLiteral("2 accounts"), { QStringLiteral("byokApi"), QStringLiteral("handoff") } },
        { "mastodon", QStringLiteral("1 account"), { QStringLiteral("openApi") } },
        { "deviantart", QString(), { QStringLiteral("byokApi"), QStringLiteral("handoff") } },
    };
    for (const Case& c : cases) {
        const PlatformCardView card = platformCardView(*registry->descriptor(QString::fromLatin1(c.id)), counts);
        EXPECT_EQ(card.accountWords, c.words) << c.id;
        EXPECT_EQ(card.tiers, c.tiers) << c.id;
    }
}

TEST(PlatformPicker, OpensOnAllWithoutAccountsAndOnNotAddedWithThem)
{
    const auto registry = pickerRegistry();
    QList<ConnectedAccount> accounts;
    const ListedCatalogue catalogue(registry, accounts);
    PlatformPickerState picker(catalogue);
    QAbstractItemModelTester groupTester(picker.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester chipTester(picker.chips(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(picker.filter(), PlatformFilter::all);
    EXPECT_EQ(picker.searchHint(), QStringLiteral("Search 9 platforms"));
    EXPECT_TRUE(picker.chips()->index(6, 0).data(testing::roleOf<FilterChipModel>("selected")).toBool());

    accounts = { pickerAccount(QStringLiteral("a1"), QStringLiteral("mastodon")) };
    picker.refresh();
    EXPECT_EQ(picker.filter(), PlatformFilter::notAdded);
    EXPECT_EQ(picker.groupModel()->rowOf(QStringLiteral("Open networks")), -1) << "Mastodon is added";
    EXPECT_TRUE(picker.chips()->index(0, 0).data(testing::roleOf<FilterChipModel>("selected")).toBool());

    // A chosen filter stays, whatever the accounts do.
    picker.chooseFilter(static_cast<int>(PlatformFilter::added));
    accounts.clear();
    picker.refresh();
    EXPECT_EQ(picker.filter(), PlatformFilter::added);
    EXPECT_TRUE(picker.empty());
    EXPECT_EQ(picker.emptyTitle(), QStringLiteral("No platforms added yet"));
    picker.chooseFilter(99);
    EXPECT_EQ(picker.filter(), PlatformFilter::added);
}

TEST(PlatformPicker, NoChipLeadsToAnEmptyListOfThisBuildsNetworks)
{
    // This build has art networks (Pixelfed and the upload-page sites): the chip is offered and leads to them.
    const std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    const QList<PlatformFilter> offered = offeredPlatformFilters(*registry);
    EXPECT_TRUE(offered.contains(PlatformFilter::art));
    const QList<ConnectedAccount> accounts = { pickerAccount(QStringLiteral("a1"), QStringLiteral("mastodon")) };
    const ListedCatalogue catalogue(registry, accounts);
    PlatformPickerState picker(catalogue);
    QAbstractItemModelTester chipTester(picker.chips(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(picker.chips()->rowCount(), offered.size());
    for (int row = 0; row < picker.chips()->rowCount(); ++row) {
        const int filter = picker.chips()->index(row, 0).data(testing::roleOf<FilterChipModel>("filter")).toInt();
        picker.chooseFilter(filter);
        EXPECT_FALSE(picker.empty())
            << picker.chips()->index(row, 0).data(testing::roleOf<FilterChipModel>("label")).toString().toStdString();
    }
    picker.chooseFilter(static_cast<int>(PlatformFilter::all));
    picker.chooseFilter(static_cast<int>(PlatformFilter::art));
    EXPECT_EQ(picker.filter(), PlatformFilter::art);
    QStringList art;
    for (const PlatformGroup& group : visiblePlatformGroups(*registry, {}, PlatformFilter::all, {})) {
        if (group.name == QStringLiteral("Art and portfolios"))
            for (const PlatformDescriptor& d : group.networks)
                art.append(d.id);
    }
    art.sort();
    EXPECT_EQ(art,
        (QStringList { QStringLiteral("artfol"), QStringLiteral("artstation"), QStringLiteral("behance"),
            QStringLiteral("cara"), QStringLiteral("deviantart"), QStringLiteral("dribbble"),
            QStringLiteral("fivehundredpx"), QStringLiteral("flickr"), QStringLiteral("furaffinity"),
            QStringLiteral("inkbunny"), QStringLiteral("itaku"), QStringLiteral("kofi"), QStringLiteral("newgrounds"),
            QStringLiteral("pixelfed"), QStringLiteral("pixiv"), QStringLiteral("weasyl") }));
    // With an art site the chip is there.
    EXPECT_TRUE(offeredPlatformFilters(*pickerRegistry()).contains(PlatformFilter::art));
}

TEST(PlatformPicker, CountsFollowTheAccountsAndTheEmptyMessageFollowsTheSearch)
{
    const auto registry = pickerRegistry();
    QList<ConnectedAccount> accounts;
    for (const PlatformDescriptor& d : registry->descriptors())
        accounts.append(pickerAccount(QStringLiteral("acct-") + d.id, d.id));
    const ListedCatalogue catalogue(registry, accounts);
    PlatformPickerState picker(catalogue);
    QAbstractItemModelTester groupTester(picker.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(picker.filter(), PlatformFilter::notAdded);
    EXPECT_TRUE(picker.empty());
    EXPECT_EQ(picker.emptyTitle(), QStringLiteral("Every platform is added"));
    picker.setSearch(QStringLiteral("x"));
    EXPECT_EQ(picker.emptyTitle(), QStringLiteral("No platform matches"));

    picker.setSearch({});
    picker.chooseFilter(static_cast<int>(PlatformFilter::added));
    ASSERT_FALSE(picker.empty());
    PlatformCardModel* big = picker.groupModel()->cardsOf(QStringLiteral("Big platforms"));
    ASSERT_NE(big, nullptr);
    QAbstractItemModelTester cardTester(big, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int row = big->rowOf(QStringLiteral("x"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(big->index(row, 0).data(testing::roleOf<PlatformCardModel>("accountWords")).toString(),
        QStringLiteral("1 account"));

    QSignalSpy changedRows(big, &QAbstractItemModel::dataChanged);
    accounts.append(pickerAccount(QStringLiteral("second"), QStringLiteral("x")));
    picker.refresh();
    EXPECT_EQ(changedRows.count(), 1) << "one card changed in place";
    EXPECT_EQ(big->index(big->rowOf(QStringLiteral("x")), 0)
                  .data(testing::roleOf<PlatformCardModel>("accountWords"))
                  .toString(),
        QStringLiteral("2 accounts"));
}

} // namespace
} // namespace pelmora
