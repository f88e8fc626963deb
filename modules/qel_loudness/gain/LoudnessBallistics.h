#pragma once

namespace qel
{

/** How fast a channel's gain ramp may move: the record handed to the gain ramp every block. */
struct LoudnessBallistics
{
    int32_t ballisticsType = 0;
    int32_t rateMode = 0;
    float attack = 0.0f;        // samples
    float release = 0.0f;       // samples
    int32_t attackHold = 0;     // samples
    int32_t releaseHold = 0;    // samples
    float attackRate = 0.0f;    // dB per second
    float releaseRate = 0.0f;   // dB per second
    float sampleRate = 0.0f;
};

} // namespace qel
