// True-peak oversampler: tap layout, impulse and step response, peak path.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using qel::Ebur128Interpolator;

TEST (Interpolator, TapLayoutAndCoefficientSums)
{
    struct Case { uint32_t factor, delay; std::vector<uint32_t> counts; std::vector<double> sums; uint32_t phase0Index; };
    const Case cases[] {
        { 4, 13, { 1, 12, 12, 12 }, { 1.0, 1.00048, 1.000904, 1.00048 }, 6 },
        { 2, 25, { 1, 24 }, { 1.0, 1.000113 }, 12 },
    };

    for (const auto& tc : cases)
    {
        auto ip = Ebur128Interpolator::create (tc.factor, 2);
        ASSERT_NE (ip, nullptr);
        EXPECT_EQ (ip->getDelay(), tc.delay);

        for (uint32_t f = 0; f < tc.factor; ++f)
        {
            const auto& phase = ip->getPhases()[f];
            EXPECT_EQ (phase.count, tc.counts[f]) << "factor " << tc.factor << " phase " << f;

            double sum = 0.0;
            for (uint32_t k = 0; k < phase.count; ++k)
                sum += phase.taps[k].coefficient;
            EXPECT_NEAR (sum, tc.sums[f], 2.0e-6) << "factor " << tc.factor << " phase " << f;
        }

        EXPECT_EQ (ip->getPhases()[0].taps[0].index, tc.phase0Index);
        EXPECT_EQ (ip->getPhases()[0].taps[0].coefficient, 1.0);
    }

    EXPECT_EQ (Ebur128Interpolator::create (0, 2), nullptr);
    EXPECT_EQ (Ebur128Interpolator::create (4, 0), nullptr);
}

TEST (Interpolator, ImpulseConstantResetAndEmptyCall)
{
    auto ip = Ebur128Interpolator::create (4, 2);
    const int frames = 40;
    std::vector<float> in ((size_t) frames * 2, 0.0f), out ((size_t) frames * 4 * 2, -1.0f);
    in[0] = 1.0f;   // impulse in channel 0

    EXPECT_EQ (ip->process ((size_t) frames, in.data(), out.data()), (size_t) frames * 4);

    for (int i = 0; i < frames; ++i)
    {
        EXPECT_EQ (out[(size_t) (i * 4) * 2], i == 6 ? 1.0f : 0.0f) << "phase 0, frame " << i;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ (out[(size_t) (i * 4 + f) * 2 + 1], 0.0f);   // channel 1 stays silent
    }

    // After a reset the same input gives the same output.
    ip->reset();
    std::vector<float> again (out.size(), -1.0f);
    ip->process ((size_t) frames, in.data(), again.data());
    EXPECT_EQ (out, again);

    // A constant input settles at the phases' coefficient sums.
    ip->reset();
    std::fill (in.begin(), in.end(), 1.0f);
    ip->process ((size_t) frames, in.data(), out.data());
    const size_t last = (size_t) (frames - 1) * 4 * 2;
    EXPECT_EQ (out[last], 1.0f);
    EXPECT_NEAR (out[last + 2], 1.00048, 2.0e-6);
    EXPECT_NEAR (out[last + 4], 1.000904, 2.0e-6);
    EXPECT_NEAR (out[last + 6], 1.00048, 2.0e-6);

    std::vector<float> untouched (8, 5.0f);
    EXPECT_EQ (ip->process (0, in.data(), untouched.data()), 0u);
    EXPECT_EQ (untouched, std::vector<float> (8, 5.0f));
}

TEST (Interpolator, PeakPathEqualsLargestOutput)
{
    // processPeak must equal the largest |output| of process, across pieces and calls: small
    // pieces, and calls long enough for the peak path's widest steps and their remainders.
    for (uint32_t factor : { 4u, 2u, 3u })
        for (uint32_t channels : { 1u, 2u, 3u })
            for (uint32_t piece : { 7u, 4096u })
            {
                auto reference = Ebur128Interpolator::create (factor, channels);
                auto fast = Ebur128Interpolator::create (factor, channels, piece);
                juce::Random random (factor * 10 + channels + piece);

                for (int call = 0; call < 30; ++call)
                {
                    const size_t frames = (size_t) random.nextInt (piece < 100 ? 50 : 700) + (call == 3 ? 0 : 1);
                    std::vector<float> in (frames * channels);
                    for (auto& v : in)
                        v = random.nextFloat() * 2.0f - 1.0f;

                    std::vector<float> out (frames * factor * channels);
                    reference->process (frames, in.data(), out.data());

                    std::vector<double> expected (channels, 0.0), peaks (channels, 0.0);
                    for (size_t k = 0; k < frames * factor; ++k)
                        for (uint32_t c = 0; c < channels; ++c)
                            expected[c] = std::max (expected[c], (double) std::abs (out[k * channels + c]));

                    fast->processPeak (frames, in.data(), peaks.data());
                    ASSERT_EQ (peaks, expected) << "factor " << factor << " channels " << channels << " piece " << piece
                                                << " call " << call;
                }
            }
}

TEST (Interpolator, PeakBesideRecursionEqualsBothAlone)
{
    // With the weighting recursion run in its loop, processPeak gives the peaks it gives alone
    // and the recursion writes the squares of what the K-weighting filter gives alone, bit for
    // bit, with the filter's state carried across calls and pieces (short pieces, and calls long
    // enough for the widest steps and their remainders); asked to, it hands over what the output
    // held before it wrote.
    for (uint32_t factor : { 4u, 2u, 3u })
        for (uint32_t piece : { 160u, 4096u })
        {
            auto alone = Ebur128Interpolator::create (factor, 2, piece);
            auto beside = Ebur128Interpolator::create (factor, 2, piece);
            ASSERT_TRUE (beside->canRunBeside()) << "factor " << factor << " piece " << piece;

            qel::KWeightingFilter filterAlone, filterBeside;
            qel::LoudnessWeightingFilter::designKWeighting (filterAlone, 2, 48000.0, false);
            qel::LoudnessWeightingFilter::designKWeighting (filterBeside, 2, 48000.0, false);
            juce::Random random (factor * 100 + piece);

            for (int call = 0; call < 30; ++call)
            {
                const size_t frames = (size_t) random.nextInt (700) + 1;
                std::vector<float> in (frames * 2);
                for (auto& v : in)
                    v = random.nextFloat() * 2.0f - 1.0f;

                std::vector<double> expectedPeaks (2, 0.0), peaks (2, 0.0);
                std::vector<double> expected (frames * 2), squares (frames * 2);
                alone->processPeak (frames, in.data(), expectedPeaks.data());
                filterAlone.processInterleaved (in.data(), expected.data(), (int) frames, 1.0);
                for (auto& y : expected)
                    y = y * y;

                // Every other call also keeps what the output held before.
                std::vector<double> before (frames * 2), kept (frames * 2, -1.0);
                for (auto& v : before)
                    v = random.nextDouble();
                squares = before;
                const bool keep = call % 2 == 1;

                beside->processPeak (frames, in.data(), peaks.data(),
                                     { filterBeside.b, filterBeside.a, filterBeside.getStates(), squares.data(),
                                       keep ? kept.data() : nullptr });
                ASSERT_EQ (peaks, expectedPeaks) << "factor " << factor << " piece " << piece << " call " << call;
                ASSERT_EQ (squares, expected) << "factor " << factor << " piece " << piece << " call " << call;
                if (keep)
                    ASSERT_EQ (kept, before) << "factor " << factor << " piece " << piece << " call " << call;
            }
        }

    for (uint32_t channels : { 1u, 3u })
        EXPECT_FALSE (Ebur128Interpolator::create (4, channels)->canRunBeside());
}
