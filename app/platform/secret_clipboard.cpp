#include "platform/secret_clipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace pelmora {

namespace {

QByteArray digestOf(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

void copySecretText(QClipboard* clipboard, const QString& secret, const ClipboardTimer& timer)
{
    if (!clipboard)
        return;
    auto* data = new QMimeData; // the clipboard takes it over
    data->setText(secret);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const QByteArray digest = digestOf(secret);
    QPointer<QClipboard> held(clipboard);
    auto clear = [held, digest] {
        if (!held)
            return;
        const QMimeData* now = held->mimeData(QClipboard::Clipboard);
        // Something the person copied since stays.
        if (now && now->hasText() && digestOf(now->text()) == digest)
            held->clear(QClipboard::Clipboard);
    };
    if (timer)
        timer(secretClipboardLifetime, std::move(clear));
    else
        QTimer::singleShot(secretClipboardLifetime, clipboard, std::move(clear));
}

} // namespace pelmora
