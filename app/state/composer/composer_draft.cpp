/*
 * Keeps the post being written in storage and brings it back at the next start. Construction
 * begins a restore, and state changes are ignored until it has finished. After that, a change
 * becomes the pending state and is written once the quiet time passes without another; a blank
 * composer, keep, flush, close and destruction write without waiting. The coroutines hold shared
 * pointers to what they need, so a write can finish after the keeper is gone, and Completion
 * objects let callers wait for the work.
 */
#include "state/composer/composer_draft.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "state/composer/composer_notifier.h"

#include <vector>

namespace pelmora {

namespace {

Json draftFlags(const NetworkFlags& flags)
{
    Json out = Json::object();
    for (const auto& [id, on] : flags)
        out[toStd(id)] = on;
    return out;
}

// A missing or non-object value gives no flags. An entry that is not a boolean is kept as false
// rather than skipped.
NetworkFlags draftFlagsOf(const Json& object, const char* key)
{
    NetworkFlags out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return out;
    for (const auto& [k, v] : it->items())
        out.insert(toQString(k), v.is_boolean() && v.get<bool>());
    return out;
}

template<typename E> std::optional<E> draftEnumOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return enumFromName<E>(it->get<std::string>());
}

std::optional<Json> draftObjectOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

// Nothing but a JSON true counts; a 1 or the string "true" reads as false.
bool draftTrue(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The arguments are taken by value because the keeper may be destroyed while the write is
// suspended. A failure is printed and noted in "failed", which lets startWrite try the same
// document again.
QCoro::Task<void> writeComposerDraft(
    std::shared_ptr<AppStorage> storage, Json document, std::shared_ptr<Completion> done, std::shared_ptr<bool> failed)
{
    try {
        auto writing = storage->writeJson(ComposerDraftKeeper::document, std::move(document));
        co_await std::move(writing);
    } catch (const std::exception& e) {
        *failed = true;
        debugPrint(QStringLiteral("Could not keep the post being written: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        *failed = true;
        debugPrint(QStringLiteral("Could not keep the post being written: unknown error"));
    }
    // Reached after a failure too; otherwise those waiting for this write would never go on.
    done->complete();
}

// Each change and each flush raises the counter, so an outdated wait does nothing: if changes 4
// and 5 follow closely, the wait for 4 wakes, finds 5 and leaves the writing to the later one.
QCoro::Task<void> flushComposerDraftLater(QPointer<ComposerDraftKeeper> keeper, Delay delay, std::uint64_t timer,
    const std::uint64_t* current, std::shared_ptr<Completion> waited)
{
    auto waiting = delay(ComposerDraftKeeper::quietTime);
    co_await std::move(waiting);
    waited->complete();
    // "current" points at a member of the keeper, so the keeper must be checked before it is read.
    if (keeper && *current == timer) {
        auto flushing = keeper->flush();
        Q_UNUSED(flushing);
    }
}

// Takes the shared pointer by value so that the completion lives as long as the wait, even if its
// owner goes away.
QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion> completion)
{
    auto waiting = completion->wait();
    co_await std::move(waiting);
}

QCoro::Task<void> awaitEach(std::vector<std::shared_ptr<Completion>> completions)
{
    for (const auto& completion : completions) {
        auto waiting = completion->wait();
        co_await std::move(waiting);
    }
}

} // namespace

// A post opened for editing, a poll or an article counts as something to keep, even when isEmpty()
// holds.
bool isComposerBlank(const ComposerState& state)
{
    return state.isEmpty() && !state.poll && !state.editingPostId && !state.article;
}

Json composerDraftToJson(const ComposerState& state, const DateTime& now)
{
    Json out = Json::object();
    out["v"] = 1;
    // Most of the content travels as an ordinary draft post, under the id "composer" when no
    // existing post is being edited. The keys beside it hold what composerDraftFromJson reads
    // separately.
    out["post"]
        = state.toPost(state.editingPostId.value_or(QStringLiteral("composer")), now, PostStatus::draft).toJson();
    if (state.editingPostId)
        out["editingPostId"] = *state.editingPostId;
    if (state.textCardTheme)
        out["textCardTheme"] = enumName(*state.textCardTheme);
    if (state.textCardFont)
        out["textCardFont"] = enumName(*state.textCardFont);
    if (!state.textCardBranded.isEmpty())
        out["textCardBranded"] = draftFlags(state.textCardBranded);
    if (!state.captionOnPhoto.isEmpty())
        out["captionOnPhoto"] = draftFlags(state.captionOnPhoto);
    if (state.differentiate)
        out["differentiate"] = true;
    if (!state.additionalParts.isEmpty())
        out["additionalParts"] = toJson(state.additionalParts);
    if (!state.mediaParts.isEmpty()) {
        Json parts = Json::object();
        for (const auto& [id, part] : state.mediaParts)
            parts[toStd(id)] = part;
        out["mediaParts"] = parts;
    }
    if (state.textCardAlignment)
        out["textCardAlignment"] = enumName(*state.textCardAlignment);
    if (!state.textCardHandle.isEmpty())
        out["textCardHandle"] = draftFlags(state.textCardHandle);
    if (state.captionStyle)
        out["captionStyle"] = *state.captionStyle;
    if (state.textCardBackground)
        out["textCardBackground"] = *state.textCardBackground;
    // Tests whether a choice was made, not its value: an explicit false is written and so stays
    // distinct from no choice.
    if (state.textCardEveryNetwork)
        out["textCardEveryNetwork"] = *state.textCardEveryNetwork;
    if (!state.textCardWithText.isEmpty())
        out["textCardWithText"] = draftFlags(state.textCardWithText);
    if (state.textCardCustomFont)
        out["textCardCustomFont"] = *state.textCardCustomFont;
    if (state.textCardDesign)
        out["textCardDesign"] = *state.textCardDesign;
    if (state.audioCardDesign)
        out["audioCardDesign"] = *state.audioCardDesign;
    if (!(state.textCardStyle == TextCardStyle {}))
        out["textCardStyle"] = state.textCardStyle.toJson();
    if (state.textCardDesignBeforeEdits)
        out["textCardDesignBeforeEdits"] = *state.textCardDesignBeforeEdits;
    if (state.automaticTargets)
        out["automaticTargets"] = true;
    if (!state.targetChoices.isEmpty()) {
        Json choices = Json::object();
        for (const auto& [id, choice] : state.targetChoices)
            choices[toStd(id)] = enumName(choice);
        out["targetChoices"] = choices;
    }
    return out;
}

std::optional<ComposerState> composerDraftFromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto v = object.find("v");
    // Version 2 and above is refused. A document with no version, or one that is not an integer,
    // is still read.
    if (v != object.end() && v->is_number_integer() && v->get<std::int64_t>() >= 2)
        return std::nullopt;
    const auto postJson = object.find("post");
    if (postJson == object.end() || !postJson->is_object())
        return std::nullopt;
    const Post post = Post::fromJson(*postJson);

    ComposerState s;
    s.text = post.text;
    s.title = post.title;
    s.link = post.link;
    s.media = post.media;
    s.contentWarning = post.contentWarning;
    s.sensitive = post.sensitive;
    s.visibility = post.visibility;
    s.tags = post.tags;
    // Targets become the selection in their stored order, with a repeated account listed once.
    // Empty overrides are not carried into the map.
    for (const auto& target : post.targets) {
        if (!s.selected.contains(target.accountId))
            s.selected.append(target.accountId);
        if (!target.overrides->isEmpty())
            s.overrides.insert(target.accountId, target.overrides);
    }
    s.scheduledAt = post.scheduledAt;
    s.poll = post.poll;
    s.artwork = post.artwork;
    s.audioQuality = post.audioQuality;
    s.audioDetails = post.audioDetails;
    s.paragraphMedia = post.paragraphMedia;
    s.article = post.article;

    const auto editing = object.find("editingPostId");
    if (editing != object.end() && editing->is_string())
        s.editingPostId = toQString(editing->get<std::string>());
    s.textCardTheme = draftEnumOf<TextCardTheme>(object, "textCardTheme");
    s.textCardFont = draftEnumOf<TextCardFont>(object, "textCardFont");
    s.textCardBranded = draftFlagsOf(object, "textCardBranded");
    s.captionOnPhoto = draftFlagsOf(object, "captionOnPhoto");
    s.differentiate = draftTrue(object, "differentiate");
    // An array here wins over the post's own parts, even when empty; entries that are not strings
    // are skipped, so ["a", 3, "b"] gives a and b. Without an array the post's parts are used.
    const auto parts = object.find("additionalParts");
    if (parts != object.end() && parts->is_array()) {
        for (const auto& p : *parts) {
            if (p.is_string())
                s.additionalParts.append(toQString(p.get<std::string>()));
        }
    } else {
        s.additionalParts = post.additionalParts;
    }
    // Follows the same rule as the parts above: an object here replaces the post's map, and values
    // that are not integers are skipped.
    const auto mediaParts = object.find("mediaParts");
    if (mediaParts != object.end() && mediaParts->is_object()) {
        for (const auto& [k, value] : mediaParts->items()) {
            if (value.is_number_integer())
                s.mediaParts.insert(toQString(k), value.get<std::int64_t>());
        }
    } else {
        s.mediaParts = post.mediaParts;
    }
    s.textCardAlignment = draftEnumOf<TextCardAlignment>(object, "textCardAlignment");
    s.textCardHandle = draftFlagsOf(object, "textCardHandle");
    s.captionStyle = draftObjectOf(object, "captionStyle");
    s.textCardBackground = draftObjectOf(object, "textCardBackground");
    const auto everyNetwork = object.find("textCardEveryNetwork");
    if (everyNetwork != object.end() && everyNetwork->is_boolean())
        s.textCardEveryNetwork = everyNetwork->get<bool>();
    s.textCardWithText = draftFlagsOf(object, "textCardWithText");
    s.textCardCustomFont = draftObjectOf(object, "textCardCustomFont");
    s.textCardDesign = draftObjectOf(object, "textCardDesign");
    s.audioCardDesign = draftObjectOf(object, "audioCardDesign");
    const auto style = object.find("textCardStyle");
    if (style != object.end())
        s.textCardStyle = TextCardStyle::fromJson(*style);
    s.textCardDesignBeforeEdits = draftObjectOf(object, "textCardDesignBeforeEdits");
    s.automaticTargets = draftTrue(object, "automaticTargets");
    const auto choices = object.find("targetChoices");
    if (choices != object.end() && choices->is_object()) {
        for (const auto& [k, value] : choices->items()) {
            if (!value.is_string())
                continue;
            // A name that matches no choice is skipped, leaving that account without one, and the
            // rest of the draft still loads.
            if (const auto choice = enumFromName<TargetChoice>(value.get<std::string>()))
                s.targetChoices.insert(toQString(k), *choice);
        }
    }
    return s;
}

QCoro::Task<void> restoreComposerDraft(QPointer<ComposerDraftKeeper> keeper)
{
    if (!keeper)
        co_return;
    // Copied before the first suspension, since the keeper may be gone when the read returns.
    auto storage = keeper->m_storage;
    auto restored = keeper->m_restored;
    try {
        auto reading = storage->readJson(ComposerDraftKeeper::document);
        const auto document = co_await std::move(reading);
        // Checked again after the wait: the keeper may have been destroyed or closed in the
        // meantime.
        if (keeper && !keeper->m_closed && document) {
            const auto state = composerDraftFromJson(*document);
            // Words entered while the file was being read win: the draft is put into a composer
            // that is still blank and nowhere else.
            if (state && keeper->m_composer && isComposerBlank(keeper->m_composer->state()))
                keeper->m_composer->restore(*state);
        }
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("Could not restore the post being written: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        debugPrint(QStringLiteral("Could not restore the post being written: unknown error"));
    }
    // Set after the restore, so that the state change it causes is not taken for a new edit. It is
    // set after a failed read as well, or nothing would be saved from then on.
    if (keeper)
        keeper->m_ready = true;
    restored->complete();
}

ComposerDraftKeeper::ComposerDraftKeeper(
    std::shared_ptr<AppStorage> storage, ComposerNotifier* composer, Delay delay, Clock clock, QObject* parent)
    : QObject(parent)
    , m_storage(std::move(storage))
    , m_composer(composer)
    , m_delay(std::move(delay))
    , m_clock(std::move(clock))
    , m_lastWrite(std::make_shared<Completion>())
    , m_restored(std::make_shared<Completion>())
{
    // No write has started yet, so waiting for the last one must return at once.
    m_lastWrite->complete();
    if (composer) {
        connect(composer, &ComposerNotifier::stateChanged, this, [this] {
            if (m_composer)
                changed(m_composer->statePtr());
        });
    }
    // Comes last because the coroutine starts running within this call and uses members set up
    // above.
    auto restoring = restoreComposerDraft(QPointer<ComposerDraftKeeper>(this));
    Q_UNUSED(restoring);
}

// Starts a write for a change still in its quiet time; the write holds its own share of the
// storage and does not need the keeper.
ComposerDraftKeeper::~ComposerDraftKeeper()
{
    flushNow();
}

QCoro::Task<void> ComposerDraftKeeper::restored()
{
    return awaitCompletion(m_restored);
}

void ComposerDraftKeeper::changed(const ComposerStatePtr& state)
{
    // Changes that arrive before the restore ends are dropped, not queued.
    if (m_closed || !m_ready || !state)
        return;
    m_pending = state;
    const auto timer = ++m_timer;
    // Emptying the composer skips the quiet time, so the old draft does not linger in storage and
    // come back later.
    if (isComposerBlank(*state)) {
        flushNow();
        return;
    }
    m_lastWait = std::make_shared<Completion>();
    auto waiting = flushComposerDraftLater(QPointer<ComposerDraftKeeper>(this), m_delay, timer, &m_timer, m_lastWait);
    Q_UNUSED(waiting);
}

// Writes the given state without waiting for the quiet time. When closed or not yet ready it
// writes nothing, but still waits for the last write.
QCoro::Task<void> ComposerDraftKeeper::keep(ComposerStatePtr state)
{
    if (!m_closed && m_ready && state) {
        m_pending = std::move(state);
        flushNow();
    }
    return awaitCompletion(m_lastWrite);
}

QCoro::Task<void> ComposerDraftKeeper::flush()
{
    flushNow();
    return awaitCompletion(m_lastWrite);
}

QCoro::Task<void> ComposerDraftKeeper::close()
{
    // Flushing comes first so that the pending change is written; once m_closed is set, changed
    // and keep take no new state and a restore still reading leaves the composer alone.
    flushNow();
    m_closed = true;
    // Nothing starts after this, so these ends are the last; they outlive the keeper.
    std::vector<std::shared_ptr<Completion>> ends { m_restored, m_lastWrite };
    if (m_lastWait)
        ends.push_back(m_lastWait);
    return awaitEach(std::move(ends));
}

void ComposerDraftKeeper::flushNow()
{
    // Raised even when nothing is pending, which makes any wait still running outdated.
    ++m_timer;
    if (!m_pending)
        return;
    auto state = std::move(m_pending);
    m_pending.reset();
    startWrite(state);
}

void ComposerDraftKeeper::startWrite(const ComposerStatePtr& state)
{
    // A blank composer is stored as an empty object. composerDraftFromJson finds no "post" in it
    // and gives none, so nothing is restored from it.
    Json document = isComposerBlank(*state) ? Json::object() : composerDraftToJson(*state, m_clock());
    // The same document is not written twice in a row unless the last attempt is known to have
    // failed. m_lastFailed is set together with m_lastDocument, so it can be read once the latter
    // exists.
    if (m_lastDocument && *m_lastDocument == document && !*m_lastFailed)
        return;
    auto done = std::make_shared<Completion>();
    auto failed = std::make_shared<bool>(false);
    // Recorded before the write starts, because the coroutine runs at once up to its first
    // suspension and may already fail there.
    m_lastWrite = done;
    m_lastDocument = document;
    m_lastFailed = failed;
    auto writing = writeComposerDraft(m_storage, std::move(document), done, failed);
    Q_UNUSED(writing);
}

} // namespace pelmora

#include "moc_composer_draft.cpp"
