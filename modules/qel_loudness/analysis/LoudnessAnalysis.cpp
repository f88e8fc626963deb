namespace qel
{

namespace analysis_detail
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();

    inline bool isPerChannel (int type) noexcept { return (type >= 0 && type <= 4) || type == 10; }

    inline int linkedTypeOf (int type) noexcept
    {
        return (int) LoudnessParams::makeLoudnessType (LoudnessParams::getLoudnessTypeKind ((LoudnessWindowType) type), true);
    }

    /** A meter reading that stays inside the meter's channels and never throws. */
    inline float read (const LoudnessMeter& meter, int channel, int type) noexcept
    {
        if (meter.getNumChannels() < 1 || channel < 0 || (isPerChannel (type) && channel >= meter.getNumChannels()))
            return negInf;
        try { return meter.getMeasurement (isPerChannel (type) ? channel : 0, type, false); }
        catch (...) { return negInf; }
    }

    /** Takes the mutexes that exist, in the order given, and releases them in reverse. */
    class Locks
    {
    public:
        Locks (std::initializer_list<std::mutex*> mutexes)
        {
            for (auto* m : mutexes)
                if (m != nullptr)
                    held.emplace_back (*m);
        }
        ~Locks()
        {
            while (! held.empty())
                held.pop_back();
        }

    private:
        std::vector<std::unique_lock<std::mutex>> held;
    };
} // namespace analysis_detail

//==============================================================================
struct LoudnessAnalysis::Run
{
    Run (const juce::AudioBuffer<float>& b, const LoudnessAnalysisSettings& s, LoudnessAnalysisTarget& t)
        : buffer (b), settings (s), target (t) {}

    const juce::AudioBuffer<float>& buffer;
    const LoudnessAnalysisSettings& settings;
    LoudnessAnalysisTarget& target;
    int blockSize = 1;
    juce::int64 preRoll = 0;
    int batchLength = 1;

    // Learning: the items of learnType record the linked loudness of every block they measure.
    int learnType = -1;
    std::vector<float> learning;

    std::deque<LoudnessWorkItem> queue;
    std::mutex queueMutex;
    std::condition_variable wake;
    std::atomic<bool> stop { false }, cancel { false };
    // Counters that the writing threads move, on a cache line of their own: the flags above are
    // read by every worker at every block.
    alignas (64) std::atomic<juce::int64> measuredSamples { 0 };
    std::atomic<juce::int64> queuedSamples { 0 };
    std::atomic<int> finishedItems { 0 };
    int totalItems = 0;

    // The caller waits here between its looks at the workers; the worker that finishes the last
    // item wakes it at once, so that the run's end does not wait for the next look.
    std::mutex doneMutex;
    std::condition_variable doneWake;

    /** Consecutive blocks of one work item: per block its values (channels of them). */
    struct Batch
    {
        juce::int64 firstBlock = 0;
        int blocks = 0, channels = 0;
        std::vector<float> values;
    };

    /** The batches of one loudness type on their way into the engine. `nextBlock` is the first
        block not yet taken for writing, `readyEnd` the end of the unbroken run of pending
        batches from there. */
    struct Lane
    {
        juce::int64 nextBlock = 0, readyEnd = 0;
        std::map<juce::int64, Batch> pending;
    };

    // Workers hand their batches to the lanes and go on measuring; one writer thread takes
    // what continues each lane (once `sessionLimit` blocks are ready, or at the end) and writes
    // it under the engine's locks, at most `sessionLimit` blocks per lane and session, each lane
    // in block order. The lanes of different types are written side by side on helper threads,
    // and when every core measures also on workers between their blocks: history series and
    // histograms of different types never meet, and the timeline, whose rows hold every type,
    // is filled afterwards by the writer alone.
    // Workers wait only while more than `backlogLimit` values (32 MB) are ready, so memory stays
    // bounded when writing is the slower side.
    std::mutex laneMutex;
    std::condition_variable laneWake;
    std::array<Lane, 12> lanes;
    juce::int64 readyBlocks = 0, readyValues = 0, sessionLimit = 1;
    static constexpr juce::int64 backlogLimit = (juce::int64) 1 << 23;
    bool producersDone = false, writerDone = false;

    // Helpers of the writer: each session's lanes are jobs that the writer and the helpers take
    // in turn; the writer ends the session once no job is left and no helper is inside one.
    std::mutex poolMutex;
    std::condition_variable poolWake, poolDone;
    std::array<std::vector<Batch>, 12> jobs;
    std::vector<int> jobTypes;
    std::atomic<size_t> nextJob { 0 };
    int generation = 0, activeHelpers = 0;
    bool sessionOpen = false, poolStop = false;
    std::atomic<bool> jobsWaiting { false };   // a session is open with jobs nobody took yet
    bool workersHelp = false;                  // every core measures: workers write between blocks
    // The writer has fallen behind the workers (more than `lagSessions` sessions of blocks are
    // ready): the workers write between blocks too, as when every core measures, so that the
    // backlog does not become a tail written after the last item.
    std::atomic<bool> writerBehind { false };
    static constexpr juce::int64 lagSessions = 2;

    bool measuring() const
    {
        return ! target.getState || target.getState() == LoudnessOptimizationState::analysing;
    }

    void submit (int type, Batch&& batch);
    void writerLoop();
    void helperLoop();
    void writeSession();
    void runJobs();
    void write (int type, const std::vector<Batch>& batches);
    void writeTimeline();
    void helpWrite();
    void wakeEveryone();
    void itemFinished();

    // The first failure of a run's thread (an allocation the system refused): it cancels the
    // run, and the caller gets it once every thread is joined.
    std::mutex failureMutex;
    std::exception_ptr failure;

    template <typename Body>
    void guarded (Body&& body) noexcept
    {
        try
        {
            body();
        }
        catch (...)
        {
            {
                std::lock_guard l (failureMutex);
                if (! failure)
                    failure = std::current_exception();
            }
            cancel = true;
            {
                std::lock_guard l (queueMutex);
                stop = true;
            }
            wake.notify_all();
            wakeEveryone();
        }
    }
};

void LoudnessAnalysis::Run::submit (int type, Batch&& batch)
{
    if (batch.blocks <= 0 || type < 0 || type >= (int) lanes.size())
        return;

    std::unique_lock l (laneMutex);
    laneWake.wait (l, [this] { return readyValues < backlogLimit || cancel.load() || writerDone; });

    auto& lane = lanes[(size_t) type];
    lane.pending.emplace (batch.firstBlock, std::move (batch));

    const auto before = readyBlocks;
    for (auto it = lane.pending.find (lane.readyEnd); it != lane.pending.end(); it = lane.pending.find (lane.readyEnd))
    {
        lane.readyEnd += it->second.blocks;
        readyBlocks += it->second.blocks;
        readyValues += (juce::int64) it->second.blocks * it->second.channels;
    }

    // The writer waits for a session's worth of blocks: it is woken when that is reached, not
    // for every batch on the way there.
    if (before < sessionLimit && readyBlocks >= sessionLimit)
    {
        l.unlock();
        laneWake.notify_all();
    }
}

void LoudnessAnalysis::Run::writerLoop()
{
    for (;;)
    {
        bool any = false;
        {
            std::unique_lock l (laneMutex);
            // A session is worth its hand-overs once a few batches are ready (or at the end).
            laneWake.wait (l, [this] { return readyBlocks >= sessionLimit || producersDone || cancel.load(); });

            if (cancel.load() || (readyBlocks == 0 && producersDone))
            {
                writerDone = true;
                l.unlock();
                laneWake.notify_all();
                return;
            }

            // At most sessionLimit blocks per lane, so that a session holds the engine's locks
            // only briefly.
            for (size_t t = 0; t < lanes.size(); ++t)
            {
                auto& lane = lanes[t];
                auto& taken = jobs[t];
                taken.clear();
                juce::int64 blocks = 0, values = 0;

                for (auto it = lane.pending.find (lane.nextBlock); it != lane.pending.end() && blocks < sessionLimit;
                     it = lane.pending.find (lane.nextBlock))
                {
                    lane.nextBlock += it->second.blocks;
                    blocks += it->second.blocks;
                    values += (juce::int64) it->second.blocks * it->second.channels;
                    taken.push_back (std::move (it->second));
                    lane.pending.erase (it);
                }

                readyBlocks -= blocks;
                readyValues -= values;
                any = any || blocks > 0;
            }
            writerBehind.store (readyBlocks > lagSessions * sessionLimit * (juce::int64) lanes.size(), std::memory_order_relaxed);
        }
        laneWake.notify_all();

        if (any)
            writeSession();
    }
}

void LoudnessAnalysis::Run::writeSession()
{
    using namespace analysis_detail;

    Locks locks { target.contextMutex, target.timelineMutex, target.historyMutex };

    jobTypes.clear();
    for (int t = 0; t < (int) jobs.size(); ++t)
        if (! jobs[(size_t) t].empty())
            jobTypes.push_back (t);

    // The timeline grows here, before the lanes write side by side, so that writing a cell never
    // resizes it.
    if (auto* timeline = target.timeline)
    {
        const juce::int64 rowLimit = (juce::int64) std::numeric_limits<int>::max() / juce::jmax (1, timeline->getStride()) - 1;
        juce::int64 last = -1;
        int lastType = -1;

        for (int t : jobTypes)
        {
            const auto& batch = jobs[(size_t) t].back();
            const juce::int64 block = juce::jmin (batch.firstBlock + batch.blocks - 1, rowLimit);
            if (block > last && juce::jmin (batch.channels, timeline->getChannelCount (t)) > 0)
            {
                last = block;
                lastType = t;
            }
        }

        if (lastType >= 0)
            timeline->at ((int) last, lastType, 0);
    }

    runJobs();
    writeTimeline();
}

void LoudnessAnalysis::Run::runJobs()
{
    {
        std::lock_guard l (poolMutex);
        nextJob = 0;
        ++generation;
        sessionOpen = true;
        jobsWaiting = jobTypes.size() > 1;
    }

    // The writer takes a job itself: only the others need a helper.
    for (size_t i = 1; i < jobTypes.size(); ++i)
        poolWake.notify_one();

    for (size_t j = nextJob.fetch_add (1); j < jobTypes.size(); j = nextJob.fetch_add (1))
        write (jobTypes[j], jobs[(size_t) jobTypes[j]]);

    // No helper joins a closed session, and the jobs stay untouched until those inside are out.
    std::unique_lock l (poolMutex);
    sessionOpen = false;
    jobsWaiting = false;
    poolDone.wait (l, [this] { return activeHelpers == 0; });
}

void LoudnessAnalysis::Run::helperLoop()
{
    int seen = 0;

    for (;;)
    {
        {
            std::unique_lock l (poolMutex);
            poolWake.wait (l, [&] { return poolStop || (sessionOpen && generation != seen); });
            if (poolStop)
                return;
            seen = generation;
            ++activeHelpers;
        }

        for (size_t j = nextJob.fetch_add (1); j < jobTypes.size(); j = nextJob.fetch_add (1))
            write (jobTypes[j], jobs[(size_t) jobTypes[j]]);

        {
            std::lock_guard l (poolMutex);
            --activeHelpers;
        }
        poolDone.notify_all();
    }
}

void LoudnessAnalysis::Run::helpWrite()
{
    // When every core measures, workers take a waiting job between blocks, so that the lanes
    // are written at once while the helpers wait for a turn. With cores to spare the helpers
    // have their own, and writing between blocks would only slow the measuring, unless the
    // helpers don't get the cores (a busy machine) and the writer falls behind.
    if (! (workersHelp || writerBehind.load (std::memory_order_relaxed)) || ! jobsWaiting.load (std::memory_order_relaxed))
        return;

    {
        std::lock_guard l (poolMutex);
        if (! sessionOpen || nextJob.load() >= jobTypes.size())
            return;
        ++activeHelpers;
    }

    for (size_t j = nextJob.fetch_add (1); j < jobTypes.size(); j = nextJob.fetch_add (1))
        write (jobTypes[j], jobs[(size_t) jobTypes[j]]);

    {
        std::lock_guard l (poolMutex);
        --activeHelpers;
        jobsWaiting = false;
    }
    poolDone.notify_all();
}

void LoudnessAnalysis::Run::itemFinished()
{
    if (finishedItems.fetch_add (1) + 1 < totalItems)
        return;

    // Every item has handed over its last batch: the writer writes what is left without waiting
    // for the workers to be joined, and the caller stops waiting.
    {
        std::lock_guard l (laneMutex);
        producersDone = true;
    }
    laneWake.notify_all();
    {
        std::lock_guard l (doneMutex);
    }
    doneWake.notify_all();
}

void LoudnessAnalysis::Run::wakeEveryone()
{
    {
        std::lock_guard l (laneMutex);
    }
    laneWake.notify_all();
}

void LoudnessAnalysis::Run::write (int type, const std::vector<Batch>& batches)
{
    using namespace analysis_detail;

    // Called within a write session: the engine's locks are held, and no other thread writes
    // this type. The timeline is only read here: its rows hold every type, so the lanes would
    // keep taking its cache lines from each other; writeTimeline() fills the cells afterwards.
    const auto* timeline = target.timeline;
    auto* history = target.history;
    auto* histograms = history != nullptr ? &history->getStore().loudnessHistograms : nullptr;
    auto* series = history != nullptr ? &history->getStore().series[(size_t) Source][(size_t) type] : nullptr;
    const int limit = history != nullptr ? history->getHistoryBlocks() : 0;
    const bool hold = settings.histogramHold;

    // Rows beyond what a 32-bit index can address are never written into the timeline.
    const juce::int64 rowLimit = timeline != nullptr ? (juce::int64) std::numeric_limits<int>::max() / juce::jmax (1, timeline->getStride()) - 1 : -1;
    const int timelineChannels = timeline != nullptr ? timeline->getChannelCount (type) : std::numeric_limits<int>::max();

    for (const auto& batch : batches)
    {
        if (cancel.load (std::memory_order_relaxed))
            return;

        const int channels = juce::jmin (batch.channels, timelineChannels);
        for (int j = 0; j < batch.blocks; ++j)
        {
            const juce::int64 block = batch.firstBlock + j;
            const int row = block <= (juce::int64) std::numeric_limits<int>::max() ? (int) block : -1;
            const int mode = target.historyUpdateMode ? target.historyUpdateMode (row) : 0;
            const float* values = batch.values.data() + (size_t) j * (size_t) batch.channels;

            for (int c = 0; c < channels; ++c)
            {
                const float value = values[c];

                if (mode == 0 || mode == 3)
                {
                    if (series != nullptr)
                        series->addSample (*histograms, c, type, Source, value, limit, hold);
                }
                else
                {
                    // The cell still holds the value this block replaces.
                    const auto cell = timeline != nullptr && block <= rowLimit ? timeline->find ((int) block, type, c) : LoudnessSeriesTimeline::Found();
                    const float old = cell != nullptr ? (*cell)[Source] : negInf;
                    if (! std::isinf (value) && histograms != nullptr)
                    {
                        if (! std::isinf (old))
                            histograms->remove (c, type, Source, old);
                        histograms->add (c, type, Source, value);
                    }
                }
            }
        }
        measuredSamples.fetch_add ((juce::int64) batch.blocks * blockSize);
    }
}

void LoudnessAnalysis::Run::writeTimeline()
{
    auto* timeline = target.timeline;
    if (timeline == nullptr || cancel.load())
        return;

    const juce::int64 rowLimit = (juce::int64) std::numeric_limits<int>::max() / juce::jmax (1, timeline->getStride()) - 1;

    for (int type : jobTypes)
    {
        const int timelineChannels = timeline->getChannelCount (type);

        for (const auto& batch : jobs[(size_t) type])
        {
            const int channels = juce::jmin (batch.channels, timelineChannels);
            for (int j = 0; j < batch.blocks && batch.firstBlock + j <= rowLimit; ++j)
            {
                const float* values = batch.values.data() + (size_t) j * (size_t) batch.channels;
                for (int c = 0; c < channels; ++c)
                    timeline->at ((int) (batch.firstBlock + j), type, c)[Source] = values[c];
            }
        }
    }
}

//==============================================================================
juce::int64 LoudnessAnalysis::roundedLength (juce::int64 samples, int blockSize) noexcept
{
    if (samples <= 0 || blockSize < 1)
        return 0;
    return (samples + blockSize - 1) / blockSize * blockSize;
}

juce::int64 LoudnessAnalysis::stretchLength (double sampleRate, int blockSize) noexcept
{
    const int seconds30 = (int) ((float) sampleRate * 30.0f);
    return juce::jmax ((juce::int64) juce::jmax (1, blockSize), roundedLength (seconds30, blockSize));
}

std::vector<LoudnessWorkItem> LoudnessAnalysis::makeWorkItems (juce::int64 total, int blockSize, double sampleRate,
                                                               bool analyzeAll, int currentType)
{
    std::vector<LoudnessWorkItem> items;
    if (total <= 0 || blockSize < 1)
        return items;

    std::vector<int> types;
    if (analyzeAll)
        types.assign (typeOrder.begin(), typeOrder.end());
    else if (currentType >= 0 && currentType < 12)
        types.push_back (currentType);

    const juce::int64 stretch = stretchLength (sampleRate, blockSize);
    for (int t : types)
    {
        const juce::int64 span = (t == 10 || t == 11) ? total : stretch;
        int index = 0;
        for (juce::int64 first = 0; first < total; first += span)
            items.push_back ({ t, first, std::min (first + span, total), index++ });
    }
    return items;
}

float LoudnessAnalysis::preRollSeconds (bool analyzeAll, int currentType, float windowMs) noexcept
{
    if (analyzeAll || currentType == 13)
        return 3.0f;
    return windowMs / 1000.0f + 0.1f;
}

int LoudnessAnalysis::batchBlocks (double sampleRate, int blockSize) noexcept
{
    if (blockSize < 1 || ! (sampleRate > 0.0))
        return 1;
    return juce::jlimit (1, 1 << 16, (int) (sampleRate * 0.5 / blockSize));
}

//==============================================================================
void LoudnessAnalysis::worker (Run& run)
{
    // Two meters per worker, re-armed for every item: preparing one again with the same shape
    // resets it without building its states anew. Items of the short-term types take the one
    // with 3 s audio rings; every other item takes the one whose rings hold 400 ms, which
    // measures the same and keeps a worker's data in its core's cache.
    std::array<LoudnessMeter, 2> meters;
    meters[0].shortTermStorage = false;
    while (! run.cancel.load())
    {
        std::unique_lock l (run.queueMutex);
        run.wake.wait (l, [&] { return ! run.queue.empty() || run.stop.load(); });
        if (run.queue.empty())
        {
            if (run.stop.load())
                return;
            continue;
        }
        const auto item = run.queue.front();
        run.queue.pop_front();
        l.unlock();

        processItem (run, item, meters[LoudnessMeter::isShortTermType (item.type) ? 1 : 0]);
        run.itemFinished();
    }
}

void LoudnessAnalysis::processItem (Run& run, const LoudnessWorkItem& item, LoudnessMeter& meter)
{
    using namespace analysis_detail;
    juce::ScopedNoDenormals noDenormals;

    const auto& s = run.settings;
    const int B = run.blockSize;
    const int n = juce::jmax (0, s.channelCount);
    const int t = item.type;
    const int linked = linkedTypeOf (t);

    if (! run.measuring())
        return;

    meter.prepare (n, s.sampleRate, t, B, s.gainCorrection, s.layout);
    meter.setLoudnessType (t, 0);
    if (s.learnSource || s.learnTarget)
    {
        meter.typeMask |= 1u << (unsigned) linked;
        meter.lraDirty = true;
    }
    if (s.configureMeter)
        s.configureMeter (meter);
    if (s.adaptiveStartup && item.first == 0)
        meter.reset();

    const bool learns = t == run.learnType;
    const bool wholeFile = t == 10 || t == 11;
    const int values = isPerChannel (t) ? n : juce::jmin (n, 1);
    const int bufferChannels = run.buffer.getNumChannels();
    const juce::int64 bufferLength = run.buffer.getNumSamples();

    Run::Batch batch;
    const auto startBatch = [&] (juce::int64 firstBlock)
    {
        batch = {};
        batch.firstBlock = firstBlock;
        batch.channels = values;
        batch.values.reserve ((size_t) run.batchLength * (size_t) values);
    };
    startBatch (item.first / B);

    for (juce::int64 pos = std::max<juce::int64> (item.first - run.preRoll, 0); pos < item.end && run.measuring(); pos += B)
    {
        // A cancelled run drops this item: not even its pre-roll is worth finishing.
        if (run.cancel.load (std::memory_order_relaxed))
            return;

        for (int c = 0; c < n; ++c)
        {
            const int source = c < bufferChannels ? c : (bufferChannels == 1 && c == 1 ? 0 : -1);
            const float* samples = source >= 0 && pos + B <= bufferLength ? run.buffer.getReadPointer (source, (int) pos) : nullptr;
            meter.processChannel (c, samples, B);
        }

        // The whole-file items are the longest path: they leave writing to the others.
        if (! wholeFile)
            run.helpWrite();

        if (pos < item.first)
            continue; // pre-roll: only fills the meter's windows

        for (int c = 0; c < values; ++c)
            batch.values.push_back (read (meter, c, t));
        ++batch.blocks;

        if (learns)
        {
            const auto block = (size_t) (pos / B);
            if (block < run.learning.size())
                run.learning[block] = read (meter, 0, linked);
        }

        if (batch.blocks >= run.batchLength)
        {
            const juce::int64 next = batch.firstBlock + batch.blocks;
            run.submit (t, std::move (batch));
            startBatch (next);
        }
    }

    if (! run.cancel.load())
        run.submit (t, std::move (batch));
}

//==============================================================================
LoudnessAnalysis::Result LoudnessAnalysis::run (const juce::AudioBuffer<float>& buffer, const LoudnessAnalysisSettings& settings,
                                                LoudnessAnalysisTarget& target, Progress progress,
                                                std::chrono::nanoseconds pollPeriod)
{
    Run run (buffer, settings, target);
    run.blockSize = juce::jmax (1, settings.blockSize);
    run.preRoll = juce::jmax ((juce::int64) 0, settings.preRoll);
    run.batchLength = batchBlocks (settings.sampleRate, run.blockSize);
    run.sessionLimit = 4 * (juce::int64) run.batchLength;

    const juce::int64 total = roundedLength (buffer.getNumSamples(), run.blockSize);
    auto items = makeWorkItems (total, run.blockSize, settings.sampleRate, settings.analyzeAll, settings.currentType);
    run.totalItems = (int) items.size();

    if (settings.learnSource && target.params != nullptr && settings.currentType >= 0 && settings.currentType < 12)
    {
        run.learnType = settings.currentType;
        run.learning.assign ((size_t) (total / run.blockSize), std::numeric_limits<float>::quiet_NaN());
    }

    // Longest items first, so that the whole-file items of the integrated types do not start
    // last; then stretch by stretch across the types, so that every type's lane has blocks to
    // write while the others are measured.
    auto order = items;
    std::stable_sort (order.begin(), order.end(), [] (const auto& a, const auto& b)
    {
        if (a.length() != b.length())
            return a.length() > b.length();
        return a.index < b.index;
    });
    {
        std::lock_guard l (run.queueMutex);
        for (const auto& item : order)
        {
            run.queue.push_back (item);
            run.queuedSamples.fetch_add (item.length());
        }
    }
    run.wake.notify_all();

    const int hardware = (int) std::thread::hardware_concurrency();
    // No more workers than items: an idle worker would only wait.
    const int asked = settings.workers > 0 ? settings.workers : juce::jmax (1, hardware);
    const int workers = juce::jmax (1, juce::jmin (asked, (int) std::min<size_t> (order.size(), 1u << 20)));

    const auto setStop = [&run]
    {
        std::lock_guard l (run.queueMutex);
        run.stop = true;
        run.wake.notify_all();
    };

    // Starts up to `count` threads running `body`. The system may refuse a thread (its
    // resources exhausted): the run then goes on with the threads it has.
    const auto startThreads = [] (std::vector<std::thread>& into, int count, auto body)
    {
        into.reserve ((size_t) juce::jmax (0, count));
        for (int i = 0; i < count; ++i)
        {
            try
            {
                into.emplace_back (body);
            }
            catch (const std::system_error&)
            {
                break;
            }
        }
    };

    run.workersHelp = workers >= juce::jmax (1, hardware);

    std::vector<std::thread> threads;
    startThreads (threads, workers, [&run] { run.guarded ([&run] { worker (run); }); });

    // One writer, and as many helpers as further lanes can be written at once with the workers
    // there are (none for a single worker).
    std::thread writer;
    try
    {
        if (threads.empty())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                     "no analysis worker could be started");
        writer = std::thread ([&run] { run.guarded ([&run] { run.writerLoop(); }); });
    }
    catch (const std::system_error&)
    {
        // Without a worker or the writer nothing can be measured: the started workers are
        // stopped and joined before the failure goes to the caller.
        setStop();
        run.cancel = true;
        run.wakeEveryone();
        for (auto& thread : threads)
            thread.join();
        throw;
    }

    std::vector<std::thread> helpers;
    startThreads (helpers, juce::jmin ((int) threads.size(), (int) run.lanes.size()) - 1, [&run] { run.guarded ([&run] { run.helperLoop(); }); });

    Result result;
    result.items = (int) items.size();

    while (run.measuredSamples.load() < run.queuedSamples.load() && ! run.cancel.load())
    {
        // Items that ended early (the state left analysing) never count their remaining blocks.
        if (run.finishedItems.load() >= result.items)
            break;

        if (progress)
        {
            ++result.progressCalls;
            const float fraction = (float) run.measuredSamples.load() / (float) run.queuedSamples.load();
            if (! progress (fraction))
            {
                setStop();
                run.cancel = true;
                run.wakeEveryone();
                break;
            }
        }

        const auto now = std::chrono::steady_clock::now();
        const auto until = now.time_since_epoch() > std::chrono::steady_clock::duration::max() - pollPeriod
                               ? std::chrono::steady_clock::time_point::max()
                               : now + std::chrono::duration_cast<std::chrono::steady_clock::duration> (pollPeriod);
        std::unique_lock l (run.doneMutex);
        run.doneWake.wait_until (l, until, [&] { return run.finishedItems.load() >= result.items || run.cancel.load(); });
    }

    setStop();
    for (auto& thread : threads)
        thread.join();

    // What the workers handed over is written before the run ends (unless cancelled).
    {
        std::lock_guard l (run.laneMutex);
        run.producersDone = true;
    }
    run.laneWake.notify_all();
    writer.join();
    {
        std::lock_guard l (run.poolMutex);
        run.poolStop = true;
    }
    run.poolWake.notify_all();
    for (auto& helper : helpers)
        helper.join();

    if (run.failure)
        std::rethrow_exception (run.failure);

    result.cancelled = run.cancel.load();
    result.queuedSamples = run.queuedSamples.load();
    result.measuredSamples = run.measuredSamples.load();
    result.completed = ! result.cancelled && result.measuredSamples >= result.queuedSamples;

    if (run.learnType >= 0)
    {
        // Learn from the blocks of the driving type that were written, in block order.
        const auto written = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) run.learning.size(),
                                                    run.lanes[(size_t) run.learnType].nextBlock);
        run.learning.resize (written);
        replayLearning (run.learning, settings.learnSource, target);
    }
    else if (target.learningStarted != nullptr && ! settings.learnSource)
    {
        analysis_detail::Locks locks { target.contextMutex, target.historyMutex };
        *target.learningStarted = false;
    }

    return result;
}

void LoudnessAnalysis::replayLearning (const std::vector<float>& values, bool learnSource, LoudnessAnalysisTarget& target)
{
    if (target.params == nullptr || target.history == nullptr)
        return;

    auto& params = *target.params;
    constexpr int firstRangeId = LoudnessRangeLearning::idSourceMinLUFS, lastRangeId = LoudnessRangeLearning::idTargetMaxDBFS;

    // Learning moves a private copy of the range parameters, so that no store listener runs
    // while the engine's mutexes are held; the store hears of the result afterwards.
    PluginParams scratch;
    {
        int lo = 0, hi = 0;
        if (params.getIntRange (LoudnessRangeLearning::idLoudnessType, lo, hi))
            scratch.setIntRange (LoudnessRangeLearning::idLoudnessType, lo, hi);
        scratch.setInt (LoudnessRangeLearning::idLoudnessType, params.getInt (LoudnessRangeLearning::idLoudnessType), true);
        for (int id = firstRangeId; id <= lastRangeId; ++id)
        {
            float a = 0.0f, b = 0.0f, step = 0.0f;
            if (params.getFloatRange (id, a, b, step))
                scratch.setFloatRange (id, a, b, step);
            scratch.setFloat (id, params.getFloat (id), true);
        }
    }

    {
        analysis_detail::Locks locks { target.contextMutex, target.historyMutex };
        bool started = target.learningStarted != nullptr ? *target.learningStarted : false;
        auto& histograms = target.history->getStore().loudnessHistograms;
        if (! learnSource)
            started = false;
        else
            for (float v : values)
                LoudnessRangeLearning::updateHistograms (histograms, scratch, target.learningContext, v, true, false, started);
        if (target.learningStarted != nullptr)
            *target.learningStarted = started;
    }

    for (int id = firstRangeId; id <= lastRangeId; ++id)
        if (scratch.getFloat (id) != params.getFloat (id))
            params.setFloat (id, scratch.getFloat (id));
}

} // namespace qel
