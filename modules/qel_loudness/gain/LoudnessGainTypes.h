#pragma once

namespace qel
{

/** Classifiers of the loudness-type codes (0..11 measured types, 12 "all", 13 "current") that the
    gain computer needs. They match the static classifiers of the parameter store. */
namespace gain_types
{
    constexpr int algorithmCount = 6;

    /** Algorithm index of a type: momentary 0, short term 1, RMS 2, true peak 3, peak 4,
        integrated 5; 12, 13 and unknown codes give 0. */
    constexpr int kindOf (int type) noexcept
    {
        if (type >= 0 && type <= 4) return type;
        if (type >= 5 && type <= 9) return type - 5;
        if (type == 10 || type == 11) return 5;
        return 0;
    }

    /** Types measured per channel; every other code has one linked value. */
    constexpr bool isPerChannel (int type) noexcept { return (type >= 0 && type <= 4) || type == 10 || type == 13; }

    /** One value for all channels together. */
    constexpr bool isLinked (int type) noexcept { return (type >= 5 && type <= 9) || type == 11; }

    /** True peak and sample peak types, which read the DBFS ranges and thresholds. */
    constexpr bool isPeak (int type) noexcept { return type == 3 || type == 4 || type == 8 || type == 9; }

    constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace gain_types

} // namespace qel
