/*
 * Checks that a parameter store returns to its defaults on reset, apart from ids a caller
 * excludes. The coverage check resets the store of a real processor, moves each registered
 * parameter it can away from its default while testing ranges and clamping, then resets again with
 * a listener attached and compares what was moved with what was reported. The exclusion check uses
 * a bare store and reads the values back directly. Both end in checkOrThrow, so a failed check
 * leaves the test as an exception that the runner records.
 */
namespace qel
{

namespace
{
    /** Records which parameters a store reports as changed. */
    struct ResetCoverageListener : public PluginParamsListener
    {
        std::array<bool, PluginParams::numFloats> floatsChanged {};
        std::array<bool, PluginParams::numInts> intsChanged {};
        std::array<bool, PluginParams::numBools> boolsChanged {};

        template <size_t N>
        static void mark (std::array<bool, N>& flags, int id)
        {
            // An id outside the array is ignored, so a report can't write past its end. Flags are
            // set and never cleared here, so repeated reports for one id count as one.
            if (id >= 0 && (size_t) id < N)
                flags[(size_t) id] = true;
        }

        void floatParameterChanged (int id, float, float, bool) override { mark (floatsChanged, id); }
        void intParameterChanged (int id, int, int, bool) override { mark (intsChanged, id); }
        void boolParameterChanged (int id, bool, bool, bool) override { mark (boolsChanged, id); }
    };

    /** Keeps a listener attached to a store for its lifetime, also when a reset throws. */
    struct ScopedStoreListener
    {
        // Store and listener are held by reference, so both must outlive this object. The braces
        // around its use below decide when the listener is detached.
        ScopedStoreListener (PluginParams& s, PluginParamsListener& l) : store (s), listener (l) { store.addListener (&listener); }
        ~ScopedStoreListener() { store.removeListener (&listener); }

        PluginParams& store;
        PluginParamsListener& listener;
    };

    std::string listOfEntries (const std::vector<std::string>& entries)
    {
        // Each entry gets its own line, indented by two spaces; an empty list gives an empty
        // string, so the result can be appended straight after a colon.
        std::string text;

        for (const auto& entry : entries)
            text += "\n  " + entry;

        return text;
    }

    /** The coverage checks on a processor's host parameters and its store. */
    void checkRegisteredParameterResetCoverage (PluginAudioParameterState& state, PluginParams& store)
    {
        constexpr bool silent = true;
        // Starts from the defaults, so that the values read into d below are what the second reset
        // has to bring back.
        store.resetParams (true, true, silent);

        int dirtiedCount = 0;
        std::array<bool, PluginParams::numFloats> floatDirtied {};
        std::array<bool, PluginParams::numInts> intDirtied {};
        std::array<bool, PluginParams::numBools> boolDirtied {};
        std::vector<std::string> couldNotDirty;

        for (int id = 0; id < PluginParams::numFloats; ++id)
        {
            if (! state.hasFloatParameter (id))
                continue;

            const std::string identifier = getFloatParamId (id);
            const float d = store.getFloat (id);
            const auto hostRange = state.getFloatParameter (id).getNormalisableRange();

            float min = 0.0f, max = 0.0f, interval = 0.0f;
            checkOrThrow (store.getFloatRange (id, min, max, interval), "expected mirrored float range for " + identifier);
            // The comparison is exact on purpose: the store must hold the same three numbers as
            // the host's range, not merely close ones.
            checkOrThrow (min == hostRange.start && max == hostRange.end && interval == hostRange.interval,
                          "expected matching float range for " + identifier);

            // A range that is infinite, NaN or has no width offers no second value to move to.
            // Such a parameter is skipped without being listed in couldNotDirty, so it does not
            // fail the test.
            if (! (std::isfinite (min) && std::isfinite (max) && min < max))
                continue;

            const float span = max - min;
            // Goes one whole width past each end: a range of 0 to 10 is tried with -10 and 20, far
            // enough that rounding can't hide missing clamping.
            store.setFloat (id, min - span, silent);
            // The expected end passes through the host range's own snapping, because an end need
            // not lie on the interval grid: with 0 to 1 in steps of 0.3, plain snapping turns 1
            // into 0.9.
            checkOrThrow (store.getFloat (id) == hostRange.snapToLegalValue (min), "expected lower float clamping for " + identifier);
            store.setFloat (id, max + span, silent);
            checkOrThrow (store.getFloat (id) == hostRange.snapToLegalValue (max), "expected upper float clamping for " + identifier);

            // Takes the lower end unless that is the default, then the upper one. With a range of
            // 0 to 1, a default of 0 gives 1 and a default of 0.5 gives 0.
            store.setFloat (id, min == d ? max : min, silent);

            // A parameter that still reads as its default would give the reset nothing to change,
            // so it is collected as a failure of the setup and not later as a missed reset.
            if (store.getFloat (id) == d)
                couldNotDirty.push_back ("float " + identifier);
            else
                floatDirtied[(size_t) id] = true, ++dirtiedCount;
        }

        for (int id = 0; id < PluginParams::numInts; ++id)
        {
            if (! state.hasIntParameter (id))
                continue;

            const std::string identifier = getIntParamId (id);
            const int d = store.getInt (id);
            const auto hostRange = state.getIntParameter (id).getRange();

            int min = 0, max = 0;
            checkOrThrow (store.getIntRange (id, min, max), "expected mirrored int range for " + identifier);
            checkOrThrow (min == hostRange.getStart() && max == hostRange.getEnd(), "expected matching int range for " + identifier);

            if (! (min < max))
                continue;

            // min - 1 would overflow at the lowest int, which is undefined behaviour, so the check
            // is left out there; the upper end is guarded alike. A range of 0 to 3 is tried with
            // -1 and 4.
            if (min != std::numeric_limits<int>::min())
            {
                store.setInt (id, min - 1, silent);
                checkOrThrow (store.getInt (id) == min, "expected lower int clamping for " + identifier);
            }

            if (max != std::numeric_limits<int>::max())
            {
                store.setInt (id, max + 1, silent);
                checkOrThrow (store.getInt (id) == max, "expected upper int clamping for " + identifier);
            }

            store.setInt (id, min == d ? max : min, silent);

            if (store.getInt (id) == d)
                couldNotDirty.push_back ("int " + identifier);
            else
                intDirtied[(size_t) id] = true, ++dirtiedCount;
        }

        for (int id = 0; id < PluginParams::numBools; ++id)
        {
            if (! state.hasBoolParameter (id))
                continue;

            const std::string identifier = getBoolParamId (id);
            const bool d = store.getBool (id);

            bool min = false, max = false;
            checkOrThrow (store.getBoolRange (id, min, max), "expected mirrored bool range for " + identifier);
            checkOrThrow (! min && max, "expected standard bool range for " + identifier);

            // A bool has no value outside false to true, so the range is narrowed to true alone
            // and false must then read back as true. The normal range is restored before the
            // check, so a throw doesn't leave the store narrowed.
            store.setBoolRange (id, true, true);
            store.setBool (id, false, silent);
            const bool clamped = store.getBool (id);
            store.setBoolRange (id, false, true);
            checkOrThrow (clamped, "expected bool clamping for " + identifier);

            store.setBool (id, ! d, silent);

            if (store.getBool (id) == d)
                couldNotDirty.push_back ("bool " + identifier);
            else
                boolDirtied[(size_t) id] = true, ++dirtiedCount;
        }

        // Without this, a processor with no usable parameters would pass with nothing tested.
        checkOrThrow (dirtiedCount > 0, "expected at least one registered parameter to be dirtied");
        checkOrThrow (couldNotDirty.empty(), "reset coverage test could not dirty " + std::to_string (couldNotDirty.size())
                                                 + " registered parameter(s):" + listOfEntries (couldNotDirty));

        // Attached after the dirtying writes, so the flags stem from this reset alone.
        ResetCoverageListener listener;
        {
            const ScopedStoreListener attached (store, listener);
            store.resetParams (true, true, silent);
        }

        std::vector<std::string> missed;

        // Looks just at ids that were really moved: unregistered or skipped parameters can't count
        // as missed, and extra reports for them do no harm.
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (floatDirtied[(size_t) id] && ! listener.floatsChanged[(size_t) id])
                missed.push_back (std::string ("float ") + getFloatParamId (id));

        for (int id = 0; id < PluginParams::numInts; ++id)
            if (intDirtied[(size_t) id] && ! listener.intsChanged[(size_t) id])
                missed.push_back (std::string ("int ") + getIntParamId (id));

        for (int id = 0; id < PluginParams::numBools; ++id)
            if (boolDirtied[(size_t) id] && ! listener.boolsChanged[(size_t) id])
                missed.push_back (std::string ("bool ") + getBoolParamId (id));

        checkOrThrow (missed.empty(), "resetParams did not reset " + std::to_string (missed.size())
                                          + " dirty registered parameter(s):" + listOfEntries (missed));
    }
} // namespace

void PluginTest::queueParameterTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common parameter reset exclusions", [] { runParameterResetExclusionTest(); }, false);
    runner->queueTest (commonCategory, "Common registered parameter reset coverage", [] { runParameterResetCoverageTest(); }, false);
}

void PluginTest::runParameterResetExclusionTest()
{
    // Both floats are moved in the same way, so the exclusion is what separates their results.
    constexpr int sourceR = 50, sourceG = 51;

    PluginParams store;
    resetParameterDefaults (store, true, true, true, nullptr);

    const float defaultG = store.getFloat (sourceG);
    // Steps by one towards the other side of zero: 1 becomes 0 and 0 becomes 1. The store has to
    // accept the moved value unclamped, as sourceR is later compared with it exactly.
    const auto moved = [] (float value) { return value > 0.0f ? value - 1.0f : value + 1.0f; };
    const float movedR = moved (store.getFloat (sourceR));
    store.setFloat (sourceR, movedR, false);
    store.setFloat (sourceG, moved (defaultG), false);

    // The predicate tests the kind as well as the id, since floats, ints and bools are each
    // numbered from 0 and can share a number.
    resetParameterDefaults (store, true, false, true,
                            [] (int kind, int id) { return kind == pluginParameterKindFloat && id == sourceR; });

    // Both checks are needed: a reset that did nothing would pass the first, and one that ignored
    // the predicate would pass the second.
    checkOrThrow (store.getFloat (sourceR) == movedR, "expected reset exclusions to preserve excluded parameters");
    checkOrThrow (store.getFloat (sourceG) == defaultG, "expected reset exclusions not to suppress other parameters");
}

void PluginTest::runParameterResetCoverageTest()
{
    // The processor serves as the host-side parameter state and also supplies the store, so the
    // check compares two views of one object.
    PluginAudioProcessor processor ("QELTest");
    checkRegisteredParameterResetCoverage (processor, processor.getParams());
}

} // namespace qel
