#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

/// One row of an enumeration's name table.
template<typename E> struct EnumName {
    E value;
    std::string_view name;
};

namespace detail {

template<typename> inline constexpr bool hasNoNameTable = false;

// What an enumeration without a table of its own gets: a compile error, never an empty table whose every
// name reads as "".
template<typename E> constexpr std::array<EnumName<E>, 0> missingNameTable()
{
    static_assert(hasNoNameTable<E>, "This enumeration has no name table: specialise enumNames beside it.");
    return {};
}

} // namespace detail

/// The name table of an enumeration, in declaration order. Each enumeration specialises it beside its
/// declaration:
///
///     template <> inline constexpr std::array enumNames<Visibility> = {
///         EnumName<Visibility>{Visibility::publicVisibility, "public"}, ...};
///
/// Using the names of an enumeration that has no table does not compile.
template<typename E> inline constexpr auto enumNames = detail::missingNameTable<E>();

/// The stored name of a value. A value missing from its table is a programming error.
template<typename E> constexpr std::string_view enumNameView(E value)
{
    for (const auto& row : enumNames<E>) {
        if (row.value == value)
            return row.name;
    }
    return {};
}

template<typename E> QString enumName(E value)
{
    const auto name = enumNameView(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

/// The value of a stored name, or none for a name the table does not have.
template<typename E> constexpr std::optional<E> enumFromName(std::string_view name)
{
    for (const auto& row : enumNames<E>) {
        if (row.name == name)
            return row.value;
    }
    return std::nullopt;
}

template<typename E> std::optional<E> enumFromName(const QString& name)
{
    const std::string utf8 = name.toStdString();
    return enumFromName<E>(std::string_view(utf8));
}

/// Fallback reading: a name the table does not have gives the default.
template<typename E> constexpr E enumFromNameOr(std::string_view name, E fallback)
{
    return enumFromName<E>(name).value_or(fallback);
}

/// Every stored name, in table order, joined for messages ("draft, scheduled, published").
template<typename E> QString enumNameList()
{
    QString out;
    for (const auto& row : enumNames<E>) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
    }
    return out;
}

} // namespace pelmora
