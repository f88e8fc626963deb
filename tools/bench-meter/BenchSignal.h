// The benchmark's programme-like test signal: stereo noise, low-passed a little and
// modulated in level (phrases of 0.5 to 4 s between about -40 and -10 dBFS), with short
// pauses of digital silence; deterministic.

#pragma once

#include <JuceHeader.h>

inline juce::AudioBuffer<float> makeBenchSignal (double seconds, double sampleRate, int channels = 2)
{
    const auto frames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::Random random (20261217);

    std::vector<float> state ((size_t) channels, 0.0f);
    int phraseLeft = 0;
    float level = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        if (phraseLeft-- <= 0)
        {
            phraseLeft = (int) ((0.5 + 3.5 * random.nextDouble()) * sampleRate);
            level = random.nextInt (10) == 0 ? 0.0f : std::pow (10.0f, (-40.0f + 30.0f * random.nextFloat()) / 20.0f);
        }

        for (int c = 0; c < channels; ++c)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            state[(size_t) c] = 0.7f * state[(size_t) c] + 0.3f * white;
            buffer.setSample (c, i, level * 2.0f * state[(size_t) c]);
        }
    }

    return buffer;
}
