/*
 * Loads a VST3 plug-in through JUCE and puts it through a host's work: describing it, running
 * noise through it, saving and restoring state, choosing programs and trying bus layouts. Most
 * functions take the instance that loadPlugin returns and leave it changed, so their order matters
 * to the caller. Those that wait for the plug-in run the message loop for a while and so belong on
 * the message thread. Results come back as plain values or JSON trees, which printJson writes out.
 * The command table is the only state kept here between calls.
 */
#include "HostHarness.h"

#include <dlfcn.h>

namespace vst3host
{

// Climbs from the path to the nearest enclosing .vst3 folder, so a module deep in Contents leads
// to its bundle. The root is its own parent, which ends the loop. Without a match the path comes
// back unchanged, and loading reports the error.
juce::File findBundle (const juce::File& path)
{
    for (auto f = path; f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.hasFileExtension (".vst3") && f.isDirectory())
            return f;
    return path;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in in " + bundle.getFullPathName();
        return {};
    }

    // Only the first plug-in type is created, even when the bundle holds several.
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    // Callers can rely on a null result coming with a non-empty message.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";
    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The name must match exactly, case included; the first match wins. The instance keeps ownership
// of the parameter, and null means there is none.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

// Reads the number out of the displayed text: "-12.5 dB" gives -12.5. Units are dropped, not
// applied, so "1.5 kHz" gives 1.5, and a text without digits such as "Off" gives 0.
double parameterNumber (juce::AudioProcessorParameter& parameter)
{
    return parameter.getCurrentValueAsText().retainCharacters ("-+0123456789.eE").getDoubleValue();
}

namespace
{
    /** The main layouts given, the sidechain layout on every further input bus. */
    juce::AudioProcessor::BusesLayout makeLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in,
                                                  const juce::AudioChannelSet& out, const juce::AudioChannelSet& sidechain)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        // JUCE refuses a layout whose number of buses differs from the processor's, so each
        // further bus needs an entry.
        for (int i = 1; i < instance.getBusCount (true); ++i)
            layout.inputBuses.add (sidechain);
        layout.outputBuses.add (out);
        for (int i = 1; i < instance.getBusCount (false); ++i)
            layout.outputBuses.add (out);
        return layout;
    }
} // namespace

// Only asks; the instance keeps its current layout.
bool acceptsLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out, const juce::AudioChannelSet& sidechain)
{
    return instance.checkBusesLayoutSupported (makeLayout (instance, in, out, sidechain));
}

juce::var describe (juce::AudioPluginInstance& instance)
{
    // The var returned at the end takes shared ownership of this object, as the tree does of the
    // nested ones.
    auto* root = new juce::DynamicObject();
    const auto description = instance.getPluginDescription();
    root->setProperty ("name", description.name);
    root->setProperty ("vendor", description.manufacturerName);
    root->setProperty ("version", description.version);
    root->setProperty ("format", description.pluginFormatName);

    juce::Array<juce::var> buses;
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            auto* bus = instance.getBus (isInput, i);
            auto* b = new juce::DynamicObject();
            b->setProperty ("name", bus->getName());
            b->setProperty ("input", isInput);
            b->setProperty ("channels", bus->getNumberOfChannels());
            b->setProperty ("layout", bus->getCurrentLayout().getDescription());
            b->setProperty ("enabled", bus->isEnabled());
            buses.add (b);
        }
    }
    // The var copies the array, so it is set only once the list is full.
    root->setProperty ("buses", buses);

    auto* parameters = new juce::DynamicObject();
    parameters->setProperty ("count", instance.getParameters().size());
    // The "bypass" key is absent when the plug-in offers no such parameter.
    if (auto* bypass = instance.getBypassParameter())
        parameters->setProperty ("bypass", bypass->getName (1024));
    root->setProperty ("parameters", parameters);

    root->setProperty ("latency", instance.getLatencySamples());
    root->setProperty ("doublePrecision", instance.supportsDoublePrecisionProcessing());

    juce::Array<juce::var> programs;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (instance.getProgramName (i));
    root->setProperty ("programs", programs);
    root->setProperty ("currentProgram", instance.getCurrentProgram());

    return root;
}

namespace
{
    template <typename T>
    ProcessResult runNoise (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, double seconds, bool bypassed)
    {
        ProcessResult result;
        // processBlock works in place, so the buffer must hold the larger of the two channel
        // counts, sidechains included.
        const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        const int mainIn = instance.getChannelCountOfBus (true, 0);
        const int mainOut = instance.getChannelCountOfBus (false, 0);
        // Only channels present on both main buses have an input to compare with.
        const int compared = std::min (mainIn, mainOut);
        const juce::int64 total = (juce::int64) std::llround (seconds * sampleRate);

        if (auto* bypass = instance.getBypassParameter())
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        result.latency = instance.getLatencySamples();

        // The whole input is kept, since the output lags it by the latency, which may span several
        // blocks.
        std::vector<std::vector<T>> input ((size_t) compared, std::vector<T> ((size_t) total));
        // A fixed seed gives each run the same noise, within ±0.25.
        juce::Random random (1234);
        for (auto& channel : input)
            for (auto& sample : channel)
                sample = (T) (random.nextFloat() * 0.5f - 0.25f);

        juce::AudioBuffer<T> block (channels, std::max (1, blockSize));
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (juce::int64 position = 0; position < total; position += blockSize)
        {
            const int n = (int) std::min<juce::int64> (blockSize, total - position);
            // The shorter last block reuses the memory. Clearing leaves silence on the channels
            // that get no noise, such as a sidechain.
            block.setSize (channels, n, false, false, true);
            block.clear();
            for (int ch = 0; ch < compared; ++ch)
                block.copyFrom (ch, 0, input[(size_t) ch].data() + position, n);

            midi.clear();
            instance.processBlock (block, midi);

            for (int ch = 0; ch < mainOut; ++ch)
            {
                const T* out = block.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    if (! std::isfinite ((double) out[i]))
                        result.finite = false;

                    // The input sample due at this output. With latency 64, position 512 and i =
                    // 10 it is 458. A negative t falls in the initial delay, which is checked for
                    // finiteness but not compared.
                    const juce::int64 t = position + i - result.latency;
                    if (ch < compared && t >= 0)
                    {
                        const double error = std::abs ((double) out[i] - (double) input[(size_t) ch][(size_t) t]);
                        // A NaN error leaves maxError as it was, since the comparison inside
                        // std::max is false; it still counts as a mismatch below.
                        result.maxError = std::max (result.maxError, error);
                        // Exact equality is asked for, with no tolerance. Only the first mismatch
                        // is recorded, as an index into the output; channels are scanned one after
                        // another within a block.
                        if (error != 0.0 && result.equalsDelayedInput)
                        {
                            result.equalsDelayedInput = false;
                            result.firstMismatch = position + i;
                        }
                    }
                }
            }
        }

        // Covers the copying and comparing as well as processBlock.
        result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        return result;
    }
} // namespace

ProcessResult processNoise (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, bool doublePrecision,
                            double seconds, bool bypassed)
{
    // Precision, rate and block size have to be settled before prepareToPlay, so an earlier
    // preparation is ended first.
    instance.releaseResources();
    instance.setProcessingPrecision (doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    // Lets messages posted during preparation arrive before runNoise reads the latency.
    pumpMessages (50);

    auto result = doublePrecision ? runNoise<double> (instance, sampleRate, blockSize, seconds, bypassed)
                                  : runNoise<float> (instance, sampleRate, blockSize, seconds, bypassed);
    instance.releaseResources();
    return result;
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    instance.setStateInformation (block.getData(), (int) block.getSize());
    // Gives changes the plug-in applies on the message thread time to arrive before the caller
    // reads parameters.
    pumpMessages (100);
}

juce::var parameterValues (juce::AudioPluginInstance& instance)
{
    auto* values = new juce::DynamicObject();
    // Keyed by name, so of two parameters with the same name the later one remains.
    for (auto* parameter : instance.getParameters())
        values->setProperty (parameter->getName (1024), parameter->getCurrentValueAsText());
    return values;
}

// Returns the index of the first program with this name, or -1. The index also comes back when the
// wait runs out.
int selectProgram (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
    {
        if (instance.getProgramName (i) == name)
        {
            // The plug-in loads a program asked for from a host thread on its own message thread:
            // wait until its parameters have moved (on a loaded machine that can take a while; a
            // program equal to the current values leaves them as they are) and then stayed still for
            // half a second, since the host sees the new values one by one.
            const auto values = [&instance]
            {
                juce::String text; // every parameter but the host's program selector, which moves at once
                for (auto* parameter : instance.getParameters())
                    if (parameter->getName (64) != "Program")
                        text << parameter->getCurrentValueAsText() << "\n";
                return text;
            };
            // Taken before the switch, or a change made at once would go unnoticed.
            auto last = values();
            instance.setCurrentProgram (i);
            bool changed = false;
            // If the last change shows after 140 ms, 25 quiet rounds of 20 ms follow and the loop
            // ends at about 640 ms. Without any change it runs the full 10 seconds.
            for (int waited = 0, quiet = 0; waited < 10000 && (! changed || quiet < 500); waited += 20)
            {
                pumpMessages (20);
                const auto now = values();
                // Both tests need the previous snapshot, so last is replaced only after them.
                quiet = now == last ? quiet + 20 : 0;
                changed = changed || now != last;
                last = now;
            }
            return i;
        }
    }
    return -1;
}

// Asks the plug-in's own module for its counter. Empty when no module of the bundle is loaded or
// the loaded one does not export the function.
std::optional<juce::uint64> enginePrepares (const juce::File& bundle)
{
    for (const auto& module : bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so"))
    {
        // The module JUCE's format loaded: RTLD_NOLOAD finds it without loading another copy.
        void* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;

        std::optional<juce::uint64> count;
        using Counter = unsigned long long (*)();
        if (auto* counter = reinterpret_cast<Counter> (dlsym (handle, "qelTervaneEnginePrepares")))
            count = (juce::uint64) counter();
        // Gives back only the reference taken by dlopen above; the counter has to be called before
        // this.
        dlclose (handle);
        return count;
    }
    return std::nullopt;
}

// Puts 37 layouts to the plug-in: 11 sets with 3 sidechains each, 3 unequal pairs and a closing
// stereo one. Accepted layouts are applied at once, so each switch starts from the one before.
LayoutWalk walkLayouts (juce::AudioPluginInstance& instance)
{
    using Set = juce::AudioChannelSet;
    const Set sets[] { Set::mono(), Set::stereo(), Set::createLCR(), Set::quadraphonic(), Set::create5point0(),
                       Set::create5point1(), Set::create6point1(), Set::create7point1(), Set::create7point1point4(),
                       Set::ambisonic (1), Set::discreteChannels (3) };
    const Set sidechains[] { Set::disabled(), Set::mono(), Set::stereo() };

    LayoutWalk walk;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    const auto ask = [&] (const Set& in, const Set& out, const Set& sidechain)
    {
        const auto layout = makeLayout (instance, in, out, sidechain);
        ++walk.asked;
        if (! instance.checkBusesLayoutSupported (layout))
            return;
        ++walk.accepted;
        // Counted apart from accepted, so a layout that is approved but then fails to apply shows
        // as a difference.
        walk.applied += instance.setBusesLayout (layout) ? 1 : 0;
    };

    for (const auto& set : sets)
        for (const auto& sidechain : sidechains)
            ask (set, set, sidechain);

    // Unequal main layouts, which the plug-in refuses.
    ask (Set::mono(), Set::stereo(), Set::stereo());
    ask (Set::stereo(), Set::mono(), Set::stereo());
    ask (Set::create5point1(), Set::stereo(), Set::stereo());

    // Comes last so that the instance ends in stereo if it takes that layout.
    ask (Set::stereo(), Set::stereo(), Set::stereo());
    walk.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return walk;
}

// The table is built on the first call, so commands can be registered during static initialisation
// in any order of source files.
std::map<juce::String, Command>& commands()
{
    static std::map<juce::String, Command> table;
    return table;
}

void printJson (const juce::var& value)
{
    // The flag keeps the JSON on one line, so output can be read line by line; endl flushes it at
    // once.
    std::cout << juce::JSON::toString (value, true).toStdString() << std::endl;
}

} // namespace vst3host
