#pragma once

namespace qel
{

/** Reference positions per loudness type: where a reference programme's blocks lie in [0, 1]. */
struct LoudnessReferenceData
{
    std::array<bool, loudness_memory::typeCount> present {};
    std::array<std::vector<float>, loudness_memory::typeCount> positions; // sorted ascending
};

/** Analysis and optimisation data of a loaded file. */
struct LoudnessOptimizationData
{
    std::array<std::vector<float>, loudness_memory::typeCount> values;    // first set of arrays
    LoudnessReferenceData reference;                                     // second set, with the presence flags
    std::array<float, loudness_memory::typeCount> levels;
    std::array<float, loudness_memory::typeCount> results;
    juce::String name, description;
    std::vector<float> extra;

    LoudnessOptimizationData() { reset(); }

    /** Empties every array (keeping capacity), clears the flags, levels −70, values 0, texts empty. */
    void reset();
};

/** The analysis state of the loaded file and the range tables measured from it.
    States: 0 idle, 1 (unused), 2 analysing, 3 analysed, 4 optimising, 5 optimised. */
class LoudnessOptimizationState
{
public:
    enum State : int
    {
        idle = 0,
        neverEntered = 1,
        analysing = 2,
        analysed = 3,
        optimising = 4,
        optimised = 5
    };

    LoudnessOptimizationState() = default;
    virtual ~LoudnessOptimizationState();

    virtual int getOptimizationState() { return state.load(); }
    virtual void setOptimizationState (int newState) { state.exchange (newState); }
    virtual void enterOptimizationState1() { setOptimizationState (neverEntered); }
    virtual void enterOptimizationState0() { setOptimizationState (idle); }
    virtual void enterOptimizationState2() { setOptimizationState (analysing); }
    virtual void enterOptimizationState3() { setOptimizationState (analysed); }
    virtual void updateOptimization() { setOptimizationState (idle); }
    virtual void launchOptimization() { setOptimizationState (optimising); }
    virtual void awaitOptimization() { setOptimizationState (analysed); }
    virtual void enterOptimizationState5() { setOptimizationState (optimised); }
    virtual void abortOptimization() { setOptimizationState (analysed); }

    LoudnessRangeTable measuredRanges, distributionRanges, distributionLoudnessRanges;

protected:
    std::atomic<int> state { idle };

private:
    JUCE_DECLARE_NON_COPYABLE (LoudnessOptimizationState)
};

} // namespace qel
