#pragma once

#include "model/article_document.h"
#include "model/paragraph_media.h"
#include "model/platform_tier.h"
#include "model/post_option.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

/// A network's categories; they carry no order.
enum class PlatformCategory { art, video };

template<>
inline constexpr std::array enumNames<PlatformCategory> = {
    EnumName<PlatformCategory> { PlatformCategory::art, "art" },
    EnumName<PlatformCategory> { PlatformCategory::video, "video" },
};

/// How a network counts the characters of a text (the counting itself lives with the text engine).
enum class CountingRule { graphemes, utf16, utf8Bytes, weightedX, codePointsWithUrlWeight, codePoints };

template<>
inline constexpr std::array enumNames<CountingRule> = {
    EnumName<CountingRule> { CountingRule::graphemes, "graphemes" },
    EnumName<CountingRule> { CountingRule::utf16, "utf16" },
    EnumName<CountingRule> { CountingRule::utf8Bytes, "utf8Bytes" },
    EnumName<CountingRule> { CountingRule::weightedX, "weightedX" },
    EnumName<CountingRule> { CountingRule::codePointsWithUrlWeight, "codePointsWithUrlWeight" },
    EnumName<CountingRule> { CountingRule::codePoints, "codePoints" },
};

/// A network's text limits and habits.
struct TextRules {
    /// The most characters of a post or thread part, in the units of `countingRule`; none: no limit.
    std::optional<int> limit {};
    CountingRule countingRule = CountingRule::graphemes;
    /// What one link counts for under the rules that weigh links; none means 23.
    std::optional<int> urlWeight {};
    /// The most UTF-16 code units of a title (and the length a derived title is cut to); none: no limit.
    std::optional<int> titleLimit {};
    bool requiresTitle = false;
    bool supportsTitle = false;
    bool supportsThreads = false;
    bool supportsContentWarning = false;
    bool rendersEmphasis = false;
    bool hashtagsInText = false;
    bool hasTagField = false;
    std::optional<int> maxHashtags {};
    bool countsFullMentions = false;
    bool linkInText = false;
    QString notes {};

    static constexpr int defaultUrlWeight = 23;
    int effectiveUrlWeight() const { return urlWeight.value_or(defaultUrlWeight); }

    /// A copy with another limit and notes (an account on a paid plan of the network).
    TextRules copyWith(std::optional<int> newLimit, const QString& newNotes) const;

    friend bool operator==(const TextRules&, const TextRules&) = default;
};

/// A network's media limits. A "photo" is an attachment of kind image or gif.
struct MediaRules {
    int maxImages = 0;
    int maxVideos = 0;
    std::optional<int> maxItems {};
    bool gifAlone = false;
    bool acceptsGif = false;
    bool requiresMedia = false;
    bool mixesImagesAndVideos = false;
    std::optional<std::int64_t> imageMaxBytes {};
    std::optional<std::int64_t> videoMaxBytes {};
    std::optional<int> videoMaxSeconds {};
    QSet<QString> imageTypes {};
    QSet<QString> videoTypes {};
    bool supportsAltText = false;
    bool needsMediaHost = false;
    bool mediaInLaterParts = false;
    QString notes {};
    int maxAudios = 0;
    std::optional<std::int64_t> audioMaxBytes {};
    QSet<QString> audioTypes {};
    bool playsAudioAsUploaded = false;
    bool audioWithVisuals = false;
    bool audioAsVideo = false;
    bool audioAsLink = false;
    bool audioAsVideoWhenFits = false;
    /// The frame rate of a video made from a sound file; none means 30.
    std::optional<int> audioVideoFps {};
    std::optional<std::int64_t> videoMaxFrames {};
    ParagraphMediaStyle paragraphMediaStyle = ParagraphMediaStyle::none;

    static constexpr int defaultAudioVideoFps = 30;
    int effectiveAudioVideoFps() const { return audioVideoFps.value_or(defaultAudioVideoFps); }

    /// A copy with other notes and video limits (an account on a paid plan of the network).
    MediaRules copyWith(const QString& newNotes, std::optional<int> newVideoMaxSeconds,
        std::optional<std::int64_t> newVideoMaxBytes) const;

    friend bool operator==(const MediaRules&, const MediaRules&) = default;
};

/// A network's poll limits.
struct PollRules {
    int minOptions = 2;
    int maxOptions = 4;
    int optionMaxLength = 65;
    bool supportsQuiz = true;
    int quizOptionMaxLength = 80;
    int explanationMaxLength = 500;
    bool imageOptions = false;
    int imageOptionMaxLength = 0;
    std::optional<QString> notes {};

    /// What the poll editor and the checks use when no network of a post has poll rules: 2 to 4
    /// answers of 65 characters, quizzes with 80-character answers and 500-character explanations,
    /// no image polls.
    static PollRules fallback() { return {}; }

    friend bool operator==(const PollRules&, const PollRules&) = default;
};

/// One posting limit of a network, counted over a rolling window.
struct QuotaRule {
    QString id; ///< "network.what", such as "mastodon.posts_per_day"
    std::int64_t limit = 0;
    std::chrono::microseconds window { 0 };
    QString description;
    std::optional<PlatformTier> tier {}; ///< the one tier the rule applies to; none: every tier

    friend bool operator==(const QuotaRule&, const QuotaRule&) = default;
};

using PlatformCategories = EnumSet<PlatformCategory>;

/// The rules `PlatformDescriptor::copyWith` replaces.
struct PlatformDescriptorChanges {
    std::optional<MediaRules> media {};
    std::optional<TextRules> text {};
};

/// The constant description of one network. Adapters own the constants; where the limits depend on
/// the account an adapter derives a copy with `copyWith`.
struct PlatformDescriptor {
    std::optional<ArticleFormat> articleFormat {};
    /// The option that switches a target to article mode; none: a post with an article always goes as one.
    std::optional<QString> articleOptionKey {};
    QString id {};
    QString name {};
    std::optional<QString> shortName {};
    QString iconKey {};
    QString homepage {};
    PlatformTiers tiers {};
    PlatformTier defaultTier = PlatformTier::openApi;
    TextRules text {};
    MediaRules media {};
    QList<QuotaRule> quotaRules {};
    bool personalAccounts = false;
    QString accountHelp {};
    QString costNote {};
    QString docsPath {};
    bool holdsSchedules = false;
    bool hasLinkField = false;
    std::optional<QString> apiFamily {};
    std::optional<PollRules> pollRules {};
    PlatformCategories categories {};
    QList<PostOption> options {};

    bool supportsTier(PlatformTier tier) const { return tiers.contains(tier); }
    /// The options offered for an account of the tier, in order: not internal, and tier listed or none listed.
    QList<PostOption> userOptionsFor(PlatformTier tier) const;
    /// The first option with this key, else the first with it among its aliases; null when none.
    const PostOption* option(const QString& key) const;
    bool isArtPlatform() const { return categories.contains(PlatformCategory::art); }
    bool isVideoPlatform() const { return categories.contains(PlatformCategory::video); }

    /// A copy with other media and text rules, every other field unchanged.
    PlatformDescriptor copyWith(const PlatformDescriptorChanges& changes) const;

    /// "PlatformDescriptor(<id>)".
    QString toString() const;
};

} // namespace pelmora
