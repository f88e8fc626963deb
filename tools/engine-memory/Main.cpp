// Prints the heap memory one engine holds once prepared at default parameters, as JSON:
// the total (from the C library's allocator statistics), the largest parts, and how much of it
// is resident (reserved storage that is never written, such as the engine timeline's reserve,
// takes no physical memory, and the total is also given without it).

#include <JuceHeader.h>
#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace qel;

namespace
{
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (size_t) resident * (size_t) sysconf (_SC_PAGESIZE);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double rate = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 48000.0;
    const int in = argc > 2 ? juce::String (argv[2]).getIntValue() : 2;
    const int out = argc > 3 ? juce::String (argv[3]).getIntValue() : in;
    if (! (rate > 0.0) || in < 0 || in > 64 || out < 0 || out > 64)
    {
        std::cerr << "usage: tervane-engine-memory [RATE] [IN] [OUT]" << std::endl;
        return 1;
    }

    const size_t before = heapInUse();
    const size_t residentBefore = residentBytes();
    auto engine = std::make_unique<Loudness>();
    const size_t constructed = heapInUse();
    engine->prepare (rate, 1024, in, out);
    const size_t prepared = heapInUse();
    const size_t residentPrepared = residentBytes();

    size_t historyBytes = 0, histogramBytes = 0, meterBytes = 0;
    {
        std::lock_guard l (engine->getHistoryMutex());
        auto& history = engine->getHistory();
        historyBytes = history.getStorageBytes();
        histogramBytes = history.getStore().loudnessHistograms.getStorageBytes()
                       + history.getStore().deltaHistograms.getStorageBytes();
    }
    {
        auto& state = engine->getOwnContext().state;
        std::lock_guard l (engine->getOwnContext().mutex);
        for (const auto* m : { state.detectorMeter.get(), state.programMeter.get(), state.outputMeter.get(), state.learningMeter.get() })
            if (m != nullptr)
                meterBytes += m->getStorageBytes();
    }
    // The timeline's reserve is address space the audio thread may append blocks into without
    // allocating; its pages take memory only once written.
    const size_t timelineBytes = engine->getEngineTimeline().getAllocatedBytes();

    // One meter of the engine's kind on its own, after the engine (so that the resident figure
    // above is the engine's alone).
    size_t oneMeterBytes = 0;
    {
        const size_t m0 = heapInUse();
        LoudnessMeter meter;
        meter.prepare (in, rate, 5, 48, false, std::nullopt);
        oneMeterBytes = heapInUse() - m0;
    }

    std::cout << "{\"sampleRate\": " << rate << ", \"inputChannels\": " << in << ", \"outputChannels\": " << out
              << ", \"constructedBytes\": " << (constructed - before)
              << ", \"preparedBytes\": " << (prepared - before)
              << ", \"preparedResidentBytes\": " << (residentPrepared > residentBefore ? residentPrepared - residentBefore : 0)
              << ", \"engineMeterBytes\": " << meterBytes
              << ", \"preparedWithoutTimelineReserveBytes\": " << (prepared - before - timelineBytes)
              << ", \"historyBytes\": " << historyBytes
              << ", \"historyHistogramBytes\": " << histogramBytes
              << ", \"engineTimelineBytes\": " << timelineBytes
              << ", \"oneMeterBytes\": " << oneMeterBytes << "}" << std::endl;
    return 0;
}
