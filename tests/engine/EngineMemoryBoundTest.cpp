// The memory bounds that decide whether a file's engine fits: an engine prepared at default
// settings, and the meters of one analysis worker, never take more than their bounds, and the
// bounds are not so loose that they refuse what would fit.

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace qel;

namespace
{
double heapInUse()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}
} // namespace

TEST (EngineMemoryBound, EnginesAndAnalysisMetersStayWithinTheirBounds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps its own books: mallinfo2 reads nothing";
#endif
    struct Case { double rate; int channels; };
    for (const auto& c : { Case { 44100.0, 2 }, Case { 48000.0, 1 }, Case { 96000.0, 8 }, Case { 192000.0, 4 }, Case { 384000.0, 2 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.rate) + " Hz");

        const double before = heapInUse();
        {
            auto engine = std::make_unique<Loudness>();
            engine->prepare (c.rate, 512, c.channels, c.channels);
            const double used = heapInUse() - before;
            const double bound = Loudness::preparedBytesBound (c.rate, c.channels, c.channels);
            EXPECT_LE (used, bound);
            EXPECT_GE (used, bound * 0.25) << "a bound far above what the engine takes refuses files that fit";
        }

        // A worker's two meters as the analysis prepares them: the one with 400 ms audio rings
        // (momentary items) and the one with 3 s rings (short-term items).
        const double metersBefore = heapInUse();
        {
            std::array<LoudnessMeter, 2> meters;
            meters[0].shortTermStorage = false;
            meters[0].prepare (c.channels, c.rate, 0, 512, true, std::nullopt);
            meters[1].prepare (c.channels, c.rate, 1, 512, true, std::nullopt);
            const double used = heapInUse() - metersBefore;
            const double bound = Loudness::analysisWorkerBytesBound (c.rate, c.channels);
            EXPECT_LE (used, bound);
            EXPECT_GE (used, bound * 0.25);
        }
    }
}
