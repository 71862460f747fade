#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace pelmora {

/// A small unordered set of enumeration values (at most 32 of them), as a value with equality.
template<typename E>
requires std::is_enum_v<E>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            m_bits |= bit(v);
    }

    constexpr bool contains(E value) const { return (m_bits & bit(value)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr EnumSet& insert(E value)
    {
        m_bits |= bit(value);
        return *this;
    }
    friend constexpr bool operator==(EnumSet, EnumSet) = default;

private:
    static constexpr std::uint32_t bit(E value) { return std::uint32_t { 1 } << static_cast<unsigned>(value); }
    std::uint32_t m_bits = 0;
};

} // namespace pelmora
