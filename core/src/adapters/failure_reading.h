#pragma once

// Beside the failure funnel: what a failure carries, read as a value, and the wording of failures met
// outside a publish, while an account is connected or its sign-in renewed. Any family may use them.

#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"

#include <QString>

#include <exception>
#include <optional>

namespace pelmora {

class OAuthException;

/// The answer of a refusal (an HttpFailure); none for any other failure and for none. For a status read
/// as a value.
std::optional<PelmoraResponse> refusedAnswer(const std::exception_ptr& error);

/// What a failed upload reached, when the failure was an interrupted upload or its time-out.
std::optional<UploadTrace> uploadTraceOf(const std::exception_ptr& error);

/// How a network words a sign-in its authorization server refused.
using SignInRefusal = PublishError (*)(const OAuthException& refusal, const FailureScene& scene);

/// "Sign-in on <network> failed: <the refusal's description, else its error code, else its sentence>".
PublishError plainSignInRefusal(const OAuthException& refusal, const FailureScene& scene);

/// The error of a refused sign-in (an OAuthException) as `wording` gives it; none for any other failure.
std::optional<PublishError> describeSignInRefusal(const std::exception_ptr& error, const FailureScene& scene,
                                                  SignInRefusal wording = plainSignInRefusal);

/// A failure while an account is connected, as the connect form shows it. A ConnectException, a decided
/// error, a cancellation and a bug are thrown on unchanged; a refused sign-in is worded by `signIn`, and a
/// refusal, an unreachable server and an unexpected answer by `errors`, at `scene`. An unreachable server
/// is shown on the field `addressField` (where the address was typed).
ConnectException describeConnectFailure(const std::exception_ptr& error, const NetworkErrors& errors,
                                        const FailureScene& scene, const DateTime& now,
                                        const std::optional<QString>& addressField = std::nullopt,
                                        SignInRefusal signIn = plainSignInRefusal);

} // namespace pelmora
