// Who owns which theme: each engine its own in a plug-in, one published theme in the standalone
// program; the engine's colour parameters and "preferDark" drive it.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace qel;

TEST (ThemeOwnership, EngineFollowsColourParametersAndPreferDark)
{
    Loudness engine;
    auto& theme = engine.getTheme();

    EXPECT_FALSE (theme.isLight()); // "preferDark" on by default, from construction

    engine.setBool (paramIds::bools::preferDark, false);
    EXPECT_TRUE (theme.isLight());
    EXPECT_EQ (theme.getColour (PluginTheme::normal), juce::Colour (241, 241, 241));

    engine.setFloat (paramIds::floats::sourceR + 4, 200.7f); // normal green
    EXPECT_EQ (theme.getColour (PluginTheme::normal), juce::Colour (241, 200, 241));

    engine.setFloat (paramIds::floats::outputB, 12.0f);
    EXPECT_EQ (theme.getColour (PluginTheme::output), juce::Colour (74, 79, 12));

    // A silent change (change source other than 0) leaves the theme alone.
    engine.setFloat (paramIds::floats::outputB, 99.0f, true);
    EXPECT_EQ (theme.getColour (PluginTheme::output), juce::Colour (74, 79, 12));

    // The engine's configuration takes the colours as they are now.
    engine.prepare (48000.0, 512, 2, 2);
    EXPECT_EQ (theme.getColour (PluginTheme::output), juce::Colour (74, 79, 99));

    engine.setBool (paramIds::bools::preferDark, true);
    EXPECT_FALSE (theme.isLight());

    // Each engine has its own theme outside the standalone program.
    Loudness other;
    EXPECT_NE (&other.getTheme(), &theme);
}

TEST (ThemeOwnership, StandaloneEnginesShareThePublishedTheme)
{
    PluginTheme applicationTheme;
    PluginTheme::publishApplicationTheme (&applicationTheme);

    {
        Loudness first, second;
        EXPECT_EQ (&first.getTheme(), &applicationTheme);
        EXPECT_EQ (&second.getTheme(), &applicationTheme);

        first.setBool (paramIds::bools::preferDark, false);
        EXPECT_TRUE (applicationTheme.isLight());
    }

    // Only the publisher's own theme is withdrawn.
    PluginTheme stranger;
    PluginTheme::withdrawApplicationTheme (&stranger);
    EXPECT_EQ (PluginTheme::getApplicationTheme(), &applicationTheme);
    PluginTheme::withdrawApplicationTheme (&applicationTheme);
    EXPECT_EQ (PluginTheme::getApplicationTheme(), nullptr);

    Loudness alone;
    EXPECT_NE (&alone.getTheme(), &applicationTheme);
}

TEST (ThemeOwnership, ThemeDestructionClearsTheDesktopDefault)
{
    auto theme = std::make_unique<PluginTheme>();
    juce::LookAndFeel::setDefaultLookAndFeel (theme->getLookAndFeel (3));
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), theme->findLookAndFeel (3));

    theme.reset();
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

namespace
{
    /** The process's open sockets: JUCE's first use of the Desktop opens a connection to the display. */
    int openSockets()
    {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator ("/proc/self/fd"))
        {
            std::error_code error;
            if (std::filesystem::read_symlink (fd.path(), error).string().rfind ("socket:", 0) == 0)
                ++n;
        }
        return n;
    }
}

TEST (ThemeOwnership, ThemeGoingOnAWorkerThreadLeavesTheDesktopAlone)
{
    // Engines (and their themes) also go on worker threads: the built-in test runner's tasks and
    // the offline analysis. The Desktop, and the display behind it, belong to the message thread.
    const int before = openSockets();
    auto theme = std::make_unique<PluginTheme>();
    std::thread ([&] { theme.reset(); }).join();
    EXPECT_EQ (openSockets(), before);
}

TEST (ThemeOwnership, ProcessorCarriesItsEnginesThemeAndTheLastOneReleasesTheTitleFont)
{
    auto first = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
    auto second = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
    EXPECT_EQ (first->getInterfaceRow().theme, &first->getLoudness().getTheme());

    const auto title = createTitleFont (13.0f);
    first.reset();
    EXPECT_EQ (createTitleFont (13.0f).getTypefacePtr(), title.getTypefacePtr()); // still in use

    // The plug-in's last processor goes: the shared title font is released with it.
    second.reset();
    EXPECT_NE (createTitleFont (13.0f).getTypefacePtr(), title.getTypefacePtr());
}
