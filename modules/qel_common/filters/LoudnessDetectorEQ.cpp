/*
 * Filters detector signals through a high-pass, a mid band and a low-pass, and returns the trimmed
 * dry signal beside the filtered one, or a blend of both. prepare() sets up the channels,
 * setParameters() turns settings into coefficients, and process() or processMix() then runs a
 * block. All channels share the coefficients' values but keep their own filter states. The output
 * buffers are shared too, so a channel's result has to be used before the next one is processed.
 * The smoother at the end moves a settings struct towards a target, block by block.
 */
namespace qel
{

// Each order adds about 6 dB per octave, so slope 4, order 6, falls by 36 dB per octave. Unknown
// slopes fall back to order 1.
int getFilterOrderForSlope (int slope) noexcept
{
    switch (slope)
    {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 6;
        case 5: return 8;
        default: return 1;
    }
}

//==============================================================================
namespace
{
    // Scale 1 is decades, 2 is octaves, 3 is mel and anything else is linear in Hz. The floors
    // keep the logarithms finite for zero and negative input.
    float axisValue (float f, int scale) noexcept
    {
        switch (scale)
        {
            case 1: return std::log10 (std::max (f, 1.0e-6f));
            case 2: return std::log2 (std::max (f, 1.0e-6f));
            case 3: return 2595.0f * std::log10 (1.0f + std::max (f, 0.0f) / 700.0f);
            default: return f;
        }
    }

    float axisInverse (float v, int scale) noexcept
    {
        switch (scale)
        {
            case 1: return std::pow (10.0f, v);
            case 2: return std::exp2 (v);
            case 3: return 700.0f * (std::pow (10.0f, v / 2595.0f) - 1.0f);
            default: return v;
        }
    }
}

// Takes the position on the chosen axis, not in Hz: with a range of 20 to 20000 Hz and scale 1,
// 200 Hz lies one decade into three and gives 0.333.
float frequencyToProportion (float frequency, std::pair<float, float> range, int scale) noexcept
{
    const float low = axisValue (range.first, scale);
    const float span = axisValue (range.second, scale) - low;

    // Written as a negation so that a NaN span is caught along with an empty or reversed range.
    if (! (span > 0.0f) || ! std::isfinite (span))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (axisValue (frequency, scale) - low) / span);
}

float proportionToFrequency (float proportion, std::pair<float, float> range, int scale) noexcept
{
    const float low = axisValue (range.first, scale);
    const float span = axisValue (range.second, scale) - low;

    if (! (span > 0.0f) || ! std::isfinite (span))
        return range.first;

    const float f = axisInverse (low + juce::jlimit (0.0f, 1.0f, proportion) * span, scale);
    // The way through the logarithm and back can land slightly outside the range, so the result is
    // limited once more.
    return juce::jlimit (range.first, range.second, f);
}

//==============================================================================
float LoudnessDetectorEQ::clampFrequency (float f, double rate, float fraction) noexcept
{
    if (! (rate > 0.0))
        return f;

    // The limit stays below half the sample rate, where the tangent used in design() runs off to
    // infinity.
    const float maxF = (float) (rate * 0.5) * std::min (std::max (fraction, 0.0f), 0.999f);
    // At very low rates the upper limit can fall below 20 Hz. The lower limit then follows it, so
    // the two never cross.
    const float minF = std::min (maxF, 20.0f);

    if (f > maxF)
        return maxF;
    if (f < minF)
        return minF;
    return f;
}

// Splits a Butterworth filter into second-order sections: returns their count, fills in one Q for
// each and tells whether a first-order section is needed as well. The array holds four, enough for
// order 8.
int LoudnessDetectorEQ::butterworthQs (int order, bool& firstOrder, double (&q)[4]) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    firstOrder = false;

    if (order <= 1)
    {
        firstOrder = true;
        return 0;
    }

    // Order 3 is one first-order section and one second-order section with a Q of 1.
    if (order == 3)
    {
        firstOrder = true;
        q[0] = 1.0;
        return 1;
    }

    const int even = order & ~1;
    const int count = std::min (even / 2, 4);

    for (int i = 0; i < count; ++i)
    {
        // Order 2 gives 1 / (2 cos 45°) = 0.707. Order 4 uses 22.5° and 67.5° and gives 0.541 and
        // 1.307.
        const double c = std::cos ((2 * i + 1) * pi / (2.0 * even));
        q[i] = c == 0.0 ? 0.7071067811865476 : 1.0 / (2.0 * c);
    }

    return count;
}

void LoudnessDetectorEQ::prepare (int channels, double rate, int maxBlock)
{
    channelCount = std::max (0, channels);
    sampleRate = rate;
    blockSize = std::max (0, maxBlock);

    sections.assign ((size_t) channelCount, {});

    // With the capacity reserved here, process() can size the buffers for blocks up to maxBlock
    // without allocating.
    for (auto* buffer : { &dry, &wet, &mixed })
    {
        buffer->clear();
        buffer->reserve ((size_t) blockSize);
    }

    // The sections have just been replaced, so the next setParameters() has to design them even if
    // no setting changed.
    redesign = true;
}

// Limits the settings, works out the frequencies to design for and redesigns when something
// changed or prepare() asked for it. Without a sample rate the frequencies are stored as given.
void LoudnessDetectorEQ::setParameters (const LoudnessDetectorEQSettings& s)
{
    settings = s;
    settings.mix = juce::jlimit (0.0f, 1.0f, settings.mix);
    settings.midBandQ = juce::jlimit (0.2f, 20.0f, settings.midBandQ);

    if (sampleRate > 0.0)
    {
        const float h = clampFrequency (settings.highPassFreq, sampleRate);
        const float l = clampFrequency (settings.lowPassFreq, sampleRate);

        // A high-pass set above the low-pass swaps the two, so that the band between them
        // passes; that only makes sense while both filters are on. A filter that is off
        // must not move the other one.
        if (settings.highPassEnabled && settings.lowPassEnabled)
        {
            // With both on, a high-pass at 5000 Hz and a low-pass at 1000 Hz become a high-pass at
            // 1000 Hz and a low-pass at 5000 Hz.
            designLow = std::min (h, l);
            designHigh = std::max (h, l);
        }
        else
        {
            designLow = h;
            designHigh = l;
        }

        designMid = clampFrequency (settings.midBandFreq, sampleRate);
    }
    else
    {
        designLow = settings.highPassFreq;
        designHigh = settings.lowPassFreq;
        designMid = settings.midBandFreq;
    }

    // The negated comparison counts a NaN difference as a change.
    auto moved = [] (float a, float b) { return ! (std::abs (a - b) <= 1.0e-6f); };

    if (settings.lowPassEnabled != previous.lowPassEnabled
        || settings.midBandEnabled != previous.midBandEnabled
        || settings.highPassEnabled != previous.highPassEnabled
        || settings.lowPassSlope != previous.lowPassSlope
        || settings.highPassSlope != previous.highPassSlope
        || settings.midBandShape != previous.midBandShape
        || moved (settings.lowPassFreq, previous.lowPassFreq)
        || moved (settings.midBandFreq, previous.midBandFreq)
        || moved (settings.highPassFreq, previous.highPassFreq)
        || moved (settings.midBandGain, previous.midBandGain)
        || moved (settings.midBandQ, previous.midBandQ)
        || moved (settings.trim, previous.trim)
        || moved (settings.mix, previous.mix))
        redesign = true;

    previous = settings;

    if (redesign)
        design();
}

// Designs one set of sections in double precision and copies it to every channel. The filter
// states stay as they are, so that a change of settings does not restart the filters in the middle
// of the signal.
void LoudnessDetectorEQ::design()
{
    redesign = false;

    // The request is already cleared at this point; prepare() raises it again when it supplies
    // channels and a rate.
    if (channelCount < 1 || ! (sampleRate > 0.0))
        return;

    constexpr double pi = juce::MathConstants<double>::pi;
    const double fs = sampleRate;

    highPassOrder = getFilterOrderForSlope (settings.highPassSlope);
    lowPassOrder = getFilterOrderForSlope (settings.lowPassSlope);

    double highQ[4] {}, lowQ[4] {};
    highPassBiquads = butterworthQs (highPassOrder, highPassFirstOrder, highQ);
    lowPassBiquads = butterworthQs (lowPassOrder, lowPassFirstOrder, lowQ);

    const double q = juce::jlimit (0.2f, 20.0f, settings.midBandQ);
    // At 0 dB a shelf or a bell is flat and can be left out. Shape 3 is a band-pass, which shapes
    // the signal at any gain, so it stays in.
    midActive = settings.midBandEnabled && (settings.midBandShape == 3 || std::abs (settings.midBandGain) > 1.0e-4f);

    // The formulas below divide by a0 beforehand, since a section stores no a0 and takes it as 1.
    auto setCoefficients = [] (Section& s, double b0, double b1, double b2, double a1, double a2)
    {
        s.b0 = (float) b0;
        s.b1 = (float) b1;
        s.b2 = (float) b2;
        s.a1 = (float) a1;
        s.a2 = (float) a2;
    };

    std::array<Section, numSections> designed {};   // coefficients only; states are kept below

    if (settings.highPassEnabled)
    {
        const double f = designLow;

        if (highPassFirstOrder)
        {
            // Bilinear transform of a first-order high-pass, where the tangent makes up for the
            // frequency warping. At a quarter of the sample rate K is 1, which gives b0 = 0.5, b1
            // = -0.5 and a1 = 0. The opposite signs of b0 and b1 block DC.
            const double K = std::tan (pi * f / fs);
            const double b0 = 1.0 / (1.0 + K);
            setCoefficients (designed[highPassSection], b0, -b0, 0.0, (K - 1.0) / (K + 1.0), 0.0);
        }

        const double w = 2.0 * pi * f / fs;
        const double cw = std::cos (w), sw = std::sin (w);

        // The second-order sections sit behind the slot of the first-order one, hence the + 1 in
        // the index, which process() and getMagnitudeResponse() rely on.
        for (int i = 0; i < highPassBiquads; ++i)
        {
            const double alpha = sw / (2.0 * std::max (highQ[i], 1.0e-4));
            const double a0 = 1.0 + alpha;
            setCoefficients (designed[(size_t) (highPassSection + 1 + i)],
                             (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0,
                             -2.0 * cw / a0, (1.0 - alpha) / a0);
        }
    }

    if (settings.lowPassEnabled)
    {
        const double f = designHigh;

        if (lowPassFirstOrder)
        {
            // Same transform as for the high-pass, but with b0 and b1 equal: DC passes at gain 1
            // and half the sample rate is blocked.
            const double K = std::tan (pi * f / fs);
            const double b0 = K / (1.0 + K);
            setCoefficients (designed[lowPassSection], b0, b0, 0.0, (K - 1.0) / (K + 1.0), 0.0);
        }

        const double w = 2.0 * pi * f / fs;
        const double cw = std::cos (w), sw = std::sin (w);

        for (int i = 0; i < lowPassBiquads; ++i)
        {
            const double alpha = sw / (2.0 * std::max (lowQ[i], 1.0e-4));
            const double a0 = 1.0 + alpha;
            setCoefficients (designed[(size_t) (lowPassSection + 1 + i)],
                             (1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0,
                             -2.0 * cw / a0, (1.0 - alpha) / a0);
        }
    }

    if (midActive)
    {
        const double w = 2.0 * pi * designMid / fs;
        const double cw = std::cos (w), sw = std::sin (w);
        // A is the square root of the linear gain, hence 40 and not 20. For +12 dB it is 1.995,
        // and A * A = 3.98 is the gain reached.
        const double A = std::pow (10.0, settings.midBandGain / 40.0);
        auto& s = designed[midSection];

        switch (settings.midBandShape)
        {
            case 1:
            case 2:
            {
                const double g = A + 1.0 / A;
                // For the shelves the Q setting serves as the shelf slope S. Too steep a slope
                // would make the root below negative, so S is capped by the gain: +12 dB gives g =
                // 2.4965 and a cap of about 5.0, where t is still 0.0025. The 0.0025 also keeps
                // the divisor above zero when g is close to 2.
                const double S = juce::jlimit (0.01, g / (g - 2.0 + 0.0025), q);
                const double t = std::max (0.0, (1.0 / S - 1.0) * g + 2.0);
                const double beta = std::sqrt (t) * (sw / 2.0) * 2.0 * std::sqrt (A);

                if (settings.midBandShape == 1)
                {
                    // Low shelf: the full gain A * A is reached at DC, and high frequencies pass
                    // unchanged.
                    const double a0 = (A + 1.0) + (A - 1.0) * cw + beta;
                    setCoefficients (s, A * ((A + 1.0) - (A - 1.0) * cw + beta) / a0,
                                     2.0 * A * ((A - 1.0) - (A + 1.0) * cw) / a0,
                                     A * ((A + 1.0) - (A - 1.0) * cw - beta) / a0,
                                     -2.0 * ((A - 1.0) + (A + 1.0) * cw) / a0,
                                     ((A + 1.0) + (A - 1.0) * cw - beta) / a0);
                }
                else
                {
                    // High shelf, the mirror image of the one above: the cosine terms change sign
                    // and DC passes unchanged.
                    const double a0 = (A + 1.0) - (A - 1.0) * cw + beta;
                    setCoefficients (s, A * ((A + 1.0) + (A - 1.0) * cw + beta) / a0,
                                     -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / a0,
                                     A * ((A + 1.0) + (A - 1.0) * cw - beta) / a0,
                                     2.0 * ((A - 1.0) - (A + 1.0) * cw) / a0,
                                     ((A + 1.0) - (A - 1.0) * cw - beta) / a0);
                }
                break;
            }

            case 3:
            {
                // Band-pass with a gain of 1 at its centre. The band's gain is not part of the
                // coefficients; process() and getMagnitudeResponse() apply it after the section.
                const double alpha = sw / (2.0 * std::max (q, 1.0e-4));
                const double a0 = 1.0 + alpha;
                setCoefficients (s, alpha / a0, 0.0, -alpha / a0, -2.0 * cw / a0, (1.0 - alpha) / a0);
                break;
            }

            default:
            {
                // Bell: alpha is multiplied by A in the numerator and divided by A in the
                // denominator, so the centre reaches A * A, and a cut mirrors the boost of the
                // same size.
                const double alpha = sw / (2.0 * std::max (q, 1.0e-4));
                const double a0 = 1.0 + alpha / A;
                setCoefficients (s, (1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0,
                                 -2.0 * cw / a0, (1.0 - alpha / A) / a0);
                break;
            }
        }
    }

    for (auto& record : sections)
        for (size_t k = 0; k < (size_t) numSections; ++k)
        {
            // Copying the designed section overwrites the whole struct, so the running state is
            // saved first and put back afterwards.
            const float z1 = record[k].z1, z2 = record[k].z2;
            record[k] = designed[k];
            record[k].z1 = z1;
            record[k].z2 = z2;
        }
}

// Clears the filter memory of every channel and leaves the coefficients alone, so no new design is
// needed.
void LoudnessDetectorEQ::resetStates() noexcept
{
    for (auto& record : sections)
        for (auto& s : record)
            s.z1 = s.z2 = 0.0f;
}

// Asks whether the mid band is enabled, not whether it does anything: enabled at 0 dB it still
// counts, and process() then hands out copies and not the input itself.
bool LoudnessDetectorEQ::isActive() const noexcept
{
    return settings.lowPassEnabled || settings.midBandEnabled || settings.highPassEnabled
        || std::abs (settings.trim) > 1.0e-6f;
}

const LoudnessDetectorEQ::Section* LoudnessDetectorEQ::getSections (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, (int) sections.size()) ? sections[(size_t) channel].data() : nullptr;
}

namespace
{
    /*  Runs a chain of sections in transposed direct form II over a block, in place,
        with an optional gain after each section (1 means none). Iteration n runs section
        k on sample n - k, so that the sections of one iteration do not wait for each
        other; every section sees the same samples in the same order as when the block
        runs through the sections one after another, so the result is the same. */
    void runChain (LoudnessDetectorEQ::Section* const* chain, const float* gainAfter, int length, float* x, int n) noexcept
    {
        if (length == 0)
            return;

        constexpr int maxLength = LoudnessDetectorEQ::numSections;
        float b0[maxLength], b1[maxLength], b2[maxLength], a1[maxLength], a2[maxLength];
        // pipe[k] holds the sample waiting at the input of section k, and pipe[length] the
        // finished one.
        float z1[maxLength], z2[maxLength], g[maxLength], pipe[maxLength + 1];
        bool hasGain = false;

        for (int k = 0; k < length; ++k)
        {
            const auto& s = *chain[k];
            b0[k] = s.b0; b1[k] = s.b1; b2[k] = s.b2; a1[k] = s.a1; a2[k] = s.a2;
            z1[k] = s.z1; z2[k] = s.z2;
            g[k] = gainAfter[k];
            hasGain = hasGain || g[k] != 1.0f;
        }

        // The last sample enters at iteration n - 1 and needs length - 1 more to get through: 4
        // samples and 3 sections take 6 iterations.
        const int iterations = n + length - 1;

        for (int i = 0; i < iterations; ++i)
        {
            // These bounds leave out sections that have no sample yet or no longer have one. With
            // n = 4 and length = 3, iteration 0 runs section 0 alone and iteration 5 section 2
            // alone.
            const int kHigh = std::min (length - 1, i);
            const int kLow = std::max (0, i - n + 1);

            // Runs downwards so that section k reads pipe[k] before section k - 1 overwrites it
            // with the next sample.
            for (int k = kHigh; k >= kLow; --k)
            {
                const float in = k == 0 ? x[i] : pipe[k];
                float y = b0[k] * in + z1[k];
                z1[k] = b1[k] * in + z2[k] - a1[k] * y;
                z2[k] = b2[k] * in - a2[k] * y;
                if (hasGain && g[k] != 1.0f)
                    y = y * g[k];
                pipe[k + 1] = y;
            }

            // Sample m leaves the last section length - 1 iterations after it entered. The write
            // position never passes the read position, so working in place loses no input.
            const int m = i - (length - 1);
            if (m >= 0)
                x[m] = pipe[length];
        }

        for (int k = 0; k < length; ++k)
        {
            chain[k]->z1 = z1[k];
            chain[k]->z2 = z2[k];
        }
    }
}

// Returns pointers to the dry and the filtered block. They point to the shared buffers, or both to
// x itself when there is nothing to do or the arguments don't fit; callers have to cope with
// either.
LoudnessDetectorEQ::Output LoudnessDetectorEQ::process (int channel, const float* x, int n)
{
    if (n < 1 || x == nullptr || ! juce::isPositiveAndBelow (channel, (int) sections.size()))
        return { x, x };

    // The buffers grow and never shrink. A block longer than prepare() was told may allocate here.
    if (dry.size() < (size_t) n)
    {
        dry.resize ((size_t) n);
        wet.resize ((size_t) n);
        mixed.resize ((size_t) n);
    }

    if (! isActive())
        return { x, x };

    // The trim comes before the filters, so it is part of the dry output as well: -6 dB multiplies
    // both by about 0.501.
    const float gain = std::pow (10.0f, settings.trim / 20.0f);
    // Non-finite input (and a trim that overflows) enters the filters as silence.
    copyFinite (x, dry.data(), n, gain);

    std::copy (dry.begin(), dry.begin() + n, wet.begin());

    // The chain of sections this design runs, in order: high-pass, mid band (with the
    // band-pass gain after it), low-pass.
    auto& record = sections[(size_t) channel];
    Section* chain[numSections];
    float gainAfter[numSections];
    int length = 0;

    auto add = [&] (int index, float gain)
    {
        chain[length] = &record[(size_t) index];
        gainAfter[length++] = gain;
    };

    // The loop includes slot 0, the first-order section, for even orders too, where design()
    // leaves its default coefficients. The same holds for the low-pass.
    if (settings.highPassEnabled)
        for (int k = 0; k <= highPassBiquads; ++k)
            add (highPassSection + k, 1.0f);

    if (midActive)
        add (midSection, settings.midBandShape == 3 ? std::pow (10.0f, settings.midBandGain / 20.0f) : 1.0f);

    if (settings.lowPassEnabled)
        for (int k = 0; k <= lowPassBiquads; ++k)
            add (lowPassSection + k, 1.0f);

    runChain (chain, gainAfter, length, wet.data(), n);

    // A section whose state overflowed starts afresh, and the block it spoiled carries no
    // non-finite value on.
    bool finite = true;
    // The comparison is false for infinity and for NaN, so one test covers both.
    for (const auto& section : record)
        finite &= std::abs (section.z1) <= std::numeric_limits<float>::max()
               && std::abs (section.z2) <= std::numeric_limits<float>::max();
    if (! finite)
        for (auto& section : record)
            section.z1 = section.z2 = 0.0f;
    // The output is checked as well, since the gain after the band-pass is applied outside the
    // filter states and can overflow by itself.
    if (! finite || ! allFinite (wet.data(), (size_t) n))
        zeroNonFinite (wet.data(), (size_t) n);

    return { dry.data(), wet.data() };
}

// Runs process() and blends its two outputs by the mix setting. At either end of the mix it
// returns the matching block directly and saves the loop.
const float* LoudnessDetectorEQ::processMix (int channel, const float* x, int n)
{
    const auto [d, w] = process (channel, x, n);

    if (n < 1)
        return x;

    const float m = juce::jlimit (0.0f, 1.0f, settings.mix);

    if (std::abs (m - 1.0f) <= 1.0e-6f)
        return w;

    // Equal pointers mean that process() passed x through. Blending would change nothing, and with
    // a null x or a bad channel there would be no valid data to read.
    if (std::abs (m) <= 1.0e-6f || d == w)
        return d;

    const float keep = 1.0f - m;
    for (int i = 0; i < n; ++i)
        mixed[(size_t) i] = keep * d[i] + m * w[i];

    return mixed.data();
}

// Computes the response in dB from the coefficients of the first channel, which stand for all
// channels, by multiplying the complex responses of the sections that process() would run. Without
// channels or a sample rate it returns 0 dB.
float LoudnessDetectorEQ::getMagnitudeResponse (double frequency) const noexcept
{
    if (channelCount < 1 || sections.empty() || ! (sampleRate > 0.0))
        return 0.0f;

    const double f = juce::jlimit (1.0, sampleRate * 0.5 * 0.98, frequency);
    const double w = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
    // e1 and e2 are the delays by one and two samples, z^-1 and z^-2, on the unit circle at this
    // frequency.
    const std::complex<double> e1 = std::polar (1.0, -w), e2 = std::polar (1.0, -2.0 * w);
    const auto& record = sections.front();
    std::complex<double> h (1.0, 0.0);

    auto apply = [&] (const Section& s)
    {
        const auto num = (double) s.b0 + (double) s.b1 * e1 + (double) s.b2 * e2;
        const auto den = 1.0 + (double) s.a1 * e1 + (double) s.a2 * e2;
        h = std::abs (den) == 0.0 ? std::complex<double>() : h * (num / den);
    };

    if (settings.highPassEnabled)
        for (int k = 0; k <= highPassBiquads; ++k)
            apply (record[(size_t) (highPassSection + k)]);

    if (midActive)
    {
        apply (record[midSection]);
        if (settings.midBandShape == 3)
            h *= std::pow (10.0, settings.midBandGain / 20.0);
    }

    if (settings.lowPassEnabled)
        for (int k = 0; k <= lowPassBiquads; ++k)
            apply (record[(size_t) (lowPassSection + k)]);

    // The blend with the dry signal is done on complex values, as the phase counts: at a mix of
    // 0.5 a filter response of -1 cancels the dry part completely, and the result is minus
    // infinity.
    const double m = juce::jlimit (0.0, 1.0, (double) settings.mix);
    const double t = std::pow (10.0, settings.trim / 20.0);
    const double magnitude = std::abs (t * ((1.0 - m) + m * h));

    return magnitude > 0.0 ? (float) (20.0 * std::log10 (magnitude)) : -std::numeric_limits<float>::infinity();
}

//==============================================================================
void LoudnessDetectorEQSmoother::Dither::draw (int64_t newKey, float step) noexcept
{
    // Without a step there is nothing to dither, and the generator stays where it is.
    if (! (step > 0.0f))
        return;

    // The shift-and-xor generator maps zero to zero, so it needs a seed other than zero.
    if (state == 0)
        state = 999480348u;   // 0x9E3779B9 ^ 0xA5A5A5A5

    // One draw per key: repeated calls within the same block keep the same offset.
    if (hasKey && newKey == key)
        return;

    hasKey = true;
    key = newKey;

    auto next = [] (uint32_t x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };

    const uint32_t r1 = next (state);
    const uint32_t r2 = next (r1);
    state = r2;

    constexpr double scale = 1.0 / 4294967296.0;
    // The difference of two uniform numbers has a triangular distribution around zero. With a step
    // of 0.25 the offset lies within 0.125 either way.
    offset = (float) ((r1 * scale - r2 * scale) * step * 0.5);
}

// Rounds the distance from c to t to whole steps of q, counted from c. For c = 0, t = 0.3 and q =
// 0.25 the result is 0.25 with no offset, but 0.5 with an offset of 0.1. q must not be zero; the
// caller checks that.
float LoudnessDetectorEQSmoother::Dither::quantise (float c, float t, float q) const noexcept
{
    if (! std::isfinite (c) || ! std::isfinite (t))
        return t;

    return std::round ((t - c + offset) / q) * q + c;
}

// Returns v moved towards t by one block. p remembers the step per sample between calls, so each
// smoothed value needs a p of its own.
float LoudnessDetectorEQSmoother::slew (float v, float t, float& p, const Timing& timing) noexcept
{
    const float d = t - v;

    // Close to the target the value stops where it is and does not jump the rest. For a frequency
    // in octaves, 0.001 is about 0.7 Hz at 1000 Hz.
    if (d == 0.0f || std::abs (d) < 0.001f)
    {
        p = 0.0f;
        return v;
    }

    // Rising values use the release time and falling ones the attack time.
    const float T = d > 0.0f ? timing.release : timing.attack;

    if (! (T > 0.0f) || timing.blockSize <= 0)
    {
        p = 0.0f;
        return t;
    }

    float step = d / T;
    const bool rising = d > 0.0f;

    // Normally the step shrinks with the distance: for 12 to go, a time of 4800 and blocks of 480,
    // the moves are 1.2, then 1.08. Types 2 and 3 keep the largest step so far, so every move is
    // 1.2 and the target is reached in ten blocks. After a change of direction the old step has
    // the wrong sign and loses.
    if (timing.ballisticsType == 2 || timing.ballisticsType == 3)
        step = rising ? std::max (p, step) : std::min (p, step);

    p = step;
    const float moved = v + (float) timing.blockSize * step;
    // A block longer than the time would overshoot, so the target is the limit.
    return rising ? std::min (t, moved) : std::max (t, moved);
}

LoudnessDetectorEQSettings LoudnessDetectorEQSmoother::process (const LoudnessDetectorEQSettings& newTarget,
                                                                const Timing& timing, int64_t blockCounter,
                                                                float strength) noexcept
{
    // The first call takes the target over at once; there is no earlier value to glide from.
    if (! initialised)
    {
        current = newTarget;
        target = newTarget;
        initialised = true;
        return current;
    }

    float gainTarget = newTarget.midBandGain;
    float trimTarget = newTarget.trim;
    // A strength of 1 gives steps of 0.25 dB for gain and trim.
    const float q = strength * 0.25f;
    const bool direct = timing.ballisticsType == 1 || timing.ballisticsType == 3;

    if (! direct && q > 0.0f)
    {
        dither.draw (blockCounter, q);
        // The steps are counted from the current value, so the intermediate target is worked out
        // anew in each block as the value moves.
        gainTarget = dither.quantise (current.midBandGain, newTarget.midBandGain, q);
        trimTarget = dither.quantise (current.trim, newTarget.trim, q);
    }

    // Frequencies glide in octaves; a glide that has stopped leaves the value untouched.
    auto glideOctaves = [&timing] (float& value, float to, float& memory)
    {
        const float from = std::log2 (std::max (value, 1.0e-6f));
        const float next = slew (from, std::log2 (std::max (to, 1.0e-6f)), memory, timing);
        // Going through log2 and exp2 need not return the same float, so writing back an unmoved
        // value could make it drift.
        if (next != from)
            value = std::exp2 (next);
    };

    glideOctaves (current.lowPassFreq, newTarget.lowPassFreq, lowPassMemory);
    glideOctaves (current.midBandFreq, newTarget.midBandFreq, midMemory);
    glideOctaves (current.highPassFreq, newTarget.highPassFreq, highPassMemory);

    current.midBandGain = slew (current.midBandGain, gainTarget, gainMemory, timing);
    current.midBandQ = slew (current.midBandQ, newTarget.midBandQ, qMemory, timing);
    current.trim = slew (current.trim, trimTarget, trimMemory, timing);
    current.mix = slew (current.mix, newTarget.mix, mixMemory, timing);

    // Switches, slopes and the shape have no values in between, so they change at once while the
    // rest still glides.
    current.lowPassEnabled = newTarget.lowPassEnabled;
    current.midBandEnabled = newTarget.midBandEnabled;
    current.highPassEnabled = newTarget.highPassEnabled;
    current.lowPassSlope = newTarget.lowPassSlope;
    current.highPassSlope = newTarget.highPassSlope;
    current.midBandShape = newTarget.midBandShape;

    target = newTarget;
    return current;
}

} // namespace qel
