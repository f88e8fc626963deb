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
                                        float edgeScale, juce::Rectangle<int> clip, std::vector<juce::Rectangle<int>>& boxes,
                                        bool clearFill) const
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

    // A run of neighbouring groups drawn together: the columns main0..main1 across cross0..cross1,
    // less inside0..inside1 (when not empty), which lies inside a clear fill in every group of
    // the run and is not drawn.
    struct Run
    {
        int main0 = 0, main1 = 0, cross0 = 0, cross1 = 0, inside0 = 0, inside1 = 0;
        bool empty() const noexcept { return main1 <= main0; }
        bool hasInside() const noexcept { return inside1 > inside0; }
    };
    const auto cost = [] (const Run& r)
    {
        const double columns = r.main1 - r.main0;
        if (! r.hasInside())
            return columns * (r.cross1 - r.cross0) + drawCostFragments;
        const int edges = (r.inside0 > r.cross0 ? 1 : 0) + (r.cross1 > r.inside1 ? 1 : 0);
        return columns * (r.cross1 - r.cross0 - (r.inside1 - r.inside0)) + edges * (double) drawCostFragments;
    };
    const auto output = [&] (const Run& r)
    {
        if (! r.hasInside())
        {
            const auto box = toBox (r.main0, r.main1, r.cross0, r.cross1);
            if (! box.isEmpty())
                boxes.push_back (box);
            return;
        }
        for (const auto box : { toBox (r.main0, r.main1, r.cross0, r.inside0), toBox (r.main0, r.main1, r.inside1, r.cross1) })
            if (! box.isEmpty())
                boxes.push_back (box);
    };

    // The groups, and the run of groups i..j-1 with its widest cross span and the inside all
    // of them share.
    thread_local std::vector<Run> groups;
    thread_local std::vector<double> best;
    thread_local std::vector<int> from;
    groups.clear();
    const auto widen = [] (Run& run, const Run& group)
    {
        run.main0 = std::min (run.main0, group.main0);
        run.main1 = std::max (run.main1, group.main1);
        run.cross0 = std::min (run.cross0, group.cross0);
        run.cross1 = std::max (run.cross1, group.cross1);
        run.inside0 = std::max (run.inside0, group.inside0);
        run.inside1 = std::min (run.inside1, group.inside1);
        if (! group.hasInside() || ! run.hasInside())
            run.inside0 = run.inside1 = 0;
    };

    // The newest-value dot's centre lies across between the tops of the buckets either side of
    // its main position; it colours nothing further from that centre than its reach along.
    bool dotKnown = false;
    double dotLow = 0.0, dotHigh = 0.0;
    if (reach.dotAlong > 0.0f && count > 1)
    {
        const double f = (((double) reach.dotCentre - mainStart) / mainLength + request.bucketOffset) * count;
        if (std::isfinite (f) && std::abs (f) < 1.0e9)
        {
            const int c0 = juce::jlimit (0, count - 1, (int) std::floor (f) - 1);
            const int c1 = juce::jlimit (0, count - 1, (int) std::floor (f) + 2);
            float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
            dotKnown = true;
            for (int b = c0; b <= c1 && dotKnown; ++b)
            {
                const float top = texels[(size_t) b * 4 + 1];
                dotKnown = std::isfinite (top);
                lo = std::min (lo, top);
                hi = std::max (hi, top);
            }
            dotLow = crossStart + (double) lo * crossLength - reach.dotAlong;
            dotHigh = crossStart + (double) hi * crossLength + reach.dotAlong;
        }
    }

    for (int g0 = m0; g0 < m1; g0 += groupPixels)
    {
        const int g1 = std::min (m1, g0 + groupPixels);
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        float lowestTop = low, highestTop = high, lowestBottom = low, highestBottom = high;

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
            lowestTop = std::min (lowestTop, top);
            highestTop = std::max (highestTop, top);
            lowestBottom = std::min (lowestBottom, bottom);
            highestBottom = std::max (highestBottom, bottom);
        }

        Run group { g0, g1 };
        const bool nearDot = reach.dotAlong > 0.0f && (float) g1 >= reach.dotCentre - reach.dotAlong
                          && (float) g0 <= reach.dotCentre + reach.dotAlong;
        if (! known || (nearDot && ! (dotKnown && b1 >= b0)))
        {
            group.cross0 = quadCross0;
            group.cross1 = quadCross1;
        }
        else if (b1 >= b0 && count > 1)
        {
            const double lowPixel = crossStart + (double) low * crossLength - reach.across;
            const double highPixel = crossStart + (double) high * crossLength + reach.across;
            group.cross0 = (int) juce::jlimit ((double) quadCross0, (double) quadCross1, std::floor (lowPixel));
            group.cross1 = (int) juce::jlimit ((double) quadCross0, (double) quadCross1, std::ceil (highPixel));

            // Between the highest value of the lower edge and the lowest of the upper edge, a
            // reach clear of both, every fragment of the group is inside the span and no trace
            // layer reaches it: there a clear fill leaves the target as it is.
            if (clearFill)
            {
                double below = 0.0, above = 0.0;
                if (lowestTop > highestBottom)
                {
                    below = highestBottom;
                    above = lowestTop;
                }
                else if (lowestBottom > highestTop)
                {
                    below = highestTop;
                    above = lowestBottom;
                }
                const double inside0 = std::ceil (crossStart + below * crossLength + reach.across);
                const double inside1 = std::floor (crossStart + above * crossLength - reach.across);
                if (above > below && inside1 > inside0)
                {
                    group.inside0 = (int) juce::jlimit ((double) group.cross0, (double) group.cross1, inside0);
                    group.inside1 = (int) juce::jlimit ((double) group.cross0, (double) group.cross1, inside1);
                }
            }
        }
        // Near the dot the group also holds the dot's reach around its centre, and nothing of
        // it is left out as inside the fill.
        if (nearDot && dotKnown && b1 >= b0)
        {
            const auto spanFrom = [&] (double pixel)
            {
                return (int) juce::jlimit ((double) quadCross0, (double) quadCross1, pixel);
            };
            const int dot0 = spanFrom (std::floor (dotLow)), dot1 = spanFrom (std::ceil (dotHigh));
            const bool values = group.cross1 > group.cross0;
            group.cross0 = values ? std::min (group.cross0, dot0) : dot0;
            group.cross1 = values ? std::max (group.cross1, dot1) : dot1;
            group.inside0 = group.inside1 = 0;
        }
        if (group.cross1 > group.cross0)
            groups.push_back (group);
    }

    // Merged: the runs that cost least in all (each run's fragments and a draw for each of its
    // boxes), found over every way to cut the groups.
    const int n = (int) groups.size();
    best.assign ((size_t) n + 1, 0.0);
    from.assign ((size_t) n + 1, 0);
    for (int j = 1; j <= n; ++j)
    {
        Run run = groups[(size_t) j - 1];
        best[(size_t) j] = best[(size_t) j - 1] + cost (run);
        from[(size_t) j] = j - 1;
        for (int i = j - 2; i >= 0 && mode == Boxes::merged; --i)
        {
            widen (run, groups[(size_t) i]);
            const double c = best[(size_t) i] + cost (run);
            if (c <= best[(size_t) j])
            {
                best[(size_t) j] = c;
                from[(size_t) j] = i;
            }
        }
    }
    for (int j = n; j > 0; j = from[(size_t) j])
    {
        Run run = groups[(size_t) j - 1];
        for (int i = j - 2; i >= from[(size_t) j]; --i)
            widen (run, groups[(size_t) i]);
        output (run);
    }
    return true;
}

} // namespace qel
