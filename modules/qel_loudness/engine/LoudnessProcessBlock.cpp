/*
 * Turns one host call of audio into loudness-controlled output. The samples enter the stream's
 * FIFOs through an input gain ramp, leave them in engine blocks of bs samples, get a gain per
 * channel and reach the host buffer through deliverOutput. Within an engine block the order is
 * fixed: metering, targets, limiter, quantiser, gain ramp, output stage, output meters, then
 * learning and history, since later steps read what earlier ones left in context.state. That state
 * is used under the context's mutex, while history and timeline sit behind two more, without which
 * the own stream still produces audio.
 */
namespace qel
{

namespace engine_detail
{
    // Copies the channels both sides have and leaves the remaining output channels to
    // clearExtraChannels. At most as many samples are written as the output buffer holds.
    template <typename T>
    void passThrough (int inputChannels, int outputChannels, const juce::AudioBuffer<T>& input,
                      juce::AudioBuffer<T>& output, int n)
    {
        const int common = juce::jmin (inputChannels, outputChannels, output.getNumChannels());
        const int copyCount = juce::jmin (n, output.getNumSamples());

        for (int ch = 0; ch < common; ++ch)
        {
            T* out = output.getWritePointer (ch);
            // A channel the input lacks, or an input shorter than copyCount, gives silence for the
            // whole stretch instead of a partial copy or a read past the end.
            if (ch < input.getNumChannels() && input.getNumSamples() >= copyCount)
            {
                const T* in = input.getReadPointer (ch);
                // With in-place processing both pointers are the same and the audio is already
                // where it belongs.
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
        // The upper end is clamped to the channels the buffer has, and a negative first starts at
        // 0, so the write pointers stay in range.
        const int last = juce::jmin (outputChannels, output.getNumChannels());
        for (int ch = juce::jmax (0, first); ch < last; ++ch)
            juce::FloatVectorOperations::clear (output.getWritePointer (ch), output.getNumSamples());
    }

    // Amplitude factor for a decibel value: 0 dB gives 1, -20 dB gives 10^-1 = 0.1, and minus
    // infinity is mapped to an exact 0.
    inline float decibelsToFactor (float dB) noexcept
    {
        return std::isinf (dB) && dB < 0.0f ? 0.0f : std::pow (10.0f, dB * 0.05f);
    }

    // The same mapping calculated in double, so that the output gain of a double stream is not
    // rounded to float precision first.
    inline double decibelsToFactorD (float dB) noexcept
    {
        return std::isinf (dB) && dB < 0.0f ? 0.0 : std::pow (10.0, (double) dB * 0.05);
    }

    /** The output stage of one engine block: out := (in × (1 − mix) + out × mix) × gain, with
        mix and gain following their ramps. Settled at unity it leaves out untouched, and settled
        elsewhere it computes exactly as a constant stage would. */
    template <typename T>
    void applyOutputStage (const T* in, T* out, int n, const LoudnessLinearRamp& mixRamp,
                           const LoudnessLinearRamp& gainRamp) noexcept
    {
        if (mixRamp.isSteady() && gainRamp.isSteady())
        {
            const T mix = (T) mixRamp.to, gain = (T) gainRamp.to;
            // The exact comparison with 1 is meant: at unity the formula reduces to out × 1 + in ×
            // 0, so skipping it spares the work and keeps the samples bit for bit.
            if (mix == T (1) && gain == T (1))
                return;
            for (int i = 0; i < n; ++i)
                out[i] = (in[i] * (T (1) - mix) + out[i] * mix) * gain;
            return;
        }

        // While either ramp moves, both are evaluated per sample. With in = 1, out = 0.5, mix =
        // 0.5 and gain = 2, the result is (0.5 + 0.25) × 2 = 1.5.
        for (int i = 0; i < n; ++i)
        {
            const T mix = (T) mixRamp.valueAt (i), gain = (T) gainRamp.valueAt (i);
            out[i] = (in[i] * (T (1) - mix) + out[i] * mix) * gain;
        }
    }

    // Block peak in decibels: a magnitude of 0.5 gives about -6.02, and a silent block gives
    // negInf without taking the logarithm of 0.
    template <typename T>
    float peakDb (const T* x, int n) noexcept
    {
        const T m = peakMagnitude (x, n);
        return m > 0 ? (float) (20.0 * std::log10 ((double) m)) : negInf;
    }
} // namespace engine_detail

namespace engine_detail
{
    /** A meter reading that never leaves the channels the meter has and never throws. */
    inline float readMeter (const LoudnessMeter* meter, int channel, int t) noexcept
    {
        // The channel is checked against the meter's count just for per-channel types. The other
        // types are read from channel 0, so they need a meter with at least one channel.
        if (meter == nullptr || channel < 0 || (gain_types::isPerChannel (t) && channel >= meter->getNumChannels())
            || meter->getNumChannels() < 1)
            return negInf;
        try { return meter->getMeasurement (gain_types::isPerChannel (t) ? channel : 0, t, false); }
        catch (...) { return negInf; }
    }

    // Shared read-only zeros that stand in for a missing input. The array holds 65536 samples, so
    // a caller must not read more; processBlock tests bs against this number before it uses the
    // pointer.
    template <typename T>
    const T* silence() noexcept
    {
        static const std::array<T, 65536> zeros {};
        return zeros.data();
    }
} // namespace engine_detail

// Copies the limiter threshold to the ceiling while the two are linked. It writes only when the
// values differ, so repeated calls with unchanged settings do not touch the parameter again.
void Loudness::linkLimiterCeiling()
{
    using namespace paramIds;
    if (getBool (bools::thresholdLink) && getFloat (floats::limiterCeiling) != getFloat (floats::limiterThreshold))
        setFloat (floats::limiterCeiling, getFloat (floats::limiterThreshold));
}

// Processes one host block for the given stream, which may be the object's own or another one. The
// own stream gives way when a lock is busy, other streams wait for it. With publish set, the call
// also updates the values meant for display and may run compensation learning. T selects the float
// or double FIFOs.
template <typename T>
void Loudness::processBlock (LoudnessStreamContext& context, bool publish, int inputChannels, int outputChannels,
                             const juce::AudioBuffer<T>& input, const juce::AudioBuffer<T>& sidechain,
                             juce::AudioBuffer<T>& output, juce::int64 samplePosition, bool bypassDynamics)
{
    using namespace engine_detail;

    const int n = input.getNumSamples();
    inputChannels = juce::jmax (0, inputChannels);
    // Negative counts become 0 and the output count is limited to the buffer, so the loops below
    // need no further checks on it.
    outputChannels = juce::jmax (0, juce::jmin (outputChannels, output.getNumChannels()));

    const auto passAudioThrough = [&]
    {
        passThrough (inputChannels, outputChannels, input, output, n);
        // The buffer now carries audio. A cleared flag left standing would make clearExtraChannels
        // return early and leave old samples in the extra channels.
        if (juce::jmin (inputChannels, outputChannels) > 0 && n > 0)
            output.setNotClear();
        clearExtraChannels (output, juce::jmin (inputChannels, outputChannels), outputChannels);
    };

    // 1. While the configuration re-prepares, the audio passes through untouched, without locks.
    if (reprepare.load())
    {
        passAudioThrough();
        return;
    }

    // A host block of no samples changes nothing.
    if (n <= 0)
        return;

    // 2. Setup. On the audio thread the linked ceiling reaches the store from the message
    // thread (flushPublishedValues); the limiter below uses it at once.
    if (mayNotifyFromHere())
        linkLimiterCeiling();
    // Three values matter below: 0 applies output gain and dry/wet, 1 counts as bypass, and 2
    // delivers the difference between processed and unprocessed signal.
    const int outputType = getInt (paramIds::ints::outputType);
    // Bypass is not an early return: the blocks still run through the FIFOs, so the delay and the
    // metering carry on while the dynamics are bypassed.
    const bool bypassed = bypassDynamics || outputType == 1 || getBypass();

    // 3. Locks and state. The own stream never waits for a long holder of its mutex: it passes
    // its audio through while the stream is re-prepared or restructured.
    const bool ownStream = &context == &streamContext;
    auto ownLock = lockStreamContext (context);
    // Created unlocked because the two kinds of stream acquire it differently: another stream
    // blocks here, the own stream goes through lockOwnContextForBlock, which may refuse.
    std::unique_lock contextLock (context.mutex, std::defer_lock);
    if (! ownStream)
        contextLock.lock();
    else if (! lockOwnContextForBlock (contextLock))
    {
        passAudioThrough();
        return;
    }
    auto& S = context.state;
    prepareStreamState (S);
    const auto eqSettings = updateDetectorEQSettings (S);

    auto& inFifo = S.input<T>();
    auto& detFifo = S.detector<T>();
    auto& outFifo = S.output<T>();
    auto& monFifo = S.monitor<T>();

    const int bs = inFifo.getBlockSize();
    // From here on the counts are also limited to what the stream was prepared for. The
    // pass-through lambda captures them by reference, and its calls lie above this point.
    inputChannels = juce::jmin (inputChannels, S.inputChannelCount);
    outputChannels = juce::jmin (outputChannels, S.outputChannelCount);
    const int common = juce::jmin (inputChannels, outputChannels);

    // Without a positive block size the loop below would find available (0) >= 0 true on each pass
    // and not end.
    if (bs < 1)
    {
        output.clear();
        return;
    }

    LoudnessBlockSettings settings;
    readBlockSettings (settings, S, bypassed);
    const int loudnessType = settings.loudnessType;
    const int limiterMode = settings.limiterMode;

    // 5. Meter selection.
    for (auto* meter : { S.detectorMeter.get(), S.programMeter.get(), S.outputMeter.get() })
        if (meter != nullptr)
            meter->setLoudnessType (getOptimizationState() == analysing ? 12 : loudnessType, limiterMode);

    // While compensation learning is on, the output meter also measures the compensation type,
    // and the learning meter measures it on the output without the compensation gain; learning
    // takes effect with that meter.
    const bool learning = publish && getCompensationLearn() && S.learningMeter != nullptr;
    if (learning)
    {
        // Mode 1 measures type 11 with linked channels and type 10 without; other modes use the
        // current loudness type. Type 10 sets bit 1 << 10 = 1024, and the limit to 0..11 keeps the
        // shift inside the mask.
        const int compensationType = getInt (paramIds::ints::compensationMode) == 1 ? (getBool (paramIds::bools::channelLink) ? 11 : 10) : loudnessType;
        const uint32_t bit = 1u << (unsigned) juce::jlimit (0, 11, compensationType);
        for (auto* meter : { S.outputMeter.get(), S.learningMeter.get() })
            if (meter != nullptr && (meter->typeMask & bit) == 0)
            {
                // The type is added once. On later calls the bit is already set, so lraDirty is
                // not raised again.
                meter->typeMask |= bit;
                meter->lraDirty = true;
            }
    }
    addLearningTypes (S, loudnessType);

    if (const auto generation = settingsGeneration.load(); generation != S.generation)
    {
        // The loaded value is stored before the meters are configured. If the counter moves on in
        // the meantime, the next call sees a difference and configures them again.
        S.generation = generation;
        configureMeters (S, eqSettings);
    }
    followDetectorEQ (S, eqSettings);

    const bool sidechainOn = settings.sidechain;

    LoudnessLimiterSettings limiterSettings;
    limiterSettings.limiterMode = limiterMode;
    limiterSettings.threshold = getFloat (paramIds::floats::limiterThreshold);
    limiterSettings.ceiling = getBool (paramIds::bools::thresholdLink) ? limiterSettings.threshold
                                                                       : getFloat (paramIds::floats::limiterCeiling);
    limiterSettings.lookaheadMs = getFloat (paramIds::floats::limiterLookaheadMs);
    limiterSettings.sidechain = sidechainOn;

    // 6. Input. A changed input gain fades in over one engine block; every sample enters the
    // FIFOs finite (a NaN or an infinity as 0).
    const float inGain = decibelsToFactor (getFloat (paramIds::floats::inputGainV2));
    const float outGainDb = getFloat (paramIds::floats::outputGainV2);
    const T outGain = (T) (std::is_same_v<T, double> ? decibelsToFactorD (outGainDb) : (double) decibelsToFactor (outGainDb));
    // The parameter is a percentage: 25 becomes a mix of 0.25, meaning a quarter processed and
    // three quarters unprocessed signal.
    const T mix = (T) (getFloat (paramIds::floats::dryWet) * 0.01f);

    S.inputGainRamp.setTarget ((double) inGain, bs);
    for (int ch = 0; ch < inputChannels; ++ch)
    {
        const T* in = ch < input.getNumChannels() ? input.getReadPointer (ch) : nullptr;
        // A sidechain buffer shorter than the host block counts as absent, since reading n samples
        // from it would run past its end.
        const T* sc = ch < sidechain.getNumChannels() && sidechain.getNumSamples() >= n ? sidechain.getReadPointer (ch) : nullptr;
        inFifo.push (ch, in, samplePosition, n, T (0), S.inputGainRamp);
        detFifo.push (ch, sc, samplePosition, n, T (0), S.inputGainRamp);
        monFifo.push (ch, sc, samplePosition, n, T (0), S.inputGainRamp);
    }
    // Advanced once, after the channels have used it. Advancing inside the loop would give each
    // channel a later stretch of the ramp and shift the balance between them.
    S.inputGainRamp.advance (n);
    if (publish)
    {
        // How far the look-ahead pipeline has filled, for the display's buffer line.
        bufferCapacity.store ((juce::int64) S.requiredInput + bs, std::memory_order_relaxed);
        // Both figures carry the same extra bs, so the fill reaches the capacity exactly when
        // available (0) reaches requiredInput.
        bufferFill.store ((juce::int64) inFifo.available (0) + bs, std::memory_order_relaxed);
    }

    // The output stage's targets: output gain and dry/wet while the dynamics run in "Normal",
    // unity (the ramp's output as it is) while they are bypassed; "Delta" does without them.
    const auto aimOutputStage = [&S, bs, outputType] (double gainTarget, double mixTarget)
    {
        if (outputType == 2)
        {
            // Jumping instead of ramping puts the stage at unity at once, so a later return to
            // another output type starts its ramps from 1.
            S.outputGainRamp.jumpTo (1.0);
            S.mixRamp.jumpTo (1.0);
            return;
        }
        S.outputGainRamp.setTarget (gainTarget, bs);
        S.mixRamp.setTarget (mixTarget, bs);
    };

    // 7. Timeline and history. The own stream only tries their mutexes: while another thread
    // holds one (an analysis writing, a history being replaced, a display reading), this call's
    // blocks leave the history, the engine timeline and range learning alone, are counted, and
    // the history's clocks catch up with them next time.
    std::unique_lock timelineLock (timelineMutex, std::defer_lock);
    std::unique_lock historyLock (historyMutex, std::defer_lock);
    if (! ownStream)
    {
        // The timeline mutex comes before the history mutex here and in the try path below. Keep
        // this order: two threads taking them in opposite orders could each wait for the other.
        timelineLock.lock();
        historyLock.lock();
    }
    else if (timelineLock.try_lock() && ! historyLock.try_lock())
        timelineLock.unlock();

    // Owning the history lock implies owning the timeline lock, because the try path gives the
    // first back when the second fails. This one flag therefore covers both.
    const bool keepHistory = historyLock.owns_lock();
    if (keepHistory)
    {
        // Holds until the end of the call, where it is set to true again. A return added in
        // between would have to restore it as well.
        history.setEnabled (publish);
        if (ownStream)
        {
            // Catches up on engine blocks that ran without the history lock, one advance per
            // block: after three such blocks the base times move on three times. With the history
            // disabled the backlog is dropped.
            if (history.isEnabled())
                for (; pendingHistoryAdvances > 0; --pendingHistoryAdvances)
                    history.advanceBaseTimes();
            pendingHistoryAdvances = 0;
        }
    }
    else
        skippedHistoryCalls.fetch_add (1, std::memory_order_relaxed);
    bool historyReset = false;

    S.limiterPeaks.setActive (limiterMode == LoudnessLimiterSettings::truePeak);

    // Even without look-ahead a whole engine block must be waiting before it can be processed.
    const int required = S.requiredInput > 0 ? S.requiredInput : bs;
    // At least one row, since the row indices are taken modulo this number.
    const int lookCount = juce::jmax (1, S.lookaheadRowCount);
    // The row count may have shrunk since the last call, so the stored indices are folded back
    // into the ring before use.
    S.lookaheadWriteRow %= lookCount;
    S.lookaheadReadRow %= lookCount;
    float lastGain = 0.0f;
    bool anyChannel = false;

    // 8. Engine blocks.
    while (detFifo.getNumChannels() > 0 && detFifo.available (0) >= bs)
    {
        if (keepHistory)
            resetHistoryOnBreak (detFifo, inputChannels, historyReset);

        // b, c. Metering and the look-ahead row of this block.
        meterEngineBlock<T> (S, inputChannels, bs, settings);

        // d. The pipeline is still filling.
        if (inFifo.available (0) < required)
        {
            // The block has been metered but yields no output, and inFifo keeps its samples. The
            // write row moves while the read row stands still, which builds up the look-ahead
            // distance. Fed 64 samples at a time with bs = 64 and required = 256, three blocks
            // wait here and the fourth is processed, with the write row three ahead.
            for (auto& c : S.channels)
                c.waiting = true;
            S.sampleCounter += (juce::uint64) bs;
            S.lookaheadWriteRow = (S.lookaheadWriteRow + 1) % lookCount;
            continue;
        }

        // e. A block that does not continue the previous one (seek, loop, transport restart).
        bool segmentBreak = false;
        // The call stands left of the || so that it runs for each channel. The other way round,
        // the first break found would skip it for the remaining ones.
        for (int ch = 0; ch < inputChannels; ++ch)
            segmentBreak = inFifo.hasSegmentBreak (ch, bs) || segmentBreak;

        if (measureOnly.load())
        {
            // In this mode the output gain is the sole processing: no targets, limiter, gain ramps
            // or dry/wet mix. The ramp is still aimed, so a changed gain does not jump.
            S.outputGainRamp.setTarget ((double) outGain, bs);
            for (int ch = 0; ch < common; ++ch)
            {
                const T* in = inFifo.readPointer (ch, bs);
                T* out = outFifo.append (ch, bs);
                if (in == nullptr)
                    std::fill (out, out + bs, T (0));
                else if (S.outputGainRamp.isSteady())
                {
                    const T g = (T) S.outputGainRamp.to;
                    for (int i = 0; i < bs; ++i)
                        out[i] = in[i] * g;
                }
                else
                {
                    for (int i = 0; i < bs; ++i)
                        out[i] = in[i] * (T) S.outputGainRamp.valueAt (i);
                }
                if (keepHistory)
                    pushOutputPeak (ch, peakDb (out, bs));
            }
        }
        else
        {
            // g. Estimates and targets of every loudness type and channel.
            computeBlockTargets (S, settings, segmentBreak);
            // Output gain and mix act just in output type 0 without bypass. Otherwise the stage
            // heads for unity and ends up leaving the samples alone.
            const bool unityStage = bypassed || outputType != 0;
            aimOutputStage (unityStage ? 1.0 : (double) outGain, unityStage ? 1.0 : (double) mix);
            const int numRecords = (int) S.channels.size();
            const bool linkedType = gain_types::isLinked (loudnessType);
            anyChannel = false;
            // Restarted for each engine block, so that the published reduction is the largest
            // among this block's channels.
            if (publish)
                limiterMeter.blockMax = 0.0f;

            // One view of the look-ahead rows serves all channels of the block; the rows move on
            // only after the channel loop.
            const auto cursor = LoudnessTimelineCursor::forRing (S.lookaheadRing, S.lookaheadReadRow, S.lookaheadWriteRow,
                                                                 lookCount, S.blockCounter);

            for (int ch = 0; ch < common; ++ch)
            {
                const T* in = inFifo.readPointer (ch, bs);
                T* out = outFifo.append (ch, bs);

                // h. The channel's target, quantised, reached along its ballistics.
                float gain = 0.0f;
                // A channel with a record is processed even when its input is missing, provided
                // the shared zeros are long enough. Without a record, the input is copied
                // unchanged or silence is written.
                if (ch < numRecords && (in != nullptr || bs <= 65536))
                {
                    auto& record = S.channels[(size_t) ch];
                    // Linked loudness types quantise through the record of channel 0, so the
                    // channels share one quantiser state and do not step apart.
                    const int tch = linkedType ? 0 : ch;
                    const auto targetGain = channelTargetGain (S, settings, ch);
                    float target = targetGain.target;
                    if (publish)
                    {
                        limiterMeter.channel = ch;
                        // Noted before the limiter is given the target, so the meter keeps the
                        // value the limiter started from.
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
                    lc.truePeaks = &S.limiterPeaks;
                    // Starts at negInf, so that is what gets published if limitChannel leaves it
                    // unwritten.
                    float publishedCeiling = negInf;
                    lc.publishedCeiling = &publishedCeiling;
                    const bool limiting = limitChannel (S.limiter, limiterSettings, cursor, lc, target);
                    if (publish)
                    {
                        limiterMeter.active = limiting;
                        limiterCeiling.store (publishedCeiling, std::memory_order_relaxed);
                    }

                    // The ramp starts from the previous block's gain plus the limiter's immediate
                    // part: a gain of -3 and an immediateReduction of -2 start it at -5. This has
                    // to follow limitChannel, which works on S.limiter.
                    float current = record.currentGain + S.limiter.immediateReduction;
                    settings.quantiser.quantise (S.channels[(size_t) tch], tch, target, current, S.blockCounter, bypassed);
                    // Built from the raw target, not from the limited and quantised one that
                    // drives the ramp.
                    record.effectiveTarget = targetGain.raw + drivingSource (S, settings, ch);
                    const auto ballistics = channelBallistics (S, settings, ch);
                    // Missing input is replaced by zeros so that the gain still travels along its
                    // ballistics and does not stand still until the signal returns.
                    const float slope = applyLoudnessGain<T> (S.ramps[(size_t) ch], in != nullptr ? in : silence<T>(), out, bs,
                                                              current, target, S.limiter.slopeLimit,
                                                              (double) S.sampleCounter, ballistics);
                    // The next block reads this back as its starting gain, both for the limiter
                    // and for the ramp.
                    record.currentGain = current;
                    if (settings.vibe)
                    {
                        updateVibeDirection (record, current, target);
                        if (publish)
                            vibePhase.store (record.vibeDown ? -1.0f : 1.0f, std::memory_order_relaxed);
                    }
                    gain = current;
                    if (publish)
                    {
                        rampSlope.store (slope, std::memory_order_relaxed);
                        const float r = limiterMeter.updateReduction (ch, target, current, S.limiter);
                        // A gain of minus infinity has no usable reduction, so it is kept out of
                        // the maximum and the channel's entry is set to 0.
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
                // Ends up holding the gain of the last channel in the loop, which is the one
                // published after the block. Non-finite gains count as 0.
                lastGain = std::isfinite (gain) ? gain : 0.0f;

                if (outputType == 2)
                {
                    // The difference signal: with an input of 0.5 and a processed sample of 0.4
                    // the output is -0.1. Where the gain changes nothing, the result is silence.
                    for (int i = 0; i < bs; ++i)
                        out[i] = out[i] - (in != nullptr ? in[i] : T (0));
                }
                else if (in != nullptr)
                {
                    applyOutputStage (in, out, bs, S.mixRamp, S.outputGainRamp);
                }

                if (keepHistory)
                    pushOutputPeak (ch, peakDb (out, bs));
            }

            // The output meter hears every channel's block, under one setting of its
            // floating-point flags; the learning meter's copy is scaled outside them.
            const auto delivered = [&] (int ch) { return outFifo.readPointerAt (ch, outFifo.available (ch) - bs, bs); };
            if (S.outputMeter != nullptr)
            {
                // The scope object has to outlive the channel loop, because the floating-point
                // setting lasts as long as it does.
                const LoudnessMeter::MeasuringScopeFor<T> measuring (S.outputMeter.get());
                for (int ch = 0; ch < common && ch < S.outputMeter->getNumChannels(); ++ch)
                    S.outputMeter->processChannel (ch, delivered (ch), bs);
            }

            for (int ch = 0; ch < common; ++ch)
            {
                // Reads the newest bs samples of the FIFO, the ones appended above. With 300
                // samples available and bs = 64, the offset is 236.
                const T* out = delivered (ch);
                if (learning && S.learningMeter != nullptr && ch < S.learningMeter->getNumChannels())
                {
                    // Picks the scratch buffer of the stream's sample type at compile time, as the
                    // discarded branch would not match the return type.
                    auto& scratch = [&]() -> std::vector<T>& { if constexpr (std::is_same_v<T, float>) return S.learningScratchF; else return S.learningScratchD; }();
                    // A scratch buffer that is too small skips the measurement; it is not resized
                    // here, which would allocate in the middle of processing.
                    if ((int) scratch.size() >= bs)
                    {
                        // The negated compensation cancels its own gain: for +6 dB the factor is
                        // 10^-0.3, about 0.501.
                        const T undo = (T) decibelsToFactorD (-settings.targetGain.compensation);
                        for (int i = 0; i < bs; ++i)
                            scratch[(size_t) i] = out[i] * undo;
                        S.learningMeter->processChannel (ch, scratch.data(), bs);
                    }
                }
            }

            // Placed after both meters have been fed this block and before the learner reads the
            // learning meter.
            completeMeasurements (S, settings, common);

            // Compensation learning on the level before the compensation: the output meter's
            // reading without the delta this block applied.
            if (learning)
            {
                // A restart is requested by changing a counter and carried out here, between
                // blocks of learning, so the learner's fields are not reset halfway through an
                // update.
                if (const int restarts = learnRestarts.load(); restarts != learnerRestartsSeen)
                {
                    learnerRestartsSeen = restarts;
                    learner.learnedDelta = 0.0f;
                    learner.publishedLearnedDelta = 0.0f;
                }
                LoudnessCompensationFeature::Settings cs;
                cs.mode = getInt (paramIds::ints::compensationMode);
                cs.learn = true;
                cs.channelLink = getBool (paramIds::bools::channelLink);
                cs.loudnessType = loudnessType;
                cs.targetLoudness = getFloat (paramIds::floats::compensationTargetLoudness);
                cs.channelCount = juce::jmax (1, common);
                const auto* meter = S.learningMeter.get();
                if (learner.updateCompensationGainDeltaDb (cs, [meter] (int ch, int type, bool average)
                    {
                        // This value is returned when the meter, the channel or the measurement is
                        // unavailable, so the learner receives a number in each case.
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
            // With no channel processed in this block, reduction and gain are published as 0
            // instead of repeating an older reading.
            limiterMeter.published = anyChannel ? limiterMeter.blockMax : 0.0f;
            limiterReduction.store (limiterMeter.published, std::memory_order_relaxed);
            const float gainNow = anyChannel && std::isfinite (lastGain) ? lastGain : 0.0f;
            latestGain.store (gainNow, std::memory_order_relaxed);
            publishedGainReduction.store (gainNow, std::memory_order_relaxed);
        }

        if (! measureOnly.load() && keepHistory)
            learnFromBlock (S, loudnessType, publish, getVibeCheck() && ! bypassed);

        // Moved on once per processed block, after the channels have used the same stretch. Blocks
        // that wait for the pipeline do not get here, so the ramps stand still meanwhile.
        S.outputGainRamp.advance (bs);
        S.mixRamp.advance (bs);

        // The row must be looked up before the input is consumed, because frontPosition (0) then
        // still refers to this block. Without the history lock there is no row, and -1 stands for
        // that.
        const int blockIndex = keepHistory ? getEngineTimelineRow (inFifo.frontPosition (0), bs) : -1;
        for (int ch = 0; ch < inputChannels; ++ch)
            inFifo.consume (ch, bs);
        if (keepHistory)
            recordBlockHistory (S, blockIndex, publish, isPlaybackState3());
        else if (publish)
            ++pendingHistoryAdvances;

        // Both rows move together, so the distance built up while the pipeline filled stays the
        // same.
        S.lookaheadReadRow = (S.lookaheadReadRow + 1) % lookCount;
        S.lookaheadWriteRow = (S.lookaheadWriteRow + 1) % lookCount;
        ++S.blockCounter;
        S.sampleCounter += (juce::uint64) bs;
        // Only the own stream publishes, and its blocks run one call at a time: a plain store
        // counts as the locked addition did, without its cost in every block.
        if (publish)
            processedSamples.store (processedSamples.load (std::memory_order_relaxed) + (juce::uint64) bs,
                                    std::memory_order_relaxed);
    }

    // 9. Output, through the detector-EQ monitor routing.
    if (! deliverOutput<T> (S, output, common, outputChannels, n, publish, keepHistory, eqSettings))
    {
        // If nothing could be delivered, the host gets silence instead of whatever the buffer
        // held, and the peak readings follow with negInf.
        output.clear();
        if (publish)
        {
            outputPeak.store (negInf, std::memory_order_relaxed);
            outputPeakHold.store (negInf, std::memory_order_relaxed);
        }
    }

    // Undoes the setting made for this call, while the history lock is still held.
    if (keepHistory)
        history.setEnabled (true);
}

// The template's body lives in this source file, so these two instantiations provide the versions
// that code elsewhere can link to.
template void Loudness::processBlock<float> (LoudnessStreamContext&, bool, int, int, const juce::AudioBuffer<float>&,
                                             const juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, juce::int64, bool);
template void Loudness::processBlock<double> (LoudnessStreamContext&, bool, int, int, const juce::AudioBuffer<double>&,
                                              const juce::AudioBuffer<double>&, juce::AudioBuffer<double>&, juce::int64, bool);

} // namespace qel
