// The product's component manager styles its children with the theme of its interface set.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

TEST (LoudnessGuiComponentManager, StylesChildrenWithTheTheme)
{
    // Declared first so that it outlives the manager, which keeps a plain pointer to it, and the
    // components styled with it.
    PluginTheme theme;
    LoudnessInterfaceManager manager;
    LoudnessGuiComponentManager components;

    // The theme is assigned between the two notifications, and the observer is attached
    // afterwards, so the components find a complete set before they create any child.
    manager.interfacesChanging();
    manager.theme = &theme;
    manager.interfacesChanged();
    manager.attachObserver (&components);

    auto& group = components.getGroup ("Limiter", "");
    // Groups use look and feel 1, while links and list boxes use 3. Comparing addresses checks
    // that the theme's own object is used and not a copy.
    EXPECT_EQ (&group.getLookAndFeel(), static_cast<juce::LookAndFeel*> (theme.getLookAndFeel (1)));

    auto& link = components.getHyperlink ("Website", "https://www.qelsoftware.com");
    EXPECT_EQ (&link.getLookAndFeel(), static_cast<juce::LookAndFeel*> (theme.getLookAndFeel (3)));

    auto& list = components.getListBox ("presets", nullptr);
    EXPECT_EQ (list.findColour (juce::ListBox::textColourId), theme.getColour (PluginTheme::output));
    EXPECT_EQ (list.findColour (juce::ListBox::outlineColourId), theme.getColour (PluginTheme::output));
    // The background is translucent: 0x99 is 153 of 255, or 60 percent opaque.
    EXPECT_EQ (list.findColour (juce::ListBox::backgroundColourId), theme.getColour (PluginTheme::normal).withAlpha ((juce::uint8) 0x99));
    EXPECT_EQ (&list.getLookAndFeel(), static_cast<juce::LookAndFeel*> (theme.getLookAndFeel (3)));

    EXPECT_FLOAT_EQ (components.getLabel ("Ratio", "").getFont().getHeight(), theme.getUiFont (13.0f).getHeight());

    // Detached while both objects are alive, because components is destroyed before the manager
    // that observed changes are sent from.
    manager.detachObserver (&components);
}
