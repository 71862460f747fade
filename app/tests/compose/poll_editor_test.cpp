// The poll and quiz editor: what it opens with, what the person may do, when "Done" is offered and what it
// answers, and what reaches the post.
#include "ui/compose/poll_editor.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "state_fakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace poll_editor_test {

using namespace Qt::StringLiterals;

// Rules that allow image polls with captions of at most 36 characters. The other limits keep the
// defaults of PollRules, as in the tests that pass PollRules {}.
PollRules imageRules()
{
    PollRules rules;
    rules.imageOptions = true;
    rules.imageOptionMaxLength = 36;
    return rules;
}

// The index counts from 0 into the options as given, blank ones included.
PostPoll quizOf(QStringList options, int correct)
{
    PostPoll poll;
    poll.options = std::move(options);
    poll.kind = PollKind::quiz;
    poll.correctIndex = correct;
    return poll;
}

TEST(PollForm, OpensOnTheStoredPollWithAtLeastTwoAnswers)
{
    const PollForm blank = PollForm::open(std::nullopt, PollRules {}, 0);
    EXPECT_EQ(blank.kind, PollEditorKind::poll);
    EXPECT_EQ(blank.answers, (QStringList { QString(), QString() }));
    EXPECT_FALSE(blank.valid()) << "Done waits for two answers";

    // A stored poll with a single answer is filled up with a blank one, so the editor has two
    // fields to show.
    PostPoll one;
    one.options = { u"Only"_s };
    EXPECT_EQ(PollForm::open(one, PollRules {}, 0).answers, (QStringList { u"Only"_s, QString() }));

    // Kind, marked answer and explanation all have to survive opening; the comparison of the whole
    // result at the end catches a field that gets lost on the way in or out.
    PostPoll quiz = quizOf({ u"a"_s, u"b"_s, u"c"_s }, 2);
    quiz.explanation = u"Because"_s;
    const PollForm opened = PollForm::open(quiz, PollRules {}, 0);
    EXPECT_EQ(opened.kind, PollEditorKind::quiz);
    EXPECT_EQ(opened.correct, 2);
    EXPECT_EQ(opened.explanation, u"Because"_s);
    EXPECT_TRUE(opened.valid());
    EXPECT_EQ(opened.result(), quiz) << "an untouched quiz answers itself";
}

TEST(PollForm, AnswersStayBetweenTwoAndFour)
{
    // The rules given here are wider than the editor's own range on both sides, 1 to 10 against 2
    // to 4, so the checks below show that the editor's range wins.
    PollForm form = PollForm::open(std::nullopt, PollRules { .minOptions = 1, .maxOptions = 10 }, 0);
    EXPECT_FALSE(form.canRemove()) << "two answers have no remove buttons, whatever the rules say";
    form.addAnswer();
    form.addAnswer();
    EXPECT_EQ(form.answers.size(), 4);
    EXPECT_FALSE(form.canAdd()) << "four answers have no Add answer";
    // A fifth answer is ignored without an error; callers need not ask canAdd first.
    form.addAnswer();
    EXPECT_EQ(form.answers.size(), 4);
    EXPECT_TRUE(form.canRemove());
    // Three removals from four answers: 4 becomes 3, then 2, and the third one does nothing.
    form.removeAnswer(0);
    form.removeAnswer(0);
    form.removeAnswer(0);
    EXPECT_EQ(form.answers.size(), 2);
}

// The marked answer is held as an index, so a removal in front of it has to shift it. With answers
// a, b, c, d and d marked (3), removing b (1) leaves a, c, d and the mark at 2.
TEST(PollForm, RemovingAnAnswerMovesOrClearsTheCorrectOne)
{
    const struct {
        const char* name;
        int correct;
        int removed;
        std::optional<int> after;
    } cases[] = {
        { "one before the removed stays", 0, 2, 0 },
        { "the removed one is cleared", 2, 2, std::nullopt },
        { "one after the removed moves down", 3, 1, 2 },
    };
    for (const auto& c : cases) {
        PollForm form = PollForm::open(quizOf({ u"a"_s, u"b"_s, u"c"_s, u"d"_s }, c.correct), PollRules {}, 0);
        form.removeAnswer(c.removed);
        EXPECT_EQ(form.correct, c.after) << c.name;
        // Three filled answers are left in each case, so only the missing mark can make the form
        // invalid.
        EXPECT_EQ(form.valid(), c.after.has_value()) << c.name << ": Done needs a marked answer";
        if (c.after) {
            EXPECT_EQ(form.answers.at(*c.after), form.result().options.at(*c.after)) << c.name;
        }
    }
    // The same rule seen through the text: c is marked at 2, a goes, and c is then found at 1.
    PollForm form = PollForm::open(quizOf({ u"a"_s, u"b"_s, u"c"_s }, 2), PollRules {}, 0);
    form.removeAnswer(0);
    EXPECT_EQ(form.answers.at(*form.correct), u"c"_s) << "the same answer stays marked";
}

// Each case edits a newly opened blank poll. The edits write the fields directly and so get past
// the cutting that setAnswer does, which is the way to reach texts that are too long.
TEST(PollForm, Validity)
{
    // Seventy lies between the limit of a poll answer, 65, and that of a quiz answer, 80, so the
    // same text is valid in one kind and not in the other.
    const QString seventy(70, u'x');
    const struct {
        const char* name;
        std::function<void(PollForm&)> edit;
        bool valid;
    } cases[] = {
        { "two answers",
            [](PollForm& f) {
                f.answers = { u"yes"_s, u"no"_s };
            },
            true },
        { "a blank answer does not count",
            [](PollForm& f) {
                f.answers = { u"yes"_s, u"   "_s };
            },
            false },
        { "three with one blank",
            [](PollForm& f) {
                // Blanks are left out of the count, not refused: two filled answers remain, which
                // is enough.
                f.answers = { u"yes"_s, u" "_s, u"no"_s };
            },
            true },
        { "a quiz without a marked answer",
            [](PollForm& f) {
                f.kind = PollEditorKind::quiz;
                f.answers = { u"yes"_s, u"no"_s };
            },
            false },
        { "a quiz whose marked answer is blank",
            [](PollForm& f) {
                f.kind = PollEditorKind::quiz;
                // Two answers are filled here, so the count alone would pass; the form is invalid
                // because index 1 points at the blank one.
                f.answers = { u"yes"_s, u""_s, u"no"_s };
                f.correct = 1;
            },
            false },
        { "a quiz with a marked answer",
            [](PollForm& f) {
                f.kind = PollEditorKind::quiz;
                f.answers = { u"yes"_s, u"no"_s };
                f.correct = 1;
            },
            true },
        { "a quiz answer of 70 is within 80",
            [&](PollForm& f) {
                f.kind = PollEditorKind::quiz;
                f.answers = { seventy, u"no"_s };
                f.correct = 0;
            },
            true },
        { "a poll answer of 70 is over 65",
            [&](PollForm& f) {
                f.answers = { seventy, u"no"_s };
            },
            false },
        { "spaces around an answer are not counted",
            [](PollForm& f) {
                // 69 characters as typed, but 65 after trimming, which is just within the limit.
                f.answers = { u"  "_s + QString(65, u'y') + u"  "_s, u"no"_s };
            },
            true },
        { "an explanation of 501 in a quiz",
            [](PollForm& f) {
                f.kind = PollEditorKind::quiz;
                f.answers = { u"yes"_s, u"no"_s };
                f.correct = 0;
                // One more than the 500 an explanation may have.
                f.explanation = QString(501, u'e');
            },
            false },
    };
    for (const auto& c : cases) {
        PollForm form = PollForm::open(std::nullopt, PollRules {}, 0);
        c.edit(form);
        EXPECT_EQ(form.valid(), c.valid) << c.name;
    }
}

TEST(PollForm, LimitsCountCharactersAsPeopleSeeThem)
{
    PollForm form = PollForm::open(std::nullopt, PollRules {}, 0);
    // 65 family emoji of several code points each: 65 characters, far more UTF-16 units.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // Each family is three emoji of two UTF-16 units and two joiners of one, so 8 units. The 66
    // typed make 528 units and the 65 kept make 520. A limit counted in units would have stopped
    // within the ninth family.
    QString typed;
    for (int i = 0; i < 66; ++i)
        typed += family;
    form.setAnswer(0, typed);
    EXPECT_EQ(form.answers.at(0), typed.left(family.size() * 65)) << "the field refuses the 66th character";
    form.answers[1] = u"no"_s;
    EXPECT_TRUE(form.valid());

    // A switch of kind keeps what was typed: a 70-character quiz answer as a poll waits to be shortened.
    form = PollForm::open(quizOf({ QString(70, u'q'), u"no"_s }, 0), PollRules {}, 0);
    EXPECT_TRUE(form.valid());
    form.setKind(PollEditorKind::poll);
    // setKind does not cut the text, unlike setAnswer. The form is merely invalid until the person
    // shortens it, so a switch of kind by mistake loses nothing.
    EXPECT_EQ(form.answers.at(0).size(), 70);
    EXPECT_FALSE(form.valid());
    form.setAnswer(0, QString(65, u'q'));
    EXPECT_TRUE(form.valid());
    EXPECT_EQ(form.correct, 0) << "the marked answer stays across kinds";
}

// The number of captions follows the number of images but stays between two and four: 6 images
// give 4 captions, 3 give 3, and with 1 or 0 the two fields remain although an image poll is not
// possible.
TEST(PollForm, ImagePollsHaveOneCaptionPerImage)
{
    const struct {
        int images;
        qsizetype captions;
        bool possible;
    } cases[] = { { 6, 4, true }, { 3, 3, true }, { 2, 2, true }, { 1, 2, false }, { 0, 2, false } };
    for (const auto& c : cases) {
        PollForm form = PollForm::open(std::nullopt, imageRules(), c.images);
        EXPECT_EQ(form.imagePollPossible(), c.possible) << c.images;
        form.setKind(PollEditorKind::imagePoll);
        EXPECT_EQ(form.answers.size(), c.captions) << c.images;
        // The images decide how many captions there are, so answers can be neither added nor
        // removed by hand.
        EXPECT_FALSE(form.canAdd());
        EXPECT_FALSE(form.canRemove());
    }
    PollForm form = PollForm::open(std::nullopt, imageRules(), 3);
    form.setKind(PollEditorKind::imagePoll);
    // 40 characters go in and 36 stay, the length set in imageRules.
    form.setAnswer(0, QString(40, u'c'));
    EXPECT_EQ(form.answers.at(0).size(), 36) << "the rules' caption length";
    form.setAnswer(1, u"Dog"_s);
    const PostPoll answer = form.result();
    EXPECT_TRUE(answer.imageOptions);
    // An image poll is no kind of its own in the stored post: it is an ordinary poll with the flag
    // imageOptions set.
    EXPECT_EQ(answer.kind, PollKind::poll);
    EXPECT_EQ(answer.options.size(), 3);

    PollRules noLimit = imageRules();
    // Zero in the rules means that there is no limit, not that captions must be empty.
    noLimit.imageOptionMaxLength = 0;
    form = PollForm::open(std::nullopt, noLimit, 2);
    form.setKind(PollEditorKind::imagePoll);
    EXPECT_FALSE(form.maxLength()) << "no caption limit without one in the rules";
}

TEST(PollForm, TheAnswerKeepsBlankAnswersInPlace)
{
    PollForm form = PollForm::open(std::nullopt, PollRules {}, 0);
    form.setKind(PollEditorKind::quiz);
    form.addAnswer();
    // The middle answer holds only spaces. It comes out as an empty string in its place; were it
    // dropped, the index 2 would point past the end of a list of two.
    form.answers = { u" Red "_s, u"  "_s, u"Blue"_s };
    form.correct = 2;
    form.explanation = u"   "_s;
    const PostPoll answer = form.result();
    EXPECT_EQ(answer.options, (QStringList { u"Red"_s, QString(), u"Blue"_s }));
    EXPECT_EQ(answer.correctIndex, 2) << "the index counts the empty answer";
    EXPECT_FALSE(answer.explanation) << "white space is no explanation";
    EXPECT_FALSE(answer.imageOptions);

    // The form still holds the mark and the explanation after the switch, but result leaves both
    // out for a plain poll.
    form.setKind(PollEditorKind::poll);
    form.explanation = u"Kept only for quizzes"_s;
    EXPECT_FALSE(form.result().correctIndex);
    EXPECT_FALSE(form.result().explanation);
    // Taking a poll off is expressed by an empty, default PostPoll.
    EXPECT_EQ(PollForm::removalMarker(), PostPoll {});
}

// A composer with two accounts, the editor's model on top and a previews notifier beside it. The
// order of the fields matters: they are destroyed from the last to the first, so the editor goes
// before the previews and the composer whose raw pointers it was given.
class PollEditorSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto registry = std::make_shared<AdapterRegistry>();
        auto posts = std::make_shared<testing::TestAdapter>(u"posts"_s, u"Posts"_s);
        // Only `posts` gets poll rules; `plain` has none, which makes it a network that does not
        // take polls.
        posts->desc.pollRules = imageRules();
        posts->desc.pollRules->notes = u"Text polls, image polls and quizzes."_s;
        posts->desc.media.maxImages = 4;
        registry->register_(posts);
        registry->register_(std::make_shared<testing::TestAdapter>(u"plain"_s, u"Plain"_s));
        world.registry = registry;
        world.accounts = { testing::composerAccount(u"p"_s, u"posts"_s), testing::composerAccount(u"n"_s, u"plain"_s) };
        // The function that saves the settings finishes at once and stores nothing.
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        // The world gets a copy of the settings as they are now, while the previews below ask the
        // notifier each time.
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // The account that takes no polls comes first, so the editor cannot simply look at the
        // first one.
        composer->selectAccounts({ u"n"_s, u"p"_s });
        ComposerPreviewSources sources;
        // The sources are functions that read the fixture when called, so accounts changed later
        // are seen as well.
        sources.accounts = [this] { return world.accounts; };
        sources.registry = registry;
        sources.settings = [this] { return settings->settings(); };
        sources.mediaHost = [] { return false; };
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), sources);
        editor.setComposer(composer.get());
        editor.setPreviews(previews.get());
    }

    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    PollEditorModel editor;
};

// Reads one field from each row. A missing field gives an empty string, and a boolean becomes
// "true" or "false", which is how the selected segments are compared further down.
QStringList labelsOf(const QVariantList& rows, const char* field = "label")
{
    QStringList labels;
    for (const QVariant& row : rows)
        labels.append(row.toMap().value(QString::fromLatin1(field)).toString());
    return labels;
}

TEST_F(PollEditorSheet, OpensWithTheNetworksThatTakePolls)
{
    editor.open();
    EXPECT_EQ(
        editor.goesTo(), u"Goes to Posts; other networks get the post without it. Your post text is the question."_s);
    EXPECT_EQ(editor.note(), u"Text polls, image polls and quizzes."_s);
    EXPECT_FALSE(editor.removeShown()) << "no poll yet";
    EXPECT_EQ(labelsOf(editor.segments()), (QStringList { u"Poll"_s, u"Quiz"_s, u"Image poll"_s }));
    // The rules allow image polls, so the segment is listed; it is disabled only because the post
    // has no images yet.
    const QVariantMap image = editor.segments().at(2).toMap();
    EXPECT_FALSE(image.value(u"enabled"_s).toBool()) << "the post has no images";
    EXPECT_EQ(image.value(u"tooltip"_s).toString(), u"Attach 2 to 4 images to the post first"_s);
    EXPECT_EQ(labelsOf(editor.answers()), (QStringList { u"Answer 1"_s, u"Answer 2"_s }));
    // The counter shows the length and the limit of the current kind, here 65 for a poll.
    EXPECT_EQ(labelsOf(editor.answers(), "counter"), (QStringList { u"0/65"_s, u"0/65"_s }));
    editor.setKind(int(PollEditorKind::imagePoll));
    EXPECT_EQ(editor.kind(), int(PollEditorKind::poll)) << "a disabled segment does nothing";
}

TEST_F(PollEditorSheet, DoneStoresTheQuizAndRemoveTakesItOff)
{
    editor.open();
    // The spy starts after open, so only the edits are counted.
    QSignalSpy changed(&editor, &PollEditorModel::formChanged);
    editor.setKind(int(PollEditorKind::quiz));
    EXPECT_EQ(editor.hint(), u"Pick the correct answer with the circle next to it."_s);
    editor.setAnswer(0, u"Paris"_s);
    editor.setAnswer(1, u"Lyon"_s);
    EXPECT_FALSE(editor.valid());
    // A refused `done` returns false and leaves the composer alone, so the sheet can stay open.
    EXPECT_FALSE(editor.done()) << "nothing marked correct";
    EXPECT_FALSE(composer->state().poll);
    editor.setCorrect(0);
    editor.setExplanation(u"The capital."_s);
    EXPECT_EQ(editor.explanationCounter(), u"12/500"_s);
    // The kind, two answers, the mark and the explanation make five. The refused `done` in between
    // adds none.
    EXPECT_EQ(changed.count(), 5) << "each edit once";
    ASSERT_TRUE(editor.done());
    ASSERT_TRUE(composer->state().poll);
    PostPoll stored = quizOf({ u"Paris"_s, u"Lyon"_s }, 0);
    stored.explanation = u"The capital."_s;
    EXPECT_EQ(*composer->state().poll, stored);

    // Opening again reads the poll back from the composer, which is why the remove button and the
    // quiz kind now appear.
    editor.open();
    EXPECT_TRUE(editor.removeShown());
    EXPECT_TRUE(editor.quiz());
    editor.setAnswer(1, u"Marseille"_s);
    // Closing without Done leaves the post's poll as it was.
    EXPECT_EQ(*composer->state().poll, stored);
    // Removing acts on the composer at once and needs no `done`; the unsaved answer goes with it.
    editor.remove();
    EXPECT_FALSE(composer->state().poll);
}

TEST_F(PollEditorSheet, AStoredImagePollOpensAsOneEvenWhereNoneAreOffered)
{
    // Only the account without polls stays selected, so the image poll segment is not offered at
    // all.
    composer->selectAccounts({ u"n"_s });
    PostPoll image;
    image.options = { u"Cat"_s, u"Dog"_s };
    image.imageOptions = true;
    composer->setPoll(image);
    editor.open();
    EXPECT_EQ(editor.kind(), int(PollEditorKind::imagePoll));
    EXPECT_EQ(labelsOf(editor.segments()), (QStringList { u"Poll"_s, u"Quiz"_s }));
    // The form's kind is the image poll, which has no segment here, so neither of the two shown is
    // selected.
    EXPECT_EQ(labelsOf(editor.segments(), "selected"), (QStringList { u"false"_s, u"false"_s }));
    EXPECT_EQ(labelsOf(editor.answers()), (QStringList { u"Caption for image 1"_s, u"Caption for image 2"_s }));
    EXPECT_FALSE(editor.addShown());
    // Once switched, the two captions become the two answers of a text poll.
    editor.setKind(int(PollEditorKind::poll));
    EXPECT_EQ(labelsOf(editor.segments(), "selected"), (QStringList { u"true"_s, u"false"_s }));
    EXPECT_EQ(editor.answers().at(0).toMap().value(u"text"_s).toString(), u"Cat"_s) << "the captions stay";
}

} // namespace poll_editor_test
} // namespace pelmora
