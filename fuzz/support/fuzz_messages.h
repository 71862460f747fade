#pragma once

// The checks of what a refusal says to the person: something, with no empty quote at its end and nothing
// left in it that redaction would take out.

#include "fuzz_support.h"

#include "util/redaction.h"

#include <QString>

namespace pelmora::fuzz {

/// True when `text` ends a sentence: a full stop, question or exclamation mark, perhaps inside closing
/// quotes or brackets.
inline bool isFinishedSentence(const QString& text)
{
    QString rest = text.trimmed();
    while (!rest.isEmpty()
        && (rest.back() == u'"' || rest.back() == u')' || rest.back() == u'\u201d' || rest.back() == u'\''
            || rest.back() == u']'))
        rest.chop(1);
    return !rest.isEmpty() && (rest.back() == u'.' || rest.back() == u'?' || rest.back() == u'!');
}

/// Aborts unless `message` says something, ends with no empty quote ("… (HTTP 404): "), and redaction
/// leaves it unchanged. (Many of the adapters' sentences end without a full stop, as their tests pin them:
/// `isFinishedSentence` is for the texts that promise one.)
inline void checkSentence(const QString& message, const char* what)
{
    check(!message.trimmed().isEmpty() && !message.endsWith(QStringLiteral(": ")), what, message);
    check(redactSecrets(message) == message, what, message);
}

} // namespace pelmora::fuzz
