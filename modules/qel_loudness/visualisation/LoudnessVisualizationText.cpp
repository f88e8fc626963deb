/*
 * Formats the loudness view's strings and computes where its text boxes go, from the arguments
 * alone. The info lines end in a newline or are empty, so they can be joined without leaving blank
 * lines. For boxes, placeTextBox turns an anchor into a rectangle and a placement width, and that
 * width is what nextListOffset needs to space neighbours. clampInto and avoidRect then correct the
 * finished rectangle; avoidRect clamps its own candidates because clamping can change which one is
 * best.
 */
namespace qel
{
namespace viz_text
{

juce::String withChannel (const juce::String& text, const juce::String& channelName, int loudnessType)
{
    const auto name = channelName.toLowerCase();
    if (name.isNotEmpty() && ! panel_layout::isLinkedType (loudnessType))
        return name + " " + text;
    return text;
}

// The closing parenthesis marks high as excluded, so adjoining ranges don't both claim their
// shared edge. No space is added before unit: " dB" gives "-23.00 dB", "dB" gives "-23.00dB".
juce::String histogramHover (const juce::String& label, float low, float high, const char* unit)
{
    return label + ": [" + juce::String (low, 2) + unit + ", " + juce::String (high, 2) + unit + ")";
}

juce::String historyHover (const juce::String& label, float value, const char* unit)
{
    return label + ": " + juce::String (value, 2) + unit;
}

juce::String transferHover (float input, float output, const char* unit)
{
    return "transfer function: " + juce::String (input, 2) + unit + " => " + juce::String (output, 2) + unit;
}

juce::String frequencyText (float frequency)
{
    // The unrounded value picks the branch: 1000 gives "1.0 kHz", while 999.9996 rounds in the
    // stream and gives "1000 Hz".
    if (frequency >= 1000.0f)
        return juce::String (frequency / 1000.0f, 1) + " kHz";
    std::ostringstream s;
    s << frequency;   // the default stream format: six significant digits, no trailing zeros
    return juce::String (s.str()) + " Hz";
}

juce::String detectorEQHover (float frequency, float gainDb)
{
    return "detector eq: " + frequencyText (frequency) + " => " + juce::String (gainDb, 2) + " dB";
}

// Returns string literals, so the pointer stays valid and must not be freed.
const char* monitorModeText (int mode) noexcept
{
    switch (mode)
    {
        case 1: return "Detector (Post Mix)";
        case 2: return "Pre-EQ";
        case 3: return "Post-EQ";
        case 4: return "Delta (Wet - Dry)";
        default: return "Monitor Off";
    }
}

juce::String parameterContextLine (int id, float lo_s, float hi_s, float lo_t, float hi_t, float threshold)
{
    using namespace vizParams::floats;
    const float rng_s = hi_s - lo_s, rng_t = hi_t - lo_t;
    // The floor of 0.001 on both ranges prevents division by zero. Source -40..-20 against target
    // -30..-20 gives 20 / 10 = 2.00; the printed rng stays unfloored.
    const float ratio = std::max (rng_s, 0.001f) / std::max (rng_t, 0.001f);
    char buffer[256] {};

    if (id == sourceMinLUFS || id == sourceMaxLUFS || id == sourceMinDBFS || id == sourceMaxDBFS
        || id == sourceMinPercentile || id == sourceMaxPercentile)
        std::snprintf (buffer, sizeof (buffer) - 1, "source [avg: %.02f, rng: %.02f, ratio: %.02f]\n",
                       (double) ((hi_s + lo_s) * 0.5f), (double) rng_s, (double) ratio);
    else if (id == targetMinLUFS || id == targetMaxLUFS || id == targetMinDBFS || id == targetMaxDBFS
             || (id >= distributionMin && id <= distributionRange))
        std::snprintf (buffer, sizeof (buffer) - 1, "target [avg: %.02f, rng: %.02f, ratio: %.02f]\n",
                       (double) ((hi_t + lo_t) * 0.5f), (double) rng_t, (double) ratio);
    else if (id == thresholdLUFS || id == thresholdDBFS)
        std::snprintf (buffer, sizeof (buffer) - 1, "threshold [%.02f]\n", (double) threshold);

    // For an id no branch matched, the zero-filled buffer yields the empty string.
    return juce::String::fromUTF8 (buffer);
}

juce::String bufferLine (juce::int64 capacity, juce::int64 filled, double sampleRate, bool offline, bool capture)
{
    // The capacity test also protects the division below.
    if (capture || offline || capacity == 0)
        return {};
    const auto minimum = (juce::int64) (0.4 * sampleRate);
    // At 48 kHz the minimum is 19200 samples, so a capacity of 96000 shows the line from 20.00% to
    // 80.00%. A capacity under twice the minimum never shows it.
    if (filled < minimum || capacity - filled < minimum)
        return {};
    char buffer[64] {};
    std::snprintf (buffer, sizeof (buffer) - 1, "buffer %.2f%% ...\n", (double) filled / (double) capacity * 100.0);
    return buffer;
}

TextBox placeTextBox (juce::Rectangle<float> bd, float textW, float textH, float fontH,
                      float x, float y, int p, bool background) noexcept
{
    // W and H only position the box; its returned size ignores background.
    const float W = textW + (background ? 10.0f : 6.0f);
    const float H = textH + (background ? 3.0f : 0.0f);
    float left = x, yy = y;
    switch (p)
    {
        case 0:  left = x;                              yy = y + H; break;
        // Centres the box when x is the right edge of bd: with bd from 0 to 400 and W = 60, left
        // is 400 - 230 = 170.
        case 1:  left = x - (bd.getWidth() + W) / 2;    yy = y + H; break;
        case 2:  left = x - W / 2;                      yy = y + H; break;
        case 3:  left = x - W;                          yy = y - H; break;
        case 4:  left = x;                              yy = y - H / 2; break;
        case 5:  left = x - (bd.getWidth() + W) / 2;    yy = y + (bd.getHeight() - H) / 2; break;
        case 6:  left = x - W;                          yy = y + fontH / 2 + 6; break;
        case 8:  left = x - (bd.getWidth() + W) / 2;    yy = y + 2.5f * H; break;
        case 9:  left = x - W;                          yy = y; break;
        case 10: left = x - W / 2;                      yy = y - 10; break;
        default: left = x;                              yy = y; break;
    }
    // yy is the bottom edge, hence the subtraction of the full box height. Rounding comes first,
    // so left and bottom land on whole pixels.
    return { { (float) std::round (left), (float) std::round (yy) - (textH + 3.0f), textW + 10.0f, textH + 3.0f }, W };
}

float nextListOffset (int placement, float offset, float previousWidth, float width) noexcept
{
    if (placement == 10 || previousWidth < 0.0f)
        return offset;
    // Widths of 60 then 40 advance by 30 + 20 + 12 = 62 here, by 72 below.
    if (placement == 1 || placement == 8)
        return offset + (previousWidth + width) * 0.5f + 12.0f;
    return offset + previousWidth + 12.0f;
}

juce::Rectangle<float> clampInto (juce::Rectangle<float> box, juce::Rectangle<float> bd) noexcept
{
    const float w = std::min (box.getWidth(), bd.getWidth()), h = std::min (box.getHeight(), bd.getHeight());
    // The inner maximum keeps the upper limit from dropping below the lower one; an oversized box
    // is pinned to the left edge.
    const float x = juce::jlimit (bd.getX(), bd.getX() + std::max (bd.getWidth() - box.getWidth(), 0.0f), box.getX());
    const float y = juce::jlimit (bd.getY(), bd.getY() + std::max (bd.getHeight() - box.getHeight(), 0.0f), box.getY());
    return { x, y, w, h };
}

juce::Rectangle<float> avoidRect (juce::Rectangle<float> box, juce::Rectangle<float> avoid,
                                  juce::Rectangle<float> bd, bool clamp) noexcept
{
    // An avoided rectangle wholly outside bd leaves nothing to avoid. The early return hands the
    // box back unclamped, even with clamp set.
    const auto area = avoid.expanded (12.0f).getIntersection (bd);
    if (area.isEmpty() || box.isEmpty() || ! area.intersects (box))
        return box;

    const auto centre = box.getCentre();
    std::array<juce::Rectangle<float>, 5> candidates {
        box,
        box.withX (area.getRight() + 12.0f),
        box.withX (area.getX() - 12.0f - box.getWidth()),
        box.withY (area.getBottom() + 12.0f),
        box.withY (area.getY() - 12.0f - box.getHeight())
    };

    struct Score { bool overlaps; float overlap; float distance; };
    // Takes the candidate by reference and clamps it in place, so the array holds the final
    // rectangle. Overlap is measured afterwards, since clamping can push a candidate back over the
    // area.
    const auto score = [&] (juce::Rectangle<float>& c)
    {
        if (clamp)
            c = clampInto (c, bd);
        const auto i = c.getIntersection (area);
        return Score { area.intersects (c), i.getWidth() * i.getHeight(), c.getCentre().getDistanceSquaredFrom (centre) };
    };

    size_t best = 0;
    auto bestScore = score (candidates[0]);
    for (size_t i = 1; i < candidates.size(); ++i)
    {
        const auto s = score (candidates[i]);
        // A free candidate beats an overlapping one. Two free ones compare by distance from the
        // original centre, two overlapping ones by overlap area, then distance. Strict comparisons
        // let the earlier candidate win ties.
        bool better = false;
        if (! s.overlaps && bestScore.overlaps)
            better = true;
        else if (s.overlaps == bestScore.overlaps)
            better = ! s.overlaps ? s.distance < bestScore.distance
                                  : (s.overlap < bestScore.overlap || (s.overlap == bestScore.overlap && s.distance < bestScore.distance));
        if (better)
        {
            best = i;
            bestScore = s;
        }
    }
    return candidates[best];
}

} // namespace viz_text
} // namespace qel
