// Generated test signals: sine segments at given levels (the EBU Tech 3341 / 3342
// material), interleaved 32-bit floats.

#pragma once

#include <cmath>
#include <vector>

namespace testsignals
{
constexpr double pi = 3.14159265358979323846;
constexpr double minusInf = -std::numeric_limits<double>::infinity();

/** One segment: a level in dBFS per channel (sine peak; minus infinity for silence)
    and a duration in seconds. */
struct Segment
{
    std::vector<double> levels;
    double seconds;
};

/** Interleaved sine segments; the phase runs on across segments. */
inline std::vector<float> sineSegments (int channels, double sampleRate, double frequency,
                                        const std::vector<Segment>& segments, double phaseDegrees = 0.0)
{
    std::vector<float> out;
    size_t n = 0;

    for (const auto& seg : segments)
    {
        const auto frames = (size_t) std::llround (seg.seconds * sampleRate);

        for (size_t i = 0; i < frames; ++i, ++n)
        {
            const double s = std::sin (2.0 * pi * frequency * (double) n / sampleRate + phaseDegrees * pi / 180.0);

            for (int c = 0; c < channels; ++c)
            {
                const double level = seg.levels[(size_t) c % seg.levels.size()];
                out.push_back (std::isinf (level) ? 0.0f : (float) (s * std::pow (10.0, level / 20.0)));
            }
        }
    }

    return out;
}

/** A stereo (or n-channel) sine with every channel at the same level per segment. */
inline std::vector<float> equalLevels (int channels, double sampleRate, const std::vector<std::pair<double, double>>& levelAndSeconds,
                                       double frequency = 1000.0)
{
    std::vector<Segment> segs;
    for (auto [level, seconds] : levelAndSeconds)
        segs.push_back ({ { level }, seconds });
    return sineSegments (channels, sampleRate, frequency, segs);
}
} // namespace testsignals
