/*
 * Reads the equaliser parameters, smooths them, hands the result to the meters and writes finished
 * blocks to the host buffer. The smoother lives in the stream state and is reset by
 * prepareDetectorEQ, so preparation has to come before the first update. configureMeter sets a
 * meter's windows, contour and adaptive values as well as its equaliser, while followDetectorEQ
 * touches the equaliser alone. deliverOutput borrows pointers into the output and monitor fifos,
 * runs processDetectorEQ on them, and only then consumes the samples and publishes the peak.
 */
namespace qel
{

//==============================================================================
// The detector equaliser on the audio path: the settings glide once per host call, the meters'
// equalisers follow the glide, and the monitor routing writes the host output.

LoudnessDetectorEQSettings Loudness::readDetectorEQParameters()
{
    LoudnessDetectorEQSettings s;
    s.lowPassEnabled = getBool (paramIds::bools::detectorEQLowPassEnabled);
    s.midBandEnabled = getBool (paramIds::bools::detectorEQMidBandEnabled);
    s.highPassEnabled = getBool (paramIds::bools::detectorEQHighPassEnabled);
    s.lowPassFreq = getFloat (paramIds::floats::detectorEQLowPassFreq);
    s.midBandFreq = getFloat (paramIds::floats::detectorEQMidBandFreq);
    s.highPassFreq = getFloat (paramIds::floats::detectorEQHighPassFreq);
    s.lowPassSlope = getInt (paramIds::ints::detectorEQLowPassSlope);
    s.highPassSlope = getInt (paramIds::ints::detectorEQHighPassSlope);
    s.midBandShape = getInt (paramIds::ints::detectorEQMidBandShape);
    s.midBandGain = getFloat (paramIds::floats::detectorEQMidBandGain);
    s.midBandQ = getFloat (paramIds::floats::detectorEQMidBandQ);
    s.trim = getFloat (paramIds::floats::detectorEQTrim);
    // Only the mix is rescaled: a parameter value of 50 becomes 0.5.
    s.mix = getFloat (paramIds::floats::detectorEQMix) * 0.01f;
    return s;
}

// Passes the raw parameters through the smoother together with the ballistics timing and the
// stream's block counter. The smoother belongs to S, so each stream glides on its own.
LoudnessDetectorEQSettings Loudness::updateDetectorEQSettings (LoudnessStreamState& S)
{
    LoudnessDetectorEQSmoother::Timing timing;
    timing.blockSize = S.inputF.getBlockSize();
    timing.attack = (float) getAttack();
    timing.release = (float) getRelease();
    timing.ballisticsType = getInt (paramIds::ints::ballisticsType);
    return S.detectorEq.smoother.process (readDetectorEQParameters(), timing, (int64_t) S.blockCounter, getFloat (paramIds::floats::ditherStrength));
}

void Loudness::prepareDetectorEQ (LoudnessStreamState& S, int channelCount, double sampleRate, int blockSize)
{
    // A block size below 1 falls back to maxBlockSize, then to getBlocksize(), and the result is
    // held to at least 1.
    if (blockSize < 1)
        blockSize = maxBlockSize >= 1 ? maxBlockSize : getBlocksize();
    blockSize = juce::jmax (1, blockSize);

    // Without a valid rate or a channel the equaliser block keeps its earlier state, smoother
    // included.
    if (sampleRate <= 0.0 || channelCount < 1)
        return;

    // The block's prepare also resets the smoother to its defaults.
    S.detectorEq.prepare (channelCount, sampleRate, blockSize);
}

void Loudness::configureMeter (LoudnessMeter& meter, const LoudnessDetectorEQSettings& eq)
{
    const int contour = getInt (paramIds::ints::IIRContourTypeV2);
    // The flag is raised only when the contour differs and is not lowered here, so configuring
    // again with the same contour cannot lose a pending change.
    if (meter.contourType != contour)
    {
        meter.contourType = contour;
        meter.contourChanged = true;
    }

    const double rate = meter.getSampleRate();
    const auto samplesOf = [rate] (float ms)
    {
        const double n = (double) ms / 1000.0 * rate;
        // 400 ms at 48000 Hz gives 19200 samples, with fractions cut off. Negative, NaN and too
        // large results become 0, because converting a double that does not fit an int32_t is
        // undefined.
        return n > 0.0 && n < (double) std::numeric_limits<int32_t>::max() ? (int32_t) n : (int32_t) 0;
    };
    meter.rmsWindowLength = samplesOf (getFloat (paramIds::floats::rmsWindowMs));
    meter.updateWindows();
    meter.momentaryWindowLength = samplesOf (getFloat (paramIds::floats::momentaryWindowMs));
    meter.shortTermWindowLength = samplesOf (getFloat (paramIds::floats::shortTermWindowMs));
    meter.updateWindows();

    meter.adaptiveType = getInt (paramIds::ints::adaptiveType);
    meter.adaptiveEdges = getAdaptiveEdges();
    meter.adaptiveThreshold = getFloat (paramIds::floats::adaptiveThreshold);

    meter.detectorEQ.setParameters (eq);
}

void Loudness::configureMeters (LoudnessStreamState& S, const LoudnessDetectorEQSettings& eq)
{
    for (auto* meter : { S.detectorMeter.get(), S.programMeter.get(), S.outputMeter.get(), S.learningMeter.get() })
        if (meter != nullptr)
            configureMeter (*meter, eq);
}

void Loudness::followDetectorEQ (LoudnessStreamState& S, const LoudnessDetectorEQSettings& eq)
{
    // Every call, not only when the settings generation moves: the meters must follow the whole
    // glide, not stop at its first step. The equaliser redesigns only when a setting really moved.
    for (auto* meter : { S.detectorMeter.get(), S.programMeter.get(), S.outputMeter.get(), S.learningMeter.get() })
        if (meter != nullptr)
            meter->detectorEQ.setParameters (eq);
}

template <typename T>
void Loudness::processDetectorEQ (LoudnessDetectorEQBlock& block, juce::AudioBuffer<T>& out,
                                  const T* const* normal, const T* const* detector, int channels, int n,
                                  int monitorMode, const LoudnessDetectorEQSettings& settings)
{
    // The qualifier is needed: the unqualified name would find this member function first and call
    // itself without end.
    qel::processDetectorEQ<T> (block, out, normal, detector, channels, n, monitorMode, settings);
}

template <typename T>
bool Loudness::deliverOutput (LoudnessStreamState& S, juce::AudioBuffer<T>& output, int common, int outputChannels,
                              int n, bool publish, bool historyHeld, const LoudnessDetectorEQSettings& eq)
{
    auto& outFifo = S.output<T>();
    auto& monFifo = S.monitor<T>();
    // The pointer lists live in the stream state so that their storage is reused between calls;
    // each lambda returns a reference to the list matching T.
    auto& outPtrs = [&]() -> std::vector<const T*>& { if constexpr (std::is_same_v<T, float>) return S.outputPointersF; else return S.outputPointersD; }();
    auto& monPtrs = [&]() -> std::vector<const T*>& { if constexpr (std::is_same_v<T, float>) return S.monitorPointersF; else return S.monitorPointersD; }();

    // Channel 0 alone decides whether a block is ready. On false nothing has been consumed and the
    // output buffer is untouched.
    if (common < 1 || outFifo.getNumChannels() < 1 || outFifo.available (0) < n)
        return false;

    if ((int) outPtrs.size() < common)
        outPtrs.resize ((size_t) common);   // only when the channel count grew since preparation
    if ((int) monPtrs.size() < common)
        monPtrs.resize ((size_t) common);

    // Monitor samples are used only when channel 0 has a full block of them. A channel that lacks
    // them takes its normal output pointer instead, so the monitor path then carries the same
    // signal as the output.
    const bool monitorReady = monFifo.getNumChannels() > 0 && monFifo.available (0) >= n;
    for (int k = 0; k < common; ++k)
    {
        outPtrs[(size_t) k] = outFifo.readPointer (k, n);
        const T* mon = monitorReady ? monFifo.readPointer (k, n) : nullptr;
        monPtrs[(size_t) k] = mon != nullptr ? mon : outPtrs[(size_t) k];
    }

    // The pointers lead straight into the fifos' storage, so this has to run before the consume
    // calls below, which give those samples up for reuse.
    processDetectorEQ<T> (S.detectorEq, output, outPtrs.data(), monPtrs.data(), common, n, getInt (paramIds::ints::detectorEQMonitorMode), eq);

    // The loudest channel's magnitude, turned into decibels once: the conversion keeps the order.
    T peakMagnitudeOfAll = T (0);
    for (int k = 0; k < common; ++k)
    {
        // A null pointer means that this channel held fewer than n samples; it is left out of the
        // peak and its remainder stays buffered.
        if (const T* src = outPtrs[(size_t) k]; src != nullptr)
        {
            // The peak is measured on the output fifo's samples, so the monitor mode does not
            // change the published value.
            if (publish)
                peakMagnitudeOfAll = std::max (peakMagnitudeOfAll, peakMagnitude (src, n));
            outFifo.consume (k, n);
        }
        // The monitor fifo advances by the same n as the output fifo, which keeps the two aligned
        // for the next block.
        if (monitorReady && monFifo.available (k) >= n)
            monFifo.consume (k, n);
    }

    // Output channels beyond the processed ones carry nothing.
    if (! output.hasBeenCleared())
        for (int ch = common; ch < juce::jmin (outputChannels, output.getNumChannels()); ++ch)
            juce::FloatVectorOperations::clear (output.getWritePointer (ch), output.getNumSamples());

    if (publish)
    {
        // A magnitude of 0.5 gives about -6.02 dB. Silence takes the negInf constant, which avoids
        // the logarithm of zero.
        const float peak = peakMagnitudeOfAll > 0 ? (float) (20.0 * std::log10 ((double) peakMagnitudeOfAll))
                                                  : engine_detail::negInf;
        // Relaxed stores suffice for a lone value, but a reader gets no ordering between the peak
        // and the hold. Without publish both keep their previous values.
        outputPeak.store (peak, std::memory_order_relaxed);
        if (historyHeld)
            outputPeakHold.store (getOutputPeakHoldFromHistory(), std::memory_order_relaxed);
    }
    return true;
}

// The template body is in this source file, so callers elsewhere depend on these two
// instantiations; a change of signature has to be repeated here.
template bool Loudness::deliverOutput<float> (LoudnessStreamState&, juce::AudioBuffer<float>&, int, int, int, bool, bool, const LoudnessDetectorEQSettings&);
template bool Loudness::deliverOutput<double> (LoudnessStreamState&, juce::AudioBuffer<double>&, int, int, int, bool, bool, const LoudnessDetectorEQSettings&);

} // namespace qel
