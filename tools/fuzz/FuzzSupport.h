// Shared pieces of the fuzz drivers: each driver is one LLVMFuzzerTestOneInput over one parser of
// outside input. Built with clang and -DTERVANE_FUZZ=ON the drivers link libFuzzer; otherwise
// they link FuzzReplayMain.cpp, which replays the seeds and a short run of mutations of them.

#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace fuzzsupport
{

/** JUCE's process-wide objects, once per process; kept to the end (JUCE is not shut down at
    exit, so no driver's static object outlives it). */
inline void initialiseJuce()
{
    static const auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
}

/** One scratch file per process (and per name), rewritten with each input. */
inline juce::File scratchFile (const char* name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tervane-fuzz-" + juce::String ((int) getpid()));
    folder.createDirectory();
    return folder.getChildFile (name);
}

inline juce::File writeScratch (const char* name, const uint8_t* data, size_t size)
{
    const auto file = scratchFile (name);
    file.replaceWithData (data, size);
    return file;
}

/** Stops the process the way a sanitizer finding does, so the run reports it. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
