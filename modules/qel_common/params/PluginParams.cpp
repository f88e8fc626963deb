/*
 * Keeps plug-in settings in flat arrays of atomic floats, ints and bools and reports changes to
 * registered listeners. A setter checks the id, clamps the value to that id's enabled range,
 * compares it with the old value, stores it and then calls the listeners on the same thread.
 * Values, ranges, sample rate and tempo are accessed without a lock; listenerLock covers just the
 * listener list. Notifications hold its shared side, which a thread may enter repeatedly, so a
 * callback can set further parameters. Adding or removing a listener needs the exclusive side.
 */
namespace qel
{

//==============================================================================
namespace
{
    // Per-thread record of the nesting locks this thread holds shared. A thread rarely holds more
    // than two or three at once; the table is fixed so that locking never allocates.
    struct SharedHold
    {
        const void* lock = nullptr;
        int depth = 0;
    };

    constexpr int maxSharedHolds = 32;
    thread_local std::array<SharedHold, maxSharedHolds> sharedHolds {};

    // Passing nullptr finds a free slot, because an unused entry keeps a null lock. The table
    // belongs to the calling thread, so the scan needs no synchronisation.
    SharedHold* findHold (const void* lock) noexcept
    {
        for (auto& h : sharedHolds)
            if (h.lock == lock)
                return &h;
        return nullptr;
    }
} // namespace

// Takes the mutex on a thread's first entry and merely counts the nested ones. Locking a
// std::shared_mutex again on a thread that already owns it is undefined behaviour.
void PluginNestingSharedMutex::lock_shared()
{
    if (auto* h = findHold (this))
    {
        ++h->depth;
        return;
    }

    mutex.lock_shared();

    if (auto* slot = findHold (nullptr))
    {
        slot->lock = this;
        slot->depth = 1;
        return;
    }

    // Table full: cannot track nesting, so the hold stays untracked (a nested entry from this
    // thread would then queue behind a waiting writer). Never happens with the product's locks.
    jassertfalse;
}

void PluginNestingSharedMutex::unlock_shared()
{
    if (auto* h = findHold (this))
    {
        // With two nested entries the depth is 2: the first exit lowers it to 1 and keeps the
        // mutex, the second reaches 0 and goes on to release it.
        if (--h->depth > 0)
            return;
        // Frees the slot for reuse. If the address stayed here, this thread's next lock_shared()
        // would count up without taking the mutex.
        h->lock = nullptr;
    }

    mutex.unlock_shared();
}

bool PluginNestingSharedMutex::isHeldSharedByThisThread() const noexcept
{
    return findHold (this) != nullptr;
}

//==============================================================================
PluginParams::PluginParams()
{
    // These stores bypass the setters, so nothing is notified. The zeros are placeholders;
    // parameter defaults are left to resetParams().
    for (auto& v : floatValues) v.store (0.0f, std::memory_order_relaxed);
    for (auto& v : intValues) v.store (0, std::memory_order_relaxed);
    for (auto& v : boolValues) v.store (false, std::memory_order_relaxed);

    // Block size and look-ahead budget in all their units, their unit selectors, and delay
    // compensation move the latency; the phase mode does too but applies at once.
    for (int id = 0; id <= 7; ++id)
        latencyFloats[(size_t) id] = latencyDeferredFloats[(size_t) id] = true;
    latencyInts[0] = latencyDeferredInts[0] = true;
    latencyInts[1] = latencyDeferredInts[1] = true;
    latencyInts[41] = true;
    latencyBools[2] = latencyDeferredBools[2] = true;

    listeners.reserve (16);
}

PluginParams::~PluginParams()
{
    // Waits until notifications running on other threads have left the list.
    std::unique_lock lock (listenerLock);
    listeners.clear();
}

// Calls listeners in the order they were added. The shared lock stays held across the callbacks,
// so the vector cannot change during the walk, while notifications from several threads may
// overlap.
template <typename Callback>
void PluginParams::notifyListeners (Callback&& callback)
{
    std::shared_lock lock (listenerLock);
    for (auto* l : listeners)
        callback (*l);
}

//==============================================================================
void PluginParams::resetParams (bool resetMain, bool resetStructural, bool silent)
{
    resetParameterDefaults (*this, resetMain, resetStructural, silent, nullptr);
}

// Passes each of this store's own values back through its setter with the other store as the
// comparison, so listeners hear just the parameters that differ, with the other store's value as
// the old one.
void PluginParams::notifyChangesSince (const PluginParams* other, bool silent)
{
    // A null comparison would make the setters compare each value with itself.
    if (other == nullptr)
        return;

    // Two passes put latency parameters ahead of the rest: float 7 goes out in the first pass,
    // float 8 in the second.
    for (const bool latencyPass : { true, false })
    {
        for (int id = 0; id < numFloats; ++id)
            if (latencyFloats[(size_t) id] == latencyPass)
                setFloat (id, getFloat (id), silent, other);

        for (int id = 0; id < numInts; ++id)
            if (latencyInts[(size_t) id] == latencyPass)
                setInt (id, getInt (id), silent, other);

        for (int id = 0; id < numBools; ++id)
            if (latencyBools[(size_t) id] == latencyPass)
                setBool (id, getBool (id), silent, other);
    }
}

void PluginParams::notifyParametersReset()
{
    notifyListeners ([] (PluginParamsListener& l) { l.parametersReset(); });
}

int PluginParams::getBlocksize()
{
    return getBlocksizeAt (getSampleRate());
}

// Converts the block size from the selected unit to samples, rounds up and returns at least 32.
// Unit 1 is milliseconds, 2 is a fraction of a beat, and other values mean plain samples. At 48000
// Hz, 10 ms gives 48 * 10 = 480.
int PluginParams::getBlocksizeAt (float rate)
{
    // Uses the applied tempo, so setBpm() alone leaves the block size unchanged until applyBpm()
    // is called.
    const float tempo = getAppliedBpm();
    float x = 0.0f;

    switch (getInt (paramIds::ints::blockSizeUnits))
    {
        case 1:
            x = (rate / 1000.0f) * getFloat (paramIds::floats::blockSizeMs);
            break;
        case 2:
        {
            // The applied tempo starts at minus infinity, which stands for no tempo yet; 128 takes
            // its place.
            const float t = std::isinf (tempo) ? 128.0f : tempo;
            // At 120 BPM, 48000 Hz and 1/4 of a beat: 60000 / 120 = 500 ms, / 4 = 125 ms, * 48 =
            // 6000 samples.
            x = 60000.0f / t / getFloat (paramIds::floats::blockSizeBeatsDen) * getFloat (paramIds::floats::blockSizeBeatsNum) * (rate / 1000.0f);
            break;
        }
        default:
            x = getFloat (paramIds::floats::blockSize);
            break;
    }

    const double n = std::ceil ((double) x);
    // Converting a double outside int's range is undefined, so infinite, not-a-number or oversized
    // results become the lowest int, which the last line raises to 32. A zero denominator with a
    // positive numerator ends up there too.
    const int samples = (std::isfinite (n) && n >= (double) std::numeric_limits<int>::min() && n <= (double) std::numeric_limits<int>::max())
                            ? (int) n
                            : std::numeric_limits<int>::min();
    return std::max (samples, 32);
}

bool PluginParams::getPreferDark() { return getBool (paramIds::bools::preferDark); }
void PluginParams::setPreferDark (bool dark) { setBool (paramIds::bools::preferDark, dark); }

float PluginParams::getSampleRate() { return sampleRate.load (std::memory_order_relaxed); }

void PluginParams::setSampleRate (float rate)
{
    // std::max would return a not-a-number given as its first argument, hence the separate test.
    // The floor of 1 keeps the stored rate positive.
    sampleRate.store (std::isnan (rate) ? 1.0f : std::max (rate, 1.0f), std::memory_order_relaxed);
}

float PluginParams::getBpm() { return bpm.load (std::memory_order_relaxed); }
void PluginParams::setBpm (float value) { bpm.store (value, std::memory_order_relaxed); }
float PluginParams::getAppliedBpm() { return appliedBpm.load (std::memory_order_relaxed); }

// Sets both tempos, whereas setBpm() leaves the applied one, which the block size depends on, as
// it was.
void PluginParams::applyBpm (float value)
{
    bpm.store (value, std::memory_order_relaxed);
    appliedBpm.store (value, std::memory_order_relaxed);
}

float PluginParams::getLookaheadMs() { return getFloat (paramIds::floats::lookaheadMsV2); }

//==============================================================================
float PluginParams::getFloat (int id) const noexcept
{
    // An id out of range reads as zero rather than failing, as in the int and bool getters.
    return inRange (id, numFloats) ? floatValues[(size_t) id].load (std::memory_order_relaxed) : 0.0f;
}

int PluginParams::getInt (int id) const noexcept
{
    return inRange (id, numInts) ? intValues[(size_t) id].load (std::memory_order_relaxed) : 0;
}

bool PluginParams::getBool (int id) const noexcept
{
    return inRange (id, numBools) ? boolValues[(size_t) id].load (std::memory_order_relaxed) : false;
}

void PluginParams::setFloat (int id, float value, bool silent, const PluginParams* comparison)
{
    if (! inRange (id, numFloats) || std::isnan (value))
        return; // not-a-number never reaches the store

    const auto& r = floatRanges[(size_t) id];
    // With a range of 0 to 10, 12 becomes 10 and -3 becomes 0. A range whose ends are equal pins
    // the parameter to that value. Clamping comes before the comparison, so a request beyond a
    // limit already reached changes nothing and notifies nobody.
    if (r.enabled.load (std::memory_order_relaxed))
    {
        const float lo = r.min.load (std::memory_order_relaxed);
        const float hi = r.max.load (std::memory_order_relaxed);
        // Infinities clamp like any other value out of range.
        value = (lo >= hi || value < lo) ? lo : std::min (hi, value);
    }

    // The comparison store, when given, supplies both the value tested for equality and the old
    // value listeners receive.
    const float old = comparison != nullptr ? comparison->getFloat (id) : getFloat (id);
    if (old == value)
        return;

    floatValues[(size_t) id].store (value, std::memory_order_relaxed);
    notifyListeners ([&] (PluginParamsListener& l) { l.floatParameterChanged (id, old, value, silent); });
}

void PluginParams::setInt (int id, int value, bool silent, const PluginParams* comparison)
{
    if (! inRange (id, numInts))
        return;

    const auto& r = intRanges[(size_t) id];
    if (r.enabled.load (std::memory_order_relaxed))
    {
        const int lo = r.min.load (std::memory_order_relaxed);
        const int hi = r.max.load (std::memory_order_relaxed);
        value = (lo >= hi || value < lo) ? lo : std::min (hi, value);
    }

    const int old = comparison != nullptr ? comparison->getInt (id) : getInt (id);
    if (old == value)
        return;

    intValues[(size_t) id].store (value, std::memory_order_relaxed);
    notifyListeners ([&] (PluginParamsListener& l) { l.intParameterChanged (id, old, value, silent); });
}

void PluginParams::setBool (int id, bool value, bool silent, const PluginParams* comparison)
{
    if (! inRange (id, numBools))
        return;

    const auto& r = boolRanges[(size_t) id];
    if (r.enabled.load (std::memory_order_relaxed))
    {
        const bool lo = r.min.load (std::memory_order_relaxed);
        // Equal ends pin the value; differing ends allow both states, so there is nothing to
        // clamp.
        if (lo == r.max.load (std::memory_order_relaxed))
            value = lo;
    }

    const bool old = comparison != nullptr ? comparison->getBool (id) : getBool (id);
    if (old == value)
        return;

    boolValues[(size_t) id].store (value, std::memory_order_relaxed);
    notifyListeners ([&] (PluginParamsListener& l) { l.boolParameterChanged (id, old, value, silent); });
}

//==============================================================================
bool PluginParams::getFloatRange (int id, float& min, float& max, float& interval) const noexcept
{
    if (! inRange (id, numFloats))
        return false;

    const auto& r = floatRanges[(size_t) id];
    // A false return leaves the output arguments untouched, so callers must check it before using
    // them.
    if (! r.enabled.load (std::memory_order_relaxed))
        return false;

    min = r.min.load (std::memory_order_relaxed);
    max = r.max.load (std::memory_order_relaxed);
    interval = r.interval.load (std::memory_order_relaxed);
    return true;
}

bool PluginParams::getIntRange (int id, int& min, int& max) const noexcept
{
    if (! inRange (id, numInts))
        return false;

    const auto& r = intRanges[(size_t) id];
    if (! r.enabled.load (std::memory_order_relaxed))
        return false;

    min = r.min.load (std::memory_order_relaxed);
    max = r.max.load (std::memory_order_relaxed);
    return true;
}

bool PluginParams::getBoolRange (int id, bool& min, bool& max) const noexcept
{
    if (! inRange (id, numBools))
        return false;

    const auto& r = boolRanges[(size_t) id];
    if (! r.enabled.load (std::memory_order_relaxed))
        return false;

    min = r.min.load (std::memory_order_relaxed);
    max = r.max.load (std::memory_order_relaxed);
    return true;
}

// Accepts the ends in either order and enables clamping. The stored value is not clamped here; the
// new range takes effect at the next set.
void PluginParams::setFloatRange (int id, float a, float b, float interval)
{
    if (! inRange (id, numFloats))
        return;

    auto& r = floatRanges[(size_t) id];
    r.min.store (std::min (a, b), std::memory_order_relaxed);
    r.max.store (std::max (a, b), std::memory_order_relaxed);
    // Negative and not-a-number intervals become 0. The interval is just kept for getFloatRange();
    // setFloat() does not snap to it.
    r.interval.store (interval > 0.0f ? interval : 0.0f, std::memory_order_relaxed);
    r.enabled.store (true, std::memory_order_relaxed);
}

void PluginParams::setIntRange (int id, int a, int b)
{
    if (! inRange (id, numInts))
        return;

    auto& r = intRanges[(size_t) id];
    r.min.store (std::min (a, b), std::memory_order_relaxed);
    r.max.store (std::max (a, b), std::memory_order_relaxed);
    r.enabled.store (true, std::memory_order_relaxed);
}

void PluginParams::setBoolRange (int id, bool min, bool max)
{
    if (! inRange (id, numBools))
        return;

    auto& r = boolRanges[(size_t) id];
    r.min.store (min, std::memory_order_relaxed);
    r.max.store (max, std::memory_order_relaxed);
    r.enabled.store (true, std::memory_order_relaxed);
}

//==============================================================================
bool PluginParams::addListener (PluginParamsListener* listener)
{
    // The exclusive lock would wait for this thread's own shared hold, which cannot end before the
    // callback returns.
    if (listenerLock.isHeldSharedByThisThread())
    {
        jassertfalse; // adding a listener from inside a notification would deadlock
        return false;
    }

    std::unique_lock lock (listenerLock);
    listeners.push_back (listener);
    return true;
}

bool PluginParams::removeListener (PluginParamsListener* listener)
{
    if (listenerLock.isHeldSharedByThisThread())
    {
        jassertfalse; // removing a listener from inside a notification would deadlock
        return false;
    }

    // Getting the exclusive side means callbacks in progress on other threads have finished.
    std::unique_lock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    return true;
}

// Splits four packed colours into 0 to 255 channel values and drops alpha: 0xff336699 gives 51,
// 102 and 153. Each channel that changes notifies separately.
void PluginParams::setColorsFromArgb (juce::uint32 source, juce::uint32 normal, juce::uint32 target, juce::uint32 output)
{
    const juce::uint32 colours[] = { source, normal, target, output };
    for (int i = 0; i < 4; ++i)
    {
        const auto c = colours[i];
        // Relies on the ids running in steps of three in the order source, normal, target, output;
        // reordering them would write to the wrong parameters.
        setFloat (paramIds::floats::sourceR + 3 * i, (float) ((c >> 16) & 0xffu));
        setFloat (paramIds::floats::sourceG + 3 * i, (float) ((c >> 8) & 0xffu));
        setFloat (paramIds::floats::sourceB + 3 * i, (float) (c & 0xffu));
    }
}

void PluginParams::setBlockSizeMs (float ms) { setFloat (paramIds::floats::blockSizeMs, ms); }
void PluginParams::setBlockSizeUnits (int units) { setInt (paramIds::ints::blockSizeUnits, units); }

} // namespace qel
