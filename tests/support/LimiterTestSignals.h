#pragma once

// Hard cases for a true-peak limiter, each a few seconds of stereo audio whose true peaks lie
// well above a -1 dBTP ceiling: broadband noise bursts, clicks, naive square waves, full-scale
// noise bursts and tones at a quarter and a third of the sample rate (inter-sample peaks 3 and
// 1.25 dB above the samples). Deterministic for a given rate.

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace testsupport
{

struct LimiterTestSignal
{
    std::string name;
    std::vector<std::vector<float>> channels;   // two channels
};

inline std::vector<LimiterTestSignal> makeLimiterTestSignals (double rate, double seconds = 3.0)
{
    const double pi = 3.14159265358979323846;
    const int n = (int) (seconds * rate);
    std::vector<LimiterTestSignal> signals;

    auto add = [&] (const char* name, auto&& sample)
    {
        LimiterTestSignal s;
        s.name = name;
        s.channels.assign (2, std::vector<float> ((size_t) n, 0.0f));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                s.channels[(size_t) ch][(size_t) i] = (float) sample (ch, i);
        signals.push_back (std::move (s));
    };

    // Quiet noise with loud broadband bursts (Gaussian, -6 dBFS RMS, 30 ms every 400 ms).
    {
        std::mt19937 rng (7);
        std::normal_distribution<double> g (0.0, 1.0);
        std::vector<double> noise ((size_t) (2 * n));
        for (auto& v : noise)
            v = g (rng);
        const int period = (int) (0.4 * rate), burst = (int) (0.03 * rate);
        add ("broadband bursts", [&] (int ch, int i)
        {
            const int k = (i + ch * 113) % period;
            const double level = k >= period / 2 && k < period / 2 + burst ? 0.5 : 0.03;
            return level * noise[(size_t) (2 * i + ch)];
        });
    }

    // Clicks over a quiet tone: single full-scale samples, pairs and triples of equal sign
    // (pairs reconstruct 2.1 dB above their samples), every 50 ms.
    {
        const int period = (int) (0.05 * rate);
        add ("clicks", [&] (int ch, int i)
        {
            const int k = i % period, which = (i / period + ch) % 4;
            const double sign = (i / period) % 2 == 0 ? 1.0 : -1.0;
            const int length = which == 0 ? 1 : which == 1 ? 2 : which == 2 ? 3 : 1;
            if (k >= period / 2 && k < period / 2 + length)
                return which == 3 && k == period / 2 ? -sign : sign;
            return 0.01 * std::sin (2.0 * pi * 440.0 * i / rate);
        });
    }

    // Naive (not band-limited) full-scale square waves at 997 Hz, 4.1 kHz and 11 kHz,
    // 200 ms each, with 100 ms of silence between them.
    {
        const double freqs[] { 997.0, 4100.0, 11000.0 };
        const int segment = (int) (0.3 * rate), on = (int) (0.2 * rate);
        add ("square waves", [&] (int ch, int i)
        {
            const int k = i % segment;
            if (k >= on)
                return 0.0;
            const double f = freqs[(i / segment + ch) % 3];
            return std::fmod (f * i / rate, 1.0) < 0.5 ? 1.0 : -1.0;
        });
    }

    // Full-scale uniform white noise, 50 ms every 250 ms, silence between.
    {
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        std::vector<double> noise ((size_t) (2 * n));
        for (auto& v : noise)
            v = u (rng);
        const int period = (int) (0.25 * rate), burst = (int) (0.05 * rate);
        add ("full-scale noise bursts", [&] (int ch, int i)
        {
            return (i + ch * 71) % period < burst ? noise[(size_t) (2 * i + ch)] : 0.0;
        });
    }

    // Tones at fs/4 with their samples at ±45°: 100 ms bursts whose samples reach 0.707 and
    // 1.0, inter-sample peaks 1.0 and 1.414 (0 and +3 dBTP).
    {
        const int segment = (int) (0.2 * rate), on = (int) (0.1 * rate);
        add ("fs/4 tones", [&] (int ch, int i)
        {
            const int k = i % segment;
            if (k >= on)
                return 0.0;
            const double amplitude = (i / segment + ch) % 2 == 0 ? 1.0 : std::sqrt (2.0);
            return amplitude * std::sin (pi * 0.5 * i + pi * 0.25);
        });
    }

    // Tones at fs/3 with a sample at every zero crossing: 100 ms bursts whose samples reach
    // 0.866 and 1.22, inter-sample peaks 1.0 and 1.414 (0 and +3 dBTP, 1.25 dB above the samples).
    {
        const int segment = (int) (0.2 * rate), on = (int) (0.1 * rate);
        add ("fs/3 tones", [&] (int ch, int i)
        {
            const int k = i % segment;
            if (k >= on)
                return 0.0;
            const double amplitude = (i / segment + ch) % 2 == 0 ? 1.0 : std::sqrt (2.0);
            return amplitude * std::sin (2.0 * pi * (i % 3) / 3.0);
        });
    }

    return signals;
}

} // namespace testsupport
