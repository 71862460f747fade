/*
 * Converts ContentState and PublishActivityAttributes to and from JSON and hashes them for Qt's
 * containers. Reading first passes through parseObject(), which checks nesting, syntax and the
 * outer object, and then through small typed readers that throw DecodingError naming the key at
 * fault. Writing fills an ordered object that bytesOf() turns into compact bytes. An absent
 * optional is left out on writing, and a missing or null key reads as absent, so both directions
 * agree. Keys that no reader asks for are ignored.
 */
#include "live_activity.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace pelmora::live_activity {

namespace {

using Json = nlohmann::ordered_json;

// Deeper JSON is refused before it is parsed: the parser recurses once per level.
constexpr int maxNesting = 64;

// Counts open brackets in one pass without recursion, so it can run ahead of the parser. Brackets
// inside strings do not count.
bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string: in "a\"[" the bracket still belongs to the text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64, the 64th open level passes and the 65th is refused at once,
            // without reading on.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero; such text is left for the
            // parser to refuse.
            --depth;
        }
    }
    return false;
}

QString keyName(const char* key)
{
    return QStringLiteral("\"") + QString::fromUtf8(key) + QStringLiteral("\"");
}

Json parseObject(QByteArrayView bytes, const char* what)
{
    const std::string_view text(bytes.data(), std::size_t(bytes.size()));
    if (nestsDeeperThan(text, maxNesting))
        throw DecodingError(
            QStringLiteral("The %1 nests deeper than %2 levels.").arg(QString::fromUtf8(what)).arg(maxNesting));
    // The last argument turns the parser's exceptions off. A syntax error comes back as a
    // discarded value instead, which must be tested before the type so that the message says what
    // went wrong.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded())
        throw DecodingError(QStringLiteral("The %1 is not JSON.").arg(QString::fromUtf8(what)));
    if (!json.is_object())
        throw DecodingError(QStringLiteral("The %1 is not a JSON object.").arg(QString::fromUtf8(what)));
    return json;
}

// Keeps a leading U+FEFF, which QString::fromUtf8 would take for a byte-order mark and drop.
QString textOf(const Json& value)
{
    // The value must already be known to be a string, which both callers check; get_ref() throws
    // the library's own exception otherwise.
    const std::string_view text = value.get_ref<const std::string&>();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return QChar(0xFEFF) + QString::fromUtf8(text.data() + 3, qsizetype(text.size() - 3));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A member that is missing or null reads as absent.
const Json* memberOf(const Json& object, const char* key)
{
    // The pointer returned points into `object` and is good only while that object lives
    // unchanged.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// An empty string counts as present and is returned; only a missing or null key is an error here,
// besides a wrong type.
QString requiredText(const Json& object, const char* key)
{
    const Json* value = memberOf(object, key);
    if (!value)
        throw DecodingError(QStringLiteral("The key %1 is missing or null.").arg(keyName(key)));
    if (!value->is_string())
        throw DecodingError(QStringLiteral("The key %1 is not a string.").arg(keyName(key)));
    return textOf(*value);
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = memberOf(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw DecodingError(QStringLiteral("The key %1 is not a string.").arg(keyName(key)));
    return textOf(*value);
}

// A whole number; one written with a fraction of zero ("500.0") is the same number.
std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    const Json* value = memberOf(object, key);
    if (!value)
        return std::nullopt;
    // The library counts unsigned numbers as integers too, and its parser stores those without a
    // minus sign as unsigned. This branch therefore takes the negative ones, such as -5, and the
    // next one takes 5.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    // 9223372036854775807 is the largest value that passes; one more falls through to the error
    // instead of wrapping to a negative number.
    if (value->is_number_unsigned() && value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(value->get<quint64>());
    // Also takes exponents: 5e2 reads as 500, while 500.5 fails the trunc() test. The range is
    // tested before the cast, since casting a double outside it is undefined.
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 is the first double past the range.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return qint64(number);
    }
    throw DecodingError(QStringLiteral("The key %1 is not a whole number in range.").arg(keyName(key)));
}

// No other type stands in for a flag: 1 and "true" are refused.
std::optional<bool> optionalFlag(const Json& object, const char* key)
{
    const Json* value = memberOf(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw DecodingError(QStringLiteral("The key %1 is not true or false.").arg(keyName(key)));
    return value->get<bool>();
}

double requiredNumber(const Json& object, const char* key)
{
    const Json* value = memberOf(object, key);
    if (!value)
        throw DecodingError(QStringLiteral("The key %1 is missing or null.").arg(keyName(key)));
    if (!value->is_number())
        throw DecodingError(QStringLiteral("The key %1 is not a number.").arg(keyName(key)));
    // A whole number is accepted as well and converted, so 12 reads as 12.0.
    return value->get<double>();
}

std::string stdText(const QString& text)
{
    return text.toStdString();
}

// An indent of -1 puts everything on one line, and `false` keeps characters beyond ASCII as UTF-8
// instead of escaping them.
QByteArray bytesOf(const Json& json)
{
    // Invalid UTF-8 cannot come from a QString; replaced all the same rather than thrown.
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// The message is stored as UTF-8, so what() returns UTF-8 text.
DecodingError::DecodingError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

QByteArray ContentState::toJson() const
{
    // The ordered object keeps keys as inserted, so the order of the lines below is the order in
    // the output.
    Json json = Json::object();
    json["phase"] = stdText(phase);
    json["label"] = stdText(label);
    json["shortLabel"] = stdText(shortLabel);
    json["pausedLabel"] = stdText(pausedLabel);
    json["pausedShortLabel"] = stdText(pausedShortLabel);
    // The optionals are tested for presence, not for their value: a present but empty label is
    // still written.
    if (stageLabel)
        json["stageLabel"] = stdText(*stageLabel);
    if (network)
        json["network"] = stdText(*network);
    if (permille)
        json["permille"] = *permille;
    if (failedLabel)
        json["failedLabel"] = stdText(*failedLabel);
    // A present `false` is written as false, which reads back differently from an absent flag.
    if (paused)
        json["paused"] = *paused;
    json["updatedAt"] = updatedAt;
    return bytesOf(json);
}

ContentState ContentState::fromJson(QByteArrayView bytes)
{
    // Keys are read in a fixed order, so when several are bad the first in this order is the one
    // reported. Values are checked for type only: a permille of -1 or 5000 is kept as it is.
    const Json json = parseObject(bytes, "content state");
    ContentState state;
    state.phase = requiredText(json, "phase");
    state.label = requiredText(json, "label");
    state.shortLabel = requiredText(json, "shortLabel");
    state.pausedLabel = requiredText(json, "pausedLabel");
    state.pausedShortLabel = requiredText(json, "pausedShortLabel");
    state.stageLabel = optionalText(json, "stageLabel");
    state.network = optionalText(json, "network");
    state.permille = optionalInteger(json, "permille");
    state.failedLabel = optionalText(json, "failedLabel");
    state.paused = optionalFlag(json, "paused");
    state.updatedAt = requiredNumber(json, "updatedAt");
    return state;
}

namespace {

// 0 for an absent optional; 1 and the value for a present one.
template<typename T> size_t hashOptional(const std::optional<T>& value, size_t seed) noexcept
{
    // The leading 0 or 1 keeps an absent value apart from a present one that is zero, false or
    // empty.
    QtPrivate::QHashCombine combine;
    if (!value)
        return combine(seed, 0);
    return combine(combine(seed, 1), *value);
}

} // namespace

size_t qHash(const ContentState& state, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    // Each step feeds its result into the next, so the order counts and the same text in `label`
    // or `shortLabel` contributes differently. Equal states must give equal hashes for the same
    // seed, so a field belongs here only if equality compares it.
    seed = combine(seed, state.phase);
    seed = combine(seed, state.label);
    seed = combine(seed, state.shortLabel);
    seed = combine(seed, state.pausedLabel);
    seed = combine(seed, state.pausedShortLabel);
    seed = hashOptional(state.stageLabel, seed);
    seed = hashOptional(state.network, seed);
    seed = hashOptional(state.permille, seed);
    seed = hashOptional(state.failedLabel, seed);
    seed = hashOptional(state.paused, seed);
    // One instant, one hash: -0.0 equals 0.0.
    return combine(seed, state.updatedAt == 0 ? 0.0 : state.updatedAt);
}

QByteArray PublishActivityAttributes::toJson() const
{
    Json json = Json::object();
    json["postId"] = stdText(postId);
    return bytesOf(json);
}

PublishActivityAttributes PublishActivityAttributes::fromJson(QByteArrayView bytes)
{
    const Json json = parseObject(bytes, "activity attributes");
    // The post's identifier is required; a missing, null or non-string one throws from
    // requiredText().
    return PublishActivityAttributes { requiredText(json, "postId") };
}

size_t qHash(const PublishActivityAttributes& attributes, size_t seed) noexcept
{
    // With one field there is nothing to combine, so the seed goes straight to the string's hash.
    return qHash(attributes.postId, seed);
}

} // namespace pelmora::live_activity
