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

void limitGain (LoudnessLimiterState& state, const LoudnessTimelineCursor& cursor, int limiterType, int channel,
                float lookaheadSamples, float preWindowSamples, float* target, bool sidechain, int blockSize) noexcept
{
    const int bs = juce::jmax (blockSize, 1);
    int count = juce::jmax (1, (int) (lookaheadSamples / (float) bs));
    const int preCount = juce::jmax (1, (int) (preWindowSamples / (float) bs));

    // Rows beyond the newest one written in this pass hold old peaks or nothing: never scan them
    // as future peaks (they also read as no value).
    if (cursor.aheadRows >= 0)
        count = juce::jmax (1, juce::jmin (count, cursor.aheadRows - preCount + 1));

    const bool isPeak = gain_types::isPeak (limiterType);
    const int readChannel = gain_types::isLinked (limiterType) ? 0 : channel;

    const auto read = [&] (int offset)
    {
        const float detector = valueAtOffset (cursor, offset, 0, limiterType, readChannel);
        if (! sidechain)
            return detector;
        const float program = valueAtOffset (cursor, offset, 1, limiterType, readChannel);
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
    limitGain (state, bounded, limiterType, ctx.channel, lookahead, 0.0f, &target, settings.sidechain, ctx.blockSize);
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
