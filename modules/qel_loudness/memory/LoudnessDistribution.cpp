/*
 * Rebuilds target histograms from source histograms. The settings are gathered from the parameter
 * store, then a pass over types and channels rewrites the target counts bin by bin: shifted source
 * counts outside the target range, a chosen curve inside it. That curve comes from the cached
 * skewed normal or uniform model, or from the cumulative share of source or reference values. Fits
 * share the cumulative buffer and the cached model, so they must run one after another, on
 * histograms that prepare() has already sized.
 */
namespace qel
{

using namespace loudness_memory;

LoudnessDistributionSettings LoudnessDistributionSettings::fromParams (const PluginParams& p)
{
    LoudnessDistributionSettings s;
    s.distributionType = p.getInt (idDistributionType);
    s.lowLevelType = p.getInt (idLowLevelType);
    s.currentLoudnessType = p.getInt (idLoudnessType);
    s.skew = p.getFloat (idDistributionSkew);
    // The limits are read by offset from one id, so the order here (source min, source max, target
    // min, target max, once per unit) has to match the store.
    s.sourceMinLUFS = p.getFloat (idSourceMinLUFS);
    s.sourceMaxLUFS = p.getFloat (idSourceMinLUFS + 1);
    s.targetMinLUFS = p.getFloat (idSourceMinLUFS + 2);
    s.targetMaxLUFS = p.getFloat (idSourceMinLUFS + 3);
    s.sourceMinDBFS = p.getFloat (idSourceMinLUFS + 4);
    s.sourceMaxDBFS = p.getFloat (idSourceMinLUFS + 5);
    s.targetMinDBFS = p.getFloat (idSourceMinLUFS + 6);
    s.targetMaxDBFS = p.getFloat (idSourceMinLUFS + 7);
    return s;
}

//==============================================================================
void LoudnessDistribution::setSkew (float skew)
{
    // The cached skew starts at negative infinity, so the first finite value always builds the
    // model.
    if (skew == cachedSkew || ! std::isfinite (skew))
        return;

    shape = skew;
    const boost::math::skew_normal_distribution<float> model (location, scale, shape);
    cdfAtZero = boost::math::cdf (model, 0.0f);
    cdfAtOne = boost::math::cdf (model, 1.0f);
    // The curve extends beyond 0 and 1; dividing by its mass between them makes the density
    // integrate to one there. At skew 0 that mass is about 0.683, one standard deviation either
    // side of 0.5.
    normaliser = cdfAtOne - cdfAtZero;
    cachedSkew = skew;
    ++modelBuilds;
}

float LoudnessDistribution::uniformPdf (float u) const
{
    return boost::math::pdf (boost::math::uniform_distribution<float> (uniformLower, uniformUpper), u);
}

float LoudnessDistribution::skewNormalPdf (float u) const
{
    return boost::math::pdf (boost::math::skew_normal_distribution<float> (location, scale, shape), u);
}

//==============================================================================
void LoudnessHistograms::fitDistributions (LoudnessDistribution& distribution, const LoudnessDistributionSettings& settings,
                                           const LoudnessReferenceData* reference)
{
    for (int type : typeOrder)
        for (int channel = 0; channel < (int) channelBlocks.size(); ++channel)
            if (flags.types[(size_t) type] && flags.series[Source])
                fitDistribution (channel, type, distribution, settings, reference);
}

void LoudnessHistograms::fitDistribution (int channel, int type, LoudnessDistribution& distribution,
                                          const LoudnessDistributionSettings& settings, const LoudnessReferenceData* reference)
{
    if (isLinkedType (type))
        channel = 0;

    auto* target = find (channel, type, Target);
    if (target == nullptr)
        return;

    // A missing source is allowed: it reads as zero counts throughout, so the target is fitted as
    // if nothing had been measured.
    const auto* source = find (channel, type, Source);

    // 1. Ranges and their bins
    const bool peak = isPeakType (type);
    const float srcMin = peak ? settings.sourceMinDBFS : settings.sourceMinLUFS;
    const float srcMax = peak ? settings.sourceMaxDBFS : settings.sourceMaxLUFS;
    const float trgMin = peak ? settings.targetMinDBFS : settings.targetMinLUFS;
    const float trgMax = peak ? settings.targetMaxDBFS : settings.targetMaxLUFS;
    const float srcWidth = srcMax - srcMin;
    const float trgWidth = trgMax - trgMin;
    const int srcLo = binOf (srcMin), srcHi = binOf (srcMax);
    const int trgLo = binOf (trgMin), trgHi = binOf (trgMax);

    // 2. Source values inside the source range
    float sourceInRange = 0.0f;
    // The source range is half-open in bins: srcHi itself belongs to the part above. Limits in the
    // same bin give inLast < inFirst and a count of 0.
    const int inFirst = std::max (srcLo, firstBin), inLast = std::min (srcHi, lastBin) - 1;
    if (source != nullptr && inLast >= inFirst)
        sourceInRange = (float) (prefixCount (*source, inLast) - prefixCount (*source, inFirst - 1));

    const auto total = (juce::int64) std::round (sourceInRange);
    const float perBin = trgHi > trgLo ? sourceInRange / (float) (trgHi - trgLo) : 0.0f;

    const auto sourceAt = [&] (int k) -> int {
        return source != nullptr && k >= 0 && k < binCount ? source->counts[(size_t) k] : 0;
    };

    // Entry k holds the number of source values in bins below k, hence one entry more than there
    // are bins. sourceCdf reads it, so it is filled first.
    cumulative[0] = 0;
    for (int k = 0; k < binCount; ++k)
        cumulative[(size_t) k + 1] = cumulative[(size_t) k] + sourceAt (k);

    // Sets an absolute count by passing the difference to changeBin, which keeps the totals and
    // trees in step with the bins. Negative counts become 0.
    const auto write = [&] (int k, juce::int64 count) {
        if (k < 0 || k >= binCount)
            return;
        const juce::int64 delta = std::max<juce::int64> (count, 0) - target->counts[(size_t) k];
        if (delta != 0)
            changeBin (*target, k, delta);
    };

    // 3. Below the target range
    const int lowShift = trgLo - srcLo;
    // With makeup the source keeps its distance to the lower limit: for srcLo 100 and trgLo 120
    // the shift is 20, and target bin 119 takes source bin 99. An unknown type leaves the old
    // counts.
    for (int k = firstBin; k < std::min (trgLo, binCount); ++k)
    {
        switch (settings.lowLevelType)
        {
            case 0: write (k, sourceAt (k - lowShift)); break;
            case 1: case 2: case 3: write (k, 0); break;
            default: break;
        }
    }

    // 4. Inside the target range
    const auto sourceCdf = [&] (float x) -> float {
        // Without source values the position itself is returned, which is the cumulative curve of
        // a uniform distribution.
        if (sourceInRange <= 0.000001f)
            return juce::jlimit (0.0f, 1.0f, x);
        if (srcWidth <= 0.000001f)
            return x < 0.5f ? 0.0f : 1.0f;

        const float v = juce::jlimit (0.0f, 1.0f, x) * srcWidth + srcMin;
        if (v <= srcMin)
            return 0.0f;
        if (v >= srcMax)
            return 1.0f;

        const float p = (v - minimum) * inverseBinWidth;
        const int bin = juce::jlimit (srcLo, std::max (srcLo, srcHi - 1), (int) std::floor (p));
        const float frac = juce::jlimit (0.0f, 1.0f, p - (float) bin);
        // Adds the whole bins between the range start and this bin; the bin's own count enters in
        // proportion to how far the value reaches into it.
        const float below = (float) (cumulative[(size_t) juce::jlimit (0, binCount, bin)]
                                     - cumulative[(size_t) juce::jlimit (0, binCount, std::max (srcLo, 0))]);
        return juce::jlimit (0.0f, 1.0f, ((float) sourceAt (bin) * frac + below) / sourceInRange);
    };

    const auto referenceCdf = [&] (float x) -> float {
        const float clamped = juce::jlimit (0.0f, 1.0f, x);
        const int refType = type == typeCurrent ? settings.currentLoudnessType : type;
        if (reference == nullptr || ! isValidType (refType) || ! reference->present[(size_t) refType]
            || reference->positions[(size_t) refType].empty())
            return clamped;

        auto& positions = reference->positions[(size_t) refType];
        // The binary search needs the positions in ascending order. The result is the share of
        // them strictly below x.
        const auto below = std::lower_bound (positions.begin(), positions.end(), clamped) - positions.begin();
        return (float) below / (float) positions.size();
    };

    const int type3 = settings.distributionType;
    if (type3 == 2 || type3 == 3)
    {
        juce::int64 previous = 0;
        for (int k = trgLo; k < trgHi; ++k)
        {
            juce::int64 count = 0;
            if (trgWidth > 0.000001f && total > 0)
            {
                const float binLow = valueOfBin (k);
                const float binHigh = binLow + binWidth;
                const float lo = std::max (binLow, trgMin), hi = std::min (binHigh, trgMax);
                if (hi > lo)
                {
                    const float x = (hi - trgMin) / trgWidth;
                    const float q = type3 == 3 ? sourceCdf (x) : referenceCdf (x);
                    // Rounding the running total, not each count, keeps the sum exact. With total
                    // 10 and q of 0.25, 0.5, 0.75 and 1, the totals 3, 5, 8 and 10 give counts 3,
                    // 2, 3 and 2; rounding each 2.5 alone would give 12.
                    const juce::int64 cum = k == trgHi - 1 ? total
                                                           : (juce::int64) std::round (juce::jlimit (0.0f, 1.0f, q) * (float) total);
                    count = std::max<juce::int64> (0, cum - previous);
                    previous = cum;
                }
            }
            write (k, count);
        }
    }
    else
    {
        distribution.setSkew (settings.skew);
        const float a = distribution.getUniformLower(), b = distribution.getUniformUpper();
        for (int k = trgLo; k < trgHi; ++k)
        {
            // Equal or reversed target limits give trgLo >= trgHi, so the loop does not run and
            // the zero width is never divided by.
            const float u = (valueOfBin (k) - trgMin) / trgWidth;
            int count = 0;
            if (type3 == 1)
            {
                // The scaled density averages one over the range, so perBin turns it into a count.
                // At skew 0 with perBin 100, u = 0.5 gives 0.798 / 0.683 * 100, truncated to 116.
                if (u >= 0.0f && u <= 1.0f)
                    count = (int) (distribution.skewNormalPdf (u) / distribution.getNormaliser() * perBin);
            }
            else if (a <= u && u <= b)
            {
                count = (int) (1.0f / (b - a) * perBin);
            }
            write (k, count);
        }
    }

    // 5. Above the target range
    const int highShift = trgHi - srcHi;
    // Here the source keeps its distance to the upper limit, whatever the low-level type: target
    // bin trgHi takes source bin srcHi.
    for (int k = std::max (trgHi, firstBin); k <= lastBin; ++k)
        write (k, sourceAt (k - highShift));

    // Set even when no count changed, since write() skips equal counts and changeBin then leaves
    // the flag alone.
    target->dirty = true;
}

} // namespace qel
