/*
 * Runs interleaved float samples through a windowed sinc split into phases, and either writes the
 * oversampled signal or just tracks each channel's largest absolute output. Building computes the
 * coefficients, keeps the non-zero ones and groups phases that read the same offsets, because the
 * peak kernels load samples once per group. The two filtering paths share the per-channel delay
 * lines and one write position, and both leave them in the same state, so calls to them may be
 * mixed. The peak path unrolls a channel's ring into a linear scratch buffer, history first, runs
 * the kernels over it in pieces and writes the newest samples back at the end. The kernels are
 * compiled for several vector widths, and the processor selects one at run time. One variant
 * handles two channels at once and advances a caller's recursion between the filter taps.
 */
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace qel
{

std::unique_ptr<Ebur128Interpolator> Ebur128Interpolator::create (uint32_t factor, uint32_t channels, uint32_t maxFrames)
{
    if (factor == 0 || channels == 0)
        return nullptr;

    try
    {
        std::unique_ptr<Ebur128Interpolator> ip (new Ebur128Interpolator());
        ip->factor = factor;
        ip->channels = channels;
        // Rounded up so that every tap offset j / factor stays below delay: factor 4 gives 52 / 4
        // = 13 with offsets up to 48 / 4 = 12, and factor 2 gives 50 / 2 = 25.
        ip->delay = (numTaps + factor - 1) / factor;
        ip->phases.resize (factor);

        for (auto& p : ip->phases)
            p.taps.reserve (ip->delay);

        const double pi = 3.14159265358979323846;

        for (uint32_t j = 0; j < numTaps; ++j)
        {
            // Distance from the centre tap, j = 24, where the sinc is 1 and the quotient below
            // would be 0 / 0.
            const double m = (double) j - (double) (numTaps - 1) / 2.0;
            double c = 1.0;

            if (std::abs (m) > 1.0e-6)
                c = std::sin (m * pi / (double) factor) / (m * pi / (double) factor);

            // The Hann window is zero at both ends, so taps 0 and 48 fall under the threshold
            // below and are dropped.
            c *= 0.5 * (1.0 - std::cos (2.0 * pi * (double) j / (double) (numTaps - 1)));

            // The sinc crosses zero at every multiple of factor away from the centre, but sin()
            // returns a tiny residue there instead of 0. Dropping those taps is what turns phase 0
            // into a pure delay for factor 4: of j = 0, 4 .. 48 only j = 24 survives, at offset 6.
            if (std::abs (c) > 1.0e-6)
            {
                // Dealing the taps out round-robin makes phase f hold taps f, f + factor and so
                // on. Offsets therefore rise within a phase, and count stays equal to taps.size().
                auto& phase = ip->phases[j % factor];
                phase.taps.push_back ({ j / factor, c });
                ++phase.count;
            }
        }

        ip->groupPhases();
        ip->lines.assign ((size_t) channels * ip->delay, 0.0f);
        // At least one frame, since processPeak() advances by pieces of this size and would never
        // finish with pieces of zero.
        ip->scratchFrames = std::max (1u, maxFrames);
        // Holds delay - 1 samples of history followed by one piece of up to scratchFrames samples.
        ip->scratch.assign ((size_t) ip->scratchFrames + ip->delay, 0.0);
        return ip;
    }
    catch (const std::bad_alloc&)
    {
        // The half-built object is released by its unique_ptr during unwinding, so nothing leaks.
        return nullptr;
    }
}

void Ebur128Interpolator::groupPhases()
{
    // The peak path filters phases that read the same delay-line offsets together: phases
    // 1 .. factor - 1 do for factors 2 to 4 (phase 0 is the pure delay). Every other phase is
    // a group of its own.
    const auto sameOffsets = [this] (uint32_t f, uint32_t g)
    {
        if (phases[f].count != phases[g].count)
            return false;

        for (uint32_t k = 0; k < phases[f].count; ++k)
            if (phases[f].taps[k].index != phases[g].taps[k].index)
                return false;

        return true;
    };

    // With factor 2 the loop below has nothing to compare, and phase 1 forms the second group
    // alone. Factor 1 ends up with group 0 only.
    bool together = factor >= 2 && factor <= 4;

    for (uint32_t f = 2; f < factor && together; ++f)
        together = sameOffsets (1, f);

    const auto add = [this] (uint32_t first, uint32_t count)
    {
        Group g;
        g.phases = count;
        g.taps = phases[first].count;

        // The offsets of the first phase stand for the whole group, which is valid only because
        // sameOffsets() has compared the others with it.
        for (uint32_t k = 0; k < g.taps; ++k)
            g.index.push_back (phases[first].taps[k].index);

        // Phase-major order: the kernels find tap k of phase p at p * taps + k. For factor 4 the
        // second group holds 3 * 12 = 36 coefficients.
        for (uint32_t f = first; f < first + count; ++f)
            for (uint32_t k = 0; k < g.taps; ++k)
                g.coefficients.push_back (phases[f].taps[k].coefficient);

        groups.push_back (std::move (g));
    };

    groups.clear();
    // Phase 0 must come first and alone: the two-channel peak path takes group 0 as the
    // single-phase one.
    add (0, 1);

    if (together)
        add (1, factor - 1);
    else
        for (uint32_t f = 1; f < factor; ++f)
            add (f, 1);
}

void Ebur128Interpolator::reset() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    position = 0;
}

size_t Ebur128Interpolator::process (size_t frames, const float* in, float* out) noexcept
{
    for (size_t i = 0; i < frames; ++i)
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            float* line = lines.data() + (size_t) c * delay;
            // The slot at position holds the oldest sample, which no tap needs once the new one
            // has arrived.
            line[position] = in[i * channels + c];

            for (uint32_t f = 0; f < factor; ++f)
            {
                const auto& phase = phases[f];
                double acc = 0.0;

                for (uint32_t k = 0; k < phase.count; ++k)
                {
                    const auto& tap = phase.taps[k];
                    // Adding delay before subtracting keeps the unsigned index from wrapping. With
                    // delay 13, position 2 and offset 6 this reads slot (2 + 13 - 6) % 13 = 9, six
                    // samples back.
                    acc += tap.coefficient * (double) line[(position + delay - tap.index) % delay];
                }

                // For factor 4 and two channels, input frame 1, phase 2, channel 1 lands at (1 * 4
                // + 2) * 2 + 1 = 13.
                out[(i * factor + f) * channels + c] = (float) acc;
            }
        }

        // Advanced once per frame, after all channels, because they share one write position.
        if (++position == delay)
            position = 0;
    }

    return frames * factor;
}

namespace
{
    // Largest |output| of P phases that read the same delay-line offsets (count of them, in
    // `index`), with their coefficients in `coefficients` (phase-major, count per phase). Every
    // tap's samples are loaded once for all P phases, and Lanes vectors of W outputs per phase
    // are accumulated side by side, so that the additions of one output never wait for each
    // other's latency; each output adds its taps in order, one after the other.
    template <int W> struct Vectors;
    // Both vector types carry the same number of lanes, as the conversion from double to float
    // accumulators requires.
    template <> struct Vectors<4>
    {
        using Vd = double __attribute__ ((vector_size (32)));
        using Vf = float __attribute__ ((vector_size (16)));
    };
    template <> struct Vectors<8>
    {
        using Vd = double __attribute__ ((vector_size (64)));
        using Vf = float __attribute__ ((vector_size (32)));
    };

    template <int W, int P, int Lanes>
    __attribute__ ((always_inline)) inline float groupPeakBody (const uint32_t* index, const double* coefficients,
                                                                uint32_t count, const double* x, size_t frames) noexcept
    {
        using Vd = typename Vectors<W>::Vd;
        using Vf = typename Vectors<W>::Vf;
        // Frames handled per round. One phase with W = 4 has six lanes, so 24 frames; three phases
        // have two lanes, so 8. Shorter runs go through the scalar loop at the end.
        constexpr size_t step = (size_t) W * (size_t) Lanes;

        Vf peakW {};
        size_t t = 0;

        for (; t + step <= frames; t += step)
        {
            Vd acc[P][Lanes];

           #pragma GCC unroll 8
            for (int p = 0; p < P; ++p)
               #pragma GCC unroll 8
                for (int l = 0; l < Lanes; ++l)
                    acc[p][l] = Vd {};

            for (uint32_t k = 0; k < count; ++k)
            {
                // For early frames this points before x, so the caller must keep at least as many
                // samples in front of x as the largest offset. The signed types let the difference
                // go negative.
                const double* src = x + ((std::ptrdiff_t) t - (std::ptrdiff_t) index[k]);
                Vd u[Lanes];

               #pragma GCC unroll 8
                for (int l = 0; l < Lanes; ++l)
                    std::memcpy (&u[l], src + W * l, sizeof (Vd));

               #pragma GCC unroll 8
                for (int p = 0; p < P; ++p)
                {
                    const double c = coefficients[(size_t) p * count + k];

                   #pragma GCC unroll 8
                    for (int l = 0; l < Lanes; ++l)
                        acc[p][l] += c * u[l];
                }
            }

           #pragma GCC unroll 8
            for (int p = 0; p < P; ++p)
               #pragma GCC unroll 8
                for (int l = 0; l < Lanes; ++l)
                {
                    // Rounded to float before the comparison, just as process() rounds its output,
                    // so the peak is that of the values process() would write.
                    Vf f = __builtin_convertvector (acc[p][l], Vf);
                    f = f < 0.0f ? -f : f;
                    // Written so that a NaN output compares false and leaves the peak as it was;
                    // std::max in the scalar loop has the same effect with its operands in this
                    // order.
                    peakW = f > peakW ? f : peakW;
                }
        }

        float peak = 0.0f;

        for (int u = 0; u < W; ++u)
            peak = std::max (peak, peakW[u]);

        // The frames that do not fill a whole step: with a step of 8, 100 frames leave the last 4
        // for this loop.
        for (; t < frames; ++t)
            for (int p = 0; p < P; ++p)
            {
                double acc = 0.0;

                for (uint32_t k = 0; k < count; ++k)
                    acc += coefficients[(size_t) p * count + k] * x[(std::ptrdiff_t) t - (std::ptrdiff_t) index[k]];

                peak = std::max (peak, std::abs ((float) acc));
            }

        return peak;
    }

    // Three phases of twelve shared taps (factor 4) or one of 24 (factor 2): about six
    // accumulators either way.
    template <int P>
    constexpr int lanesFor() noexcept { return P >= 3 ? 2 : (P == 2 ? 3 : 6); }

    template <int P>
    float groupPeakDefault (const uint32_t* index, const double* coefficients, uint32_t count,
                            const double* x, size_t frames) noexcept
    {
        return groupPeakBody<4, P, lanesFor<P>()> (index, coefficients, count, x, frames);
    }

   #if defined (__x86_64__) && defined (__GNUC__)
    // The same body and width as the default; only the instructions allowed differ. The body is
    // force-inlined so that it is compiled for the target of the function wrapping it.
    template <int P>
    __attribute__ ((target ("avx2")))
    float groupPeakAvx2 (const uint32_t* index, const double* coefficients, uint32_t count,
                         const double* x, size_t frames) noexcept
    {
        return groupPeakBody<4, P, lanesFor<P>()> (index, coefficients, count, x, frames);
    }

    // Twice the width, so each step also covers twice the frames.
    template <int P>
    __attribute__ ((target ("avx512f")))
    float groupPeakAvx512 (const uint32_t* index, const double* coefficients, uint32_t count,
                           const double* x, size_t frames) noexcept
    {
        return groupPeakBody<8, P, lanesFor<P>()> (index, coefficients, count, x, frames);
    }
   #endif

    // Multiplications and additions apart on every path (no fused multiply-add), so results
    // do not depend on the processor.
    template <int P>
    float groupPeak (const uint32_t* index, const double* coefficients, uint32_t count,
                     const double* x, size_t frames) noexcept
    {
       #if defined (__x86_64__) && defined (__GNUC__)
        // Determined on the first call for each P and kept afterwards, so later calls only compare
        // an integer.
        static const int level = __builtin_cpu_supports ("avx512f") ? 2 : (__builtin_cpu_supports ("avx2") ? 1 : 0);

        if (level == 2)
            return groupPeakAvx512<P> (index, coefficients, count, x, frames);

        if (level == 1)
            return groupPeakAvx2<P> (index, coefficients, count, x, frames);
       #endif

        return groupPeakDefault<P> (index, coefficients, count, x, frames);
    }
}

namespace
{
    // The recursion run beside the peak filter: two channels in the two lanes of a vector, each
    // lane computing exactly what the weighting filter computes for its channel, in the same
    // order; the state stays in registers for the whole call.
    using Pair = double __attribute__ ((vector_size (16)));

    struct PairRecursion
    {
        Pair b0, b1, b2, b3, b4, a1, a2, a3, a4;
        // Past values of w0, newest in w1. Lane 0 belongs to the first channel, lane 1 to the
        // second.
        Pair w1, w2, w3, w4;
    };

    // Where the recursion writes: the squares into `out`, and, when `kept` is given, what `out`
    // held before into `kept` (read in the same loop, where it costs the recursion nothing).
    struct Dest
    {
        double* out;
        double* kept;

        // n counts doubles, not frames. A null `kept` has to stay null, since the recursion tests
        // it to decide whether to save the old contents.
        Dest operator+ (size_t n) const noexcept { return { out + n, kept != nullptr ? kept + n : nullptr }; }
    };

    __attribute__ ((always_inline)) inline void recursionSteps (PairRecursion& r, const float* in, Dest dest,
                                                                size_t frames) noexcept
    {
        double* out = dest.out;

        for (size_t i = 0; i < frames; ++i)
        {
            // Has to come before the squares are stored, as they overwrite the same two values.
            if (dest.kept != nullptr)
                std::memcpy (dest.kept + 2 * i, out + 2 * i, sizeof (Pair));

            const Pair x { (double) in[2 * i], (double) in[2 * i + 1] };
            const Pair w0 = x - r.a1 * r.w1 - r.a2 * r.w2 - r.a3 * r.w3 - r.a4 * r.w4;
            const Pair y = r.b0 * w0 + r.b1 * r.w1 + r.b2 * r.w2 + r.b3 * r.w3 + r.b4 * r.w4;
            const Pair squared = y * y;
            std::memcpy (out + 2 * i, &squared, sizeof (Pair));
            // Shifted from the oldest end; the other way round w0 would spread through all four
            // states.
            r.w4 = r.w3;
            r.w3 = r.w2;
            r.w2 = r.w1;
            r.w1 = w0;
        }
    }

    struct GroupView
    {
        // Points into a Group's vectors, so a view is valid only while `groups` is left alone.
        const uint32_t* index;
        const double* coefficients;
        uint32_t count;
    };

    // One step of groupPeakBody with two lanes, for both channels at once (x0, x1): the outputs
    // of frames [0, 2 W), their largest |value| folded into peakW[channel]. `steps` frames of the
    // recursion go between the taps, one beside each tap and any left over after the last, so
    // that the recursion's waiting additions never fill the scheduler ahead of the filter.
    template <int W, int P>
    __attribute__ ((always_inline)) inline void pairGroupStep (const GroupView& g, const double* x0, const double* x1,
                                                               typename Vectors<W>::Vf* peakW, PairRecursion& r,
                                                               const float* in, Dest out, size_t steps) noexcept
    {
        using Vd = typename Vectors<W>::Vd;
        using Vf = typename Vectors<W>::Vf;
        constexpr int Lanes = 2;
        Vd acc[2][P][Lanes];

       #pragma GCC unroll 8
        for (int p = 0; p < P; ++p)
           #pragma GCC unroll 8
            for (int l = 0; l < Lanes; ++l)
                acc[0][p][l] = acc[1][p][l] = Vd {};

        // Frames of the recursion already run in this step; they advance separately from the taps.
        size_t done = 0;

        for (uint32_t k = 0; k < g.count; ++k)
        {
            const double* src[2] = { x0 - (std::ptrdiff_t) g.index[k], x1 - (std::ptrdiff_t) g.index[k] };
            Vd u[2][Lanes];

           #pragma GCC unroll 8
            for (int c = 0; c < 2; ++c)
               #pragma GCC unroll 8
                for (int l = 0; l < Lanes; ++l)
                    std::memcpy (&u[c][l], src[c] + W * l, sizeof (Vd));

           #pragma GCC unroll 8
            for (int p = 0; p < P; ++p)
            {
                const double coefficient = g.coefficients[(size_t) p * g.count + k];

               #pragma GCC unroll 8
                for (int c = 0; c < 2; ++c)
                   #pragma GCC unroll 8
                    for (int l = 0; l < Lanes; ++l)
                        acc[c][p][l] += coefficient * u[c][l];
            }

            if (done < steps)
            {
                recursionSteps (r, in + 2 * done, out + 2 * done, 1);
                ++done;
            }
        }

        // Runs what the taps left over, possibly nothing. A group with one tap and 4 steps runs 1
        // frame beside its tap and 3 here.
        recursionSteps (r, in + 2 * done, out + 2 * done, steps - done);

       #pragma GCC unroll 8
        for (int c = 0; c < 2; ++c)
           #pragma GCC unroll 8
            for (int p = 0; p < P; ++p)
               #pragma GCC unroll 8
                for (int l = 0; l < Lanes; ++l)
                {
                    Vf f = __builtin_convertvector (acc[c][p][l], Vf);
                    f = f < 0.0f ? -f : f;
                    peakW[c] = f > peakW[c] ? f : peakW[c];
                }
    }

    // The largest |output| of a group at one frame, added tap after tap as the vectors do.
    inline float groupPeakAt (const GroupView& g, int phases, const double* x, float peak) noexcept
    {
        // x points at the frame itself, and the taps reach backwards from it into earlier samples.
        for (int p = 0; p < phases; ++p)
        {
            double acc = 0.0;

            for (uint32_t k = 0; k < g.count; ++k)
                acc += g.coefficients[(size_t) p * g.count + k] * x[-(std::ptrdiff_t) g.index[k]];

            peak = std::max (peak, std::abs ((float) acc));
        }

        return peak;
    }

    // Two channels (x[0], x[1]: their samples as doubles after `delay - 1` of history) through
    // the pure delay (group 0) and the P phases of group 1, with the recursion over the
    // interleaved input run between their taps, a step of frames at a time.
    template <int W, int P>
    __attribute__ ((always_inline)) inline void pairPeakBesideBody (const GroupView& g0, const GroupView& g1,
                                                                    const double* const* x, size_t frames,
                                                                    const float* in, Dest out,
                                                                    PairRecursion& recursion, float* peaks) noexcept
    {
        using Vf = typename Vectors<W>::Vf;

        // A copy that nothing else can reach stays in registers (the outputs written could
        // otherwise be the caller's state).
        PairRecursion r = recursion;
        constexpr size_t step = 2 * (size_t) W;

        Vf peakW[2] {};
        size_t t = 0;

        for (; t + step <= frames; t += step)
        {
            // One recursion frame fits beside each tap of group 1, and the pure delay's step takes
            // the rest. With 12 taps, W = 4 runs all 8 frames here; W = 8 runs 12 of 16 here and 4
            // below. Together the two calls must cover exactly `step` frames in order, or the
            // recursion would skip or repeat input.
            const size_t beside = std::min (step, (size_t) g1.count);
            pairGroupStep<W, P> (g1, x[0] + t, x[1] + t, peakW, r, in + 2 * t, out + 2 * t, beside);
            pairGroupStep<W, 1> (g0, x[0] + t, x[1] + t, peakW, r, in + 2 * (t + beside), out + 2 * (t + beside),
                                 step - beside);
        }

        for (int c = 0; c < 2; ++c)
        {
            // Starts from the caller's value, so the peak carries over from one piece to the next.
            float peak = peaks[c];

            for (int u = 0; u < W; ++u)
                peak = std::max (peak, peakW[c][u]);

            // Frames after the last whole step, through both groups: the pure delay's result is
            // passed on as the starting peak for group 1.
            for (size_t f = t; f < frames; ++f)
                peak = groupPeakAt (g1, P, x[c] + f, groupPeakAt (g0, 1, x[c] + f, peak));

            peaks[c] = peak;
        }

        // The recursion must also see the frames that the scalar code filtered, before its state
        // is handed back.
        recursionSteps (r, in + 2 * t, out + 2 * t, frames - t);
        recursion = r;
    }

    template <int P>
    void pairPeakBesideDefault (const GroupView& g0, const GroupView& g1, const double* const* x, size_t frames,
                                const float* in, Dest out, PairRecursion& r, float* peaks) noexcept
    {
        pairPeakBesideBody<4, P> (g0, g1, x, frames, in, out, r, peaks);
    }

   #if defined (__x86_64__) && defined (__GNUC__)
    template <int P>
    __attribute__ ((target ("avx2")))
    void pairPeakBesideAvx2 (const GroupView& g0, const GroupView& g1, const double* const* x, size_t frames,
                             const float* in, Dest out, PairRecursion& r, float* peaks) noexcept
    {
        pairPeakBesideBody<4, P> (g0, g1, x, frames, in, out, r, peaks);
    }

    template <int P>
    __attribute__ ((target ("avx512f")))
    void pairPeakBesideAvx512 (const GroupView& g0, const GroupView& g1, const double* const* x, size_t frames,
                               const float* in, Dest out, PairRecursion& r, float* peaks) noexcept
    {
        pairPeakBesideBody<8, P> (g0, g1, x, frames, in, out, r, peaks);
    }
   #endif

    // P is the number of phases in group 1; the width is picked as in groupPeak().
    template <int P>
    void pairPeakBeside (const GroupView& g0, const GroupView& g1, const double* const* x, size_t frames,
                         const float* in, Dest out, PairRecursion& r, float* peaks) noexcept
    {
       #if defined (__x86_64__) && defined (__GNUC__)
        static const int level = __builtin_cpu_supports ("avx512f") ? 2 : (__builtin_cpu_supports ("avx2") ? 1 : 0);

        if (level == 2)
            return pairPeakBesideAvx512<P> (g0, g1, x, frames, in, out, r, peaks);

        if (level == 1)
            return pairPeakBesideAvx2<P> (g0, g1, x, frames, in, out, r, peaks);
       #endif

        pairPeakBesideDefault<P> (g0, g1, x, frames, in, out, r, peaks);
    }

    // Channel c of interleaved frames as doubles, four at a time where the processor converts
    // four at once (one conversion after the other would wait for the last).
    inline void toDoubles (const float* src, size_t stride, size_t n, double* dest) noexcept
    {
        size_t t = 0;

       #if defined (__SSE2__)
        for (; t + 4 <= n; t += 4)
        {
            const __m128 v = _mm_setr_ps (src[t * stride], src[(t + 1) * stride], src[(t + 2) * stride], src[(t + 3) * stride]);
            _mm_storeu_pd (dest + t, _mm_cvtps_pd (v));
            // movehl brings the upper two floats down, because the conversion reads only the lower
            // two.
            _mm_storeu_pd (dest + t + 2, _mm_cvtps_pd (_mm_movehl_ps (v, v)));
        }
       #endif

        // Takes the last n % 4 samples, or all of them without SSE2.
        for (; t < n; ++t)
            dest[t] = (double) src[t * stride];
    }
}

// Exactly two groups rules out factor 1, which has one, and factors above 4, which have one per
// phase. For factor 4 each half must hold 13 + 64 = 77 doubles, so create() needs a maxFrames of
// at least 141.
bool Ebur128Interpolator::canRunBeside() const noexcept
{
    // Each channel takes half of the scratch space: it must hold the history and some frames.
    return channels == 2 && groups.size() == 2 && groups[0].phases == 1 && groups[1].phases >= 1
        && groups[1].phases <= 3 && scratch.size() / 2 >= (size_t) delay + 64;
}

void Ebur128Interpolator::processPeak (size_t frames, const float* in, double* peaks,
                                       const SquaredRecursion& beside) noexcept
{
    if (frames == 0)
        return;

    // The oldest tap reaches back at most delay - 1 samples; the newest sample belongs to the
    // piece itself.
    const uint32_t history = delay - 1;
    const size_t half = scratch.size() / 2;
    // With maxFrames 4096 and factor 4 the scratch has 4109 doubles, so half is 2054 and a piece
    // is 2054 - 12 = 2042 frames. canRunBeside() ensures at least 65.
    const size_t piece = half - history;
    double* buf[2] = { scratch.data(), scratch.data() + half };

    for (uint32_t c = 0; c < 2; ++c)
    {
        const float* line = lines.data() + (size_t) c * delay;

        // Unrolls the ring oldest first, leaving out the slot at position, which the next sample
        // replaces. With delay 13 and position 5 the slots read are 6 .. 12, then 0 .. 4.
        for (uint32_t i = 0; i < history; ++i)
            buf[c][i] = (double) line[(position + 1 + i) % delay];
    }

    const auto splat = [] (double v) { return Pair { v, v }; };
    const double* b = beside.b;
    const double* a = beside.a;
    double* st = beside.state;
    // The coefficients are copied into both lanes, while the state is paired up from its
    // per-channel layout: entries 0 .. 3 are w1 .. w4 of the first channel, 4 .. 7 those of the
    // second.
    PairRecursion r { splat (b[0]), splat (b[1]), splat (b[2]), splat (b[3]), splat (b[4]),
                      splat (a[1]), splat (a[2]), splat (a[3]), splat (a[4]),
                      Pair { st[0], st[4] }, Pair { st[1], st[5] }, Pair { st[2], st[6] }, Pair { st[3], st[7] } };

    const GroupView g0 { groups[0].index.data(), groups[0].coefficients.data(), groups[0].taps };
    const GroupView g1 { groups[1].index.data(), groups[1].coefficients.data(), groups[1].taps };
    const double* x[2] = { buf[0] + history, buf[1] + history };
    float peak[2] { 0.0f, 0.0f };
    const Dest dest { beside.out, beside.kept };
    size_t done = 0;

    while (done < frames)
    {
        const size_t n = std::min (piece, frames - done);
        const float* src = in + done * 2;

        toDoubles (src, 2, n, buf[0] + history);
        toDoubles (src + 1, 2, n, buf[1] + history);

        // The phase count is a template argument of the kernels, so the run-time value is mapped
        // to one here.
        if (groups[1].phases == 3)
            pairPeakBeside<3> (g0, g1, x, n, src, dest + done * 2, r, peak);
        else if (groups[1].phases == 2)
            pairPeakBeside<2> (g0, g1, x, n, src, dest + done * 2, r, peak);
        else
            pairPeakBeside<1> (g0, g1, x, n, src, dest + done * 2, r, peak);

        done += n;

        for (uint32_t c = 0; c < 2; ++c)
        {
            if (done < frames)
            {
                // Only reached after a full piece; the next one then finds its past directly in
                // front of its first sample.
                std::copy (buf[c] + n, buf[c] + n + history, buf[c]);   // the newest samples as history
            }
            else
            {
                float* line = lines.data() + (size_t) c * delay;
                const uint32_t newPosition = (uint32_t) ((position + frames) % delay);
                const double* newest = buf[c] + history + n - 1;

                // Fills the ring backwards from the slot before the new position. With delay 13,
                // position 5 and 100 frames, the new position is 105 % 13 = 1 and the newest
                // sample goes to slot 0. The added 2 * delay keeps the unsigned index from
                // wrapping. Going back to float loses nothing, as these doubles all came from
                // floats.
                for (uint32_t m = 0; m < delay; ++m)
                    line[(newPosition + 2 * delay - 1 - m) % delay] = (float) newest[-(std::ptrdiff_t) m];
            }
        }
    }

    // Undoes the lane pairing, so the caller can continue the recursion with the next block.
    st[0] = r.w1[0]; st[1] = r.w2[0]; st[2] = r.w3[0]; st[3] = r.w4[0];
    st[4] = r.w1[1]; st[5] = r.w2[1]; st[6] = r.w3[1]; st[7] = r.w4[1];

    for (uint32_t c = 0; c < 2; ++c)
        peaks[c] = std::max (peaks[c], (double) peak[c]);

    // Moved only after both channels are written back, since their new slots are computed from the
    // old position.
    position = (uint32_t) ((position + frames) % delay);
}

void Ebur128Interpolator::processPeak (size_t frames, const float* in, double* peaks) noexcept
{
    if (frames == 0)
        return;

    const uint32_t history = delay - 1;
    // Channels are handled one after another here, so each may use the whole scratch buffer.
    double* buf = scratch.data();

    for (uint32_t c = 0; c < channels; ++c)
    {
        float* line = lines.data() + (size_t) c * delay;

        for (uint32_t i = 0; i < history; ++i)
            buf[i] = (double) line[(position + 1 + i) % delay];

        float peak = 0.0f;
        size_t done = 0;

        while (done < frames)
        {
            const size_t n = std::min ((size_t) scratchFrames, frames - done);
            const float* src = in + done * channels + c;

            // Four at a time: a conversion of one sample after the other waits for the last one.
            size_t t = 0;

           #if defined (__SSE2__)
            for (; t + 4 <= n; t += 4)
            {
                const __m128 v = _mm_setr_ps (src[t * channels], src[(t + 1) * channels],
                                              src[(t + 2) * channels], src[(t + 3) * channels]);
                _mm_storeu_pd (buf + history + t, _mm_cvtps_pd (v));
                _mm_storeu_pd (buf + history + t + 2, _mm_cvtps_pd (_mm_movehl_ps (v, v)));
            }
           #endif

            for (; t < n; ++t)
                buf[history + t] = (double) src[t * channels];

            // Every group makes its own pass over the same converted samples, and the results
            // merge into one peak.
            for (const auto& g : groups)
            {
                const double* x = buf + history;

                // groupPhases() joins at most three phases. A larger group would need its own
                // branch, because the last one filters just the first phase.
                if (g.phases == 3)
                    peak = std::max (peak, groupPeak<3> (g.index.data(), g.coefficients.data(), g.taps, x, n));
                else if (g.phases == 2)
                    peak = std::max (peak, groupPeak<2> (g.index.data(), g.coefficients.data(), g.taps, x, n));
                else
                    peak = std::max (peak, groupPeak<1> (g.index.data(), g.coefficients.data(), g.taps, x, n));
            }

            done += n;

            // A piece can be shorter than the history, making the ranges overlap; a forward copy
            // still works because the destination starts before the source.
            if (done < frames)
                std::copy (buf + n, buf + n + history, buf);   // keep the newest samples as history
            else
            {
                // Write the newest `delay` samples back into the line.
                const uint32_t newPosition = (uint32_t) ((position + frames) % delay);
                // At least one sample was added, so stepping back delay - 1 samples from here
                // stays inside the buffer even when the piece is shorter than the history.
                const double* newest = buf + history + n - 1;

                for (uint32_t m = 0; m < delay; ++m)
                    line[(newPosition + 2 * delay - 1 - m) % delay] = (float) newest[-(std::ptrdiff_t) m];
            }
        }

        // Peaks are only ever raised, so the caller clears them to start a new measurement.
        peaks[c] = std::max (peaks[c], (double) peak);
    }

    position = (uint32_t) ((position + frames) % delay);
}

} // namespace qel
