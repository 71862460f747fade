#include "ui/compose/target_picker.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace target_picker_test {

using namespace Qt::Literals::StringLiterals;
using testing::composerAccount;

class TargetPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.accounts = {composerAccount(u"t1"_s, u"text"_s), composerAccount(u"t2"_s, u"text"_s),
            composerAccount(u"s1"_s, u"story"_s), composerAccount(u"a1"_s, u"art"_s),
            composerAccount(u"off"_s, u"story"_s, false)};
        world.accounts[1].handle = u"@second"_s;
        composer = std::make_unique<ComposerNotifier>(world.sources());
    }
    TargetPickerView view(const TextKeyedMap<QString>& reasons = {})
    {
        return targetPickerView(world.accounts, composer->state(), *world.registry, reasons);
    }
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
    composer->selectAccounts({u"t1"_s});
    TargetPickerView v = view();
    EXPECT_EQ(v.listedCount, 5) << "a switched-off account is listed and counted";
    EXPECT_EQ(v.selectedCount, 1);
    EXPECT_EQ(v.pickable, (QStringList {u"t1"_s, u"t2"_s, u"s1"_s})) << "no art site, nothing switched off";
    EXPECT_TRUE(v.hasArtAccount);
    EXPECT_FALSE(chip(v, u"off"_s).enabled);
    EXPECT_EQ(chip(v, u"off"_s).tooltip, u"STORY is disabled in Accounts"_s);
    EXPECT_TRUE(chip(v, u"a1"_s).artSite);
    // Two accounts on one network add their handle, else their display name; a single account shows the network.
    EXPECT_EQ(chip(v, u"t2"_s).label, u"TEXT · @second"_s);
    EXPECT_EQ(chip(v, u"t1"_s).label, u"TEXT · t1"_s);
    EXPECT_EQ(chip(v, u"a1"_s).label, u"ART"_s);
    EXPECT_EQ(chip(v, u"t1"_s).tooltip,
        u"TEXT · t1\nAuto: Posts automatically through the platform's open API. Nothing to pay, no review."_s);
    EXPECT_EQ(chip(v, u"a1"_s).tooltip.split(u'\n').last(), u"Art site: choosing it turns on Artwork"_s);

    TextKeyedMap<QString> reasons;
    reasons.insert(u"s1"_s, u"Needs a photo"_s);
    const TargetPickerView withReasons = view(reasons);
    const TargetChipView& skipped = chip(withReasons, u"s1"_s);
    EXPECT_EQ(skipped.label, u"STORY · s1 · Needs a photo"_s) << "the switched-off story account counts for the handle";
    EXPECT_TRUE(skipped.tooltip.endsWith(u"Left out by Automatic only: Needs a photo"_s));
    EXPECT_EQ(skipped.accessibleName, u"STORY s1, Needs a photo"_s);
}

TEST_F(TargetPicker, AnArtSiteTurnsOnArtworkWithItselfAloneAndArtworkListsOnlyArtSites)
{
    const ConnectedAccount art = world.accounts[3];
    EXPECT_EQ(targetTapOf(art, false, true), TargetTap::turnOnArtwork);
    EXPECT_EQ(targetTapOf(art, true, true), TargetTap::toggle);
    EXPECT_EQ(targetTapOf(world.accounts[4], false, false), TargetTap::none);
    EXPECT_EQ(targetTapOf(world.accounts[0], false, false), TargetTap::toggle);

    composer->selectAccounts({u"t1"_s, u"s1"_s});
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true, u"a1"_s);
    EXPECT_TRUE(composer->state().artwork.has_value());
    EXPECT_EQ(composer->state().selected, QStringList {u"a1"_s}) << "the whole selection is replaced by the site";
    EXPECT_FALSE(composer->automaticTargets());
    const TargetPickerView v = view();
    EXPECT_EQ(v.listedCount, 1);
    EXPECT_EQ(v.pickable, QStringList {u"a1"_s});
    EXPECT_FALSE(v.chips[0].artSite) << "in artwork mode a tap simply toggles";

    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, false);
    EXPECT_FALSE(composer->state().artwork.has_value());
    EXPECT_EQ(composer->state().selected, (QStringList {u"t1"_s, u"t2"_s, u"s1"_s})) << "the default targets, no art";
}

TEST_F(TargetPicker, ArtworkModeOnWithoutAnAccountTakesTheEnabledArtSitesAndAddsToTheOnesAlreadyOn)
{
    ConnectedAccount second = composerAccount(u"a2"_s, u"art"_s);
    ConnectedAccount off = composerAccount(u"a3"_s, u"art"_s, false);
    world.accounts.append(second);
    world.accounts.append(off);
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true);
    EXPECT_EQ(composer->state().selected, (QStringList {u"a1"_s, u"a2"_s})) << "switched-off art sites stay out";
    ArtworkDetails kept = *composer->state().artwork;
    kept.maturity = ArtworkMaturity::mature;
    composer->setArtwork(kept);
    composer->selectAccounts({u"a1"_s});
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true, u"a2"_s);
    EXPECT_EQ(composer->state().selected, (QStringList {u"a1"_s, u"a2"_s}));
    EXPECT_EQ(composer->state().artwork->maturity, ArtworkMaturity::mature) << "the details stay while it was on";
}

} // namespace target_picker_test
} // namespace pelmora
