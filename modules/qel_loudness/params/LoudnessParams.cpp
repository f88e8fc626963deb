/*
 * Derives usable numbers from the stored parameters: sample counts, window lengths, tempo, clock
 * readings and type codes. A time getter reads its unit parameter, picks the matching value,
 * converts it to samples and passes it through atLeast(), which rounds up and sets the lower
 * limit. Budgets and history length take their tempo from getAppliedBpm(), attack and release from
 * getBpm(). getLookahead() depends on getLookaheadBudget() for its limit. The static classifiers
 * and migrations work on their arguments alone.
 */
namespace qel
{

namespace
{
    constexpr float noTempoBpm = 128.0f;

    // A tempo that is not a usable beat rate (unknown, infinite, zero or negative) computes as 128.
    float usableTempo (float tempo) noexcept
    {
        return (std::isfinite (tempo) && tempo > 0.0f) ? tempo : noTempoBpm;
    }

    // 5 ms at 48000 Hz is 48 * 5 = 240 samples.
    float millisecondsToSamples (float rate, float ms) noexcept { return (rate / 1000.0f) * ms; }

    float beatsToSamples (float tempo, float numerator, float denominator, float rate) noexcept
    {
        // A beat at 120 bpm lasts 500 ms, so 1/4 of it is 125 ms, or 6000 samples at 48000 Hz. A
        // denominator of 0 gives infinity or not-a-number, which atLeast() turns into its floor.
        return 60000.0f / usableTempo (tempo) / denominator * numerator * (rate / 1000.0f);
    }

    float percentOfLookaheadToSamples (float lookaheadMs, float percent, float rate) noexcept
    {
        // The look-ahead may be negative, but a duration may not, hence the absolute value: 50
        // percent of -20 ms is 10 ms, or 480 samples at 48000 Hz.
        return std::abs (lookaheadMs * (percent * 0.01f)) * (rate / 1000.0f);
    }

    // The failure value of ceilToSamples() is the lowest int, so the maximum replaces it with the
    // floor just as it does a negative time.
    int atLeast (float x, int floor) noexcept { return std::max (LoudnessParams::ceilToSamples (x), floor); }
} // namespace

int LoudnessParams::ceilToSamples (float x) noexcept
{
    // Rounding up keeps a fraction of a sample from being lost: 240.2 becomes 241. The range test
    // below is written as a negation so that not-a-number, which fails both comparisons, takes the
    // early return too.
    const float c = std::ceil (x);
    // The float range [-2^31, 2^31) is exactly what fits a signed 32-bit count; checking before
    // the cast keeps the conversion defined.
    if (! (c >= -2147483648.0f && c < 2147483648.0f))
        return std::numeric_limits<int>::min();
    return (int) c;
}

//==============================================================================
bool LoudnessParams::isPeakType (LoudnessWindowType type) const noexcept
{
    if (type == LOUDNESS_TYPE_CURRENT)
        type = (LoudnessWindowType) getInt (paramIds::ints::loudnessTypeV2);
    return isPeakLoudnessType (type);
}

float LoudnessParams::getWindowDurationMs (LoudnessWindowType type)
{
    if (type == LOUDNESS_TYPE_CURRENT)
        type = (LoudnessWindowType) getInt (paramIds::ints::loudnessTypeV2);

    // Linked and unlinked variants share a window, and the integrated types use the short-term
    // one. The peak types reach the default, where a block of 480 samples at 48000 Hz gives 10 ms.
    switch (type)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_MOMENTARY_LINKED:
            return 400.0f;
        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED:
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED:
            return 3000.0f;
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_RMS_LINKED:
            return 300.0f;
        default:
            return (float) getBlocksize() * 1000.0f / getSampleRate();
    }
}

float LoudnessParams::getClampedTrueGain() const noexcept
{
    const float value = getFloat (paramIds::floats::trueGainV3);
    const float lo = getFloat (paramIds::floats::trueGainMin);
    const float hi = getFloat (paramIds::floats::trueGainMax);
    // The lower limit is tested first, so the result stays defined even if the limits cross, which
    // std::clamp does not allow.
    const float clamped = value < lo ? lo : std::min (hi, value);
    // Snapping comes after limiting, so a limit of 0.005 also comes out as 0.
    return std::abs (clamped) < 0.01f ? 0.0f : clamped;
}

double LoudnessParams::computeEngineTimeMs (bool captureMode, juce::uint64 processedSampleCount, float sampleRate)
{
    // Capture time follows the processed audio, not the wall clock: 96000 samples at 48000 Hz are
    // 2000 ms however long they took.
    if (captureMode)
        return (double) processedSampleCount / (double) sampleRate * 1000.0;

    // One start point serves the whole process. It is set by the first call that gets here, before
    // the second clock reading, so elapsed time cannot be negative.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start);
    return (double) elapsed.count() / 1000000.0;
}

double LoudnessParams::getEngineTimeMs()
{
    // Relaxed order is enough for reading the count itself; it gives no ordering for other data
    // written beside it.
    return computeEngineTimeMs (isCaptureMode(), processedSamples.load (std::memory_order_relaxed), getSampleRate());
}

double LoudnessParams::getEngineTimeSamples()
{
    return getEngineTimeMs() * (double) getSampleRate() / 1000.0;
}

//==============================================================================
int LoudnessParams::getLookaheadBudget()
{
    return getLookaheadBudgetAt (getSampleRate());
}

int LoudnessParams::getLookaheadBudgetAt (float rate)
{
    const float tempo = getAppliedBpm();

    // Unit 1 is milliseconds, 2 is beats, and other values mean the parameter already holds
    // samples, in which case the rate has no effect.
    switch (getInt (paramIds::ints::lookaheadBudgetUnits))
    {
        case 1: return atLeast (millisecondsToSamples (rate, getFloat (paramIds::floats::lookaheadBudgetMs)), 0);
        case 2: return atLeast (beatsToSamples (tempo, getFloat (paramIds::floats::lookaheadBudgetBeatsNum), getFloat (paramIds::floats::lookaheadBudgetBeatsDen), rate), 0);
        default: return atLeast (getFloat (paramIds::floats::lookaheadBudget), 0);
    }
}

int LoudnessParams::getAttackBudget()
{
    return getAttackBudgetAt (getSampleRate());
}

int LoudnessParams::getAttackBudgetAt (float rate)
{
    const float tempo = getAppliedBpm();

    switch (getInt (paramIds::ints::attackBudgetUnits))
    {
        case 1: return atLeast (millisecondsToSamples (rate, getFloat (paramIds::floats::attackBudgetMs)), 0);
        case 2: return atLeast (beatsToSamples (tempo, getFloat (paramIds::floats::attackBudgetBeatsNum), getFloat (paramIds::floats::attackBudgetBeatsDen), rate), 0);
        default: return atLeast (getFloat (paramIds::floats::attackBudget), 0);
    }
}

int LoudnessParams::getHistoryLength()
{
    const float tempo = getAppliedBpm();
    const float rate = getSampleRate();

    // The codes differ from the other unit parameters: 0 is samples, 1 and unknown codes are
    // seconds, 2 minutes, 3 beats. At 48000 Hz, 800 minutes exceed a 32-bit count and give 0.
    switch (getInt (paramIds::ints::historyLengthUnitsV2))
    {
        case 0: return atLeast (getFloat (paramIds::floats::historyLength), 0);
        case 2: return atLeast (getFloat (paramIds::floats::historyLengthMins) * 60.0f * rate, 0);
        case 3: return atLeast (beatsToSamples (tempo, getFloat (paramIds::floats::historyLengthBeatsNum), getFloat (paramIds::floats::historyLengthBeatsDen), rate), 0);
        case 1:
        default: return atLeast (rate * getFloat (paramIds::floats::historyLengthSecs), 0);
    }
}

int LoudnessParams::getAttack()
{
    const float tempo = getBpm();
    const float rate = getSampleRate();

    switch (getInt (paramIds::ints::attackUnits))
    {
        case 1: return atLeast (millisecondsToSamples (rate, getFloat (paramIds::floats::attackMs)), 0);
        case 2: return atLeast (beatsToSamples (tempo, getFloat (paramIds::floats::attackBeatsNum), getFloat (paramIds::floats::attackBeatsDen), rate), 0);
        // The percentage applies to getLookaheadMs(), so the limiting done inside getLookahead()
        // is not part of it.
        case 3: return atLeast (percentOfLookaheadToSamples (getLookaheadMs(), getFloat (paramIds::floats::attackLookaheadPercent), rate), 0);
        default: return atLeast (getFloat (paramIds::floats::attack), 0);
    }
}

int LoudnessParams::getRelease()
{
    const float tempo = getBpm();
    const float rate = getSampleRate();

    switch (getInt (paramIds::ints::releaseUnits))
    {
        case 1: return atLeast (millisecondsToSamples (rate, getFloat (paramIds::floats::releaseMs)), 0);
        case 2: return atLeast (beatsToSamples (tempo, getFloat (paramIds::floats::releaseBeatsNum), getFloat (paramIds::floats::releaseBeatsDen), rate), 0);
        case 3: return atLeast (percentOfLookaheadToSamples (getLookaheadMs(), getFloat (paramIds::floats::releaseLookaheadPercent), rate), 0);
        default: return atLeast (getFloat (paramIds::floats::release), 0);
    }
}

int LoudnessParams::getAttackHold()
{
    const float rate = getSampleRate();

    // The hold has no unit of its own: changing the attack unit also changes which hold parameter
    // is read, and beats have none.
    switch (getInt (paramIds::ints::attackUnits))
    {
        case 1: return atLeast (millisecondsToSamples (rate, getFloat (paramIds::floats::attackHoldMs)), 0);
        case 2: return 0;
        case 3: return atLeast (percentOfLookaheadToSamples (getLookaheadMs(), getFloat (paramIds::floats::attackHoldLookaheadPercent), rate), 0);
        default: return atLeast (getFloat (paramIds::floats::attackHold), 0);
    }
}

int LoudnessParams::getLookahead()
{
    const float x = millisecondsToSamples (getSampleRate(), getFloat (paramIds::floats::lookaheadMsV2));
    if (std::isnan (x))
        return 0;

    // Work in 64 bits so that neither the magnitude of the most negative count nor a value beyond
    // the 32-bit range is ever undefined; such values saturate at the budget with their sign.
    const float c = std::ceil (x);
    // Limiting to 4e12 makes the cast defined, and that is still far above a 32-bit budget, so the
    // result does not change.
    const juce::int64 n = c >= 4.0e12f ? (juce::int64) 4e12 : c <= -4.0e12f ? (juce::int64) -4e12 : (juce::int64) c;
    const juce::int64 budget = getLookaheadBudget();
    // The budget is never negative and fits an int. With a budget of 2400, -100 ms at 48000 Hz is
    // -4800 and becomes -2400.
    const juce::int64 magnitude = std::min (n < 0 ? -n : n, budget);
    return (int) (n < 0 ? -magnitude : magnitude);
}

float LoudnessParams::getTempoForBlock (std::optional<double> hostTempo) const noexcept
{
    if (getBool (paramIds::bools::hostBPM) && hostTempo.has_value() && std::isfinite (*hostTempo) && *hostTempo > 0.0)
        return (float) *hostTempo;
    // The stored value is returned unchecked; usableTempo() guards the beat conversions.
    return getFloat (paramIds::floats::bpm);
}

//==============================================================================
bool LoudnessParams::isPeakLoudnessType (LoudnessWindowType type) noexcept
{
    return type == LOUDNESS_TYPE_TRUE_PEAK || type == LOUDNESS_TYPE_PEAK
        || type == LOUDNESS_TYPE_TRUE_PEAK_LINKED || type == LOUDNESS_TYPE_PEAK_LINKED;
}

bool LoudnessParams::isChannelLinked (LoudnessWindowType type) noexcept
{
    // The linked codes 5 to 9 are contiguous, but the integrated pair sits at 10 and 11 and needs
    // its own test.
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED) || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

LoudnessWindowType LoudnessParams::makeLoudnessType (LoudnessAlgorithmType kind, bool linked) noexcept
{
    // A linked code is its kind plus 5, so RMS 2 becomes 7. Momentary and unknown kinds use the
    // last return.
    if (kind >= 1 && kind <= 4)
        return (LoudnessWindowType) (linked ? kind + 5 : kind);
    if (kind == LOUDNESS_ALGORITHM_INTEGRATED)
        return linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
    return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED : LOUDNESS_TYPE_MOMENTARY;
}

LoudnessAlgorithmType LoudnessParams::getLoudnessTypeKind (LoudnessWindowType type) noexcept
{
    if (type >= 0 && type <= 4)
        return (LoudnessAlgorithmType) type;
    if (type >= 5 && type <= 9)
        return (LoudnessAlgorithmType) (type - 5);
    if (type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED)
        return LOUDNESS_ALGORITHM_INTEGRATED;
    // Codes 12 and 13 end here as momentary. There is no store to look the current type up in, so
    // callers resolve 13 first.
    return LOUDNESS_ALGORITHM_MOMENTARY;
}

bool LoudnessParams::isVisualFloatParam (int id) noexcept
{
    // The ranges are inclusive, so a new float parameter given an id inside them counts as visual
    // without a change here.
    return (id >= 12 && id <= 16) || (id >= 50 && id <= 71) || (id >= 90 && id <= 96);
}

bool LoudnessParams::isDeltaRasterType (int rasterType) noexcept
{
    return rasterType == 2 || rasterType == 4 || rasterType == 6;
}

// Modes 4 to 7 fold onto the same results as 0 to 3, so 6 gives 3. That loses the low-latency
// half, which isLowLatencyTimingModeV1() must read from the old value.
int LoudnessParams::migrateTimingModeV1 (int mode) noexcept
{
    switch (mode)
    {
        case 1: case 5: return 2;
        case 2: case 6: return 3;
        case 3: case 7: return 4;
        default: return 1;
    }
}

bool LoudnessParams::isLowLatencyTimingModeV1 (int mode) noexcept
{
    return mode >= 4 && mode <= 7;
}

// Mode 5 gives 1 here but 2 in the V1 mapping, so the stored format decides which one applies.
int LoudnessParams::migrateTimingModeV2 (int mode) noexcept
{
    switch (mode)
    {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 1;
    }
}

bool LoudnessParams::equal (float a, float b, float tolerance) noexcept
{
    // The direct comparison is needed for equal infinities, whose difference is not-a-number.
    return a == b || std::abs (a - b) < tolerance;
}

bool LoudnessParams::equal (double a, double b) noexcept
{
    return a == b || std::abs (a - b) < (double) LOUDNESS_INC;
}

} // namespace qel
