#include "adapters/failure_funnel.h"

#include "auth/oauth2.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace pelmora {

FailureClass classifyFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelledException&) {
        return FailureClass::cancelled;
    } catch (const AuthCancelled&) {
        return FailureClass::cancelled;
    } catch (const AdapterException&) {
        return FailureClass::decided;
    } catch (const HttpFailure&) {
        return FailureClass::refused;
    } catch (const JsonReadException&) {
        return FailureClass::malformed;
    } catch (const DateTimeFormatException&) {
        return FailureClass::malformed;
    } catch (const nlohmann::json::exception&) {
        return FailureClass::malformed;
    } catch (const std::bad_cast&) {
        return FailureClass::malformed;
    } catch (const AnswerTooLarge&) {
        // Asking again brings the same answer: it is one this client cannot take.
        return FailureClass::malformed;
    } catch (...) { }
    if (isTimeout(error))
        return FailureClass::timedOut;
    if (isTransportError(error))
        return FailureClass::transport;
    return FailureClass::bug;
}

// ---- error tables ----

namespace {

bool mentionsAll(const QList<QStringList>& groups, const QString& text)
{
    for (const QStringList& words : groups) {
        bool any = false;
        for (const QString& word : words)
            any = any || text.contains(word);
        if (!any)
            return false;
    }
    return true;
}

} // namespace

const ErrorRow* ErrorTable::match(
    const std::optional<QString>& code, std::optional<int> status, const QString& text, const QStringList& marks) const
{
    for (const ErrorRow& row : m_rows) {
        const bool byCode = code && row.codes.contains(*code);
        const bool byStatus = status && row.statuses.contains(*status);
        const bool byMark = std::any_of(
            marks.cbegin(), marks.cend(), [&row](const QString& mark) { return row.marks.contains(mark); });
        const bool byMentions
            = row.codes.isEmpty() && row.statuses.isEmpty() && row.marks.isEmpty() && !row.mentions.isEmpty();
        if ((byCode || byStatus || byMark || byMentions) && mentionsAll(row.mentions, text))
            return &row;
    }
    return nullptr;
}

QList<int> statusesFrom(int first, int last)
{
    QList<int> out;
    out.reserve(std::max(0, last - first + 1));
    for (int status = first; status <= last; ++status)
        out.append(status);
    return out;
}

const QList<int>& serverErrorStatuses()
{
    static const QList<int> statuses = statusesFrom(500, 999);
    return statuses;
}

std::optional<QString> errorCodeKey(std::optional<std::int64_t> code, std::initializer_list<ErrorCodeRange> ranges)
{
    if (!code)
        return std::nullopt;
    for (const ErrorCodeRange& range : ranges)
        if (range.first <= *code && *code <= range.last)
            return QString::fromUtf16(range.key);
    return QString::number(*code);
}

namespace {

template<class Values> QString filledIn(const QString& pattern, const Values& values)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', at);
        if (open < 0)
            break;
        out += QStringView(pattern).mid(at, open - at);
        const qsizetype close = pattern.indexOf(u'}', open + 1);
        const QStringView name = close < 0 ? QStringView() : QStringView(pattern).mid(open + 1, close - open - 1);
        const auto value = std::find_if(
            values.begin(), values.end(), [&](const auto& pair) { return close >= 0 && pair.first == name; });
        if (value == values.end()) {
            out += u'{';
            at = open + 1;
            continue;
        }
        out += value->second;
        at = close + 1;
    }
    out += QStringView(pattern).mid(at);
    return out;
}

} // namespace

QString fillIn(const QString& pattern, std::initializer_list<std::pair<QStringView, QString>> values)
{
    return filledIn(pattern, values);
}

QString fillIn(const QString& pattern, const QList<std::pair<QString, QString>>& values)
{
    return filledIn(pattern, values);
}

std::optional<QString> ErrorTable::sentenceOf(const std::optional<QString>& code) const
{
    if (!code)
        return std::nullopt;
    for (const ErrorRow& row : m_rows) {
        if (row.codes.contains(*code))
            return row.message.isEmpty() ? std::nullopt : std::optional<QString>(row.message);
    }
    return std::nullopt;
}

// ---- wording ----

PublishError NetworkErrors::refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const
{
    if (m_refusal)
        return m_refusal(failure, scene, now);
    return failure.toPublishError(scene.place(), now);
}

PublishError NetworkErrors::unreachable(const std::exception_ptr& error, const FailureScene& scene) const
{
    const bool timedOut = isTimeout(error);
    PublishError out = PublishError::of(PublishErrorKind::network,
        fillIn(timedOut ? m_reach.timedOut : m_reach.transport,
            { { u"place", scene.place() }, { u"reason", transportMessage(error) },
                { u"error", exceptionMessage(error) } }),
        true);
    if (!timedOut || m_reach.timeoutDetails)
        out.raw = transportDetails(error);
    if (m_reach.marksUploads && uploadTraceOf(error))
        out.uploadInterrupted = true;
    return out;
}

PublishError NetworkErrors::malformed(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::platform,
        scene.place() + QStringLiteral(" sent a response PELMORA did not understand: ") + errorText(error));
}

PublishError NetworkErrors::unexpected(const std::exception_ptr& error, const FailureScene&) const
{
    std::rethrow_exception(error);
}

const NetworkErrors& plainNetworkErrors()
{
    static const NetworkErrors plain;
    return plain;
}

PublishError StepNamedErrors::refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const
{
    return m_refusal(failure, scene.place(), now);
}

PublishError StepNamedErrors::unreachable(const std::exception_ptr& error, const FailureScene& scene) const
{
    const QString what = isTimeout(error) ? QStringLiteral(": timed out") : QStringLiteral(": network error");
    return PublishError::of(PublishErrorKind::network, scene.place() + what, true, transportDetails(error));
}

PublishError StepNamedErrors::malformed(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::platform, scene.place() + QStringLiteral(": unexpected response"), false,
        exceptionMessage(error));
}

PublishError describeFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
    const DateTime& now, UnknownFailure unknown)
{
    switch (classifyFailure(error)) {
    case FailureClass::decided:
        try {
            std::rethrow_exception(error);
        } catch (const AdapterException& e) {
            return e.error();
        }
    case FailureClass::refused:
        try {
            std::rethrow_exception(error);
        } catch (const HttpFailure& e) {
            return errors.refused(e, scene, now);
        }
    case FailureClass::timedOut:
    case FailureClass::transport:
        return errors.unreachable(error, scene);
    case FailureClass::malformed:
        return errors.malformed(error, scene);
    case FailureClass::bug:
        if (unknown == UnknownFailure::worded && !isProgrammingError(error))
            return errors.unexpected(error, scene);
        break;
    case FailureClass::cancelled:
        break;
    }
    std::rethrow_exception(error);
}

PublishError describeStop(
    const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene, const DateTime& now)
{
    if (isCancellation(error))
        return PublishError::of(PublishErrorKind::cancelled,
            (scene.step ? *scene.step + QStringLiteral(": ") : QString()) + exceptionMessage(error));
    return describeFailure(error, errors, scene, now);
}

// ---- reading a failure ----

std::optional<HttpFailure> refusalOf(const std::exception_ptr& error)
{
    return failureOf<HttpFailure>(error);
}

std::optional<UploadTrace> uploadTraceOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const UploadInterrupted& e) {
        return e.trace();
    } catch (const RequestTimedOut& e) {
        return e.trace();
    } catch (...) {
        return std::nullopt;
    }
}

// ---- connecting ----

PublishError plainSignInRefusal(const OAuthException& refusal, const FailureScene& scene)
{
    return PublishError::of(PublishErrorKind::auth,
        QStringLiteral("Sign-in on ") + scene.network + QStringLiteral(" failed: ")
            + refusal.description().value_or(refusal.error().value_or(refusal.message())));
}

std::optional<PublishError> describeSignInRefusal(
    const std::exception_ptr& error, const FailureScene& scene, SignInRefusal wording)
{
    if (const auto refusal = failureOf<OAuthException>(error))
        return wording(*refusal, scene);
    return std::nullopt;
}

ConnectException connectFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
    const DateTime& now, const ConnectWording& wording)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConnectException&) {
        throw;
    } catch (...) { }
    const bool lookup = wording.use == ConnectFieldUse::lookup;
    if (const auto refusal = describeSignInRefusal(error, scene, wording.signIn))
        return ConnectException(refusal->message);
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::decided && !lookup)
        std::rethrow_exception(error);
    if (kind == FailureClass::refused && wording.refused)
        return wording.refused(*refusalOf(error), now);
    // Cancellations and bugs leave describeFailure as they came.
    const PublishError described = describeFailure(error, errors, scene, now);
    const bool unreachable = kind == FailureClass::timedOut || kind == FailureClass::transport;
    return ConnectException(described.message, lookup || unreachable ? wording.field : std::nullopt);
}

bool funnels(Funnel funnel, FailureClass kind)
{
    switch (funnel) {
    case Funnel::every:
        return true;
    case Funnel::refusedOrUnreachable:
        return kind == FailureClass::refused || kind == FailureClass::timedOut || kind == FailureClass::transport;
    case Funnel::refused:
        return kind == FailureClass::refused;
    }
    return true;
}

// ---- best effort ----

bool isProgrammingError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString failureTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

void refusePost(PublishErrorKind kind, const QString& message, std::optional<QString> raw)
{
    throw AdapterException(PublishError::of(kind, message, false, std::move(raw)));
}

} // namespace pelmora
