// Entry point of every developer test binary: brings up JUCE's message manager on the main
// thread, then runs the GoogleTest suites.

#include <JuceHeader.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
