#pragma once

#include "util/held_value.h"

#include <optional>
#include <utility>

namespace pelmora {

/// An optional value held apart from its owner, for a large value that most owners lack (the tags of a
/// sound file among a library's photos): an empty box takes a pointer's room where a std::optional would
/// take the whole value's. Otherwise it behaves as std::optional does, a value and not a reference: copies
/// share the held value until one of them is changed, and a changing access gives the box its own copy
/// first, so a change never shows through another copy. Reading one box from many threads is safe, as
/// reading a std::optional is.
template<typename T> class OptionalBox {
public:
    using value_type = T;

    OptionalBox() = default;
    OptionalBox(std::nullopt_t) { }
    OptionalBox(const T& value)
        : m_value(detail::holdValue<T>(value))
    { }
    OptionalBox(T&& value)
        : m_value(detail::holdValue<T>(std::move(value)))
    { }
    OptionalBox(const std::optional<T>& value)
    {
        if (value)
            m_value = detail::holdValue<T>(*value);
    }
    OptionalBox(std::optional<T>&& value)
    {
        if (value)
            m_value = detail::holdValue<T>(std::move(*value));
    }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return has_value(); }

    const T& operator*() const { return m_value->value; }
    T& operator*() { return own(); }
    const T* operator->() const { return &m_value->value; }
    T* operator->() { return &own(); }
    const T& value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return m_value->value;
    }
    T& value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return own();
    }
    template<typename U> T value_or(U&& fallback) const
    {
        return m_value ? m_value->value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { m_value.reset(); }
    template<typename... Args> T& emplace(Args&&... args)
    {
        m_value = detail::holdValue<T>(std::forward<Args>(args)...);
        return m_value->value;
    }

    /// The value as a std::optional, for code that takes one.
    std::optional<T> optional() const { return m_value ? std::optional<T>(m_value->value) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && a.m_value->value == b.m_value->value;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.m_value; }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_value->value == *b);
    }
    friend bool operator==(const OptionalBox& a, const T& b) { return a.m_value && a.m_value->value == b; }

private:
    // The box's own copy of the value, made when another box shares it.
    T& own()
    {
        m_value.detach();
        return m_value->value;
    }

    detail::HeldPointer<T> m_value;
};

static_assert(sizeof(OptionalBox<int>) == sizeof(void*));

} // namespace pelmora
