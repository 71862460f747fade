#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// What marks the browser's answer to one sign-in, so that an answer of another (an old tab, a second
/// window, or a page that opens an address of the application's scheme by itself) is dropped before
/// anything in it is read: the "state" an OAuth authorization carries in its query, or the session a
/// MiAuth page carries in its path ("<server>/miauth/<session>"), which the server hands back as "session".
struct SignInAnswerKey {
    QString parameter;
    QString value;

    bool operator==(const SignInAnswerKey&) const = default;
};

/// The key of the answer to `authorizationUrl`: its "state", else its MiAuth session; none when it
/// carries neither (then no answer can be told from another).
std::optional<SignInAnswerKey> answerKeyOf(const QUrl& authorizationUrl);

/// `encodedQuery` (a URL's query or fragment, read as a form) carries the key's parameter, first of its
/// name, with exactly the key's value.
bool carriesKey(const QString& encodedQuery, const SignInAnswerKey& key);

/// The answer belongs to the sign-in of `key`: its query carries the key, or its fragment when it has no
/// query (the two places a network may put its answer). Without a key every answer belongs to it.
bool answers(const QUrl& answer, const std::optional<SignInAnswerKey>& key);

} // namespace pelmora
