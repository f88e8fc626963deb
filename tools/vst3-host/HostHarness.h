#pragma once

// A small VST3 host for tests: loads a built bundle through JUCE's VST3 format as a host
// would, and reports or checks what a host sees. Each subcommand is one function taking the
// loaded instance, so further checks add a function and a line in the command table.

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

namespace vst3host
{

/** The ".vst3" bundle folder of a path: the bundle itself or any file inside it. */
juce::File findBundle (const juce::File& path);

/** Loads the first plug-in of the bundle at the given rate and block size; null with a message. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

/** Lets the plug-in's queued messages and timers run. */
void pumpMessages (int milliseconds);

/** The hosted parameter with that name, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance&, const juce::String& name);

/** A parameter's value as the plug-in prints it, read as a number. */
double parameterNumber (juce::AudioProcessorParameter&);

/** The description of the instance as one JSON object: identity, buses, layouts, parameters,
    latency and programs. */
juce::var describe (juce::AudioPluginInstance&);

/** Which of the given main layouts (input, output, sidechain) the plug-in accepts. */
bool acceptsLayout (juce::AudioPluginInstance&, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out, const juce::AudioChannelSet& sidechain);

struct ProcessResult
{
    bool finite = true;
    bool equalsDelayedInput = true;
    juce::int64 firstMismatch = -1;
    double maxError = 0.0;
    int latency = 0;
    double seconds = 0.0;
};

/** Runs noise through the instance in host blocks and compares the output with the input
    delayed by the reported latency. */
ProcessResult processNoise (juce::AudioPluginInstance&, double sampleRate, int blockSize, bool doublePrecision,
                            double seconds, bool bypassed);

/** The plug-in's state block, and restoring one. */
juce::MemoryBlock saveState (juce::AudioPluginInstance&);
void restoreState (juce::AudioPluginInstance&, const juce::MemoryBlock&);

/** Every parameter's name and value as the plug-in prints it. */
juce::var parameterValues (juce::AudioPluginInstance&);

/** Selects a program by name; -1 when there is none. */
int selectProgram (juce::AudioPluginInstance&, const juce::String& name);

/** The engine preparations the loaded bundle counted in this process (its diagnostic entry
    point "qelTervaneEnginePrepares"); nothing when the module is not loaded or lacks it. */
std::optional<juce::uint64> enginePrepares (const juce::File& bundle);

struct LayoutWalk
{
    int asked = 0, accepted = 0, applied = 0;
    double seconds = 0.0;
};

/** Asks about every main layout of a list of channel sets (equal input and output, with each
    sidechain layout, and a few unequal pairs) the way a host probes a plug-in, applies each
    accepted one, and ends on stereo. The instance must not be active. */
LayoutWalk walkLayouts (juce::AudioPluginInstance&);

//==============================================================================
/** A subcommand: arguments after the bundle path; returns the process exit code. */
using Command = std::function<int (const juce::File& bundle, const juce::StringArray& arguments)>;

/** The subcommands by name; main() dispatches through it. */
std::map<juce::String, Command>& commands();

/** Prints a JSON value on one line to stdout. */
void printJson (const juce::var&);

} // namespace vst3host
