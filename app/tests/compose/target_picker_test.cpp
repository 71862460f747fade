/*
 * Checks the view data behind the account picker and the switch between ordinary posting and
 * artwork mode. A fixture fills a ComposerWorld with five accounts and builds a ComposerNotifier
 * over that world's sources. The tests change the notifier's state, directly or through
 * setArtworkMode, and then derive a view from the accounts, the state, the registry and a map of
 * reasons. A view is a value taken at one moment, so a changed selection or mode shows only in a
 * view made afterwards.
 */
#include "ui/compose/target_picker.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace target_picker_test {

using testing::composerAccount;

class TargetPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters, because the tests also reach accounts by index: 1 is the second text
        // account, 3 the art site and 4 the switched-off one.
        world.accounts = { composerAccount(QStringLiteral("t1"), QStringLiteral("text")),
            composerAccount(QStringLiteral("t2"), QStringLiteral("text")),
            composerAccount(QStringLiteral("s1"), QStringLiteral("story")),
            composerAccount(QStringLiteral("a1"), QStringLiteral("art")),
            composerAccount(QStringLiteral("off"), QStringLiteral("story"), false) };
        world.accounts[1].handle = QStringLiteral("@second");
        composer = std::make_unique<ComposerNotifier>(world.sources());
    }
    TargetPickerView view(const TextKeyedMap<QString>& reasons = {})
    {
        return targetPickerView(world.accounts, composer->state(), *world.registry, reasons);
    }
    // The result points into the view passed in. A temporary view is fine within one expression,
    // but a chip kept in a variable needs a named view that outlives it, as withReasons does
    // below.
    const TargetChipView& chip(const TargetPickerView& v, const QString& id)
    {
        for (const auto& c : v.chips) {
            if (c.accountId == id)
                return c;
        }
        throw std::runtime_error("no chip");
    }

    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
};

TEST_F(TargetPicker, ListsCountsAndWhatAllSelects)
{
    composer->selectAccounts({ QStringLiteral("t1") });
    TargetPickerView v = view();
    EXPECT_EQ(v.listedCount, 5) << "a switched-off account is listed and counted";
    EXPECT_EQ(v.selectedCount, 1);
    // Of the five listed accounts, a1 falls out as an art site and off as switched off, which
    // leaves three in account order.
    EXPECT_EQ(v.pickable, (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("s1") }))
        << "no art site, nothing switched off";
    EXPECT_TRUE(v.hasArtAccount);
    EXPECT_FALSE(chip(v, QStringLiteral("off")).enabled);
    EXPECT_EQ(chip(v, QStringLiteral("off")).tooltip, QStringLiteral("STORY is disabled in Accounts"));
    EXPECT_TRUE(chip(v, QStringLiteral("a1")).artSite);
    // Two accounts on one network add their handle, else their display name; a single account shows the network.
    EXPECT_EQ(chip(v, QStringLiteral("t2")).label, QStringLiteral("TEXT · @second"));
    EXPECT_EQ(chip(v, QStringLiteral("t1")).label, QStringLiteral("TEXT · t1"));
    EXPECT_EQ(chip(v, QStringLiteral("a1")).label, QStringLiteral("ART"));
    EXPECT_EQ(chip(v, QStringLiteral("t1")).tooltip,
        QStringLiteral(
            "TEXT · t1\nAuto: Posts automatically through the platform's open API. Nothing to pay, no review."));
    EXPECT_EQ(chip(v, QStringLiteral("a1")).tooltip.split(u'\n').last(),
        QStringLiteral("Art site: choosing it turns on Artwork"));

    // Reasons are keyed by account id. One for s1 must reach three places: the label, the
    // tooltip's end and the accessible name.
    TextKeyedMap<QString> reasons;
    reasons.insert(QStringLiteral("s1"), QStringLiteral("Needs a photo"));
    const TargetPickerView withReasons = view(reasons);
    const TargetChipView& skipped = chip(withReasons, QStringLiteral("s1"));
    EXPECT_EQ(skipped.label, QStringLiteral("STORY · s1 · Needs a photo"))
        << "the switched-off story account counts for the handle";
    EXPECT_TRUE(skipped.tooltip.endsWith(QStringLiteral("Left out by Automatic only: Needs a photo")));
    EXPECT_EQ(skipped.accessibleName, QStringLiteral("STORY s1, Needs a photo"));
}

TEST_F(TargetPicker, AnArtSiteTurnsOnArtworkWithItselfAloneAndArtworkListsOnlyArtSites)
{
    const ConnectedAccount art = world.accounts[3];
    // Same account, two results: only the second argument differs, and with it true the art site
    // toggles like an ordinary account.
    EXPECT_EQ(targetTapOf(art, false, true), TargetTap::turnOnArtwork);
    EXPECT_EQ(targetTapOf(art, true, true), TargetTap::toggle);
    EXPECT_EQ(targetTapOf(world.accounts[4], false, false), TargetTap::none);
    EXPECT_EQ(targetTapOf(world.accounts[0], false, false), TargetTap::toggle);

    composer->selectAccounts({ QStringLiteral("t1"), QStringLiteral("s1") });
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true, QStringLiteral("a1"));
    EXPECT_TRUE(composer->state().artwork.has_value());
    EXPECT_EQ(composer->state().selected, QStringList { QStringLiteral("a1") })
        << "the whole selection is replaced by the site";
    EXPECT_FALSE(composer->automaticTargets());
    const TargetPickerView v = view();
    EXPECT_EQ(v.listedCount, 1);
    EXPECT_EQ(v.pickable, QStringList { QStringLiteral("a1") });
    EXPECT_FALSE(v.chips[0].artSite) << "in artwork mode a tap simply toggles";

    // Leaving artwork mode does not bring back the earlier selection of t1 and s1: t2 is selected
    // as well.
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, false);
    EXPECT_FALSE(composer->state().artwork.has_value());
    EXPECT_EQ(
        composer->state().selected, (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("s1") }))
        << "the default targets, no art";
}

TEST_F(TargetPicker, ArtworkModeOnWithoutAnAccountTakesTheEnabledArtSitesAndAddsToTheOnesAlreadyOn)
{
    ConnectedAccount second = composerAccount(QStringLiteral("a2"), QStringLiteral("art"));
    ConnectedAccount off = composerAccount(QStringLiteral("a3"), QStringLiteral("art"), false);
    world.accounts.append(second);
    world.accounts.append(off);
    // No account is named here, so the enabled art sites a1 and a2 are taken and a3 is not.
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true);
    EXPECT_EQ(composer->state().selected, (QStringList { QStringLiteral("a1"), QStringLiteral("a2") }))
        << "switched-off art sites stay out";
    // setArtwork takes the whole details, so a copy is changed and handed back. The changed
    // maturity is the mark by which the last check tells that the details were kept.
    ArtworkDetails kept = *composer->state().artwork;
    kept.maturity = ArtworkMaturity::mature;
    composer->setArtwork(kept);
    composer->selectAccounts({ QStringLiteral("a1") });
    // With the mode already on, naming a2 adds it to a1. Coming from off, as in the test above,
    // the named site replaces the selection.
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true, QStringLiteral("a2"));
    EXPECT_EQ(composer->state().selected, (QStringList { QStringLiteral("a1"), QStringLiteral("a2") }));
    EXPECT_EQ(composer->state().artwork->maturity, ArtworkMaturity::mature) << "the details stay while it was on";
}

} // namespace target_picker_test
} // namespace pelmora
