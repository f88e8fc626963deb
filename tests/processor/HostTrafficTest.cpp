// Parameter traffic between host and store: structural parameters, rounding, deferral of heavy
// automation to the message thread (in the host's order, and never over a later restore), the
// look-ahead parameter ranges.

#include "ProcessorFixtures.h"

using namespace processortest;

namespace
{
    /** Counts what the processor tells its host, per parameter index. */
    struct HostListener : juce::AudioProcessorListener
    {
        // The maps create a zero entry on first access, so a test can read the count of an index
        // that was never reported and get 0.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { ++changes[index]; lastValue[index] = value; }
        // Other processor changes arrive through this callback too; only those that flag a latency
        // change are counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { latencyChanges += details.latencyChanged ? 1 : 0; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gestureBegins[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++gestureEnds[index]; }

        std::map<int, int> changes, gestureBegins, gestureEnds;
        std::map<int, float> lastValue;
        int latencyChanges = 0;
    };
} // namespace

// A host change to parameter 5 is recorded for undo but does not reach the engine. Undo therefore
// leaves the engine's value as it was, and redo is what finally applies the wanted one.
TEST (HostTraffic, StructuralParametersIgnoreAutomationButFollowUndo)
{
    auto processor = makeVst3Processor();
    pumpMessages();
    auto& engine = processor->getLoudness();
    auto& parameter = processor->getFloatParameter (5); // "lookaheadBudgetMs"
    const float before = engine.getFloat (5);
    // Snapping first makes the wanted value one the parameter can hold exactly, so the comparison
    // after redo can be strict.
    const float wanted = parameter.getNormalisableRange().snapToLegalValue (before + 7.0f);

    hostSets (parameter, parameter.getNormalisableRange().convertTo0to1 (wanted));
    EXPECT_EQ (engine.getFloat (5), before);

    // The change was recorded in the state tree; undoing and redoing it applies it.
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (engine.getFloat (5), before);
    ASSERT_TRUE (processor->redo());
    EXPECT_EQ (engine.getFloat (5), wanted);
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while rounding half up would turn
// 2.5 into 3. The value 1.4 is no tie and simply gives 1.
TEST (HostTraffic, IntHostValuesRoundHalfToEven)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();

    // An int parameter whose 2.5 and 3.5 survive normalising exactly.
    int chosen = -1;
    // The search stops at the first id that qualifies. If none does, chosen stays -1 and the
    // assertion below ends the test.
    for (int id = 0; id < qel::PluginParams::numInts && chosen < 0; ++id)
    {
        // Parameters whose host changes are deferred are skipped, because the loop below reads the
        // store straight after setting the parameter.
        if (! processor->hasIntParameter (id) || engine.isLatencyDeferredInt (id) || qel::LoudnessAudioProcessor::isDeferredHostParameter (0, id))
            continue;
        const auto& range = processor->getIntParameter (id).getNormalisableRange();
        // A start of 0 lets plain / span serve as the normalised value, and an end of at least 4
        // leaves room for 3.5 to round up to 4.
        if (range.start != 0.0f || range.end < 4.0f)
            continue;
        // Dividing by the span and multiplying back can lose the last bit of a float. If 3.5 came
        // back slightly smaller it would no longer be a tie and would round to 3, so only ranges
        // that return both values exactly are accepted.
        auto plainOf = [&] (float v) { return range.start + (range.end - range.start) * (v / (range.end - range.start)); };
        if (plainOf (2.5f) == 2.5f && plainOf (3.5f) == 3.5f)
            chosen = id;
    }
    ASSERT_GE (chosen, 0);

    auto& parameter = processor->getIntParameter (chosen);
    const float span = parameter.getNormalisableRange().end;
    for (const auto [plain, expected] : { std::pair { 2.5f, 2 }, std::pair { 3.5f, 4 }, std::pair { 1.4f, 1 } })
    {
        hostSets (parameter, plain / span);
        EXPECT_EQ (engine.getInt (chosen), expected) << plain;
        EXPECT_EQ (parameter.get(), expected) << "the host parameter follows the store";
    }
}

// The same kind of host call is made from another thread for a heavy and a light parameter: the
// heavy one reaches the store only when the message thread's tasks run, the light one before the
// thread is joined.
TEST (HostTraffic, HeavyAutomationOffTheMessageThreadWaitsForIt)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    auto& parameter = processor->getIntParameter (10); // "loudnessTypeV2": discards the measurements
    const int before = engine.getInt (10);
    // Picks a value that differs from the current one: 2 if it is 1, otherwise 1. Without a
    // difference the test could not tell a waiting change from an applied one.
    const int wanted = before == 1 ? 2 : 1;

    std::thread ([&] { hostSets (parameter, parameter.convertTo0to1 ((float) wanted)); }).join();
    EXPECT_EQ (engine.getInt (10), before);

    processor->runMessageThreadTasks();
    EXPECT_EQ (engine.getInt (10), wanted);

    // Light automation applies at once on any thread.
    auto& threshold = processor->getFloatParameter (85);
    std::thread ([&] { hostSets (threshold, 0.25f); }).join();
    // Compares with the parameter's own value rather than 0.25, which is a normalised position and
    // not a value in the parameter's units.
    EXPECT_EQ (engine.getFloat (85), threshold.get());
}

// Two heavy changes and a program wait for the message thread when a restore arrives behind them.
// The restore has to discard all three, otherwise the tasks run afterwards would apply them over
// the restored state.
TEST (HostTraffic, ARestoreWinsOverHostChangesThatWaitForTheMessageThread)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    auto& loudnessType = processor->getIntParameter (10); // "loudnessTypeV2", applied by the timer
    auto& gainCorrection = processor->getBoolParameter (60); // "enableGainCorrection", the same
    const int typeBefore = engine.getInt (10);
    const bool correctionBefore = engine.getBool (60);
    const int typeWanted = typeBefore == 1 ? 2 : 1;
    const float targetBefore = engine.getFloat (31); // "targetMinLUFS", which the program changes
    int spotify = -1;
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        if (processor->getProgramName (i) == "Mastering - Spotify Reference (Stereo)")
            spotify = i;
    ASSERT_GE (spotify, 0);
    // The program sets this target to -15. If it already had that value, the check that the
    // program was dropped would prove nothing.
    ASSERT_NE (targetBefore, -15.0f);

    juce::MemoryBlock state;
    // Saved before any change, so the state holds the old values that are expected at the end.
    processor->getStateInformation (state);

    // The host's changes, then its restore, all on a host thread: the restore wins.
    std::thread ([&]
    {
        hostSets (loudnessType, loudnessType.convertTo0to1 ((float) typeWanted));
        hostSets (gainCorrection, correctionBefore ? 0.0f : 1.0f);
        processor->setCurrentProgram (spotify);
        // The restore must come last on this thread, since the test is about changes that were
        // already waiting when it arrives.
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }).join();
    processor->runMessageThreadTasks();

    EXPECT_EQ (engine.getInt (10), typeBefore);
    EXPECT_EQ (loudnessType.get(), typeBefore);
    EXPECT_EQ (engine.getBool (60), correctionBefore);
    EXPECT_EQ (engine.getFloat (31), targetBefore) << "the program waiting for the message thread was dropped";
    EXPECT_NE (processor->getCurrentProgram(), spotify);

    // A change made after the restore is kept.
    std::thread ([&] { hostSets (loudnessType, loudnessType.convertTo0to1 ((float) typeWanted)); }).join();
    processor->runMessageThreadTasks();
    EXPECT_EQ (engine.getInt (10), typeWanted);
}

// Passing true makes runMessageThreadTasks() act as a timer tick, which leaves a fresh change
// alone and applies it one tick later. Without the argument, as in the tests above, a waiting
// change is applied in a single call.
TEST (HostTraffic, TheTimerAppliesAHostChangeOnceItHasWaitedATick)
{
    // A host that restores a state right after a change gets the state: the timer never applies
    // the change in between.
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    auto& parameter = processor->getIntParameter (10);
    const int before = engine.getInt (10);
    const int wanted = before == 1 ? 2 : 1;

    // This tick comes before the change and so does not count towards its wait: the next one
    // leaves the change alone, and the one after applies it.
    processor->runMessageThreadTasks (true);
    std::thread ([&] { hostSets (parameter, parameter.convertTo0to1 ((float) wanted)); }).join();
    processor->runMessageThreadTasks (true);
    EXPECT_EQ (engine.getInt (10), before);
    processor->runMessageThreadTasks (true);
    EXPECT_EQ (engine.getInt (10), wanted);
}

// Parameter 31 normally applies at once, but behind a waiting program it has to queue. If it went
// ahead, the program's -15 would later overwrite the host's -20.
TEST (HostTraffic, HostChangesKeepTheirOrderBehindAProgramThatWaits)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    auto& target = processor->getFloatParameter (31); // "targetMinLUFS": light, applies at once alone
    int spotify = -1;
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        if (processor->getProgramName (i) == "Mastering - Spotify Reference (Stereo)")
            spotify = i;
    ASSERT_GE (spotify, 0);

    // The program (-15 LUFS), then the target: the target comes after the program, also when
    // the host sets it on the message thread while the program still waits.
    const float wanted = target.getNormalisableRange().snapToLegalValue (-20.0f);
    for (const bool targetOnMessageThread : { false, true })
    {
        SCOPED_TRACE (targetOnMessageThread ? "target set on the message thread" : "target set on the host thread");
        std::thread ([&]
        {
            processor->setCurrentProgram (spotify);
            if (! targetOnMessageThread)
                hostSets (target, target.getNormalisableRange().convertTo0to1 (wanted));
        }).join();
        // The program is still waiting here, so even a change made on the message thread has to
        // line up behind it.
        if (targetOnMessageThread)
            hostSets (target, target.getNormalisableRange().convertTo0to1 (wanted));

        processor->runMessageThreadTasks();
        EXPECT_EQ (processor->getCurrentProgram(), spotify);
        EXPECT_FLOAT_EQ (engine.getFloat (31), wanted);
        EXPECT_FLOAT_EQ (target.get(), wanted);
        // Selects another program between the rounds, so the second round has to load the tested
        // program again.
        processor->setCurrentProgram (0);
    }
}

// The budget sets the upper end of range 38, both ends of range 39 and, up to a cap of 40 ms, the
// upper end of range 9. A budget of 100 ms therefore gives 100, -100 to 100, and 40.
TEST (HostTraffic, LookaheadRangesFollowTheBudget)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    processor->prepareToPlay (48000.0, 512);
    pumpMessages();

    // The unit has to be milliseconds before the budget values are set, because the checks below
    // convert them at 48 samples per millisecond.
    engine.setInt (1, 1); // budget in milliseconds

    struct Case { float budgetMs; float lookahead; float limiter; };
    // With a budget of 0 the ranges end one step above 0 instead of at 0, since a
    // NormalisableRange needs an end greater than its start.
    const float step = processor->getFloatParameter (38).range.interval;
    for (const auto& c : { Case { 10.0f, 10.0f, 10.0f }, Case { 20.0f, 20.0f, 20.0f }, Case { 100.0f, 100.0f, 40.0f }, Case { 0.0f, step, step } })
    {
        engine.setFloat (5, c.budgetMs);
        // At 48 kHz a budget of 10 ms is 480 samples; a fraction of a sample would be rounded up.
        ASSERT_EQ (engine.getLookaheadBudget(), (int) std::ceil (c.budgetMs * 48.0f));

        const auto& r38 = processor->getFloatParameter (38).range;
        const auto& r39 = processor->getFloatParameter (39).range;
        const auto& r9 = processor->getFloatParameter (9).range;
        EXPECT_FLOAT_EQ (r38.start, 0.0f);
        EXPECT_FLOAT_EQ (r38.end, c.lookahead) << c.budgetMs;
        EXPECT_FLOAT_EQ (r39.start, -c.lookahead);
        EXPECT_FLOAT_EQ (r39.end, c.lookahead);
        EXPECT_FLOAT_EQ (r9.start, 0.0f);
        EXPECT_FLOAT_EQ (r9.end, c.limiter);

        // The store clamps into the same range.
        EXPECT_LE (engine.getFloat (38), c.lookahead);
        EXPECT_LE (engine.getFloat (9), c.limiter);
    }
}

// The value stays the same but its normalised position, which is what a host sees, depends on the
// range. A value of 5 moves from 0.25 to 0.5 when the end drops from 20 to 10, so the host must be
// told.
TEST (HostTraffic, UnmovedValueInANewRangeReachesTheHostLater)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    processor->prepareToPlay (48000.0, 512);
    engine.setInt (1, 1);
    engine.setFloat (5, 20.0f);
    // Delivers the notices caused by the setup before the listener is added, so that only the
    // later range change is counted.
    pumpMessages();

    HostListener host;
    processor->addListener (&host);
    const int limiterIndex = processor->getFloatParameter (9).getParameterIndex();
    const float limiterValue = engine.getFloat (9);
    // A value above 10 would be clamped by the smaller range, and the test needs one that does not
    // move.
    ASSERT_LT (limiterValue, 10.0f);

    engine.setFloat (5, 10.0f); // "limiterLookaheadMs" keeps its value, its position moves
    EXPECT_EQ (engine.getFloat (9), limiterValue);
    EXPECT_EQ (host.changes[limiterIndex], 0);

    pumpMessages();
    EXPECT_EQ (host.changes[limiterIndex], 1);
    EXPECT_FLOAT_EQ (host.lastValue[limiterIndex], limiterValue / 10.0f);
    EXPECT_EQ (engine.getFloat (9), limiterValue) << "the notification does not come back into the store";
    // The listener is destroyed before the processor, so it is removed while both still exist.
    processor->removeListener (&host);
}

// On the message thread a new budget changes the ranges at once, as the earlier test shows. From
// another thread the range keeps its old end of 20 until the message thread's tasks run, and only
// then becomes 10.
TEST (HostTraffic, RangesChangedFromAnotherThreadWaitForTheMessageThread)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    processor->prepareToPlay (48000.0, 512);
    engine.setInt (1, 1);
    engine.setFloat (5, 20.0f);

    std::thread ([&] { processor->streamConfigurationChanged (2, 2, 48000.0, false); engine.setFloat (5, 10.0f); }).join();
    EXPECT_FLOAT_EQ (processor->getFloatParameter (38).range.end, 20.0f);
    processor->runMessageThreadTasks();
    EXPECT_FLOAT_EQ (processor->getFloatParameter (38).range.end, 10.0f);
}

TEST (HostTraffic, PushParametersToHost)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    auto& threshold = processor->getFloatParameter (85);

    // Diverge the host parameter from the store without touching the store.
    {
        // While the markers live, the parameter change is not written to the store. The enclosing
        // braces end their scope, so the pushes below run without them.
        const qel::PluginAudioParameterState::ScopedWriterMarkers markers (processor.get(), processor.get());
        threshold.setValueNotifyingHost (0.9f);
    }
    // Without a difference here, neither push could be seen to do or skip anything.
    ASSERT_NE (threshold.get(), engine.getFloat (85));

    // A previous tree that agrees with the store pushes nothing; one that differs pushes.
    juce::ValueTree previous ("QELTervane");
    // The previous tree is compared with the store, not with the host parameter. It holds the
    // store's own value, so nothing is pushed although the parameter is off.
    previous.setProperty ("thresholdLUFS", (double) engine.getFloat (85), nullptr);
    processor->pushParametersToHost (previous);
    EXPECT_NE (threshold.get(), engine.getFloat (85));

    // With no previous tree to compare against, the store's value is pushed and replaces the
    // diverged one, snapped to the parameter's range.
    processor->pushParametersToHost();
    EXPECT_EQ (threshold.get(), threshold.getNormalisableRange().snapToLegalValue (engine.getFloat (85)));
}
