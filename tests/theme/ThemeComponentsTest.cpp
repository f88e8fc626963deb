// How the theme styles components, its alerts, and who owns which theme.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "XErrorHandling.h"

#include <dlfcn.h>

using namespace qel;

namespace
{
    // Counts the two notifications separately, so that a mere recolouring can be told from a
    // change of look-and-feel.
    struct CountingComponent : juce::Component
    {
        int colourChanges = 0, lookAndFeelChanges = 0;
        void colourChanged() override { ++colourChanges; }
        void lookAndFeelChanged() override { ++lookAndFeelChanges; }
    };

    using testsupport::ignoreXErrors;

    // Index 0 is the frontmost modal component. The result is null when nothing is modal or when
    // that component is not an alert.
    juce::AlertWindow* currentAlert()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        return manager->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    }

    juce::Button* alertButton (juce::AlertWindow& alert, const juce::String& text)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    // Hands the key straight to the alert, so neither keyboard focus nor a native key event is
    // needed. An alert must be open.
    void pressKey (int keyCode)
    {
        // keyPressed is public on Component, where the alert's key shortcuts are looked up.
        static_cast<juce::Component*> (currentAlert())->keyPressed (juce::KeyPress (keyCode));
    }

    // Waits for about a second at most (100 rounds of 10 ms) and then returns even if the alert is
    // still there, so callers check currentAlert themselves. The last 20 ms let messages still
    // queued be delivered.
    void runUntilNoAlert()
    {
        for (int i = 0; i < 100 && currentAlert() != nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

TEST (ThemeComponents, SetComponentLookAndFeelNotifiesOnlyOnChange)
{
    PluginTheme theme;
    CountingComponent parent;
    auto& child = *new CountingComponent();
    parent.addAndMakeVisible (child);
    // A JUCE parent does not own its children. Declared after the parent, this pointer deletes the
    // child first, and the child then removes itself from the parent.
    std::unique_ptr<juce::Component> owned (&child);

    EXPECT_EQ (PluginTheme::getLookAndFeelKey (&parent), 1);
    EXPECT_EQ (PluginTheme::getLookAndFeelKey (nullptr), 1);

    theme.applyLookAndFeel (2, &parent);
    auto* lnf = theme.findLookAndFeel (2);
    ASSERT_NE (lnf, nullptr);
    EXPECT_EQ (&parent.getLookAndFeel(), lnf);
    EXPECT_EQ (PluginTheme::getLookAndFeelKey (&parent), 2);
    // The component remembers the counter it was styled with. Comparing it with the
    // look-and-feel's current one shows whether its colours are out of date.
    EXPECT_EQ ((int) parent.getProperties()["lookAndFeelChangeCounter"], lnf->getChangeCounter());
    EXPECT_EQ (parent.lookAndFeelChanges, 1);
    // The child has no look-and-feel of its own, so JUCE passes the parent's change down to it.
    EXPECT_EQ (child.lookAndFeelChanges, 1);

    // Already styled with the current counter: no notification at all.
    const auto colourChanges = parent.colourChanges;
    theme.applyLookAndFeel (2, &parent);
    EXPECT_EQ (parent.lookAndFeelChanges, 1);
    EXPECT_EQ (parent.colourChanges, colourChanges);

    // A newer counter: the component recolours itself, its children are not told.
    lnf->applyThemeColours();
    const auto childColourChanges = child.colourChanges;
    theme.applyLookAndFeel (2, &parent);
    EXPECT_EQ (parent.colourChanges, colourChanges + 1);
    EXPECT_EQ (parent.lookAndFeelChanges, 1);
    EXPECT_EQ (child.colourChanges, childColourChanges);

    // Reapplying always tells the component and its children.
    theme.reapplyLookAndFeel (&parent);
    // The key and the counter are unchanged since the last call, which applyLookAndFeel would have
    // ignored.
    EXPECT_EQ (parent.lookAndFeelChanges, 2);
    EXPECT_EQ (child.lookAndFeelChanges, 2);

    // A component without a key is reapplied with look-and-feel 1.
    CountingComponent plain;
    theme.reapplyLookAndFeel (&plain);
    EXPECT_EQ (&plain.getLookAndFeel(), theme.findLookAndFeel (1));
    EXPECT_EQ (PluginTheme::getLookAndFeelKey (&plain), 1);
    EXPECT_EQ (plain.lookAndFeelChanges, 1);

    // Both calls must accept a null component and do nothing.
    theme.reapplyLookAndFeel (nullptr);
    theme.applyLookAndFeel (1, nullptr);

    parent.setLookAndFeel (nullptr);
    plain.setLookAndFeel (nullptr);
}

TEST (ThemeComponents, RecolourTextEditors)
{
    PluginTheme theme;
    juce::Component parent;
    juce::TextEditor editor;
    parent.addAndMakeVisible (editor);
    editor.setText ("some text");
    // The colour is stored with the text itself, which is why a new look-and-feel does not reach
    // it. The false leaves the colour for text typed later alone.
    editor.applyColourToAllText (juce::Colours::red, false);
    editor.setBounds (0, 0, 200, 30);

    // Draws the editor off screen and looks for a pure red pixel; the blended edges of the letters
    // do not count.
    const auto showsRed = [&editor]
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == juce::Colours::red)
                    return true;
        return false;
    };

    // A new look-and-feel leaves the existing text in its old colour, until it is recoloured.
    theme.applyLookAndFeel (1, &parent);
    // Without this check, the one after the recolouring would also pass if red had never been
    // drawn.
    EXPECT_TRUE (showsRed());
    PluginTheme::recolourTextEditors (&parent);
    EXPECT_FALSE (showsRed());

    parent.setLookAndFeel (nullptr);
}

TEST (ThemeComponents, AlertButtonsAndConfirmation)
{
    ignoreXErrors();
    PluginTheme theme;

    {
        const auto alert = theme.createAlert ("Apply settings changes", "Message", "OK", "Cancel", nullptr);
        EXPECT_EQ (alert->getNumButtons(), 2);
        EXPECT_EQ (&alert->getLookAndFeel(), theme.findLookAndFeel (1));
    }

    juce::Component associated;
    int confirmations = 0;
    const auto confirm = [&confirmations] { ++confirmations; };

    // Return on a two-button alert confirms.
    theme.showAlertAsync ("Apply settings changes", "Message", "OK", "Cancel", &associated, confirm);
    // An ASSERT, since pressKey uses the alert without testing for null.
    ASSERT_NE (currentAlert(), nullptr);
    pressKey (juce::KeyPress::returnKey);
    runUntilNoAlert();
    EXPECT_EQ (currentAlert(), nullptr);
    // The count is read only after the message loop has run, as the confirmation may arrive after
    // the key press has returned.
    EXPECT_EQ (confirmations, 1);

    // Escape, or the second button, do not.
    theme.showAlertAsync ("Apply settings changes", "Message", "OK", "Cancel", &associated, confirm);
    pressKey (juce::KeyPress::escapeKey);
    runUntilNoAlert();
    theme.showAlertAsync ("Apply settings changes", "Message", "OK", "Cancel", &associated, confirm);
    // triggerClick only posts a message; the click itself happens inside runUntilNoAlert.
    alertButton (*currentAlert(), "Cancel")->triggerClick();
    runUntilNoAlert();
    // Still 1 from the Return key, so neither of the two dismissals confirmed.
    EXPECT_EQ (confirmations, 1);

    // The first button by mouse confirms too.
    theme.showAlertAsync ("Apply settings changes", "Message", "OK", "Cancel", &associated, confirm);
    alertButton (*currentAlert(), "OK")->triggerClick();
    runUntilNoAlert();
    EXPECT_EQ (confirmations, 2);

    // The associated component was deleted meanwhile: no confirmation.
    auto gone = std::make_unique<juce::Component>();
    theme.showAlertAsync ("Apply settings changes", "Message", "OK", "Cancel", gone.get(), confirm);
    // The component goes while the alert is open. Return, which confirmed above, is pressed next,
    // so only the deleted component can keep the count at 2.
    gone.reset();
    pressKey (juce::KeyPress::returnKey);
    runUntilNoAlert();
    EXPECT_EQ (confirmations, 2);

    // A one-button alert never confirms, whichever key ends it.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        // The empty second text leaves the alert with a single button.
        theme.showAlertAsync ("Note", "Message", "OK", {}, &associated, confirm);
        ASSERT_NE (currentAlert(), nullptr);
        EXPECT_EQ (currentAlert()->getNumButtons(), 1);
        pressKey (key);
        runUntilNoAlert();
        EXPECT_EQ (currentAlert(), nullptr);
    }
    EXPECT_EQ (confirmations, 2);
}
