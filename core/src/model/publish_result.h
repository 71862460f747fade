#pragma once

#include "util/date_time.h"
#include "util/default_box.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "util/json.h"
#include "util/optional_box.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

namespace pelmora {

/// The class of a failed attempt; the engine decides on retries and sign-in renewal by it.
enum class PublishErrorKind {
    auth, ///< the network refused the sign-in or the account's rights
    quota, ///< a rate or posting limit was hit
    validation, ///< the post does not meet the network's rules, or its content was refused
    network, ///< the connection failed or the server broke down
    platform, ///< any other refusal by the network
    unsupported, ///< the network or this way of reaching it cannot do what was asked
    configuration, ///< something the system needs is not set up (a file, a key, a media host)
    cancelled, ///< the person stopped the run
};

template<>
inline constexpr std::array enumNames<PublishErrorKind> = {
    EnumName<PublishErrorKind> { PublishErrorKind::auth, "auth" },
    EnumName<PublishErrorKind> { PublishErrorKind::quota, "quota" },
    EnumName<PublishErrorKind> { PublishErrorKind::validation, "validation" },
    EnumName<PublishErrorKind> { PublishErrorKind::network, "network" },
    EnumName<PublishErrorKind> { PublishErrorKind::platform, "platform" },
    EnumName<PublishErrorKind> { PublishErrorKind::unsupported, "unsupported" },
    EnumName<PublishErrorKind> { PublishErrorKind::configuration, "configuration" },
    EnumName<PublishErrorKind> { PublishErrorKind::cancelled, "cancelled" },
};

/// One attempt's create calls as the network may have seen them: the key from which the adapter makes
/// its record keys or idempotency keys, and when the attempt began. An attempt cut off before its result
/// was saved is kept with the target, and the retry repeats it, so that what the network already holds
/// is found again or sent again as the very same post.
struct CreateAttempt {
    QString key;
    DateTime at;
    /// The account's posts were looked through for what the attempt made, and they could not tell; the
    /// person was told so, and a retry they ask for now makes the attempt again without looking.
    bool lookedFor = false;
    /// The attempt may have been made as late as this (none: at `at`): another device that may have
    /// published the post, unable to say so, between `at` and this.
    std::optional<DateTime> until {};

    /// A fresh key (random, 32 hex digits) made at `at`.
    static CreateAttempt fresh(const DateTime& at);
    /// The attempt of one further post of a series: the same time, a key of its own.
    CreateAttempt forSeriesPost(int index) const;

    Json toJson() const;
    /// Throws JsonReadException naming `what` when the stored attempt is malformed.
    static CreateAttempt fromJson(const Json& json, const QString& what = QStringLiteral("an attempt"));

    friend bool operator==(const CreateAttempt&, const CreateAttempt&) = default;
};

/// Why one attempt at one account failed, with a finished sentence for the person.
struct PublishError {
    PublishErrorKind kind = PublishErrorKind::platform;
    QString message;
    /// The same attempt may work later; the engine retries it.
    bool retryable = false;
    std::optional<int> statusCode;
    /// The network's answer as received, for diagnosis.
    std::optional<QString> raw;
    /// How long the network asked us to wait; stored in whole seconds.
    std::optional<std::chrono::milliseconds> retryAfter;
    std::optional<bool> uploadInterrupted;
    /// An `auth` refusal a new sign-in would not cure; only true counts.
    std::optional<bool> notAllowed;
    /// The request may have reached the network unconfirmed, so the post may be live; only true counts.
    std::optional<bool> outcomeUnknown;
    /// With an unknown outcome: the attempt that may have reached the network, which a retry repeats.
    std::optional<CreateAttempt> attempt;

    /// The message without one final full stop, for building longer sentences around it.
    QString clause() const;
    /// "PELMORA could not confirm this. Check <place> before retrying."
    static QString unconfirmedMessage(const QString& place);
    /// An error of this kind and sentence; every other field unset.
    static PublishError of(
        PublishErrorKind kind, QString message, bool retryable = false, std::optional<QString> raw = std::nullopt);

    /// The error of a thread that broke after `postedIds` went live; unchanged when none did.
    PublishError asPartialThread(const QStringList& postedIds, int parts) const;
    /// The same for a thread that a retry can finish by posting only the rest.
    PublishError asResumableThread(const QStringList& postedIds, int parts) const;
    /// The error of a series of separate posts of which `live` are out; always rewritten.
    PublishError asResumableSeries(int live, int posts) const;

    /// Recognises the messages that asPartialThread and asResumableThread write (never for a retryable error).
    bool isPartialThread() const;
    /// Recognises the messages that asResumableSeries writes (never for a retryable error).
    bool isPartialSeries() const;

    /// The same error with its message and raw answer passed through redactSecrets.
    PublishError redacted() const;
    /// The same, and with the account's own secrets taken out wherever they stand (withoutKnownSecrets).
    PublishError redacted(const QStringList& knownSecrets) const;

    /// "PublishError(<kind>: <message>)", for logs and diagnostics; the message redacted.
    QString toString() const;

    /// The message and the raw answer are written redacted.
    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    /// Throws JsonReadException naming `what` and the key when the stored error is malformed.
    static PublishError fromJson(const Json& json, const QString& what = QStringLiteral("a publish error"));

    friend bool operator==(const PublishError&, const PublishError&) = default;

private:
    PublishError rewritten(QString newMessage) const;
};

/// The named extras of the ways to make a result (outside the class so that they can be defaulted arguments).
struct PublishOkDetails {
    std::optional<QString> remoteUrl {};
    QStringList threadRemoteIds {};
    QStringList additionalRemoteIds {};
    QStringList seriesRemoteIds {};
    std::optional<QString> notice {};
};
struct PublishScheduledDetails {
    std::optional<QString> remoteUrl {};
    std::optional<QString> notice {};
};
struct PublishHandOffDetails {
    std::optional<QString> remoteUrl {};
};
struct PublishPartialDetails {
    QStringList threadRemoteIds {};
    QStringList additionalRemoteIds {};
    QStringList seriesRemoteIds {};
    std::optional<DateTime> publishedAt {};
    bool resumable = false;
};

/// What few results hold beside the main id, link and time: the further ids of a thread, a series or more
/// items, a time the network holds the post for, a remark. Held apart from the result, which most often is
/// a plain success.
struct PublishResultExtras {
    /// Every part of a thread in order, the first included; empty for a single post.
    QStringList threadRemoteIds;
    /// When the network will publish a post it holds.
    std::optional<DateTime> scheduledFor;
    /// Further items the network made for this target beside the main one (more stories, say).
    QStringList additionalRemoteIds;
    /// The separate posts of a series, in order.
    QStringList seriesRemoteIds;
    /// A remark shown with a success.
    std::optional<QString> notice;

    friend bool operator==(const PublishResultExtras&, const PublishResultExtras&) = default;
};

/// The outcome of one attempt to publish a post to one account.
struct PublishResult {
    bool success = false;
    bool handedOff = false;
    /// A failed thread or series can be finished by a retry that posts only the rest.
    bool resumable = false;
    /// The network's id of the post; for a thread, of its first part.
    std::optional<QString> remoteId;
    std::optional<QString> remoteUrl;
    /// Held apart: most results are successes.
    OptionalBox<PublishError> error;
    std::optional<DateTime> publishedAt;
    /// Held apart, read through `->` and changed through `edit()`: most results have none of these.
    DefaultBox<PublishResultExtras> extras;

    using OkDetails = PublishOkDetails;
    using ScheduledDetails = PublishScheduledDetails;
    using HandOffDetails = PublishHandOffDetails;
    using PartialDetails = PublishPartialDetails;

    /// Live on the network.
    static PublishResult ok(const DateTime& publishedAt, const QString& remoteId, OkDetails details = {});
    /// Accepted by the network, which publishes it itself at `scheduledFor`.
    static PublishResult scheduled(
        const QString& remoteId, const DateTime& scheduledFor, ScheduledDetails details = {});
    /// Went out through a hand-off. (Named apart from the `handedOff` flag, which C++ cannot share a name with.)
    static PublishResult handOff(HandOffDetails details = {});
    static PublishResult failure(PublishError error);
    /// Failed after part of it went live; carries what did.
    static PublishResult partialFailure(PublishError error, const std::optional<QString>& remoteId,
        const std::optional<QString>& remoteUrl, PartialDetails details = {});

    /// The main id, then the thread, additional and series ids: each once, in order of first appearance.
    QStringList allRemoteIds() const;

    /// Marks a thread entry that names a draft the network keeps unpublished, which a retry publishes,
    /// rather than a post that is live.
    static QString savedDraftMark() { return QStringLiteral("savedDraft:"); }
    static bool isSavedDraft(const QString& id) { return id.startsWith(savedDraftMark()); }
    /// Whether all that this result holds on the network is drafts saved there: nothing of it is live.
    bool holdsOnlySavedDrafts() const;

    /// The same result with its error redacted (PublishError::redacted).
    PublishResult redacted() const;
    /// The same result with its error redacted of the account's own secrets too.
    PublishResult redacted(const QStringList& knownSecrets) const;

    /// "PublishResult.ok(<id>)", "PublishResult.scheduled(...)", "PublishResult.failure(PublishError(...))".
    QString toString() const;

    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    /// Throws JsonReadException naming `what` and the key when the stored result is malformed.
    static PublishResult fromJson(const Json& json, const QString& what = QStringLiteral("a publish result"));

    friend bool operator==(const PublishResult&, const PublishResult&) = default;
};

/// How an adapter or the HTTP layer reports a failed attempt; the engine turns it into a failed result.
/// It carries the error redacted.
class AdapterException : public PelmoraException {
public:
    explicit AdapterException(PublishError error);

    const PublishError& error() const noexcept { return m_error; }
    /// The error's text form; `message()` stays the person's sentence.
    const char* what() const noexcept override { return m_text.constData(); }

private:
    PublishError m_error;
    QByteArray m_text;
};

enum class IssueSeverity {
    error, ///< blocks publishing to that target
    warning, ///< shown, does not block
    info, ///< shown, does not block
};

template<>
inline constexpr std::array enumNames<IssueSeverity> = {
    EnumName<IssueSeverity> { IssueSeverity::error, "error" },
    EnumName<IssueSeverity> { IssueSeverity::warning, "warning" },
    EnumName<IssueSeverity> { IssueSeverity::info, "info" },
};

/// One finding of a check of a post against a network's rules. Never stored.
struct ValidationIssue {
    IssueSeverity severity = IssueSeverity::error;
    /// area.reason, such as "title.derived"; the codes belong to the checks that make them.
    QString code;
    QString message;
    /// The part of the post concerned ("text", "media", "poll", ...).
    std::optional<QString> field;

    /// "[<severity>] <code>: <message>"
    QString toString() const;

    friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

using ValidationIssues = QList<ValidationIssue>;

/// The issues of severity error, in list order.
ValidationIssues errors(const ValidationIssues& issues);
/// The issues of severity warning, in list order.
ValidationIssues warnings(const ValidationIssues& issues);
bool hasErrors(const ValidationIssues& issues);
/// The issues most severe first, keeping the order within one severity (the order they are shown in).
ValidationIssues mostSevereFirst(const ValidationIssues& issues);

} // namespace pelmora
