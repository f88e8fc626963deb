/*
 * Drives a PluginParams store through its public calls and checks what the setters clamp or
 * reject, which listeners they notify, and how the block size follows from parameters, sample rate
 * and tempo. Tests build a local store, set any ranges before the values they should limit, then
 * write and read back. A Recorder attached as a listener turns callbacks into a list that can be
 * compared whole, order included. The last tests change listeners from inside a callback and from
 * other threads, and count allocations. Listeners are registered by address, so each must outlive
 * its registration.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <CountingAllocator.h>

#include <thread>

using qel::PluginParams;
using qel::PluginParamsListener;

namespace
{
// One callback in a common form: int and bool values are widened to float so a single vector keeps
// the order across all three kinds. Equality is exact, which suits the small whole numbers used
// here.
struct Change
{
    char kind;
    int id;
    float oldValue, newValue;
    bool silent;
    bool operator== (const Change& o) const
    {
        return kind == o.kind && id == o.id && oldValue == o.oldValue && newValue == o.newValue && silent == o.silent;
    }
};

// Has no lock of its own, so its fields may be read only when no other thread can be notifying it.
struct Recorder : PluginParamsListener
{
    std::vector<Change> changes;
    int resets = 0;
    void floatParameterChanged (int id, float o, float n, bool s) override { changes.push_back ({ 'f', id, o, n, s }); }
    void intParameterChanged (int id, int o, int n, bool s) override { changes.push_back ({ 'i', id, (float) o, (float) n, s }); }
    void boolParameterChanged (int id, bool o, bool n, bool s) override { changes.push_back ({ 'b', id, o ? 1.0f : 0.0f, n ? 1.0f : 0.0f, s }); }
    void parametersReset() override { ++resets; }
};

constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (PluginParams, FreshStoreIsEmpty)
{
    PluginParams p;
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        // Left uninitialised on purpose of the check: without a range the call returns false and
        // the outputs are not read.
        float a, b, c;
        EXPECT_EQ (p.getFloat (i), 0.0f);
        EXPECT_FALSE (p.getFloatRange (i, a, b, c));
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
        EXPECT_EQ (p.getInt (i), 0);
    for (int i = 0; i < PluginParams::numBools; ++i)
        EXPECT_FALSE (p.getBool (i));
    EXPECT_EQ (p.getSampleRate(), 1.0f);
    // Minus infinity marks that no tempo is known; the block size then falls back to 128 BPM.
    EXPECT_EQ (p.getBpm(), -inf);
    EXPECT_EQ (p.getAppliedBpm(), -inf);
}

TEST (PluginParams, OutOfRangeIdsAreIgnored)
{
    PluginParams p;
    Recorder r;
    p.addListener (&r);
    p.setFloat (207, 1.0f);
    p.setFloat (-1, 1.0f);
    p.setInt (-1, 3);
    p.setInt (75, 3);
    p.setBool (87, true);
    p.setFloatRange (207, 0, 1, 0);
    EXPECT_TRUE (r.changes.empty());
    EXPECT_EQ (p.getFloat (-3), 0.0f);
    EXPECT_EQ (p.getInt (1000), 0);
    EXPECT_FALSE (p.getBool (-1));
    p.removeListener (&r);
}

TEST (PluginParams, FloatClampingAndNonFiniteValues)
{
    PluginParams p;
    // The bounds are passed in reverse, and the store must sort them: 10 and 0 come back as lo 0
    // and hi 10.
    p.setFloatRange (5, 10.0f, 0.0f, 0.5f);
    float lo, hi, step;
    ASSERT_TRUE (p.getFloatRange (5, lo, hi, step));
    EXPECT_EQ (lo, 0.0f);
    EXPECT_EQ (hi, 10.0f);
    EXPECT_EQ (step, 0.5f);

    // 3.3 stays 3.3 although the step is 0.5: the setter clamps to the bounds but does not snap to
    // the step. With a range, infinities land on the nearer bound.
    const struct { float in, stored; } cases[] = { { 12.0f, 10.0f }, { -1.0f, 0.0f }, { 3.3f, 3.3f }, { inf, 10.0f }, { -inf, 0.0f } };
    for (auto c : cases)
    {
        p.setFloat (5, c.in);
        EXPECT_EQ (p.getFloat (5), c.stored) << c.in;
    }

    // Not-a-number never reaches the store, ranged or not.
    Recorder r;
    p.addListener (&r);
    p.setFloat (5, std::numeric_limits<float>::quiet_NaN());
    p.setFloat (6, std::numeric_limits<float>::quiet_NaN());
    // Id 5 still holds 0 because the last case clamped minus infinity to the lower bound; id 6 has
    // its fresh 0.
    EXPECT_EQ (p.getFloat (5), 0.0f);
    EXPECT_EQ (p.getFloat (6), 0.0f);
    EXPECT_TRUE (r.changes.empty());

    // Without a range, infinities are stored as they are.
    p.setFloat (6, -inf);
    EXPECT_EQ (p.getFloat (6), -inf);
    p.removeListener (&r);

    // Equal bounds are a valid range that pins the value, so 100 becomes 5.
    p.setFloatRange (7, 5.0f, 5.0f, 0.0f);
    p.setFloat (7, 100.0f);
    EXPECT_EQ (p.getFloat (7), 5.0f);
    // A negative step is stored as 0; the range itself is still accepted.
    p.setFloatRange (8, 0.0f, 1.0f, -2.0f);
    ASSERT_TRUE (p.getFloatRange (8, lo, hi, step));
    EXPECT_EQ (step, 0.0f);
}

TEST (PluginParams, IntAndBoolClamping)
{
    PluginParams p;
    p.setIntRange (3, 4, 4);
    p.setInt (3, 17);
    EXPECT_EQ (p.getInt (3), 4);
    p.setIntRange (4, 2, -2);
    p.setInt (4, -10);
    EXPECT_EQ (p.getInt (4), -2);
    p.setInt (4, 10);
    EXPECT_EQ (p.getInt (4), 2);

    // A range of true to true forces the value to true, just as 4 to 4 pins the int above.
    p.setBoolRange (9, true, true);
    p.setBool (9, false);
    EXPECT_TRUE (p.getBool (9));
    p.setBoolRange (10, false, true);
    p.setBool (10, true);
    EXPECT_TRUE (p.getBool (10));
    p.setBool (10, false);
    EXPECT_FALSE (p.getBool (10));
}

TEST (PluginParams, ListenersSeeOldNewAndSilent)
{
    PluginParams p;
    Recorder r;
    p.addListener (&r);
    p.setFloat (1, 2.0f);
    p.setFloat (1, 2.0f); // no change, no notification
    // Silent does not suppress the callback; the flag is passed on and the listener decides what
    // to do with it.
    p.setInt (2, 3, true);
    p.setBool (4, true, false);
    p.notifyParametersReset();
    const std::vector<Change> expected { { 'f', 1, 0.0f, 2.0f, false }, { 'i', 2, 0.0f, 3.0f, true }, { 'b', 4, 0.0f, 1.0f, false } };
    EXPECT_EQ (r.changes, expected);
    EXPECT_EQ (r.resets, 1);

    // The same listener twice is called twice; removal takes every entry.
    p.addListener (&r);
    r.changes.clear();
    p.setFloat (1, 3.0f);
    EXPECT_EQ (r.changes.size(), 2u);
    p.removeListener (&r);
    p.removeListener (&r);
    p.setFloat (1, 4.0f);
    EXPECT_EQ (r.changes.size(), 2u);
}

TEST (PluginParams, ComparisonStoreSuppliesTheOldValue)
{
    PluginParams p, other;
    Recorder r;
    p.addListener (&r);
    p.setFloat (3, 1.0f);
    other.setFloat (3, 7.0f);
    r.changes.clear();

    // The comparison already holds the new value: nothing is stored or told.
    p.setFloat (3, 7.0f, false, &other);
    EXPECT_EQ (p.getFloat (3), 1.0f);
    EXPECT_TRUE (r.changes.empty());

    // The old value comes from the comparison store, both for deciding whether anything changed
    // and for the callback: p held 1, yet the listener is told 7 to 2.
    p.setFloat (3, 2.0f, true, &other);
    EXPECT_EQ (p.getFloat (3), 2.0f);
    ASSERT_EQ (r.changes.size(), 1u);
    EXPECT_EQ (r.changes[0], (Change { 'f', 3, 7.0f, 2.0f, true }));
    p.removeListener (&r);
}

TEST (PluginParams, NotifyChangesSinceReportsLatencyParametersFirst)
{
    PluginParams p, other;
    p.setFloat (17, 10.0f); // attack
    p.setFloat (4, 300.0f); // look-ahead budget
    p.setInt (41, 1);       // phase mode
    p.setBool (2, true);    // delay compensation
    p.setBool (0, true);

    Recorder r;
    p.addListener (&r);
    p.notifyChangesSince (&other, true);
    // Two passes are expected: first the latency parameters (float 4, int 41, bool 2), then the
    // rest (float 17, bool 0), with floats before ints before bools in each. Old values come from
    // other, new ones from p.
    const std::vector<Change> expected {
        { 'f', 4, 0.0f, 300.0f, true },
        { 'i', 41, 0.0f, 1.0f, true },
        { 'b', 2, 0.0f, 1.0f, true },
        { 'f', 17, 0.0f, 10.0f, true },
        { 'b', 0, 0.0f, 1.0f, true },
    };
    EXPECT_EQ (r.changes, expected);
    // The call only notifies; neither store takes over a value from the other.
    EXPECT_EQ (p.getFloat (4), 300.0f);
    EXPECT_EQ (other.getFloat (4), 0.0f);

    r.changes.clear();
    p.notifyChangesSince (nullptr, false);
    p.notifyChangesSince (&p, false);
    EXPECT_TRUE (r.changes.empty());
    p.removeListener (&r);

    EXPECT_TRUE (p.isLatencyInt (41));
    EXPECT_FALSE (p.isLatencyDeferredInt (41));
    EXPECT_TRUE (p.isLatencyDeferredFloat (7));
    EXPECT_FALSE (p.isLatencyFloat (8));
}

TEST (PluginParams, SampleRateTempoAndBlockSize)
{
    PluginParams p;
    p.setSampleRate (0.0f);
    EXPECT_EQ (p.getSampleRate(), 1.0f);
    p.setSampleRate (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.getSampleRate(), 1.0f);
    p.setSampleRate (48000.0f);

    // Int 0 selects how the block size is given. Mode 1 reads float 1 as milliseconds: 48000 * 10
    // / 1000 = 480.
    p.setInt (0, 1);
    p.setFloat (1, 10.0f);
    EXPECT_EQ (p.getBlocksize(), 480);

    // Mode 2 takes float 2 over float 3 as a fraction of a beat: at 128 BPM a beat is 48000 * 60 /
    // 128 = 22500 samples, and a quarter of it is 5625. At 120 BPM it is 24000 / 4 = 6000.
    p.setInt (0, 2);
    p.setFloat (2, 1.0f);
    p.setFloat (3, 4.0f);
    EXPECT_EQ (p.getBlocksize(), 5625); // 128 BPM stands in for no tempo
    p.applyBpm (120.0f);
    EXPECT_EQ (p.getBpm(), 120.0f);
    EXPECT_EQ (p.getBlocksize(), 6000);
    // A zero denominator must not reach the division; the result is the minimum block of 32.
    p.setFloat (3, 0.0f);
    EXPECT_EQ (p.getBlocksize(), 32);

    // Mode 0 reads float 0 as samples: 20 is raised to 32, and 100.5 gives 101, not a truncated
    // 100.
    p.setInt (0, 0);
    p.setFloat (0, 20.0f);
    EXPECT_EQ (p.getBlocksize(), 32);
    p.setFloat (0, 100.5f);
    EXPECT_EQ (p.getBlocksize(), 101);
}

TEST (PluginParams, ColoursFromArgb)
{
    PluginParams p;
    // Each colour fills three floats from id 50 on, red first: 0x10, 0x20, 0x30 become 16, 32, 48.
    // The alpha bytes differ (7f, ff, 00) and leave no trace in the result.
    p.setColorsFromArgb (0x7f102030u, 0xff0000ffu, 0, 0x00ffffffu);
    EXPECT_EQ (p.getFloat (50), 16.0f);
    EXPECT_EQ (p.getFloat (51), 32.0f);
    EXPECT_EQ (p.getFloat (52), 48.0f);
    EXPECT_EQ (p.getFloat (55), 255.0f);
    EXPECT_EQ (p.getFloat (59), 255.0f);
    EXPECT_EQ (p.getFloat (61), 255.0f);
}

TEST (PluginParams, ListenerChangesInsideACallbackFailSafely)
{
    PluginParams p;
    struct SelfRemover : PluginParamsListener
    {
        PluginParams* store = nullptr;
        // Both start as true so that the test also fails if the callback never runs.
        bool added = true, removed = true;
        void floatParameterChanged (int, float, float, bool) override
        {
            added = store->addListener (this);
            removed = store->removeListener (this);
        }
    } l;
    l.store = &p;
    p.addListener (&l);
    p.setFloat (0, 1.0f);
    EXPECT_FALSE (l.added);
    EXPECT_FALSE (l.removed);
    // The refused removal left the listener registered, so removing it outside the callback
    // succeeds.
    EXPECT_TRUE (p.removeListener (&l));
}

// A nested setter inside a callback keeps running while other threads add and remove listeners;
// nothing deadlocks and no listener is called after its removal returned.
TEST (PluginParams, NestedSettersWithConcurrentListenerTraffic)
{
    PluginParams p;

    struct Nester : PluginParamsListener
    {
        PluginParams* store = nullptr;
        void floatParameterChanged (int id, float, float v, bool) override
        {
            // The nested write calls this listener again with id 1; the test for id 0 ends the
            // recursion there.
            if (id == 0)
                store->setFloat (1, v); // nested notification under the shared lock
        }
    } nester;
    nester.store = &p;
    p.addListener (&nester);

    // Counts calls that arrive after removal. The fields are atomic because the setter thread runs
    // the callback while another thread sets the flag.
    struct Guarded : PluginParamsListener
    {
        std::atomic<bool> removed { false };
        std::atomic<int> lateCalls { 0 };
        void floatParameterChanged (int, float, float, bool) override
        {
            if (removed.load())
                ++lateCalls;
        }
    };

    std::atomic<bool> stop { false };
    std::thread setter ([&] {
        for (int i = 0; i < 20000; ++i)
            p.setFloat (0, (float) i);
        stop = true;
    });

    std::atomic<int> lateCalls { 0 };
    std::thread adderRemover ([&] {
        while (! stop.load())
        {
            // Lives for one loop pass only, so removeListener must wait for a running callback
            // before it returns; otherwise the setter thread could still be using a destroyed
            // object.
            Guarded g;
            p.addListener (&g);
            std::this_thread::yield();
            p.removeListener (&g);
            g.removed = true;
            lateCalls += g.lateCalls.load();
        }
    });

    std::thread churn ([&] {
        Recorder r;
        while (! stop.load())
        {
            p.addListener (&r);
            p.removeListener (&r);
        }
    });

    setter.join();
    adderRemover.join();
    churn.join();
    EXPECT_EQ (lateCalls.load(), 0);
    EXPECT_EQ (p.getFloat (1), 19999.0f);
    p.removeListener (&nester);
}

//==============================================================================
TEST (PluginParams, SettersDoNotAllocate)
{
    PluginParams p;
    Recorder r;
    // Reserved up front so that the recorder's own push_back does not show up in the count.
    r.changes.reserve (64);
    p.addListener (&r);
    p.setFloatRange (2, 0.0f, 10.0f, 0.0f);

    // Created after the setup, so adding the listener and setting the range are not part of what
    // is measured.
    testsupport::CountAllocations allocations;
    p.setFloat (2, 3.0f);  // a change, notified under the shared lock
    p.setFloat (2, 3.0f);  // no change: no lock, no call
    p.setInt (1, 5);
    p.setBool (3, true);
    p.notifyParametersReset();
    EXPECT_EQ (allocations.count(), 0);
    EXPECT_EQ (r.changes.size(), 3u);
    p.removeListener (&r);
}
