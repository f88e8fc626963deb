/*
 * Verifies the weighting filters in two ways: their magnitude responses against tables and
 * independently computed poles and zeros, and their sample output against plainly written
 * recursions. K weighting is a single fourth-order filter, while the other four curves are
 * cascades of second-order sections; LoudnessWeightingFilter holds one design at a time and
 * switches between them. Filters carry state from call to call, so tests split the input into
 * blocks to check continuity and call reset before expecting a repeat. Input is interleaved by
 * channel and divided by a scale before filtering. Output comparisons are mostly exact, so a
 * change in the order of arithmetic can fail them even when the response stays correct.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using qel::BiquadCascade;
using qel::BiquadSection;
using qel::KWeightingFilter;
using qel::LoudnessWeightingFilter;

namespace
{
double toDb (double magnitude) { return 20.0 * std::log10 (magnitude); }

// Multiplies two second-order polynomials given lowest power first.
std::array<double, 5> multiply (const std::array<double, 3>& p, const std::array<double, 3>& q)
{
    // Powers add when terms are multiplied, so the product of entries i and j goes to index i + j,
    // and two quadratics fill five entries. For example, 1, -2, 1 times itself gives 1, -4, 6, -4,
    // 1.
    std::array<double, 5> r {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[(size_t) (i + j)] += p[(size_t) i] * q[(size_t) j];
    return r;
}
} // namespace

TEST (KWeighting, CoefficientsAt48kHzEqualTheStandardStages)
{
    // The two published stages at 48 kHz, multiplied into one fourth-order filter.
    const std::array<double, 3> shelfB { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const std::array<double, 3> shelfA { 1.0, -1.69065929318241, 0.73248077421585 };
    const std::array<double, 3> highPassB { 1.0, -2.0, 1.0 };
    const std::array<double, 3> highPassA { 1.0, -1.99004745483398, 0.99007225036621 };

    // Filters in series multiply their transfer functions, so the numerators are multiplied
    // together and the denominators likewise.
    const auto b = multiply (shelfB, highPassB);
    const auto a = multiply (shelfA, highPassA);

    KWeightingFilter k;
    LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, false);

    // The published values are rounded to 14 decimals, which the products carry to ~4e-14.
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (k.b[i], b[i], 1.0e-12) << "b" << i;
        EXPECT_NEAR (k.a[i], a[i], 1.0e-12) << "a" << i;
    }
}

TEST (KWeighting, GainAt1kHz)
{
    KWeightingFilter k;
    // The last argument asks for unity gain at 1 kHz. Without it the filter keeps its natural gain
    // there of 1.083640, about +0.70 dB.
    LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, true);
    EXPECT_NEAR (k.getMagnitude (1000.0), 1.0, 1.0e-12);

    LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, false);
    EXPECT_NEAR (k.getMagnitude (1000.0), 1.083640, 1.0e-5);
}

TEST (KWeighting, ResponseAt48kHz)
{
    KWeightingFilter k;
    LoudnessWeightingFilter::designKWeighting (k, 2, 48000.0, false);

    // Expected gains in dB for the design without normalisation, which is why the curve flattens
    // out near +4 dB.
    const std::pair<double, double> expected[] {
        { 20.0, -13.275 }, { 50.0, -3.934 }, { 100.0, -1.133 }, { 500.0, 0.042 },
        { 2000.0, 3.071 }, { 4000.0, 3.968 }, { 10000.0, 4.042 }, { 20000.0, 4.043 },
    };

    for (auto [f, db] : expected)
        EXPECT_NEAR (toDb (k.getMagnitude (f)), db, 0.01) << f << " Hz";
}

TEST (KWeighting, InterleavedChannelsMatchSingleChannelRuns)
{
    // Every channel of an interleaved run (split over two calls) equals a run of that channel alone.
    const double fs = 44100.0;
    KWeightingFilter k;
    LoudnessWeightingFilter::designKWeighting (k, 3, fs, false);

    juce::Random rnd (42);
    const int frames = 1000;
    std::vector<float> in ((size_t) frames * 3);
    for (auto& x : in)
        x = rnd.nextFloat() * 2.0f - 1.0f;

    std::vector<double> out (in.size());
    // The second half must continue from the states left by the first. Offsets count samples, not
    // frames, hence the factor 3.
    k.processInterleaved (in.data(), out.data(), frames / 2, 2.0);
    k.processInterleaved (in.data() + (frames / 2) * 3, out.data() + (frames / 2) * 3, frames - frames / 2, 2.0);

    for (int c = 0; c < 3; ++c)
    {
        KWeightingFilter single;
        LoudnessWeightingFilter::designKWeighting (single, 1, fs, false);
        std::vector<double> x ((size_t) frames), y ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            x[(size_t) i] = in[(size_t) (i * 3 + c)];
        // The single-channel run takes double input, while the interleaved one takes float.
        // Converting float to double is exact, so both filter the same values and the results can
        // be compared without a tolerance.
        single.process (x.data(), y.data(), frames, 2.0);

        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (out[(size_t) (i * 3 + c)], y[(size_t) i]) << "channel " << c << " frame " << i;
    }
}

TEST (LoudnessWeightingFilter, PrepareProcessReset)
{
    LoudnessWeightingFilter f;
    ASSERT_TRUE (f.prepare (2, 48000.0, LoudnessWeightingFilter::kWeighting));
    EXPECT_EQ (f.getType(), 0);
    ASSERT_NE (f.getKWeighting(), nullptr);

    std::vector<float> impulse (2 * 256, 0.0f);
    // Both channels get their impulse in frame 0, the second at half height, so a mix-up of
    // channels would show in the output.
    impulse[0] = 1.0f;
    impulse[1] = 0.5f;
    std::vector<double> first (impulse.size()), second (impulse.size());

    f.process (impulse.data(), first.data(), 256, 1.0);
    // Without the reset, the tail of the first impulse would be added to the second run.
    f.reset();
    f.process (impulse.data(), second.data(), 256, 1.0);
    EXPECT_EQ (first, second);
    EXPECT_NE (first[0], 0.0);
    // The filter is linear and halving a double is exact here, so the second channel is exactly
    // half the first.
    EXPECT_EQ (first[1], first[0] * 0.5);
}

//==============================================================================
namespace
{
// The order matters: nearestStandardRate returns positions in this list.
const double standardRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// Type 0 or a number above 4 returns the cascade as constructed, without a design.
BiquadCascade design (int type, double fs, int channels = 1)
{
    BiquadCascade c;
    switch (type)
    {
        case 1: LoudnessWeightingFilter::designEcma418 (c, channels, fs); break;
        case 2: LoudnessWeightingFilter::designItuR468 (c, channels, fs); break;
        case 3: LoudnessWeightingFilter::designAWeighting (c, channels, fs); break;
        case 4: LoudnessWeightingFilter::designCWeighting (c, channels, fs); break;
        default: break;
    }
    return c;
}

// Magnitude from the poles and zeros of the matched-z designs, computed independently
// of the cascade: four (A) or two (C) zeros at z = 1 over the given poles, scaled to 1 at 1 kHz.
double matchedZMagnitude (const std::vector<double>& poleHz, int zerosAtOne, double f, double fs)
{
    // Evaluates the response on the unit circle, where frequency freq is the angle 2 pi freq / fs.
    // A pole at p Hz maps to the real point exp (-2 pi p / fs); 20.598997 Hz at 48 kHz lands at
    // about 0.9973, close to z = 1, which shapes the low end.
    auto raw = [&] (double freq)
    {
        const auto z = std::polar (1.0, 2.0 * juce::MathConstants<double>::pi * freq / fs);
        double m = std::pow (std::abs (z - 1.0), zerosAtOne);
        for (double p : poleHz)
            m /= std::abs (z - std::exp (-2.0 * juce::MathConstants<double>::pi * p / fs));
        return m;
    };
    // Dividing by the value at 1 kHz removes the unknown overall gain, so just the shape is
    // compared.
    return raw (f) / raw (1000.0);
}
} // namespace

TEST (AWeighting, UnityAt1kHzAndTheMatchedZResponse)
{
    // Repeated entries are double poles. Six poles fill three second-order sections, which is the
    // count expected below.
    const std::vector<double> poles { 20.598997, 20.598997, 107.65265, 737.86223, 12194.217, 12194.217 };

    for (double fs : { 22050.0, 32000.0, 44100.0, 48000.0, 50000.0, 88200.0, 96000.0, 176400.0, 192000.0, 8000.0 })
    {
        const auto c = design (3, fs);
        ASSERT_EQ (c.getSections().size(), 3u);
        EXPECT_NEAR (c.getMagnitude (1000.0), 1.0, 1.0e-12) << fs;

        // Steps of 25 percent from 10 Hz, stopping below half the sampling rate.
        for (double f = 10.0; f < fs / 2.0; f *= 1.25)
            EXPECT_NEAR (toDb (c.getMagnitude (f)), toDb (matchedZMagnitude (poles, 4, f, fs)), 0.01) << fs << " Hz rate, " << f << " Hz";
    }

    // The design's own figures at 48 kHz and 44.1 kHz
    const auto a48 = design (3, 48000.0);
    const std::pair<double, double> at48[] { { 31.5, -39.54 }, { 63, -26.23 }, { 125, -16.20 }, { 250, -8.68 }, { 500, -3.26 },
                                             { 2000, 1.23 }, { 4000, 1.13 }, { 8000, -0.45 }, { 10000, -1.40 }, { 12500, -2.53 },
                                             { 16000, -3.85 }, { 20000, -4.83 } };
    for (auto [f, db] : at48)
        EXPECT_NEAR (toDb (a48.getMagnitude (f)), db, 0.01) << f;

    const auto a44 = design (3, 44100.0);
    // Matched-z responses depend on the sampling rate near the top: 8 kHz reads -0.34 dB here but
    // -0.45 dB at 48 kHz. These figures therefore cannot be shared between rates.
    const std::pair<double, double> at44[] { { 8000, -0.34 }, { 10000, -1.22 }, { 16000, -3.39 }, { 20000, -4.11 } };
    for (auto [f, db] : at44)
        EXPECT_NEAR (toDb (a44.getMagnitude (f)), db, 0.01) << f;
}

TEST (CWeighting, UnityAt1kHzAndTheMatchedZResponse)
{
    // Two double poles and two zeros at z = 1 need just two sections. The missing zeros, compared
    // with A weighting, leave far more bass: -3.04 dB at 31.5 Hz instead of -39.54 dB.
    const std::vector<double> poles { 20.6, 20.6, 12200.0, 12200.0 };

    for (double fs : standardRates)
    {
        const auto c = design (4, fs);
        ASSERT_EQ (c.getSections().size(), 2u);
        EXPECT_NEAR (c.getMagnitude (1000.0), 1.0, 1.0e-12) << fs;

        for (double f = 10.0; f < fs / 2.0; f *= 1.25)
            EXPECT_NEAR (toDb (c.getMagnitude (f)), toDb (matchedZMagnitude (poles, 2, f, fs)), 0.01) << fs << " Hz rate, " << f << " Hz";
    }

    const auto c48 = design (4, 48000.0);
    const std::pair<double, double> at48[] { { 31.5, -3.04 }, { 63, -0.83 }, { 2000, -0.14 }, { 4000, -0.66 },
                                             { 8000, -2.35 }, { 16000, -5.77 }, { 20000, -6.75 } };
    for (auto [f, db] : at48)
        EXPECT_NEAR (toDb (c48.getMagnitude (f)), db, 0.01) << f;
}

TEST (ItuR468, StructureAndGainAt6300Hz)
{
    for (double fs : { 22050.0, 32000.0, 44100.0, 48000.0, 50000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto c = design (2, fs);
        const auto& s = c.getSections();
        ASSERT_EQ (s.size(), 5u);
        // This curve is normalised at 6.3 kHz, not at 1 kHz: +12.2 dB is a factor of 10^(12.2/20)
        // = 10^0.61, about 4.07.
        EXPECT_NEAR (c.getMagnitude (6300.0), std::pow (10.0, 0.61), 1.0e-12) << fs;

        // b0 (1 - z^-2) puts one zero at z = 1 and one at z = -1, so the section blocks both 0 Hz
        // and half the sampling rate. It also carries the gain of the whole cascade.
        EXPECT_EQ (s[0].b1, 0.0);
        EXPECT_EQ (s[0].b2, -s[0].b0);
        // The coefficients 1, 2, 1 are a double zero at z = -1. Four of these sections and the one
        // zero from section 0 make nine.
        for (size_t i = 1; i < 5; ++i)
        {
            EXPECT_EQ (s[i].b0, 1.0);
            EXPECT_EQ (s[i].b1, 2.0);
            EXPECT_EQ (s[i].b2, 1.0);
        }
    }

    const auto c48 = design (2, 48000.0);
    const auto& s0 = c48.getSections()[0];
    EXPECT_NEAR (s0.b0, 0.053702, 1.0e-6);
    EXPECT_NEAR (s0.a1, 0.439837, 1.0e-6);
    // A negative a2 is the product of two real poles with opposite signs, here about 0.5600 and
    // -0.9998.
    EXPECT_NEAR (s0.a2, -0.559864, 1.0e-6);
}

TEST (ItuR468, FollowsTheStandardCurveAtEveryStandardRate)
{
    const std::pair<double, double> curve[] { { 31.5, -29.9 }, { 63, -23.9 }, { 100, -19.8 }, { 200, -13.8 }, { 400, -7.8 },
                                              { 800, -1.9 }, { 1000, 0.0 }, { 2000, 5.6 }, { 3150, 9.0 }, { 4000, 10.5 },
                                              { 5000, 11.7 }, { 6300, 12.2 }, { 7100, 12.0 }, { 8000, 11.4 }, { 9000, 10.1 },
                                              { 10000, 8.1 } };

    for (double fs : standardRates)
    {
        const auto c = design (2, fs);
        // At 22.05 kHz the comparison ends at 8 kHz, so the points at 9 and 10 kHz are left out
        // even though they lie below half the rate.
        const double top = fs < 32000.0 ? 8000.0 : 10000.0;

        for (auto [f, db] : curve)
            if (f <= top)
            {
                EXPECT_NEAR (toDb (c.getMagnitude (f)), db, 0.2) << fs << " Hz rate, " << f << " Hz";
            }
    }
}

namespace
{
// Frequency in Hz and gain in dB. The curve has a dip at 1250 Hz between two humps, and its value
// at 1 kHz is 0.1, not 0.
const std::pair<double, double> ecma418Table[] {
    { 20, -24.2 }, { 25, -22.3 }, { 31.5, -20.3 }, { 40, -18.3 }, { 50, -16.4 }, { 63, -14.6 }, { 80, -12.7 },
    { 100, -11.1 }, { 125, -9.6 }, { 160, -8.1 }, { 200, -6.9 }, { 250, -5.7 }, { 315, -4.4 }, { 400, -2.8 },
    { 500, -1.3 }, { 630, 0.2 }, { 800, 1.5 }, { 1000, 0.1 }, { 1250, -2.9 }, { 1600, -1.8 }, { 2000, 1.4 },
    { 2500, 3.6 }, { 3150, 5.3 }, { 4000, 6.5 }, { 5000, 3.8 }, { 6300, -3.1 }, { 8000, -8.9 }, { 10000, -10.0 },
    { 12500, -10.4 }, { 16000, -15.0 }, { 20000, -22.9 }
};
} // namespace

TEST (Ecma418, EverySetFollowsTheResponseTable)
{
    for (int k = 0; k < 8; ++k)
    {
        const double fs = standardRates[k];
        // Each standard rate must find its own position, which ties the order of standardRates to
        // the design's own sets.
        EXPECT_EQ (LoudnessWeightingFilter::nearestStandardRate (fs), k);

        const auto c = design (1, fs);
        const auto& s = c.getSections();
        ASSERT_EQ (s.size(), 22u) << fs;

        // Structure: peaking sections 1..20 with b1 == a1; every pole inside the unit circle.
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (i >= 1 && i <= 20)
            {
                EXPECT_EQ (s[i].b1, s[i].a1) << fs << " section " << i;
            }
            // Together these two conditions mean that both poles lie inside the unit circle. With
            // a2 = 0.95, for instance, a1 = -1.90 passes because 1.90 < 1.95, while a1 = -1.96
            // would be unstable.
            EXPECT_LT (std::abs (s[i].a2), 1.0) << fs << " section " << i;
            EXPECT_LT (std::abs (s[i].a1), 1.0 + s[i].a2) << fs << " section " << i;
        }

        for (auto [f, db] : ecma418Table)
        {
            // Skips the 20 Hz row and rows above half the rate. A row exactly at half the rate
            // stays in, such as 16 kHz at 32 kHz.
            if (f < 25.0 || f > fs / 2.0)
                continue;
            // The wider tolerance applies to 12.5 and 16 kHz; the 20 kHz row is excluded by the
            // next condition.
            const double tolerance = f <= 10000.0 ? 0.1 : 0.25;
            if (f <= 16000.0)
            {
                EXPECT_NEAR (toDb (c.getMagnitude (f)), db, tolerance) << fs << " Hz rate, " << f << " Hz";
            }
        }

        // Not normalised: about +0.1 dB at 1 kHz.
        EXPECT_NEAR (toDb (c.getMagnitude (1000.0)), 0.1, 0.06) << fs;
    }

    // The reference set reproduces the whole table, 20 Hz and 20 kHz included.
    const auto c48 = design (1, 48000.0);
    for (auto [f, db] : ecma418Table)
        EXPECT_NEAR (toDb (c48.getMagnitude (f)), db, 0.05) << f;
}

TEST (Ecma418, RatesBetweenStandardOnesUseTheNearestSetUnscaled)
{
    // 50000 is 2000 away from 48000 and much further from 88200, so the 48 kHz coefficients are
    // taken over unchanged. At 50 kHz they then act on 4166.7 Hz as they do on 4000 Hz at 48 kHz,
    // both being one twelfth of the rate.
    const auto at50 = design (1, 50000.0);
    const auto at48 = design (1, 48000.0);
    ASSERT_EQ (at50.getSections().size(), at48.getSections().size());
    for (size_t i = 0; i < at48.getSections().size(); ++i)
        EXPECT_EQ (at50.getSections()[i].b0, at48.getSections()[i].b0);

    // The curve shifts up in frequency by 50/48.
    EXPECT_NEAR (at50.getMagnitude (4000.0 * 50.0 / 48.0), at48.getMagnitude (4000.0), 1.0e-9);
}

TEST (NearestStandardRate, TiesTakeTheLowerRate)
{
    // 46050 lies 1950 from both 44100 and 48000, so position 2, the lower rate, must win. The last
    // two calls show that rates outside the list take its nearest end.
    EXPECT_EQ (LoudnessWeightingFilter::nearestStandardRate (46050.0), 2);
    EXPECT_EQ (LoudnessWeightingFilter::nearestStandardRate (50000.0), 3);
    EXPECT_EQ (LoudnessWeightingFilter::nearestStandardRate (10.0), 0);
    EXPECT_EQ (LoudnessWeightingFilter::nearestStandardRate (10000000.0), 7);
}

TEST (BiquadCascade, SingleSectionMagnitudeAndInterleavedProcessing)
{
    BiquadCascade c;
    // The five numbers are b0, b1, b2, a1, a2, so this section computes y = x + 0.5 * previous y.
    // Its gain is 1 / (1 - 0.5) = 2 at 0 Hz and 1 / (1 + 0.5) = 2/3 at half the rate.
    c.setSections (2, 48000.0, { { 1.0, 0.0, 0.0, -0.5, 0.0 } });
    EXPECT_NEAR (c.getMagnitude (0.0), 2.0, 1.0e-12);
    EXPECT_NEAR (c.getMagnitude (24000.0), 2.0 / 3.0, 1.0e-12);
    // Frequencies outside 0 to half the rate are limited to that range instead of being mirrored
    // or rejected.
    EXPECT_EQ (c.getMagnitude (-100.0), c.getMagnitude (0.0));
    EXPECT_EQ (c.getMagnitude (30000.0), c.getMagnitude (24000.0));

    const float in[] { 1, 2, 0, 0, 0, 0 };
    // Channel 0 decays as 1, 0.5, 0.25 and channel 1 as 2, 1, 0.5, stored frame by frame.
    const std::vector<double> expected { 1, 2, 0.5, 1, 0.25, 0.5 };
    std::vector<double> out (6);

    for (int run = 0; run < 2; ++run)
    {
        c.processInterleaved (in, out.data(), 3, 1.0);
        EXPECT_EQ (out, expected);
        // Without this, channel 0 would begin the next run at 1 + 0.5 * 0.25 = 1.125.
        c.reset();
    }

    // Each sample is divided by the scale first.
    c.processInterleaved (in, out.data(), 3, 2.0);
    // Frame 0 of channel 0 is 1 / 2. Entry 3 is frame 1 of channel 1: 2 / 2, then halved by the
    // decay.
    EXPECT_EQ (out[0], 0.5);
    EXPECT_EQ (out[3], 0.5);
}

TEST (BiquadCascade, InvalidArgumentsLeaveEverythingUntouched)
{
    BiquadCascade c;
    // With zero channels the sections are not taken over. A cascade without sections has a
    // magnitude of 1 at the frequency asked for.
    c.setSections (0, 48000.0, { {} });
    EXPECT_EQ (c.getChannels(), 0);
    EXPECT_TRUE (c.getSections().empty());
    EXPECT_EQ (c.getMagnitude (1000.0), 1.0);

    c.setSections (1, -1.0, { {} });
    EXPECT_EQ (c.getSampleRate(), 0.0);

    c.setSections (1, 48000.0, { { 1.0, 0.0, 0.0, -0.5, 0.0 } });
    const double in[] { 1.0, 1.0 };
    std::vector<double> out (2, 7.0);
    // Zero frames, a zero scale, a null input and a null output must each return before a sample
    // is written. The 7.0 values would reveal a write.
    c.process (in, out.data(), 0, 1.0);
    c.process (in, out.data(), 2, 0.0);
    // The sample type is spelled out because it cannot be deduced from nullptr.
    c.process<double> (nullptr, out.data(), 2, 1.0);
    c.process (in, nullptr, 2, 1.0);
    EXPECT_EQ (out, (std::vector<double> { 7.0, 7.0 }));

    c.process (in, out.data(), 2, 1.0);
    // The leading 1.0 also shows that the refused calls left the states at zero; the second value
    // is 1 + 0.5 * 1.
    EXPECT_EQ (out, (std::vector<double> { 1.0, 1.5 }));

    // A refused K design leaves the filter empty: its coefficients stay 0, its magnitude reads 1
    // and processing writes nothing.
    KWeightingFilter k;
    LoudnessWeightingFilter::designKWeighting (k, 0, 48000.0, false);
    EXPECT_EQ (k.getChannels(), 0);
    EXPECT_EQ (k.b[0], 0.0);
    EXPECT_EQ (k.getMagnitude (1000.0), 1.0);
    out.assign (2, 7.0);
    k.process (in, out.data(), 2, 1.0);
    EXPECT_EQ (out[0], 7.0);
}

TEST (LoudnessWeightingFilter, EveryTypeIsFiniteAndRepeatable)
{
    for (double fs : standardRates)
    {
        for (int type = 0; type < 5; ++type)
        {
            LoudnessWeightingFilter f;
            ASSERT_TRUE (f.prepare (2, fs, type));
            EXPECT_EQ (f.getType(), type);

            // The sweep includes 0 Hz, where a filter with a zero at z = 1 has magnitude 0. That
            // is finite, whereas its value in dB would not be, so the magnitude is checked
            // directly.
            for (double freq = 0.0; freq <= fs / 2.0; freq += fs / 64.0)
                EXPECT_TRUE (std::isfinite (f.getMagnitude (freq))) << type << " " << fs << " " << freq;
            EXPECT_TRUE (std::isfinite (f.getMagnitude (fs / 2.0)));

            const int frames = 4096;
            std::vector<float> impulse ((size_t) frames * 2, 0.0f);
            impulse[0] = 1.0f;
            // Index 3 is frame 1 of channel 1, so the two channels are excited at different times
            // and with different signs.
            impulse[3] = -0.25f;
            std::vector<double> first (impulse.size()), second (impulse.size());
            f.process (impulse.data(), first.data(), frames, 1.0);
            f.reset();
            f.process (impulse.data(), second.data(), frames, 1.0);
            EXPECT_EQ (first, second) << type << " " << fs;
            EXPECT_TRUE (std::all_of (first.begin(), first.end(), [] (double x) { return std::isfinite (x); }));

            // The selector's magnitude is the held design's.
            if (type == 3)
            {
                EXPECT_NEAR (f.getMagnitude (1000.0), 1.0, 1.0e-12);
            }
        }
    }
}

TEST (LoudnessWeightingFilter, SwitchingAndInvalidArguments)
{
    LoudnessWeightingFilter f;
    EXPECT_EQ (f.getType(), 0);
    EXPECT_EQ (f.getChannels(), 0);
    EXPECT_FALSE (f.setType (1));   // not prepared

    // A failed prepare must leave the filter unprepared, whichever argument was bad, so the
    // channel count stays 0.
    EXPECT_FALSE (f.prepare (0, 48000.0, 0));
    EXPECT_EQ (f.getChannels(), 0);
    EXPECT_FALSE (f.prepare (2, 0.0, 0));
    EXPECT_FALSE (f.prepare (2, 48000.0, 7));
    EXPECT_EQ (f.getChannels(), 0);

    ASSERT_TRUE (f.prepare (2, 48000.0, 2));
    ASSERT_NE (f.getCascade(), nullptr);
    // Remembered to show that a refused type change keeps the current design working, not just its
    // type number.
    const double before = f.getMagnitude (6300.0);

    EXPECT_FALSE (f.setType (5));
    EXPECT_EQ (f.getType(), 2);
    EXPECT_EQ (f.getMagnitude (6300.0), before);

    // After the switch to K weighting, getCascade returns null, so callers have to check which of
    // the two designs is held.
    ASSERT_TRUE (f.setType (0));
    ASSERT_NE (f.getKWeighting(), nullptr);
    EXPECT_EQ (f.getCascade(), nullptr);
    EXPECT_NEAR (f.getMagnitude (1000.0), 1.083640, 1.0e-5);   // the selector never normalises K

    // Re-selecting the held type rebuilds the design with zeroed states.
    std::vector<float> in (64, 0.5f);
    std::vector<double> a (64), b (64);
    // 32 frames of two channels use all 64 samples. If the states survived setType, the second
    // output would start with the tail of this one.
    f.process (in.data(), a.data(), 32, 1.0);
    ASSERT_TRUE (f.setType (0));
    f.process (in.data(), b.data(), 32, 1.0);
    EXPECT_EQ (a, b);

    // Releasing returns to the unprepared condition: no channels, type 0, and a process call that
    // leaves the output alone.
    f.release();
    EXPECT_EQ (f.getChannels(), 0);
    EXPECT_EQ (f.getType(), 0);
    std::vector<double> untouched (64, 3.0);
    f.process (in.data(), untouched.data(), 32, 1.0);
    EXPECT_EQ (untouched[0], 3.0);

    // Called on a filter that has already been released, so it must cope with holding nothing.
    f.destroy();
}

TEST (BiquadCascade, ProcessingEqualsTheFrameByFrameRecursionExactly)
{
    // Reference: direct form II, frame by frame, channel 0 first, as plainly as possible.
    auto reference = [] (const std::vector<BiquadSection>& sections, const std::vector<float>& in, int channels, double scale)
    {
        // Two states for each section of each channel, with a channel's sections next to each
        // other. Channels share the coefficients but never a state.
        std::vector<double> z ((size_t) channels * sections.size() * 2, 0.0), out (in.size());
        for (size_t i = 0; i < in.size() / (size_t) channels; ++i)
            for (int c = 0; c < channels; ++c)
            {
                double x = (double) in[i * (size_t) channels + (size_t) c] / scale;
                for (size_t s = 0; s < sections.size(); ++s)
                {
                    double& z1 = z[((size_t) c * sections.size() + s) * 2];
                    double& z2 = z[((size_t) c * sections.size() + s) * 2 + 1];
                    const auto& k = sections[s];
                    // Grouped as (x - a1 z1) - a2 z2. The results are compared exactly, and
                    // rounding depends on this order.
                    const double w = x - k.a1 * z1 - k.a2 * z2;
                    x = k.b0 * w + k.b1 * z1 + k.b2 * z2;
                    // The older state has to be replaced first; otherwise z1 would already hold
                    // the new w.
                    z2 = z1;
                    z1 = w;
                }
                out[i * (size_t) channels + (size_t) c] = x;
            }
        return out;
    };

    juce::Random rnd (7);
    // The channel counts 1 to 7 cover odd and even numbers, so an implementation that handles
    // channels in groups is also tested on the leftovers.
    for (int type : { 1, 2, 3, 4 })
        for (int channels = 1; channels <= 7; ++channels)
        {
            const auto c0 = design (type, 44100.0, channels);
            auto cascade = c0;
            const int frames = 301;
            std::vector<float> in ((size_t) frames * (size_t) channels);
            for (auto& x : in)
                x = rnd.nextFloat() - 0.5f;

            // Dividing by 3 and multiplying by a rounded 1/3 can differ in the last bit, so a
            // scale of 3 also pins down how the scaling is done.
            const double scale = channels % 2 == 0 ? 1.0 : 3.0;
            const auto expected = reference (cascade.getSections(), in, channels, scale);

            // Uneven block lengths, including blocks shorter than the cascade.
            std::vector<double> out (in.size());
            int done = 0;
            // The lengths add up to 301. Even the block of 20 is shorter than the 22 sections of
            // type 1.
            for (int len : { 1, 3, 20, 77, 200 })
            {
                cascade.processInterleaved (in.data() + (size_t) done * (size_t) channels, out.data() + (size_t) done * (size_t) channels, len, scale);
                done += len;
            }
            ASSERT_EQ (done, frames);
            ASSERT_EQ (out, expected) << "type " << type << ", " << channels << " channels";
        }
}

TEST (KWeighting, ProcessingEqualsTheFourthOrderRecursionExactly)
{
    juce::Random rnd (11);
    for (int channels = 1; channels <= 6; ++channels)
    {
        KWeightingFilter k;
        LoudnessWeightingFilter::designKWeighting (k, channels, 32000.0, false);
        const int frames = 257;
        std::vector<float> in ((size_t) frames * (size_t) channels);
        for (auto& x : in)
            x = rnd.nextFloat() - 0.5f;

        std::vector<double> expected (in.size());
        for (int c = 0; c < channels; ++c)
        {
            // One fourth-order direct form II section needs four past values per channel. They
            // start at zero, like those of a newly designed filter.
            double w1 = 0, w2 = 0, w3 = 0, w4 = 0;
            for (int i = 0; i < frames; ++i)
            {
                const double x = (double) in[(size_t) (i * channels + c)] / 0.5;
                // a[0] is left out because the denominator is normalised to a leading 1. The
                // subtractions run from left to right, an order the exact comparison relies on.
                const double w0 = x - k.a[1] * w1 - k.a[2] * w2 - k.a[3] * w3 - k.a[4] * w4;
                expected[(size_t) (i * channels + c)] = k.b[0] * w0 + k.b[1] * w1 + k.b[2] * w2 + k.b[3] * w3 + k.b[4] * w4;
                // The shift runs from the oldest value to the newest so that none is overwritten
                // before it is passed on.
                w4 = w3;
                w3 = w2;
                w2 = w1;
                w1 = w0;
            }
        }

        std::vector<double> out (in.size());
        // The blocks of 100 and 157 frames must join without a trace, although the reference runs
        // straight through.
        k.processInterleaved (in.data(), out.data(), 100, 0.5);
        k.processInterleaved (in.data() + 100 * channels, out.data() + 100 * channels, frames - 100, 0.5);
        ASSERT_EQ (out, expected) << channels << " channels";
    }
}

TEST (ItuR468, SectionsEqualThePoleZeroProduct)
{
    // The response straight from the mapped roots (one zero at z = 1, nine at z = -1, the
    // ten bilinear-mapped poles of the 48 kHz and 44.1 kHz rows), scaled to +12.2 dB at
    // 6.3 kHz: checks the grouping of the roots into sections.
    const double rows[2][10] {
        { -999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071, -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887 },
        { -35967.7195, -125120407.0, 1029053.18, -43888.7425, -56416.9033, -38146.8869, 207267.065, -51281.2227, -41753.8757, -12667316.7 },
    };
    const double rates[2] { 48000.0, 44100.0 };

    for (int k = 0; k < 2; ++k)
    {
        const double fs = rates[k];
        const double* r = rows[k];
        // Entries 0 and 9 of a row are real poles; entries 1 to 8 are four pairs of real and
        // imaginary parts. The limit keeps real parts below zero, which the mapping further down
        // turns into points inside the unit circle.
        std::vector<std::complex<double>> poles { { std::min (r[0], -1.0e-9), 0.0 }, { std::min (r[9], -1.0e-9), 0.0 } };
        for (int i = 0; i < 4; ++i)
        {
            const double re = std::min (r[1 + 2 * i], -1.0e-9), im = std::max (std::abs (r[2 + 2 * i]), 1.0e-9);
            // Poles come in conjugate pairs, as filters with real coefficients require: two real
            // ones and four pairs make ten.
            poles.push_back ({ re, im });
            poles.push_back ({ re, -im });
        }

        auto raw = [&] (double f)
        {
            const auto z = std::polar (1.0, 2.0 * juce::MathConstants<double>::pi * f / fs);
            std::complex<double> h = (z - 1.0) * std::pow (z + 1.0, 9);
            // The bilinear mapping sends a pole s to (2 fs + s) / (2 fs - s). At 48 kHz the last
            // entry, -27079.1887, becomes 68920.8 / 123079.2, about 0.5600, and the first,
            // -999998463, becomes about -0.9998. Their product, -0.5599, is the a2 of section 0 in
            // the structure test.
            for (const auto& s : poles)
                h /= z - (2.0 * fs + s) / (2.0 * fs - s);
            return std::abs (h);
        };

        const auto c = design (2, fs);
        // Dividing by the value at 6.3 kHz cancels the constant gain of the raw product, and
        // adding 12.2 dB restores the level that the design is scaled to.
        for (double f : { 31.5, 63.0, 100.0, 200.0, 400.0, 1000.0, 2000.0, 4000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0 })
            EXPECT_NEAR (toDb (c.getMagnitude (f)), 12.2 + toDb (raw (f) / raw (6300.0)), 0.01) << fs << " Hz rate, " << f << " Hz";
    }
}
