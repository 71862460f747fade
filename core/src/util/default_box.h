#pragma once

#include "util/held_value.h"

#include <utility>

namespace pelmora {

/// A value held apart from its owner that reads as a default-made T while none other was given, for a large
/// value that most owners leave as it is made (a target's own edits of its post): such a box takes a
/// pointer's room and allocates nothing. A value, not a reference: reading goes through `*` and `->` (or the
/// conversion to `const T&`), a change through `edit()`, which first gives the box its own copy when another
/// box shares it, so a change never shows through another copy. A default-made value given to the box is not
/// held. Reading one box from many threads is safe; changing it is not, as for any value.
template<typename T> class DefaultBox {
public:
    using value_type = T;

    DefaultBox() = default;
    DefaultBox(const T& value)
    {
        if (!(value == fallback()))
            m_value = detail::holdValue<T>(value);
    }
    DefaultBox(T&& value)
    {
        if (!(value == fallback()))
            m_value = detail::holdValue<T>(std::move(value));
    }

    const T& get() const { return m_value ? m_value->value : fallback(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

    /// The value to change in place; the box's own copy.
    T& edit()
    {
        if (!m_value)
            m_value = detail::holdValue<T>();
        else
            m_value.detach();
        return m_value->value;
    }

    /// Whether the box holds a value of its own (false for a default-made one given to it; an edit that left
    /// a held value as it is made still holds it).
    bool holdsValue() const { return bool(m_value); }

    friend bool operator==(const DefaultBox& a, const DefaultBox& b)
    {
        return a.m_value == b.m_value || a.get() == b.get();
    }
    friend bool operator==(const DefaultBox& a, const T& b) { return a.get() == b; }

private:
    static const T& fallback()
    {
        static const T* const value = new T(); // read from any thread until the process ends
        return *value;
    }

    detail::HeldPointer<T> m_value;
};

static_assert(sizeof(DefaultBox<int>) == sizeof(void*));

} // namespace pelmora
