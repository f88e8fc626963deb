#pragma once

namespace qel
{

/** While it lives, makes a look-and-feel the desktop's default: the one that windows without a
    product component to take theirs from use (alerts, call-out boxes, JUCE's own dialogs), and
    the one whose default typeface text in JUCE's default font is drawn in. Holders stack: the
    newest one's look-and-feel is the default, and when it goes the one before it takes over;
    when the last goes JUCE's own default returns. A look-and-feel deleted before its holder is
    skipped, never used.

    A change of the default tells every window on the desktop, which must not happen while a
    window is being deleted: a theme holds its holder (PluginTheme::holdDefaultLookAndFeel), so
    the default changes when a theme is made or goes, not when an editor closes.

    In the standalone program the application makes its theme the default for the program's
    whole life, and a holder changes nothing. Made on the message thread; one that goes on
    another thread leaves the default as it is (the desktop forgets a deleted look-and-feel). */
class PluginDefaultLookAndFeel
{
public:
    explicit PluginDefaultLookAndFeel (juce::LookAndFeel* lookAndFeel);
    ~PluginDefaultLookAndFeel();

private:
    static void applyNewest();

    juce::WeakReference<juce::LookAndFeel> lookAndFeel;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (PluginDefaultLookAndFeel)
};

} // namespace qel
