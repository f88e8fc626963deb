// bench-meter-signal [SECONDS [RATE]] FILE
// Writes the benchmark's test signal (stereo, 24-bit) as WAV, or as FLAC when FILE ends
// in .flac. Defaults: 600 s at 48000 Hz.

#include "BenchSignal.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 4)
    {
        std::fprintf (stderr, "usage: bench-meter-signal [SECONDS [RATE]] FILE\n");
        return 2;
    }

    const double seconds = argc >= 3 ? std::atof (argv[1]) : 600.0;
    const double rate = argc == 4 ? std::atof (argv[2]) : 48000.0;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[argc - 1])));

    if (! (seconds > 0.0 && rate >= 8000.0 && rate <= 384000.0))
    {
        std::fprintf (stderr, "bench-meter-signal: bad duration or sample rate\n");
        return 2;
    }

    const auto signal = makeBenchSignal (seconds, rate);
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr
        ? format->createWriterFor (stream.get(), rate, (unsigned) signal.getNumChannels(), 24, {}, 0) : nullptr);

    if (writer == nullptr)
    {
        std::fprintf (stderr, "bench-meter-signal: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    stream.release();   // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()) ? 0 : 1;
}
