#include "http/pelmora_response.h"

#include <QRegularExpression>

namespace pelmora {

QString PelmoraResponse::body() const
{
    return QString::fromUtf8(bodyBytes);
}

std::optional<Json> PelmoraResponse::json() const
{
    if (bodyBytes.isEmpty())
        return std::nullopt;
    return parseJson(toStd(body()));
}

Json PelmoraResponse::jsonMap() const
{
    std::optional<Json> value = json();
    if (value && value->is_object())
        return std::move(*value);
    return Json::object();
}

std::optional<std::chrono::milliseconds> PelmoraResponse::retryAfter(const DateTime& now) const
{
    const auto it = headers.find(QStringLiteral("retry-after"));
    if (it == headers.end())
        return std::nullopt;
    return parseRetryAfter(it.value(), now);
}

namespace {

int monthNumber(QStringView name)
{
    static const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(months[i]))
            return i + 1;
    return 0;
}

std::optional<DateTime> fromFields(int year, int month, int day, int hour, int minute, int second)
{
    if (month < 1 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime t(date, QTime(hour, minute, std::min(second, 59)), Qt::UTC);
    return DateTime::fromQDateTime(t);
}

} // namespace

std::optional<DateTime> parseHttpDate(const QString& value)
{
    static const QRegularExpression imf(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT\z)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT\z)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})\z)"));
    const QString text = value.trimmed();
    if (auto m = imf.match(text); m.hasMatch())
        return fromFields(m.captured(3).toInt(), monthNumber(m.capturedView(2)), m.captured(1).toInt(),
            m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (auto m = rfc850.match(text); m.hasMatch()) {
        // A two-digit year: 70–99 are the 1900s, the rest this century.
        int year = m.captured(3).toInt();
        year += year >= 70 ? 1900 : 2000;
        return fromFields(year, monthNumber(m.capturedView(2)), m.captured(1).toInt(), m.captured(4).toInt(),
            m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (auto m = asctime.match(text); m.hasMatch())
        return fromFields(m.captured(6).toInt(), monthNumber(m.capturedView(1)), m.captured(2).trimmed().toInt(),
            m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseRetryAfter(const QString& value, const DateTime& now)
{
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?\d+\z)"));
    const QString text = value.trimmed();
    if (whole.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong seconds = text.toLongLong(&ok);
        if (!ok) // too many digits for a number: an absurd wait, read as the longest one
            return text.startsWith(u'-') ? std::chrono::milliseconds(0)
                                         : std::chrono::milliseconds(std::chrono::seconds(1000000000LL));
        if (seconds <= 0)
            return std::chrono::milliseconds(0);
        // Past a billion seconds the exact figure no longer matters: it is never honoured.
        return std::chrono::seconds(std::min<qlonglong>(seconds, 1000000000LL));
    }
    const auto date = parseHttpDate(text);
    if (!date)
        return std::nullopt;
    const auto wait = date->difference(now);
    if (wait.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(wait);
}

} // namespace pelmora
