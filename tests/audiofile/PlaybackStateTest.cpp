/*
 * Checks the playback object of a processor from three sides: how it limits positions and lengths,
 * which fade states a start and a stop lead to, and which samples a reader gets from it. Each test
 * builds its own ProcessorWithFile and takes the playback object from it, so no state passes from
 * one test to the next. Playback, processor and engine are checked together, because a start or
 * stop also changes the processor's non-realtime flag and the playback state the engine holds
 * after the next processed block.
 */
#include "AudioFileTestSupport.h"

using namespace qel;
using namespace audiofiletest;

TEST (PlaybackState, PositionsAndLengths)
{
    ProcessorWithFile p;
    auto& s = p.playback();

    // Positions are held to 0..2147483647, the range of a non-negative 32-bit int: -5 becomes 0
    // and 3000000000 becomes the upper end.
    s.setNextReadPosition (-5);
    EXPECT_EQ (s.getNextReadPosition(), 0);
    s.setNextReadPosition ((juce::int64) 3000000000);
    EXPECT_EQ (s.getNextReadPosition(), 2147483647);

    // The second argument is added to the first, 1000 + 256 = 1256, and the result stops at the
    // 32-bit maximum instead of wrapping.
    s.setTotalLength (1000, 256);
    EXPECT_EQ (s.getTotalLength(), 1256);
    s.setTotalLength (1000, 0);
    EXPECT_EQ (s.getTotalLength(), 1000);
    s.setTotalLength ((juce::int64) 3000000000, 256);
    EXPECT_EQ (s.getTotalLength(), 2147483647);
    s.detach();
    EXPECT_EQ (s.getTotalLength(), 0);

    // Without a file a block is silence and the position stays.
    s.setNextReadPosition (77);
    // The block is filled with ones first, so a magnitude of 0 proves that silence was written and
    // the block was not just left alone.
    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 64);
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 64));
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (s.getNextReadPosition(), 77);
}

TEST (PlaybackState, StartAndStopSwitchTheFadesAndNonRealtime)
{
    ProcessorWithFile p;
    auto& s = p.playback();
    auto& engine = p.engine();
    auto& processor = *p.processor;
    processor.prepareToPlay (48000.0, 512);

    engine.setInt (paramIds::ints::blockSizeUnits, 0);
    engine.setFloat (0, 512.0f); // "blockSize"
    ASSERT_EQ (engine.getBlocksize(), 512);
    // With a block size of 512, a start at 1000 comes back as 512, the last block boundary before
    // it.
    s.setPlaybackStart (1000);
    EXPECT_EQ (s.getRequestedStart(), 512);

    // The second start arrives during the fade-in and must leave the state as it is.
    s.startPlayback();
    s.startPlayback();
    EXPECT_EQ (s.getState(), AudioFadeState::fadingIn);
    EXPECT_TRUE (processor.isNonRealtime());

    // The processor reports playing offline while playback is active.
    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlockImpl (block, midi, 0, false, false);
    EXPECT_EQ (engine.getPlaybackState(), 3);

    // The second round stops a playback that is already fading out: the call takes its 140 ms
    // again and the state stays the same.
    for (int round = 0; round < 2; ++round)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        s.stopPlayback (false);
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 140.0) << round;
        EXPECT_EQ (s.getState(), AudioFadeState::fadingOut);
        EXPECT_FALSE (processor.isNonRealtime());
    }

    // A fade still running keeps the offline report.
    processor.processBlockImpl (block, midi, 0, false, false);
    EXPECT_EQ (engine.getPlaybackState(), 3);

    // Detaching goes to idle without a further fade, so the next block reports 2 where the running
    // fade still gave 3.
    s.detach();
    EXPECT_EQ (s.getState(), AudioFadeState::idle);
    processor.processBlockImpl (block, midi, 0, false, false);
    EXPECT_EQ (engine.getPlaybackState(), 2);
}

TEST (PlaybackState, TheStreamIsTheFileThroughTheEngineAndResampledToTheDevice)
{
    testsupport::TempFolder temp { "qel-playback-" };
    ProcessorWithFile p;
    p.processor->setRateAndBufferSizeDetails (48000.0, 512); // as a device holder does
    p.processor->prepareToPlay (48000.0, 512);

    const int length = 10000, k = 1234;
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, k, 0.5f);
    impulse.setSample (1, k, 0.5f);
    const auto file = temp.folder.getChildFile ("impulse.wav");
    ASSERT_TRUE (writeFloatWav (file, impulse, 44100.0));
    ASSERT_TRUE (p.load ({ file.getFullPathName() }));

    auto& s = p.playback();
    const int latency = p.engine().getStreamLatency();
    ASSERT_EQ (s.getTotalLength(), length + latency);

    // Read directly: the impulse comes out at its place plus the engine's latency.
    s.setNextReadPosition (0);
    // One read spans file and latency together, which must leave the position exactly at the total
    // length.
    juce::AudioBuffer<float> out (2, (int) s.getTotalLength());
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, out.getNumSamples()));
    EXPECT_EQ (out.getSample (0, k + latency), 0.5f);
    EXPECT_EQ (s.getNextReadPosition(), s.getTotalLength());

    // The device runs at 48 kHz: a resampling source plays the stream at that rate.
    auto* resampler = s.getResampler();
    ASSERT_NE (resampler, nullptr);
    // The length scales with the rates and is rounded: with a latency of 0 it would be 10000 *
    // 48000 / 44100 = 10884.35, so 10884.
    EXPECT_EQ (resampler->getTotalLength(), std::llround ((double) s.getTotalLength() * 48000.0 / 44100.0));
    // The direct read above left the stream at its end, so a position of 0 shows that the reset
    // moves the stream as well as the resampler.
    resampler->resetTo (0);
    EXPECT_EQ (s.getNextReadPosition(), 0);
}
