#pragma once

namespace qel
{

/** Where one raster trace can colour its target. The trace programs leave every fragment alone
    that lies further across than the trace's reach from each bucket value they examine there
    (away from the newest-value dot and a band): those fragments blend with alpha 0. This finds,
    group by group of pixel columns along the main axis, the boxes that hold all other fragments,
    so that a draw shades only those; neighbouring boxes are merged while that costs fewer
    fragments than another draw would. It keeps a copy of each texture-buffer row as it was last
    uploaded, since a trace may draw a row an earlier frame uploaded. Render thread only. */
class LoudnessRasterCoverage
{
public:
    /** Forgets every row and sizes the copies (rows of rowTexels texels). */
    void reset (int rowCapacity, int rowTexels);

    /** Remembers a row's uploaded buckets (4 floats each). */
    void storeRow (int row, const float* texels, int bucketCount);

    /** What a trace of the given sizes, in a target of width x height pixels, reaches: its
        radius across (the widest trace layer plus anti-aliasing), the newest-value dot's reach
        along the main axis and that dot's main position. */
    struct Reach
    {
        float across = 0.0f, dotAlong = 0.0f, dotCentre = 0.0f;
    };
    static Reach findReach (const RasterDrawRequest& request, int width, int height, float edgeScale);

    /** The boxes (target pixels, y upward) that hold every fragment the trace on row can
        colour, within clip. With clearFill (the trace's fill has alpha 0), the part surely inside
        the fill, clear of every trace layer and the newest-value dot, is left out: the trace
        programs leave it as it is. False when they cannot be told (the row's buckets are
        unknown, a band is on or the request is degenerate): then the whole quad is drawn. */
    bool findBoxes (const RasterDrawRequest& request, int row, float bucketCount, int width, int height, float edgeScale,
                    juce::Rectangle<int> clip, std::vector<juce::Rectangle<int>>& boxes, bool clearFill = false) const;

    /** How traces are drawn: none (findBoxes always answers false: the whole quad), tight (one
        box per group of columns) or merged (the default). For checks that compare the ways. */
    enum class Boxes { none, tight, merged };
    static void setBoxes (Boxes b) noexcept { boxMode = b; }

    /** Pixel columns a group spans before merging, and the fragments one more draw is worth. */
    static constexpr int groupPixels = 16;
    static constexpr int drawCostFragments = 6000;

private:
    static inline std::atomic<Boxes> boxMode { Boxes::merged };
    int texelsPerRow = 0;
    std::vector<float> rows;        // rowCapacity x texelsPerRow x 4 floats
    std::vector<int> rowCounts;     // buckets stored per row; -1: not known
};

} // namespace qel
