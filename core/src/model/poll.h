#pragma once

#include "util/enum_names.h"
#include "util/json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace pelmora {

enum class PollKind { poll, quiz };

template<>
inline constexpr std::array enumNames<PollKind> = {
    EnumName<PollKind> { PollKind::poll, "poll" },
    EnumName<PollKind> { PollKind::quiz, "quiz" },
};

/// A poll or quiz carried by a post; the post's text is the question.
struct PostPoll {
    /// The answers as typed, blank ones included.
    QStringList options {};
    PollKind kind = PollKind::poll;
    /// For a quiz: the position of the correct answer in `options` as typed (not in `cleanOptions`).
    std::optional<std::int64_t> correctIndex {};
    std::optional<QString> explanation {};
    /// Each answer goes with one of the post's photos.
    bool imageOptions = false;

    /// The answers trimmed, the blank ones left out, in order.
    QStringList cleanOptions() const;

    Json toJson() const;
    /// An unknown kind reads as a poll; a mistyped value fails with a sentence naming `what` and the key.
    static PostPoll fromJson(const Json& json, const QString& what = QStringLiteral("a poll"));

    friend bool operator==(const PostPoll&, const PostPoll&) = default;
};

size_t qHash(const PostPoll& poll, size_t seed = 0);

/// How an artwork post is rated; each art site maps it onto its own labels.
enum class ArtworkMaturity { general, mature, adult };

template<>
inline constexpr std::array enumNames<ArtworkMaturity> = {
    EnumName<ArtworkMaturity> { ArtworkMaturity::general, "general" },
    EnumName<ArtworkMaturity> { ArtworkMaturity::mature, "mature" },
    EnumName<ArtworkMaturity> { ArtworkMaturity::adult, "adult" },
};

/// The changes `ArtworkDetails::copyWith` makes.
struct ArtworkDetailsChanges {
    std::optional<ArtworkMaturity> maturity {};
    std::optional<bool> aiGenerated {};
    std::optional<bool> disallowAiTraining {};
};

/// How an artwork post is labelled on art sites.
struct ArtworkDetails {
    ArtworkMaturity maturity = ArtworkMaturity::general;
    bool aiGenerated = false;
    /// The work may not be used to train AI; on unless the person turns it off.
    bool disallowAiTraining = true;

    ArtworkDetails copyWith(const ArtworkDetailsChanges& changes) const;

    Json toJson() const;
    /// An unknown maturity reads as general; a mistyped flag fails with a sentence naming `what` and the key.
    static ArtworkDetails fromJson(const Json& json, const QString& what = QStringLiteral("the artwork details"));

    friend bool operator==(const ArtworkDetails&, const ArtworkDetails&) = default;
};

size_t qHash(const ArtworkDetails& details, size_t seed = 0);

} // namespace pelmora
