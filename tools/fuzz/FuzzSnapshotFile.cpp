// Snapshot files as "Import snapshot..." reads them.

#include "FuzzSupport.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();

    // Built on the first input and kept for the whole process, so later inputs are imported over
    // what earlier ones left.
    static auto& snapshots = *[] { auto* s = new LoudnessSnapshots(); s->prepare (2); return s; }();
    static auto& mutex = *new std::mutex();
    static auto& params = *new PluginParams();
    static auto& transfer = *new LoudnessSnapshotTransfer (snapshots, mutex, params);

    const auto file = fuzzsupport::writeScratch ("snapshot.xml", data, size);
    transfer.readSnapshotFile (loudness_memory::Target, file);

    // Taken only after the import has returned: the transfer was given this same mutex, and a
    // std::mutex must not be locked twice by one thread.
    const std::lock_guard lock (mutex);
    juce::ValueTree tree;
    snapshots.toValueTree (tree, snapshots.getPreparedChannelCount(), { loudness_memory::Target, true });
    return 0;
}
