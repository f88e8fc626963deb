#pragma once

// A real processor's editor, not shown in a window, for the page tests.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "MessageLoop.h"

namespace pagetest
{
    inline void pump (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A processor made as the VST3 wrapper makes it (a plug-in, not the standalone). */
    inline std::unique_ptr<qel::LoudnessAudioProcessor> makePluginProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto processor = std::make_unique<qel::LoudnessAudioProcessor> ("QELTervane");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    struct Fixture
    {
        Fixture()
        {
            processor = makePluginProcessor();
            owned.reset (processor->createEditor());
            editor = dynamic_cast<qel::LoudnessAudioProcessorEditor*> (owned.get());
            pump();
        }

        ~Fixture()
        {
            owned.reset();
            processor.reset();
        }

        qel::LoudnessGuiStandard& page() { return editor->getGui()->getPage(); }
        qel::Loudness& engine() { return processor->getLoudness(); }
        const qel::LoudnessPageParamIds& ids() { return qel::pageParams(); }

        /** True when the component was placed by the last layout (not parked). */
        static bool placed (const juce::Component& c) { return ! qel::pagemaths::isParked (c.getPosition()); }

        std::unique_ptr<qel::LoudnessAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> owned;
        qel::LoudnessAudioProcessorEditor* editor = nullptr;
    };

    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                                 juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPosition, now, clicks, position != downPosition);
    }
} // namespace pagetest
