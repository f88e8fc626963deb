/*
 * Prepares what a channel's gain ramp receives for each block: times converted to whole samples, a
 * target snapped to a dithered grid, and attack and release times reshaped around a level
 * threshold. The settings come in by const reference, while the dither state, gate side, gate
 * counter and vibe direction live in the caller's per-channel state and carry over between blocks.
 * assembleBallistics passes that state through computeGateGain twice, once for each time, and
 * copies the other settings unchanged.
 */
namespace qel
{

int timeToSamples (float x) noexcept
{
    const float c = std::ceil (x);
    int n = std::numeric_limits<int>::min();
    // The range is tested before the cast because converting NaN or an out-of-range float to int
    // is undefined. An infinite or overflowing time therefore ends as 0, not as the longest time.
    if (c >= -2147483648.0f && c < 2147483648.0f)
        n = (int) c;
    return juce::jmax (n, 0);
}

int getReleaseHoldSamples (int units, float releaseHold, float releaseHoldMs, float percent,
                           float lookaheadMs, float sampleRate) noexcept
{
    switch (units)
    {
        case 1:  return timeToSamples (sampleRate / 1000.0f * releaseHoldMs);
        case 2:  return 0;
        // With 10 ms of look-ahead, 50 percent and 48000 Hz this is 5 ms times 48, or 240 samples.
        case 3:  return timeToSamples (std::abs (lookaheadMs * (percent * 0.01f)) * (sampleRate / 1000.0f));
        default: return timeToSamples (releaseHold);
    }
}

//==============================================================================
uint32_t LoudnessGainQuantiser::seedFor (int channel) noexcept
{
    const uint32_t s = ((uint32_t) (channel + 1) * 0x9E3779B9u) ^ 0xA5A5A5A5u;
    // A xorshift state of 0 stays 0 forever, and quantise reads 0 as not yet seeded.
    return s != 0 ? s : 0xA5A5A5A5u;
}

void LoudnessGainQuantiser::quantise (LoudnessChannelGainState& rec, int recordChannel, float& T, float C,
                                      uint64_t blockCounter, bool bypass) const noexcept
{
    const float step = ditherStrength * 0.25f;
    const bool dithered = ballisticsType == ballisticsNaturalDithered || ballisticsType == ballisticsInertialDithered;
    if (! dithered || bypass || ! std::isfinite (T) || ! std::isfinite (C) || ! (step > 0.0f))
        return;

    if (rec.ditherState == 0)
        rec.ditherState = seedFor (recordChannel);

    // Further calls within the same block reuse the stored dither, so they round alike.
    if (rec.ditherBlock != (int64_t) blockCounter)
    {
        rec.ditherBlock = (int64_t) blockCounter;
        const uint32_t r1 = next (rec.ditherState);
        const uint32_t r2 = next (r1);
        rec.ditherState = r2;
        constexpr float scale = 1.0f / 4294967296.0f;
        // The difference of two uniform draws is triangular around 0 and spans at most half a step
        // either way.
        rec.ditherValue = ((float) r1 * scale - (float) r2 * scale) * step * 0.5f;
    }

    // With a step of 0.01, C = -3 and T = -2.996, the offset is 0.4 steps: without dither T falls
    // back to -3, with a dither of 0.002 it becomes -2.99.
    T = std::round ((T - C + rec.ditherValue) / step) * step + C;
}

//==============================================================================
void computeGateGain (LoudnessChannelGainState& g, const LoudnessGateSettings& s, float sampleRate, int blockSize,
                      float level, float threshold, float* time, bool isReleaseCall, bool advance) noexcept
{
    const int mode = isReleaseCall ? s.attackMode : s.releaseMode;
    const int gateTime = timeToSamples (sampleRate / 1000.0f * (isReleaseCall ? s.attackMs : s.releaseMs));
    const int hold = timeToSamples (sampleRate / 1000.0f * (isReleaseCall ? s.attackHoldMs : s.releaseHoldMs));

    const bool above = level >= threshold;
    if (above != g.gateAbove)
    {
        // Restart the crossfade from the mirrored position, so a quick return is as quick.
        g.gateAbove = above;
        // With a hold of 480 samples, a flip after 120 restarts at 360; a flip after the full hold
        // restarts at 0.
        g.gateCounter = (float) hold - juce::jmin (g.gateCounter, (float) hold);
    }

    const float t = hold > 0 ? juce::jmin (g.gateCounter / (float) hold, 1.0f) : 1.0f;

    if (time != nullptr)
    {
        switch (mode)
        {
            case gateModeMs:
                // The hard switch uses the gate time during the hold after rising above the
                // threshold, and once the hold has passed after falling below it.
                if (above ? t < 1.0f : t >= 1.0f)
                    *time = (float) gateTime;
                break;
            case gateModeMsSoft:
                *time = above ? (1.0f - t) * (float) gateTime + t * *time
                              : (1.0f - t) * *time + t * (float) gateTime;
                break;
            default:
                break;
        }
    }

    if (advance)
        g.gateCounter += (float) blockSize;
}

//==============================================================================
LoudnessBallistics assembleBallistics (const LoudnessBallisticsSettings& s, LoudnessChannelGainState& gate,
                                       float level, float threshold) noexcept
{
    float attack = (float) s.attack;
    float release = (float) s.release;

    if (! s.vibeActive)
    {
        switch (s.lowLevelType)
        {
            case LoudnessTransferCurve::lowLevelBypass:
                if (threshold > level)
                    attack = gain_types::inf;
                break;
            case LoudnessTransferCurve::lowLevelGate:
                computeGateGain (gate, s.gate, s.sampleRate, s.blockSize, level, threshold, &attack, false, false);
                // Only this second call advances the counter, so both times see the same position
                // and a block counts once.
                computeGateGain (gate, s.gate, s.sampleRate, s.blockSize, level, threshold, &release, true, true);
                break;
            default:
                break;
        }
    }

    LoudnessBallistics b;
    b.ballisticsType = s.ballisticsType;
    b.rateMode = s.rateMode;
    b.attack = attack;
    b.release = release;
    b.attackHold = s.attackHold;
    b.releaseHold = s.releaseHold;
    b.attackRate = s.attackRate;
    b.releaseRate = s.releaseRate;
    b.sampleRate = s.sampleRate;
    return b;
}

void updateVibeDirection (LoudnessChannelGainState& r, float C, float T) noexcept
{
    if (! std::isfinite (C) || ! std::isfinite (T))
        return;

    if (r.vibeDown)
    {
        // Falling towards -10 turns at -5.99, towards -4 already at -3.99, so a target inside the
        // range cannot stall the turn.
        if (C <= juce::jmax (T, -6.0f) + 0.01f)
            r.vibeDown = false;
    }
    else if (C >= juce::jmin (T, 6.0f) - 0.01f)
        r.vibeDown = true;
}

} // namespace qel
