#pragma once

namespace qel
{

/** The four series that the engine keeps apart: the loudness measured on the incoming material,
    the loudness the range code works on, the loudness the gain aims at and the loudness after
    processing. Indexes the timeline values, the history and histogram series and the snapshots. */
enum MeasurementType : int
{
    Source = 0,
    Normal = 1,
    Target = 2,
    Output = 3
};

} // namespace qel
