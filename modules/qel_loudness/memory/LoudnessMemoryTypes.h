#pragma once

namespace qel
{

/** Helpers shared by the histograms, the history and the snapshots. */
namespace loudness_memory
{
    /** The four series are the product's MeasurementType values. */
    using Series = MeasurementType;
    using ::qel::Source;
    using ::qel::Normal;
    using ::qel::Target;
    using ::qel::Output;

    /** Measured loudness types (codes 0..11) and the two pseudo codes "all" and "current". */
    constexpr int typeCount = 12;
    constexpr int seriesCount = 4;
    constexpr int typeAll = 12;
    constexpr int typeCurrent = 13;

    /** The fixed order in which every walk over the measured loudness types visits them. */
    constexpr std::array<int, typeCount> typeOrder { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

    /** Linked types (5..9 and 11) have one value for all channels, kept as channel 0. */
    constexpr bool isLinkedType (int type) noexcept { return (type >= 5 && type <= 9) || type == 11; }

    /** True peak and sample peak, per channel and linked, are read against the DBFS ranges. */
    constexpr bool isPeakType (int type) noexcept { return type == 3 || type == 4 || type == 8 || type == 9; }

    constexpr bool isValidType (int type) noexcept { return type >= 0 && type < typeCount; }
    constexpr bool isValidSeries (int series) noexcept { return series >= 0 && series < seriesCount; }

    /** The element names of the snapshot file, indexed by series. */
    inline const char* seriesName (int series) noexcept
    {
        static constexpr const char* names[] { "Source", "Normal", "Target", "Output" };
        return isValidSeries (series) ? names[series] : "";
    }

    constexpr float negInf = -std::numeric_limits<float>::infinity();
    constexpr float posInf = std::numeric_limits<float>::infinity();
} // namespace loudness_memory

} // namespace qel
