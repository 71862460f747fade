/*
 * Reads, writes, hashes and cleans the poll and artwork labels that a post carries. The readers
 * fall back to a default for an unusable kind or maturity, and leave the other values to the
 * checks of JsonObjectReader. The answers are stored exactly as typed, since the index of the
 * correct one counts in that list.
 */
#include "model/poll.h"

#include "model/field_change.h"

#include <QHashFunctions>

namespace pelmora {

namespace {

// These enumerations fall back for anything that is not one of their names, a value of another type included.
template<typename E> E lenientEnum(const JsonObjectReader& r, std::string_view key, E fallback)
{
    const Json* v = r.find(key);
    if (!v || !v->is_string())
        return fallback;
    return enumFromName<E>(std::string_view(v->get_ref<const std::string&>())).value_or(fallback);
}

} // namespace

// Positions shift when blanks go: with the options "A", " ", "B" and a correctIndex of 2, the
// result is "A", "B" and the correct answer sits at 1. Map the index before using it on this list.
QStringList PostPoll::cleanOptions() const
{
    QStringList out;
    for (const auto& option : options) {
        const QString trimmed = option.trimmed();
        if (!trimmed.isEmpty())
            out.push_back(trimmed);
    }
    return out;
}

Json PostPoll::toJson() const
{
    JsonObjectWriter w;
    w.set("options", pelmora::toJson(options)).set("kind", kind);
    if (correctIndex)
        w.set("correctIndex", Json(*correctIndex));
    w.setIf("explanation", explanation);
    w.setIfTrue("imageOptions", imageOptions);
    return w.take();
}

PostPoll PostPoll::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    PostPoll p;
    // Answers must be texts: a stored answer of another type fails the read rather than being altered.
    p.options = r.stringList("options");
    p.kind = lenientEnum(r, "kind", PollKind::poll);
    p.correctIndex = r.optionalInteger("correctIndex");
    p.explanation = r.optionalString("explanation");
    p.imageOptions = r.boolean("imageOptions");
    return p;
}

// An absent correctIndex hashes as 0, the same as the first answer, so has_value goes in beside it
// to keep the two apart. The explanation gets the same treatment for none and empty text.
size_t qHash(const PostPoll& poll, size_t seed)
{
    return qHashMulti(seed, poll.options, static_cast<int>(poll.kind), poll.correctIndex.has_value(),
        poll.correctIndex.value_or(0), poll.explanation.has_value(), poll.explanation.value_or(QString()),
        poll.imageOptions);
}

ArtworkDetails ArtworkDetails::copyWith(const ArtworkDetailsChanges& changes) const
{
    ArtworkDetails out = *this;
    changeField(out.maturity, changes.maturity);
    changeField(out.aiGenerated, changes.aiGenerated);
    changeField(out.disallowAiTraining, changes.disallowAiTraining);
    return out;
}

Json ArtworkDetails::toJson() const
{
    JsonObjectWriter w;
    w.set("maturity", maturity)
        .set("aiGenerated", Json(aiGenerated))
        .set("disallowAiTraining", Json(disallowAiTraining));
    return w.take();
}

ArtworkDetails ArtworkDetails::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    ArtworkDetails d;
    d.maturity = lenientEnum(r, "maturity", ArtworkMaturity::general);
    d.aiGenerated = r.boolean("aiGenerated", false);
    // A record without this key reads as true, like the field's default, so a missing flag keeps
    // the work out of training.
    d.disallowAiTraining = r.boolean("disallowAiTraining", true);
    return d;
}

size_t qHash(const ArtworkDetails& details, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(details.maturity), details.aiGenerated, details.disallowAiTraining);
}

} // namespace pelmora
