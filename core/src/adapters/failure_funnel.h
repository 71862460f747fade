#pragma once

// One classification of what a call to a network can fail with, and one place that words it. The engine
// settles every failure of an adapter call through it, `AdapterContext::creating` decides with it whether a
// create may have taken effect, and an adapter guards a step with `funnelled` instead of a catch ladder of
// its own. What differs between networks is data: their error tables and their wording (`NetworkErrors`).

#include "adapters/connect_spec.h"
#include "http/http_errors.h"
#include "model/publish_result.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

class OAuthException;

/// What a failure is, whatever its type.
enum class FailureClass {
    /// The run or the sign-in was cancelled: passes on.
    cancelled,
    /// An AdapterException: its error is already decided and passes on.
    decided,
    /// An HttpFailure: the network answered and refused.
    refused,
    /// The platform-level time-out.
    timedOut,
    /// A socket, TLS or protocol failure, or the HTTP client's own.
    transport,
    /// An answer of the wrong shape.
    malformed,
    /// Anything else: a bug, which propagates.
    bug,
};

FailureClass classifyFailure(const std::exception_ptr& error);

/// Where a failure happened, for its sentence.
struct FailureScene {
    /// The network's display name.
    QString network;
    /// The step that failed ("Misskey note 2/3"); none for the call as a whole.
    std::optional<QString> step {};
    /// Posts of this attempt already live.
    int livePosts = 0;

    /// The step, else the network.
    QString place() const { return step.value_or(network); }
};

/// One row of a network's error table. It matches an answer whose error code is one of `codes`, whose
/// status is one of `statuses` or that bears one of `marks`, when the answer's own text (lower case) holds
/// a word of every group of `mentions`; a row with no codes, statuses or marks matches by its mentions
/// alone.
struct ErrorRow {
    QStringList codes {};
    QList<int> statuses {};
    PublishErrorKind kind = PublishErrorKind::platform;
    bool retryable = false;
    bool notAllowed = false;
    /// The sentence (or the family's template of it); empty for the code itself.
    QString message {};
    QList<QStringList> mentions {};
    /// What the family reads from an answer besides its code and status (Graph's subcodes, a flood wait).
    QStringList marks {};
    /// Whether the error carries the wait the network asks for.
    bool waits = false;
};

/// A network's error codes and statuses as data, read first match first.
class ErrorTable {
public:
    ErrorTable(std::initializer_list<ErrorRow> rows)
        : m_rows(rows)
    { }
    /// The first row that matches the code or the status (and the text's mentions); none when no row does.
    const ErrorRow* match(const std::optional<QString>& code, std::optional<int> status = std::nullopt,
        const QString& text = QString(), const QStringList& marks = {}) const;
    /// The sentence of the first row naming the code; none when it has none.
    std::optional<QString> sentenceOf(const std::optional<QString>& code) const;

private:
    QList<ErrorRow> m_rows;
};

/// The statuses from `first` to `last`, both included: a table row for a class of answers.
QList<int> statusesFrom(int first, int last);
/// Every status from 500 up (a three-digit status past 599 reads as a server's failure too).
const QList<int>& serverErrorStatuses();

/// A span of a network's error codes that its error table looks up as one key.
struct ErrorCodeRange {
    std::int64_t first;
    std::int64_t last;
    const char16_t* key;
};
/// An error code as an error table looks it up: the key of the range holding it, else its decimal text;
/// none without a code.
std::optional<QString> errorCodeKey(std::optional<std::int64_t> code, std::initializer_list<ErrorCodeRange> ranges);

/// `pattern` with each "{name}" of `values` replaced by its text, in one pass: what a server said is never
/// read as a placeholder.
QString fillIn(const QString& pattern, std::initializer_list<std::pair<QStringView, QString>> values);
/// The same with values named at run time.
QString fillIn(const QString& pattern, const QList<std::pair<QString, QString>>& values);

/// How a network words a time-out and a transport failure. In each sentence "{place}" stands for the
/// scene's place, "{reason}" for the transport's own words and "{error}" for the failure's message.
struct ReachWording {
    QString timedOut = QStringLiteral("Could not reach {place}: {reason}");
    QString transport = QStringLiteral("Could not reach {place}: {reason}");
    /// Whether a time-out keeps the transport's details.
    bool timeoutDetails = true;
    /// Whether an interrupted upload is marked on the error.
    bool marksUploads = false;
};

/// How a network words its failures. The plain wording: a refusal as the HTTP layer reads its status,
/// "Could not reach <place>: …" for a time-out or a transport failure, "<place> sent a response PELMORA did
/// not understand: …" for a malformed answer. A network gives its refusals and its reach as data; only a
/// wording that is more than that derives.
class NetworkErrors {
public:
    /// The publish error of a refusal at a scene, reckoning waits from `now`.
    using RefusalWording
        = std::function<PublishError(const HttpFailure& failure, const FailureScene& scene, const DateTime& now)>;

    NetworkErrors() = default;
    explicit NetworkErrors(RefusalWording refusal, ReachWording reach = {}, bool logsFailedPublish = false)
        : m_refusal(std::move(refusal))
        , m_reach(std::move(reach))
        , m_logsFailedPublish(logsFailedPublish)
    { }
    virtual ~NetworkErrors() = default;
    virtual PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const;
    /// A time-out or a transport failure.
    virtual PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const;
    virtual PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const;
    /// A failure of no class the funnel knows (a missing media file), for a caller that words them
    /// (`UnknownFailure::worded`); the plain wording has no sentence for it and throws it on.
    virtual PublishError unexpected(const std::exception_ptr& error, const FailureScene& scene) const;
    /// Whether a failed publish leaves "<network> publish failed: <message>" in the adapter's log.
    virtual bool logsFailedPublish() const { return m_logsFailedPublish; }

private:
    RefusalWording m_refusal {};
    ReachWording m_reach {};
    bool m_logsFailedPublish = false;
};

/// The plain wording, for networks that have no table of their own.
const NetworkErrors& plainNetworkErrors();

/// Wording that names the step: a refusal as the network's table reads it, then "<step>: timed out",
/// "<step>: network error", "<step>: unexpected response"; a failed publish is logged.
class StepNamedErrors : public NetworkErrors {
public:
    /// The publish error of a refusal at a step ("Lemmy post"), reckoning waits from `now`.
    using Refusal = PublishError (*)(const HttpFailure& failure, const QString& step, const DateTime& now);

    explicit StepNamedErrors(Refusal refusal)
        : m_refusal(refusal)
    { }
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const override;
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override;
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override;
    bool logsFailedPublish() const override { return true; }

private:
    Refusal m_refusal;
};

/// What `describeFailure` does with a failure of no class it knows.
enum class UnknownFailure {
    /// Throws it on, as a bug.
    rethrow,
    /// Words it through `NetworkErrors::unexpected`, unless it is a programming error (a std::logic_error):
    /// for a call that must end in a result whatever failed, such as a chat network's publish.
    worded,
};

/// The error of a failure as `errors` words it. A decided error is given as it is; a cancellation and a
/// bug are thrown on unchanged, unless `unknown` words what is not a programming error.
PublishError describeFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
    const DateTime& now, UnknownFailure unknown = UnknownFailure::rethrow);

/// The same, with a cancellation given as an error of kind cancelled ("<step>: <its sentence>") instead of
/// thrown: for a failure recorded beside what already went live.
PublishError describeStop(
    const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene, const DateTime& now);

/// What an answer had to hold: `value`; an AdapterException of kind platform saying `missing` when it lacks it.
template<class T> T answered(std::optional<T> value, const QString& missing)
{
    if (!value)
        throw AdapterException(PublishError::of(PublishErrorKind::platform, missing));
    return std::move(*value);
}

/// A copy of the failure when it is a `Failure` (or derives from one); none for any other failure and for none.
template<class Failure> std::optional<Failure> failureOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Failure& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

/// The server's refusal of a failed call (an HttpFailure); none for any other failure and for none. For a
/// status read as a value.
std::optional<HttpFailure> refusalOf(const std::exception_ptr& error);

/// What a failed upload reached, when the failure was an interrupted upload or its time-out.
std::optional<UploadTrace> uploadTraceOf(const std::exception_ptr& error);

/// Refuses a post before or while it goes out, with `kind` and `message` (no retry helps), and the network's own
/// words `raw` where it gave some.
[[noreturn]] void refusePost(PublishErrorKind kind, const QString& message, std::optional<QString> raw = std::nullopt);

/// How a network words a sign-in its authorization server refused.
using SignInRefusal = PublishError (*)(const OAuthException& refusal, const FailureScene& scene);

/// "Sign-in on <network> failed: <the refusal's description, else its error code, else its sentence>".
PublishError plainSignInRefusal(const OAuthException& refusal, const FailureScene& scene);

/// The error of a refused sign-in (an OAuthException) as `wording` gives it; none for any other failure.
std::optional<PublishError> describeSignInRefusal(
    const std::exception_ptr& error, const FailureScene& scene, SignInRefusal wording = plainSignInRefusal);

/// A refusal as a step of connecting shows it, sentence and field.
using ConnectRefusal = std::function<ConnectException(const HttpFailure& failure, const DateTime& now)>;

/// What the field of a connect failure stands for.
enum class ConnectFieldUse {
    /// Where the address was typed: only an unreachable server is shown on it; decided errors pass on.
    address,
    /// What the step looked up: every failure is shown on it, and the step's decided errors are worded too.
    lookup,
};

/// How the connect form shows the failures of one step of connecting.
struct ConnectWording {
    std::optional<QString> field {};
    ConnectFieldUse use = ConnectFieldUse::address;
    /// A refused sign-in.
    SignInRefusal signIn = plainSignInRefusal;
    /// A refusal, sentence and field; none: as the NetworkErrors word it.
    ConnectRefusal refused {};
};

/// A failure while an account is connected, as the connect form shows it: a refused sign-in, a refusal, an
/// unreachable server and an unexpected answer as `wording` and `errors` say, at `scene`. A ConnectException,
/// a cancellation and a bug are thrown on unchanged, and so is a decided error unless `wording` looks up.
ConnectException connectFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
    const DateTime& now, const ConnectWording& wording = {});

/// Which failures a funnel words; the others pass on unchanged.
enum class Funnel {
    /// Every failure the funnel understands.
    every,
    /// A refusal and an unreachable network: an unexpected answer is left to the caller's funnel.
    refusedOrUnreachable,
    /// A refusal only.
    refused,
};

/// Whether `funnel` words a failure of this class.
bool funnels(Funnel funnel, FailureClass kind);

/// The step's result; every failure the funnel understands (or, narrower, those `funnel` names) leaves as
/// an AdapterException worded by `errors`, while cancellation, AdapterExceptions and bugs pass on unchanged.
template<typename Call>
auto funnelled(const NetworkErrors& errors, FailureScene scene, Clock clock, Call call, Funnel funnel = Funnel::every)
    -> std::invoke_result_t<Call&>
{
    std::exception_ptr failure;
    try {
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!funnels(funnel, classifyFailure(failure)))
        std::rethrow_exception(failure);
    throw AdapterException(describeFailure(failure, errors, scene, clock()));
}

/// Whether a cancellation that ends a best-effort step passes on to its caller.
enum class OnCancel {
    passOn,
    /// For a step after what already went live, or a clean-up: the caller goes on as if it failed.
    swallow,
};

/// Whether a failure is a programming error (a std::logic_error), which no step may swallow.
bool isProgrammingError(const std::exception_ptr& error);

/// Whether a failure is an `E`.
template<typename E> bool failedWith(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

/// The type of a failure as a log line names it; "unknown" for one that is not a std::exception.
QString failureTypeName(const std::exception_ptr& error);

/// How a best-effort step ended: its failure, none when it succeeded.
struct StepFailure {
    std::exception_ptr error;

    explicit operator bool() const { return bool(error); }
    operator std::exception_ptr() const { return error; }
};

/// Runs a step whose failure its caller handles in place (a best-effort read, a clean-up, a failure worded
/// on the spot) and gives that failure, none when the step succeeded. A programming error passes on, and
/// so does a cancellation unless `onCancel` swallows it. A step gives its result through what it captures.
template<typename Step> QCoro::Task<StepFailure> bestEffort(Step step, OnCancel onCancel = OnCancel::passOn)
{
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && (isProgrammingError(failure) || (onCancel == OnCancel::passOn && isCancellation(failure))))
        std::rethrow_exception(failure);
    co_return StepFailure { failure };
}

} // namespace pelmora
