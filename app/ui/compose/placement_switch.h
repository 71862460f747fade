#pragma once

#include "model/post_placement.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")

namespace pelmora {

class ComposerNotifier;

/// One segment of the feed / story switch.
struct PlacementSegment {
    PostPlacement value = PostPlacement::feed;
    QString label;
    QString tooltip;
    friend bool operator==(const PlacementSegment&, const PlacementSegment&) = default;
};

/// The three segments in the order of `PostPlacement`, the network's display name in the feed tooltip.
QList<PlacementSegment> placementSegments(const QString& networkName);
/// The line under the switch naming the placement.
QString placementSummary(PostPlacement placement);
/// What choosing `chosen` asks for while `current` is shown: none when nothing changes.
std::optional<PostPlacement> placementChoice(PostPlacement current, PostPlacement chosen);

/// The switch of one account's preview card. It keeps no choice of its own: it shows the placement it is
/// given, and a new choice goes to the composer, which also remembers it as the account's default.
class PlacementSwitchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    Q_PROPERTY(QString networkName READ networkName WRITE setNetworkName NOTIFY changed)
    /// The placement shown, by name: "feed", "story" or "feedAndStory".
    Q_PROPERTY(QString placement READ placement WRITE setPlacement NOTIFY changed)
    /// [{value, label, tooltip, chosen}] in order.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString switchKey READ switchKey NOTIFY changed)
    Q_PROPERTY(QString summaryKey READ summaryKey NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    QString accountId() const { return m_accountId; }
    void setAccountId(const QString& id);
    QString networkName() const { return m_networkName; }
    void setNetworkName(const QString& name);
    QString placement() const;
    void setPlacement(const QString& name);
    QVariantList segments() const;
    QString summary() const { return placementSummary(m_placement); }
    QString switchKey() const { return QStringLiteral("placement-") + m_accountId; }
    QString summaryKey() const { return QStringLiteral("placement-summary-") + m_accountId; }

    /// A segment was chosen: stores a different placement and answers true; the one already shown, or an
    /// unknown name, changes nothing.
    Q_INVOKABLE bool choose(const QString& name);

Q_SIGNALS:
    void changed();
    /// A new placement was chosen (after the composer stored it).
    void chosen(const QString& placement);

private:
    QPointer<ComposerNotifier> m_composer;
    QString m_accountId;
    QString m_networkName;
    PostPlacement m_placement = PostPlacement::feed;
};

} // namespace pelmora
