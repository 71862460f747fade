#pragma once

// The checks of what a refusal says to the person: something, with no empty quote at its end and nothing
// left in it that redaction would take out.

#include "fuzz_support.h"

#include "util/redaction.h"

#include <QString>

namespace pelmora::fuzz {

/// Aborts unless `message` says something, ends with no empty quote ("… (HTTP 404): "), and redaction
/// leaves it unchanged. A full stop is not asked for: the funnel words failures as clauses ("Lemmy post:
/// timed out", "Could not reach …: <the transport's words>"), and so do most refusals the tests pin.
inline void checkSentence(const QString& message, const char* what)
{
    check(!message.trimmed().isEmpty() && !message.endsWith(QStringLiteral(": ")), what, message);
    check(redactSecrets(message) == message, what, message);
}

} // namespace pelmora::fuzz
