#pragma once

namespace qel
{

class LoudnessVisualizationComponent;
struct LoudnessRenderContext;

/** The source-to-target mapping of the current loudness unit: knee, the source and target
    ranges as stored and ordered, the knee edges and their transfer values. */
struct LoudnessTransferGeometry
{
    float knee = 0.0f;
    float sourceMin = 0.0f, sourceMax = 0.0f, s0 = 0.0f, s1 = 0.0f;
    float s0Low = 0.0f, s0High = 0.0f, s1Low = 0.0f, s1High = 0.0f;
    float targetMin = 0.0f, targetMax = 0.0f, t0 = 0.0f, t1 = 0.0f;
    float tS0Low = 0.0f, tS0High = 0.0f, tS1Low = 0.0f, tS1High = 0.0f;
};

/** What one band drawing is given. */
struct LoudnessThresholdDrawSpec
{
    enum class EdgeLines { both, lowerOnly, upperOnly };

    const char* label = "";
    float axisLow = 0.0f, axisHigh = 0.0f;
    juce::Colour colour;
    float valueA = 0.0f, valueB = 0.0f;
    EdgeLines edgeLines = EdgeLines::both;
    int kind = thresholdKindKnee;
    int paramA = -1, paramB = -1;
};

/** The compressor's source range, target range or threshold as translucent bands over the
    loudness panels. On the render thread it draws each band and records where (a hit region,
    double-buffered per frame); on the message thread it turns mouse events over the regions
    into parameter changes, with a hover label, cursors, snapping, modifier keys and a
    double-click reset. Points are in the editor's component pixels. */
class LoudnessThresholds
{
public:
    explicit LoudnessThresholds (LoudnessVisualizationComponent& owner) : owner (owner) {}

    // Render thread
    /** Queues the threshold drawing of a panel (series 0 on the source panel, 2 on the others). */
    void drawThreshold (const LoudnessRenderContext&, int series);
    void drawThreshold (const LoudnessThresholdDrawSpec&);
    /** Swaps the hit lists (once per frame, after the drawing). */
    void swapHitLists();
    void clearBackList() { back.clear(); }

    // Message thread (points in editor component pixels)
    bool findThresholdAt (juce::Point<float> point, LoudnessThresholdRecord& record, int& edge);
    void mouseDown (const LoudnessDragInput&, bool leftButton);
    void mouseDrag (const LoudnessDragInput&);
    void mouseUp (const LoudnessDragInput&);
    void mouseMove (const LoudnessDragInput&);
    void mouseExit();
    void mouseDoubleClick (const LoudnessDragInput&, bool leftButton);

    bool isDragging() const noexcept { return drag.dragging; }
    /** Writes a band's values into its parameters (clamped and snapped by their host ranges). */
    void applyThresholdValues (const LoudnessThresholdRecord&, float a, float b);

    static LoudnessTransferGeometry computeTransferGeometry (Loudness&);
    /** The engine's static curve for the current loudness type, from its parameters (filled into c). */
    static LoudnessTransferCurve makeTransferCurve (Loudness&, LoudnessCurveParameters& c);

private:
    void recordHitRegion (const LoudnessThresholdDrawSpec&, juce::Rectangle<float> area, juce::Rectangle<float> hit);
    void drawKnee (const char* label, float axisLow, float axisHigh, juce::Colour, float a, float b,
                   LoudnessThresholdDrawSpec::EdgeLines);
    void showThresholdHover (const LoudnessThresholdRecord&, float a, float b, juce::Point<float>);
    std::pair<float, float> currentValues (const LoudnessThresholdRecord&) const;
    bool vertical() const;
    bool hasHostFloat (int id) const;
    float snapToHost (int id, float value) const;

    LoudnessVisualizationComponent& owner;
    LoudnessThresholdDragState drag;
    std::mutex mutex;
    std::vector<LoudnessThresholdHitRegion> front, back;

    JUCE_DECLARE_NON_COPYABLE (LoudnessThresholds)
};

/** A transparent child over the visualisation that takes the mouse only over a band. */
class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    explicit LoudnessThresholdOverlayComponent (juce::Component* target) : target (target) {}
    ~LoudnessThresholdOverlayComponent() override;

    std::function<bool (juce::Point<float>)> onHitTest;
    std::function<void (const juce::MouseEvent&)> onMouseDown, onMouseDrag, onMouseUp, onMouseDoubleClick, onMouseMove, onMouseExit;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

private:
    void forward (const std::function<void (const juce::MouseEvent&)>&, const juce::MouseEvent&);
    juce::Component* target = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LoudnessThresholdOverlayComponent)
};

} // namespace qel
