#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <variant>
#include <vector>

namespace qel
{

//==============================================================================
/** One second-order section: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

//==============================================================================
/** A cascade of second-order sections in direct form II, shared by all channels,
    with one (z1, z2) pair per section and channel. All arithmetic is double.

    Inputs are divided by a caller-given scale before filtering; the processing
    functions are templates over the input sample type (float or double).
*/
class BiquadCascade
{
public:
    /** Clears, then (when channels > 0 and sampleRate > 0) stores the sections and
        creates zeroed states for every channel. */
    void setSections (int channels, double sampleRate, const std::vector<BiquadSection>& sections);

    /** Frees states and sections; channels and sample rate become 0. */
    void clear();

    /** Zeroes every filter state; sections and sizes stay. */
    void reset() noexcept;

    /** One channel (channel 0's state), count samples. Does nothing when the cascade
        is empty, a pointer is null, count <= 0 or scale == 0. */
    template <typename SampleType>
    void process (const SampleType* in, double* out, int count, double scale) noexcept;

    /** Interleaved frames of all channels, each with its own state. Same do-nothing
        conditions as process(). */
    template <typename SampleType>
    void processInterleaved (const SampleType* in, double* out, int frames, double scale) noexcept;

    /** Magnitude of the whole cascade at a frequency in Hz (clamped to [0, fs/2]);
        1 when the cascade has no sample rate. */
    double getMagnitude (double frequency) const noexcept;

    /** Magnitude of one section at the normalised angular frequency omega; 0 when the
        denominator's magnitude is below 1e-12. */
    static double sectionMagnitude (const BiquadSection& section, double omega) noexcept;

    int getChannels() const noexcept                           { return channels; }
    double getSampleRate() const noexcept                      { return sampleRate; }
    const std::vector<BiquadSection>& getSections() const noexcept { return sections; }

private:
    template <typename SampleType, int FixedChannels>
    void processBlock (const SampleType* in, double* out, int frames, int numChannels,
                       double scale, double* state) noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<BiquadSection> sections;
    // Layout: [section][z1 of every channel, then z2 of every channel]
    std::vector<double> states;
};

//==============================================================================
/** The K-weighting of loudness measurement as one fourth-order recursion
    (the shelving and the high-pass stage multiplied together). */
class KWeightingFilter
{
public:
    /** Frees the states; channels, sample rate and all coefficients become 0. */
    void clear();

    /** Zeroes the states of every channel. */
    void reset() noexcept;

    /** One channel (channel 0's state); same do-nothing conditions as BiquadCascade::process. */
    template <typename SampleType>
    void process (const SampleType* in, double* out, int count, double scale) noexcept;

    /** Interleaved frames of all channels, each with its own state. */
    template <typename SampleType>
    void processInterleaved (const SampleType* in, double* out, int frames, double scale) noexcept;

    /** Magnitude at a frequency in Hz (clamped to [0, fs/2]); 1 without a sample rate. */
    double getMagnitude (double frequency) const noexcept;

    int getChannels() const noexcept      { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The recursion's state, w1..w4 per channel, for a caller that runs the recursion itself
        in a loop of its own; it then calls recoverFromNonFinite() on what it wrote. */
    double* getStates() noexcept          { return states.data(); }

    /** After such a run: a state that has become non-finite is cleared, and the count
        outputs of the block it spoiled are zeroed (measured as silence), as process() does. */
    void recoverFromNonFinite (double* out, size_t count) noexcept;

    double b[5] {};   ///< numerator b0..b4
    double a[5] {};   ///< denominator a0..a4 (a0 is 1 after a design)

private:
    friend class LoudnessWeightingFilter;

    template <typename SampleType, int FixedChannels>
    void processBlock (const SampleType* in, double* out, int frames, int numChannels,
                       double scale, double* state) noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    // Per channel w1..w4 (the predecessors of the newest intermediate value)
    std::vector<double> states;
};

//==============================================================================
/** Holds exactly one weighting design (K-weighting, ECMA-418, ITU-R 468,
    A-weighting or C-weighting) and can be switched between them.

    Weighting type numbers: 0 K-weighting, 1 ECMA-418, 2 ITU-R 468, 3 A-weighting,
    4 C-weighting.
*/
class LoudnessWeightingFilter
{
public:
    enum Type : int
    {
        kWeighting = 0,
        ecma418    = 1,
        ituR468    = 2,
        aWeighting = 3,
        cWeighting = 4
    };

    static constexpr int numTypes = 5;
    static constexpr int numStandardRates = 8;
    static constexpr double standardRates[numStandardRates] { 22050.0, 32000.0, 44100.0, 48000.0,
                                                              88200.0, 96000.0, 176400.0, 192000.0 };

    LoudnessWeightingFilter() = default;

    /** Releases, then prepares the given type. False (and released) for channels < 1,
        sampleRate <= 0 or an unknown type. */
    bool prepare (int channels, double sampleRate, int type);

    /** Replaces the held design by the given type's design (states zeroed). False,
        with nothing changed, for type > 4 or when not prepared. */
    bool setType (uint32_t type);

    /** Clears the held design; channels and sample rate become 0 (the kind stays). */
    void release();

    /** Zeroes the filter states of the held design. */
    void reset() noexcept;

    /** Frees the held design's memory (used before the selector is deleted). */
    void destroy();

    /** Filters interleaved frames of all channels with the held design. Does nothing when
        the held filter has no channels, a pointer is null, frames <= 0 or scale == 0. */
    template <typename SampleType>
    void process (const SampleType* in, double* out, int frames, double scale) noexcept
    {
        if (auto* k = std::get_if<KWeightingFilter> (&held))
            k->processInterleaved (in, out, frames, scale);
        else
            std::get<BiquadCascade> (held).processInterleaved (in, out, frames, scale);
    }

    /** Magnitude of the held design at a frequency in Hz. */
    double getMagnitude (double frequency) const noexcept;

    int getType() const noexcept            { return type; }
    int getChannels() const noexcept        { return channels; }
    double getSampleRate() const noexcept   { return sampleRate; }

    /** The held alternative, or nullptr when the other kind is held. */
    const KWeightingFilter* getKWeighting() const noexcept { return std::get_if<KWeightingFilter> (&held); }
    KWeightingFilter* getKWeighting() noexcept             { return std::get_if<KWeightingFilter> (&held); }
    const BiquadCascade* getCascade() const noexcept       { return std::get_if<BiquadCascade> (&held); }

    //==============================================================================
    static void designKWeighting (KWeightingFilter& filter, int channels, double sampleRate, bool normaliseAt1kHz);
    static void designEcma418 (BiquadCascade& cascade, int channels, double sampleRate);
    static void designItuR468 (BiquadCascade& cascade, int channels, double sampleRate);
    static void designAWeighting (BiquadCascade& cascade, int channels, double sampleRate);
    static void designCWeighting (BiquadCascade& cascade, int channels, double sampleRate);

    /** Index 0..7 of the standard rate nearest to sampleRate (a tie takes the lower). */
    static int nearestStandardRate (double sampleRate) noexcept;

    /** The stored ECMA-418 section set (22 sections) for a standard-rate index 0..7. */
    static const std::vector<BiquadSection>& getEcma418Sections (int rateIndex);

private:
    std::variant<KWeightingFilter, BiquadCascade> held;
    int type = kWeighting;
    int channels = 0;
    double sampleRate = 0.0;
    bool normaliseK = false;
};

} // namespace qel
