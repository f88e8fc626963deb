#pragma once

namespace qel
{

/** The process-wide UI scale: a whole percentage followed by "%" ("100%" at start-up), read by
    every editor and render thread of the process and written by the settings page and the global
    settings. The state lives behind one mutex; the class has no state of its own. */
class PluginUiScale
{
public:
    /** The part before the first "%", trimmed, as a number: 70..150 give number / 100, anything
        else (unreadable text included) gives 1. */
    static float parseScaleFactor (const juce::String& text);

    /** Stores round (parseScaleFactor (text) * 100) followed by "%" as the process-wide scale text,
        the one the global settings save as "scaleFactor". */
    static void setScaleText (const juce::String& text);
    static juce::String getScaleText();

    /** The stored scale as a factor. */
    static float getScaleFactor() { return parseScaleFactor (getScaleText()); }

    /** Nine items, ids 1..9, for 70 % .. 150 %, each "<n>% <suffix>". Clears without notifying. */
    static void fillComboBox (juce::ComboBox& comboBox, const juce::String& suffix);

    /** Selected id n in 1..9 gives "<n * 10 + 60>%"; anything else "100%". */
    static juce::String getComboBoxScaleText (const juce::ComboBox& comboBox);

    /** The combo box's item id for a scale text: the item of that percentage when it is one of
        the nine, else id 4 (100 %). */
    static int getComboBoxItemId (const juce::String& scaleText);

    /** Installs the change handler (stores the selected scale, then calls onChanged) and selects
        the item of the stored scale without notification. */
    static void bindComboBox (juce::ComboBox& comboBox, std::function<void()> onChanged);
};

} // namespace qel
