#pragma once

namespace qel
{

/** The component that fills the editor: the pages, with a thin top bar over their upper right
    corner (the light/dark switch, the comparison-slot buttons A, B, C with the copy button, and
    the coloured names of the three measurement series). */
class LoudnessGui : public LoudnessInterfaceObserver,
                    public juce::Component,
                    public juce::Button::Listener
{
public:
    explicit LoudnessGui (LoudnessAudioProcessor& processor);
    ~LoudnessGui() override;

    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager*) override;
    void managerDetached (LoudnessInterfaceManager*) override;

    void resized() override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button*) override;

    /** "A › B" with slot A active, "A ‹ B" with B; disabled (text kept) with C. */
    void updateCopyButton();
    /** Shows the top bar unless the visualisation is maximised. */
    void updateTopBarVisibility();
    /** After a full parameter reset: slot buttons from the active slot, copy button, layout. */
    void synchroniseSlots();

    LoudnessGuiStandard& getPage() noexcept { return page; }
    juce::Label* getSeriesLabel (int series) const noexcept;
    juce::Button* getSlotButton (int index) const noexcept { return slotButtons[(size_t) juce::jlimit (0, 2, index)]; }
    juce::Button* getCopyButton() const noexcept { return copyButton; }
    juce::Button* getLightDarkSwitch() const noexcept { return lightDarkSwitch; }

    /** Places the entries right-aligned at y = 5 (null is a 4-pixel gap; 4 pixels after each
        entry), ending 4 pixels short of the right edge. */
    static void layoutStrip (const std::vector<juce::Component*>& entries, int width);

private:
    void copyAction();
    void colourLabels();

    LoudnessAudioProcessor& audioProcessor;
    LoudnessGuiStandard page;
    std::unique_ptr<juce::Label> outputLabel, sourceLabel, targetLabel;
    std::vector<juce::Component*> strip;
    bool stripBuilt = false;
    juce::Button* lightDarkSwitch = nullptr;
    juce::Button* copyButton = nullptr;
    std::array<juce::Button*, 3> slotButtons {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGui)
};

} // namespace qel
