// Look-ahead test: where in time the engine applies a reduction when its detector sees a short
// burst, for every look-ahead mode, three look-ahead lengths, three burst positions and both
// signs of the look-ahead.

namespace qel
{

namespace
{
    /** One period of a square wave per block: +1 where the sine of the period is positive. */
    float squareWaveAt (int index, int blockSize)
    {
        // The comparison is strict, so index 0, where the sine is zero, gives -1. No sample is 0,
        // and each block of the wave peaks at exactly 1.
        return std::sin ((float) index / (float) blockSize * 2.0f * 3.1415927f) > 0.0f ? 1.0f : -1.0f;
    }

    /** The expected peaks (first, middle, last block of the main signal) of one case; 1 means
        untouched, 0.5 a reduction of 6 dB.  The trigger is -1, 0 or 1.
    */
    std::array<float, 3> expectedLookaheadPeaks (int lookaheadMode, int trigger, bool negativeLookahead)
    {
        using Row = std::array<std::array<float, 3>, 3>;   // by trigger -1, 0, 1
        // In each row the outer index is the burst position and the inner one the block looked at.
        // Here only the block that holds the burst is reduced.
        static constexpr Row burstOnly        { { { 0.5f, 1.0f, 1.0f }, { 1.0f, 0.5f, 1.0f }, { 1.0f, 1.0f, 0.5f } } };
        static constexpr Row untouched        { { { 1.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f } } };
        static constexpr Row upToBurst        { { { 0.5f, 1.0f, 1.0f }, { 0.5f, 0.5f, 1.0f }, { 0.5f, 0.5f, 0.5f } } };
        static constexpr Row fromBurst        { { { 0.5f, 0.5f, 0.5f }, { 1.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 0.5f } } };
        // In this row and the next, only a burst in the first block has an effect: it reduces all
        // three blocks here, but just the first one in floorNegative.
        static constexpr Row offsetNegative   { { { 0.5f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f } } };
        static constexpr Row floorNegative    { { { 0.5f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f } } };

        const Row* row = nullptr;

        switch (lookaheadMode)
        {
            case 0:  row = &burstOnly; break;
            case 1:  row = negativeLookahead ? &offsetNegative : &untouched; break;
            case 4:  row = negativeLookahead ? &floorNegative : &untouched; break;
            // Modes 2, 3 and 5 to 8 share these rows. With a burst in the middle, a positive
            // look-ahead expects 0.5, 0.5, 1 and a negative one 1, 0.5, 0.5.
            default: row = negativeLookahead ? &fromBurst : &upToBurst; break;
        }

        // The trigger is shifted from -1..1 to 0..2 and is not checked here, so the caller has to
        // reject other values first.
        return (*row)[(size_t) (trigger + 1)];
    }
} // namespace

// Sends a steady full-scale wave through the engine while the detector hears a single burst, then
// compares the output peaks of three blocks with the table. Where the reduction shows up tells how
// the mode shifts it in time.
void LoudnessTest::runLookaheadTest (int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead)
{
    const int blockSize = getBlocksize();
    const int n = blockSize * lookaheadBlocks;

    // Every level maps to -6 dBFS, so a full-scale peak is reduced by 6 dB.
    setFloat (floatParam::attack, 0.0f);
    // The table knows only full level and a 6 dB reduction. Attack, release and knee are all zero
    // because a gradual gain change would give peaks in between.
    setFloat (floatParam::release, 0.0f);
    setInt (intParam::loudnessTypeV2, 4);
    setFloat (floatParam::knee, 0.0f);
    setRanges (-6.0f, 0.0f, -6.0f, -6.0f);

    setInt (intParam::lookaheadModeV2, lookaheadMode);
    // At 44.1 kHz, n samples last n / 44.1 ms. The extra 0.001 ms is about 0.04 samples, which
    // keeps float rounding from putting the time just below n samples.
    const float lookaheadMs = (float) ((double) n / 44.1) + 0.001f;
    setFloat (floatParam::lookaheadMsV2, negativeLookahead ? -lookaheadMs : lookaheadMs);
    setInt (intParam::lookaheadBudgetUnits, 0);
    // The budget is given in samples and equals the look-ahead length n, so the two have to change
    // together.
    setFloat (floatParam::lookaheadBudget, (float) n);

    prepare (44100.0, blockSize, 2, 2);
    configure (2, 2, 44100.0, true);

    // Read only after the look-ahead settings, prepare() and configure() are in place, as the
    // buffer length and the blocks checked below are derived from it.
    const int latency = getStreamLatency();
    const int firstOutputBlock = latency / blockSize;
    // The main signal takes n samples and comes out after the latency. The second n leaves silence
    // behind it, so the last block checked lies inside the run.
    const int length = latency + 2 * n;

    // Trigger -1 keeps block 0. With 5 blocks, trigger 0 gives block 2 and trigger 1 gives block
    // 4, the same offsets at which the output is checked.
    int burstBlock = 0;
    if (lookaheadBlocks != 0 && trigger == 0)
        burstBlock = lookaheadBlocks / 2;
    else if (lookaheadBlocks != 0 && trigger == 1)
        burstBlock = lookaheadBlocks - 1;

    // Main input: the square wave for the first lookaheadBlocks blocks.  Detector: one period
    // of it in the burst block, silence elsewhere.
    m_fileBuffer.setSize (2, length);
    m_fileBuffer.clear();
    // Copying the cleared buffer gives the detector signal the same size and silence throughout,
    // so this has to come before the main wave is written.
    m_sidechainBuffer.makeCopyOf (m_fileBuffer);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < n; ++i)
            m_fileBuffer.setSample (channel, i, squareWaveAt (i, blockSize));

        for (int i = 0; i < blockSize; ++i)
            m_sidechainBuffer.setSample (channel, burstBlock * blockSize + i, squareWaveAt (i, blockSize));
    }

    auto peakOf = [blockSize] (const juce::AudioBuffer<float>& block)
    {
        return block.hasBeenCleared() ? 0.0f : block.getMagnitude (0, blockSize);
    };

    juce::AudioBuffer<float> mainBlock (2, blockSize), detectorBlock (2, blockSize), outputBlock (2, blockSize);
    std::vector<float> inputPeaks, detectorPeaks, outputPeaks;

    for (int start = 0; start < length; start += blockSize)
    {
        // If the latency is not a multiple of the block size, the last block is only partly
        // filled. The clears below keep its remainder silent instead of repeating samples of the
        // block before.
        const int count = std::min (blockSize, length - start);
        mainBlock.clear();
        detectorBlock.clear();

        for (int channel = 0; channel < 2; ++channel)
        {
            mainBlock.copyFrom (channel, 0, m_fileBuffer, channel, start, count);
            detectorBlock.copyFrom (channel, 0, m_sidechainBuffer, channel, start, count);
        }

        // The buffer is reused, so without this clear, samples left unwritten by processBlock()
        // would be measured as the previous block's output.
        outputBlock.clear();
        inputPeaks.push_back (peakOf (mainBlock));
        detectorPeaks.push_back (peakOf (detectorBlock));
        processBlock (getOwnContext(), true, 2, 2, mainBlock, detectorBlock, outputBlock, start, false);
        outputPeaks.push_back (peakOf (outputBlock));
    }

    auto truncatedPeak = [&outputPeaks] (int block)
    {
        QEL_EXPECT (block >= 0 && block < (int) outputPeaks.size());
        // Cutting to two decimals makes exact comparison possible: -6 dB is a gain of 0.5012,
        // which becomes 0.5. An untouched peak has to reach the full 1, since 0.999 would become
        // 0.99 and fail.
        return std::trunc (outputPeaks[(size_t) block] * 100.0f) / 100.0f;
    };

    const float peakGain = 1.0f;
    const float peak0 = truncatedPeak (firstOutputBlock);
    const float peak1 = truncatedPeak (firstOutputBlock + lookaheadBlocks / 2);
    const float peak2 = truncatedPeak (firstOutputBlock + lookaheadBlocks - 1);

    // Values outside the table end the run without a comparison, and this has to stay ahead of the
    // lookup, which uses the trigger as an index.
    if (lookaheadMode < 0 || lookaheadMode > 8 || trigger < -1 || trigger > 1)
        return;

    const auto expected = expectedLookaheadPeaks (lookaheadMode, trigger, negativeLookahead);

    if (expected[0] == 1.0f) QEL_EXPECT (peak0 == peakGain * 1.0f); else QEL_EXPECT (peak0 == peakGain * 0.5f);
    if (expected[1] == 1.0f) QEL_EXPECT (peak1 == peakGain * 1.0f); else QEL_EXPECT (peak1 == peakGain * 0.5f);
    if (expected[2] == 1.0f) QEL_EXPECT (peak2 == peakGain * 1.0f); else QEL_EXPECT (peak2 == peakGain * 0.5f);
}

//==============================================================================
void LoudnessTest::startLookaheadTests (PluginTests* runner)
{
    // The odd counts give a true middle block, such as 3 of 0 to 6 for seven blocks. The loops
    // queue 3 * 9 * 3 * 2 = 162 cases, and each lambda copies its values because the loop
    // variables do not outlive this function.
    for (const int lookaheadBlocks : { 3, 5, 7 })
        for (int lookaheadMode = 0; lookaheadMode <= 8; ++lookaheadMode)
            for (const int trigger : { -1, 0, 1 })
                for (const bool negativeLookahead : { false, true })
                    queueFixtureTest (runner, "Look-ahead (ms)",
                                      testName ("Lookahead (lookaheadBlocks: ", lookaheadBlocks,
                                                ", Lookahead-mode: ", getLookaheadModeName (lookaheadMode),
                                                ", trigger: ", trigger, ", negativeLookahead: ", negativeLookahead, ")"),
                                      17,
                                      [=] (LoudnessTest& fixture)
                                      { fixture.runLookaheadTest (lookaheadBlocks, lookaheadMode, trigger, negativeLookahead); });
}

} // namespace qel
