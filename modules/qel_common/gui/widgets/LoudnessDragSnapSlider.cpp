/*
 * Rounds a dragged value to tenths when its suffix names a level unit; other values pass through.
 */
namespace qel
{

double LoudnessDragSnapSlider::snapToTenth (double value) noexcept
{
    constexpr auto step = (double) 0.1f;
    // For example, -6.27 gives round (-62.7) = -63, so about -6.3.
    return std::round (value / step) * step;
}

bool LoudnessDragSnapSlider::suffixSnaps (const juce::String& suffix)
{
    return suffix.containsIgnoreCase ("dB") || suffix.containsIgnoreCase ("LU");
}

double LoudnessDragSnapSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging || ! suffixSnaps (getTextValueSuffix()))
        return attemptedValue;

    return snapToTenth (attemptedValue);
}

} // namespace qel
