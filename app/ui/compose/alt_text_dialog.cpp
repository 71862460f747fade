/*
 * Holds the rules of the alt-text dialog and the model that applies them to one attachment at a
 * time. Text enters through setText, which clips it before storing, so the counter, the warning
 * and the answer read text within the limit. Lengths are counted in graphemes, not in QString's
 * UTF-16 units.
 */
#include "alt_text_dialog.h"

#include "characters/graphemes.h"
#include "text/text_counter.h"
#include "widgets/sheet_rules.h"

#include <algorithm>

namespace pelmora {

QString altTextDialogTitle(const MediaAttachment& attachment)
{
    return QStringLiteral("Describe this ")
        + (attachment.isVideo() ? QStringLiteral("video") : QStringLiteral("image"));
}

QSizeF altTextPreviewSize(const MediaAttachment& attachment, bool compact)
{
    const double height = compact ? 200 : 260;
    // Ruling out heights below 1 also keeps the division below from dividing by zero.
    if (!attachment.width || !attachment.height || *attachment.height < 1)
        return { height, height };
    // 1920 x 1080 gives 1.78 and a width of about 462 at height 260; 4000 x 1000 gives 4, clamped
    // to 1.8 and so 468.
    const double aspect = std::clamp(static_cast<double>(*attachment.width) / *attachment.height, 0.6, 1.8);
    return { height * aspect, height };
}

QString clipAltText(const QString& text)
{
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    // Both ends count as boundaries, so 1500 characters have 1501; entry 1500 is where the 1500th
    // character ends.
    if (boundaries.size() <= altTextMaxLength + 1)
        return text;
    return text.left(boundaries[altTextMaxLength]);
}

QString altTextCounter(const QString& text)
{
    return QString::number(TextCounter::graphemes(text)) + QStringLiteral(" / ") + QString::number(altTextMaxLength);
}

bool altTextCounterWarns(const QString& text)
{
    return TextCounter::graphemes(text) > altTextWarnAbove;
}

QString altTextAnswer(const QString& text)
{
    return text.trimmed();
}

void AltTextDialogModel::open(const MediaAttachment& attachment)
{
    m_attachment = attachment;
    Q_EMIT attachmentChanged();
    // The attachment is already replaced here, so holdsTyping compares against the new description
    // when textChanged arrives.
    setText(attachment.altText.value_or(QString()));
    // The same text again still tells the field to reload it.
    Q_EMIT textChanged();
}

bool AltTextDialogModel::holdsTyping() const
{
    return sheetHoldsTyping({ m_attachment.altText.value_or(QString()) }, { m_text });
}

QString AltTextDialogModel::explanation()
{
    return QStringLiteral("Alt text helps people who use screen readers. Say what matters: who or what is shown, "
                          "any text in it, and why it is there.");
}

QString AltTextDialogModel::hint()
{
    return QStringLiteral("e.g. A wooden workbench with a vintage lathe under warm light");
}

MediaThumbView AltTextDialogModel::view() const
{
    return mediaThumbView(m_attachment, 260, true);
}

void AltTextDialogModel::setText(const QString& text)
{
    const QString clipped = clipAltText(text);
    if (clipped == m_text) {
        // A refused keystroke: the field has to go back to the kept text.
        if (clipped != text)
            Q_EMIT textChanged();
        return;
    }
    m_text = clipped;
    Q_EMIT textChanged();
}

} // namespace pelmora

#include "moc_alt_text_dialog.cpp"
