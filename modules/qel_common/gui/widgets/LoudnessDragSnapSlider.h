#pragma once

namespace qel
{

/** A slider that snaps decibel and loudness-unit values to tenths while the user drags it, so a
    dragged level reads as a clean figure. Other units, and values set by code, are not touched. */
class LoudnessDragSnapSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    double snapValue (double attemptedValue, DragMode dragMode) override;

    /** The snapping rule: round (value / step) * step, halves away from zero, where step is the
        single-precision 0.1 widened to double. */
    static double snapToTenth (double value) noexcept;

    /** True when a value suffix names decibels or loudness units ("dB", "LU", any case). */
    static bool suffixSnaps (const juce::String& suffix);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessDragSnapSlider)
};

} // namespace qel
