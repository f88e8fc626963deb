#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace processortest
{

/** A play head that answers what the test sets. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        return info;
    }

    bool hasPosition = true;
    PositionInfo info;
};

/** A processor as the VST3 client builds it (sidechain bus, plug-in parameters). */
inline std::unique_ptr<qel::LoudnessAudioProcessor> makeVst3Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<qel::LoudnessAudioProcessor> ("QELTervane");
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** Lets queued messages run. */
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Sets a host parameter the way a host does: value, then the change notification. */
inline void hostSets (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
}

template <typename T>
juce::AudioBuffer<T> makeNoise (int channels, int samples, juce::uint32 seed)
{
    juce::AudioBuffer<T> buffer (channels, samples);
    juce::Random random ((juce::int64) seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (T) (random.nextFloat() * 0.5f - 0.25f));
    return buffer;
}

} // namespace processortest
