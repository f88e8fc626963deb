// Loudness meter: windows, type masks, linking, layouts, averages, adaptive windows,
// loudness range and allocation-free block processing.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>
#include "TestSignals.h"

#if defined (__SSE2__)
 #include <xmmintrin.h>
#endif

using qel::LoudnessMeter;
using namespace testsignals;

namespace
{
// Its negative serves two ends here: it is what a measurement reads when there is nothing to
// measure, and as a level in a signal segment it stands for silence, since 10^(-inf/20) is 0.
constexpr float inf = std::numeric_limits<float>::infinity();
using Planar = std::vector<std::vector<float>>;

// Sample i goes to channel i % channels, so with two channels samples 0, 2, 4 land in channel 0
// and 1, 3, 5 in channel 1. The input length must be a multiple of the channel count: otherwise
// the later channels come out one sample shorter than channel 0, whose length feed uses for all of
// them.
Planar planar (const std::vector<float>& interleaved, int channels)
{
    Planar p ((size_t) channels);
    for (size_t i = 0; i < interleaved.size(); ++i)
        p[i % (size_t) channels].push_back (interleaved[i]);
    return p;
}

// Feeds whole blocks of every channel; after each block calls `afterBlock` (if any).
template <typename Callback>
void feed (LoudnessMeter& m, const Planar& signal, int block, Callback afterBlock)
{
    // Channel 0 sets the length for all channels, so the signal needs at least one channel and no
    // other channel may be shorter. The block size must be above zero, because the position
    // advances by it and the loop would otherwise never end.
    const size_t frames = signal[0].size();
    for (size_t pos = 0; pos < frames; pos += (size_t) block)
    {
        // The last block carries what is left: 48000 frames in blocks of 512 give 93 full blocks
        // (47616 frames) and a final one of 384.
        const int n = (int) std::min ((size_t) block, frames - pos);
        for (size_t c = 0; c < signal.size(); ++c)
            m.processChannel ((int) c, signal[c].data() + pos, n);
        // Runs after the last channel has had the block, so whatever the callback reads is taken
        // with all channels at the same position. Reading between two channels would mix old and
        // new audio in the linked types.
        afterBlock();
    }
}

void feed (LoudnessMeter& m, const Planar& signal, int block)
{
    feed (m, signal, block, [] {});
}

// The RMS of a sine is its peak divided by the square root of 2, so a peak of 0.1 gives 20 log10
// (0.0707), about -23.01 dB. The frequency does not enter the formula.
float sine1kLevel (float linearPeak) { return 20.0f * std::log10 (linearPeak / std::sqrt (2.0f)); }
} // namespace

TEST (LoudnessMeter, PrepareWindowsAndTypeMasks)
{
    LoudnessMeter m;
    EXPECT_EQ (m.typeMask, 4095u);
    // Before prepare there is no channel, so a per-channel type throws for channel 0, while a
    // linked type has no channel to look up and reads minus infinity.
    EXPECT_THROW (m.getMeasurement (0, 0, false), std::out_of_range);
    EXPECT_EQ (m.getMeasurement (0, 5, false), -inf);

    m.prepare (2, 48000, 0, 480, true);
    // The lengths are in frames at 48 kHz: 14400 is 300 ms, 19200 is 400 ms and 144000 is 3 s.
    // Later tests count their blocks by these windows.
    EXPECT_EQ (m.rmsWindowLength, 14400);
    EXPECT_EQ (m.momentaryWindowLength, 19200);
    EXPECT_EQ (m.shortTermWindowLength, 144000);
    EXPECT_EQ (m.typeMask, 1u);

    m.prepare (2, 48000, 12, 480, true);
    EXPECT_EQ (m.typeMask, 4095u);

    struct Case { int type, limiter; uint32_t mask; };
    // Bit n of the mask stands for type n, and type 12 for all twelve. Limiter 1 adds bit 3 to a
    // per-channel type and bit 8 to a linked one, so type 0 gives 0x001 | 0x008 = 0x009 and type
    // 11 gives 0x800 | 0x100 = 0x900. Limiter 2 adds bit 9 to linked type 5; limiters 0 and 3 add
    // nothing in these cases.
    const Case cases[] { { 0, 1, 0x009 }, { 5, 2, 0x220 }, { 12, 2, 0xFFF }, { 10, 1, 0x408 }, { 11, 1, 0x900 },
                         { 2, 0, 0x004 }, { 7, 3, 0x080 } };
    for (const auto& c : cases)
    {
        // Cleared before each call so that the check below proves this very call set it, and not
        // an earlier one or prepare.
        m.lraDirty = false;
        m.setLoudnessType (c.type, c.limiter);
        EXPECT_EQ (m.typeMask, c.mask) << c.type << "/" << c.limiter;
        EXPECT_TRUE (m.lraDirty);
    }

    m.setMomentaryWindowMs (100.0f);
    EXPECT_EQ (m.momentaryWindowLength, 4800);
    // The meter was prepared for two channels, so 0 and 1 are the valid indices and 2 is the first
    // one out of range.
    EXPECT_THROW (m.channelIsUsed (2), std::out_of_range);
}

TEST (LoudnessMeter, IdenticalStereoChannelsEqualLinked)
{
    // Each channel of a stereo pair is measured as dual mono, so identical channels read
    // what the pair reads together.
    const auto sig = planar (equalLevels (2, 48000, { { -23.0, 4.0 } }), 2);

    // A block length of 480 prepares the meter with running windows, 0 without them. The feeding
    // block stays 480 in both rounds, as feed cannot advance by 0.
    for (int block : { 480, 0 })
    {
        LoudnessMeter m;
        m.prepare (2, 48000, 12, block, true);
        feed (m, sig, 480);

        for (int k : { 0, 1, 10 })
        {
            // Finds the linked partner of a per-channel type: 0 pairs with 5, 1 with 6, and 10
            // breaks the pattern and pairs with 11. The signal lasts 4 s so that the 3 s window of
            // type 1 is full when it is read.
            const float linkedValue = m.getMeasurement (0, LoudnessMeter::isPerChannelType (k) ? (k == 10 ? 11 : k + 5) : k, false);
            for (int ch : { 0, 1 })
                EXPECT_NEAR (m.getMeasurement (ch, k, false), linkedValue, 0.001f) << "type " << k << " block " << block;
            // Each channel's RMS is -23 - 3.01 = -26.01 dB; the pair's summed energy adds 3.01 dB
            // back, and the filter's gain at this tone nearly cancels the -0.691 offset of the
            // loudness formula, which leaves about -23.
            EXPECT_NEAR (linkedValue, -23.0f, 0.1f);
        }

        // RMS: a sine reads its mean square in dB per channel and linked alike.
        EXPECT_NEAR (m.getMeasurement (0, 2, false), sine1kLevel (std::pow (10.0f, -23.0f / 20.0f)), 0.01f);
        // Linked RMS is a mean over the channels and not a sum: two identical channels read the
        // same as one of them, where a sum would read 3 dB more.
        EXPECT_NEAR (m.getMeasurement (0, 7, false), m.getMeasurement (1, 2, false), 0.001f);
    }
}

TEST (LoudnessMeter, FullScaleSineRms)
{
    const auto sig = planar (equalLevels (3, 48000, { { 0.0, 1.0 } }), 3);
    LoudnessMeter m;
    m.prepare (3, 48000, 12, 512, true);
    feed (m, sig, 512);

    // A sine with peak 1.0 has an RMS of 0.7071, which is -3.01 dB. The linked RMS below must read
    // the same, and the peak types read the peak itself, 0 dB.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR (m.getMeasurement (ch, 2, false), -3.01f, 0.01f);
    EXPECT_NEAR (m.getMeasurement (0, 7, false), -3.01f, 0.01f);
    EXPECT_NEAR (m.getMeasurement (0, 4, false), 0.0f, 0.001f);
    EXPECT_NEAR (m.getMeasurement (0, 3, false), 0.0f, 0.1f);
    EXPECT_NEAR (m.getMeasurement (0, 9, false), 0.0f, 0.001f);
}

TEST (LoudnessMeter, FivePointOneLeavesLfeOutOfLoudness)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    const int lfe = layout.getChannelIndexForType (juce::AudioChannelSet::LFE);
    // Stops the test if the index moves, because the channel list further down names the other
    // five channels by fixed numbers.
    ASSERT_EQ (lfe, 3);

    // Sine on every channel.
    const auto sig = planar (equalLevels (6, 48000, { { -20.0, 1.0 } }), 6);
    LoudnessMeter m;
    m.prepare (6, 48000, 12, 480, true, layout);
    feed (m, sig, 480);

    EXPECT_FALSE (m.channelIsUsed (lfe));
    for (int ch : { 0, 1, 2, 4, 5 })
        EXPECT_TRUE (m.channelIsUsed (ch));

    // Types 0, 1 and 10 are loudness values and leave this channel out. RMS and both peak types,
    // checked next, still measure it, so an unused channel is not an unmeasured one.
    EXPECT_EQ (m.getMeasurement (lfe, 0, false), -inf);
    EXPECT_EQ (m.getMeasurement (lfe, 1, false), -inf);
    EXPECT_EQ (m.getMeasurement (lfe, 10, false), -inf);
    EXPECT_NEAR (m.getMeasurement (lfe, 2, false), sine1kLevel (0.1f), 0.01f);
    EXPECT_NEAR (m.getMeasurement (lfe, 4, false), -20.0f, 0.01f);
    EXPECT_NEAR (m.getMeasurement (lfe, 3, false), -20.0f, 0.1f);

    // Surround channels weigh 1.41 (+1.5 dB).
    EXPECT_NEAR (m.getMeasurement (4, 0, false) - m.getMeasurement (0, 0, false), 1.49f, 0.02f);

    // Linked: L, R, C at weight 1 and Ls, Rs at 1.41, the LFE left out.
    const double energy = 3.0 + 2.0 * 1.41;
    // The bracket is the loudness of one channel at weight 1: peak -20, minus 3.0103 for the RMS
    // of a sine, plus 0.6977 for the filter's gain at the tone, minus the 0.691 offset, about
    // -23.0. The energy sum 5.82 adds 7.65 dB, so the pair of steps gives about -15.35.
    const double expected = 10.0 * std::log10 (energy) + (-20.0 - 3.0103 + 0.6977 - 0.691);
    EXPECT_NEAR (m.getMeasurement (0, 5, false), expected, 0.05);

    // A sine on the LFE alone reads minus infinity, also linked.
    Planar lfeOnly (6, std::vector<float> (48000, 0.0f));
    // The LFE alone gets the tone while the other five channels stay at zero, so any finite linked
    // value could come only from LFE energy leaking into the sum.
    lfeOnly[(size_t) lfe] = sig[0];
    LoudnessMeter l;
    l.prepare (6, 48000, 12, 480, true, layout);
    feed (l, lfeOnly, 480);
    EXPECT_EQ (l.getMeasurement (lfe, 0, false), -inf);
    EXPECT_EQ (l.getMeasurement (0, 5, false), -inf);
    EXPECT_EQ (l.getMeasurement (0, 11, false), -inf);
}

TEST (LoudnessMeter, ChannelLayouts)
{
    using CS = juce::AudioChannelSet;
    const auto set714 = CS::create7point1point4();
    const std::vector<CS::ChannelType> expectedTypes { CS::left, CS::right, CS::centre, CS::LFE, CS::leftSurroundSide,
                                                       CS::rightSurroundSide, CS::topFrontLeft, CS::topFrontRight,
                                                       CS::topRearLeft, CS::topRearRight, CS::leftSurroundRear,
                                                       CS::rightSurroundRear };
    // Has to stop the test on a mismatch, since the loop below indexes the expected list by the
    // set's size. The order itself matters: the rear surrounds come last, at 10 and 11, after the
    // top channels and not next to the sides.
    ASSERT_EQ (set714.size(), (int) expectedTypes.size());
    for (int ch = 0; ch < set714.size(); ++ch)
        EXPECT_EQ (set714.getTypeOfChannel (ch), expectedTypes[(size_t) ch]);

    LoudnessMeter stereo;
    stereo.prepare (2, 48000, 0, 480, true);
    EXPECT_TRUE (stereo.channelIsUsed (0));
    EXPECT_TRUE (stereo.channelIsUsed (1));

    const auto set71 = CS::channelSetWithChannels ({ CS::left, CS::right, CS::centre, CS::LFE, CS::leftSurroundSide,
                                                     CS::rightSurroundSide, CS::leftSurroundRear, CS::rightSurroundRear });

    // One second of a 0.1 sine on one channel, zeros elsewhere; the latest value of a type.
    const auto measureChannel = [] (const CS& layout, int type, int channel)
    {
        // A new meter for each call keeps one channel's tone out of the next measurement. Adaptive
        // edges are switched off after prepare, so the value comes from the plain window, and the
        // tone lasts 1 s, longer than the 400 ms window.
        LoudnessMeter m;
        m.prepare (layout.size(), 48000, type, 480, true, layout);
        m.adaptiveEdges = false;
        Planar sig ((size_t) layout.size(), std::vector<float> (48000, 0.0f));
        for (int j = 0; j < 48000; ++j)
            sig[(size_t) channel][(size_t) j] = (float) (std::sin (j / 48000.0 * 2.0 * pi * 1000.0) * 0.1);
        feed (m, sig, 480);
        // With a linked type the other channels are silent, so the result is this one channel's
        // weighted energy and can be compared directly with its per-channel reading.
        return m.getMeasurement (channel, type, false);
    };

    const int side = set71.getChannelIndexForType (CS::leftSurroundSide);
    const int rear = set71.getChannelIndexForType (CS::leftSurroundRear);
    LoudnessMeter split71;
    split71.prepare (8, 48000, 0, 480, true, set71);
    EXPECT_TRUE (split71.channelIsUsed (side));
    EXPECT_TRUE (split71.channelIsUsed (rear));
    const float sideSplit = measureChannel (set71, 0, side), rearSplit = measureChannel (set71, 0, rear);
    EXPECT_TRUE (std::isfinite (sideSplit) && std::isfinite (rearSplit));
    // The side channel weighs 1.41 and the rear 1, and 10 log10 (1.41) is 1.49 dB. The tolerance
    // of 0.25 is far below that gap, so equal weights would fail.
    EXPECT_LT (std::abs ((sideSplit - rearSplit) - 1.5f), 0.25f);

    const int lfe = set714.getChannelIndexForType (CS::LFE);
    const int topFront = set714.getChannelIndexForType (CS::topFrontLeft);
    const int topRear = set714.getChannelIndexForType (CS::topRearLeft);
    LoudnessMeter split714;
    split714.prepare (12, 48000, 0, 480, true, set714);
    EXPECT_FALSE (split714.channelIsUsed (lfe));
    EXPECT_TRUE (split714.channelIsUsed (topFront));
    EXPECT_TRUE (split714.channelIsUsed (topRear));

    for (int ch : { topFront, topRear })
    {
        const float s = measureChannel (set714, 0, ch), l = measureChannel (set714, 5, ch);
        EXPECT_TRUE (std::isfinite (s) && std::isfinite (l));
        // Only this channel carries energy, so linked and per-channel loudness agree only if both
        // apply the same weight to the top position.
        EXPECT_LT (std::abs (s - l), 0.25f);
    }
    EXPECT_TRUE (std::isinf (measureChannel (set714, 0, lfe)));
    EXPECT_TRUE (std::isinf (measureChannel (set714, 5, lfe)));
}

TEST (LoudnessMeter, ChannelCodesOfPositions)
{
    using CS = juce::AudioChannelSet;
    LoudnessMeter m;
    m.prepare (12, 48000, 0, 0, true, CS::create7point1point4());   // has Ls/Rs? no: sides and rears
    // The code depends on the prepared layout as well as on the position: topFrontLeft is 19 in
    // this layout with sides and rears, but 17 in the one with leftSurround and rightSurround
    // below.
    EXPECT_EQ (m.toEbur128Channel (CS::topFrontLeft), 19);
    EXPECT_EQ (m.toEbur128Channel (CS::topRearRight), 26);
    EXPECT_EQ (m.toEbur128Channel (CS::leftSurroundSide), 11);
    EXPECT_EQ (m.toEbur128Channel (CS::leftSurroundRear), 13);
    EXPECT_EQ (m.toEbur128Channel (CS::LFE), 0);
    EXPECT_EQ (m.toEbur128Channel (CS::LFE2), 0);
    // This position is not part of the prepared layout. The lookup still answers, here with 0, the
    // same code the LFE channels get.
    EXPECT_EQ (m.toEbur128Channel (CS::bottomSideLeft), 0);

    const auto fiveOneTwo = CS::channelSetWithChannels ({ CS::left, CS::right, CS::centre, CS::LFE, CS::leftSurround,
                                                          CS::rightSurround, CS::topFrontLeft, CS::topFrontRight });
    // Prepares the same meter again, so the lookups below must follow the new layout and keep
    // nothing of the previous one. Several positions asked for here, such as wideRight, are not in
    // the layout.
    m.prepare (8, 48000, 0, 0, true, fiveOneTwo);
    EXPECT_EQ (m.toEbur128Channel (CS::topFrontLeft), 17);
    EXPECT_EQ (m.toEbur128Channel (CS::topFrontRight), 18);
    EXPECT_EQ (m.toEbur128Channel (CS::topRearLeft), 23);
    EXPECT_EQ (m.toEbur128Channel (CS::leftSurround), 4);
    EXPECT_EQ (m.toEbur128Channel (CS::wideRight), 10);
    EXPECT_EQ (m.toEbur128Channel (CS::bottomFrontRight), 31);
}

TEST (LoudnessMeter, MaskAveragesAndPeakHold)
{
    // -20 dBFS for 1 s, then -30 dBFS for 1 s.
    const auto sig = planar (equalLevels (2, 48000, { { -20.0, 1.0 }, { -30.0, 1.0 } }), 2);
    LoudnessMeter m;
    m.prepare (2, 48000, 12, 4800, true);
    // The average flag selects the held peak for peak types and the running mean for the others.
    // Before the first block both have nothing to report.
    EXPECT_EQ (m.getMeasurement (0, 4, true), -inf);
    EXPECT_EQ (m.getMeasurement (0, 2, true), -inf);

    std::vector<float> rms;
    // One value per 4800-frame block, so 20 values over 2 s. The tone starts in the first block,
    // which keeps minus infinity out of the list; a single one would make the mean useless.
    feed (m, sig, 4800, [&] { rms.push_back (m.getMeasurement (0, 2, false)); });

    EXPECT_NEAR (m.getMeasurement (0, 4, true), -20.0f, 0.001f);   // held peak
    EXPECT_NEAR (m.getMeasurement (0, 4, false), -30.0f, 0.001f);
    EXPECT_NEAR (m.getMeasurement (0, 9, true), -20.0f, 0.001f);

    float mean = 0;
    for (float v : rms)
        mean += v;
    // Averaging decibels differs from averaging power: for two equal stretches at -23 and -33 dB
    // the first gives -28, the second about -25.6. The narrow tolerance below tells them apart.
    mean /= (float) rms.size();
    EXPECT_NEAR (m.getMeasurement (0, 2, true), mean, 1.0e-4f);   // mean of the dB values

    // A per-channel type outside the mask reads minus infinity after the next block; a
    // linked type keeps its last value.
    const float linkedMomentary = m.getMeasurement (0, 5, false);
    m.setLoudnessType (0, 0);
    for (int ch = 0; ch < 2; ++ch)
        m.processChannel (ch, sig[(size_t) ch].data(), 4800);
    EXPECT_EQ (m.getMeasurement (0, 2, false), -inf);
    EXPECT_EQ (m.getMeasurement (1, 1, false), -inf);
    EXPECT_TRUE (std::isfinite (m.getMeasurement (0, 0, false)));
    EXPECT_EQ (m.getMeasurement (0, 5, false), linkedMomentary);
}

TEST (LoudnessMeter, NullBlocksDoubleInputAndWindowsBeyondTheRing)
{
    const auto sig = planar (equalLevels (2, 48000, { { -10.0, 1.0 } }), 2);
    LoudnessMeter f, d, silent;
    f.prepare (2, 48000, 12, 480, true);
    d.prepare (2, 48000, 12, 480, true);
    silent.prepare (2, 48000, 12, 480, true);

    for (size_t pos = 0; pos < 48000; pos += 480)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Converting float to double is exact, so the double meter sees the same numbers and
            // the comparison below can ask for equality instead of a tolerance.
            std::vector<double> block (sig[(size_t) ch].begin() + (long) pos, sig[(size_t) ch].begin() + (long) pos + 480);
            f.processChannel (ch, sig[(size_t) ch].data() + pos, 480);
            d.processChannel (ch, block.data(), 480);
            // A null pointer with a length counts as that many frames of silence. The cast picks
            // the float overload; a bare nullptr would fit the double one equally well and not
            // compile.
            silent.processChannel (ch, static_cast<const float*> (nullptr), 480);
        }

    for (int type = 0; type < 12; ++type)
    {
        EXPECT_EQ (f.getMeasurement (0, type, false), d.getMeasurement (0, type, false)) << type;
        EXPECT_EQ (silent.getMeasurement (1, type, false), -inf) << type;
    }

    f.processChannel (0, sig[0].data(), 0);   // nothing happens
    EXPECT_TRUE (std::isfinite (f.getMeasurement (0, 0, false)));

    // Windows longer than the 3 s the states hold read minus infinity.
    f.setRmsWindowMs (4000.0f);
    f.setMomentaryWindowMs (3500.0f);
    f.setShortTermWindowMs (5000.0f);
    // The new lengths show in the readings once a block has been processed, so both channels get
    // one more before the checks.
    for (int ch = 0; ch < 2; ++ch)
        f.processChannel (ch, sig[(size_t) ch].data(), 480);
    EXPECT_EQ (f.getMeasurement (0, 2, false), -inf);
    EXPECT_EQ (f.getMeasurement (0, 0, false), -inf);
    EXPECT_EQ (f.getMeasurement (0, 1, false), -inf);
}

TEST (LoudnessMeter, AdaptiveStartupAndEdges)
{
    // 2 s of silence, then a -20 dBFS tone.
    const auto sig = planar (equalLevels (1, 48000, { { -inf, 2.0 }, { -20.0, 1.0 } }), 1);
    const int block = 480;
    // 2 s at 48 kHz, the frame where the tone begins. It is a multiple of the block (200 blocks),
    // so no block holds both silence and tone.
    const size_t toneStart = 96000;

    // Loudness of the first tone block alone, from a fresh core state.
    auto reference = qel::Ebur128State::create (1, 48000, qel::MODE_SHORT_TERM, 0);
    // Takes in the silence and one tone block. The window asked for next covers the last 480
    // frames, which is that tone block alone.
    reference->addFrames (sig[0].data(), toneStart + block, 1.0);
    double alone = 0;
    ASSERT_EQ (reference->loudnessWindow ((unsigned) block, alone), 0);

    for (int runningWindows : { block, 0 })
    {
        LoudnessMeter edges, plain;
        for (auto* m : { &edges, &plain })
            m->prepare (1, 48000, 12, runningWindows, true);
        // Set on one of the two meters, after prepare, so the other one shows what the same audio
        // reads without adaptive windows.
        edges.adaptiveEdges = true;
        edges.adaptiveType = 0;
        EXPECT_EQ (plain.getBlockLoudness (0), -inf);

        // The bound is inclusive on purpose: 200 blocks of silence run first and the 201st is the
        // first block of the tone, the one where an edge has to be noticed.
        for (size_t pos = 0; pos <= toneStart; pos += block)
        {
            edges.processChannel (0, sig[0].data() + pos, block);
            plain.processChannel (0, sig[0].data() + pos, block);
        }

        EXPECT_NEAR (edges.getMeasurement (0, 0, false), alone, 0.01) << runningWindows;
        EXPECT_NEAR (edges.getMeasurement (0, 1, false), alone, 0.01);
        EXPECT_NEAR (edges.getBlockLoudness (0), alone, 0.01);
        // The 19200-frame window holds 480 frames of tone, a fortieth, which lowers the reading by
        // 10 log10 (40), about 16 dB. The limit of 10 dB leaves room below that.
        EXPECT_LT (plain.getMeasurement (0, 0, false), alone - 10.0);   // diluted by the silence
        EXPECT_EQ (plain.getBlockLoudness (0), -inf);
    }

    // Adaptive start-up: after reset the first block's windows cover that block alone.
    const auto tone = planar (equalLevels (1, 48000, { { -20.0, 1.0 } }), 1);
    auto ref = qel::Ebur128State::create (1, 48000, qel::MODE_SHORT_TERM, 0);
    ref->addFrames (tone[0].data(), block, 1.0);
    ref->loudnessWindow ((unsigned) block, alone);

    LoudnessMeter startup, noStartup;
    startup.prepare (1, 48000, 12, block, true);
    noStartup.prepare (1, 48000, 12, block, true);
    // The reset is the only difference between the two meters: it starts the adaptive windows,
    // while a meter that was just prepared averages its first block with 390 ms of silence.
    startup.reset();
    startup.processChannel (0, tone[0].data(), block);
    noStartup.processChannel (0, tone[0].data(), block);
    EXPECT_NEAR (startup.getMeasurement (0, 0, false), alone, 0.01);
    EXPECT_NEAR (startup.getMeasurement (0, 1, false), alone, 0.01);
    EXPECT_LT (noStartup.getMeasurement (0, 0, false), alone - 10.0);
}

TEST (LoudnessMeter, LoudnessRangeAndIntegratedThroughTheMeter)
{
    const auto sig = planar (equalLevels (2, 48000, { { -20.0, 20.0 }, { -30.0, 20.0 } }), 2);

    LoudnessMeter withRange, without;
    // Set before prepare, in this test and the others that read a range. The loudness range is
    // read only after updateLRA, which is why both meters call it once the signal has been fed.
    withRange.lraEnabled = true;
    withRange.prepare (2, 48000, 11, 4096, true, juce::AudioChannelSet::stereo());
    without.prepare (2, 48000, 11, 4096, true, juce::AudioChannelSet::stereo());
    feed (withRange, sig, 4096);
    feed (without, sig, 4096);
    withRange.updateLRA();
    without.updateLRA();

    EXPECT_NEAR (withRange.getLRA(), 10.0f, 0.05f);
    EXPECT_FALSE (std::isfinite (without.getLRA()));
    // Exact equality: collecting the range must not change the integrated value in any bit.
    EXPECT_EQ (withRange.getMeasurement (0, 11, false), without.getMeasurement (0, 11, false));
    // The mean power of the two 20 s halves is (0.01 + 0.001) / 2 = 0.0055, about -22.6 dB, which
    // lies just inside the tolerance. The first half by itself would read about -20.
    EXPECT_NEAR (withRange.getMeasurement (0, 11, false), -22.4f, 0.2f);   // the -30 dB half is gated out

    // Per-channel loudness range: the mean over the channels.
    LoudnessMeter split;
    split.lraEnabled = true;
    split.prepare (2, 48000, 10, 4096, true);
    feed (split, sig, 4096);
    split.updateLRA();
    EXPECT_NEAR (split.getLRA(), 10.0f, 0.05f);
}

TEST (LoudnessMeter, ContourAndContourless)
{
    // 100 Hz tone at -18 dB RMS: A-weighting lowers its loudness by far more than 5 dB,
    // the RMS stays unweighted, and the contourless integrated value equals the RMS.
    std::vector<float> tone;
    // Turns an RMS level into the peak of a sine: 0.1259 for -18 dB, times the square root of 2,
    // gives about 0.178.
    const double gain = std::pow (10.0, -18.0 / 20.0) * std::sqrt (2.0);
    for (int j = 0; j < 288000; ++j)
        tone.push_back ((float) (std::sin (2.0 * pi * 100.0 * j / 48000.0) * gain));
    const Planar sig { tone, tone };

    const auto measure = [&] (int type, int block, bool contourless)
    {
        LoudnessMeter m;
        m.prepare (2, 48000, type, block, true);
        m.contourless = contourless;
        // Holds for the types used here (2, 7 and 11) but not in general: type 10 is a per-channel
        // type although it is above 5, so this helper must not be called with it.
        const bool isLinked = type >= 5;
        // Adds the RMS and integrated bits of the same family, 7 and 11 or 2 and 10, so both
        // values come from one run. It has to follow prepare, which sets the mask from the type.
        m.typeMask |= (1u << (isLinked ? 7 : 2)) | (1u << (isLinked ? 11 : 10));
        m.contourType = 3;
        // Announces the new contour type to the meter; both fields are set before the first block
        // so that the whole signal is measured with it.
        m.contourChanged = true;
        feed (m, sig, block);
        return std::pair { m.getMeasurement (0, isLinked ? 7 : 2, false), m.getMeasurement (0, isLinked ? 11 : 10, false) };
    };

    const auto [rms480, integrated480] = measure (7, 480, true);
    const auto [rms960, integrated960] = measure (7, 960, true);
    const auto [splitRms, splitIntegrated] = measure (2, 480, true);
    const auto [weightedRms, weightedIntegrated] = measure (11, 480, false);

    EXPECT_NEAR (rms480, -18.0f, 0.15f);
    // Both channels carry the same tone, so -18 also shows that the contourless linked value
    // averages the channels and adds no offset; a sum would read -15.
    EXPECT_NEAR (integrated480, -18.0f, 0.15f);
    EXPECT_NEAR (rms480, integrated480, 0.05f);
    EXPECT_NEAR (rms960, rms480, 0.01f);
    EXPECT_NEAR (integrated960, integrated480, 0.01f);
    EXPECT_NEAR (splitRms, -18.0f, 0.15f);
    EXPECT_NEAR (splitIntegrated, -18.0f, 0.15f);
    EXPECT_NEAR (weightedRms, -18.0f, 0.15f);
    // A-weighting takes about 19 dB off a 100 Hz tone, so a gap of 5 dB is passed with ease when
    // the contour is active and missed when it is not.
    EXPECT_LT (weightedIntegrated, weightedRms - 5.0f);
}

TEST (LoudnessMeter, RepreparingEqualsFreshMeter)
{
    const auto a = planar (equalLevels (2, 48000, { { -12.0, 2.0 } }), 2);
    // Lasts 2.5 s, less than the 3 s short-term window, so audio left over from the first signal
    // would still show in the short-term readings.
    const auto b = planar (equalLevels (2, 48000, { { -25.0, 1.0 }, { -18.0, 1.5 } }), 2);

    LoudnessMeter reused, fresh;
    reused.prepare (2, 48000, 12, 512, true);
    feed (reused, a, 512);
    // No block follows before the second prepare. The exact comparison at the end therefore also
    // demands that a contour change still pending leaves no trace in the re-prepared meter.
    reused.contourType = 2;
    reused.contourChanged = true;
    reused.prepare (2, 48000, 12, 512, true);
    fresh.prepare (2, 48000, 12, 512, true);
    feed (reused, b, 512);
    feed (fresh, b, 512);

    for (int type = 0; type < 12; ++type)
        for (bool average : { false, true })
            EXPECT_EQ (reused.getMeasurement (0, type, average), fresh.getMeasurement (0, type, average)) << type;
}

TEST (LoudnessMeter, NoAllocationPerBlock)
{
    {
        // Without this check a counter that sees nothing would make the zero expected below
        // meaningless. The braces end the probe before the real count starts.
        testsupport::CountAllocations probe;   // the counter sees allocations
        auto p = std::make_unique<int> (1);
        EXPECT_EQ (probe.count(), 1);
    }

    const auto sig = planar (equalLevels (6, 48000, { { -20.0, 4.0 } }), 6);

    for (int block : { 480, 64 })
    {
        LoudnessMeter m;
        m.lraEnabled = true;
        m.prepare (6, 48000, 12, block, true, juce::AudioChannelSet::create5point1());
        m.adaptiveEdges = true;
        m.reset();

        // Starts after prepare and reset, which may allocate. From here on blocks, setting changes
        // and reads all count.
        testsupport::CountAllocations count;
        size_t pos = 0;
        for (; pos + (size_t) block <= 96000; pos += (size_t) block)
            for (int ch = 0; ch < 6; ++ch)
                m.processChannel (ch, sig[(size_t) ch].data() + pos, block);

        // Type changes and new window lengths within the 3 s the states hold.
        m.setLoudnessType (5, 1);
        m.setMomentaryWindowMs (100.0f);
        m.setShortTermWindowMs (1000.0f);
        m.contourType = 1;
        m.contourChanged = true;
        // Carries on from the position the first loop reached, so the new settings take effect in
        // the middle of the signal. Channel 2 gets null blocks, which puts the silent path under
        // the same count.
        for (; pos + (size_t) block <= 192000; pos += (size_t) block)
            for (int ch = 0; ch < 6; ++ch)
                m.processChannel (ch, ch == 2 ? nullptr : sig[(size_t) ch].data() + pos, block);

        m.setLoudnessType (12, 0);
        for (int ch = 0; ch < 6; ++ch)
            m.processChannel (ch, sig[(size_t) ch].data(), block);
        for (int type = 0; type < 12; ++type)
            (void) m.getMeasurement (0, type, true);

        EXPECT_EQ (count.count(), 0) << "block " << block;
        EXPECT_TRUE (std::isfinite (m.getMeasurement (0, 5, false)));
    }
}

#if defined (__SSE2__)
TEST (LoudnessMeter, MeasuringScopeHoldsTheMetersFlagsAndGivesTheCallersBack)
{
    // Inside the scope the meter's calls run with flush-to-zero and denormals-are-zero, and leave
    // them on; afterwards the caller's register is back, whether it had them or not (the exception
    // status bits aside), and the meter sets the flags for itself again. A caller left with the
    // flags on would compute the rest of its block differently wherever a subnormal occurs; a
    // meter left believing them held would measure subnormal audio without them.
    constexpr unsigned flags = 0x8040, status = 0x3F;
    const unsigned original = _mm_getcsr();
    const auto prepared = []
    {
        auto m = std::make_unique<LoudnessMeter>();
        m->prepare (2, 48000, 12, 48, true, juce::AudioChannelSet::stereo());
        return m;
    };
    auto scoped = prepared(), alone = prepared();
    // The smallest normal float is about 1.18e-38, so 1.0e-39 is subnormal and is treated as zero
    // only while the flags are on.
    const std::vector<float> subnormal (48, 1.0e-39f), quiet (48, 1.0e-3f);

    // Runs once with both flags clear and once with both set. The meters are kept between the
    // rounds, so the second one also compares their accumulated averages.
    for (const unsigned caller : { original & ~flags, original | flags })
    {
        _mm_setcsr (caller);
        {
            const LoudnessMeter::MeasuringScope measuring (scoped.get());
            EXPECT_EQ (_mm_getcsr() & flags, flags);
            for (int ch = 0; ch < 2; ++ch)
            {
                scoped->processChannel (ch, quiet.data(), 48);
                EXPECT_EQ (_mm_getcsr() & ~status, (caller | flags) & ~status);
            }
        }
        EXPECT_EQ (_mm_getcsr() & ~status, caller & ~status);
        // Gives the second meter the same block without a scope, so both have the same history and
        // any later difference comes from the scope alone.
        for (int ch = 0; ch < 2; ++ch)
            alone->processChannel (ch, quiet.data(), 48);

        for (auto* m : { scoped.get(), alone.get() })
            for (int block = 0; block < 200; ++block)
                for (int ch = 0; ch < 2; ++ch)
                    m->processChannel (ch, subnormal.data(), 48);
        for (int type = 0; type < 12; ++type)
            for (bool average : { false, true })
            {
                const float a = scoped->getMeasurement (0, type, average), b = alone->getMeasurement (0, type, average);
                // The first comparison also accepts equal infinities; NaN never equals itself and
                // needs its own test.
                EXPECT_TRUE (a == b || (std::isnan (a) && std::isnan (b))) << "type " << type << " average " << average << ": " << a << " against " << b;
            }
    }
    // The register belongs to the thread, so the tests that run after this one would inherit the
    // altered flags.
    _mm_setcsr (original);
}
#endif

TEST (LoudnessMeter, SwitchingFeaturesOffKeepsMomentary)
{
    // Momentary alone: integrated and peak processing are switched off per block by their
    // own mode bits only, so the momentary window is still fed and reads the silence that
    // follows a tone.
    const auto sig = planar (equalLevels (1, 48000, { { -20.0, 1.0 }, { -inf, 1.0 } }), 1);
    LoudnessMeter m;
    m.prepare (1, 48000, 0, 480, true);
    float toneEnd = 0.0f;
    int blocks = 0;
    // Block 100 ends at frame 48000, the last frame of the tone, so this keeps the final reading
    // before the silence.
    feed (m, sig, 480, [&] { if (++blocks == 100) toneEnd = m.getMeasurement (0, 0, false); });

    EXPECT_NEAR (toneEnd, -23.0f, 0.1f);   // a -20 dBFS sine in one channel
    // One second of silence is longer than the 400 ms window, so a window that is still being fed
    // holds no tone any more. One that had stopped would keep the value of toneEnd.
    EXPECT_EQ (m.getMeasurement (0, 0, false), -inf);
    const auto* state = m.getChannelState (0).weightedState.get();
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasMode (qel::MODE_TRUE_PEAK));     // restored after the block
    EXPECT_TRUE (state->hasMode (qel::MODE_SHORT_TERM));
    EXPECT_FALSE (state->hasMode (qel::MODE_INTEGRATED));
    EXPECT_EQ (state->gatingBlockCount, 0);
}

TEST (LoudnessMeter, RunningWindowsAgreeWithPlainWindows)
{
    // 80 s of stereo noise in four 20 s segments (amplitudes 0.5, 0.001, 0 and 0.05), fed
    // in chunks that never line up with the 100 ms steps: the meter with running windows
    // and the one without agree on integrated loudness and loudness range.
    juce::Random random (3342);
    const float amplitudes[] { 0.5f, 0.001f, 0.0f, 0.05f };
    Planar sig (2);
    // 80 s at 48 kHz; dividing by 960000 frames (20 s) gives segments 0 to 3. Each channel draws
    // its own random values, so the two differ.
    for (int i = 0; i < 3840000; ++i)
        for (auto& channel : sig)
            channel.push_back ((2.0f * random.nextFloat() - 1.0f) * amplitudes[i / 960000]);

    LoudnessMeter plain, running, withoutRange;
    plain.lraEnabled = running.lraEnabled = true;
    plain.prepare (2, 48000, 11, 0, true);
    running.prepare (2, 48000, 11, 4096, true);
    withoutRange.prepare (2, 48000, 11, 0, true);

    // The cycle adds up to 14785 frames and includes 8192, twice the block length the running
    // meter was prepared for, so that meter also has to cope with oversized blocks.
    const int chunks[] { 997, 4096, 1500, 8192 };
    size_t pos = 0;
    for (int k = 0; pos < sig[0].size(); ++k)
    {
        const int n = (int) std::min ((size_t) chunks[k % 4], sig[0].size() - pos);
        for (int ch = 0; ch < 2; ++ch)
            for (auto* m : { &plain, &running, &withoutRange })
                m->processChannel (ch, sig[(size_t) ch].data() + pos, n);
        pos += (size_t) n;
    }

    for (auto* m : { &plain, &running, &withoutRange })
        m->updateLRA();

    const float integrated = plain.getMeasurement (0, 11, false);
    EXPECT_TRUE (std::isfinite (integrated));
    EXPECT_NEAR (integrated, running.getMeasurement (0, 11, false), 1.0e-4f);
    EXPECT_TRUE (std::isfinite (running.getLRA()));
    EXPECT_NEAR (plain.getLRA(), running.getLRA(), 1.0e-4f);
    // Both meters were prepared without running windows and differ only in the range, so equality
    // is exact here, while the running one above is allowed 1.0e-4.
    EXPECT_EQ (integrated, withoutRange.getMeasurement (0, 11, false));
    EXPECT_FALSE (std::isfinite (withoutRange.getLRA()));
}

TEST (LoudnessMeter, LongerRmsWindowStoresMoreAndReadsAsAFreshMeter)
{
    // The unweighted states store the audio of the longest RMS window the settings give
    // (400 ms); a longer window makes them store more. Until it has seen its whole length
    // it reads the audio stored before and silence; from then on it reads exactly what a
    // meter with that window from the start reads. Momentary and short-term windows follow
    // the 3 s rings and change length without storing anything.
    const auto sig = planar (equalLevels (2, 48000, { { -30.0, 3.0 }, { -12.0, 2.0 }, { -22.0, 4.0 } }), 2);
    LoudnessMeter grown, fresh;
    for (auto* m : { &grown, &fresh })
        m->prepare (2, 48000, 12, 480, true);
    const size_t before = grown.getStorageBytes();
    // This meter is never fed. It serves as the reference for how much is stored once the RMS
    // window is 1.5 s.
    fresh.setRmsWindowMs (1500.0f);
    EXPECT_GT (fresh.getStorageBytes(), before);

    int blocks = 0, grownAt = -1;
    feed (grown, sig, 480, [&]
    {
        ++blocks;
        // Block 250 is 2.5 s in, while the quiet first segment still runs. The momentary and
        // short-term values set here equal the lengths prepare gives, so only the RMS window
        // grows.
        if (blocks == 250)
        {
            grown.setRmsWindowMs (1500.0f);
            grown.setMomentaryWindowMs (400.0f);
            grown.setShortTermWindowMs (3000.0f);
            grownAt = blocks;
        }
    });
    EXPECT_EQ (grown.getStorageBytes(), fresh.getStorageBytes());

    // The same audio through the fresh meter, compared block by block once the longer
    // window has seen 1.5 s (150 blocks) since it grew.
    LoudnessMeter replay;
    replay.prepare (2, 48000, 12, 480, true);
    replay.setRmsWindowMs (1500.0f);
    LoudnessMeter again;
    again.prepare (2, 48000, 12, 480, true);
    blocks = 0;
    int compared = 0;
    const size_t frames = sig[0].size();
    for (size_t pos = 0; pos + 480 <= frames; pos += 480)
    {
        ++blocks;
        for (int c = 0; c < 2; ++c)
        {
            replay.processChannel (c, sig[(size_t) c].data() + pos, 480);
            again.processChannel (c, sig[(size_t) c].data() + pos, 480);
        }
        // Repeats on this meter what happened to the first one, at the same block and after it was
        // processed, so the two can be compared exactly at the end.
        if (blocks == 250)
        {
            again.setRmsWindowMs (1500.0f);
            again.setMomentaryWindowMs (400.0f);
            again.setShortTermWindowMs (3000.0f);
        }
        // 1.5 s is 72000 frames or 150 blocks. At block 401 the window covers blocks 252 to 401,
        // all of them fed after the growth at 250. The signal has 900 blocks, which leaves 500 to
        // compare.
        if (blocks > grownAt + 150)
        {
            ASSERT_EQ (again.getMeasurement (0, 2, false), replay.getMeasurement (0, 2, false)) << blocks;
            ASSERT_EQ (again.getMeasurement (0, 7, false), replay.getMeasurement (0, 7, false)) << blocks;
            ++compared;
        }
    }
    EXPECT_GT (compared, 100);
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ (again.getMeasurement (0, type, false), grown.getMeasurement (0, type, false)) << type;
}

// A meter whose weighted states keep no short-term window stores 400 ms of audio per state
// instead of 3 s; every type but short term reads bit for bit as with the full rings, through
// silence, level jumps, adaptive restarts, window changes and re-preparation. One case per rate,
// channel count and block, side by side.
struct LeanStorageCase { double rate; int channels, block; bool edges; int momentaryMs; };
// At 44104 Hz 100 ms is 4410.4 frames, not a whole number. A block of 0 prepares the meters
// without running windows.
const LeanStorageCase leanStorageCases[] {
    { 48000.0, 2, 480, false, 400 }, { 48000.0, 2, 4096, true, 400 }, { 44100.0, 1, 64, true, 100 },
    { 44104.0, 2, 333, false, 400 }, { 8000.0, 2, 0, false, 400 }, { 96000.0, 6, 1024, true, 250 },
};

class LoudnessMeterLeanStorage : public ::testing::TestWithParam<size_t> {};

TEST_P (LoudnessMeterLeanStorage, WithoutShortTermStorageEveryOtherTypeReadsTheSame)
{
    const float amplitudes[] { 0.5f, 0.0f, 0.02f, 0.9f, 0.001f, 0.0f, 0.3f };

    {
        const auto& k = leanStorageCases[GetParam()];
        const int segment = (int) (k.rate * 1.7);
        juce::Random random (77 + k.channels);
        Planar sig ((size_t) k.channels);
        // The bound keeps i / segment between 0 and 6, the valid indices of the seven amplitudes;
        // a longer signal would need more of them.
        for (int i = 0; i < segment * 7; ++i)
            for (auto& channel : sig)
                channel.push_back ((2.0f * random.nextFloat() - 1.0f) * amplitudes[i / segment]);

        for (int type = 0; type < 12; ++type)
        {
            if (LoudnessMeter::isShortTermType (type))
                continue;

            LoudnessMeter full, lean;
            // Set before the first prepare. The two meters get the same calls from here on, so
            // this setting is their only difference.
            lean.shortTermStorage = false;
            // The second round prepares the same meters again with another contour and a reset,
            // after they have been filled with the first round's audio.
            for (int round = 0; round < 2; ++round)
            {
                for (auto* m : { &full, &lean })
                {
                    m->prepare (k.channels, k.rate, type, k.block, true);
                    m->adaptiveEdges = k.edges;
                    m->contourType = round;
                    m->contourChanged = true;
                    m->setMomentaryWindowMs ((float) k.momentaryMs);
                    if (round == 1)
                        m->reset();
                }

                const int step = k.block > 0 ? k.block : 1000;
                int blocks = 0;
                for (size_t pos = 0; pos < sig[0].size(); pos += (size_t) step, ++blocks)
                {
                    const int n = (int) std::min ((size_t) step, sig[0].size() - pos);
                    // Changes the length in the cases that start at 100 or 250 ms. It goes up to
                    // 400 ms and no further, because that is all the lean meter stores.
                    if (blocks == 300)
                        for (auto* m : { &full, &lean })
                            m->setMomentaryWindowMs (400.0f);
                    for (int c = 0; c < k.channels; ++c)
                        for (auto* m : { &full, &lean })
                            m->processChannel (c, sig[(size_t) c].data() + pos, n);

                    // Per-channel types are read from the last channel, linked ones through
                    // channel 0.
                    const int channel = LoudnessMeter::isPerChannelType (type) ? k.channels - 1 : 0;
                    for (bool average : { false, true })
                        ASSERT_EQ (full.getMeasurement (channel, type, average), lean.getMeasurement (channel, type, average))
                            << "rate " << k.rate << " block " << k.block << " type " << type << " round " << round
                            << " block index " << blocks << " average " << average;
                }
            }

            if (k.rate == 48000.0 && k.block == 480)
            {
                // A 400 ms ring is 7.5 times shorter than a 3 s one. Asking for a factor of 2
                // leaves room for storage that does not depend on the short-term window.
                EXPECT_LT (lean.getStorageBytes() * 2, full.getStorageBytes()) << type;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, LoudnessMeterLeanStorage,
                          ::testing::Range ((size_t) 0, std::size (leanStorageCases)),
                          [] (const ::testing::TestParamInfo<size_t>& info)
                          {
                              // Builds names such as 48000Hz2ch480block. GoogleTest requires them
                              // to be unique and free of punctuation, so the rate is cast to an
                              // integer, and a new case must differ in rate, channels or block.
                              const auto& k = leanStorageCases[info.param];
                              return std::to_string ((int) k.rate) + "Hz" + std::to_string (k.channels) + "ch"
                                   + std::to_string (k.block) + "block";
                          });
