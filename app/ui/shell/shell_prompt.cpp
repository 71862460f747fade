/*
 * Carries a question from C++ code to a dialog and the answer back. PromptAsker::open() makes the
 * prompt and hands it to the show function; respond() and dismiss() both end in finish(), whose
 * signal wakes awaitPrompt(). That coroutine returns the answer, or nothing for a dismissal, and
 * disposes of the prompt. The last functions tidy pasted text.
 */
#include "shell_prompt.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QJSEngine>
#include <QMetaEnum>
#include <QMimeData>
#include <QPointer>

#include <algorithm>

namespace pelmora {

ShellPrompt::ShellPrompt(Kind kind, QVariant payload, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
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

// The first ending wins, so a dialog that dismisses while closing cannot undo an answer. The state
// is set before the signal because a waiter may read it at once.
void ShellPrompt::finish(std::optional<QVariant> answer)
{
    if (m_done)
        return;
    m_done = true;
    m_answer = std::move(answer);
    Q_EMIT finished();
}

// SyncOffer becomes "syncOffer"; a value without a key gives an empty string.
QString promptKindName(PromptKind kind)
{
    QString name = QString::fromLatin1(QMetaEnum::fromType<PromptKind>().valueToKey(static_cast<int>(kind)));
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return name;
}

QCoro::Task<std::optional<QVariant>> awaitPrompt(QPointer<ShellPrompt> prompt)
{
    if (!prompt)
        co_return std::nullopt;
    // The prompt may have ended while it was being shown; waiting then would miss a signal already
    // sent.
    if (!prompt->done())
        co_await qCoro(prompt.data(), &ShellPrompt::finished);
    std::optional<QVariant> answer = prompt ? prompt->answer() : std::nullopt;
    // Not deleted directly, since this may be running inside the prompt's own finished() signal.
    if (prompt)
        prompt->deleteLater();
    co_return answer;
}

QVariantMap ConfirmQuestion::payload() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("message"), message },
        { QStringLiteral("confirmLabel"), confirmLabel }, { QStringLiteral("cancelLabel"), cancelLabel },
        { QStringLiteral("destructive"), destructive }, { QStringLiteral("notice"), notice } };
}

PromptAsker::PromptAsker(Show show, std::function<bool()> ready)
    : m_show(std::move(show))
    , m_ready(std::move(ready))
{ }

// Dismissals are queued, so no waiting code resumes inside this destructor.
PromptAsker::~PromptAsker()
{
    for (const auto& prompt : m_prompts) {
        if (prompt)
            QMetaObject::invokeMethod(prompt.data(), &ShellPrompt::dismiss, Qt::QueuedConnection);
    }
}

// When not ready, the null pointer returned makes awaitPrompt() answer as for a dismissal.
QPointer<ShellPrompt> PromptAsker::open(PromptKind kind, QVariant payload)
{
    if (m_ready && !m_ready())
        return {};
    auto* prompt = new ShellPrompt(kind, std::move(payload));
    // The prompt has no parent, so without this the QML engine could claim and collect it while it
    // is open.
    QJSEngine::setObjectOwnership(prompt, QJSEngine::CppOwnership);
    QPointer<ShellPrompt> guard(prompt);
    m_prompts.removeIf([](const QPointer<ShellPrompt>& open) { return !open || open->done(); });
    m_prompts.append(guard);
    if (m_show)
        m_show(prompt);
    // A guard, because showing may already have ended the prompt.
    return guard;
}

// Ended prompts stay listed until the next open(), so they are filtered out here.
int PromptAsker::openCount() const
{
    return static_cast<int>(
        std::count_if(m_prompts.cbegin(), m_prompts.cend(), [](const auto& open) { return open && !open->done(); }));
}

namespace {

// A dismissed question counts as "no".
QCoro::Task<bool> confirmed(QCoro::Task<std::optional<bool>> asking)
{
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

} // namespace

QCoro::Task<bool> PromptAsker::confirm(const ConfirmQuestion& question)
{
    return confirmed(ask<bool>(PromptKind::Confirm, question.payload()));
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

// Clipboard text of only spaces gives an empty string, which replaces the field; no text at all
// gives nothing, which leaves it alone.
std::optional<QString> pastedFieldText(const std::optional<QString>& clipboardText)
{
    if (!clipboardText)
        return std::nullopt;
    return clipboardText->trimmed();
}

// With "abc" in the field, "  xy " on the clipboard gives "xy", and an image alone leaves "abc".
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

#include "moc_shell_prompt.cpp"
