#include "state/accounts/connect_failure.h"

#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/exceptions.h"
#include "util/redaction.h"

namespace pelmora {

ConnectFailureView connectFailureView(const std::exception_ptr& failure, const ConnectSpec& spec)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectException& e) {
        if (e.field()) {
            for (const ConnectField& field : spec.fields) {
                if (field.key == *e.field())
                    return { ConnectFailureView::Place::field, e.message(), field.key };
            }
        }
        return { ConnectFailureView::Place::form, e.message(), {} };
    } catch (const AuthCancelled& e) {
        return { ConnectFailureView::Place::toast, e.message(), {} };
    } catch (const OAuthException& e) {
        const QString text = e.description().value_or(e.error().value_or(e.message()));
        return { ConnectFailureView::Place::form, QStringLiteral("Sign-in failed: ") + text, {} };
    } catch (const ConnectionFailed& e) {
        // No connection was made: most often a mistyped address or port.
        const QString advice = e.connectFailure() ? QStringLiteral(" Check the address.") : QString();
        return { ConnectFailureView::Place::form, e.message() + advice, {} };
    } catch (const HttpFailure& e) {
        // Shown and copied: a server may echo what it was sent. Cut after redaction, so that no half
        // credential is left that no rule recognises.
        const QString body = redactSecrets(e.body()).left(300);
        return { ConnectFailureView::Place::form,
            QStringLiteral("The server answered HTTP %1. %2").arg(e.response().statusCode).arg(body), {} };
    } catch (const std::exception& e) {
        if (const auto* own = dynamic_cast<const PelmoraException*>(&e))
            return { ConnectFailureView::Place::form, own->message(), {} };
        return { ConnectFailureView::Place::form, redactSecrets(QString::fromUtf8(e.what())), {} };
    } catch (...) {
        return { ConnectFailureView::Place::form, QStringLiteral("Something went wrong"), {} };
    }
}

} // namespace pelmora
