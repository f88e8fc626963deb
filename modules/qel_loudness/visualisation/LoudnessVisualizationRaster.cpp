/*
 * Builds and draws the layers of one frame of the loudness view. drawRasterFX resets the per-frame
 * lists, then, with the history and snapshots mutexes held, updates the display ranges and walks
 * the layout from view to panel to channel strip. drawRect carries the current rectangle down that
 * walk, in target pixels with y upward, and a routine that narrows it for others has to put it
 * back. The render routines turn histograms, histories and curves into rows of four floats per
 * bucket and queue them. flushRasters draws the queue in order once the mutexes are free.
 */
namespace qel
{

namespace
{
    // Saturation and brightness are factors on the given colour, capped at 1 so that brightening
    // cannot leave the valid range. Alpha is in 0 to 255: the 242 used for peak lines and the
    // sidechain trace becomes about 0.95.
    juce::Colour variedColour (juce::Colour c, float saturation, float brightness, juce::uint8 alpha)
    {
        return juce::Colour (c.getHue(), std::min (1.0f, c.getSaturation() * saturation),
                             std::min (1.0f, c.getBrightness() * brightness), (float) alpha / 255.0f);
    }

    // Series 0, 2 and 3 map to the theme index of the same number and any other series to index 1,
    // so an unexpected series still gets a valid colour index.
    int seriesColourIndex (int series) { return series == 0 ? 0 : series == 2 ? 2 : series == 3 ? 3 : 1; }

    /** The engine's histograms as the display ranges read them. */
    struct EngineRanges final : LoudnessRangeSource
    {
        // Keeps references to the view and the history, so an instance must not outlive the call
        // that made it. updateRanges creates it on the stack while its caller holds the history
        // mutex, which the reads of the store below depend on.
        EngineRanges (const LoudnessVisualizationComponent& c, LoudnessHistory& h, int type, int channels)
            : owner (c), history (h), loudnessType (type), channelCount (channels) {}

        // Low and high travel by reference through the calls for successive channels without a
        // reset between them. With a channel count of zero both come back as they were passed in.
        void mergePercentiles (int series, bool delta, float lowFraction, float highFraction, float& low, float& high) override
        {
            auto& store = history.getStore();
            auto& set = delta ? store.deltaHistograms : store.loudnessHistograms;
            for (int c = 0; c < channelCount; ++c)
                set.getPercentileRange (c, loudnessType, series, low, high, lowFraction, highFraction);
        }

        // Returns false with low and high untouched when there is no companion or its flag for
        // this loudness type is off. The type is limited to 0 to 12 for the flag lookup, so that
        // index stays in range whatever the parameter holds.
        bool mergeSidechainPercentiles (float lowFraction, float highFraction, float& low, float& high) override
        {
            auto& companion = history.getStore().companion;
            if (companion == nullptr || ! companion->flags.types[(size_t) juce::jlimit (0, 12, loudnessType)])
                return false;
            for (int c = 0; c < channelCount; ++c)
                companion->histograms.getPercentileRange (c, loudnessType, 0, low, high, lowFraction, highFraction);
            return true;
        }

        float tickStep (float low, float high) override { return owner.tickStep (low, high); }

        const LoudnessVisualizationComponent& owner;
        LoudnessHistory& history;
        int loudnessType, channelCount;
    };
}

//==============================================================================
RasterLayerState& LoudnessVisualizationComponent::nextPoolEntry()
{
    // Grows by one entry when the frame needs more than the pool has. Growing may move the
    // entries, so a reference from an earlier call must not be used after the next one; the render
    // routines finish with their entry before another is taken.
    if ((int) layerPool.size() <= layerPoolUsed)
        layerPool.emplace_back();
    return layerPool[(size_t) layerPoolUsed++];
}

void LoudnessVisualizationComponent::buildStatusLines()
{
    // Appends to the first two overlay lists, so drawRasterFX has to clear them beforehand. It
    // runs before the history and snapshots mutexes are taken.
    auto& e = *engine;
    using namespace vizParams;

    if (! overlayText.empty())
        overlayLines[1].add (juce::String::fromUTF8 (overlayText.c_str()));

    // The two lines are independent: output type 2 with bypass on gives both "bypassed" and
    // "delta", while output type 1 gives "bypassed" whatever the bypass switch says.
    const int outputType = e.getInt (ints::outputType);
    if (outputType == 1 || e.getBool (bools::bypass))
        overlayLines[0].add ("bypassed");
    if (outputType == 2)
        overlayLines[0].add ("delta");

    if (e.getBool (bools::vibeCheck))
        overlayLines[0].add (e.getVibeCheckPhase() < 0.0f ? "vibe check: attack phase" : "vibe check: release phase");

    const int monitor = e.getInt (ints::detectorEQMonitorMode);
    if (monitor != 0)
        overlayLines[0].add (juce::String ("detector EQ: ") + viz_text::monitorModeText (monitor)
                             + (e.getBool (bools::sidechain) ? " (sidechain)" : ""));

    // Kind 1 marks a float parameter, the same coding isDetectorEQVisible relies on, so integer
    // and switch parameters add no line here. The context is fetched before the option is tested,
    // which means the call is made even with the line turned off.
    const auto context = e.expireParameterContext();
    if (e.getBool (bools::showParamContext) && context.kind == 1)
    {
        // The unit is decided once, so the source range, target range and threshold in the line
        // come from the same set, dBFS for peak types and LUFS for the rest.
        const bool peak = panel_layout::isPeakType (e.getInt (ints::loudnessTypeV2));
        const float loS = e.getFloat (peak ? floats::sourceMinDBFS : floats::sourceMinLUFS);
        const float hiS = e.getFloat (peak ? floats::sourceMaxDBFS : floats::sourceMaxLUFS);
        const float loT = e.getFloat (peak ? floats::targetMinDBFS : floats::targetMinLUFS);
        const float hiT = e.getFloat (peak ? floats::targetMaxDBFS : floats::targetMaxLUFS);
        const float threshold = e.getFloat (peak ? floats::thresholdDBFS : floats::thresholdLUFS);
        const auto line = viz_text::parameterContextLine (context.id, loS, hiS, loT, hiT, threshold);
        if (line.isNotEmpty())
            overlayLines[1].add (line);
    }

    const auto buffer = viz_text::bufferLine (e.getBufferCapacity(), e.getBufferFill(), e.getSampleRate(),
                                              processor != nullptr && processor->isNonRealtime(), isCaptureMode());
    if (buffer.isNotEmpty())
        overlayLines[1].add (buffer);
}

//==============================================================================
void LoudnessVisualizationComponent::drawRasterFX (int, int textureName)
{
    // Without an engine the function leaves before any reset, so the lists and panel areas of the
    // previous frame stay as they are.
    if (engine == nullptr)
        return;
    auto& e = *engine;
    using namespace vizParams;

    // Sizes are kept at 1 or more because the axis layout divides by them when it converts between
    // target and component pixels.
    const auto target = ownerEditor->getRenderTargetSize();
    const auto component = ownerEditor->getComponentSizeForRender();
    targetWidth = std::max (1, target.x);
    targetHeight = std::max (1, target.y);
    componentWidth = std::max (1, component.x);
    componentHeight = std::max (1, component.y);

    updateOverlayMetrics();
    const int loudnessType = e.getInt (ints::loudnessTypeV2);
    const int rasterType = e.getInt (ints::rasterType);

    // layerPoolUsed still holds the previous frame's count here. If that frame used fewer entries
    // than the pool has, the surplus is dropped and the remaining peaks are zeroed, since
    // drawSnapshot scales its bars from the whole pool and leftovers would keep influencing it.
    // With 6 entries and 4 used, 4 remain with a peak of 0. With equal counts the old peaks stay
    // until this frame overwrites them.
    if ((int) layerPool.size() != layerPoolUsed)
    {
        layerPool.resize ((size_t) layerPoolUsed);
        for (auto& entry : layerPool)
            entry.peakValue = 0.0f;
    }

    // The routines below only append to these lists, so without this reset lines and queued
    // actions of earlier frames would pile up. The reset must come before buildStatusLines.
    for (auto& list : overlayLines)
        list.clearQuick();
    hoverLines.clearQuick();
    pendingFrameActions.clear();
    thresholds.clearBackList();
    hoverHighlight = {};
    thresholdLabelBounds = {};
    rasterTexture = textureName;
    panelAreas = {};

    buildStatusLines();

    textColour = themeColour (3);
    viewport = { 0.0f, 0.0f, (float) targetWidth, (float) targetHeight };
    drawRect = componentToTarget (getViewArea());
    const auto savedRect = drawRect;
    // Must follow the trimming above: set to zero earlier, it would make the resize empty the pool
    // and throw away its vectors. The frame counter moves on before any history layer is stamped
    // with it.
    layerPoolUsed = 0;
    ++frameCounter;

    pushMeterValues();

    {
        // History first, then snapshots: code that holds both has to take them in this order or
        // two threads can block each other. The scope covers everything that reads the store or
        // the snapshots and closes before the drawing.
        const std::lock_guard<std::mutex> historyLock (e.getHistoryMutex());
        const std::lock_guard<std::mutex> snapshotsLock (e.getSnapshotsMutex());
        auto& history = e.getHistory();
        // Runs ahead of the ranges and the layers, so both are worked out from the same state of
        // the history.
        history.applyDueUpdates();

        LoudnessRenderContext context { history, e.getSnapshots(), {}, panel_layout::isDeltaRaster (rasterType), 0, loudnessType };
        const auto modes = getEffectiveModes();
        // A starting value that layoutPanels replaces with the side of each panel it visits. The
        // tests go in order of priority: output mode 3 gives panel 3 even with source mode 4,
        // output mode 1 with source mode 4 gives panel 0, and output mode 1 with source mode 2
        // gives 3. With both off, the target panel is taken if its mode is above 1.
        context.panel = modes.output == 3 ? 3 : modes.source == 4 ? 0 : modes.output != 0 ? 3 : modes.source != 0 ? 0
                      : (e.getInt (ints::layoutTargetMode) > 1 ? 2 : 3);

        const int channels = std::max (0, e.getChannelCount());
        // Types that are not measured per channel get a single strip. With no channels there are
        // no strips, so panels and axes are still laid out but hold no histogram or history.
        const int strips = panel_layout::isPerChannelType (loudnessType) ? channels : std::min (1, channels);

        // Needed before any layer, because vertex positions are computed from the display ranges.
        updateRanges (history);

        axisRegions.clear();
        // Number 1 stands for the whole view: this call can add the right-hand axis that the
        // panels share, and narrows area so that no panel is laid out under its labels.
        auto area = drawRect;
        buildAxisRegions (area, 1);
        drawRasterFXPass (context, area, strips);
    }

    // The layers were built under the history and snapshots mutexes; drawing them (the slow part
    // on a software renderer) waits until those are free again for the audio thread.
    flushRasters();

    // Drops history layers that renderHistory did not stamp in this frame, for example those of
    // the previous loudness type after a change. A layer that comes back later starts with an
    // empty state and is folded and uploaded afresh.
    for (auto it = historyLayers.begin(); it != historyLayers.end();)
        it = it->second.frame != frameCounter ? historyLayers.erase (it) : std::next (it);

    drawRect = savedRect;
}

void LoudnessVisualizationComponent::updateRanges (LoudnessHistory& history)
{
    // Collects the parameters into one settings record and hands it over together with a source
    // that reads the histograms on request. The caller must hold the history mutex for that
    // reason.
    auto& e = *engine;
    using namespace vizParams;
    const int loudnessType = e.getInt (ints::loudnessTypeV2);
    const int channels = std::max (0, e.getChannelCount());
    // The same channel rule as for the strips in drawRasterFX, so the automatic range considers
    // the channels that are shown.
    EngineRanges source (*this, history, loudnessType, panel_layout::isPerChannelType (loudnessType) ? channels : std::min (1, channels));

    LoudnessRangeSettings s;
    s.rangeAuto = e.getBool (bools::rangeAuto);
    s.rangePerPanel = e.getBool (bools::rangePerPanel);
    s.loudnessType = loudnessType;
    s.rasterType = e.getInt (ints::rasterType);
    s.dynamicsType = e.getInt (ints::dynamicsType);
    s.loudnessMin = e.getFloat (floats::loudnessMin);
    s.loudnessMax = e.getFloat (floats::loudnessMax);
    s.deltaMin = e.getFloat (floats::deltaMin);
    s.deltaMax = e.getFloat (floats::deltaMax);
    s.thresholdsVisible = areThresholdsVisible();
    s.modes = getEffectiveModes();
    const auto g = LoudnessThresholds::computeTransferGeometry (e);
    s.knee = g.knee;
    s.sourceMin = g.sourceMin;
    s.sourceMax = g.sourceMax;
    const auto t = getTargetRange();
    s.targetLow = t.first;
    s.targetHigh = t.second;
    s.threshold = e.getFloat (panel_layout::isPeakType (loudnessType) ? floats::thresholdDBFS : floats::thresholdLUFS);
    // Both switches are required, matching the test in drawPanel, so the sidechain counts towards
    // the range just when its trace is drawn.
    s.sidechainShown = e.getBool (bools::showCompanion) && e.getBool (bools::sidechain);
    s.nowMs = e.getEngineTimeMs();
    s.dragActive = thresholdDragActive.load();
    ranges.update (s, source);
}

//==============================================================================
void LoudnessVisualizationComponent::buildAxisRegions (juce::Rectangle<float>& P, int n)
{
    auto& e = *engine;
    using namespace vizParams::bools;
    // Milk mode has no axes, and the panel keeps its full size.
    if (e.getBool (milkMode))
        return;

    // The panel comes in target pixels with y upward, while the regions are stored in component
    // pixels with y downward. With a 1600 x 1200 target on an 800 x 600 component, a panel at y
    // 200 with height 1000 gets top (1200 - 200 - 1000) / 2 = 0 and height 500.
    const float cw = (float) componentWidth, ch = (float) componentHeight;
    const float tw = (float) targetWidth, th = (float) targetHeight;
    const float x = P.getX() * cw / tw, w = P.getWidth() * cw / tw;
    const float top = (th - P.getY() - P.getHeight()) * ch / th, h = P.getHeight() * ch / th;

    // Turning the view swaps the directions of the loudness and the other axis, so the two pairs
    // of switches trade places between the bottom band and the right column.
    const bool rotated = e.getInt (vizParams::ints::rasterOrientation) == 1;
    const bool bottomLabels = e.getBool (rotated ? showAxis : showAltAxis);
    const bool bottomLines = e.getBool (rotated ? showAxisLines : showAltAxisLines);
    const bool rightLabels = e.getBool (rotated ? showAltAxis : showAxis);
    const bool rightLines = e.getBool (rotated ? showAltAxisLines : showAxisLines);
    const bool perPanel = e.getBool (rangePerPanel);

    // Bottom bands belong to the single panels, never to the whole view. The right column belongs
    // to the whole view when the panels share a range, and to the panels when each has its own.
    // With a shared range, n = 1 can give a right column and n = 0, 2 or 3 a bottom band at most.
    const bool wantBottom = (bottomLabels || bottomLines) && n != 1;
    const bool wantRight = (rightLabels || rightLines) && ((n != 1) == perPanel);

    if (wantBottom)
    {
        AxisRegion r;
        r.bounds = { x, top, w, h };
        r.axisStrip = { x, top + h - axisLabelHeight, w, axisLabelHeight };
        r.axisArea = r.axisStrip;
        // Keeps the band clear of the panel's own label column. With a shared range this is not
        // needed, since the whole-view call has already taken that width away before the panels
        // were placed.
        if (perPanel && rightLabels)
        {
            r.bounds.setWidth (std::max (0.0f, w - axisLabelWidth));
            r.axisArea.setWidth (std::max (0.0f, w - axisLabelWidth));
        }
        r.series = n;
        r.alternateAxis = true;
        axisRegions.push_back (r);
        if (bottomLabels)
        {
            // The label height is in component pixels and is converted to target pixels first. As
            // y points upward, raising Y frees the bottom edge. At a scale of 2, 38 pixels become
            // 76; a panel only 50 high moves up by 50 and ends with height 0 instead of a negative
            // one.
            const float raise = axisLabelHeight * th / ch;
            P.setY (P.getY() + std::min (raise, P.getHeight()));
            P.setHeight (std::max (0.0f, P.getHeight() - raise));
        }
    }
    if (wantRight)
    {
        AxisRegion r;
        r.bounds = { x, top, w, h };
        r.axisStrip = { x + w - axisLabelWidth, top, axisLabelWidth, h };
        r.axisArea = r.axisStrip;
        // The column stops above the bottom labels so that the corner is not used twice. Position
        // and size were read before the panel was shrunk, so both strips are measured from the
        // same outer rectangle.
        if (bottomLabels)
        {
            r.bounds.setHeight (std::max (0.0f, h - axisLabelHeight));
            r.axisArea.setHeight (std::max (0.0f, h - axisLabelHeight));
        }
        r.series = n;
        r.alternateAxis = false;
        axisRegions.push_back (r);
        // Lines without labels take no room: they are drawn across the panel, which then keeps its
        // width.
        if (rightLabels)
            P.setWidth (std::max (0.0f, P.getWidth() - axisLabelWidth * tw / cw));
    }
}

//==============================================================================
void LoudnessVisualizationComponent::drawRasterFXPass (LoudnessRenderContext& context, juce::Rectangle<float> area, int channelStrips)
{
    auto& e = *engine;
    const int rasterType = e.getInt (vizParams::ints::rasterType);

    // Has to happen before the panels are drawn, because renderHistogram takes its live data from
    // the snapshots. A histogram without storage is reported as zero buckets with a null pointer
    // rather than left out. The counts point into the store, so the history mutex must be held.
    if (panel_layout::isHistogramKind (rasterType))
    {
        auto& store = context.history.getStore();
        const auto& set = context.isDelta ? store.deltaHistograms : store.loudnessHistograms;
        for (int series = 0; series < 4; ++series)
            for (int c = 0; c < channelStrips; ++c)
            {
                const auto& h = set.getHistogram (c, context.loudnessType, series);
                if (h.hasStorage())
                    context.snapshots.setBuckets (series, c, (int) h.counts.size(), h.counts.data(), false);
                else
                    context.snapshots.setBuckets (series, c, 0, nullptr, false);
            }
    }

    drawRect = area;
    layoutPanels (context, channelStrips);
}

void LoudnessVisualizationComponent::layoutPanels (LoudnessRenderContext& context, int channelStrips)
{
    auto& e = *engine;
    using namespace vizParams;
    const int rasterType = e.getInt (ints::rasterType);
    const bool isDelta = context.isDelta;
    // Remembers the width before the side panels are cut off; the outer rectangle of the layers is
    // built from it further down.
    const auto start = drawRect;
    auto area = drawRect;

    if (! isDelta)
    {
        const bool transferWanted = e.getInt (ints::dynamicsType) != 0 || e.getBool (bools::showTransfer);
        // The side panels are cut from the left and right, and what remains of area goes to the
        // main panels. Delta rasters get no side panels. Each width is limited to what is left, so
        // a narrow view cannot produce a negative area.
        const auto sides = panel_layout::fitSidePanels (area.getWidth(), isDetectorEQVisible(), transferWanted, false);
        if (sides.detectorEQ)
        {
            drawRect = area.removeFromLeft (std::min (area.getWidth(), (float) panel_layout::sidePanelWidth));
            renderDetectorEQ();
        }
        if (sides.transfer)
        {
            drawRect = area.removeFromRight (std::min (area.getWidth(), (float) panel_layout::sidePanelWidth));
            renderTransferFunction();
        }
    }

    const auto labels = panel_layout::seriesLabels (isDelta);
    for (size_t i = 0; i < 4; ++i)
        context.labels[i] = labels[i];

    const auto modes = getEffectiveModes();
    const int count = panel_layout::panelCount (modes, isDelta);
    // These are series numbers as well as panel numbers. Number 1 is missing because the axis
    // layout uses it for the whole view, so entry 1 of the panel areas stays empty.
    const std::array<int, 3> sides { 0, 2, 3 };
    const std::array<int, 3> sideModes { modes.source, modes.target, modes.output };
    const juce::Rectangle<float> outer (start.getX(), area.getY(), start.getWidth(), area.getHeight());
    int slot = 0;

    for (size_t k = 0; k < 3; ++k)
    {
        const int side = sides[k];
        if (side == 0 && isDelta)
            continue;
        context.panel = side;
        const int mode = sideModes[k];
        // Mode 0 means no panel. The target panel also needs a mode above 1, so target mode 1 is
        // treated like 0 here.
        if (! (mode != 0 && (side != 2 || mode > 1)))
            continue;
        // The slot is consumed before the mode is tested for drawing. A panel with a mode that is
        // not drawn therefore leaves its place empty, and the panels after it do not move up.
        const auto panel = panel_layout::panelSlot (area, slot++, count);
        if (! panel_layout::isDrawnMode (mode))
            continue;

        drawRect = panel;
        // Stored before the axis layout shrinks drawRect, so the published area includes the label
        // strips.
        panelAreas[(size_t) side] = targetToComponent (panel);
        buildAxisRegions (drawRect, side);
        const auto panelRect = drawRect;
        // With several panels the outer rectangle spans the width of the whole pass, side panels
        // included, at this panel's height. A single panel is its own outer rectangle.
        const auto groupOuter = count > 1 ? juce::Rectangle<float> (outer.getX(), panelRect.getY(), outer.getWidth(), panelRect.getHeight())
                                          : panelRect;

        // Type 0 keeps the axis regions added above but draws neither layers nor thresholds.
        if (rasterType == 0)
            continue;
        if (rasterType >= 1 && rasterType <= 4)
            drawPanel (context, side, mode, rasterType, channelStrips, groupOuter);
        else
        {
            // The remaining types show two kinds side by side: type 5 pairs kinds 1 and 3, the
            // others 2 and 4. In the horizontal orientation the panel is split by height, and
            // because y points upward the first half is the lower one on screen.
            const bool horizontal = e.getInt (ints::rasterOrientation) == 1;
            auto first = panelRect, second = panelRect;
            if (horizontal)
            {
                first = panelRect.withHeight (panelRect.getHeight() * 0.5f);
                second = panelRect.withTrimmedBottom (panelRect.getHeight() * 0.5f).withY (panelRect.getY() + panelRect.getHeight() * 0.5f);
            }
            else
            {
                first = panelRect.withWidth (panelRect.getWidth() * 0.5f);
                second = panelRect.withTrimmedLeft (panelRect.getWidth() * 0.5f);
            }
            drawRect = first;
            drawPanel (context, side, mode, rasterType == 5 ? 1 : 2, channelStrips, groupOuter);
            drawRect = second;
            drawPanel (context, side, mode, rasterType == 5 ? 3 : 4, channelStrips, groupOuter);
            // The threshold has to cover the whole panel and not just the second half, so the
            // rectangle is put back first.
            drawRect = panelRect;
        }
        thresholds.drawThreshold (context, side == 0 ? 0 : 2);
    }
}

void LoudnessVisualizationComponent::drawPanel (LoudnessRenderContext& context, int side, int mode, int kind,
                                                int channelStrips, juce::Rectangle<float> outer)
{
    auto& e = *engine;
    const auto saved = drawRect;
    const auto order = panel_layout::seriesOrder (side, mode);
    const bool horizontal = e.getInt (vizParams::ints::rasterOrientation) == 1;
    const bool sidechainTrace = e.getBool (vizParams::bools::showCompanion) && e.getBool (vizParams::bools::sidechain);

    // The queue keeps the order of these calls, so later series are drawn over earlier ones and
    // the sidechain trace comes on top of its strip. All strips are cut from the saved rectangle,
    // not from the preceding strip.
    for (int j = 0; j < channelStrips; ++j)
    {
        drawRect = panel_layout::channelStrip (saved, j, channelStrips, horizontal);
        const int type = panel_layout::channelType (j, channelStrips);
        for (int i = 0; i < order.count; ++i)
        {
            if (panel_layout::isHistogramKind (kind))
                renderHistogram (context, j, order.series[(size_t) i], type, outer);
            else
                renderHistory (context, j, order.series[(size_t) i], outer, false);
        }
        if (! panel_layout::isHistogramKind (kind) && sidechainTrace)
            renderHistory (context, j, 0, outer, true);
    }
    drawRect = saved;
}

//==============================================================================
void LoudnessVisualizationComponent::renderHistogram (LoudnessRenderContext& context, int channel, int series, int channelType,
                                                      const juce::Rectangle<float>& outer)
{
    if (context.isDelta && series == 0)
        return;
    auto& e = *engine;
    using namespace vizParams::bools;
    const bool horizontal = e.getInt (vizParams::ints::rasterOrientation) == 1;
    const float axis = horizontal ? drawRect.getWidth() : drawRect.getHeight();
    const float bucketSize = std::max (0.25f, e.getFloat (vizParams::floats::bucketSize));
    // One bucket per bucketSize pixels, rounded up: an axis of 300 pixels with a size of 0.5 gives
    // 600 buckets. The lower limit of 0.25 prevents a division by zero and caps the count at four
    // per pixel.
    const int bucketCount = std::max (1, (int) std::ceil (axis / bucketSize));
    if (axis <= 0.0f)
        return;
    const auto colour = themeColour (seriesColourIndex (series));

    auto& entry = nextPoolEntry();
    entry.series = series;
    entry.vertices.resize ((size_t) bucketCount * 4);
    entry.bucketValues.resize ((size_t) bucketCount);

    const auto& data = context.snapshots.getData (series);
    // The switches are found by their distance from the enable id: 3 further on is the fill, 6
    // further on a second switch that must be on too. This depends on the order of the ids in the
    // catalogue. Series without a snapshot get -1 and skip the block.
    const int enableId = series == 0 ? snapshotEnableSrc : series == 2 ? snapshotEnableTrg : series == 3 ? snapshotEnableOut : -1;
    if (enableId >= 0 && e.getBool (enableId) && e.getBool (enableId + 6))
    {
        const bool fill = e.getBool (enableId + 3);
        auto c = juce::Colour (colour.getHue(), std::min (1.0f, colour.getSaturation() * 0.8f),
                               std::min (1.0f, colour.getBrightness() * 1.3f), fill ? 0.65f : 0.8f);
        drawSnapshot (context, entry, channel, series, channelType, outer, data.saved, c, ! fill);
    }
    // Reuses the entry of the saved snapshot. That works because queueRaster has already copied
    // those vertices, and it leaves the live peak in the entry for the common scale.
    drawSnapshot (context, entry, channel, series, channelType, outer, data.live, colour, false);
}

void LoudnessVisualizationComponent::drawSnapshot (LoudnessRenderContext& context, RasterLayerState& entry, int channel, int series,
                                                   int channelType, const juce::Rectangle<float>& outer,
                                                   const LoudnessSnapshots::MeasurementData::Snapshot& snapshot,
                                                   juce::Colour colour, bool outlineOnly)
{
    auto& e = *engine;
    auto& store = context.history.getStore();
    const auto& set = context.isDelta ? store.deltaHistograms : store.loudnessHistograms;
    const auto range = paddedPanelRange (context.panel);

    // Nothing is queued for a channel without data, and the entry keeps the peak it had.
    if (channel < 0 || channel >= (int) snapshot.channels.size() || snapshot.channels[(size_t) channel] == nullptr || snapshot.binCount < 1)
        return;

    const float binsPerUnit = set.getBinWidth() > 0.0f ? 1.0f / set.getBinWidth() : 0.0f;
    entry.peakValue = raster_layers::resampleBins (snapshot.channels[(size_t) channel], snapshot.binCount, snapshot.binCount,
                                                   set.getBinCount(), set.getMinimum(), binsPerUnit, range.low, range.high,
                                                   entry.bucketValues);

    const bool horizontal = e.getInt (vizParams::ints::rasterOrientation) == 1;
    const int bucketCount = (int) entry.bucketValues.size();
    const float axis = horizontal ? drawRect.getWidth() : drawRect.getHeight();
    const float bucketPixels = axis / (float) bucketCount;
    const float cross = horizontal ? drawRect.getHeight() : drawRect.getWidth();
    // Read after this entry's peak is set, so that the peak takes part. Drawing from one scale for
    // the pool keeps the bars of different histograms comparable. With a scale of 50 and 200
    // pixels across, a count of 10 is 40 pixels long; a scale of 0 gives bars of no length.
    const float scale = raster_layers::histogramScale (layerPool);
    const float pixelsPerCount = scale > 0.0f ? cross / scale : 0.0f;
    const float norm = scale > 0.0f ? 1.0f / scale : 0.0f;
    const bool milk = e.getBool (vizParams::bools::milkMode);
    const char* unit = getLoudnessTypeUnit (context.loudnessType);

    const auto finiteOrZero = [] (float v) { return std::isinf (v) ? 0.0f : v; };
    for (int j = 0; j < bucketCount; ++j)
    {
        const float value = finiteOrZero (entry.bucketValues[(size_t) j]);
        // The neighbours go into the vertex together with the value. Beyond either end of the
        // histogram they count as 0.
        const float previous = j > 0 ? finiteOrZero (entry.bucketValues[(size_t) j - 1]) : 0.0f;
        const float next = j + 1 < bucketCount ? finiteOrZero (entry.bucketValues[(size_t) j + 1]) : 0.0f;
        const float barLength = std::min (value * pixelsPerCount, cross);
        const auto v = raster_layers::barVertex (value * norm, previous * norm, next * norm, channelType);
        std::copy (v.begin(), v.end(), entry.vertices.begin() + (ptrdiff_t) j * 4);

        // Bars shorter than a pixel cannot be hit by the mouse. The rectangle follows the drawn
        // alignment: channel type 0 is centred, type 1 lies against the right or upper edge, and
        // other types start at the opposite one.
        if (barLength >= 1.0f && ! milk)
        {
            juce::Rectangle<float> r;
            if (horizontal)
            {
                const float y = channelType == 0 ? drawRect.getY() + (drawRect.getHeight() - barLength) * 0.5f
                              : channelType == 1 ? drawRect.getBottom() - barLength : drawRect.getY();
                r = { drawRect.getX() + (float) j * bucketPixels, y, bucketPixels, barLength };
            }
            else
            {
                const float x = channelType == 0 ? drawRect.getX() + (drawRect.getWidth() - barLength) * 0.5f
                              : channelType == 1 ? drawRect.getRight() - barLength : drawRect.getX();
                r = { x, drawRect.getY() + (float) j * bucketPixels, barLength, bucketPixels };
            }
            if (hoverHitTest (r, {}, horizontal ? 1 : 0, false))
            {
                // The loudness interval the bucket covers. For a range of -60 to 0 and 600
                // buckets, bucket 300 reads -30.0 to -29.9.
                const float lo = range.low + ((float) j / (float) bucketCount) * (range.high - range.low);
                const float hi = range.low + ((float) (j + 1) / (float) bucketCount) * (range.high - range.low);
                auto text = viz_text::withChannel (viz_text::histogramHover (context.labels[(size_t) series], lo, hi, unit),
                                                   e.getChannelName (channel), context.loudnessType);
                pendingFrameActions.push_back ([this, text] { addHoverLine (text); });
            }
        }
    }

    RasterDrawRequest request;
    request.rect = request.innerRect = drawRect;
    request.outerRect = outer;
    request.colour = colour.getARGB();
    request.bucketCount = (float) bucketCount;
    request.vertices = entry.vertices.data();
    // The opposite of the history layers, because buckets here run along the loudness axis and
    // there along the time axis.
    request.rotate = ! horizontal;
    request.unflipped = channelType == 1;
    request.outlineOnly = outlineOnly;
    request.upload = true;
    queueRaster (request, nullptr);
}

//==============================================================================
void LoudnessVisualizationComponent::queueRaster (const RasterDrawRequest& request, RasterLayerState* history)
{
    DeferredRaster d;
    d.request = request;
    d.history = history;
    if (request.upload && request.vertices != nullptr)
    {
        // An offset is kept instead of a pointer, since the shared vertex buffer may move while
        // later layers are added. Every bucket has four floats, so 600 buckets add 2400.
        d.offset = deferredVertices.size();
        d.count = (size_t) std::max (0.0f, request.bucketCount) * 4;
        deferredVertices.insert (deferredVertices.end(), request.vertices, request.vertices + d.count);
    }
    // The caller's vertices may be overwritten as soon as this returns, so the pointer is not
    // kept. A request without upload has no vertices here and relies on the row already in the
    // texture buffer.
    d.request.vertices = nullptr;
    deferredRasters.push_back (d);
}

int LoudnessVisualizationComponent::nextRasterRow() const
{
    // The row the next queued layer will land in, provided that each queued request takes one row
    // and nothing else draws before the flush. renderHistory uses it to tell whether its old row
    // can be reused.
    return ownerEditor->getRasterRowCounter() + (int) deferredRasters.size();
}

void LoudnessVisualizationComponent::flushRasters()
{
    // Every row is sent before the first draw: a software renderer then writes the texture
    // buffer once, not between draws that read it.
    int ahead = 0;
    for (auto& d : deferredRasters)
    {
        // Pointers can be set now because the vertex buffer no longer grows.
        if (d.request.upload)
            d.request.vertices = deferredVertices.data() + d.offset;
        if (ownerEditor->sendRasterRowAhead (ahead, d.request))
            ++ahead;
    }

    for (auto& d : deferredRasters)
    {
        // Row and buffer generation are noted for the comparison in renderHistory next frame. The
        // row counter is read before the draw, while it still names this layer's row.
        if (d.history != nullptr)
            d.history->drawSlot = ownerEditor->getRasterRowCounter();
        ownerEditor->drawRaster (d.request);
        if (d.history != nullptr)
            d.history->bufferGeneration = (juce::int64) ownerEditor->getTextureBufferGeneration();
    }
    // The requests point into the vertex buffer, so both are emptied after the last draw.
    deferredRasters.clear();
    deferredVertices.clear();
}

//==============================================================================
void LoudnessVisualizationComponent::renderHistory (LoudnessRenderContext& context, int channel, int series,
                                                    const juce::Rectangle<float>& outer, bool sidechain)
{
    if (context.isDelta && series == 0)
        return;
    auto& e = *engine;
    // The map keeps its elements in place when it grows, so the reference and the pointer queued
    // below remain valid until the flush. The stamp is set before the early returns, which keeps a
    // layer that has no data yet from being dropped.
    const LoudnessLayerKey key { channel, series, context.isDelta, context.loudnessType, sidechain };
    auto& layer = historyLayers[key];
    layer.frame = frameCounter;
    auto& st = layer.state;
    st.series = series;

    auto& store = context.history.getStore();
    LoudnessChannelHistory* ring = nullptr;
    if (sidechain)
    {
        if (store.companion != nullptr && context.loudnessType >= 0 && context.loudnessType < (int) store.companion->series.size()
            && store.companion->flags.types[(size_t) context.loudnessType])
            ring = store.companion->series[(size_t) context.loudnessType].getChannel (channel);
    }
    else
        ring = store.getSeries (channel, context.loudnessType, series, context.isDelta);

    // A missing companion, an unflagged type and an absent series all leave the ring null and end
    // up here as capacity 0.
    const int capacity = ring != nullptr ? (int) ring->ring.size() : 0;
    if (capacity < 1)
        return;

    const bool horizontal = e.getInt (vizParams::ints::rasterOrientation) == 1;
    const float timeAxis = horizontal ? drawRect.getHeight() : drawRect.getWidth();
    const float loudnessAxis = horizontal ? drawRect.getWidth() : drawRect.getHeight();
    const float bucketSize = std::max (0.25f, e.getFloat (vizParams::floats::bucketSize));
    if (timeAxis <= 0.0f)
        return;
    // No more columns than the ring has entries. The area is then lengthened by one column at both
    // ends, to give the sub-column scrolling something to move in. With 400 pixels and size 1 that
    // makes 402 columns of 1 pixel; a ring of only 100 entries gives 100 columns of 408 / 100 =
    // 4.08 pixels.
    const int firstCount = std::min ((int) std::ceil (timeAxis / bucketSize), capacity);
    if (firstCount < 1)
        return;
    const float columnPixels0 = timeAxis / (float) firstCount;
    auto extended = horizontal ? drawRect.withY (drawRect.getY() - columnPixels0).withHeight (timeAxis + 2.0f * columnPixels0)
                               : drawRect.withX (drawRect.getX() - columnPixels0).withWidth (timeAxis + 2.0f * columnPixels0);
    const float extendedLength = timeAxis + 2.0f * columnPixels0;
    const int columnCount = std::min ((int) std::ceil (extendedLength / columnPixels0), capacity);
    if (columnCount < 1)
        return;
    const float columnPixels = extendedLength / (float) columnCount;
    const int historyLength = e.getHistoryLength();

    const auto fold = raster_layers::foldHistory (st, ring->ring, capacity, ring->pushCount, columnCount, historyLength, context.loudnessType);

    // Sub-column scrolling between history updates.
    const double rate = e.getSampleRate();
    // Engine time is converted to samples to match the queue's times. The time since the oldest
    // queued entry, as a share of the history length, shifts the trace back: 480 samples of 480000
    // across 402 pixels are 0.402 pixels. An empty queue gives no elapsed time, and the fold's
    // phase adds the part of a column already begun.
    const double nowSamples = e.getEngineTimeMs() * rate / 1000.0;
    const auto& queue = store.histogramQueue.entries;
    const double reference = queue.empty() ? nowSamples : queue.front().time;
    const double elapsed = std::max (0.0, nowSamples - reference);
    const float offsetPixels = fold.phase * columnPixels / fold.samplesPerColumn
                             - (float) (elapsed / std::max (1, historyLength)) * extendedLength;
    const float bucketOffset = -offsetPixels / extendedLength;

    const auto seriesColour = themeColour (seriesColourIndex (series));
    const auto colour = sidechain ? variedColour (seriesColour, 0.65f, 1.2f, 242) : seriesColour;
    const juce::String label = sidechain ? juce::String ("sidechain") : context.labels[(size_t) juce::jlimit (0, 3, series)];

    // The row in the texture buffer can be reused only if the columns are unchanged, the layer
    // lands in the same row as before and the buffer has not been replaced. A peak line added or
    // removed ahead of this layer shifts its row and so forces an upload.
    const bool upload = fold.changed || st.drawSlot != nextRasterRow()
                     || st.bufferGeneration != (juce::int64) ownerEditor->getTextureBufferGeneration();
    // The mouse position is read once, so the hit tests in this layer agree. Infinity means there
    // is no mouse over the view.
    const float mx = mouseX.load(), my = mouseY.load();
    const auto view = getViewArea();
    const bool hoverPossible = ! e.getBool (vizParams::bools::milkMode) && ! isCaptureMode() && std::isfinite (mx) && std::isfinite (my)
                            && view.contains (mx, my);

    const auto range = paddedPanelRange (context.panel);
    const float rangeSpan = range.high - range.low;
    st.vertices.resize ((size_t) columnCount * 4);

    if (upload || hoverPossible)
    {
        const char* unit = context.isDelta ? getLoudnessTypeDeltaUnit (context.loudnessType) : getLoudnessTypeUnit (context.loudnessType);
        const float timeOrigin = horizontal ? extended.getY() : extended.getX();
        int i = 0;
        for (float v : st.columns)
        {
            float* out = st.vertices.data() + (size_t) i * 4;
            // A column without a value, or a range without extent, is placed at -100, far below
            // the panel. In delta view it becomes a bar of no length on the centre line at 0.5.
            if (! std::isfinite (v) || ! (rangeSpan > 0.0f))
            {
                const float none = context.isDelta ? 0.5f : -100.0f;
                out[0] = (float) i; out[1] = none; out[2] = none; out[3] = 1.0f;
            }
            else
            {
                // Position within the range: -15 in a range of -60 to 0 gives 0.75. Normal columns
                // reach from 0 to that position; delta columns reach from the centre line, so 0.3
                // covers 0.3 to 0.5.
                const float o = (v - range.low) / rangeSpan;
                out[0] = (float) i; out[1] = o; out[2] = context.isDelta ? 0.5f : 0.0f; out[3] = 1.0f;

                if (hoverPossible)
                {
                    // Includes the same scroll offset as the drawn trace, so the hit area stays
                    // under the column the user sees.
                    const float t0 = timeOrigin + (float) i * columnPixels + offsetPixels;
                    float a0 = context.isDelta ? std::min (0.5f, o) : 0.0f;
                    float a1 = context.isDelta ? std::max (0.5f, o) : o;
                    const float c0 = (horizontal ? drawRect.getX() : drawRect.getY()) + a0 * loudnessAxis;
                    const float c1 = (horizontal ? drawRect.getX() : drawRect.getY()) + a1 * loudnessAxis;
                    const auto r = horizontal ? juce::Rectangle<float> (c0, t0, c1 - c0, columnPixels)
                                              : juce::Rectangle<float> (t0, c0, columnPixels, c1 - c0);
                    if (hoverHitTest (r, {}, horizontal ? 2 : 3, false))
                    {
                        const int loudnessType = context.loudnessType;
                        // Runs after this function has returned, so the values are captured by
                        // copy and the engine is tested again for null.
                        pendingFrameActions.push_back ([this, label, v, unit, channel, loudnessType]
                        {
                            addHoverLine (viz_text::withChannel (viz_text::historyHover (label, v, unit),
                                                                 engine != nullptr ? engine->getChannelName (channel) : juce::String(),
                                                                 loudnessType));
                        });
                    }
                }
            }
            ++i;
        }
        // Fills the columns the fold did not supply, so that no vertices from an earlier frame are
        // uploaded with them.
        for (; i < columnCount; ++i)
        {
            float* out = st.vertices.data() + (size_t) i * 4;
            out[0] = (float) i; out[1] = out[2] = context.isDelta ? 0.5f : -100.0f; out[3] = 1.0f;
        }
    }

    RasterDrawRequest request;
    request.rect = extended;
    request.innerRect = drawRect;
    request.outerRect = outer;
    request.colour = colour.getARGB();
    request.bucketCount = (float) columnCount;
    request.bucketOffset = bucketOffset;
    request.vertices = st.vertices.data();
    request.rotate = horizontal;
    request.unflipped = false;
    request.outlineOnly = sidechain;
    // The vertices were rewritten if either condition holds, and are sent in just those cases.
    // Otherwise they may still contain a peak line from the last frame and must stay out of the
    // upload.
    request.upload = upload || hoverPossible;
    request.traceDot = ! sidechain && ! context.isDelta;
    request.lineWidthScale = sidechain ? 0.6f : 1.0f;
    queueRaster (request, &st);

    if (sidechain || ! e.getBool (vizParams::bools::showHistoryPeak) || ! (rangeSpan > 0.0f))
        return;

    bool peakDrawn = false;   // the vertices now hold the peak line; an upload rewrites the columns first
    // Draws a level line by overwriting the layer's vertices, which is possible because the
    // history request has been copied by now. The line is one pixel thick: on an axis of 200
    // pixels it extends 0.0025 to either side. A peak outside the range is held at the edge of the
    // panel.
    const auto peakLine = [&] (float x)
    {
        const float c = juce::jlimit (0.0f, 1.0f, (juce::jlimit (range.low, range.high, x) - range.low) / rangeSpan);
        const float half = 0.5f / std::max (loudnessAxis, 1.0f);
        for (int i = 0; i < columnCount; ++i)
        {
            float* out = st.vertices.data() + (size_t) i * 4;
            out[0] = (float) i;
            out[1] = juce::jlimit (0.0f, 1.0f, c + half);
            out[2] = juce::jlimit (0.0f, 1.0f, c - half);
            out[3] = 1.0f;
        }
        auto peakRequest = request;
        peakRequest.colour = variedColour (seriesColour, 0.65f, 1.2f, 242).getARGB();
        peakRequest.outlineOnly = true;
        peakRequest.upload = true;
        peakRequest.traceDot = false;
        peakRequest.lineWidthScale = 1.0f;
        // No layer is passed, because the flush would otherwise record the peak line's row as the
        // row of the history.
        queueRaster (peakRequest, nullptr);
        peakDrawn = true;
    };
    // A ring without a value yet has no finite extreme and gets no line. The minimum matters in
    // delta view, where values lie on both sides of the centre.
    if (std::isfinite (ring->maximum))
        peakLine (ring->maximum);
    if (context.isDelta && std::isfinite (ring->minimum))
        peakLine (ring->minimum);
    juce::ignoreUnused (peakDrawn);
}

//==============================================================================
void LoudnessVisualizationComponent::renderTransferFunction()
{
    auto& e = *engine;
    // One range serves both directions, input along x and output along y. It is read from the
    // display ranges, so updateRanges must have run in this frame.
    const auto range = ranges.paddedPanelRange (true, 1, e.getInt (vizParams::ints::rasterType), false);
    const float span = range.high - range.low;
    const float bucketSize = std::max (0.25f, e.getFloat (vizParams::floats::bucketSize));
    if (drawRect.getWidth() <= 0.0f || ! isFiniteRange (range.low, range.high))
        return;
    const int pointCount = std::max (1, (int) std::ceil (drawRect.getWidth() / bucketSize));
    const float step = span / (float) pointCount;
    const float pointPixels = drawRect.getWidth() / (float) pointCount;

    auto& entry = nextPoolEntry();
    entry.vertices.resize ((size_t) pointCount * 4);

    using namespace vizParams;
    LoudnessCurveParameters c;
    const auto curve = LoudnessThresholds::makeTransferCurve (e, c);
    const int type = e.getInt (ints::loudnessTypeV2);
    const float gain = e.getFloat (floats::outputGainV2);
    const bool milk = e.getBool (bools::milkMode);
    const char* unit = getLoudnessTypeUnit (type);

    for (int i = 0; i < pointCount; ++i)
    {
        // Takes the input at the left edge of the point. With -60 to 0 over 300 points the step is
        // 0.2 and point 150 is -30; an output of -24 after the gain then sits at 36 / 60 = 0.6.
        const float input = range.low + (float) i * step;
        const float output = curve.compressLoudness (input, input, nullptr, 0.0f) + gain;
        const float position = (output - range.low) / span;
        float* out = entry.vertices.data() + (size_t) i * 4;
        out[0] = (float) i; out[1] = std::isfinite (position) ? position : -100.0f; out[2] = 0.0f; out[3] = 1.0f;

        if (! milk && ! std::isinf (output))
        {
            // An output below the range gives a negative position, so the lower edge is the
            // smaller of the two ends and the height is taken without sign. At least one pixel
            // each way keeps thin points within reach of the mouse.
            const juce::Rectangle<float> r (drawRect.getX() + (float) i * pointPixels,
                                            std::min (drawRect.getY(), drawRect.getY() + position * drawRect.getHeight()),
                                            std::max (pointPixels, 1.0f), std::max (std::abs (position * drawRect.getHeight()), 1.0f));
            if (hoverHitTest (r, {}, 3, false))
                pendingFrameActions.push_back ([this, input, output, unit] { addHoverLine (viz_text::transferHover (input, output, unit)); });
        }
    }

    RasterDrawRequest request;
    request.rect = { drawRect.getX(), drawRect.getY(), drawRect.getWidth() + 1.5f * pointPixels, drawRect.getHeight() };
    request.innerRect = drawRect;
    request.colour = themeColour (2).getARGB();
    request.bucketCount = (float) pointCount;
    request.vertices = entry.vertices.data();
    request.rotate = e.getInt (ints::rasterOrientation) == 1;
    request.unflipped = false;
    request.upload = true;
    queueRaster (request, nullptr);
}

//==============================================================================
bool LoudnessVisualizationComponent::isDetectorEQVisible() const
{
    auto& e = *engine;
    // Besides the switch, the panel appears while the current parameter context is one of the
    // detector EQ's. The kinds 1, 2 and 3 select float, integer and switch ids, which are compared
    // with the first and last id of a block. The test therefore depends on those ids staying
    // together in the catalogue.
    if (e.getBool (vizParams::bools::showDetectorEQ))
        return true;
    const auto c = e.expireParameterContext();
    using namespace vizParams;
    return (c.kind == 1 && c.id >= floats::detectorEQLowPassFreq && c.id <= floats::detectorEQTrim)
        || (c.kind == 2 && c.id >= ints::detectorEQLowPassSlope && c.id <= ints::detectorEQHighPassSlope)
        || (c.kind == 3 && c.id >= bools::detectorEQLowPassEnabled && c.id <= bools::detectorEQHighPassEnabled);
}

void LoudnessVisualizationComponent::renderDetectorEQ()
{
    auto& e = *engine;
    using namespace vizParams;
    const double rate = e.getSampleRate();
    // The plot ends at 98 percent of half the sample rate, 23520 for 48000. The fallback equals
    // the result for 44100. A rate of zero or less draws nothing.
    float top = (float) (0.98 * rate / 2.0);
    if (! std::isfinite (top) || top <= 10.0f)
        top = 21609.0f;
    const float bucketSize = std::max (0.25f, e.getFloat (floats::bucketSize));
    const int columns = std::max (1, (int) std::ceil (drawRect.getWidth() / bucketSize));
    const float columnWidth = drawRect.getWidth() / (float) columns;
    if (rate <= 0.0)
        return;
    // The filter is prepared again only when the rate changes; the parameters are set in every
    // frame after that.
    if (rate != eqPreparedRate || eqPrepared != 1)
    {
        eqFilter.prepare (1, rate, 0);
        eqPreparedRate = rate;
        eqPrepared = 1;
    }

    LoudnessDetectorEQSettings s;
    s.lowPassEnabled = e.getBool (bools::detectorEQLowPassEnabled);
    s.midBandEnabled = e.getBool (bools::detectorEQMidBandEnabled);
    s.highPassEnabled = e.getBool (bools::detectorEQHighPassEnabled);
    s.lowPassFreq = e.getFloat (floats::detectorEQLowPassFreq);
    s.midBandFreq = e.getFloat (floats::detectorEQMidBandFreq);
    s.highPassFreq = e.getFloat (floats::detectorEQHighPassFreq);
    s.lowPassSlope = e.getInt (ints::detectorEQLowPassSlope);
    s.highPassSlope = e.getInt (ints::detectorEQHighPassSlope);
    s.midBandShape = e.getInt (ints::detectorEQMidBandShape);
    s.midBandGain = e.getFloat (floats::detectorEQMidBandGain);
    s.midBandQ = e.getFloat (floats::detectorEQMidBandQ);
    s.trim = e.getFloat (floats::detectorEQTrim);
    // The parameter is a percentage and the filter takes a fraction, so 50 becomes 0.5.
    s.mix = e.getFloat (floats::detectorEQMix) * 0.01f;
    eqFilter.setParameters (s);

    auto& entry = nextPoolEntry();
    entry.vertices.resize ((size_t) columns * 4);
    const std::pair<float, float> frequencies { 10.0f, std::max (top, 11.0f) };
    const int scale = e.getInt (ints::fftScaleTypeV2);
    const bool milk = e.getBool (bools::milkMode);

    for (int i = 0; i < columns; ++i)
    {
        // The response is taken at the centre of the column, mapped to a frequency by the chosen
        // scale. The upper limit of at least 11 above keeps the frequency range from being empty.
        const float f = proportionToFrequency (((float) i + 0.5f) / (float) columns, frequencies, scale);
        float g = eqFilter.getMagnitudeResponse (f);
        // A response without a finite level is shown at the lower limit. The range of -48 to 48
        // maps to 0 to 1 with 0 dB at 0.5, so +12 dB gives a bar from 0.5 to 0.625 and -12 dB one
        // from 0.375 to 0.5.
        if (! std::isfinite (g))
            g = -48.0f;
        g = juce::jlimit (-48.0f, 48.0f, g);
        const float p = (g + 48.0f) / 96.0f;
        float* out = entry.vertices.data() + (size_t) i * 4;
        out[0] = (float) i; out[1] = std::max (0.5f, p); out[2] = std::min (0.5f, p); out[3] = 1.0f;

        if (! milk)
        {
            // The hit area has a minimum height of one pixel, so a flat response at 0 dB, whose
            // bars have no height, can still be hovered.
            const juce::Rectangle<float> r (drawRect.getX() + (float) i * columnWidth, drawRect.getY() + std::min (0.5f, p) * drawRect.getHeight(),
                                            std::max (columnWidth, 1.0f), std::max (std::abs (p - 0.5f) * drawRect.getHeight(), 1.0f));
            if (hoverHitTest (r, {}, 3, false))
                pendingFrameActions.push_back ([this, f, g] { addHoverLine (viz_text::detectorEQHover (f, g)); });
        }
    }

    RasterDrawRequest request;
    request.rect = { drawRect.getX(), drawRect.getY(), drawRect.getWidth() + 1.5f * columnWidth, drawRect.getHeight() };
    request.innerRect = drawRect;
    request.colour = themeColour (0).getARGB();
    request.bucketCount = (float) columns;
    request.vertices = entry.vertices.data();
    request.rotate = e.getInt (ints::rasterOrientation) == 1;
    request.unflipped = false;
    request.upload = true;
    queueRaster (request, nullptr);
}

} // namespace qel
