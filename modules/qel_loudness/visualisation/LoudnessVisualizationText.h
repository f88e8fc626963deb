#pragma once

namespace qel
{

/** The texts the loudness view draws: hover lines, status and info lines, and the placement of
    a text box. Pure functions. */
namespace viz_text
{
    /** "<channel> " in front of a hover text when the lower-cased channel name is not empty and
        the loudness type is not linked. */
    juce::String withChannel (const juce::String& text, const juce::String& channelName, int loudnessType);

    /** "<label>: [<low><unit>, <high><unit>)" */
    juce::String histogramHover (const juce::String& label, float low, float high, const char* unit);
    /** "<label>: <v><unit>" */
    juce::String historyHover (const juce::String& label, float value, const char* unit);
    /** "transfer function: <in><unit> => <out><unit>" */
    juce::String transferHover (float input, float output, const char* unit);
    /** "1.5 kHz" from 1000 Hz on, else six significant digits and " Hz" ("123.457 Hz"). */
    juce::String frequencyText (float frequency);
    /** "detector eq: <frequency> => <g> dB" */
    juce::String detectorEQHover (float frequency, float gainDb);

    /** The detector-EQ monitor mode's text (1..4, "Monitor Off" otherwise). */
    const char* monitorModeText (int mode) noexcept;

    /** The statistics line of the parameter being edited, or empty for other ids.
        sourceLow..targetHigh: the source and target ranges in the current unit. */
    juce::String parameterContextLine (int floatId, float sourceLow, float sourceHigh, float targetLow,
                                       float targetHigh, float threshold);

    /** The buffer line, when both the filled and the free part reach 0.4 s of samples; empty otherwise. */
    juce::String bufferLine (juce::int64 capacity, juce::int64 filled, double sampleRate, bool offline, bool capture);

    /** The box of a text box before clamping: width textW + 10, height textH + 3, placed by one
        of the eleven placements around the anchor (bounds: the text area). Returns the box and
        the placement width. */
    struct TextBox
    {
        juce::Rectangle<float> box;
        float placementWidth = 0.0f;
    };
    TextBox placeTextBox (juce::Rectangle<float> bounds, float textW, float textH, float fontH,
                          float x, float y, int placement, bool background) noexcept;

    /** The anchor offset (leftwards from the list's anchor) of a list's next box of one
        placement, from the offset and placement width of the box before it (previousWidth < 0
        for the first box) and its own placement width. Boxes of one list sit side by side 12
        pixels apart: centred placements (1, 8) move by half of each box, the others by the
        whole previous box; placement 10 stays at its anchor. */
    float nextListOffset (int placement, float offset, float previousWidth, float width) noexcept;

    /** Moves a box into bounds and limits its size to them. */
    juce::Rectangle<float> clampInto (juce::Rectangle<float> box, juce::Rectangle<float> bounds) noexcept;

    /** Placement 10's search: when the box overlaps the avoided rectangle (grown by 12 px and
        cut to the bounds), the best of five candidates (where it is, right, left, below, above). */
    juce::Rectangle<float> avoidRect (juce::Rectangle<float> box, juce::Rectangle<float> avoid,
                                      juce::Rectangle<float> bounds, bool clamp) noexcept;
} // namespace viz_text

} // namespace qel
