// The Posting section's rows beyond plain settings: the publishing order's summary, named by the real
// adapter registry, and the chip lists of "Fill the whole frame".
#include "ui/settings/posting_rows.h"

#include "adapters/builtin_adapters.h"
#include "model/connected_account.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// Checks three helpers behind the Posting rows with tables of inputs and expected results, without
// opening a window. The accounts built here feed the publishing order's summary, which takes its
// network names from the built-in adapter registry, while the chip helpers work on plain lists of
// network ids. Ids and display names are numbered by position, so two accounts on one network stay
// distinct.
QList<ConnectedAccount> accountsOn(const QStringList& networks)
{
    QList<ConnectedAccount> accounts;
    for (qsizetype i = 0; i < networks.size(); ++i) {
        ConnectedAccount account;
        account.id = u"a"_s + QString::number(i);
        account.platformId = networks[i];
        account.displayName = u"Someone "_s + QString::number(i);
        accounts.append(account);
    }
    return accounts;
}

// The limit counts accounts, not distinct networks: six accounts over four networks give four
// names and "and 2 more", though the last two repeat networks already named. No accounts give an
// empty summary.
TEST(PostingRowsTest, TheOrderSummaryNamesTheFirstFourNetworksAndCountsTheRest)
{
    // Held for the whole test, because the summary is handed only a raw pointer to it.
    const auto registry = builtinRegistry();
    struct Case {
        QStringList networks;
        QString summary;
    };
    const QList<Case> cases = {
        { {}, {} },
        { { u"x"_s }, u"Now: 1. X (Twitter)."_s },
        // Two accounts on one network: named twice, by the network and not by the account.
        { { u"matrix"_s, u"matrix"_s }, u"Now: 1. Matrix, 2. Matrix."_s },
        { { u"misskey"_s, u"x"_s, u"matrix"_s, u"bluesky"_s },
            u"Now: 1. Misskey, 2. X (Twitter), 3. Matrix, 4. Bluesky."_s },
        { { u"misskey"_s, u"x"_s, u"matrix"_s, u"bluesky"_s, u"misskey"_s },
            u"Now: 1. Misskey, 2. X (Twitter), 3. Matrix, 4. Bluesky, and 1 more."_s },
        { { u"misskey"_s, u"x"_s, u"matrix"_s, u"bluesky"_s, u"misskey"_s, u"matrix"_s },
            u"Now: 1. Misskey, 2. X (Twitter), 3. Matrix, 4. Bluesky, and 2 more."_s },
        // A network without an adapter shows its id.
        { { u"gone-network"_s, u"x"_s }, u"Now: 1. gone-network, 2. X (Twitter)."_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(publishingOrderSummary(accountsOn(c.networks), registry.get()).toStdString(), c.summary.toStdString())
            << c.networks.join(u',').toStdString();
}

TEST(PostingRowsTest, TheFrameChipsOfferOnlyNetworksWithAnAdapter)
{
    // The list's order is part of the check. The temporary registry lives until the end of the
    // full expression, so its pointer stays valid during the call.
    EXPECT_EQ(postingChipNetworks(builtinRegistry().get()), (QStringList { u"tiktok"_s, u"instagram"_s }));
    EXPECT_TRUE(postingChipNetworks(nullptr).isEmpty());
}

// Duplicates collapse onto their first place even when another id is selected: tiktok, instagram,
// tiktok with instagram selected becomes tiktok, instagram. A newly selected id goes to the end,
// and clearing an id that is absent changes nothing.
TEST(PostingRowsTest, SelectingAChipCollapsesDuplicatesAndClearingRemovesEveryCopyOfItsIdOnly)
{
    struct Case {
        QStringList list;
        QString id;
        bool selected;
        QStringList after;
    };
    const QList<Case> cases = {
        { {}, u"tiktok"_s, true, { u"tiktok"_s } },
        { { u"instagram"_s }, u"tiktok"_s, true, { u"instagram"_s, u"tiktok"_s } },
        { { u"tiktok"_s, u"instagram"_s, u"tiktok"_s }, u"instagram"_s, true, { u"tiktok"_s, u"instagram"_s } },
        { { u"tiktok"_s, u"instagram"_s, u"tiktok"_s }, u"tiktok"_s, false, { u"instagram"_s } },
        { { u"instagram"_s, u"tiktok"_s, u"instagram"_s }, u"tiktok"_s, false, { u"instagram"_s } },
        { { u"instagram"_s }, u"tiktok"_s, false, { u"instagram"_s } },
        { { u"tiktok"_s }, u"tiktok"_s, true, { u"tiktok"_s } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chipListAfter(c.list, c.id, c.selected), c.after)
            << c.list.join(u',').toStdString() << " " << c.id.toStdString() << " " << c.selected;
}

} // namespace
} // namespace pelmora
