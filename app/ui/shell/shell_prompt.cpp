#include "shell_prompt.h"

#include <QCoro/QCoroSignal>
#include <QClipboard>
#include <QGuiApplication>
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
