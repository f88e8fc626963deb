// The audio-file guard and JUCE's reader behind it, for one format: a file that the guard passes
// is read whole, and the file check measures it.

#pragma once

#include "FuzzSupport.h"

namespace fuzzsupport
{

inline int readAudioFile (const uint8_t* data, size_t size, const char* fileName, juce::AudioFormat* format)
{
    initialiseJuce();

    const auto file = writeScratch (fileName, data, size);
    juce::AudioFormatManager formats;
    formats.registerFormat (format, true);

    juce::String error;
    auto reader = qel::PluginAudioFileGuard::createReader (formats, file, error);

    if (reader != nullptr)
    {
        // The guard bounds the length by the file's size: reading it all is cheap.
        const auto frameBytes = juce::jmax ((juce::int64) 1, (juce::int64) reader->numChannels * reader->bitsPerSample / 8);
        if (reader->lengthInSamples * frameBytes > (juce::int64) size)
            fail ("the guard passed a length the file cannot hold");

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, 4096);
        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 4096)
            reader->read (&buffer, 0, (int) std::min<juce::int64> (4096, reader->lengthInSamples - pos), pos, true, true);
    }
    else if (error.isEmpty())
        fail ("a refused file has no error text");

    // The file check on every refused file and on small accepted ones: its meter's memory grows
    // with the channel count (a separate matter), the parsing this driver is about does not.
    // TERVANE_FUZZ_GUARD_ONLY=1 leaves it out, for many more inputs a second.
    static const bool guardOnly = [] { const char* v = std::getenv ("TERVANE_FUZZ_GUARD_ONLY"); return v != nullptr && *v != 0; }();
    if (! guardOnly && file.hasFileExtension ("wav") && (reader == nullptr || reader->numChannels <= 2))
        qel::LoudnessFileCheck::measure (file);

    return 0;
}

} // namespace fuzzsupport
