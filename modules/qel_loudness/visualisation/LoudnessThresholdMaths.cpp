/*
 * Converts between axis values and component pixels, and uses both directions to grab, drag and
 * outline a threshold band. classifyHit picks the part of a band under the pointer, beginDrag
 * saves the record, the press point and the starting values, and computeDragValues derives each
 * new pair from those saved values, not from the pair before, so rounding does not build up over a
 * drag. Vertical values are measured upwards from the area's bottom, although pixel y runs down.
 */
namespace qel
{
namespace threshold_maths
{

float snapToTenth (float value) noexcept
{
    return (float) (std::round ((double) value * 10.0) / 10.0);
}

float valueToPixel (float value, float axisLow, float axisHigh, juce::Rectangle<float> area, bool vertical) noexcept
{
    if (! isFiniteRange (axisLow, axisHigh))
        return vertical ? area.getBottom() : area.getX();
    // t is not clamped, so a value off the axis lands outside the area. With an axis of -60 to 0
    // and an area 300 high from y = 20, the value -15 gives t = 0.75 and y = 320 - 225 = 95.
    const float t = (value - axisLow) / (axisHigh - axisLow);
    return vertical ? area.getY() + area.getHeight() - t * area.getHeight()
                    : area.getX() + t * area.getWidth();
}

int classifyHit (juce::Point<float> point, const LoudnessThresholdHitRegion& region, bool vertical) noexcept
{
    const auto& r = region.record;
    if (region.hit.isEmpty() || r.area.isEmpty() || ! isFiniteRange (r.axisLow, r.axisHigh))
        return 0;
    // Compared by hand so that the right and bottom edges count too, which Rectangle::contains
    // leaves out.
    const auto widened = region.hit.expanded (hitSlop);
    if (point.x < widened.getX() || point.x > widened.getRight() || point.y < widened.getY() || point.y > widened.getBottom())
        return 0;

    // Distances run to the recorded values, not to the hit rectangle, whose sides may be clipped.
    // A thin band has no middle to grab: with edges at 100 and 110, a point at 105 is 5 from both,
    // and the tie goes to the lower edge.
    const float c = vertical ? point.y : point.x;
    const float dLow = std::abs (c - valueToPixel (r.low, r.axisLow, r.axisHigh, r.area, vertical));
    const float dHigh = std::abs (c - valueToPixel (r.high, r.axisLow, r.axisHigh, r.area, vertical));
    if (dLow <= edgeGrab || dHigh <= edgeGrab)
        return dLow <= dHigh ? 1 : 3;
    return 2;
}

float axisValueAt (const LoudnessThresholdRecord& r, juce::Point<float> p, bool vertical) noexcept
{
    const float extent = vertical ? r.area.getHeight() : r.area.getWidth();
    if (extent <= 0.0f || ! isFiniteRange (r.axisLow, r.axisHigh))
        return r.axisLow;
    const float c = vertical ? r.area.getY() + r.area.getHeight() - p.y : p.x - r.area.getX();
    return r.axisLow + c / extent * (r.axisHigh - r.axisLow);
}

void beginDrag (LoudnessThresholdDragState& d, const LoudnessThresholdRecord& record, int edge, bool vertical,
                juce::Point<float> point, bool ctrl) noexcept
{
    d = {};
    d.dragging = true;
    d.ctrlLatched = ctrl;
    d.record = record;
    d.edge = edge;
    d.vertical = vertical;
    d.anchor = point;
    d.grabValue = axisValueAt (record, point, vertical);
    d.low0 = record.low;
    d.high0 = record.high;
}

std::optional<std::pair<float, float>> computeDragValues (LoudnessThresholdDragState& d, const LoudnessDragInput& e) noexcept
{
    const auto& r = d.record;
    if (r.kind == 0 || r.area.getWidth() <= 0.0f || r.area.getHeight() <= 0.0f || ! isFiniteRange (r.axisLow, r.axisHigh))
        return std::nullopt;

    // Pressing ctrl during a drag moves the anchor to the pointer; while it is held, the value
    // position stays at that anchor and only movement across the axis counts.
    if (e.ctrl && ! d.ctrlLatched)
        d.anchor = e.position;
    d.ctrlLatched = e.ctrl;

    const float extent = d.vertical ? r.area.getHeight() : r.area.getWidth();
    if (extent <= 0.0f)
        return std::nullopt;
    const auto s = e.ctrl ? d.anchor : e.position;
    const float c = d.vertical ? r.area.getY() + r.area.getHeight() - s.y : s.x - r.area.getX();
    const float v = r.axisLow + (r.axisHigh - r.axisLow) * c / extent;
    // The snap falls on the low value: low0 = -23.04, a grab at -22 and a pointer at -19.5 give
    // -20.54, snapped to -20.5. The upper edge adds the starting width to this, so it need not
    // land on a tenth itself.
    const float relative = snapToTenth (d.low0 + v - d.grabValue);

    float low = 0.0f, high = 0.0f;
    switch (d.edge)
    {
        case 1: low = relative; high = d.high0; break;
        case 2:
        {
            low = relative;
            high = (d.high0 - d.low0) + relative;
            if ((r.kind == 3 || r.kind == 4) && (e.ctrl || e.shift))
            {
                const float t = 0.1f * (d.vertical ? e.position.x - d.anchor.x : e.position.y - d.anchor.y);
                low -= t;
                high += t;
            }
            break;
        }
        case 3: low = d.low0; high = (d.high0 - d.low0) + relative; break;
        default: return std::nullopt;
    }

    // Scaled from the starting values after the snap, so alt can reach values between the tenths.
    if (e.alt)
    {
        low = d.low0 + (low - d.low0) * 0.25f;
        high = d.high0 + (high - d.high0) * 0.25f;
    }

    // A dragged edge gives way to the fixed one; a whole band that is too thin opens evenly about
    // its middle.
    if (d.edge == 1)
        low = std::min (low, high - minimumGap);
    else if (d.edge == 2)
    {
        if (high - low < minimumGap)
        {
            const float m = (low + high) * 0.5f;
            low = m - minimumGap * 0.5f;
            high = m + minimumGap * 0.5f;
        }
    }
    else
        high = std::max (high, low + minimumGap);

    return std::make_pair (low, high);
}

juce::Rectangle<float> getBandBounds (const LoudnessThresholdRecord& r, float a, float b, bool vertical) noexcept
{
    if (r.area.isEmpty() || ! isFiniteRange (r.axisLow, r.axisHigh) || ! std::isfinite (a) || ! std::isfinite (b))
        return {};
    const float p0 = valueToPixel (std::min (a, b), r.axisLow, r.axisHigh, r.area, vertical);
    const float p1 = valueToPixel (std::max (a, b), r.axisLow, r.axisHigh, r.area, vertical);
    float start = std::min (p0, p1), end = std::max (p0, p1);
    // Thickened about the middle before clipping: 100 to 102 becomes 98 to 104, but at the area's
    // border the result can be thinner.
    if (end - start < 6.0f)
    {
        const float m = (start + end) * 0.5f;
        start = m - 3.0f;
        end = m + 3.0f;
    }
    const auto band = vertical ? juce::Rectangle<float> (r.area.getX(), start, r.area.getWidth(), end - start)
                               : juce::Rectangle<float> (start, r.area.getY(), end - start, r.area.getHeight());
    return band.getIntersection (r.area);
}

juce::String getThresholdLabel (const LoudnessThresholdRecord& r, float a, float b, const char* unit)
{
    if (a > b)
        std::swap (a, b);
    auto text = r.label + juce::String (a, 2) + unit + " to " + juce::String (b, 2) + unit
              + " (range: " + juce::String (b - a, 2) + unit + ")";
    if (r.kind == thresholdKindTargetRange)
        text << "\n" << "target average: " << juce::String ((a + b) * 0.5f, 2) << unit;
    return text;
}

} // namespace threshold_maths
} // namespace qel
