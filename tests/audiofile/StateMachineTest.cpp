// The state machine: a repeated state is no change, listeners hear old and new state, and
// readers on other threads poll without a lock while a writer holds the mutex.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;

namespace
{
    enum class Phase : int32_t { a = 0, b = 1, c = 2 };

    struct Recorder : StateMachine<Phase>::StateMachineListener
    {
        std::vector<std::pair<Phase, Phase>> seen;
        void stateChanged (Phase oldState, Phase newState) override { seen.emplace_back (oldState, newState); }
    };
}

TEST (StateMachine, ChangesReachListenersOnce)
{
    StateMachine<Phase> machine;
    Recorder recorder;
    machine.addStateListener (&recorder);

    machine.setState (Phase::a); // the initial state again: nothing
    machine.setState (Phase::b);
    machine.setState (Phase::b);
    machine.setState (Phase::c);

    const std::vector<std::pair<Phase, Phase>> expected { { Phase::a, Phase::b }, { Phase::b, Phase::c } };
    EXPECT_EQ (recorder.seen, expected);
    EXPECT_EQ (machine.getState(), Phase::c);

    machine.removeStateListener (&recorder);
    machine.setState (Phase::a);
    EXPECT_EQ (recorder.seen.size(), 2u);
}

TEST (StateMachine, ReadsDoNotWaitForAWriterInAListener)
{
    StateMachine<Phase> machine;
    std::atomic<bool> inListener { false }, release { false };

    struct Blocking : StateMachine<Phase>::StateMachineListener
    {
        std::atomic<bool>& inside;
        std::atomic<bool>& go;
        Blocking (std::atomic<bool>& i, std::atomic<bool>& g) : inside (i), go (g) {}
        void stateChanged (Phase, Phase) override
        {
            inside = true;
            while (! go)
                std::this_thread::yield();
        }
    } blocking (inListener, release);

    machine.addStateListener (&blocking);
    std::thread writer ([&] { machine.setState (Phase::c); });

    while (! inListener)
        std::this_thread::yield();

    // The writer holds the mutex inside its listener; a read still answers at once.
    EXPECT_EQ (machine.getState(), Phase::c);
    release = true;
    writer.join();
    machine.removeStateListener (&blocking);
}
