#pragma once

namespace qel
{

/** The process-wide UI scale: a whole percentage followed by "%", "100%" at start-up. Every
    operation holds the setting's mutex. */
class PluginUiScale
{
public:
    /** The part before the first "%" (all of it without one), trimmed, as a number: 70 to 150
        give number / 100, anything else (unreadable included) 1.0. */
    static float parseScaleFactor (const juce::String& text);

    /** Stores round(parseScaleFactor (text) x 100) followed by "%". */
    static void setScaleText (const juce::String& text);

    static juce::String getScaleText();

    /** parseScaleFactor of the stored text. */
    static float getScaleFactor();
};

} // namespace qel
