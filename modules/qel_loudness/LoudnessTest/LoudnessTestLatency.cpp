/*
 * Checks the latency the engine reports in two ways and queues both checks as fixture tests. One
 * sends an impulse through processBlock under many budget and block size settings and expects it
 * back after exactly the reported number of samples. The other builds a whole processor, applies a
 * file's format to it and expects the playback stream to end later than the file by the new
 * latency. Both read getStreamLatency after the engine has been configured, since settings and
 * sample rate decide its value.
 */
namespace qel
{

void LoudnessTest::startLatencyTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Latency", "Latency", 29, [] (LoudnessTest& fixture) { fixture.runLatencyTest(); });
    queueFixtureTest (runner, "Latency", "Playback stream length follows the latency", 29,
                      [] (LoudnessTest& fixture) { fixture.runPlaybackStreamLengthTest(); });
}

void LoudnessTest::runPlaybackStreamLengthTest()
{
    auto processor = std::make_unique<LoudnessAudioProcessor> ("QELTest");
    std::unique_ptr<juce::AudioFormatReader> reader (
        m_formatManager.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (drums_130_wav)));

    // The reader goes before the processor, whatever happens.
    struct Order
    {
        std::unique_ptr<juce::AudioFormatReader>& r;
        ~Order() { r.reset(); }
    } order { reader };

    QEL_EXPECT (reader != nullptr);

    auto& engine = processor->getLoudness();
    auto& playback = processor->getPlaybackState();

    // Block size in milliseconds: the block size in samples, and with it the latency, follows
    // the sample rate.
    engine.setInt (paramIds::ints::blockSizeUnits, 1);
    const int channels = (int) reader->numChannels;
    // Half the file's rate gives a starting latency that must change once the real format arrives.
    // A 10 ms block, for example, is 240 samples at 24000 Hz but 480 at 48000 Hz.
    engine.configure (channels, channels, reader->sampleRate * 0.5, true);
    const int oldLatency = engine.getStreamLatency();

    processor->getAudioFile().setFormatFromReader (&playback, *reader);
    const int newLatency = engine.getStreamLatency();

    const juce::int64 input = reader->lengthInSamples;
    const juce::int64 end = input + newLatency;

    // Seeks through the resampler if playback has one, otherwise directly, and returns the
    // position playback then reports rather than the one asked for.
    auto positionAt = [&playback] (juce::int64 position)
    {
        if (auto* resampler = playback.getResampler())
            resampler->resetTo (position);
        else
            playback.setNextReadPosition (position);
        return playback.getNextReadPosition();
    };

    // Two neighbouring positions pin the length down. With an input of 1000 and a latency of 64,
    // position 1063 must lie before the end and 1064 at it; a length still built on an old latency
    // of 32 would end at 1032 and count as finished early.
    const bool finishedEarly = positionAt (end - 1) >= playback.getTotalLength();
    const bool atEnd = positionAt (end) >= playback.getTotalLength();

    const auto message = "Playback stream ends at the input plus the prepared latency: input=" + std::to_string (input)
                       + ", latency " + std::to_string (oldLatency) + " to " + std::to_string (newLatency)
                       + ", finished early=" + std::to_string ((int) finishedEarly) + ", at end=" + std::to_string ((int) atEnd);

    // The two latencies must differ, or a stream length that kept the old one would go unnoticed.
    throwTestFailure (oldLatency != newLatency && ! finishedEarly && atEnd, message, __FILE__, __LINE__, __func__);
}

void LoudnessTest::runLatencyTest()
{
    // Float and int parameters are numbered separately, so an id has a meaning only together with
    // the setter it is passed to.
    constexpr int attackBudget = 135, lookaheadBudget = 4, blockSize = 0;
    constexpr int attackBudgetUnits = 28, lookaheadBudgetUnits = 1, lookaheadModeV2 = 8;

    for (int a = 0; a <= 7; ++a)
    {
        for (int b = 0; b <= 2; ++b)
        {
            setFloat (attackBudget, (float) b);
            setInt (attackBudgetUnits, 0);
            setFloat (lookaheadBudget, (float) a);
            setInt (lookaheadBudgetUnits, 0);
            setInt (lookaheadModeV2, 0);

            // An impulse of 0.5 comes out unchanged exactly at the reported latency, whatever
            // the engine and host block sizes.
            for (const int engineBlock : { 65, 66, 71 })
            {
                // A host block of 7 divides none of the engine block sizes, so the two block grids
                // drift against each other.
                for (const int hostBlock : { 1, 2, 7 })
                {
                    [&]
                    {
                        setFloat (blockSize, (float) engineBlock);
                        prepare (44100.0, hostBlock, 1, 1);
                        configure (1, 1, 44100.0, true);
                        const int latencySamples = getStreamLatency();

                        // One engine block without budgets, otherwise the budgets plus one block
                        // rounded up to whole blocks.
                        const int budgets = a + b;
                        // The budgets add up to at most 9 samples, less than any engine block
                        // here, so the result is one block or two: 3 + 2 with a block of 65 makes
                        // 70, rounded up to 130.
                        const int expectedLatency = budgets == 0 ? engineBlock : roundUp (budgets + engineBlock, engineBlock);
                        QEL_EXPECT (latencySamples == expectedLatency);

                        // Long enough for the longest latency of two engine blocks plus the host
                        // block that contains it. With 65, 7 and a = 7 this is 158, rounded up to
                        // 195, while the impulse is due at 130.
                        const int length = roundUp ((engineBlock + hostBlock + a) * 2, std::max (engineBlock, hostBlock));
                        m_fileBuffer.setSize (1, length);
                        m_fileBuffer.clear();
                        m_fileBuffer.setSample (0, 0, 0.5f);

                        juce::AudioBuffer<float> block (1, hostBlock);
                        int detectedSample = -1;

                        for (int start = 0; start + hostBlock <= length && detectedSample < 0; start += hostBlock)
                        {
                            // The block is input and output at once, so it has to be refilled
                            // before each call.
                            block.copyFrom (0, 0, m_fileBuffer, 0, start, hostBlock);
                            processBlock (getOwnContext(), true, 1, 1, block, block, block, start, false);

                            for (int i = 0; i < hostBlock; ++i)
                            {
                                // Exact comparison is intended: 0.5 has an exact float value, so
                                // even a tiny gain change leaves detectedSample at -1 and fails
                                // the check below.
                                if (block.getSample (0, i) == 0.5f)
                                {
                                    detectedSample = start + i;
                                    break;
                                }
                            }
                        }

                        QEL_EXPECT (detectedSample == latencySamples);
                    }();
                }
            }
        }
    }
}

} // namespace qel
