/*
 * Shared helpers that make, inspect, write and read audio files, and a processor that can be
 * tested without windows. Signals and stream details come from ffmpeg and ffprobe, run as child
 * processes, so both must be installed. Failures are returned as a code, false or an empty value,
 * and the calling test decides what they mean.
 */
#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "MessageLoop.h"

#include "TestTempFolder.h"

namespace audiofiletest
{

/** Runs a program with an argument vector; its exit code (-1 when it could not start). */
inline int runProgram (const juce::StringArray& args, juce::String* output = nullptr)
{
    // No shell is involved, so paths and the bars in filter expressions need no quoting.
    juce::ChildProcess process;
    if (! process.start (args, output != nullptr ? juce::ChildProcess::wantStdOut : 0))
        return -1;
    // The output is read before the wait: a child that fills its pipe blocks until someone reads
    // it, and would then not finish. The wait itself is limited to 120000 ms, two minutes.
    const auto text = output != nullptr ? process.readAllProcessOutput() : juce::String();
    process.waitForProcessToFinish (120000);
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}

/** A test signal made by ffmpeg: channels of amplitude-modulated tones at the rate, in the codec. */
inline bool makeFixture (const juce::File& file, int channels, int rate, const juce::String& codec, double seconds = 5.0)
{
    // The channels differ in pitch and level, and each peaks at 0.30 or less, so the signal does
    // not clip. In the 5.1 order the fourth tone, 55 Hz, falls on the low-frequency channel.
    static const char* const tones[] { "0.30*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.7*t))",
                                       "0.20*sin(2*PI*660*t)*(0.5+0.5*sin(2*PI*0.3*t))",
                                       "0.15*sin(2*PI*220*t)",
                                       "0.10*sin(2*PI*55*t)",
                                       "0.12*sin(2*PI*1100*t)*(0.7+0.3*sin(2*PI*1.1*t))",
                                       "0.12*sin(2*PI*1300*t)" };
    juce::StringArray exprs;
    for (int c = 0; c < channels; ++c)
        exprs.add (tones[c % 6]);

    juce::String source = "aevalsrc=exprs=" + exprs.joinIntoString ("|") + ":s=" + juce::String (rate) + ":d=" + juce::String (seconds);
    // Six channels alone do not say which layout is meant, so it is named.
    if (channels == 6)
        source << ":c=5.1";

    juce::StringArray args { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-c:a", codec };
    if (codec == "libvorbis")
        args.addArray ({ "-q:a", "8" });
    if (codec == "libmp3lame")
        args.addArray ({ "-b:a", "320k" });
    args.add (file.getFullPathName());
    return runProgram (args) == 0 && file.existsAsFile();
}

/** One value of ffprobe's first audio stream ("codec_name", "sample_rate", "channels",
    "channel_layout", "duration_ts"). */
inline juce::var probeStream (const juce::File& file)
{
    // Returns the whole stream object, from which callers pick a property by name. On failure it
    // is an empty value, so a later comparison fails instead of crashing.
    juce::String out;
    if (runProgram ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_streams", "-of", "json", file.getFullPathName() }, &out) != 0)
        return {};
    const auto json = juce::JSON::parse (out);
    const auto* streams = json["streams"].getArray();
    return streams != nullptr && ! streams->isEmpty() ? streams->getReference (0) : juce::var();
}

/** Writes a float WAV file. */
inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // A JUCE output stream opens an existing file at its end, so an old file has to go first or
    // the new data would be appended.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created. Releasing it earlier would leak it on
    // failure, and not releasing it would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** The whole file as floats (empty buffer when unreadable). */
inline juce::AudioBuffer<float> readWhole (const juce::File& file, double* rate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return b;
}

/** A processor with its audio file reporting to a sink instead of windows. */
struct ProcessorWithFile
{
    // The file keeps the address of the sink, and the callbacks capture this object. Status texts
    // are guarded by the mutex and the progress count is atomic, so reports may come from another
    // thread.
    ProcessorWithFile()
    {
        sink.status = [this] (const juce::String& s) { const std::lock_guard l (mutex); statuses.add (s); };
        sink.progress = [this] (double) { ++progressCalls; };
        file().statusSink = &sink;
    }

    qel::LoudnessAudioFile& file() { return processor->getAudioFile(); }
    qel::LoudnessAudioFilePlaybackState& playback() { return processor->getPlaybackState(); }
    qel::Loudness& engine() { return processor->getLoudness(); }

    bool load (const juce::StringArray& paths)
    {
        // The processor's audio file mutex is held for the whole load.
        const std::lock_guard lock (processor->getAudioFileMutex());
        return file().loadFiles (&playback(), paths, true);
    }

    juce::String lastStatus()
    {
        const std::lock_guard l (mutex);
        return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1];
    }

    std::unique_ptr<qel::LoudnessAudioProcessor> processor = std::make_unique<qel::LoudnessAudioProcessor> ("QELTest");
    qel::PluginProgressWindow::StatusSink sink;
    std::mutex mutex;
    juce::StringArray statuses;
    std::atomic<int> progressCalls { 0 };
};

} // namespace audiofiletest
