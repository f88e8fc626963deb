/*
 * Builds the selector boxes, settings buttons and colour pickers and moves values between them and
 * the processor's presets, themes and parameters. For presets and themes a pending flag gives the
 * direction: when it is set, the selected item is applied; otherwise the selection follows
 * whichever entry matches the current state. Structural parameters take a slower route, in which
 * their controls may differ from the stored values until applySettings writes them or
 * discardSettings restores them. Selections made from code are mostly silent, so code that wants
 * one applied sets the flag and calls syncGui itself.
 */
namespace qel
{

namespace
{
    struct RangeKindTexts
    {
        const char* name;
        const char* nothingSelected;
        const char* tooltip;
    };

    constexpr RangeKindTexts rangeKindTexts[LoudnessGuiStandard::numRangeKinds] {
        { "Source range combo box", "Source ranges ..", "Source range presets" },
        { "Target range combo box", "Target ranges ..", "Target range presets" },
        { "Visual range combo box", "Visual ranges ..", "Visual range presets" },
        { "Reference SPL combo box", "Reference SPL presets ..", "Reference SPL presets" },
        { "Target SPL combo box", "Target SPL presets ..", "Target SPL presets" },
    };

    // Turns an item id into the text by which presets and themes are looked up. An id without an
    // item gives an empty string.
    juce::String getItemTextForId (const juce::ComboBox& box, int id)
    {
        const int index = box.indexOfItemId (id);
        return index >= 0 ? box.getItemText (index) : juce::String();
    }

    // Appends to whatever the box already holds; a caller that wants a fresh list has to clear it
    // first. Ids come from the items, not from their position, so the two can differ.
    void fillFromItems (juce::ComboBox& box, const std::vector<pagemaths::SelectorItem>& items)
    {
        for (const auto& item : items)
            box.addItem (item.text, item.id);
    }
}

//==============================================================================
std::unique_ptr<juce::ComboBox> LoudnessGuiStandard::makeSelector (const juce::String& name, const juce::String& nothingSelected,
                                                                   const juce::String& tooltip)
{
    auto box = std::make_unique<juce::ComboBox> (name);
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected (nothingSelected);
    box->setTextWhenNoChoicesAvailable ("(no choices)");
    box->setTooltip (tooltip);
    // Makes the box a child without handing over ownership: the caller has to keep the returned
    // pointer for as long as the box is needed.
    addAndMakeVisible (*box);
    return box;
}

void LoudnessGuiStandard::createSelectors()
{
    presetSelectorBox = makeSelector ("Preset combo box", "Presets ...", "Parameter presets");
    // This box stays hidden and serves as the store of the current preset choice; the "Presets
    // ..." button takes its text and tooltip from it.
    presetSelectorBox->setVisible (false);

    themeSelectorBox = makeSelector ("Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)");

    bppSelectorBox = makeSelector ("Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope");
    int itemId = 1;
    for (auto* text : { "8-Bit Int", "16-Bit Float", "32-Bit Float" })
    {
        const auto translated = juce::translate (text);
        if (translated.isNotEmpty())
            bppSelectorBox->addItem (translated, itemId);
        // The id advances even when a text is left out, so each quality keeps its id: "32-Bit
        // Float" is 3 whether or not the two before it were added.
        ++itemId;
    }
    bppSelectorBox->addSeparator();

    // The placeholder doubles as the tooltip for now. reloadGlobalPresetsComboboxes puts the real
    // tooltip in once a kind turns out to have records.
    for (int k = 0; k < numRangeKinds; ++k)
        rangeSelectors[(size_t) k] = makeSelector (rangeKindTexts[k].name, rangeKindTexts[k].nothingSelected, rangeKindTexts[k].nothingSelected);

    uiScaleSelector = makeSelector ("Scale factor combo box", "UI scale factor ...", "User interface scaling factor");
    axisScaleSelector = makeSelector ("Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor");
    PluginUiScale::fillComboBox (*uiScaleSelector, "UI Scaling");
    PluginUiScale::fillComboBox (*axisScaleSelector, "Axis Scaling");
}

void LoudnessGuiStandard::createSettingsButtons()
{
    auto& settings = getLoudnessUserSettings();
    // Held until the function returns, for the read of velocitySensitiveKnobs near the end. A
    // std::mutex is not recursive, so nothing called in between may lock the settings again.
    const std::lock_guard<std::mutex> lock (settings.mutex);

    const auto makeButton = [this] (const char* name, const char* text, const char* tooltip)
    {
        auto b = std::make_unique<juce::TextButton> (name);
        b->setButtonText (text);
        b->setTooltip (tooltip);
        addAndMakeVisible (*b);
        return b;
    };
    applyButton = makeButton ("Settings apply", "Apply", "Apply settings changes");
    discardButton = makeButton ("Settings discard", "Discard", "Discard settings changes");

    const std::pair<const char*, const char*> pickers[] { { "m_sourceColorPicker", "Source color picker" },
                                                          { "m_normalColorPicker", "Normal color picker" },
                                                          { "m_targetColorPicker", "Target color picker" },
                                                          { "m_outputColorPicker", "Output color picker" } };
    for (size_t i = 0; i < 4; ++i)
    {
        std::unique_ptr<juce::TextButton> b = std::make_unique<LoudnessColourPickerButton> (pickers[i].first);
        b->setTooltip (pickers[i].second);
        addAndMakeVisible (*b);
        // Marking all four edges as connected makes the look and feel treat the picker as part of
        // a block, without rounded outer corners in the stock drawing.
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                              | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        colourPickers[i] = std::move (b);
    }

    velocityToggle = std::make_unique<juce::ToggleButton> ("Velocity sensitive knobs");
    velocityToggle->setName ("Velocity sensitive knobs");
    velocityToggle->setClickingTogglesState (true);
    velocityToggle->setToggleState (settings.velocitySensitiveKnobs, juce::dontSendNotification);
    addAndMakeVisible (*velocityToggle);
}

//==============================================================================
void LoudnessGuiStandard::fillPresetSelector()
{
    if (presetSelectorBox == nullptr)
        return;
    // Clearing also drops the selection, so it is worked out again from the preset that matches
    // the current state. Both steps are silent, so a refill does not load a preset.
    presetSelectorBox->clear (juce::dontSendNotification);
    fillFromItems (*presetSelectorBox, pagemaths::makeSelectorItems (audioProcessor.getPresets().getList(), true));

    // The result of the match serves directly as an item id; 0 selects nothing and brings the
    // placeholder text back.
    const int m = audioProcessor.getPresets().findMatchingIndex();
    if (presetSelectorBox->getSelectedId() != m)
        presetSelectorBox->setSelectedId (m, juce::dontSendNotification);

    // The browser receives the current preset as a string id, or an empty string when nothing
    // matches. The button comes last because its text is read from the selection set above.
    if (presetBrowser != nullptr)
        presetBrowser->setItems (presetBrowser->buildItems(), m > 0 ? juce::String (m) : juce::String());
    updatePresetsButton();
}

void LoudnessGuiStandard::fillThemeSelector()
{
    if (themeSelectorBox == nullptr)
        return;
    themeSelectorBox->clear (juce::dontSendNotification);
    fillFromItems (*themeSelectorBox, pagemaths::makeSelectorItems (audioProcessor.getThemes().getList(), false));

    // Selects the matching theme without applying it. pendingTheme is left alone, so a choice that
    // is still waiting is not marked as done here.
    const int m = audioProcessor.getThemes().findMatchingIndex();
    if (themeSelectorBox->getSelectedId() != m)
        themeSelectorBox->setSelectedId (m, juce::dontSendNotification);
}

void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    if (engine == nullptr)
        return;

    for (int k = 0; k < numRangeKinds; ++k)
    {
        auto* box = rangeSelectors[(size_t) k].get();
        if (box == nullptr)
            continue;

        juce::Array<juce::var> records;
        // There is no count to ask for: records are read by rising index until the first void one,
        // so a void record ends the list even if others follow it.
        for (int i = 0;; ++i)
        {
            auto record = engine->getRangePreset (i, k);
            if (record.isVoid())
                break;
            records.add (record);
        }
        fillFromItems (*box, pagemaths::makeSelectorItems (records, false));
        if (! records.isEmpty())
            box->setTooltip (rangeKindTexts[k].tooltip);

        const int m = engine->findMatchingRangePreset (k);
        if (box->getSelectedId() != m)
            box->setSelectedId (m, juce::dontSendNotification);

        // Only marks the kind as pending and leaves the work to syncGui. The kind is captured by
        // value, since the loop variable is gone by the time the user picks an item.
        box->onChange = [this, k]
        {
            pendingRangePresets[(size_t) k] = true;
            syncGui();
        };
    }
}

// Runs in one of two directions. With pendingPreset set, the selected preset is loaded into the
// processor and the host is told of a program change; without it, the selection is moved to the
// preset that matches the current parameters.
void LoudnessGuiStandard::updatePresets()
{
    if (presetSelectorBox == nullptr || engine == nullptr)
        return;

    auto& presets = audioProcessor.getPresets();
    if (pendingPreset)
    {
        const int c = presetSelectorBox->getSelectedId();
        // With nothing selected there is nothing to load, so the parameters stay as they are and
        // only the button is refreshed.
        if (c <= 0)
        {
            pendingPreset = false;
            updatePresetsButton();
            return;
        }

        // Looked up by the item's text rather than by its id. The reset has to come before apply,
        // or it would undo values that were just loaded.
        const auto record = presets.findByName (getItemTextForId (*presetSelectorBox, c));
        presets.resetBeforeLoad (record);

        // The flag is copied in a scope of its own so that the lock is released before the theme
        // and the preset are applied.
        bool loadVisuals = false;
        {
            auto& settings = getLoudnessUserSettings();
            const std::lock_guard<std::mutex> lock (settings.mutex);
            loadVisuals = settings.loadPresetVisuals;
        }
        // The theme goes in before the preset. A record that is not an object passes an empty
        // name.
        if (loadVisuals)
            applyThemeByName (record.isObject() ? record["themeNameHint"].toString() : juce::String());
        presets.apply (record, true);

        // Remembering the loaded id keeps the next call from touching the selector while the same
        // preset still matches.
        lastPresetId = c;
        pendingPreset = false;
        audioProcessor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        engine->notifyVisualsChanged();
        updatePresetsButton();
        return;
    }

    const int m = presets.findMatchingIndex();
    // The selector is touched only when the match changes. If preset 3 was loaded and an edit
    // makes the match 0, the ids differ once, the selection is cleared and the button refreshed;
    // later calls with 0 do nothing.
    if (m != lastPresetId)
    {
        lastPresetId = m;
        presetSelectorBox->setSelectedId (m, juce::dontSendNotification);
        updatePresetsButton();
    }
}

void LoudnessGuiStandard::updateThemes()
{
    if (themeSelectorBox == nullptr || engine == nullptr)
        return;

    if (pendingTheme)
    {
        const int c = themeSelectorBox->getSelectedId();
        // Unlike an empty preset choice, an empty theme choice is still applied, with an empty
        // name.
        applyThemeByName (c > 0 ? getItemTextForId (*themeSelectorBox, c) : juce::String());
        lastThemeId = c;
        pendingTheme = false;
        engine->notifyVisualsChanged();
        return;
    }

    const int m = audioProcessor.getThemes().findMatchingIndex();
    // An open popup postpones the update, so the selection does not change while the user is
    // choosing. lastThemeId keeps its old value in that case, which makes a later call try again.
    if (m != lastThemeId && ! themeSelectorBox->isPopupActive())
    {
        lastThemeId = m;
        themeSelectorBox->setSelectedId (m, juce::dontSendNotification);
    }
}

// Works by name because both callers have only a text: the selector's item or the theme hint
// stored in a preset.
void LoudnessGuiStandard::applyThemeByName (const juce::String& name)
{
    auto& themes = audioProcessor.getThemes();
    themes.apply (themes.findByName (name), true);
}

void LoudnessGuiStandard::updatePresetsButton()
{
    if (presetsButton == nullptr || presetSelectorBox == nullptr)
        return;
    const int c = presetSelectorBox->getSelectedId();
    const auto name = c > 0 ? getItemTextForId (*presetSelectorBox, c) : juce::String();
    presetsButton->setButtonText (pagemaths::getPresetsButtonText (c, name));
    presetsButton->setTooltip (pagemaths::getPresetsButtonTooltip (c, name));

    // The browser's mark is refreshed only while it is on screen.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->markCurrentPreset();
}

void LoudnessGuiStandard::selectPresetById (int id)
{
    // Any id that has an item: records without a name leave gaps, so ids may exceed the count.
    if (presetSelectorBox == nullptr || id < 1 || presetSelectorBox->indexOfItemId (id) < 0)
        return;
    presetSelectorBox->setSelectedId (id, juce::dontSendNotification);
    // The selection above is silent, so the load has to be requested here. Without the flag,
    // updatePresets would set the selection back to the matching preset.
    pendingPreset = true;
    syncGui();
    updatePresetsButton();
}

void LoudnessGuiStandard::stepPreset (int delta)
{
    if (presetSelectorBox == nullptr)
        return;
    const int n = presetSelectorBox->getNumItems();
    if (n <= 0)
        return;

    // Stepping walks the items, so a record without a name (no item, its id unused) is skipped
    // instead of clearing the selection.
    const int position = presetSelectorBox->getSelectedItemIndex() + 1; // 0: no preset
    const int next = pagemaths::stepPresetId (position, n, delta);
    if (next < 1 || next > n)
        return;

    // Back from the 1-based position to the item index: in a list of five, a step from position 3
    // to 4 selects index 3. A result outside 1 to 5 has already returned and leaves the preset as
    // it is.
    presetSelectorBox->setSelectedItemIndex (next - 1, juce::dontSendNotification);
    pendingPreset = true;
    syncGui();
    updatePresetsButton();
}

//==============================================================================
int LoudnessGuiStandard::getSelectedItemPosition (const juce::ComboBox& box) const
{
    // The zero-based list position, which is also the stored value of a structural int parameter.
    // It is -1 when nothing is selected.
    return box.getSelectedItemIndex();
}

// Compares the structural controls with the stored values without writing either side. Parameters
// that have no control here or that the processor lacks are skipped, as in applySettings and
// discardSettings, so they cannot keep the buttons enabled.
void LoudnessGuiStandard::checkSettingsChanged()
{
    if (engine == nullptr || discardButton == nullptr || applyButton == nullptr)
        return;

    const auto& ids = pageParams();
    bool changed = false;

    for (int id : ids.structuralFloats())
        if (auto* s = components.getSlider (id); s != nullptr && audioProcessor.hasFloatParameter (id))
            changed |= pagemaths::structuralFloatDiffers ((float) s->getValue(), engine->getFloat (id));
    for (int id : ids.structuralInts())
        if (auto* b = components.getComboBox (id); b != nullptr && audioProcessor.hasIntParameter (id))
            changed |= getSelectedItemPosition (*b) != engine->getInt (id);
    for (int id : ids.structuralBools())
        if (auto* t = components.getToggle (id); t != nullptr && audioProcessor.hasBoolParameter (id))
            changed |= t->getToggleState() != engine->getBool (id);

    // The discard button's state stands for both buttons, so the two have to be switched together
    // everywhere. They are touched only when the answer changes.
    if (changed != discardButton->isEnabled())
    {
        discardButton->setEnabled (changed);
        applyButton->setEnabled (changed);
    }

    // The relayout happens on every call, also when the buttons stay as they were.
    updateLayout();
}

void LoudnessGuiStandard::applySettings()
{
    if (engine == nullptr)
        return;

    // The audio file is closed and the optimisation updated before the first structural value is
    // written.
    audioProcessor.closeAudioFile();
    engine->updateOptimization();

    const auto& ids = pageParams();
    for (int id : ids.structuralFloats())
        if (auto* s = components.getSlider (id); s != nullptr && audioProcessor.hasFloatParameter (id))
            engine->setFloat (id, (float) s->getValue());
    for (int id : ids.structuralInts())
        if (auto* b = components.getComboBox (id); b != nullptr && audioProcessor.hasIntParameter (id))
            engine->setInt (id, getSelectedItemPosition (*b));
    for (int id : ids.structuralBools())
        if (auto* t = components.getToggle (id); t != nullptr && audioProcessor.hasBoolParameter (id))
            engine->setBool (id, t->getToggleState());

    // Controls and stored values were just made equal, so the buttons go off without another
    // comparison.
    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

// The reverse of applySettings: stored values are copied back into the controls. The caller
// decides through the notification type whether the controls' listeners hear of it.
void LoudnessGuiStandard::discardSettings (juce::NotificationType notification)
{
    if (engine == nullptr)
        return;

    const auto& ids = pageParams();
    for (int id : ids.structuralFloats())
        if (auto* s = components.getSlider (id); s != nullptr && audioProcessor.hasFloatParameter (id))
            s->setValue (engine->getFloat (id), notification);
    for (int id : ids.structuralInts())
        if (auto* b = components.getComboBox (id); b != nullptr && audioProcessor.hasIntParameter (id))
        {
            const int v = engine->getInt (id);
            // A stored value outside the list clears the selection instead of picking an item:
            // with four items, 0 to 3 select one and 4 or -1 leaves the box empty.
            if (v >= 0 && v < b->getNumItems())
                b->setSelectedItemIndex (v, notification);
            else
                b->setSelectedId (0, notification);
        }
    for (int id : ids.structuralBools())
        if (auto* t = components.getToggle (id); t != nullptr && audioProcessor.hasBoolParameter (id))
            t->setToggleState (engine->getBool (id), notification);

    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}

//==============================================================================
void LoudnessGuiStandard::showColourPicker (juce::Button& picker, int index, const juce::String& name)
{
    if (engine == nullptr || theme == nullptr)
        return;

    // May run at once or much later from the dark mode dialog, so it holds the picker through a
    // safe pointer and checks the theme again.
    const auto open = [this, safePicker = juce::Component::SafePointer<juce::Button> (&picker), index, name]
    {
        if (safePicker == nullptr || theme == nullptr)
            return;
        auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                                                | juce::ColourSelector::showColourspace | juce::ColourSelector::editableColour);
        // The name is more than a label: changeListenerCallback uses it to find the parameters to
        // write, so it has to be "source", "normal", "target" or "output" for a change to have
        // effect.
        selector->setName (name);
        selector->setCurrentColour (theme->getBaseColour (index), juce::dontSendNotification);
        selector->addChangeListener (this);
        selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        selector->setSize (300, 400);
        // The call-out box takes ownership of the selector. Without a parent component it becomes
        // a desktop window, which is why the picker's bounds are given in screen coordinates.
        juce::CallOutBox::launchAsynchronously (std::move (selector), safePicker->getScreenBounds(), nullptr);
    };

    if (! engine->getBool (pageParams().bools.preferDark))
    {
        open();
        return;
    }

    // In dark mode the colours on screen are not the theme's: leaving dark mode keeps them.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Dark mode warning")
                       .withMessage ("Dark mode must be disabled in order to create custom themes. Press OK to disable dark mode "
                                     "(while retaining the current dark colors), or press Cancel to keep dark mode enabled.")
                       .withButton ("OK")
                       .withButton ("Cancel")
                       .withAssociatedComponent (&picker);
    // The dialog does not block, so the page set may be gone when the answer arrives. safeThis has
    // to be tested first, before any member is read; a result other than 1 leaves dark mode on.
    juce::AlertWindow::showAsync (options, [this, open, safeThis = juce::Component::SafePointer<juce::Component> (this)] (int result)
    {
        if (safeThis == nullptr || result != 1 || engine == nullptr || theme == nullptr)
            return;

        std::array<juce::uint32, 4> argb {};
        for (int i = 0; i < 4; ++i)
        {
            // The displayed colour becomes the base colour while dark mode is still on. Read after
            // the switch, it would no longer be the dark one the message promises to keep.
            argb[(size_t) i] = theme->getColour (i).getARGB();
            theme->setBaseColour (i, theme->getColour (i));
        }
        for (int i = 0; i < PluginTheme::numLookAndFeels; ++i)
            if (auto* lnf = theme->getLookAndFeel (i))
                lnf->applyThemeColours();
        // The parameters receive the same four colours before preferDark is cleared, so stored and
        // shown colours agree at the switch. open comes last because the selector starts from the
        // base colour set above.
        engine->setColorsFromArgb (argb[0], argb[1], argb[2], argb[3]);
        engine->setBool (pageParams().bools.preferDark, false);
        open();
    });
}

// Receives the colour selector's changes and writes them straight to the colour parameters, with
// no apply step. Other broadcasters are ignored.
void LoudnessGuiStandard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || engine == nullptr)
        return;

    const auto& f = pageParams().floats;
    const auto name = selector->getName();
    // -1 means that no colour matched. Testing the first entry is enough, because the three ids
    // are assigned together.
    std::array<int, 3> rgb { -1, -1, -1 };
    if (name == "source") rgb = { f.sourceR, f.sourceG, f.sourceB };
    else if (name == "normal") rgb = { f.normalR, f.normalG, f.normalB };
    else if (name == "target") rgb = { f.targetR, f.targetG, f.targetB };
    else if (name == "output") rgb = { f.outputR, f.outputG, f.outputB };
    if (rgb[0] < 0)
        return;

    const auto c = selector->getCurrentColour();
    // Channels are stored as floats on the 0 to 255 scale, not 0 to 1: an orange of 255, 128, 0 is
    // written as 255.0, 128.0 and 0.0. Alpha is dropped.
    engine->setFloat (rgb[0], (float) c.getRed());
    engine->setFloat (rgb[1], (float) c.getGreen());
    engine->setFloat (rgb[2], (float) c.getBlue());
}

} // namespace qel
