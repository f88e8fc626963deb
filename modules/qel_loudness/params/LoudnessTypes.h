#pragma once

namespace qel
{

/** What a loudness value measures and over which channels. 0-11 are the choices of
    "loudnessTypeV2"; 12 asks for every type at once and 13 stands for the current type. */
enum LoudnessWindowType : int
{
    LOUDNESS_TYPE_MOMENTARY = 0,
    LOUDNESS_TYPE_SHORT_TERM = 1,
    LOUDNESS_TYPE_RMS = 2,
    LOUDNESS_TYPE_TRUE_PEAK = 3,
    LOUDNESS_TYPE_PEAK = 4,
    LOUDNESS_TYPE_MOMENTARY_LINKED = 5,
    LOUDNESS_TYPE_SHORT_TERM_LINKED = 6,
    LOUDNESS_TYPE_RMS_LINKED = 7,
    LOUDNESS_TYPE_TRUE_PEAK_LINKED = 8,
    LOUDNESS_TYPE_PEAK_LINKED = 9,
    LOUDNESS_TYPE_INTEGRATED = 10,
    LOUDNESS_TYPE_INTEGRATED_LINKED = 11,
    LOUDNESS_TYPE_ALL = 12,
    LOUDNESS_TYPE_CURRENT = 13
};

/** The measurement algorithm without the linking; indexes the per-algorithm parameter families. */
enum LoudnessAlgorithmType : int
{
    LOUDNESS_ALGORITHM_MOMENTARY = 0,
    LOUDNESS_ALGORITHM_SHORT_TERM = 1,
    LOUDNESS_ALGORITHM_RMS = 2,
    LOUDNESS_ALGORITHM_TRUE_PEAK = 3,
    LOUDNESS_ALGORITHM_PEAK = 4,
    LOUDNESS_ALGORITHM_INTEGRATED = 5
};

constexpr int LOUDNESS_ALGORITHM_COUNT = 6;

/** Tolerances of the loudness equality tests. */
constexpr float LOUDNESS_INC = 0.001f;
constexpr float LOUDNESS_INC_UI = 0.01f;

} // namespace qel
