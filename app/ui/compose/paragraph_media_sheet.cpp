/*
 * Turns the composer's state into what the paragraph-linking row and sheet display. Free functions
 * compute the summary row and one box for each paragraph; the model caches their results and
 * converts the boxes to variant maps for QML. Edits go to the composer, and its stateChanged
 * signal leads back to recompute(), so links are not stored here. The model's own state is which
 * paragraph is open. Paragraph indexes are 0-based throughout and become 1-based only in displayed
 * text.
 */
#include "paragraph_media_sheet.h"

#include "model/paragraph_media.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_state.h"
#include "widgets/post_card.h"

#include <QVariantMap>

namespace pelmora {

namespace {

QString chipFor(int paragraph)
{
    // Paragraph index 2 gives the pilcrow sign followed by 3.
    return QStringLiteral("\u00b6 ") + QString::number(paragraph + 1);
}

} // namespace

ParagraphMediaRowView paragraphMediaRow(const ComposerState& state)
{
    ParagraphMediaRowView row;
    // Counts the paragraphs that have links, not the media: one paragraph with three photos counts
    // as 1.
    const int linked = static_cast<int>(state.postParagraphMedia().size());
    const bool canLink = state.canLinkParagraphs();
    const bool thread = !state.additionalParts.isEmpty();
    // Existing links keep the row visible even when linking isn't possible now. With two linked
    // paragraphs and canLink false, it still reads "Edit paragraph links" but is disabled.
    row.shown = canLink || linked > 0;
    if (!row.shown)
        return row;
    // Tested first, so a thread shows that links are off instead of counting links that have no
    // effect there.
    if (thread)
        row.label = QStringLiteral("Paragraph links are off in a thread");
    else if (linked == 0)
        row.label = QStringLiteral("No paragraph linked to a photo or video");
    else
        row.label = QString::number(linked) + QStringLiteral(" paragraph")
            + (linked > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" linked to photos or videos");
    row.strong = linked > 0 && !thread;
    row.button = linked > 0 ? QStringLiteral("Edit paragraph links") : QStringLiteral("Link paragraphs to media");
    row.enabled = canLink;
    return row;
}

QString ParagraphPickTile::elsewhereChip() const
{
    // A tile selected in the open paragraph shows no chip, even if elsewhere is set.
    return elsewhere && !selected ? chipFor(*elsewhere) : QString();
}

QString ParagraphPickTile::accessibleName() const
{
    QString name = (attachment.isVideo() ? QStringLiteral("Video ") : QStringLiteral("Photo "))
        + attachment.fileName.value_or(QString());
    if (elsewhere && !selected)
        name += QStringLiteral(", linked to paragraph ") + QString::number(*elsewhere + 1);
    return name;
}

QString ParagraphBox::buttonTooltip() const
{
    return open ? QStringLiteral("Done")
                : QStringLiteral("Link photos and videos to paragraph ") + QString::number(index + 1);
}

QList<ParagraphBox> paragraphBoxes(const ComposerState& state, std::optional<int> open)
{
    const QStringList paragraphs = state.paragraphs();
    const MediaList linkable = state.linkableMedia();
    // Linking needs a choice of paragraphs, so a text with a single paragraph gets no boxes at
    // all.
    if (paragraphs.size() < 2 || linkable.isEmpty())
        return {};
    const ParagraphMediaMap links = state.postParagraphMedia();
    QList<ParagraphBox> boxes;
    for (int i = 0; i < paragraphs.size(); ++i) {
        ParagraphBox box;
        box.index = i;
        box.text = paragraphs.at(i);
        // An unset optional equals no index, so nothing is open then; an index past the last
        // paragraph opens nothing either.
        box.open = open == i;
        const auto found = links.find(i);
        const QStringList ids = found != links.end() ? found->second : QStringList {};
        // Walking the ids in the outer loop keeps the order of the links rather than that of the
        // attachments. An id without a linkable attachment is skipped.
        for (const QString& id : ids) {
            for (const MediaAttachment& m : linkable) {
                if (m.id == id)
                    box.linked.append(m);
            }
        }
        // Only the open box needs tiles to pick from; the others keep an empty list.
        if (box.open) {
            for (const MediaAttachment& m : linkable) {
                ParagraphPickTile tile;
                tile.attachment = m;
                tile.selected = ids.contains(m.id);
                const std::optional<int> at = ParagraphMedia::paragraphOf(links, m.id);
                // With a photo linked to paragraph 0, the tile in open box 1 gets elsewhere = 0
                // and a chip with the number 1. In box 0 the same tile is selected and elsewhere
                // stays unset.
                if (at && *at != i)
                    tile.elsewhere = at;
                box.picks.append(tile);
            }
        }
        boxes.append(std::move(box));
    }
    return boxes;
}

QString paragraphSheetHint()
{
    return QStringLiteral("Write two paragraphs or more (separated by an empty line) and attach a photo or video "
                          "to link them.");
}

QString paragraphSheetExplanation()
{
    return QStringLiteral("Telegram, Discord and Tumblr show each paragraph with its own photos and videos. "
                          "Facebook, LinkedIn and Instagram put them in the order of the paragraphs and number them "
                          "in the text, and an Instagram story writes each paragraph on its photo when the caption "
                          "goes on photos. Files you do not link go at the end.");
}

void ParagraphMediaModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // Drops the previous composer's connection, so its changes no longer trigger a recompute here.
    QObject::disconnect(m_watch);
    m_composer = composer;
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ParagraphMediaModel::recompute);
    Q_EMIT sourcesChanged();
    recompute();
}

void ParagraphMediaModel::setMediaFolder(const QUrl& folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    Q_EMIT sourcesChanged();
    // The folder plays no part in the row or the boxes, so the bindings are told to read again
    // without a recompute.
    Q_EMIT changed();
}

void ParagraphMediaModel::recompute()
{
    // Without a composer the same calculations run on an empty state, which clears whatever the
    // last composer left in the members.
    static const ComposerState blank;
    const ComposerState& state = m_composer ? m_composer->state() : blank;
    m_row = paragraphMediaRow(state);
    m_boxes = paragraphBoxes(state, m_open);
    // Taken from the links themselves, not from the boxes: links can remain when too few
    // paragraphs are left to show any box.
    m_clearShown = !state.postParagraphMedia().empty();
    Q_EMIT changed();
}

QVariantList ParagraphMediaModel::boxes() const
{
    QVariantList list;
    for (const ParagraphBox& box : m_boxes) {
        QVariantList linked;
        for (const MediaAttachment& m : box.linked)
            linked.append(QVariant::fromValue(mediaThumbView(m, 44, false)));
        QVariantList picks;
        for (const ParagraphPickTile& tile : box.picks) {
            const QString& id = tile.attachment.id;
            picks.append(QVariantMap { { QStringLiteral("mediaId"), id },
                { QStringLiteral("key"), QStringLiteral("paragraph-%1-pick-%2").arg(box.index).arg(id) },
                { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(tile.attachment, 72, false)) },
                { QStringLiteral("selected"), tile.selected }, { QStringLiteral("dimmed"), tile.dimmed() },
                { QStringLiteral("chip"), tile.elsewhereChip() },
                { QStringLiteral("accessibleName"), tile.accessibleName() } });
        }
        const int count = static_cast<int>(box.linked.size());
        // "index" is the value toggleOpen() and pick() expect back, "number" the one to display:
        // the first box has index 0 and number 1. The keys use the 0-based index too.
        list.append(QVariantMap { { QStringLiteral("index"), box.index }, { QStringLiteral("number"), box.index + 1 },
            { QStringLiteral("key"), QString(QStringLiteral("paragraph-") + QString::number(box.index)) },
            { QStringLiteral("linkKey"), QString(QStringLiteral("paragraph-link-") + QString::number(box.index)) },
            { QStringLiteral("text"), box.text }, { QStringLiteral("open"), box.open },
            { QStringLiteral("active"), box.active() },
            { QStringLiteral("badge"), count > 0 ? QString::number(count) : QString() },
            { QStringLiteral("tooltip"), box.buttonTooltip() },
            { QStringLiteral("icon"), box.open ? QStringLiteral("check") : QStringLiteral("add_link") },
            { QStringLiteral("linked"), linked }, { QStringLiteral("picks"), picks } });
    }
    return list;
}

void ParagraphMediaModel::toggleOpen(int paragraph)
{
    // At most one paragraph is open. With 1 open, toggling 1 closes it, while toggling 2 closes 1
    // and opens 2.
    m_open = m_open == paragraph ? std::nullopt : std::optional<int>(paragraph);
    recompute();
}

void ParagraphMediaModel::pick(int paragraph, const QString& mediaId)
{
    // The cached boxes aren't touched here; they are rebuilt when the composer emits stateChanged.
    if (m_composer)
        m_composer->toggleParagraphMedia(paragraph, mediaId);
}

void ParagraphMediaModel::clearAll()
{
    if (m_composer)
        m_composer->clearParagraphMedia();
}

void ParagraphMediaModel::closed()
{
    // Forgets the open paragraph, so the sheet next starts with every box closed.
    m_open.reset();
    recompute();
}

ComposerNotifier* ParagraphMediaModel::composer() const
{
    return m_composer;
}

} // namespace pelmora

#include "moc_paragraph_media_sheet.cpp"
