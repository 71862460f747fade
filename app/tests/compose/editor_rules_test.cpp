/*
 * Checks the rules behind the compose editor as plain function calls: the character budget, the
 * title row, media per thread part, the chips, the poll editor and the toolbar. Networks are
 * described by small Network values, previewOn turns them into the TargetPreview values the rules
 * read, and ComposerState and AppSettings are filled by hand where a rule needs them. Results are
 * compared with exact English strings, orders and numbers, so a changed wording, sort or default
 * fails here. The tests share no state and can run in any order.
 */
#include "ui/compose/budget_indicator.h"
#include "ui/compose/editor_rules.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace editor_rules_test {

// Holds the descriptor settings these tests vary. The defaults describe a network with no limit,
// title, content warning or polls, so a test names just what matters to it. The tests fill it with
// designated initializers, which C++ accepts only in declaration order: moving a field here stops
// those calls from compiling.
struct Network {
    QString name;
    // No value means the network has no limit, and such a network gets no budget line. That
    // differs from a limit of 0.
    std::optional<int> limit {};
    bool supportsTitle = false;
    bool requiresTitle = false;
    bool contentWarning = false;
    // Having a value is what makes the network one that takes polls. The rules inside then set the
    // limits of the poll editor.
    std::optional<PollRules> polls {};
};

// Builds one selected account on the network. The ids follow from the name: "Micro" gives the
// descriptor id "micro" and the account id "micro-account". Two previews with the same name
// therefore share their ids, and the budget still has to list both.
TargetPreview previewOn(const Network& network, const QString& text = QString(), const QStringList& threadParts = {})
{
    TargetPreview preview;
    preview.descriptor.id = network.name.toLower();
    preview.descriptor.name = network.name;
    preview.descriptor.text.limit = network.limit;
    preview.descriptor.text.supportsTitle = network.supportsTitle;
    preview.descriptor.text.requiresTitle = network.requiresTitle;
    preview.descriptor.text.supportsContentWarning = network.contentWarning;
    preview.descriptor.pollRules = network.polls;
    preview.variant.text = text;
    preview.variant.threadParts = threadParts;
    preview.account.id = network.name.toLower() + QStringLiteral("-account");
    preview.target.accountId = preview.account.id;
    return preview;
}

// Changes the number of answers and leaves the other rules at the defaults of PollRules.
PollRules pollRules(int maxOptions)
{
    PollRules rules;
    rules.maxOptions = maxOptions;
    return rules;
}

// The text is not empty, so it is the missing limit that hides the budget. A post with no networks
// gives the same hidden result.
TEST(Budget, NothingWithoutALimitedNetwork)
{
    const Budget budget = budgetOf({ previewOn({ .name = QStringLiteral("Blog") }, QStringLiteral("long words")) });
    EXPECT_FALSE(budget.visible());
    EXPECT_TRUE(budget.label.isEmpty());
    EXPECT_TRUE(budget.tooltip().isEmpty());
    EXPECT_FALSE(budgetOf({}).visible());
}

// Tightest means the largest share of the limit used, not the fewest characters left. Wide has
// used 500 of 1000 (50 %) and Micro 40 of 100 (40 %), so Wide leads although Micro has 60 left
// against 500.
TEST(Budget, TheTightestNetworkLeadsAndEachAccountHasItsLine)
{
    const Network micro { .name = QStringLiteral("Micro"), .limit = 100 };
    const Network wide { .name = QStringLiteral("Wide"), .limit = 1000 };
    const Budget budget = budgetOf({ previewOn(wide, QString(500, u'a')), previewOn(micro, QString(40, u'a')),
        previewOn(micro, QString(40, u'a')) });
    ASSERT_TRUE(budget.visible());
    EXPECT_EQ(budget.label, QStringLiteral("Wide · 500 left"));
    EXPECT_EQ(budget.used, 500);
    EXPECT_EQ(budget.limit, 1000);
    // A post that is not split counts as one part, although previewOn left threadParts empty.
    EXPECT_EQ(budget.parts, 1);
    EXPECT_EQ(budget.tooltipLines,
        (QStringList { QStringLiteral("Wide: 500 of 1000 left"), QStringLiteral("Micro: 60 of 100 left"),
            QStringLiteral("Micro: 60 of 100 left") }));
    EXPECT_EQ(budget.tooltip(), QStringLiteral("Wide: 500 of 1000 left\nMicro: 60 of 100 left\nMicro: 60 of 100 left"));
}

// The label and the ring can come from different networks. Threads is split into three parts and
// takes the label. The ring's numbers come from Tight, since 190 of 200 is 95 % and 250 of 500 is
// 50 %.
TEST(Budget, AThreadIsNamedWhileTheRingShowsTheTightestFill)
{
    const Budget budget = budgetOf({ previewOn({ .name = QStringLiteral("Threads"), .limit = 500 }, QString(250, u'x'),
                                         { QString(250, u'x'), QString(250, u'x'), QString(200, u'x') }),
        previewOn({ .name = QStringLiteral("Tight"), .limit = 200 }, QString(190, u'x')) });
    EXPECT_EQ(budget.label, QStringLiteral("Threads → 3-part thread"));
    EXPECT_EQ(budget.used, 190) << "95 % is the tightest fill";
    EXPECT_EQ(budget.limit, 200);
    EXPECT_EQ(budget.parts, 3) << "drawn as a thread";
    // The tooltip goes by fill and does not move the thread to the front. A thread's line gives
    // its number of parts in place of the characters left.
    EXPECT_EQ(budget.tooltipLines,
        (QStringList { QStringLiteral("Tight: 10 of 200 left"), QStringLiteral("Threads: 3 parts") }));
}

// The text has 12 characters with its space, so 10 - 12 leaves -2. The number is not clamped to 0,
// and the label and the tooltip show the same value.
TEST(Budget, OverTheLimitLeavesANegativeNumber)
{
    const Budget budget
        = budgetOf({ previewOn({ .name = QStringLiteral("Short"), .limit = 10 }, QStringLiteral("twelve chars")) });
    EXPECT_EQ(budget.label, QStringLiteral("Short · -2 left"));
    EXPECT_EQ(budget.tooltipLines, (QStringList { QStringLiteral("Short: -2 of 10 left") }));
}

// The lengths are 10 * (i % 4), so N0 to N6 use 0, 10, 20, 30, 0, 10 and 20 characters. N2 comes
// before N6 and N1 before N5 because equal fills keep their input order, which needs a stable
// sort. N4 ties with N0, comes later and is the one cut from the six lines.
TEST(Budget, SevenNetworksListTheSixTightestAndEqualFillsKeepTheirOrder)
{
    QList<TargetPreview> previews;
    for (int i = 0; i < 7; ++i)
        previews.append(previewOn({ .name = QStringLiteral("N%1").arg(i), .limit = 100 }, QString(10 * (i % 4), u'a')));
    const Budget budget = budgetOf(previews);
    // The cut to six applies to the tooltip lines. The records still hold the seven networks.
    EXPECT_EQ(budget.records.size(), 7);
    EXPECT_EQ(budget.tooltipLines,
        (QStringList { QStringLiteral("N3: 70 of 100 left"), QStringLiteral("N2: 80 of 100 left"),
            QStringLiteral("N6: 80 of 100 left"), QStringLiteral("N1: 90 of 100 left"),
            QStringLiteral("N5: 90 of 100 left"), QStringLiteral("N0: 100 of 100 left") }));
}

// The text has three letters but five UTF-8 bytes: one for h and two for each é. A count of 3
// would mean that the network's counting rule was ignored.
TEST(Budget, CountsUnderTheNetworksRule)
{
    Network bytes { .name = QStringLiteral("Bytes"), .limit = 10 };
    TargetPreview preview = previewOn(bytes, QString::fromUtf8("héé"));
    // Network has no field for the counting rule, so it is set on the finished preview.
    preview.descriptor.text.countingRule = CountingRule::utf8Bytes;
    EXPECT_EQ(budgetOf({ preview }).used, 5);
}

// The row shows when the person opened it, when one of the networks requires a title, or when
// there is artwork and a network that supports titles. Opening it wins even where no network has a
// title, while artwork alone is not enough.
TEST(TitleRow, ShowsWhenOpenedRequiredOrArtwork)
{
    const Network reddit { .name = QStringLiteral("Reddit"), .supportsTitle = true, .requiresTitle = true };
    const Network blog { .name = QStringLiteral("Blog"), .supportsTitle = true };
    const Network micro { .name = QStringLiteral("Micro"), .limit = 300 };
    struct Case {
        bool open;
        QList<Network> networks;
        bool artwork;
        bool shows;
    };
    // Rows that differ in one input show what that input does: Blog stays hidden until artwork or
    // the open flag is added, and Micro with artwork stays hidden because it has no title.
    const Case cases[] = {
        { false, { reddit }, false, true },
        { false, { micro, reddit }, false, true },
        { false, { blog }, false, false },
        { false, { blog }, true, true },
        { true, { blog }, false, true },
        { false, { micro }, true, false },
        { true, { micro }, false, true },
        { false, {}, false, false },
    };
    for (const Case& c : cases) {
        QList<TargetPreview> previews;
        for (const Network& n : c.networks)
            previews.append(previewOn(n));
        // The message prints the open flag, the number of networks and the artwork flag, which
        // tell the rows apart. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(titleRowShows(c.open, previews, c.artwork), c.shows)
            << c.open << " " << c.networks.size() << " " << c.artwork;
    }
}

// Both conditions have to hold. The test starts with the layout alone, adds a part, then changes
// the layout back, so each condition is seen to fail by itself.
TEST(MediaPerPart, OnlyWithThreadPartsAndThePerPartLayout)
{
    ComposerState state;
    AppSettings settings;
    settings.threadMediaLayout = ThreadMediaLayout::perPart;
    EXPECT_FALSE(mediaPerPart(state, settings));
    state.additionalParts = { QStringLiteral("second") };
    EXPECT_TRUE(mediaPerPart(state, settings));
    settings.threadMediaLayout = ThreadMediaLayout::singleTray;
    EXPECT_FALSE(mediaPerPart(state, settings));
}

// The chip counts the answers with visible text: the one made of two spaces is left out, so three
// options give "2 answers". Quiz takes precedence over image poll, since imageOptions is still
// true when the label changes to "Quiz".
TEST(PollChip, LabelAndTone)
{
    PostPoll poll;
    poll.options = { QStringLiteral("yes"), QStringLiteral("  "), QStringLiteral("no") };
    EXPECT_EQ(pollChipLabel(poll, true), QStringLiteral("Poll · 2 answers"));
    EXPECT_EQ(pollChipLabel(poll, false), QStringLiteral("Poll · 2 answers · no network takes polls"));
    poll.imageOptions = true;
    EXPECT_EQ(pollChipLabel(poll, true), QStringLiteral("Image poll · 2 answers"));
    poll.kind = PollKind::quiz;
    EXPECT_EQ(pollChipLabel(poll, true), QStringLiteral("Quiz · 2 answers"));

    ComposerState state;
    state.poll = poll;
    // The poll copied into the state is the quiz from above. With no network that takes polls, the
    // chip stays and turns into a warning.
    const QList<MetaChipView> none = editorChips(state, { previewOn({ .name = QStringLiteral("Blog") }) });
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].kind, QStringLiteral("poll"));
    EXPECT_EQ(none[0].icon, QStringLiteral("quiz"));
    EXPECT_EQ(none[0].tone, Tone::warning);
    EXPECT_TRUE(none[0].label.endsWith(QStringLiteral(" · no network takes polls")));
    // One network that takes polls is enough to drop the warning, even though Blog beside it takes
    // none.
    const QList<MetaChipView> taken = editorChips(state,
        { previewOn({ .name = QStringLiteral("Blog") }),
            previewOn({ .name = QStringLiteral("Micro"), .polls = pollRules(4) }) });
    EXPECT_EQ(taken[0].tone, Tone::accent);
    EXPECT_EQ(taken[0].label, QStringLiteral("Quiz · 2 answers"));
}

TEST(Chips, LinkThenPollThenTagsInOrder)
{
    ComposerState state;
    EXPECT_TRUE(editorChips(state, {}).isEmpty());
    state.link = QStringLiteral("https://www.example.com/story");
    // A poll that is set but still blank gets its chip too, with 0 answers. The chip depends on
    // the poll being there, not on its content.
    state.poll = PostPoll {};
    state.tags = { QStringLiteral("Cats"), QStringLiteral("dogs") };
    const QList<MetaChipView> chips = editorChips(state, {});
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0],
        (MetaChipView { QStringLiteral("link"), QStringLiteral("link"), QStringLiteral("example.com/story"), Tone::info,
            QStringLiteral("https://www.example.com/story") }));
    EXPECT_EQ(chips[1].label, QStringLiteral("Poll · 0 answers · no network takes polls"));
    EXPECT_EQ(chips[2],
        (MetaChipView { QStringLiteral("tag"), QStringLiteral("tag"), QStringLiteral("Cats"), Tone::accent,
            QStringLiteral("Cats") }));
    EXPECT_EQ(chips[3].label, QStringLiteral("dogs"));
}

// Three media give a photo count of 2: the GIF counts as a photo and the video does not.
TEST(PollEditor, LimitsWordsAndPhotos)
{
    ComposerState state;
    state.media = { testing::composerMedia(QStringLiteral("a")),
        testing::composerMedia(QStringLiteral("b"), QStringLiteral("image/gif")),
        testing::composerMedia(QStringLiteral("c"), QStringLiteral("video/mp4")) };
    // Without a network that takes polls the editor falls back to the default limits and to
    // general words in place of names.
    const PollEditorInputs none = pollEditorInputs(state, { previewOn({ .name = QStringLiteral("Blog") }) });
    EXPECT_EQ(none.limits, defaultPollLimits());
    EXPECT_EQ(none.networkWords, QStringLiteral("networks that take polls"));
    EXPECT_EQ(none.photoCount, 2);

    const Network first { .name = QStringLiteral("First"), .polls = pollRules(5) };
    const Network second { .name = QStringLiteral("Second"), .polls = pollRules(10) };
    // The strictest network sets the limit: the smaller of 5 and 10 answers is 5. Blog has no poll
    // rules and does not take part, and First is selected twice but named once.
    const PollEditorInputs some = pollEditorInputs(state,
        { previewOn({ .name = QStringLiteral("Blog") }), previewOn(first), previewOn(second), previewOn(first) });
    EXPECT_EQ(some.limits.maxOptions, 5);
    EXPECT_EQ(some.networkWords, QStringLiteral("First, Second"));
    EXPECT_EQ(pollTooltip({ previewOn(first), previewOn(second), previewOn(first) }),
        QStringLiteral("Poll or quiz for First, Second"));
    EXPECT_EQ(pollTooltip({ previewOn({ .name = QStringLiteral("Blog") }) }), QStringLiteral("Poll or quiz"));
}

// A poll counts as empty when it has no options, is of the plain kind and has no image options.
// Each of the three is changed alone and set back before the next, so a failure points to one
// condition. The blank answer that the chip label leaves out does count here.
TEST(PollEditor, OnlyTheBlankPlainPollMeansNoPoll)
{
    PostPoll poll;
    EXPECT_TRUE(isEmptyPoll(poll));
    poll.options = { QString() };
    EXPECT_FALSE(isEmptyPoll(poll)) << "an answer was typed, even a blank one";
    poll.options.clear();
    poll.kind = PollKind::quiz;
    EXPECT_FALSE(isEmptyPoll(poll));
    poll.kind = PollKind::poll;
    poll.imageOptions = true;
    EXPECT_FALSE(isEmptyPoll(poll));
}

// The test of the editor's limits compares with defaultPollLimits() itself and would accept
// whatever it returns. These literals are what pins the numbers.
TEST(PollEditor, DefaultLimits)
{
    const PollRules rules = defaultPollLimits();
    EXPECT_EQ(rules.minOptions, 2);
    EXPECT_EQ(rules.maxOptions, 4);
    EXPECT_EQ(rules.optionMaxLength, 65);
    EXPECT_TRUE(rules.supportsQuiz);
    EXPECT_FALSE(rules.imageOptions);
    EXPECT_EQ(rules.quizOptionMaxLength, 80);
    EXPECT_EQ(rules.explanationMaxLength, 500);
}

// Reduces the buttons to their keys in toolbar order, so that one comparison covers which buttons
// there are and where they stand.
QStringList keysOf(const QList<ToolbarButton>& buttons)
{
    QStringList keys;
    for (const ToolbarButton& b : buttons)
        keys.append(b.key);
    return keys;
}

// Goes from a toolbar without the optional buttons to one with content warning, title and poll.
// The text card button stands between tags and visibility, and visibility stays last in both
// lists.
TEST(Toolbar, ButtonsSixToEightOnlyWhenOffered)
{
    ToolbarInputs inputs;
    inputs.textCard.shown = true;
    EXPECT_EQ(keysOf(toolbarButtons(inputs)),
        (QStringList { QStringLiteral("editor-toolbar-media"), QStringLiteral("editor-toolbar-characters"),
            QStringLiteral("editor-toolbar-document"), QStringLiteral("editor-toolbar-link"),
            QStringLiteral("editor-toolbar-tags"), QStringLiteral("text-card-every-network"),
            QStringLiteral("editor-toolbar-visibility") }));

    inputs.actions
        = editorActions({ previewOn({ .name = QStringLiteral("Plain"), .limit = 300 }) }, false, false, false);
    EXPECT_EQ(inputs.actions, EditorActions {});
    // The three flags tell what is already open or set. They keep the buttons although Plain
    // offers none of the three, so changing networks does not take away the button of something in
    // use.
    inputs.actions = editorActions({ previewOn({ .name = QStringLiteral("Plain") }) }, true, true, true);
    EXPECT_EQ(inputs.actions, (EditorActions { true, true, true })) << "what is open or set keeps its button";
    // The reverse case: nothing is open or set, and the network's own support brings the three
    // buttons.
    inputs.actions = editorActions(
        { previewOn(
            { .name = QStringLiteral("Rich"), .supportsTitle = true, .contentWarning = true, .polls = pollRules(4) }) },
        false, false, false);
    EXPECT_EQ(inputs.actions, (EditorActions { true, true, true }));
    inputs.warningOpen = true;
    inputs.titleShows = true;
    inputs.hasPoll = true;
    inputs.pollTooltip = QStringLiteral("Poll or quiz for Rich");
    inputs.hasLink = true;
    inputs.mediaCount = 3;
    inputs.textCard.shown = false;
    inputs.visibility = Visibility::followers;
    QList<ToolbarButton> buttons = toolbarButtons(inputs);
    EXPECT_EQ(keysOf(buttons),
        (QStringList { QStringLiteral("editor-toolbar-media"), QStringLiteral("editor-toolbar-characters"),
            QStringLiteral("editor-toolbar-document"), QStringLiteral("editor-toolbar-link"),
            QStringLiteral("editor-toolbar-tags"), QStringLiteral("editor-toolbar-content-warning"),
            QStringLiteral("editor-toolbar-title"), QStringLiteral("editor-toolbar-poll"),
            QStringLiteral("editor-toolbar-visibility") }));
    // The checks below index the list up to its ninth button, so a wrong size has to end the test
    // here.
    ASSERT_EQ(buttons.size(), 9);
    EXPECT_EQ(buttons[0].badge, QStringLiteral("3"));
    // Attached media show as the badge "3" and do not mark the button as active.
    EXPECT_FALSE(buttons[0].active);
    EXPECT_EQ(buttons[1].tooltip, QStringLiteral("Emoji, symbols and text styles"));
    EXPECT_EQ(buttons[1].action, ToolbarAction::Characters);
    // From here the indexes are one lower than in the key list above: 1 is the document button, 2
    // link, 3 tags, 4 content warning, 5 title, 6 poll and 7 visibility.
    buttons.removeAt(1);
    EXPECT_TRUE(buttons[2].active) << "the post has a link";
    EXPECT_FALSE(buttons[3].active) << "no tags";
    EXPECT_EQ(buttons[4].tooltip, QStringLiteral("Content warning"));
    EXPECT_TRUE(buttons[4].active);
    EXPECT_EQ(buttons[5].tooltip, QStringLiteral("Title"));
    EXPECT_TRUE(buttons[5].active);
    EXPECT_EQ(buttons[6].tooltip, QStringLiteral("Poll or quiz for Rich"));
    EXPECT_EQ(buttons[6].icon, QStringLiteral("poll"));
    EXPECT_TRUE(buttons[6].active) << "the post has a poll";
    EXPECT_EQ(buttons[6].action, ToolbarAction::Poll);
    EXPECT_EQ(buttons[7].tooltip, QStringLiteral("Visibility: Followers only"));
    EXPECT_EQ(buttons[7].icon, QStringLiteral("group"));
}

// Two questions are answered apart. The button is shown while text cards are on and the post has
// neither media nor artwork. Whether the card goes to every network is the post's own choice if it
// has one, otherwise the setting.
TEST(Toolbar, TheTextCardButton)
{
    ComposerState state;
    AppSettings settings;
    settings.textCards = true;
    settings.textCardEveryNetwork = false;
    TextCardButton button = textCardButton(state, settings);
    EXPECT_TRUE(button.shown);
    EXPECT_FALSE(button.everyNetwork);
    EXPECT_EQ(button.tooltip, QStringLiteral("Use the text card on every network"));

    settings.textCardEveryNetwork = true;
    button = textCardButton(state, settings);
    EXPECT_TRUE(button.everyNetwork) << "the setting decides while the post has no choice";
    EXPECT_EQ(button.tooltip,
        QStringLiteral(
            "The text card goes to every network that takes images: click to use it only where an image is needed"));
    // False is a choice here, distinct from no choice at all, so it overrides the setting that is
    // still true.
    state.textCardEveryNetwork = false;
    EXPECT_FALSE(textCardButton(state, settings).everyNetwork) << "the post's own choice wins";

    state.media = { testing::composerMedia(QStringLiteral("photo")) };
    EXPECT_FALSE(textCardButton(state, settings).shown) << "a photo hides it";
    state.media.clear();
    EXPECT_TRUE(textCardButton(state, settings).shown);
    // Blank artwork details hide the button as well: that they are set is what counts. They are
    // reset before the next check, so that the setting alone hides the button there.
    state.artwork = ArtworkDetails {};
    EXPECT_FALSE(textCardButton(state, settings).shown);
    state.artwork.reset();
    settings.textCards = false;
    EXPECT_FALSE(textCardButton(state, settings).shown);
}

// Pins the order, the words and the icons of the four choices. The tooltip is built from the same
// label, so a renamed choice has to change in both places.
TEST(Toolbar, VisibilityWords)
{
    struct Row {
        Visibility value;
        const char* name;
        const char* label;
        const char* description;
        const char* icon;
    };
    const Row rows[] = {
        { Visibility::public_, "public", "Public", "Anyone can see it", "globe" },
        { Visibility::unlisted, "unlisted", "Unlisted", "Public, but kept out of feeds and search where supported",
            "lock_open" },
        { Visibility::followers, "followers", "Followers only", "Only your followers, where supported", "group" },
        { Visibility::private_, "private", "Private", "Only you / mentioned people, where supported", "lock" },
    };
    const QList<VisibilityChoice>& choices = visibilityChoices();
    // The loop indexes rows by the size of choices, so a longer list has to stop here before it
    // reads past the table.
    ASSERT_EQ(choices.size(), 4);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].value, rows[i].value);
        EXPECT_EQ(choices[i].name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(choices[i].label, QString::fromUtf8(rows[i].label));
        EXPECT_EQ(choices[i].description, QString::fromUtf8(rows[i].description));
        EXPECT_EQ(choices[i].icon, QString::fromUtf8(rows[i].icon));
        EXPECT_EQ(visibilityTooltip(rows[i].value), QStringLiteral("Visibility: ") + QString::fromUtf8(rows[i].label));
    }
}

} // namespace editor_rules_test
} // namespace pelmora
