#include "adapters/failure_funnel.h"

#include "auth/oauth2.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <nlohmann/json.hpp>

#include <typeinfo>

namespace pelmora {

using namespace Qt::StringLiterals;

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
    } catch (...) {
    }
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

const ErrorRow* ErrorTable::match(const std::optional<QString>& code, std::optional<int> status,
                                  const QString& text) const
{
    for (const ErrorRow& row : m_rows) {
        const bool byCode = code && row.codes.contains(*code);
        const bool byStatus = status && row.statuses.contains(*status);
        if ((byCode || byStatus) && mentionsAll(row.mentions, text))
            return &row;
    }
    return nullptr;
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
    return failure.toPublishError(scene.place(), now);
}

PublishError NetworkErrors::unreachable(const std::exception_ptr& error, const FailureScene& scene) const
{
    PublishError out = PublishError::of(PublishErrorKind::network,
                                        u"Could not reach "_s + scene.place() + u": "_s + transportMessage(error), true);
    out.raw = transportDetails(error);
    return out;
}

PublishError NetworkErrors::malformed(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::platform,
                            scene.place() + u" sent a response PELMORA did not understand: "_s + errorText(error));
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
    const QString what = isTimeout(error) ? u": timed out"_s : u": network error"_s;
    return PublishError::of(PublishErrorKind::network, scene.place() + what, true, transportDetails(error));
}

PublishError StepNamedErrors::malformed(const std::exception_ptr& error, const FailureScene& scene) const
{
    return PublishError::of(PublishErrorKind::platform, scene.place() + u": unexpected response"_s, false,
                            exceptionMessage(error));
}

PublishError describeFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
                             const DateTime& now)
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
    case FailureClass::cancelled:
    case FailureClass::bug:
        break;
    }
    std::rethrow_exception(error);
}

PublishError describeStop(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
                          const DateTime& now)
{
    if (isCancellation(error))
        return PublishError::of(PublishErrorKind::cancelled,
                                (scene.step ? *scene.step + u": "_s : QString()) + exceptionMessage(error));
    return describeFailure(error, errors, scene, now);
}

ConnectException connectFailure(const std::exception_ptr& error, const NetworkErrors& errors, const FailureScene& scene,
                                const DateTime& now, std::optional<QString> field)
{
    return ConnectException(describeFailure(error, errors, scene, now).message, std::move(field));
}

} // namespace pelmora
