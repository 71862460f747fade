#include "shell_prompt.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QJSEngine>
#include <QMimeData>
#include <QPointer>

namespace pelmora {

ShellPrompt::ShellPrompt(QString kind, QVariant payload, QObject* parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_payload(std::move(payload))
{ }

void ShellPrompt::respond(const QVariant& answer)
{
    finish(answer);
}

void ShellPrompt::dismiss()
{
    finish(std::nullopt);
}

void ShellPrompt::finish(std::optional<QVariant> answer)
{
    if (m_done)
        return;
    m_done = true;
    m_answer = std::move(answer);
    Q_EMIT finished();
}

OpenPrompts::~OpenPrompts()
{
    for (const auto& prompt : m_prompts) {
        if (prompt)
            QMetaObject::invokeMethod(prompt.data(), &ShellPrompt::dismiss, Qt::QueuedConnection);
    }
}

ShellPrompt* OpenPrompts::open(QString kind, QVariant payload)
{
    auto* prompt = new ShellPrompt(std::move(kind), std::move(payload));
    QJSEngine::setObjectOwnership(prompt, QJSEngine::CppOwnership);
    m_prompts.removeAll(QPointer<ShellPrompt>());
    m_prompts.append(QPointer<ShellPrompt>(prompt));
    return prompt;
}

QCoro::Task<std::optional<QVariant>> OpenPrompts::ask(
    QString kind, QVariant payload, std::function<void(ShellPrompt*)> show)
{
    ShellPrompt* prompt = open(std::move(kind), std::move(payload));
    if (show)
        show(prompt);
    // Nothing of this object is touched after the wait: the screen may be gone by then.
    auto waiting = awaitPrompt(prompt);
    std::optional<QVariant> answer = co_await std::move(waiting);
    co_return answer;
}

QCoro::Task<std::optional<QVariant>> awaitPrompt(ShellPrompt* prompt)
{
    QPointer<ShellPrompt> guard(prompt);
    if (!prompt->done())
        co_await qCoro(prompt, &ShellPrompt::finished);
    std::optional<QVariant> answer = guard ? guard->answer() : std::nullopt;
    if (guard)
        guard->deleteLater();
    co_return answer;
}

QString pasteAnswerOf(const QString& text)
{
    return text.trimmed();
}

bool pasteCanContinue(const QString& text)
{
    return !pasteAnswerOf(text).isEmpty();
}

QString pasteHintOf(const QString& redirect)
{
    return redirect + QStringLiteral("?code=…");
}

std::optional<QString> pastedFieldText(const std::optional<QString>& clipboardText)
{
    if (!clipboardText)
        return std::nullopt;
    return clipboardText->trimmed();
}

QString PasteCode::pasteInto(const QString& current) const
{
    std::optional<QString> clipboardText;
    if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        const QMimeData* data = clipboard->mimeData();
        if (data && data->hasText())
            clipboardText = data->text();
    }
    return pastedFieldText(clipboardText).value_or(current);
}

} // namespace pelmora
