namespace qel
{

namespace true_peak_detail
{
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < sum * 1.0e-17)
                break;
        }
        return sum;
    }

    /** The weights of a half-band interpolator: the point halfway between samples t and t + 1 is
        Σ taps[k] (x[t − k] + x[t + 1 + k]), k < half. A Kaiser-windowed sinc, scaled so that a
        constant passes unchanged. */
    template <int Half>
    std::array<float, Half> halfBandTaps (double beta)
    {
        const double pi = 3.14159265358979323846;
        std::array<double, Half> h {};
        double sum = 0.0;
        for (int k = 0; k < Half; ++k)
        {
            const double d = k + 0.5, x = d / Half;
            h[(size_t) k] = std::sin (pi * d) / (pi * d) * besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta);
            sum += 2.0 * h[(size_t) k];
        }
        std::array<float, Half> taps {};
        for (int k = 0; k < Half; ++k)
            taps[(size_t) k] = (float) (h[(size_t) k] / sum);
        return taps;
    }

    struct BandSection
    {
        float b0, b1, b2, a1, a2;
    };

    constexpr int bandSections = 3;

    /** A sixth-order Butterworth low-pass at 4 % of the sample rate, as three sections. */
    std::array<BandSection, bandSections> bandLowPass()
    {
        const double pi = 3.14159265358979323846, k = std::tan (pi * 0.04);
        std::array<BandSection, bandSections> sections {};
        for (int i = 0; i < bandSections; ++i)
        {
            const double q = 1.0 / (2.0 * std::sin (pi * (2 * i + 1) / (4.0 * bandSections)));
            const double a0 = 1.0 + k / q + k * k;
            const double b0 = k * k / a0;
            sections[(size_t) i] = { (float) b0, (float) (2.0 * b0), (float) b0, (float) (2.0 * (k * k - 1.0) / a0),
                                     (float) ((1.0 - k / q + k * k) / a0) };
        }
        return sections;
    }

    using V4 = float __attribute__ ((vector_size (16)));
    using M4 = int32_t __attribute__ ((vector_size (16)));

    inline V4 load4 (const float* p) noexcept
    {
        V4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void store4 (float* p, V4 v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    // Lanes of a (0 to 3) and b (4 to 7): moves only, in the form each compiler takes.
    template <int i0, int i1, int i2, int i3>
    inline V4 shuffle4 (V4 a, V4 b) noexcept
    {
       #if defined (__clang__)
        return __builtin_shufflevector (a, b, i0, i1, i2, i3);
       #else
        return __builtin_shuffle (a, b, M4 { i0, i1, i2, i3 });
       #endif
    }

    inline V4 abs4 (V4 v) noexcept
    {
        return (V4) ((M4) v & 0x7fffffff);
    }

    inline bool anyLane (M4 mask) noexcept
    {
       #if defined (__SSE__) && defined (__GNUC__)
        return __builtin_ia32_movmskps ((V4) mask) != 0;
       #else
        return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
       #endif
    }

    /** The largest of count values (0 for none). */
    inline float largestOf (const float* x, int count) noexcept
    {
        V4 m {};
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const V4 v = load4 (x + i);
            m = v > m ? v : m;
        }
        float largest = std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
        for (; i < count; ++i)
            largest = std::max (largest, x[i]);
        return largest;
    }

    struct Taps
    {
        std::array<BandSection, bandSections> band = bandLowPass();
        std::array<float, LoudnessTruePeakDetector::stage1Half> stage1 = halfBandTaps<LoudnessTruePeakDetector::stage1Half> (10.0);
        std::array<float, LoudnessTruePeakDetector::stage2Half> stage2 = halfBandTaps<LoudnessTruePeakDetector::stage2Half> (8.0);
        std::array<float, LoudnessTruePeakDetector::stage3Half> stage3 = halfBandTaps<LoudnessTruePeakDetector::stage3Half> (6.0);
    };

    const Taps& taps()
    {
        static const Taps t;
        return t;
    }

    // mid[q] = Σ taps[k] (s[q + half − k] + s[q + half + 1 + k]) for q < count: the points halfway
    // between s[q + half] and s[q + half + 1]. Eight points at a time, each summed in tap order.
    template <int Half>
    inline void midpointsBody (const float* s, float* mid, int count, const float* taps) noexcept
    {
        using V8 = float __attribute__ ((vector_size (32)));
        int q = 0;
        for (; q + 8 <= count; q += 8)
        {
            V8 acc {};
            for (int k = 0; k < Half; ++k)
            {
                V8 a, b;
                std::memcpy (&a, s + q + Half - k, sizeof (V8));
                std::memcpy (&b, s + q + Half + 1 + k, sizeof (V8));
                acc += taps[k] * (a + b);
            }
            std::memcpy (mid + q, &acc, sizeof (V8));
        }
        for (; q < count; ++q)
        {
            float acc = 0.0f;
            for (int k = 0; k < Half; ++k)
                acc += taps[k] * (s[q + Half - k] + s[q + Half + 1 + k]);
            mid[q] = acc;
        }
    }

   #if defined (__x86_64__) && defined (__GNUC__)
    template <int Half>
    __attribute__ ((target ("avx2")))
    void midpointsAvx2 (const float* s, float* mid, int count, const float* taps) noexcept
    {
        midpointsBody<Half> (s, mid, count, taps);
    }
   #endif

    template <int Half>
    void midpointsDefault (const float* s, float* mid, int count, const float* taps) noexcept
    {
        midpointsBody<Half> (s, mid, count, taps);
    }

    // The same arithmetic either way (no fused multiply-add), so the result does not depend on
    // the processor.
    template <int Half>
    void midpoints (const float* s, float* mid, int count, const float* taps) noexcept
    {
       #if defined (__x86_64__) && defined (__GNUC__)
        static const bool avx2 = __builtin_cpu_supports ("avx2");
        if (avx2)
        {
            midpointsAvx2<Half> (s, mid, count, taps);
            return;
        }
       #endif
        midpointsDefault<Half> (s, mid, count, taps);
    }

    /** One half-band stage: doubles count samples of s (after its 2 × half samples of history)
        into out, each sample followed by the point halfway to the next. */
    template <int Half>
    void doubleRate (const float* s, float* out, float* mid, int count, const float* taps) noexcept
    {
        midpoints<Half> (s, mid, count, taps);
        int q = 0;
        for (; q + 4 <= count; q += 4)
        {
            const V4 a = load4 (s + q + Half), b = load4 (mid + q);
            store4 (out + 2 * q, shuffle4<0, 4, 1, 5> (a, b));
            store4 (out + 2 * q + 4, shuffle4<2, 6, 3, 7> (a, b));
        }
        for (; q < count; ++q)
        {
            out[2 * q] = s[q + Half];
            out[2 * q + 1] = mid[q];
        }
    }
} // namespace true_peak_detail

LoudnessTruePeakDetector::LoudnessTruePeakDetector()
{
    true_peak_detail::taps();   // designed once, before any audio thread asks for them
}

void LoudnessTruePeakDetector::prepare (int channelCount)
{
    channels.assign ((size_t) juce::jmax (0, channelCount), ChannelState {});
}

void LoudnessTruePeakDetector::reset() noexcept
{
    std::fill (channels.begin(), channels.end(), ChannelState {});
}

float LoudnessTruePeakDetector::bandEnvelope (ChannelState& c, const float* samples, int count) noexcept
{
    // The content near half the sample rate, shifted to 0 Hz by alternating the sign, low-passed:
    // its magnitude is the envelope of that content. The largest over this chunk and the
    // envelope span before it covers the instants the chunk completes, whatever the low-pass's
    // delay (about 20 samples).
    using namespace true_peak_detail;
    const auto& band = taps().band;
    float largest = largestOf (c.envelope.data(), (int) c.envelope.size());

    std::array<float, 2 * bandSections> z;
    std::copy (c.band.begin(), c.band.end(), z.begin());
    float sign = c.sign;
    int position = c.envelopePosition;
    for (int i = 0; i < count; ++i)
    {
        float x = sign * samples[i];
        sign = -sign;
        for (size_t k = 0; k < (size_t) bandSections; ++k)
        {
            const auto& f = band[k];
            const float y = f.b0 * x + z[2 * k];
            z[2 * k] = f.b1 * x + z[2 * k + 1] - f.a1 * y;
            z[2 * k + 1] = f.b2 * x - f.a2 * y;
            x = y;
        }
        const float m = std::abs (x);
        c.envelope[(size_t) position] = m;
        position = position + 1 == (int) c.envelope.size() ? 0 : position + 1;
        largest = std::max (largest, m);
    }
    std::copy (z.begin(), z.end(), c.band.begin());
    c.sign = sign;
    c.envelopePosition = position;
    return largest;
}

float LoudnessTruePeakDetector::processChunk (ChannelState& c, int count) noexcept
{
    const float margin = nyquistMargin * bandEnvelope (c, input1.data() + 2 * stage1Half, count);

    using namespace true_peak_detail;
    const auto& t = taps();

    // Stage 1: the input (in input1 after its history) to twice the rate, into input2.
    std::copy (c.history1.begin(), c.history1.end(), input1.begin());
    doubleRate<stage1Half> (input1.data(), input2.data() + 2 * stage2Half, midpoints.data(), count, t.stage1.data());
    std::copy (input1.begin() + count, input1.begin() + count + 2 * stage1Half, c.history1.begin());

    // Stage 2: to four times the rate, into input3.
    std::copy (c.history2.begin(), c.history2.end(), input2.begin());
    doubleRate<stage2Half> (input2.data(), input3.data() + 2 * stage3Half, midpoints.data(), 2 * count, t.stage2.data());
    std::copy (input2.begin() + 2 * count, input2.begin() + 2 * count + 2 * stage2Half, c.history2.begin());

    // Stage 3: to eight times the rate.
    std::copy (c.history3.begin(), c.history3.end(), input3.begin());
    doubleRate<stage3Half> (input3.data(), output.data(), midpoints.data(), 4 * count, t.stage3.data());
    std::copy (input3.begin() + 4 * count, input3.begin() + 4 * count + 2 * stage3Half, c.history3.begin());

    // The largest magnitude; every local maximum that comes near it is refined by the parabola
    // through it and its two neighbours (at eight points per sample the parabola is within a few
    // thousandths of a dB of a sine's crest up to half the sample rate, and it raises a point by
    // less than 2 %). magnitudes[j + 2] belongs to output[j]; the first two are the last two of
    // the previous chunk.
    const int points = 8 * count;
    float* m = magnitudes.data();
    m[0] = c.previous2;
    m[1] = c.previous1;
    V4 largest4 {};
    int i = 0;
    for (; i + 4 <= points; i += 4)
    {
        const V4 v = abs4 (load4 (output.data() + i));
        store4 (m + 2 + i, v);
        largest4 = v > largest4 ? v : largest4;
    }
    float peak = std::max (std::max (largest4[0], largest4[1]), std::max (largest4[2], largest4[3]));
    for (; i < points; ++i)
    {
        m[2 + i] = std::abs (output[(size_t) i]);
        peak = std::max (peak, m[2 + i]);
    }

    const float threshold = 0.98f * peak;
    const auto refine = [m, threshold, &peak] (int j)
    {
        const float a = m[j - 1], b = m[j], d = m[j + 1];
        if (b >= threshold && b >= a && b >= d)
        {
            const float curvature = a - 2.0f * b + d;
            if (curvature < 0.0f)
                peak = std::max (peak, b - (a - d) * (a - d) / (8.0f * curvature));
        }
    };
    // Candidates j = 1 … points (each with both neighbours), four at a time where none reaches
    // the threshold.
    const V4 threshold4 { threshold, threshold, threshold, threshold };
    int j = 1;
    for (; j + 4 <= points + 1; j += 4)
    {
        if (anyLane (load4 (m + j) >= threshold4))
            for (int k = j; k < j + 4; ++k)
                refine (k);
    }
    for (; j <= points; ++j)
        refine (j);

    c.previous2 = m[points];
    c.previous1 = m[points + 1];
    return peak + margin;
}

template <typename T>
float LoudnessTruePeakDetector::process (int channel, const T* samples, int count) noexcept
{
    if (channel < 0 || channel >= (int) channels.size() || count < 1)
        return 0.0f;

    using namespace true_peak_detail;
    auto& c = channels[(size_t) channel];
    float peak = 0.0f;
    for (int done = 0; done < count; done += chunk)
    {
        const int n = juce::jmin (chunk, count - done);
        float* dest = input1.data() + 2 * stage1Half;
        for (int i = 0; i < n; ++i)
            dest[i] = samples != nullptr ? finiteOrZero (toFloatSaturated (samples[done + i])) : 0.0f;

        // The largest magnitude of the new samples, four at a time.
        V4 largest4 {};
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const V4 v = abs4 (load4 (dest + i));
            largest4 = v > largest4 ? v : largest4;
        }
        float largest = std::max (std::max (largest4[0], largest4[1]), std::max (largest4[2], largest4[3]));
        for (; i < n; ++i)
            largest = std::max (largest, std::abs (dest[i]));

        if (largest > hugeSample)
        {
            // Until they have left every stage's history and the parabola's neighbours.
            c.hugeHold = n + 2 * stage1Half + 8;
            c.hugeLevel = std::max (c.hugeLevel, largest);
        }

        float chunkPeak = processChunk (c, n);
        if (c.hugeHold > 0)
        {
            const float bound = std::min (std::numeric_limits<float>::max(), 4.0f * c.hugeLevel);
            chunkPeak = std::max (finiteOrZero (chunkPeak), bound);
            clearOverflow (c);
            c.hugeHold -= n;
            if (c.hugeHold <= 0)
            {
                c.hugeHold = 0;
                c.hugeLevel = 0.0f;
                // The band's low-pass would take thousands of samples to forget them.
                if (std::any_of (c.band.begin(), c.band.end(), [] (float z) { return std::abs (z) > hugeSample; }))
                    c.band.fill (0.0f);
            }
        }
        peak = std::max (peak, chunkPeak);
    }
    return peak;
}

void LoudnessTruePeakDetector::clearOverflow (ChannelState& c) noexcept
{
    const auto clear = [] (auto& values)
    {
        for (auto& v : values)
            v = finiteOrZero (v);
    };
    clear (c.history1);
    clear (c.history2);
    clear (c.history3);
    clear (c.band);
    clear (c.envelope);
    c.previous1 = finiteOrZero (c.previous1);
    c.previous2 = finiteOrZero (c.previous2);
}

template float LoudnessTruePeakDetector::process<float> (int, const float*, int) noexcept;
template float LoudnessTruePeakDetector::process<double> (int, const double*, int) noexcept;

} // namespace qel
