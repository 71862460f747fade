// The preview pane's cards as typing changes the post: the cards in sight are current as soon as the
// composer changed, the others follow from the event loop, each card is built again only when its
// preview was made anew, and the list moves rows instead of resetting.
#include "ui/compose/preview_pane.h"

#include "media/caption_style.h"

#include "model/post_placement.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace pelmora {
namespace preview_pane_test {

using testing::composerAccount;

// The fixture joins a real composer, previews notifier and pane over one in-memory world. A change
// goes from the composer to the previews and on to the pane's rows, where the tests read it. The
// lambdas look at the world when they are called, so a test may swap its accounts or settings
// midway, but doing so announces nothing by itself.
class PreviewPane : public ::testing::Test {
protected:
    // Each stage takes the one before it, so the order matters: networks and accounts first, then
    // the composer that selects them, then the previews that hold a plain pointer to the composer,
    // then the pane, and last the tester that watches the pane's model.
    void SetUp() override
    {
        world.registry = std::make_shared<AdapterRegistry>();
        // One id gives three names. "one" becomes the network "one", shown as "ONE", with the
        // account "acc-one"; settings and captions are keyed by the network, pills and versions by
        // the account.
        for (const char* id : { "one", "two", "three" }) {
            auto network = testing::makeNetwork({ .id = QString::fromLatin1(id) });
            network->desc.name = QString::fromLatin1(id).toUpper();
            // "two" refuses an exclamation mark.
            if (QLatin1String(id) == QLatin1String("two")) {
                // The only source of errors among these networks. "Harbour" passes and "Harbour!"
                // yields a single error, for "two" alone, which lets a test predict exactly which
                // card is blocked.
                network->onValidate = [](const PostVariant& v) {
                    ValidationIssues issues;
                    if (v.text.contains(u'!')) {
                        ValidationIssue i;
                        i.severity = IssueSeverity::error;
                        i.code = QStringLiteral("text.bang");
                        i.message = QStringLiteral("No shouting");
                        issues.append(i);
                    }
                    return issues;
                };
            }
            world.registry->register_(network);
            world.accounts.append(
                composerAccount(QStringLiteral("acc-") + QString::fromLatin1(id), QString::fromLatin1(id)));
        }
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // This is also the order the cards keep while none of them has an error.
        composer->selectAccounts({ QStringLiteral("acc-one"), QStringLiteral("acc-two"), QStringLiteral("acc-three") });
        ComposerPreviewSources sources;
        sources.accounts = [this] { return world.accounts; };
        sources.registry = world.registry;
        sources.settings = [this] { return world.settings; };
        sources.mediaHost = [] { return false; };
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), sources);
        PreviewPaneSeams seams;
        seams.composer = [this] { return composer.get(); };
        seams.previews = [this] { return previews.get(); };
        seams.settings = [this] { return world.settings; };
        // The change is a function from old settings to new. Its result is written back into the
        // world at once, so a test can read the effect of a tap right after it.
        seams.updateSettings
            = [this](std::function<AppSettings(AppSettings)> change) { world.settings = change(world.settings); };
        seams.anyAccount = [this] { return !world.accounts.isEmpty(); };
        pane = std::make_unique<PreviewPaneState>(seams);
        // In fatal mode an inconsistent insert, move or reset in the card model ends the run, even
        // in a test that makes no assertion about the model.
        tester = std::make_unique<QAbstractItemModelTester>(
            pane->cards(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Reads the first text part of a card as html. The row must exist and its body must have at
    // least one part, since both are fetched by index; a part without html gives an empty string.
    QString wordsOf(int row) const
    {
        const PreviewCardRow& card = pane->cards()->rows().at(row);
        return card.body[QStringLiteral("parts")].toList()[0].toMap()[QStringLiteral("html")].toString();
    }
    QStringList order() const
    {
        QStringList ids;
        for (const auto& row : pane->cards()->rows())
            ids.append(row.accountId);
        return ids;
    }

    // Members are destroyed from the last to the first, so the tester goes before the model it
    // watches, the pane before the notifiers, and the world that the lambdas read goes last. Keep
    // this order when adding a member.
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<PreviewPaneState> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PreviewPane, TypingUpdatesTheCardInSightAtOnceAndTheOthersAfter)
{
    ASSERT_EQ(
        order(), (QStringList { QStringLiteral("acc-one"), QStringLiteral("acc-two"), QStringLiteral("acc-three") }));
    // The two numbers are the first and last row in sight, both included: (0, 0) is the top card
    // alone, (0, 2) all three, and (-1, -1) none.
    pane->setRowsInSight(0, 0);
    // Typing on: the first letter takes every card's "what is missing" note away, which changes the frame
    // of every card, so it comes first.
    composer->setText(QStringLiteral("H"));
    // The first letter's work must be over before the spies below exist, or its frame changes
    // would be counted with those of the next keystroke.
    ASSERT_TRUE(testing::waitUntil([&] { return !previews->pending(); }));
    QSignalSpy changed(pane->cards(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(pane->cards(), &QAbstractItemModel::modelReset);
    QSignalSpy everything(previews.get(), &ComposerPreviewsNotifier::previewsChanged);

    // Nothing from here to the next wait lets the event loop run, so whatever the checks see was
    // done inside this call.
    composer->setText(QStringLiteral("Harbour"));
    EXPECT_EQ(wordsOf(0), QStringLiteral("Harbour")) << "the card in sight is current within the keystroke";
    EXPECT_EQ(wordsOf(1), QString());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(previews->pending());
    EXPECT_EQ(everything.count(), 0) << "the whole list is announced once it is whole";

    ASSERT_TRUE(testing::waitUntil([&] { return !previews->pending(); }));
    EXPECT_EQ(everything.count(), 1);
    EXPECT_EQ(changed.count(), 1) << "cards out of sight whose place and frame stay are not touched";
    // Out of sight, a card is current in what places and frames it; its count and body wait to be seen.
    EXPECT_EQ(pane->cards()->rows().at(1).count, 0);
    EXPECT_EQ(wordsOf(1), QString());
    // Bringing rows into sight fills them without a wait. Row 0 is current already and stays
    // silent, so the total goes from 1 to 3 through rows 1 and 2.
    pane->setRowsInSight(0, 2);
    // "Harbour" has seven characters.
    EXPECT_EQ(pane->cards()->rows().at(1).count, 7);
    EXPECT_EQ(wordsOf(1), QStringLiteral("Harbour"));
    EXPECT_EQ(wordsOf(2), QStringLiteral("Harbour"));
    EXPECT_EQ(changed.count(), 3) << "each card changed once, none rebuilt twice";

    // An error found after the frame moves its card to the top; nothing is reset.
    QSignalSpy moved(pane->cards(), &QAbstractItemModel::rowsMoved);
    // Only "two" objects to the mark, so its card goes from row 1 to row 0 and the others keep
    // their relative order. That takes a single move.
    composer->setText(QStringLiteral("Harbour!"));
    ASSERT_TRUE(testing::waitUntil([&] { return !previews->pending(); }));
    EXPECT_EQ(
        order(), (QStringList { QStringLiteral("acc-two"), QStringLiteral("acc-one"), QStringLiteral("acc-three") }));
    EXPECT_TRUE(pane->cards()->rows().at(0).hasErrors);
    EXPECT_EQ(pane->attentionText(), QStringLiteral("1 need attention"));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(PreviewPane, PublishingWaitsForNothingAndAClickIsWholeAtOnce)
{
    // With no row in sight the keystroke has no card to bring up to date at once, so all the work
    // stays pending.
    pane->setRowsInSight(-1, -1);
    composer->setText(QStringLiteral("Harbour!"));
    EXPECT_TRUE(previews->pending());
    EXPECT_EQ(previews->blocked(), 0) << "the counts follow with the previews out of sight";
    // Does the remaining work in this call, without the event loop. The error of "two" is found
    // here, which takes the blocked count from 0 to 1.
    previews->finishPending();
    EXPECT_FALSE(previews->pending());
    EXPECT_EQ(previews->blocked(), 1);

    // Choosing accounts changes who gets a preview: every preview is made at once.
    composer->toggleAccount(QStringLiteral("acc-three"));
    EXPECT_FALSE(previews->pending());
    EXPECT_EQ(order(), (QStringList { QStringLiteral("acc-two"), QStringLiteral("acc-one") }));
    EXPECT_EQ(pane->countText(), QStringLiteral("2 networks"));
}

TEST_F(PreviewPane, EmptyStatesAndTheFillFramePill)
{
    // An empty pane has two titles: one for accounts that exist but are not chosen, as here, and
    // one for having no account at all.
    composer->selectAccounts({});
    EXPECT_TRUE(pane->empty());
    EXPECT_EQ(pane->emptyTitle(), QStringLiteral("Pick where to post"));
    // A copy, because the world's list is cleared next and put back afterwards.
    const QList<ConnectedAccount> accounts = world.accounts;
    world.accounts.clear();
    // Clearing the list emitted no signal, so the pane has to be told to look again.
    pane->rebuild();
    EXPECT_EQ(pane->emptyTitle(), QStringLiteral("Previews show up here"));

    world.accounts = accounts;
    composer->selectAccounts({ QStringLiteral("acc-one") });
    world.settings.fillFramePlatforms = { QStringLiteral("one") };
    // The pill is a toggle on the account's network, not on the account: the first tap takes "one"
    // out of the list and the second puts it back.
    pane->tapPill(QStringLiteral("acc-one"), QStringLiteral("fill-frame"));
    EXPECT_TRUE(world.settings.fillFramePlatforms.isEmpty());
    pane->tapPill(QStringLiteral("acc-one"), QStringLiteral("fill-frame"));
    EXPECT_EQ(world.settings.fillFramePlatforms, QStringList { QStringLiteral("one") });
}

// An Instagram account, chosen alone, for a post of one photo.
void photoToInstagram(testing::ComposerWorld& world, ComposerNotifier& composer)
{
    auto instagram = testing::makeNetwork({ .id = QStringLiteral("instagram") });
    instagram->desc.name = QStringLiteral("Instagram");
    // The registry is shared with the notifiers, so a network added after set-up is known to them
    // too. It has to be registered before its account is selected.
    world.registry->register_(instagram);
    world.accounts.append(composerAccount(QStringLiteral("acc-ig"), QStringLiteral("instagram")));
    composer.addMedia({ testing::composerMedia(QStringLiteral("p")) });
    composer.setText(QStringLiteral("Harbour"));
    // Replaces the whole selection, so the three accounts of the fixture drop out and this card is
    // the only one, at row 0.
    composer.selectAccounts({ QStringLiteral("acc-ig") });
}

TEST_F(PreviewPane, TheCaptionPillsTurnTheCaptionOnThenOpenTheEditor)
{
    photoToInstagram(world, *composer);
    previews->finishPending();
    pane->setRowsInSight(0, 0);
    QSignalSpy asked(pane.get(), &PreviewPaneState::captionEditorRequested);

    pane->tapPill(QStringLiteral("acc-ig"), QStringLiteral("caption-photo"));
    // The lookup gives a pointer that is read directly, so this relies on the tap having stored an
    // entry for the network.
    EXPECT_TRUE(*composer->state().captionOnPhoto.find(QStringLiteral("instagram")));
    // The tap also remembers the network in the settings, besides switching the caption on for
    // this post.
    EXPECT_EQ(world.settings.captionPhotoPlatforms, QStringList { QStringLiteral("instagram") });
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), QStringLiteral("instagram"));
    previews->finishPending();
    pane->setRowsInSight(0, 0);
    // On already: the tap only opens the editor.
    world.settings.captionPhotoPlatforms.clear();
    // The list was emptied just before so that a second write would show: it stays empty only if
    // this tap leaves the settings alone, while the request count still rises to 2.
    pane->tapPill(QStringLiteral("acc-ig"), QStringLiteral("caption-photo"));
    EXPECT_TRUE(world.settings.captionPhotoPlatforms.isEmpty());
    EXPECT_EQ(asked.count(), 2);

    // The video pill also puts the caption in a block above.
    composer->setCaptionOnPhoto(QStringLiteral("instagram"), false);
    previews->finishPending();
    pane->setRowsInSight(0, 0);
    pane->tapPill(QStringLiteral("acc-ig"), QStringLiteral("caption-video"));
    // A post without a style of its own is read as an empty object, which gives the default style.
    EXPECT_EQ(CaptionStyle::fromJson(composer->state().captionStyle.value_or(Json::object())).placement,
        CaptionPlacement::blockAbove);
    EXPECT_EQ(asked.count(), 3);
}

// The caption is drawn by the card, so a new caption style (from the caption editor) draws the card again
// although no preview changed.
TEST_F(PreviewPane, ANewCaptionStyleDrawsTheCaptionAgain)
{
    photoToInstagram(world, *composer);
    composer->setCaptionOnPhoto(QStringLiteral("instagram"), true);
    previews->finishPending();
    pane->setRowsInSight(0, 0);
    // Walks from the card's picture to its caption, style and placement, reading the rows afresh
    // on each call. A missing step gives an empty string, while "no card" marks a missing row, so
    // the two failures can be told apart.
    const auto drawnPlacement = [&] {
        for (const PreviewCardRow& card : pane->cards()->rows()) {
            if (card.accountId != u"acc-ig")
                continue;
            const QVariantMap caption = card.body[QStringLiteral("picture")].toMap()[QStringLiteral("caption")].toMap();
            return caption[QStringLiteral("style")].toMap()[QStringLiteral("placement")].toString();
        }
        return QStringLiteral("no card");
    };
    const QString before = drawnPlacement();
    ASSERT_NE(before, QStringLiteral("no card"));
    // If the caption already stood at the top, the last check would pass without any redraw.
    ASSERT_NE(before, QStringLiteral("top"));

    // Starts from the current style so that the placement is the only thing that changes.
    CaptionStyle top = CaptionStyle::fromJson(composer->state().captionStyle.value_or(Json::object()));
    top.placement = CaptionPlacement::top;
    composer->setCaptionStyle(top.toJson());
    previews->finishPending();
    EXPECT_EQ(drawnPlacement(), QStringLiteral("top"));
}

// Before anything is written every card says what is missing, as the publish button does, without
// turning red.
TEST_F(PreviewPane, AnEmptyComposersCardsSayWhatIsMissing)
{
    pane->setRowsInSight(0, 2);
    ASSERT_EQ(pane->cards()->rows().size(), 3);
    // The note about missing content has the severity "info", so it does not count as something
    // needing attention.
    EXPECT_EQ(pane->attentionText(), QString());
    for (const PreviewCardRow& card : pane->cards()->rows()) {
        SCOPED_TRACE(card.accountId.toStdString());
        EXPECT_FALSE(card.hasErrors);
        // Stops the test before the first issue is read by index when a card has none.
        ASSERT_EQ(card.issues.size(), 1);
        EXPECT_EQ(card.issues[0].toMap()[QStringLiteral("message")].toString(),
            QStringLiteral("Write something or add media first"));
        EXPECT_EQ(card.issues[0].toMap()[QStringLiteral("severity")].toString(), QStringLiteral("info"));
    }
    composer->setText(QStringLiteral("Harbour"));
    ASSERT_TRUE(testing::waitUntil([&] { return !previews->pending(); }));
    for (const PreviewCardRow& card : pane->cards()->rows())
        EXPECT_TRUE(card.issues.isEmpty()) << card.accountId.toStdString();
}

TEST_F(PreviewPane, UseTheMainPostDropsTheVersionButKeepsThePlacement)
{
    composer->setVersionText(QStringLiteral("acc-one"), QStringLiteral("Only for one"));
    previews->finishPending();
    // No card has an error here, so "acc-one" is still in row 0, both now and after the version is
    // dropped.
    ASSERT_TRUE(pane->cards()->rows().at(0).customised);
    pane->useMainPost(QStringLiteral("acc-one"));
    previews->finishPending();
    EXPECT_FALSE(pane->cards()->rows().at(0).customised);
}

// A change of the composer makes anew only the previews it reaches: typing in one account's version
// leaves the others (and their cards) as they were, a new placement for one account likewise, and what
// is kept is what a fresh computation gives. With a time set, every preview is made again.
TEST_F(PreviewPane, OnlyThePreviewsAChangeReachesAreMadeAnew)
{
    pane->setRowsInSight(0, 2);
    composer->setText(QStringLiteral("Harbour"));
    previews->finishPending();
    // Previews and revisions are parallel lists, matched by position. An account without a preview
    // gives 0 each time and would look unchanged, so all three must stay selected throughout the
    // steps.
    const auto revisionOf = [&](const QString& id) {
        for (qsizetype i = 0; i < previews->previews().size(); ++i) {
            if (previews->previews()[i].account.id == id)
                return previews->revisions()[i];
        }
        return quint64(0);
    };
    const QStringList ids = { QStringLiteral("acc-one"), QStringLiteral("acc-two"), QStringLiteral("acc-three") };
    struct Step {
        const char* name;
        std::function<void()> change;
        // The accounts whose revision must change, in the order of the ids above, because the
        // lists are compared with their order.
        QStringList remade;
    };
    // The steps run in sequence on one composer and build on each other: "the same text again"
    // needs the main text set just before it, and the last step needs the time set by the one
    // before. The main text reaches "acc-one" as well, although that account has its own version
    // by then.
    const QList<Step> steps = {
        { "a keystroke in one account's version",
            [&] { composer->setVersionText(QStringLiteral("acc-one"), QStringLiteral("Only for one")); },
            { QStringLiteral("acc-one") } },
        { "another keystroke there",
            [&] { composer->setVersionText(QStringLiteral("acc-one"), QStringLiteral("Only for one!")); },
            { QStringLiteral("acc-one") } },
        { "the main text", [&] { composer->setText(QStringLiteral("Harbour at dawn")); }, ids },
        { "the same text again", [&] { composer->setText(QStringLiteral("Harbour at dawn")); }, {} },
        { "a placement for one account",
            [&] { composer->setPlacement(QStringLiteral("acc-three"), PostPlacement::story); },
            { QStringLiteral("acc-three") } },
        { "a time for the post", [&] { composer->setSchedule(DateTime::utc(2030, 1, 1, 9)); }, ids },
        { "a keystroke in a timed post's version",
            [&] { composer->setVersionText(QStringLiteral("acc-two"), QStringLiteral("Two")); }, ids },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Only a difference from these revisions matters, not its size, so a preview made twice
        // within a step still counts as remade once.
        std::map<QString, quint64> before;
        for (const QString& id : ids)
            before[id] = revisionOf(id);
        // A new spy for each step, so the count starts from zero.
        QSignalSpy changed(pane->cards(), &QAbstractItemModel::dataChanged);
        step.change();
        previews->finishPending();
        QStringList remade;
        for (const QString& id : ids) {
            if (revisionOf(id) != before[id])
                remade.append(id);
        }
        EXPECT_EQ(remade, step.remade);
        // An upper bound, because a preview can be made anew without its card changing. Repeating
        // the same text allows no change at all.
        EXPECT_LE(changed.count(), step.remade.size()) << "only cards made anew change";

        // What is kept is what the composer gives now.
        const AppSettings settings = world.settings;
        // Computes the full list from the composer's present state, owing nothing to the kept
        // previews, so one wrongly left alone shows up as a difference below.
        const QList<TargetPreview> fresh = composerPreviews(
            { composer->state(), world.accounts, *world.registry, settings, systemClock(), false, false });
        // Both lists are read by the same index next, so a different length has to stop the test
        // here.
        ASSERT_EQ(fresh.size(), previews->previews().size());
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const TargetPreview& kept = previews->previews()[i];
            EXPECT_EQ(kept.variant.text, fresh[i].variant.text) << kept.account.id.toStdString();
            EXPECT_EQ(kept.target.overrides, fresh[i].target.overrides) << kept.account.id.toStdString();
            EXPECT_EQ(kept.issues.size(), fresh[i].issues.size()) << kept.account.id.toStdString();
        }
    }
}

} // namespace preview_pane_test
} // namespace pelmora
