// Measurement core: creation limits, block timing, EBU Tech 3341 / 3342 cases, true peak,
// equivalence of call patterns, silence and result codes.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestSignals.h"

using qel::Ebur128State;
using namespace testsignals;

namespace
{
// The histogram bit is left out here so that a case can run twice, once as it stands and once with
// MODE_HISTOGRAM added, covering both ways of storing blocks.
constexpr unsigned ebuMode = qel::MODE_LOUDNESS_RANGE | qel::MODE_INTEGRATED | qel::MODE_TRUE_PEAK;
constexpr double inf = std::numeric_limits<double>::infinity();

// Four readings of one state, taken together. A reading whose call fails leaves its field at 0, so
// codes must be checked before the numbers mean anything.
struct Readings
{
    double momentary = 0, shortTerm = 0, integrated = 0, range = 0;
    int codes = 0;
};

// The result codes are ORed, so codes is 0 exactly when all four calls succeeded; a combined value
// no longer tells which call failed. The state must have the modes for integrated loudness and
// range enabled, or those two calls return 2.
Readings read (Ebur128State& st)
{
    Readings r;
    r.codes |= st.momentaryLoudness (r.momentary);
    r.codes |= st.shortTermLoudness (r.shortTerm);
    r.codes |= Ebur128State::gatedLoudness (&st, r.integrated);
    r.codes |= Ebur128State::loudnessRange (&st, r.range);
    return r;
}

// Creates a state and feeds it the whole interleaved signal. The state is used without a null
// check, so the arguments must be within the creation limits, and chunk must not be 0 or the loop
// never advances. A failed call is recorded but does not stop the feeding.
std::unique_ptr<Ebur128State> measure (const std::vector<float>& signal, unsigned channels, unsigned mode,
                                       unsigned runningWindows, size_t chunk = 4096, unsigned rate = 48000)
{
    auto st = Ebur128State::create (channels, rate, mode, runningWindows);
    const size_t frames = signal.size() / channels;

    // The last call carries what is left: 96000 frames in chunks of 4096 make 23 full calls and
    // one of 1792. Positions count frames, hence the multiplication by channels for the sample
    // pointer.
    for (size_t pos = 0; pos < frames; pos += chunk)
        EXPECT_EQ (st->addFrames (signal.data() + pos * channels, std::min (chunk, frames - pos), 1.0), 0);

    return st;
}
} // namespace

TEST (Ebur128State, CreationLimitsAndRingSizes)
{
    using S = Ebur128State;
    // Both ends of each range are tried with their nearest neighbours outside: 1 to 64 channels
    // and 16 to 2822400 Hz are accepted, and one step beyond gives a null pointer instead of a
    // state.
    EXPECT_NE (S::create (1, 48000, 1, 0), nullptr);
    EXPECT_NE (S::create (64, 48000, 1, 0), nullptr);
    EXPECT_NE (S::create (2, 16, 1, 0), nullptr);
    EXPECT_NE (S::create (2, 2822400, 1, 0), nullptr);
    EXPECT_EQ (S::create (0, 48000, 1, 0), nullptr);
    EXPECT_EQ (S::create (65, 48000, 1, 0), nullptr);
    EXPECT_EQ (S::create (2, 15, 1, 0), nullptr);
    EXPECT_EQ (S::create (2, 2822401, 1, 0), nullptr);
    // The histogram bit on its own names nothing to measure, so creation refuses it even with a
    // valid rate and channel count.
    EXPECT_EQ (S::create (2, 48000, qel::MODE_HISTOGRAM, 0), nullptr);

    // The ring is a whole number of 100 ms steps: 4 for momentary, 30 for short-term. The step is
    // rounded first, so 11025 Hz gives 1102.5, rounded to 1103, and a ring of 4 * 1103 = 4412
    // frames, not 4410.
    struct Case { unsigned rate, mode; uint32_t s100; uint64_t ring; bool interpolator; };
    const Case cases[] {
        { 48000, qel::MODE_MOMENTARY, 4800, 19200, true },
        { 48000, qel::MODE_SHORT_TERM, 4800, 144000, true },
        { 11025, qel::MODE_MOMENTARY, 1103, 4412, true },
        { 2822400, qel::MODE_SHORT_TERM, 282240, 8467200, false },
        { 16, qel::MODE_MOMENTARY, 2, 8, true },   // at least the first gating block
        { 17, qel::MODE_MOMENTARY, 2, 8, true },
        { 96000, qel::MODE_MOMENTARY, 9600, 38400, true },
        { 192000, qel::MODE_MOMENTARY, 19200, 76800, false },
    };

    for (const auto& c : cases)
    {
        // A null state must end the test here, since the next lines dereference it.
        auto st = S::create (1, c.rate, c.mode, 0);
        ASSERT_NE (st, nullptr) << c.rate;
        EXPECT_EQ (st->getSamplesIn100ms(), c.s100) << c.rate;
        EXPECT_EQ (st->getAudioFrames(), c.ring) << c.rate;
        EXPECT_EQ (st->getInterpolator() != nullptr, c.interpolator) << c.rate;
    }

    // The oversampling factor changes exactly at 96 kHz: 2 from there on, 4 just below. The
    // temporary state lives until the end of the statement, so the chained pointer stays valid.
    EXPECT_EQ (S::create (1, 96000, 1, 0)->getInterpolator()->getFactor(), 2u);
    EXPECT_EQ (S::create (1, 95999, 1, 0)->getInterpolator()->getFactor(), 4u);

    // The lowest rates measure without running past the ring.
    for (unsigned rate : { 16u, 17u })
    {
        // At 16 Hz, 30 s are 480 frames handed over in one call, against the 8-frame momentary
        // ring in the cases above, so the write position has to wrap many times within that call.
        auto st = S::create (2, rate, qel::MODE_INTEGRATED, 1);
        const auto sig = equalLevels (2, rate, { { -3.0, 30.0 } }, 3.0);
        EXPECT_EQ (st->addFrames (sig.data(), sig.size() / 2, 1.0), 0);
        EXPECT_GT (st->gatingBlockCount, 0);
    }
}

TEST (Ebur128State, DefaultChannelMapsAndWeights)
{
    // Each entry is the code that selects the channel's weight. Four channels skip code 3 and go
    // straight to the surround codes 4 and 5. With eight, the fourth slot and the last two get
    // code 0, whose weight of 0.0 keeps them out of loudness.
    EXPECT_EQ (Ebur128State::create (1, 48000, 1, 0)->channelMap, (std::vector<int32_t> { 1 }));
    EXPECT_EQ (Ebur128State::create (2, 48000, 1, 0)->channelMap, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ (Ebur128State::create (4, 48000, 1, 0)->channelMap, (std::vector<int32_t> { 1, 2, 4, 5 }));
    EXPECT_EQ (Ebur128State::create (5, 48000, 1, 0)->channelMap, (std::vector<int32_t> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (Ebur128State::create (8, 48000, 1, 0)->channelMap, (std::vector<int32_t> { 1, 2, 3, 0, 4, 5, 0, 0 }));

    // Weights multiply a channel's energy, not its amplitude: 1.41 adds about 1.5 dB and 2.0 about
    // 3 dB. The comparison is exact because the weights are constants, not computed values.
    const std::pair<int32_t, double> weights[] { { 0, 0.0 }, { 1, 1.0 }, { 3, 1.0 }, { 4, 1.41 }, { 5, 1.41 }, { 6, 2.0 },
                                                 { 7, 1.0 }, { 8, 1.0 }, { 9, 1.41 }, { 12, 1.41 }, { 13, 1.0 }, { 31, 1.0 } };
    for (auto [code, weight] : weights)
        EXPECT_EQ (Ebur128State::channelWeight (code), weight) << code;
}

TEST (Ebur128State, SetChannelCodesAndMessage)
{
    // Each state is left with its default map, so the last check can tell an untouched entry from
    // a changed one.
    auto mono = Ebur128State::create (1, 48000, 1, 0);
    auto stereo = Ebur128State::create (2, 48000, 1, 0);

    // GoogleTest allows one stderr capture at a time, so the first must be fetched before the
    // second starts. This one shows that a valid change and an index out of range (2 in a stereo
    // state) both stay silent; the latter is reported only by code 3.
    testing::internal::CaptureStderr();
    EXPECT_EQ (mono->setChannel (0, qel::EBUR128_DUAL_MONO), 0);
    EXPECT_EQ (stereo->setChannel (2, 1), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    // Returns the same code 3 as a bad index, but also prints a message. The refused call must
    // leave the map as it was, so channel 0 keeps its default code 1.
    EXPECT_EQ (stereo->setChannel (0, qel::EBUR128_DUAL_MONO), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");
    EXPECT_EQ (stereo->channelMap[0], 1);
}

// A gating block spans 400 ms (19200 frames at 48 kHz) and a new one ends every 100 ms (4800
// frames). Each boundary is approached to one frame short and then crossed: 19199 and 19200, then
// 23999 and 24000, with and without running windows.
TEST (Ebur128State, GatingBlockTiming)
{
    for (unsigned rw : { 0u, 1000u })
    {
        auto st = Ebur128State::create (1, 48000, qel::MODE_INTEGRATED, rw);
        // The tone has to be well above silence, because gatingBlockCount stays at 0 for digital
        // silence however many blocks go by.
        const auto sig = equalLevels (1, 48000, { { -10.0, 1.0 } });

        st->addFrames (sig.data(), 19199, 1.0);
        EXPECT_EQ (st->gatingBlockCount, 0);
        st->addFrames (sig.data() + 19199, 1, 1.0);
        EXPECT_EQ (st->gatingBlockCount, 1);
        st->addFrames (sig.data() + 19200, 4799, 1.0);
        EXPECT_EQ (st->gatingBlockCount, 1);
        st->addFrames (sig.data() + 23999, 1, 1.0);
        EXPECT_EQ (st->gatingBlockCount, 2);
    }
}

TEST (Ebur128State, SineLevels)
{
    // A full-scale 1 kHz sine: about -3.0 LUFS in one channel, about 0.0 in both or as dual mono.
    const auto left = sineSegments (2, 48000, 1000, { { { 0.0, -inf }, 1.0 } });
    // A full-scale sine has a mean square of 0.5, or -3.01 dB, and the weighting gain near 1 kHz
    // cancels the fixed loudness offset. Two equal channels sum to 1.0, which reads as 0.0. One
    // second is enough to fill the 400 ms window.
    const auto both = equalLevels (2, 48000, { { 0.0, 1.0 } });
    const auto mono = equalLevels (1, 48000, { { 0.0, 1.0 } });

    double m = 0;
    auto a = measure (left, 2, qel::MODE_MOMENTARY, 0);
    ASSERT_EQ (a->momentaryLoudness (m), 0);
    EXPECT_NEAR (m, -3.0, 0.02);

    auto b = measure (both, 2, qel::MODE_MOMENTARY, 0);
    b->momentaryLoudness (m);
    EXPECT_NEAR (m, 0.0, 0.02);

    auto c = Ebur128State::create (1, 48000, qel::MODE_MOMENTARY, 0);
    // Dual mono counts the single channel twice, so 0.5 becomes 1.0 and the reading rises by 3 dB
    // to that of the stereo signal.
    c->setChannel (0, qel::EBUR128_DUAL_MONO);
    c->addFrames (mono.data(), mono.size(), 1.0);
    c->momentaryLoudness (m);
    EXPECT_NEAR (m, 0.0, 0.02);
}

// Runs each signal through four configurations, list or histogram storage with or without running
// windows; all must give the same integrated loudness to within 0.1.
TEST (Ebur128State, Tech3341Cases)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<Segment> segments;
        bool steady;   // momentary and short-term checked as well
    };

    // In case 3 the ungated mean is about -24.2, which puts the relative gate near -34.2 and drops
    // the -36 parts. Case 4 adds -72 parts, which already fall under the absolute gate at -70.
    // Case 5 lets everything through: 40 s at -26 and 20.1 s at -20 average to -23.0. Case 6
    // reaches -23 only with the 1.41 weight on the last two channels.
    const Case cases[] {
        { "case 1", 2, { { { -23 }, 20 } }, true },
        { "case 2", 2, { { { -33 }, 20 } }, true },
        { "case 3", 2, { { { -36 }, 10 }, { { -23 }, 60 }, { { -36 }, 10 } }, false },
        { "case 4", 2, { { { -72 }, 10 }, { { -36 }, 10 }, { { -23 }, 60 }, { { -36 }, 10 }, { { -72 }, 10 } }, false },
        { "case 5", 2, { { { -26 }, 20 }, { { -20 }, 20.1 }, { { -26 }, 20 } }, false },
        { "case 6", 5, { { { -28, -28, -24, -30, -30 }, 20 } }, true },
    };

    for (const auto& tc : cases)
    {
        const auto sig = sineSegments (tc.channels, 48000, 1000, tc.segments);
        // Wrapping the literal in std::string makes this compare text; two plain char pointers
        // would compare addresses.
        const double expected = tc.name == std::string ("case 2") ? -33.0 : -23.0;

        for (unsigned mode : { ebuMode, ebuMode | qel::MODE_HISTOGRAM })
            for (unsigned rw : { 0u, 4800u })
            {
                // Calls of 3000 frames do not divide the 4800-frame block step, so blocks end in
                // the middle of a call: the first step ends 1800 frames into the second call.
                auto st = measure (sig, (unsigned) tc.channels, mode, rw, 3000);
                const auto r = read (*st);
                ASSERT_EQ (r.codes, 0);
                EXPECT_NEAR (r.integrated, expected, 0.1) << tc.name << " mode " << mode << " rw " << rw;

                // Momentary and short-term loudness cover only the newest 400 ms and 3 s. Case 3
                // ends with 10 s at -36, so there they would read about -36 while the integrated
                // value is -23.
                if (tc.steady)
                {
                    EXPECT_NEAR (r.momentary, expected, 0.1) << tc.name;
                    EXPECT_NEAR (r.shortTerm, expected, 0.1) << tc.name;
                }
            }
    }
}

// Loudness range is the distance between a low and a high percentile of the gated short-term
// blocks. In the last case the mean is about -26.7, so the gate 20 below it drops the -50 parts
// and leaves -35 to -20, a range of 15.
TEST (Ebur128State, Tech3342Cases)
{
    struct Case { std::vector<std::pair<double, double>> levels; double expected; };
    const Case cases[] {
        { { { -20, 20 }, { -30, 20 } }, 10.0 },
        { { { -20, 20 }, { -15, 20 } }, 5.0 },
        { { { -40, 20 }, { -20, 20 } }, 20.0 },
        { { { -50, 20 }, { -35, 20 }, { -20, 20 }, { -35, 20 }, { -50, 20 } }, 15.0 },
    };

    for (const auto& tc : cases)
    {
        const auto sig = equalLevels (2, 48000, tc.levels);

        for (unsigned mode : { ebuMode, ebuMode | qel::MODE_HISTOGRAM })
            for (unsigned rw : { 0u, 4096u })
            {
                auto st = measure (sig, 2, mode, rw);
                // A range is never negative, so starting from -1 makes an output that was not
                // written fail the comparisons below.
                double lra = -1;
                ASSERT_EQ (Ebur128State::loudnessRange (st.get(), lra), 0);
                EXPECT_NEAR (lra, tc.expected, 1.0);
                // The percentile walk takes the bin at which the running total first
                // exceeds the percentile: exact level steps give exact ranges.
                EXPECT_NEAR (lra, tc.expected, 0.05) << "mode " << mode << " rw " << rw;
            }
    }
}

// At 48 kHz a 12 kHz tone has four samples per cycle, so the phase decides how far the samples
// miss the crest. At 45 degrees they reach only 0.707 of it, 3 dB too low; at 60 degrees the
// highest is 0.866 of it. The true peak must come out the same for each phase.
TEST (Ebur128State, TruePeakAt48k)
{
    struct Case { double frequency, level, phase, expected; };
    const Case cases[] {
        { 12000, -6.0, 0.0, -6.0 },
        { 12000, -6.0, 45.0, -6.0 },
        { 12000, -6.0, 60.0, -6.0 },
        { 12000, -6.0, 67.5, -6.0 },
        { 12000, 20.0 * std::log10 (std::sqrt (2.0)), 45.0, 3.0 },   // samples at 0 dBFS, true peak +3 dBTP
        { 997, 0.0, 0.0, 0.0 },
    };

    for (const auto& tc : cases)
    {
        const auto sig = sineSegments (2, 48000, tc.frequency, { { { tc.level }, 1.0 } }, tc.phase);
        auto st = Ebur128State::create (2, 48000, qel::MODE_TRUE_PEAK, 0);
        double peak = 0.0;

        // truePeakMax reports on the latest addFrames call only, so the overall peak has to be
        // gathered here. The fixed call size works because the 48000 frames divide evenly by 480;
        // another length would make the last call read past the signal.
        for (size_t pos = 0; pos < sig.size() / 2; pos += 480)
        {
            st->addFrames (sig.data() + pos * 2, 480, 1.0);
            double p = 0;
            ASSERT_EQ (st->truePeakMax (p), 0);
            // The samples themselves count as candidates, so in no call may the true peak fall
            // below the highest sample peak of the channels.
            EXPECT_GE (p, *std::max_element (st->lastSamplePeak.begin(), st->lastSamplePeak.end()));
            peak = std::max (peak, p);
        }

        const double db = 20.0 * std::log10 (peak);
        // The tolerance is wider downwards because interpolation can still miss the crest: at
        // factor 4 a 12 kHz tone has 16 points per cycle, so the nearest lies up to 11.25 degrees
        // away, about 0.17 dB low.
        EXPECT_LE (db, tc.expected + 0.2) << tc.frequency << " Hz, phase " << tc.phase;
        EXPECT_GE (db, tc.expected - 0.4) << tc.frequency << " Hz, phase " << tc.phase;
    }

    // At 192 kHz and above no interpolator runs: the true peak is the sample peak.
    const auto sig = sineSegments (1, 192000, 48000, { { { -6.0 }, 0.1 } }, 45.0);
    // A 48 kHz tone at this rate again has its samples at 0.707 of the crest. An interpolator
    // would read about 3 dB more than the sample peak, so exact equality shows that none took
    // part.
    auto st = Ebur128State::create (1, 192000, qel::MODE_TRUE_PEAK, 0);
    st->addFrames (sig.data(), sig.size(), 1.0);
    double p = 0;
    st->truePeakMax (p);
    EXPECT_EQ (p, st->lastSamplePeak[0]);
}

TEST (Ebur128State, OneFramePerCallEqualsOneCall)
{
    // Noise bursts at changing levels, 6 s of stereo.
    juce::Random random (3341);
    // The level steps through 0.5, 0.01 and 0 every 7000 frames, about 146 ms. The steps fall off
    // the 100 ms grid, so gating blocks mix loud, quiet and silent audio.
    std::vector<float> sig;
    for (int i = 0; i < 48000 * 6; ++i)
    {
        const float level = (i / 7000) % 3 == 0 ? 0.5f : ((i / 7000) % 3 == 1 ? 0.01f : 0.0f);
        sig.push_back ((random.nextFloat() * 2 - 1) * level);
        sig.push_back ((random.nextFloat() * 2 - 1) * level * 0.5f);
    }

    for (unsigned mode : { ebuMode, ebuMode | qel::MODE_HISTOGRAM })
        for (unsigned rw : { 0u, 480u })
        {
            auto bulk = Ebur128State::create (2, 48000, mode, rw);
            auto single = Ebur128State::create (2, 48000, mode, rw);
            // All 288000 frames go in at once, so this one call crosses every block boundary and
            // wraps the ring repeatedly, while the other state meets each event in a call of its
            // own.
            bulk->addFrames (sig.data(), sig.size() / 2, 1.0);

            double peak = 0;
            for (size_t i = 0; i < sig.size() / 2; ++i)
            {
                single->addFrames (sig.data() + i * 2, 1, 1.0);
                double p;
                single->truePeakMax (p);
                // With one frame per call each reading covers one frame, so the running maximum is
                // what the single bulk call must report at the end.
                peak = std::max (peak, p);
            }

            // Equality is exact, not approximate: splitting the input must not change even the
            // order of floating-point additions in a way that alters a result. Both kinds of
            // storage are compared in either mode.
            EXPECT_EQ (bulk->gatingBlockCount, single->gatingBlockCount);
            EXPECT_EQ (bulk->getBlockHistogram(), single->getBlockHistogram());
            EXPECT_EQ (bulk->getShortTermHistogram(), single->getShortTermHistogram());
            EXPECT_EQ (bulk->getBlockList(), single->getBlockList());
            EXPECT_EQ (bulk->getShortTermList(), single->getShortTermList());

            const auto a = read (*bulk), b = read (*single);
            EXPECT_EQ (a.momentary, b.momentary);
            EXPECT_EQ (a.shortTerm, b.shortTerm);
            EXPECT_EQ (a.integrated, b.integrated);
            EXPECT_EQ (a.range, b.range);
            // Two states that measured nothing would both read minus infinity and compare equal,
            // so one finite value is required as well.
            EXPECT_TRUE (std::isfinite (a.integrated));

            double bulkPeak;
            bulk->truePeakMax (bulkPeak);
            EXPECT_EQ (bulkPeak, peak);
        }
}

// Compares windows summed from the ring on request with windows kept up to date call by call. The
// noise falls by about 50 dB every other 20000 frames, which is 800 frames longer than the
// momentary window, so that window briefly holds quiet audio alone and would show energy left over
// from the loud part.
TEST (Ebur128State, RunningWindowsMatchTheRing)
{
    juce::Random random (7);
    std::vector<float> sig;
    for (int i = 0; i < 48000 * 5; ++i)
        sig.push_back ((random.nextFloat() * 2 - 1) * ((i / 20000) % 2 == 0 ? 0.3f : 0.001f));

    // 480 divides the 4800-frame step, while 997 and 4096 do not, so updates fall both on and off
    // the block boundaries. Each size is also given to create as the running window setting.
    for (size_t chunk : { (size_t) 997, (size_t) 480, (size_t) 4096 })
    {
        auto plain = Ebur128State::create (1, 48000, qel::MODE_SHORT_TERM, 0);
        auto running = Ebur128State::create (1, 48000, qel::MODE_SHORT_TERM, (unsigned) chunk);

        // Only full calls are made and the remainder is dropped: 240 calls of 997 frames cover
        // 239280 of the 240000.
        for (size_t pos = 0; pos + chunk <= sig.size(); pos += chunk)
        {
            plain->addFrames (sig.data() + pos, chunk, 1.0);
            running->addFrames (sig.data() + pos, chunk, 1.0);

            double a, b, c, d;
            // Readings are valid from the first call on, long before 400 ms or 3 s have arrived;
            // both states must treat the unfilled part alike.
            ASSERT_EQ (plain->momentaryLoudness (a), 0);
            ASSERT_EQ (running->momentaryLoudness (b), 0);
            ASSERT_NEAR (a, b, 0.01) << pos;
            plain->shortTermLoudness (c);
            running->shortTermLoudness (d);
            ASSERT_NEAR (c, d, 0.01) << pos;
        }
    }
}

TEST (Ebur128State, SilenceAndDigitalSilenceAfterLoudAudio)
{
    const std::vector<float> silence (48000 * 5, 0.0f);

    for (unsigned rw : { 0u, 480u })
    {
        // Silence is a valid measurement, not an error: loudness is minus infinity and range 0.0,
        // and no block is counted because none passes the gate.
        auto st = measure (silence, 1, ebuMode | qel::MODE_HISTOGRAM, rw, 480);
        const auto r = read (*st);
        EXPECT_EQ (r.momentary, -inf);
        EXPECT_EQ (r.shortTerm, -inf);
        EXPECT_EQ (r.integrated, -inf);
        EXPECT_EQ (r.range, 0.0);
        EXPECT_EQ (st->gatingBlockCount, 0);
    }

    // A loud burst, then ten minutes of digital silence: the readings are minus
    // infinity again, not a tiny residue of the burst.
    auto st = Ebur128State::create (1, 48000, ebuMode | qel::MODE_HISTOGRAM, 480);
    juce::Random random (1);
    std::vector<float> burst (48000 * 2);
    for (auto& v : burst)
        v = random.nextFloat() * 2 - 1;

    for (size_t pos = 0; pos < burst.size(); pos += 480)
        st->addFrames (burst.data() + pos, 480, 1.0);

    const std::vector<float> block (480, 0.0f);
    // Each call is 10 ms, so 60000 calls make the ten minutes. Over that many updates a running
    // sum must not keep a rounding residue, and the decaying tail of the weighting filter must
    // stop counting as energy.
    for (int i = 0; i < 600 * 100; ++i)
        st->addFrames (block.data(), 480, 1.0);

    // The outputs start at 0, which is not minus infinity, so a reading that failed and wrote
    // nothing would be noticed.
    double m = 0, s = 0, w = 0;
    st->momentaryLoudness (m);
    st->shortTermLoudness (s);
    st->loudnessWindow (480, w);
    EXPECT_EQ (m, -inf);
    EXPECT_EQ (s, -inf);
    EXPECT_EQ (w, -inf);
}

// Code 2 covers two causes: a window longer than the ring, and a feature the mode does not enable.
// The limit is inclusive: the momentary ring holds 19200 frames, so 19201 is the first length to
// fail.
TEST (Ebur128State, ResultCodesAndReset)
{
    auto st = Ebur128State::create (2, 48000, qel::MODE_MOMENTARY, 0);
    double out = 42.0;
    EXPECT_EQ (st->momentaryLoudness (out, 19201), 2);
    EXPECT_EQ (st->shortTermLoudness (out), 2);    // a 400 ms ring holds no 3 s window
    EXPECT_EQ (st->loudnessWindow (48000, out), 2);
    EXPECT_EQ (st->momentaryLoudnessOver (48000, out), 2);
    EXPECT_EQ (Ebur128State::gatedLoudness (st.get(), out), 2);
    EXPECT_EQ (Ebur128State::loudnessRange (st.get(), out), 2);
    EXPECT_EQ (st->truePeakMax (out), 2);
    // None of the failed calls above may touch the output, so callers keep their previous value.
    EXPECT_EQ (out, 42.0);

    // A null state is accepted and reads as an empty measurement: success, with minus infinity for
    // loudness and 0.0 for range.
    EXPECT_EQ (Ebur128State::gatedLoudness (nullptr, out), 0);
    EXPECT_EQ (out, -inf);
    EXPECT_EQ (Ebur128State::loudnessRange (nullptr, out), 0);
    EXPECT_EQ (out, 0.0);

    // Constant short-term blocks: a range of 0.
    const auto steady = equalLevels (2, 48000, { { -20, 10 } });
    // With histogram storage both percentiles fall in the same bin for a steady tone, which is why
    // the range can be compared with exactly 0.0.
    auto a = measure (steady, 2, ebuMode | qel::MODE_HISTOGRAM, 0);
    double lra = -1;
    Ebur128State::loudnessRange (a.get(), lra);
    EXPECT_EQ (lra, 0.0);

    // After reset a stream measures as in a new state, whatever the state held.
    const auto sig = equalLevels (2, 48000, { { -30, 4 }, { -18, 5 } });
    for (unsigned rw : { 0u, 1024u })
    {
        auto fresh = measure (sig, 2, ebuMode | qel::MODE_HISTOGRAM, rw, 1024);
        // The reused state gets a different signal in odd-sized calls, then a changed mode,
        // weighting and momentary window length, so reset has to restore settings as well as clear
        // audio and stored blocks.
        auto reused = measure (steady, 2, ebuMode | qel::MODE_HISTOGRAM, rw, 777);
        reused->mode = qel::MODE_MOMENTARY;
        reused->weighting = 3;
        double tmp;
        reused->momentaryLoudness (tmp, 5000);
        reused->reset();
        // The call sizes match those used for the fresh state, so both go through identical
        // arithmetic and exact equality can be asked for.
        for (size_t pos = 0; pos < sig.size() / 2; pos += 1024)
            reused->addFrames (sig.data() + pos * 2, std::min<size_t> (1024, sig.size() / 2 - pos), 1.0);

        const auto x = read (*fresh), y = read (*reused);
        EXPECT_EQ (x.momentary, y.momentary);
        EXPECT_EQ (x.shortTerm, y.shortTerm);
        EXPECT_EQ (x.integrated, y.integrated);
        EXPECT_EQ (x.range, y.range);
    }
}

TEST (Ebur128State, SharedWindowsGiveTheSameResults)
{
    // The gating and range windows ride on the momentary and short-term windows while they
    // hold the same values; switching features and window lengths must part them without
    // changing any result.
    juce::Random random (2102);
    // The level cycles through 0.05, 0.10, 0.15 and silence every 9000 frames, so windows of
    // different lengths hold clearly different sums and a mix-up between them would show.
    std::vector<float> sig;
    for (int i = 0; i < 48000 * 12; ++i)
    {
        const float level = (i / 9000) % 4 == 3 ? 0.0f : 0.05f * (float) (1 + (i / 9000) % 4);
        sig.push_back ((random.nextFloat() * 2 - 1) * level);
        sig.push_back ((random.nextFloat() * 2 - 1) * level * 0.7f);
    }

    for (unsigned listMode : { 0u, (unsigned) qel::MODE_HISTOGRAM })
    {
        const unsigned mode = ebuMode | listMode;
        auto shared = Ebur128State::create (2, 48000, mode, 960);
        auto apart = Ebur128State::create (2, 48000, mode, 960);
        // This state is the reference: its gating and range windows are kept separately from the
        // start, and any difference from the sharing state counts as an error.
        apart->disableWindowSharing();
        // A generator of its own, seeded anew for each storage mode, gives both modes the same
        // sequence of call sizes and actions.
        juce::Random steps (7);
        size_t pos = 0;

        for (int step = 0; pos < sig.size() / 2; ++step)
        {
            // Calls of 1 to 3000 frames fall on both sides of the running window setting of 960.
            const size_t n = std::min<size_t> ((size_t) steps.nextInt (3000) + 1, sig.size() / 2 - pos);
            const int action = steps.nextInt (10);
            unsigned m = mode;
            // MODE_INTEGRATED includes the bits of MODE_MOMENTARY, so those are masked out first;
            // otherwise switching off gating would switch off momentary loudness too. The next
            // line does the same for range and short-term.
            if (action == 0) m &= ~(unsigned) (qel::MODE_INTEGRATED & ~qel::MODE_MOMENTARY);
            if (action == 1) m &= ~(unsigned) (qel::MODE_LOUDNESS_RANGE & ~qel::MODE_SHORT_TERM);
            shared->mode = apart->mode = m;

            ASSERT_EQ (shared->addFrames (sig.data() + pos * 2, n, 1.0), apart->addFrames (sig.data() + pos * 2, n, 1.0));
            pos += n;
            // The reduced mode applies to one addFrames call only. It is restored before the
            // readings, so the features resume on the next call with a gap in the audio they have
            // seen.
            shared->mode = apart->mode = mode;

            if (action == 2)
            {
                shared->restartRunningWindows();
                apart->restartRunningWindows();
            }

            double a = 0, b = 0;
            // The length is drawn once and handed to both states. Between 4800 and 14799 frames it
            // differs from the 19200 of the gating window, so the two can no longer share; -1 asks
            // for the default length, after which they may match again.
            const int w = action == 3 ? 4800 + steps.nextInt (10000) : -1;
            ASSERT_EQ (shared->momentaryLoudness (a, w), apart->momentaryLoudness (b, w));
            ASSERT_EQ (a, b) << step;
            // The largest length drawn is 137999 frames, below the 144000 of the short-term ring,
            // so these readings stay within range.
            const int sw = action == 4 ? 48000 + steps.nextInt (90000) : -1;
            ASSERT_EQ (shared->shortTermLoudness (a, sw), apart->shortTermLoudness (b, sw));
            ASSERT_EQ (a, b) << step;

            // Resets happen only in the first half of the stream, which leaves at least about 6 s
            // afterwards to build up the blocks compared at the end.
            if (action == 5 && step % 7 == 0 && pos < sig.size() / 4)
            {
                shared->reset();
                apart->reset();
                // Sharing is switched off again after reset, so that the reference stays separate
                // even if reset brings back the default.
                apart->disableWindowSharing();
            }
        }

        // Without this, two states with no blocks at all would pass every comparison below.
        EXPECT_GT (shared->gatingBlockCount, 0);
        EXPECT_EQ (shared->gatingBlockCount, apart->gatingBlockCount);
        EXPECT_EQ (shared->getBlockHistogram(), apart->getBlockHistogram());
        EXPECT_EQ (shared->getShortTermHistogram(), apart->getShortTermHistogram());
        EXPECT_EQ (shared->getBlockList(), apart->getBlockList());
        EXPECT_EQ (shared->getShortTermList(), apart->getShortTermList());

        const auto x = read (*shared), y = read (*apart);
        EXPECT_EQ (x.integrated, y.integrated);
        EXPECT_EQ (x.range, y.range);
    }
}

TEST (Ebur128State, RingWindowMatchesADirectSumWhateverTheCallSizes)
{
    // Unweighted, so the ring holds the input itself: every reading of the newest F frames
    // must equal the loudness of a plain sum over the input, across the wrap, at lengths on
    // and off the ring's internal chunking up to the longest window (3 s), and for any split of the input into calls. The
    // quiet stretch after a full-scale one shows that nothing of the loud audio lingers.
    const unsigned rate = 11025, channels = 2;
    juce::Random random (7);
    std::vector<float> input;
    for (int i = 0; i < 5 * (int) rate; ++i)
    {
        const float level = i < 4 * (int) rate ? 1.0f : 1.0e-5f;
        for (unsigned c = 0; c < channels; ++c)
            input.push_back (level * (random.nextFloat() * 2 - 1) * (c == 0 ? 1.0f : 0.5f));
    }

    // Always divides by the full window length, even when fewer frames have been fed, so what has
    // not arrived counts as silence: after 200 frames a window of 4096 sums 200 frames and divides
    // by 4096.
    const auto expected = [&] (size_t end, size_t frames)
    {
        double sum = 0;
        for (size_t f = end > frames ? end - frames : 0; f < end; ++f)
            for (unsigned c = 0; c < channels; ++c)
                sum += (double) input[f * channels + c] * input[f * channels + c];
        return Ebur128State::energyToLoudness (sum / (double) frames);
    };

    for (size_t callSize : { (size_t) 1, (size_t) 37, (size_t) 64, (size_t) 1103, (size_t) 5000 })
    {
        auto st = Ebur128State::create (channels, rate, qel::MODE_SHORT_TERM | qel::MODE_HISTOGRAM, 0);
        // Has to be set before the first frame, since the ring would otherwise hold filtered
        // samples that no longer match the plain sum over the input.
        st->unweighted = 1;
        // 30 steps of 1103 frames make 33090, slightly more than the 33075 frames of 3 s, so the
        // longest window below still fits. The size is read from the state for that reason, not
        // computed from the rate.
        const auto ring = (unsigned) st->getAudioFrames();
        size_t fed = 0;

        // The stops must ascend, as feeding only moves forward. They lie before the ring is full,
        // just before, at and just after the wrap, then 700 frames into the quiet part, where
        // short windows are all quiet and long ones still reach the loud audio, and at the end.
        for (size_t stop : { (size_t) 200, (size_t) (ring - 3), (size_t) ring, (size_t) ring + 63, (size_t) 4 * rate + 700,
                             input.size() / channels })
        {
            // The call is shortened to land exactly on the stop; the loop's step works out the
            // same length from the same position.
            for (; fed < stop; fed += std::min (callSize, stop - fed))
                ASSERT_EQ (st->addFrames (input.data() + fed * channels, std::min (callSize, stop - fed), 1.0), 0);

            // The lengths around 64, and 129, fall on and off chunk edges; the last two reach the
            // 3 s limit.
            for (unsigned frames : { 1u, 63u, 64u, 65u, 129u, 3307u, 4096u, 3 * rate - 1, 3 * rate })
            {
                double out = 0;
                ASSERT_EQ (st->loudnessWindow (frames, out), 0);
                EXPECT_NEAR (out, expected (fed, frames), 1.0e-9)
                    << "call size " << callSize << ", after " << fed << " frames, window " << frames;
            }
        }
    }
}

TEST (Ebur128State, ShorterStoredRingReadsAsTheWholeRing)
{
    // A state that stores only the newest 500 ms of its 3 s ring reads, to the last bit, what
    // the whole ring reads over every window it stores (the ring's layout, its wrap and its
    // chunk sums are the same); longer windows fail instead of reading what is not there.
    // Storing more later keeps what was stored: once the longer window has seen its whole
    // length again it reads as the whole ring does.
    for (const unsigned rate : { 48000u, 44100u, 11025u })
    {
        juce::Random random ((int) rate);
        std::vector<float> sig;
        for (unsigned i = 0; i < rate * 9; ++i)
            for (int c = 0; c < 2; ++c)
                sig.push_back ((random.nextFloat() * 2 - 1) * (float) (((i / (rate / 3)) % 4) * 0.1 + 0.01) * (c == 0 ? 1.0f : 0.6f));

        const unsigned mode = qel::MODE_SHORT_TERM | qel::MODE_INTEGRATED | qel::MODE_HISTOGRAM;
        Ebur128State::Storage storage;
        storage.readingWindows = false;
        // The request is rounded up to whole 100 ms steps: at 11025 Hz half a second is 5512
        // frames, and 5 * 1103 = 5515 are stored.
        storage.ringFrames = rate / 2;
        auto whole = Ebur128State::create (2, rate, mode, 480);
        auto stored = Ebur128State::create (2, rate, mode, 480, storage);
        whole->unweighted = stored->unweighted = 1;
        // getAudioFrames gives the nominal ring length, the same for both states, while
        // getRingCapacity gives what is really stored. Code that needs to know which windows can
        // be read must use the latter.
        EXPECT_EQ (stored->getAudioFrames(), whole->getAudioFrames());
        EXPECT_EQ (stored->getRingCapacity(), 5 * (uint64_t) stored->getSamplesIn100ms());
        EXPECT_EQ (stored->getMomentaryWindow(), nullptr);
        EXPECT_LT (stored->getStorageBytes() * 3, whole->getStorageBytes());

        const unsigned grownFrames = 2 * rate;
        size_t pos = 0, step = 0;
        bool grown = false;
        size_t grownAt = 0;

        while (pos < sig.size() / 2)
        {
            // 7919 leaves 419 modulo 1500, which shares no factor with 1500, so the call sizes run
            // through every value from 1 to 1500 before repeating, in the same order each time.
            const size_t n = std::min<size_t> (1 + (step * 7919) % 1500, sig.size() / 2 - pos);
            ASSERT_EQ (whole->addFrames (sig.data() + pos * 2, n, 1.0), 0);
            ASSERT_EQ (stored->addFrames (sig.data() + pos * 2, n, 1.0), 0);
            pos += n;
            ++step;

            if (! grown && pos > 4 * rate)
            {
                // Growth happens in mid-stream after 4 s, when the ring has already wrapped, so
                // the frames kept have to land in the right places of the larger storage.
                stored->reserveRingFrames (grownFrames);
                EXPECT_EQ (stored->getRingCapacity(), 20 * (uint64_t) stored->getSamplesIn100ms());
                grown = true;
                grownAt = pos;
            }

            // Read again on each pass because the growth changes it: the 2 s window must fail with
            // code 2 before that point and succeed after it.
            const auto storedFrames = (unsigned) stored->getRingCapacity();
            for (const unsigned frames : { 1u, 63u, 64u, 65u, 480u, rate / 3, rate / 2, grownFrames })
            {
                double a = 0.0, b = 0.0;
                ASSERT_EQ (whole->loudnessWindow (frames, a), 0);
                if (frames > storedFrames)
                {
                    EXPECT_EQ (stored->loudnessWindow (frames, b), 2);
                    continue;
                }
                ASSERT_EQ (stored->loudnessWindow (frames, b), 0);
                // Within what was stored before the growth, or once the window has been
                // filled again since, the readings are the whole ring's.
                if (! grown || frames <= rate / 2 || pos >= grownAt + frames)
                    ASSERT_EQ (a, b) << rate << " Hz, " << frames << " frames after " << pos;
                else
                    ASSERT_LE (b, a + 1.0e-9) << "the audio no longer stored reads as silence";
            }
        }

        // Integrated loudness needs only the newest 400 ms at each block end, so 500 ms of storage
        // is enough and the result must match exactly.
        double a = 0.0, b = 0.0;
        Ebur128State::gatedLoudness (whole.get(), a);
        Ebur128State::gatedLoudness (stored.get(), b);
        EXPECT_EQ (a, b);
    }
}

TEST (Ebur128State, ReadingWindowsUpToTheWholeRing)
{
    // The momentary and short-term windows follow the audio ring; at or near the ring's
    // length they evict frames of the very write that replaces them. Readings at such
    // lengths, with calls of any size, agree with the sums over the ring itself.
    for (const unsigned rate : { 48000u, 11025u })
    {
        juce::Random random ((int) rate + 1);
        std::vector<float> sig;
        for (unsigned i = 0; i < rate * 8; ++i)
            sig.push_back ((random.nextFloat() * 2 - 1) * ((i / (rate / 2)) % 3 == 0 ? 0.5f : 0.02f));

        // Without running windows this state sums over the ring for each reading and serves as the
        // reference for the other one.
        auto plain = Ebur128State::create (1, rate, qel::MODE_SHORT_TERM, 0);
        auto running = Ebur128State::create (1, rate, qel::MODE_SHORT_TERM, 480);
        const auto ring = (int32_t) running->getAudioFrames();
        size_t pos = 0, step = 0;

        while (pos < sig.size())
        {
            // Sizes run through every value from 1 to 2000, so many calls are longer than the
            // running window setting of 480.
            const size_t n = std::min<size_t> (1 + (step * 331) % 2000, sig.size() - pos);
            plain->addFrames (sig.data() + pos, n, 1.0);
            running->addFrames (sig.data() + pos, n, 1.0);
            pos += n;
            ++step;

            // The length changes every 40 calls between the whole ring, 15 frames less and 30
            // frames less, so the running window also has to adapt to a new length while audio
            // flows.
            const int32_t length = ring - (int32_t) ((step / 40) % 3) * 15;
            double a = 0.0, b = 0.0;
            ASSERT_EQ (plain->shortTermLoudness (a, length), 0);
            ASSERT_EQ (running->shortTermLoudness (b, length), 0);
            ASSERT_NEAR (a, b, 1.0e-6) << rate << " Hz, window " << length << " after " << pos;
            // The momentary reading accepts any length up to the ring, not just 400 ms, so it is
            // pushed close to the limit as well, at a length different from the short-term one.
            ASSERT_EQ (plain->momentaryLoudness (a, ring - 7), 0);
            ASSERT_EQ (running->momentaryLoudness (b, ring - 7), 0);
            ASSERT_NEAR (a, b, 1.0e-6) << rate << " Hz after " << pos;
        }
    }
}

TEST (Ebur128State, StereoReadingWindowsReadAsEachChannelAlone)
{
    // The two channels of a K-weighted stereo state share one pass through the weighting, the
    // ring and both reading windows. With the other channel left out of loudness, each reads to
    // the last bit what a mono state fed that channel alone reads: calls of any size, windows up
    // to the whole ring and as short as a few frames, digital silence in one or both channels,
    // a scale, and a non-finite frame in both channels, whose block measures as silence.
    for (const double scale : { 1.0, 2.0 })
        for (const unsigned kept : { 0u, 1u })
        {
            // The seeds come out as 10, 11, 20 and 21, so each combination of scale and kept
            // channel gets its own noise.
            juce::Random random ((int) (kept + 10 * scale));
            std::vector<float> sig;
            for (int i = 0; i < 48000 * 8; ++i)
            {
                // Five parts of 9000 frames repeat: loud, very quiet, silent in both channels,
                // silent in the right one only, and medium. A channel that is silent beside a
                // sounding one must not take over anything from it.
                const int part = (i / 9000) % 5;
                const float level = part == 0 ? 0.4f : (part == 1 ? 0.003f : (part == 2 ? 0.0f : 0.1f));
                sig.push_back ((random.nextFloat() * 2 - 1) * level);
                sig.push_back (part == 3 ? 0.0f : (random.nextFloat() * 2 - 1) * level * 0.7f);
            }

            // Frame 200000 lies about 4.2 s into the 8 s, so readings are taken before and after
            // it. A NaN that reached a sum would fail the comparisons below, as NaN does not equal
            // itself.
            sig[2 * 200000] = sig[2 * 200000 + 1] = std::numeric_limits<float>::quiet_NaN();

            auto stereo = Ebur128State::create (2, 48000, qel::MODE_SHORT_TERM, 480);
            auto mono = Ebur128State::create (1, 48000, qel::MODE_SHORT_TERM, 480);
            // Code 0 has weight 0.0, so the other channel still passes through the shared
            // processing but adds nothing to the result. It is set before any audio arrives.
            ASSERT_EQ (stereo->setChannel (1 - kept, 0), 0);

            const auto ring = (int32_t) stereo->getAudioFrames();
            // Each length stays for 25 calls and the set then repeats, so windows jump from the
            // whole ring down to 7 frames and 1 frame and back to the default while audio flows.
            const int32_t lengths[] { -1, ring, ring - 15, 7, 1 };
            // Holds one call of the kept channel; calls are at most 600 frames, so it never
            // overflows.
            std::vector<float> alone (2000);
            size_t pos = 0, step = 0;

            while (pos < sig.size() / 2)
            {
                const size_t n = std::min<size_t> (1 + (step * 331) % 600, sig.size() / 2 - pos);

                for (size_t i = 0; i < n; ++i)
                    alone[i] = sig[2 * (pos + i) + kept];

                ASSERT_EQ (stereo->addFrames (sig.data() + 2 * pos, n, scale), 0);
                ASSERT_EQ (mono->addFrames (alone.data(), n, scale), 0);
                pos += n;
                ++step;

                const int32_t length = lengths[(step / 25) % std::size (lengths)];
                double a = 0.0, b = 0.0;
                // Result codes are compared as well as values, and the values exactly, since both
                // states must do the same arithmetic for the kept channel.
                ASSERT_EQ (stereo->shortTermLoudness (a, length), mono->shortTermLoudness (b, length));
                ASSERT_EQ (a, b) << "short term, window " << length << " after " << pos;
                ASSERT_EQ (stereo->momentaryLoudness (a, length), mono->momentaryLoudness (b, length));
                ASSERT_EQ (a, b) << "momentary, window " << length << " after " << pos;
            }
        }
}
