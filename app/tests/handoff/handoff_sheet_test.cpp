// The hand-off sheet's decisions: steps, paste items, advancing on return, the action rows, opening links,
// sharing and saving media, and the answer.
#include "adapters/builtin_adapters.h"
#include "handoff/handoff_plan.h"
#include "ui/handoff/handoff_screens.h"
#include "ui/handoff/handoff_sheet_state.h"

#include "state/handoff/handoff_operations.h"
#include "util/exceptions.h"

#include "model_roles.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace handoff_sheet_test {

using testing::waitForTask;

// Builds an attachment whose path and file name both come from its id, so photo("p0") is
// /media/p0.png named p0.png. The type changes nothing else: photo("clip", "video/mp4") is still
// named clip.png. No file exists at the path; the fake's readMedia answers with the id as bytes,
// which is what tests compare saved and copied content against.
MediaAttachment photo(const QString& id, const QString& mime = QStringLiteral("image/png"))
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id + QStringLiteral(".png");
    m.mimeType = mime;
    m.fileName = id + QStringLiteral(".png");
    return m;
}

/// A share sheet that answers what the test says.
class FakeShareSheet final : public ShareSheet {
public:
    // Both answers are read at the moment of the call, so a test may change them on a sheet that
    // is already made, as the photo hint test does.
    bool isAvailable = true;
    ShareOutcome outcome = ShareOutcome::success;
    // Both lists grow by one entry for each share, so the same index in each belongs to the same
    // share. They are filled before the outcome is returned, which means a dismissed share is
    // recorded too.
    QList<std::optional<QString>> texts;
    QList<QList<ShareFile>> files;
    bool available() const override { return isAvailable; }
    QCoro::Task<ShareOutcome> share(std::optional<QString> text, QList<ShareFile> f, std::optional<QRectF>) override
    {
        texts.append(text);
        files.append(f);
        co_return outcome;
    }
};

/// Holds an HTML copy until the test lets it go.
class Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // Emitted by the test itself. A signal is not remembered, so the copy must already be waiting
    // when it is emitted; an emission that comes earlier is lost and the copy would wait on.
    void opened();
};

class FakeHandoffOperations;

// Holds the sheet's inputs, the switches that decide how the fake operations answer, and the lists
// in which they record what was asked. A test arranges the inputs first, calls make(), acts on the
// sheet and then reads the lists. The sheet and the fake work on these same fields, so a switch
// flipped after make() still takes effect at the next call that reads it.
class HandoffSheetTest : public ::testing::Test {
protected:
    // Test bodies reach the protected fields because TEST_F derives from this class. The fake
    // operations do not derive from it, so they need the friendship to read the switches and fill
    // the lists.
    friend class FakeHandoffOperations;

    // The starting plan has text but no snippets and no media, so its sheet has a single paste
    // item, "Text". Tests about advancing or numbering add the further parts themselves.
    void SetUp() override
    {
        plan.platformId = QStringLiteral("alpha");
        plan.instructions = QStringLiteral("1. Open the app.\n2. Paste the text.");
        account.id = QStringLiteral("acct");
        account.platformId = QStringLiteral("alpha");
        account.tier = PlatformTier::handoff;
        account.displayName = QStringLiteral("Alpha Person");
        variant.text = QStringLiteral("Words for the post");
    }

    // Replaces the sheet of an earlier call, so a reference returned before is dangling
    // afterwards; tests that need two sheets take the new reference each time. The recording lists
    // are not cleared here, so what an earlier sheet asked for stays in them.
    HandoffSheetState& make()
    {
        sheet = std::make_unique<HandoffSheetState>(HandoffSheetInputs { plan, account, post, variant }, operations());
        // Each model gets a checker that follows its changes for as long as the checker lives,
        // which is why they are kept in a field instead of dying with the loop. Fatal mode ends
        // the test program at the first breach of the model rules, wherever in the test it occurs.
        for (QAbstractItemModel* model :
            { sheet->pasteItems(), sheet->snippets(), sheet->media(), sheet->steps(), sheet->actions() })
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        return *sheet;
    }
    // Needs a sheet that has registered its listener, since calling an empty std::function throws.
    // Leaving comes before returning because it is the pair that counts as coming back. The
    // listener hands back nothing to wait for, so the events are drained to let a copy begun on
    // return finish.
    void leaveAndReturn()
    {
        lifecycle(Qt::ApplicationInactive);
        lifecycle(Qt::ApplicationActive);
        testing::drainEvents();
    }
    QStringList labels() const
    {
        QStringList out;
        for (const PasteItem& item : sheet->pasteItemList())
            out.append(item.label);
        return out;
    }

    // make() hands these four to the sheet, so a test changes them before calling it and makes a
    // new sheet when it wants to see other values.
    HandoffPlan plan;
    ConnectedAccount account;
    Post post;
    PostVariant variant;
    /// Operations over what the fields below say; a new one for each sheet, whose clipboard starts empty.
    std::shared_ptr<HandoffOperations> operations();

    // Whether images can be copied here at all. It differs from imageWorks, which decides whether
    // a copy that was attempted succeeds: the first changes which hints the sheet shows, the
    // second leads to the error toast.
    bool imageClipboard = true;
    /// The clipboard as other programs read it, when the test follows it; none: a copy is taken to have
    /// arrived.
    std::optional<QString> board;
    /// The clipboard takes what is copied to it.
    bool boardTakes = true;
    /// Why reading a media file fails; none: its bytes are its id.
    std::optional<QString> readFailure;
    /// Holds each HTML copy until it opens; none: an HTML copy ends at once.
    Gate* htmlGate = nullptr;
    // Shared by every sheet of one test, so its records carry over from one make() to the next
    // until the test clears them.
    std::shared_ptr<FakeShareSheet> shares = std::make_shared<FakeShareSheet>();
    QTemporaryDir downloads;
    // A log of the plain texts the sheet asked to copy, in order, not the present content of the
    // clipboard; that is board. HTML copies go to htmlCopies alone, so an empty list here shows
    // that the plain fallback was not used.
    QStringList clipboard;
    QStringList htmlCopies;
    QList<QByteArray> imageCopies;
    QList<QUrl> opened;
    // Each entry is the message and the icon name joined by a bar, such as "Address copied|check",
    // so one comparison covers both.
    QStringList toasts;
    bool htmlWorks = true;
    bool imageWorks = true;
    bool opens = true;
    bool advanceSetting = true;
    // The listener handed over last. leaveAndReturn() calls it in place of real application state
    // changes.
    std::function<void(Qt::ApplicationState)> lifecycle;
    // Declared after the lists and switches, and the checkers after it, because members are
    // destroyed in reverse order: the checkers go first, then the sheet with its models, and the
    // fields that the fake operations write to are still alive while the sheet goes.
    std::unique_ptr<HandoffSheetState> sheet;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

/// The sheet's operations as the test arranges them, recording what the sheet asked into the test's lists.
class FakeHandoffOperations final : public HandoffOperations {
public:
    // Keeps a plain pointer without owning the fixture, so the fixture must outlive every sheet
    // that holds these operations.
    explicit FakeHandoffOperations(HandoffSheetTest* test)
        : t(test)
    { }

    void copyPlainText(const QString& text) override
    {
        // Logged before the clipboard's willingness is considered, so the list shows what was
        // asked even when boardTakes is false and the text does not arrive.
        t->clipboard.append(text);
        copiedHere(text);
    }
    // With board set, the answer is what other programs would read, whatever was copied through
    // this object. Without it, the last text copied here counts, and a new object has copied
    // nothing yet. That is why a second sheet can find its text on the clipboard only in a test
    // that sets board.
    bool clipboardHolds(const QString& text) const override { return t->board ? *t->board == text : m_copied == text; }
    // The callback is dropped, so changing board tells the sheet nothing; a test calls
    // onClipboardChanged() itself after the change.
    void watchClipboard(QObject*, std::function<void()>) override { }
    QCoro::Task<bool> copyHtml(QString html, QString text) override
    {
        // Taken into the coroutine's own frame so that the lines below do not go through this
        // object, which a suspended coroutine does not keep alive. One test destroys the sheet
        // while a copy is waiting at the gate.
        HandoffSheetTest* test = t;
        // The held copy reports success but records no HTML and marks no text as copied. After the
        // wait it touches neither the fixture nor this object.
        if (test->htmlGate) {
            QPointer<Gate> gate = test->htmlGate;
            co_await qCoro(gate.data(), &Gate::opened);
            co_return true;
        }
        // The attempt is logged even when it is set to fail. Only a working copy marks the text as
        // present, since an HTML copy carries the plain text beside it; after a failed one
        // clipboardHolds() keeps its earlier answer.
        test->htmlCopies.append(html);
        if (test->htmlWorks)
            copiedHere(text);
        co_return test->htmlWorks;
    }
    QCoro::Task<bool> copyImage(QByteArray bytes) override
    {
        HandoffSheetTest* test = t;
        // The bytes are logged whether or not the copy is set to work. The remembered text is left
        // alone, so in this fake an image copy does not make clipboardHolds() forget the text.
        test->imageCopies.append(bytes);
        co_return test->imageWorks;
    }
    bool imageClipboard() const override { return t->imageClipboard; }
    QCoro::Task<QByteArray> readMedia(MediaAttachment attachment) override
    {
        // Thrown inside a coroutine, so the exception reaches the caller when it awaits the task,
        // not at the call itself. Its message is what the failed-save toast quotes.
        if (t->readFailure)
            throw PelmoraException(*t->readFailure);
        co_return attachment.id.toUtf8();
    }
    QUrl mediaFolder() const override { return {}; }
    std::optional<QString> networkName(const QString& id) const override
    {
        // Knows one network. For any other id there is no name, and the sheet's title falls back
        // to the id, as in "Finish on unknown".
        if (id == QStringLiteral("alpha"))
            return QStringLiteral("Alpha");
        return std::nullopt;
    }
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        HandoffSheetTest* test = t;
        // Logged before the answer is given, so the list holds each address that reached the
        // platform, including those it then failed to open. An address the sheet refuses by itself
        // leaves no entry.
        test->opened.append(url);
        co_return test->opens;
    }
    std::shared_ptr<ShareSheet> shareSheet() const override { return t->shares; }
    QString downloadsFolder() const override { return t->downloads.path(); }
    void watchLifecycle(QObject*, std::function<void(Qt::ApplicationState)> listener) override
    {
        // Kept instead of being connected to the application, so that a test decides when the
        // program is left and returned to. A later sheet's listener replaces the earlier one.
        t->lifecycle = std::move(listener);
    }
    // Keeps the extension rows out of the sheets made here; those rows are covered by the table in
    // the HandoffActions test, which passes the facts directly.
    bool extensionFillsHandoffs() const override { return false; }
    bool advanceOnReturn() const override { return t->advanceSetting; }
    QCoro::Task<void> setAdvanceOnReturn(bool on) override
    {
        t->advanceSetting = on;
        co_return;
    }
    bool showToast(const QString& message, const QString& icon) override
    {
        t->toasts.append(message + u'|' + icon);
        return true;
    }

private:
    void copiedHere(const QString& text)
    {
        // Following a board and the board taking the text are both needed for it to change. With
        // board at "something else" and boardTakes false, a copy leaves it as it was,
        // clipboardHolds() says no, and the sheet's copy() reports failure. The text remembered
        // here is set regardless, but it is not consulted while a board is followed.
        if (t->board && t->boardTakes)
            *t->board = text;
        m_copied = text;
    }

    HandoffSheetTest* t;
    QString m_copied;
};

// Defined below the fake because make_shared needs the complete class, while the fixture above has
// only its forward declaration.
std::shared_ptr<HandoffOperations> HandoffSheetTest::operations()
{
    return std::make_shared<FakeHandoffOperations>(this);
}

// ---- steps ----

TEST(HandoffSteps, MarkersAndEmptyLinesGoAndTheNumbersCloseUp)
{
    // A marker is taken off at the start of a line only, after any leading spaces: the "1." inside
    // "Add tags - three at most, 1. each short" stays. No space is needed behind it, so "12.Glued
    // number" loses its "12." and, by the same rule, "1.5 litres stay" becomes "5 litres stay". A
    // line left empty gives no step, so "\n\n" gives none at all.
    const struct {
        const char* instructions;
        QStringList steps;
    } cases[] = {
        { "1. Open **Compose**.\n\n- Paste the text.\n\u2022 Press **Post**.",
            { QStringLiteral("Open **Compose**."), QStringLiteral("Paste the text."),
                QStringLiteral("Press **Post**.") } },
        { "2)   Tap the plus.", { QStringLiteral("Tap the plus.") } },
        { "Add tags - three at most, 1. each short", { QStringLiteral("Add tags - three at most, 1. each short") } },
        { "  * Starred line  \r\n12.Glued number", { QStringLiteral("Starred line"), QStringLiteral("Glued number") } },
        { "1.5 litres stay", { QStringLiteral("5 litres stay") } },
        { "\n\n", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(handoffSteps(QString::fromUtf8(c.instructions)), c.steps) << c.instructions;
    // Splitting keeps the bold marks and this second function takes them off, so wording that
    // looks for marked button names can run between the two.
    EXPECT_EQ(handoffStepText(QStringLiteral("Press **Post** now.")), QStringLiteral("Press Post now."));
}

// The plans' words are written for a sheet that has opened the network and copied the text; until the person
// has pressed the buttons that do so, the sheet says to press them.
TEST(HandoffWording, TheWordsSayWhatHasHappened)
{
    // The first fact is the label of the button that opens the network, the second whether the
    // text is on the clipboard. An empty label means there is no such button, and then words about
    // opening stay as the plan wrote them.
    const HandoffWordingFacts before { QStringLiteral("Open Instagram"), false };
    const HandoffWordingFacts copied { QStringLiteral("Open Instagram"), true };
    const HandoffWordingFacts noButton { QString(), false };
    // The two facts act independently. With the text copied, clipboard sentences stay unchanged
    // while "PELMORA opens instagram.com" still turns into pressing the button. Case follows
    // position: a sentence that begins "Your caption is already" becomes "Press **Copy text** to
    // put your caption", whereas after a semicolon the inserted "press" is lower case.
    const struct {
        const char* words;
        HandoffWordingFacts facts;
        const char* shown;
    } cases[] = {
        { "Your caption is already on the clipboard.", before,
            "Press **Copy text** to put your caption on the clipboard." },
        { "Your caption is already on the clipboard.", copied, "Your caption is already on the clipboard." },
        { "PELMORA opens instagram.com: click **Create** (+) > **Post**.", before,
            "Press **Open Instagram** to open instagram.com: click **Create** (+) > **Post**." },
        { "On a phone choose **Instagram** in the share sheet. On a computer PELMORA opens instagram.com.", copied,
            "On a phone choose **Instagram** in the share sheet. On a computer press **Open Instagram** to open "
            "instagram.com." },
        { "PELMORA opens the site.", noButton, "PELMORA opens the site." },
        { "Open mastodon.social; your text is on the clipboard.", before,
            "Open mastodon.social; press **Copy text** to put your text on the clipboard." },
        { "Add the title; the full description is also on the clipboard.", before,
            "Add the title; press **Copy text** to put the full description on the clipboard." },
        { "Your full text is on the clipboard.", before,
            "Press **Copy text** to put your full text on the clipboard." },
        { "Paste the text into the body (it is on the clipboard).", before,
            "Paste the text into the body (press **Copy text** first)." },
        { "LinkedIn opens with your text in a new post; it is also on the clipboard.", before,
            "Press **Open Instagram**: LinkedIn opens with your text in a new post; press **Copy text** first." },
        { "LinkedIn opens with your text in a new post; it is also on the clipboard.", copied,
            "Press **Open Instagram**: LinkedIn opens with your text in a new post; it is also on the clipboard." },
        { "Facebook opens; click **What's on your mind?**.", before,
            "Press **Open Instagram**: Facebook opens; click **What's on your mind?**." },
        { "Facebook's share window opens with your link.", before,
            "Press **Open Instagram**: Facebook's share window opens with your link." },
        { "The Bluesky composer opens with your text filled in (sign in if asked).", before,
            "Press **Open Instagram**: The Bluesky composer opens with your text filled in (sign in if asked)." },
        // Without a button nothing is to be pressed; a later clause that opens is no step of opening.
        { "LinkedIn opens with your text in a new post.", noButton, "LinkedIn opens with your text in a new post." },
        { "If the box is empty or an article editor opens, go to the site.", before,
            "If the box is empty or an article editor opens, go to the site." },
        { "Instagram cannot receive a caption from another app, so PELMORA put your caption on the clipboard; paste "
          "it in Instagram.",
            before,
            "Instagram cannot receive a caption from another app, so **Copy text** puts your caption on the "
            "clipboard; paste it in Instagram." },
        { "Press **Share**.", before, "Press **Share**." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(handoffWording(QString::fromUtf8(c.words), c.facts), QString::fromUtf8(c.shown)) << c.words;
}

// The sheet says the text is on the clipboard only while the clipboard, read back, holds it.
TEST_F(HandoffSheetTest, TheStepsSayTheTextIsOnTheClipboardOnlyWhileItIs)
{
    // Setting board makes the fake compare against this content instead of trusting its own
    // copies, so the sheet starts with another text on the clipboard.
    board = QStringLiteral("the previous post's caption");
    plan.instructions = QStringLiteral("1. Your caption is already on the clipboard.\n2. PELMORA opens "
                                       "alpha.example: paste the caption.\n3. Press **Share**.");
    plan.note = QStringLiteral("Alpha takes no caption, so PELMORA put your caption on the clipboard.");
    // Gives the plan a link and so the "Open Alpha" button, which the second step then names.
    plan.webUrl = QStringLiteral("https://alpha.example/");
    // The expected texts carry no bold marks: the wording adds "**Copy text**" and stepTexts()
    // gives it as plain "Copy text".
    const QStringList waiting { QStringLiteral("Press Copy text to put your caption on the clipboard."),
        QStringLiteral("Press Open Alpha to open alpha.example: paste the caption."), QStringLiteral("Press Share.") };
    const QStringList there { QStringLiteral("Your caption is already on the clipboard."),
        QStringLiteral("Press Open Alpha to open alpha.example: paste the caption."), QStringLiteral("Press Share.") };

    auto& s = make();
    EXPECT_EQ(s.stepTexts(), waiting);
    EXPECT_EQ(s.copyTextLabel(), QStringLiteral("Copy text"));
    EXPECT_EQ(s.planNote(), QStringLiteral("Alpha takes no caption, so Copy text puts your caption on the clipboard."));
    EXPECT_TRUE(opened.isEmpty()) << "nothing opens by itself";

    // Opening the network copies the text first, so board now equals the variant's text and the
    // first step changes to the "already on the clipboard" form. The second step goes on naming
    // the button even though it was just pressed.
    waitForTask(s.runAction(QStringLiteral("openApp")));
    EXPECT_EQ(board.value_or(QString()), variant.text);
    EXPECT_EQ(s.stepTexts(), there);
    EXPECT_EQ(s.copyTextLabel(), QStringLiteral("Copied"));
    EXPECT_EQ(s.planNote(), QStringLiteral("Alpha takes no caption, so PELMORA put your caption on the clipboard."));

    // Another program takes the clipboard.
    board = QStringLiteral("something else");
    // Stands in for the clipboard's change notice, which the fake does not deliver. The sheet
    // reads the clipboard again and takes back what it said about the copy.
    s.onClipboardChanged();
    EXPECT_EQ(s.stepTexts(), waiting);
    EXPECT_EQ(s.copyTextLabel(), QStringLiteral("Copy text"));

    // A clipboard that does not take the text: the sheet says so and keeps asking.
    boardTakes = false;
    // Clears what the earlier steps may have shown, so that the comparison below covers this
    // failed copy alone.
    toasts.clear();
    EXPECT_FALSE(waitForTask(s.copy()));
    EXPECT_EQ(s.stepTexts(), waiting);
    EXPECT_EQ(toasts,
        QStringList {
            QStringLiteral("Could not put the text on the clipboard. Select it above and copy it yourself.|error") });

    // Opened again while the clipboard still holds the text.
    board = variant.text;
    // The new sheet comes with new operations that have copied nothing, so its steps can rest only
    // on what is read back from board.
    EXPECT_EQ(make().stepTexts(), there);
}

TEST_F(HandoffSheetTest, TheQuotaReasonInFrontOfTheStepsIsStepOne)
{
    // The reason goes in front of the two numbered steps with an empty line between. The empty
    // line gives no step, so there are three: the reason becomes number 1 and "1. Open the app."
    // moves to second place.
    plan = plan.copyWith(QStringLiteral("The daily limit was reached.\n\n") + plan.instructions);
    auto& s = make();
    ASSERT_EQ(s.steps()->rowCount(), 3);
    EXPECT_EQ(s.steps()->index(0, 0).data(testing::roleOf<HandoffStepModel>("number")).toInt(), 1);
    EXPECT_EQ(s.steps()->index(0, 0).data(testing::roleOf<HandoffStepModel>("text")).toString(),
        QStringLiteral("The daily limit was reached."));
    EXPECT_EQ(s.steps()->index(2, 0).data(testing::roleOf<HandoffStepModel>("text")).toString(),
        QStringLiteral("Paste the text."));
}

// ---- paste items ----

TEST_F(HandoffSheetTest, PasteItemsFollowTextSnippetsAndPhotos)
{
    // The order is text, snippets, photos, and a missing text leaves no gap. A single photo is
    // plainly "Photo"; from two on each is counted, and the count covers photos alone: two photos
    // and the video still read "of 2".
    const struct {
        bool text;
        int photos;
        QStringList labels;
        QStringList tooltips;
    } cases[] = {
        { true, 0, { QStringLiteral("Text"), QStringLiteral("Title") }, {} },
        { false, 1, { QStringLiteral("Title"), QStringLiteral("Photo") }, { QStringLiteral("Copy photo") } },
        { true, 2,
            { QStringLiteral("Text"), QStringLiteral("Title"), QStringLiteral("Photo 1 of 2"),
                QStringLiteral("Photo 2 of 2") },
            { QStringLiteral("Copy photo 1"), QStringLiteral("Copy photo 2") } },
    };
    for (const auto& c : cases) {
        variant.text = c.text ? QStringLiteral("Words") : QString();
        plan.snippets = { { QStringLiteral("Title"), QStringLiteral("A title") } };
        plan.media.clear();
        for (int i = 0; i < c.photos; ++i)
            plan.media.append(photo(QStringLiteral("p%1").arg(i)));
        // A video is shown but is no paste item.
        plan.media.append(photo(QStringLiteral("clip"), QStringLiteral("video/mp4")));
        auto& s = make();
        EXPECT_EQ(labels(), c.labels);
        QStringList tooltips;
        // The video has a row in the media model too, so the rows are filtered by the copyable
        // role before their tooltips are compared.
        for (int row = 0; row < s.media()->rowCount(); ++row) {
            if (s.media()->index(row, 0).data(testing::roleOf<HandoffMediaModel>("copyable")).toBool())
                tooltips.append(
                    s.media()->index(row, 0).data(testing::roleOf<HandoffMediaModel>("tooltip")).toString());
        }
        EXPECT_EQ(tooltips, c.tooltips);
        EXPECT_EQ(s.textShown(), c.text ? QStringLiteral("Words") : QStringLiteral("(no text)"));
    }
}

TEST_F(HandoffSheetTest, WithoutTextASnippetAtPositionZeroMarksIndexZero)
{
    // The text is normally paste item 0. Without it the first snippet takes that index, so copying
    // must mark 0 and the next part offered must be the second snippet, "Tags".
    variant.text.clear();
    plan.snippets
        = { { QStringLiteral("Title"), QStringLiteral("A title") }, { QStringLiteral("Tags"), QStringLiteral("#a") } };
    auto& s = make();
    EXPECT_EQ(s.snippets()->index(0, 0).data(testing::roleOf<HandoffSnippetModel>("buttonLabel")).toString(),
        QStringLiteral("Copy title"));
    s.copySnippet(0);
    EXPECT_EQ(clipboard, QStringList { QStringLiteral("A title") });
    EXPECT_EQ(s.lastCopiedIndex(), 0);
    EXPECT_TRUE(s.awaitingReturn());
    EXPECT_EQ(s.snippets()->index(0, 0).data(testing::roleOf<HandoffSnippetModel>("buttonLabel")).toString(),
        QStringLiteral("Copied"));
    // A copied snippet is shown by its button's label changing to "Copied", not by a toast.
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(s.advanceButtonLabel(), QStringLiteral("Copy next: Tags"));
}

// ---- copying ----

TEST_F(HandoffSheetTest, TheTextCopiesAsHtmlAndFallsBackToPlainText)
{
    // With HTML in the plan the copy goes through copyHtml() first; the plain text is copied
    // separately only if that fails.
    plan.clipboardHtml = QStringLiteral("<b>Words</b>");
    auto& s = make();
    EXPECT_EQ(s.copyTextLabel(), QStringLiteral("Copy text"));
    EXPECT_TRUE(waitForTask(s.copy()));
    EXPECT_EQ(htmlCopies, QStringList { QStringLiteral("<b>Words</b>") });
    EXPECT_TRUE(clipboard.isEmpty());
    EXPECT_EQ(s.copyTextLabel(), QStringLiteral("Copied"));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Text copied. Paste it when the composer opens.|check") });
    htmlWorks = false;
    // The argument makes the copy quiet: it falls back to plain text and succeeds, yet the toast
    // count stays at the one from the first copy.
    EXPECT_TRUE(waitForTask(s.copy(true)));
    EXPECT_EQ(clipboard, QStringList { QStringLiteral("Words for the post") });
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(HandoffSheetTest, APhotoCopyMarksItsThumbnailOrSaysItFailed)
{
    plan.media = { photo(QStringLiteral("p0")), photo(QStringLiteral("p1")) };
    auto& s = make();
    EXPECT_TRUE(waitForTask(s.copyPhoto(plan.media[1])));
    EXPECT_EQ(imageCopies, QList<QByteArray> { QByteArray("p1") });
    EXPECT_TRUE(s.media()->index(1, 0).data(testing::roleOf<HandoffMediaModel>("copied")).toBool());
    EXPECT_FALSE(s.media()->index(0, 0).data(testing::roleOf<HandoffMediaModel>("copied")).toBool());
    // Indexes count all paste items, not photos: the text is 0, p0 is 1 and p1 is 2.
    EXPECT_EQ(s.lastCopiedIndex(), 2);
    imageWorks = false;
    EXPECT_FALSE(waitForTask(s.copyPhoto(plan.media[0])));
    EXPECT_EQ(toasts,
        (QStringList { QStringLiteral("Photo copied. Paste it in the app.|check"),
            QStringLiteral("Could not copy the photo. Share it instead.|error") }));
}

// ---- advancing on return ----

TEST_F(HandoffSheetTest, ReturningCopiesTheNextPartQuietlyUntilTheLast)
{
    // A second part beside the text, without which there is nothing to advance to and the switch
    // is not offered.
    plan.snippets = { { QStringLiteral("Title"), QStringLiteral("A title") } };
    auto& s = make();
    EXPECT_TRUE(s.showsAdvanceSwitch());
    // Leaving before anything was copied does nothing.
    leaveAndReturn();
    EXPECT_TRUE(s.advanceMessage() == std::nullopt);
    // Copying the text is what makes the next return count. The first return copies the title, the
    // second finds nothing left and says so, and the third copies nothing because the sheet has
    // stopped waiting.
    EXPECT_TRUE(waitForTask(s.copy()));
    leaveAndReturn();
    EXPECT_EQ(clipboard.last(), QStringLiteral("A title"));
    EXPECT_EQ(s.advanceMessage(), QStringLiteral("Title copied. Paste it in the app."));
    EXPECT_EQ(toasts.size(), 1) << "the snippet is copied quietly";
    leaveAndReturn();
    EXPECT_EQ(s.advanceMessage(), QStringLiteral("That was the last part: everything has been copied."));
    EXPECT_FALSE(s.awaitingReturn());
    const qsizetype copies = clipboard.size();
    leaveAndReturn();
    EXPECT_EQ(clipboard.size(), copies);
}

TEST_F(HandoffSheetTest, APartThatCannotBeCopiedIsSkippedAndPhotosPointToSaving)
{
    // The photo remains a paste item although it cannot be copied here. On return it is passed
    // over, and the message joins three facts: the part skipped, that it was the last, and where
    // to save photos instead. The hint about copy buttons stays empty, since it would not apply.
    imageClipboard = false;
    plan.media = { photo(QStringLiteral("p0")) };
    auto& s = make();
    EXPECT_TRUE(s.photoHint().isEmpty());
    EXPECT_TRUE(waitForTask(s.copy()));
    leaveAndReturn();
    EXPECT_EQ(s.advanceMessage(),
        QStringLiteral("Photo could not be copied here, so it was skipped. That was the last "
                       "part: everything has been copied. Photos cannot be copied on this "
                       "computer: use Save media to Downloads."));
}

TEST_F(HandoffSheetTest, OnePasteItemOrTheSettingOffMeansNoAdvancing)
{
    {
        auto& s = make();
        EXPECT_FALSE(s.showsAdvanceSwitch());
        EXPECT_TRUE(waitForTask(s.copy()));
        leaveAndReturn();
        EXPECT_TRUE(s.advanceMessage() == std::nullopt);
    }
    plan.snippets = { { QStringLiteral("Title"), QStringLiteral("A title") } };
    auto& s = make();
    // Opening an address copies the text on the way, which by itself starts the waiting for a
    // return; no press of the copy button is needed.
    waitForTask(s.openUrl(QUrl(QStringLiteral("https://alpha.example/new"))));
    EXPECT_EQ(s.shownAdvanceMessage(),
        QStringLiteral("Text copied. Paste it in the app, then come back here: the next part is copied for you."));
    // The setting is stored through a task that nobody here waits for, so the events are drained
    // before the stored value is read. The message goes at once with it, and a later return copies
    // nothing although the text had been copied.
    s.setAdvanceOnReturn(false);
    testing::drainEvents();
    EXPECT_FALSE(advanceSetting);
    EXPECT_TRUE(s.shownAdvanceMessage().isEmpty());
    const qsizetype copies = clipboard.size();
    leaveAndReturn();
    EXPECT_EQ(clipboard.size(), copies);
}

// ---- actions ----

TEST(HandoffActions, RowsFollowThePlanShape)
{
    using A = HandoffAction;
    // One expected row: what it does, its label, and whether it is the main button.
    struct Row {
        A action;
        QString label;
        bool main;
    };
    // As the cases show, the facts after the name are, in order: the extension fills, the plan
    // uses the share sheet, the extension posts by itself, a compose link, an app link, the number
    // of media, an image clipboard, and an available share sheet. Every list that is not empty has
    // exactly one main button. A manual plan with both links shows the composer alone, while a
    // share sheet plan shows both below the share button.
    const struct {
        const char* name;
        HandoffActionFacts facts;
        QList<Row> rows;
    } cases[] = {
        { "compose link", { QStringLiteral("Alpha"), false, false, false, true, true, 0, true, true },
            { { A::openCompose, QStringLiteral("Open Alpha composer"), true } } },
        { "app link only", { QStringLiteral("Alpha"), false, false, false, false, true, 0, true, true },
            { { A::openApp, QStringLiteral("Open Alpha"), true } } },
        { "manual with media and an image clipboard",
            { QStringLiteral("Alpha"), false, false, false, false, true, 2, true, true },
            { { A::shareWithMedia, QStringLiteral("Share with media"), false },
                { A::openApp, QStringLiteral("Open Alpha"), true } } },
        { "share sheet with compose and app links",
            { QStringLiteral("Alpha"), false, true, false, true, true, 1, true, true },
            { { A::share, QStringLiteral("Share photo to Alpha"), true },
                { A::openCompose, QStringLiteral("Open Alpha composer"), false },
                { A::openApp, QStringLiteral("Open Alpha"), false } } },
        { "share sheet, three files", { QStringLiteral("Alpha"), false, true, false, false, false, 3, true, true },
            { { A::share, QStringLiteral("Share 3 files to Alpha"), true } } },
        { "share sheet without media", { QStringLiteral("Alpha"), false, true, false, false, false, 0, true, true },
            { { A::share, QStringLiteral("Share to Alpha"), true } } },
        { "no share sheet: media are saved instead",
            { QStringLiteral("Alpha"), false, true, false, true, true, 2, false, false },
            { { A::saveMedia, QStringLiteral("Save media to Downloads"), true },
                { A::openCompose, QStringLiteral("Open Alpha composer"), false },
                { A::openApp, QStringLiteral("Open Alpha"), false } } },
        { "no share sheet, no links", { QStringLiteral("Alpha"), false, true, false, false, false, 1, false, false },
            { { A::saveMedia, QStringLiteral("Save media to Downloads"), true } } },
        { "no share sheet, no media: a link becomes the main button",
            { QStringLiteral("Alpha"), false, true, false, true, false, 0, false, false },
            { { A::openCompose, QStringLiteral("Open Alpha composer"), true } } },
        { "manual, no share sheet, image clipboard",
            { QStringLiteral("Alpha"), false, false, false, true, false, 1, true, false },
            { { A::openCompose, QStringLiteral("Open Alpha composer"), true },
                { A::saveMedia, QStringLiteral("Save media to Downloads"), false } } },
        { "the extension fills", { QStringLiteral("Alpha"), true, true, false, true, true, 1, true, true },
            { { A::openExtensionPage, QStringLiteral("Open Alpha composer"), true } } },
        { "the extension posts by itself", { QStringLiteral("Alpha"), true, false, true, true, true, 0, true, true },
            {} },
    };
    for (const auto& c : cases) {
        const QList<HandoffActionRow> rows = handoffActions(c.facts);
        // Stops here on a different count, because the loop below uses one index for both lists.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].action, c.rows[i].action) << c.name << " row " << i;
            EXPECT_EQ(rows[i].label, c.rows[i].label) << c.name << " row " << i;
            EXPECT_EQ(rows[i].main, c.rows[i].main) << c.name << " row " << i;
        }
    }
}

TEST_F(HandoffSheetTest, TheSheetTakesTheShareSheetsAbsenceIntoItsRows)
{
    // The plan asks for sharing but the device has no share sheet, so the single row becomes
    // saving the media. The model must give the same label as the list of rows.
    plan.method = HandoffMethod::shareSheet;
    plan.media = { photo(QStringLiteral("p0")) };
    shares->isAvailable = false;
    auto& s = make();
    ASSERT_EQ(s.actionRows().size(), 1);
    EXPECT_EQ(s.actionRows()[0].action, HandoffAction::saveMedia);
    EXPECT_EQ(s.actions()->index(0, 0).data(testing::roleOf<HandoffActionModel>("label")).toString(),
        QStringLiteral("Save media to Downloads"));
}

// The photo hint names the ways of the device it shows on: touch and the share sheet on a phone, the
// keyboard and the Downloads folder on a computer, which has no share sheet.
TEST_F(HandoffSheetTest, ThePhotoHintNamesThisDevicesWays)
{
    plan.media = { photo(QStringLiteral("p0")) };
    shares->isAvailable = true;
    auto& s = make();
    EXPECT_EQ(s.photoHint(),
        QStringLiteral("Copy a photo with its button, then paste it in the app (touch and hold the text box, then "
                       "Paste). If the app does not take pasted photos, share them instead."));
    // Changed on the sheet already made: the hint asks for the share sheet each time it is read,
    // so the second reading gives the computer's wording without a new sheet.
    shares->isAvailable = false;
    const QString desktop = s.photoHint();
    EXPECT_EQ(desktop,
        QStringLiteral("Copy a photo with its button, then paste it where you write the post (click the text box, "
                       "then press Ctrl+V). If it does not take pasted photos, use Save media to Downloads instead."));
    EXPECT_FALSE(desktop.contains(QStringLiteral("touch"))) << "no phone wording on a computer";
}

// ---- opening, sharing, saving ----

TEST_F(HandoffSheetTest, OpeningALinkCopiesTheTextAndColoursTheAnswer)
{
    // The composer's address already carries words, and the text is put on the clipboard all the
    // same, without a toast. Having opened something is also what opened() reports to the answer
    // buttons.
    plan.composeUri = QUrl(QStringLiteral("https://alpha.example/share?text=Words"));
    auto& s = make();
    ASSERT_EQ(s.actionRows().size(), 1);
    waitForTask(s.runAction(QStringLiteral("openCompose")));
    EXPECT_EQ(opened, QList<QUrl> { *plan.composeUri });
    EXPECT_EQ(clipboard, QStringList { variant.text });
    EXPECT_TRUE(s.opened());
    EXPECT_TRUE(toasts.isEmpty());
}

// "Open Alpha" on a computer opens the website: the app's scheme has no handler there. A phone opens the app.
TEST_F(HandoffSheetTest, OpeningTheNetworkOnAComputerOpensItsWebsite)
{
    plan.appUrl = QStringLiteral("alpha://");
    plan.webUrl = QStringLiteral("https://alpha.example/");
    auto& s = make();
    waitForTask(s.runAction(QStringLiteral("openApp")));
    // The expectation follows the device the test runs on: the app's address on a phone, the
    // website elsewhere.
    const QUrl expected(currentHandoffDevice() == HandoffDevice::phone ? *plan.appUrl : *plan.webUrl);
    EXPECT_EQ(opened, QList<QUrl> { expected });
}

TEST_F(HandoffSheetTest, OnlyWebAddressesAndTheNetworksAppSchemeAreOpened)
{
    plan.appUrl = QStringLiteral("alpha://compose");
    const struct {
        const char* url;
        bool opens;
        bool platformTakesIt;
    } cases[] = {
        { "https://alpha.example/new", true, true },
        { "alpha://compose?text=x", true, true },
        { "https://alpha.example/new", false, false },
        { "javascript:alert(1)", false, true },
        { "file:///etc/passwd", false, true },
        { "data:text/html,hi", false, true },
        { "other://x", false, true },
        { "https:///nohost", false, true },
    };
    // The third case is the one where the sheet allows the address and the platform then fails:
    // allowed is true, one entry is logged, yet opened() stays false. For "javascript:alert(1)"
    // the platform would have said yes, so the empty log shows that the sheet refused it first.
    // Both kinds of failure give the same toast.
    for (const auto& c : cases) {
        opens = c.platformTakesIt;
        opened.clear();
        toasts.clear();
        // A new sheet for each case, so that opened() does not carry over from a case that
        // succeeded.
        auto& s = make();
        const QUrl url(QString::fromUtf8(c.url));
        waitForTask(s.openUrl(url));
        EXPECT_EQ(s.opened(), c.opens) << c.url;
        // A refused address never reaches the platform.
        const bool allowed = c.opens || !c.platformTakesIt;
        EXPECT_EQ(opened.size(), allowed ? 1 : 0) << c.url;
        if (!c.opens) {
            EXPECT_EQ(
                toasts, QStringList { QStringLiteral("Could not open ") + url.toString() + QStringLiteral("|error") })
                << c.url;
        }
    }
}

// The desktop had nothing to open the page with: the sheet says so and offers the address to copy, and a
// later open that works clears it.
TEST_F(HandoffSheetTest, APageThatCouldNotBeOpenedIsSaidWithTheAddressToCopy)
{
    // Lets an address with the alpha scheme through further down, where the failure is worded for
    // an app and not for a web page.
    plan.appUrl = QStringLiteral("alpha://compose");
    opens = false;
    auto& s = make();
    const QUrl page(QStringLiteral("https://alpha.example/new"));
    waitForTask(s.openUrl(page));
    EXPECT_FALSE(s.opened());
    EXPECT_EQ(s.failedAddress(), page);
    EXPECT_EQ(s.openFailure(),
        QStringLiteral("The page could not be opened: no web browser answered on this computer. Copy the address "
                       "and open it in a browser here or on another device: https://alpha.example/new"));
    // The attempt to open had already copied the post's text and shown an error, so both lists are
    // emptied to see the address copy alone.
    clipboard.clear();
    toasts.clear();
    s.copyFailedAddress();
    EXPECT_EQ(clipboard, QStringList { page.toString() });
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Address copied|check") });

    waitForTask(s.openUrl(QUrl(QStringLiteral("alpha://compose"))));
    EXPECT_TRUE(s.openFailure().startsWith(QStringLiteral("Alpha could not be opened: nothing on this computer")))
        << s.openFailure().toStdString();

    // A successful open removes the failure and the address kept for it. Asking to copy that
    // address afterwards must leave the clipboard untouched.
    opens = true;
    waitForTask(s.openUrl(page));
    EXPECT_TRUE(s.opened());
    EXPECT_TRUE(s.openFailure().isEmpty());
    clipboard.clear();
    s.copyFailedAddress();
    EXPECT_TRUE(clipboard.isEmpty());
}

TEST_F(HandoffSheetTest, SharingHandsOverEveryFileAndADismissalChangesNothing)
{
    plan.method = HandoffMethod::shareSheet;
    // The plan's own share text takes precedence over the variant's words, which the shared text
    // is compared against below.
    plan.shareText = QStringLiteral("Share words");
    plan.media = { photo(QStringLiteral("p0")), photo(QStringLiteral("clip"), QStringLiteral("video/mp4")) };
    shares->outcome = ShareOutcome::dismissed;
    auto& s = make();
    waitForTask(s.runAction(QStringLiteral("share")));
    ASSERT_EQ(shares->files.size(), 1);
    EXPECT_EQ(shares->files[0].size(), 2);
    EXPECT_EQ(shares->texts[0], QStringLiteral("Share words"));
    EXPECT_FALSE(s.opened());
    // An outcome the platform cannot tell counts as having shared, because the person may well
    // have done so; only the dismissal leaves opened() false.
    shares->outcome = ShareOutcome::unknown;
    waitForTask(s.runAction(QStringLiteral("share")));
    EXPECT_TRUE(s.opened());
}

TEST_F(HandoffSheetTest, SavingMediaNeverReplacesAFileAndStaysInTheFolder)
{
    plan.media = { photo(QStringLiteral("p0")), photo(QStringLiteral("p1")) };
    // A name with parent folders in it. Just its last part may be used, so the file must appear as
    // escape.png inside the folder.
    plan.media[1].fileName = QStringLiteral("../../escape.png");
    {
        // The braces close the file before the sheet saves, so its content is on disk and the name
        // p0.png is really taken.
        QFile taken(downloads.filePath(QStringLiteral("p0.png")));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("kept");
    }
    auto& s = make();
    waitForTask(s.saveMedia());
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Saved 2 files to %1.|check").arg(downloads.path()) });
    QFile kept(downloads.filePath(QStringLiteral("p0.png")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    const QStringList names = QDir(downloads.path()).entryList(QDir::Files, QDir::Name);
    // Three files: the p0.png that was there, the new "p0 (2).png" and escape.png. The number goes
    // before the ending, so the file keeps its type.
    EXPECT_EQ(names.size(), 3) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("p0 (2).png")));
    EXPECT_TRUE(names.contains(QStringLiteral("escape.png"))) << "no hidden file and nothing outside";
    QFile second(downloads.filePath(QStringLiteral("p0 (2).png")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("p0"));
}

TEST_F(HandoffSheetTest, AFailedSaveSaysSo)
{
    plan.media = { photo(QStringLiteral("p0")) };
    // The reader throws this text and the sheet catches it: the task ends normally and the reason
    // appears in the toast after the folder.
    readFailure = QStringLiteral("The file is gone.");
    auto& s = make();
    waitForTask(s.saveMedia());
    EXPECT_EQ(toasts,
        QStringList {
            QStringLiteral("Could not save the media to %1: The file is gone.|error").arg(downloads.path()) });
}

// ---- the answer and the shown check ----

TEST_F(HandoffSheetTest, TheAnswerIsTheChoiceAndClosingIsLaterWithoutANote)
{
    // Closing has no choice of its own and counts as "later", so a hand-off that is dismissed is
    // not taken as posted or skipped.
    const struct {
        const char* how;
        HandoffChoice choice;
    } cases[] = { { "posted", HandoffChoice::posted }, { "skip", HandoffChoice::skip },
        { "later", HandoffChoice::later }, { "close", HandoffChoice::later } };
    for (const auto& c : cases) {
        // An answer is final for its sheet, so each way of answering needs a new one. The second
        // answer tried below is "posted" each time; it is the skip and later rows that would show
        // a replacement.
        auto& s = make();
        if (QString::fromUtf8(c.how) == QStringLiteral("close"))
            s.dismiss();
        else
            s.choose(QString::fromUtf8(c.how));
        ASSERT_TRUE(s.answer()) << c.how;
        EXPECT_EQ(s.answer()->choice, c.choice) << c.how;
        EXPECT_FALSE(s.answer()->note) << c.how;
        EXPECT_FALSE(s.shown());
        // A second answer does not replace the first.
        s.choose(QStringLiteral("posted"));
        EXPECT_EQ(s.answer()->choice, c.choice) << c.how;
    }
}

TEST_F(HandoffSheetTest, AStepThatEndsAfterTheSheetWentAwayChangesNothing)
{
    // With the gate set, the HTML copy stops halfway, which gives the test a moment to take the
    // sheet away while the copy is still running.
    Gate gate;
    plan.clipboardHtml = QStringLiteral("<b>Words</b>");
    htmlGate = &gate;
    auto& s = make();
    // The task runs at once up to its first wait, so the copy is already at the gate when the
    // sheet is dismissed on the next line.
    auto copying = s.copy();
    s.dismiss();
    Q_EMIT gate.opened();
    // The copy itself still reports success, as the clipboard did its part; what must not happen
    // is a mark or a toast on a sheet that was already answered.
    EXPECT_TRUE(waitForTask(std::move(copying)));
    EXPECT_FALSE(s.textCopied());
    EXPECT_TRUE(toasts.isEmpty());
    // The sheet itself went too: the step ends quietly.
    auto again = make().copy();
    // Goes further than dismissing: the object is deleted while its copy waits. When the gate
    // opens, the resumed step must notice this before using any member of the sheet.
    sheet.reset();
    Q_EMIT gate.opened();
    EXPECT_TRUE(waitForTask(std::move(again)));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(HandoffSheetTest, HeaderAndCallouts)
{
    // With a handle present the account line shows it instead of the display name that SetUp
    // gives.
    account.handle = QStringLiteral("@alpha.person");
    // An account that posts by itself, handed off this time: the badge names the hand-off.
    account.tier = PlatformTier::openApi;
    plan.note = QStringLiteral("Stories cannot be scheduled.");
    auto& s = make();
    EXPECT_EQ(s.title(), QStringLiteral("Finish on Alpha"));
    EXPECT_EQ(s.accountLine(), QStringLiteral("@alpha.person"));
    EXPECT_EQ(s.tier(), QStringLiteral("handoff"));
    EXPECT_EQ(s.planNote(), QStringLiteral("Stories cannot be scheduled."));
    // The fake has no name for this id, so the title uses the id itself.
    plan.platformId = QStringLiteral("unknown");
    account.platformId = QStringLiteral("unknown");
    EXPECT_EQ(make().title(), QStringLiteral("Finish on unknown"));
}

// ---- the presenter ----

TEST_F(HandoffSheetTest, WithoutAHostThereIsNoSheetAndWithOneTheAnswerComesBack)
{
    // One instance is shared by the whole program, so the host attached below has to be detached
    // again, or later tests would find one.
    auto* sheets = HandoffSheets::instance();
    // With no host to show the sheet, show() ends at once without an answer instead of waiting for
    // one that cannot come.
    EXPECT_EQ(waitForTask(sheets->show(plan, account, post, variant, operations())), std::nullopt);
    sheets->attachHost();
    // Turns null when the sheet is deleted, which is how the end of the test sees that it is gone.
    QPointer<HandoffSheetState> shownSheet;
    auto connection = QObject::connect(
        sheets, &HandoffSheets::showRequested, [&](HandoffSheetState* state) { shownSheet = state; });
    // The request is signalled before show() first waits, so the sheet is known on the next line.
    // The task then stays pending until the choice is made.
    auto showing = sheets->show(plan, account, post, variant, operations());
    ASSERT_TRUE(shownSheet);
    shownSheet->choose(QStringLiteral("skip"));
    const auto answer = waitForTask(std::move(showing));
    QObject::disconnect(connection);
    sheets->detachHost();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->choice, HandoffChoice::skip);
    // The deletion may still be waiting in the event queue after the answer has arrived, so the
    // events are drained before the pointer is checked.
    testing::drainEvents();
    EXPECT_FALSE(shownSheet) << "the sheet is deleted once answered";
}

// ---- the registered hand-off-only networks, walked through the sheet ----

struct Walk {
    // One network with the kind of post to give it. The config stays an empty object except where
    // a case fills it, as locals does with its community.
    const char* network;
    bool artwork;
    int photos;
    Json config = Json::object();
};

// Every hand-off-only network's plan, as its adapter builds it, walked as a person does: the steps shown one
// a row, the text copied, each snippet, every action row pressed (the page or app opened, the files shared
// or saved to Downloads), then the answer.
TEST_F(HandoffSheetTest, EveryHandoffOnlyNetworksPlanWalksThroughTheSheet)
{
    // The real adapters build the plans here, so a change in a plan's wording or links is tried
    // against the sheet itself.
    const std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    const Walk walks[] = {
        { "artfol", true, 2 },
        { "artstation", true, 2 },
        { "behance", true, 1 },
        { "cara", true, 2 },
        { "fivehundredpx", true, 1 },
        { "furaffinity", true, 1 },
        { "itaku", true, 2 },
        { "kofi", true, 2 },
        { "newgrounds", true, 1 },
        { "pixiv", true, 2 },
        { "weasyl", true, 1 },
        { "parler", false, 1 },
        { "google_business", false, 1 },
        { "locals", false, 2, { { "community", "harbour" } } },
        { "snapchat", false, 1 },
        { "substack", false, 0 },
        { "whatsapp", false, 0 },
        { "whatsapp", false, 2 },
    };
    for (const Walk& walk : walks) {
        const QString id = QString::fromLatin1(walk.network);
        SCOPED_TRACE(walk.network + std::string(" with ") + std::to_string(walk.photos) + " photos");
        const std::shared_ptr<PlatformAdapter> adapter = registry->byId(id);
        ASSERT_TRUE(adapter);
        // Begins from an empty variant so that photos and artwork details of the previous walk do
        // not carry over.
        variant = PostVariant {};
        variant.text = QStringLiteral("Harbour at dusk, painted on the pier");
        variant.title = QStringLiteral("Dusk");
        variant.tags = { QStringLiteral("harbour"), QStringLiteral("boats") };
        if (walk.artwork)
            variant.artwork = ArtworkDetails {};
        // The network's id goes into each photo's id, giving file names such as artfol0.png and
        // artfol1.png that do not collide in the folder.
        for (int i = 0; i < walk.photos; ++i)
            variant.media.append(photo(id + QString::number(i)));
        account.platformId = id;
        account.config = walk.config;
        plan = *adapter->buildHandoff(variant, account);
        clipboard.clear();
        opened.clear();
        shares->files.clear();
        // Emptied and made again at the same path, so the count of saved files below covers this
        // walk alone.
        QDir(downloads.path()).removeRecursively();
        QDir().mkpath(downloads.path());

        auto& s = make();
        // One row a step, in the plan's order, without the numbers.
        const QStringList lines = plan.instructions.split(u'\n');
        const QStringList shown = s.stepTexts();
        ASSERT_EQ(shown.size(), lines.size()) << plan.instructions.toStdString();
        // The sheet words a step for what it has done (what is on the clipboard, which button opens the page);
        // each row still begins its own step.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Takes off the bold marks and then the first word, which is the number: "2. Paste the
            // text." becomes "Paste the text.". The sheet may reword the beginning or the end of a
            // step, so it is enough that the first 24 characters occur in the row or that the row
            // ends with the last 24. A shorter step has to match whole.
            const QString step = QString(lines[i]).remove(QStringLiteral("**")).section(u' ', 1);
            const QString end = step.right(24);
            EXPECT_TRUE(shown[i].contains(step.left(24)) || shown[i].endsWith(end))
                << shown[i].toStdString() << " / " << step.toStdString();
        }
        // The text goes on the clipboard as the plan says.
        ASSERT_TRUE(plan.copyText);
        EXPECT_TRUE(waitForTask(s.copy()));
        EXPECT_EQ(clipboard.last(), *plan.copyText);
        // Each snippet is offered to copy.
        EXPECT_EQ(s.snippets()->rowCount(), plan.snippets.size());
        for (qsizetype i = 0; i < plan.snippets.size(); ++i) {
            // Gives no task to wait for, so the events are drained before the clipboard log is
            // read.
            s.copySnippetAt(static_cast<int>(i));
            testing::drainEvents();
            EXPECT_EQ(clipboard.last(), plan.snippets[i].text);
        }
        // Every button does what it says.
        ASSERT_FALSE(s.actionRows().isEmpty());
        for (const HandoffActionRow& row : s.actionRows()) {
            SCOPED_TRACE(row.label.toStdString());
            // Opening rows must add exactly one address, whatever the rows before them opened.
            const qsizetype before = opened.size();
            waitForTask(s.runAction(row.key()));
            switch (row.action) {
            case HandoffAction::openApp:
                ASSERT_EQ(opened.size(), before + 1);
                EXPECT_EQ(opened.last(), *plan.openLink());
                // On top of matching the plan's link, the address has to be a web page: these
                // networks are opened through their site here.
                EXPECT_EQ(opened.last().scheme(), QStringLiteral("https"));
                break;
            case HandoffAction::openCompose:
                ASSERT_EQ(opened.size(), before + 1);
                EXPECT_EQ(opened.last(), *plan.composeUri);
                break;
            case HandoffAction::share:
            case HandoffAction::shareWithMedia:
                ASSERT_FALSE(shares->files.isEmpty());
                // Sharing hands over all of the plan's media, whether sharing is the main way or
                // the extra button beside a link.
                EXPECT_EQ(shares->files.last().size(), plan.media.size());
                break;
            // Nothing is checked for these two: saving has its own check after the loop, and the
            // fake reports no extension that fills.
            case HandoffAction::saveMedia:
            case HandoffAction::openExtensionPage:
                break;
            }
        }
        // The media land in Downloads.
        if (!plan.media.isEmpty()) {
            // The share sheet is available in this test, so no row has saved anything before. An
            // earlier save would leave second copies such as "artfol0 (2).png" and the count would
            // no longer equal the plan's media.
            waitForTask(s.saveMedia());
            EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files).size(), plan.media.size());
        }
        // Closes the walk with an answer, which must work after every button has been pressed.
        s.choose(QStringLiteral("skip"));
        ASSERT_TRUE(s.answer());
        EXPECT_EQ(s.answer()->choice, HandoffChoice::skip);
    }
}

} // namespace handoff_sheet_test
} // namespace pelmora

#include "handoff_sheet_test.moc"
