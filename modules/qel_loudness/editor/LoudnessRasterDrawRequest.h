#pragma once

namespace qel
{

/** One layer handed to the editor's raster programs: the rectangle its buckets span (render
    pixels, y upward), the strip it covers, the panel group, its colour and the bucket values
    (4 floats per bucket: unused, top, bottom, two-sided flag; top and bottom 0..1 across). */
struct RasterDrawRequest
{
    juce::Rectangle<float> rect, innerRect, outerRect;
    juce::uint32 colour = 0;
    float bucketCount = 0.0f;
    float bucketOffset = 0.0f;
    const float* vertices = nullptr;
    bool rotate = false;
    bool unflipped = true;
    bool outlineOnly = false;
    bool upload = true;
    bool dotted = false;
    bool traceDot = false;
    float lineWidthScale = 1.0f;
    float bandLow = 0.0f, bandHigh = 0.0f;
    juce::uint32 bandColour = 0;
    bool bandOn = false;
    bool bandAlongX = false;
};

} // namespace qel
