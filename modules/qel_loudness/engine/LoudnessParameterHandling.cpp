namespace qel
{

void Loudness::resetParams (bool resetMain, bool resetStructural, bool silent)
{
    resetParams (resetMain, resetStructural, silent, nullptr);
}

void Loudness::resetParams (bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion)
{
    LoudnessProcessingLock processingLock (*this);

    broadcast ([=] (LoudnessListener& l) { l.paramsAboutToReset (resetMain, resetStructural, silent); });

    updateOptimization();
    resetParameterDefaults (*this, resetMain, resetStructural, silent, exclusion);

    if (resetMain)
    {
        clearParameterContextAfterStartup();
        if (exclusion == nullptr || ! exclusion (2, 5))
            clearManualRange();
    }

    broadcast ([=] (LoudnessListener& l) { l.paramsReset (resetMain, resetStructural, silent); });
}

void Loudness::setDistributionRange (float min, float max)
{
    const int t = getInt (10);
    distributionRanges.setLow (min, t, -1);
    distributionRanges.setHigh (max, t, -1);
    distributionLoudnessRanges.setLow ((min + max) * 0.5f, t, -1);
    distributionLoudnessRanges.setHigh (max - min, t, -1);
}

void Loudness::setDistributionLoudnessRange (float loudness, float range)
{
    const int t = getInt (10);
    distributionLoudnessRanges.setLow (loudness, t, -1);
    distributionLoudnessRanges.setHigh (range, t, -1);
    distributionRanges.setLow (loudness - range * 0.5f, t, -1);
    distributionRanges.setHigh (loudness + range * 0.5f, t, -1);
}

void Loudness::discardMeasurements()
{
    {
        std::lock_guard l (snapshotsMutex);
        for (int series = 0; series < loudness_memory::seriesCount; ++series)
            snapshots.setSnapshotEnabled (series, false);
    }
    {
        std::lock_guard l (historyMutex);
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

    if (silent)
        return;

    // On the changing thread: the theme keeps its colours atomically and re-applies them to its
    // look-and-feels on the message thread.
    if (id >= paramIds::floats::sourceR && id <= paramIds::floats::outputB)
        theme->setColoursFromParameters (*this);

    if (inIds (id, { { 29, 37 }, { 85, 88 }, { 98, 99 }, { 107, 110 }, { 123, 134 }, { 152, 152 }, { 154, 160 }, { 163, 190 } }))
        setParameterContext (1, id);

    if (inIds (id, { { 97, 97 }, { 104, 106 }, { 155, 161 }, { 197, 197 } }))
        ++settingsGeneration;

    if (inIds (id, { { 0, 7 }, { 135, 138 } }))
    {
        reconfigure (false);
        return;
    }

    floatChangedForMemory (id);

    switch (id)
    {
        case 107: setDistributionRange (newValue, getFloat (108)); break;
        case 108: setDistributionRange (getFloat (107), newValue); break;
        case 109: setDistributionLoudnessRange (newValue, getFloat (110)); break;
        case 110: setDistributionLoudnessRange (getFloat (109), newValue); break;
        case 38: setFloat (39, newValue); break;
        case 72: setFloat (73, newValue); break;
        case 74: setFloat (75, newValue); break;
        case 77:
        case 78: setFloat (79, newValue); break;
        case 148: setFloat (149, newValue); break;
        case 21: setFloat (22, newValue * 100.0f); break;
        case 27: setFloat (28, newValue * 100.0f); break;
        case 44: setFloat (45, newValue * 100.0f); break;
        case 48: setFloat (49, newValue * 100.0f); break;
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
        case 0:
        case 1:
        case 28: reconfigure (false); break;
        case 67: reconfigure (false); discardMeasurements(); break;
        case 10: discardMeasurements(); break;
        case 41: reconfigure (true); break;
        case 9: setInt (10, newValue); break;
        case 14: setInt (15, newValue); break;
        case 7: setInt (8, newValue); break;
        case 69: setInt (33, newValue); break;
        case 38: setInt (39, newValue < 1 ? newValue : newValue + 1); break;
        case 42: setInt (43, newValue); break;
        case 44: setInt (45, newValue); break;
        case 48: setInt (49, newValue); break;
        case 2: setInt (3, newValue == 1 ? 1 : (newValue == 2 ? 3 : 0)); break;
        case 18:
        case 19: setInt (20, newValue == 1 ? 2 : (newValue == 2 ? 3 : 0)); break;
        case 66: setInt (67, (newValue >= 0 && newValue <= 3) ? newValue + 1 : 1); break;
        case 65:
            setInt (67, migrateTimingModeV1 (newValue));
            setBool (40, isLowLatencyTimingModeV1 (newValue));
            break;
        case 70:
        {
            std::lock_guard l (compensationMutex);
            const bool sameMode = compensation.mode == newValue;
            compensation.mode = getInt (70);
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
        case 2:
        case 60: reconfigure (true); break;
        case 40: reconfigure (false); break;
        case 41: discardMeasurements(); break;
        case paramIds::bools::preferDark:
            theme->updateColours (newValue);
            notifyVisualsChanged();
            break;
        case 62: setInt (45, newValue ? 0 : 2); break;
        case idCompensationLearn:
        {
            // The learning meter follows the switch.
            requestWork (meterWork);

            float writeBack = std::numeric_limits<float>::quiet_NaN();
            {
                std::lock_guard l (compensationMutex);
                if (newValue)
                {
                    compensation.mode = getInt (70);
                    restartCompensationLearning();
                }
                else if (compensation.learning)
                {
                    compensation.learnedDelta = learnedDeltaLive.load();
                    const float d = compensation.learnedDelta;
                    const float p = getFloat (197);
                    if (p != d && std::abs (p - d) >= 0.01f)
                        writeBack = d;
                }
            }

            // The store's listeners run without the compensation mutex held.
            if (! newValue)
            {
                if (! std::isnan (writeBack))
                    setFloat (197, writeBack);

                std::lock_guard l (compensationMutex);
                compensation.publishedLearnedDelta = getCompensationLearn() ? compensation.learnedDelta : getFloat (197);
                compensation.mode = getInt (70);
                compensation.learning = getCompensationLearn();
            }
            break;
        }
        default: break;
    }
}

} // namespace qel
