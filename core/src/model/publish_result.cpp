/*
 * Builds, rewords, redacts and serialises the outcome of publishing to one account, and filters
 * and sorts validation issues. An error travels inside a failed result or an AdapterException, and
 * may carry the attempt that a retry repeats. The state of a half-posted thread or series is
 * written into the error's message and later recognised from its opening words, so the writers and
 * the recognisers must change together. JSON output and the stored form share one field writer per
 * type, which keeps their keys alike, and fromJson reads those same keys back.
 */
#include "model/publish_result.h"

#include "util/redaction.h"
#include "util/uuid.h"

#include <QStringView>

#include <algorithm>
#include <climits>

namespace pelmora {

namespace {

// The ids as one sentence part: "a1, a2".
QString joinedIds(const QStringList& ids)
{
    return ids.join(QStringLiteral(", "));
}

// A whole message that begins "<word> <n> of <m> failed: " with ASCII digits. Read by hand: it is asked
// of every failed target each time a list of posts is worked out.
bool beginsWithPartCount(QStringView message, QLatin1StringView word)
{
    qsizetype at = 0;
    // Both helpers move the shared position forward as they match, and the && chain below stops at
    // the first mismatch. "Part 3 of 5 failed: Timed out" passes through "Part", " ", "3", " of ",
    // "5" and " failed: "; what follows is not looked at.
    const auto literal = [&](QLatin1StringView text) {
        if (!message.sliced(at).startsWith(text))
            return false;
        at += text.size();
        return true;
    };
    // ASCII digits only: digits of other scripts do not count.
    const auto digits = [&] {
        const qsizetype from = at;
        while (at < message.size() && message[at] >= u'0' && message[at] <= u'9')
            ++at;
        // At least one digit is needed, so "Part of 5 failed: " does not match.
        return at > from;
    };
    return literal(word) && literal(QLatin1StringView(" ")) && digits() && literal(QLatin1StringView(" of "))
        && digits() && literal(QLatin1StringView(" failed: "));
}

QString optionalText(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

} // namespace

// ---- PublishError ----

QString PublishError::clause() const
{
    // Only one full stop goes: "Timed out." gives "Timed out", while "Wait..." still ends in two.
    if (message.endsWith(u'.'))
        return message.left(message.size() - 1);
    return message;
}

PublishError PublishError::of(PublishErrorKind kind, QString message, bool retryable, std::optional<QString> raw)
{
    PublishError error;
    error.kind = kind;
    error.message = std::move(message);
    error.retryable = retryable;
    error.raw = std::move(raw);
    return error;
}

QString PublishError::unconfirmedMessage(const QString& place)
{
    return QStringLiteral("PELMORA could not confirm this. Check %1 before retrying.").arg(place);
}

PublishError PublishError::rewritten(QString newMessage) const
{
    PublishError out = *this;
    out.message = std::move(newMessage);
    // isPartialThread and isPartialSeries reject a retryable error, so this flag must be cleared
    // for the new message to be recognised. The waiting time goes with it; kind, status code, raw
    // answer and attempt stay as they were.
    out.retryable = false;
    out.retryAfter.reset();
    return out;
}

// Built by concatenation: the clause is the network's or our own text and may hold "%1" itself.
PublishError PublishError::asPartialThread(const QStringList& postedIds, int parts) const
{
    // With nothing live there is no broken thread to describe, so the error keeps its own
    // retryable flag and waiting time.
    if (postedIds.isEmpty())
        return *this;
    // The failed part is the one after those posted: two ids and five parts give "Part 3 of 5
    // failed: ". beginsWithPartCount matches this opening literally, so its wording and spacing
    // must not change on one side alone.
    return rewritten(QStringLiteral("Part ") + QString::number(postedIds.size() + 1) + QStringLiteral(" of ")
        + QString::number(parts) + QStringLiteral(" failed: ") + clause() + QStringLiteral(". Parts already posted (")
        + joinedIds(postedIds) + QStringLiteral(") stay live; finish the thread by hand."));
}

PublishError PublishError::asResumableThread(const QStringList& postedIds, int parts) const
{
    if (postedIds.isEmpty())
        return *this;
    // Opens exactly as asPartialThread does, so isPartialThread is true for both; only the ending,
    // which offers Retry, differs.
    return rewritten(QStringLiteral("Part ") + QString::number(postedIds.size() + 1) + QStringLiteral(" of ")
        + QString::number(parts) + QStringLiteral(" failed: ") + clause() + QStringLiteral(". The first ")
        + QString::number(postedIds.size()) + QStringLiteral(" part(s) are live; Retry posts the rest of the thread."));
}

PublishError PublishError::asResumableSeries(int live, int posts) const
{
    // There is no early return for zero here: live 0 of 4 gives "Post 1 of 4 failed: " and "The
    // first 0 post(s) are live". The word "Post" in place of "Part" is what tells a series from a
    // thread.
    return rewritten(QStringLiteral("Post ") + QString::number(live + 1) + QStringLiteral(" of ")
        + QString::number(posts) + QStringLiteral(" failed: ") + clause() + QStringLiteral(". The first ")
        + QString::number(live) + QStringLiteral(" post(s) are live; Retry posts the rest."));
}

bool PublishError::isPartialThread() const
{
    // No field records this state. It is read from the message, which is also what gets stored, so
    // the message's opening must stay as it was written.
    return !retryable && beginsWithPartCount(message, QLatin1StringView("Part"));
}

bool PublishError::isPartialSeries() const
{
    return !retryable && beginsWithPartCount(message, QLatin1StringView("Post"));
}

PublishError PublishError::redacted() const
{
    PublishError out = *this;
    out.message = redactSecrets(message);
    if (raw)
        out.raw = redactSecrets(*raw);
    return out;
}

PublishError PublishError::redacted(const QStringList& knownSecrets) const
{
    PublishError out = redacted();
    // Works on the text redactSecrets has already been through, so the known secrets are taken out
    // in addition to what that call replaced.
    out.message = withoutKnownSecrets(out.message, knownSecrets);
    if (out.raw)
        out.raw = withoutKnownSecrets(*out.raw, knownSecrets);
    return out;
}

QString PublishError::toString() const
{
    // Both values go into one arg call, which fills the places in a single pass. Chained calls
    // would replace a "%2" that happened to stand in the inserted text.
    return QStringLiteral("PublishError(%1: %2)").arg(enumName(kind), redactSecrets(message));
}

namespace {

// Written once for both writers (JsonObjectWriter and StoredObjectWriter). What is stored or handed on
// never holds a credential, whoever made the error.
template<typename W> void writeErrorFields(W& w, const PublishError& e)
{
    w.set("kind", e.kind).set("message", redactSecrets(e.message)).set("retryable", Json(e.retryable));
    if (e.statusCode)
        w.set("statusCode", Json(*e.statusCode));
    if (e.raw)
        w.set("raw", redactSecrets(*e.raw));
    if (e.retryAfter) // whole seconds; a fraction is dropped
        w.set("retryAfterSeconds", Json(std::chrono::duration_cast<std::chrono::seconds>(*e.retryAfter).count()));
    // Written whenever it holds a value, so a stored false stays distinct from unset. The two
    // flags after it fold unset and false together, since only true counts for them.
    if (e.uploadInterrupted)
        w.set("uploadInterrupted", Json(*e.uploadInterrupted));
    w.setIfTrue("notAllowed", e.notAllowed.value_or(false));
    w.setIfTrue("outcomeUnknown", e.outcomeUnknown.value_or(false));
    if (e.attempt)
        w.set("attempt", e.attempt->toJson());
}

} // namespace

// ---- CreateAttempt ----

CreateAttempt CreateAttempt::fresh(const DateTime& at)
{
    QString key = uuidV4();
    key.remove(u'-');
    return CreateAttempt { key, at, false };
}

CreateAttempt CreateAttempt::forSeriesPost(int index) const
{
    // The key is derived, not random, so repeating the attempt gives each post the same key again:
    // "ab12" with index 2 becomes "ab12.2".
    return CreateAttempt { key + u'.' + QString::number(index), at, lookedFor };
}

Json CreateAttempt::toJson() const
{
    JsonObjectWriter w;
    w.set("key", key).set("at", at);
    w.setIfTrue("lookedFor", lookedFor);
    w.setIf("until", until);
    return w.take();
}

CreateAttempt CreateAttempt::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    CreateAttempt a;
    a.key = r.requiredString("key");
    // An empty key would give different attempts the same identity, so it is refused like a
    // missing one.
    if (a.key.isEmpty())
        r.fail("key", QStringLiteral("is empty"));
    a.at = r.requiredTime("at");
    a.lookedFor = r.optionalBoolean("lookedFor").value_or(false);
    a.until = r.optionalTime("until");
    return a;
}

Json PublishError::toJson() const
{
    // What is stored or handed on never holds a credential, whoever made the error.
    JsonObjectWriter w;
    writeErrorFields(w, redacted());
    return w.take();
}

void PublishError::writeStored(StoredObjectWriter& writer) const
{
    // What is stored never holds a credential, whoever made the error.
    writeErrorFields(writer, redacted());
}

PublishError PublishError::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    PublishError e;
    e.kind = r.requiredEnum<PublishErrorKind>("kind");
    e.message = r.requiredString("message");
    e.retryable = r.boolean("retryable");
    if (const auto code = r.optionalInteger("statusCode")) {
        // Checked before the cast, since a larger number would otherwise be narrowed to a
        // different status code without notice.
        if (*code < INT_MIN || *code > INT_MAX)
            r.fail("statusCode", QStringLiteral("holds a number that is too large"));
        e.statusCode = static_cast<int>(*code);
    }
    e.raw = r.optionalString("raw");
    if (const auto seconds = r.optionalInteger("retryAfterSeconds")) {
        // Kept in milliseconds in memory; a count that cannot be held so is no real wait.
        constexpr std::int64_t limit = INT64_MAX / 1000;
        // The assignment below multiplies by 1000. The limit is 9223372036854775 seconds, which
        // still fits a 64-bit count as milliseconds; one second more would overflow.
        if (*seconds > limit || *seconds < -limit)
            r.fail("retryAfterSeconds", QStringLiteral("holds a number that is too large"));
        e.retryAfter = std::chrono::seconds(*seconds);
    }
    e.uploadInterrupted = r.optionalBoolean("uploadInterrupted");
    e.notAllowed = r.optionalBoolean("notAllowed");
    e.outcomeUnknown = r.optionalBoolean("outcomeUnknown");
    // The nested reader gets a longer name, so a malformed attempt is reported as, for instance,
    // "a publish error (its attempt)".
    if (const Json* attempt = r.optionalObject("attempt"))
        e.attempt = CreateAttempt::fromJson(*attempt, what + QStringLiteral(" (its attempt)"));
    return e;
}

// ---- PublishResult ----

PublishResult PublishResult::ok(const DateTime& publishedAt, const QString& remoteId, OkDetails details)
{
    PublishResult r;
    r.success = true;
    r.remoteId = remoteId;
    r.remoteUrl = std::move(details.remoteUrl);
    // Designated initialisers have to follow the order in which the struct declares its fields.
    r.extras = PublishResultExtras { .threadRemoteIds = std::move(details.threadRemoteIds),
        .scheduledFor = std::nullopt,
        .additionalRemoteIds = std::move(details.additionalRemoteIds),
        .seriesRemoteIds = std::move(details.seriesRemoteIds),
        .notice = std::move(details.notice) };
    r.publishedAt = publishedAt;
    return r;
}

PublishResult PublishResult::scheduled(const QString& remoteId, const DateTime& scheduledFor, ScheduledDetails details)
{
    PublishResult r;
    r.success = true;
    r.remoteId = remoteId;
    // publishedAt stays unset, because the post is not live yet; scheduledFor holds the time
    // instead, and toString tells the two kinds of success apart by it.
    r.extras = PublishResultExtras { .threadRemoteIds = {},
        .scheduledFor = scheduledFor,
        .additionalRemoteIds = {},
        .seriesRemoteIds = {},
        .notice = std::move(details.notice) };
    r.remoteUrl = std::move(details.remoteUrl);
    return r;
}

PublishResult PublishResult::handOff(HandOffDetails details)
{
    PublishResult r;
    // Counts as a success but has neither a remote id nor a publishing time, so allRemoteIds is
    // empty for it.
    r.success = true;
    r.handedOff = true;
    r.remoteUrl = std::move(details.remoteUrl);
    return r;
}

PublishResult PublishResult::failure(PublishError error)
{
    PublishResult r;
    r.error = std::move(error);
    return r;
}

PublishResult PublishResult::partialFailure(PublishError error, const std::optional<QString>& remoteId,
    const std::optional<QString>& remoteUrl, PartialDetails details)
{
    PublishResult r;
    // success keeps its default of false although ids are filled in, so a remote id alone does not
    // mean that the attempt succeeded.
    r.error = std::move(error);
    r.remoteId = remoteId;
    r.remoteUrl = remoteUrl;
    r.extras = PublishResultExtras { .threadRemoteIds = std::move(details.threadRemoteIds),
        .scheduledFor = std::nullopt,
        .additionalRemoteIds = std::move(details.additionalRemoteIds),
        .seriesRemoteIds = std::move(details.seriesRemoteIds),
        .notice = std::nullopt };
    r.publishedAt = details.publishedAt;
    r.resumable = details.resumable;
    return r;
}

QStringList PublishResult::allRemoteIds() const
{
    QStringList out;
    auto add = [&out](const QString& id) {
        // The main id of a thread is also the first entry of its list, so repeats are expected:
        // main id a, thread a, b and additional c give a, b, c.
        if (!out.contains(id))
            out.push_back(id);
    };
    if (remoteId)
        add(*remoteId);
    for (const QStringList* list :
        { &extras->threadRemoteIds, &extras->additionalRemoteIds, &extras->seriesRemoteIds }) {
        for (const auto& id : *list)
            add(id);
    }
    return out;
}

bool PublishResult::holdsOnlySavedDrafts() const
{
    const QStringList ids = allRemoteIds();
    // The emptiness test is needed because all_of is true for an empty list, and a result without
    // ids holds no drafts. One id without the mark makes the answer false: "savedDraft:7" with "8"
    // is not only drafts.
    return !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [](const QString& id) { return isSavedDraft(id); });
}

PublishResult PublishResult::redacted() const
{
    PublishResult out = *this;
    // A result without an error is returned as a plain copy.
    if (error)
        out.error = error->redacted();
    return out;
}

PublishResult PublishResult::redacted(const QStringList& knownSecrets) const
{
    PublishResult out = *this;
    if (error)
        out.error = error->redacted(knownSecrets);
    return out;
}

QString PublishResult::toString() const
{
    if (!success) {
        return QStringLiteral("PublishResult.failure(%1)").arg(error ? error->toString() : QStringLiteral("null"));
    }
    QString detail;
    // The hand-off is tested first, because such a result may carry a link that would otherwise be
    // shown. It prints as "PublishResult.ok(handed off)". Without an id the link is used, and
    // without either the brackets stay empty.
    if (handedOff)
        detail = QStringLiteral("handed off");
    else if (remoteId)
        detail = *remoteId;
    else
        detail = optionalText(remoteUrl);
    return QStringLiteral("PublishResult.%1(%2)")
        .arg(extras->scheduledFor ? QStringLiteral("scheduled") : QStringLiteral("ok"), detail);
}

namespace {

template<typename W> void writeResultFields(W& w, const PublishResult& r)
{
    // success and handedOff are written even when false, while empty id lists are left out.
    w.set("success", Json(r.success));
    w.setIf("remoteId", r.remoteId).setIf("remoteUrl", r.remoteUrl);
    if (r.error)
        w.setRecord("error", *r.error);
    const PublishResultExtras& extras = *r.extras;
    if (!extras.threadRemoteIds.isEmpty())
        w.setTexts("threadRemoteIds", extras.threadRemoteIds);
    w.set("handedOff", Json(r.handedOff));
    w.setIf("publishedAt", r.publishedAt).setIf("scheduledFor", extras.scheduledFor);
    if (!extras.additionalRemoteIds.isEmpty())
        w.setTexts("additionalRemoteIds", extras.additionalRemoteIds);
    if (!extras.seriesRemoteIds.isEmpty())
        w.setTexts("seriesRemoteIds", extras.seriesRemoteIds);
    w.setIfTrue("resumable", r.resumable);
    w.setIf("notice", extras.notice);
}

} // namespace

Json PublishResult::toJson() const
{
    JsonObjectWriter w;
    writeResultFields(w, *this);
    return w.take();
}

void PublishResult::writeStored(StoredObjectWriter& writer) const
{
    writeResultFields(writer, *this);
}

PublishResult PublishResult::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    PublishResult out;
    // The outcome itself must be present, as the other fields cannot stand in for it: a partial
    // failure has remote ids too.
    out.success = r.requiredBoolean("success");
    out.remoteId = r.optionalString("remoteId");
    out.remoteUrl = r.optionalString("remoteUrl");
    // The names build up through the levels: a bad attempt in here is reported under "the error of
    // a publish result (its attempt)".
    if (const Json* error = r.optionalObject("error"))
        out.error = PublishError::fromJson(*error, QStringLiteral("the error of %1").arg(what));
    PublishResultExtras extras;
    extras.threadRemoteIds = r.stringList("threadRemoteIds");
    out.handedOff = r.boolean("handedOff");
    // These stay as stored: a "Z" time reads back in UTC.
    out.publishedAt = r.optionalTime("publishedAt");
    extras.scheduledFor = r.optionalTime("scheduledFor");
    extras.additionalRemoteIds = r.stringList("additionalRemoteIds");
    extras.seriesRemoteIds = r.stringList("seriesRemoteIds");
    out.resumable = r.boolean("resumable");
    extras.notice = r.optionalString("notice");
    out.extras = std::move(extras); // nothing held for a result without any
    return out;
}

// ---- AdapterException ----

AdapterException::AdapterException(PublishError error)
    : PelmoraException(redactSecrets(error.message))
    , m_error(error.redacted())
    , m_text(m_error.toString().toUtf8())
{ }

// ---- ValidationIssue ----

QString ValidationIssue::toString() const
{
    return QStringLiteral("[%1] %2: %3").arg(enumName(severity), code, message);
}

namespace {
ValidationIssues withSeverity(const ValidationIssues& issues, IssueSeverity severity)
{
    ValidationIssues out;
    for (const auto& issue : issues) {
        // Takes one exact severity, not that one and above, so info issues appear in neither
        // errors nor warnings.
        if (issue.severity == severity)
            out.push_back(issue);
    }
    return out;
}
} // namespace

ValidationIssues errors(const ValidationIssues& issues)
{
    return withSeverity(issues, IssueSeverity::error);
}

ValidationIssues warnings(const ValidationIssues& issues)
{
    return withSeverity(issues, IssueSeverity::warning);
}

bool hasErrors(const ValidationIssues& issues)
{
    // Stops at the first error and builds no list; warnings and info do not count, so a list of
    // only those gives false.
    return std::any_of(
        issues.begin(), issues.end(), [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; });
}

ValidationIssues mostSevereFirst(const ValidationIssues& issues)
{
    ValidationIssues out = issues;
    // Sorts by the enumerators' numeric order (error, warning, info), so reordering IssueSeverity
    // would change what is shown first. The stable sort keeps list order among equals: info A,
    // error B, warning C, error D become B, D, C, A.
    std::stable_sort(out.begin(), out.end(), [](const ValidationIssue& a, const ValidationIssue& b) {
        return static_cast<int>(a.severity) < static_cast<int>(b.severity);
    });
    return out;
}

} // namespace pelmora
