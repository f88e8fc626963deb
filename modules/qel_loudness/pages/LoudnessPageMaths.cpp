/*
 * Works out rectangles, drag modes, selector ids and parameter values from plain arguments and
 * keeps no state between calls. The take functions cut a strip off the area passed by reference,
 * so the order in which a page calls them decides what each one gets. In a range drag,
 * getRangeDragMode picks the mode at the press, resolveUndecidedDrag settles a press on coinciding
 * thumbs, and getRangeReset accepts the same modes.
 */
namespace qel
{
namespace pagemaths
{

juce::Rectangle<float> getGroupContentArea (juce::Rectangle<int> frame, int style) noexcept
{
    int top = 16, bottom = -8;
    switch (style)
    {
        case 1: bottom = -16; break;
        case 2: top = 20; bottom = -12; break;
        case 3: bottom = 0; break;
        case 4: bottom = 8; break;
        default: break;
    }

    const int w = std::max (0, std::max (0, frame.getWidth() - 8) - 8);
    // The inner clamp comes before the bottom inset, so a frame shorter than its top inset still
    // gains from a negative bottom. Style 0 gives 84 + 8 = 92 at height 100, and 0 + 8 = 8 at
    // height 10.
    const int h = std::max (0, std::max (0, frame.getHeight() - top) - bottom);
    return { (float) (frame.getX() + 8), (float) (frame.getY() + top), (float) w, (float) h };
}

juce::Rectangle<float> rightOfCentredCaption (juce::Rectangle<float> area, juce::Rectangle<int> frame,
                                              float captionWidth, float gap) noexcept
{
    // The caption line: the frame's top 15 pixels, from one pixel above it.
    const juce::Rectangle<float> captionLine ((float) frame.getX(), (float) frame.getY() - 1.0f, (float) frame.getWidth(), 15.0f);
    if (! area.intersects (captionLine))
        return area;
    // With a frame at x 0 and 300 wide, a caption of 80 and a gap of 6, the cut lies at 150 + 40 +
    // 6 = 196. The area's right edge stays fixed, and a caption reaching past it leaves a width of
    // 0.
    const float captionRight = (float) frame.getCentreX() + std::max (0.0f, captionWidth) * 0.5f + gap;
    return area.withLeft (std::min (area.getRight(), std::max (area.getX(), captionRight)));
}

juce::Rectangle<float> getOverGroupArea (juce::Rectangle<int> frame, float dy) noexcept
{
    const float h = (float) frame.getHeight();
    return { (float) frame.getX(), (float) frame.getY() + dy, (float) frame.getWidth(),
             std::max (0.0f, std::max (0.0f, h - dy) + dy) };
}

juce::Rectangle<float> getVisualizationGroupArea (juce::Rectangle<float> frame) noexcept
{
    return { frame.getX() + 12.0f, frame.getY() + 25.0f,
             std::max (0.0f, std::max (0.0f, frame.getWidth() - 12.0f) - 12.0f),
             std::max (0.0f, std::max (0.0f, frame.getHeight() - 25.0f) - 5.0f) };
}

juce::Rectangle<float> takeThresholdColumn (juce::Rectangle<float>& area) noexcept
{
    const float s = std::min (area.getWidth(), 108.0f);
    // Built before area is overwritten. An area at x 20 and 300 wide gives a column from 4 to 112
    // and continues at 128, so the shift becomes a 16 px gap.
    const juce::Rectangle<float> column { area.getX() - 16.0f, area.getY(), s, area.getHeight() };
    area = { area.getX() + s, area.getY(), area.getWidth() - s, area.getHeight() };
    return column;
}

juce::Rectangle<float> takeRatioColumn (juce::Rectangle<float>& area) noexcept
{
    const float s = std::min (area.getWidth(), 108.0f);
    // Must precede setWidth, which moves the right edge the column is measured from.
    const juce::Rectangle<float> column { area.getRight() - s, area.getY(), s, area.getHeight() };
    area.setWidth (area.getWidth() - s);
    return column;
}

juce::Rectangle<float> takeRangeRow (juce::Rectangle<float>& area) noexcept
{
    const float m = std::min (area.getHeight(), 26.0f);
    const juce::Rectangle<float> row { area.getX(), area.getY() - 6.0f, area.getWidth(), m };
    area = { area.getX(), area.getY() + m, area.getWidth(), area.getHeight() - m };
    return row;
}

juce::Rectangle<float> takePeakMeter (juce::Rectangle<float>& area) noexcept
{
    const float m = std::min (area.getWidth(), 20.0f);
    // The width is cut first here, so the sum below is the new right edge, where the meter begins.
    // The meter reaches 2 px above the area and 1 px below it.
    area.setWidth (area.getWidth() - m);
    return { area.getX() + area.getWidth(), area.getY() - 2.0f, m, area.getHeight() + 3.0f };
}

//==============================================================================
int getRangeDragMode (int lo, int hi, int x, bool shiftOrCtrl) noexcept
{
    constexpr int zone = 6;

    if (shiftOrCtrl)
    {
        const int a = std::min (lo, hi), b = std::max (lo, hi);
        if (b - a <= 2 * zone && x >= a - zone && x <= b + zone)
            return dragBoth;
    }

    // Tested before the lower thumb's zone, which would otherwise claim nearly all of these
    // presses.
    if (lo == hi && x >= lo - zone && x <= lo + zone)
        return dragUndecided;

    // From here on lo must not exceed hi. Thumbs at 100 and 200 give lower for 94 to 105, both for
    // 106 to 194 and upper for 195 to 206. When the zones overlap the lower thumb wins: at 100 and
    // 110, 105 is lower and 106 upper.
    if (x < lo - zone)
        return dragNone;
    if (x < lo + zone)
        return dragLower;
    if (x <= hi - zone)
        return dragBoth;
    if (x > hi - zone && x <= hi + zone)
        return dragUpper;
    return dragNone;
}

// Subtracting the distance between the grabbed value and the minimum keeps the thumb from jumping
// to the pointer. Pressed at 0.5 with the minimum at 0.4, a pointer at 0.6 gives 0.5, which is
// -30.0 on a range of -60 to 0. The result is not clamped to the range.
double getDraggedMinimum (double p, double pValueDown, double pMinimumDown, double start, double end) noexcept
{
    return std::round (((p - (pValueDown - pMinimumDown)) * (end - start) + start) * 10.0) / 10.0;
}

int resolveUndecidedDrag (int dx) noexcept
{
    return dx < 0 ? dragLower : (dx > 0 ? dragUpper : dragUndecided);
}

bool isRangeAcceptable (float minimum, float maximum, bool allowEqual) noexcept
{
    return allowEqual ? minimum <= maximum : minimum < maximum;
}

RangeReset getRangeReset (int dragMode, double currentMaximum, double defaultMinimum) noexcept
{
    switch (dragMode)
    {
        case dragLower: return RangeReset::minimumOnly;
        case dragUpper: return RangeReset::maximumOnly;
        case dragUndecided:
        case dragBoth:
            // The order keeps the minimum from passing the maximum between the two writes: with a
            // current maximum of -30 and a default minimum of -20, writing the minimum first would
            // put -20 above -30.
            return currentMaximum < defaultMinimum ? RangeReset::maximumThenMinimum : RangeReset::minimumThenMaximum;
        default: return RangeReset::nothing;
    }
}

//==============================================================================
int stepPresetId (int c, int n, int delta) noexcept
{
    if (n <= 0)
        return 0;
    // Without a selection c moves just outside the list, so the formula below lands on an end.
    // With n 5, delta -1 gives 6 + 5 - 1 - 1 = 9 and id 5, while delta +1 gives 5 and id 1.
    if (c <= 0)
        c = delta < 0 ? n + 1 : 0;
    // The sum stays positive for the deltas used (-1, +1) and any selected id in 0 .. n + 1.
    const int sum = c + n + delta - 1;
    return ((sum % n) + n) % n + 1;
}

std::vector<SelectorItem> makeSelectorItems (const juce::Array<juce::var>& records, bool textOnly)
{
    std::vector<SelectorItem> items;
    for (int i = 0; i < records.size(); ++i)
    {
        const auto& name = records.getReference (i)["name"];
        if (textOnly && ! name.isString())
            continue;
        const auto text = name.toString();
        // The id follows the record index, not the item count: names A, empty, C give ids 1 and 3,
        // so id - 1 still finds the record.
        if (text.isNotEmpty())
            items.push_back ({ text, i + 1 });
    }
    return items;
}

juce::String getPresetsButtonText (int selectedId, const juce::String& selectedName)
{
    return selectedId <= 0 ? juce::String ("Custom Settings") : selectedName;
}

juce::String getPresetsButtonTooltip (int selectedId, const juce::String& selectedName)
{
    return selectedId <= 0 ? juce::String ("Open preset browser") : "Open preset browser: " + selectedName;
}

//==============================================================================
bool isParked (juce::Point<int> position) noexcept
{
    // Pages place components inside the page; nothing laid out ever lands this far up and left.
    constexpr int threshold = -parkingOffset / 2;
    return position.x <= threshold && position.y <= threshold;
}

// (40, 30) becomes (-9960, -9970), which isParked recognises. This holds for coordinates up to
// 5000.
juce::Point<int> getParkedPosition (juce::Point<int> position) noexcept
{
    if (isParked (position))
        return position;
    return { position.x - parkingOffset, position.y - parkingOffset };
}

juce::Rectangle<int> getPresetBrowserPanel (int w, int h, juce::Rectangle<int> button) noexcept
{
    const int pw = std::max (0, std::min (620, w - 16));
    const int ph = std::max (0, std::min (390, h - 16));

    int x = button.getX();
    if (x + pw > w - 8)
        x = w - pw - 8;

    int y = button.getBottom() + 4;
    if (y + ph > h - 8)
        y = button.getY() - ph - 4;

    // The 8 px margin wins over the button: with too little room both below and above, the panel
    // starts at the top margin and may cover the button.
    return { std::max (x, 8), std::max (y, 8), pw, ph };
}

//==============================================================================
int getKindOfSelectorId (int selectedId) noexcept
{
    return selectedId >= 1 && selectedId <= 6 ? selectedId - 1 : -1;
}

bool isLinkedLoudnessType (int type) noexcept
{
    return LoudnessParams::isChannelLinked ((LoudnessWindowType) type);
}

static int selectedOrCurrentKind (int selectedId, int currentType) noexcept
{
    const int kind = getKindOfSelectorId (selectedId);
    return kind >= 0 ? kind : (int) LoudnessParams::getLoudnessTypeKind ((LoudnessWindowType) currentType);
}

int getLoudnessTypeForSelection (int selectedId, int currentType) noexcept
{
    return (int) LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) selectedOrCurrentKind (selectedId, currentType),
                                                   isLinkedLoudnessType (currentType));
}

int getLoudnessTypeWithLinkToggled (int selectedId, int currentType) noexcept
{
    return (int) LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) selectedOrCurrentKind (selectedId, currentType),
                                                   ! isLinkedLoudnessType (currentType));
}

int getOutputTypeAfterClick (int button, int currentType) noexcept
{
    switch (button)
    {
        case 1: return currentType == 1 ? 0 : 1;
        case 2: return currentType == 2 ? 0 : 2;
        default: return 0;
    }
}

bool structuralFloatDiffers (float controlValue, float storedValue) noexcept
{
    // The equality test covers equal infinities, whose difference is NaN. Negating the whole
    // condition makes a NaN on either side count as different.
    return ! (controlValue == storedValue || std::abs (controlValue - storedValue) <= 0.001f);
}

} // namespace pagemaths
} // namespace qel
