#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <type_traits>

namespace pelmora {

/// One question put to the person in a dialog or sheet. The dialog answers it once; closing it any other
/// way answers none.
class ShellPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Asked through a PromptAsker")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QVariant payload READ payload CONSTANT)
    Q_PROPERTY(bool done READ done NOTIFY finished)

public:
    /// What is asked. Each kind has its dialog (PromptHost.qml), its payload and its answer. QML reaches the
    /// values as `ShellPrompt.Confirm` and so on, which is why they start with a capital.
    enum class Kind {
        /// Payload: the redirect address. Answer: the pasted address (text).
        Paste,
        /// No payload. Answer: "newUser".
        SyncOffer,
        /// Payload: {paragraphs: the question's texts}. Answer: whether to check once a day.
        UpdateCheck,
        /// Payload: {entries: [{title, lines}] newest first, seeActivity, note}. Answer: true for "See Activity".
        UnseenResults,
        /// Payload: see ConfirmQuestion. Answer: true when confirmed.
        Confirm,
        /// Payload: {title, message}. Answer: true.
        HeldCopies,
        /// Payload: {current: epoch milliseconds or null, postId}. Answer: the chosen moment in epoch
        /// milliseconds, 0 for "Remove schedule".
        Schedule,
        /// Payload: {inPost: account ids}. Answer: true; the editor saves each change itself.
        PublishingOrder,
        /// Payload: {title, message, advice, raw, reconnect, itsThere}. Answer: "itsThere", "retry" or
        /// "reconnect".
        TargetError,
    };
    Q_ENUM(Kind)

    ShellPrompt(Kind kind, QVariant payload, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    const QVariant& payload() const { return m_payload; }
    bool done() const { return m_done; }
    const std::optional<QVariant>& answer() const { return m_answer; }

    Q_INVOKABLE void respond(const QVariant& answer);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void finished();

private:
    void finish(std::optional<QVariant> answer);

    Kind m_kind;
    QVariant m_payload;
    bool m_done = false;
    std::optional<QVariant> m_answer;
};

using PromptKind = ShellPrompt::Kind;

/// The kind's name in lower camel case ("confirm", "targetError"), for log lines and tests.
QString promptKindName(PromptKind kind);

/// Waits until the prompt is answered or dismissed and hands back its answer; the prompt is deleted later.
/// None at once for no prompt.
QCoro::Task<std::optional<QVariant>> awaitPrompt(QPointer<ShellPrompt> prompt);

/// The answer as a `T`; none for no answer, an empty one, or one that does not convert.
template<typename T> std::optional<T> promptAnswerAs(const std::optional<QVariant>& answer)
{
    if (!answer || !answer->isValid() || answer->isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, QVariant>) {
        return *answer;
    } else {
        QVariant converted = *answer;
        if (!converted.convert(QMetaType::fromType<T>()))
            return std::nullopt;
        return converted.value<T>();
    }
}

template<typename T> QCoro::Task<std::optional<T>> awaitPromptAs(QPointer<ShellPrompt> prompt)
{
    const std::optional<QVariant> answer = co_await awaitPrompt(std::move(prompt));
    co_return promptAnswerAs<T>(answer);
}

/// The confirmation dialog's question.
struct ConfirmQuestion {
    QString title {};
    QString message {};
    QString confirmLabel = QStringLiteral("OK");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;
    /// Only tells something: the one button is `confirmLabel`, without a way to cancel.
    bool notice = false;

    QVariantMap payload() const;
};

/// The questions of one controller. Each goes to `show` (the controller's signal to its prompt host) and
/// is waited for in a coroutine that holds no reference to the asker or its controller, so a controller
/// may go while it asks: its open questions are then dismissed on the next turn of the event loop, and
/// the actions waiting for them resume to find it gone rather than half taken down.
class PromptAsker {
public:
    using Show = std::function<void(ShellPrompt*)>;

    /// `ready` says whether a dialog can show now; while it says no, questions answer none at once.
    explicit PromptAsker(Show show, std::function<bool()> ready = {});
    PromptAsker(const PromptAsker&) = delete;
    PromptAsker& operator=(const PromptAsker&) = delete;
    ~PromptAsker();

    /// Asks and waits; none when dismissed, left unanswered or answered with something that is no `T`.
    template<typename T> QCoro::Task<std::optional<T>> ask(PromptKind kind, QVariant payload)
    {
        return awaitPromptAs<T>(open(kind, std::move(payload)));
    }
    /// True only when the person confirmed.
    QCoro::Task<bool> confirm(const ConfirmQuestion& question);

    /// The questions still open.
    int openCount() const;

private:
    QPointer<ShellPrompt> open(PromptKind kind, QVariant payload);

    Show m_show;
    std::function<bool()> m_ready;
    QList<QPointer<ShellPrompt>> m_prompts;
};

/// The paste-code dialog's rules: what it answers, and when "Continue" may be pressed.
QString pasteAnswerOf(const QString& text);
bool pasteCanContinue(const QString& text);
/// The field's hint: the redirect address followed by "?code=…".
QString pasteHintOf(const QString& redirect);
/// What "Paste" puts in the field from a clipboard text: the text trimmed; none for a clipboard without
/// text, which leaves the field as it is.
std::optional<QString> pastedFieldText(const std::optional<QString>& clipboardText);

/// The rules above for QML.
class PasteCode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString answerOf(const QString& text) const { return pasteAnswerOf(text); }
    Q_INVOKABLE bool canContinue(const QString& text) const { return pasteCanContinue(text); }
    Q_INVOKABLE QString hintOf(const QString& redirect) const { return pasteHintOf(redirect); }
    /// The field's text after "Paste": the clipboard's text trimmed, or `current` when it holds none.
    Q_INVOKABLE QString pasteInto(const QString& current) const;
};

} // namespace pelmora
