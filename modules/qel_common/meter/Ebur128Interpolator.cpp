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
    using Tap = Ebur128Interpolator::Tap;

    // Largest |phase output| over `frames` outputs. x points at the first new sample of a
    // linear history: x[t - index] is the delay line's value at offset `index`. Four and
    // eight outputs at a time, each accumulated in tap order exactly as one at a time.
    inline float phasePeakBody (const Tap* taps, uint32_t count, const double* x, size_t frames) noexcept
    {
        using V4d = double __attribute__ ((vector_size (32)));
        using V4f = float __attribute__ ((vector_size (16)));

        V4f peak4 { 0.0f, 0.0f, 0.0f, 0.0f };
        size_t t = 0;

        for (; t + 8 <= frames; t += 8)
        {
            V4d a { 0.0, 0.0, 0.0, 0.0 }, b { 0.0, 0.0, 0.0, 0.0 };

            for (uint32_t k = 0; k < count; ++k)
            {
                const double c = taps[k].coefficient;
                const double* p = x + ((std::ptrdiff_t) t - (std::ptrdiff_t) taps[k].index);
                V4d u, w;
                std::memcpy (&u, p, sizeof (V4d));
                std::memcpy (&w, p + 4, sizeof (V4d));
                a += c * u;
                b += c * w;
            }

            V4f fa = __builtin_convertvector (a, V4f);
            V4f fb = __builtin_convertvector (b, V4f);
            fa = fa < 0.0f ? -fa : fa;
            fb = fb < 0.0f ? -fb : fb;
            peak4 = fa > peak4 ? fa : peak4;
            peak4 = fb > peak4 ? fb : peak4;
        }

        float peak = 0.0f;

        for (int u = 0; u < 4; ++u)
            peak = std::max (peak, peak4[u]);

        for (; t < frames; ++t)
        {
            double acc = 0.0;

            // Signed: for the first outputs of a short piece the tap reaches into the history
            // before x.
            for (uint32_t k = 0; k < count; ++k)
                acc += taps[k].coefficient * x[(std::ptrdiff_t) t - (std::ptrdiff_t) taps[k].index];

            peak = std::max (peak, std::abs ((float) acc));
        }

        return peak;
    }

   #if defined (__x86_64__) && defined (__GNUC__)
    __attribute__ ((target ("avx2")))
    float phasePeakAvx2 (const Tap* taps, uint32_t count, const double* x, size_t frames) noexcept
    {
        return phasePeakBody (taps, count, x, frames);
    }
   #endif

    float phasePeakDefault (const Tap* taps, uint32_t count, const double* x, size_t frames) noexcept
    {
        return phasePeakBody (taps, count, x, frames);
    }

    // The same arithmetic either way (no fused multiply-add), so results do not depend
    // on the processor.
    float phasePeak (const Tap* taps, uint32_t count, const double* x, size_t frames) noexcept
    {
       #if defined (__x86_64__) && defined (__GNUC__)
        static const bool avx2 = __builtin_cpu_supports ("avx2");

        if (avx2)
            return phasePeakAvx2 (taps, count, x, frames);
       #endif

        return phasePeakDefault (taps, count, x, frames);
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

            for (size_t t = 0; t < n; ++t)
                buf[history + t] = (double) src[t * channels];

            for (uint32_t f = 0; f < factor; ++f)
                peak = std::max (peak, phasePeak (phases[f].taps.data(), phases[f].count, buf + history, n));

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
