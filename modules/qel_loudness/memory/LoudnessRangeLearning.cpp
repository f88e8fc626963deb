/*
 * Learns loudness ranges from incoming values and keeps per-row statistics. While a learn flag is
 * set, values of the current loudness type gather in channel 0's Normal histogram, and once enough
 * are there the source or target limits glide towards the range measured from them. The caller
 * keeps learningStarted between calls, as it decides whether the histogram is cleared first.
 */
namespace qel
{

using namespace loudness_memory;

void LoudnessRangeLearning::updateHistograms (LoudnessHistograms& histograms, PluginParams& params,
                                              const LoudnessLearningContext& context, float value,
                                              bool learnSource, bool learnTarget, bool& learningStarted)
{
    // While locked, learningStarted stays as it is, so learning later resumes with the values
    // already gathered.
    if (context.processingLockCount > 0)
        return;

    if (! learnSource && ! learnTarget)
    {
        learningStarted = false;
        return;
    }

    if (! learningStarted)
        histograms.clear (0, params.getInt (idLoudnessType), Normal);

    learnRanges (histograms, params, context, value, learnSource, learnTarget, learningStarted);
}

// Moves p towards x by the fraction blockSize / time of the distance, with release for rising and
// attack for falling: from -30 to -20 with 512 / 5120 gives -29. The min stops a block longer than
// the time from overshooting.
float LoudnessRangeLearning::approach (float p, float x, float blockSize, float attack, float release) noexcept
{
    if (p == x || std::abs (x - p) < 0.001f)
        return p;

    if (x > p)
        return p + std::min (x - p, blockSize / release * (x - p));

    return p - std::min (p - x, blockSize / attack * (p - x));
}

void LoudnessRangeLearning::learnRanges (LoudnessHistograms& histograms, PluginParams& params,
                                         const LoudnessLearningContext& context, float value,
                                         bool learnSource, bool learnTarget, bool& learningStarted)
{
    const int type = params.getInt (idLoudnessType);

    if (! std::isinf (value))
        histograms.add (0, type, Normal, value);

    const auto blockSize = std::max (1, context.blockSize);
    // The number of blocks in 0.4 s: 48000 / 512 * 0.4 = 37.5, cut to 37.
    const int minCount = (int) (context.sampleRate / (float) blockSize * 0.4f);

    if (histograms.getTotal (0, type, Normal) >= minCount)
    {
        const float centre = histograms.gatedMean (0, type);
        const float spread = histograms.loudnessRange (0, type);

        if (std::isfinite (centre) && std::isfinite (spread) && spread >= 0.0f)
        {
            // A centre of -23 with a spread of 6 gives -26 to -20.
            const float lo = centre - spread * 0.5f, hi = centre + spread * 0.5f;
            const bool peak = loudness_memory::isPeakType (type);
            const auto move = [&] (int id, float goal) {
                const float current = context.writer != nullptr ? context.writer->readRange (id) : params.getFloat (id);
                const float next = approach (current, goal, (float) blockSize, context.attackSamples, context.releaseSamples);
                if (next != current)
                {
                    if (context.writer != nullptr)
                        context.writer->writeRange (id, next);
                    else
                        params.setFloat (id, next);
                }
            };

            if (learnSource)
            {
                move (peak ? idSourceMinDBFS : idSourceMinLUFS, lo);
                move (peak ? idSourceMaxDBFS : idSourceMaxLUFS, hi);
            }
            if (learnTarget)
            {
                move (peak ? idTargetMinDBFS : idTargetMinLUFS, lo);
                move (peak ? idTargetMaxDBFS : idTargetMaxLUFS, hi);
            }
        }
    }

    // Set even below minCount, otherwise the next call would clear the histogram and the count
    // could never build up.
    learningStarted = true;
}

void LoudnessRangeLearning::updateStatistics (LoudnessHistograms& histograms, int row, int type, int channel,
                                              const std::array<float, 4>& values, float* stored) noexcept
{
    if (row < 0 || stored == nullptr) // −1: a block without a position
        return;

    for (int s = 0; s < loudness_memory::seriesCount; ++s)
    {
        if (! std::isinf (values[(size_t) s]))
        {
            // A row's earlier value is taken out before its replacement counts; an infinite stored
            // value was never added.
            if (! std::isinf (stored[s]))
                histograms.remove (channel, type, s, stored[s]);
            histograms.add (channel, type, s, values[(size_t) s]);
        }
        stored[s] = values[(size_t) s];
    }
}

} // namespace qel
