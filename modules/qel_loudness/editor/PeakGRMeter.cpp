/*
 * Draws an LED level meter from readings that arrive through a mutex-guarded slot. pushReadings
 * fills the slot and raises a flag; refresh empties it on the message thread and asks for a
 * repaint if something moved; paint hands the shown copy and a palette made from the theme to a
 * static painter. A click goes the other way, into the engine's peak history.
 */
namespace qel
{

PeakGRMeter::PeakGRMeter (LoudnessInterfaceManager& m)
    : LoudnessInterfaceObserver ("PeakGRMeter"),
      manager (&m)
{
    manager->attachObserver (this);
    // An opaque component must fill its whole area, so both branches of paint begin with a full
    // fill.
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setName ("PeakGRMeter");
    setComponentID ("PeakGRMeter");
    setTooltip (juce::StringArray { "Peak / gain reduction meter",
                                    "Main LEDs: output peak",
                                    "Red hold: peak hold (click to reset)",
                                    "Yellow strip: non-limiter gain delta",
                                    "Orange segment: gain reduction caused by the built-in limiter",
                                    "Bright output line when shown: limiter ceiling" }.joinIntoString ("\n"));
}

PeakGRMeter::~PeakGRMeter()
{
    if (manager != nullptr)
        manager->detachObserver (this);
}

void PeakGRMeter::pushReadings (const Readings& readings)
{
    // A second push before the next refresh replaces the first: the meter sees the latest
    // readings, not a queue.
    const std::lock_guard<std::mutex> l (meterValueBlock.lock);
    meterValueBlock.incoming = readings;
    meterValueBlock.fresh = true;
}

void PeakGRMeter::refresh()
{
    Readings readings;
    {
        const std::lock_guard<std::mutex> l (meterValueBlock.lock);
        if (! meterValueBlock.fresh)
            return;
        readings = meterValueBlock.incoming;
        meterValueBlock.fresh = false;
    }

    // Only a held peak above 0 dBFS is ever shown.
    if (! (readings[peakHold] > 0.0f))
        readings[peakHold] = -std::numeric_limits<float>::infinity();

    bool changed = false;
    for (int i = 0; i < numReadings; ++i)
    {
        const float now = readings[(size_t) i], before = meterValueBlock.shown[(size_t) i];
        // The equality test is needed for silence: -inf minus -inf is NaN, which would count as a
        // change. Because the comparison is with what is shown, slow drift adds up: steps of 0.004
        // dB repaint at the third.
        const bool same = now == before || std::abs (now - before) < 0.01f;
        changed = changed || ! same;
    }

    if (! changed)
        return;

    meterValueBlock.shown = readings;
    repaint();
}

PeakGRMeter::Palette PeakGRMeter::makePalette (juce::Colour c0, juce::Colour c1, juce::Colour c3)
{
    const auto withBrightnessOf = [&c0] (juce::Colour hueSource)
    {
        return juce::Colour (hueSource.getHue(), hueSource.getSaturation(), c0.getBrightness(), 1.0f);
    };
    // Moves a channel a sixth of the way to 255: 0 becomes 42, 255 stays.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255.0 - v) * 0.8333333); };

    Palette p;
    p.background = c1;
    p.lit = c0;
    p.unlit = c1.interpolatedWith (c3, 0.5f);
    p.hot = withBrightnessOf (juce::Colour (255, 165, 0));
    p.hold = withBrightnessOf (juce::Colour (255, 0, 0));
    p.delta = withBrightnessOf (juce::Colour (255, 255, 0));
    p.border = c3.interpolatedWith (c1, 0.9f);
    p.shade = juce::Colour ((juce::uint32) 0x66000000);
    p.ceiling = juce::Colour (lift (c3.getRed()), lift (c3.getGreen()), lift (c3.getBlue()), c3.getAlpha());
    return p;
}

void PeakGRMeter::paintMeter (juce::Graphics& g, int W, int H, const Readings& shown, const Palette& p)
{
    const juce::Graphics::ScopedSaveState save (g);

    // The scale starts 12 pixels down, with a segment each 4 pixels, and spans 40 dB. A height of
    // 172 gives A = 160, N = 40 and s = 1 dB.
    const int A = H - 12;
    const int N = A / 4;
    const float s = N > 0 ? 40.0f / (float) N : 0.0f;

    g.setColour (p.background);
    g.fillRect (0, 0, W, H);

    g.setColour (p.border);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H), 2.0f);

    if (! std::isinf (shown[peakHold]))
    {
        g.setColour (p.hold);
        g.fillRect (4, 2, W - 8, 6);
    }

    for (int i = 0; i < N; ++i)
    {
        const float L = -(float) i * s;
        // A peak of -3 dB at s = 1 leaves segments 0 to 2 unlit and lights the rest; -inf lights
        // none.
        const bool lit = shown[outputPeak] >= L;
        g.setColour (L >= -6.0f ? (lit ? p.hot : p.unlit) : (lit ? p.lit : p.unlit));
        g.fillRect (4, 12 + 4 * i, W - 8, 2);
    }

    const float c = shown[limiterCeiling];
    if (! std::isinf (c) && c > -40.0f)
    {
        // Without segments the scale is empty and the line sits at the top of the stack.
        const float o = N > 0 ? (4.0f / s) * (-c) + 12.0f : 12.0f;
        // The segments above the ceiling are dimmed. At s = 1 a ceiling of -6 dB gives o = 36, the
        // top of segment 6.
        if (o > 12.0f)
        {
            g.setColour (p.shade);
            g.fillRect (juce::Rectangle<float> (4.0f, 12.0f, (float) (W - 8), o - 12.0f));
        }
        g.setColour (p.ceiling);
        g.drawLine (4.0f, o, (float) (W - 4), o, 2.0f);
    }

    const float B = (float) A;
    const float gr = juce::jlimit (0.0f, 40.0f, shown[limiterReduction]);
    // Adding the limiter's reduction back leaves the other gain change. With A = 160, a reduction
    // of 10 and a delta of -15 give t = -5: 40 orange pixels, then 20 yellow ones below.
    const float t = juce::jlimit (-40.0f, 40.0f, gr + shown[gainDelta]);
    const int D = (int) (gr / 40.0f * B);

    if (t > 0.0f)
    {
        const int F = (int) (std::min (40.0f, t) / 40.0f * B);
        g.setColour (p.delta);
        g.fillRect (W - 2, H - F - 4, 2, F);
    }
    if (D > 0)
    {
        g.setColour (p.hot);
        g.fillRect (W - 2, 2, 2, D);
    }
    if (t < 0.0f)
    {
        g.setColour (p.delta);
        // The strip ends with the scale, however much orange precedes it.
        g.fillRect (W - 2, D + 2, 2, std::min (A - D, (int) (std::min (40.0f, -t) / 40.0f * B)));
    }
}

void PeakGRMeter::paint (juce::Graphics& g)
{
    if (theme == nullptr)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    paintMeter (g, getWidth(), getHeight(), meterValueBlock.shown,
                makePalette (theme->getColour (PluginTheme::source), theme->getColour (PluginTheme::normal),
                             theme->getColour (PluginTheme::output)));
}

void PeakGRMeter::mouseDown (const juce::MouseEvent&)
{
    if (engine != nullptr)
    {
        // The peak window lives in the engine's history, guarded by its history mutex.
        const std::lock_guard<std::mutex> l (engine->getHistoryMutex());
        engine->getHistory().getHistoryPeak().reset();
    }
    repaint();
}

} // namespace qel
