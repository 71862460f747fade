// The platform picker: its filters, the search, the fixed groups, the empty states and the cards.
#include "ui/accounts/platform_picker.h"

#include "adapters/adapter_registry.h"

#include "test_adapter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace pelmora {
namespace {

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
        adapter->desc.accountHelp = u"Any account"_s;
        adapter->desc.homepage = u"https://example.com/"_s + QString::fromLatin1(n.id);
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
    const AccountCounts counts = accountCountsOf({ pickerAccount(u"a1"_s, u"mastodon"_s),
        pickerAccount(u"a2"_s, u"mastodon"_s), pickerAccount(u"a3"_s, u"youtube"_s) });
    struct Case {
        PlatformFilter filter;
        QStringList ids;
    };
    const Case cases[] = {
        { PlatformFilter::notAdded,
            { u"deviantart"_s, u"google_business"_s, u"instagram"_s, u"pocket_network"_s, u"tumblr"_s, u"x"_s,
                u"youtube_posts"_s } },
        { PlatformFilter::added, { u"mastodon"_s, u"youtube"_s } },
        // Instagram's flag is set, but it only hands off.
        { PlatformFilter::personal, { u"mastodon"_s, u"pocket_network"_s, u"x"_s } },
        { PlatformFilter::noKeys, { u"mastodon"_s } },
        { PlatformFilter::automatic, { u"deviantart"_s, u"mastodon"_s, u"tumblr"_s, u"x"_s, u"youtube"_s } },
        { PlatformFilter::art, { u"deviantart"_s, u"tumblr"_s } },
        { PlatformFilter::all,
            { u"deviantart"_s, u"google_business"_s, u"instagram"_s, u"mastodon"_s, u"pocket_network"_s, u"tumblr"_s,
                u"x"_s, u"youtube"_s, u"youtube_posts"_s } },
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
        { u"tube"_s, { u"youtube"_s, u"youtube_posts"_s } },
        { u"google_business"_s, { u"google_business"_s } },
        { u"  GOOGLE "_s, { u"google_business"_s } },
        { u"pocket_"_s, { u"pocket_network"_s } },
        { u"Posts"_s, { u"youtube_posts"_s } },
        { u"nothing like it"_s, {} },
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
            if (group.name == u"Art and portfolios"_s)
                art.append(d.id);
            if (group.name == u"Other"_s)
                other.append(d.id);
        }
    }
    EXPECT_EQ(names,
        (QStringList { u"Open networks"_s, u"Big platforms"_s, u"Photo & video"_s, u"Video sites"_s,
            u"Art and portfolios"_s, u"Business"_s, u"Other"_s }));
    // Registry order (by name), and an art network listed in a fixed row shows in both.
    EXPECT_EQ(art, (QStringList { u"deviantart"_s, u"tumblr"_s }));
    EXPECT_EQ(other, (QStringList { u"pocket_network"_s }));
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
        { PlatformFilter::notAdded, {}, true, u"Every platform is added"_s },
        { PlatformFilter::notAdded, u"  "_s, true, u"Every platform is added"_s },
        { PlatformFilter::notAdded, u"q"_s, true, u"No platform matches"_s },
        { PlatformFilter::added, {}, false, u"No platforms added yet"_s },
        { PlatformFilter::added, u"q"_s, false, u"No platforms added yet"_s },
        { PlatformFilter::added, {}, true, u"No platform matches"_s },
        { PlatformFilter::art, {}, false, u"No platform matches"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platformPickerEmpty(c.filter, c.search, c.anyAccount).title, c.title)
            << static_cast<int>(c.filter) << " '" << c.search.toStdString() << "'";
    EXPECT_EQ(platformPickerEmpty(PlatformFilter::notAdded, {}, true).body,
        u"Pick Added to add another account on one of them."_s);
}

TEST(PlatformPicker, CardsCountAccountsAndListTiersInOrder)
{
    const auto registry = pickerRegistry();
    const AccountCounts counts = accountCountsOf(
        { pickerAccount(u"a1"_s, u"x"_s), pickerAccount(u"a2"_s, u"x"_s), pickerAccount(u"a3"_s, u"mastodon"_s) });
    struct Case {
        const char* id;
        QString words;
        QStringList tiers;
    };
    const Case cases[] = {
        { "x", u"2 accounts"_s, { u"byokApi"_s, u"handoff"_s } },
        { "mastodon", u"1 account"_s, { u"openApi"_s } },
        { "deviantart", QString(), { u"byokApi"_s, u"handoff"_s } },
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
    PlatformPickerState picker({ [&] { return registry; }, [&] { return accounts; } });
    QAbstractItemModelTester groupTester(picker.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester chipTester(picker.chips(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(picker.filter(), PlatformFilter::all);
    EXPECT_EQ(picker.searchHint(), u"Search 9 platforms"_s);
    EXPECT_TRUE(picker.chips()->index(6, 0).data(FilterChipModel::SelectedRole).toBool());

    accounts = { pickerAccount(u"a1"_s, u"mastodon"_s) };
    picker.refresh();
    EXPECT_EQ(picker.filter(), PlatformFilter::notAdded);
    EXPECT_EQ(picker.groupModel()->rowOf(u"Open networks"_s), -1) << "Mastodon is added";
    EXPECT_TRUE(picker.chips()->index(0, 0).data(FilterChipModel::SelectedRole).toBool());

    // A chosen filter stays, whatever the accounts do.
    picker.chooseFilter(static_cast<int>(PlatformFilter::added));
    accounts.clear();
    picker.refresh();
    EXPECT_EQ(picker.filter(), PlatformFilter::added);
    EXPECT_TRUE(picker.empty());
    EXPECT_EQ(picker.emptyTitle(), u"No platforms added yet"_s);
    picker.chooseFilter(99);
    EXPECT_EQ(picker.filter(), PlatformFilter::added);
}

TEST(PlatformPicker, CountsFollowTheAccountsAndTheEmptyMessageFollowsTheSearch)
{
    const auto registry = pickerRegistry();
    QList<ConnectedAccount> accounts;
    for (const PlatformDescriptor& d : registry->descriptors())
        accounts.append(pickerAccount(u"acct-"_s + d.id, d.id));
    PlatformPickerState picker({ [&] { return registry; }, [&] { return accounts; } });
    QAbstractItemModelTester groupTester(picker.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(picker.filter(), PlatformFilter::notAdded);
    EXPECT_TRUE(picker.empty());
    EXPECT_EQ(picker.emptyTitle(), u"Every platform is added"_s);
    picker.setSearch(u"x"_s);
    EXPECT_EQ(picker.emptyTitle(), u"No platform matches"_s);

    picker.setSearch({});
    picker.chooseFilter(static_cast<int>(PlatformFilter::added));
    ASSERT_FALSE(picker.empty());
    PlatformCardModel* big = picker.groupModel()->cardsOf(u"Big platforms"_s);
    ASSERT_NE(big, nullptr);
    QAbstractItemModelTester cardTester(big, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int row = big->rowOf(u"x"_s);
    ASSERT_GE(row, 0);
    EXPECT_EQ(big->index(row, 0).data(PlatformCardModel::AccountWordsRole).toString(), u"1 account"_s);

    QSignalSpy changedRows(big, &QAbstractItemModel::dataChanged);
    accounts.append(pickerAccount(u"second"_s, u"x"_s));
    picker.refresh();
    EXPECT_EQ(changedRows.count(), 1) << "one card changed in place";
    EXPECT_EQ(big->index(big->rowOf(u"x"_s), 0).data(PlatformCardModel::AccountWordsRole).toString(), u"2 accounts"_s);
}

} // namespace
} // namespace pelmora
