/*
 * Brings each prompt to the dialog held for its kind and opens it. Dialogs and sources are reached
 * by name through Qt's meta-object system, so they need no common C++ type. A prompt that cannot
 * be shown is dismissed, which ends the wait of whoever asked.
 */
#include "prompt_host.h"

#include <QMetaMethod>
#include <QVariant>

namespace pelmora {

// The signatures must match what moc records, namespace included. A source without the signal is
// still held, but never connected.
void PromptHost::setSource(QObject* source)
{
    if (source == m_source)
        return;
    disconnect(m_sourceConnection);
    m_source = source;
    if (source) {
        const QMetaObject* meta = source->metaObject();
        const int signal = meta->indexOfSignal("promptRequested(pelmora::ShellPrompt*)");
        const int slot = metaObject()->indexOfMethod("show(pelmora::ShellPrompt*)");
        if (signal >= 0 && slot >= 0)
            m_sourceConnection = connect(source, meta->method(signal), this, metaObject()->method(slot));
    }
    Q_EMIT sourceChanged();
}

QObject* PromptHost::dialogFor(ShellPrompt::Kind kind) const
{
    const int index = static_cast<int>(kind);
    return index >= 0 && index < kindCount ? m_dialogs[index].data() : nullptr;
}

void PromptHost::setDialog(ShellPrompt::Kind kind, QObject* dialog)
{
    const int index = static_cast<int>(kind);
    if (index < 0 || index >= kindCount || m_dialogs[index] == dialog)
        return;
    m_dialogs[index] = dialog;
    Q_EMIT dialogsChanged();
}

// A dialog already listed is skipped, so asking again before it is released does not connect it
// twice. The connection is queued because deactivating the Loader destroys the dialog, which must
// not happen while it is still emitting closed().
void PromptHost::releaseWhenClosed(QObject* loader, QObject* dialog)
{
    const int signal = dialog->metaObject()->indexOfSignal("closed()");
    const int slot = metaObject()->indexOfMethod("releaseClosed()");
    if (signal < 0 || slot < 0 || m_releasing.contains(dialog))
        return;
    m_releasing.insert(dialog, loader);
    connect(dialog, dialog->metaObject()->method(signal), this, metaObject()->method(slot), Qt::QueuedConnection);
    // Here `dialog` is only a key. Dropping it keeps a later object at the same address from being
    // taken for this one.
    connect(dialog, &QObject::destroyed, this, [this, dialog] { m_releasing.remove(dialog); });
}

void PromptHost::releaseClosed()
{
    QObject* dialog = sender();
    const QPointer<QObject> loader = m_releasing.value(dialog);
    // Asked again before this turn came: it is open for the new question and stays.
    if (!dialog || !loader || dialog->property("opened").toBool() || dialog->property("visible").toBool())
        return;
    m_releasing.remove(dialog);
    loader->setProperty("active", false);
}

void PromptHost::show(ShellPrompt* prompt)
{
    if (!prompt || prompt->done())
        return;
    QObject* dialog = dialogFor(prompt->kind());
    if (!dialog) {
        prompt->dismiss();
        return;
    }
    // A dialog given as a Loader is made when it is asked for, and let go of once it has closed.
    if (dialog->inherits("QQuickLoader")) {
        QObject* loader = dialog;
        loader->setProperty("active", true);
        // Null when the Loader has no item yet or could not make one; the prompt is then
        // dismissed, not left waiting.
        dialog = loader->property("item").value<QObject*>();
        if (!dialog) {
            prompt->dismiss();
            return;
        }
        releaseWhenClosed(loader, dialog);
    }
    // Set before open(), so the dialog already has its question when it appears.
    dialog->setProperty("prompt", QVariant::fromValue<QObject*>(prompt));
    if (!QMetaObject::invokeMethod(dialog, "open"))
        prompt->dismiss();
}

} // namespace pelmora

#include "moc_prompt_host.cpp"
