/*
 * Drives an EditorCardModel through in-memory notifiers and checks what the card would show: rows,
 * toolbar buttons, chips, budget and media strip. The fixture chains settings, composer and
 * previews into the model, so a test changes the post through the composer or the settings and
 * then reads the model's answer. Calls on the model travel the other way and are checked in the
 * composer's state. Signal spies count notifications, because a view repaints on those and not on
 * the values alone. Row models are also watched for resets, which would make a view drop its
 * delegates. One test near the end builds the model without any source.
 */
#include "ui/compose/editor_card_model.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "widgets/post_card.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "state_fakes.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace editor_card_model_test {

using testing::composerAccount;

// Each network made here starts with room for four JPEG images and nothing else set. The shape
// callback runs last, on the finished defaults, so it may add to them or override them before the
// adapter is registered.
std::shared_ptr<testing::TestAdapter> network(
    const QString& id, const QString& name, const std::function<void(PlatformDescriptor&)>& shape)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, name);
    adapter->desc.media.maxImages = 4;
    adapter->desc.media.imageTypes = { QStringLiteral("image/jpeg") };
    shape(adapter->desc);
    return adapter;
}

// Members are declared in the order they depend on each other. C++ destroys them in reverse, so
// the model goes before the notifiers it was given as raw pointers, and the world that the lambdas
// read goes last. Keep that order when adding a member.
class EditorCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto registry = std::make_shared<AdapterRegistry>();
        // The three networks differ in one respect each test can lean on: the forum requires a
        // title, the blog accepts one without requiring it, and the micro network has no title but
        // a limit of 20, content warnings and polls.
        registry->register_(network(QStringLiteral("forum"), QStringLiteral("Forum"), [](PlatformDescriptor& d) {
            d.text.supportsTitle = true;
            d.text.requiresTitle = true;
        }));
        registry->register_(network(QStringLiteral("blog"), QStringLiteral("Blog"),
            [](PlatformDescriptor& d) { d.text.supportsTitle = true; }));
        registry->register_(network(QStringLiteral("micro"), QStringLiteral("Micro"), [](PlatformDescriptor& d) {
            d.text.limit = 20;
            d.text.supportsContentWarning = true;
            d.pollRules = PollRules {};
        }));
        world.registry = registry;
        world.accounts = { composerAccount(QStringLiteral("f"), QStringLiteral("forum")),
            composerAccount(QStringLiteral("b"), QStringLiteral("blog")),
            composerAccount(QStringLiteral("m"), QStringLiteral("micro")) };
        // The callback finishes at once and stores nothing, so settings live in memory for the
        // length of one test.
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        // The world holds its own copy of the settings beside the notifier's. The two have to be
        // kept equal, which changeSettings does.
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // Starts each test with no network chosen, so the buttons and rows a test finds come from
        // its own selection.
        composer->selectAccounts({});
        ComposerPreviewSources sources;
        // Accounts and settings are read through this at call time, and the registry is the same
        // shared object the world holds. An account or adapter that a test adds after SetUp is
        // therefore seen here without rebuilding anything.
        sources.accounts = [this] { return world.accounts; };
        sources.registry = registry;
        sources.settings = [this] { return settings->settings(); };
        sources.mediaHost = [] { return false; };
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), sources);
        model = std::make_unique<EditorCardModel>(composer.get(), previews.get(), settings.get());
    }
    // For the rules of text cards, a build that makes them.
    void withTextCards()
    {
        // Both conditions are needed for the card button: a build that makes cards and the setting
        // switched on.
        model->setBuiltFeatures(BuiltFeatures::everything());
        changeSettings([](AppSettings& s) { s.textCards = true; });
    }
    // Edits a copy of the current settings and puts it in both places. The world's copy is written
    // before adopt, so whatever reacts to adopt and looks at the world already finds the new
    // values.
    void changeSettings(const std::function<void(AppSettings&)>& change)
    {
        AppSettings next = settings->settings();
        change(next);
        world.settings = next;
        settings->adopt(next);
    }

    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<EditorCardModel> model;
};

// An entry without a key yields an empty string instead of being skipped, so a malformed button
// shows up as a mismatch in the compared lists.
QStringList keysOf(const QVariantList& buttons)
{
    QStringList keys;
    for (const QVariant& b : buttons)
        keys.append(b.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

TEST_F(EditorCard, TheTitleRowFollowsTheChosenNetworks)
{
    composer->selectAccounts({ QStringLiteral("f") });
    EXPECT_TRUE(model->titleRowShows()) << "the forum requires a title";
    // The row shows here although nobody opened it: titleOpen is the person's own flag,
    // titleRowShows the result of that flag together with the networks and the artwork.
    EXPECT_FALSE(model->titleOpen());
    composer->selectAccounts({ QStringLiteral("b") });
    EXPECT_FALSE(model->titleRowShows()) << "the blog only takes one";
    EXPECT_TRUE(model->titleActionPresent());
    QSignalSpy card(model.get(), &EditorCardModel::cardChanged);
    model->toggleTitle();
    EXPECT_TRUE(model->titleRowShows());
    // One toggle must give one cardChanged; a second would make every binding on the card run
    // again for nothing.
    EXPECT_EQ(card.count(), 1);
    // Closes the row again first, so that the artwork alone is what can make it show in the next
    // check.
    model->toggleTitle();
    composer->setArtwork(ArtworkDetails {});
    EXPECT_TRUE(model->titleRowShows()) << "an artwork post shows it";
    composer->setArtwork(std::nullopt);
    // With the artwork gone and a network without titles chosen, nothing is left to hold either
    // the row or its button.
    composer->selectAccounts({ QStringLiteral("m") });
    EXPECT_FALSE(model->titleRowShows());
    EXPECT_FALSE(model->titleActionPresent());
    EXPECT_TRUE(model->contentWarningActionPresent());
    EXPECT_TRUE(model->pollActionPresent());
    // The tooltip names the chosen network that takes polls; with none it falls back to the bare
    // words, as the next test shows.
    EXPECT_EQ(model->pollTooltip(), QStringLiteral("Poll or quiz for Micro"));
}

TEST_F(EditorCard, ButtonsSixToEightAreAbsentWhenNoNetworkTakesThem)
{
    withTextCards();
    // The empty shape leaves just the image defaults: no title, no content warning and no polls.
    // That is what removes the three buttons in question from the toolbar.
    world.registry->register_(network(QStringLiteral("plain"), QStringLiteral("Plain"), [](PlatformDescriptor&) {}));
    world.accounts.append(composerAccount(QStringLiteral("p"), QStringLiteral("plain")));
    composer->selectAccounts({ QStringLiteral("p") });
    // The whole list is compared, so the order of the buttons is fixed as well as their presence.
    EXPECT_EQ(keysOf(model->toolbarButtons()),
        (QStringList { QStringLiteral("editor-toolbar-media"), QStringLiteral("editor-toolbar-characters"),
            QStringLiteral("editor-toolbar-document"), QStringLiteral("editor-toolbar-link"),
            QStringLiteral("editor-toolbar-tags"), QStringLiteral("text-card-every-network"),
            QStringLiteral("editor-toolbar-visibility") }));
    EXPECT_EQ(model->pollTooltip(), QStringLiteral("Poll or quiz"));
    // With no poll network there is no name or rule to quote, so the words turn general and the
    // limits still give a usable number of options, here 4.
    EXPECT_EQ(model->pollNetworkWords(), QStringLiteral("networks that take polls"));
    EXPECT_EQ(model->pollLimits().value(QStringLiteral("maxOptions")).toInt(), 4);
}

TEST_F(EditorCard, EachToolbarButtonCarriesItsActionAndAPressDoesItOnce)
{
    world.registry->register_(network(QStringLiteral("plain"), QStringLiteral("Plain"), [](PlatformDescriptor&) {}));
    world.accounts.append(composerAccount(QStringLiteral("p"), QStringLiteral("plain")));
    composer->selectAccounts({ QStringLiteral("p") });
    // Both rows start open, so the first trigger of each action below closes its row and the
    // expectations read false first.
    model->setWarningOpen(true);
    model->setTitleOpen(true);
    const QHash<QString, ToolbarAction> expected {
        { QStringLiteral("editor-toolbar-media"), ToolbarAction::Media },
        { QStringLiteral("editor-toolbar-characters"), ToolbarAction::Characters },
        { QStringLiteral("editor-toolbar-document"), ToolbarAction::Document },
        { QStringLiteral("editor-toolbar-link"), ToolbarAction::Link },
        { QStringLiteral("editor-toolbar-tags"), ToolbarAction::Tags },
        { QStringLiteral("editor-toolbar-content-warning"), ToolbarAction::ContentWarning },
        { QStringLiteral("editor-toolbar-title"), ToolbarAction::Title },
        { QStringLiteral("editor-toolbar-poll"), ToolbarAction::Poll },
        { QStringLiteral("text-card-every-network"), ToolbarAction::TextCardEveryNetwork },
        { QStringLiteral("editor-toolbar-visibility"), ToolbarAction::Visibility },
    };
    // These inputs are set by hand to switch on everything optional at once, independent of the
    // model and its chosen network. That gives all ten buttons in one list.
    ToolbarInputs inputs;
    inputs.actions = { true, true, true };
    inputs.warningOpen = true;
    inputs.titleShows = true;
    inputs.textCard.shown = true;
    const QList<ToolbarButton> buttons = toolbarButtons(inputs);
    // The equal size catches a button that was added or dropped, and the lookup in the loop
    // catches an unknown key. A new toolbar button therefore needs a line in the table above.
    ASSERT_EQ(buttons.size(), expected.size());
    for (const ToolbarButton& button : buttons) {
        ASSERT_TRUE(expected.contains(button.key)) << button.key.toStdString();
        EXPECT_EQ(button.action, expected.value(button.key)) << button.key.toStdString();
    }

    // Requests go out once each; the card's own toggles flip once.
    struct Case {
        ToolbarAction action;
        // Holding the signal as a member pointer lets one loop build a spy for any of the
        // requests.
        void (EditorCardModel::*signal)();
    };
    const Case requests[] = {
        { ToolbarAction::Media, &EditorCardModel::mediaRequested },
        { ToolbarAction::Characters, &EditorCardModel::charactersRequested },
        { ToolbarAction::Document, &EditorCardModel::documentRequested },
        { ToolbarAction::Link, &EditorCardModel::linkRequested },
        { ToolbarAction::Tags, &EditorCardModel::tagsRequested },
        { ToolbarAction::Poll, &EditorCardModel::pollRequested },
    };
    for (const Case& c : requests) {
        // A fresh spy in each turn starts from zero, so the count of 1 belongs to this action
        // alone.
        QSignalSpy spy(model.get(), c.signal);
        model->trigger(c.action);
        EXPECT_EQ(spy.count(), 1) << static_cast<int>(c.action);
    }
    QSignalSpy warning(model.get(), &EditorCardModel::contentWarningToggled);
    model->trigger(ToolbarAction::ContentWarning);
    EXPECT_FALSE(model->warningOpen());
    EXPECT_EQ(warning.count(), 1);
    // The second press brings the row back, which shows that the action flips the flag and does
    // not merely close it.
    model->trigger(ToolbarAction::ContentWarning);
    EXPECT_TRUE(model->warningOpen());
    QSignalSpy title(model.get(), &EditorCardModel::titleToggled);
    model->trigger(ToolbarAction::Title);
    EXPECT_FALSE(model->titleOpen());
    EXPECT_EQ(title.count(), 1);
    model->trigger(ToolbarAction::TextCardEveryNetwork);
    // The post had no choice of its own and the effective one was off, so the press stores an
    // explicit true.
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(true));
    // Made after the earlier triggers on purpose: those may change the card, and their signals
    // must not be counted against the visibility button.
    QSignalSpy card(model.get(), &EditorCardModel::cardChanged);
    model->trigger(ToolbarAction::Visibility);
    EXPECT_EQ(card.count(), 0) << "the visibility button opens its own menu";
}

TEST_F(EditorCard, LoadingOpensTheFilledRowsAndClearingClosesThem)
{
    // Takes a copy of the made post, so the fields below can be filled before it is loaded.
    Post post = *testing::makePost(QStringLiteral("p1"), PostStatus::draft);
    post.text = QStringLiteral("words");
    post.title = QStringLiteral("A title");
    post.contentWarning = QStringLiteral("spoilers");
    // Loading opens a row for each of the two fields that hold something. Nobody has toggled
    // anything yet, so both flags come from the post.
    composer->load(post);
    EXPECT_TRUE(model->titleOpen());
    EXPECT_TRUE(model->warningOpen());
    EXPECT_TRUE(model->contentWarningActionPresent()) << "the open row keeps its button";
    composer->setText(QStringLiteral("typing keeps the rows"));
    model->setWarningOpen(false);
    // An edit of the text is not a load. If the flags were worked out again on each change of the
    // post, the row just closed by hand could spring open while the person types.
    composer->setText(QStringLiteral("typing keeps the flags as the person set them"));
    EXPECT_FALSE(model->warningOpen());
    // Clearing starts a new post, so flags left over from the old one must not carry on into it.
    composer->clearPost();
    EXPECT_FALSE(model->titleOpen());
    EXPECT_FALSE(model->warningOpen());
}

TEST_F(EditorCard, RemovingTheContentWarningClosesTheRowAndClearsIt)
{
    model->toggleWarning();
    model->setContentWarning(QStringLiteral("cw"));
    EXPECT_EQ(composer->state().contentWarning, QStringLiteral("cw"));
    // An empty string is stored as no content warning at all, not as a present but empty one;
    // has_value is what tells the two apart.
    model->setContentWarning(QString());
    EXPECT_FALSE(composer->state().contentWarning.has_value());
    model->setContentWarning(QStringLiteral("again"));
    // Removal does two things, closing the row and clearing the text. Closing alone would leave a
    // warning on the post that the person can no longer see.
    model->removeContentWarning();
    EXPECT_FALSE(model->warningOpen());
    EXPECT_FALSE(composer->state().contentWarning.has_value());
}

TEST_F(EditorCard, ChipsAndTheirRemoval)
{
    composer->selectAccounts({ QStringLiteral("b") });
    EXPECT_FALSE(model->chipsVisible());
    QSignalSpy chips(model.get(), &EditorCardModel::chipsChanged);
    model->setLink(QStringLiteral("https://www.example.com/read"));
    model->setTags({ QStringLiteral("cats"), QStringLiteral("Dogs") });
    PostPoll poll;
    poll.options = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    composer->setPoll(poll);
    // Link, tags and poll are three changes and give three signals; setting two tags in one call
    // counts once.
    EXPECT_EQ(chips.count(), 3);
    const QVariantList list = model->chips();
    // Four chips: one for the link, one for the poll and one for each of the two tags, in that
    // order. The indexes below depend on it.
    ASSERT_EQ(list.size(), 4);
    // The label is shortened for reading: the scheme and the leading www are dropped, while the
    // link on the post keeps them.
    EXPECT_EQ(list[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("example.com/read"));
    EXPECT_EQ(list[0].toMap().value(QStringLiteral("tone")).toString(), QStringLiteral("info"));
    // The poll has three options, hence 3 answers. The blog has no poll rules, so the label says
    // that no network takes it and the tone turns to a warning.
    EXPECT_EQ(list[1].toMap().value(QStringLiteral("label")).toString(),
        QStringLiteral("Poll · 3 answers · no network takes polls"));
    EXPECT_EQ(list[1].toMap().value(QStringLiteral("tone")).toString(), QStringLiteral("warning"));
    // The value carries the tag as it was entered, capital included, and removeTag is called with
    // that same spelling.
    EXPECT_EQ(list[3].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("Dogs"));
    EXPECT_TRUE(model->hasLink());
    EXPECT_TRUE(model->hasTags());
    EXPECT_TRUE(model->hasPoll());
    EXPECT_TRUE(model->pollActionPresent()) << "a set poll keeps its button";

    model->removeTag(QStringLiteral("cats"));
    EXPECT_EQ(composer->state().tags, QStringList { QStringLiteral("Dogs") });
    model->removeLink();
    EXPECT_FALSE(composer->state().link.has_value());
    model->removePoll();
    EXPECT_FALSE(composer->state().poll.has_value());
    // This was the last thing with a chip, so the whole chip area hides with it.
    model->removeTag(QStringLiteral("Dogs"));
    EXPECT_FALSE(model->chipsVisible());
    EXPECT_FALSE(model->hasTags());
}

TEST_F(EditorCard, TheTextCardButtonStoresTheOppositeOfTheEffectiveChoice)
{
    withTextCards();
    // The setting says yes and the post has no choice of its own, so the effective choice is yes.
    changeSettings([](AppSettings& s) { s.textCardEveryNetwork = true; });
    EXPECT_TRUE(model->textCardButtonShown());
    EXPECT_TRUE(model->textCardActive());
    EXPECT_EQ(model->textCardTooltip(),
        QStringLiteral(
            "The text card goes to every network that takes images: click to use it only where an image is needed"));
    // The press stores false, the opposite of what was in effect, and that stored value then wins
    // over the setting. The next press stores true explicitly and does not go back to an unset
    // choice.
    model->toggleTextCardEveryNetwork();
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(false));
    EXPECT_FALSE(model->textCardActive());
    EXPECT_EQ(model->textCardTooltip(), QStringLiteral("Use the text card on every network"));
    model->toggleTextCardEveryNetwork();
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(true));

    QSignalSpy toolbar(model.get(), &EditorCardModel::toolbarChanged);
    composer->addMedia({ testing::composerMedia(QStringLiteral("photo")) });
    EXPECT_FALSE(model->textCardButtonShown()) << "a photo hides it";
    EXPECT_FALSE(keysOf(model->toolbarButtons()).contains(QStringLiteral("text-card-every-network")));
    EXPECT_EQ(model->mediaCount(), 1);
    // At least one signal is asked for, since adding a photo changes both the card button and the
    // media count.
    EXPECT_GE(toolbar.count(), 1);
    // Once the photo is gone the button returns without any further change to settings or post.
    composer->removeMedia(QStringLiteral("photo"));
    EXPECT_TRUE(model->textCardButtonShown());
}

TEST_F(EditorCard, StoredTextCardsShowNoButtonWhileABuildMakesNoCards)
{
    changeSettings([](AppSettings& s) { s.textCards = true; });
    // The setting stays on throughout; the set of built features is the one thing that varies
    // between the two halves of this test.
    model->setBuiltFeatures(BuiltFeatures {});
    EXPECT_FALSE(model->textCardButtonShown());
    EXPECT_FALSE(keysOf(model->toolbarButtons()).contains(QStringLiteral("text-card-every-network")));
    model->setBuiltFeatures(BuiltFeatures::everything());
    EXPECT_TRUE(model->textCardButtonShown()) << "a build that makes cards shows it";
}

TEST_F(EditorCard, TheToolbarModelKeepsItsRowsAsButtonsComeAndGo)
{
    withTextCards();
    ToolbarButtonModel* rows = model->toolbarModel();
    // The tester follows the model's signals and aborts the test as soon as they break the
    // contract of item models, for instance rows that vanish without being announced.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    // Reads the rows afresh on each call, through the same role a view would use, so it can be
    // compared before and after a change.
    const auto keys = [rows] {
        QStringList out;
        for (int i = 0; i < rows->rowCount(); ++i)
            out.append(rows->data(rows->index(i), testing::roleOf<ToolbarButtonModel>("key")).toString());
        return out;
    };
    ASSERT_EQ(keys(), keysOf(model->toolbarButtons()));
    EXPECT_EQ(rows->roleNames().value(testing::roleOf<ToolbarButtonModel>("tooltip")), QByteArray("tooltip"));

    // One photo has two effects: the text card row is taken out, and the media row stays in place
    // with a new badge, reported through dataChanged.
    composer->addMedia({ testing::composerMedia(QStringLiteral("photo")) });
    EXPECT_FALSE(keys().contains(textCardButtonKey));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(changed.count(), 1) << "the media button's badge";
    EXPECT_EQ(rows->data(rows->index(0), testing::roleOf<ToolbarButtonModel>("badge")).toString(), QStringLiteral("1"));
    // This network takes no title, so content warning and poll stand next to each other.
    // Neighbouring rows go in together, which makes one rowsInserted signal for two buttons.
    composer->selectAccounts({ QStringLiteral("m") });
    EXPECT_EQ(inserted.count(), 1) << "content warning and poll come in one run";
    EXPECT_EQ(keys(), keysOf(model->toolbarButtons()));
    // A reset would satisfy the key lists too, but a view would then rebuild each button and lose
    // its hover, focus or open menu.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(EditorCard, MediaCountIsThePartTrayWhileMediaGoPerPart)
{
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::perPart; });
    composer->setText(QStringLiteral("first"));
    // The second part has to exist before an attachment can be put on index 1 below.
    composer->addPart();
    composer->addMedia({ testing::composerMedia(QStringLiteral("a")) });
    composer->addMedia({ testing::composerMedia(QStringLiteral("b")) }, 1);
    EXPECT_TRUE(model->mediaPerPart());
    // One attachment lies on the main text and one on part 1. With media per part the card counts
    // its own, so 1 and not 2.
    EXPECT_EQ(model->mediaCount(), 1);
    // Switching the layout alone changes the count; the attachments themselves have not been
    // touched.
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::singleTray; });
    EXPECT_FALSE(model->mediaPerPart());
    EXPECT_EQ(model->mediaCount(), 2);
    EXPECT_EQ(model->photoCount(), 2);
}

TEST_F(EditorCard, VisibilityByName)
{
    EXPECT_EQ(model->visibility(), QStringLiteral("public"));
    // The return value tells whether the name was known. An unknown one, as further down, is
    // refused and leaves the earlier choice standing.
    EXPECT_TRUE(model->setVisibility(QStringLiteral("unlisted")));
    EXPECT_EQ(composer->state().visibility, Visibility::unlisted);
    EXPECT_EQ(model->visibilityLabel(), QStringLiteral("Unlisted"));
    EXPECT_EQ(model->visibilityIcon(), QStringLiteral("lock_open"));
    EXPECT_EQ(model->visibilityTooltip(), QStringLiteral("Visibility: Unlisted"));
    EXPECT_FALSE(model->setVisibility(QStringLiteral("secret")));
    EXPECT_EQ(composer->state().visibility, Visibility::unlisted);
    EXPECT_EQ(model->visibilityOptions().size(), 4);
}

TEST_F(EditorCard, TheBudgetFollowsTheText)
{
    composer->selectAccounts({ QStringLiteral("b") });
    // The blog has no text limit, so there is nothing to count against.
    EXPECT_FALSE(model->budgetVisible());
    QSignalSpy budget(model.get(), &EditorCardModel::budgetChanged);
    composer->selectAccounts({ QStringLiteral("b"), QStringLiteral("m") });
    // These are 12 characters against the limit of 20, which leaves 8. The unlimited blog is
    // chosen as well but does not take part.
    composer->setText(QStringLiteral("twelve chars"));
    EXPECT_TRUE(model->budgetVisible());
    EXPECT_EQ(model->budgetLabel(), QStringLiteral("Micro · 8 left"));
    EXPECT_EQ(model->budgetUsed(), 12);
    EXPECT_EQ(model->budgetLimit(), 20);
    EXPECT_EQ(model->budgetParts(), 1);
    EXPECT_EQ(model->budgetTooltip(), QStringLiteral("Micro: 8 of 20 left"));
    // Opening the title row changes the card but no number of the budget. Comparing with the count
    // so far proves that budgetChanged stays quiet when its values are the same.
    const int changes = static_cast<int>(budget.count());
    model->toggleTitle();
    EXPECT_EQ(budget.count(), changes) << "nothing of the budget changed";
}

TEST_F(EditorCard, TheDialogsRules)
{
    const QVariantMap refused = model->normalizedLink(QStringLiteral("word"));
    EXPECT_FALSE(refused.value(QStringLiteral("ok")).toBool());
    // Blank input is accepted and gives an empty link: it stands for having no link, which is
    // different from a word that cannot be one.
    const QVariantMap empty = model->normalizedLink(QStringLiteral("  "));
    EXPECT_TRUE(empty.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(empty.value(QStringLiteral("link")).toString(), QString());
    // The missing scheme is filled in and the host put in lower case, so the same address typed in
    // different ways is stored alike.
    const QVariantMap link = model->normalizedLink(QStringLiteral("Example.com/a"));
    EXPECT_EQ(link.value(QStringLiteral("link")).toString(), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(link.value(QStringLiteral("host")).toString(), QStringLiteral("example.com"));
    // Typed text is split at the space and the leading hash is dropped, so one entry can give
    // several tags.
    EXPECT_EQ(
        model->commitTags({}, QStringLiteral("#a b")), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(model->prettyLink(QStringLiteral("https://www.example.com/")), QStringLiteral("example.com"));
}

TEST(EditorCardModelAlone, WithoutSourcesItShowsABlankPost)
{
    EditorCardModel model;
    EXPECT_FALSE(model.titleRowShows());
    EXPECT_FALSE(model.budgetVisible());
    // Text cards are on by default: the card button is among them.
    EXPECT_EQ(model.toolbarButtons().size(), 7); // media, characters, document, link, tags, text card, visibility
    // There is no composer to change here. The calls have to do nothing and return, as a model
    // made in QML may be used before its sources are bound.
    model.removeLink();
    model.toggleTextCardEveryNetwork();
    // A known name is accepted even without a composer to store it in.
    EXPECT_TRUE(model.setVisibility(QStringLiteral("private")));
}

// The card's strip of thumbnails: the row of each attachment, keyed by its id.
TEST_F(EditorCard, TheMediaStripHasARowPerAttachmentThatComesAndGoesWithoutAReset)
{
    MediaTrayModel* strip = model->media();
    QAbstractItemModelTester tester(strip, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(strip, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(strip, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(strip, &QAbstractItemModel::modelReset);
    // Collects one role over all rows, in row order.
    const auto column = [strip](int role) {
        QStringList out;
        for (int i = 0; i < strip->rowCount(); ++i)
            out.append(strip->data(strip->index(i), role).toString());
        return out;
    };
    EXPECT_EQ(strip->rowCount(), 0);
    EXPECT_EQ(model->mediaTrayKey(), QStringLiteral("media-tray-post"));

    struct Case {
        const char* id;
        const char* mime;
        std::optional<QString> fileName;
        std::optional<QString> altText;
        // The kind follows the MIME type, with image/gif kept apart from other images.
        const char* kind;
        // The tooltip takes the alternative text first, then the file name, and the general word
        // when both are absent.
        const char* tooltip;
        // Pictures get no caption, since the thumbnail speaks for itself. Video and sound show the
        // file name, or a general word for their kind.
        const char* caption;
        const char* removeLabel;
    };
    const QList<Case> cases {
        { "photo", "image/jpeg", QStringLiteral("harbour.jpg"), std::nullopt, "image", "harbour.jpg", "", "Remove" },
        { "described", "image/png", QStringLiteral("gulls.png"), QStringLiteral("Gulls over the quay"), "image",
            "Gulls over the quay", "", "Remove" },
        { "moving", "image/gif", std::nullopt, std::nullopt, "gif", "Attachment", "", "Remove" },
        { "clip", "video/mp4", QStringLiteral("boats.mp4"), std::nullopt, "video", "boats.mp4", "boats.mp4", "Remove" },
        { "nameless", "video/webm", std::nullopt, std::nullopt, "video", "Attachment", "Video", "Remove" },
        { "song", "audio/mpeg", QStringLiteral("morning.mp3"), std::nullopt, "audio", "morning.mp3", "morning.mp3",
            "Remove" },
        { "take", "audio/flac", std::nullopt, std::nullopt, "audio", "Attachment", "Sound file", "Remove" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MediaAttachment m = testing::composerMedia(QString::fromLatin1(c.id), QString::fromLatin1(c.mime));
        m.fileName = c.fileName;
        m.altText = c.altText;
        // A new attachment is appended, so the row count before adding is the index of the new
        // row.
        const int before = strip->rowCount();
        composer->addMedia({ m });
        ASSERT_EQ(strip->rowCount(), before + 1);
        const QModelIndex at = strip->index(before);
        EXPECT_EQ(at.data(testing::roleOf<MediaTrayModel>("mediaId")).toString(), QString::fromLatin1(c.id));
        EXPECT_EQ(
            at.data(testing::roleOf<MediaTrayModel>("view")).value<MediaThumbView>().kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(at.data(testing::roleOf<MediaTrayModel>("tooltip")).toString(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(at.data(testing::roleOf<MediaTrayModel>("caption")).toString(), QString::fromUtf8(c.caption));
        EXPECT_EQ(at.data(testing::roleOf<MediaTrayModel>("removeLabel")).toString(), QString::fromUtf8(c.removeLabel));
        EXPECT_EQ(at.data(testing::roleOf<MediaTrayModel>("removeKey")).toString(),
            QStringLiteral("media-remove-") + QString::fromLatin1(c.id));
    }
    // One insertion for each added attachment: were several rows announced again on an add, the
    // count would exceed the number of cases.
    EXPECT_EQ(inserted.count(), cases.size());
    EXPECT_EQ(model->mediaCount(), cases.size());

    // Removing one takes out its row only; the others keep theirs.
    const QPersistentModelIndex clip(strip->index(3));
    composer->removeMedia(QStringLiteral("photo"));
    ASSERT_EQ(removed.count(), 1);
    // The arguments of rowsRemoved are parent, first and last, so position 1 is the first row
    // taken out.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(clip.row(), 2);
    EXPECT_EQ(column(testing::roleOf<MediaTrayModel>("mediaId")).first(), QStringLiteral("described"));
    EXPECT_EQ(reset.count(), 0);

    // With media per part the card shows only the main text's attachments, under its own key.
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::singleTray; });
    // The clip moves to a new second part. In the single tray this changes nothing to see: seven
    // cases less the removed photo leave six rows.
    composer->addPart();
    composer->setMediaPart(QStringLiteral("clip"), 1);
    EXPECT_EQ(column(testing::roleOf<MediaTrayModel>("mediaId")).size(), cases.size() - 1)
        << "one strip for the whole post";
    EXPECT_EQ(model->mediaTrayKey(), QStringLiteral("media-tray-post"));
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::perPart; });
    EXPECT_FALSE(column(testing::roleOf<MediaTrayModel>("mediaId")).contains(QStringLiteral("clip")));
    // The photo is gone and the clip belongs to part 1, so five of the seven remain on the main
    // text.
    EXPECT_EQ(strip->rowCount(), cases.size() - 2);
    EXPECT_EQ(model->mediaCount(), strip->rowCount());
    // The key now ends in the part's index, 0 for the main text, so trays of different parts can
    // be told apart.
    EXPECT_EQ(model->mediaTrayKey(), QStringLiteral("media-tray-0"));
    EXPECT_EQ(reset.count(), 0);
}

} // namespace editor_card_model_test
} // namespace pelmora
