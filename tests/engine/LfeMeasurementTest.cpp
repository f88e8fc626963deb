#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <random>

using namespace qel;

namespace
{
/** Runs two seconds of independent noise on every channel of a 5.1 stream (LFE fourth) through
    an engine on one loudness type and returns the engine's latest measurement row. */
LoudnessTimeline runSurround (int loudnessType, std::optional<juce::AudioChannelSet> layout)
{
    Loudness e;
    e.setInt (10, loudnessType);   // "loudnessTypeV2"
    e.setChannelLayout (layout);
    e.prepare (48000.0, 4800, 6, 6);

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-0.25f, 0.25f);
    juce::AudioBuffer<float> block (6, 4800);

    for (int pos = 0; pos < 96000; pos += block.getNumSamples())
    {
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, d (rng));

        e.processBlock (block, block, block, pos, false);
    }

    return e.getLatestMeasurements();
}
} // namespace

TEST (EngineChannels, LfeChannelLeavesNoMeasurementForAnyPerChannelType)
{
    // RMS and the peaks are the readings the meter still takes of an LFE channel; momentary
    // loudness gives it no weight anyway.
    for (const int type : { 0, 2, 3, 4 })
    {
        const auto row = runSurround (type, juce::AudioChannelSet::create5point1());
        ASSERT_EQ (row.getChannelCount (type), 6);

        for (int ch = 0; ch < 6; ++ch)
        {
            const auto* m = row.find (0, type, ch);
            ASSERT_NE (m, nullptr);

            for (const auto series : { Source, Target, Output })
            {
                const float value = m->getMeasurement (series);

                if (ch == 3)
                    EXPECT_TRUE (std::isinf (value) && value < 0) << "type " << type << " series " << (int) series;
                else
                    EXPECT_TRUE (std::isfinite (value)) << "type " << type << " channel " << ch << " series " << (int) series;
            }
        }
    }
}

TEST (EngineChannels, WithoutLayoutOrLinkedEveryChannelIsMeasured)
{
    // Without a layout nothing is known to be LFE; a linked type measures all channels together.
    const auto plain = runSurround (2, std::nullopt);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_TRUE (std::isfinite (plain.find (0, 2, ch)->getMeasurement (Source))) << ch;

    const auto linked = runSurround (7, juce::AudioChannelSet::create5point1());
    ASSERT_EQ (linked.getChannelCount (7), 1);
    for (const auto series : { Source, Target, Output })
        EXPECT_TRUE (std::isfinite (linked.find (0, 7, 0)->getMeasurement (series)));
}
