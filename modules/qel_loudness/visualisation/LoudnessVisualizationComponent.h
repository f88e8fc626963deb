#pragma once

namespace qel
{

/** What every drawing routine of one frame reads. */
struct LoudnessRenderContext
{
    LoudnessHistory& history;
    LoudnessSnapshots& snapshots;
    std::array<juce::String, 4> labels;
    bool isDelta = false;
    int panel = 0;
    int loudnessType = 0;
};

/** Identifies a history layer kept between frames. */
struct LoudnessLayerKey
{
    int channel = 0, series = 0;
    bool delta = false;
    int loudnessType = 0;
    bool sidechain = false;
    bool operator== (const LoudnessLayerKey&) const = default;
};

struct LoudnessLayerKeyHash
{
    size_t operator() (const LoudnessLayerKey& k) const noexcept
    {
        size_t h = 0;
        for (size_t v : { (size_t) k.channel, (size_t) k.series, (size_t) k.delta, (size_t) k.loudnessType, (size_t) k.sidechain })
            h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

/** The loudness analyser view: source, target and output panels with histories, histograms
    and snapshots, the detector-EQ and transfer side panels, display ranges, axes, hover texts
    and the draggable threshold bands. A component on the message thread and a renderer of the
    editor's OpenGL frame. Geometry shared between the threads is in the editor's component
    pixels; the render target's pixels have y upward. */
class LoudnessVisualizationComponent : public LoudnessInterfaceObserver,
                                       public LoudnessListener,
                                       public LoudnessAudioProcessorEditor::Renderer,
                                       public juce::Component,
                                       private juce::Timer
{
public:
    /** One axis label strip: a bottom band (labels along x) or a right column. */
    struct AxisRegion
    {
        juce::Rectangle<float> bounds, axisStrip, axisArea;
        int series = 1;
        bool alternateAxis = false;
    };

    explicit LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* editor);
    ~LoudnessVisualizationComponent() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager*) override;

    /** The view area in this component's pixels. */
    void setViewArea (juce::Rectangle<float> area);
    void setViewAreaToBounds();
    /** Forgets the all-time extremes of every history series. */
    void clearHistograms();

    // Renderer (render thread)
    void drawRasterFX (int, int textureName) override;
    void updateFrame() override;
    void renderFrame (juce::Graphics&) override;
    void drawOverlay() override;
    void releaseGLImages() override;
    bool addOverlayArea (juce::RectangleList<int>&) const override;

    /** Covers every pixel of an ARGB image that is not transparent black with a few rectangles
        (cells of 8 x 4 pixels joined up); an image with none gives an empty list. */
    static juce::RectangleList<int> findPaintedArea (const juce::Image& image);
    void setOverlayText (std::string text) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void moved() override;

    // For the drawing routines and the thresholds
    std::pair<float, float> getTargetRange() const;
    int getPanelCount (bool excludeSource) const;
    panel_layout::Modes getEffectiveModes() const;
    bool areThresholdsVisible() const;
    float getThresholdOpacity() const;
    LoudnessRangePair paddedPanelRange (int panel) const;
    float tickStep (float low, float high) const;
    bool hoverHitTest (juce::Rectangle<float> r, juce::Rectangle<float> clip, int mode, bool allowWhileDragging);
    void addHoverLine (const juce::String&);
    void setHoverLabel (const juce::String& text, juce::Point<float> point, juce::Rectangle<float> band);
    void clearHoverLabel();

    /** The front list's copy of what the last frame showed (tests and the benchmark). */
    juce::StringArray getDisplayedLines() const;
    juce::String getDisplayedHoverLabel() const;
    PeakGRMeter& getMeter() noexcept { return meter; }
    LoudnessThresholds& getThresholds() noexcept { return thresholds; }
    const LoudnessDisplayRanges& getRanges() const noexcept { return ranges; }
    juce::Rectangle<float> getViewArea() const noexcept;
    /** The panels' rectangles of the last frame in component pixels (source, target, output). */
    std::array<juce::Rectangle<float>, 4> getPanelAreas() const;

    /** Editor component pixels from a point of this component. */
    juce::Point<float> toEditor (juce::Point<float> local) const;
    Loudness* getEngine() const noexcept { return engine; }
    LoudnessAudioProcessor* getProcessor() const noexcept { return processor; }

private:
    friend class LoudnessThresholds;

    void timerCallback() override;
    void pushMeterValues();
    void updateOverlayMetrics();
    juce::Colour themeColour (int index) const;

    // Raster pass
    void drawRasterFXPass (LoudnessRenderContext&, juce::Rectangle<float> area, int channelStrips);
    void layoutPanels (LoudnessRenderContext&, int channelStrips);
    void drawPanel (LoudnessRenderContext&, int side, int mode, int kind, int channelStrips, juce::Rectangle<float> outer);
    void renderHistogram (LoudnessRenderContext&, int channel, int series, int channelType, const juce::Rectangle<float>& outer);
    void drawSnapshot (LoudnessRenderContext&, RasterLayerState&, int channel, int series, int channelType,
                       const juce::Rectangle<float>& outer, const LoudnessSnapshots::MeasurementData::Snapshot&,
                       juce::Colour, bool outlineOnly);
    void renderHistory (LoudnessRenderContext&, int channel, int series, const juce::Rectangle<float>& outer, bool sidechain);
    void renderTransferFunction();
    void renderDetectorEQ();
    bool isDetectorEQVisible() const;
    void updateRanges (LoudnessHistory&);
    void buildAxisRegions (juce::Rectangle<float>& panel, int series);
    RasterLayerState& nextPoolEntry();
    /** Layers are built under the engine's mutexes and drawn after they are released: a copy
        of each request and its vertices waits here until flushRasters(). */
    void queueRaster (const RasterDrawRequest&, RasterLayerState* history);
    int nextRasterRow() const;
    void flushRasters();
    void composeOverlayText();
    void buildStatusLines();

    // Software pass
    void paintBackground (juce::Graphics&);
    void paintHoverHighlight (juce::Graphics&);
    void paintTexts (juce::Graphics&, juce::Rectangle<float> area);
    void drawAxisTick (juce::Graphics&, const AxisRegion&, float low, float high, float labelX, float v);
    void drawOverlayTexts (juce::Graphics&, juce::Rectangle<float> area);
    float drawTextBox (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& text, float x, float y,
                       int placement, bool background, bool clamp, bool multiLine, juce::Rectangle<float> avoid);
    juce::uint64 computeBackgroundKey() const;

    // Render-target and component pixels
    juce::Rectangle<float> targetToComponent (juce::Rectangle<float>) const;
    juce::Rectangle<float> componentToTarget (juce::Rectangle<float>) const;

private:
    LoudnessAudioProcessorEditor* const ownerEditor;

    // Render thread state
    juce::Rectangle<float> viewport, drawRect;
    std::atomic<float> viewX { 0 }, viewY { 0 }, viewW { 0 }, viewH { 0 };
    std::vector<AxisRegion> axisRegions;
    LoudnessDisplayRanges ranges;
    juce::Colour textColour;
    float lineHeight = 19.0f, labelWidth = 80.0f, darkGridOpacity = 0.06f, axisLabelWidth = 80.0f, axisLabelHeight = 38.0f;
    struct HoverHighlight
    {
        juce::Rectangle<float> rect;
        juce::Colour colour;
        float markerX = std::numeric_limits<float>::infinity(), markerY = std::numeric_limits<float>::infinity();
    } hoverHighlight;
    juce::Rectangle<float> thresholdLabelBounds;
    juce::Font overlayFont { 13.0f };
    std::atomic<bool> thresholdDragActive { false };
    int rasterTexture = 0;
    std::vector<RasterLayerState> layerPool;
    int layerPoolUsed = 0;
    struct HistoryLayer
    {
        RasterLayerState state;
        juce::uint64 frame = 0;
    };
    std::unordered_map<LoudnessLayerKey, HistoryLayer, LoudnessLayerKeyHash> historyLayers;
    juce::uint64 frameCounter = 0;
    std::vector<std::function<void()>> pendingFrameActions;
    struct DeferredRaster
    {
        RasterDrawRequest request;
        RasterLayerState* history = nullptr;   // a history layer notes the row it was drawn into
        size_t offset = 0, count = 0;
    };
    std::vector<DeferredRaster> deferredRasters;
    std::vector<float> deferredVertices;
    std::atomic<float> mouseX { std::numeric_limits<float>::infinity() }, mouseY { std::numeric_limits<float>::infinity() };
    std::string overlayText;
    std::array<juce::StringArray, 3> overlayLines;
    juce::StringArray hoverLines;
    std::function<void()> pendingThresholdLabel;
    std::array<juce::Rectangle<float>, 4> panelAreas;
    int targetWidth = 1, targetHeight = 1, componentWidth = 1, componentHeight = 1;

    mutable std::mutex textMutex;
    struct HoverLabel
    {
        juce::String text;
        float x = std::numeric_limits<float>::infinity(), y = std::numeric_limits<float>::infinity();
        juce::Rectangle<float> band;
    } hoverLabel;
    std::array<juce::StringArray, 3> displayLines;
    float displayAnchorX = std::numeric_limits<float>::infinity(), displayAnchorY = std::numeric_limits<float>::infinity();
    juce::Rectangle<float> displayAvoidRect;
    std::array<juce::Rectangle<float>, 4> displayPanelAreas;

    /** One piece painted over the background in the overlay (a text box, a highlight line), in
        painting order: the pixels it may touch and a hash of how it is drawn. A frame whose
        overlay image still holds the last painting paints again only where its pieces differ
        from the last frame's. Render thread. */
    struct OverlayItem
    {
        juce::Rectangle<int> bounds;
        juce::uint64 hash = 0;
        bool operator== (const OverlayItem& o) const noexcept { return hash == o.hash && bounds == o.bounds; }
    };
    void addOverlayItem (juce::Rectangle<float> bounds, juce::uint64 hash);
    std::vector<OverlayItem> overlayItems, lastOverlayItems;
    bool recordingOverlay = false, measuringOverlay = false, lastOverlayValid = false;
    juce::Rectangle<int> lastOverlayClip;
    // The mouse as this frame's overlay passes see it (the message thread moves it meanwhile).
    float frameMouseX = std::numeric_limits<float>::infinity(), frameMouseY = std::numeric_limits<float>::infinity();

    juce::Image backgroundImage;
    juce::Point<int> backgroundOrigin;   // where backgroundImage sits in the editor
    juce::RectangleList<int> backgroundArea;   // where backgroundImage has pixels, in its own pixels
    bool overlayAreaKnown = false;       // the overlay image holds the background and lastOverlayItems only
    juce::uint64 backgroundKey = 0;
    bool backgroundValid = false;
    std::atomic<bool> backgroundDirty { true };   // set by the message thread when the view area is set

    LoudnessDetectorEQ eqFilter;
    double eqPreparedRate = 0.0;
    int eqPrepared = 0;

    LoudnessThresholds thresholds { *this };
    LoudnessThresholdOverlayComponent overlay { this };
    PeakGRMeter meter;
    LoudnessInterfaceManager* attachedManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};

} // namespace qel
