#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace qel
{

//==============================================================================
// Non-finite samples (NaN, +inf, -inf) are measured as silence: they never enter a filter's,
// interpolator's or window's state, and the engine never passes them on to its output. These
// helpers are branch-free so that the loops that use them stay vectorisable.

/** The sample itself when it is finite, else 0. */
template <typename T>
inline T finiteOrZero (T x) noexcept
{
    return std::abs (x) <= std::numeric_limits<T>::max() ? x : T (0);
}

/** True when every value is finite. */
template <typename T>
inline bool allFinite (const T* values, size_t count) noexcept
{
    bool finite = true;
    for (size_t i = 0; i < count; ++i)
        finite &= std::abs (values[i]) <= std::numeric_limits<T>::max();
    return finite;
}

/** Replaces every non-finite value by 0, in place. */
template <typename T>
inline void zeroNonFinite (T* values, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        values[i] = finiteOrZero (values[i]);
}

} // namespace qel
