#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel
{

//==============================================================================
// Level conversions shared by the engine and its self-tests. Gains are in dB
// (20 log10 of a factor) or, where a `loudness` flag says so, in LUFS of a mean
// square (10 log10 of the mean square - 0.691). Minus infinity stands for silence.
// The single-precision ones compute in float throughout.

/** 10^((lufs + 0.691) / 10). */
inline double lufsToMeanSquare (double lufs) noexcept
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

/** 10 ln(meanSquare) / ln 10 - 0.691; minus infinity for a mean square of 0 or below
    (a sum that drifted below zero means silence, not an invalid number). */
inline double meanSquareToLufs (double meanSquare) noexcept
{
    if (! (meanSquare > 0.0))
        return meanSquare == meanSquare ? -std::numeric_limits<double>::infinity() : meanSquare;

    return 10.0 * std::log (meanSquare) / std::log (10.0) - 0.691;
}

/** 10^(db * 0.05) when db is above the floor, else 0. */
inline float dbToGainAboveFloor (float db, float floor) noexcept
{
    return db > floor ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

/** A factor as a level: LUFS of its square, or dB (minus infinity for gain <= 0). */
inline float gainToLoudness (float gain, bool loudness) noexcept
{
    if (loudness)
        return 10.0f * std::log (gain * gain) / std::log (10.0f) - 0.691f;

    return gain > 0.0f ? 20.0f * std::log10 (gain) : -std::numeric_limits<float>::infinity();
}

/** A level as a factor: the root of the mean square of a LUFS value, or 10^(dB * 0.05)
    (0 for minus infinity). */
inline float loudnessToGain (float value, bool loudness) noexcept
{
    if (loudness)
        return std::sqrt (std::pow (10.0f, (value + 0.691f) / 10.0f));

    return value > -std::numeric_limits<float>::infinity() ? std::pow (10.0f, value * 0.05f) : 0.0f;
}

/** The largest magnitude among x[0..n), 0 for none. NaNs are left out, as a running
    std::max (m, |x|) from 0 leaves them out; the maximum of the other values does not depend
    on the order they are visited in, so it is taken in eight lanes, which vectorise. */
template <typename T>
inline T peakMagnitude (const T* x, int n) noexcept
{
    T lane[8] {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lane[j] = std::max (lane[j], std::abs (x[i + j]));

    T m = 0;

    for (int j = 0; j < 8; ++j)
        m = std::max (m, lane[j]);

    for (; i < n; ++i)
        m = std::max (m, std::abs (x[i]));

    return m;
}

/** The smallest multiple of b (b > 0) not below a, for a >= 0; 0 for a == 0. */
inline int roundUp (int a, int b) noexcept
{
    if (a == 0)
        return 0;

    return b + (a - 1) - ((a - 1) % b);
}

} // namespace qel
