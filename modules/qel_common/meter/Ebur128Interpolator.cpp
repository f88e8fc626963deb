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
        ip->delay = (numTaps + factor - 1) / factor;
        ip->phases.resize (factor);

        for (auto& p : ip->phases)
            p.taps.reserve (ip->delay);

        const double pi = 3.14159265358979323846;

        for (uint32_t j = 0; j < numTaps; ++j)
        {
            const double m = (double) j - (double) (numTaps - 1) / 2.0;
            double c = 1.0;

            if (std::abs (m) > 1.0e-6)
                c = std::sin (m * pi / (double) factor) / (m * pi / (double) factor);

            c *= 0.5 * (1.0 - std::cos (2.0 * pi * (double) j / (double) (numTaps - 1)));

            if (std::abs (c) > 1.0e-6)
            {
                auto& phase = ip->phases[j % factor];
                phase.taps.push_back ({ j / factor, c });
                ++phase.count;
            }
        }

        ip->groupPhases();
        ip->lines.assign ((size_t) channels * ip->delay, 0.0f);
        ip->scratchFrames = std::max (1u, maxFrames);
        ip->scratch.assign ((size_t) ip->scratchFrames + ip->delay, 0.0);
        return ip;
    }
    catch (const std::bad_alloc&)
    {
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

    bool together = factor >= 2 && factor <= 4;

    for (uint32_t f = 2; f < factor && together; ++f)
        together = sameOffsets (1, f);

    const auto add = [this] (uint32_t first, uint32_t count)
    {
        Group g;
        g.phases = count;
        g.taps = phases[first].count;

        for (uint32_t k = 0; k < g.taps; ++k)
            g.index.push_back (phases[first].taps[k].index);

        for (uint32_t f = first; f < first + count; ++f)
            for (uint32_t k = 0; k < g.taps; ++k)
                g.coefficients.push_back (phases[f].taps[k].coefficient);

        groups.push_back (std::move (g));
    };

    groups.clear();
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
            line[position] = in[i * channels + c];

            for (uint32_t f = 0; f < factor; ++f)
            {
                const auto& phase = phases[f];
                double acc = 0.0;

                for (uint32_t k = 0; k < phase.count; ++k)
                {
                    const auto& tap = phase.taps[k];
                    acc += tap.coefficient * (double) line[(position + delay - tap.index) % delay];
                }

                out[(i * factor + f) * channels + c] = (float) acc;
            }
        }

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
                    Vf f = __builtin_convertvector (acc[p][l], Vf);
                    f = f < 0.0f ? -f : f;
                    peakW = f > peakW ? f : peakW;
                }
        }

        float peak = 0.0f;

        for (int u = 0; u < W; ++u)
            peak = std::max (peak, peakW[u]);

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
    template <int P>
    __attribute__ ((target ("avx2")))
    float groupPeakAvx2 (const uint32_t* index, const double* coefficients, uint32_t count,
                         const double* x, size_t frames) noexcept
    {
        return groupPeakBody<4, P, lanesFor<P>()> (index, coefficients, count, x, frames);
    }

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
        static const int level = __builtin_cpu_supports ("avx512f") ? 2 : (__builtin_cpu_supports ("avx2") ? 1 : 0);

        if (level == 2)
            return groupPeakAvx512<P> (index, coefficients, count, x, frames);

        if (level == 1)
            return groupPeakAvx2<P> (index, coefficients, count, x, frames);
       #endif

        return groupPeakDefault<P> (index, coefficients, count, x, frames);
    }
}

void Ebur128Interpolator::processPeak (size_t frames, const float* in, double* peaks) noexcept
{
    if (frames == 0)
        return;

    const uint32_t history = delay - 1;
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

            for (const auto& g : groups)
            {
                const double* x = buf + history;

                if (g.phases == 3)
                    peak = std::max (peak, groupPeak<3> (g.index.data(), g.coefficients.data(), g.taps, x, n));
                else if (g.phases == 2)
                    peak = std::max (peak, groupPeak<2> (g.index.data(), g.coefficients.data(), g.taps, x, n));
                else
                    peak = std::max (peak, groupPeak<1> (g.index.data(), g.coefficients.data(), g.taps, x, n));
            }

            done += n;

            if (done < frames)
                std::copy (buf + n, buf + n + history, buf);   // keep the newest samples as history
            else
            {
                // Write the newest `delay` samples back into the line.
                const uint32_t newPosition = (uint32_t) ((position + frames) % delay);
                const double* newest = buf + history + n - 1;

                for (uint32_t m = 0; m < delay; ++m)
                    line[(newPosition + 2 * delay - 1 - m) % delay] = (float) newest[-(std::ptrdiff_t) m];
            }
        }

        peaks[c] = std::max (peaks[c], (double) peak);
    }

    position = (uint32_t) ((position + frames) % delay);
}

} // namespace qel
