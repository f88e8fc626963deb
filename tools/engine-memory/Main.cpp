// Prints the heap memory one engine holds once prepared at default parameters, as JSON:
// the total (from the C library's allocator statistics) and the largest parts.

#include <JuceHeader.h>
#include <malloc.h>

#include <iostream>

using namespace qel;

namespace
{
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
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

    size_t meterBytes = 0;
    {
        const size_t m0 = heapInUse();
        LoudnessMeter meter;
        meter.prepare (in, rate, 5, 48, false, std::nullopt);
        meterBytes = heapInUse() - m0;
    }

    const size_t before = heapInUse();
    auto engine = std::make_unique<Loudness>();
    const size_t constructed = heapInUse();
    engine->prepare (rate, 1024, in, out);
    const size_t prepared = heapInUse();

    size_t historyBytes = 0;
    {
        std::lock_guard l (engine->getHistoryMutex());
        historyBytes = engine->getHistory().getStorageBytes();
    }
    const size_t timelineBytes = engine->getEngineTimeline().getCapacity() * sizeof (LoudnessTimeline::Measurement);

    std::cout << "{\"sampleRate\": " << rate << ", \"inputChannels\": " << in << ", \"outputChannels\": " << out
              << ", \"constructedBytes\": " << (constructed - before)
              << ", \"preparedBytes\": " << (prepared - before)
              << ", \"historyBytes\": " << historyBytes
              << ", \"engineTimelineBytes\": " << timelineBytes
              << ", \"oneMeterBytes\": " << meterBytes << "}" << std::endl;
    return 0;
}
