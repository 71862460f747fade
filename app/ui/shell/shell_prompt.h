#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pelmora {

/// One question the shell puts to the person in a dialog or sheet ("paste", "syncOffer", "updateCheck",
/// "unseenResults"). The dialog answers it once; a dismissal answers none.
class ShellPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Asked by the shell")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QVariant payload READ payload CONSTANT)
    Q_PROPERTY(bool done READ done NOTIFY finished)

public:
    ShellPrompt(QString kind, QVariant payload, QObject* parent = nullptr);

    const QString& kind() const { return m_kind; }
    const QVariant& payload() const { return m_payload; }
    bool done() const { return m_done; }
    const std::optional<QVariant>& answer() const { return m_answer; }

    Q_INVOKABLE void respond(const QVariant& answer);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void finished();

private:
    void finish(std::optional<QVariant> answer);

    QString m_kind;
    QVariant m_payload;
    bool m_done = false;
    std::optional<QVariant> m_answer;
};

/// The questions one screen has open. When the screen goes away they are left unanswered, so that the
/// actions waiting for them resume to find it gone rather than half taken down.
class OpenPrompts {
public:
    OpenPrompts() = default;
    OpenPrompts(const OpenPrompts&) = delete;
    OpenPrompts& operator=(const OpenPrompts&) = delete;
    ~OpenPrompts();

    /// A new question; C++ owns it until it is answered (see awaitPrompt).
    ShellPrompt* open(QString kind, QVariant payload);
    /// Opens a question, hands it to `show` (which puts it on screen) and waits for its answer; none when it
    /// is dismissed or left unanswered because the screen went.
    QCoro::Task<std::optional<QVariant>> ask(QString kind, QVariant payload, std::function<void(ShellPrompt*)> show);

private:
    QList<QPointer<ShellPrompt>> m_prompts;
};

/// Waits until the prompt is answered or dismissed and hands back its answer; the prompt is deleted later.
QCoro::Task<std::optional<QVariant>> awaitPrompt(ShellPrompt* prompt);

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
