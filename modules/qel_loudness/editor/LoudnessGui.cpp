/*
 * Puts a strip of buttons and labels over the top right of a page and ties its slot buttons to the
 * processor's active slot. The buttons belong to the page and the labels to this component; the
 * strip holds plain pointers to both. It is empty until interfacesChanged runs with a theme; after
 * that, resizes, commands and the maximised state place, show or hide it. A slot click goes
 * through buttonClicked to the processor, and the copy button ends in that same path.
 */
namespace qel
{

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& p)
    : LoudnessInterfaceObserver ("LoudnessGui"),
      audioProcessor (p),
      page (p)
{
    addAndMakeVisible (page);
    page.setBounds (0, 0, 800, 420);
    setSize (800, 420);
}

LoudnessGui::~LoudnessGui()
{
    // The buttons live in the page, which outlives this body, so the listener has to come off
    // here; entries are null if the strip was never built.
    for (auto* b : slotButtons)
        if (b != nullptr)
            b->removeListener (this);
    strip.clear();
    outputLabel.reset();
    sourceLabel.reset();
    targetLabel.reset();
}

void LoudnessGui::managerAttached (LoudnessInterfaceManager* manager)
{
    manager->attachObserver (&page);
}

void LoudnessGui::managerDetached (LoudnessInterfaceManager* manager)
{
    manager->detachObserver (&page);
}

juce::Label* LoudnessGui::getSeriesLabel (int series) const noexcept
{
    switch (series)
    {
        case MeasurementType::Source: return sourceLabel.get();
        case MeasurementType::Target: return targetLabel.get();
        case MeasurementType::Output: return outputLabel.get();
        default: return nullptr;
    }
}

void LoudnessGui::colourLabels()
{
    // Runs again for each command, so a changed theme colour also reaches labels that already
    // exist.
    if (theme == nullptr)
        return;
    const std::pair<juce::Label*, int> labels[] { { sourceLabel.get(), PluginTheme::source },
                                                  { targetLabel.get(), PluginTheme::target },
                                                  { outputLabel.get(), PluginTheme::output } };
    for (auto [label, colour] : labels)
        if (label != nullptr)
            label->setColour (juce::Label::textColourId, theme->getColour (colour));
}

void LoudnessGui::interfacesChanged()
{
    if (theme == nullptr)
        return;

    const auto font = theme->getUiFont (13.0f);

    // The labels and the strip are built anew; the buttons are the page's and are reused.
    for (auto* entry : strip)
        if (entry != nullptr && entry->getParentComponent() == this)
            removeChildComponent (entry);
    // Emptied before the labels are replaced below, as its pointers to the old ones would dangle.
    strip.clear();

    const auto makeLabel = [&font] (const char* text, const char* name)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        label->setFont (font);
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false);
        label->setSize (50, 18);
        return label;
    };
    sourceLabel = makeLabel ("Source", "Source label");
    targetLabel = makeLabel ("Target", "Target label");
    outputLabel = makeLabel ("Output", "Output label");
    colourLabels();

    lightDarkSwitch = &page.getLightDarkSwitch();
    // Entries go in from left to right: switch, gap, A, B, C, copy button, gap, then the three
    // labels.
    strip.push_back (lightDarkSwitch);

    for (int i = 0; i < 3; ++i)
    {
        auto* b = &page.getSlotButton (i);
        slotButtons[(size_t) i] = b;
        b->setRadioGroupId (1);
        b->setClickingTogglesState (true);
        b->setTooltip ({});
        b->setSize (25, 18);
        b->removeListener (this);
        b->addListener (this);
    }

    const int active = audioProcessor.getActiveState();
    if (juce::isPositiveAndBelow (active, 3))
        slotButtons[(size_t) active]->setToggleState (true, juce::dontSendNotification);

    copyButton = &page.getCopyButton();
    copyButton->setTooltip ({});
    copyButton->setSize (50, 18);
    copyButton->setButtonText (juce::String::fromUTF8 ("A \xe2\x80\xba B"));
    copyButton->onClick = [this] { copyAction(); };

    strip.push_back (nullptr);
    for (auto* b : slotButtons)
        strip.push_back (b);
    strip.push_back (copyButton);
    updateCopyButton();

    lightDarkSwitch->setTooltip ("switch between light/dark mode");
    lightDarkSwitch->setSize (100, 18);

    strip.push_back (nullptr);
    strip.push_back (sourceLabel.get());
    strip.push_back (targetLabel.get());
    strip.push_back (outputLabel.get());

    for (auto* entry : strip)
        if (entry != nullptr)
            addAndMakeVisible (entry);

    stripBuilt = true;
    // Called directly because updateTopBarVisibility places the strip only when some entry changes
    // visibility, and all were just shown.
    layoutStrip (strip, getWidth());
    updateTopBarVisibility();
}

void LoudnessGui::layoutStrip (const std::vector<juce::Component*>& entries, int width)
{
    // Works inwards from the right edge. At width 800 x starts at 796, so the 50-pixel Output
    // label lands at 746, Target at 692 and Source at 638. x is then 634, the null entry takes it
    // to 630 and the copy button lands at 580, leaving 8 pixels between it and Source.
    int x = width - 4;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (*it == nullptr)
        {
            x -= 4;
            continue;
        }
        x -= (*it)->getWidth();
        (*it)->setTopLeftPosition (x, 5);
        x -= 4;
    }
}

void LoudnessGui::updateTopBarVisibility()
{
    page.setVisible (true);
    const bool visible = ! page.isVisualizationMaximized();

    bool changed = false;
    for (auto* entry : strip)
        if (entry != nullptr && entry->isVisible() != visible)
        {
            entry->setVisible (visible);
            changed = true;
        }

    if (changed)
    {
        layoutStrip (strip, getWidth());
        // Raised on their return so that the page, which fills the whole component, cannot cover
        // them.
        if (visible)
            for (auto* entry : strip)
                if (entry != nullptr)
                    entry->toFront (false);
    }
}

void LoudnessGui::resized()
{
    page.setBounds (getLocalBounds());
    updateTopBarVisibility();
    if (stripBuilt)
        layoutStrip (strip, getWidth());
}

void LoudnessGui::handleCommandMessage (int commandId)
{
    colourLabels();
    updateTopBarVisibility();
    page.handleCommandMessage (commandId);
}

void LoudnessGui::updateCopyButton()
{
    if (copyButton == nullptr)
        return;

    const int a = audioProcessor.getActiveState();
    if (a == 0)
        copyButton->setButtonText (juce::String::fromUTF8 ("A \xe2\x80\xba B"));
    else if (a == 1)
        copyButton->setButtonText (juce::String::fromUTF8 ("A \xe2\x80\xb9 B"));
    copyButton->setEnabled (a != 2);
}

void LoudnessGui::buttonClicked (juce::Button* button)
{
    if (std::find (slotButtons.begin(), slotButtons.end(), button) == slotButtons.end())
        return;

    // The lit button decides, not the one that sent the message. While a radio group switches, the
    // old button can report going off before the new one is on; n then stays -1 and nothing is
    // selected.
    int n = -1;
    for (int i = 0; i < 3 && n < 0; ++i)
        if (slotButtons[(size_t) i]->getToggleState())
            n = i;

    if (n < 0 || n == audioProcessor.getActiveState())
        return;

    audioProcessor.selectABSlot (n);
    updateCopyButton();
}

void LoudnessGui::copyAction()
{
    // With A active, a is 0 and other is 1: slot 0 is stored, copyABSlot gets (1, 0) and button B
    // is lit, whose synchronous click message makes buttonClicked select slot 1. C has no partner,
    // so nothing happens.
    const int a = audioProcessor.getActiveState();
    if (a == 2)
        return;

    const int other = a == 0 ? 1 : 0;
    audioProcessor.storeABSlot (a);
    audioProcessor.copyABSlot (other, a);
    // As a click on the other slot's button: it becomes the active slot.
    slotButtons[(size_t) other]->setToggleState (true, juce::sendNotificationSync);
}

void LoudnessGui::synchroniseSlots()
{
    const int active = audioProcessor.getActiveState();
    for (int i = 0; i < 3; ++i)
        if (slotButtons[(size_t) i] != nullptr)
            slotButtons[(size_t) i]->setToggleState (i == active, juce::dontSendNotification);
    updateCopyButton();

    // The sub-tabs return to their first views of a freshly loaded slot, without change messages.
    const std::pair<int, int> subTabs[] { { LoudnessGuiStandard::limiterTabs, 5 }, { LoudnessGuiStandard::gateTabs, 1 },
                                          { LoudnessGuiStandard::levelerTabs, 0 }, { LoudnessGuiStandard::levelerBallisticsTabs, 0 } };
    for (const auto& [set, index] : subTabs)
    {
        // The page's own record is set too, so the index is kept even when getTabSet returns null.
        page.selectedTabs[(size_t) set] = index;
        if (auto* tabs = page.getTabSet (set))
            tabs->setCurrentTabIndex (index, false);
    }
    page.updateLayout();
}

} // namespace qel
