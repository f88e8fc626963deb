#pragma once

namespace qel
{

/** What a threshold band stands for. */
enum LoudnessThresholdKind : int
{
    thresholdKindKnee = 0,        // beside a range band; shows its label, cannot be grabbed
    thresholdKindThreshold = 1,   // parameter A = the band's centre
    thresholdKindSourceRange = 3, // A = lower value, B = upper value
    thresholdKindTargetRange = 4
};

/** A recorded band, in component pixels. */
struct LoudnessThresholdRecord
{
    int kind = 0;
    juce::String label;
    float axisLow = 0.0f, axisHigh = 0.0f;
    juce::Rectangle<float> area;
    float low = 0.0f, high = 0.0f;
    int paramA = -1, paramB = -1;
};

struct LoudnessThresholdHitRegion
{
    LoudnessThresholdRecord record;
    juce::Rectangle<float> hit;
};

/** The modifier keys of one mouse event. */
struct LoudnessDragInput
{
    juce::Point<float> position;
    bool ctrl = false, shift = false, alt = false;
};

struct LoudnessThresholdDragState
{
    bool dragging = false;
    bool ctrlLatched = false;
    LoudnessThresholdRecord record;
    int edge = 0;          // 1 lower edge, 2 whole band, 3 upper edge
    bool vertical = true;  // values run along y
    juce::Point<float> anchor;
    float grabValue = 0.0f;
    float low0 = 0.0f, high0 = 0.0f;
};

namespace threshold_maths
{
    constexpr float hitSlop = 2.0f;
    constexpr float edgeGrab = 6.0f;
    constexpr float minimumGap = 0.001f;

    /** The nearest multiple of 0.1, halves away from zero. */
    float snapToTenth (float value) noexcept;

    /** Where a value lies along the area (component pixels, y down): from the bottom when
        vertical, from the left otherwise; the start edge for a range that is not finite. */
    float valueToPixel (float value, float axisLow, float axisHigh, juce::Rectangle<float> area, bool vertical) noexcept;

    /** 0 none, 1 lower edge, 2 band, 3 upper edge: within 2 px of the band; within 6 px of an
        edge grabs that edge (the nearer, the lower one on a tie). vertical: values along y. */
    int classifyHit (juce::Point<float> point, const LoudnessThresholdHitRegion&, bool vertical) noexcept;

    /** The axis value under a point of the record's area (axisLow for an empty area or range). */
    float axisValueAt (const LoudnessThresholdRecord&, juce::Point<float> point, bool vertical) noexcept;

    /** Starts a drag of an edge of a record at a point. */
    void beginDrag (LoudnessThresholdDragState&, const LoudnessThresholdRecord&, int edge, bool vertical,
                    juce::Point<float> point, bool ctrl) noexcept;

    /** The band's new (low, high) for a drag event: moves by whole tenths; shift or ctrl widens
        a range band by 0.1 per pixel across the value axis (ctrl keeps it where the key went
        down); alt scales every change to a quarter; low stays at least 0.001 below high. */
    std::optional<std::pair<float, float>> computeDragValues (LoudnessThresholdDragState&, const LoudnessDragInput&) noexcept;

    /** The band between two values in component pixels, at least 6 px thick, clipped to the area. */
    juce::Rectangle<float> getBandBounds (const LoudnessThresholdRecord&, float a, float b, bool vertical) noexcept;

    /** "<label><a><unit> to <b><unit> (range: <b - a><unit>)", a target range adding
        "\ntarget average: <mean><unit>". */
    juce::String getThresholdLabel (const LoudnessThresholdRecord&, float a, float b, const char* unit);
} // namespace threshold_maths

} // namespace qel
