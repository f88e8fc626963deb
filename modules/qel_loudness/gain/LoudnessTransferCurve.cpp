/*
 * Turns a measured loudness into a target loudness and then into a gain in dB. fromParameters
 * picks the settings for one loudness type, compressLoudness maps source to target with them, and
 * recordTargets stores both in the block's measurement entry. For the type that drives the gain,
 * recordTargets may also set the channel's currentGain, which the next call of computeTargets
 * feeds back into the curve. computeTargetGain later reads source and target from such an entry,
 * so it must run after they are recorded. learnFrom works apart from this and derives a correction
 * from one measured loudness.
 */
namespace qel
{

float normaliseClamped (float a, float b, float x) noexcept
{
    // Equal ends would divide by zero below, so a range of no width becomes a step at b.
    if (a == b)
        return x >= b ? 1.0f : 0.0f;

    const float t = (x - a) / (b - a);
    if (t > 1.0f) return 1.0f;
    if (t < 0.0f) return 0.0f;
    return t;
}

float quadraticKnee (float p0, float p1, float p2, float from, float to, float x) noexcept
{
    // Interpolating between two interpolations gives the Bézier curve. It leaves p0 towards p1 and
    // reaches p2 coming from p1, so with p1 at the corner the knee joins both straight segments
    // without a kink.
    const auto lerp = [] (float a, float b, float t) { return a + (b - a) * t; };
    const float t = normaliseClamped (from, to, x);
    return lerp (lerp (p0, p1, t), lerp (p1, p2, t), t);
}

LoudnessTransferCurve LoudnessTransferCurve::fromParameters (const LoudnessCurveParameters& p, int loudnessType) noexcept
{
    const bool peak = gain_types::isPeak (loudnessType);
    LoudnessTransferCurve c;
    c.dynamicsType = p.dynamicsType;
    c.sourceMin = peak ? p.sourceMinDBFS : p.sourceMinLUFS;
    c.sourceMax = peak ? p.sourceMaxDBFS : p.sourceMaxLUFS;
    c.targetMin = peak ? p.targetMinDBFS : p.targetMinLUFS;
    c.targetMax = peak ? p.targetMaxDBFS : p.targetMaxLUFS;
    c.threshold = peak ? p.thresholdDBFS : p.thresholdLUFS;
    c.ratioCompress = p.ratioCompress;
    c.ratioExpand = p.ratioExpand;
    c.knee = p.knee;
    c.lowLevelType = p.lowLevelType;
    return c;
}

float LoudnessTransferCurve::getKneeSize() const noexcept
{
    float k = knee;
    // With h at a quarter of the span or less, the knees around sMin and sMax cannot overlap: a
    // span of 20 allows a knee of 10, ending at sMin + 5 and starting at sMax - 5.
    if (dynamicsType == sourceToTarget)
        k = juce::jmin (knee, (sourceMax - sourceMin) * 0.5f);

    // A negative or undefined width (an inverted source range, a corrupt value) would fold the
    // curve's segments over each other: treat it as no knee.
    return k > 0.0f ? k : 0.0f;
}

float LoudnessTransferCurve::effectiveRatio (float ratio) const noexcept
{
    // The parameter ranges keep ratios within 0.25 .. 20; keep every division safe beyond them.
    if (! (ratio == ratio))
        return 1.0f;
    return juce::jlimit (0.25f, 20.0f, ratio);
}

float LoudnessTransferCurve::compressLoudness (float x, float v, float* sourceOut, float g) const noexcept
{
    const float K = getKneeSize();
    const float h = K * 0.5f;

    switch (dynamicsType)
    {
        case sourceToTarget:
        {
            const float sMin = sourceMin, sMax = sourceMax, tMin = targetMin, tMax = targetMax;
            // Slope between the two corners; the floors of 0.001 prevent a division by zero and a
            // slope of zero or less. Source -30..-10 with target -24..-14 gives r = 0.5 and o = 6,
            // so -20 maps to -19.
            const float r = juce::jmax (tMax - tMin, 0.001f) / juce::jmax (sMax - sMin, 0.001f);
            const float o = tMin - sMin;
            const int L = lowLevelType;

            // Hold takes over right below sMin, the others only a full knee width lower, beyond
            // the end of the lower knee. With sMin -30 and a knee of 1 that is below -30 and below
            // -31.
            if ((L == lowLevelHold && x < sMin) || (L != lowLevelMakeup && x < sMin - K))
            {
                if (L == lowLevelHold)
                {
                    // Target minus source becomes exactly g, so the gain stays where it is.
                    if (sourceOut != nullptr) *sourceOut = v;
                    return v + g;
                }
                if (L == lowLevelBypass)
                {
                    // Source and target are equal here, which means a gain of 0 dB.
                    if (sourceOut != nullptr) *sourceOut = v;
                    return v;
                }
                if (L == lowLevelGate)
                {
                    // A program loudness of -50 gives a target of -70, a gain of -20 dB; one
                    // already below -70 is left as it is.
                    if (sourceOut != nullptr) *sourceOut = v;
                    return juce::jmin (v, -70.0f);
                }
                // Unknown low-level types continue along the curve.
            }

            if (std::abs (r - 1.0f) < 0.001f && L == lowLevelMakeup)
                return x + o;
            // Above the source range the slope is 1 again: the gain stays at tMax - sMax.
            if (x > sMax + h)
                return x - sMax + tMax;
            if (x > sMax - h)
                return quadraticKnee ((sMax - h - sMin) * r + tMin, tMax, tMax + h, sMax - h, sMax + h, x);
            if (x > sMin + h)
                return (x - sMin) * r + tMin;
            if (x > sMin - h)
                return quadraticKnee (tMin - h, tMin, tMin + h * r, sMin - h, sMin + h, x);
            return x + o;
        }

        case compressionDownward:
        case expansionUpward:
        {
            // These two types share one shape, bending only above the threshold. A ratio above 1
            // flattens that part, one below 1 steepens it.
            const float R = effectiveRatio (dynamicsType == compressionDownward ? ratioCompress : ratioExpand);
            const float T = threshold;
            // With T = -30 and R = 4, a source of -10 gives -30 + 20 / 4 = -25.
            if (x > T + h)
                return T + (x - T) / R;
            if (x > T - h)
                return quadraticKnee (T - h, T, T + h / R, T - h, T + h, x);
            return x;
        }

        case compressionUpward:
        case expansionDownward:
        {
            const float R = effectiveRatio (dynamicsType == compressionUpward ? ratioCompress : ratioExpand);
            const float T = threshold;
            // The mirrored shape bends below the threshold: with T = -30 and R = 2, a source of
            // -50 gives -40.
            if (x < T - h)
                return T - (T - x) / R;
            if (x < T + h)
                return quadraticKnee (T - h / R, T, T + h, T - h, T + h, x);
            return x;
        }

        case softLimiting:
        {
            const float T = threshold - 0.001f;
            if (x > T + h)
                return T;
            // The last two control points are both T, so the curve levels out at the ceiling and
            // never exceeds it; at x = T it lies h / 4 below.
            if (x > T - h)
                return quadraticKnee (T - h, T, T, T - h, T + h, x);
            return x;
        }

        default:
            return gain_types::inf;
    }
}

void computeTargets (const LoudnessTransferCurve& curve, LoudnessTimeline::Measurement& m,
                     LoudnessChannelGainState* channels, int numChannels, int ch, int type,
                     int drivingType, float e, float e2, const LoudnessTargetFlags& flags) noexcept
{
    jassert (channels != nullptr && ch >= 0 && ch < numChannels);
    if (channels == nullptr || ch < 0 || ch >= numChannels)
        return;
    float source = e;
    // The gain is read before recordTargets can change it. source keeps the value e unless the
    // low-level handling overwrites it.
    const float target = curve.compressLoudness (e, e2, &source, channels[ch].currentGain);
    recordTargets (m, channels, numChannels, ch, type, drivingType, e, source, target, flags);
}

void recordTargets (LoudnessTimeline::Measurement& m, LoudnessChannelGainState* channels, int numChannels, int ch,
                    int type, int drivingType, float e, float source, float target, const LoudnessTargetFlags& flags) noexcept
{
    jassert (channels != nullptr && ch >= 0 && ch < numChannels);
    if (channels == nullptr || ch < 0 || ch >= numChannels)
        return;
    auto& c = channels[ch];

    const bool linked = gain_types::isLinked (type);
    // Finite on both sides: an unknown dynamics type answers +∞, which must not become a gain.
    const bool valid = std::isfinite (target) && std::isfinite (source);
    const float delta = (valid && ! flags.bypass) ? target - source : 0.0f;

    if (type == drivingType)
    {
        const auto forRecords = [&] (auto&& fn)
        {
            // A linked type has one result for all channels, so each channel's record gets the
            // same gain.
            if (linked)
                for (int i = 0; i < numChannels; ++i)
                    fn (channels[i]);
            else
                fn (c);
        };

        if (flags.firstBlock || (flags.jumpOnSegmentBreak && flags.segmentBreak))
        {
            forRecords ([&] (LoudnessChannelGainState& r)
            {
                if (valid)
                    r.currentGain = delta;
                else
                {
                    // Without a valid target the gain starts at 0 dB, and the waiting flag lets
                    // the first valid block jump instead.
                    r.currentGain = 0.0f;
                    r.waiting = true;
                }
            });
        }

        if (c.waiting && valid)
        {
            forRecords ([&] (LoudnessChannelGainState& r)
            {
                r.currentGain = delta;
                r.waiting = false;
            });
        }
    }

    // Done for every type, also when the values are not finite; computeTargetGain turns infinite
    // ones into 0 dB.
    recordMeasurement (m, c, type, e, source, target);
}

LoudnessTargetGain computeTargetGain (const LoudnessTargetGainSettings& s, const LoudnessTimeline::Measurement& m,
                                      bool bypass, bool vibeActive, bool vibeDown) noexcept
{
    float raw;
    if (vibeActive)
        raw = vibeDown ? -6.0f : 6.0f;
    else if (std::isinf (m[Source]) || std::isinf (m[Target]) || bypass)
        raw = 0.0f;
    else
    {
        raw = m[Target] - m[Source];
        // Downward types have only their cut limited and upward types only their boost: -70 dB
        // with maxRangeNegative at -60 becomes -60. Other types pass unlimited.
        switch (s.dynamicsType)
        {
            case LoudnessTransferCurve::compressionDownward:
            case LoudnessTransferCurve::expansionDownward:
                raw = juce::jmax (raw, s.maxRangeNegative);
                break;
            case LoudnessTransferCurve::compressionUpward:
            case LoudnessTransferCurve::expansionUpward:
                raw = juce::jmin (raw, s.maxRangePositive);
                break;
            default:
                break;
        }
    }

    LoudnessTargetGain result;
    result.raw = raw;
    // Compensation comes after the range limits and may exceed them; bypass or a value that is not
    // finite leaves it out.
    result.target = (! bypass && std::isfinite (raw) && std::isfinite (s.compensation)) ? raw + s.compensation : raw;
    return result;
}

bool LoudnessCompensationFeature::learnFrom (float measured, float targetLoudness) noexcept
{
    if (! std::isfinite (measured) || ! std::isfinite (targetLoudness))
        return false;

    // Measured -20 against a target of -14 gives +6 dB; measured -30 would give 16 and is limited
    // to 12.
    const float delta = juce::jlimit (COMPENSATION_GAIN_MIN, COMPENSATION_GAIN_MAX, targetLoudness - measured);
    // Changes below 0.01 dB are ignored. The comparison is with the last stored value, so a slow
    // drift still gets through once it adds up.
    if (delta == learnedDelta || std::abs (delta - learnedDelta) < 0.01f)
        return false;

    learnedDelta = delta;
    publishedLearnedDelta = delta;
    return true;
}

} // namespace qel
