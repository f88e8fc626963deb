/*
 * Gives the host bridge tests a processor to construct and two listeners that count what reaches
 * the host side and the store side. Each listener registers in its constructor and unregisters in
 * its destructor, so declare it after the processor it watches. The counts are atomic because
 * notifications can come from another thread; the remembered last values are plain and can be read
 * only once the writing thread has finished.
 */
#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace hostbridge
{

/** The stand-in processor with the product's transient parameters ("gainReduction" and
    "gainChangeWrite"), the way the product processor declares them. */
struct TestProcessor : qel::PluginParameterHostProcessor
{
    TestProcessor() : qel::PluginParameterHostProcessor ("QELTervane") {}

    // An id is unique only within its kind, so both must match: float 101 is transient, int 101
    // would not be.
    bool isTransientParameter (int kind, int id) const override { return kind == 1 && (id == 101 || id == 196); }
};

/** Counts notifications of one host parameter. */
struct HostCounter : juce::AudioProcessorParameter::Listener
{
    explicit HostCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> changes { 0 };
};

/** Counts store notifications per kind and remembers the last one. */
struct StoreCounter : qel::PluginParamsListener
{
    explicit StoreCounter (qel::PluginParams& p) : params (p) { params.addListener (this); }
    ~StoreCounter() override { params.removeListener (this); }

    void floatParameterChanged (int id, float, float v, bool s) override { ++floats; lastId = id; lastFloat = v; lastSilent = s; }
    void intParameterChanged (int id, int, int v, bool s) override { ++ints; lastId = id; lastInt = v; lastSilent = s; }
    void boolParameterChanged (int id, bool, bool v, bool s) override { ++bools; lastId = id; lastBool = v; lastSilent = s; }

    qel::PluginParams& params;
    std::atomic<int> floats { 0 }, ints { 0 }, bools { 0 };
    int lastId = -1, lastInt = 0;
    float lastFloat = 0.0f;
    bool lastBool = false, lastSilent = false;
};

// Empty when the parameter carries no ID. An index out of range makes the JUCE array return null,
// which the cast passes on, so that ends as an empty string too.
inline juce::String paramIdAt (juce::AudioProcessor& p, int index)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[index]))
        return withId->paramID;
    return {};
}

} // namespace hostbridge
