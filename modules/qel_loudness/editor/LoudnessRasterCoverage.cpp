namespace qel
{

void LoudnessRasterCoverage::reset (int rowCapacity, int rowTexels)
{
    texelsPerRow = std::max (0, rowTexels);
    rows.assign ((size_t) std::max (0, rowCapacity) * (size_t) texelsPerRow * 4, 0.0f);
    rowCounts.assign ((size_t) std::max (0, rowCapacity), -1);
}

void LoudnessRasterCoverage::storeRow (int row, const float* texels, int bucketCount)
{
    if (row < 0 || row >= (int) rowCounts.size())
        return;
    const int count = juce::jlimit (0, texelsPerRow, bucketCount);
    if (count > 0 && texels != nullptr)
        std::copy (texels, texels + (size_t) count * 4, rows.begin() + (std::ptrdiff_t) ((size_t) row * (size_t) texelsPerRow * 4));
    rowCounts[(size_t) row] = texels != nullptr ? count : -1;
}

LoudnessRasterCoverage::Reach LoudnessRasterCoverage::findReach (const RasterDrawRequest& request, int width, int height,
                                                                 float edgeScale)
{
    // The same sizes as the trace programs take from the target size and the edge scale.
    const float smin = std::min ((float) width / 1024.0f, (float) height / 576.0f);
    const float edgeBorder = edgeScale * 15.0f * smin;
    const float q = std::max (1.0f, smin);
    const float a = 0.70f * q;
    const float haloR = std::max (2.00f * q, 1.25f * edgeBorder);
    const float dotR = std::max (3.4f * q, 1.15f * edgeBorder);
    const bool rotate = request.rotate;
    const auto& inner = request.innerRect;
    const float innerEnd = rotate ? inner.getBottom() : inner.getRight();

    Reach reach;
    reach.across = haloR + a + 3.0f;
    reach.dotAlong = request.traceDot ? 3.2f * dotR + a + 3.0f : 0.0f;
    reach.dotCentre = innerEnd - dotR - 2.0f * q;
    return reach;
}

bool LoudnessRasterCoverage::findBoxes (const RasterDrawRequest& request, int row, float bucketCount, int width, int height,
                                        float edgeScale, juce::Rectangle<int> clip, std::vector<juce::Rectangle<int>>& boxes) const
{
    boxes.clear();
    const auto mode = boxMode.load();
    if (mode == Boxes::none || request.bandOn || row < 0 || row >= (int) rowCounts.size() || ! std::isfinite (edgeScale))
        return false;

    const int count = (int) bucketCount;
    if (rowCounts[(size_t) row] < count || count < 0)
        return false;

    const bool rotate = request.rotate;
    const auto& rect = request.rect;
    const auto& inner = request.innerRect;
    const float mainStart = rotate ? rect.getY() : rect.getX();
    const float mainLength = rotate ? rect.getHeight() : rect.getWidth();
    const float crossStart = rotate ? rect.getX() : rect.getY();
    const float crossLength = rotate ? rect.getWidth() : rect.getHeight();
    if (! (mainLength > 0.0f) || ! (crossLength > 0.0f) || ! std::isfinite (request.bucketOffset))
        return false;

    const auto reach = findReach (request, width, height, edgeScale);

    // Fragments are drawn inside the quad and, along the main axis, inside the inner rectangle.
    const float innerStart = rotate ? inner.getY() : inner.getX();
    const float innerEnd = rotate ? inner.getBottom() : inner.getRight();
    const int mainLimit = rotate ? height : width, crossLimit = rotate ? width : height;
    const int m0 = juce::jlimit (0, mainLimit, (int) std::floor (std::max (mainStart, innerStart)) - 1);
    const int m1 = juce::jlimit (0, mainLimit, (int) std::ceil (std::min (mainStart + mainLength, innerEnd)) + 1);
    const int quadCross0 = juce::jlimit (0, crossLimit, (int) std::floor (crossStart) - 1);
    const int quadCross1 = juce::jlimit (0, crossLimit, (int) std::ceil (crossStart + crossLength) + 1);
    if (m1 <= m0 || quadCross1 <= quadCross0)
        return true; // nothing to draw

    const float* texels = rows.data() + (size_t) row * (size_t) texelsPerRow * 4;
    const auto toBox = [rotate, &clip] (int main0, int main1, int cross0, int cross1)
    {
        const auto r = rotate ? juce::Rectangle<int>::leftTopRightBottom (cross0, main0, cross1, main1)
                              : juce::Rectangle<int>::leftTopRightBottom (main0, cross0, main1, cross1);
        return clip.isEmpty() ? r : r.getIntersection (clip);
    };

    juce::Rectangle<int> pending;
    const auto emit = [&] (juce::Rectangle<int> box)
    {
        if (box.isEmpty())
            return;
        if (pending.isEmpty())
        {
            pending = box;
            return;
        }
        const auto joined = pending.getUnion (box);
        const juce::int64 area = (juce::int64) joined.getWidth() * joined.getHeight();
        const juce::int64 apart = (juce::int64) pending.getWidth() * pending.getHeight() + (juce::int64) box.getWidth() * box.getHeight();
        if (mode == Boxes::merged && area <= apart + drawCostFragments)
            pending = joined;
        else
        {
            boxes.push_back (pending);
            pending = box;
        }
    };

    for (int g0 = m0; g0 < m1; g0 += groupPixels)
    {
        const int g1 = std::min (m1, g0 + groupPixels);
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();

        // The buckets the programs examine for fragment centres in this group (their nearest
        // bucket, three either side), a bucket wider each way for rounding.
        const double f0 = (((double) g0 - mainStart) / mainLength + request.bucketOffset) * count;
        const double f1 = (((double) g1 - mainStart) / mainLength + request.bucketOffset) * count;
        const int b0 = std::max (0, (int) std::floor (std::min (f0, f1)) - 5);
        const int b1 = std::min (count - 1, (int) std::ceil (std::max (f0, f1)) + 5);
        bool known = true;
        for (int b = b0; b <= b1; ++b)
        {
            const float top = texels[(size_t) b * 4 + 1], bottom = texels[(size_t) b * 4 + 2];
            if (! std::isfinite (top) || ! std::isfinite (bottom))
            {
                known = false;
                break;
            }
            low = std::min (low, std::min (top, bottom));
            high = std::max (high, std::max (top, bottom));
        }

        int c0 = 0, c1 = 0;
        const bool nearDot = reach.dotAlong > 0.0f && (float) g1 >= reach.dotCentre - reach.dotAlong
                          && (float) g0 <= reach.dotCentre + reach.dotAlong;
        if (! known || nearDot)
        {
            c0 = quadCross0;
            c1 = quadCross1;
        }
        else if (b1 >= b0 && count > 1)
        {
            const double lowPixel = crossStart + (double) low * crossLength - reach.across;
            const double highPixel = crossStart + (double) high * crossLength + reach.across;
            c0 = (int) juce::jlimit ((double) quadCross0, (double) quadCross1, std::floor (lowPixel));
            c1 = (int) juce::jlimit ((double) quadCross0, (double) quadCross1, std::ceil (highPixel));
        }
        if (c1 > c0)
            emit (toBox (g0, g1, c0, c1));
    }
    if (! pending.isEmpty())
        boxes.push_back (pending);
    return true;
}

} // namespace qel
