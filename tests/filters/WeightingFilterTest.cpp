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
    LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, true);
    EXPECT_NEAR (k.getMagnitude (1000.0), 1.0, 1.0e-12);

    LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, false);
    EXPECT_NEAR (k.getMagnitude (1000.0), 1.083640, 1.0e-5);
}

TEST (KWeighting, ResponseAt48kHz)
{
    KWeightingFilter k;
    LoudnessWeightingFilter::designKWeighting (k, 2, 48000.0, false);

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
    k.processInterleaved (in.data(), out.data(), frames / 2, 2.0);
    k.processInterleaved (in.data() + (frames / 2) * 3, out.data() + (frames / 2) * 3, frames - frames / 2, 2.0);

    for (int c = 0; c < 3; ++c)
    {
        KWeightingFilter single;
        LoudnessWeightingFilter::designKWeighting (single, 1, fs, false);
        std::vector<double> x ((size_t) frames), y ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            x[(size_t) i] = in[(size_t) (i * 3 + c)];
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
    impulse[0] = 1.0f;
    impulse[1] = 0.5f;
    std::vector<double> first (impulse.size()), second (impulse.size());

    f.process (impulse.data(), first.data(), 256, 1.0);
    f.reset();
    f.process (impulse.data(), second.data(), 256, 1.0);
    EXPECT_EQ (first, second);
    EXPECT_NE (first[0], 0.0);
    EXPECT_EQ (first[1], first[0] * 0.5);
}
