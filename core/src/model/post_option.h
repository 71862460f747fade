#pragma once

#include "model/platform_tier.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

/// What kind of value an option takes; the composer switches on the index.
enum class PostOptionKind {
    toggle, ///< a boolean
    choice, ///< the value text of one of the choices
    text, ///< a non-empty text
    number, ///< an integer
    mediaSelection, ///< a non-empty list of media ids
};

/// Whether a value may also be saved as the account's default.
enum class PostOptionScope { post, postOrAccount };

/// Where the composer shows an option; internal ones are set by the system only.
enum class PostOptionSurface { main, more, internal };

template<>
inline constexpr std::array enumNames<PostOptionKind> = {
    EnumName<PostOptionKind> { PostOptionKind::toggle, "toggle" },
    EnumName<PostOptionKind> { PostOptionKind::choice, "choice" },
    EnumName<PostOptionKind> { PostOptionKind::text, "text" },
    EnumName<PostOptionKind> { PostOptionKind::number, "number" },
    EnumName<PostOptionKind> { PostOptionKind::mediaSelection, "mediaSelection" },
};
template<>
inline constexpr std::array enumNames<PostOptionScope> = {
    EnumName<PostOptionScope> { PostOptionScope::post, "post" },
    EnumName<PostOptionScope> { PostOptionScope::postOrAccount, "postOrAccount" },
};
template<>
inline constexpr std::array enumNames<PostOptionSurface> = {
    EnumName<PostOptionSurface> { PostOptionSurface::main, "main" },
    EnumName<PostOptionSurface> { PostOptionSurface::more, "more" },
    EnumName<PostOptionSurface> { PostOptionSurface::internal, "internal" },
};

/// One allowed value of a choice option.
struct PostOptionChoice {
    QString value; ///< what is stored
    QString label; ///< what is shown

    friend bool operator==(const PostOptionChoice&, const PostOptionChoice&) = default;
};

/// A network's own setting of a post (who may reply, a content label, a subreddit, ...), described once
/// in the network's descriptor. Values live in a target's options map under `key`.
struct PostOption {
    QString key {};
    QString label {};
    PostOptionKind kind = PostOptionKind::toggle;
    std::optional<QString> help {};
    std::optional<QString> placeholder {};
    QList<PostOptionChoice> choices {};
    std::optional<Json> defaultValue {};
    std::optional<QString> unsetLabel {};
    PostOptionScope scope = PostOptionScope::post;
    PostOptionSurface surface = PostOptionSurface::main;
    PlatformTiers tiers {}; ///< empty: every tier
    std::optional<QString> note {};
    QStringList aliases {}; ///< older keys the value may still be stored under
    std::optional<QString> apiField {};

    /// Turns whatever is stored into a value of this option's kind, or none when it cannot be read as one.
    std::optional<Json> coerce(const Json& stored) const;
    /// The stored value under `key` (also a stored null), else under the first alias the map has; none
    /// (a null pointer) otherwise. The pointer points into `options`.
    const Json* valueIn(const Json& options) const;
    /// The label of the first choice with this value; the value itself when none matches or it has no label.
    QString labelOf(const QString& value) const;
    /// Whether the option is offered for an account of this tier (not internal, tier listed or none listed).
    bool isOfferedFor(PlatformTier tier) const;

    /// "PostOption(<key>)".
    QString toString() const;
};

/// Moves values stored under legacy keys to the current keys: per option in order and per alias in
/// order, the alias entry is removed and its value goes under the option's key unless that key is
/// already there (then the legacy value is dropped). Gives the very same map when no alias occurs.
std::shared_ptr<const Json> canonicalOptionKeys(const QList<PostOption>& options, std::shared_ptr<const Json> map);
/// The same on a plain value; gives a copy of `map` when no alias occurs.
Json canonicalOptionKeys(const QList<PostOption>& options, const Json& map);

} // namespace pelmora
