#include "prompt_host.h"

#include <QMetaMethod>
#include <QVariant>

namespace pelmora {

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

void PromptHost::show(ShellPrompt* prompt)
{
    if (!prompt || prompt->done())
        return;
    QObject* dialog = dialogFor(prompt->kind());
    if (!dialog) {
        prompt->dismiss();
        return;
    }
    // A dialog given as a Loader is made the first time it is asked for.
    if (dialog->inherits("QQuickLoader")) {
        dialog->setProperty("active", true);
        dialog = dialog->property("item").value<QObject*>();
        if (!dialog) {
            prompt->dismiss();
            return;
        }
    }
    dialog->setProperty("prompt", QVariant::fromValue<QObject*>(prompt));
    if (!QMetaObject::invokeMethod(dialog, "open"))
        prompt->dismiss();
}

} // namespace pelmora

#include "moc_prompt_host.cpp"
