#pragma once

namespace qel
{

/** Where a reader of the look-ahead ring stands. */
struct LoudnessTimelineCursor
{
    const LoudnessTimeline* timeline = nullptr;
    int row = 0;              // row of the block whose gain is being computed
    int rowCount = 0;         // rows of the ring
    uint64_t counter = 0;     // blocks computed since the FIFOs were prepared
    bool ring = true;         // rows wrap modulo rowCount

    /** Rows after `row` that hold measurements of the current pass; rows further ahead are stale
        (from an earlier cycle of the ring) or were never written, and read as no value.
        Negative: every row of the ring is current. */
    int aheadRows = -1;

    /** A cursor over the ring between the row being read and the newest row written. */
    static LoudnessTimelineCursor forRing (const LoudnessTimeline& timeline, int readRow, int writeRow,
                                           int rowCount, uint64_t counter) noexcept;
};

/** One value of the timeline at an absolute row: −∞ where there is none. */
float valueAt (const LoudnessTimelineCursor& cursor, int row, int slot, int type, int channel) noexcept;

/** One value at a signed distance from the cursor's row; −∞ for rows ahead that were not written
    in this pass. */
float valueAtOffset (const LoudnessTimelineCursor& cursor, int offset, int slot, int type, int channel) noexcept;

/** The row of the ring that an estimate of one value at a signed distance of blocks (the
    "Offset" mode) reads, the same for every type and channel: −1 where it reads no value. At
    the start of a stream a backward distance that reaches before the first block reads the
    first block. */
int offsetEstimateRow (const LoudnessTimelineCursor& cursor, int blocks) noexcept;

/** Modes of the look-ahead estimate ("lookaheadModeV2"). */
enum LoudnessLookaheadMode
{
    lookaheadOff = 0,   // "Look-ahead: OFF"
    lookaheadOffset,    // "Look-ahead: Offset"
    lookaheadAvg,       // "Look-ahead: Avg"
    lookaheadPeak,      // "Look-ahead: Peak"
    lookaheadFloor,     // "Look-ahead: Floor"
    lookaheadPctile,    // "Look-ahead: Pctile"
    lookaheadTrMean,    // "Look-ahead: TrMean"
    lookaheadWtdAvg,    // "Look-ahead: WtdAvg"
    lookaheadTrend      // "Look-ahead: Trend"
};

/** Scratch record of the estimate; its sample buffer is reserved once so that the sorting modes
    do not allocate while the window fits. */
struct LoudnessLookaheadQuery
{
    int type = 0;
    int channel = 0;
    int blocks = 0;
    float result = -gain_types::inf;
    float second = -gain_types::inf;
    std::vector<float> samples;

    void prepare (int rowCount) { samples.reserve ((size_t) juce::jmax (rowCount, 1) + 1); }
};

struct LoudnessLookaheadStatistic
{
    float result = -gain_types::inf;
    float second = -gain_types::inf;
};

/** Mean of the sorted values between the fractions a and b of their ranks; −∞ for none. */
float percentileBandMean (const float* sorted, int n, float a, float b) noexcept;

/** Rows of the look-ahead ring: 2 × ⌈t / blockSize⌉ + 2 with t the look-ahead plus attack budget in samples. */
int getLookaheadBlockCount (int lookaheadBudget, int attackBudget, int blockSize) noexcept;

/** Signed window length in blocks: min (look-ahead, requiredInput) / blockSize, truncated. */
int getLookaheadBlocks (int lookahead, int requiredInput, int blockSize) noexcept;

/** The statistic of one window. read (offset) returns the value at a signed row offset from the
    current row; blocks gives the window's length and direction. */
template <typename Reader>
LoudnessLookaheadStatistic computeLookaheadStatistic (int mode, int blocks, Reader&& read, std::vector<float>& buffer)
{
    constexpr float negInf = -gain_types::inf;
    const int L = blocks < 0 ? -blocks : blocks;
    const int d = blocks < 0 ? -1 : 1;
    const auto isFinite = [] (float v) { return ! std::isinf (v); };
    LoudnessLookaheadStatistic s;

    const auto collectSorted = [&]
    {
        buffer.clear();
        for (int i = 0; i <= L; ++i)
        {
            const float v = read (d * i);
            if (isFinite (v))
                buffer.push_back (v);
        }
        // NaN sorts last, which keeps the ordering strict.
        std::sort (buffer.begin(), buffer.end(), [] (float a, float b) { return a < b || (b != b && a == a); });
        return (int) buffer.size();
    };

    switch (mode)
    {
        case lookaheadOffset:
            s.result = s.second = read (blocks);
            break;

        case lookaheadAvg:
        {
            double sum = 0.0;
            int n = 0;
            for (int i = 0; i <= L; ++i)
            {
                const float v = read (d * i);
                if (isFinite (v)) { sum += v; ++n; }
            }
            s.result = s.second = n > 0 ? (float) (sum / n) : negInf;
            break;
        }

        case lookaheadPeak:
        {
            float best = negInf;
            for (int i = 0; i <= L; ++i)
            {
                const float v = read (d * i);
                if (v > best) best = v;
            }
            s.result = best;
            s.second = read (0);
            break;
        }

        case lookaheadFloor:
        {
            float least = gain_types::inf;
            for (int i = 0; i <= L; ++i)
            {
                const float v = read (d * i);
                if (v < least) least = v;
            }
            s.result = read (0);
            s.second = least;
            break;
        }

        case lookaheadPctile:
        {
            const int n = collectSorted();
            s.result = s.second = percentileBandMean (buffer.data(), n, 0.8f, 0.95f);
            break;
        }

        case lookaheadTrMean:
        {
            const int n = collectSorted();
            if (n == 0)
            {
                s.result = s.second = negInf;
                break;
            }
            const int k = juce::jmin ((n - 1) / 2, (int) std::floor ((float) n * 0.1f));
            double sum = 0.0;
            for (int i = k; i <= n - 1 - k; ++i)
                sum += buffer[(size_t) i];
            s.result = s.second = (float) (sum / (n - 2 * k));
            break;
        }

        case lookaheadWtdAvg:
        {
            double sum = 0.0, weights = 0.0;
            for (int i = 0; i <= L; ++i)
            {
                const float v = read (d * i);
                if (! isFinite (v))
                    continue;
                const double w = d > 0 ? i + 1 : L + 1 - i;
                sum += w * v;
                weights += w;
            }
            s.result = s.second = weights > 0.0 ? (float) (sum / weights) : negInf;
            break;
        }

        case lookaheadTrend:
        {
            double n = 0, sy = 0, sx = 0, sxx = 0, sxy = 0;
            double lo = std::numeric_limits<double>::infinity(), hi = -lo, single = 0;
            for (int j = 0; j <= L; ++j)
            {
                const float v = read (d * j);
                if (! isFinite (v))
                    continue;
                const double x = (double) (d * j), y = v;
                n += 1; sy += y; sx += x; sxx += x * x; sxy += x * y;
                lo = juce::jmin (lo, y);
                hi = juce::jmax (hi, y);
                single = y;
            }

            double r;
            if (n == 0)
                r = -std::numeric_limits<double>::infinity();
            else if (n == 1)
                r = single;
            else
            {
                const double D = n * sxx - sx * sx;
                if (std::abs (D) < 1e-12)
                    r = sy / n;
                else
                {
                    const double slope = (n * sxy - sy * sx) / D;
                    const double intercept = (sy - slope * sx) / n;
                    r = intercept + slope * blocks;
                    if (std::isfinite (lo) && std::isfinite (hi))
                        r = juce::jlimit (lo, hi, r);
                }
            }
            s.result = s.second = (float) r;
            break;
        }

        case lookaheadOff:
        default:
            s.result = s.second = read (0);
            break;
    }

    return s;
}

/** The look-ahead estimate of one loudness type and channel: the statistic of the window of rows
    that starts at the cursor's row. useProgram reads value 1 (program meter) instead of value 0. */
float estimateLookahead (const LoudnessTimelineCursor& cursor, LoudnessLookaheadQuery& query, int mode,
                         int type, int channel, int blocks, bool useProgram);

} // namespace qel
