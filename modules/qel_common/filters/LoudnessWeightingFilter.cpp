/*
 * Designs weighting filters for a given sample rate and runs them over mono or interleaved blocks,
 * writing doubles. A setter first designs one filter into the held variant, either a cascade of
 * second-order sections or one fourth-order recursion, and that filter owns its coefficients and
 * history. A process call then checks its arguments, picks a kernel by channel count and section
 * count, carries the history on from the previous block, and ends by clearing a history that has
 * become non-finite. Blocks of one stream must therefore arrive in order, with reset() between
 * unrelated streams. A filter without a design passes no samples and reports a magnitude of 1.
 */
namespace qel
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Maps a requested frequency into 0 to Nyquist, so a response is never evaluated on the
    // mirrored part of the spectrum. At 48000 Hz a request for 30000 is answered at 24000, and a
    // negative one at 0.
    inline double clampFrequency (double frequency, double sampleRate) noexcept
    {
        const double nyquist = sampleRate / 2.0;
        if (! (frequency > 0.0))   // also catches NaN
            return 0.0;
        return frequency > nyquist ? nyquist : frequency;
    }

    /** Shared loop of the two filter kinds: runs NumChannels interleaved channels
        (starting at in/out, frames `stride` apart) with their state in locals. */
    struct KernelArgs
    {
        int frames;
        // Distance between successive frames in samples: 1 for a mono run, the channel count for
        // interleaved data.
        int stride;
        // Divisor applied to each input sample before filtering. The public process methods reject
        // 0, so the kernels divide without a check.
        double scale;
    };
}

//==============================================================================
void BiquadCascade::setSections (int numChannels, double rate, const std::vector<BiquadSection>& newSections)
{
    // Clearing first means rejected arguments leave an empty cascade instead of the old design. It
    // also empties the member list before newSections is copied, so the argument must not refer to
    // this object's own sections.
    clear();

    if (numChannels <= 0 || ! (rate > 0.0))
        return;

    sections = newSections;
    // Two history values per section and channel, grouped by section: z1 of all channels, then z2
    // of all channels. With 2 channels and 3 sections that is 12 doubles, and section 1 starts at
    // index 4. The kernels' pointer arithmetic depends on this layout.
    states.assign ((size_t) numChannels * sections.size() * 2, 0.0);
    channels = numChannels;
    sampleRate = rate;
}

// Zero channels make the process methods return at once, and a zero rate makes getMagnitude()
// answer 1.
void BiquadCascade::clear()
{
    states = {};
    sections = {};
    sampleRate = 0.0;
    channels = 0;
}

// Forgets the signal history but keeps the design, so the next block starts as if preceded by
// silence.
void BiquadCascade::reset() noexcept
{
    std::fill (states.begin(), states.end(), 0.0);
}

// Evaluates the section's transfer function on the unit circle at omega radians per sample. The
// leading denominator coefficient is taken as 1, as in the kernels.
double BiquadCascade::sectionMagnitude (const BiquadSection& s, double omega) noexcept
{
    const std::complex<double> e1 = std::polar (1.0, -omega);
    const std::complex<double> e2 = std::polar (1.0, -2.0 * omega);
    const auto n = s.b0 + s.b1 * e1 + s.b2 * e2;
    const auto d = 1.0 + s.a1 * e1 + s.a2 * e2;

    // A pole on the unit circle at this very frequency would divide by zero, so the answer is 0
    // there. For instance a1 = -2 and a2 = 1 at omega 0 give 1 - 2 + 1 = 0.
    if (std::abs (d) < 1.0e-12)
        return 0.0;

    return std::abs (n / d);
}

// Sections run in series, so their magnitudes multiply. A cascade with no sections gives 1.
double BiquadCascade::getMagnitude (double frequency) const noexcept
{
    if (! (sampleRate > 0.0))
        return 1.0;

    const double omega = twoPi * clampFrequency (frequency, sampleRate) / sampleRate;
    double magnitude = 1.0;

    for (const auto& s : sections)
        magnitude *= sectionMagnitude (s, omega);

    return magnitude;
}

// Frame-by-frame cascade in direct form II: each section stores only its intermediate value w from
// the last two frames, and its output becomes the next section's input. Divide is a template
// argument so that the loop holds no test of the scale. With no sections it just copies the scaled
// input.
template <typename SampleType, int NumChannels, bool Divide>
static void runCascadeKernel (const SampleType* in, double* out, const KernelArgs& args,
                              const BiquadSection* sections, int numSections,
                              double* state, int stateStride) noexcept
{
    // The state of section s lives at state[s * 2 * stateStride]: z1 of every channel,
    // then z2 of every channel. `state` already points at this group's first channel.
    for (int i = 0; i < args.frames; ++i)
    {
        const SampleType* src = in + (size_t) i * (size_t) args.stride;
        double* dst = out + (size_t) i * (size_t) args.stride;

        double x[NumChannels];
        for (int c = 0; c < NumChannels; ++c)
        {
            x[c] = (double) src[c];
            if constexpr (Divide)
                x[c] = x[c] / args.scale;
        }

        for (int s = 0; s < numSections; ++s)
        {
            const BiquadSection& k = sections[s];
            double* z1 = state + (size_t) s * 2 * (size_t) stateStride;
            double* z2 = z1 + stateStride;

            for (int c = 0; c < NumChannels; ++c)
            {
                const double w = x[c] - k.a1 * z1[c] - k.a2 * z2[c];
                x[c] = k.b0 * w + k.b1 * z1[c] + k.b2 * z2[c];
                // The older value must be moved before z1 is overwritten, otherwise both delays
                // would hold w.
                z2[c] = z1[c];
                z1[c] = w;
            }
        }

        for (int c = 0; c < NumChannels; ++c)
            dst[c] = x[c];
    }
}

// Size limit of the skewed kernel's on-stack pipe. Longer cascades take the frame-by-frame kernel,
// so the number affects speed and stack use, not results.
constexpr int maxSkewedSections = 32;

// Two channels side by side in one SSE register; every lane is plain IEEE double
// arithmetic, so the results equal the scalar ones.
typedef double DoublePair __attribute__ ((vector_size (16)));

// Gives the register type for a channel count. Only 1 and 2 are defined, so asking the skewed
// kernel for another count does not compile.
template <int NumChannels> struct Lanes;
template <> struct Lanes<1> { using Type = double; };
template <> struct Lanes<2> { using Type = DoublePair; };

// Copies through memcpy because the address need not be a multiple of 16 bytes: with 3 interleaved
// channels, frame 1 starts 24 bytes into the buffer.
template <typename V>
inline V loadLanes (const double* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

template <typename V>
inline void storeLanes (double* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

/*  The same computation in a skewed order: iteration n runs section s on frame n - s.
    Within one iteration the sections do not depend on each other (each reads what its
    predecessor produced in the previous iteration), so the processor can overlap them
    instead of waiting for one frame to travel through the whole cascade. Every section
    sees the same inputs in the same order, so the output is identical to the
    frame-by-frame order. One or two channels per run. */
template <typename SampleType, int NumChannels, bool Divide>
static void runCascadeSkewedKernel (const SampleType* in, double* out, const KernelArgs& args,
                                    const BiquadSection* sections, int numSections,
                                    double* state, int stateStride) noexcept
{
    using V = typename Lanes<NumChannels>::Type;

    // Entry 0 stays unused, since section 0 reads the input itself, and entry numSections holds
    // the finished output. No initial values are needed: section s first reads its entry one
    // iteration after section s - 1 wrote it.
    V pipe[maxSkewedSections + 1];   // pipe[s]: the input waiting for section s
    const int frames = args.frames;
    const size_t stride = (size_t) args.stride;
    // The extra numSections - 1 iterations drain the pipe, so no frame stays inside it between
    // blocks. 4 frames through 3 sections take 6 iterations.
    const int iterations = frames + numSections - 1;

    for (int n = 0; n < iterations; ++n)
    {
        // Limits the sections to those whose frame n - s exists. With 4 frames and 3 sections, n =
        // 0 runs only section 0, n = 2 runs all three, and n = 5 runs only section 2, on frame 3.
        const int sHigh = std::min (numSections - 1, n);
        const int sLow = std::max (0, n - frames + 1);

        // The descending order is essential: section s must take pipe[s] before section s - 1
        // replaces it with the value for the next frame. Ascending order would hand over values
        // one iteration too early.
        for (int s = sHigh; s >= sLow; --s)
        {
            V x;

            if (s == 0)
            {
                const SampleType* src = in + (size_t) n * stride;
                if constexpr (NumChannels == 1)
                    x = (double) src[0];
                else
                    x = V { (double) src[0], (double) src[1] };

                if constexpr (Divide)
                    x = x / args.scale;
            }
            else
            {
                x = pipe[s];
            }

            const BiquadSection& k = sections[s];
            double* z1p = state + (size_t) s * 2 * (size_t) stateStride;
            double* z2p = z1p + stateStride;
            const V z1 = loadLanes<V> (z1p);
            const V z2 = loadLanes<V> (z2p);

            const V w = x - k.a1 * z1 - k.a2 * z2;
            pipe[s + 1] = k.b0 * w + k.b1 * z1 + k.b2 * z2;
            storeLanes (z2p, z1);
            storeLanes (z1p, w);
        }

        // The last section has just finished frame m. It is negative while the pipe fills: with 3
        // sections the first output appears at n = 2.
        const int m = n - (numSections - 1);
        if (m >= 0)
            storeLanes (out + (size_t) m * stride, pipe[numSections]);
    }
}

// Tests the scale once per block and selects the kernel compiled with or without the division.
template <typename SampleType, int NumChannels>
static void runCascade (const SampleType* in, double* out, const KernelArgs& args,
                        const BiquadSection* sections, int numSections,
                        double* state, int stateStride) noexcept
{
    if (args.scale == 1.0)   // x / 1 == x exactly, so the division can be skipped
        runCascadeKernel<SampleType, NumChannels, false> (in, out, args, sections, numSections, state, stateStride);
    else
        runCascadeKernel<SampleType, NumChannels, true> (in, out, args, sections, numSections, state, stateStride);
}

// Callers must have checked that numSections is at most maxSkewedSections, because the kernel does
// not test the size of its pipe.
template <typename SampleType, int NumChannels>
static void runCascadeSkewed (const SampleType* in, double* out, const KernelArgs& args,
                              const BiquadSection* sections, int numSections,
                              double* state, int stateStride) noexcept
{
    if (args.scale == 1.0)
        runCascadeSkewedKernel<SampleType, NumChannels, false> (in, out, args, sections, numSections, state, stateStride);
    else
        runCascadeSkewedKernel<SampleType, NumChannels, true> (in, out, args, sections, numSections, state, stateStride);
}

namespace
{
    /** The meter hands the filters finite samples only; a state that has become non-finite
        anyway is cleared, and the block it spoiled is measured as silence. */
    inline void recoverFromNonFiniteState (std::vector<double>& states, double* out, size_t outCount) noexcept
    {
        if (allFinite (states.data(), states.size()))
            return;
        // A non-finite value would feed back through the recursion into all later samples. One bad
        // channel clears the history of all channels, and outCount samples of output are silenced,
        // not just that channel's.
        std::fill (states.begin(), states.end(), 0.0);
        std::fill (out, out + outCount, 0.0);
    }
}

// Filters contiguous samples with the first channel's history; those of further channels do not
// advance. Invalid arguments leave both out and the history untouched.
template <typename SampleType>
void BiquadCascade::process (const SampleType* in, double* out, int count, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || count <= 0 || scale == 0.0)
        return;

    const KernelArgs args { count, 1, scale };
    const int numSections = (int) sections.size();

    // A single section gains nothing from skewing, as there is no second section to overlap with,
    // so it takes the plain loop together with very long cascades. The state stride is still the
    // channel count, since that is how the history was laid out.
    if (numSections >= 2 && numSections <= maxSkewedSections)
        runCascadeSkewed<SampleType, 1> (in, out, args, sections.data(), numSections, states.data(), channels);
    else
        runCascade<SampleType, 1> (in, out, args, sections.data(), numSections, states.data(), channels);

    recoverFromNonFiniteState (states, out, (size_t) count);
}

// Filters all channels of an interleaved block, each with its own history. in and out must hold
// frames times the prepared channel count, and invalid arguments leave the output unwritten.
template <typename SampleType>
void BiquadCascade::processInterleaved (const SampleType* in, double* out, int frames, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || frames <= 0 || scale == 0.0)
        return;

    // Channels are independent, so they run in groups of up to four with their
    // recursions interleaved; the result equals a frame-by-frame, channel-by-channel run.
    const KernelArgs args { frames, channels, scale };
    const auto* secs = sections.data();
    const int numSections = (int) sections.size();
    int c = 0;

    // Cascades of two or more sections run skewed, two channels at once.
    if (numSections >= 2 && numSections <= maxSkewedSections)
    {
        // Offsetting the state by c selects the group's first channel within each z1 and z2 row. 5
        // channels run as pairs at 0 and 2, then channel 4 alone.
        for (; c + 2 <= channels; c += 2)
            runCascadeSkewed<SampleType, 2> (in + c, out + c, args, secs, numSections, states.data() + c, channels);

        if (c < channels)
            runCascadeSkewed<SampleType, 1> (in + c, out + c, args, secs, numSections, states.data() + c, channels);

        recoverFromNonFiniteState (states, out, (size_t) frames * (size_t) channels);
        // Leaving here is required: c does not move past a leftover single channel, so the code
        // below would filter that channel a second time.
        return;
    }

    for (; c + 4 <= channels; c += 4)
        runCascade<SampleType, 4> (in + c, out + c, args, secs, numSections, states.data() + c, channels);

    // At most three channels remain after the groups of four; 7 channels run as 4 and then 3.
    if (channels - c == 3)
        runCascade<SampleType, 3> (in + c, out + c, args, secs, numSections, states.data() + c, channels);
    else if (channels - c == 2)
        runCascade<SampleType, 2> (in + c, out + c, args, secs, numSections, states.data() + c, channels);
    else if (channels - c == 1)
        runCascade<SampleType, 1> (in + c, out + c, args, secs, numSections, states.data() + c, channels);

    recoverFromNonFiniteState (states, out, (size_t) frames * (size_t) channels);
}

// The template bodies are defined in this source file, so each sample type used elsewhere must be
// instantiated here.
template void BiquadCascade::process<float> (const float*, double*, int, double) noexcept;
template void BiquadCascade::process<double> (const double*, double*, int, double) noexcept;
template void BiquadCascade::processInterleaved<float> (const float*, double*, int, double) noexcept;
template void BiquadCascade::processInterleaved<double> (const double*, double*, int, double) noexcept;

//==============================================================================
void KWeightingFilter::clear()
{
    // Drops the history and the coefficients. With zero channels, processing does nothing until a
    // new design is made.
    states = {};
    channels = 0;
    sampleRate = 0.0;
    std::fill (std::begin (b), std::end (b), 0.0);
    std::fill (std::begin (a), std::end (a), 0.0);
}

// Zeroes the history only; coefficients, channel count and rate stay valid for the next stream.
void KWeightingFilter::reset() noexcept
{
    std::fill (states.begin(), states.end(), 0.0);
}

// Applies the shared recovery to this filter's history. count is the number of doubles in out to
// silence, so it is frames times channels for interleaved output.
void KWeightingFilter::recoverFromNonFinite (double* out, size_t count) noexcept
{
    recoverFromNonFiniteState (states, out, count);
}

// Evaluates numerator and denominator as polynomials in the delay, up to the fourth power, and
// divides their magnitudes. Unlike the kernels it reads a[0], which the design sets to 1.
double KWeightingFilter::getMagnitude (double frequency) const noexcept
{
    if (! (sampleRate > 0.0))
        return 1.0;

    const double omega = twoPi * clampFrequency (frequency, sampleRate) / sampleRate;
    std::complex<double> n, d;

    for (int k = 0; k < 5; ++k)
    {
        const auto e = std::polar (1.0, -omega * k);
        n += b[k] * e;
        d += a[k] * e;
    }

    return std::abs (n) / std::abs (d);
}

// Fourth-order direct form II: w0 is the input minus the weighted history, and the output is a
// weighted sum of w0 and the same history. Here a channel's four values lie next to each other,
// unlike the cascade's layout. They live in locals during the loop, so state is current only after
// the final write-back.
template <typename SampleType, int NumChannels, bool Divide>
static void runKWeightingKernel (const SampleType* in, double* out, const KernelArgs& args,
                                 const double* b, const double* a, double* state) noexcept
{
    // state: w1..w4 per channel, 4 doubles per channel, this group's first channel first
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];

    double w1[NumChannels], w2[NumChannels], w3[NumChannels], w4[NumChannels];

    for (int c = 0; c < NumChannels; ++c)
    {
        w1[c] = state[4 * c + 0];
        w2[c] = state[4 * c + 1];
        w3[c] = state[4 * c + 2];
        w4[c] = state[4 * c + 3];
    }

    for (int i = 0; i < args.frames; ++i)
    {
        const SampleType* src = in + (size_t) i * (size_t) args.stride;
        double* dst = out + (size_t) i * (size_t) args.stride;

        for (int c = 0; c < NumChannels; ++c)
        {
            double x = (double) src[c];
            if constexpr (Divide)
                x = x / args.scale;

            const double w0 = x - a1 * w1[c] - a2 * w2[c] - a3 * w3[c] - a4 * w4[c];
            dst[c] = b0 * w0 + b1 * w1[c] + b2 * w2[c] + b3 * w3[c] + b4 * w4[c];
            // Shifts from the oldest value to the newest; the reverse order would copy w0 into all
            // four.
            w4[c] = w3[c];
            w3[c] = w2[c];
            w2[c] = w1[c];
            w1[c] = w0;
        }
    }

    for (int c = 0; c < NumChannels; ++c)
    {
        state[4 * c + 0] = w1[c];
        state[4 * c + 1] = w2[c];
        state[4 * c + 2] = w3[c];
        state[4 * c + 3] = w4[c];
    }
}

#if defined (__GNUC__)
/** Two channels side by side in the two lanes of one vector: each lane computes exactly what
    the scalar kernel computes for its channel, in the same order (no fused multiply-adds), so
    the output is bit for bit the same. The recursion's state stays in registers. */
template <typename SampleType, bool Divide>
static void runKWeightingPair (const SampleType* in, double* out, const KernelArgs& args,
                               const double* b, const double* a, double* state) noexcept
{
    typedef double Pair __attribute__ ((vector_size (16)));
    const Pair b0 { b[0], b[0] }, b1 { b[1], b[1] }, b2 { b[2], b[2] }, b3 { b[3], b[3] }, b4 { b[4], b[4] };
    const Pair a1 { a[1], a[1] }, a2 { a[2], a[2] }, a3 { a[3], a[3] }, a4 { a[4], a[4] };
    const Pair scale { args.scale, args.scale };

    // state: w1..w4 of the first channel, then of the second
    Pair w1 { state[0], state[4] }, w2 { state[1], state[5] }, w3 { state[2], state[6] }, w4 { state[3], state[7] };
    const size_t stride = (size_t) args.stride;

    for (int i = 0; i < args.frames; ++i)
    {
        const SampleType* src = in + (size_t) i * stride;
        double* dst = out + (size_t) i * stride;

        Pair x { (double) src[0], (double) src[1] };
        if constexpr (Divide)
            x = x / scale;

        const Pair w0 = x - a1 * w1 - a2 * w2 - a3 * w3 - a4 * w4;
        const Pair y = b0 * w0 + b1 * w1 + b2 * w2 + b3 * w3 + b4 * w4;
        dst[0] = y[0];
        dst[1] = y[1];
        w4 = w3;
        w3 = w2;
        w2 = w1;
        w1 = w0;
    }

    // Lane 0 returns to the first channel's four slots and lane 1 to the second's, which is the
    // layout the scalar kernel uses too.
    state[0] = w1[0]; state[1] = w2[0]; state[2] = w3[0]; state[3] = w4[0];
    state[4] = w1[1]; state[5] = w2[1]; state[6] = w3[1]; state[7] = w4[1];
}
#endif

// With GNU-style vectors, even channel counts are split into pairs; a group of 4 runs channels 0
// and 1 and then 2 and 3, whose history starts 8 doubles further on. Odd counts, and other
// compilers, use the scalar kernel.
template <typename SampleType, int NumChannels>
static void runKWeighting (const SampleType* in, double* out, const KernelArgs& args,
                           const double* b, const double* a, double* state) noexcept
{
   #if defined (__GNUC__)
    if constexpr (NumChannels % 2 == 0)
    {
        for (int c = 0; c < NumChannels; c += 2)
        {
            if (args.scale == 1.0)
                runKWeightingPair<SampleType, false> (in + c, out + c, args, b, a, state + 4 * c);
            else
                runKWeightingPair<SampleType, true> (in + c, out + c, args, b, a, state + 4 * c);
        }
        return;
    }
   #endif

    if (args.scale == 1.0)
        runKWeightingKernel<SampleType, NumChannels, false> (in, out, args, b, a, state);
    else
        runKWeightingKernel<SampleType, NumChannels, true> (in, out, args, b, a, state);
}

// Mono run on the first channel's history, with the same argument rules as the cascade's method.
template <typename SampleType>
void KWeightingFilter::process (const SampleType* in, double* out, int count, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || count <= 0 || scale == 0.0)
        return;

    runKWeighting<SampleType, 1> (in, out, { count, 1, scale }, b, a, states.data());
    recoverFromNonFiniteState (states, out, (size_t) count);
}

// Runs interleaved channels in groups of up to four. Each channel owns 4 consecutive history
// values, so the state offset is 4 * c: with 5 channels, the last one uses the values from index
// 16.
template <typename SampleType>
void KWeightingFilter::processInterleaved (const SampleType* in, double* out, int frames, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || frames <= 0 || scale == 0.0)
        return;

    const KernelArgs args { frames, channels, scale };
    double* st = states.data();
    int c = 0;

    for (; c + 4 <= channels; c += 4)
        runKWeighting<SampleType, 4> (in + c, out + c, args, b, a, st + 4 * c);

    if (channels - c == 3)
        runKWeighting<SampleType, 3> (in + c, out + c, args, b, a, st + 4 * c);
    else if (channels - c == 2)
        runKWeighting<SampleType, 2> (in + c, out + c, args, b, a, st + 4 * c);
    else if (channels - c == 1)
        runKWeighting<SampleType, 1> (in + c, out + c, args, b, a, st + 4 * c);

    recoverFromNonFiniteState (states, out, (size_t) frames * (size_t) channels);
}

template void KWeightingFilter::process<float> (const float*, double*, int, double) noexcept;
template void KWeightingFilter::process<double> (const double*, double*, int, double) noexcept;
template void KWeightingFilter::processInterleaved<float> (const float*, double*, int, double) noexcept;
template void KWeightingFilter::processInterleaved<double> (const double*, double*, int, double) noexcept;

//==============================================================================
bool LoudnessWeightingFilter::prepare (int numChannels, double rate, int newType)
{
    // Starting from the released state means every failure leaves the filter unprepared, with no
    // remains of an earlier design.
    release();

    if (numChannels < 1 || ! (rate > 0.0))
        return false;

    // These must be set before setType(), which reads them to check and build the design.
    channels = numChannels;
    sampleRate = rate;
    normaliseK = false;

    // The cast turns a negative type into a very large number, so the single upper bound in
    // setType() rejects it as well.
    if (! setType ((uint32_t) newType))
    {
        release();
        return false;
    }

    return true;
}

// Replaces the held filter by a new design for the prepared channels and rate. The new filter
// starts with a silent history, even when the type is unchanged. A rejected call returns before
// touching anything, so the current filter keeps running.
bool LoudnessWeightingFilter::setType (uint32_t newType)
{
    if (newType >= (uint32_t) numTypes || channels < 1 || ! (sampleRate > 0.0))
        return false;

    type = (int) newType;

    if (newType == kWeighting)
    {
        auto& k = held.emplace<KWeightingFilter>();
        designKWeighting (k, channels, sampleRate, normaliseK);
        return true;
    }

    auto& cascade = held.emplace<BiquadCascade>();

    switch (newType)
    {
        case ecma418:    designEcma418 (cascade, channels, sampleRate); break;
        case ituR468:    designItuR468 (cascade, channels, sampleRate); break;
        case aWeighting: designAWeighting (cascade, channels, sampleRate); break;
        case cWeighting: designCWeighting (cascade, channels, sampleRate); break;
        default: break;
    }

    return true;
}

// Also forgets the channel count and rate, so setType() fails until prepare() succeeds again.
void LoudnessWeightingFilter::release()
{
    std::visit ([] (auto& f) { f.clear(); }, held);
    channels = 0;
    sampleRate = 0.0;
}

void LoudnessWeightingFilter::reset() noexcept
{
    std::visit ([] (auto& f) { f.reset(); }, held);
}

// Empties the held filter but, unlike release(), keeps channels and rate, so setType() can build a
// new design without another prepare().
void LoudnessWeightingFilter::destroy()
{
    std::visit ([] (auto& f) { f.clear(); }, held);
}

// Forwards to the held filter; after release() or destroy() the answer is 1 at any frequency.
double LoudnessWeightingFilter::getMagnitude (double frequency) const noexcept
{
    return std::visit ([frequency] (const auto& f) { return f.getMagnitude (frequency); }, held);
}

// Returns an index into standardRates, not a rate. The strict comparison keeps the earlier entry
// when two are equally near. The index also selects a row of itu468Poles, so both tables must keep
// the same order.
int LoudnessWeightingFilter::nearestStandardRate (double rate) noexcept
{
    int best = 0;
    double bestDistance = std::abs (rate - standardRates[0]);

    for (int i = 1; i < numStandardRates; ++i)
    {
        const double distance = std::abs (rate - standardRates[i]);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

//==============================================================================
void LoudnessWeightingFilter::designKWeighting (KWeightingFilter& f, int numChannels, double fs, bool normaliseAt1kHz)
{
    f.clear();

    if (numChannels < 1 || ! (fs > 0.0))
        return;

    f.channels = numChannels;
    f.sampleRate = fs;
    f.states.assign ((size_t) numChannels * 4, 0.0);

    // Shelving stage
    const double K1 = std::tan (5284.078578647628 / fs);
    // The shelf's gain at Nyquist, about 1.585 or 4 dB; at 0 Hz the stage has a gain of exactly 1
    // before rounding.
    const double Vh = std::pow (10.0, 0.19999219269866736);
    const double Vb = std::pow (Vh, 0.4996667741545416);
    const double Q1 = 0.7071752369554196;
    const double d1 = 1.0 + K1 / Q1 + K1 * K1;
    const double pb0 = (Vh + Vb * K1 / Q1 + K1 * K1) / d1;
    const double pb1 = 2.0 * (K1 * K1 - Vh) / d1;
    const double pb2 = (Vh - Vb * K1 / Q1 + K1 * K1) / d1;
    const double pa1 = 2.0 * (K1 * K1 - 1.0) / d1;
    const double pa2 = (1.0 - K1 / Q1 + K1 * K1) / d1;

    // High-pass stage, numerator (1, -2, 1)
    const double K2 = std::tan (119.8061151453059 / fs);
    const double Q2 = 0.5003270373238773;
    const double d2 = 1.0 + K2 / Q2 + K2 * K2;
    const double ra1 = 2.0 * (K2 * K2 - 1.0) / d2;
    const double ra2 = (1.0 - K2 / Q2 + K2 * K2) / d2;

    // Multiplies the shelf's numerator by (1, -2, 1), so one recursion replaces two stages. b[2],
    // for instance, collects pb0 * 1, pb1 * -2 and pb2 * 1. The five values sum to zero, which
    // blocks DC.
    f.b[0] = pb0;
    f.b[1] = pb1 - 2.0 * pb0;
    f.b[2] = pb0 - 2.0 * pb1 + pb2;
    f.b[3] = pb1 - 2.0 * pb2;
    f.b[4] = pb2;

    // The product of both denominators, formed the same way. The kernels assume the leading 1 and
    // do not read it.
    f.a[0] = 1.0;
    f.a[1] = pa1 + ra1;
    f.a[2] = pa2 + pa1 * ra1 + ra2;
    f.a[3] = pa1 * ra2 + pa2 * ra1;
    f.a[4] = pa2 * ra2;

    if (normaliseAt1kHz)
    {
        // Needs the coefficients and the rate already stored in f. Scaling only the numerator
        // changes the level and leaves the poles alone; a magnitude of 1.25 would give a gain of
        // 0.8.
        const double magnitude = f.getMagnitude (1000.0);
        const double gain = 1.0 / magnitude;

        for (auto& coefficient : f.b)
            coefficient *= gain;
    }
}

//==============================================================================
static void designMatchedZ (BiquadCascade& cascade, int numChannels, double fs, std::vector<BiquadSection> sections)
{
    // Scales the cascade to a magnitude of 1 at 1000 Hz. Because the sections multiply, correcting
    // the first one is enough. The list must not be empty, and it is taken by value since it is
    // modified here.
    const double omega = twoPi * 1000.0 / fs;
    double magnitude = 1.0;

    for (const auto& s : sections)
        magnitude *= BiquadCascade::sectionMagnitude (s, omega);

    const double g = 1.0 / magnitude;
    sections[0].b0 *= g;
    sections[0].b1 *= g;
    sections[0].b2 *= g;

    cascade.setSections (numChannels, fs, sections);
}

void LoudnessWeightingFilter::designAWeighting (BiquadCascade& cascade, int numChannels, double fs)
{
    if (numChannels <= 0 || ! (fs > 0.0))
    {
        cascade.clear();
        return;
    }

    // Matched-Z mapping: an analog pole at -w rad/s becomes exp(-w / fs), which lies between 0 and
    // 1 and is therefore stable. At 48000 Hz p1 is about 0.9973 and p4 about 0.203.
    const double p1 = std::exp (-129.42731529303637 / fs);
    const double p2 = std::exp (-676.4015487589464 / fs);
    const double p3 = std::exp (-4636.125122258764 / fs);
    const double p4 = std::exp (-76618.52508695953 / fs);

    // Each row is b0, b1, b2, a1, a2. The numerator (1, -2, 1) is a double zero at DC, and -2p
    // with p * p is a double pole at p. The absolute level is left to designMatchedZ().
    designMatchedZ (cascade, numChannels, fs,
                    { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                      { 1.0, -2.0, 1.0, -(p2 + p3), p2 * p3 },
                      { 1.0,  0.0, 0.0, -2.0 * p4, p4 * p4 } });
}

// Built like the A curve but without the section for p2 and p3, leaving one double zero at DC and
// two double poles.
void LoudnessWeightingFilter::designCWeighting (BiquadCascade& cascade, int numChannels, double fs)
{
    if (numChannels <= 0 || ! (fs > 0.0))
    {
        cascade.clear();
        return;
    }

    const double p1 = std::exp (-129.4336173278995 / fs);
    const double p4 = std::exp (-76654.86074759095 / fs);

    designMatchedZ (cascade, numChannels, fs,
                    { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                      { 1.0,  0.0, 0.0, -2.0 * p4, p4 * p4 } });
}

//==============================================================================
namespace
{
    // Analog poles of the ITU-R 468 curve (rad/s), one row per standard rate.
    constexpr double itu468Poles[8][10] = {
        { -1000000000.0, -809548984.0, 26623.0689, -72303.2305, 168573.681, -928308959.0, 50129.1467, -114663.481, 5.60071178, -34599.6048 },
        { -1000000000.0, -96895.4058, 202600.013, -999997641.0, 260.731929, -999822726.0, 761.408275, -49863.8541, 43683.9779, -36870.5296 },
        { -35967.7195, -125120407.0, 1029053.18, -43888.7425, -56416.9033, -38146.8869, 207267.065, -51281.2227, -41753.8757, -12667316.7 },
        { -999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071, -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887 },
        { -23860.203, -21346.0602, 62341.7841, -24514.3613, 34247.5272, -126570.984, 235084.769, -999997113.0, 931.68004, -999991806.0 },
        { -999949690.0, -24533.8133, 34335.3878, -999989194.0, 867.02857, -21076.3111, 62097.7623, -999947567.0, -7653.78207, -24010.4751 },
        { -24322.1931, -24150.3875, 34771.0748, -11464890.2, 4812.51632, -19676.4805, 61416.2983, -167584.443, 6.86810719, -373063.935 },
        { -84156.2892, -19847.8034, 61862.8813, -17534253.1, -264.328673, -24667.1825, 35643.4511, -67271533.3, 50242.8419, -25394.6972 },
    };

    using Roots = std::vector<std::complex<double>>;
    using RootGroups = std::vector<std::vector<std::complex<double>>>;

    // Expects a real pole at each end and conjugate pairs between them, so that each group has
    // real coefficients. Ten poles give the index groups 0 and 9, 1 and 2, 3 and 4, 5 and 6, 7 and
    // 8; an odd count leaves the second to last alone.
    RootGroups pairPoles (const Roots& p)
    {
        const size_t n = p.size();
        RootGroups groups;

        if (n == 0)
            return groups;

        if (n == 1)
            return { { p[0] } };

        groups.push_back ({ p[0], p[n - 1] });

        size_t i = 1;
        for (; i + 1 < n - 1; i += 2)
            groups.push_back ({ p[i], p[i + 1] });

        if (n % 2 == 1)
            groups.push_back ({ p[n - 2] });

        return groups;
    }

    // Groups neighbours in order, with a single one left at the end of an odd list.
    RootGroups pairZeros (const Roots& z)
    {
        RootGroups groups;
        size_t i = 0;

        for (; i + 1 < z.size(); i += 2)
            groups.push_back ({ z[i], z[i + 1] });

        if (i < z.size())
            groups.push_back ({ z[i] });

        return groups;
    }

    // Expands (1 - r/z)(1 - s/z) into its two delay coefficients. The pair must be real or
    // conjugate, as only the real part of the product is kept: 0.5 + 0.5i with 0.5 - 0.5i gives -1
    // and 0.5. An index past the end gives zeros, so a section without roots keeps a plain 1.
    std::pair<double, double> groupCoefficients (const RootGroups& groups, size_t index)
    {
        if (index >= groups.size())
            return { 0.0, 0.0 };

        const auto& g = groups[index];

        if (g.size() == 1)
            return { -g[0].real(), 0.0 };

        const auto& r = g[0];
        const auto& s = g[1];
        return { -(r.real() + s.real()), r.real() * s.real() - s.imag() * r.imag() };
    }
}

void LoudnessWeightingFilter::designItuR468 (BiquadCascade& cascade, int numChannels, double fs)
{
    if (numChannels < 1 || ! (fs > 0.0))
    {
        cascade.clear();
        return;
    }

    // The row comes from the nearest standard rate, while the transform below uses the actual fs.
    const double* r = itu468Poles[nearestStandardRate (fs)];

    Roots analogPoles;
    analogPoles.emplace_back (std::min (r[0], -1.0e-9), 0.0);

    for (int k = 0; k < 4; ++k)
    {
        // A row holds a real pole, four pairs of real and imaginary part, and another real pole.
        // Keeping the real part below zero keeps the digital poles inside the unit circle. The
        // sign of the imaginary part does not matter, since both conjugates are added.
        const double re = std::min (r[1 + 2 * k], -1.0e-9);
        const double im = std::max (std::abs (r[2 + 2 * k]), 1.0e-9);
        analogPoles.emplace_back (re, im);
        analogPoles.emplace_back (re, -im);
    }

    analogPoles.emplace_back (std::min (r[9], -1.0e-9), 0.0);

    const Roots analogZeros { { 0.0, 0.0 } };
    const std::complex<double> twoFs (2.0 * fs, 0.0);

    Roots zeros, poles;

    for (const auto& s : analogZeros)
    {
        // Bilinear transform; the zero at s = 0 lands on z = 1 and blocks DC. A zero outside the
        // unit circle would be reflected inside, which keeps the shape of the magnitude response.
        auto z = (twoFs + s) / (twoFs - s);
        if (std::abs (z) > 1.0)
            z = 1.0 / std::conj (z);
        zeros.push_back (z);
    }

    // Zeros at infinity map to z = -1. Nine are added here, so that ten zeros face ten poles.
    while (zeros.size() < analogPoles.size())
        zeros.emplace_back (-1.0, 0.0);

    for (const auto& s : analogPoles)
        poles.push_back ((twoFs + s) / (twoFs - s));

    // A point on the unit circle at 6300 Hz, since 39584.07 is 2 * pi * 6300. With equal numbers
    // of zeros and poles, the plain root products give the same magnitude as the sections.
    const auto e = std::polar (1.0, 39584.067435231394 / fs);
    std::complex<double> num (1.0, 0.0), den (1.0, 0.0);

    for (const auto& z : zeros)
        num *= e - z;

    for (const auto& p : poles)
        den *= e - p;

    const double h6 = std::abs (num / den);
    // Sets the gain at that point to 10^0.61, about 4.07 or 12.2 dB. The tiny addend prevents a
    // division by zero.
    const double k6 = std::pow (10.0, 0.61) / (h6 + 1.0e-30);

    const auto poleGroups = pairPoles (poles);
    const auto zeroGroups = pairZeros (zeros);
    const size_t numSections = std::max (poleGroups.size(), zeroGroups.size());

    std::vector<BiquadSection> sections;

    for (size_t i = 0; i < numSections; ++i)
    {
        const auto [a1, a2] = groupCoefficients (poleGroups, i);
        const auto [b1, b2] = groupCoefficients (zeroGroups, i);
        BiquadSection s { 1.0, b1, b2, a1, a2 };

        // The gain goes into one section only; applied to all five it would act as its fifth
        // power.
        if (i == 0)
        {
            s.b0 *= k6;
            s.b1 *= k6;
            s.b2 *= k6;
        }

        sections.push_back (s);
    }

    cascade.setSections (numChannels, fs, sections);
}

//==============================================================================
void LoudnessWeightingFilter::designEcma418 (BiquadCascade& cascade, int numChannels, double fs)
{
    if (numChannels <= 0 || ! (fs > 0.0))
    {
        cascade.clear();
        return;
    }

    // The sections are chosen by rate index and not adapted to fs, which is passed on only as the
    // rate for getMagnitude().
    cascade.setSections (numChannels, fs, getEcma418Sections (nearestStandardRate (fs)));
}

} // namespace qel
