namespace qel
{

namespace
{
    struct UiScaleSetting
    {
        std::mutex mutex;
        juce::String text { "100%" };
    };

    UiScaleSetting& uiScaleSetting()
    {
        static UiScaleSetting setting;
        return setting;
    }
}

float PluginUiScale::parseScaleFactor (const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();
    const double value = number.containsAnyOf ("0123456789") ? number.getDoubleValue() : 0.0;
    return value >= 70.0 && value <= 150.0 ? (float) (value / 100.0) : 1.0f;
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    const auto stored = juce::String (juce::roundToInt (parseScaleFactor (text) * 100.0f)) + "%";
    auto& s = uiScaleSetting();
    const std::lock_guard<std::mutex> l (s.mutex);
    s.text = stored;
}

juce::String PluginUiScale::getScaleText()
{
    auto& s = uiScaleSetting();
    const std::lock_guard<std::mutex> l (s.mutex);
    return s.text;
}

float PluginUiScale::getScaleFactor()
{
    return parseScaleFactor (getScaleText());
}

} // namespace qel
