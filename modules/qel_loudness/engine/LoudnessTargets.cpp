namespace qel
{

//==============================================================================
// Measurements ahead of the audio, the look-ahead estimate and the gain targets of every
// loudness type, and the per-channel pieces between a target and the gain ramp.

namespace engine_targets
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();

    /** A meter's latest readings that never leave the channels the meter has and never throw,
        read in place (what getMeasurement (channel, type, false) answers): this runs for every
        type and channel of every engine block, so the meter's records are found once. */
    class LatestReadings
    {
    public:
        explicit LatestReadings (const LoudnessMeter* meter) noexcept
        {
            if (meter != nullptr && meter->getNumChannels() > 0)
            {
                channels = meter->getNumChannels();
                linkedState = &meter->getLinkedState();
                channelStates = &meter->getChannelState (0);
            }
        }

        /** The reading of a channel (0 or more) of a loudness type, given as linked and kind. */
        float operator() (int channel, bool linked, size_t kind) const noexcept
        {
            if (linkedState == nullptr)
                return negInf;
            if (linked)
                return linkedState->latest[kind];
            // The meter's channel records lie side by side.
            return channel < channels ? channelStates[channel].latest[kind] : negInf;
        }

    private:
        int channels = 0;
        const LoudnessMeter::ChannelState* linkedState = nullptr;
        const LoudnessMeter::ChannelState* channelStates = nullptr;
    };

    template <typename T>
    float peakOf (const T* x, int n) noexcept
    {
        if (x == nullptr)
            return negInf;
        const T m = peakMagnitude (x, n);
        return m > 0 ? (float) (20.0 * std::log10 ((double) m)) : negInf;
    }

    /** The types a meter measures, as bits (none without a meter): read once per walk. */
    inline uint32_t typesOf (const LoudnessMeter* meter) noexcept
    {
        return meter != nullptr ? meter->typeMask : 0u;
    }

    inline bool inMask (uint32_t types, int type) noexcept
    {
        return type >= 0 && type < 12 && (types & (1u << (unsigned) type)) != 0;
    }

    /** The entry of a type's first channel in the stream's one row, or null where there is none:
        what find (0, type, 0) answers, writable, without looking the entry up a second time. */
    inline LoudnessTimeline::Measurement* firstEntry (LoudnessTimeline& timeline, int type) noexcept
    {
        return const_cast<LoudnessTimeline::Measurement*> (std::as_const (timeline).find (0, type, 0));
    }

    /** The linked variant of a loudness type's family (integrated → 11, momentary → 5, ...). */
    constexpr int linkedVariant (int type) noexcept
    {
        const int kind = gain_types::kindOf (type);
        return kind == 5 ? 11 : 5 + kind;
    }
} // namespace engine_targets

//==============================================================================
void Loudness::readBlockSettings (LoudnessBlockSettings& b, const LoudnessStreamState& S, bool bypassed)
{
    const int bs = juce::jmax (1, S.inputF.getBlockSize());
    const float rate = getSampleRate();

    b.loudnessType = getInt (paramIds::ints::loudnessTypeV2);
    b.limiterMode = getInt (paramIds::ints::limiterMode);
    b.outputType = getInt (paramIds::ints::outputType);
    b.lookaheadMode = getInt (paramIds::ints::lookaheadModeV2);
    b.lookaheadBlocks = getLookaheadBlocks (getLookahead(), S.requiredInput, bs);
    b.bypassed = bypassed;
    // The sidechain takes effect with the program meter that measures the main input beside it.
    b.sidechain = getSidechain() && S.programMeter != nullptr;
    b.vibe = getVibeCheck() && ! bypassed;
    b.jumpOnSegmentBreak = jumpOnDiscontinuity();

    // A range that learning moved shapes the curve from the next block on, also before the
    // message thread has written it into the store (and when no message thread ever does).
    const auto range = [this] (int id)
    {
        const float pending = pendingRanges.values[(size_t) (id - PendingRanges::firstId)].load (std::memory_order_relaxed);
        return std::isnan (pending) ? getFloat (id) : pending;
    };

    LoudnessCurveParameters c;
    c.dynamicsType = getInt (paramIds::ints::dynamicsType);
    namespace ids = paramIds::floats;
    c.sourceMinLUFS = range (ids::sourceMinLUFS); c.sourceMaxLUFS = range (ids::sourceMaxLUFS);
    c.targetMinLUFS = range (ids::targetMinLUFS); c.targetMaxLUFS = range (ids::targetMaxLUFS);
    c.sourceMinDBFS = range (ids::sourceMinDBFS); c.sourceMaxDBFS = range (ids::sourceMaxDBFS);
    c.targetMinDBFS = range (ids::targetMinDBFS); c.targetMaxDBFS = range (ids::targetMaxDBFS);
    c.thresholdLUFS = getFloat (paramIds::floats::thresholdLUFS); c.thresholdDBFS = getFloat (paramIds::floats::thresholdDBFS);
    c.ratioCompress = getFloat (paramIds::floats::ratioCompress); c.ratioExpand = getFloat (paramIds::floats::ratioExpand);
    c.knee = getFloat (paramIds::floats::knee);
    c.lowLevelType = getInt (paramIds::ints::lowLevelTypeV3);
    b.loudnessCurve = LoudnessTransferCurve::fromParameters (c, 0);
    b.peakCurve = LoudnessTransferCurve::fromParameters (c, 4);

    b.targetGain.dynamicsType = c.dynamicsType;
    b.targetGain.maxRangeNegative = getFloat (paramIds::floats::maxRangeNegative);
    b.targetGain.maxRangePositive = getFloat (paramIds::floats::maxRangePositive);
    b.targetGain.compensation = getCompensationGainDeltaDb();

    b.quantiser.ballisticsType = getInt (paramIds::ints::ballisticsType);
    b.quantiser.ditherStrength = getFloat (paramIds::floats::ditherStrength);

    auto& s = b.ballistics;
    s.ballisticsType = getInt (paramIds::ints::ballisticsType);
    s.rateMode = getInt (paramIds::ints::rateMode);
    s.attack = getAttack();
    s.release = getRelease();
    s.attackHold = getAttackHold();
    s.releaseHold = getReleaseHoldSamples (getInt (paramIds::ints::releaseUnits), getFloat (paramIds::floats::releaseHold), getFloat (paramIds::floats::releaseHoldMs), getFloat (paramIds::floats::releaseHoldLookaheadPercent), getLookaheadMs(), rate);
    s.attackRate = getFloat (paramIds::floats::attackRate);
    s.releaseRate = getFloat (paramIds::floats::releaseRate);
    s.sampleRate = rate;
    s.blockSize = bs;
    s.lowLevelType = c.lowLevelType;
    s.gate.attackMode = getInt (paramIds::ints::gateAttackMode);
    s.gate.releaseMode = getInt (paramIds::ints::gateReleaseMode);
    s.gate.attackMs = getFloat (paramIds::floats::gateAttackMs);
    s.gate.releaseMs = getFloat (paramIds::floats::gateReleaseMs);
    s.gate.attackHoldMs = getFloat (paramIds::floats::gateAttackHoldMs);
    s.gate.releaseHoldMs = getFloat (paramIds::floats::gateReleaseHoldMs);
    s.vibeActive = b.vibe;

    b.lowLevelThreshold = gain_types::isPeak (b.loudnessType) ? c.sourceMinDBFS : c.sourceMinLUFS;
}

void Loudness::addLearningTypes (LoudnessStreamState& S, int loudnessType)
{
    // Range learning reads the linked variant of the driving type's family.
    if (! (getLearnSource() || getLearnTarget()))
        return;
    const uint32_t bit = 1u << (unsigned) engine_targets::linkedVariant (loudnessType);
    for (auto* meter : { S.detectorMeter.get(), S.programMeter.get(), S.outputMeter.get() })
        if (meter != nullptr && (meter->typeMask & bit) == 0)
        {
            meter->typeMask |= bit;
            meter->lraDirty = true;
        }
}

//==============================================================================
template <typename T>
void Loudness::meterEngineBlock (LoudnessStreamState& S, int inputChannels, int bs, const LoudnessBlockSettings& b)
{
    using namespace engine_targets;

    auto& inFifo = S.input<T>();
    auto& detFifo = S.detector<T>();
    const int peakSlots = (int) S.blockPeaks.size() / 2;

    // The detector meter hears the detector signal; with a sidechain the program meter hears the
    // main input at the same stream time, ahead of the audio that receives the gain. The meters
    // go first, under one setting of their floating-point flags: nothing else runs between the
    // calls, and what follows reads nothing the meters write.
    {
        const LoudnessMeter::MeasuringScopeFor<T> measuring (b.sidechain ? S.programMeter.get() : nullptr, S.detectorMeter.get());
        for (int ch = 0; ch < inputChannels; ++ch)
        {
            if (b.sidechain && S.programMeter != nullptr && ch < S.programMeter->getNumChannels())
                S.programMeter->processChannel (ch, inFifo.readPointerAt (ch, S.programMeterDelay, bs), bs);
            if (S.detectorMeter != nullptr && ch < S.detectorMeter->getNumChannels())
                S.detectorMeter->processChannel (ch, detFifo.readPointer (ch, bs), bs);
        }
    }

    for (int ch = 0; ch < inputChannels; ++ch)
    {
        const T* prog = b.sidechain ? inFifo.readPointerAt (ch, S.programMeterDelay, bs) : nullptr;
        const T* det = detFifo.readPointer (ch, bs);

        // The limiter's own true peaks, of what the meters hear (without their equaliser).
        if (S.limiterPeaks.isActive())
        {
            S.limiterPeaks.measure (S.lookaheadWriteRow, ch, 0, det, bs);
            if (b.sidechain)
                S.limiterPeaks.measure (S.lookaheadWriteRow, ch, 1, prog, bs);
        }

        if (ch < peakSlots)
        {
            S.blockPeaks[(size_t) (2 * ch)] = peakOf (det, bs);
            S.blockPeaks[(size_t) (2 * ch + 1)] = peakOf (prog, bs);
        }
        detFifo.consume (ch, bs);
    }
    S.programMeterDelay = juce::jmin (juce::jmax (S.requiredInput - bs, 0), S.programMeterDelay + bs);

    writeLookaheadRow (S, juce::jmin (inputChannels, peakSlots), b);
}

void Loudness::writeLookaheadRow (LoudnessStreamState& S, int measuredChannels, const LoudnessBlockSettings& b)
{
    using namespace engine_targets;

    // One row of the ring per engine block: value 0 the detector meter's reading, value 1 the
    // program meter's (with a sidechain). The peak types hold the block's exact sample peak, so
    // that the limiter sees every sample the gain will meet; the true-peak types add the meter's
    // true peak whenever it is measured.
    auto& ring = S.lookaheadRing;
    const LoudnessMeter* meters[2] { S.detectorMeter.get(), S.programMeter.get() };
    const uint32_t types[2] { typesOf (meters[0]), typesOf (meters[1]) };

    const LatestReadings readings[2] { LatestReadings (meters[0]), LatestReadings (meters[1]) };
    const float* peaks = S.blockPeaks.data();
    auto* row = ring.rowAt (S.lookaheadWriteRow);

    const auto write = [&] (auto slotCount)
    {
        constexpr int slots = decltype (slotCount)::value;

        // The linked peak types hold the highest peak of the measured channels.
        float linkedPeak[slots];
        for (int slot = 0; slot < slots; ++slot)
        {
            linkedPeak[slot] = negInf;
            for (int c = 0; c < measuredChannels; ++c)
                linkedPeak[slot] = std::max (linkedPeak[slot], peaks[2 * c + slot]);
        }

        // Unrolled, so that each type's classification folds into constants.
        #pragma GCC unroll 12
        for (int type : loudnessTypeVisitOrder)
        {
            const int channels = ring.getChannelCount (type);
            if (channels < 1)
                continue;
            const bool peak = gain_types::isPeak (type);
            const bool linked = gain_types::isLinked (type);
            const size_t kind = (size_t) gain_types::kindOf (type);
            const bool addTruePeak = kind == 3;
            bool addMeterPeak[slots];
            for (int slot = 0; slot < slots; ++slot)
                addMeterPeak[slot] = addTruePeak && (b.limiterMode == 1 || inMask (types[slot], type));
            // A type's channels lie side by side in the row.
            auto* entries = row + ring.offsetOf (type, 0);

            for (int ch = 0; ch < channels; ++ch)
            {
                std::array<float, 4> values { negInf, negInf, negInf, negInf };

                for (int slot = 0; slot < slots; ++slot)
                {
                    float v;
                    if (peak)
                    {
                        if (linked)
                            v = linkedPeak[slot];
                        else
                            v = ch < measuredChannels ? std::max (negInf, peaks[2 * ch + slot]) : negInf;
                        if (addMeterPeak[slot])
                            v = std::max (v, readings[slot] (ch, linked, kind));
                    }
                    else
                    {
                        v = readings[slot] (ch, linked, kind);
                    }
                    values[(size_t) slot] = v;
                }
                entries[ch].values = values;
            }
        }
    };

    if (b.sidechain)
        write (std::integral_constant<int, 2>{});
    else
        write (std::integral_constant<int, 1>{});
}

//==============================================================================
void Loudness::computeBlockTargets (LoudnessStreamState& S, const LoudnessBlockSettings& b, bool segmentBreak)
{
    using namespace engine_targets;

    const int records = (int) S.channels.size();
    if (records < 1)
    {
        S.firstBlock = false;
        return;
    }

    LoudnessTargetFlags flags;
    flags.firstBlock = S.firstBlock;
    flags.jumpOnSegmentBreak = b.jumpOnSegmentBreak;
    flags.segmentBreak = segmentBreak;
    flags.bypass = b.bypassed;

    const int lookCount = juce::jmax (1, S.lookaheadRowCount);
    const auto cursor = LoudnessTimelineCursor::forRing (S.lookaheadRing, S.lookaheadReadRow, S.lookaheadWriteRow,
                                                         lookCount, S.blockCounter);
    const uint32_t measuredTypes = typesOf (S.detectorMeter.get());

    // "Offset" reads one row of the ring for every type and channel: found once per block.
    const bool offsetMode = b.lookaheadMode == lookaheadOffset;
    const int offsetRow = offsetMode ? offsetEstimateRow (cursor, b.lookaheadBlocks) : -1;
    const auto& ring = S.lookaheadRing;
    const auto* offsetEntries = offsetRow >= 0 ? ring.findRow (offsetRow) : nullptr;
    auto& timeline = S.measurementTimeline;
    auto* row = timeline.findRow (0);

    // The curve's answers to no estimate, by curve (the LUFS one, the peak one) and channel, each
    // for the gain it was asked with, as far as this block has needed them.
    struct Unmeasured
    {
        uint32_t gainBits;
        float source, target;
    };
    constexpr int cachedChannels = 8;
    std::array<Unmeasured, 2 * cachedChannels> unmeasured;   // those whose bit is set in known
    uint32_t known = 0;

    const auto answerWithoutEstimate = [&] (const LoudnessTransferCurve& curve, int curveIndex, int ch, float gain)
    {
        uint32_t gainBits;
        std::memcpy (&gainBits, &gain, sizeof (float));
        const int index = curveIndex * cachedChannels + ch;
        if (ch < cachedChannels && (known & (1u << index)) != 0 && unmeasured[(size_t) index].gainBits == gainBits)
            return unmeasured[(size_t) index];

        Unmeasured u { gainBits, negInf, negInf };
        // Linked gains are the same on every channel: the previous channel's answer serves.
        if (ch > 0 && ch < cachedChannels && (known & (1u << (index - 1))) != 0 && unmeasured[(size_t) index - 1].gainBits == gainBits)
            u = unmeasured[(size_t) index - 1];
        else
            u.target = curve.compressLoudness (negInf, negInf, &u.source, gain);
        if (ch < cachedChannels)
        {
            known |= 1u << index;
            unmeasured[(size_t) index] = u;
        }
        return u;
    };

    // Unrolled, so that each type's classification folds into constants.
    #pragma GCC unroll 12
    for (int type : loudnessTypeVisitOrder)
    {
        const int channels = juce::jmin (timeline.getChannelCount (type), records);
        if (channels < 1)
            continue;
        auto* entries = row != nullptr ? row + timeline.offsetOf (type, 0) : firstEntry (timeline, type);
        if (entries == nullptr)
            continue;
        const bool measured = inMask (measuredTypes, type);
        const auto& curve = b.curveFor (type);
        // A type's channels lie side by side in the row, in the timeline and in the ring alike;
        // a linked type's one value serves every channel.
        const auto* ahead = ! measured || offsetRow < 0 ? nullptr
                          : offsetEntries != nullptr ? offsetEntries + ring.offsetOf (type, 0)
                                                     : ring.find (offsetRow, type, 0);
        const int aheadChannels = ahead == nullptr ? 0 : gain_types::isPerChannel (type) ? ring.getChannelCount (type) : channels;

        for (int ch = 0; ch < channels; ++ch)
        {
            float estimate = negInf, programEstimate = negInf;
            if (measured && offsetMode)
            {
                if (ch < aheadChannels)
                {
                    const auto& m = ahead[gain_types::isPerChannel (type) ? ch : 0];
                    estimate = m.values[0];
                    programEstimate = b.sidechain ? m.values[1] : estimate;
                }
            }
            else if (measured)
            {
                estimate = estimateLookahead (cursor, S.lookaheadQuery, b.lookaheadMode, type, ch, b.lookaheadBlocks, false);
                programEstimate = b.sidechain
                    ? estimateLookahead (cursor, S.lookaheadQuery, b.lookaheadMode, type, ch, b.lookaheadBlocks, true)
                    : estimate;
            }

            if (measured || type == b.loudnessType)
            {
                computeTargets (curve, entries[ch], S.channels.data(), records,
                                ch, type, b.loudnessType, estimate, programEstimate, flags);
                continue;
            }

            // Without an estimate the curve's answer depends only on the curve and the channel's
            // gain: the types the detector does not measure share it.
            const auto u = answerWithoutEstimate (curve, gain_types::isPeak (type) ? 1 : 0, ch, S.channels[(size_t) ch].currentGain);

            // What recordTargets records for a type that does not drive the gain, without its
            // call: this runs for most types and channels of every block.
            recordMeasurement (entries[ch], S.channels[(size_t) ch], type, negInf, u.source, u.target);
        }
    }

    S.firstBlock = false;
}

LoudnessTargetGain Loudness::channelTargetGain (const LoudnessStreamState& S, const LoudnessBlockSettings& b, int ch) const
{
    static const LoudnessTimeline::Measurement none;
    const int tch = gain_types::isLinked (b.loudnessType) ? 0 : ch;
    const auto* entry = S.measurementTimeline.find (0, b.loudnessType, tch);
    const bool vibeDown = ch < (int) S.channels.size() ? S.channels[(size_t) ch].vibeDown : true;
    return computeTargetGain (b.targetGain, entry != nullptr ? *entry : none, b.bypassed, b.vibe, vibeDown);
}

float Loudness::drivingSource (const LoudnessStreamState& S, const LoudnessBlockSettings& b, int ch) const noexcept
{
    const int tch = gain_types::isLinked (b.loudnessType) ? 0 : ch;
    const auto* entry = S.measurementTimeline.find (0, b.loudnessType, tch);
    return entry != nullptr ? (*entry)[Source] : engine_targets::negInf;
}

LoudnessBallistics Loudness::channelBallistics (LoudnessStreamState& S, const LoudnessBlockSettings& b, int ch)
{
    const int tch = gain_types::isLinked (b.loudnessType) ? 0 : ch;
    const int type = juce::jlimit (0, 11, b.loudnessType);
    const float level = tch < (int) S.channels.size() ? S.channels[(size_t) tch].estimate[(size_t) type] : engine_targets::negInf;
    return assembleBallistics (b.ballistics, S.channels[(size_t) ch], level, b.lowLevelThreshold);
}

//==============================================================================
void Loudness::completeMeasurements (LoudnessStreamState& S, const LoudnessBlockSettings& b, int common)
{
    using namespace engine_targets;

    // The stream's row now describes the block that was just processed: its own measurement as
    // Source, that measurement moved by the gain the block aimed at as Target, and the output.
    const int records = (int) S.channels.size();
    const int slot = b.sidechain ? 1 : 0;
    const int readRow = S.lookaheadReadRow;
    const auto* measuring = S.detectorMeter.get();
    static const std::optional<juce::AudioChannelSet> noLayout;
    const LoudnessLfeChannels lfeChannels (measuring != nullptr ? measuring->getChannelLayout() : noLayout);

    const uint32_t measuredTypes = typesOf (S.detectorMeter.get());
    const LatestReadings outputReadings (S.outputMeter.get());
    auto& timeline = S.measurementTimeline;
    const auto& ring = S.lookaheadRing;
    auto* row = timeline.findRow (0);
    const auto* aheadRow = ring.findRow (readRow);

    // Unrolled, so that each type's classification folds into constants.
    #pragma GCC unroll 12
    for (int type : loudnessTypeVisitOrder)
    {
        const int typeChannels = timeline.getChannelCount (type);
        const bool linked = gain_types::isLinked (type);
        // Source and Target of every record's channel; Output of the channels that were
        // processed, for the types the detector measures.
        const int sourceChannels = juce::jmin (typeChannels, records);
        const int outputChannels = inMask (measuredTypes, type) ? juce::jmin (linked ? 1 : common, typeChannels) : 0;
        const int channels = juce::jmax (sourceChannels, outputChannels);
        if (channels < 1)
            continue;
        auto* entries = row != nullptr ? row + timeline.offsetOf (type, 0) : firstEntry (timeline, type);
        if (entries == nullptr)
            continue;

        // A type's channels lie side by side in a row, in the timeline and in the ring alike.
        const auto* ahead = aheadRow != nullptr ? aheadRow + ring.offsetOf (type, 0) : ring.find (readRow, type, 0);
        const int aheadChannels = ahead != nullptr ? ring.getChannelCount (type) : 0;
        const size_t kind = (size_t) gain_types::kindOf (type);
        const bool checkLfe = lfeChannels.any() && ! linked;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& entry = entries[ch];
            const bool lfe = checkLfe && lfeChannels.contains (ch);

            if (ch < sourceChannels)
            {
                if (lfe)
                    entry[Source] = entry[Target] = negInf;
                else
                {
                    // Without a measurement ahead, Target is none too, whatever the gain aimed at.
                    const float look = ch < aheadChannels ? ahead[ch].values[(size_t) slot] : negInf;
                    if (std::isinf (look))
                        entry[Target] = look;
                    else
                    {
                        const float effective = S.channels[(size_t) ch].effectiveTarget;
                        const float d = std::isinf (effective) || std::isinf (entry[Source]) ? 0.0f : effective - entry[Source];
                        entry[Target] = look + d;
                    }
                    entry[Source] = look;
                }
            }

            if (ch < outputChannels)
                entry[Output] = lfe ? negInf : outputReadings (ch, linked, kind);
        }
    }
}

template void Loudness::meterEngineBlock<float> (LoudnessStreamState&, int, int, const LoudnessBlockSettings&);
template void Loudness::meterEngineBlock<double> (LoudnessStreamState&, int, int, const LoudnessBlockSettings&);

} // namespace qel
