#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel
{

//==============================================================================
/** Polyphase oversampler for true-peak measurement (ITU-R BS.1770 annex 2): a 49-tap
    Hann-windowed sinc split into `factor` phases, one delay line of 32-bit floats per
    channel, accumulation in double.

    Only the non-zero taps are kept: for factor 4 phase 0 is a pure delay of 6 input
    samples and phases 1..3 have 12 taps each; for factor 2 phase 0 is a delay of 12
    and phase 1 has 24 taps. Not synchronised; nothing is allocated after create()
    except the scratch buffer of processPeak(), which create() sizes.
*/
class Ebur128Interpolator
{
public:
    struct Tap
    {
        uint32_t index;       // delay-line offset (0 = the newest sample)
        double coefficient;
    };

    struct Phase
    {
        uint32_t count = 0;
        std::vector<Tap> taps;   // room for `delay` taps, `count` used
    };

    static constexpr uint32_t numTaps = 49;

    /** Builds the phase filters and zeroed delay lines; nullptr for a factor or channel
        count of 0 or when memory cannot be allocated. maxFrames sizes the scratch
        space of processPeak() (it processes longer blocks in pieces). */
    static std::unique_ptr<Ebur128Interpolator> create (uint32_t factor, uint32_t channels,
                                                        uint32_t maxFrames = 4096);

    /** Frees an interpolator; nullptr is accepted. */
    static void destroy (std::unique_ptr<Ebur128Interpolator>& interpolator) noexcept { interpolator.reset(); }

    /** For every interleaved input frame writes `factor` output frames (frame-major,
        channel c of output frame k at k * channels + c); returns frames * factor. `out`
        must hold frames * factor * channels values. */
    size_t process (size_t frames, const float* in, float* out) noexcept;

    /** The same filtering as process(), without writing the output: raises peaks[c] to
        the largest absolute output value of channel c (compared in double). */
    void processPeak (size_t frames, const float* in, double* peaks) noexcept;

    /** A fourth-order recursion of two channels in direct form II (the weighting filter's):
        w0 = x - a1 w1 - a2 w2 - a3 w3 - a4 w4 and y = b0 w0 + b1 w1 + ... + b4 w4, evaluated
        left to right, y * y written for every input sample. */
    struct SquaredRecursion
    {
        const double* b = nullptr;   // b0..b4
        const double* a = nullptr;   // a0..a4 (a0 is not read)
        double* state = nullptr;     // w1..w4 of the first channel, then of the second
        double* out = nullptr;       // frames * 2 values, interleaved like the input
        double* kept = nullptr;      // when given: receives what `out` held before, value for value
    };

    /** Whether processPeak() can run a recursion beside the peak filter: two channels and the
        phase grouping of factors 2 to 4. */
    bool canRunBeside() const noexcept;

    /** processPeak() of two channels with a recursion over the same input run in the same
        loop. The recursion waits on the latency of its additions while the peak filter is
        bound by their throughput, so side by side each fills the other's idle cycles; peaks
        and outputs are exactly those of processPeak() and of the recursion run alone. Only
        when canRunBeside(). */
    void processPeak (size_t frames, const float* in, double* peaks, const SquaredRecursion& beside) noexcept;

    /** Zeroes every delay line and the write position; coefficients stay. */
    void reset() noexcept;

    uint32_t getFactor() const noexcept    { return factor; }
    uint32_t getChannels() const noexcept  { return channels; }
    uint32_t getDelay() const noexcept     { return delay; }
    const std::vector<Phase>& getPhases() const noexcept { return phases; }

private:
    Ebur128Interpolator() = default;
    void groupPhases();

    uint32_t factor = 0, channels = 0, delay = 0;
    std::vector<Phase> phases;
    std::vector<float> lines;     // channels * delay, channel-major
    uint32_t position = 0;
    uint32_t scratchFrames = 0;
    std::vector<double> scratch;  // history + one piece of a channel, as doubles

    // Phases that read the same delay-line offsets (`index`, taps of them), filtered together
    // by the peak path: each phase's coefficients in turn.
    struct Group
    {
        uint32_t phases = 0, taps = 0;
        std::vector<uint32_t> index;
        std::vector<double> coefficients;
    };

    std::vector<Group> groups;
};

} // namespace qel
