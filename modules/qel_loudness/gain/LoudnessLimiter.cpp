namespace qel
{

void LoudnessRunningMax::prepare (int capacity)
{
    items.assign ((size_t) juce::jmax (capacity, 1), Item { 0, -gain_types::inf });
    reset (window);
}

void LoudnessRunningMax::reset (int windowSize) noexcept
{
    window = juce::jlimit (1, juce::jmax (1, (int) items.size()), windowSize);
    head = count = 0;
    pushed = 0;
}

void LoudnessRunningMax::push (float value) noexcept
{
    if (items.empty())
        return;
    if (value != value)
        value = -gain_types::inf;

    const int capacity = (int) items.size();
    // Drop smaller values from the back: they can never be the maximum again.
    while (count > 0 && items[(size_t) ((head + count - 1) % capacity)].value <= value)
        --count;

    items[(size_t) ((head + count) % capacity)] = { pushed, value };
    ++count;
    ++pushed;

    // Drop values that left the window from the front.
    while (count > 0 && items[(size_t) head].index <= pushed - 1 - window)
    {
        head = (head + 1) % capacity;
        --count;
    }
}

void LoudnessLimiterPeakRing::prepare (int channelCount, int rowCount)
{
    channels = juce::jmax (0, channelCount);
    rows = juce::jmax (0, rowCount);
    peaks.assign ((size_t) channels * (size_t) rows * 2, -gain_types::inf);
    for (auto& d : detectors)
        d.prepare (channels);
    active = false;
}

void LoudnessLimiterPeakRing::setActive (bool shouldBeActive) noexcept
{
    if (shouldBeActive && ! active)
    {
        for (auto& d : detectors)
            d.reset();
        std::fill (peaks.begin(), peaks.end(), -gain_types::inf);
    }
    active = shouldBeActive;
}

template <typename T>
void LoudnessLimiterPeakRing::measure (int row, int channel, int slot, const T* samples, int count) noexcept
{
    if (! active || rows < 1 || channel < 0 || channel >= channels || slot < 0 || slot > 1)
        return;
    const float p = detectors[slot].process (channel, samples, count);
    row = ((row % rows) + rows) % rows;
    peaks[((size_t) row * (size_t) channels + (size_t) channel) * 2 + (size_t) slot]
        = p > 0.0f ? 20.0f * std::log10 (p) : -gain_types::inf;
}

template void LoudnessLimiterPeakRing::measure<float> (int, int, int, const float*, int) noexcept;
template void LoudnessLimiterPeakRing::measure<double> (int, int, int, const double*, int) noexcept;

float LoudnessLimiterPeakRing::read (int row, int channel, int slot, bool linked) const noexcept
{
    if (! active || rows < 1 || channels < 1 || slot < 0 || slot > 1)
        return -gain_types::inf;
    row = ((row % rows) + rows) % rows;
    const float* r = peaks.data() + (size_t) row * (size_t) channels * 2;
    if (! linked)
        return channel >= 0 && channel < channels ? r[(size_t) channel * 2 + (size_t) slot] : -gain_types::inf;
    float m = -gain_types::inf;
    for (int c = 0; c < channels; ++c)
        m = std::max (m, r[(size_t) c * 2 + (size_t) slot]);
    return m;
}

int LoudnessLimiterPeakRing::rowShift (int blockSize) noexcept
{
    // Row j holds the instants [jB − delay, (j + 1)B − delay); the audio of block k, with the
    // margin on either side, spans [kB − margin, (k + 1)B + margin).
    const int bs = juce::jmax (blockSize, 1);
    return (LoudnessTruePeakDetector::delay - margin) / bs;
}

int LoudnessLimiterPeakRing::windowRows (int blockSize) noexcept
{
    const int bs = juce::jmax (blockSize, 1);
    const int last = (LoudnessTruePeakDetector::delay + margin + bs - 1) / bs;
    return last - rowShift (bs) + 1;
}

void limitGain (LoudnessLimiterState& state, const LoudnessTimelineCursor& cursor, int limiterType, int channel,
                float lookaheadSamples, float preWindowSamples, float* target, bool sidechain, int blockSize,
                const LoudnessLimiterPeakRing* truePeaks) noexcept
{
    const int bs = juce::jmax (blockSize, 1);
    int count = juce::jmax (1, (int) (lookaheadSamples / (float) bs));
    int preCount = juce::jmax (1, (int) (preWindowSamples / (float) bs));

    // The limiter's own true peaks come late by the detector's delay: the window over them
    // starts later and may be wider, so that it covers each block's audio.
    // A look-ahead budget too short to hold that window still folds them in where they stand, a
    // little late: the meters' peaks then lead only at the start of a passage, and the detector's
    // hold its body, where the meters' interpolation reads tones near fs/4 and fs/3 low.
    const int fineShift = LoudnessLimiterPeakRing::rowShift (bs);
    const int fineRows = LoudnessLimiterPeakRing::windowRows (bs);
    const bool measured = truePeaks != nullptr && truePeaks->isActive() && gain_types::kindOf (limiterType) == 3;
    const bool fine = measured && (cursor.aheadRows < 0 || cursor.aheadRows >= fineShift + fineRows - 1);
    const int shift = fine ? fineShift : 0;
    if (fine)
        preCount = juce::jmax (preCount, fineRows - 1);

    // Rows beyond the newest one written in this pass hold old peaks or nothing: never scan them
    // as future peaks (they also read as no value).
    if (cursor.aheadRows >= 0)
        count = juce::jmax (1, juce::jmin (count, cursor.aheadRows - shift - preCount + 1));

    const bool isPeak = gain_types::isPeak (limiterType);
    const bool linked = gain_types::isLinked (limiterType);
    const int readChannel = linked ? 0 : channel;

    const auto valueOf = [&] (int offset, int slot)
    {
        float v = valueAtOffset (cursor, offset, slot, limiterType, readChannel);
        if (measured && (cursor.aheadRows < 0 || offset <= cursor.aheadRows))
            v = std::max (v, truePeaks->read (cursor.row + offset, channel, slot, linked));
        return v;
    };

    const auto read = [&] (int offset)
    {
        offset += shift;
        const float detector = valueOf (offset, 0);
        if (! sidechain)
            return detector;
        const float program = valueOf (offset, 1);
        if (isPeak)
            return std::isinf (program) ? detector : program;
        return std::isinf (detector) ? program : detector;
    };

    state.scan (target, bs, count, preCount, isPeak, read);
}

bool limitChannel (LoudnessLimiterState& state, const LoudnessLimiterSettings& settings,
                   const LoudnessTimelineCursor& cursor, const LoudnessLimiterContext& ctx, float& target) noexcept
{
    state.immediateReduction = 0.0f;
    state.slopeLimit = gain_types::inf;
    state.currentGain = 0.0f;

    if (ctx.bypass || settings.limiterMode == LoudnessLimiterSettings::disabled)
    {
        if (ctx.publishedCeiling != nullptr)
            *ctx.publishedCeiling = -gain_types::inf;
        return false;
    }

    int limiterType = settings.limiterMode == LoudnessLimiterSettings::truePeak ? 3 : 4;
    if (gain_types::isLinked (ctx.loudnessType))
        limiterType += 5;

    const int lookaheadSamples = juce::jmin (timeToSamples (ctx.sampleRate / 1000.0f * settings.lookaheadMs),
                                             juce::jmax (ctx.budgetSamples, 0));
    const float lookahead = (float) lookaheadSamples;

    if (ctx.publishedCeiling != nullptr)
        *ctx.publishedCeiling = settings.ceiling;

    // The pipeline holds the budget's blocks ahead of the audio and no more: rows past them are
    // never taken for future peaks, whatever the cursor was told.
    auto bounded = cursor;
    const int bs = juce::jmax (ctx.blockSize, 1);
    const int budgetRows = (int) (((int64_t) juce::jmax (ctx.budgetSamples, 0) + bs - 1) / bs);
    bounded.aheadRows = cursor.aheadRows >= 0 ? juce::jmin (cursor.aheadRows, budgetRows) : budgetRows;

    state.threshold = settings.threshold;
    state.ceiling = settings.ceiling;
    state.currentGain = ctx.channelGain;
    limitGain (state, bounded, limiterType, ctx.channel, lookahead, 0.0f, &target, settings.sidechain, ctx.blockSize,
               ctx.truePeaks);
    return true;
}

float LoudnessLimiterMeterFeature::updateReduction (int ch, float target, float current, const LoudnessLimiterState& state)
{
    if (ch < 0)
        return 0.0f;
    if ((int) reduction.size() < ch + 1)
        reduction.resize ((size_t) ch + 1, 0.0f);

    const auto nearZero = [] (float v) { return v == 0.0f || std::abs (v) < 0.001f; };

    const float pre = preTarget;
    const float a = juce::jmax (-state.immediateReduction, 0.0f, pre - target);
    const float r = (std::isfinite (current) && pre - current > 0.0f) ? pre - current : 0.0f;
    const float old = reduction[(size_t) ch];

    float value;
    if (! active)
        value = 0.0f;
    else if (! nearZero (a))
        value = juce::jmax (r, a);
    else if (! nearZero (old))
        value = juce::jmin (r, old);
    else
        value = 0.0f;

    reduction[(size_t) ch] = value;
    return value;
}

} // namespace qel
