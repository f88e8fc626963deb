/*
 * Converts between scale texts, factors and combo box item ids, and keeps the chosen scale in one
 * process-wide text. Each text passes through parseScaleFactor, so an unusable one ends up as 100
 * %.
 */
namespace qel
{

float PluginUiScale::parseScaleFactor (const juce::String& text)
{
    const auto percent = text.indexOfChar ('%');
    const auto number = (percent >= 0 ? text.substring (0, percent) : text).trim();
    // Text that is not a number reads as 0, which lies outside 70 to 150 and so gives 1. For
    // example, "120 %" gives 1.2 and "200%" gives 1.
    const auto value = number.getDoubleValue();

    if (value >= 70.0 && value <= 150.0)
        return (float) (value / 100.0);

    return 1.0f;
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    // One scale text per process: the one the global settings read and write as "scaleFactor".
    const auto percentage = juce::roundToInt (parseScaleFactor (text) * 100.0f);
    setGlobalScaleText (juce::String (percentage) + "%");
}

juce::String PluginUiScale::getScaleText()
{
    return getGlobalScaleText();
}

void PluginUiScale::fillComboBox (juce::ComboBox& comboBox, const juce::String& suffix)
{
    comboBox.clear (juce::dontSendNotification);

    // Id 1 is 70 %, id 4 is 100 % and id 9 is 150 %.
    for (int id = 1; id <= 9; ++id)
        comboBox.addItem (juce::String (id * 10 + 60) + "% " + suffix, id);
}

juce::String PluginUiScale::getComboBoxScaleText (const juce::ComboBox& comboBox)
{
    const auto id = comboBox.getSelectedId();

    if (id >= 1 && id <= 9)
        return juce::String (id * 10 + 60) + "%";

    return "100%";
}

int PluginUiScale::getComboBoxItemId (const juce::String& scaleText)
{
    // "120%" gives 50 and so id 6; "75%" gives 5, which is no multiple of 10, and falls back to id
    // 4.
    const auto a = juce::roundToInt (parseScaleFactor (scaleText) * 100.0f) - 70;

    if (a >= 0 && a <= 80 && a % 10 == 0)
        return a / 10 + 1;

    return 4;
}

void PluginUiScale::bindComboBox (juce::ComboBox& comboBox, std::function<void()> onChanged)
{
    comboBox.onChange = [&comboBox, onChanged = std::move (onChanged)]
    {
        setScaleText (getComboBoxScaleText (comboBox));

        if (onChanged)
            onChanged();
    };

    // Fill the box before binding it, so that the id has an item to select.
    comboBox.setSelectedId (getComboBoxItemId (getScaleText()), juce::dontSendNotification);
}

} // namespace qel
