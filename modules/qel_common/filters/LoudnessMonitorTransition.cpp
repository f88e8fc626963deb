/*
 * Renders a block's host output as a blend of the normal signal and a monitored detector signal,
 * with no jump when monitoring starts or stops. processDetectorEQ hands the mode to the
 * transition, has it fill the per-sample ramps, runs the equaliser channel by channel and blends
 * the results. The ramp positions live in the transition and carry over between blocks, so setMode
 * must come before the fills and finishBlock after the last channel.
 */
namespace qel
{

int LoudnessMonitorTransition::getRampLength() const noexcept
{
    // 5 ms is 240 samples at 48 kHz and 960 at 192 kHz. A rate of 0, as before prepare, gives the
    // lower bound of 16, so divisions by this length never meet a zero.
    return juce::jlimit (16, 2048, (int) (sampleRate * 5.0 / 1000.0));
}

void LoudnessMonitorTransition::reserve (int n)
{
    if (n <= 0)
        return;

    for (auto* buffer : { &mixRamp, &fadeRamp, &scratch })
        if (buffer->size() < (size_t) n)
            buffer->resize ((size_t) n);
}

void LoudnessMonitorTransition::setMixTarget (float target) noexcept
{
    const int length = getRampLength();
    mixTarget = juce::jlimit (0.0f, 1.0f, target);
    mixRemaining = length;
    // A new ramp starts at the present mix and takes the full length whatever the distance: from
    // 0.5 to 1 over 240 samples the step is 0.5 / 240.
    mixStep = (mixTarget - mix) / (float) length;
}

void LoudnessMonitorTransition::crossfadeAtRest() noexcept
{
    fadePosition = 1.0f;
    fadeRemaining = 0;
    fadeStep = 0.0f;
}

void LoudnessMonitorTransition::setMode (int m) noexcept
{
    if (m == currentMode && ! crossfading && m != 0)
    {
        // The mode came back while its fade-out was running: turn the mix round from where it is.
        // If it already heads to 1, nothing restarts.
        if (mixTarget < 1.0f)
            setMixTarget (1.0f);
        return;
    }

    if (currentMode == 0 && m == 0)
    {
        crossfading = false;
        targetMode = 0;
        crossfadeAtRest();
        return;
    }

    if (currentMode == 0)
    {
        currentMode = targetMode = fromMode = m;
        crossfading = false;
        crossfadeAtRest();
        setMixTarget (1.0f);
        return;
    }

    if (m == 0)
    {
        // currentMode is kept so that its signal stays audible during the fade-out; finishBlock
        // clears it once the mix is down.
        crossfading = false;
        targetMode = 0;
        crossfadeAtRest();

        // The parameter stays 0 for many blocks: start the fade-out once, so that it
        // takes one ramp length instead of restarting (and slowing down) every block.
        if (mixTarget != 0.0f || (mixRemaining == 0 && mix > 0.0f))
            setMixTarget (0.0f);
        return;
    }

    // This test has to precede the next one: after a turn-back m equals both currentMode and
    // targetMode, and the fade would be turned round again every block.
    if (m == targetMode && crossfading)
        return;   // the crossfade already heads there

    if (m == currentMode && crossfading)
    {
        // Back to where a running crossfade came from: fade back from the blend that is
        // audible now (position p of from -> target equals 1 - p of target -> from).
        fromMode = targetMode;
        targetMode = m;
        // A position of 0.25 becomes 0.75. The step is still that of a full fade, so 1 is reached
        // after a quarter of the length and fillFadeRamp clamps the rest.
        fadePosition = 1.0f - juce::jlimit (0.0f, 1.0f, fadePosition);
        fadeRemaining = getRampLength();
        fadeStep = 1.0f / (float) fadeRemaining;
        return;
    }

    fromMode = crossfading ? targetMode : currentMode;
    targetMode = m;
    crossfading = true;
    fadePosition = 0.0f;
    fadeRemaining = getRampLength();
    fadeStep = 1.0f / (float) fadeRemaining;
}

void LoudnessMonitorTransition::fillMixRamp (int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if (mixRemaining > 0)
        {
            mix += mixStep;
            // The last step lands exactly on the target, since summed steps carry rounding errors
            // and finishBlock tests for mix <= 0.
            if (--mixRemaining == 0)
                mix = mixTarget;
        }

        mixRamp[(size_t) i] = juce::jlimit (0.0f, 1.0f, mix);
    }
}

void LoudnessMonitorTransition::fillFadeRamp (int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if (fadeRemaining > 0)
        {
            fadePosition += fadeStep;
            if (--fadeRemaining == 0)
                fadePosition = 1.0f;
        }

        fadeRamp[(size_t) i] = juce::jlimit (0.0f, 1.0f, fadePosition);
    }
}

void LoudnessMonitorTransition::finishBlock (int monitorMode) noexcept
{
    if (crossfading && fadeRemaining == 0 && fadePosition >= 1.0f)
    {
        currentMode = fromMode = targetMode;
        crossfading = false;
    }

    if (monitorMode == 0 && mix <= 0.0f)
    {
        // With this isMonitoring turns false, and the next block copies the normal signal
        // unchanged.
        currentMode = targetMode = fromMode = 0;
        crossfading = false;
        crossfadeAtRest();
    }
}

//==============================================================================
void LoudnessDetectorEQBlock::prepare (int channels, double rate, int maxBlock)
{
    maxBlock = std::max (1, maxBlock);

    // Written as a negation so that a NaN rate is refused too; the earlier preparation then stays
    // in force.
    if (! (rate > 0.0) || channels < 1)
        return;

    channelCount = channels;
    sampleRate = rate;
    blockSize = maxBlock;
    transition.setSampleRate (rate);
    transition.reserve (maxBlock);
    eq.prepare (channels, rate, maxBlock);
    smoother.reset();
}

template <typename SampleType>
void processDetectorEQ (LoudnessDetectorEQBlock& block, juce::AudioBuffer<SampleType>& out,
                        const SampleType* const* normal, const SampleType* const* detector,
                        int channels, int n, int monitorMode, const LoudnessDetectorEQSettings& settings)
{
    if (channels < 1 || n < 1)
    {
        if (! out.hasBeenCleared())
            out.clear();
        return;
    }

    auto& eq = block.eq;
    auto& t = block.transition;
    eq.setParameters (settings);
    t.setMode (monitorMode);
    t.reserve (n);

    const int numOut = std::min (channels, out.getNumChannels());
    n = std::min (n, out.getNumSamples());

    if (! t.isMonitoring())
    {
        for (int i = 0; i < numOut; ++i)
        {
            const SampleType* src = normal != nullptr ? normal[i] : nullptr;

            if (src != nullptr)
            {
                if (src != out.getReadPointer (i))
                    juce::FloatVectorOperations::copy (out.getWritePointer (i), src, n);
            }
            else if (! out.hasBeenCleared())
            {
                out.clear (i, 0, n);
            }
        }
        return;
    }

    t.fillMixRamp (n);
    const bool fading = t.crossfading;
    if (fading)
        t.fillFadeRamp (n);

    // Outside a crossfade only currentMode counts, because targetMode is already 0 during a
    // fade-out.
    const int shown = t.crossfading ? (t.fromMode == 0 ? 1 : t.fromMode) : (t.currentMode == 0 ? 1 : t.currentMode);
    const int next = t.targetMode == 0 ? 1 : t.targetMode;
    const float m = juce::jlimit (0.0f, 1.0f, eq.getSettings().mix);

    for (int i = 0; i < numOut; ++i)
    {
        // One scratch buffer serves all channels. dry and wet may point into it, so a channel is
        // written out before the next one is loaded.
        float* scratch = t.scratch.data();
        const SampleType* det = detector != nullptr ? detector[i] : nullptr;

        if (det != nullptr)
            for (int r = 0; r < n; ++r)
                scratch[r] = (float) det[r];
        else
            std::fill (scratch, scratch + n, 0.0f);

        const auto [dry, wet] = eq.process (i, scratch, n);

        auto signal = [dry = dry, wet = wet, m] (int mode, int r) -> float
        {
            switch (mode)
            {
                case 2: return dry[r];
                case 3: return wet[r];
                case 4: return wet[r] - dry[r];
                default:
                    if (m <= 0.0f) return dry[r];
                    if (m >= 1.0f) return wet[r];
                    return (1.0f - m) * dry[r] + m * wet[r];
            }
        };

        const SampleType* src = normal != nullptr ? normal[i] : nullptr;
        SampleType* dst = out.getWritePointer (i);

        for (int r = 0; r < n; ++r)
        {
            // Read before dst[r] is written, so the normal channel may be the output channel
            // itself.
            const float a = src != nullptr ? (float) src[r] : 0.0f;
            float v = signal (shown, r);

            if (fading)
                v = v + (signal (next, r) - v) * t.fadeRamp[(size_t) r];

            const float g = t.mixRamp[(size_t) r];
            // With g = 0.25, a normal sample of 0.8 and a monitored one of 0.4 give 0.6 + 0.1 =
            // 0.7.
            dst[r] = (SampleType) ((1.0f - g) * a + g * v);
        }
    }

    t.finishBlock (monitorMode);
}

template void processDetectorEQ<float> (LoudnessDetectorEQBlock&, juce::AudioBuffer<float>&, const float* const*,
                                        const float* const*, int, int, int, const LoudnessDetectorEQSettings&);
template void processDetectorEQ<double> (LoudnessDetectorEQBlock&, juce::AudioBuffer<double>&, const double* const*,
                                         const double* const*, int, int, int, const LoudnessDetectorEQSettings&);

} // namespace qel
