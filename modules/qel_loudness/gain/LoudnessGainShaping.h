#pragma once

namespace qel
{

/** "ballisticsType" choices. */
enum LoudnessBallisticsType
{
    ballisticsNaturalDithered = 0,   // "Natural: dithered"
    ballisticsNaturalDirect,         // "Natural: direct"
    ballisticsInertialDithered,      // "Inertial: dithered"
    ballisticsInertialDirect         // "Inertial: direct"
};

/** "gateAttackMode" / "gateReleaseMode" choices. */
enum LoudnessGateMode
{
    gateModeSync = 0,   // "sync"
    gateModeMs,         // "ms"
    gateModeMsSoft      // "ms-soft"
};

/** A time in samples as the time conversions produce it: the ceiling as a signed 32-bit integer
    (NaN or out of range counting as the most negative integer), never below 0. */
int timeToSamples (float samples) noexcept;

/** Release hold in samples by "releaseUnits": 0 samples, 1 milliseconds, 2 beats (no hold),
    3 percent of the look-ahead; other codes as samples. */
int getReleaseHoldSamples (int releaseUnits, float releaseHold, float releaseHoldMs, float releaseHoldLookaheadPercent,
                           float lookaheadMs, float sampleRate) noexcept;

//==============================================================================
/** The gain quantiser: moves the target in whole steps of a quarter of "ditherStrength" dB from
    the current gain, with a small triangular dither drawn once per engine block. */
struct LoudnessGainQuantiser
{
    int ballisticsType = ballisticsNaturalDithered;
    float ditherStrength = 0.04f;

    /** First state of a channel's dither generator. */
    static uint32_t seedFor (int channel) noexcept;

    /** One step of the 32-bit xorshift generator. */
    static uint32_t next (uint32_t x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    /** Quantises target relative to current with the dither of record (channel recordChannel,
        advanced once per blockCounter). Does nothing for the direct types, a bypassed block,
        infinite gains or a zero step. */
    void quantise (LoudnessChannelGainState& record, int recordChannel, float& target, float current,
                   uint64_t blockCounter, bool bypass) const noexcept;
};

//==============================================================================
/** Settings of the low-level gate. */
struct LoudnessGateSettings
{
    int attackMode = gateModeSync;
    int releaseMode = gateModeSync;
    float attackMs = 0.0f, releaseMs = 0.0f;
    float attackHoldMs = 0.0f, releaseHoldMs = 0.0f;
};

/** Reshapes one time of the ballistics for the low-level gate. The gate's release settings shape
    the dynamics attack (isReleaseCall false), its attack settings the dynamics release. */
void computeGateGain (LoudnessChannelGainState& gate, const LoudnessGateSettings& settings, float sampleRate, int blockSize,
                      float level, float threshold, float* time, bool isReleaseCall, bool advance) noexcept;

//==============================================================================
/** What the ballistics of one channel and block are assembled from. */
struct LoudnessBallisticsSettings
{
    int ballisticsType = ballisticsNaturalDithered;
    int rateMode = 0;
    int attack = 0, release = 0;             // getAttack, getRelease (samples)
    int attackHold = 0, releaseHold = 0;     // getAttackHold, getReleaseHoldSamples (samples)
    float attackRate = 20.0f, releaseRate = 20.0f;
    float sampleRate = 48000.0f;
    int blockSize = 64;
    int lowLevelType = 0;                    // lowLevelTypeV3
    LoudnessGateSettings gate;
    bool vibeActive = false;
};

/** The ballistics of one channel: attack and release reshaped by the low-level handling for a
    level (the channel's estimate of the driving type) against the source minimum. gate is the
    gate state of the channel itself. */
LoudnessBallistics assembleBallistics (const LoudnessBallisticsSettings& settings, LoudnessChannelGainState& gate,
                                       float level, float threshold) noexcept;

/** Turns the vibe check around once the gain has arrived within 0.01 dB of −6 or +6 dB. */
void updateVibeDirection (LoudnessChannelGainState& record, float current, float target) noexcept;

} // namespace qel
