#pragma once

// What the hand-off-only networks declare alike: the descriptor's shared fields, the text they copy and the
// issues they add.

#include "adapters/art/artwork_rules.h"
#include "model/platform_descriptor.h"
#include "model/post_variant.h"
#include "model/publish_result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora::handoff_networks {

/// The fields every hand-off-only network shares: the hand-off tier alone, the icon after the id, the
/// guide's path, text counted in UTF-16 code units with mentions and links in the text.
inline PlatformDescriptor handoffNetwork(const char* id, const char* name, const char* homepage)
{
    PlatformDescriptor d;
    d.id = QString::fromLatin1(id);
    d.name = QString::fromUtf8(name);
    d.iconKey = d.id;
    d.homepage = QString::fromLatin1(homepage);
    d.tiers = { PlatformTier::handoff };
    d.defaultTier = PlatformTier::handoff;
    d.personalAccounts = true;
    d.docsPath = QStringLiteral("docs/platforms/") + d.id + QStringLiteral(".md");
    d.text.countingRule = CountingRule::utf16;
    d.text.countsFullMentions = true;
    d.text.linkInText = true;
    return d;
}

inline QSet<QString> types(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

/// The text a hand-off copies; none when it is empty.
inline std::optional<QString> copiedText(const PostVariant& variant)
{
    const QString text = artworkDescription(variant);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

inline ValidationIssue networkIssue(IssueSeverity severity, const char* code, QString message, const char* field)
{
    return ValidationIssue {
        .severity = severity,
        .code = QString::fromLatin1(code),
        .message = std::move(message),
        .field = QString::fromLatin1(field),
    };
}

} // namespace pelmora::handoff_networks
