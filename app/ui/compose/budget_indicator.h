#pragma once

#include "state/composer/composer_previews.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

/// How much of one limited network's text room one chosen account's version uses.
struct BudgetRecord {
    /// The network's character limit.
    int max = 0;
    /// The network's display name.
    QString name;
    /// The thread parts of the account's version when there are two or more, else 1.
    int parts = 1;
    /// The version's length under the network's counting rule.
    qint64 used = 0;

    double fill() const;
    friend bool operator==(const BudgetRecord&, const BudgetRecord&) = default;
};

/// What the editor's budget indicator shows: the tightest network's ring, a one-line label and one
/// tooltip line per network (the six tightest). Empty, taking no room, without a limited network.
struct Budget {
    /// Tightest first; equal fills keep the previews' order.
    QList<BudgetRecord> records;
    QString label;
    /// The ring: the tightest network's count and limit, drawn as a thread of `parts` when some
    /// network threads the text.
    qint64 used = 0;
    int limit = 0;
    int parts = 1;
    QStringList tooltipLines;

    bool visible() const { return !records.isEmpty(); }
    QString tooltip() const { return tooltipLines.join(u'\n'); }
    friend bool operator==(const Budget&, const Budget&) = default;
};

/// The budget of the chosen accounts' versions, in the previews' order.
Budget budgetOf(const QList<TargetPreview>& previews);

} // namespace pelmora
