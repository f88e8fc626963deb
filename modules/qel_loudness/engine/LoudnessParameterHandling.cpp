/*
 * Turns each parameter change into the engine work it calls for: reconfiguring, discarding
 * measurements, updating range tables or copying an older parameter's value into its newer
 * counterpart. The float, int and bool handlers share one path: silent changes stop at once, id
 * lists set the parameter context and raise the settings generation, the memory hook runs, and a
 * switch deals with single ids. The compensation state is changed under its own mutex, which is
 * released before a learned value is written to the store. A full reset runs under a processing
 * lock and is framed by two broadcasts.
 */
namespace qel
{

void Loudness::resetParams (bool resetMain, bool resetStructural, bool silent)
{
    resetParams (resetMain, resetStructural, silent, nullptr);
}

void Loudness::resetParams (bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion)
{
    // Lives until the method returns, so both broadcasts and everything between them happen under
    // the lock.
    LoudnessProcessingLock processingLock (*this);

    broadcast ([=] (LoudnessListener& l) { l.paramsAboutToReset (resetMain, resetStructural, silent); });

    // Comes before the defaults are written, because an optimisation run reads the source range
    // parameters on its own thread.
    updateOptimization();
    resetParameterDefaults (*this, resetMain, resetStructural, silent, exclusion);

    if (resetMain)
    {
        clearParameterContextAfterStartup();
        // The null test comes first because the shorter overload passes nullptr, which excludes
        // nothing.
        if (exclusion == nullptr || ! exclusion (2, 5))
            clearManualRange();
    }

    broadcast ([=] (LoudnessListener& l) { l.paramsReset (resetMain, resetStructural, silent); });
}

// Updates both forms of the current type's range together: the bounds, and the centre with the
// width. A range of −30 to −14 is also stored as centre −22 and width 16. Only the tables are
// written, not the matching parameters.
void Loudness::setDistributionRange (float min, float max)
{
    const int t = getInt (paramIds::ints::loudnessTypeV2);
    distributionRanges.setLow (min, t, -1);
    distributionRanges.setHigh (max, t, -1);
    distributionLoudnessRanges.setLow ((min + max) * 0.5f, t, -1);
    distributionLoudnessRanges.setHigh (max - min, t, -1);
}

// The inverse of setDistributionRange: a loudness of −22 with a range of 16 gives the bounds −30
// and −14.
void Loudness::setDistributionLoudnessRange (float loudness, float range)
{
    const int t = getInt (paramIds::ints::loudnessTypeV2);
    distributionLoudnessRanges.setLow (loudness, t, -1);
    distributionLoudnessRanges.setHigh (range, t, -1);
    distributionRanges.setLow (loudness - range * 0.5f, t, -1);
    distributionRanges.setHigh (loudness + range * 0.5f, t, -1);
}

// Switches the snapshots off, sets up the history again and makes learning start afresh. The three
// mutexes are taken one after another and never nested, so no lock order arises here.
void Loudness::discardMeasurements()
{
    {
        std::lock_guard l (snapshotsMutex);
        for (int series = 0; series < loudness_memory::seriesCount; ++series)
            snapshots.setSnapshotEnabled (series, false);
    }
    {
        std::lock_guard l (historyMutex);
        // Past the analysing state the full configure is left out, and only the companion history
        // is set up again.
        if (getOptimizationState() <= analysing)
            history.configure (true, true);
        else
            history.configureCompanion (false);
        streamContext.state.learningStarted = false;   // guarded by the history mutex
    }

    std::lock_guard l (streamContext.mutex);
    ++streamContext.state.learningStamp;
}

//==============================================================================
void Loudness::floatParameterChanged (int id, float, float newValue, bool silent)
{
    using engine_detail::inIds;

    // A silent change has no effect at all here: an older parameter set silently is not copied to
    // its newer one either.
    if (silent)
        return;

    // On the changing thread: the theme keeps its colours atomically and re-applies them to its
    // look-and-feels on the message thread.
    if (id >= paramIds::floats::sourceR && id <= paramIds::floats::outputB)
        theme->setColoursFromParameters (*this);

    // The first argument gives the kind of parameter, 1 for float, 2 for int and 3 for bool,
    // because the same id number occurs in more than one kind.
    if (inIds (id, { { 29, 37 }, { 85, 88 }, { 98, 99 }, { 107, 110 }, { 123, 134 }, { 152, 152 }, { 154, 160 }, { 163, 190 } }))
        setParameterContext (1, id);

    // The lists are independent of each other: id 156 sets the context above and raises the
    // generation here.
    if (inIds (id, { { 97, 97 }, { 104, 106 }, { 155, 161 }, { 197, 197 } }))
        ++settingsGeneration;

    // An id in this list ends here, without reaching the memory hook or the switch.
    if (inIds (id, { { 0, 7 }, { 135, 138 } }))
    {
        reconfigure (false);
        return;
    }

    floatChangedForMemory (id);

    switch (id)
    {
        // These four form two pairs. The changed half comes in as newValue and the other is read
        // from the store, so that both range tables can be rebuilt from a complete pair.
        case paramIds::floats::distributionMin: setDistributionRange (newValue, getFloat (paramIds::floats::distributionMax)); break;
        case paramIds::floats::distributionMax: setDistributionRange (getFloat (paramIds::floats::distributionMin), newValue); break;
        case paramIds::floats::distributionLoudness: setDistributionLoudnessRange (newValue, getFloat (paramIds::floats::distributionRange)); break;
        case paramIds::floats::distributionRange: setDistributionLoudnessRange (getFloat (paramIds::floats::distributionLoudness), newValue); break;
        // From here on, values are copied one way, from older parameters to newer ones. Both
        // earlier true gain parameters write straight to the third rather than passing through
        // each other.
        case paramIds::floats::lookaheadMs: setFloat (paramIds::floats::lookaheadMsV2, newValue); break;
        case paramIds::floats::inputGain: setFloat (paramIds::floats::inputGainV2, newValue); break;
        case paramIds::floats::outputGain: setFloat (paramIds::floats::outputGainV2, newValue); break;
        case paramIds::floats::trueGain:
        case paramIds::floats::trueGainV2: setFloat (paramIds::floats::trueGainV3, newValue); break;
        case paramIds::floats::targetLoudness: setFloat (paramIds::floats::targetLoudnessV2, newValue); break;
        // The newer parameters hold percentages, so a ratio of 0.25 becomes 25.
        case paramIds::floats::attackLookaheadRatio: setFloat (paramIds::floats::attackLookaheadPercent, newValue * 100.0f); break;
        case paramIds::floats::releaseLookaheadRatio: setFloat (paramIds::floats::releaseLookaheadPercent, newValue * 100.0f); break;
        case paramIds::floats::attackHoldLookaheadRatio: setFloat (paramIds::floats::attackHoldLookaheadPercent, newValue * 100.0f); break;
        case paramIds::floats::releaseHoldLookaheadRatio: setFloat (paramIds::floats::releaseHoldLookaheadPercent, newValue * 100.0f); break;
        default: break;
    }
}

void Loudness::intParameterChanged (int id, int, int newValue, bool silent)
{
    using engine_detail::inIds;

    if (silent)
        return;

    if (inIds (id, { { 50, 52 }, { 54, 63 } }))
        setParameterContext (2, id);

    if (inIds (id, { { 14, 15 }, { 24, 24 }, { 37, 40 }, { 50, 52 }, { 68, 68 }, { 70, 71 } }))
        ++settingsGeneration;

    intChangedForMemory (id);

    switch (id)
    {
        case paramIds::ints::blockSizeUnits:
        case paramIds::ints::lookaheadBudgetUnits:
        case paramIds::ints::attackBudgetUnits: reconfigure (false); break;
        // A change of timing mode needs both steps, whereas the budget units above keep the
        // measurements.
        case paramIds::ints::timingModeV3: reconfigure (false); discardMeasurements(); break;
        case paramIds::ints::loudnessTypeV2: discardMeasurements(); break;
        case paramIds::ints::phaseMode: reconfigure (true); break;
        case paramIds::ints::loudnessType: setInt (paramIds::ints::loudnessTypeV2, newValue); break;
        case paramIds::ints::meterType: setInt (paramIds::ints::meterTypeV2, newValue); break;
        case paramIds::ints::lookaheadMode: setInt (paramIds::ints::lookaheadModeV2, newValue); break;
        case paramIds::ints::fftScaleType: setInt (paramIds::ints::fftScaleTypeV2, newValue); break;
        // Values from 1 upwards move up by one: 0 stays 0, 1 becomes 2 and 2 becomes 3. The newer
        // value 1 is therefore never produced from the older parameter.
        case paramIds::ints::IIRContourType: setInt (paramIds::ints::IIRContourTypeV2, newValue < 1 ? newValue : newValue + 1); break;
        case paramIds::ints::calibrationSignalType: setInt (paramIds::ints::calibrationSignalTypeV2, newValue); break;
        case paramIds::ints::trueGainMode: setInt (paramIds::ints::trueGainModeV2, newValue); break;
        case paramIds::ints::sidechainMode: setInt (paramIds::ints::sidechainModeV2, newValue); break;
        // 1 stays 1, 2 becomes 3 and anything else becomes 0, so the newer value 2 has no older
        // equivalent.
        case paramIds::ints::historyLengthUnits: setInt (paramIds::ints::historyLengthUnitsV2, newValue == 1 ? 1 : (newValue == 2 ? 3 : 0)); break;
        case paramIds::ints::lowLevelType:
        // Both older versions use the same mapping: 1 becomes 2, 2 becomes 3 and the rest become
        // 0.
        case paramIds::ints::lowLevelTypeV2: setInt (paramIds::ints::lowLevelTypeV3, newValue == 1 ? 2 : (newValue == 2 ? 3 : 0)); break;
        // Shifts 0 to 3 up to 1 to 4, so 2 becomes 3; a value outside that range, such as 7, falls
        // back to 1.
        case paramIds::ints::timingModeV2: setInt (paramIds::ints::timingModeV3, (newValue >= 0 && newValue <= 3) ? newValue + 1 : 1); break;
        case paramIds::ints::timingMode:
            // The first version held two choices in one number, which are split here into a mode
            // and a low latency switch.
            setInt (paramIds::ints::timingModeV3, migrateTimingModeV1 (newValue));
            setBool (paramIds::bools::timingLowLatency, isLowLatencyTimingModeV1 (newValue));
            break;
        case paramIds::ints::compensationMode:
        {
            std::lock_guard l (compensationMutex);
            // Compared before the mode is overwritten. Setting the same mode again only refreshes
            // the learning flag and keeps the learned delta, while a different mode during
            // learning restarts it from zero.
            const bool sameMode = compensation.mode == newValue;
            compensation.mode = getInt (paramIds::ints::compensationMode);
            if (sameMode)
            {
                compensation.learning = getCompensationLearn();
            }
            else if (getCompensationLearn())
            {
                restartCompensationLearning();
            }
            else
            {
                compensation.learning = false;
            }
            break;
        }
        default: break;
    }
}

// The caller must hold compensationMutex, as both callers here do. The learned, published and live
// deltas are all zeroed; were the live one left, switching learning off straight afterwards would
// pick up the old value. The counters also move when learning was already on, which the flag alone
// could not show.
void Loudness::restartCompensationLearning()
{
    compensation.learning = true;
    compensation.learnedDelta = 0.0f;
    compensation.publishedLearnedDelta = 0.0f;
    ++compensation.restartCount;
    learnedDeltaLive = 0.0f;
    ++learnRestarts;
}

void Loudness::boolParameterChanged (int id, bool, bool newValue, bool silent)
{
    using engine_detail::inIds;

    if (silent)
        return;

    if (id != 7 && inIds (id, { { 68, 81 } }))
        setParameterContext (3, id);

    if (inIds (id, { { 36, 36 }, { 68, 70 }, { 86, 86 } }))
        ++settingsGeneration;

    boolChangedForMemory (id, newValue);

    switch (id)
    {
        case paramIds::bools::delayCompensation:
        case paramIds::bools::enableGainCorrection: reconfigure (true); break;
        case paramIds::bools::timingLowLatency: reconfigure (false); break;
        case paramIds::bools::channelLink: discardMeasurements(); break;
        case paramIds::bools::preferDark:
            // The colours change before the visuals are notified, so that a redraw finds the new
            // ones.
            theme->updateColours (newValue);
            notifyVisualsChanged();
            break;
        // On selects true gain mode 0 and off selects mode 2.
        case paramIds::bools::applyGain: setInt (paramIds::ints::trueGainModeV2, newValue ? 0 : 2); break;
        case idCompensationLearn:
        {
            // The learning meter follows the switch.
            requestWork (meterWork);

            // NaN means that there is nothing to write back, since zero is a valid delta.
            float writeBack = std::numeric_limits<float>::quiet_NaN();
            {
                std::lock_guard l (compensationMutex);
                if (newValue)
                {
                    // Recorded on switching on, so that a later compensation mode change is
                    // compared with the mode in which learning began.
                    compensation.mode = getInt (paramIds::ints::compensationMode);
                    restartCompensationLearning();
                }
                else if (compensation.learning)
                {
                    // Taken only if learning was on; otherwise the live value belongs to no
                    // current learning.
                    compensation.learnedDelta = learnedDeltaLive.load();
                    const float d = compensation.learnedDelta;
                    const float p = getFloat (paramIds::floats::compensationGainDeltaDb);
                    // Differences below 0.01 dB are not written: with the parameter at 1.5, a
                    // learned 1.504 leaves it alone and 1.53 replaces it.
                    if (p != d && std::abs (p - d) >= 0.01f)
                        writeBack = d;
                }
            }

            // The store's listeners run without the compensation mutex held.
            if (! newValue)
            {
                if (! std::isnan (writeBack))
                    setFloat (paramIds::floats::compensationGainDeltaDb, writeBack);

                // The mutex was free during the write, so the mode and learning switch are read
                // afresh. If learning is still off, the published delta comes from the parameter
                // after any write-back: in the 1.504 case above it is 1.5.
                std::lock_guard l (compensationMutex);
                compensation.publishedLearnedDelta = getCompensationLearn() ? compensation.learnedDelta : getFloat (paramIds::floats::compensationGainDeltaDb);
                compensation.mode = getInt (paramIds::ints::compensationMode);
                compensation.learning = getCompensationLearn();
            }
            break;
        }
        default: break;
    }
}

} // namespace qel
