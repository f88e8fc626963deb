/*
 * Draws the axes, hover highlight and texts laid over the loudness panels, and passes mouse input
 * on to the threshold bands. Mouse events from the component and its transparent overlay child are
 * converted to editor pixels for thresholds, while a timer feeds the meter and asks for the next
 * frame. updateFrame runs the queued frame actions and publishes texts, anchor and panel areas
 * under textMutex; renderFrame lays them over a cached picture of the axes. That picture is
 * repainted when a hash of its inputs changes, and the pieces above it are compared with the last
 * frame's, so a kept image is touched just where something differs.
 */
namespace qel
{

namespace
{
    constexpr float posInf = std::numeric_limits<float>::infinity();

    juce::Colour withHueOf (juce::Colour c, juce::Colour hueSource)
    {
        // Saturation, brightness and alpha stay those of c, so a theme colour keeps its weight
        // while its hue changes. A pure grey has no saturation and therefore stays grey whatever
        // the hue source is.
        return juce::Colour (hueSource.getHue(), c.getSaturation(), c.getBrightness(), c.getFloatAlpha());
    }

    juce::uint8 alphaByte (float opacity)
    {
        // Opacities outside 0 to 1 are clamped before the cast, which would otherwise wrap. The
        // rest rounds to nearest: 0.09 gives 22.95 and so 23.
        return opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : (juce::uint8) std::lround (opacity * 255.0f);
    }

    /** How an overlay piece is drawn: its colour and rectangle (floats by their bits). */
    juce::uint64 overlayHash (juce::Colour colour, juce::Rectangle<float> r)
    {
        // Two pieces with equal hashes are taken to look the same and are not repainted, so
        // whatever changes a piece's look must go into its hash.
        LoudnessPictureHash h;
        h.mix (colour.getARGB());
        for (float f : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
            h.mixFloat (f);
        return h.value;
    }
}

//==============================================================================
LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* e)
    : LoudnessInterfaceObserver ("LoudnessVisualizationComponent"),
      ownerEditor (e),
      meter (*e)
{
    jassert (ownerEditor != nullptr);
    ownerEditor->attachObserver (this);
    // Kept apart from ownerEditor so that the destructor knows which manager to detach from.
    attachedManager = ownerEditor;

    // The frame shows through: the view paints nothing of its own into the component layer.
    setOpaque (false);
    setComponentID ("LoudnessVisualizationComponent");
    setName ("LoudnessVisualizationComponent");

    ownerEditor->addRenderer (this);

    overlay.setComponentID ("LoudnessThresholdOverlay");
    overlay.onHitTest = [this] (juce::Point<float> p)
    {
        LoudnessThresholdRecord record;
        int edge = 0;
        // The record and edge are thrown away here; the overlay needs to know just whether a band
        // lies under the point. The overlay covers this component's local bounds, so its points
        // can go through toEditor unchanged.
        return thresholds.findThresholdAt (toEditor (p), record, edge);
    };
    const auto input = [this] (const juce::MouseEvent& ev)
    {
        // Ctrl and Command are folded into one flag, so the drag code handles a single modifier on
        // all platforms. The three flags are passed by position: control, shift, alt.
        return LoudnessDragInput { toEditor (ev.position), ev.mods.isCtrlDown() || ev.mods.isCommandDown(),
                                   ev.mods.isShiftDown(), ev.mods.isAltDown() };
    };
    overlay.onMouseDown = [this, input] (const juce::MouseEvent& ev) { thresholds.mouseDown (input (ev), ev.mods.isLeftButtonDown()); };
    overlay.onMouseDrag = [this, input] (const juce::MouseEvent& ev) { thresholds.mouseDrag (input (ev)); };
    overlay.onMouseUp = [this, input] (const juce::MouseEvent& ev) { thresholds.mouseUp (input (ev)); };
    overlay.onMouseDoubleClick = [this, input] (const juce::MouseEvent& ev) { thresholds.mouseDoubleClick (input (ev), ev.mods.isLeftButtonDown()); };
    overlay.onMouseMove = [this, input] (const juce::MouseEvent& ev)
    {
        thresholds.mouseMove (input (ev));
        // The overlay is the component under the mouse over a band, so its own cursor is the one
        // shown. The cursor of this component is copied to it after thresholds has handled the
        // move.
        overlay.setMouseCursor (getMouseCursor());
    };
    overlay.onMouseExit = [this] (const juce::MouseEvent&)
    {
        thresholds.mouseExit();
        overlay.setMouseCursor (juce::MouseCursor::NormalCursor);
    };
    overlay.setVisible (true);
    addChildComponent (overlay);
    overlay.toBehind (nullptr);
    overlay.toFront (false);

    // About 60 ticks a second, each leading to a frame request in timerCallback.
    startTimer (16);
    updateOverlayMetrics();
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    // Undoes the constructor's registrations in reverse order: timer, renderer, observer. The
    // timer goes first so that no tick asks for a frame from a half torn down view.
    stopTimer();
    ownerEditor->removeRenderer (this);
    if (attachedManager != nullptr)
        attachedManager->detachObserver (this);
    attachedManager = nullptr;
}

void LoudnessVisualizationComponent::interfacesChanging()
{
    // Must run while engine still points to the old object, since the listener has to be removed
    // from the one it was added to. interfacesChanged is the other half and registers with the new
    // engine.
    if (engine != nullptr)
        engine->removeLoudnessListener (this);
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    if (engine != nullptr)
        engine->addLoudnessListener (this);
}

void LoudnessVisualizationComponent::managerDetached (LoudnessInterfaceManager*)
{
    interfacesChanging();
}

//==============================================================================
juce::Point<float> LoudnessVisualizationComponent::toEditor (juce::Point<float> local) const
{
    return ownerEditor->getLocalPoint (this, local);
}

void LoudnessVisualizationComponent::setViewArea (juce::Rectangle<float> area)
{
    // Callers give the area in this component's coordinates, but it is stored in the editor's,
    // which is what renderFrame clips and draws in.
    const auto inEditor = ownerEditor->getLocalArea (this, area);
    viewX = inEditor.getX();
    viewY = inEditor.getY();
    viewW = inEditor.getWidth();
    viewH = inEditor.getHeight();
    ownerEditor->setViewArea (inEditor);
    // Makes the next renderFrame repaint the axes even if its background key comes out unchanged.
    backgroundDirty = true;
}

void LoudnessVisualizationComponent::setViewAreaToBounds()
{
    setViewArea (getLocalBounds().toFloat());
}

juce::Rectangle<float> LoudnessVisualizationComponent::getViewArea() const noexcept
{
    return { viewX.load(), viewY.load(), viewW.load(), viewH.load() };
}

void LoudnessVisualizationComponent::resized()
{
    overlay.setBounds (getLocalBounds());
    setViewAreaToBounds();
}

void LoudnessVisualizationComponent::moved()
{
    // The stored area is relative to the editor, so a move without a change of size alters it too.
    setViewAreaToBounds();
}

void LoudnessVisualizationComponent::clearHistograms()
{
    if (engine == nullptr)
        return;
    // Held over the whole walk, so that code taking the same mutex sees either all series reset or
    // none.
    const std::lock_guard<std::mutex> l (engine->getHistoryMutex());
    auto& store = engine->getHistory().getStore();
    const auto clearSeries = [] (LoudnessHistorySeries& s)
    {
        for (int c = 0; c < s.getChannelCount(); ++c)
            if (auto* ch = s.getChannel (c))
            {
                // An inverted range stands for "nothing seen yet": any finite value is above the
                // maximum and below the minimum. No other channel data is touched here.
                ch->maximum = -posInf;
                ch->minimum = posInf;
            }
    };
    for (auto& perType : store.series)
        for (auto& s : perType)
            clearSeries (s);
    clearSeries (store.targetDeltaHistory);
    clearSeries (store.outputDeltaHistory);
}

//==============================================================================
void LoudnessVisualizationComponent::timerCallback()
{
    // The readings go in before the refresh, so the meter shows this tick's values and not those
    // of the one before.
    pushMeterValues();
    meter.refresh();
    ownerEditor->requestViewFrame();
}

void LoudnessVisualizationComponent::pushMeterValues()
{
    if (engine == nullptr)
        return;
    meter.pushReadings ({ engine->getOutputPeak(), engine->getOutputPeakHold(), engine->getPublishedLimiterCeiling(),
                          engine->getLatestGain(), engine->getPublishedLimiterReduction() });
}

juce::Colour LoudnessVisualizationComponent::themeColour (int index) const
{
    if (theme != nullptr)
        return theme->getColour (index);
    static const juce::uint32 fallback[] = { 0xff399eda, 0xff1a1b1b, 0xff90a8b7, 0xffa5b0b6 };
    // Used without a theme. The index is clamped to the four entries, so 7 gives the last colour;
    // with a theme the index is passed on as it is.
    return juce::Colour (fallback[juce::jlimit (0, 3, index)]);
}

void LoudnessVisualizationComponent::updateOverlayMetrics()
{
    const float scale = PluginUiScale::getScaleFactor();
    // A scale that is zero, negative, infinite or not a number counts as 1, giving a 13 pixel
    // font. Everything below is measured from this font, so renderFrame calls this before
    // computing the background key, which includes these sizes.
    const float size = 13.0f * (std::isfinite (scale) && scale > 0.0f ? scale : 1.0f);
    overlayFont = theme != nullptr ? theme->getAltUiFont (size) : juce::Font (size);
    // The extra 6 pixels match the padding drawTextBox adds to the height of a single line, so
    // tick labels one line apart do not overlap.
    lineHeight = overlayFont.getHeight() + 6.0f;
    labelWidth = overlayFont.getStringWidthFloat (" - -140.00 ");
    axisLabelWidth = labelWidth;
    // The bottom axis needs two lines: the tick mark on the first and its number below.
    axisLabelHeight = 2.0f * lineHeight;
}

//==============================================================================
std::pair<float, float> LoudnessVisualizationComponent::getTargetRange() const
{
    if (engine == nullptr)
        return { 0.0f, 0.0f };
    const bool peak = panel_layout::isPeakType (engine->getInt (vizParams::ints::loudnessTypeV2));
    const float lo = engine->getFloat (peak ? vizParams::floats::targetMinDBFS : vizParams::floats::targetMinLUFS);
    const float hi = engine->getFloat (peak ? vizParams::floats::targetMaxDBFS : vizParams::floats::targetMaxLUFS);
    // The upper end is raised to the lower one if needed, so the pair is never inverted: stored
    // values of -14 and -20 come back as -14 and -14.
    return { lo, std::max (hi, lo) };
}

panel_layout::Modes LoudnessVisualizationComponent::getEffectiveModes() const
{
    using namespace vizParams::ints;
    // Reads engine without a null check, so callers must test it first, as getPanelCount does.
    return panel_layout::effectiveModes (engine->getInt (layoutSourceMode), engine->getInt (layoutTargetMode),
                                         engine->getInt (layoutOutputMode), engine->getInt (rasterType),
                                         engine->getInt (dynamicsType));
}

int LoudnessVisualizationComponent::getPanelCount (bool excludeSource) const
{
    return engine == nullptr ? 0 : panel_layout::panelCount (getEffectiveModes(), excludeSource);
}

bool LoudnessVisualizationComponent::areThresholdsVisible() const
{
    if (engine == nullptr || engine->getBool (vizParams::bools::milkMode))
        return false;
    if (audioFile != nullptr && (int) audioFile->getState() == 1)
        return false;
    // The bands also show while the parameter context is anything but -1, even with the setting
    // off. Milk mode and file state 1 have already ruled them out above.
    return engine->getBool (vizParams::bools::showThresholds) || engine->getParameterContextFloat() != -1;
}

float LoudnessVisualizationComponent::getThresholdOpacity() const
{
    if (engine == nullptr)
        return 0.0f;
    // Asking for the opacity is not a pure read: it lets the engine expire its parameter context
    // first, and the opacity is then worked out from what that call returns.
    const auto c = engine->expireParameterContext();
    return panel_layout::thresholdOpacity (engine->getBool (vizParams::bools::showThresholds), c.kind, c.id,
                                           c.startMs, c.expiryMs, engine->getEngineTimeMs());
}

LoudnessRangePair LoudnessVisualizationComponent::paddedPanelRange (int panel) const
{
    if (engine == nullptr)
        return {};
    return ranges.paddedPanelRange (true, panel, engine->getInt (vizParams::ints::rasterType),
                                    engine->getBool (vizParams::bools::rangePerPanel));
}

float LoudnessVisualizationComponent::tickStep (float low, float high) const
{
    // The tightest axis decides for all, so the regions share one label count and no axis is
    // overfilled. If a 300 pixel wide axis has room for 3 labels and a 200 pixel high one for 10,
    // the step is chosen for 3.
    int m = std::numeric_limits<int>::max();
    for (const auto& r : axisRegions)
    {
        int maxLabels;
        if (r.alternateAxis)
        {
            // Labels along a horizontal axis sit side by side, so their width limits them, with
            // half a label of air between. A text 50 pixels wide gives 1.5 * 56 = 84, and 300 / 84
            // leaves room for 3.
            const float spacing = 1.5f * (overlayFont.getStringWidthFloat (" -140.00 ") + 6.0f);
            maxLabels = std::max ((int) std::floor (r.axisArea.getWidth() / spacing), 1);
        }
        else
            maxLabels = std::max ((int) std::floor (r.axisArea.getHeight() / lineHeight), 1);
        m = std::min (m, maxLabels);
    }
    // Without regions the loop leaves m at the largest int, so 0 is passed instead.
    return tickStepFor (axisRegions.empty() ? 0 : m, low, high);
}

//==============================================================================
bool LoudnessVisualizationComponent::hoverHitTest (juce::Rectangle<float> r, juce::Rectangle<float> c, int mode, bool allowWhileDragging)
{
    // A coordinate that is not finite means there is no pointer to test. Capture mode has no hover
    // at all.
    const float mxC = mouseX.load(), myC = mouseY.load();
    if (! std::isfinite (mxC) || ! std::isfinite (myC) || isCaptureMode())
        return false;
    if (thresholdDragActive.load() && ! allowWhileDragging)
        return false;

    // An empty clip stands for the whole drawing rectangle.
    if (c.getWidth() <= 0.0f || c.getHeight() <= 0.0f)
        c = drawRect;
    // The mouse is in component pixels with y downwards, r and c in target pixels with y upwards,
    // so the mouse is scaled and the rectangles are turned round. With a component 400 high and a
    // target 800 high, mouse y 100 becomes 200; a rectangle at y 500, height 100, gets its top at
    // 800 - 600 = 200 and is hit.
    const float th = (float) targetHeight;
    const float mx = mxC * (float) targetWidth / (float) componentWidth;
    const float my = myC * th / (float) componentHeight;
    const float clipTop = th - (c.getY() + c.getHeight());
    // Left and top edges belong to the clip, right and bottom do not, so a pointer on the border
    // of two adjoining panels hits just one of them.
    if (! (c.getX() <= mx && mx < c.getRight() && clipTop <= my && my < clipTop + c.getHeight()))
        return false;

    const float rTop = th - (r.getY() + r.getHeight());
    const float rRight = r.getRight();
    bool hit = false;
    HoverHighlight h;
    // Modes 0 and 1 need the mouse inside r and highlight the full row or the full column of the
    // clip. Mode 2 tests y alone and marks the right edge of r; the default tests x alone and
    // marks its top. The marker coordinate not set here follows the mouse when painted.
    switch (mode)
    {
        case 0:
        case 1:
            hit = r.getX() <= mx && mx < rRight && rTop <= my && my < rTop + r.getHeight();
            h.rect = mode == 0 ? juce::Rectangle<float> (c.getX(), rTop, c.getWidth(), r.getHeight())
                               : juce::Rectangle<float> (r.getX(), clipTop, r.getWidth(), c.getHeight());
            break;
        case 2:
            hit = rTop <= my && my <= rTop + r.getHeight();
            h.rect = { c.getX(), clipTop, c.getWidth(), c.getHeight() };
            h.markerX = rRight;
            break;
        default:
            hit = r.getX() <= mx && mx <= rRight;
            h.rect = { c.getX(), clipTop, c.getWidth(), c.getHeight() };
            h.markerY = rTop;
            break;
    }
    if (hit)
    {
        h.colour = themeColour (3);
        // A later hit in the same frame replaces an earlier one, while a miss leaves the highlight
        // as it was.
        hoverHighlight = h;
    }
    return hit;
}

void LoudnessVisualizationComponent::addHoverLine (const juce::String& text)
{
    // Several panels may report the same line; it is shown once, at its first place.
    if (text.isNotEmpty() && ! hoverLines.contains (text))
        hoverLines.add (text);
}

void LoudnessVisualizationComponent::setHoverLabel (const juce::String& text, juce::Point<float> p, juce::Rectangle<float> band)
{
    // Handled before the lock is taken, because clearHoverLabel locks textMutex itself and a
    // std::mutex must not be locked twice by one thread.
    if (text.isEmpty() || ! std::isfinite (p.x) || ! std::isfinite (p.y))
    {
        clearHoverLabel();
        return;
    }
    const std::lock_guard<std::mutex> l (textMutex);
    // Text, anchor and band are replaced together under the lock, so composeOverlayText cannot
    // pair a new text with an old position.
    hoverLabel = { text, p.x, p.y, band };
}

void LoudnessVisualizationComponent::clearHoverLabel()
{
    const std::lock_guard<std::mutex> l (textMutex);
    hoverLabel = {};
}

juce::StringArray LoudnessVisualizationComponent::getDisplayedLines() const
{
    const std::lock_guard<std::mutex> l (textMutex);
    // Gathered into a copy, so the caller can use the lines after the lock is gone.
    juce::StringArray all;
    for (const auto& list : displayLines)
        all.addArray (list);
    return all;
}

juce::String LoudnessVisualizationComponent::getDisplayedHoverLabel() const
{
    const std::lock_guard<std::mutex> l (textMutex);
    return hoverLabel.text;
}

std::array<juce::Rectangle<float>, 4> LoudnessVisualizationComponent::getPanelAreas() const
{
    const std::lock_guard<std::mutex> l (textMutex);
    return displayPanelAreas;
}

//==============================================================================
void LoudnessVisualizationComponent::mouseMove (const juce::MouseEvent& e)
{
    // Where the overlay's hit test refuses the mouse, JUCE delivers the event to this component,
    // so thresholds also hears of moves outside the bands. This handler and those below build the
    // same input as the overlay callbacks do.
    thresholds.mouseMove ({ toEditor (e.position), e.mods.isCtrlDown() || e.mods.isCommandDown(), e.mods.isShiftDown(), e.mods.isAltDown() });
}

void LoudnessVisualizationComponent::mouseExit (const juce::MouseEvent&)
{
    thresholds.mouseExit();
}

void LoudnessVisualizationComponent::mouseDown (const juce::MouseEvent& e)
{
    thresholds.mouseDown ({ toEditor (e.position), e.mods.isCtrlDown() || e.mods.isCommandDown(), e.mods.isShiftDown(), e.mods.isAltDown() },
                          e.mods.isLeftButtonDown());
}

void LoudnessVisualizationComponent::mouseDrag (const juce::MouseEvent& e)
{
    thresholds.mouseDrag ({ toEditor (e.position), e.mods.isCtrlDown() || e.mods.isCommandDown(), e.mods.isShiftDown(), e.mods.isAltDown() });
}

void LoudnessVisualizationComponent::mouseUp (const juce::MouseEvent& e)
{
    thresholds.mouseUp ({ toEditor (e.position), e.mods.isCtrlDown() || e.mods.isCommandDown(), e.mods.isShiftDown(), e.mods.isAltDown() });
}

void LoudnessVisualizationComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    thresholds.mouseDoubleClick ({ toEditor (e.position), e.mods.isCtrlDown() || e.mods.isCommandDown(), e.mods.isShiftDown(), e.mods.isAltDown() },
                                 e.mods.isLeftButtonDown());
}

//==============================================================================
juce::Rectangle<float> LoudnessVisualizationComponent::targetToComponent (juce::Rectangle<float> r) const
{
    const float fx = (float) componentWidth / (float) std::max (1, targetWidth);
    const float fy = (float) componentHeight / (float) std::max (1, targetHeight);
    // Scales and flips y, as target rectangles count from the bottom. With a component 400 high
    // and a target 800 high, a rectangle at y 600, height 100, lands at 400 - 700 * 0.5 = 50,
    // height 50. componentToTarget takes it back: 800 - 100 * 2 = 600.
    return { r.getX() * fx, (float) componentHeight - (r.getY() + r.getHeight()) * fy, r.getWidth() * fx, r.getHeight() * fy };
}

juce::Rectangle<float> LoudnessVisualizationComponent::componentToTarget (juce::Rectangle<float> r) const
{
    const float sx = (float) targetWidth / (float) std::max (1, componentWidth);
    const float sy = (float) targetHeight / (float) std::max (1, componentHeight);
    return { r.getX() * sx, (float) targetHeight - (r.getY() + r.getHeight()) * sy, r.getWidth() * sx, r.getHeight() * sy };
}

//==============================================================================
void LoudnessVisualizationComponent::updateFrame()
{
    viewport = { 0.0f, 0.0f, (float) targetWidth, (float) targetHeight };
    // Actions run in the order they were queued. They must not queue further ones, since the list
    // is being walked here and is emptied right after.
    for (auto& action : pendingFrameActions)
        action();
    pendingFrameActions.clear();
    // Comes after the actions, so the hit regions recorded while drawing become the ones the mouse
    // is tested against. The texts are composed last and can thus include hover lines added by the
    // actions.
    thresholds.swapHitLists();
    composeOverlayText();
}

void LoudnessVisualizationComponent::composeOverlayText()
{
    // Just the hover list is rebuilt here; lists 0 and 1 are published as they stand.
    overlayLines[2].clearQuick();
    HoverLabel label;
    {
        // The lock covers the copy alone and ends with this block, because it is taken again below
        // to publish.
        const std::lock_guard<std::mutex> l (textMutex);
        label = hoverLabel;
    }
    const bool anchored = std::isfinite (label.x) && std::isfinite (label.y);
    // A label with text and a finite anchor wins over the collected hover lines. Those are joined
    // into a single entry, since this list is drawn as one multi-line box.
    if (label.text.isNotEmpty() && anchored)
        overlayLines[2].add (label.text);
    else if (! hoverLines.isEmpty())
        overlayLines[2].add (hoverLines.joinIntoString ("\n"));

    const auto avoid = anchored ? label.band : thresholdLabelBounds;
    const std::lock_guard<std::mutex> l (textMutex);
    // Lines, anchor, avoided rectangle and panel areas are published in one go, so a reader
    // holding the lock gets values of the same frame. An anchor that is not finite tells
    // drawOverlayTexts to use the mouse position.
    displayLines = overlayLines;
    displayAnchorX = label.x;
    displayAnchorY = label.y;
    displayAvoidRect = avoid;
    displayPanelAreas = panelAreas;
}

void LoudnessVisualizationComponent::drawOverlay()
{
    viewport = { 0.0f, 0.0f, (float) targetWidth, (float) targetHeight };
    ownerEditor->addQuad (0.0f, 0.0f, viewport.getWidth(), viewport.getHeight(), themeColour (0), 0, 0.0f, 0.0f);
}

void LoudnessVisualizationComponent::releaseGLImages()
{
    backgroundImage = {};
    backgroundKey = 0;
    // The flags are what force the next repaint; the zeroed key would not do, as 0 is a value the
    // hash can take.
    backgroundValid = false;
    lastOverlayValid = false;
    overlayAreaKnown = false;
}

void LoudnessVisualizationComponent::setOverlayText (std::string text)
{
    overlayText = std::move (text);
}

//==============================================================================
juce::uint64 LoudnessVisualizationComponent::computeBackgroundKey() const
{
    // Decides whether the cached axes are still good. A new input of paintBackground or
    // drawAxisTick has to be mixed in here too, or the picture stays stale when that input
    // changes.
    juce::uint64 h = 0;
    const auto mix = [&h] (juce::uint64 v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    const auto mixFloat = [&mix] (float f)
    {
        // Turns -0 into +0. The two compare equal but differ in their bits, and would otherwise
        // cause a needless repaint.
        if (f == 0.0f) f = 0.0f;
        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof (bits));
        mix (bits);
    };
    const auto mixRect = [&mixFloat] (juce::Rectangle<float> r) { mixFloat (r.getX()); mixFloat (r.getY()); mixFloat (r.getWidth()); mixFloat (r.getHeight()); };

    mix ((juce::uint64) targetWidth);
    mix ((juce::uint64) targetHeight);
    mixRect (getViewArea());
    for (float f : { lineHeight, labelWidth, axisLabelWidth, axisLabelHeight, darkGridOpacity })
        mixFloat (f);
    for (int i : { 1, 0, 2, 3 })
        mix (themeColour (i).getARGB());
    if (engine != nullptr)
        for (int id : { vizParams::bools::showAxis, vizParams::bools::showAltAxis, vizParams::bools::showAxisLines,
                        vizParams::bools::showAltAxisLines, vizParams::bools::preferDark })
            mix (engine->getBool (id) ? 1u : 0u);
    mix ((juce::uint64) engine != 0 ? (juce::uint64) engine->getInt (vizParams::ints::rasterOrientation) : 0u);
    mix (ownerEditor->isOpenGLUsable() ? 1u : 0u);
    mix ((juce::uint64) axisRegions.size());
    for (const auto& r : axisRegions)
    {
        mixRect (r.bounds);
        mixRect (r.axisStrip);
        mixRect (r.axisArea);
        mix ((juce::uint64) r.series);
        mix (r.alternateAxis ? 1u : 0u);
        // Ranges and steps are part of the key, so the axes are repainted when a panel's range
        // moves, even with layout and colours unchanged.
        const auto p = paddedPanelRange (r.series);
        mixFloat (p.low);
        mixFloat (p.high);
        mixFloat (tickStep (p.low, p.high));
    }
    return h;
}

void LoudnessVisualizationComponent::renderFrame (juce::Graphics& g)
{
    // Stays false on the early returns, so addOverlayArea reports an unknown area unless this
    // frame was really laid out. It is set again at the two normal ends.
    overlayAreaKnown = false;
    const auto area = getViewArea();
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    g.saveState();
    g.reduceClipRegion (area.toNearestInt());
    updateOverlayMetrics();

    // The axes are painted in software into a picture of the view's area, and painted again
    // only when they change; the context keeps its texture meanwhile.
    const auto clip = area.toNearestInt();
    // A view that is not empty as floats can still round to nothing: a width of 0.4 becomes 0. The
    // saved graphics state has to be restored on this path as well.
    if (clip.isEmpty())
    {
        g.restoreState();
        return;
    }
    // Compares both size and position, because the image holds just the clip's pixels and its
    // content depends on where the clip lies in the editor.
    if (! backgroundImage.isValid() || backgroundImage.getBounds() != clip.withZeroOrigin() || backgroundOrigin != clip.getPosition())
    {
        backgroundImage = juce::Image (juce::Image::ARGB, clip.getWidth(), clip.getHeight(), true);
        backgroundOrigin = clip.getPosition();
        backgroundValid = false;
    }

    const auto key = computeBackgroundKey();
    // Reads and clears the flag in one step, so a request arriving after it is kept for the next
    // frame.
    if (backgroundDirty.exchange (false))
        backgroundValid = false;
    bool backgroundPainted = false;
    if (! backgroundValid || key != backgroundKey)
    {
        // The grid lines are translucent and would grow darker if painted over the previous ones.
        backgroundImage.clear (backgroundImage.getBounds());
        juce::Graphics bg (backgroundImage);
        // Lets paintBackground work in editor coordinates: with the clip at (100, 40), that point
        // falls on pixel (0, 0) of the image.
        bg.setOrigin (-clip.getPosition());
        bg.reduceClipRegion (clip);
        paintBackground (bg);
        backgroundArea = findPaintedArea (backgroundImage);
        backgroundKey = key;
        backgroundValid = true;
        backgroundPainted = true;
    }

    // Taken once for the frame. The measuring pass and the painting pass below must use the same
    // position, or a piece could be painted outside the area found dirty for it.
    frameMouseX = mouseX.load();
    frameMouseY = mouseY.load();
    const bool kept = ownerEditor->isOverlayImageKept();
    // Back to transparent; the fill (whose opacity the images are drawn with) is kept.
    const auto clearArea = [&g] (const juce::Rectangle<int>& r)
    {
        auto& context = g.getInternalContext();
        context.saveState();
        context.setFill (juce::Colours::transparentBlack);
        // The second argument replaces the pixels; normal blending with a transparent colour would
        // leave them as they were.
        context.fillRect (r, true);
        context.restoreState();
    };
    overlayItems.clear();

    // Painting just the differences needs an image that still holds the last overlay, a last list
    // to compare with, the same clip and an unchanged background. Otherwise the whole overlay is
    // painted below.
    if (kept && lastOverlayValid && ! backgroundPainted && clip == lastOverlayClip && ownerEditor->isOpenGLUsable())
    {
        // The image holds the last frame's overlay: lay this one out without drawing, and paint
        // (background and all pieces, in order) only where a piece appeared, moved or changed.
        measuringOverlay = recordingOverlay = true;
        paintHoverHighlight (g);
        paintTexts (g, area);
        measuringOverlay = recordingOverlay = false;

        juce::RectangleList<int> dirty;
        const auto n = std::max (overlayItems.size(), lastOverlayItems.size());
        // Pieces are compared by their place in the list. If one appears at the front, all after
        // it shift and count as changed: this costs some painting but misses nothing.
        for (size_t i = 0; i < n; ++i)
        {
            const bool inNew = i < overlayItems.size(), inOld = i < lastOverlayItems.size();
            if (inNew && inOld && overlayItems[i] == lastOverlayItems[i])
                continue;
            // The new place needs the piece painted, the old place needs the background and its
            // neighbours restored. A piece that moved makes both dirty.
            if (inNew)
                dirty.add (overlayItems[i].bounds);
            if (inOld)
                dirty.add (lastOverlayItems[i].bounds);
        }
        dirty.clipTo (clip);
        // The new list becomes the reference for the next frame. Recording is already off, so the
        // painting below adds nothing to it.
        std::swap (overlayItems, lastOverlayItems);

        // With the clip cut down to the dirty parts, the full sequence can be painted again in
        // order, and overlapping pieces come out right while the other pixels stay as they are.
        if (! dirty.isEmpty() && g.reduceClipRegion (dirty))
        {
            for (const auto& r : dirty)
                clearArea (r);
            g.drawImageAt (backgroundImage, clip.getX(), clip.getY());
            paintHoverHighlight (g);
            paintTexts (g, area);
        }
        g.restoreState();
        overlayAreaKnown = true;
        return;
    }

    // The whole overlay; what the image held there goes first.
    if (kept)
        clearArea (clip);
    if (! g.isClipEmpty())
        g.drawImageAt (backgroundImage, clip.getX(), clip.getY());

    // Recording while drawing builds the list the next frame compares against, without a separate
    // measuring pass.
    recordingOverlay = true;
    paintHoverHighlight (g);
    paintTexts (g, area);
    recordingOverlay = false;
    std::swap (overlayItems, lastOverlayItems);
    lastOverlayValid = true;
    lastOverlayClip = clip;
    g.restoreState();
    overlayAreaKnown = true;
}

bool LoudnessVisualizationComponent::addOverlayArea (juce::RectangleList<int>& area) const
{
    // False means the covered area is unknown and nothing was added, which the caller must not
    // take for an empty overlay.
    if (! overlayAreaKnown)
        return false;
    // These rectangles are in pixels of the background image and are moved to the clip's place in
    // the editor. The overlay pieces below are in editor pixels already.
    for (const auto& r : backgroundArea)
        area.add ((r + backgroundOrigin).getIntersection (lastOverlayClip));
    for (const auto& item : lastOverlayItems)
        area.add (item.bounds.getIntersection (lastOverlayClip));
    return true;
}

juce::RectangleList<int> LoudnessVisualizationComponent::findPaintedArea (const juce::Image& image)
{
    juce::RectangleList<int> area;
    if (! image.isValid())
        return area;

    // Searches in cells of 8 by 4 pixels, so the result may cover a little more than was painted,
    // but never less, and stays a short list of rectangles.
    constexpr int cellW = 8, cellH = 4;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const int w = data.width, h = data.height;
    const bool argb = data.pixelFormat == juce::Image::ARGB && data.pixelStride == 4;
    // Rounded up so that a partial last column counts: a width of 20 gives 3 cells, the last from
    // 16 to 20.
    std::vector<char> painted ((size_t) ((w + cellW - 1) / cellW));

    for (int y0 = 0; y0 < h; y0 += cellH)
    {
        std::fill (painted.begin(), painted.end(), 0);
        for (int y = y0; y < std::min (h, y0 + cellH); ++y)
        {
            const auto* line = data.getLinePointer (y);
            for (int c = 0; c < (int) painted.size(); ++c)
            {
                // One painted pixel in any of the four rows settles the cell, so the remaining
                // rows skip it.
                if (painted[(size_t) c] != 0)
                    continue;
                const int x0 = c * cellW, x1 = std::min (w, x0 + cellW);
                bool any = false;
                if (argb)
                {
                    // Premultiplied: a transparent pixel is all zero.
                    juce::uint32 bits = 0;
                    for (int x = x0; x < x1; ++x)
                    {
                        juce::uint32 p;
                        // Copied and not read through a cast pointer, which avoids alignment and
                        // aliasing trouble.
                        std::memcpy (&p, line + x * 4, 4);
                        bits |= p;
                    }
                    any = bits != 0;
                }
                else
                {
                    for (int x = x0; x < x1 && ! any; ++x)
                        any = data.getPixelColour (x, y).getARGB() != 0;
                }
                painted[(size_t) c] = any ? 1 : 0;
            }
        }
        // Joins neighbouring painted cells into one rectangle. With a width of 30 and cells
        // painted, painted, empty, painted, this adds 0 to 16 and 24 to 30, the last cut at the
        // image edge.
        for (int c = 0; c < (int) painted.size();)
        {
            if (painted[(size_t) c] == 0)
            {
                ++c;
                continue;
            }
            int end = c;
            while (end < (int) painted.size() && painted[(size_t) end] != 0)
                ++end;
            area.add (juce::Rectangle<int>::leftTopRightBottom (c * cellW, y0, std::min (w, end * cellW), std::min (h, y0 + cellH)));
            c = end;
        }
    }
    area.consolidate();
    return area;
}

void LoudnessVisualizationComponent::addOverlayItem (juce::Rectangle<float> bounds, juce::uint64 hash)
{
    // Bounds are widened to whole pixels, so partly covered edge pixels are repainted too: x from
    // 10.4 to 11.4 becomes 10 to 12.
    if (recordingOverlay)
        overlayItems.push_back ({ bounds.getSmallestIntegerContainer(), hash });
}

void LoudnessVisualizationComponent::paintBackground (juce::Graphics& g)
{
    if (engine == nullptr)
        return;
    const bool rotated = engine->getInt (vizParams::ints::rasterOrientation) != 0;

    for (const auto& r : axisRegions)
    {
        if (r.bounds.isEmpty() || r.axisArea.isEmpty())
            continue;
        // Rotation swaps the roles of the two axes. Unrotated, the side axis follows showAxis and
        // the bottom one showAltAxis; rotated, it is the other way round.
        const bool secondary = r.alternateAxis != rotated;
        if (engine->getBool (secondary ? vizParams::bools::showAltAxis : vizParams::bools::showAxis))
        {
            g.setColour (themeColour (1));
            g.fillRect (r.axisStrip);
        }

        const auto p = paddedPanelRange (r.series);
        // With false the range comes without its padding. It chooses which ticks to try, while the
        // padded range p sets the step and the positions.
        const auto raw = ranges.paddedPanelRange (false, r.series, engine->getInt (vizParams::ints::rasterType),
                                                  engine->getBool (vizParams::bools::rangePerPanel));
        // Widened outwards to hundredths, the precision of the labels: -23.456 becomes -23.46 and
        // -5.123 becomes -5.12.
        const float low = std::floor (raw.low / 0.01f) * 0.01f;
        const float high = std::ceil (std::max (raw.high, low) / 0.01f) * 0.01f;
        const float step = tickStep (p.low, p.high);
        // Refuses a step of zero, infinity or not a number before it is divided by. The strip
        // behind the labels has been filled by then.
        if (! std::isnormal (step) || ! isFiniteRange (p.low, p.high))
            continue;
        const float labelX = r.axisArea.getRight() - 3.0f;
        // Ticks are whole multiples of the step, so they keep round values as the range moves.
        // With a step of 6 and -23.46 to -5.12, the indices run from -4 to 0 and give -24, -18,
        // -12, -6 and 0; drawAxisTick drops those outside the padded range.
        const auto first = (juce::int64) std::floor (std::min (low, high) / step);
        const auto last = (juce::int64) std::ceil (high / step);
        // Multiplying the index, instead of adding the step up, keeps rounding errors from
        // building up. The cap of 1000 bounds the loop when the step is tiny against the range.
        for (auto i = first; i <= last && i - first < 1000; ++i)
            drawAxisTick (g, r, p.low, p.high, labelX, (float) i * step);
    }

    if (! ownerEditor->isOpenGLUsable())
        g.fillAll (LoudnessAudioProcessorEditor::getBackgroundColour (theme));
}

void LoudnessVisualizationComponent::drawAxisTick (juce::Graphics& g, const AxisRegion& r, float low, float high, float labelX, float v)
{
    const float span = high - low;
    if (! std::isfinite (span) || span <= 0.0f)
        return;
    float t = (v - low) / span;
    // The small tolerance keeps a tick that rounding pushed just past an end; the clamp below then
    // puts it exactly on the edge.
    if (t < -0.0001f || t > 1.0001f)
        return;
    t = juce::jlimit (0.0f, 1.0f, t);

    const bool rotated = engine->getInt (vizParams::ints::rasterOrientation) == 1;
    // The bottom band carries the loudness axis when rotated, else the other one.
    const bool bottom = r.alternateAxis;
    const bool bottomIsPrimary = rotated;
    const bool primary = bottom ? bottomIsPrimary : ! bottomIsPrimary;
    const bool labels = engine->getBool (primary ? vizParams::bools::showAxis : vizParams::bools::showAltAxis);
    const bool lines = engine->getBool (primary ? vizParams::bools::showAxisLines : vizParams::bools::showAltAxisLines);

    // Applies to two of the three one-pixel stripes that make up a grid line; the first gets twice
    // as much. At 0.09 the alphas are 46 for the first stripe and 23 for the others.
    const float o = engine->getBool (vizParams::bools::preferDark) ? darkGridOpacity : 0.09f;
    const auto& B = r.bounds;
    textColour = themeColour (3);

    if (bottom)
    {
        const float x = B.getX() + t * B.getWidth();
        if (labels)
        {
            const float y0 = B.getBottom() - axisLabelHeight;
            drawTextBox (g, r.axisArea, "'", x, y0, 2, false, false, false, {});
            const auto text = juce::String::formatted (" %1.02f ", (double) v);
            const float half = overlayFont.getStringWidthFloat (text) * 0.5f + 3.0f;
            const bool end = std::abs (t) <= 1.1920929e-7f || std::abs (t - 1.0f) <= 1.1920929e-7f;
            // End labels are drawn regardless and clamped into the axis area. Others are left out
            // if they would not fit, as clamping would move them away from their tick. For a text
            // 40 wide, half is 23 pixels including the margin.
            if (end || (x - half >= r.axisArea.getX() && x + half <= r.axisArea.getRight()))
                drawTextBox (g, r.axisArea, text, x, y0 + lineHeight, 2, false, true, false, {});
        }
        if (lines)
        {
            // Grid lines stop above the labels, and run the full height when there are none.
            const float hgt = B.getHeight() - (labels ? axisLabelHeight : 0.0f);
            g.setColour (themeColour (1).withAlpha (alphaByte (2.0f * o)));
            g.fillRect (x - 1.0f, B.getY(), 1.0f, hgt);
            g.setColour (themeColour (3).withAlpha (alphaByte (o)));
            g.fillRect (x, B.getY(), 1.0f, hgt);
            g.setColour (themeColour (2).withAlpha (alphaByte (o)));
            g.fillRect (x + 1.0f, B.getY(), 1.0f, hgt);
        }
    }
    else
    {
        // Larger values are higher up, while y grows downwards. In a range of -30 to 0, the value
        // -6 gives t = 0.8, which is 40 pixels below the top of a 200 pixel high region.
        const float y = (1.0f - t) * B.getHeight() + B.getY();
        if (labels)
            drawTextBox (g, r.axisArea, juce::String::formatted (" - %7.02f ", (double) v), labelX, y, 6, false, false, false, {});
        if (lines)
        {
            const float wdt = B.getWidth() - (labels ? axisLabelWidth : 0.0f);
            g.setColour (themeColour (1).withAlpha (alphaByte (2.0f * o)));
            g.fillRect (B.getX(), y - 1.0f, wdt, 1.0f);
            g.setColour (themeColour (3).withAlpha (alphaByte (o)));
            g.fillRect (B.getX(), y, wdt, 1.0f);
            g.setColour (themeColour (2).withAlpha (alphaByte (o)));
            g.fillRect (B.getX(), y + 1.0f, wdt, 1.0f);
        }
    }
}

void LoudnessVisualizationComponent::paintHoverHighlight (juce::Graphics& g)
{
    const float mx = frameMouseX, my = frameMouseY;
    if (isCaptureMode() || ! std::isfinite (mx) || ! std::isfinite (my))
        return;
    const auto h = hoverHighlight;
    const float fx = (float) componentWidth / (float) std::max (1, targetWidth);
    const float fy = (float) componentHeight / (float) std::max (1, targetHeight);
    // Scaled but not flipped, unlike in targetToComponent, because hoverHitTest stores its
    // rectangle with y downwards.
    const juce::Rectangle<float> r (h.rect.getX() * fx, h.rect.getY() * fy, h.rect.getWidth() * fx, h.rect.getHeight() * fy);
    const bool noMarkers = ! std::isfinite (h.markerX) && ! std::isfinite (h.markerY);

    if (! noMarkers)
    {
        // A set marker is rounded to a whole pixel so its line stays sharp; the other line of the
        // cross follows the mouse.
        const float lx = std::isfinite (h.markerX) ? std::round (h.markerX * fx) : mx;
        // The highlight's geometry is already y-down (hoverHitTest turned it round).
        const float ly = std::isfinite (h.markerY) ? std::round (h.markerY * fy) : my;
        // A centre line at 40 percent (0x66 is 102 of 255) with a fainter one at 10 percent on
        // either side.
        for (auto [offset, alpha] : { std::pair { 0.0f, 0x66 }, std::pair { -1.0f, 0x1a }, std::pair { 1.0f, 0x1a } })
        {
            const auto colour = h.colour.withAlpha ((juce::uint8) alpha);
            const juce::Rectangle<float> vertical (lx + offset, r.getY(), 1.0f, r.getHeight());
            const juce::Rectangle<float> horizontal (r.getX(), ly + offset, r.getWidth(), 1.0f);
            // Recorded before the measuring check, so both passes see the same pieces. The extra
            // pixel allows for soft edges where the mouse lies between pixels.
            addOverlayItem (vertical.expanded (1.0f), overlayHash (colour, vertical));
            addOverlayItem (horizontal.expanded (1.0f), overlayHash (colour, horizontal));
            if (measuringOverlay)
                continue;
            g.setColour (colour);
            g.fillRect (vertical);
            g.fillRect (horizontal);
        }
    }
    if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
    {
        const auto outer = h.colour.withAlpha ((juce::uint8) 0x66), inner = h.colour.withAlpha ((juce::uint8) 0x1a);
        // Both outlines are one piece, so both colours enter its hash. The factor keeps the two
        // parts from being interchangeable.
        addOverlayItem (r.expanded (1.0f), overlayHash (outer, r) * 31u + overlayHash (inner, r.reduced (1.0f)));
        if (measuringOverlay)
            return;
        g.setColour (outer);
        g.drawRect (r, 1.0f);
        g.setColour (inner);
        g.drawRect (r.reduced (1.0f), 1.0f);
    }
}

void LoudnessVisualizationComponent::paintTexts (juce::Graphics& g, juce::Rectangle<float> area)
{
    textColour = themeColour (3);
    // Texts keep clear of the axis labels: the strip is taken off the right side when unrotated
    // and off the bottom when rotated.
    auto textArea = area.reduced (8.0f);
    if (engine != nullptr && engine->getBool (vizParams::bools::showAxis))
    {
        if (engine->getInt (vizParams::ints::rasterOrientation) == 0)
            textArea.setWidth (std::max (0.0f, textArea.getWidth() - axisLabelWidth));
        else
            textArea.setHeight (std::max (0.0f, textArea.getHeight() - axisLabelHeight));
    }

    if (ownerEditor->isOpenGLUsable())
    {
        // Held during the drawing, since the published lines are read in place and not copied.
        const std::lock_guard<std::mutex> l (textMutex);
        drawOverlayTexts (g, textArea);
        return;
    }

    // This fill takes no notice of measuringOverlay; renderFrame's measuring path is entered just
    // when OpenGL is usable.
    g.fillAll (LoudnessAudioProcessorEditor::getBackgroundColour (theme));
    textColour = withHueOf (themeColour (3), juce::Colour (0xffff0000));
    drawTextBox (g, textArea, "Error: Incompatible OpenGL. Unable to draw visualization",
                 textArea.getRight(), textArea.getY() + 12.0f, 5, true, true, false, {});
}

void LoudnessVisualizationComponent::drawOverlayTexts (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto c3 = themeColour (3);
    const auto drawList = [&] (const juce::StringArray& list, int placement, juce::Colour colour, float x, float y, bool multi, juce::Rectangle<float> avoid)
    {
        float offset = 0.0f, previousWidth = -1.0f;
        for (const auto& line : list)
        {
            textColour = colour;
            // Separate entries are lined up beside one another: the offset grows from the width of
            // the entry before, with -1 meaning there was none. Multi-line lists stay at their
            // anchor.
            if (! multi)
                offset = viz_text::nextListOffset (placement, offset, previousWidth, overlayFont.getStringWidthFloat (line) + 10.0f);
            previousWidth = drawTextBox (g, area, line, x - offset, y, placement, true, true, multi, avoid);
        }
    };
    drawList (displayLines[0], 1, withHueOf (c3, juce::Colour (0xffffa500)), area.getRight(), area.getY() + 12.0f, false, {});
    drawList (displayLines[1], 8, c3, area.getRight(), area.getY() + 12.0f, false, {});

    float ax = displayAnchorX, ay = displayAnchorY;
    // Without an anchor from a hover label, the text goes to the mouse position. In capture mode
    // there is no such fallback, so the hover text is left out.
    if (! (std::isfinite (ax) && std::isfinite (ay)) && ! isCaptureMode())
    {
        ax = frameMouseX;
        ay = frameMouseY;
    }
    if (std::isfinite (ax) && std::isfinite (ay))
        drawList (displayLines[2], 10, c3, ax, ay, true, displayAvoidRect);
}

float LoudnessVisualizationComponent::drawTextBox (juce::Graphics& g, juce::Rectangle<float> bd, const juce::String& text,
                                                   float x, float y, int placement, bool background, bool clamp,
                                                   bool multiLine, juce::Rectangle<float> avoid)
{
    juce::StringArray lines;
    if (multiLine)
    {
        lines.addLines (text);
        // Trailing empty lines would make the box taller for nothing, but at least one line is
        // kept.
        while (lines.size() > 1 && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1);
    }
    else
        lines.add (text);
    // An empty text still counts as one line, which keeps the number of gaps below from going
    // negative.
    if (lines.isEmpty())
        lines.add ({});

    float textW = 0.0f;
    for (const auto& l : lines)
        textW = std::max (textW, overlayFont.getStringWidthFloat (l));
    const float fontH = overlayFont.getHeight();
    const float gap = lines.size() >= 2 ? 2.0f : 0.0f;
    // Two lines of a 13 pixel high font give 1 * 2 + 2 * 13 + 6 = 34; a single line gives 19.
    const float textH = (float) (lines.size() - 1) * gap + (float) lines.size() * fontH + 6.0f;

    if (! std::isfinite (x) || ! std::isfinite (y))
        return 0.0f;

    // The order matters: the box is placed, then pushed into bd, and the hover text (placement 10)
    // moves off the avoided rectangle last, as clamping afterwards could push it back on.
    auto placed = viz_text::placeTextBox (bd, textW, textH, fontH, x, y, placement, background);
    auto box = placed.box;
    if (clamp)
        box = viz_text::clampInto (box, bd);
    if (placement == 10)
        box = viz_text::avoidRect (box, avoid, bd, clamp);

    if (recordingOverlay)
    {
        // What the text may touch: the box with its outline, and each line's run of glyphs.
        auto touched = box;
        float ty = box.getY() + 5.0f;
        for (int i = 0; i < lines.size(); ++i, ty += fontH + gap)
            touched = touched.getUnion ({ box.getX() + 5.0f, ty, std::max (textW, box.getWidth() - 5.0f), fontH });
        // Colour, box, text, background and font height all enter the hash; a change in one of
        // them gets the box repainted. The font height counts in steps of 1/64 pixel, so 13
        // becomes 832.
        auto hash = overlayHash (textColour, box);
        for (const auto& l : lines)
            hash = hash * 1099511628211ull + (juce::uint64) l.hashCode64();
        hash = hash * 1099511628211ull + (background ? 2u : 1u);
        hash = hash * 1099511628211ull + (juce::uint64) juce::roundToInt (fontH * 64.0f);
        addOverlayItem (touched.expanded (3.0f), hash);
    }
    // Returns the same width as a real draw, because drawOverlayTexts places the next entry by it
    // and both passes must agree.
    if (measuringOverlay)
        return placed.placementWidth;

    if (background)
    {
        const auto c1 = themeColour (1);
        g.setColour (c1.withMultipliedAlpha (0.95f));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (textColour);
        g.drawRoundedRectangle (box, 8.0f, 1.0f);
    }
    g.setColour (textColour);
    g.setFont (overlayFont);
    float ly = box.getY() + 5.0f;
    for (const auto& l : lines)
    {
        // The rectangle is at least as wide as the longest line and the ellipsis is off, so text
        // is not shortened when the box is narrower.
        g.drawText (l, juce::Rectangle<float> (box.getX() + 5.0f, ly, std::max (textW, box.getWidth() - 5.0f), fontH),
                    juce::Justification::topLeft, false);
        ly += fontH + gap;
    }
    return placed.placementWidth;
}

} // namespace qel
