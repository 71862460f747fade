#include "state/json_variant.h"

#include <QJSValue>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace pelmora {

QVariant variantFromJson(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return value.get<QString>();
    case Json::value_t::array: {
        QVariantList out;
        out.reserve(static_cast<qsizetype>(value.size()));
        for (const auto& element : value)
            out.push_back(variantFromJson(element));
        return out;
    }
    case Json::value_t::object: {
        QVariantMap out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.insert(toQString(it.key()), variantFromJson(it.value()));
        return out;
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return {};
}

Json jsonFromVariant(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return jsonFromVariant(value.value<QJSValue>().toVariant());
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Float:
    case QMetaType::Double: {
        // JavaScript has one number type: 3 arrives as 3.0, and a colour as a large double.
        const double number = value.toDouble();
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= exactLimit)
            return static_cast<std::int64_t>(number);
        return number;
    }
    case QMetaType::QString:
        return toStd(value.toString());
    case QMetaType::QStringList:
        return pelmora::toJson(value.toStringList());
    case QMetaType::QVariantList: {
        Json out = Json::array();
        for (const QVariant& element : value.toList())
            out.push_back(jsonFromVariant(element));
        return out;
    }
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[toStd(it.key())] = jsonFromVariant(it.value());
        return out;
    }
    case QMetaType::QVariantHash: {
        Json out = Json::object();
        const QVariantHash map = value.toHash();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[toStd(it.key())] = jsonFromVariant(it.value());
        return out;
    }
    default:
        break;
    }
    return nullptr;
}

} // namespace pelmora
