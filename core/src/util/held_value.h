#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <utility>

namespace pelmora::detail {

/// A value on the heap with the count of the boxes sharing it, in one allocation: the boxes that hold large,
/// seldom-set values apart (`OptionalBox`, `DefaultBox`) take a pointer's room each, and a held value costs
/// its own size and a count, where a std::shared_ptr would take two pointers and a control block.
template<typename T> struct HeldValue : QSharedData {
    template<typename... Args>
    explicit HeldValue(std::in_place_t, Args&&... args)
        : value(std::forward<Args>(args)...)
    { }

    T value;
};

/// Copying shares the held value and counts it; `detach()` gives its holder a copy of its own while another
/// shares it.
template<typename T> using HeldPointer = QExplicitlySharedDataPointer<HeldValue<T>>;

template<typename T, typename... Args> HeldPointer<T> holdValue(Args&&... args)
{
    return HeldPointer<T>(new HeldValue<T>(std::in_place, std::forward<Args>(args)...));
}

} // namespace pelmora::detail
