// tervane-make-signal: writes a test signal for benchmarks of tervane-process: a 32-bit float WAV
// file of pink-ish noise with a slow level modulation.
//   tervane-make-signal OUT [SECONDS=600] [RATE=48000] [CHANNELS=2]

#include <JuceHeader.h>

#include <iostream>
#include <random>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: tervane-make-signal OUT [SECONDS] [RATE] [CHANNELS]" << std::endl;
        return 1;
    }
    const double seconds = argc > 2 ? std::atof (argv[2]) : 600.0;
    const double rate = argc > 3 ? std::atof (argv[3]) : 48000.0;
    const int channels = argc > 4 ? std::atoi (argv[4]) : 2;
    // The negated comparisons also turn away NaN, and atof gives 0 for text that is no number, so
    // a mistyped length or rate ends here.
    if (! (seconds > 0.0) || ! (rate >= 8000.0) || channels < 1 || channels > 64)
    {
        std::cerr << "tervane-make-signal: bad arguments" << std::endl;
        return 1;
    }

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // JUCE opens an existing file for appending, so an old one must go first.
    out.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. For WAV, JUCE writes 32 bits as float.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.createOutputStream().release(), rate, (unsigned) channels, 32, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "tervane-make-signal: cannot write " << argv[1] << std::endl;
        return 1;
    }

    const juce::int64 total = (juce::int64) (seconds * rate);
    const int chunk = 65536;
    juce::AudioBuffer<float> buffer (channels, chunk);
    std::mt19937 rng (1);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> state ((size_t) channels, 0.0f);

    for (juce::int64 pos = 0; pos < total; pos += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, total - pos);
        for (int i = 0; i < n; ++i)
        {
            // Time counts from the file's start, not the chunk's, so the modulation runs on
            // smoothly across chunks.
            const double t = (double) (pos + i) / rate;
            // Swings between 0.05 and 0.30 once in 7 seconds.
            const float level = 0.05f + 0.25f * (float) (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 7.0));
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& s = state[(size_t) ch];
                // One-pole low-pass whose state outlives the chunk, or each chunk would start with
                // a jump. Channels draw in turn from one generator, so changing their number
                // changes the noise in all of them.
                s = 0.97f * s + 0.03f * noise (rng) * 4.0f;
                buffer.setSample (ch, i, level * s);
            }
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }
    return 0;
}
