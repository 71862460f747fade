/*
 * Builds adjusted copies of a network's rules and finds its options by key or tier. A copy starts
 * from the whole object and then replaces named fields, so a field added later is carried over
 * without a change here.
 */
#include "model/platform_descriptor.h"

#include "model/field_change.h"

namespace pelmora {

TextRules TextRules::copyWith(std::optional<int> newLimit, const QString& newNotes) const
{
    TextRules out = *this;
    out.limit = newLimit;
    out.notes = newNotes;
    return out;
}

// The two limits are assigned as given, so passing none removes that video limit instead of
// keeping the old one.
MediaRules MediaRules::copyWith(
    const QString& newNotes, std::optional<int> newVideoMaxSeconds, std::optional<std::int64_t> newVideoMaxBytes) const
{
    MediaRules out = *this;
    out.notes = newNotes;
    out.videoMaxSeconds = newVideoMaxSeconds;
    out.videoMaxBytes = newVideoMaxBytes;
    return out;
}

QList<PostOption> PlatformDescriptor::userOptionsFor(PlatformTier tier) const
{
    QList<PostOption> out;
    for (const auto& o : options) {
        if (o.isOfferedFor(tier))
            out.append(o);
    }
    return out;
}

const PostOption* PlatformDescriptor::option(const QString& key) const
{
    for (const auto& o : options) {
        if (o.key == key)
            return &o;
    }
    // Aliases wait for a second pass so that an option's own key beats an earlier option listing
    // the same text as an alias.
    for (const auto& o : options) {
        if (o.aliases.contains(key))
            return &o;
    }
    return nullptr;
}

PlatformDescriptor PlatformDescriptor::copyWith(const PlatformDescriptorChanges& changes) const
{
    PlatformDescriptor out = *this;
    changeField(out.media, changes.media);
    changeField(out.text, changes.text);
    return out;
}

QString PlatformDescriptor::toString() const
{
    return QStringLiteral("PlatformDescriptor(") + id + u')';
}

} // namespace pelmora
