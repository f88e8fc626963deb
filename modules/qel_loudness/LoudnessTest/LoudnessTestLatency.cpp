namespace qel
{

void LoudnessTest::startLatencyTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Latency", "Latency", 29, [] (LoudnessTest& fixture) { fixture.runLatencyTest(); });
}

void LoudnessTest::runLatencyTest()
{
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
                        const int expectedLatency = budgets == 0 ? engineBlock : roundUp (budgets + engineBlock, engineBlock);
                        QEL_EXPECT (latencySamples == expectedLatency);

                        const int length = roundUp ((engineBlock + hostBlock + a) * 2, std::max (engineBlock, hostBlock));
                        m_fileBuffer.setSize (1, length);
                        m_fileBuffer.clear();
                        m_fileBuffer.setSample (0, 0, 0.5f);

                        juce::AudioBuffer<float> block (1, hostBlock);
                        int detectedSample = -1;

                        for (int start = 0; start + hostBlock <= length && detectedSample < 0; start += hostBlock)
                        {
                            block.copyFrom (0, 0, m_fileBuffer, 0, start, hostBlock);
                            processBlock (getOwnContext(), true, 1, 1, block, block, block, start, false);

                            for (int i = 0; i < hostBlock; ++i)
                            {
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
