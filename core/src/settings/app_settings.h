#pragma once

#include "model/photo_fit.h"
#include "model/poll.h"
#include "model/post.h"
#include "model/post_placement.h"
#include "publish/publish_options.h"
#include "settings/caption_font.h"
#include "settings/setting_enums.h"
#include "storage/ordered_map.h"
#include "text/resolver_options.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelmora {

/// A map of texts in the order the document gave them.
using SettingsTextMap = OrderedMap<QString>;
/// Account id → remembered placement; only story placements are kept ("feed" is every other account's).
using PlacementMap = OrderedMap<PostPlacement>;
/// A colour as 32-bit ARGB.
using ArgbColour = std::uint32_t;

// The settings, one row per field in the order of the stored document:
//   X(type, name, default, reading rule, written when, synced, changeable)
// - reading rule: how fromJson takes the value (the rules are in app_settings.cpp);
// - written when: always, notNone, notEmpty, notDefault (differs from the default), trueOnly;
// - synced: synced for the keys that travel between devices, local for the others;
// - changeable: fixed for the one field copyWith does not take.
// Reading, writing, copyWith, the key lookups and the synced set are all expanded from this table.
// clang-format off
#define PELMORA_APP_SETTINGS_FIELDS(X) \
    X(ThemeMode, themeMode, ThemeMode::system, EnumRule, always, synced, changeable) \
    X(AccentChoice, accent, AccentChoice::pelmora, EnumRule, always, synced, changeable) \
    X(OverflowStrategy, overflow, OverflowStrategy::threadOrError, EnumRule, always, synced, changeable) \
    X(bool, threadNumbering, true, BoolRule, always, synced, changeable) \
    X(bool, appendHashtags, true, BoolRule, always, synced, changeable) \
    X(bool, appendLink, true, BoolRule, always, synced, changeable) \
    X(bool, fallbackToHandoff, true, BoolRule, always, synced, changeable) \
    X(bool, confirmBeforePosting, false, BoolRule, always, synced, changeable) \
    X(Visibility, defaultVisibility, Visibility::public_, EnumRule, always, synced, changeable) \
    X(bool, startAtLogin, false, BoolRule, always, local, changeable) \
    X(bool, minimizeToTray, true, BoolRule, always, local, changeable) \
    X(bool, notifyOnPublish, true, BoolRule, always, synced, changeable) \
    X(std::optional<QString>, mediaHostId, std::nullopt, TextRule, notNone, local, changeable) \
    X(SettingsTextMap, mediaHostConfig, {}, TextMapRule, always, local, changeable) \
    X(std::optional<QString>, fallbackMediaHostId, std::nullopt, TextRule, notNone, local, changeable) \
    X(SettingsTextMap, fallbackMediaHostConfig, {}, TextMapRule, always, local, changeable) \
    X(QStringList, defaultTargetIds, {}, TextListRule, always, synced, changeable) \
    X(bool, onboarded, false, BoolRule, always, local, fixed) \
    X(bool, compactPreviews, false, BoolRule, always, synced, changeable) \
    X(bool, textCards, true, BoolRule, always, synced, changeable) \
    X(TextCardTheme, textCardTheme, TextCardTheme::dark, EnumRule, always, synced, changeable) \
    X(TextCardFont, textCardFont, TextCardFont::original, EnumRule, always, synced, changeable) \
    X(QStringList, textCardPlainPlatforms, {}, TextListRule, always, synced, changeable) \
    X(bool, delegateSchedules, true, BoolRule, always, synced, changeable) \
    X(bool, browserExtension, true, BoolRule, always, local, changeable) \
    X(bool, browserQuickPost, true, BoolRule, always, synced, changeable) \
    X(bool, browserOpenInFirst, true, BoolRule, always, synced, changeable) \
    X(PhotoFitMode, photoFit, PhotoFitMode::pad, EnumRule, always, synced, changeable) \
    X(QStringList, fillFramePlatforms, (QStringList{QStringLiteral("tiktok"), QStringLiteral("instagram")}), \
      TextListRule, always, synced, changeable) \
    X(QStringList, captionPhotoPlatforms, {}, TextListRule, always, synced, changeable) \
    X(bool, captionOnStory, true, BoolRule, always, synced, changeable) \
    X(QStringList, movedAccountIds, {}, TextListRule, notEmpty, local, changeable) \
    X(std::optional<DateTime>, movedAt, std::nullopt, LocalTimeRule, notNone, local, changeable) \
    X(std::optional<QString>, syncProviderId, std::nullopt, TextRule, notNone, local, changeable) \
    X(SettingsTextMap, syncConfig, {}, TextMapRule, notEmpty, local, changeable) \
    X(double, uiZoom, 1.0, ZoomRule, notDefault, local, changeable) \
    X(PublishedPostRetention, publishedPostRetention, PublishedPostRetention::discardOnCompletion, EnumRule, always, \
      synced, changeable) \
    X(TimestampDisplay, timestampDisplay, TimestampDisplay::relative, EnumRule, always, synced, changeable) \
    X(ClockFormat, clockFormat, ClockFormat::system, EnumRule, always, synced, changeable) \
    X(bool, discordMentionEveryone, false, BoolRule, always, synced, changeable) \
    X(QStringList, textCardHandleHiddenPlatforms, {}, TextListRule, always, synced, changeable) \
    X(TextCardAlignment, textCardAlignment, TextCardAlignment::left, EnumRule, always, synced, changeable) \
    X(Json, captionStyle, Json::object(), ObjectRule, notEmpty, synced, changeable) \
    X(CornerStyle, cornerStyle, CornerStyle::rounded, EnumRule, always, synced, changeable) \
    X(NavigationChromeStyle, navigationChrome, NavigationChromeStyle::brand, EnumRule, always, synced, changeable) \
    X(std::optional<std::int64_t>, customAccentColor, std::nullopt, IntegerRule, notNone, synced, changeable) \
    X(InterfaceDensity, interfaceDensity, InterfaceDensity::comfortable, EnumRule, always, synced, changeable) \
    X(bool, seamlessSurfaces, false, TrueOnlyRule, always, synced, changeable) \
    X(double, mobileTextScale, 1.0, TextScaleRule, notDefault, local, changeable) \
    X(QStringList, collapsedSettingsSections, {}, TextListRule, notEmpty, local, changeable) \
    X(bool, targetPickerFolded, false, BoolRule, trueOnly, local, changeable) \
    X(bool, automaticHandoffPosting, false, BoolRule, always, local, changeable) \
    X(QStringList, automaticHandoffExcludedPlatforms, \
      (QStringList{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("snapchat")}), TextListRule, \
      always, local, changeable) \
    X(bool, advanceHandoffOnReturn, true, BoolRule, always, synced, changeable) \
    X(ArtworkMaturity, artworkMaturity, ArtworkMaturity::general, EnumRule, always, synced, changeable) \
    X(bool, artworkDisallowAiTraining, true, BoolRule, always, synced, changeable) \
    X(bool, shrinkOversizedVideos, false, BoolRule, always, synced, changeable) \
    X(std::optional<QString>, backgroundImagePath, std::nullopt, TextRule, notNone, local, changeable) \
    X(double, backgroundBlur, 0.0, BackgroundBlurRule, notDefault, local, changeable) \
    X(double, backgroundDim, 0.4, BackgroundDimRule, notDefault, local, changeable) \
    X(UpdateCheckMode, updateCheck, UpdateCheckMode::ask, EnumRule, always, local, changeable) \
    X(std::optional<DateTime>, updateCheckedAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(Json, updateLatestRelease, Json::object(), ObjectRule, notEmpty, local, changeable) \
    X(std::optional<QString>, updateDismissedVersion, std::nullopt, TextRule, notNone, local, changeable) \
    X(FontDownloadMode, fontDownloads, FontDownloadMode::ask, EnumRule, always, local, changeable) \
    X(QStringList, emojiRecents, {}, TextsOnlyRule, notEmpty, local, changeable) \
    X(int, emojiSkinTone, 0, SkinToneRule, notDefault, local, changeable) \
    X(QStringList, characterFavourites, {}, NonEmptyTextsOnlyRule, notEmpty, synced, changeable) \
    X(std::optional<DateTime>, notificationPromptAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(std::optional<DateTime>, notificationOsAskedAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(std::optional<DateTime>, notificationHintShownAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(std::optional<DateTime>, notificationBannerClosedAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(std::optional<DateTime>, syncOfferAnsweredAt, std::nullopt, UtcTimeRule, notNone, local, changeable) \
    X(bool, textCardEveryNetwork, false, BoolRule, always, synced, changeable) \
    X(double, navigationChromeOpacity, 0.0, ChromeOpacityRule, notDefault, synced, changeable) \
    X(double, navigationChromeBlur, 0.0, ChromeBlurRule, notDefault, synced, changeable) \
    X(std::optional<ArgbColour>, navigationChromeColor, std::nullopt, ColourRule, notNone, synced, changeable) \
    X(std::optional<ArgbColour>, navigationChromeTint, std::nullopt, ColourRule, notNone, synced, changeable) \
    X(QString, audioTextTemplate, QStringLiteral("{artist} \u2013 {title} ({album}, {year})"), TextRule, always, \
      synced, changeable) \
    X(Json, textCardCustomFont, Json::object(), ObjectRule, notEmpty, synced, changeable) \
    X(Json, textCardDesign, Json::object(), ObjectRule, notEmpty, synced, changeable) \
    X(Json, audioCardDesign, Json::object(), ObjectRule, notEmpty, synced, changeable) \
    X(QList<Json>, cardPresets, {}, PresetsRule, notEmpty, synced, changeable) \
    X(TextCardShape, textCardShape, TextCardShape::automatic, EnumRule, always, synced, changeable) \
    X(TextCardLayout, textCardLayout, TextCardLayout::full, EnumRule, always, synced, changeable) \
    X(QStringList, publishingOrder, {}, TextsOnlyRule, always, synced, changeable) \
    X(PlacementMap, defaultPlacements, {}, PlacementRule, notEmpty, synced, changeable) \
    X(ThreadMediaLayout, threadMediaLayout, ThreadMediaLayout::perPart, EnumRule, always, synced, changeable)
// clang-format on

/// How fromJson treats a value whose JSON type its key's rule does not take (a text where a bool
/// belongs, a number inside a list of texts). Unknown enumeration names, numbers out of range and the
/// other values the rules themselves settle are read the same in both modes.
enum class SettingsReading {
    /// The value counts as absent: "settings.json" is written only by toJson, so such a value comes
    /// from a damaged or hand-made document, and the person keeps a working application.
    lenient,
    /// The value fails the record with JsonReadException naming the key: for foreign settings that
    /// must be taken whole or not at all (an import).
    strict,
};

namespace detail {
// The changes slot of a field: an optional of the field's own type, an optional field's own optional.
template<typename T> struct SettingsChangeSlot {
    using type = std::optional<T>;
};
template<typename T> struct SettingsChangeSlot<std::optional<T>> {
    using type = std::optional<T>;
};
} // namespace detail

/// The changes `AppSettings::copyWith` makes: one slot per field except "onboarded", none leaving the
/// field as it is, and six clear flags that win over a value given for the same fields. copyWith
/// applies no clamps: callers pass values already in range (the validators below).
struct AppSettingsChanges {
#define PELMORA_SETTINGS_CHANGE_changeable(T, n) typename detail::SettingsChangeSlot<T>::type n {};
#define PELMORA_SETTINGS_CHANGE_fixed(T, n)
#define PELMORA_SETTINGS_CHANGE(T, n, d, rule, written, sync, change) PELMORA_SETTINGS_CHANGE_##change(T, n)
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_CHANGE)
#undef PELMORA_SETTINGS_CHANGE
#undef PELMORA_SETTINGS_CHANGE_fixed
#undef PELMORA_SETTINGS_CHANGE_changeable

    /// "mediaHostId" none and "mediaHostConfig" {}.
    bool clearMediaHost = false;
    /// "fallbackMediaHostId" none and "fallbackMediaHostConfig" {}.
    bool clearFallbackMediaHost = false;
    /// "movedAccountIds" [] and "movedAt" none.
    bool clearMoved = false;
    /// "syncProviderId" none and "syncConfig" {}.
    bool clearSync = false;
    bool clearBackgroundImage = false;
    bool clearNavigationChromeTint = false;
};

/// Every application setting and a few remembered facts, as one immutable value read from and written
/// to "settings.json". Each field is named like its key; every change makes a new record with copyWith.
struct AppSettings {
#define PELMORA_SETTINGS_FIELD(T, n, d, rule, written, sync, change) T n = d;
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_FIELD)
#undef PELMORA_SETTINGS_FIELD

    /// Reads a settings document. Every key is optional; anything but an object reads as {} (every
    /// default). How a value of the wrong JSON type is taken depends on the mode.
    static AppSettings fromJson(const Json& json, SettingsReading mode = SettingsReading::lenient);
    /// The document: the keys in field order, each only under its written condition, so that reading it
    /// back gives every left-out field through its default. Times in UTC with "Z", except "movedAt",
    /// which keeps the local wall-clock time it holds, without an offset.
    Json toJson() const;

    AppSettings copyWith(const AppSettingsChanges& changes) const;

    /// A copy with one key read from a JSON value by that key's rule, as fromJson would read it (null
    /// gives the key's default); none for a key the record lacks. Strict reading throws
    /// JsonReadException naming the key for a value of the wrong JSON type.
    std::optional<AppSettings> withJsonValue(
        std::string_view key, const Json& value, SettingsReading mode = SettingsReading::strict) const;

    /// The JSON value a field writes (whether or not toJson leaves it out); none for a key the record
    /// lacks.
    std::optional<Json> jsonValue(std::string_view key) const;

    // Derived values.
    /// The publishing engine's options: the hand-off fallback of "fallbackToHandoff", 3 attempts, a
    /// 120 s retry base and renewal waits of 2 s and 6 s.
    PublishOptions publishOptions() const;
    ResolverOptions resolverOptions() const;
    /// The first photo or video of the network's copy gets the caption written onto it.
    bool captionOnPhoto(const QString& networkId) const
    {
        return captionPhotoPlatforms.contains(networkId);
    }
    /// The network's photos are fitted to fill the frame it shows them in.
    bool fillsFrame(const QString& networkId) const
    {
        return fillFramePlatforms.contains(networkId);
    }
    bool textCardShowsHandle(const QString& networkId) const
    {
        return !textCardHandleHiddenPlatforms.contains(networkId);
    }
    /// The network's cards carry the brand signature.
    bool textCardBranded(const QString& networkId) const
    {
        return !textCardPlainPlatforms.contains(networkId);
    }
    /// The custom card font, when "textCardCustomFont" holds a usable one.
    std::optional<CaptionFont> textCardCustomFontChoice() const
    {
        return CaptionFont::tryParse(textCardCustomFont);
    }
    /// Whether the paired browser extension posts this network's hand-offs by itself.
    bool postsHandoffAutomatically(const QString& networkId) const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

/// Whether a key travels to other devices.
enum class SettingSync { local, synced };

/// One key of the record and whether it is synced.
struct SettingKeyInfo {
    std::string_view key;
    SettingSync sync;
};

/// Every key of the record, in field order (88).
#define PELMORA_SETTINGS_KEY_INFO(T, n, d, rule, written, s, change) SettingKeyInfo { #n, SettingSync::s },
inline constexpr std::array appSettingKeys = { PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_KEY_INFO) };
#undef PELMORA_SETTINGS_KEY_INFO

/// The 30 networks whose hand-off the browser extension can post by itself, in their order.
std::span<const std::string_view> automaticHandoffNetworkIds();

// Validators, public because the settings screens clamp their sliders with them. Each takes any JSON
// value: a finite number is clamped to its range, anything else gives the fallback.
/// 0.85 to 1.5, else 1.0.
double validTextScale(const Json& value);
/// 0.0 to 1.0, else 0.4.
double validBackgroundDim(const Json& value);
/// 0.0 to 40.0, else 0.0.
double validBackgroundBlur(const Json& value);
/// 0.0 to 24.0, else 0.0.
double validNavigationChromeBlur(const Json& value);
/// 0.0 to 1.0, else 0.0.
double validNavigationChromeOpacity(const Json& value);
/// The interface zoom: 0.5 to 3.0 (the smallest and the largest zoom step), else 1.0.
double validZoom(const Json& value);
/// The remembered story placements of an object: entries whose value is "story" or "feedAndStory", in
/// their order; "feed", other names and anything but an object give nothing.
PlacementMap validDefaultPlacements(const Json& value);

} // namespace pelmora
