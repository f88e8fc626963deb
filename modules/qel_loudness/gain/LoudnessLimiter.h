#pragma once

namespace qel
{

/** Sliding-window maximum of the last few pushed values: a monotonic deque in storage reserved
    by prepare(), so pushing never allocates. */
class LoudnessRunningMax
{
public:
    /** Reserves room for windows of up to capacity values. */
    void prepare (int capacity);

    /** Empties the window and sets its length (limited to the prepared capacity, at least 1). */
    void reset (int windowSize) noexcept;

    /** Adds a value; NaN counts as no value. */
    void push (float value) noexcept;

    /** Largest of the last windowSize values; −∞ when empty. */
    float getMax() const noexcept { return count > 0 ? items[(size_t) head].value : -gain_types::inf; }

    int getWindowSize() const noexcept { return window; }
    int getCapacity() const noexcept { return (int) items.size(); }

private:
    struct Item
    {
        int64_t index;
        float value;
    };

    std::vector<Item> items = std::vector<Item> (4, Item { 0, -gain_types::inf });
    int head = 0, count = 0, window = 1;
    int64_t pushed = 0;
};

/** Settings of the look-ahead limiter. */
struct LoudnessLimiterSettings
{
    enum Mode { disabled = 0, truePeak = 1, peak = 2 };   // "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak"

    int limiterMode = disabled;
    float threshold = -0.3f;     // limiterThreshold, dBFS
    float ceiling = -0.3f;       // limiterCeiling, dBFS
    float lookaheadMs = 3.0f;    // limiterLookaheadMs
    bool sidechain = false;
};

/** The limiter of one stream: keeps the peaks of the coming blocks, raised by the channel's gain,
    below the ceiling through an immediate reduction and a slope limit on the gain ramp. */
struct LoudnessLimiterState
{
    /** dB above the largest finite double: no finite sample's peak lies higher. */
    static constexpr float maximumPeakDb = 6200.0f;

    float threshold = 0.0f;
    float ceiling = 0.0f;
    LoudnessRunningMax window;
    float currentGain = 0.0f;
    float immediateReduction = 0.0f;                  // ≤ 0, applied to the current gain before the ramp
    float slopeLimit = gain_types::inf;               // dB per sample; +∞ when nothing limits

    /** Reserves the window for the ring's row count. */
    void prepare (int lookaheadBlockCount) { window.prepare (lookaheadBlockCount + 2); }

    /** Scans count blocks ahead of the current one. read (offset) gives the peak of the block at
        that row offset. Raises *target by ceiling − threshold. True when it found a negative slope
        or demanded an immediate reduction. */
    template <typename Reader>
    bool scan (float* target, int blockSize, int count, int preCount, bool isPeak, Reader&& read) noexcept
    {
        *target = *target + ceiling - threshold;
        const float c = ceiling - 0.01f;

        window.reset (preCount + 1);
        for (int i = 0; i < preCount; ++i)
            window.push (read (i));

        bool result = false;
        int sum = 0;
        for (int i = 0; i < count; ++i)
        {
            window.push (read (preCount + i));
            // A reading that overflowed (+∞) limits as the largest peak a finite sample can have.
            const float m = juce::jmin (window.getMax(), maximumPeakDb);
            const float g = c - (m + currentGain);

            int n;
            if (isPeak && i == 0)
            {
                if (g < -0.01f)
                {
                    immediateReduction = juce::jmin (immediateReduction, g);
                    slopeLimit = juce::jmin (slopeLimit, 0.0f);
                    return true;
                }
                n = blockSize;
            }
            else
                n = juce::jmax (sum, blockSize);

            const float slope = g / (float) n;
            if (slope < slopeLimit)
            {
                slopeLimit = slope;
                if (slope < 0.0f)
                    result = true;
            }
            sum += blockSize;
        }
        return result;
    }
};

/** The limiter's own true peaks of the blocks ahead, beside the look-ahead ring and with the same
    rows: per row and input channel the peak (dBFS) that the limiter's detector found in the
    detector signal (slot 0) and, with a sidechain, in the main input (slot 1). The meters' true
    peaks stay what they are; only the limiter reads these. */
class LoudnessLimiterPeakRing
{
public:
    /** Margin, in samples, that a block's window covers before and after the block: the
        reconstruction around a block boundary depends on the gains on both sides of it. */
    static constexpr int margin = 8;

    /** Sizes the rows and the detectors' histories; every row reads as unknown until measured. */
    void prepare (int channelCount, int rowCount);

    /** Runs the detectors while the limiter limits true peaks. Starting again begins from silent
        histories and forgets every row measured before. */
    void setActive (bool shouldBeActive) noexcept;
    bool isActive() const noexcept { return active; }

    /** Measures one engine block of one channel into a row (null samples: silence). */
    template <typename T>
    void measure (int row, int channel, int slot, const T* samples, int count) noexcept;

    /** A row's peak of a channel, or of all channels for a linked type; −∞ when unknown. */
    float read (int row, int channel, int slot, bool linked) const noexcept;

    /** The detector reports a block's peaks with a delay: the window of rows that covers the
        audio of one block starts rowShift rows after the block's own row and is windowRows long. */
    static int rowShift (int blockSize) noexcept;
    static int windowRows (int blockSize) noexcept;

private:
    LoudnessTruePeakDetector detectors[2];
    std::vector<float> peaks;   // row-major: row, channel, slot
    int channels = 0, rows = 0;
    bool active = false;
};

/** Runs the scan for one channel: count blocks of the look-ahead and a pre-window (both in
    samples) from the cursor's row. A linked limiter type reads channel 0. The scan never reaches
    past the rows the cursor reports as written in this pass. A true-peak limiter type also reads
    the limiter's own peaks when they are given and active, over the window of rows that covers
    each block's audio. */
void limitGain (LoudnessLimiterState& state, const LoudnessTimelineCursor& cursor, int limiterType, int channel,
                float lookaheadSamples, float preWindowSamples, float* target, bool sidechain, int blockSize,
                const LoudnessLimiterPeakRing* truePeaks = nullptr) noexcept;

/** Context of one channel's limiter step. */
struct LoudnessLimiterContext
{
    int loudnessType = 0;         // loudnessTypeV2
    int channel = 0;
    float channelGain = 0.0f;     // the channel's current gain, dB
    float sampleRate = 48000.0f;
    int blockSize = 64;
    int budgetSamples = 0;        // samples the pipeline holds ahead of the audio (look-ahead plus attack budget)
    bool bypass = false;          // the block bypasses the dynamics
    float* publishedCeiling = nullptr;   // written when publishing
    const LoudnessLimiterPeakRing* truePeaks = nullptr;   // the limiter's own true peaks, when measured
};

/** The limiter step of one channel and block. Leaves the immediate reduction and the slope limit
    in the state and may raise target; returns true when the limiter is active. The limiter's
    look-ahead is limited to the budget: only then are the peaks ahead known. */
bool limitChannel (LoudnessLimiterState& state, const LoudnessLimiterSettings& settings,
                   const LoudnessTimelineCursor& cursor, const LoudnessLimiterContext& context, float& target) noexcept;

/** How a gain ramp of n samples honours the limiter's slope limit (dB per sample): the target
    never lies above where the limit wants the gain at the end of the block; a rise never exceeds
    a positive limit on its way there, and a negative limit is the slowest fall allowed. A ramp
    that would otherwise stop short of a required reduction (a jump or a fast attack towards a
    target only a little lower, or a slow attack) reaches it in time. */
inline void applySlopeLimit (float current, float& target, float& slope, int n, float slopeLimit) noexcept
{
    const float limitEnd = current + (float) n * slopeLimit;
    if (target > limitEnd)
    {
        target = limitEnd;
        if (slope > slopeLimit)
            slope = slopeLimit;
    }
    else if (slopeLimit < 0.0f && slope > slopeLimit)
    {
        slope = slopeLimit;
    }
}

/** The limiter's gain-reduction record for the display. */
class LoudnessLimiterMeterFeature
{
public:
    /** Reserves the per-channel array. */
    void prepare (int channelCount) { reduction.reserve ((size_t) juce::jmax (channelCount, 0)); }

    /** The reduction of a channel, in dB ≥ 0, from the target and current gain after the ramp. */
    float updateReduction (int channel, float target, float current, const LoudnessLimiterState& state);

    std::vector<float> reduction;
    int channel = 0;
    float preTarget = 0.0f;       // the target gain before the limiter
    bool active = false;
    float blockMax = 0.0f;
    float published = 0.0f;
};

} // namespace qel
