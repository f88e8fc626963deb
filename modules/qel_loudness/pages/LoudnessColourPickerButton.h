#pragma once

namespace qel
{

/** A colour picker of the Theme page: the product's button body with a swatch of the theme colour
    that its look-and-feel stands for (look-and-feel index 0 source, 1 normal, 2 target, 3 output).
    The swatch follows the theme: the page set re-applies the look-and-feels when colours change. */
class LoudnessColourPickerButton : public juce::TextButton
{
public:
    explicit LoudnessColourPickerButton (const juce::String& name);

    /** The colour the swatch shows: the theme's colour of the look-and-feel's index, or the
        button colour when the look-and-feel is not the product's. */
    juce::Colour getSwatchColour() const;
    /** Where the swatch is drawn, in local coordinates. */
    juce::Rectangle<float> getSwatchArea() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

} // namespace qel
