/*
 * Reads loudness rows around a cursor and reduces a window of them to one look-ahead estimate.
 * estimateLookahead hands computeLookaheadStatistic a reader that clamps offsets at the stream
 * start and goes through valueAtOffset to valueAt, where a row without data comes back as negative
 * infinity. The two block count functions give the size of the ring and the signed length of the
 * window.
 */
namespace qel
{

LoudnessTimelineCursor LoudnessTimelineCursor::forRing (const LoudnessTimeline& timeline, int readRow, int writeRow,
                                                        int rowCount, uint64_t counter) noexcept
{
    LoudnessTimelineCursor c;
    c.timeline = &timeline;
    c.row = readRow;
    c.rowCount = rowCount;
    c.counter = counter;
    c.ring = true;
    // The second modulo keeps the distance non-negative across the wrap: readRow 6 and writeRow 1
    // in 8 rows give -5, then 3 rows ahead.
    c.aheadRows = rowCount > 0 ? (((writeRow - readRow) % rowCount) + rowCount) % rowCount : 0;
    return c;
}

float valueAt (const LoudnessTimelineCursor& cursor, int row, int slot, int type, int channel) noexcept
{
    if (cursor.rowCount <= 0 || cursor.timeline == nullptr)
        return -gain_types::inf;

    // Backward offsets can make the row negative: -1 in a ring of 8 becomes 7.
    if (cursor.ring)
        row = ((row % cursor.rowCount) + cursor.rowCount) % cursor.rowCount;

    const auto* m = cursor.timeline->find (row, type, channel);
    return m != nullptr ? m->values[(size_t) (slot & 3)] : -gain_types::inf;
}

float valueAtOffset (const LoudnessTimelineCursor& cursor, int offset, int slot, int type, int channel) noexcept
{
    if (cursor.aheadRows >= 0 && offset > cursor.aheadRows)
        return -gain_types::inf;
    return valueAt (cursor, cursor.row + offset, slot, type, channel);
}

namespace
{
    /** The lowest offset a window of blocks reads: at the start of a stream a backward window
        reaches before the first block, and those rows read the first block instead. */
    int lowestOffset (const LoudnessTimelineCursor& cursor, int blocks) noexcept
    {
        // Widened before negating, so that the lowest int does not overflow.
        const uint64_t back = blocks < 0 ? (uint64_t) -(int64_t) blocks : 0;
        const bool clampStart = blocks < 0 && cursor.counter < back;
        // With counter 2 and blocks -5 this is -2, so offsets -3 to -5 read the first block again.
        // Otherwise the minimum int lets every offset through the callers' jmax.
        return clampStart ? -(int) cursor.counter : std::numeric_limits<int>::min();
    }
} // namespace

int offsetEstimateRow (const LoudnessTimelineCursor& cursor, int blocks) noexcept
{
    const int offset = juce::jmax (blocks, lowestOffset (cursor, blocks));
    if ((cursor.aheadRows >= 0 && offset > cursor.aheadRows) || cursor.rowCount <= 0 || cursor.timeline == nullptr)
        return -1;
    int row = cursor.row + offset;
    if (cursor.ring)
        row = ((row % cursor.rowCount) + cursor.rowCount) % cursor.rowCount;
    return row >= 0 && row < cursor.timeline->getBlockCount() ? row : -1;
}

float percentileBandMean (const float* sorted, int n, float a, float b) noexcept
{
    if (n <= 0)
        return -gain_types::inf;

    a = juce::jlimit (0.0f, 1.0f, a);
    b = juce::jlimit (0.0f, 1.0f, b);
    // Ranks round to the nearest index and both ends count: n = 21 with 0.8 and 0.95 averages
    // indices 16 to 19. As hi is never below lo, the divisor is at least 1.
    const int lo = juce::jlimit (0, n - 1, (int) std::lroundf ((float) (n - 1) * juce::jmin (a, b)));
    const int hi = juce::jlimit (0, n - 1, (int) std::lroundf ((float) (n - 1) * juce::jmax (a, b)));

    double sum = 0.0;
    for (int i = lo; i <= hi; ++i)
        sum += sorted[i];
    return (float) (sum / (hi - lo + 1));
}

int getLookaheadBlockCount (int lookaheadBudget, int attackBudget, int blockSize) noexcept
{
    const int64_t t = (int64_t) juce::jmax (lookaheadBudget, 0) + (int64_t) juce::jmax (attackBudget, 0);
    if (t == 0 || blockSize <= 0)
        return 2;
    // Rounds up to whole blocks: t = 1024 with blockSize 512 gives 6 rows, t = 1025 gives 8.
    return (int) (2 * ((t + blockSize - 1) / blockSize) + 2);
}

int getLookaheadBlocks (int lookahead, int requiredInput, int blockSize) noexcept
{
    if (blockSize <= 0)
        return 0;
    // A negative look-ahead keeps its sign and makes a backward window: -700 with blockSize 512
    // gives -1.
    return (int) ((float) juce::jmin (lookahead, requiredInput) / (float) blockSize);
}

float estimateLookahead (const LoudnessTimelineCursor& cursor, LoudnessLookaheadQuery& q, int mode,
                         int type, int channel, int blocks, bool useProgram)
{
    q.type = type;
    q.channel = channel;
    q.blocks = blocks;
    q.result = q.second = -gain_types::inf;

    const int lowest = lowestOffset (cursor, blocks);
    const int slot = useProgram ? 1 : 0;

    const auto read = [&] (int offset)
    {
        return valueAtOffset (cursor, juce::jmax (offset, lowest), slot, type, channel);
    };

    const auto s = computeLookaheadStatistic (mode, blocks, read, q.samples);
    q.result = s.result;
    q.second = s.second;

    if (mode == lookaheadPeak)
        return juce::jmax (s.result, s.second);
    // The statistic does not skip rows without a value here, so one of them brings the floor to
    // negative infinity.
    if (mode == lookaheadFloor)
        return juce::jmin (s.result, s.second);
    return s.result;
}

} // namespace qel
