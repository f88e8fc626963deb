// A state restored on a host thread other than the message thread keeps the look-ahead values
// that the restored look-ahead budget allows.

#include "ProcessorFixtures.h"

using namespace processortest;

namespace
{
    constexpr int budgetUnitsInt = 1, budgetMsFloat = 5, lookaheadMsFloat = 38, lookaheadMsV2Float = 39;

    /** A processor prepared the way a host prepares it, with the look-ahead budget in ms. */
    std::unique_ptr<qel::LoudnessAudioProcessor> makePreparedProcessor (float budgetMs)
    {
        auto processor = makeVst3Processor();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        processor->getLoudness().setInt (budgetUnitsInt, 1);
        processor->getLoudness().setFloat (budgetMsFloat, budgetMs);
        pumpMessages();
        return processor;
    }
} // namespace

TEST (StateRestoreThread, LookaheadWithinTheRestoredBudgetSurvivesARestoreOffTheMessageThread)
{
    auto saved = makePreparedProcessor (200.0f);
    auto& savedEngine = saved->getLoudness();
    savedEngine.setFloat (lookaheadMsFloat, 150.0f);
    savedEngine.setFloat (lookaheadMsV2Float, -150.0f);
    ASSERT_EQ (savedEngine.getFloat (lookaheadMsFloat), 150.0f);
    ASSERT_EQ (savedEngine.getFloat (lookaheadMsV2Float), -150.0f);

    juce::MemoryBlock state;
    saved->getStateInformation (state);

    // The budget of the processor restored into is narrower than the saved look-ahead values.
    auto restored = makePreparedProcessor (20.0f);
    auto& restoredEngine = restored->getLoudness();
    std::thread ([&] { restored->setStateInformation (state.getData(), (int) state.getSize()); }).join();

    auto& lookahead = restored->getFloatParameter (lookaheadMsFloat);
    auto& lookaheadV2 = restored->getFloatParameter (lookaheadMsV2Float);

    for (const bool afterMessageThreadTasks : { false, true })
    {
        SCOPED_TRACE (afterMessageThreadTasks ? "after the message thread's tasks" : "right after the restore");
        EXPECT_EQ (restoredEngine.getFloat (budgetMsFloat), 200.0f);
        EXPECT_EQ (restoredEngine.getFloat (lookaheadMsFloat), 150.0f);
        EXPECT_EQ (restoredEngine.getFloat (lookaheadMsV2Float), -150.0f);
        EXPECT_FLOAT_EQ (lookahead.range.end, 200.0f);
        EXPECT_FLOAT_EQ (lookaheadV2.range.start, -200.0f);
        EXPECT_FLOAT_EQ (lookahead.get(), 150.0f);
        EXPECT_FLOAT_EQ (lookaheadV2.get(), -150.0f);

        pumpMessages();
    }
}
