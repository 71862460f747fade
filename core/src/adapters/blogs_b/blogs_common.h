#pragma once

#include "adapters/failure_funnel.h"
#include "model/media_attachment.h"
#include "util/clock.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>

// What the Micropub, Hashnode and DEV adapters share: lenient readers of decoded JSON, the name an upload
// goes under, a front-matter quoter, Markdown images after a body, and the guard of one network step.
// Nothing here keeps state. The readers are not the WordPress and Ghost ones (`blog_common.h`): `blogStr`
// here trims, and `blogMap` always gives a map.

namespace pelmora::blogs_b {

/// The text without the white space around it, when it is a string holding something else; else none.
std::optional<QString> blogStr(const Json* value);
/// A number's integer part (toward zero), or the integer a text spells (white space around); else none.
std::optional<qint64> blogInt(const Json* value);
/// A copy of a JSON array's items; an empty list for anything else.
QList<Json> blogList(const Json* value);
/// A copy of a JSON object; an empty object for anything else, so a lookup through levels that are missing
/// reads as nothing.
Json blogMap(const Json* value);
/// A list of texts: a string split at every ",", or an array's strings; each trimmed, the blank ones (and
/// the items that are not strings) dropped, in order.
QStringList blogStrings(const Json* value);

/// The name a media file is uploaded under: its own, else its id and an extension of its MIME type ("jpg"
/// for "image/jpeg", "mov" for "video/quicktime", otherwise what follows the last "/").
QString blogFileName(const MediaAttachment& attachment);

/// A text as a double-quoted YAML scalar that YAML readers give back as the text: backslashes and double
/// quotes escaped, a line feed made a space (front-matter values are one line), and every other control
/// character, the line separators YAML 1.1 breaks lines at and the characters a YAML stream may not hold
/// written as escapes.
QString yamlQuote(const QString& text);

/// The body with a Markdown image line for each address, a blank line before each; `alts` matches the
/// addresses by position and may be shorter. An alt text loses its "[", "]" and line breaks. No addresses:
/// the body as it is.
QString appendMarkdownImages(
    const QString& body, const QStringList& addresses, const QList<std::optional<QString>>& alts = {});

/// One network step, `call`, named `label` for the person ("Micropub post", "Media upload 2/3"): its
/// result, or its failure as an AdapterException. A refusal is worded by the family's `errors` (its error
/// table, in a `StepNamedErrors`), a time-out as "<label>: timed out", a lost connection as "<label>:
/// network error" (both worth a retry, with the transport's details), an answer that does not parse as
/// "<label>: unexpected response". An error already decided inside the call, a cancellation and a bug pass
/// on unchanged.
template<typename Call>
auto guardBlog(QString label, Call call, const NetworkErrors& errors, Clock clock) -> std::invoke_result_t<Call&>
{
    return funnelled(errors, FailureScene { .network = label, .step = label }, std::move(clock), std::move(call));
}

} // namespace pelmora::blogs_b
