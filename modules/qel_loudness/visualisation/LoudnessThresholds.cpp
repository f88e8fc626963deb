/*
 * Draws threshold and range bands with their knees over the panels and lets the mouse move them.
 * Drawing is queued per series as a frame action; when it runs, it reads the engine's parameters,
 * emits quads and records the grabbable bands in a back list, which swapHitLists exchanges with
 * the front list under the mutex. The mouse handlers search only the front list, copy the record
 * they hit and turn movement into values through threshold_maths. applyThresholdValues writes
 * these to the engine, where the next drawing finds them. An overlay component passes mouse events
 * on through callbacks.
 */
namespace qel
{

namespace
{
    // Saturation and brightness are capped at 1, so a factor above 1 cannot leave the valid range:
    // a brightness of 0.98 times 1.05 stays at 1. The given alpha replaces the colour's own.
    juce::Colour adjustedHSB (juce::Colour c, float saturationFactor, float brightnessFactor, float alpha)
    {
        return juce::Colour (c.getHue(), std::min (1.0f, c.getSaturation() * saturationFactor),
                             std::min (1.0f, c.getBrightness() * brightnessFactor), juce::jlimit (0.0f, 1.0f, alpha));
    }
}

//==============================================================================
LoudnessTransferCurve LoudnessThresholds::makeTransferCurve (Loudness& e, LoudnessCurveParameters& c)
{
    using namespace vizParams;
    // Fills the caller's c as well as building the curve, since computeTransferGeometry needs the
    // plain range values too. Both the LUFS and the dBFS sets are read whatever the loudness type,
    // which is passed on separately.
    c.dynamicsType = e.getInt (ints::dynamicsType);
    c.sourceMinLUFS = e.getFloat (floats::sourceMinLUFS); c.sourceMaxLUFS = e.getFloat (floats::sourceMaxLUFS);
    c.targetMinLUFS = e.getFloat (floats::targetMinLUFS); c.targetMaxLUFS = e.getFloat (floats::targetMaxLUFS);
    c.sourceMinDBFS = e.getFloat (floats::sourceMinDBFS); c.sourceMaxDBFS = e.getFloat (floats::sourceMaxDBFS);
    c.targetMinDBFS = e.getFloat (floats::targetMinDBFS); c.targetMaxDBFS = e.getFloat (floats::targetMaxDBFS);
    c.thresholdLUFS = e.getFloat (floats::thresholdLUFS); c.thresholdDBFS = e.getFloat (floats::thresholdDBFS);
    c.ratioCompress = e.getFloat (floats::ratioCompress); c.ratioExpand = e.getFloat (floats::ratioExpand);
    c.knee = e.getFloat (floats::knee);
    c.lowLevelType = e.getInt (ints::lowLevelTypeV3);
    return LoudnessTransferCurve::fromParameters (c, e.getInt (ints::loudnessTypeV2));
}

// The knee is centred on each end of the source range: with s0 = -30 and a knee of 6 it spans -33
// to -27. The ends are sorted into s0, s1, t0 and t1 because minimum and maximum may be set in
// either order; sourceMin, targetMin and their partners keep the values as set.
LoudnessTransferGeometry LoudnessThresholds::computeTransferGeometry (Loudness& e)
{
    LoudnessCurveParameters c;
    const auto curve = makeTransferCurve (e, c);
    const int type = e.getInt (vizParams::ints::loudnessTypeV2);
    const bool peak = panel_layout::isPeakType (type);

    LoudnessTransferGeometry g;
    g.knee = curve.getKneeSize();
    g.sourceMin = peak ? c.sourceMinDBFS : c.sourceMinLUFS;
    g.sourceMax = peak ? c.sourceMaxDBFS : c.sourceMaxLUFS;
    g.s0 = std::min (g.sourceMin, g.sourceMax);
    g.s1 = std::max (g.sourceMin, g.sourceMax);
    g.s0Low = g.s0 - g.knee * 0.5f; g.s0High = g.s0 + g.knee * 0.5f;
    g.s1Low = g.s1 - g.knee * 0.5f; g.s1High = g.s1 + g.knee * 0.5f;
    g.targetMin = peak ? c.targetMinDBFS : c.targetMinLUFS;
    g.targetMax = peak ? c.targetMaxDBFS : c.targetMaxLUFS;
    g.t0 = std::min (g.targetMin, g.targetMax);
    g.t1 = std::max (g.targetMin, g.targetMax);
    // On the target side the knee ends are the curve's output at the source knee ends, so they
    // come from the curve itself and not from t0 or t1 plus or minus half a knee.
    const auto T = [&curve] (float x) { return curve.compressLoudness (x, x, nullptr, 0.0f); };
    g.tS0Low = T (g.s0Low); g.tS0High = T (g.s0High); g.tS1Low = T (g.s1Low); g.tS1High = T (g.s1High);
    return g;
}

// Without an engine the answer is vertical, so callers need no null check for this.
bool LoudnessThresholds::vertical() const
{
    return owner.engine == nullptr || owner.engine->getInt (vizParams::ints::rasterOrientation) == 0;
}

//==============================================================================
void LoudnessThresholds::drawThreshold (const LoudnessRenderContext& context, int series)
{
    if (! owner.areThresholdsVisible() || context.isDelta)
        return;

    // The range and rectangle are taken now and carried by value, because owner.drawRect may have
    // changed by the time the action runs. The parameters are read only then.
    const auto range = owner.paddedPanelRange (series);
    const auto rect = owner.drawRect;
    owner.pendingFrameActions.push_back ([this, series, range, rect]
    {
        auto& e = *owner.engine;
        const auto g = computeTransferGeometry (e);
        // The overload that takes a spec places its quads by owner.drawRect, so this panel's
        // rectangle has to be back before the first band or knee is drawn.
        owner.drawRect = rect;

        using namespace vizParams::floats;
        const bool peak = panel_layout::isPeakType (e.getInt (vizParams::ints::loudnessTypeV2));
        const int thresholdId = peak ? thresholdDBFS : thresholdLUFS;
        const int sourceLow = peak ? sourceMinDBFS : sourceMinLUFS, sourceHigh = peak ? sourceMaxDBFS : sourceMaxLUFS;
        const int targetLow = peak ? targetMinDBFS : targetMinLUFS, targetHigh = peak ? targetMaxDBFS : targetMaxLUFS;
        const int dynamics = e.getInt (vizParams::ints::dynamicsType);
        using Edges = LoudnessThresholdDrawSpec::EdgeLines;

        // Types above 5 draw nothing. Type 0 works with two ranges, series 0 showing the source
        // range and other series the target range; the remaining types show one threshold band,
        // the same for each series.
        if (dynamics > 5)
            return;
        if (dynamics == 0)
        {
            const bool source = series == 0;
            const auto colour = owner.themeColour (source ? 0 : 2);
            const char* kneeLabel = source ? "source knee: " : "target knee: ";
            LoudnessThresholdDrawSpec band;
            band.label = source ? "source range: " : "target range: ";
            band.axisLow = range.low;
            band.axisHigh = range.high;
            band.colour = colour;
            band.valueA = source ? g.s0 : g.t0;
            band.valueB = source ? g.s1 : g.t1;
            band.kind = source ? thresholdKindSourceRange : thresholdKindTargetRange;
            band.paramA = source ? sourceLow : targetLow;
            band.paramB = source ? sourceHigh : targetHigh;

            // The lower knee ends where the range band begins, so it draws a line only at its
            // outer edge, and the upper knee mirrors this beyond the band's other end. Source
            // knees use the input levels, target knees the curve's output.
            if (source)
                drawKnee (kneeLabel, range.low, range.high, colour, g.s0Low, g.s0, Edges::lowerOnly);
            else
                drawKnee (kneeLabel, range.low, range.high, colour, g.tS0Low, g.t0, Edges::lowerOnly);
            drawThreshold (band);
            if (source)
                drawKnee (kneeLabel, range.low, range.high, colour, g.s1, g.s1High, Edges::upperOnly);
            else
                drawKnee (kneeLabel, range.low, range.high, colour, g.t1, g.tS1High, Edges::upperOnly);
            return;
        }

        // The band is as wide as the knee and centred on the parameter: a threshold of -20 with a
        // knee of 6 spans -23 to -17. Only paramA is set, as applyThresholdValues recovers the
        // threshold from the mean of the two ends.
        const float threshold = e.getFloat (thresholdId);
        LoudnessThresholdDrawSpec band;
        band.label = "threshold: ";
        band.axisLow = range.low;
        band.axisHigh = range.high;
        band.colour = owner.themeColour (2);
        band.valueA = threshold - g.knee * 0.5f;
        band.valueB = threshold + g.knee * 0.5f;
        band.kind = thresholdKindThreshold;
        band.paramA = thresholdId;
        drawThreshold (band);
    });
}

void LoudnessThresholds::drawKnee (const char* label, float axisLow, float axisHigh, juce::Colour colour, float a, float b,
                                   LoudnessThresholdDrawSpec::EdgeLines edges)
{
    if (! std::isfinite (a) || ! std::isfinite (b) || std::abs (a - b) < 0.001f)
        return;
    LoudnessThresholdDrawSpec spec;
    spec.label = label;
    spec.axisLow = axisLow;
    spec.axisHigh = axisHigh;
    spec.colour = colour;
    spec.valueA = a;
    spec.valueB = b;
    spec.edgeLines = edges;
    spec.kind = thresholdKindKnee;
    drawThreshold (spec);
}

void LoudnessThresholds::drawThreshold (const LoudnessThresholdDrawSpec& spec)
{
    auto& e = *owner.engine;
    const float alpha = owner.getThresholdOpacity();
    if (alpha <= 0.0f)
        return;

    const auto area = owner.drawRect;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || ! isFiniteRange (spec.axisLow, spec.axisHigh)
        || ! std::isfinite (spec.valueA) || ! std::isfinite (spec.valueB))
        return;

    const bool isVertical = e.getInt (vizParams::ints::rasterOrientation) != 1;
    const float extent = isVertical ? area.getHeight() : area.getWidth();
    const float low = std::min (spec.valueA, spec.valueB), high = std::max (spec.valueA, spec.valueB);
    // Positions grow with the value from the rectangle's start, in the vertical case too: an axis
    // of -60 to 0 over 300 units puts -30 to -20 at pos = 150 with len = 50. The thickness is at
    // least 2 units, so a threshold without a knee stays visible.
    const float span = spec.axisHigh - spec.axisLow;
    const float pos = (low - spec.axisLow) / span * extent;
    const float len = (high - spec.axisLow) / span * extent - pos;
    const float thickness = std::max (2.0f, len);
    const auto band = isVertical ? juce::Rectangle<float> (area.getX(), area.getY() + pos, area.getWidth(), thickness)
                                 : juce::Rectangle<float> (area.getX() + pos, area.getY(), thickness, area.getHeight());

    // Mouse positions are in component pixels, so both rectangles are converted before they are
    // recorded. The hit rectangle is clipped to the panel; a band wholly outside leaves it empty,
    // and recordHitRegion drops it.
    const auto areaC = owner.targetToComponent (area);
    const auto hit = owner.targetToComponent (band).getIntersection (areaC);
    if (spec.kind != thresholdKindKnee)
        recordHitRegion (spec, areaC, hit);

    // Milk mode skips only the label. The band is still drawn and its region recorded, which is
    // why findThresholdAt tests the mode again.
    if (! e.getBool (vizParams::bools::milkMode))
    {
        const juce::String label (spec.label);
        const char* unit = getLoudnessTypeUnit (e.getInt (vizParams::ints::loudnessTypeV2));
        const bool showAverage = spec.kind == thresholdKindTargetRange;
        owner.pendingThresholdLabel = [this, label, hit, low, high, unit, showAverage]
        {
            owner.thresholdLabelBounds = hit;
            auto text = label + juce::String (low, 2) + unit + " to " + juce::String (high, 2) + unit
                      + " (range: " + juce::String (high - low, 2) + unit + ")";
            owner.addHoverLine (text);
            if (showAverage)
                owner.addHoverLine ("target average: " + juce::String ((low + high) * 0.5f, 2) + unit);
        };
        // The test uses the band in drawing coordinates, while the label keeps the component
        // rectangle for its bounds. The text is built only when the label is run.
        if (owner.hoverHitTest (band, area, e.getInt (vizParams::ints::rasterOrientation) == 0 ? 0 : 1, true))
            owner.pendingThresholdLabel();
    }

    // The line width is a whole number of units and at least 1: a parameter of 0.25 gives floor
    // (2.5) = 2.
    const float w = std::max (1.0f, std::floor (10.0f * e.getFloat (vizParams::floats::shaderParam3)));
    // The share of the axis the band leaves free, which makes thick bands fainter. A thickness of
    // 50 out of 300 gives 0.833, c2 = 0.694 and a fill alpha of about 0.42 times the opacity; a
    // band filling the panel gets 0.25 times.
    const float coverage = 1.0f - juce::jlimit (0.0f, 1.0f, thickness / std::max (extent, 1.0f));
    const float c2 = coverage * coverage;

    // Bands can lie partly off the axis and glows reach past them, so each quad is clipped to the
    // panel, and one with nothing left is not sent.
    const auto quad = [this, area] (juce::Rectangle<float> r, juce::Colour c)
    {
        const auto clipped = r.getIntersection (area);
        if (! clipped.isEmpty())
            owner.ownerEditor->addQuad (clipped.getX(), clipped.getY(), clipped.getWidth(), clipped.getHeight(), c, 0, 0.0f, 0.0f);
    };

    quad (band, adjustedHSB (spec.colour, 0.75f, 1.05f, (0.25f + 0.25f * c2) * alpha));

    const float g = (0.25f * std::sqrt (coverage) + 0.7f) * alpha;
    const auto edge = spec.colour.interpolatedWith (juce::Colours::white, 0.55f);
    const auto glow = spec.colour.interpolatedWith (juce::Colours::black, 0.7f);
    const auto core = spec.colour.interpolatedWith (juce::Colours::white, 0.8f);

    // A line along the band's length (horizontal when values run along y), glowing.
    const auto glowLine = [&] (juce::Rectangle<float> line, bool alongX, float strength)
    {
        // Laid from wide to narrow so that the brightest part ends up on top: a dark glow reaching
        // 0.9 w past each side, the line itself, then a core 1 unit thick.
        const auto widened = alongX ? line.expanded (0.0f, 0.9f * w) : line.expanded (0.9f * w, 0.0f);
        quad (widened, glow.withAlpha (juce::jlimit (0.0f, 1.0f, 0.45f * strength)));
        quad (line, edge.withAlpha (juce::jlimit (0.0f, 1.0f, strength)));
        const auto coreLine = alongX ? juce::Rectangle<float> (line.getX(), line.getCentreY() - 0.5f, line.getWidth(), 1.0f)
                                     : juce::Rectangle<float> (line.getCentreX() - 0.5f, line.getY(), 1.0f, line.getHeight());
        quad (coreLine, core.withAlpha (juce::jlimit (0.0f, 1.0f, 0.85f * strength)));
    };

    using Edges = LoudnessThresholdDrawSpec::EdgeLines;
    if (spec.edgeLines == Edges::both)
    {
        if (isVertical)
        {
            // Faint strips at the two ends of the band's length, up to 4 w long. The second takes
            // only what the first leaves, so they cannot overlap: a width of 10 with w = 2 gives
            // strips of 8 and 2.
            const float first = std::min (band.getWidth(), 4.0f * w);
            const float second = std::min (band.getWidth() - first, 4.0f * w);
            glowLine ({ band.getX(), band.getY(), first, thickness }, false, 0.16f * g);
            glowLine ({ band.getRight() - second, band.getY(), second, thickness }, false, 0.16f * g);
        }
        else
        {
            const float first = std::min (band.getHeight(), 4.0f * w);
            const float second = std::min (band.getHeight() - first, 4.0f * w);
            glowLine ({ band.getX(), band.getBottom() - first, thickness, first }, true, 0.16f * g);
            glowLine ({ band.getX(), band.getY(), thickness, second }, true, 0.16f * g);
        }
    }
    if (spec.edgeLines != Edges::upperOnly)
        glowLine (isVertical ? juce::Rectangle<float> (band.getX(), band.getY(), band.getWidth(), w)
                             : juce::Rectangle<float> (band.getX(), band.getY(), w, band.getHeight()), isVertical, g);
    // Set back by its own width, so the line ends flush with the band's high end.
    if (spec.edgeLines != Edges::lowerOnly)
        glowLine (isVertical ? juce::Rectangle<float> (band.getX(), band.getY() + thickness - w, band.getWidth(), w)
                             : juce::Rectangle<float> (band.getX() + thickness - w, band.getY(), w, band.getHeight()), isVertical, g);

    // The label belongs to this band alone and is dropped here, so it cannot be run once the band
    // is finished.
    owner.pendingThresholdLabel = nullptr;
}

bool LoudnessThresholds::hasHostFloat (int id) const
{
    // An id of -1, which stands for no parameter, fails here before the processor is asked.
    return id >= 0 && owner.processor != nullptr && owner.processor->hasFloatParameter (id);
}

void LoudnessThresholds::recordHitRegion (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> area, juce::Rectangle<float> hit)
{
    // A band can be grabbed only if the parameters it moves exist in the host. A paramB of -1
    // means there is no second parameter and is allowed.
    if (spec.kind == thresholdKindKnee || ! hasHostFloat (spec.paramA) || (spec.paramB != -1 && ! hasHostFloat (spec.paramB))
        || area.isEmpty() || hit.isEmpty())
        return;
    LoudnessThresholdHitRegion r;
    r.record.kind = spec.kind;
    r.record.label = spec.label;
    r.record.axisLow = spec.axisLow;
    r.record.axisHigh = spec.axisHigh;
    r.record.area = area;
    // Sorted here, because classifyHit and computeDragValues take low as the lower edge.
    r.record.low = std::min (spec.valueA, spec.valueB);
    r.record.high = std::max (spec.valueA, spec.valueB);
    r.record.paramA = spec.paramA;
    r.record.paramB = spec.paramB;
    r.hit = hit;
    back.push_back (std::move (r));
}

void LoudnessThresholds::swapHitLists()
{
    // The lock keeps the swap out of findThresholdAt's walk through front. Afterwards back holds
    // the regions that were in front until now, not an empty list.
    const std::lock_guard<std::mutex> l (mutex);
    std::swap (front, back);
}

//==============================================================================
bool LoudnessThresholds::findThresholdAt (juce::Point<float> point, LoudnessThresholdRecord& record, int& edge)
{
    if (owner.engine == nullptr || ! owner.areThresholdsVisible() || owner.engine->getBool (vizParams::bools::milkMode)
        || owner.getThresholdOpacity() <= 0.0f)
        return false;

    const bool isVertical = vertical();
    const std::lock_guard<std::mutex> l (mutex);
    // Searched backwards, so where bands overlap the one recorded last, and thus drawn later,
    // wins.
    for (auto it = front.rbegin(); it != front.rend(); ++it)
    {
        const int code = threshold_maths::classifyHit (point, *it, isVertical);
        if (code != 0)
        {
            // Copied while the lock is held, so the caller can go on using the record after the
            // lists are swapped.
            record = it->record;
            // A threshold band's width comes from the knee, which dragging does not change, so a
            // grab near its edge moves the whole band as well.
            edge = it->record.kind == thresholdKindThreshold ? 2 : code;
            return true;
        }
    }
    return false;
}

void LoudnessThresholds::showThresholdHover (const LoudnessThresholdRecord& record, float a, float b, juce::Point<float> p)
{
    if (! std::isfinite (p.x) || ! std::isfinite (p.y) || owner.engine == nullptr)
        return;
    const char* unit = getLoudnessTypeUnit (owner.engine->getInt (vizParams::ints::loudnessTypeV2));
    owner.setHoverLabel (threshold_maths::getThresholdLabel (record, a, b, unit), p,
                         threshold_maths::getBandBounds (record, a, b, vertical()));
}

std::pair<float, float> LoudnessThresholds::currentValues (const LoudnessThresholdRecord& record) const
{
    // A hit region keeps the values of the frame that drew it; the parameters may have moved
    // since (a reset, an automation), and the tooltip tells what they are now.
    auto* e = owner.engine;
    if (e == nullptr || ! hasHostFloat (record.paramA))
        return { record.low, record.high };
    if (record.kind == thresholdKindThreshold)
    {
        // The recorded width is kept and laid around the present value: a region drawn at -23 to
        // -17 with the parameter now at -10 gives -13 to -7.
        const float half = (record.high - record.low) * 0.5f;
        const float centre = e->getFloat (record.paramA);
        return { centre - half, centre + half };
    }
    if ((record.kind == thresholdKindSourceRange || record.kind == thresholdKindTargetRange) && hasHostFloat (record.paramB))
    {
        const float a = e->getFloat (record.paramA), b = e->getFloat (record.paramB);
        return { std::min (a, b), std::max (a, b) };
    }
    return { record.low, record.high };
}

void LoudnessThresholds::mouseDown (const LoudnessDragInput& e, bool leftButton)
{
    owner.mouseX = e.position.x;
    owner.mouseY = e.position.y;
    LoudnessThresholdRecord record;
    int edge = 0;
    if (! leftButton || ! owner.areThresholdsVisible() || ! findThresholdAt (e.position, record, edge))
        return;
    if (record.area.isEmpty() || ! isFiniteRange (record.axisLow, record.axisHigh))
        return;
    // Starts from the recorded values, not from currentValues, so the drag agrees with the edges
    // the hit was tested against.
    threshold_maths::beginDrag (drag, record, edge, vertical(), e.position, e.ctrl);
    showThresholdHover (record, drag.low0, drag.high0, e.position);
    owner.thresholdDragActive = true;
}

void LoudnessThresholds::mouseDrag (const LoudnessDragInput& e)
{
    owner.mouseX = e.position.x;
    owner.mouseY = e.position.y;
    if (! drag.dragging)
        return;
    // Without a result the parameters and the tooltip stay as they are. Otherwise the tooltip
    // shows the computed values, before the host's range has clamped and snapped them.
    if (auto v = threshold_maths::computeDragValues (drag, e))
    {
        applyThresholdValues (drag.record, v->first, v->second);
        showThresholdHover (drag.record, v->first, v->second, e.position);
    }
}

void LoudnessThresholds::mouseUp (const LoudnessDragInput& e)
{
    owner.mouseX = e.position.x;
    owner.mouseY = e.position.y;
    owner.thresholdDragActive = false;
    owner.clearHoverLabel();
    // mouseMove returns early while a drag is on, so the state has to be cleared first; the call
    // then renews the tooltip and cursor for what lies under the pointer at release.
    drag = {};
    mouseMove (e);
}

void LoudnessThresholds::mouseMove (const LoudnessDragInput& e)
{
    owner.mouseX = e.position.x;
    owner.mouseY = e.position.y;
    if (drag.dragging)
        return;
    // Cleared before the search, so moving off a band removes its tooltip; a hit puts a new one
    // up.
    owner.clearHoverLabel();
    if (! owner.areThresholdsVisible())
    {
        owner.setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    LoudnessThresholdRecord record;
    int edge = 0;
    if (findThresholdAt (e.position, record, edge))
    {
        const auto [low, high] = currentValues (record);
        showThresholdHover (record, low, high, e.position);
        owner.setMouseCursor (edge == 2 ? juce::MouseCursor::DraggingHandCursor
                                        : vertical() ? juce::MouseCursor::UpDownResizeCursor
                                                     : juce::MouseCursor::LeftRightResizeCursor);
    }
    else
        owner.setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessThresholds::mouseExit()
{
    if (! drag.dragging)
    {
        // An infinite position lies inside no panel, so no band counts as hovered. During a drag
        // the last position is kept, since the pointer may leave the component and still be
        // dragging.
        owner.mouseX = std::numeric_limits<float>::infinity();
        owner.mouseY = std::numeric_limits<float>::infinity();
    }
    owner.clearHoverLabel();
    owner.setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessThresholds::mouseDoubleClick (const LoudnessDragInput& e, bool leftButton)
{
    owner.mouseX = e.position.x;
    owner.mouseY = e.position.y;
    LoudnessThresholdRecord record;
    int edge = 0;
    if (! leftButton || ! owner.areThresholdsVisible() || ! findThresholdAt (e.position, record, edge)
        || owner.engine == nullptr || owner.processor == nullptr)
        return;

    // JUCE gives a parameter's default normalised to 0 to 1, so the range converts it to the
    // parameter's units and then snaps it. An id without a host parameter yields its current
    // value, so a reset leaves it where it is.
    const auto defaultOf = [this] (int id)
    {
        if (! hasHostFloat (id))
            return owner.engine->getFloat (id);
        auto& p = owner.processor->getFloatParameter (id);
        const float normalised = static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue();
        return p.range.snapToLegalValue (p.range.convertFrom0to1 (normalised));
    };
    // The same default goes in for both ends, because applyThresholdValues takes their mean.
    if (record.kind == thresholdKindThreshold)
        applyThresholdValues (record, defaultOf (record.paramA), defaultOf (record.paramA));
    else if (record.kind == thresholdKindSourceRange || record.kind == thresholdKindTargetRange)
        applyThresholdValues (record, defaultOf (record.paramA), defaultOf (record.paramB));
    else
        return;

    // The record still holds the values from before the reset, so the new ones are read back from
    // the engine.
    const auto [low, high] = currentValues (record);
    showThresholdHover (record, low, high, e.position);
}

// Needs a processor that has this parameter, as the reference is used unchecked; callers test
// hasHostFloat first. Clamping comes before the snap, so the range is only asked about values
// inside it.
float LoudnessThresholds::snapToHost (int id, float value) const
{
    auto& p = owner.processor->getFloatParameter (id);
    return p.range.snapToLegalValue (juce::jlimit (p.range.start, p.range.end, value));
}

void LoudnessThresholds::applyThresholdValues (const LoudnessThresholdRecord& record, float a, float b)
{
    if (owner.engine == nullptr || owner.processor == nullptr)
        return;
    if (a > b)
        std::swap (a, b);

    if (record.kind == thresholdKindThreshold)
    {
        // Only the centre is written: ends of -13 and -7 set the threshold to -10, and their
        // distance is dropped because it is the knee.
        if (hasHostFloat (record.paramA))
            owner.engine->setFloat (record.paramA, snapToHost (record.paramA, (a + b) * 0.5f));
    }
    else if (record.kind == thresholdKindSourceRange || record.kind == thresholdKindTargetRange)
    {
        if (! hasHostFloat (record.paramA))
            return;
        // Each end is snapped by its own parameter's range, and ranges with different limits or
        // steps could reverse the order. Hence the minimum and maximum afterwards, which give
        // paramA the lower value.
        const float x = snapToHost (record.paramA, a);
        const float y = hasHostFloat (record.paramB) ? snapToHost (record.paramB, b) : b;
        owner.engine->setFloat (record.paramA, std::min (x, y));
        if (record.paramB >= 0)
            owner.engine->setFloat (record.paramB, std::max (x, y));
    }
}

//==============================================================================
LoudnessThresholdOverlayComponent::~LoudnessThresholdOverlayComponent()
{
    // Emptied before the members and the base class are torn down: forward and hitTest do nothing
    // with an empty function, so a late event cannot reach objects the callbacks captured.
    onMouseExit = nullptr;
    onMouseMove = nullptr;
    onMouseDoubleClick = nullptr;
    onMouseUp = nullptr;
    onMouseDrag = nullptr;
    onMouseDown = nullptr;
    onHitTest = nullptr;
}

void LoudnessThresholdOverlayComponent::forward (const std::function<void (const juce::MouseEvent&)>& f, const juce::MouseEvent& e)
{
    // With a target, the event's position is converted to that component's coordinates; without
    // one it stays relative to the overlay. An unset callback drops the event.
    if (f)
        f (target != nullptr ? e.getEventRelativeTo (target) : e);
}

void LoudnessThresholdOverlayComponent::mouseMove (const juce::MouseEvent& e)        { forward (onMouseMove, e); }
void LoudnessThresholdOverlayComponent::mouseExit (const juce::MouseEvent& e)        { forward (onMouseExit, e); }
void LoudnessThresholdOverlayComponent::mouseDown (const juce::MouseEvent& e)        { forward (onMouseDown, e); }
void LoudnessThresholdOverlayComponent::mouseDrag (const juce::MouseEvent& e)        { forward (onMouseDrag, e); }
void LoudnessThresholdOverlayComponent::mouseUp (const juce::MouseEvent& e)          { forward (onMouseUp, e); }
void LoudnessThresholdOverlayComponent::mouseDoubleClick (const juce::MouseEvent& e) { forward (onMouseDoubleClick, e); }

bool LoudnessThresholdOverlayComponent::hitTest (int x, int y)
{
    // Returning false lets the mouse through to the components beneath, which is also the answer
    // while no callback is set. The point is in the overlay's own coordinates, not converted to
    // the target's as in forward.
    return onHitTest ? onHitTest ({ (float) x, (float) y }) : false;
}

} // namespace qel
