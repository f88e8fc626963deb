namespace qel
{

namespace engine_detail
{
    template <typename T>
    void passThrough (int inputChannels, int outputChannels, const juce::AudioBuffer<T>& input,
                      juce::AudioBuffer<T>& output, int n)
    {
        const int common = juce::jmin (inputChannels, outputChannels, output.getNumChannels());
        const int copyCount = juce::jmin (n, output.getNumSamples());

        for (int ch = 0; ch < common; ++ch)
        {
            T* out = output.getWritePointer (ch);
            if (ch < input.getNumChannels() && input.getNumSamples() >= copyCount)
            {
                const T* in = input.getReadPointer (ch);
                if (in != out)
                    std::copy (in, in + copyCount, out);
            }
            else
                std::fill (out, out + copyCount, T (0));
        }
    }

    /** Zeroes the output channels from first on (up to outputChannels), unless the buffer is
        known to be silent already. */
    template <typename T>
    void clearExtraChannels (juce::AudioBuffer<T>& output, int first, int outputChannels)
    {
        if (output.hasBeenCleared())
            return;
        const int last = juce::jmin (outputChannels, output.getNumChannels());
        for (int ch = juce::jmax (0, first); ch < last; ++ch)
            juce::FloatVectorOperations::clear (output.getWritePointer (ch), output.getNumSamples());
    }

    inline float decibelsToFactor (float dB) noexcept
    {
        return std::isinf (dB) && dB < 0.0f ? 0.0f : std::pow (10.0f, dB * 0.05f);
    }

    inline double decibelsToFactorD (float dB) noexcept
    {
        return std::isinf (dB) && dB < 0.0f ? 0.0 : std::pow (10.0, (double) dB * 0.05);
    }

    template <typename T>
    float peakDb (const T* x, int n) noexcept
    {
        T m = 0;
        for (int i = 0; i < n; ++i)
            m = std::max (m, std::abs (x[i]));
        return m > 0 ? (float) (20.0 * std::log10 ((double) m)) : negInf;
    }
} // namespace engine_detail

namespace engine_detail
{
    /** A meter reading that never leaves the channels the meter has and never throws. */
    inline float readMeter (const LoudnessMeter* meter, int channel, int t) noexcept
    {
        if (meter == nullptr || channel < 0 || (gain_types::isPerChannel (t) && channel >= meter->getNumChannels())
            || meter->getNumChannels() < 1)
            return negInf;
        try { return meter->getMeasurement (gain_types::isPerChannel (t) ? channel : 0, t, false); }
        catch (...) { return negInf; }
    }

    template <typename T>
    const T* silence() noexcept
    {
        static const std::array<T, 65536> zeros {};
        return zeros.data();
    }
} // namespace engine_detail

void Loudness::linkLimiterCeiling()
{
    if (getBool (63) && getFloat (11) != getFloat (10))
        setFloat (11, getFloat (10));
}

void Loudness::recordMeasurements (LoudnessStreamState& S, int type, int outputChannels) noexcept
{
    // The stream's row of the driving type: Source from the detector meter, Output from the
    // output meter; readings never leave the channels a meter has.
    const auto read = engine_detail::readMeter;

    const int channels = gain_types::isLinked (type) ? juce::jmin (1, S.inputChannelCount) : S.inputChannelCount;
    for (int ch = 0; ch < channels; ++ch)
    {
        if (S.measurementTimeline.find (0, type, ch) == nullptr)
            continue;
        auto* entry = &S.measurementTimeline.at (0, type, ch); // an existing row: never grows
        (*entry)[Source] = read (S.detectorMeter.get(), ch, type);
        (*entry)[Output] = ch < juce::jmax (outputChannels, gain_types::isLinked (type) ? 1 : 0)
                               ? read (S.outputMeter.get(), ch, type) : engine_detail::negInf;
    }
}

template <typename T>
void Loudness::processBlock (LoudnessStreamContext& context, bool publish, int inputChannels, int outputChannels,
                             const juce::AudioBuffer<T>& input, const juce::AudioBuffer<T>& sidechain,
                             juce::AudioBuffer<T>& output, juce::int64 samplePosition, bool bypassDynamics)
{
    using namespace engine_detail;

    const int n = input.getNumSamples();
    inputChannels = juce::jmax (0, inputChannels);
    outputChannels = juce::jmax (0, juce::jmin (outputChannels, output.getNumChannels()));

    // 1. While the configuration re-prepares, the audio passes through untouched, without locks.
    if (reprepare.load())
    {
        passThrough (inputChannels, outputChannels, input, output, n);
        if (juce::jmin (inputChannels, outputChannels) > 0 && n > 0)
            output.setNotClear();
        clearExtraChannels (output, juce::jmin (inputChannels, outputChannels), outputChannels);
        return;
    }

    // A host block of no samples changes nothing.
    if (n <= 0)
        return;

    // 2. Setup.
    linkLimiterCeiling();
    const int outputType = getInt (16);
    const bool bypassed = bypassDynamics || outputType == 1 || getBypass();
    juce::ignoreUnused (bypassed);

    // 3. Locks and state.
    auto ownLock = lockStreamContext (context);
    std::lock_guard contextLock (context.mutex);
    auto& S = context.state;
    prepareStreamState (S);

    auto& inFifo = S.input<T>();
    auto& detFifo = S.detector<T>();
    auto& outFifo = S.output<T>();
    auto& monFifo = S.monitor<T>();

    const int bs = inFifo.getBlockSize();
    inputChannels = juce::jmin (inputChannels, S.inputChannelCount);
    outputChannels = juce::jmin (outputChannels, S.outputChannelCount);
    const int common = juce::jmin (inputChannels, outputChannels);

    if (bs < 1)
    {
        output.clear();
        return;
    }

    // 5. Meter selection.
    const int loudnessType = getInt (10);
    const int limiterMode = getInt (26);
    for (auto* meter : { S.detectorMeter.get(), S.programMeter.get(), S.outputMeter.get() })
        if (meter != nullptr)
            meter->setLoudnessType (getOptimizationState() == analysing ? 12 : loudnessType, limiterMode);

    // While compensation learning is on, the output meter also measures the compensation type,
    // and the learning meter measures it on the output without the compensation gain.
    const bool learning = publish && getCompensationLearn();
    if (learning)
    {
        const int compensationType = getInt (70) == 1 ? (getBool (41) ? 11 : 10) : loudnessType;
        const uint32_t bit = 1u << (unsigned) juce::jlimit (0, 11, compensationType);
        for (auto* meter : { S.outputMeter.get(), S.learningMeter.get() })
            if (meter != nullptr && (meter->typeMask & bit) == 0)
            {
                meter->typeMask |= bit;
                meter->lraDirty = true;
            }
    }

    if (const auto generation = settingsGeneration.load(); generation != S.generation)
    {
        S.generation = generation;
        configureMeters (S);
    }

    const bool sidechainOn = getSidechain();

    LoudnessLimiterSettings limiterSettings;
    limiterSettings.limiterMode = limiterMode;
    limiterSettings.threshold = getFloat (10);
    limiterSettings.ceiling = getFloat (11);
    limiterSettings.lookaheadMs = getFloat (9);
    limiterSettings.sidechain = sidechainOn;

    // The gain computer's settings for this call.
    LoudnessCurveParameters curveParams;
    curveParams.dynamicsType = getInt (17);
    curveParams.sourceMinLUFS = getFloat (29); curveParams.sourceMaxLUFS = getFloat (30);
    curveParams.targetMinLUFS = getFloat (31); curveParams.targetMaxLUFS = getFloat (32);
    curveParams.sourceMinDBFS = getFloat (33); curveParams.sourceMaxDBFS = getFloat (34);
    curveParams.targetMinDBFS = getFloat (35); curveParams.targetMaxDBFS = getFloat (36);
    curveParams.thresholdLUFS = getFloat (85); curveParams.thresholdDBFS = getFloat (86);
    curveParams.ratioCompress = getFloat (87); curveParams.ratioExpand = getFloat (88);
    curveParams.knee = getFloat (37);
    curveParams.lowLevelType = getInt (20);
    const auto curve = LoudnessTransferCurve::fromParameters (curveParams, loudnessType);

    LoudnessTargetGainSettings targetSettings;
    targetSettings.dynamicsType = curveParams.dynamicsType;
    targetSettings.maxRangeNegative = getFloat (103);
    targetSettings.maxRangePositive = getFloat (102);
    targetSettings.compensation = getCompensationGainDeltaDb();

    LoudnessGainQuantiser quantiser;
    quantiser.ballisticsType = getInt (25);
    quantiser.ditherStrength = getFloat (8);

    LoudnessBallistics ballistics;
    ballistics.ballisticsType = getInt (25);
    ballistics.rateMode = getInt (6);
    ballistics.attack = (float) getAttack();
    ballistics.release = (float) getRelease();
    ballistics.attackHold = getAttackHold();
    ballistics.releaseHold = 0;
    ballistics.attackRate = getFloat (40);
    ballistics.releaseRate = getFloat (41);
    ballistics.sampleRate = getSampleRate();

    // 6. Input.
    const float inGainDb = getFloat (73);
    const float inGain = decibelsToFactor (inGainDb);
    const float outGainDb = getFloat (75);
    const T outGain = (T) (std::is_same_v<T, double> ? decibelsToFactorD (outGainDb) : (double) decibelsToFactor (outGainDb));
    const T mix = (T) (getFloat (84) * 0.01f);

    for (int ch = 0; ch < inputChannels; ++ch)
    {
        const T* in = ch < input.getNumChannels() ? input.getReadPointer (ch) : nullptr;
        const T* sc = ch < sidechain.getNumChannels() && sidechain.getNumSamples() >= n ? sidechain.getReadPointer (ch) : nullptr;
        inFifo.push (ch, in, samplePosition, n, T (0), inGain);
        detFifo.push (ch, sc, samplePosition, n, T (0), inGain);
        monFifo.push (ch, sc, samplePosition, n, T (0), inGain);
    }

    // 7. Timeline and history.
    std::lock_guard timelineLock (timelineMutex);
    std::lock_guard historyLock (historyMutex);

    const int required = S.requiredInput > 0 ? S.requiredInput : bs;
    const int lookCount = juce::jmax (1, S.lookaheadRowCount);
    S.lookaheadWriteRow %= lookCount;
    S.lookaheadReadRow %= lookCount;
    float lastGain = 0.0f;
    bool anyChannel = false;

    // 8. Engine blocks.
    while (detFifo.getNumChannels() > 0 && detFifo.available (0) >= bs)
    {
        // b. Metering: the detector meter hears the detector signal; with a sidechain the program
        //    meter hears the main input at the same stream time.
        //    The limiter's row of this block: the detector's (and the program's) sample peak;
        //    for the true-peak limiter never below the meter's true peak of the block.
        const int ringChannels = S.lookaheadRing.getChannelCount (3);
        float linkedPeak[2] = { negInf, negInf };
        for (int ch = 0; ch < ringChannels; ++ch)
            for (int t : { 3, 4 })
                S.lookaheadRing.at (S.lookaheadWriteRow, t, ch).values = { negInf, negInf, negInf, negInf };
        for (int t : { 8, 9 })
            S.lookaheadRing.at (S.lookaheadWriteRow, t, 0).values = { negInf, negInf, negInf, negInf };

        for (int ch = 0; ch < inputChannels; ++ch)
        {
            const T* prog = sidechainOn ? inFifo.readPointerAt (ch, S.programMeterDelay, bs) : nullptr;
            const T* det = detFifo.readPointer (ch, bs);
            if (sidechainOn && S.programMeter != nullptr && ch < S.programMeter->getNumChannels())
                S.programMeter->processChannel (ch, prog, bs);
            if (S.detectorMeter != nullptr && ch < S.detectorMeter->getNumChannels())
                S.detectorMeter->processChannel (ch, det, bs);

            if (ch < ringChannels)
            {
                const float peaks[2] = { det != nullptr ? peakDb (det, bs) : negInf,
                                         prog != nullptr ? peakDb (prog, bs) : negInf };
                for (int slot = 0; slot < (sidechainOn ? 2 : 1); ++slot)
                {
                    const auto* meter = slot == 0 ? S.detectorMeter.get() : S.programMeter.get();
                    for (int t : { 3, 4 })
                    {
                        const float v = t == 3 && limiterMode == 1 ? std::max (peaks[slot], readMeter (meter, ch, t))
                                                                   : peaks[slot];
                        S.lookaheadRing.at (S.lookaheadWriteRow, t, ch).values[(size_t) slot] = v;
                    }
                    linkedPeak[slot] = std::max (linkedPeak[slot], peaks[slot]);
                }
            }
            detFifo.consume (ch, bs);
        }
        for (int slot = 0; slot < (sidechainOn ? 2 : 1); ++slot)
        {
            const auto* meter = slot == 0 ? S.detectorMeter.get() : S.programMeter.get();
            for (int t : { 8, 9 })
                S.lookaheadRing.at (S.lookaheadWriteRow, t, 0).values[(size_t) slot]
                    = t == 8 && limiterMode == 1 ? std::max (linkedPeak[slot], readMeter (meter, 0, t)) : linkedPeak[slot];
        }
        S.programMeterDelay = juce::jmin (juce::jmax (S.requiredInput - bs, 0), S.programMeterDelay + bs);

        if (inFifo.available (0) < required)
        {
            for (auto& c : S.channels)
                c.waiting = true;
            S.sampleCounter += (juce::uint64) bs;
            S.lookaheadWriteRow = (S.lookaheadWriteRow + 1) % lookCount;
            continue;
        }

        if (measureOnly.load())
        {
            for (int ch = 0; ch < common; ++ch)
            {
                const T* in = inFifo.readPointer (ch, bs);
                T* out = outFifo.append (ch, bs);
                for (int i = 0; i < bs; ++i)
                    out[i] = in != nullptr ? in[i] * outGain : T (0);
            }
        }
        else
        {
            // g. Targets of the driving type from the detector's latest reading.
            const int numRecords = (int) S.channels.size();
            const bool linkedType = gain_types::isLinked (loudnessType);
            const int targetChannels = linkedType ? juce::jmin (1, numRecords) : numRecords;
            LoudnessTargetFlags flags;
            flags.firstBlock = S.firstBlock;
            flags.jumpOnSegmentBreak = jumpOnDiscontinuity();
            flags.bypass = bypassed;
            for (int ch = 0; ch < targetChannels; ++ch)
            {
                if (S.measurementTimeline.find (0, loudnessType, ch) == nullptr)
                    continue;
                auto& entry = S.measurementTimeline.at (0, loudnessType, ch);
                const float e = readMeter (S.detectorMeter.get(), ch, loudnessType);
                computeTargets (curve, entry, S.channels.data(), numRecords, ch, loudnessType, loudnessType, e, e, flags);
            }
            S.firstBlock = false;
            anyChannel = false;
            if (publish)
                limiterMeter.blockMax = 0.0f;

            const auto cursor = LoudnessTimelineCursor::forRing (S.lookaheadRing, S.lookaheadReadRow, S.lookaheadWriteRow,
                                                                 lookCount, S.blockCounter);

            for (int ch = 0; ch < common; ++ch)
            {
                const T* in = inFifo.readPointer (ch, bs);
                T* out = outFifo.append (ch, bs);

                // h. The channel's target, quantised, reached along its ballistics.
                float gain = 0.0f;
                if (ch < numRecords && (in != nullptr || bs <= 65536))
                {
                    auto& record = S.channels[(size_t) ch];
                    const int tch = linkedType ? 0 : ch;
                    const auto* entry = S.measurementTimeline.find (0, loudnessType, tch);
                    float target = entry != nullptr ? computeTargetGain (targetSettings, *entry, bypassed, false, false).target : 0.0f;
                    if (publish)
                    {
                        limiterMeter.channel = ch;
                        limiterMeter.preTarget = target;
                        limiterMeter.active = false;
                    }

                    // The limiter: keeps the coming peaks, raised by the gain, under the ceiling.
                    LoudnessLimiterContext lc;
                    lc.loudnessType = loudnessType;
                    lc.channel = ch;
                    lc.channelGain = record.currentGain;
                    lc.sampleRate = getSampleRate();
                    lc.blockSize = bs;
                    lc.budgetSamples = S.requiredInput;
                    lc.bypass = bypassed;
                    float publishedCeiling = negInf;
                    lc.publishedCeiling = &publishedCeiling;
                    const bool limiting = limitChannel (S.limiter, limiterSettings, cursor, lc, target);
                    if (publish)
                    {
                        limiterMeter.active = limiting;
                        limiterCeiling.store (publishedCeiling, std::memory_order_relaxed);
                    }

                    float current = record.currentGain + S.limiter.immediateReduction;
                    quantiser.quantise (record, tch, target, current, S.blockCounter, bypassed);
                    const float slope = applyLoudnessGain<T> (S.ramps[(size_t) ch], in != nullptr ? in : silence<T>(), out, bs,
                                                              current, target, S.limiter.slopeLimit,
                                                              (double) S.sampleCounter, ballistics);
                    record.currentGain = current;
                    gain = current;
                    if (publish)
                    {
                        rampSlope.store (slope, std::memory_order_relaxed);
                        const float r = limiterMeter.updateReduction (ch, target, current, S.limiter);
                        if (std::isfinite (current))
                            limiterMeter.blockMax = std::max (limiterMeter.blockMax, r);
                        else if (ch < (int) limiterMeter.reduction.size())
                            limiterMeter.reduction[(size_t) ch] = 0.0f;
                        anyChannel = true;
                    }
                }
                else if (in != nullptr)
                    std::copy (in, in + bs, out);
                else
                    std::fill (out, out + bs, T (0));
                lastGain = std::isfinite (gain) ? gain : 0.0f;

                if (outputType == 2)
                {
                    for (int i = 0; i < bs; ++i)
                        out[i] = out[i] - (in != nullptr ? in[i] : T (0));
                }
                else if (outputType == 0 && ! bypassed && in != nullptr && ! (mix == T (1) && outGain == T (1)))
                {
                    for (int i = 0; i < bs; ++i)
                        out[i] = (in[i] * (T (1) - mix) + out[i] * mix) * outGain;
                }

                if (S.outputMeter != nullptr && ch < S.outputMeter->getNumChannels())
                    S.outputMeter->processChannel (ch, out, bs);

                if (learning && S.learningMeter != nullptr && ch < S.learningMeter->getNumChannels())
                {
                    auto& scratch = [&]() -> std::vector<T>& { if constexpr (std::is_same_v<T, float>) return S.learningScratchF; else return S.learningScratchD; }();
                    if ((int) scratch.size() >= bs)
                    {
                        const T undo = (T) decibelsToFactorD (-targetSettings.compensation);
                        for (int i = 0; i < bs; ++i)
                            scratch[(size_t) i] = out[i] * undo;
                        S.learningMeter->processChannel (ch, scratch.data(), bs);
                    }
                }
            }

            recordMeasurements (S, loudnessType, common);

            // Compensation learning on the level before the compensation: the output meter's
            // reading without the delta this block applied.
            if (learning)
            {
                if (const int restarts = learnRestarts.load(); restarts != learnerRestartsSeen)
                {
                    learnerRestartsSeen = restarts;
                    learner.learnedDelta = 0.0f;
                    learner.publishedLearnedDelta = 0.0f;
                }
                LoudnessCompensationFeature::Settings cs;
                cs.mode = getInt (70);
                cs.learn = true;
                cs.channelLink = getBool (41);
                cs.loudnessType = loudnessType;
                cs.targetLoudness = getFloat (198);
                cs.channelCount = juce::jmax (1, common);
                const auto* meter = S.learningMeter.get();
                if (learner.updateCompensationGainDeltaDb (cs, [meter] (int ch, int type, bool average)
                    {
                        float v = engine_detail::negInf;
                        if (meter != nullptr && ch >= 0 && meter->getNumChannels() > 0
                            && (! gain_types::isPerChannel (type) || ch < meter->getNumChannels()))
                        {
                            try { v = meter->getMeasurement (gain_types::isPerChannel (type) ? ch : 0, type, average); }
                            catch (...) {}
                        }
                        return v;
                    }))
                    learnedDeltaLive.store (learner.learnedDelta, std::memory_order_relaxed);
            }
        }

        if (publish && ! measureOnly.load())
        {
            limiterMeter.published = anyChannel ? limiterMeter.blockMax : 0.0f;
            limiterReduction.store (limiterMeter.published, std::memory_order_relaxed);
        }

        for (int ch = 0; ch < inputChannels; ++ch)
            inFifo.consume (ch, bs);

        S.lookaheadReadRow = (S.lookaheadReadRow + 1) % lookCount;
        S.lookaheadWriteRow = (S.lookaheadWriteRow + 1) % lookCount;
        ++S.blockCounter;
        S.sampleCounter += (juce::uint64) bs;
        if (publish)
            processedSamples.fetch_add ((juce::uint64) bs, std::memory_order_relaxed);
    }

    // 9. Output.
    if (common > 0 && outFifo.getNumChannels() > 0 && outFifo.available (0) >= n)
    {
        float peak = negInf;
        for (int k = 0; k < common; ++k)
        {
            const T* src = outFifo.readPointer (k, n);
            T* dst = output.getWritePointer (k);
            if (src != nullptr)
            {
                std::copy (src, src + n, dst);
                if (publish)
                    peak = std::max (peak, peakDb (src, n));
                outFifo.consume (k, n);
            }
            else
                std::fill (dst, dst + n, T (0));

            if (monFifo.available (k) >= n)
                monFifo.consume (k, n);
        }
        clearExtraChannels (output, common, outputChannels);

        if (publish)
        {
            outputPeak.store (peak, std::memory_order_relaxed);
            outputPeakHold.store (std::max (outputPeakHold.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
            latestGain.store (lastGain, std::memory_order_relaxed);
            publishedGainReduction.store (std::isfinite (lastGain) ? lastGain : 0.0f, std::memory_order_relaxed);
        }
    }
    else
    {
        output.clear();
        if (publish)
        {
            outputPeak.store (negInf, std::memory_order_relaxed);
            outputPeakHold.store (negInf, std::memory_order_relaxed);
        }
    }
}

template void Loudness::processBlock<float> (LoudnessStreamContext&, bool, int, int, const juce::AudioBuffer<float>&,
                                             const juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, juce::int64, bool);
template void Loudness::processBlock<double> (LoudnessStreamContext&, bool, int, int, const juce::AudioBuffer<double>&,
                                              const juce::AudioBuffer<double>&, juce::AudioBuffer<double>&, juce::int64, bool);

} // namespace qel
