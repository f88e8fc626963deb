/*
 * Measures loudness, RMS and peaks block by block, for each channel and for all channels linked.
 * prepare() builds the measurement states and must come first. processChannel() then sanitises and
 * equalises one channel's block, measures it into that channel's record and interleaves it; the
 * last channel's call measures the linked record from the interleaved block. measureRecord() feeds
 * the states before it takes any reading, and folds each reading into running sums and maxima for
 * the getters. Core calls leave their value in the shared member result, so it has to be converted
 * before the next such call.
 */
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace qel
{

namespace
{
#if defined (__SSE2__)
    /** Flush-to-zero and denormals-are-zero while a block is measured, as juce::ScopedNoDenormals
        sets them, but the control register is written only when they are not on already (the
        caller's own scope usually has them): writing it waits for every floating-point operation
        in flight, which costs more than the block's bookkeeping around it. */
    struct NoDenormalsWhileMeasuring
    {
        /** held: a MeasuringScope has set the flags already. */
        explicit NoDenormalsWhileMeasuring (bool held) noexcept : saved (held ? flags : _mm_getcsr())
        {
            // With held set, saved equals flags, so this test and the one in the destructor both
            // fail and the control register is neither read nor written.
            if ((saved & flags) != flags)
                _mm_setcsr (saved | flags);
        }

        ~NoDenormalsWhileMeasuring()
        {
            // The same test as in the constructor: the register is written back only if the
            // constructor changed it.
            if ((saved & flags) != flags)
                _mm_setcsr (saved);
        }

        // Bit 15 (0x8000) is flush-to-zero and bit 6 (0x0040) is denormals-are-zero in the SSE
        // control register.
        static constexpr unsigned flags = 0x8040;
        const unsigned saved;
    };
#else
    // Without SSE2 each call sets and restores the flags through JUCE. The unused bool keeps the
    // constructor call in processChannel() the same for both builds.
    struct NoDenormalsWhileMeasuring
    {
        explicit NoDenormalsWhileMeasuring (bool) noexcept {}
        const juce::ScopedNoDenormals noDenormals;
    };
#endif

    // Stands for "no reading" throughout the meter: silence, failed core calls and measurements
    // that have not run all give it, and accumulate() skips it.
    constexpr float minusInfinityF = -std::numeric_limits<float>::infinity();
} // namespace

#if defined (__SSE2__)
// Reads the control register once for the whole run and marks the meters, so that their
// processChannel() calls skip it. The scope must end on the thread that opened it, because the
// register belongs to the thread.
LoudnessMeter::MeasuringScope::MeasuringScope (LoudnessMeter* first, LoudnessMeter* second) noexcept
    : meters { first, second }, saved (_mm_getcsr())
{
    changed = (saved & NoDenormalsWhileMeasuring::flags) != NoDenormalsWhileMeasuring::flags;
    if (changed)
        _mm_setcsr (saved | NoDenormalsWhileMeasuring::flags);
    // Marked only after the flags are on: a marked meter takes them for granted and does not
    // check.
    for (auto* m : meters)
        if (m != nullptr)
            m->flagsHeldByScope = true;
}

LoudnessMeter::MeasuringScope::~MeasuringScope()
{
    // The marks go before the register is restored. If scopes on one meter are nested, the end of
    // the inner one clears the mark, and later calls simply read the register again and find the
    // flags still on.
    for (auto* m : meters)
        if (m != nullptr)
            m->flagsHeldByScope = false;
    if (changed)
        _mm_setcsr (saved);
}
#else
// Each call keeps its own juce::ScopedNoDenormals.
LoudnessMeter::MeasuringScope::MeasuringScope (LoudnessMeter* first, LoudnessMeter* second) noexcept
    : meters { first, second } {}
LoudnessMeter::MeasuringScope::~MeasuringScope() {}
#endif

namespace
{

    // Modes a weighted state is created with. prepare() compares them with getInitialMode() to
    // decide whether existing states can be kept. The integrated bit is missing here because
    // measureRecord() switches it on and off per block.
    constexpr uint32_t weightedModeFor (bool withRange, bool withShortTerm) noexcept
    {
        return (withShortTerm || withRange ? MODE_SHORT_TERM : MODE_MOMENTARY) | MODE_SAMPLE_PEAK | MODE_TRUE_PEAK
               | MODE_HISTOGRAM | (withRange ? MODE_LOUDNESS_RANGE : 0u);
    }

    // The range bit follows the same setting as in weightedModeFor(), so comparing the weighted
    // mode in prepare() also tells whether the unweighted states still fit.
    constexpr uint32_t flatModeFor (bool withRange) noexcept
    {
        return MODE_SHORT_TERM | MODE_HISTOGRAM | (withRange ? MODE_LOUDNESS_RANGE : 0u);
    }

    // The mode bit that MODE_INTEGRATED, MODE_TRUE_PEAK and MODE_SAMPLE_PEAK add to
    // MODE_MOMENTARY: switching a feature off clears only its own bit.
    constexpr uint32_t integratedBit = MODE_INTEGRATED & ~MODE_MOMENTARY;
    constexpr uint32_t truePeakBit = MODE_TRUE_PEAK & ~MODE_SAMPLE_PEAK;
    constexpr uint32_t samplePeakBit = MODE_SAMPLE_PEAK & ~MODE_MOMENTARY;
    constexpr uint32_t shortTermBit = MODE_SHORT_TERM & ~MODE_MOMENTARY;

    // Amplitude to decibels: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero, negative values and NaN
    // all fail the comparison and give minus infinity.
    float decibels (double linear) noexcept
    {
        return linear > 0.0 ? (float) (20.0 * std::log10 (linear)) : minusInfinityF;
    }

    // Measurement bits of a record: per-channel types or their linked twins.
    struct RecordBits
    {
        int momentary, shortTerm, rms, truePeak, peak, integrated;
    };

    // Bit numbers in typeMask. Integrated loudness is bit 10 per channel and 11 linked, since 5 to
    // 9 are taken by the linked twins of 0 to 4; perChannelTypes (0x41F) and linkedTypes (0xBE0)
    // must cover exactly these two rows.
    constexpr RecordBits channelBits { 0, 1, 2, 3, 4, 10 };
    constexpr RecordBits linkedBits { 5, 6, 7, 8, 9, 11 };
}

//==============================================================================
LoudnessMeter::ChannelState::ChannelState()
{
    clearMeasurements();
    windowCount.fill (0);
}

// Leaves windowCount alone: callers that also want the windows restarted or marked full set it
// themselves, as the constructor and prepare() do.
void LoudnessMeter::ChannelState::clearMeasurements() noexcept
{
    latest.fill (minusInfinityF);
    sum.fill (minusInfinityF);
    max.fill (minusInfinityF);
    count.fill (0.0f);
    pilot.fill (minusInfinityF);
    edgeFlag.fill (false);
    // The cache has to go with the statistics: after a state reset the gating block count can
    // reach the cached number again with different audio behind it.
    cachedState = nullptr;
    cachedValue = minusInfinityF;
    cachedBlocks = 0;
    cacheValid = false;
}

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter()
{
    release();
}

//==============================================================================
int LoudnessMeter::getTypeKind (int type) noexcept
{
    // Types 12 and 13 fall to the default like 0 and 5, so they read as momentary.
    switch (type)
    {
        case 1: case 6:   return 1;
        case 2: case 7:   return 2;
        case 3: case 8:   return 3;
        case 4: case 9:   return 4;
        case 10: case 11: return 5;
        default:          return 0;
    }
}

bool LoudnessMeter::isPerChannelType (int type) noexcept
{
    // Type 13 has no bit in the 12-bit mask, but counts as per-channel when read: with kind 0 it
    // gives the channel's momentary value. Type 12 reads the linked record.
    return (type >= 0 && type <= 4) || type == 10 || type == 13;
}

int32_t LoudnessMeter::toEbur128Channel (juce::AudioChannelSet::ChannelType type) const noexcept
{
    using CS = juce::AudioChannelSet;

    // Height positions: +-30 degrees front / +-110 degrees rear in layouts whose surround
    // pair is Ls/Rs without a complete set of side and rear pairs, else +-45 / +-135.
    bool firstHeightAlternative = false;

    // Without a layout the flag stays false and the height positions get the +-45 / +-135 codes.
    if (channelLayout.has_value())
    {
        const auto& l = *channelLayout;
        const auto has = [&l] (CS::ChannelType t) { return l.getChannelIndexForType (t) >= 0; };
        firstHeightAlternative = has (CS::leftSurround) && has (CS::rightSurround)
                              && ! (has (CS::leftSurroundSide) && has (CS::rightSurroundSide)
                                    && has (CS::leftSurroundRear) && has (CS::rightSurroundRear));
    }

    // Code 0 leaves a channel out of the weighted loudness. The unweighted states do not use this
    // table: prepare() gives all their channels code 1.
    switch (type)
    {
        case CS::left:              return 1;
        case CS::right:             return 2;
        case CS::centre:            return 3;
        case CS::leftSurround:      return 4;
        case CS::rightSurround:     return 5;
        case CS::leftCentre:        return 7;
        case CS::rightCentre:       return 8;
        case CS::wideLeft:          return 9;
        case CS::wideRight:         return 10;
        case CS::leftSurroundSide:  return 11;
        case CS::rightSurroundSide: return 12;
        case CS::leftSurroundRear:  return 13;
        case CS::rightSurroundRear: return 14;
        case CS::centreSurround:    return 15;
        case CS::topFrontCentre:    return 16;
        case CS::topFrontLeft:      return firstHeightAlternative ? 17 : 19;
        case CS::topFrontRight:     return firstHeightAlternative ? 18 : 20;
        case CS::topSideLeft:       return 21;
        case CS::topSideRight:      return 22;
        case CS::topRearLeft:       return firstHeightAlternative ? 23 : 25;
        case CS::topRearRight:      return firstHeightAlternative ? 24 : 26;
        case CS::topRearCentre:     return 27;
        case CS::topMiddle:         return 28;
        case CS::bottomFrontCentre: return 29;
        case CS::bottomFrontLeft:   return 30;
        case CS::bottomFrontRight:  return 31;
        default:                    return 0;
    }
}

//==============================================================================
void LoudnessMeter::prepare (int n, double rate, int loudnessType, int block, bool gainCorrection,
                             std::optional<juce::AudioChannelSet> layout)
{
    n = std::max (0, n);
    block = std::max (0, block);

    // States are kept only when they were created with the modes wanted now (loudness range,
    // short-term storage).
    const uint32_t weightedMode = weightedModeFor (lraEnabled, shortTermStorage);

    // Evaluated before the members below are overwritten, because it compares the new arguments
    // with the previous ones. A first call, or one after release(), finds no records and so
    // creates new states.
    const bool keepStates = n > 0 && n == (int) channels.size() && rate == sampleRate && block == blockSize
                            && gainCorrection == gainCorrectionOption
                            && (linked.weightedState == nullptr || linked.weightedState->getInitialMode() == weightedMode);

    if (keepStates)
    {
        // Clears audio and statistics but keeps the states and their memory. The window counts are
        // set further down for kept and new states alike.
        for (auto& rec : channels)
            resetChannel (rec);

        resetChannel (linked);
        lraValue = minusInfinityF;
        lraCount = 0.0f;
        lraDirty = true;
        detectorEQ.resetStates();
    }
    else
    {
        release();
    }

    // The contour settings and window lengths fall back to defaults on every prepare(), so an
    // owner sets its own values afterwards. lraEnabled, shortTermStorage and the adaptive settings
    // are left as they are.
    contourType = 0;
    contourChanged = true;
    contourless = false;
    gainCorrectionOption = gainCorrection;
    sampleRate = rate;
    blockSize = block;
    // Default windows of 300 ms, 400 ms and 3 s: at 48000 Hz that is 14400, 19200 and 144000
    // samples.
    rmsWindowLength = (int32_t) (rate * 0.3);
    momentaryWindowLength = (int32_t) (rate * 0.4);
    shortTermWindowLength = (int32_t) (rate * 3.0);
    channelLayout = std::move (layout);

    if (! keepStates)
        channels.resize ((size_t) n);

    // Rates outside what a state accepts leave the records without states.
    const auto stateRate = rate >= 1.0 && rate < 4294967296.0 ? (unsigned) rate : 0u;
    const auto create = [&] (unsigned numChannels, uint32_t mode)
    {
        return Ebur128State::create (numChannels, stateRate, mode, (unsigned) block);
    };

    // The unweighted states are read only over the RMS window and over one block (the edges'
    // pilot): they keep no reading windows and store only that much audio.
    Ebur128State::Storage flatStorage;
    flatStorage.readingWindows = false;
    // The longest RMS window in samples as an owner computes it from milliseconds (in double or,
    // as setRmsWindowMs() does, from a float quotient), so that it never needs more.
    const auto longestRms = std::max ((double) (int32_t) ((double) (float) storedRmsMs / 1000.0 * rate),
                                      (double) (int32_t) ((float) storedRmsMs / 1000.0f * rate));
    // At 48000 Hz with blocks of 512 this is max (512, 14400, 19200, 1) = 19200 frames. The 1.0
    // keeps the request above zero when there is no block size and the rate is very low.
    flatStorage.ringFrames = (uint64_t) std::max ({ (double) block, (double) rmsWindowLength, longestRms, 1.0 });
    const auto createFlat = [&] (unsigned numChannels, uint32_t mode)
    {
        return Ebur128State::create (numChannels, stateRate, mode, (unsigned) block, flatStorage);
    };

    // Channels without a layout, or beyond its size, come back as unknown; their weighted states
    // then keep the channel code they already have.
    const auto typeOf = [this] (int i)
    {
        return channelLayout.has_value() && i < channelLayout->size() ? channelLayout->getTypeOfChannel (i)
                                                                       : juce::AudioChannelSet::unknown;
    };

    for (int i = 0; i < n; ++i)
    {
        auto& rec = channels[(size_t) i];

        if (! keepStates)
        {
            rec.weightedState = create (1, weightedMode);
            rec.flatState = createFlat (1, flatModeFor (lraEnabled));
        }

        if (auto* w = rec.weightedState.get())
        {
            // A stereo pair is measured channel by channel as dual mono.
            if (n == 2)
                w->setChannel (0, EBUR128_DUAL_MONO);
            else if (typeOf (i) != juce::AudioChannelSet::unknown)
                w->setChannel (0, toEbur128Channel (typeOf (i)));
        }

        // Code 1 for every channel whatever the layout says, so an LFE channel, left out of the
        // weighted loudness, still counts towards the RMS.
        if (auto* f = rec.flatState.get())
        {
            f->setChannel (0, 1);
            f->unweighted = 1;
        }

        // Marks the windows as already full: after prepare() they read their whole length from the
        // first block on, with silence for what has not arrived. An adaptive start-up needs
        // reset() afterwards, which sets the counts to 0.
        rec.windowCount.fill (shortTermWindowLength);
    }

    if (n > 0)
    {
        if (! keepStates)
        {
            linked.weightedState = create ((unsigned) n, weightedMode);
            linked.flatState = createFlat ((unsigned) n, flatModeFor (lraEnabled));
        }

        if (auto* w = linked.weightedState.get())
            for (int i = 0; i < n; ++i)
                if (typeOf (i) != juce::AudioChannelSet::unknown)
                    w->setChannel ((unsigned) i, toEbur128Channel (typeOf (i)));

        if (auto* f = linked.flatState.get())
        {
            for (int i = 0; i < n; ++i)
                f->setChannel ((unsigned) i, 1);

            f->unweighted = 1;
        }

        linked.windowCount.fill (shortTermWindowLength);
    }

    // Type 12 sets all twelve bits, 0 to 11 one bit (7 gives 0x80) and anything else none. A
    // limiter's peak type is not added here; that takes setLoudnessType().
    typeMask = loudnessType == 12 ? allTypes : (loudnessType >= 0 && loudnessType < 12 ? 1u << loudnessType : 0u);
    lraDirty = true;

    if (n > 0 && block > 0)
    {
        if (interleaved.size() < (size_t) n * (size_t) block)
            interleaved.resize ((size_t) n * (size_t) block, 0.0f);

        // The buffers only grow. scratch is filled with zeros and not written afterwards, which
        // lets processChannel() use it as the silent input for a null block.
        if (scratch.size() < (size_t) block)
            scratch.resize ((size_t) block, 0.0f);

        if (conversion.size() < (size_t) block)
            conversion.resize ((size_t) block, 0.0f);
    }

    detectorEQ.prepare (n, rate, block);
    // Makes the next storeFlatFrames() look at the states' real capacity again, since they may be
    // new.
    flatFramesStored = 0;
}

// Settings and block buffers survive. With no records left, processChannel() returns early until
// prepare() runs again.
void LoudnessMeter::release()
{
    for (auto& rec : channels)
    {
        Ebur128State::destroy (rec.weightedState);
        Ebur128State::destroy (rec.flatState);
    }

    channels.clear();
    Ebur128State::destroy (linked.weightedState);
    Ebur128State::destroy (linked.flatState);
    linked = ChannelState();
    flatFramesStored = 0;
}

// A count of 0 makes the next block start each window afresh. The set edge flag means "in silence"
// to updateAdaptiveEdge(), so with silence edges the windows start at the first block that carries
// signal.
void LoudnessMeter::reset() noexcept
{
    linked.windowCount.fill (0);
    linked.edgeFlag.fill (true);

    for (auto& rec : channels)
    {
        rec.windowCount.fill (0);
        rec.edgeFlag.fill (true);
    }
}

void LoudnessMeter::resetChannel (ChannelState& rec)
{
    if (rec.weightedState != nullptr)
        rec.weightedState->reset();

    if (rec.flatState != nullptr)
        rec.flatState->reset();

    rec.clearMeasurements();
}

void LoudnessMeter::setLoudnessType (int type, int limiterMode)
{
    if (type == 12)
    {
        typeMask = allTypes;
    }
    else
    {
        typeMask = type >= 0 && type < 12 ? 1u << type : 0u;
        const bool isLinked = (type >= 5 && type <= 9) || type == 11;

        // Adds the peak type the limiter reads, in the same per-channel or linked form as the
        // chosen type: type 6 with mode 1 gives 0x40 | 0x100 = 0x140. Type 12 already holds both
        // peak types.
        if (limiterMode == 1)
            typeMask |= 1u << (isLinked ? 8 : 3);
        else if (limiterMode == 2)
            typeMask |= 1u << (isLinked ? 9 : 4);
    }

    // updateLRA() picks its source by the type mask, so a new mask calls for a new range even
    // without new audio.
    lraDirty = true;
}

// Lengths are truncated to whole samples at the rate of the last prepare(), so these setters
// belong after it; 300 ms at 48000 Hz gives 14400. Only the RMS window can make the states store
// more audio, which is why this setter may allocate and the other two are noexcept.
void LoudnessMeter::setRmsWindowMs (float ms)                { rmsWindowLength = (int32_t) (ms / 1000.0f * sampleRate); updateWindows(); }
void LoudnessMeter::setMomentaryWindowMs (float ms) noexcept { momentaryWindowLength = (int32_t) (ms / 1000.0f * sampleRate); }
void LoudnessMeter::setShortTermWindowMs (float ms) noexcept { shortTermWindowLength = (int32_t) (ms / 1000.0f * sampleRate); }

void LoudnessMeter::updateWindows()
{
    storeFlatFrames (rmsWindowLength);
}

// Grows the unweighted audio rings to at least the given length and does not shrink them. A state
// that already holds more is left alone: a request for 14400 frames changes nothing when 19200 are
// stored.
void LoudnessMeter::storeFlatFrames (int frames)
{
    // Every block asks again for what the states already store: once they have been asked
    // for as many frames, the answer stays the same until prepare() makes new states.
    if (frames <= 0 || frames <= flatFramesStored)
        return;

    for (auto* rec : { &linked })
        if (rec->flatState != nullptr && rec->flatState->getRingCapacity() < (uint64_t) frames)
            rec->flatState->reserveRingFrames ((uint64_t) frames);

    for (auto& rec : channels)
        if (rec.flatState != nullptr && rec.flatState->getRingCapacity() < (uint64_t) frames)
            rec.flatState->reserveRingFrames ((uint64_t) frames);

    flatFramesStored = frames;
}

size_t LoudnessMeter::getStorageBytes() const noexcept
{
    // Counts the buffers by capacity rather than size, since that is the memory they hold.
    size_t bytes = 0;

    for (const auto* rec : { &linked })
        for (const auto* st : { rec->weightedState.get(), rec->flatState.get() })
            if (st != nullptr)
                bytes += st->getStorageBytes();

    for (const auto& rec : channels)
        for (const auto* st : { rec.weightedState.get(), rec.flatState.get() })
            if (st != nullptr)
                bytes += st->getStorageBytes();

    return bytes + (scratch.capacity() + interleaved.capacity() + conversion.capacity()) * sizeof (float);
}

//==============================================================================
void LoudnessMeter::applyContour() noexcept
{
    // A contour outside 0 to 4 falls back to weighting 0. All records are set together at the
    // first processChannel() after the change, so the owner sets contourChanged along with
    // contourType.
    const int32_t weighting = contourType >= 0 && contourType <= 4 ? contourType : 0;

    for (auto& rec : channels)
        if (rec.weightedState != nullptr)
            rec.weightedState->weighting = weighting;

    if (linked.weightedState != nullptr)
        linked.weightedState->weighting = weighting;

    contourChanged = false;
}

void LoudnessMeter::processChannel (int channel, const double* samples, int count)
{
    if (count < 1)
        return;

    // The cast selects the float overload, which measures a null block as silence.
    if (samples == nullptr)
    {
        processChannel (channel, static_cast<const float*> (nullptr), count);
        return;
    }

    // After this the float overload receives a pointer into conversion, so nothing there may
    // reallocate that buffer for the same count.
    if (conversion.size() < (size_t) count)
        conversion.resize ((size_t) count);

    for (int i = 0; i < count; ++i)
        conversion[(size_t) i] = toFloatSaturated (samples[i]);

    processChannel (channel, conversion.data(), count);
}

void LoudnessMeter::processChannel (int channel, const float* samples, int count)
{
    if (count < 1 || channel < 0 || channel >= (int) channels.size())
        return;

    // Lives until the end of the call, so the equaliser, the channel's record and the linked
    // record all run under the flags.
    const NoDenormalsWhileMeasuring noDenormals (flagsHeldByScope);
    lraDirty = true;

    if (samples == nullptr)
    {
        if (scratch.size() < (size_t) count)
            scratch.resize ((size_t) count, 0.0f);

        samples = scratch.data();
    }
    else if (! allFinite (samples, (size_t) count))
    {
        // Non-finite samples are measured as silence: neither the equaliser nor any filter,
        // interpolator or window of the core ever sees them.
        if (conversion.size() < (size_t) count)
            conversion.resize ((size_t) count);
        // For a double block samples already points into conversion. The buffer is then long
        // enough, the resize does not move it, and the copy works in place.
        copyFinite (samples, conversion.data(), count, 1.0f);
        samples = conversion.data();
    }

    // A block longer than the prepared one (or an RMS window set without updateWindows())
    // needs more of the unweighted audio than is stored; it is kept before the block goes in.
    if (count > blockSize || rmsWindowLength > blockSize)
        storeFlatFrames (std::max (count, rmsWindowLength));

    // An inactive equaliser passes its input through as it is.
    const float* x = detectorEQ.isActive() ? detectorEQ.processMix (channel, samples, count) : samples;

    // Comes before any audio is added, so the whole block is measured with the new weighting.
    if (contourChanged)
        applyContour();

    auto& rec = channels[(size_t) channel];
    // Types not wanted in this block thus read as minus infinity instead of a stale value. The
    // linked record is not touched until the last channel's block arrives.
    rec.latest.fill (minusInfinityF);

    if ((typeMask & perChannelTypes) != 0)
        measureRecord (rec, x, count, 1, false);

    // Sample i of a channel goes to index i * n + channel. The linked reading is right only if all
    // channels are passed in ascending order with the same count; a skipped channel would leave
    // its old samples in the buffer.
    if ((typeMask & linkedTypes) != 0)
    {
        const auto n = channels.size();

        if (interleaved.size() < n * (size_t) count)
            interleaved.resize (n * (size_t) count, 0.0f);

        float* dest = interleaved.data() + channel;
        int i = 0;

       #if defined (__SSE2__)
        // Two channels: four samples at a time go into their lanes of the eight values they
        // share with the other channel's.
        if (n == 2)
        {
            float* pair = interleaved.data();

            if (channel == 0)
            {
                for (; i + 4 <= count; i += 4)
                {
                    const __m128 v = _mm_loadu_ps (x + i);
                    const __m128 lo = _mm_loadu_ps (pair + 2 * i), hi = _mm_loadu_ps (pair + 2 * i + 4);
                    // Picks the odd positions of both vectors, which are channel 1's four values,
                    // so they are written back unchanged between the new channel 0 samples. They
                    // still belong to the previous block until channel 1's call replaces them.
                    const __m128 other = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
                    _mm_storeu_ps (pair + 2 * i, _mm_unpacklo_ps (v, other));
                    _mm_storeu_ps (pair + 2 * i + 4, _mm_unpackhi_ps (v, other));
                }
            }
            else
            {
                for (; i + 4 <= count; i += 4)
                {
                    const __m128 v = _mm_loadu_ps (x + i);
                    const __m128 lo = _mm_loadu_ps (pair + 2 * i), hi = _mm_loadu_ps (pair + 2 * i + 4);
                    // The mirror case: the even positions hold the samples channel 0 has just
                    // stored, and they must survive.
                    const __m128 other = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
                    _mm_storeu_ps (pair + 2 * i, _mm_unpacklo_ps (other, v));
                    _mm_storeu_ps (pair + 2 * i + 4, _mm_unpackhi_ps (other, v));
                }
            }
        }
       #endif

        // Takes what the vector loop left (samples 8 and 9 of a block of 10), or the whole block
        // when there are not exactly two channels.
        for (; i < count; ++i)
            dest[(size_t) i * n] = x[i];

        if (channel == (int) n - 1)
            measureRecord (linked, interleaved.data(), count, (int) n, true);
    }
}

// Feeds the states first and reads afterwards, so all readings and pilots include the current
// block. Channel records pass one channel, the linked record the interleaved block of all of them.
void LoudnessMeter::measureRecord (ChannelState& rec, const float* x, int count, int channelCount, bool isLinked)
{
    const auto& bits = isLinked ? linkedBits : channelBits;
    const auto want = [this] (int bit) { return ((typeMask >> bit) & 1u) != 0; };

    auto* w = rec.weightedState.get();
    auto* f = rec.flatState.get();

    // RMS alone does not need the weighted state. For the loudness range the linked state is fed
    // whenever linked types run; the channel states are fed for it only when no linked type is
    // wanted, because updateLRA() reads them only then.
    const bool feedWeighted = isLinked ? (lraEnabled || want (5) || want (6) || want (8) || want (9) || want (11))
                                       : (want (0) || want (1) || want (3) || want (4) || want (10)
                                          || (lraEnabled && (typeMask & linkedTypes) == 0));

    if (feedWeighted && w != nullptr)
    {
        // This bit stays as set after the block, whereas the peak bits below are off just for
        // addFrames(): the peak readings further down test them with hasMode().
        if (want (bits.integrated))
            w->mode |= integratedBit;
        else
            w->mode &= ~integratedBit;

        const auto saved = w->mode;

        // True peak mode includes sample peak, so the sample peak bit may be cleared only when
        // neither of the two is wanted.
        if (! want (bits.truePeak))
        {
            w->mode &= ~truePeakBit;

            if (! want (bits.peak))
                w->mode &= ~samplePeakBit;
        }

        w->addFrames (x, (uint64_t) count, 1.0);
        w->mode = saved;
    }

    // In contourless mode integrated loudness comes from the unweighted state, which must then be
    // fed even when RMS is not wanted.
    const bool flatIntegrated = contourless && want (bits.integrated);

    if ((want (bits.rms) || flatIntegrated) && f != nullptr)
    {
        if (flatIntegrated)
            f->mode |= integratedBit;
        else
            f->mode &= ~integratedBit;

        // Nothing reads the unweighted state's short-term window: it is not fed.
        const auto saved = f->mode;
        f->mode &= ~shortTermBit;
        f->addFrames (x, (uint64_t) count, 1.0);
        f->mode = saved;
    }

    const int full = shortTermWindowLength;

    // Momentary and short term: the full window once it has seen enough samples, else
    // the samples since its last start.
    const auto windowed = [&] (int k, int bit, int32_t length, bool shortTerm)
    {
        if (! want (bit))
            return;

        // Must run before n is computed, since an edge sets the window count to 0. It also
        // overwrites result, so no reading may be pending here.
        updateAdaptiveEdge (rec, k, channelCount, count);
        const int32_t n = rec.windowCount[(size_t) k] + count;

        if (w != nullptr)
        {
            int code;

            // With blocks of 480 and a window of 19200 samples, a restarted window measures 480,
            // then 960 samples and so on; the 40th block reaches the full length.
            if (n >= length)
            {
                code = shortTerm ? w->shortTermLoudness (result, length) : w->momentaryLoudness (result, length);
            }
            else
            {
                if (rec.windowCount[(size_t) k] == 0)
                    w->restartRunningWindows();

                code = shortTerm ? w->shortTermLoudnessOver ((unsigned) n, result)
                                 : w->momentaryLoudnessOver ((unsigned) n, result);
            }

            rec.latest[(size_t) k] = plainReading (code);
        }

        accumulate (rec, k);
        // The cap keeps the count from overflowing on a long stream. It suffices for windows no
        // longer than the short-term one.
        rec.windowCount[(size_t) k] = std::min (full, n);
    };

    windowed (0, bits.momentary, momentaryWindowLength, false);
    windowed (1, bits.shortTerm, shortTermWindowLength, true);

    if (want (bits.integrated))
    {
        // Integrated loudness is built from gating blocks, so an edge does not restart it. The
        // count of index 5 only decides when the source's running windows restart.
        updateAdaptiveEdge (rec, 5, channelCount, count);
        auto* source = contourless ? f : w;

        if (source != nullptr)
        {
            if (rec.windowCount[5] == 0 && count < full)
                source->restartRunningWindows();

            float value = integratedLoudness (rec, source);

            // Unweighted: decibels of mean square, averaged over the channels like the RMS.
            if (contourless && std::isfinite (value))
                value = (float) ((double) value + 0.691
                                 - (channelCount > 1 ? 20.0 * std::log10 (std::sqrt ((double) channelCount)) : 0.0));

            rec.latest[5] = value;
        }

        accumulate (rec, 5);
        rec.windowCount[5] = std::min (full, rec.windowCount[5] + count);
    }

    if (want (bits.rms))
    {
        updateAdaptiveEdge (rec, 2, channelCount, count);
        // Samples seen since the last start including this block, limited to the RMS window; the
        // lower bound of 0 guards the conversion to unsigned below.
        const int32_t n = std::max (0, std::min (rmsWindowLength, rec.windowCount[2] + count));

        if (f != nullptr)
        {
            if (rec.windowCount[2] == 0)
                f->restartRunningWindows();

            rec.latest[2] = toLoudness (f->loudnessWindow ((unsigned) n, result), channelCount);
        }

        accumulate (rec, 2);
        rec.windowCount[2] = std::min (full, rec.windowCount[2] + count);
    }

    if (want (bits.truePeak))
    {
        double peak = 0.0;

        if (w != nullptr && w->hasMode (MODE_TRUE_PEAK) && w->channels > 0 && w->truePeakMax (peak) == 0)
            rec.latest[3] = decibels (peak);
        else
            rec.latest[3] = minusInfinityF;

        accumulate (rec, 3);
    }

    if (want (bits.peak))
    {
        if (w != nullptr && w->hasMode (MODE_SAMPLE_PEAK))
        {
            double peak = 0.0;

            // The linked reading is the highest peak among the channels, not an average.
            for (double p : w->lastSamplePeak)
                peak = std::max (peak, p);

            rec.latest[4] = decibels (peak);
        }

        accumulate (rec, 4);
    }
}

// Measures the pilot, the loudness of this block alone, and restarts window k on an edge by
// setting its count to 0. RMS takes its pilot from the unweighted state, the others from the
// weighted one, in contourless mode too. Peaks have no window and do not come here.
void LoudnessMeter::updateAdaptiveEdge (ChannelState& rec, int k, int channelCount, int count)
{
    if (! adaptiveEdges)
        return;

    float pilot = minusInfinityF;

    if (k == 2)
    {
        if (rec.flatState != nullptr)
            pilot = toLoudness (rec.flatState->loudnessWindow ((unsigned) count, result), channelCount);
    }
    else if (rec.weightedState != nullptr)
    {
        pilot = plainReading (rec.weightedState->loudnessWindow ((unsigned) count, result));
    }

    rec.pilot[(size_t) k] = pilot;
    auto& edge = rec.edgeFlag[(size_t) k];
    auto& windowCount = rec.windowCount[(size_t) k];

    if (adaptiveType == 0)
    {
        // Silence holds the count at 0 block after block; the first block with signal clears the
        // flag and starts the window with itself, so no silence before it is measured.
        if (std::isinf (pilot))
        {
            edge = true;
            windowCount = 0;
        }
        else if (edge)
        {
            edge = false;
            windowCount = 0;
        }
    }
    else if (adaptiveType == 1)
    {
        // Restarts only on a crossing. With a threshold of -50, pilots of -40, -60, -55 and -40
        // restart the window at the second and the fourth block; at -55 it keeps growing.
        if (pilot < adaptiveThreshold && ! edge)
        {
            edge = true;
            windowCount = 0;
        }
        else if (pilot >= adaptiveThreshold && edge)
        {
            edge = false;
            windowCount = 0;
        }
    }
}

void LoudnessMeter::accumulate (ChannelState& rec, int k) noexcept
{
    const float v = rec.latest[(size_t) k];

    // Silent or failed blocks enter neither the sum nor the count, so they do not pull the mean
    // down.
    if (! std::isfinite (v))
        return;

    auto& s = rec.sum[(size_t) k];
    auto& m = rec.max[(size_t) k];
    // The sum starts at minus infinity, and adding to that would change nothing, so the first
    // value replaces it. The mean is one of decibel values, not of energy: -20 and -30 average to
    // -25.
    s = std::isinf (s) ? v : s + v;
    m = std::isinf (m) ? v : std::max (m, v);
    rec.count[(size_t) k] += 1.0f;
}

// Converts the value the preceding core call left in result. An error code, NaN or minus infinity
// gives "no reading".
float LoudnessMeter::plainReading (int code) const noexcept
{
    if (code != 0 || std::isnan (result) || result == -std::numeric_limits<double>::infinity())
        return minusInfinityF;

    return (float) result;
}

float LoudnessMeter::toLoudness (int code, int channelCount) const noexcept
{
    if (code != 0 || std::isnan (result) || result == -std::numeric_limits<double>::infinity())
        return minusInfinityF;

    // Turns loudness into decibels of mean square averaged over the channels: the 0.691 dB offset
    // is undone, and four channels, for example, take off 20 * log10 (2) = 6.02 dB.
    double value = result + 0.691;

    if (channelCount > 1)
        value -= 20.0 * std::log10 (std::sqrt ((double) channelCount));

    return (float) value;
}

float LoudnessMeter::integratedLoudness (ChannelState& rec, const Ebur128State* state)
{
    const int32_t blocks = state->gatingBlockCount;

    // The gated value is recomputed only when a new gating block has completed. The state is
    // compared as well, because switching contourless changes the source while both block counts
    // may be equal.
    if (rec.cacheValid && rec.cachedState == state && rec.cachedBlocks == blocks)
        return rec.cachedValue;

    const int code = Ebur128State::gatedLoudness (state, result);
    const float value = plainReading (code);

    rec.cachedState = state;
    rec.cachedValue = value;
    rec.cachedBlocks = blocks;
    rec.cacheValid = true;
    return value;
}

//==============================================================================
float LoudnessMeter::getMeasurement (int channel, int type, bool average) const
{
    // For linked types the channel argument is ignored, so it cannot throw.
    const ChannelState& rec = isPerChannelType (type) ? channels.at ((size_t) channel) : linked;
    const auto k = (size_t) getTypeKind (type);
    const bool peakType = type == 3 || type == 4 || type == 8 || type == 9;

    // For peaks, average means the highest value held so far instead of a mean.
    if (peakType)
        return average ? rec.max[k] : rec.latest[k];

    if (! average)
        return rec.latest[k];

    return rec.count[k] > 0.0f ? rec.sum[k] / rec.count[k] : minusInfinityF;
}

float LoudnessMeter::getBlockLoudness (int type) const
{
    const ChannelState& rec = isPerChannelType (type) ? channels.at (0) : linked;
    // Peak types have no pilot, so they give minus infinity here.
    return rec.pilot[(size_t) getTypeKind (type)];
}

bool LoudnessMeter::channelIsUsed (int channel) const
{
    const auto& rec = channels.at ((size_t) channel);
    // A channel's own state has a single channel, hence index 0.
    return rec.weightedState != nullptr && rec.weightedState->channels > 0 && rec.weightedState->channelMap[0] != 0;
}

void LoudnessMeter::updateLRA()
{
    if (! lraDirty)
        return;

    // With per-channel types only, the range is the mean over the channels that give a finite one:
    // 6 and 8 LU give 7 LU. lraCount serves as the divisor and is back at 0 afterwards.
    if (lraEnabled && (typeMask & perChannelTypes) != 0 && (typeMask & linkedTypes) == 0)
    {
        bool any = false;

        for (auto& rec : channels)
        {
            double range = 0.0;

            if (rec.weightedState != nullptr && Ebur128State::loudnessRange (rec.weightedState.get(), range) == 0
                && std::isfinite (range))
            {
                lraValue = any ? lraValue + (float) range : (float) range;
                lraCount += 1.0f;
                any = true;
            }
        }

        lraValue = any ? lraValue / lraCount : minusInfinityF;
        lraCount = 0.0f;
    }

    // When linked types run, the range of all channels together is used and no per-channel mean is
    // formed. With lraEnabled off neither branch runs and the value stays as it was.
    if ((typeMask & linkedTypes) != 0 && lraEnabled)
    {
        double range = 0.0;
        lraValue = linked.weightedState != nullptr && Ebur128State::loudnessRange (linked.weightedState.get(), range) == 0
                     ? (float) range : minusInfinityF;
    }

    lraDirty = false;
}

} // namespace qel
