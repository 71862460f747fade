#include "adapters/failure_reading.h"

#include "auth/oauth2.h"

namespace pelmora {

using namespace Qt::StringLiterals;

std::optional<PelmoraResponse> refusedAnswer(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& e) {
        return e.response();
    } catch (...) {
        return std::nullopt;
    }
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

PublishError plainSignInRefusal(const OAuthException& refusal, const FailureScene& scene)
{
    return PublishError::of(PublishErrorKind::auth,
                            u"Sign-in on "_s + scene.network + u" failed: "_s
                                + refusal.description().value_or(refusal.error().value_or(refusal.message())));
}

std::optional<PublishError> describeSignInRefusal(const std::exception_ptr& error, const FailureScene& scene,
                                                  SignInRefusal wording)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const OAuthException& e) {
        return wording(e, scene);
    } catch (...) {
        return std::nullopt;
    }
}

ConnectException describeConnectFailure(const std::exception_ptr& error, const NetworkErrors& errors,
                                        const FailureScene& scene, const DateTime& now,
                                        const std::optional<QString>& addressField, SignInRefusal signIn)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConnectException&) {
        throw;
    } catch (...) {
    }
    if (const auto refusal = describeSignInRefusal(error, scene, signIn))
        return ConnectException(refusal->message);
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::decided)
        std::rethrow_exception(error);
    // Cancellations and bugs leave describeFailure as they came.
    const PublishError described = describeFailure(error, errors, scene, now);
    const bool unreachable = kind == FailureClass::timedOut || kind == FailureClass::transport;
    return ConnectException(described.message, unreachable ? addressField : std::nullopt);
}

} // namespace pelmora
