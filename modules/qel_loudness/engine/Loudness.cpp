/*
 * Sets up the engine's stream and guards the state its threads share. The public ways to configure
 * lead to configureLocked, which rebuilds FIFOs, histories and meters for a new shape, publishes
 * that shape in atomics and then tells the listeners. A structure stamp, raised with each rebuild,
 * lets an offline stream notice that it must catch up and lets a meter built for an old shape be
 * dropped. Optional meters and history storage are made outside the mutexes and put in place under
 * them. The block process does not wait for a long rebuild: flags tell it to pass its audio
 * through.
 */
namespace qel
{

namespace engine_detail
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();

    // Both ends of a range count as inside; an empty list gives false.
    inline bool inIds (int id, std::initializer_list<std::pair<int, int>> ranges) noexcept
    {
        for (auto [a, b] : ranges)
            if (id >= a && id <= b)
                return true;
        return false;
    }

    /** The stream's input requirement and latency for look-ahead L and engine block B. */
    inline std::pair<int, int> requirementAndLatency (juce::int64 L, int B) noexcept;

    /** roundUp (value, step) for step ≥ 1, in 64 bits, limited to the 32-bit range. */
    inline int roundUpToBlocks (juce::int64 value, juce::int64 step) noexcept
    {
        if (step < 1 || value <= 0)
            return 0;
        const juce::int64 r = (value + step - 1) / step * step;
        // The cap is itself a multiple of step, so the result stays a whole number of blocks: for
        // step 480 it is 1073741760. A value of 1000 with step 480 gives 1440.
        return (int) std::min<juce::int64> (r, (juce::int64) std::numeric_limits<int>::max() / 2 / step * step);
    }

    inline std::pair<int, int> requirementAndLatency (juce::int64 L, int B) noexcept
    {
        // With look-ahead the requirement covers it plus one block, rounded up: L = 1000 and B =
        // 480 give 1920 for both figures. Without look-ahead nothing extra is required and the
        // latency is one block, 480.
        const int required = L != 0 ? roundUpToBlocks (L + B, B) : 0;
        return { required, L != 0 ? required : B };
    }
} // namespace engine_detail

//==============================================================================
Loudness::Loudness()
    : LoudnessGlobals (static_cast<PluginParams&> (*this)),
      LoudnessPresets<0> (static_cast<LoudnessPresetOwner&> (*this)),
      LoudnessPresets<1> (static_cast<LoudnessPresetOwner&> (*this))
{
    startTime = std::chrono::steady_clock::now();
    // The run modes read the process's command line the first time they are asked: ask here, so
    // that the block process (which asks for the history's update mode) never reads a file or
    // allocates for them.
    juce::ignoreUnused (isTestMode(), isUnitTestMode(), isCaptureMode());
    // Kind 0 with id -1 is the empty context.
    packedContext = packContext (0, -1, (int) getEngineTimeMs());

    // Only a delta raster feeds the delta histograms: they exist only while one is shown.
    history.setDeltaHistogramsOnDemand (true);
    resetParameterDefaults (*this, true, true, true, nullptr);

    {
        // From here on the own stamp differs from that of a default-constructed stream state, so a
        // fresh offline state is seen as out of date and gets prepared.
        std::lock_guard l (streamContext.mutex);
        ++streamContext.state.structureStamp;
    }

    LoudnessGlobals::synchronize (2);

    // A window shown before the first stream configuration already has the parameters' colours.
    theme->setColoursFromParameters (*this);
    // Registered last, so the defaults set above do not come back through this registration as
    // parameter changes.
    addListener (this);
}

Loudness::~Loudness()
{
    // A finished run may still be announcing its end: wait for any job, whatever the state.
    awaitOptimization();
    setOptimizationState (analysed);
    removeListener (this);
    LoudnessGlobals::flush();
}

void Loudness::setOptimizationState (int newState)
{
    // The exchange gives each caller the state it really replaced, so when two threads set the
    // same state at once, one of them broadcasts and the other finds nothing changed.
    const int old = state.exchange (newState);
    if (old != newState)
        broadcast ([old, newState] (LoudnessListener& l) { l.optimizationStateChanged (old, newState); });
}

void Loudness::awaitOptimization()
{
    // The future is moved out under the mutex but waited for without it, so that a job which needs
    // timelineMutex to finish can take it. A later call finds an empty future and does not wait.
    std::future<void> job;
    {
        std::lock_guard l (timelineMutex);
        job = std::move (optimizationJob);
    }
    if (job.valid())
        job.wait();
    // If the job ended with the state still at optimising, the state is closed here, so that no
    // caller goes on believing that a run is active.
    if (getOptimizationState() == optimising)
        setOptimizationState (analysed);
}

void Loudness::setOptimizationJob (std::future<void> job)
{
    {
        // The job is stored before the state is announced: a listener that reacts to optimising by
        // waiting finds the future in place.
        std::lock_guard l (timelineMutex);
        optimizationJob = std::move (job);
    }
    setOptimizationState (optimising);
}

LoudnessTimeline Loudness::getLatestMeasurements()
{
    // The return value is made while the mutex is held, so a re-preparation cannot replace the
    // timeline halfway through.
    std::lock_guard l (streamContext.mutex);
    return streamContext.state.measurementTimeline;
}

//==============================================================================
namespace
{
    std::atomic<juce::uint64> preparesInProcess { 0 };
}

juce::uint64 Loudness::getPreparesInProcess() noexcept
{
    // Relaxed order is enough for a plain count that guards no other data. It covers all engines
    // of the process.
    return preparesInProcess.load (std::memory_order_relaxed);
}

void Loudness::prepare (double sampleRate, int maximumBlockSize, int inputChannelCount, int outputChannelCount)
{
    preparesInProcess.fetch_add (1, std::memory_order_relaxed);
    // Set before configure, because prepareFifos derives its sizes from it.
    maxBlockSize = maximumBlockSize;
    {
        std::lock_guard l (streamContext.mutex);
        // Raised here as well as in configureLocked, so that other streams prepare anew even when
        // configureLocked finds the own shape unchanged.
        ++streamContext.state.structureStamp;
    }
    configure (inputChannelCount, outputChannelCount, sampleRate, false);
}

//==============================================================================
// Fitted to tervane-engine-memory's figures (the engine at default settings) and to the meters
// of a file-analysis worker, with room to spare; tests/engine checks that they stay bounds.
namespace engine_detail
{
    constexpr double engineFixedBytes = 48.0e6;              // parameters, timeline reserve, histories' base
    constexpr double engineBytesPerInputChannel = 10.0e6;    // the histories of one channel
    constexpr double engineBytesPerChannelHz = 80.0;         // meters and pipeline, per input or output channel
    constexpr double workerBytesPerChannelHz = 160.0;        // both meters of one analysis worker
}

double Loudness::preparedBytesBound (double sampleRate, int inputChannelCount, int outputChannelCount) noexcept
{
    const double rate = std::max (0.0, sampleRate);
    const double inputs = (double) std::max (0, inputChannelCount);
    const double channels = inputs + (double) std::max (0, outputChannelCount);
    // Two inputs and two outputs at 48000 Hz give 48 MB + 20 MB + 80 * 48000 * 4 bytes, about 83.4
    // MB. Negative counts and rates count as zero.
    return engine_detail::engineFixedBytes + engine_detail::engineBytesPerInputChannel * inputs
           + engine_detail::engineBytesPerChannelHz * rate * channels;
}

double Loudness::analysisWorkerBytesBound (double sampleRate, int channelCount) noexcept
{
    // The result is at least one byte, and a channel count below one is taken as one. Two channels
    // at 48000 Hz give about 15.4 MB.
    return std::max (1.0, engine_detail::workerBytesPerChannelHz * std::max (0.0, sampleRate) * (double) std::max (1, channelCount));
}

double Loudness::usableMemoryBytes()
{
    double bytes = (double) juce::SystemStats::getMemorySizeInMegabytes() * 1048576.0;
    // An unknown memory size is treated as no limit, which leaves the process limits below to
    // decide.
    if (! (bytes > 0.0))
        bytes = std::numeric_limits<double>::max();

    for (const int resource : { RLIMIT_AS, RLIMIT_DATA })
    {
        rlimit limit {};
        // The soft limit is the one in force for the process. A failed query or an unlimited
        // resource leaves the figure as it is; otherwise the smallest limit wins.
        if (getrlimit (resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = std::min (bytes, (double) limit.rlim_cur);
    }
    return bytes;
}

juce::Result Loudness::checkMemoryFor (double sampleRate, int channelCount)
{
    // The same channel count is assumed for input and output. The bound may use up to half of the
    // usable memory, so a machine with 16 GB accepts up to 8 GB.
    const double needed = preparedBytesBound (sampleRate, channelCount, channelCount);
    const double usable = usableMemoryBytes();
    if (needed <= usable * 0.5)
        return juce::Result::ok();

    const auto gigabytes = [] (double bytes) { return juce::String (bytes / 1.0e9, 1) + " GB"; };
    return juce::Result::fail ("Processing " + juce::String (channelCount) + " channels at "
                               + juce::String ((juce::int64) sampleRate) + " Hz needs about " + gigabytes (needed)
                               + " of memory, more than half of the " + gigabytes (usable) + " this machine allows.");
}

void Loudness::configure (int inputChannelCount, int outputChannelCount, double sampleRate, bool force)
{
    applyBpm (getBpm());
    std::unique_lock lock (streamContext.mutex);
    configureLocked (lock, inputChannelCount, outputChannelCount, sampleRate, force);
}

// Repeats the set-up with the counts and rate now in use, so a rebuild comes from a changed block
// size, requirement or latency, or from force.
void Loudness::reconfigure (bool force)
{
    applyBpm (getBpm());
    std::unique_lock lock (streamContext.mutex);
    const int in = streamContext.state.inputChannelCount;
    const int out = streamContext.state.outputChannelCount;
    configureLocked (lock, in, out, (double) getSampleRate(), force);
}

// Expects the lock on the own context's mutex and returns with it released. The mutex is also
// given up for a while in the middle, so a caller must not rely on stream state it read before the
// call.
void Loudness::configureLocked (std::unique_lock<std::mutex>& lock, int in, int out, double sampleRate, bool force)
{
    if (! lock.owns_lock() || lock.mutex() != &streamContext.mutex)
        throw std::system_error (std::make_error_code (std::errc::operation_not_permitted));

    theme->setColoursFromParameters (*this);

    in = juce::jmax (0, in);
    out = juce::jmax (0, out);

    auto& own = streamContext.state;
    // The old block size and rate are read before setSampleRate, because the comparison below
    // needs the values from before this call.
    const int previousBlockSize = own.inputF.getBlockSize();
    const float previousRate = getSampleRate();

    const float newRate = (float) sampleRate;
    setSampleRate (std::max (newRate, 1.0f));

    const int B = juce::jmax (1, getBlocksize());
    // Added in 64 bits, so that two large budgets cannot overflow.
    const juce::int64 L = (juce::int64) getLookaheadBudget() + (juce::int64) getAttackBudget();

    // Compare like with like: the rounded requirement the new budgets would give.
    const auto [newRequired, newLatency] = engine_detail::requirementAndLatency (L, B);

    // Written as a negated equality, the rate test also counts NaN as a change. The block size is
    // compared with that of the input FIFO, which is what the stream was really built with.
    const bool changed = force || B != previousBlockSize || in != own.inputChannelCount
                      || out != own.outputChannelCount || ! (newRate == previousRate)
                      || newRequired != own.requiredInput || newLatency != own.latency;

    if (changed)
    {
        // Raised while the mutex is held and before it is released for the wait: a block that gets
        // the mutex meanwhile checks the flag again and backs off.
        reprepare.store (true);

        // Let a block that waits for the mutex pass its audio through. A running optimisation is
        // waited for without the context mutex, so that its end can touch the stream.
        lock.unlock();
        awaitOptimization();
        lock.lock();

        {
            // The order is context mutex, timeline mutex, history mutex. Code that nests these
            // locks must keep it, or two threads can block each other for good.
            std::lock_guard t (timelineMutex);
            std::lock_guard h (historyMutex);

            // The counts, requirement and latency go in first, since prepareFifos reads them from
            // the state to size its buffers.
            own.requiredInput = newRequired;
            own.latency = newLatency;
            own.programMeterDelay = 0;
            own.inputChannelCount = in;
            own.outputChannelCount = out;
            prepareFifos (own, B, sampleRate);
            prepareMemory (in);

            // A timeline that cannot be initialised is left empty rather than holding the previous
            // shape.
            if (! own.measurementTimeline.initialize (in, in > 0 ? 1 : 0))
                own.measurementTimeline.clear();
            pendingHistoryAdvances = 0;
        }
        // Published while the mutex is still held, so the atomics follow the state in the order of
        // the rebuilds.
        publishOwnShape();

        // Must follow prepareFifos: the meters take their block size from the input FIFO.
        installMeters (own);
        ++own.structureStamp;

        // The tables grow but do not shrink here, so going from 6 channels to 2 keeps six entries.
        for (auto* table : { &measuredRanges, &distributionRanges, &distributionLoudnessRanges })
            if (table->size() < in)
                table->resize (in);

        // Lowered before the mutex is released, when the own stream is complete again.
        reprepare.store (false);
    }

    clearParameterContextAfterStartup();

    // Read under the mutex and captured by value, because the broadcasts run without it. Listeners
    // can then call functions that lock the context themselves, such as getLatestMeasurements.
    const int reported = getDelayCompensation() ? own.latency : 0;
    lock.unlock();

    // The latency is announced after a rebuild, even if its value stayed the same; the
    // configuration message below goes out after each call.
    if (changed)
        broadcast ([reported] (LoudnessListener& l) { l.latencyChanged (reported); });

    broadcast ([=] (LoudnessListener& l) { l.streamConfigurationChanged (in, out, sampleRate, force); });
}

// Call with the context mutex held. The copies let the channel count and latency getters answer
// without waiting for a rebuild.
void Loudness::publishOwnShape() noexcept
{
    const auto& own = streamContext.state;
    ownInputChannels.store (own.inputChannelCount);
    ownOutputChannels.store (own.outputChannelCount);
    ownLatency.store (own.latency);
}

// Returns true with the lock held, or false when the block should go through unprocessed. It does
// not block on the mutex, which could stall the audio thread for a whole rebuild.
bool Loudness::lockOwnContextForBlock (std::unique_lock<std::mutex>& lock) noexcept
{
    // A re-preparation raises its flag while it holds the mutex, before its long part; every
    // other long holder raises its flag before it takes the mutex. Any other holder keeps the
    // mutex for a moment only.
    for (int attempt = 0;; ++attempt)
    {
        if (reprepare.load() || restructuring.load() > 0)
            return false;
        if (lock.try_lock())
        {
            // A holder may have raised its flag between the first test and try_lock, so both flags
            // are read again. Letting go at once leaves the mutex to the thread that is
            // restructuring.
            if (! reprepare.load() && restructuring.load() == 0)
                return true;
            lock.unlock();
            return false;
        }
        // The first 64 failed attempts retry at once, for a holder that is nearly done; after that
        // the thread gives up its time slice between attempts.
        if (attempt >= 64)
            std::this_thread::yield();
    }
}

std::unique_lock<std::mutex> Loudness::lockStreamContext (LoudnessStreamContext& context)
{
    // The lock is empty for the own context, so that a caller which also locks context.mutex, as
    // resetStreamContext does, does not take the same mutex twice.
    if (&context == &streamContext)
        return {};
    return std::unique_lock (streamContext.mutex);
}

// Brings another stream in line with the own one. It reads the own state throughout, so the own
// context's mutex must be held, as resetStreamContext holds it.
void Loudness::prepareStreamState (LoudnessStreamState& s)
{
    auto& own = streamContext.state;
    if (&s == &own)
        return;

    // A stream of its own (an offline pass) follows the meter switches itself, on its thread.
    if (s.structureStamp == own.structureStamp)
        followMeterSwitches (s);

    if (s.structureStamp == own.structureStamp && s.learningStamp == own.learningStamp)
        return;

    // A different structure stamp means new buffers and meters. If only the learning stamp
    // differs, the stream keeps its audio state and just starts learning afresh.
    if (s.structureStamp != own.structureStamp)
    {
        s.inputChannelCount = own.inputChannelCount;
        s.outputChannelCount = own.outputChannelCount;
        s.requiredInput = own.requiredInput;
        s.latency = own.latency;
        s.programMeterDelay = 0;
        prepareFifos (s, own.inputF.getBlockSize(), (double) getSampleRate());
        if (! s.measurementTimeline.initialize (s.inputChannelCount, s.inputChannelCount > 0 ? 1 : 0))
            s.measurementTimeline.clear();
        installMeters (s);
    }
    else
    {
        s.learningStarted = false;
    }

    // The stamps are copied last: if an allocation above throws, they still differ and the next
    // call prepares the stream again.
    s.structureStamp = own.structureStamp;
    s.learningStamp = own.learningStamp;
}

void Loudness::installMeters (LoudnessStreamState& s)
{
    const int bs = juce::jmax (1, s.inputF.getBlockSize());
    const double rate = (double) getSampleRate();
    const int type = getInt (paramIds::ints::loudnessTypeV2);
    const bool gainCorrection = getEnableGainCorrection();
    // The detector meter hears all inputs, the output meter the channels that exist on both sides:
    // 6 inputs and 2 outputs give counts of 6 and 2. The program and learning meters below use the
    // same two counts.
    const int counts[] { s.inputChannelCount, juce::jmin (s.inputChannelCount, s.outputChannelCount) };
    std::unique_ptr<LoudnessMeter>* meters[] { &s.detectorMeter, &s.outputMeter };

    for (int i = 0; i < 2; ++i)
    {
        auto& meter = *meters[i];
        if (meter == nullptr)
            meter = std::make_unique<LoudnessMeter>();
        // configureLocked stores a rate of at least 1, so a rate of exactly 1 stands for an
        // unusable one and the meter is not prepared for it. The same test guards the optional
        // meters.
        if (counts[i] > 0 && rate > 1.0)
            meter->prepare (counts[i], rate, type, bs, gainCorrection, inputLayout);
        if (getAdaptiveStartup())
            meter->reset();
    }

    // The program meter hears the main input only with a sidechain, the learning meter the
    // output only while compensation learning runs: they exist only then.
    if (getSidechain())
    {
        if (s.programMeter == nullptr)
            s.programMeter = std::make_unique<LoudnessMeter>();
        if (counts[0] > 0 && rate > 1.0)
            s.programMeter->prepare (counts[0], rate, type, bs, gainCorrection, inputLayout);
        if (getAdaptiveStartup())
            s.programMeter->reset();
    }
    else
    {
        s.programMeter.reset();
    }

    if (getCompensationLearn())
    {
        if (s.learningMeter == nullptr)
            s.learningMeter = std::make_unique<LoudnessMeter>();
        if (counts[1] > 0 && rate > 1.0)
            s.learningMeter->prepare (counts[1], rate, type, bs, gainCorrection, inputLayout);
        s.learningScratchF.assign ((size_t) bs, 0.0f);
        s.learningScratchD.assign ((size_t) bs, 0.0);
    }
    else
    {
        s.learningMeter.reset();
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<float>().swap (s.learningScratchF);
        std::vector<double>().swap (s.learningScratchD);
    }

    // The gain and ramp states start anew with the meters, one per input channel, so nothing of
    // the previous shape carries over.
    s.channels.assign ((size_t) juce::jmax (0, s.inputChannelCount), LoudnessChannelGainState {});
    s.ramps.assign ((size_t) juce::jmax (0, s.inputChannelCount), LoudnessRampState {});

    s.firstBlock = jumpOnReset();
    s.generation = 0;
}

std::unique_ptr<LoudnessMeter> Loudness::makeMeter (int channels, int blockSize, double rate,
                                                    const std::optional<juce::AudioChannelSet>& layout)
{
    // The layout comes in as an argument because updateOptionalMeters calls this without the mutex
    // that guards inputLayout; it passes a copy taken earlier.
    auto meter = std::make_unique<LoudnessMeter>();
    if (channels > 0 && rate > 1.0)
        meter->prepare (channels, rate, getInt (paramIds::ints::loudnessTypeV2), juce::jmax (1, blockSize), getEnableGainCorrection(), layout);
    if (getAdaptiveStartup())
        meter->reset();

    // The settings the other meters got with the last settings generation; the block process
    // hands every meter the detector equaliser's glide before each block.
    configureMeter (*meter, readDetectorEQParameters());
    return meter;
}

void Loudness::followMeterSwitches (LoudnessStreamState& s)
{
    // The caller has found the structure stamps equal, so the FIFO's block size and the channel
    // counts still fit the own stream. A meter is made or dropped when its switch and its pointer
    // disagree, which makes repeated calls cheap.
    const int bs = s.inputF.getBlockSize();
    const double rate = (double) getSampleRate();

    if (getSidechain() && s.programMeter == nullptr)
        s.programMeter = makeMeter (s.inputChannelCount, bs, rate, inputLayout);
    else if (! getSidechain() && s.programMeter != nullptr)
        s.programMeter.reset();

    if (getCompensationLearn() && s.learningMeter == nullptr)
    {
        s.learningMeter = makeMeter (juce::jmin (s.inputChannelCount, s.outputChannelCount), bs, rate, inputLayout);
        s.learningScratchF.assign ((size_t) juce::jmax (1, bs), 0.0f);
        s.learningScratchD.assign ((size_t) juce::jmax (1, bs), 0.0);
    }
    else if (! getCompensationLearn() && s.learningMeter != nullptr)
    {
        // The scratch buffers stay allocated here; switching learning on again sizes and clears
        // them.
        s.learningMeter.reset();
    }
}

void Loudness::updateOptionalMeters()
{
    // What the own stream is prepared for, read under the context mutex; the meters are made
    // without it and put in place under it, unless the stream was re-prepared meanwhile (which
    // installed the meters the switches ask for itself).
    int in = 0, out = 0, bs = 0;
    juce::uint64 stamp = 0;
    bool hasProgram = false, hasLearning = false;
    std::optional<juce::AudioChannelSet> layout;
    {
        std::lock_guard l (streamContext.mutex);
        const auto& own = streamContext.state;
        in = own.inputChannelCount;
        out = own.outputChannelCount;
        bs = own.inputF.getBlockSize();
        // The stamp identifies the shape these figures belong to. It is compared again before the
        // new meters go in.
        stamp = own.structureStamp;
        hasProgram = own.programMeter != nullptr;
        hasLearning = own.learningMeter != nullptr;
        layout = inputLayout;
    }

    // Each switch is read once, so that making a meter and putting it in place follow the same
    // decision even if the parameter changes meanwhile.
    const bool wantProgram = getSidechain(), wantLearning = getCompensationLearn();
    const double rate = (double) getSampleRate();
    std::unique_ptr<LoudnessMeter> program, learning;
    std::vector<float> scratchF;
    std::vector<double> scratchD;

    if (wantProgram && ! hasProgram)
        program = makeMeter (in, bs, rate, layout);

    if (wantLearning && ! hasLearning)
    {
        learning = makeMeter (juce::jmin (in, out), bs, rate, layout);
        scratchF.assign ((size_t) juce::jmax (1, bs), 0.0f);
        scratchD.assign ((size_t) juce::jmax (1, bs), 0.0);
    }

    // What leaves the stream is freed with the locals, after the mutex is released.
    std::lock_guard l (streamContext.mutex);
    auto& own = streamContext.state;
    // A meter made for the old channel count or rate must not enter the new stream, so it is
    // dropped with the locals.
    if (own.structureStamp != stamp)
        return;

    // One swap serves both directions: it brings in the new meter when one is wanted, and takes
    // the present one out in exchange for null when it is not.
    if (wantProgram != (own.programMeter != nullptr))
        std::swap (own.programMeter, program);

    if (wantLearning != (own.learningMeter != nullptr))
    {
        std::swap (own.learningMeter, learning);
        // With learning switched off the local vectors are empty, so the swap also takes the old
        // buffers out of the stream.
        own.learningScratchF.swap (scratchF);
        own.learningScratchD.swap (scratchD);
    }
}

void Loudness::reconfigureHistory (bool resize, bool rebuild, bool companionOnly)
{
    // The new storage is built before the mutex is taken, so a thread that needs the history waits
    // for the commit alone.
    auto configuration = history.prepareConfiguration (resize, rebuild, companionOnly);
    {
        std::lock_guard l (historyMutex);
        history.commitConfiguration (*configuration);
    }
    // The storage replaced goes with the configuration, without the mutex.
}

void Loudness::requestWork (int work)
{
    // Requests are bits, so asking twice for the same work before it is done does it once. Off the
    // message thread the bits stay pending until applyDeferredWork next runs.
    deferredWork.fetch_or (work);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        applyDeferredWork();
}

void Loudness::applyDeferredWork()
{
    // Takes all pending bits in one step: a request that arrives after this line sets its bit
    // again and is kept for the next call.
    const int work = deferredWork.exchange (0);

    if ((work & meterWork) != 0)
        updateOptionalMeters();

    // A rebuild and a new length configure the companion as well.
    if ((work & historyRebuildWork) != 0)
        reconfigureHistory (true, true, false);
    else if ((work & historyLengthWork) != 0)
        reconfigureHistory (false, false, false);
    else if ((work & companionWork) != 0)
        reconfigureHistory (false, false, true);

    if ((work & deltaWork) != 0 && history.wantsDeltaHistograms())
    {
        // Made before the lock, and declared before it too: what deltas holds at the end is freed
        // after the mutex is released.
        auto deltas = history.prepareDeltaHistograms();
        std::lock_guard l (historyMutex);
        history.putDeltaHistogramsInPlace (deltas);
    }
}

void Loudness::prepareFifos (LoudnessStreamState& s, int blockSize, double sampleRate)
{
    // A block size of 0 means keep the present one.
    if (blockSize == 0)
        blockSize = s.inputF.getBlockSize();

    // The largest host block decides the room. Until prepare has set one, the engine's own block
    // size stands in, and m is at least 1.
    const int m = juce::jmax (1, maxBlockSize >= 1 ? maxBlockSize : blockSize);
    const int in = s.inputChannelCount, out = s.outputChannelCount;

    // Each size adds a host block to what the stage holds back. With a block of 480, a requirement
    // and latency of 1920 and m = 512, the inputs get 2432, the detectors 992 and the outputs and
    // monitors 2912. Both sample formats are prepared, whichever the host then uses.
    s.inputF.prepare (in, blockSize, juce::jmax (blockSize, s.requiredInput) + m);
    s.inputD.prepare (in, blockSize, juce::jmax (blockSize, s.requiredInput) + m);
    s.detectorF.prepare (in, blockSize, m + blockSize);
    s.detectorD.prepare (in, blockSize, m + blockSize);
    s.outputF.prepare (out, blockSize, m + blockSize + s.latency);
    s.outputD.prepare (out, blockSize, m + blockSize + s.latency);
    s.monitorF.prepare (in, blockSize, s.latency + m + blockSize);
    s.monitorD.prepare (in, blockSize, s.latency + m + blockSize);

    s.lookaheadWriteRow = 0;
    s.lookaheadReadRow = 0;
    s.blockCounter = 0;
    for (auto* ramp : { &s.inputGainRamp, &s.outputGainRamp, &s.mixRamp })
        ramp->reset();

    // The ring, the query, the limiter and its peaks share this row count; changing one alone
    // would put their rows out of step.
    s.lookaheadRowCount = getLookaheadBlockCount (s.requiredInput, 0, juce::jmax (blockSize, 1));
    s.lookaheadRing.initialize (juce::jmax (in, 1), s.lookaheadRowCount);
    s.lookaheadQuery.samples.clear();
    s.lookaheadQuery.prepare (s.lookaheadRowCount);
    // Two entries per input channel, starting at silence.
    s.blockPeaks.assign ((size_t) (2 * juce::jmax (in, 0)), -std::numeric_limits<float>::infinity());
    // Sized for the larger of the two channel counts, so one index can run over inputs and outputs
    // alike.
    for (auto* v : { &s.outputPointersF, &s.monitorPointersF })
        v->assign ((size_t) juce::jmax (in, out), nullptr);
    for (auto* v : { &s.outputPointersD, &s.monitorPointersD })
        v->assign ((size_t) juce::jmax (in, out), nullptr);
    // The monitor stage runs once per host block: room for the largest one, so that the first
    // block does not make it on the audio thread.
    prepareDetectorEQ (s, out, sampleRate, juce::jmax (m, blockSize));
    s.limiter.prepare (s.lookaheadRowCount);
    s.limiterPeaks.prepare (in, s.lookaheadRowCount);
    limiterMeter.prepare (juce::jmax (in, out));

    // The output and monitor FIFOs are primed with the same s.latency samples, so both paths start
    // with equal delay. Priming only one would shift the monitored signal against the processed
    // one.
    for (int ch = 0; ch < out; ++ch)
    {
        s.outputF.push (ch, nullptr, -1, s.latency, 0.0f, 1.0f);
        s.outputD.push (ch, nullptr, -1, s.latency, 0.0, 1.0f);
    }
    for (int ch = 0; ch < in; ++ch)
    {
        s.monitorF.push (ch, nullptr, -1, s.latency, 0.0f, 1.0f);
        s.monitorD.push (ch, nullptr, -1, s.latency, 0.0, 1.0f);
    }
}

void Loudness::resetStreamContext (LoudnessStreamContext& context)
{
    if (&context == &streamContext)
        return;

    // The own mutex is taken first and the other context's second. The own one is needed because
    // prepareStreamState copies from the own state.
    auto ownLock = lockStreamContext (context);
    std::lock_guard l (context.mutex);

    // A used context keeps its meters, gains and timelines when only its FIFOs are emptied:
    // start from a fresh state and bring that in line, as for a context never used before.
    context.state = LoudnessStreamState {};
    prepareStreamState (context.state);
}

int Loudness::getBlockAlignedSampleCount (float seconds)
{
    const int bs = juce::jmax (1, getBlocksize());
    const double n = (double) bs + (double) getSampleRate() * (double) seconds;
    // The sum is made in double, so it can be checked before the conversion to int. Too large a
    // value gives the largest multiple of bs that fits an int; a negative sum or NaN gives 0.
    if (! (n > 0.0) || n > (double) (std::numeric_limits<int>::max() - bs))
        return n > 0.0 ? std::numeric_limits<int>::max() / bs * bs : 0;
    const int count = (int) n;
    // One block is part of the sum, so 0 seconds gives one block. With bs = 480 at 48000 Hz, 0.001
    // seconds is 528 samples and becomes 960.
    return count == 0 ? 0 : engine_detail::roundUpToBlocks (count, bs);
}

void Loudness::flushPublishedValues()
{
    flushPendingRanges();
    linkLimiterCeiling();
    // Announces playback changes that setPlaybackState stored on another thread without telling
    // the listeners.
    announcePlaybackState();

    const float value = publishedGainReduction.load (std::memory_order_relaxed);
    // Written only when it differs, so an unchanged gain reduction causes no parameter change.
    if (getFloat (paramIds::floats::gainReduction) != value)
        setFloat (paramIds::floats::gainReduction, value, true);
}

// Gives the row whose start is nearest to the position, or -1 if there is none.
int Loudness::timelineRowFor (juce::int64 position, int blockSize, juce::int64 rowLimit) noexcept
{
    if (position < 0 || blockSize < 1)
        return -1;
    const juce::int64 bs = blockSize;
    // Half a block rounds up. With blocks of 480, position 719 belongs to row 1 and position 720
    // to row 2.
    const juce::int64 row = position / bs + ((position % bs) * 2 >= bs ? 1 : 0);
    if (row >= rowLimit || row > (juce::int64) std::numeric_limits<int>::max())
        return -1;
    return (int) row;
}

int Loudness::getHistoryUpdateMode (int blockIndex)
{
    // Tested first, so measuring alone overrides the optimisation states and the test modes below.
    if (measureOnly.load())
        return 0;
    const int optimisation = getOptimizationState();
    if (optimisation == analysing && isPlaying())
        return blockIndex >= 0 ? 1 : 0;
    // Relies on the order of the states: whatever compares greater than optimising counts as past
    // the run. A negative block index gives 0 here and in the analysing case.
    if (optimisation > optimising && isPlaying())
        return blockIndex >= 0 ? 2 : 0;
    // The self-tests ("--unit-tests") compare the engine's per-block measurements, so they
    // keep block statistics as the scripted test mode does.
    if (isTestMode() || isUnitTestMode())
        return blockIndex == -1 ? 0 : 3;
    return 0;
}

// Gives what the host should compensate for, 0 when delay compensation is off; getStreamLatency
// gives the real delay in either case. Both read the atomic and take no lock.
int Loudness::getLatency()
{
    return getDelayCompensation() ? ownLatency.load() : 0;
}

// Predicts what getLatency will return after a set-up at another rate, without changing any state.
// It uses the same limits and the same function as configureLocked, and the two must stay in step
// or the host is told a wrong delay in advance.
int Loudness::getLatencyOncePrepared (double sampleRate)
{
    const float rate = std::max ((float) sampleRate, 1.0f);
    const int B = juce::jmax (1, getBlocksizeAt (rate));
    const juce::int64 L = (juce::int64) getLookaheadBudgetAt (rate) + (juce::int64) getAttackBudgetAt (rate);
    return getDelayCompensation() ? engine_detail::requirementAndLatency (L, B).second : 0;
}

int Loudness::getStreamLatency()
{
    return ownLatency.load();
}

int Loudness::getInputChannelCount()
{
    return ownInputChannels.load();
}

int Loudness::getOutputChannelCount()
{
    return ownOutputChannels.load();
}

//==============================================================================
void Loudness::setChannelLayout (std::optional<juce::AudioChannelSet> layout)
{
    {
        // The meters are prepared anew under the mutex: the own stream passes its audio through
        // meanwhile rather than wait.
        const ScopedRestructuring restructure (*this);
        std::lock_guard l (streamContext.mutex);
        inputLayout = layout;
        // Before the first configuration there are no meters to renew: the layout is stored and
        // configureLocked uses it when it installs them.
        if (getSampleRate() > 0.0f && streamContext.state.inputChannelCount > 0)
        {
            installMeters (streamContext.state);
            // Makes the other streams rebuild with the new layout, and makes updateOptionalMeters
            // drop a meter it is building for the old one.
            ++streamContext.state.structureStamp;
        }
    }
    // Sent after the inner block has released the mutex, so a listener may call getChannelLayout.
    broadcast ([&layout] (LoudnessListener& l) { l.channelLayoutChanged (layout); });
}

std::optional<juce::AudioChannelSet> Loudness::getChannelLayout()
{
    std::lock_guard l (streamContext.mutex);
    return inputLayout;
}

juce::String Loudness::getChannelName (int index) const
{
    const auto layout = inputLayout;
    // No layout, an index outside it and a channel of unknown type all give an empty name, which
    // the caller has to replace.
    if (! layout.has_value() || index < 0 || index >= layout->size())
        return {};
    const auto type = layout->getTypeOfChannel (index);
    if (type == juce::AudioChannelSet::unknown)
        return {};
    return juce::AudioChannelSet::getChannelTypeName (type);
}

//==============================================================================
template <typename Callback>
void Loudness::broadcast (Callback&& callback)
{
    // The shared lock lets several threads broadcast at once. A callback must not add or remove a
    // listener: that needs the unique lock, which would wait for this one for ever.
    std::shared_lock l (listenerLock);
    for (auto* listener : listeners)
        callback (*listener);
}

void Loudness::addLoudnessListener (LoudnessListener* listener)
{
    std::unique_lock l (listenerLock);
    listeners.push_back (listener);
}

void Loudness::removeLoudnessListener (LoudnessListener* listener)
{
    // Waits for running broadcasts to end, so once this returns the listener is no longer called
    // and may be destroyed. A listener added twice is removed completely.
    std::unique_lock l (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void Loudness::notifyParametersChanged() { broadcast ([] (LoudnessListener& l) { l.parametersChanged(); }); }
void Loudness::notifyVisualsChanged() { broadcast ([] (LoudnessListener& l) { l.visualsChanged(); }); }

bool Loudness::mayNotifyFromHere() noexcept
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager there is no message thread to wait for, so the calling thread may
    // notify.
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

void Loudness::setPlaybackState (int state)
{
    const int old = playbackState.exchange (state);
    // On another thread the new state is only stored; flushPublishedValues announces it later.
    if (old != state && mayNotifyFromHere())
        announcePlaybackState();
}

void Loudness::announcePlaybackState()
{
    const int now = playbackState.load();
    // Compares with the last announced state, not the last set one: a change that is undone before
    // the announcement is not reported.
    const int old = announcedPlaybackState.exchange (now);
    if (old != now)
        broadcast ([old, now] (LoudnessListener& l) { l.playbackStateChanged (old, now); });
}

//==============================================================================
juce::uint64 Loudness::packContext (int kind, int id, int expiryMs) noexcept
{
    // Kind takes the top 8 bits, id + 1 bits 32 to 47 and the expiry the low 32, so one atomic
    // changes all three together. Storing id + 1 turns -1 into 0. Kind 1 with id 5 gives
    // 0x0100000600000000 plus the expiry.
    return ((juce::uint64) (juce::uint8) kind << 56) | ((juce::uint64) (juce::uint16) (id + 1) << 32)
         | (juce::uint64) (juce::uint32) expiryMs;
}

Loudness::ParameterContext Loudness::readParameterContext() const noexcept
{
    const auto p = packedContext.load();
    ParameterContext c;
    c.kind = (int) (juce::uint8) (p >> 56);
    c.id = (int) (juce::uint16) (p >> 32) - 1;
    // Going through a signed 32-bit type keeps the sign of the packed expiry.
    c.expiryMs = (double) (juce::int32) (juce::uint32) p;
    c.startMs = c.expiryMs - (double) contextHoldMs;
    return c;
}

Loudness::ParameterContext Loudness::expireParameterContext()
{
    const int now = (int) getEngineTimeMs();
    auto p = packedContext.load();
    for (;;)
    {
        const int expiry = (juce::int32) (juce::uint32) p;
        // Stops if the context still holds or is already empty; comparing the upper halves ignores
        // the expiry. When the exchange below fails, p holds the value found there and is tested
        // again.
        if (now < expiry || (p >> 32) == packContext (0, -1, 0) >> 32)
            break;
        // Only the context read here is cleared: one set in between wins.
        if (packedContext.compare_exchange_weak (p, packContext (0, -1, expiry)))
            break;
    }
    return readParameterContext();
}

void Loudness::setParameterContext (int kind, int id)
{
    // Contexts are ignored during the first three seconds, so values set while a session loads do
    // not appear as the parameter in use.
    if (timeSinceStart() < std::chrono::seconds (3))
        return;

    const double t = getEngineTimeMs();
    if (id == -1)
    {
        // An id of -1 empties the context at once instead of letting it run out.
        packedContext = packContext (0, -1, (int) t);
        return;
    }
    packedContext = packContext (kind, id, (int) t + contextHoldMs);
}

int Loudness::getParameterContextFloat()
{
    const auto c = expireParameterContext();
    // Kind 1 marks a float parameter; a context of another kind, or an expired one, gives -1.
    return c.kind == 1 ? c.id : -1;
}

void Loudness::clearParameterContextAfterStartup()
{
    // Within the first three seconds setParameterContext stores nothing, so there is no context to
    // remove.
    if (timeSinceStart() >= std::chrono::seconds (3))
        packedContext = packContext (0, -1, (int) getEngineTimeMs());
}

bool Loudness::isProcessingEnabled()
{
    // True only in plain operation: listening to the detector equaliser, compensation learning and
    // a sidechain each turn it off.
    return getInt (paramIds::ints::detectorEQMonitorMode) == 0 && ! getCompensationLearn() && ! getSidechain();
}

float Loudness::getCompensationGainDeltaDb()
{
    if (getCompensationLearn())
        return learnedDeltaLive.load (std::memory_order_relaxed);
    return getFloat (paramIds::floats::compensationGainDeltaDb);
}

//==============================================================================
LoudnessProcessingLock::LoudnessProcessingLock (Loudness& e) : engine (e)
{
    acquire (engine);
}

LoudnessProcessingLock::~LoudnessProcessingLock()
{
    release (engine);
}

void LoudnessProcessingLock::acquire (Loudness& engine)
{
    // The count is raised before the wait, so a later block can see it. A nested lock returns at
    // once, without waiting for the mutex itself.
    if (engine.processingLockCount.fetch_add (1) > 0)
        return;
    // Taking the mutex and dropping it at the end of this function waits for a block in progress;
    // the count, not the mutex, marks the lock as held afterwards.
    std::lock_guard wait (engine.streamContext.mutex);
}

void LoudnessProcessingLock::release (Loudness& engine)
{
    // fetch_sub returns the count from before, so 0 or less means a release without an acquire;
    // the count goes back to 0 instead of staying negative.
    if (engine.processingLockCount.fetch_sub (1) <= 0)
        engine.processingLockCount.store (0);
}

} // namespace qel
