/*
 * Turns the source loudness of analysed blocks into relative positions, one series per loudness
 * type and channel. rankAll builds the list of pairs and has rank work through them, either in
 * turn or on several threads that share the timeline, the cancel flag and the counters. rank sorts
 * the in-range values of its pair and looks every stored block up among them. writeBack is a
 * separate, later step that carries the results into the engine's timeline and updates the
 * histograms.
 */
namespace qel
{

// analyzeAll wins over currentType. A currentType outside 0 to 11 gives an empty list, for which
// rankAll makes no tasks.
std::vector<int> LoudnessOptimization::rankedTypes (bool analyzeAll, int currentType)
{
    if (analyzeAll)
        return { LoudnessAnalysis::typeOrder.begin(), LoudnessAnalysis::typeOrder.end() };
    if (currentType >= 0 && currentType < 12)
        return { currentType };
    return {};
}

void LoudnessOptimization::rank (LoudnessSeriesTimeline& timeline, int type, int channel, const LoudnessSourceRange& range,
                                 const std::atomic<bool>& cancel, std::atomic<juce::int64>& doneBlocks)
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();
    const bool peak = loudness_memory::isPeakType (type);
    const float lo = peak ? range.minDBFS : range.minLUFS;
    const float hi = peak ? range.maxDBFS : range.maxLUFS;
    // A range that covers at least -70 to 0, as the defaults do, drops its limits: a block at -85
    // or +2 then counts as well.
    const bool everyFinite = lo <= -70.0f && hi >= 0.0f;
    const int blocks = timeline.getBlockCount();

    const auto sourceOf = [&] (int block)
    {
        // A block without an entry reads as minus infinity, which keeps it out of reference as
        // long as lo is finite.
        const auto entry = timeline.find (block, type, channel);
        return entry != nullptr ? (*entry)[Source] : negInf;
    };

    // Not-a-number sorts above every number, so that the order stays strict.
    const auto less = [] (float a, float b) { return std::isnan (b) ? ! std::isnan (a) : a < b; };

    std::vector<float> reference;
    for (int i = 0; i < blocks; ++i)
    {
        const float v = sourceOf (i);
        if (everyFinite ? ! std::isinf (v) : (lo <= v && v <= hi))
            reference.push_back (v);
    }
    std::sort (reference.begin(), reference.end(), less);
    const auto n = (juce::int64) reference.size();

    for (int b = 0; b < blocks; ++b)
    {
        // Blocks ranked before the cancel keep their new values; the later ones stay as they were.
        if (cancel.load (std::memory_order_relaxed))
            return;
        // Skipped blocks are not counted, so doneBlocks can end below the block count.
        if (timeline.find (b, type, channel) == nullptr)
            continue;
        const auto entry = timeline.at (b, type, channel);

        const float v = entry[Source];
        const auto r = (juce::int64) (std::lower_bound (reference.begin(), reference.end(), v, less) - reference.begin());
        // lower_bound counts the values below v, so equal values share a rank. With -40, -30, -30,
        // -20, -10 (n = 5), both -30 blocks get 1 / 4 = 0.25 and -10 gets 4 / 4 = 1. A single
        // value would divide by zero, hence the fixed 0.
        entry[Normal] = std::isinf (v) ? negInf : (n == 1 ? 0.0f : (float) r / (float) (n - 1));
        entry[Output] = negInf;
        doneBlocks.fetch_add (1, std::memory_order_relaxed);
    }
}

LoudnessOptimization::RankResult LoudnessOptimization::rankAll (LoudnessSeriesTimeline& timeline, const std::vector<int>& types,
                                                                const LoudnessSourceRange& range, bool parallel, int maxThreads,
                                                                const Progress& progress, std::atomic<bool>& cancel,
                                                                std::atomic<juce::int64>& doneBlocks,
                                                                std::chrono::nanoseconds pollPeriod)
{
    std::vector<std::pair<int, int>> pairs;
    for (int u : types)
        for (int c = 0; c < timeline.getChannelCount (u); ++c)
            pairs.emplace_back (u, c);

    RankResult result;
    result.tasks = (int) pairs.size();

    // Every rank writes the Normal series: it gets its array before the threads share the timeline.
    if (! pairs.empty())
        timeline.hold (Normal);

    if (! parallel)
    {
        for (auto [u, c] : pairs)
            rank (timeline, u, c, range, cancel, doneBlocks);
        return result;
    }

    // A bounded pool: each thread takes the next pair until none is left.
    const int hardware = juce::jmax (1, (int) std::thread::hardware_concurrency());
    // No more threads than pairs: 8 hardware threads and 6 pairs give 6. Without pairs no thread
    // starts and the polling loop ends at once.
    result.threads = juce::jmin (maxThreads > 0 ? maxThreads : hardware, result.tasks);

    std::atomic<int> next { 0 }, finished { 0 };
    std::vector<std::thread> threads;
    threads.reserve ((size_t) result.threads);
    for (int i = 0; i < result.threads; ++i)
        threads.emplace_back ([&]
        {
            juce::ScopedNoDenormals noDenormals;
            // fetch_add hands out each index once, so no two threads rank the same pair.
            for (int k = next.fetch_add (1); k < (int) pairs.size(); k = next.fetch_add (1))
            {
                rank (timeline, pairs[(size_t) k].first, pairs[(size_t) k].second, range, cancel, doneBlocks);
                // Counted after a cancelled rank too; the polling loop waits for every pair and
                // would otherwise never end.
                finished.fetch_add (1);
            }
        });

    const double all = (double) result.tasks * (double) timeline.getBlockCount();
    while (finished.load() < result.tasks)
    {
        if (progress)
        {
            ++result.progressCalls;
            // 24 pairs of 1000 blocks make 24000; 6000 done reports 0.25.
            const float fraction = all > 0.0 ? (float) ((double) doneBlocks.load() / all) : 0.0f;
            if (! progress (fraction))
                cancel = true;
        }
        std::this_thread::sleep_for (pollPeriod);
    }

    // Must come before the return: the threads hold references to locals, and destroying a
    // joinable std::thread terminates the program.
    for (auto& t : threads)
        t.join();
    return result;
}

void LoudnessOptimization::writeBack (const LoudnessSeriesTimeline& ranked, LoudnessSeriesTimeline& engineTimeline,
                                      LoudnessHistograms& histograms, const std::vector<int>& types)
{
    const int blocks = ranked.getBlockCount();
    for (int u : types)
        for (int c = 0; c < juce::jmin (ranked.getChannelCount (u), engineTimeline.getChannelCount (u)); ++c)
            for (int j = 0; j < blocks; ++j)
                if (const auto entry = ranked.find (j, u, c))
                {
                    const auto row = engineTimeline.at (j, u, c);
                    auto stored = row.get();
                    // Needs the old values still in stored, so it runs before row.set replaces the
                    // engine's entry.
                    LoudnessRangeLearning::updateStatistics (histograms, j, u, c, entry->get().values, stored.values.data());
                    row.set (stored);
                }
}

} // namespace qel
