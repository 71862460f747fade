#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pelmora {

/// The mark that stands where something that may be a credential was taken out.
inline constexpr QStringView redactedMark = u"…";

/// A text made fit to be logged, shown or kept: every error text, kept detail and log line passes here
/// before it leaves the code that made it. Taken out, each replaced by "…":
/// - the values of credential-looking keys (tokens, secrets, passwords, signatures, API keys, private
///   keys, cookies, authorization codes and the like, matched without regard to case) written as JSON or
///   Python (`"key": "value"`), as form or query pairs (`key=value`, `key="value"`) or as headers and
///   similar lines (`key: value`); Misskey's token key `i` only as that exact key, in JSON and as a pair
///   with a token-long value;
/// - the credential of an authorization scheme ("Bearer …", "Basic …", "Bot …", NIP-98's "Nostr …");
/// - JSON Web Tokens, Nostr private keys ("nsec1…", "ncryptsec1…": the prefix stays) and runs of exactly
///   64 hex digits standing anywhere (event ids and public keys with them: texts name those as
///   "note1…" and "npub1…", which stay);
/// - in every address: the user name and password, the query and the fragment ("?…"), and every path
///   segment that may be a credential (see mayBeCredentialSegment).
/// Everything else stays as written, so the status, the host and the server's own sentence survive.
/// Redacting twice gives the same text as redacting once: the rules are applied again until they change
/// nothing (what one pass takes out can bring out more); a text still changing after eight passes, made
/// of nothing but overlapping credential-looking pieces, is taken out whole.
QString redactSecrets(const QString& text);

/// The text with every occurrence of each of the account's own secrets (`known`: tokens, passwords, keys of
/// eight characters or more; shorter values are too likely to be ordinary words) replaced by "…", longest
/// first: a server that quotes the credential it was sent back in its error is not caught by the shapes
/// redactSecrets knows.
QString withoutKnownSecrets(const QString& text, const QStringList& known);

/// True for an address path segment that may be a credential: 20 characters or more, or holding ":" or
/// "@", as bot and webhook tokens do; never the NIP-19 name of something public ("npub1…", "note1…").
bool mayBeCredentialSegment(QStringView segment);

/// An address path with every segment that may be a credential replaced by "…".
QString redactPath(QStringView path);

/// True when a key of a form, a JSON object or a header names a credential.
bool isCredentialKey(QStringView key);

} // namespace pelmora
