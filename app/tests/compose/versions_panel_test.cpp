// The per-network versions panel: the base text each network follows, versions made, typed back and
// reset, the closed card's count, and the lines and chips of an editor.
#include "ui/compose/versions_panel.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "text/network_text_transforms.h"

#include "composer_test_support.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace pelmora {
namespace versions_panel_test {

using namespace Qt::StringLiterals;

// Builds an adapter whose display name is the id with a capital first letter, so "short" appears
// as "Short" in the editor's lines. The id must not be empty; a limit of std::nullopt means no
// limit.
std::shared_ptr<testing::TestAdapter> network(const QString& id, std::optional<qint64> limit, bool threads)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, id.at(0).toUpper() + id.mid(1));
    adapter->desc.text.limit = limit;
    adapter->desc.text.supportsThreads = threads;
    return adapter;
}

// Covers three kinds of network: 20 characters without threads, 20 with threads, and no limit.
// Members are declared in the order they depend on each other, so the tester goes before the
// panel, and the previews before the composer they point to.
class VersionsPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto registry = std::make_shared<AdapterRegistry>();
        registry->register_(network(u"short"_s, 20, false));
        registry->register_(network(u"long"_s, 20, true));
        registry->register_(network(u"blog"_s, std::nullopt, false));
        // Registry, accounts and settings go into the world before the composer is built from its
        // sources.
        world.registry = registry;
        // The hand-off account is on the same network as "l", so any difference between their rows
        // comes from the tier.
        world.accounts = { testing::composerAccount(u"s"_s, u"short"_s), testing::composerAccount(u"l"_s, u"long"_s),
            testing::composerAccount(u"b"_s, u"blog"_s),
            testing::composerAccount(u"h"_s, u"long"_s, true, PlatformTier::handoff) };
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // The hand-off account stays unselected here, which is why the panel shows three editors.
        composer->selectAccounts({ u"s"_s, u"l"_s, u"b"_s });
        composer->setText(u"Hello there"_s);
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        panel.setComposer(composer.get());
        panel.setPreviews(previews.get());
        // Watches the editors' model through each test and aborts at the first signal or index
        // that breaks the rules of Qt's item models.
        tester = std::make_unique<QAbstractItemModelTester>(
            panel.editors(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Works the rows out afresh from the composer and the previews, not from the panel's model, so
    // a test sees what the panel really changed in the state. An unknown account gives a default
    // row.
    VersionEditorRow row(const QString& accountId) const
    {
        for (const VersionEditorRow& r :
            versionEditorRows(composer->state(), previews->previews(), composer->settings())) {
            if (r.accountId == accountId)
                return r;
        }
        return {};
    }

    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    VersionsPanelModel panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Whether a network has its own version depends on the words, not on having been typed in: text
// that equals the main post apart from outer spaces takes the count from 2 back to 1.
TEST_F(VersionsPanel, AVersionTypedBackToTheMainPostStopsBeingOne)
{
    EXPECT_EQ(panel.closedLine(),
        u"What works on X rarely works on LinkedIn or Instagram. Give each network its own version."_s);
    panel.differentiate();
    EXPECT_TRUE(panel.open());
    EXPECT_EQ(panel.editors()->rowCount(), 3);
    EXPECT_EQ(row(u"s"_s).current, u"Hello there"_s);
    EXPECT_EQ(row(u"s"_s).pill, u"Main post"_s);

    panel.setText(u"s"_s, u"Hi short"_s);
    EXPECT_EQ(panel.versions(), 1);
    EXPECT_EQ(row(u"s"_s).pill, u"Own version"_s);
    EXPECT_EQ(panel.closedLine(), u"1 network has its own version. Open to see them side by side."_s);
    panel.setText(u"l"_s, u"Hi long"_s);
    EXPECT_EQ(panel.closedLine(), u"2 networks have their own version. Open to see them side by side."_s);
    EXPECT_EQ(panel.discardText(), u"The 2 versions you wrote will be discarded."_s);

    panel.setText(u"s"_s, u"  Hello there \n"_s);
    EXPECT_FALSE(row(u"s"_s).ownVersion) << "the main post's words again, spaces aside";
    EXPECT_EQ(panel.versions(), 1);
    EXPECT_EQ(panel.discardText(), u"The 1 version you wrote will be discarded."_s);
}

TEST_F(VersionsPanel, EditorsWithoutAVersionFollowTheMainPost)
{
    panel.differentiate();
    // From here on, "l" keeps its words while its base follows the main post; "s" has no version,
    // so its current text moves along.
    panel.setText(u"l"_s, u"Long's own"_s);
    composer->setText(u"Changed words"_s);
    EXPECT_EQ(row(u"s"_s).current, u"Changed words"_s);
    EXPECT_EQ(row(u"l"_s).current, u"Long's own"_s);
    EXPECT_EQ(row(u"l"_s).base, u"Changed words"_s);

    // A thread part joins the base text, which is never cut or split.
    composer->addPart();
    // Parts count from 0, the main text, so 1 is the part just added.
    composer->setPart(1, u"Second part that is long enough"_s);
    // The joined text has 46 characters (13, a blank line of 2, and 31) and stays whole although
    // this network allows 20.
    EXPECT_EQ(row(u"s"_s).current, u"Changed words\n\nSecond part that is long enough"_s);
}

// An override can hold a title as well as a text. Resetting takes out the text alone, and the
// override goes only when nothing else is left in it.
TEST_F(VersionsPanel, ResetAllClearsOnlyTheWords)
{
    PostOverrides own;
    own.title = u"Own title"_s;
    own.text = u"Own words"_s;
    composer->setOverride(u"b"_s, own);
    panel.setText(u"s"_s, u"Short's own"_s);
    EXPECT_EQ(panel.versions(), 2);
    // resetOne returns the text the editor falls back to, here the main post.
    const QString base = panel.resetOne(u"b"_s);
    EXPECT_EQ(base, u"Hello there"_s);
    ASSERT_TRUE(composer->state().overrideOf(u"b"_s));
    EXPECT_EQ(composer->state().overrideOf(u"b"_s)->title, u"Own title"_s) << "the title stays";
    panel.setText(u"b"_s, u"Blog again"_s);
    panel.resetAll();
    EXPECT_EQ(panel.versions(), 0);
    EXPECT_EQ(composer->state().overrideOf(u"b"_s)->title, u"Own title"_s);
    EXPECT_FALSE(composer->state().overrideOf(u"b"_s)->text);
    EXPECT_FALSE(composer->state().overrideOf(u"s"_s)) << "an override left empty goes";
}

// Closing is more than folding the card: it drops the versions and switches the composer's
// differentiate flag off.
TEST_F(VersionsPanel, ClosingDiscardsTheVersions)
{
    panel.differentiate();
    panel.setText(u"s"_s, u"Short's own"_s);
    panel.close();
    EXPECT_FALSE(panel.open());
    EXPECT_EQ(panel.versions(), 0);
    EXPECT_FALSE(composer->state().differentiate);
}

TEST_F(VersionsPanel, LinesAndChipsOfTooLongVersions)
{
    // At 39 characters it is over the limit of 20 on both limited networks, so their rows differ
    // only by how each network treats long text.
    const QString tooLong = u"This text is clearly longer than twenty"_s;
    panel.setText(u"s"_s, tooLong);
    panel.setText(u"l"_s, tooLong);
    panel.setText(u"b"_s, tooLong);
    const VersionEditorRow shortRow = row(u"s"_s);
    EXPECT_EQ(shortRow.overLine, u"Longer than Short allows (20). Shorten it or use \"Fit to the limit\"."_s);
    EXPECT_TRUE(shortRow.overDanger);
    ASSERT_FALSE(shortRow.chips.isEmpty());
    EXPECT_EQ(shortRow.chips.first().toMap().value(u"label"_s).toString(), u"Fit to 20"_s);

    const VersionEditorRow longRow = row(u"l"_s);
    EXPECT_EQ(longRow.overLine, u"Longer than 20: Long gets it as a thread."_s);
    // A thread takes the whole text, so being over the limit is a notice here and no danger.
    EXPECT_FALSE(longRow.overDanger);
    for (const QVariant& chip : longRow.chips)
        EXPECT_NE(chip.toMap().value(u"transform"_s).toInt(), int(VersionTransform::fit)) << "a thread network";
    for (const QVariant& chip : row(u"b"_s).chips)
        EXPECT_NE(chip.toMap().value(u"transform"_s).toInt(), int(VersionTransform::fit)) << "no limit";
    // -1 stands for no limit in a row.
    EXPECT_EQ(row(u"b"_s).limit, -1);
    EXPECT_EQ(row(u"b"_s).count, int(tooLong.size())) << "characters as people count them without a limit";
    EXPECT_TRUE(row(u"b"_s).overLine.isEmpty());

    // apply both returns the fitted text and stores it as the version, so editor and composer
    // agree.
    const QString fitted = panel.apply(u"s"_s, int(VersionTransform::fit), tooLong);
    EXPECT_LE(fitted.size(), 20);
    EXPECT_EQ(composer->state().overrideOf(u"s"_s)->text, fitted);

    // A hand-off account posts one text by hand: it is told to shorten or split it itself.
    composer->selectAccounts({ u"h"_s });
    panel.setText(u"h"_s, tooLong);
    // Network and limit are those of "l", but the advice differs, because nothing is split
    // automatically for a hand-off.
    EXPECT_EQ(row(u"h"_s).overLine, u"Longer than 20: shorten it, or split it into a thread in Long when it opens."_s);
    EXPECT_FALSE(row(u"h"_s).overDanger);
}

} // namespace versions_panel_test
} // namespace pelmora
