#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "publish/publish_progress.h"
#include "state/results/publishing_sequence.h"
#include "state/time_formatting.h"
#include "util/cancellation.h"
#include "widgets/badges.h"
#include "widgets/post_card.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace pelmora {

/// What the activity list and the post detail read to show posts, gathered once per rebuild.
struct PostViewContext {
    QHash<QString, ConnectedAccount> accounts;
    /// The display name of a network by its id; none for a network that is not registered.
    std::function<std::optional<QString>(const QString& platformId)> networkName;
    /// Post id → the signal of the run under way in this process.
    QHash<QString, CancellationSignalPtr> activeRuns;
    std::function<std::optional<PostProgress>(const QString& postId)> progressOf;
    PublishingSequence sequence;
    TimeFormatting formatting;
    DateTime now;

    std::optional<ConnectedAccount> account(const QString& id) const;
    /// The network's name for an account: its descriptor's, else its network id.
    QString networkOf(const ConnectedAccount& account) const;
    std::optional<PostProgress> progress(const QString& postId) const;
    bool running(const QString& postId) const { return activeRuns.contains(postId); }
};

/// One target chip of a post card.
struct NetworkChipView {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(pelmora::StatusStyle status MEMBER status CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(bool tappable MEMBER tappable CONSTANT)
    Q_PROPERTY(bool failed MEMBER failed CONSTANT)

public:
    QString accountId;
    QString platformId;
    QString displayName;
    QString pictureUrl;
    QString networkName;
    StatusStyle status;
    QString tooltip;
    bool tappable = false;
    bool failed = false;

    friend bool operator==(const NetworkChipView&, const NetworkChipView&) = default;
};
/// None when the target's account is gone: such a target has no chip.
std::optional<NetworkChipView> networkChipView(
    const Post& post, const PostTarget& target, const PostViewContext& context);

/// What a post's run shows under its chips.
struct RunStatusView {
    Q_GADGET
    /// "figure", "gettingReady", "background" or "" for nothing.
    Q_PROPERTY(QString mode MEMBER mode CONSTANT)
    Q_PROPERTY(int permille MEMBER permille CONSTANT)
    Q_PROPERTY(QString percentText MEMBER percentText CONSTANT)
    Q_PROPERTY(QString postedText MEMBER postedText CONSTANT)

public:
    QString mode;
    int permille = 0;
    QString percentText;
    QString postedText;

    friend bool operator==(const RunStatusView&, const RunStatusView&) = default;
};
RunStatusView runStatusView(const Post& post, const PostViewContext& context);

/// A target of a post card whose outcome is unknown: which network, what PELMORA knows, and the person's
/// two answers.
struct UnknownOutcomeView {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(bool itsThereShown MEMBER itsThereShown CONSTANT)
    Q_PROPERTY(bool retryShown MEMBER retryShown CONSTANT)

public:
    QString accountId;
    QString networkName;
    /// The error's message, led by the network's name when it does not name it.
    QString message;
    bool itsThereShown = false;
    bool retryShown = false;

    friend bool operator==(const UnknownOutcomeView&, const UnknownOutcomeView&) = default;
};
/// None when the target's outcome is known, or its account is gone.
std::optional<UnknownOutcomeView> unknownOutcomeView(
    const Post& post, const PostTarget& target, const PostViewContext& context);

/// The footer of a post card in the activity list.
struct ActivityFooterView {
    Q_GADGET
    Q_PROPERTY(QVariantList chips READ chipList CONSTANT)
    Q_PROPERTY(pelmora::RunStatusView run MEMBER run CONSTANT)
    Q_PROPERTY(bool running MEMBER running CONSTANT)
    Q_PROPERTY(bool cancelling MEMBER cancelling CONSTANT)
    Q_PROPERTY(int handoffCount MEMBER handoffCount CONSTANT)
    Q_PROPERTY(QString handoffLabel MEMBER handoffLabel CONSTANT)
    Q_PROPERTY(bool retryShown MEMBER retryShown CONSTANT)
    Q_PROPERTY(QString retryLabel MEMBER retryLabel CONSTANT)
    Q_PROPERTY(QVariantList unknownTargets READ unknownList CONSTANT)

public:
    /// In publishing order.
    QList<NetworkChipView> chips;
    RunStatusView run;
    bool running = false;
    bool cancelling = false;
    int handoffCount = 0;
    QString handoffLabel;
    bool retryShown = false;
    QString retryLabel;
    /// The targets waiting for a hand-off, in publishing order, and those worth a retry.
    QStringList handoffAccountIds;
    QStringList retryAccountIds;
    /// The targets whose outcome is unknown, in publishing order; none while the post runs here.
    QList<UnknownOutcomeView> unknownTargets;

    QVariantList chipList() const;
    QVariantList unknownList() const;
    friend bool operator==(const ActivityFooterView&, const ActivityFooterView&) = default;
};
ActivityFooterView activityFooterView(const Post& post, const PostViewContext& context);

/// The closed-run banner of a post: its line, and the accounts "Continue" runs again; none when no banner.
struct ClosedRunView {
    QString notice;
    QStringList accountIds;
    friend bool operator==(const ClosedRunView&, const ClosedRunView&) = default;
};
std::optional<ClosedRunView> closedRunView(const Post& post, const PostViewContext& context);

/// One row of the post detail's networks.
struct NetworkRowView {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(bool known MEMBER known CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(QString secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(pelmora::StatusStyle status MEMBER status CONSTANT)
    Q_PROPERTY(QString timeLine MEMBER timeLine CONSTANT)
    Q_PROPERTY(bool live MEMBER live CONSTANT)
    Q_PROPERTY(QString liveText MEMBER liveText CONSTANT)
    Q_PROPERTY(QString livePercent MEMBER livePercent CONSTANT)
    Q_PROPERTY(double liveFraction MEMBER liveFraction CONSTANT)
    Q_PROPERTY(bool liveIndeterminate MEMBER liveIndeterminate CONSTANT)
    Q_PROPERTY(QString handoffNote MEMBER handoffNote CONSTANT)
    Q_PROPERTY(QString notice MEMBER notice CONSTANT)
    Q_PROPERTY(QString outcome MEMBER outcome CONSTANT)
    Q_PROPERTY(bool hasError MEMBER hasError CONSTANT)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage CONSTANT)
    Q_PROPERTY(QString liveAdvice MEMBER liveAdvice CONSTANT)
    Q_PROPERTY(QString attempts MEMBER attempts CONSTANT)
    Q_PROPERTY(QString details MEMBER details CONSTANT)
    Q_PROPERTY(bool openShown MEMBER openShown CONSTANT)
    Q_PROPERTY(bool handoffShown MEMBER handoffShown CONSTANT)
    Q_PROPERTY(bool markPostedShown MEMBER markPostedShown CONSTANT)
    Q_PROPERTY(bool markNotPostedShown MEMBER markNotPostedShown CONSTANT)
    Q_PROPERTY(bool itsThereShown MEMBER itsThereShown CONSTANT)
    Q_PROPERTY(bool retryShown MEMBER retryShown CONSTANT)
    Q_PROPERTY(bool busy MEMBER busy CONSTANT)

public:
    QString accountId;
    bool known = false;
    QString platformId;
    QString displayName;
    QString pictureUrl;
    QString networkName;
    QString secondary;
    StatusStyle status;
    QString timeLine;
    bool live = false;
    /// The live line changes with the clock alone (see targetRowTicks): the detail builds it again every
    /// second.
    bool liveTicking = false;
    QString liveText;
    QString livePercent;
    /// Negative: no bar.
    double liveFraction = -1;
    bool liveIndeterminate = false;
    QString handoffNote;
    QString notice;
    QString outcome;
    bool hasError = false;
    QString errorMessage;
    QString liveAdvice;
    QString attempts;
    QString details;
    QString copyText;
    QString remoteUrl;
    bool openShown = false;
    bool handoffShown = false;
    bool markPostedShown = false;
    bool markNotPostedShown = false;
    bool itsThereShown = false;
    bool retryShown = false;
    bool busy = false;

    friend bool operator==(const NetworkRowView&, const NetworkRowView&) = default;
};
NetworkRowView networkRowView(const Post& post, const PostTarget& target, const PostViewContext& context, bool busy);

} // namespace pelmora
