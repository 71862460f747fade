/*
 * Takes a question through its whole life: an asker makes a prompt and hands it to a callback, a
 * dialog or the test answers it, and the coroutine that asked resumes with a typed value or with
 * none. The PromptAsk tests play the dialog themselves, holding the prompt in a QPointer and
 * calling respond or dismiss. The PromptHost tests put a host in between, which picks the dialog
 * for a prompt's kind, sets the prompt on it and opens it. Tests answer first and wait for the
 * task afterwards, since both happen on one thread.
 */
#include "ui/shell/prompt_host.h"
#include "ui/shell/shell_prompt.h"

#include "wait_for.h"

#include <QCoreApplication>
#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QMetaEnum>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace pelmora {
namespace {

using testing::waitForTask;

/// A controller as the screens have them: it asks through its own asker and, after the wait, touches
/// itself only when it is still there.
class AskingController : public QObject {
    Q_OBJECT
public:
    // Runs at once up to the co_await, so the prompt is already in asked when this call returns
    // the task. The answer leaves by two ways: picked, written only while the controller lives,
    // and the task's result, which arrives either way.
    QCoro::Task<std::optional<qint64>> pickTime()
    {
        // The pointer lives in the coroutine's frame, not in the controller, so it can still be
        // read after the controller is destroyed, and is null then.
        QPointer<AskingController> self(this);
        // The asker is a member, so it may be used here, before the first suspension, but not
        // after it without checking self.
        auto asking = m_prompts.ask<qint64>(PromptKind::Schedule, QVariantMap { { QStringLiteral("current"), {} } });
        // The controller may be destroyed during this wait. What follows relies on the frame's own
        // locals, self and answer, and reaches a member only behind the check.
        const std::optional<qint64> answer = co_await std::move(asking);
        if (self)
            self->picked = answer;
        // Returning the local rather than picked keeps this valid when the controller has gone.
        co_return answer;
    }
    int openCount() const { return m_prompts.openCount(); }
    /// As the screens' QML-called actions are: the task goes to QML, which may wait for it.
    Q_INVOKABLE QCoro::QmlTask confirmFromQml() { return m_prompts.confirm({ .title = QStringLiteral("Sure?") }); }

    // Empty before any answer and also after a dismissal, so it does not tell the two apart.
    std::optional<qint64> picked;
    // The prompts in the order they were asked. Entries turn null once their prompt is deleted,
    // which happens after the answer.
    QList<QPointer<ShellPrompt>> asked;

Q_SIGNALS:
    // The namespace is spelled out because moc records the parameter type as text, and lookups by
    // signature or type name need the full name.
    void promptRequested(pelmora::ShellPrompt* prompt);

private:
    // The callback runs inside ask. It appends before it emits, so the prompt is recorded even
    // when a receiver dismisses it during the emit. Declared after asked, the asker is also
    // destroyed before the list its callback writes to.
    PromptAsker m_prompts { [this](ShellPrompt* prompt) {
        asked.append(prompt);
        Q_EMIT promptRequested(prompt);
    } };
};

/// Stands in for a dialog: it takes a prompt and counts its openings.
class FakeDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* prompt MEMBER prompt)
public:
    using QObject::QObject;
    // Invokable, like the prompt property above, so that a host that holds its dialogs as plain
    // QObjects can reach both through the meta-object.
    Q_INVOKABLE void open() { ++opened; }
    // Not owned, and it does not clear itself when the prompt is deleted, so read it only while
    // the question is known to be alive.
    QObject* prompt = nullptr;
    int opened = 0;
};

// Three questions with different answer types are open together, so a mixed-up answer would show
// as a wrong type or value. The end of the test checks that the prompts do not outlive their
// answers.
TEST(PromptAsk, HandsBackTheAnswerAsItsType)
{
    // QPointers, so that the last check can see the deletion without touching freed memory.
    QList<QPointer<ShellPrompt>> shown;
    PromptAsker asker([&shown](ShellPrompt* prompt) { shown.append(prompt); });

    auto confirming
        = asker.ask<bool>(PromptKind::Confirm, ConfirmQuestion { .title = QStringLiteral("Sure?") }.payload());
    auto picking = asker.ask<qint64>(PromptKind::Schedule, {});
    auto choosing = asker.ask<QString>(PromptKind::TargetError, {});
    // Nothing has been awaited or processed yet: ask shows its prompt before it returns. The
    // assertion stops the test before the indexes below could run past the list.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->kind(), PromptKind::Confirm);
    EXPECT_EQ(shown[0]->payload().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Sure?"));
    // The question gave only a title, so this label is the default that payload() fills in.
    EXPECT_EQ(shown[0]->payload().toMap().value(QStringLiteral("cancelLabel")).toString(), QStringLiteral("Cancel"));
    EXPECT_EQ(asker.openCount(), 3);

    shown[0]->respond(true);
    // QML hands numbers over as doubles.
    shown[1]->respond(1767225600000.0);
    shown[2]->respond(QStringLiteral("retry"));
    EXPECT_EQ(waitForTask(std::move(confirming)), std::optional<bool>(true));
    // The answers were given before anyone waited and must have been kept. The double
    // 1767225600000.0 is far below 2^53, so it turns into the integer without loss.
    EXPECT_EQ(waitForTask(std::move(picking)), std::optional<qint64>(1767225600000));
    EXPECT_EQ(waitForTask(std::move(choosing)), std::optional<QString>(QStringLiteral("retry")));
    EXPECT_EQ(asker.openCount(), 0);
    // Deleting is a matter for the event loop. Draining runs what is queued, and the explicit call
    // then delivers DeferredDelete events, which Qt does not handle while events are merely
    // processed outside a running loop.
    testing::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::all_of(shown.cbegin(), shown.cend(), [](const auto& p) { return p.isNull(); }))
        << "answered prompts are deleted";
}

// A typed question that ends without a usable value gives nullopt, whichever way it ended. A
// confirmation has no such third outcome and gives false.
TEST(PromptAsk, ClosingTheDialogOrAnUnusableAnswerIsNone)
{
    // The outer optional tells the two ways of ending apart: nullopt means the dialog is
    // dismissed, while an empty QVariant means it responds, but with nothing in it.
    struct Case {
        const char* what;
        std::optional<QVariant> answer;
    };
    // The last case matters most: "soon" converts to no number, and a plain QVariant conversion
    // would hand back 0, which would look like a real time.
    const Case cases[] = {
        { "dismissed", std::nullopt },
        { "answered with nothing", QVariant() },
        { "answered with null", QVariant::fromValue(nullptr) },
        { "answered with words where a number is due", QVariant(QStringLiteral("soon")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<ShellPrompt> shown;
        // The callback keeps a reference to shown, so shown is declared first and outlives the
        // asker.
        PromptAsker asker([&shown](ShellPrompt* prompt) { shown = prompt; });
        auto picking = asker.ask<qint64>(PromptKind::Schedule, {});
        ASSERT_TRUE(shown);
        if (c.answer)
            shown->respond(*c.answer);
        else
            shown->dismiss();
        EXPECT_EQ(waitForTask(std::move(picking)), std::nullopt);
    }
    // The confirmation's "no" and its dismissal are both false.
    QPointer<ShellPrompt> shown;
    // One variable serves all three confirmations below: each new question overwrites it, so it
    // names the latest one.
    PromptAsker asker([&shown](ShellPrompt* prompt) { shown = prompt; });
    auto declined = asker.confirm({ .title = QStringLiteral("Delete?") });
    shown->respond(false);
    EXPECT_FALSE(waitForTask(std::move(declined)));
    auto closed = asker.confirm({ .title = QStringLiteral("Delete?") });
    shown->dismiss();
    EXPECT_FALSE(waitForTask(std::move(closed)));
    // The accepted case shows that the two false results above come from the answers and are not
    // what confirm gives regardless.
    auto accepted = asker.confirm({ .title = QStringLiteral("Delete?") });
    shown->respond(true);
    EXPECT_TRUE(waitForTask(std::move(accepted)));
}

// Answers belong to their own prompt, not to the order of asking: first with one question at a
// time, then with two open together.
TEST(PromptAsk, TwoAsksInARowEachGetTheirOwnAnswer)
{
    QList<QPointer<ShellPrompt>> shown;
    PromptAsker asker([&shown](ShellPrompt* prompt) { shown.append(prompt); });

    // One after the other.
    auto first = asker.ask<QString>(PromptKind::Paste, QStringLiteral("https://a.example/cb"));
    shown.last()->respond(QStringLiteral("one"));
    EXPECT_EQ(waitForTask(std::move(first)), std::optional<QString>(QStringLiteral("one")));
    auto second = asker.ask<QString>(PromptKind::Paste, QStringLiteral("https://a.example/cb"));
    ASSERT_EQ(shown.size(), 2);
    // The first prompt may have been deleted by now, which leaves shown[0] null. Null or not, it
    // must differ from the prompt that is open.
    EXPECT_NE(shown[0], shown[1]);
    shown.last()->respond(QStringLiteral("two"));
    EXPECT_EQ(waitForTask(std::move(second)), std::optional<QString>(QStringLiteral("two")));

    // Both open at once, answered in the other order.
    auto outer = asker.ask<bool>(PromptKind::UpdateCheck, {});
    // The list still holds the two earlier entries, so outer is shown[2] and inner is shown[3].
    auto inner = asker.ask<bool>(PromptKind::UnseenResults, QVariantList {});
    ASSERT_EQ(shown.size(), 4);
    // Four prompts were shown, but the two already answered no longer count as open.
    EXPECT_EQ(asker.openCount(), 2);
    // The later question is answered first, and the two answers differ, so if they were swapped
    // both checks below would fail.
    shown[3]->respond(true);
    shown[2]->respond(false);
    EXPECT_EQ(waitForTask(std::move(inner)), std::optional<bool>(true));
    EXPECT_EQ(waitForTask(std::move(outer)), std::optional<bool>(false));
}

// Destroys the controller while its coroutine is suspended, in two variants: nobody answers, so
// the task ends with none; or the dialog answers after the destruction, and the task still
// delivers that value.
TEST(PromptAsk, AControllerThatGoesWhileAskingResumesToFindItGone)
{
    auto controller = std::make_unique<AskingController>();
    auto picking = controller->pickTime();
    ASSERT_EQ(controller->asked.size(), 1);
    // Copied out because the asked list is destroyed together with the controller.
    QPointer<ShellPrompt> prompt = controller->asked[0];
    EXPECT_EQ(controller->openCount(), 1);

    // The dialog still holds the prompt when the controller goes; nothing resumes inside the destructor.
    controller.reset();
    ASSERT_TRUE(prompt);
    // The prompt is still undecided right after the destructor, so the dismissal is delivered
    // later, by the events that the wait below runs.
    EXPECT_FALSE(prompt->done());
    EXPECT_EQ(waitForTask(std::move(picking)), std::nullopt);
    testing::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(prompt.isNull());

    // A dialog that answers late, after its controller went, changes nothing.
    auto late = std::make_unique<AskingController>();
    auto answering = late->pickTime();
    QPointer<ShellPrompt> kept = late->asked[0];
    late.reset();
    // No events have run since the controller went, so this answer reaches the prompt ahead of the
    // pending dismissal, and 1000.0 comes back as 1000.
    kept->respond(1000.0);
    EXPECT_EQ(waitForTask(std::move(answering)), std::optional<qint64>(1000))
        << "the answer given before the dismissal arrives counts; the action sees its controller gone";
}

// The asker's second argument tells whether a dialog can show. While it says no, ask makes no
// prompt and its task ends with none by itself.
TEST(PromptAsk, AsksNothingWhileNoDialogCanShow)
{
    QList<QPointer<ShellPrompt>> shown;
    bool ready = false;
    // The predicate reads ready by reference, so setting it later changes what this same asker
    // does, and no new asker is needed.
    PromptAsker asker([&shown](ShellPrompt* prompt) { shown.append(prompt); }, [&ready] { return ready; });
    // No prompt exists that anyone could answer, so this wait can end only because ask gave up on
    // its own.
    EXPECT_EQ(waitForTask(asker.ask<QString>(PromptKind::Paste, {})), std::nullopt);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(asker.openCount(), 0);
    ready = true;
    auto asking = asker.ask<QString>(PromptKind::Paste, {});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(asker.openCount(), 1);
    shown[0]->respond(QStringLiteral("https://a.example/cb?code=1"));
    EXPECT_EQ(waitForTask(std::move(asking)), std::optional<QString>(QStringLiteral("https://a.example/cb?code=1")));
}

// Walks through the enum by its meta-object, so each kind is tried in turn: once on a host that
// has a dialog for it, once on a host that has none.
TEST(PromptHost, ShowsEachKindInItsOwnDialogAndDismissesTheRest)
{
    const QMetaEnum kinds = QMetaEnum::fromType<PromptKind>();
    // Pins the number of kinds, so that adding or removing one fails here and the mapping gets
    // looked at.
    ASSERT_EQ(kinds.keyCount(), 9);
    for (int i = 0; i < kinds.keyCount(); ++i) {
        const auto kind = static_cast<PromptKind>(kinds.value(i));
        const QString name = promptKindName(kind);
        SCOPED_TRACE(name.toStdString());
        PromptHost host;
        FakeDialog dialog;
        FakeDialog other;
        // Every other kind has the other dialog, so only the mapping decides.
        for (int j = 0; j < kinds.keyCount(); ++j)
            host.setProperty(promptKindName(static_cast<PromptKind>(kinds.value(j))).toLatin1().constData(),
                QVariant::fromValue<QObject*>(j == i ? &dialog : &other));
        // setProperty accepts an undeclared name too, by adding a dynamic property, so setting
        // alone proves nothing. This lookup shows that the dialog stored under the kind's name is
        // the one the host picks.
        EXPECT_EQ(host.dialogFor(kind), &dialog);

        // Made on the stack without an asker, so no task waits for it and its lifetime is this
        // loop pass.
        ShellPrompt prompt(kind, {});
        host.show(&prompt);
        EXPECT_EQ(dialog.opened, 1);
        EXPECT_EQ(dialog.prompt, &prompt);
        EXPECT_EQ(other.opened, 0);
        EXPECT_FALSE(prompt.done());

        // A host without a dialog for the kind answers none at once.
        PromptHost bare;
        ShellPrompt unknown(kind, {});
        bare.show(&unknown);
        EXPECT_TRUE(unknown.done());
        // Done but without an answer is how a dismissal looks, as opposed to a response.
        EXPECT_FALSE(unknown.answer());
    }
}

// The whole chain at work: the controller's signal reaches the host, the host opens the dialog,
// and the dialog's answer resumes the controller's coroutine. Then the dialog and the source are
// taken away in turn.
TEST(PromptHost, AnswersTheQuestionsOfItsSource)
{
    AskingController controller;
    PromptHost host;
    auto dialog = std::make_unique<FakeDialog>();
    host.setSchedule(dialog.get());
    host.setSource(&controller);
    auto picking = controller.pickTime();
    // The signal is handled within pickTime itself, so the dialog is open before anything waits.
    EXPECT_EQ(dialog->opened, 1);
    ASSERT_EQ(dialog->prompt, controller.asked.value(0).data());
    qobject_cast<ShellPrompt*>(dialog->prompt)->respond(60000.0);
    EXPECT_EQ(waitForTask(std::move(picking)), std::optional<qint64>(60000));
    EXPECT_EQ(controller.picked, std::optional<qint64>(60000));

    // A dialog that went is no dialog: the question is dismissed rather than left waiting.
    dialog.reset();
    // The host was never told that the dialog is gone; it has to notice the deletion itself.
    EXPECT_EQ(host.schedule(), nullptr);
    EXPECT_EQ(waitForTask(controller.pickTime()), std::nullopt);

    // Another source replaces the first.
    AskingController next;
    host.setSource(&next);
    // With no dialog set, a host still listening to the old source would dismiss its question at
    // once. That makes done() below tell whether the old connection is really cut.
    host.setSchedule(nullptr);
    auto ignored = controller.pickTime();
    EXPECT_FALSE(controller.asked.last()->done()) << "the old source is no longer answered";
    // Nobody else will end this question, so the test does, and the wait after it lets the
    // coroutine finish while the controller still exists.
    controller.asked.last()->dismiss();
    waitForTask(std::move(ignored));
}

// A dialog given as a Loader is made at the first question of its kind, once, and shows each question.
TEST(PromptHost, MakesADialogGivenAsALoaderAtItsFirstQuestion)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // made shows the Loader's item, which is null while the Loader is inactive, and makes counts
    // how often the dialog has been built. The inner object offers the same prompt property and
    // open function as FakeDialog.
    component.setData(R"(
        import QtQuick
        Item {
            readonly property alias made: loader.item
            property int makes: 0
            Loader {
                id: loader
                objectName: "loader"
                active: false
                sourceComponent: Component {
                    QtObject {
                        property var prompt: null
                        property int opened: 0
                        function open() { opened++ }
                        Component.onCompleted: makes++
                    }
                }
            }
        })",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    PromptHost host;
    host.setConfirm(root->findChild<QObject*>(QStringLiteral("loader")));
    EXPECT_EQ(root->property("made").value<QObject*>(), nullptr) << "nothing is made before it is asked";

    ShellPrompt first(PromptKind::Confirm, {});
    host.show(&first);
    // Read straight after show, with no events run between, so the Loader has to build its item
    // synchronously.
    QObject* dialog = root->property("made").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("opened").toInt(), 1);
    EXPECT_EQ(dialog->property("prompt").value<QObject*>(), &first);
    EXPECT_FALSE(first.done());

    ShellPrompt second(PromptKind::Confirm, {});
    host.show(&second);
    EXPECT_EQ(root->property("made").value<QObject*>(), dialog) << "the dialog made first serves again";
    // One making with two openings proves reuse; comparing addresses alone would not rule out a
    // new object at the old address.
    EXPECT_EQ(root->property("makes").toInt(), 1);
    EXPECT_EQ(dialog->property("opened").toInt(), 2);
    EXPECT_EQ(dialog->property("prompt").value<QObject*>(), &second);
}

// A dialog the host made from a Loader is let go of once it has closed, and made again at the next
// question; one asked again before the host's turn came stays for the new question.
TEST(PromptHost, LetsGoOfADialogMadeFromALoaderOnceItHasClosed)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // This dialog can also close. close() clears visible and opened before it emits closed(), so a
    // handler of that signal already sees it shut.
    component.setData(R"(
        import QtQuick
        Item {
            readonly property alias made: loader.item
            property int makes: 0
            Loader {
                id: loader
                objectName: "loader"
                active: false
                sourceComponent: Component {
                    QtObject {
                        property var prompt: null
                        property bool visible: false
                        property bool opened: false
                        signal closed()
                        function open() { visible = true; opened = true }
                        function close() { visible = false; opened = false; closed() }
                        Component.onCompleted: makes++
                    }
                }
            }
        })",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    PromptHost host;
    host.setConfirm(root->findChild<QObject*>(QStringLiteral("loader")));
    // Gives the host its turn to release the dialog, then delivers the deferred deletion, which
    // processing events does not do by itself here.
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    ShellPrompt first(PromptKind::Confirm, {});
    host.show(&first);
    QPointer<QObject> dialog = root->property("made").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("opened").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "close"));
    settle();
    EXPECT_EQ(root->property("made").value<QObject*>(), nullptr) << "a closed dialog is not kept";
    // An empty Loader and a destroyed dialog are two separate facts; the QPointer checks the
    // second.
    EXPECT_TRUE(dialog.isNull());

    ShellPrompt second(PromptKind::Confirm, {});
    host.show(&second);
    dialog = root->property("made").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(root->property("makes").toInt(), 2);
    EXPECT_EQ(dialog->property("prompt").value<QObject*>(), &second);

    // Closed and asked again at once: the dialog shows the new question and is not let go of under it.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "close"));
    ShellPrompt third(PromptKind::Confirm, {});
    // Asked between the closing and the host's turn, so a release is still pending when the dialog
    // opens again. When that turn comes in settle, it must find the dialog in use and leave it.
    host.show(&third);
    settle();
    EXPECT_EQ(root->property("made").value<QObject*>(), dialog.data());
    EXPECT_TRUE(dialog->property("opened").toBool());
    EXPECT_EQ(dialog->property("prompt").value<QObject*>(), &third);
    EXPECT_EQ(root->property("makes").toInt(), 2);

    // Having skipped one release must not stop the next: an ordinary closing still lets the dialog
    // go.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "close"));
    settle();
    EXPECT_EQ(root->property("made").value<QObject*>(), nullptr) << "its later closing lets go of it";
}

// The QML side attaches a callback to the returned task with then(), so the C++ coroutine's result
// has to arrive as a JavaScript value.
TEST(PromptAsk, AnActionCalledFromQmlHandsItsTaskToQml)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            property QtObject ctl
            property var answer: undefined
            function press() { ctl.confirmFromQml().then(function(confirmed) { answer = confirmed }) }
        })",
        QUrl());
    AskingController controller;
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        { { QStringLiteral("ctl"), QVariant::fromValue<QObject*>(&controller) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QMetaObject::invokeMethod(root.get(), "press");
    ASSERT_EQ(controller.asked.size(), 1);
    // An undefined var property reads as an invalid QVariant, so "not answered yet" stays distinct
    // from an answer of false.
    EXPECT_FALSE(root->property("answer").isValid());
    controller.asked[0]->respond(true);
    // The callback need not have run by the time respond returns, so the test waits for the
    // property instead of reading it at once.
    ASSERT_TRUE(testing::waitUntil([&] { return root->property("answer").isValid(); }));
    EXPECT_EQ(root->property("answer"), QVariant(true));
}

} // namespace
} // namespace pelmora

#include "prompt_test.moc"
