#pragma once

namespace qel
{

/** The compensation action button's three states and the compensation field's text rules.

    The button drives the engine's learning: "Learn" switches learning on, "Lock" switches it off
    (the engine then stores what it learned), "Reset" clears a stored correction. Which state shows
    follows from the learning switch and the stored correction alone, so the button can be
    brought in line with the store at any time. */
class LoudnessCompensationAction
{
public:
    enum class State
    {
        learn, ///< not learning, no stored correction
        lock,  ///< learning
        reset  ///< not learning, a stored correction
    };

    /** A correction within 0.01 dB of 0 counts as none. */
    static bool isZero (double decibels) noexcept { return std::abs (decibels) < 0.01 || decibels == 0.0; }

    static State getState (bool learning, double storedCorrection) noexcept
    {
        if (learning)
            return State::lock;
        return isZero (storedCorrection) ? State::learn : State::reset;
    }

    static const char* getText (State) noexcept;
    static const char* getTooltip (State) noexcept;

    /** The field's number with two decimals (the slider appends its " dB"); a value within 0.01 of
        0 shows as "0.00". */
    static juce::String formatCorrection (double decibels);

    /** The value of a typed text: only digits, "-" and the decimal separator count; "." and ","
        both separate the decimals ("1,5" and "+1.5 dB" read 1.5). Text without digits reads 0. */
    static double parseCorrection (const juce::String& text);

    /** Brings the button in line with the store: not toggleable, text, tooltip, the two drawing
        properties and a click handler that acts on the state found at the time of the click and
        then brings the button in line again. */
    static void sync (juce::TextButton& button, PluginParams& store, int learnId, int correctionId);
};

} // namespace qel
