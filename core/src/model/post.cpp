/*
 * Works out when a post and its targets are due, derives changed copies of them, and moves them to
 * and from JSON. A target's own time goes before the post's, and scheduleFromTargets folds the
 * targets' times back into the post's single time. The copying methods are const and hand back a
 * new object, leaving the original as it was. Writing goes through one template per record that
 * serves both writers, so the two stored forms cannot drift apart. Reading passes a phrase such as
 * "the post "p1"" down to nested records, so that a failure can say where it happened.
 */
#include "model/post.h"

#include "model/field_change.h"
#include "util/shared_text.h"

#include <algorithm>

namespace pelmora {

namespace {

// A list of texts that may be absent: none for a missing or null key, else every element must be text.
std::optional<QStringList> optionalStringList(const JsonObjectReader& r, std::string_view key)
{
    if (!r.has(key))
        return std::nullopt;
    return r.stringList(key);
}

std::optional<DateTime> localTime(const std::optional<DateTime>& t)
{
    if (t)
        return t->toLocal();
    return std::nullopt;
}

QString quoted(const QString& id)
{
    return u'"' + id + u'"';
}

} // namespace

// ---- PostOverrides ----

PostOverrides PostOverrides::copyWith(const PostOverridesChanges& c) const
{
    // The clear flags are needed because an unset change already means "leave the field alone" and
    // so cannot also mean "set it to none". Fields without a counterpart here, such as title, link
    // and visibility, are carried over from this object.
    PostOverrides out = *this;
    changeField(out.text, c.text, c.clearText);
    changeField(out.mediaIds, c.mediaIds, c.clearMediaIds);
    changeField(out.scheduledAt, c.scheduledAt, c.clearScheduledAt);
    changeField(out.storyMediaIds, c.storyMediaIds, c.clearStoryMediaIds);
    changeField(out.extra, c.extra);
    changeField(out.excludedBlockIds, c.excludedBlockIds);
    return out;
}

// The optional fields are judged by presence, not content: an override with an empty text or an
// empty media list still counts, since it replaces the post's value with nothing. A new field must
// be added here too, or overrides holding just that field would pass for empty.
bool PostOverrides::isEmpty() const
{
    return !text && !title && !link && !mediaIds && !contentWarning && !sensitive && !visibility && !scheduledAt
        && !storyMediaIds && extra.empty() && excludedBlockIds.isEmpty();
}

namespace {

// Written once for both writers (JsonObjectWriter and StoredObjectWriter).
template<typename W> void writeOverrideFields(W& w, const PostOverrides& o)
{
    w.setIf("text", o.text).setIf("title", o.title).setIf("link", o.link);
    // Tests presence and not length: an empty list is written, because "no media for this target"
    // has to stay distinct from "same media as the post", which leaves the key out.
    if (o.mediaIds)
        w.setTexts("mediaIds", *o.mediaIds);
    w.setIf("contentWarning", o.contentWarning);
    if (o.sensitive)
        w.set("sensitive", Json(*o.sensitive));
    if (o.visibility)
        w.set("visibility", *o.visibility);
    if (!o.extra.empty())
        w.set("extra", o.extra);
    w.setIf("scheduledAt", o.scheduledAt);
    if (o.storyMediaIds)
        w.setTexts("storyMediaIds", *o.storyMediaIds);
    if (!o.excludedBlockIds.isEmpty())
        w.setTexts("excludedBlockIds", o.excludedBlockIds);
}

} // namespace

Json PostOverrides::toJson() const
{
    JsonObjectWriter w;
    writeOverrideFields(w, *this);
    return w.take();
}

void PostOverrides::writeStored(StoredObjectWriter& writer) const
{
    writeOverrideFields(writer, *this);
}

PostOverrides PostOverrides::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    PostOverrides o;
    o.text = r.optionalString("text");
    o.title = r.optionalString("title");
    o.link = r.optionalString("link");
    o.mediaIds = optionalStringList(r, "mediaIds");
    o.contentWarning = r.optionalString("contentWarning");
    o.sensitive = r.optionalBoolean("sensitive");
    o.visibility = r.optionalEnum<Visibility>("visibility");
    if (const Json* extra = r.optionalObject("extra"))
        o.extra = *extra;
    o.scheduledAt = localTime(r.optionalTime("scheduledAt"));
    o.storyMediaIds = optionalStringList(r, "storyMediaIds");
    // Block ids are tolerant: anything that is not text is dropped rather than failing the post.
    r.list("excludedBlockIds", [&](const Json& v, qsizetype) {
        if (v.is_string())
            o.excludedBlockIds.append(toQString(v.get_ref<const std::string&>()));
        // The reader gathers a list from what the callback returns, as it does for media and
        // targets. Here that list is discarded, because the ids are appended directly and a
        // skipped element must leave no entry behind.
        return 0;
    });
    return o;
}

// ---- PostTarget ----

PostTarget PostTarget::copyWith(const PostTargetChanges& c) const
{
    PostTarget out = *this;
    changeField(out.overrides, c.overrides);
    changeField(out.status, c.status);
    changeField(out.result, c.result, c.clearResult);
    changeField(out.attempts, c.attempts);
    changeField(out.lastAttemptAt, c.lastAttemptAt);
    changeField(out.handoffNote, c.handoffNote, c.clearHandoffNote);
    return out;
}

// Covers a failed publish that still left something on the network: either the result carries
// remote ids, or its error reports a thread that stopped partway. Without a result, or after a
// success, the answer is false.
bool PostTarget::isPartlyLive() const
{
    if (!result || result->success)
        return false;
    return !result->allRemoteIds().isEmpty() || (result->error && result->error->isPartialThread());
}

bool PostTarget::canResume() const
{
    // The order matters: isPartlyLive is false when there is no result, so the result is
    // dereferenced only when it exists.
    return isPartlyLive() && result->resumable;
}

// True when a failed or cancelled target's error says that the post may or may not have gone out.
// An error that leaves outcomeUnknown unset counts as a known outcome, and other statuses are
// ruled out before the result is looked at.
bool PostTarget::isOutcomeUnknown() const
{
    if (status != TargetStatus::failed && status != TargetStatus::cancelled)
        return false;
    return result && !result->success && result->error && result->error->outcomeUnknown.value_or(false);
}

namespace {

template<typename W> void writeTargetFields(W& w, const PostTarget& t)
{
    w.set("accountId", t.accountId).setRecord("overrides", *t.overrides).set("status", t.status);
    if (t.result)
        w.setRecord("result", *t.result);
    w.set("attempts", Json(t.attempts)).setIf("lastAttemptAt", t.lastAttemptAt).setIf("handoffNote", t.handoffNote);
}

} // namespace

Json PostTarget::toJson() const
{
    JsonObjectWriter w;
    writeTargetFields(w, *this);
    return w.take();
}

void PostTarget::writeStored(StoredObjectWriter& writer) const
{
    writeTargetFields(writer, *this);
}

PostTarget PostTarget::fromJson(const Json& json, const QString& what)
{
    JsonObjectReader r(json, what);
    PostTarget t;
    t.accountId = sharedText(r.requiredString("accountId"));
    // Name the target by its account from here on, so that later messages point at it.
    const QString context = what.section(QStringLiteral(" of "), 1);
    // For "the target 2 of the post "p1"" the context is everything after the first " of ", here
    // "the post "p1"", and with account "a" the name becomes "the target "a" of the post "p1"".
    // The accountId has to be read first, so a failure on that key still uses the positional name.
    // A phrase without " of " gives an empty context, and the suffix is left out.
    const QString self = QStringLiteral("the target ") + quoted(t.accountId)
        + (context.isEmpty() ? QString() : QStringLiteral(" of ") + context);
    r.setWhat(self);
    if (const Json* overrides = r.optionalObject("overrides"))
        t.overrides = PostOverrides::fromJson(*overrides, QStringLiteral("the overrides of ") + self);
    t.status = r.strictEnum<TargetStatus>("status", TargetStatus::pending);
    if (const Json* result = r.optionalObject("result"))
        t.result = PublishResult::fromJson(*result, QStringLiteral("the result of ") + self);
    t.attempts = r.integer("attempts", 0);
    t.lastAttemptAt = localTime(r.optionalTime("lastAttemptAt"));
    t.handoffNote = r.optionalString("handoffNote");
    return t;
}

// ---- Post ----

Post Post::copyWith(const PostChanges& c) const
{
    Post out = *this;
    changeField(out.text, c.text);
    changeField(out.updatedAt, c.updatedAt);
    changeField(out.media, c.media);
    changeField(out.scheduledAt, c.scheduledAt, c.clearScheduledAt);
    changeField(out.targets, c.targets);
    changeField(out.status, c.status);
    changeField(out.additionalParts, c.additionalParts);
    return out;
}

// Hands back a copy of the first match, so changes to it reach a post only through withTarget.
std::optional<PostTarget> Post::targetFor(const QString& accountId) const
{
    for (const auto& t : targets) {
        if (t.accountId == accountId)
            return t;
    }
    return std::nullopt;
}

// Replaces each target that has the same account id. When none has it, the result is an unchanged
// copy: a new target is not appended.
Post Post::withTarget(const PostTarget& target) const
{
    Post out = *this;
    for (auto& t : out.targets) {
        if (t.accountId == target.accountId)
            t = target;
    }
    return out;
}

// None when neither the target nor the post has a time, which isTargetDue takes as due at once.
std::optional<DateTime> Post::dueAtFor(const PostTarget& target) const
{
    return target.overrides->scheduledAt ? target.overrides->scheduledAt : scheduledAt;
}

bool Post::isTargetDue(const PostTarget& target, const DateTime& now) const
{
    // A target that was tried before is due whatever its schedule says, so a retry does not wait
    // for a time that was moved later.
    if (target.attempts >= 1)
        return true;
    const auto due = dueAtFor(target);
    // The bound is inclusive: a target set for 10:00 is due when now is exactly 10:00.
    return !due || !due->isAfter(now);
}

// One target with a time of its own is enough for true; the others may still follow the post's
// time.
bool Post::schedulesEachTarget() const
{
    return std::any_of(
        targets.begin(), targets.end(), [](const PostTarget& t) { return t.overrides->scheduledAt.has_value(); });
}

QList<PostTarget> Post::upcomingTargets() const
{
    QList<PostTarget> out;
    for (const auto& t : targets) {
        if (t.status == TargetStatus::pending)
            out.append(t);
    }
    return out;
}

// The earliest moment at which a pending target wants attention. Targets with no time at all are
// passed over, so none can come back even while some are pending.
std::optional<DateTime> Post::nextDueAt() const
{
    std::optional<DateTime> best;
    for (const auto& t : targets) {
        if (t.status != TargetStatus::pending)
            continue;
        std::optional<DateTime> due;
        // A target that was already tried counts from its last attempt and not from its schedule,
        // in line with isTargetDue. If the attempt's time was not recorded, the scheduled time
        // stands in.
        if (t.attempts >= 1 && t.lastAttemptAt)
            due = t.lastAttemptAt;
        else
            due = dueAtFor(t);
        if (due && (!best || due->isBefore(*best)))
            best = due;
    }
    return best;
}

std::optional<DateTime> Post::nextHeldAt() const
{
    std::optional<DateTime> best;
    for (const auto& t : targets) {
        // The checks run left to right: the result must be known to exist before its extras are
        // read, and a held target without a scheduledFor has nothing to compare.
        if (t.status != TargetStatus::heldByPlatform || !t.result || !t.result->extras->scheduledFor)
            continue;
        if (!best || t.result->extras->scheduledFor->isBefore(*best))
            best = t.result->extras->scheduledFor;
    }
    return best;
}

bool Post::hasHeldTargets() const
{
    return std::any_of(
        targets.begin(), targets.end(), [](const PostTarget& t) { return t.status == TargetStatus::heldByPlatform; });
}

bool Post::needsDeviceAtSchedule() const
{
    return std::any_of(targets.begin(), targets.end(), [](const PostTarget& t) {
        // Lists each status without a default, so a compiler that warns about unhandled
        // enumerators can point here when one is added. Cancelled targets count as needing the
        // device, while those held by the platform do not.
        switch (t.status) {
        case TargetStatus::pending:
        case TargetStatus::publishing:
        case TargetStatus::awaitingHandoff:
        case TargetStatus::cancelled:
            return true;
        case TargetStatus::published:
        case TargetStatus::failed:
        case TargetStatus::handedOff:
        case TargetStatus::skipped:
        case TargetStatus::heldByPlatform:
            return false;
        }
        return false;
    });
}

// Gives the post moved to its targets' next time, or none when there is nothing to change, which
// lets callers keep the object they have. Times of pending targets come first; those of held ones
// are used when no pending target yields a time.
std::optional<Post> Post::scheduleFromTargets() const
{
    if (!schedulesEachTarget())
        return std::nullopt;
    std::optional<DateTime> next = nextDueAt();
    if (!next)
        next = nextHeldAt();
    if (!next)
        return std::nullopt;
    if (scheduledAt && scheduledAt->isAtSameMomentAs(*next))
        return std::nullopt;
    Post out = *this;
    const bool everyTargetTimed = std::all_of(
        targets.begin(), targets.end(), [](const PostTarget& t) { return t.overrides->scheduledAt.has_value(); });
    // Take a post at 9:00 with target A at 8:00 and target B without a time. The post moves to
    // 8:00, so B is first given 9:00 as its own; otherwise it would follow the post and go out an
    // hour early. With no old time, or with every target timed, there is nothing to hand down.
    if (scheduledAt && !everyTargetTimed) {
        // The targets that followed the post's old time keep it as their own.
        for (auto& t : out.targets) {
            if (!t.overrides->scheduledAt)
                t.overrides.edit().scheduledAt = scheduledAt;
        }
    }
    out.scheduledAt = next;
    return out;
}

Post Post::withScheduleFromTargets() const
{
    if (auto changed = scheduleFromTargets())
        return std::move(*changed);
    return *this;
}

// The shared form returns the very same pointer when the schedule does not change, so a new Post
// is allocated only for a real change. A null pointer is passed through.
PostPtr withScheduleFromTargets(const PostPtr& post)
{
    if (!post)
        return post;
    if (auto changed = post->scheduleFromTargets())
        return std::make_shared<const Post>(std::move(*changed));
    return post;
}

// Clears the targets' own times along with the post's. Resetting the post's alone would leave
// those targets scheduled, because dueAtFor looks at them first.
Post Post::withoutSchedule() const
{
    Post out = *this;
    out.scheduledAt.reset();
    for (auto& t : out.targets) {
        if (t.overrides->scheduledAt) {
            PostOverrides own = *t.overrides;
            own.scheduledAt.reset();
            t.overrides = std::move(own);
        }
    }
    return out;
}

namespace {

// Optional and default-valued parts are mostly left out, and fromJson accepts their absence. A key
// added here needs its counterpart there, or the value is lost on the next load.
template<typename W> void writePostFields(W& w, const Post& p)
{
    w.set("id", p.id).set("text", p.text).set("createdAt", p.createdAt).set("updatedAt", p.updatedAt);
    w.setIf("title", p.title).setIf("link", p.link);
    w.setRecords("media", p.media);
    w.setIf("contentWarning", p.contentWarning);
    w.set("sensitive", Json(p.sensitive)).set("visibility", p.visibility).setIf("language", p.language);
    w.setIf("scheduledAt", p.scheduledAt);
    w.setRecords("targets", p.targets);
    w.set("status", p.status).setTexts("tags", p.tags);
    if (p.poll)
        w.set("poll", p.poll->toJson());
    if (!p.additionalParts.isEmpty())
        w.setTexts("additionalParts", p.additionalParts);
    if (p.artwork)
        w.set("artwork", p.artwork->toJson());
    if (p.audioQuality != AudioQuality::standard)
        w.set("audioQuality", p.audioQuality);
    // Builds an object of tag objects keyed by media id, the shape that readAudioDetails takes for
    // the current form. Entries without tags are dropped, and the key is omitted when none remain.
    Json details = Json::object();
    for (const auto& [mediaId, tags] : p.audioDetails) {
        if (!tags.isEmpty())
            details[toStd(mediaId)] = tags.toJson();
    }
    if (!details.empty())
        w.set("audioDetails", std::move(details));
    if (!p.mediaParts.isEmpty()) {
        Json parts = Json::object();
        for (const auto& [mediaId, part] : p.mediaParts)
            parts[toStd(mediaId)] = part;
        w.set("mediaParts", std::move(parts));
    }
    if (!p.paragraphMedia.empty())
        w.set("paragraphMedia", ParagraphMedia::toJson(p.paragraphMedia));
    if (p.article)
        w.set("article", p.article->toJson());
}

} // namespace

Json Post::toJson() const
{
    JsonObjectWriter w(16);
    writePostFields(w, *this);
    return w.take();
}

void Post::writeStored(StoredObjectWriter& writer) const
{
    writePostFields(writer, *this);
}

namespace {

TextKeyedMap<AudioTags> readAudioDetails(const Json& value, const MediaList& media, const QString& postWhat)
{
    TextKeyedMap<AudioTags> out;
    if (!value.is_object() || value.empty())
        return out;
    // The form is told by its values: in the current one each value is an object holding one
    // file's tags, so a single text or number directly under a key marks the older form. Anything
    // but an object, and an empty object, has already returned no tags.
    const bool currentForm = std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_object(); });
    if (currentForm) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString mediaId = toQString(it.key());
            out.insert(mediaId,
                AudioTags::fromJson(it.value(),
                    QStringLiteral("the sound tags of ") + quoted(mediaId) + QStringLiteral(" in ") + postWhat));
        }
        return out;
    }
    // The older form: one set of tags for every sound file the person added.
    const AudioTags tags = AudioTags::fromJson(value, QStringLiteral("the sound tags of ") + postWhat);
    for (const auto& m : media) {
        // Generated sound files are skipped, since the older tags belonged to files the person
        // added.
        if (m.kind() == MediaKind::audio && !m.extras->generated)
            out.insert(m.id, tags);
    }
    return out;
}

} // namespace

Post Post::fromJson(const Json& json)
{
    JsonObjectReader r(json, QStringLiteral("a post"));
    Post p;
    // The id is read before anything else so that later failures name this post; until then the
    // reader can only say "a post".
    p.id = r.requiredString("id");
    const QString self = QStringLiteral("the post ") + quoted(p.id);
    r.setWhat(self);
    p.text = r.requiredString("text");
    p.createdAt = r.requiredTime("createdAt").toLocal();
    p.updatedAt = r.requiredTime("updatedAt").toLocal();
    p.title = r.optionalString("title");
    p.link = r.optionalString("link");
    p.media = r.list("media", [&](const Json& v, qsizetype i) {
        // Positions in messages start at 1: index 0 reads as "the media item 1 of the post "p1"".
        return MediaAttachment::fromJson(v, QStringLiteral("the media item %1 of ").arg(i + 1) + self);
    });
    p.contentWarning = r.optionalString("contentWarning");
    p.sensitive = r.boolean("sensitive", false);
    p.visibility = r.strictEnum<Visibility>("visibility", Visibility::public_);
    if (std::optional<QString> language = r.optionalString("language"))
        p.language = sharedText(std::move(*language));
    p.scheduledAt = localTime(r.optionalTime("scheduledAt"));
    // PostTarget::fromJson splits this phrase at its first " of " to find the post's name, so the
    // wording has to keep that separator.
    p.targets = r.list("targets", [&](const Json& v, qsizetype i) {
        return PostTarget::fromJson(v, QStringLiteral("the target %1 of ").arg(i + 1) + self);
    });
    p.status = r.strictEnum<PostStatus>("status", PostStatus::draft);
    p.tags = r.stringList("tags");
    for (QString& tag : p.tags)
        tag = sharedText(std::move(tag));
    if (const Json* poll = r.optionalObject("poll"))
        p.poll = PostPoll::fromJson(*poll, QStringLiteral("the poll of ") + self);
    p.additionalParts = r.stringList("additionalParts");
    if (const Json* artwork = r.optionalObject("artwork"))
        p.artwork = ArtworkDetails::fromJson(*artwork, QStringLiteral("the artwork details of ") + self);
    // An unknown or mistyped quality is not worth losing a post over: it reads as the standard one.
    if (const Json* quality = r.find("audioQuality"); quality && quality->is_string())
        p.audioQuality
            = enumFromName<AudioQuality>(quality->get_ref<const std::string&>()).value_or(AudioQuality::standard);
    // Must come after the media list is filled: the older form of the tags is spread over the
    // sound files in p.media.
    if (const Json* details = r.find("audioDetails"))
        p.audioDetails = readAudioDetails(*details, p.media, self);
    if (const Json* parts = r.optionalObject("mediaParts")) {
        for (auto it = parts->begin(); it != parts->end(); ++it) {
            const Json& v = it.value();
            // The unsigned case is tested first because is_number_integer also holds for unsigned
            // values. 9223372036854775807 is kept, while 9223372036854775808 would not fit the
            // signed type and is skipped, as are fractions and texts; the rest of the post still
            // loads.
            const bool integer = v.is_number_unsigned()
                ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                : v.is_number_integer();
            if (integer)
                p.mediaParts.insert(toQString(it.key()), v.get<std::int64_t>());
        }
    }
    const Json* paragraphs = r.find("paragraphMedia");
    // A missing key is passed on as a null Json, so ParagraphMedia decides what absence means.
    p.paragraphMedia = ParagraphMedia::fromJson(paragraphs ? *paragraphs : Json());
    // An article that is not an object is ignored and the post loads without one, but a fault
    // inside an article object is left to ArticleDocument to report.
    if (const Json* article = r.find("article"); article && article->is_object())
        p.article = ArticleDocument::fromJson(*article, QStringLiteral("the article of ") + self);
    return p;
}

EditedPostPublishedException::EditedPostPublishedException()
    : PelmoraException(
        QStringLiteral("This post went out while you were editing it, so your changes were not saved over "
                       "it. Press Publish again to post them as a new post."))
{ }

} // namespace pelmora
