#include "platform/sign_in_answer.h"

#include "util/form_encoding.h"

#include <QStringList>

namespace pelmora {

std::optional<SignInAnswerKey> answerKeyOf(const QUrl& authorizationUrl)
{
    for (const auto& [name, value] : decodeForm(authorizationUrl.query(QUrl::FullyEncoded))) {
        if (name == u"state")
            return SignInAnswerKey { QStringLiteral("state"), value };
    }
    const QStringList segments = authorizationUrl.path(QUrl::FullyDecoded).split(u'/');
    if (segments.size() >= 2 && segments[segments.size() - 2] == u"miauth" && !segments.back().isEmpty())
        return SignInAnswerKey { QStringLiteral("session"), segments.back() };
    return std::nullopt;
}

bool carriesKey(const QString& encodedQuery, const SignInAnswerKey& key)
{
    for (const auto& [name, value] : decodeForm(encodedQuery)) {
        if (name == key.parameter)
            return value == key.value;
    }
    return false;
}

bool answers(const QUrl& answer, const std::optional<SignInAnswerKey>& key)
{
    if (!key)
        return true;
    const QString query = answer.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        return carriesKey(query, *key);
    return carriesKey(answer.fragment(QUrl::FullyEncoded), *key);
}

} // namespace pelmora
