/*
 * Offers an account's feed, story or combined placement as segments and hands a new choice to the
 * composer. QML feeds in the composer, account, network name and current placement; each setter
 * returns early on an equal value and otherwise emits changed(), which makes the bound properties
 * read again. choose() parses the segment's name, compares it with the placement shown and calls
 * the composer. It leaves m_placement alone, so the marked segment moves only through
 * setPlacement().
 */
#include "placement_switch.h"

#include "state/composer/composer_notifier.h"
#include "util/enum_names.h"
#include "util/json.h"

namespace pelmora {

QList<PlacementSegment> placementSegments(const QString& networkName)
{
    return {
        { PostPlacement::feed, QStringLiteral("Post"),
            QStringLiteral("A regular ") + networkName + QStringLiteral(" post with your caption.") },
        { PostPlacement::story, QStringLiteral("Story"),
            QStringLiteral("A story: each photo or video becomes a frame, words only become a 9:16 text card. A "
                           "story has no caption field: with Caption on photo, your caption is written on its "
                           "photo.") },
        { PostPlacement::feedAndStory, QStringLiteral("Post + Story"),
            QStringLiteral("The post with your caption, and the same photos or videos as a story (9:16) on the "
                           "same account. A story has no caption field: with Caption on photo, the story's photo "
                           "gets your caption written on it too (Settings > Posting).") },
    };
}

QString placementSummary(PostPlacement placement)
{
    // There is no default label, so a compiler with switch warnings can point at an enumerator
    // added later; the empty return below covers a value outside the three.
    switch (placement) {
    case PostPlacement::feed:
        return QStringLiteral("A regular post with your caption.");
    case PostPlacement::story:
        return QStringLiteral("A story only: 9:16, without a caption.");
    case PostPlacement::feedAndStory:
        return QStringLiteral("The post with your caption, and the same photos or videos as a story.");
    }
    return {};
}

std::optional<PostPlacement> placementChoice(PostPlacement current, PostPlacement chosen)
{
    if (chosen == current)
        return std::nullopt;
    return chosen;
}

void PlacementSwitchModel::setComposer(ComposerNotifier* composer)
{
    // m_composer is a QPointer and turns null when the composer is destroyed, so setting null
    // after that counts as no change.
    if (m_composer == composer)
        return;
    m_composer = composer;
    Q_EMIT changed();
}

void PlacementSwitchModel::setAccountId(const QString& id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    Q_EMIT changed();
}

void PlacementSwitchModel::setNetworkName(const QString& name)
{
    if (m_networkName == name)
        return;
    m_networkName = name;
    Q_EMIT changed();
}

QString PlacementSwitchModel::placement() const
{
    return enumName(m_placement);
}

void PlacementSwitchModel::setPlacement(const QString& name)
{
    const std::optional<PostPlacement> parsed = tryParsePostPlacement(Json(name.toStdString()));
    // A name that does not parse falls back to feed here, while choose() refuses such a name and
    // keeps what is shown.
    const PostPlacement next = parsed.value_or(PostPlacement::feed);
    if (next == m_placement)
        return;
    m_placement = next;
    Q_EMIT changed();
}

QVariantList PlacementSwitchModel::segments() const
{
    QVariantList list;
    for (const PlacementSegment& segment : placementSegments(m_networkName)) {
        // The value is the enum's name, the same form that choose() parses when the segment is
        // picked.
        list.append(QVariantMap { { QStringLiteral("value"), enumName(segment.value) },
            { QStringLiteral("label"), segment.label }, { QStringLiteral("tooltip"), segment.tooltip },
            { QStringLiteral("chosen"), segment.value == m_placement } });
    }
    return list;
}

bool PlacementSwitchModel::choose(const QString& name)
{
    const std::optional<PostPlacement> picked = tryParsePostPlacement(Json(name.toStdString()));
    if (!picked)
        return false;
    const std::optional<PostPlacement> change = placementChoice(m_placement, *picked);
    if (!change)
        return false;
    // The switch keeps showing the given placement until the card hands it the stored one.
    if (m_composer)
        m_composer->setPlacement(m_accountId, *change);
    // Emitted after the composer call has returned, so a handler that reads the composer does so
    // after setPlacement() ran.
    Q_EMIT chosen(name);
    return true;
}

ComposerNotifier* PlacementSwitchModel::composer() const
{
    return m_composer;
}

} // namespace pelmora

#include "moc_placement_switch.cpp"
