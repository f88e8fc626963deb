#pragma once

namespace qel
{

/** A small state machine: the state is a 32-bit atomic that readers poll without a lock; a
    change takes the mutex and tells the listeners (under the mutex, so a listener must not set
    the state of the same machine). Setting the current state again does nothing. */
template <typename State>
class StateMachine
{
public:
    static_assert (sizeof (State) == 4, "states are 32-bit values");

    struct StateMachineListener
    {
        virtual ~StateMachineListener() = default;
        virtual void stateChanged (State oldState, State newState) = 0;
    };

    StateMachine() = default;
    virtual ~StateMachine() = default;

    State getState() const noexcept { return state.load(); }

    void setState (State newState)
    {
        const std::lock_guard lock (mutex);
        const State old = state.load();
        if (old == newState)
            return;
        state.store (newState);
        for (auto* l : listeners)
            l->stateChanged (old, newState);
    }

    void addStateListener (StateMachineListener* l)
    {
        const std::lock_guard lock (mutex);
        listeners.push_back (l);
    }

    void removeStateListener (StateMachineListener* l)
    {
        const std::lock_guard lock (mutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
    }

private:
    std::mutex mutex;
    std::atomic<State> state { State {} };
    std::vector<StateMachineListener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (StateMachine)
};

} // namespace qel
