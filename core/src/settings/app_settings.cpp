/*
 * Converts the settings record to JSON and back, and derives edited copies and option sets from
 * it. The rows of PELMORA_APP_SETTINGS_FIELDS are expanded with a different macro for reading,
 * writing, single-key access and copying. Each row names a rule struct, whose read and write
 * convert the value, and a condition struct, whose test decides whether toJson writes it. Reading
 * wraps a key in a Field, which carries the value, the mode and the reader that reports type
 * failures. The number and placement rules delegate to the public validators further down, so
 * documents and outside callers get the same ranges.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

// The reading rules and written conditions the field table names. A named namespace rather than an
// anonymous one: the unity build puts several files into one translation unit.
namespace settings_rules {

/// One key being read: its value (null when absent), the document for messages, and the mode.
struct Field {
    // Borrowed from the document or from the caller's value, as is the reader below, so a Field
    // must not outlive the call that built it.
    const Json* value;
    std::string_view key;
    const JsonObjectReader& document;
    SettingsReading mode;

    /// Absent or null: the rule's default applies.
    bool missing() const { return value == nullptr || value->is_null(); }
    /// A value of a JSON type the rule does not take: absent when lenient, a failure when strict.
    bool wrongType(const QString& expected) const
    {
        // Dereferences the value, so rules call this only once missing() is false. In strict mode
        // the failure leaves by exception; the rules' fallback after the call therefore serves
        // lenient reading.
        if (mode == SettingsReading::strict)
            document.failType(key, *value, expected);
        return true;
    }
};

// Lets validators that take a plain JSON reference treat an absent key like null. The null is
// static because its reference is returned.
const Json& valueOrNull(const Field& field)
{
    static const Json null;
    return field.value ? *field.value : null;
}

Json textList(const QStringList& texts)
{
    return pelmora::toJson(texts);
}

// All or nothing: ["a", 1] gives none, while [] gives an empty list. FilteredTextsRule drops the
// odd element instead.
std::optional<QStringList> stringsOf(const Json& array)
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<QString>());
    }
    return out;
}

// R1: a name of the enumeration, case-sensitively; anything else gives the default.
struct EnumRule {
    template<typename E> static E read(const Field& field, E fallback)
    {
        // Does not go through wrongType, so a number or an unknown name gives the fallback in
        // strict mode too.
        if (field.missing() || !field.value->is_string())
            return fallback;
        // The view borrows the string inside the document, which outlives this lookup, so no copy
        // is needed.
        return enumFromName<E>(std::string_view(field.value->get_ref<const std::string&>())).value_or(fallback);
    }
    template<typename E> static Json write(E value) { return std::string(enumNameView(value)); }
};

// R2.
struct BoolRule {
    static bool read(const Field& field, bool fallback)
    {
        if (field.missing())
            return fallback;
        if (field.value->is_boolean())
            return field.value->get<bool>();
        field.wrongType(QStringLiteral("true or false"));
        return fallback;
    }
    static Json write(bool value) { return value; }
};

// "seamlessSurfaces": true only for the JSON value true.
struct TrueOnlyRule {
    // The default is ignored: an absent key, null, 1 and the text "true" all read as false, in
    // both modes.
    static bool read(const Field& field, bool)
    {
        return field.value && field.value->is_boolean() && field.value->get<bool>();
    }
    static Json write(bool value) { return value; }
};

// R3 for texts: used unchanged.
struct TextRule {
    // T is QString or std::optional<QString>, whichever the field holds; the text converts to
    // either on return.
    template<typename T> static T read(const Field& field, const T& fallback)
    {
        if (field.missing())
            return fallback;
        if (field.value->is_string())
            return field.value->get<QString>();
        field.wrongType(QStringLiteral("text"));
        return fallback;
    }
    // None becomes JSON null. toJson leaves such a field out through notNone, so the null shows up
    // through jsonValue, and reading it back gives the default.
    static Json write(const std::optional<QString>& value) { return value ? Json(toStd(*value)) : Json(); }
    static Json write(const QString& value) { return toStd(value); }
};

// R3 for "customAccentColor": a whole number, used unchanged.
struct IntegerRule {
    static std::optional<std::int64_t> read(const Field& field, const std::optional<std::int64_t>& fallback)
    {
        if (field.missing())
            return fallback;
        if (field.value->is_number_integer()) {
            // is_number_integer also accepts unsigned values, and one above the signed maximum
            // would turn negative in the conversion below. 9223372036854775807 is taken;
            // 9223372036854775808 is refused.
            if (field.value->is_number_unsigned()
                && field.value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                field.wrongType(QStringLiteral("a whole number of at most 64 bits"));
                return fallback;
            }
            return field.value->get<std::int64_t>();
        }
        field.wrongType(QStringLiteral("a whole number"));
        return fallback;
    }
    static Json write(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }
};

// Colour rule: an integer with its alpha byte forced to 255, as an unsigned 32-bit ARGB value.
struct ColourRule {
    // Anything but an integer gives none, in strict mode as well; the default is not consulted.
    static std::optional<ArgbColour> read(const Field& field, const std::optional<ArgbColour>&)
    {
        if (!field.value || !field.value->is_number_integer())
            return std::nullopt;
        // Signed and unsigned spellings of one colour meet here: -16777216 and 4278190080 have the
        // same low 32 bits, 0xFF000000.
        const auto bits = field.value->is_number_unsigned()
            ? field.value->get<std::uint64_t>()
            : static_cast<std::uint64_t>(field.value->get<std::int64_t>());
        // The cast keeps the low 32 bits, then the alpha byte is filled in: 3368601 (0x00336699)
        // becomes 0xFF336699.
        return static_cast<ArgbColour>(bits) | ArgbColour(0xFF000000u);
    }
    static Json write(const std::optional<ArgbColour>& value) { return value ? Json(*value) : Json(); }
};

// R4 for text maps: an object whose values are all texts.
struct TextMapRule {
    static SettingsTextMap read(const Field& field, const SettingsTextMap& fallback)
    {
        if (field.missing())
            return fallback;
        if (field.value->is_object()) {
            SettingsTextMap out;
            bool texts = true;
            // Stops at the first value that is not a text. The partly filled map is then
            // discarded, and the whole object counts as the wrong type.
            for (auto it = field.value->begin(); it != field.value->end() && texts; ++it) {
                texts = it->is_string();
                if (texts)
                    out.insert(toQString(it.key()), it->get<QString>());
            }
            if (texts)
                return out;
        }
        field.wrongType(QStringLiteral("an object of texts"));
        return fallback;
    }
    static Json write(const SettingsTextMap& map)
    {
        Json out = Json::object();
        // The keys come from the map itself, so the lookup below finds a value for each one.
        for (const QString& key : map.keys())
            out[toStd(key)] = toStd(*map.value(key));
        return out;
    }
};

// R4 for objects: copied, kept uninterpreted.
struct ObjectRule {
    static Json read(const Field& field, const Json& fallback)
    {
        if (field.missing())
            return fallback;
        if (field.value->is_object())
            return *field.value;
        field.wrongType(QStringLiteral("an object"));
        return fallback;
    }
    static Json write(const Json& value) { return value; }
};

// R5: an array of texts; an empty array stays empty.
struct TextListRule {
    static QStringList read(const Field& field, const QStringList& fallback)
    {
        if (field.missing())
            return fallback;
        // A list with one element that is not a text falls through to wrongType, just like a value
        // that is not a list.
        if (field.value->is_array()) {
            if (auto texts = stringsOf(*field.value))
                return *texts;
        }
        field.wrongType(QStringLiteral("a list of texts"));
        return fallback;
    }
    static Json write(const QStringList& value) { return textList(value); }
};

// R8: an array whose texts are taken and whose other elements are dropped.
template<bool nonEmptyOnly> struct FilteredTextsRule {
    static QStringList read(const Field& field, const QStringList& fallback)
    {
        if (field.missing())
            return fallback;
        // Only a value that is not a list can fail strict reading; unsuitable elements are skipped
        // in both modes.
        if (!field.value->is_array()) {
            field.wrongType(QStringLiteral("a list"));
            return fallback;
        }
        QStringList out;
        for (const auto& element : *field.value) {
            // From ["a", 3, ""] this keeps "a" and "" or, with nonEmptyOnly, just "a". The type
            // test has to come first, because get_ref throws on an element that is not a string.
            if (element.is_string() && !(nonEmptyOnly && element.get_ref<const std::string&>().empty()))
                out.push_back(element.get<QString>());
        }
        return out;
    }
    static Json write(const QStringList& value) { return textList(value); }
};
using TextsOnlyRule = FilteredTextsRule<false>;
using NonEmptyTextsOnlyRule = FilteredTextsRule<true>;

// "cardPresets": an array whose objects are taken, each copied.
struct PresetsRule {
    static QList<Json> read(const Field& field, const QList<Json>& fallback)
    {
        if (field.missing())
            return fallback;
        if (!field.value->is_array()) {
            field.wrongType(QStringLiteral("a list"));
            return fallback;
        }
        QList<Json> out;
        // Elements that are not objects are skipped in strict mode too, and the contents of a
        // preset are not examined.
        for (const auto& element : *field.value) {
            if (element.is_object())
                out.push_back(element);
        }
        return out;
    }
    static Json write(const QList<Json>& presets)
    {
        Json out = Json::array();
        for (const auto& preset : presets)
            out.push_back(preset);
        return out;
    }
};

// R6: the value's text form parsed as an ISO-8601 time; what does not parse gives none.
std::optional<DateTime> readTime(const Field& field)
{
    if (!field.value || field.value->is_null())
        return std::nullopt;
    if (field.value->is_string())
        return DateTime::tryParse(field.value->get<QString>());
    // A value that is not a text is tried through its JSON spelling, so the number 20240131 is
    // parsed as the text "20240131". Nothing here calls wrongType, so an unusable time reads as
    // none even in strict mode.
    return DateTime::tryParse(QString::fromStdString(field.value->dump()));
}

/// Written in UTC with "Z".
struct UtcTimeRule {
    static std::optional<DateTime> read(const Field& field, const std::optional<DateTime>&) { return readTime(field); }
    static Json write(const std::optional<DateTime>& value) { return value ? Json(value->toTimestampUtf8()) : Json(); }
};

/// "movedAt": written as the wall-clock time it holds, a local time without an offset, so that it reads
/// back as the same local time.
struct LocalTimeRule {
    static std::optional<DateTime> read(const Field& field, const std::optional<DateTime>&) { return readTime(field); }
    static Json write(const std::optional<DateTime>& value) { return value ? Json(toStd(value->toIso8601())) : Json(); }
};

// R7: a finite number clamped by the key's validator.
template<double (*valid)(const Json&)> struct NumberRule {
    // Ignores the table's default, since the validator has a fallback of its own. The two must
    // stay equal: notDefault leaves a default value out of the document, and the next read fills
    // it in from the validator. For "backgroundDim" both are 0.4.
    static double read(const Field& field, double) { return valid(valueOrNull(field)); }
    static Json write(double value) { return value; }
};
using ZoomRule = NumberRule<validZoom>;
using TextScaleRule = NumberRule<validTextScale>;
using BackgroundBlurRule = NumberRule<validBackgroundBlur>;
using BackgroundDimRule = NumberRule<validBackgroundDim>;
using ChromeOpacityRule = NumberRule<validNavigationChromeOpacity>;
using ChromeBlurRule = NumberRule<validNavigationChromeBlur>;

// "emojiSkinTone": a number made whole toward zero and clamped to 0 to 5.
struct SkinToneRule {
    static int read(const Field& field, int fallback)
    {
        if (field.missing())
            return fallback;
        if (!field.value->is_number()) {
            field.wrongType(QStringLiteral("a number"));
            return fallback;
        }
        const double number = field.value->get<double>();
        // Neither NaN nor an infinity can be converted to an int, so both give the fallback.
        if (!std::isfinite(number))
            return fallback;
        // Clamping before the cast keeps a huge number within int: 1e12 gives 5, 2.9 gives 2 and
        // -3 gives 0.
        return static_cast<int>(std::clamp(std::trunc(number), 0.0, 5.0));
    }
    static Json write(int value) { return value; }
};

// Placement rule.
struct PlacementRule {
    // The validator settles everything, so a value that is not an object reads as an empty map in
    // both modes.
    static PlacementMap read(const Field& field, const PlacementMap&)
    {
        return validDefaultPlacements(valueOrNull(field));
    }
    static Json write(const PlacementMap& placements)
    {
        Json out = Json::object();
        for (const QString& accountId : placements.keys())
            out[toStd(accountId)] = std::string(enumNameView(*placements.value(accountId)));
        return out;
    }
};

// Written conditions.
bool isEmptyValue(const QStringList& value)
{
    return value.isEmpty();
}
template<typename V> bool isEmptyValue(const OrderedMap<V>& value)
{
    return value.isEmpty();
}
// For JSON, empty() holds for null, {} and [], but not for a number or a text, not even "".
bool isEmptyValue(const Json& value)
{
    return value.empty();
}
bool isEmptyValue(const QList<Json>& value)
{
    return value.isEmpty();
}

// Each condition has a static test taking the field's value and its default, so that toJson can
// call them all alike.
struct always {
    template<typename T> static bool test(const T&, const T&) { return true; }
};
struct notNone {
    template<typename T> static bool test(const std::optional<T>& value, const std::optional<T>&)
    {
        return value.has_value();
    }
};
// Compares with empty, not with the default, so it suits only fields whose default is empty.
// "fillFramePlatforms" defaults to two networks and is written always; under this condition an
// emptied list would be left out and come back as those two.
struct notEmpty {
    template<typename T> static bool test(const T& value, const T&) { return !isEmptyValue(value); }
};
struct notDefault {
    template<typename T> static bool test(const T& value, const T& fallback) { return value != fallback; }
};
// Fits only a field whose default is false, since a left-out key reads as its default.
struct trueOnly {
    static bool test(bool value, bool) { return value; }
};

} // namespace settings_rules

namespace {

// Out-of-range numbers move to the nearest bound, while other types take the fallback: for the
// text scale, 2 gives 1.5 and the text "1.2" gives 1.0.
double clampedSettingNumber(const Json& value, double low, double high, double fallback)
{
    if (!value.is_number())
        return fallback;
    const double number = value.get<double>();
    // Has to precede the clamp, which would let NaN through and turn an infinity into a bound.
    if (!std::isfinite(number))
        return fallback;
    return std::clamp(number, low, high);
}

// The count must match the entries: too small does not compile, and too large pads the list with
// empty names, which an empty network id would match.
constexpr std::array<std::string_view, 30> automaticHandoffNetworkList = {
    "x",
    "bluesky",
    "threads",
    "linkedin",
    "facebook",
    "youtube_posts",
    "youtube",
    "substack",
    "tiktok",
    "instagram",
    "pinterest",
    "reddit",
    "tumblr",
    "whatsapp",
    "google_business",
    "snapchat",
    "behance",
    "artstation",
    "cara",
    "pixiv",
    "itaku",
    "newgrounds",
    "furaffinity",
    "weasyl",
    "kofi",
    "artfol",
    "fivehundredpx",
    "dribbble",
    "flickr",
    "parler",
};

} // namespace

double validTextScale(const Json& value)
{
    return clampedSettingNumber(value, 0.85, 1.5, 1.0);
}

double validBackgroundDim(const Json& value)
{
    return clampedSettingNumber(value, 0.0, 1.0, 0.4);
}

double validBackgroundBlur(const Json& value)
{
    return clampedSettingNumber(value, 0.0, 40.0, 0.0);
}

double validNavigationChromeBlur(const Json& value)
{
    return clampedSettingNumber(value, 0.0, 24.0, 0.0);
}

double validNavigationChromeOpacity(const Json& value)
{
    return clampedSettingNumber(value, 0.0, 1.0, 0.0);
}

double validZoom(const Json& value)
{
    return clampedSettingNumber(value, 0.5, 3.0, 1.0);
}

// Filters entry by entry: {"a": "story", "b": "feed", "c": 7} keeps only "a". A bad entry does not
// affect its neighbours.
PlacementMap validDefaultPlacements(const Json& value)
{
    PlacementMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_string())
            continue;
        const auto placement = enumFromName<PostPlacement>(std::string_view(it->get_ref<const std::string&>()));
        if (placement && includesStory(*placement))
            out.insert(toQString(it.key()), *placement);
    }
    return out;
}

std::span<const std::string_view> automaticHandoffNetworkIds()
{
    // The span refers to static storage, so callers may keep it.
    return automaticHandoffNetworkList;
}

AppSettings AppSettings::fromJson(const Json& json, SettingsReading mode)
{
    static const Json empty = Json::object();
    // Binds to one of two existing objects without copying; the Field pointers made below point
    // into it.
    const Json& document = json.is_object() ? json : empty;
    const JsonObjectReader reader(document, QStringLiteral("the settings"));
    AppSettings out;
    const auto field = [&](std::string_view key) {
        // An absent key becomes a null pointer and a stored null a pointer to a null value;
        // missing() treats both alike.
        const auto it = document.find(key);
        return settings_rules::Field { it == document.end() ? nullptr : &*it, key, reader, mode };
    };
// The record is fresh, so the out.n passed as fallback still holds the field's default. #n makes
// the field name the stored key: renaming a field makes existing documents read as the default for
// it. Keys outside the table are ignored and so do not survive a read followed by a write.
#define PELMORA_SETTINGS_READ(T, n, d, rule, written, sync, change)                                                    \
    out.n = settings_rules::rule::read(field(#n), out.n);
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_READ)
#undef PELMORA_SETTINGS_READ
    return out;
}

Json AppSettings::toJson() const
{
    static const AppSettings defaults;
    JsonObjectWriter writer(appSettingKeys.size());
// The condition sees the value beside its default: "uiZoom" at 1.0 is left out and at 1.25 is
// written, while "themeMode" is always written.
#define PELMORA_SETTINGS_WRITE(T, n, d, rule, written, sync, change)                                                   \
    if (settings_rules::written::test(n, defaults.n))                                                                  \
        writer.set(#n, settings_rules::rule::write(n));
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_WRITE)
#undef PELMORA_SETTINGS_WRITE
    return writer.take();
}

std::optional<Json> AppSettings::jsonValue(std::string_view key) const
{
// Skips the written condition. A known but unset field such as "movedAt" gives an optional holding
// JSON null, whereas an unknown key gives an empty optional.
#define PELMORA_SETTINGS_VALUE(T, n, d, rule, written, sync, change)                                                   \
    if (key == #n)                                                                                                     \
        return settings_rules::rule::write(n);
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_VALUE)
#undef PELMORA_SETTINGS_VALUE
    return std::nullopt;
}

std::optional<AppSettings> AppSettings::withJsonValue(
    std::string_view key, const Json& value, SettingsReading mode) const
{
    static const AppSettings defaults;
    static const Json noDocument = Json::object();
    // Serves only to report a type failure; the value itself comes from the argument, so an empty
    // document is enough.
    const JsonObjectReader reader(noDocument, QStringLiteral("the settings"));
    const settings_rules::Field field { &value, key, reader, mode };
    AppSettings out = *this;
// Falls back to the default, not the current value, so null resets a field. The changes go into a
// copy, so a strict failure leaves this record untouched. For an unknown key the value is not
// looked at, and even strict reading returns none.
#define PELMORA_SETTINGS_READ_ONE(T, n, d, rule, written, sync, change)                                                \
    if (key == #n) {                                                                                                   \
        out.n = settings_rules::rule::read(field, defaults.n);                                                         \
        return out;                                                                                                    \
    }
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_READ_ONE)
#undef PELMORA_SETTINGS_READ_ONE
    return std::nullopt;
}

AppSettings AppSettings::copyWith(const AppSettingsChanges& changes) const
{
    AppSettings out = *this;
// An empty slot means "leave as it is", so for an optional field it cannot also mean "set to
// none"; that is what the clear flags below are for.
#define PELMORA_SETTINGS_APPLY_changeable(n)                                                                           \
    if (changes.n)                                                                                                     \
        out.n = *changes.n;
// Expands to nothing because AppSettingsChanges has no slot for a fixed field. "onboarded" can
// still be set through withJsonValue.
#define PELMORA_SETTINGS_APPLY_fixed(n)
// Pastes the row's last column onto the macro name, so changeable or fixed picks one of the two
// macros above.
#define PELMORA_SETTINGS_APPLY(T, n, d, rule, written, sync, change) PELMORA_SETTINGS_APPLY_##change(n)
    PELMORA_APP_SETTINGS_FIELDS(PELMORA_SETTINGS_APPLY)
#undef PELMORA_SETTINGS_APPLY
#undef PELMORA_SETTINGS_APPLY_fixed
#undef PELMORA_SETTINGS_APPLY_changeable
    if (changes.clearMediaHost) {
        // The clear flags are handled after the slots, which is what makes them win; handled
        // earlier, a slot given for the same field would put a value back. An id and its
        // configuration are reset together.
        out.mediaHostId.reset();
        out.mediaHostConfig = {};
    }
    if (changes.clearFallbackMediaHost) {
        out.fallbackMediaHostId.reset();
        out.fallbackMediaHostConfig = {};
    }
    if (changes.clearMoved) {
        out.movedAccountIds = {};
        out.movedAt.reset();
    }
    if (changes.clearSync) {
        out.syncProviderId.reset();
        out.syncConfig = {};
    }
    if (changes.clearBackgroundImage)
        out.backgroundImagePath.reset();
    if (changes.clearNavigationChromeTint)
        out.navigationChromeTint.reset();
    return out;
}

PublishOptions AppSettings::publishOptions() const
{
    using std::chrono::seconds;
    return PublishOptions { fallbackToHandoff, 3, seconds(120), { seconds(2), seconds(6) } };
}

ResolverOptions AppSettings::resolverOptions() const
{
    // Passed by position: the last three are all bool, so swapping them would still compile.
    return ResolverOptions { overflow, threadNumbering, appendHashtags, appendLink };
}

// Needs the switch on, the network not excluded and its id in the built-in list. With the default
// exclusions and the switch on, "bluesky" gives true, "x" gives false although it is listed, and
// an unlisted id gives false. Ids are compared exactly, including case.
bool AppSettings::postsHandoffAutomatically(const QString& networkId) const
{
    if (!automaticHandoffPosting || automaticHandoffExcludedPlatforms.contains(networkId))
        return false;
    const std::string id = toStd(networkId);
    return std::find(automaticHandoffNetworkList.begin(), automaticHandoffNetworkList.end(), id)
        != automaticHandoffNetworkList.end();
}

} // namespace pelmora
