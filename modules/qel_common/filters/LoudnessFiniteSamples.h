#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qel
{

//==============================================================================
// Non-finite samples (NaN, +inf, -inf) are measured as silence: they never enter a filter's,
// interpolator's or window's state, and the engine never passes them on to its output. The
// block helpers work 16 bytes at a time (the compiler does not vectorise loops of unknown length
// at this optimisation level), with exactly the products a scalar loop would give.

/** The sample itself when it is finite, else 0. */
template <typename T>
inline T finiteOrZero (T x) noexcept
{
    return std::abs (x) <= std::numeric_limits<T>::max() ? x : T (0);
}

/** A sample as a float for measuring: a finite double beyond the float range saturates at the
    largest float (a plain conversion would make it infinite, measured as silence). */
inline float toFloatSaturated (float x) noexcept { return x; }

inline float toFloatSaturated (double x) noexcept
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    return (float) (x > largest && x <= std::numeric_limits<double>::max() ? largest
                    : (x < -largest && x >= -std::numeric_limits<double>::max() ? -largest : x));
}

namespace finite_detail
{
    template <typename T> struct Vectors;

    template <> struct Vectors<float>
    {
        typedef float Type __attribute__ ((vector_size (16)));
        typedef int32_t Mask __attribute__ ((vector_size (16)));
    };

    template <> struct Vectors<double>
    {
        typedef double Type __attribute__ ((vector_size (16)));
        typedef int64_t Mask __attribute__ ((vector_size (16)));
    };

    template <typename T> using Vector = typename Vectors<T>::Type;
    template <typename T> using Mask = typename Vectors<T>::Mask;

    template <typename T>
    constexpr int lanes = (int) (16 / sizeof (T));

    template <typename T>
    inline Vector<T> load (const T* p) noexcept
    {
        Vector<T> v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    template <typename T>
    inline void store (T* p, Vector<T> v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    /** Lanes that hold finite values: all bits set, others 0 (NaN compares false). The
        magnitude is the value with its sign bit cleared. */
    template <typename T>
    inline Mask<T> finiteMask (Vector<T> v) noexcept
    {
        using Bits = std::remove_reference_t<decltype (Mask<T> {}[0])>;
        const Mask<T> noSign = (Mask<T>) v & std::numeric_limits<std::make_unsigned_t<Bits>>::max() / 2;
        return (Vector<T>) noSign <= std::numeric_limits<T>::max();
    }
}

/** dest[i] = source[i] × gain, or 0 where that is not finite (gain 1 copies). dest may be source. */
template <typename T>
inline void copyFinite (const T* source, T* dest, int count, T gain) noexcept
{
    using namespace finite_detail;
    constexpr int n = lanes<T>;
    int i = 0;
    if (gain == T (1))
    {
        for (; i + n <= count; i += n)
        {
            const auto v = load (source + i);
            store (dest + i, (Vector<T>) (finiteMask<T> (v) & (Mask<T>) v));
        }
        for (; i < count; ++i)
            dest[i] = finiteOrZero (source[i]);
        return;
    }
    for (; i + n <= count; i += n)
    {
        const auto v = load (source + i) * gain;
        store (dest + i, (Vector<T>) (finiteMask<T> (v) & (Mask<T>) v));
    }
    for (; i < count; ++i)
        dest[i] = finiteOrZero (source[i] * gain);
}

/** True when every value is finite. */
template <typename T>
inline bool allFinite (const T* values, size_t count) noexcept
{
    using namespace finite_detail;
    constexpr size_t n = (size_t) lanes<T>;
    size_t i = 0;
    Mask<T> finite = finiteMask<T> (Vector<T> {});
    for (; i + n <= count; i += n)
        finite &= finiteMask<T> (load (values + i));
    for (size_t k = 0; k < n; ++k)
        if (finite[k] == 0)
            return false;
    for (; i < count; ++i)
        if (! (std::abs (values[i]) <= std::numeric_limits<T>::max()))
            return false;
    return true;
}

/** Replaces every non-finite value by 0, in place. */
template <typename T>
inline void zeroNonFinite (T* values, size_t count) noexcept
{
    copyFinite (values, values, (int) count, T (1));
}

} // namespace qel
