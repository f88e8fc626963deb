// The standalone window: its own "Options" button and menu, the close button that asks the
// application to quit, and "Reset to defaults..." forgetting the state and the position.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <qel_common/host/PluginStandaloneFilterWindow.h>

#include "TestTempFolder.h"

using namespace qel;

namespace
{
    // These windows belong to the standalone program: run them as JUCE runs them there, with the
    // application's X error handling (a window manager's atoms are missing under Xvfb).
    juce::JUCEApplicationBase* noApplication() { return nullptr; }
    // The initialiser of this namespace-scope constant runs before the tests do. The comma
    // expression first sets the factory pointer, which JUCE tests for null to tell a standalone
    // program from a plug-in, and then yields true as the stored value. The factory itself creates
    // nothing.
    [[maybe_unused]] const bool standaloneProcess = (juce::JUCEApplicationBase::createInstance = &noApplication, true);

    // A window on a settings file in a temporary folder. The two callbacks count their calls
    // instead of resetting or quitting, so the tests can watch what the window asks for.
    struct WindowFixture
    {
        testsupport::TempFolder temp;
        std::unique_ptr<juce::PropertiesFile> settings;
        int resets = 0, closes = 0;
        std::unique_ptr<PluginStandaloneFilterWindow> window;

        WindowFixture()
        {
            juce::PropertiesFile::Options options;
            // Without automatic saving, the tests work on the values in memory, and disk timing
            // plays no part.
            options.millisecondsBeforeSaving = -1;
            settings = std::make_unique<juce::PropertiesFile> (temp.folder.getChildFile ("QEL Tervane.settings"), options);
            // The window gets a raw pointer to the settings, and its callbacks capture this. The
            // fixture must therefore outlive the window and stay at one address.
            window = std::make_unique<PluginStandaloneFilterWindow> ("QEL Tervane", juce::Colours::black, settings.get(),
                                                                     [this] { ++resets; }, [this] { ++closes; });
        }

        ~WindowFixture()
        {
            // The window goes first, while the settings and the counters its callbacks write to
            // still exist. Declaring it as the last member gives the same order.
            window = nullptr;
        }
    };
}

TEST (StandaloneWindow, OwnOptionsButtonReplacesJucesAndFollowsTheTitleBar)
{
    WindowFixture f;
    auto& window = *f.window;

    // JUCE's base window adds a button of its own with the same text. Counting the matches guards
    // the checks inside the loop: if the button were not found, they would be skipped without a
    // failure.
    int juceOptions = 0;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            if (b != &window.getOptionsMenuButton() && b->getButtonText() == "Options")
            {
                ++juceOptions;
                EXPECT_FALSE (b->isVisible());
                // Both flags start as true, so a false result must have been written by the call.
                bool self = true, children = true;
                b->getInterceptsMouseClicks (self, children);
                EXPECT_FALSE (self);
                EXPECT_FALSE (children);
            }
    EXPECT_EQ (juceOptions, 1);

    // Two different sizes make the layout run again, which shows that the button keeps its place
    // when the window is resized.
    for (const auto size : { juce::Point<int> (1100, 700), juce::Point<int> (1300, 800) })
    {
        window.setSize (size.x, size.y);
        // With a drawn title bar, the button is 8 pixels shorter than the bar, and the bar counts
        // for at most the window height less 4. For example, a bar of 26 in a window 700 high
        // gives min (26, 696) - 8 = 18.
        const auto expectedHeight = (window.isUsingNativeTitleBar() ? 0 : std::min (window.getTitleBarHeight(), window.getHeight() - 4)) - 8;
        EXPECT_EQ (window.getOptionsMenuButton().getBounds(), juce::Rectangle<int> (8, 6, 60, expectedHeight));
        EXPECT_TRUE (window.getOptionsMenuButton().isVisible());
    }

    const auto menu = PluginStandaloneFilterWindow::createOptionsMenu();
    std::vector<std::pair<int, juce::String>> items;
    // The iterator starts before the first item, so next() has to be called before getItem().
    // Separators are recorded as "-" with their ID of 0, which puts the grouping under test as
    // well.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);

    const std::vector<std::pair<int, juce::String>> expected { { 1, "Audio/MIDI Settings..." }, { 0, "-" }, { 2, "Save current state..." },
                                                               { 3, "Load a saved state..." }, { 0, "-" }, { 4, "Reset to defaults..." } };
    EXPECT_EQ (items, expected);
}

TEST (StandaloneWindow, MenuAndCloseButtonGoThroughTheApplication)
{
    WindowFixture f;
    // A popup menu returns 0 when it is dismissed without a choice, so this must not trigger the
    // reset that item 4 asks for.
    f.window->handleOptionsMenuResult (0);
    EXPECT_EQ (f.resets, 0);
    f.window->handleOptionsMenuResult (4);
    EXPECT_EQ (f.resets, 1);

    // The window must hand the request to the callback and not destroy itself, since the fixture
    // still owns it.
    f.window->closeButtonPressed();
    EXPECT_EQ (f.closes, 1);
}

TEST (StandaloneWindow, ResetForgetsStatePositionAndParameters)
{
    WindowFixture f;
    auto& window = *f.window;
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (window.getAudioProcessor());
    ASSERT_NE (processor, nullptr);

    const auto attack = LoudnessPresetParams::findId (1, "attackMs");
    const auto defaultAttack = processor->getLoudness().getFloat (attack);
    processor->getLoudness().setFloat (attack, defaultAttack + 5.0f);
    // This puts "filterState" into the settings. Without it, and without the two position keys
    // below, the later checks that the keys are gone would pass without proving anything.
    window.pluginHolder->savePluginState();
    f.settings->setValue ("windowX", 10);
    f.settings->setValue ("windowY", 20);
    ASSERT_TRUE (f.settings->containsKey ("filterState"));

    bool calledBeforeReplacing = false;
    // The callback runs during the reset, and the text it returns is passed on as the result of
    // the whole call.
    const auto text = window.resetWindowToDefaults ([&] { calledBeforeReplacing = true; return juce::String ("between"); });
    EXPECT_TRUE (calledBeforeReplacing);
    EXPECT_EQ (text, "between");

    EXPECT_FALSE (f.settings->containsKey ("filterState"));
    EXPECT_FALSE (f.settings->containsKey ("windowX"));
    EXPECT_FALSE (f.settings->containsKey ("windowY"));

    // The processor is fetched again because the reset may replace it; the earlier pointer must
    // not be used from here on. The value was 5 above the default before the reset, so equality
    // shows that the change did not survive.
    auto* fresh = dynamic_cast<LoudnessAudioProcessor*> (window.getAudioProcessor());
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getLoudness().getFloat (attack), defaultAttack);
}
