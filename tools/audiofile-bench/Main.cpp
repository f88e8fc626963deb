// tervane-audiofile-bench IN OUT [--optimize]
//
// Loads and analyses an audio file as the standalone does (LoudnessAudioFile::loadFiles on a
// processor, statuses to the console instead of a window), with --optimize optimises it, then
// exports it as a 32-bit float WAV file, and prints the time of each step. Run it under /usr/bin/time -v for the memory peak;
// bench.sh makes a 60-minute stereo 48 kHz FLAC file and does that.

#include <JuceHeader.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace
{
// The process's resident and peak resident memory in MiB, from /proc/self/status, and the heap
// in use by the C library's allocator statistics.
juce::String memoryNow()
{
    long rss = 0, hwm = 0;
    if (FILE* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof (line), f) != nullptr)
        {
            if (std::strncmp (line, "VmRSS:", 6) == 0) rss = std::atol (line + 6);
            if (std::strncmp (line, "VmHWM:", 6) == 0) hwm = std::atol (line + 6);
        }
        std::fclose (f);
    }
    const auto info = mallinfo2();
    const auto heap = (juce::int64) ((info.uordblks + info.hblkhd) >> 20);
    return "[resident " + juce::String (rss / 1024) + " MiB, peak " + juce::String (hwm / 1024) + " MiB, heap in use "
           + juce::String (heap) + " MiB]";
}
} // namespace

int main (int argc, char** argv)
{
    const bool optimize = argc == 4 && std::strcmp (argv[3], "--optimize") == 0;
    if (argc != 3 && ! optimize)
    {
        std::fprintf (stderr, "usage: tervane-audiofile-bench IN OUT [--optimize]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    const auto output = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[2])));

    auto processor = std::make_unique<qel::LoudnessAudioProcessor> ("QELTervane");
    qel::PluginProgressWindow::StatusSink sink;
    juce::String lastStatus;
    sink.status = [&lastStatus] (const juce::String& s) { lastStatus = s; std::fprintf (stderr, "%s %s\n", s.toRawUTF8(), memoryNow().toRawUTF8()); };
    auto& file = processor->getAudioFile();
    file.statusSink = &sink;

    using Clock = std::chrono::steady_clock;
    auto seconds = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double> (b - a).count(); };

    const auto t0 = Clock::now();
    bool loaded = false;
    {
        const std::lock_guard lock (processor->getAudioFileMutex());
        loaded = file.loadFiles (&processor->getPlaybackState(), { input.getFullPathName() }, true);
    }
    const auto t1 = Clock::now();
    if (! loaded)
    {
        std::fprintf (stderr, "load failed: %s\n", lastStatus.toRawUTF8());
        return 1;
    }

    std::fprintf (stderr, "loaded and analysed in %.2f s %s\n", seconds (t0, t1), memoryNow().toRawUTF8());
    if (optimize)
    {
        const auto o0 = Clock::now();
        if (! file.optimize (&processor->getPlaybackState()))
        {
            std::fprintf (stderr, "optimisation failed: %s\n", lastStatus.toRawUTF8());
            return 1;
        }
        std::fprintf (stderr, "optimised in %.2f s %s\n", seconds (o0, Clock::now()), memoryNow().toRawUTF8());
    }
    const bool exported = file.exportFile (&processor->getPlaybackState(), output.getFullPathName(), false);
    const auto t2 = Clock::now();
    if (! exported)
    {
        std::fprintf (stderr, "export failed: %s\n", lastStatus.toRawUTF8());
        return 1;
    }

    std::fprintf (stderr, "exported %s\n", memoryNow().toRawUTF8());
    const double audioSeconds = (double) file.lengthInSamples / file.sampleRate;
    std::printf ("{\"audioSeconds\": %.1f, \"channels\": %d, \"sampleRate\": %.0f, \"loadAndAnalyzeSeconds\": %.2f, \"exportSeconds\": %.2f}\n",
                 audioSeconds, file.channelCount, file.sampleRate, seconds (t0, t1), seconds (t1, t2));
    return 0;
}
