// pelmora:// addresses as the desktop hands them in (a sign-in's answer, a link): what is accepted is an
// address of the application's scheme, its log form shows no more than scheme and host, a waiting sign-in
// takes it, and the code a sign-in reads from the answer is the same whether the answer comes straight or
// laid over the redirect.

#include "support/fuzz_support.h"

#include "auth/oauth2.h"
#include "platform/app_auth_broker.h"
#include "platform/incoming_addresses.h"
#include "single_instance.h"

#include <QUrl>

using namespace pelmora;
using fuzz::check;

namespace {

std::optional<QString> codeOf(const OAuth2Client& client, const QUrl& answer, const AuthorizationRequest& request)
{
    try {
        return client.extractCode(answer, request);
    } catch (const OAuthException&) {
        return std::nullopt;
    }
}

QCoro::Task<void> openNothing(QUrl)
{
    co_return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const auto accepted = host::SingleInstance::acceptedAddress(text);
    const QUrl address(text, QUrl::StrictMode);
    check(accepted.has_value() == isApplicationAddress(address), "the instance accepts exactly application addresses");
    const QString logged = loggableAddress(address);
    if (address.isValid() && !address.scheme().isEmpty()) {
        const QUrl shown(logged);
        check(shown.query().isEmpty() && shown.fragment().isEmpty() && shown.userInfo().isEmpty()
                && (shown.path().isEmpty() || shown.path() == QStringLiteral("/")),
            "the log form of an address shows scheme and host only", logged);
    }
    if (!accepted)
        return 0;

    OAuth2Client client;
    client.authorizationEndpoint = QUrl(QStringLiteral("https://auth.example/oauth/authorize"));
    client.tokenEndpoint = QUrl(QStringLiteral("https://auth.example/oauth/token"));
    client.clientId = QStringLiteral("client-1");
    AuthorizationRequest request;
    request.state = QStringLiteral("state-1");
    const QUrl redirect(AppAuthBroker::customSchemeRedirect);
    const QUrl laid = AppAuthBroker::withAnswer(redirect, *accepted);
    const auto straight = codeOf(client, *accepted, request);
    if (!accepted->query(QUrl::FullyEncoded).isEmpty() || !accepted->fragment(QUrl::FullyEncoded).isEmpty())
        check(codeOf(client, laid, request) == straight, "the code reads the same laid over the redirect",
            laid.toString());
    if (straight)
        check(!straight->isEmpty(), "a code is never empty");
    AppAuthBroker::isCustomScheme(accepted->scheme());
    AppAuthBroker::isLoopbackRedirect(*accepted);

    fuzz::application();
    DesktopAuthSession session(openNothing);
    check(!session.deliver(*accepted), "no sign-in waits for an address when none runs");
    return 0;
}
