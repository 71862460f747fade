#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "signin/sign_in_status.h"
#include "util/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

class AdapterRegistry;
struct AppSettings;
struct ComposerState;
struct TargetPreview;

enum class SignInRiskKind {
    accountOff,
    accountRemoved,
    deadlineFirst,
    ended,
    endsFirst,
    handOverEndsFirst,
    heldEndsFirst,
    idle,
    refused,
    renewalEndsFirst,
};

/// What may keep one account from a post, said to the person.
struct SignInRisk {
    QString account; ///< the network's name as the message uses it
    SignInRiskKind kind = SignInRiskKind::accountRemoved;
    QString message;

    friend bool operator==(const SignInRisk&, const SignInRisk&) = default;
};

/// The risk of one account for a post at `when` (now when absent). `handsOver`: the post is given to the
/// network to hold ahead of time; `heldNow`: the network already holds it.
std::optional<SignInRisk> signInRiskFor(const ConnectedAccount* account, const std::optional<DateTime>& when,
    const QString& name, DateTime now, const SignInStatus* status, bool handsOver, bool heldNow = false);

/// The risks of a saved post's targets that are still to go out (pending, failed or held by the network),
/// in target order. Without settings nothing counts as handed over.
QList<SignInRisk> signInRisksOfPost(const Post& post, const QList<ConnectedAccount>& accounts, DateTime now,
    const AdapterRegistry& registry, const SignInStatusMap& statuses, const AppSettings* handsOver = nullptr);

/// The risks of the post as it would be after moving it to `newTime`.
QList<SignInRisk> signInRisksOfReschedule(const Post& post, DateTime newTime, const QList<ConnectedAccount>& accounts,
    DateTime now, const AdapterRegistry& registry, const AppSettings& settings, const SignInStatusMap& statuses);

/// The risks of the post being written, one per preview at most, in preview order.
QList<SignInRisk> composerSignInRisks(const QList<TargetPreview>& previews, const ComposerState& state,
    const AppSettings& settings, const SignInStatusMap& statuses, DateTime now);

/// The risks the person is asked to accept before scheduling: a copy the network already holds goes out
/// anyway, so it needs no answer.
QList<SignInRisk> signInRisksToConfirm(const QList<SignInRisk>& risks);

/// The question asked before scheduling, over the risks that need an answer.
struct SignInRiskQuestion {
    /// "<label> may miss this post", or "<n> networks may miss this post".
    QString title;
    /// Each risk's message as its own paragraph.
    QString message;

    friend bool operator==(const SignInRiskQuestion&, const SignInRiskQuestion&) = default;
};
/// None when no risk needs an answer.
std::optional<SignInRiskQuestion> signInRiskQuestion(const QList<SignInRisk>& risks);

} // namespace pelmora
