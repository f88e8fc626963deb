#pragma once

namespace qel
{

/** True for a link the product may open: an absolute https address with a host, made only of
    printable characters without blanks, quotes, "$", backticks, backslashes or angle brackets.
    Addresses that come from the network (the update manifest) are shown as plain text otherwise. */
bool isSafeWebLink (const juce::String& text);

/** Opens a safe link with the desktop's opener ("xdg-open"), started with an argument vector:
    no shell sees the text and the text itself is never executed. False when the link is not
    safe or no opener could be started. */
bool openWebLink (const juce::String& text);

/** A hyperlink button that opens its address through openWebLink instead of JUCE's launcher
    (which hands the address to a shell on Linux). */
class PluginHyperlinkButton : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHyperlinkButton)
};

} // namespace qel
