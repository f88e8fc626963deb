/*
 * Builds the standard page of the plug-in, keeps its controls equal to the parameter store and
 * lays out whichever page the main tabs select. Parameter callbacks set bits in dirtyFloats,
 * dirtyInts and dirtyBools and notify the engine; syncGui later takes those bits and refreshes the
 * controls from the engine's current values. managerAttached creates most of the controls, and
 * until it has set initialised, syncGui and updateLayout return at once. updateLayout starts with
 * syncGui, then parks the children and places those of the current page. The chosen tabs live in
 * selectedTabs, which each TabSet writes through a reference and syncGui compares with the tab
 * bars.
 */
namespace qel
{

//==============================================================================
LoudnessGuiStandard::TabSet::TabSet (LoudnessGuiStandard& o, int& selected, juce::TabbedButtonBar::Orientation orientation, int depth)
    : juce::TabbedComponent (orientation), owner (o), selectedIndex (selected)
{
    // The selected reference bound above is an element of the page's selectedTabs, so that storage
    // has to outlive the tab set.
    setTabBarDepth (depth);
    setOutline (0);
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
}

void LoudnessGuiStandard::TabSet::currentTabChanged (int newIndex, const juce::String&)
{
    // An index of -1 means that no tab is current, as after clearTabs. Ignoring it keeps the last
    // real selection and prevents a layout while the destructor empties the tab sets.
    if (newIndex == -1)
        return;
    // Stored before the layout: updateLayout begins with syncGui, which compares each tab bar with
    // its stored index and would switch back to the old tab if this still held the previous value.
    selectedIndex = newIndex;
    owner.updateLayout();
}

void LoudnessGuiStandard::TabSet::addPlainTab (const juce::String& name)
{
    // The tab has no content component, so the bar serves purely as a selector. The controls stay
    // children of the page, and updateLayout moves them.
    addTab (name, juce::Colours::transparentBlack, nullptr, false);
}

//==============================================================================
LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& p)
    : audioProcessor (p),
      components (*this),
      ranges (*this)
{
    components.createSliders (*this);
    components.createIntControls (&p, this);

    // The top bar's controls: the top-level GUI places them.
    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        // The letter follows the index: slot 0 shows "A" with the ID "slotA", slot 1 shows "B"
        // with the ID "slotB".
        slotButtons[i] = std::make_unique<juce::TextButton> (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        slotButtons[i]->setComponentID ("slot" + juce::String::charToString ((juce::juce_wchar) ('A' + i)));
    }
    // The literal holds a character of three UTF-8 bytes, hence fromUTF8. The space after the last
    // escape also ends it: a B directly behind would be read as another hex digit.
    copyButton.setButtonText (juce::String::fromUTF8 ("A \xe2\x80\xba B"));
    copyButton.setComponentID ("slotCopy");
    lightDarkSwitch.setButtonText (getBoolParamShortName (paramIds::bools::preferDark));
    lightDarkSwitch.setComponentID ("preferDark");
    // Writes through the processor instead of the engine pointer, so the switch also works while
    // no engine is attached.
    lightDarkSwitch.onClick = [this]
    {
        audioProcessor.getLoudness().setBool (paramIds::bools::preferDark, lightDarkSwitch.getToggleState());
    };
    refreshTopBarControls();

    // Calls resized and with it updateLayout, which returns early because managerAttached has not
    // yet run.
    setSize (800, 420);
}

// Releases things in a fixed order: first menus and windows opened from the page, then the
// listener registrations, then the controls, and the visualisation near the end.
LoudnessGuiStandard::~LoudnessGuiStandard()
{
    dismissOpenMenus();
    for (auto& window : managerWindows)
        window.reset();
    presetBrowser.reset();

    // Still set only if managerDetached has not run, since that method removes the listener and
    // clears the pointer.
    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);

    // All sets are emptied before the first one is destroyed. Each reports index -1, which
    // currentTabChanged ignores, so no layout touches a half-destroyed group of tab sets.
    for (auto& t : tabSets)
        if (t != nullptr)
            t->clearTabs();
    for (auto& t : tabSets)
        t.reset();

    presetSelectorBox.reset();
    themeSelectorBox.reset();
    bppSelectorBox.reset();
    for (auto& s : rangeSelectors)
        s.reset();
    uiScaleSelector.reset();
    axisScaleSelector.reset();

    // The page is the button's key listener and the button is not owned through this pointer, so
    // the registration has to go before the page does.
    if (presetsButton != nullptr)
        presetsButton->removeKeyListener (this);

    applyButton.reset();
    discardButton.reset();
    for (auto& c : colourPickers)
        c.reset();
    velocityToggle.reset();
    // These are plain pointers to buttons that the getter methods returned by reference; they are
    // cleared here, not deleted. Other methods test them for null.
    presetsButton = presetManagerButton = analyzeAllButton = nullptr;

    // The meter belongs to the visualisation but was added as a direct child of the page, so it is
    // taken out of the page before its owner is destroyed.
    if (visualization != nullptr)
        removeChildComponent (&visualization->getMeter());
    visualization.reset();
    tooltipWindow.reset();
}

//==============================================================================
void LoudnessGuiStandard::interfacesChanging()
{
    // Leaves the old engine while the pointer still refers to it; interfacesChanged registers with
    // the new one. managerDetached calls this method too. Adding and removing use the same cast,
    // so both pass the same base-class pointer.
    if (engine != nullptr)
    {
        engine->removeListener (static_cast<PluginParamsListener*> (this));
        engine->removeLoudnessListener (this);
    }
}

void LoudnessGuiStandard::interfacesChanged()
{
    if (engine != nullptr)
    {
        engine->addListener (static_cast<PluginParamsListener*> (this));
        engine->addLoudnessListener (this);
        // Edits not yet applied were made against the previous engine, so they are dropped, here
        // without notification. The button is null if the interfaces arrive before managerAttached
        // has created it.
        if (discardButton != nullptr)
            discardSettings (juce::dontSendNotification);
    }

    // The visualisation is handed the three pointers explicitly, so they are passed again after
    // every change of interfaces.
    if (visualization != nullptr)
        visualization->setEditor (editor, theme, engine);
    refreshTopBarControls();
}

// The order matters: controls are created first, then initialised is set, then boxes are filled,
// and only then are their change handlers installed. The visualisation follows, and the first full
// layout comes last.
void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    attachedManager = manager;
    const auto& ids = pageParams();

    // The two helpers observe the manager in their own right, and managerDetached has to detach
    // the same two.
    manager->attachObserver (&components);
    manager->attachObserver (&ranges);

    createSelectors();
    createSettingsButtons();
    createTabSets();

    presetsButton = &getTextButton ("browser", "Presets ...", false);
    presetsButton->setTooltip ("Open preset browser");
    presetsButton->getProperties().set ("comboBoxLike", true);
    // Key presses arrive at the listener only while the button has the keyboard focus. Since a
    // click grabs it, the up and down keys step through the presets after a click.
    presetsButton->setWantsKeyboardFocus (true);
    presetsButton->setMouseClickGrabsKeyboardFocus (true);
    // Removing first leaves a single registration even if getTextButton returns a button that
    // already has this listener.
    presetsButton->removeKeyListener (this);
    presetsButton->addKeyListener (this);

    presetBrowser = std::make_unique<LoudnessPresetBrowser> (*this);
    addChildComponent (*presetBrowser);

    presetManagerButton = &getIconButton ("<edit>", "preset");
    presetManagerButton->setTooltip ("Open Preset Manager");

    analyzeAllButton = &getKeyedIconButton ("analyzeAll", "<layers_clear>", "");
    analyzeAllButton->setTooltip ("Analyze all. If enabled, all loudness types will be analyzed (slower). Otherwise, only the "
                                  "current loudness type will be analyzed (faster).");

    ranges.setRangesFromParameters (audioProcessor);

    setup();
    // From here on syncGui and updateLayout do their work. Tab changes and resizes caused by the
    // set-up above were ignored.
    initialised = true;

    fillPresetSelector();
    fillThemeSelector();
    reloadGlobalPresetsComboboxes();

    // The handlers are installed after the boxes have been filled, so filling them cannot mark a
    // preset or theme as chosen by the user. They just set a flag and run syncGui, which calls
    // updatePresets and updateThemes.
    presetSelectorBox->onChange = [this] { pendingPreset = true; syncGui(); };
    themeSelectorBox->onChange = [this] { pendingTheme = true; syncGui(); };
    presetsButton->onClick = [this] { openPresetBrowser(); };
    presetManagerButton->onClick = [this] { openPresetManager (0); };
    // ids is captured by reference, so the object that pageParams() returns has to live as long as
    // the button's handler.
    analyzeAllButton->onClick = [this, &ids]
    {
        if (engine != nullptr)
            engine->setBool (ids.bools.analyzeAll, ! engine->getBool (ids.bools.analyzeAll));
        updateLayout();
    };

    // The dirty bits cover only changes reported since the page began to listen, so every
    // parameter is refreshed once here to show its starting value.
    if (engine != nullptr)
    {
        for (int id = 0; id < PluginParams::numFloats; ++id) refreshFloatParameter (id, engine->getFloat (id));
        for (int id = 0; id < PluginParams::numInts; ++id) refreshIntParameter (id, engine->getInt (id));
        for (int id = 0; id < PluginParams::numBools; ++id) refreshBoolParameter (id, engine->getBool (id));
    }

    // The order is shared: entry i names colourPickers[i], is passed to showColourPicker as i and,
    // further down, selects look-and-feel i. Reordering one of them means reordering all.
    const char* pickerNames[] { "source", "normal", "target", "output" };
    for (int i = 0; i < 4; ++i)
    {
        auto* picker = colourPickers[(size_t) i].get();
        // The pointer, index and name are captured by value because the array of names and the
        // loop variables are gone by the time of a click.
        picker->onClick = [this, picker, i, name = juce::String (pickerNames[i])] { showColourPicker (*picker, i, name); };
        picker->getProperties().set ("themed", true);
    }
    analyzeAllButton->getProperties().set ("highlight", true);

    if (theme != nullptr)
    {
        for (auto* c : std::initializer_list<juce::Component*> { presetSelectorBox.get(), themeSelectorBox.get() })
            theme->applyLookAndFeel (1, c);
        for (auto& s : rangeSelectors)
            theme->applyLookAndFeel (1, s.get());
        theme->applyLookAndFeel (1, applyButton.get());
        theme->applyLookAndFeel (1, discardButton.get());
        for (auto& t : tabSets)
            theme->applyLookAndFeel (1, t.get());
        for (int i = 0; i < 4; ++i)
            theme->applyLookAndFeel (i, colourPickers[(size_t) i].get());
    }

    ranges.applyLookAndFeels();
    components.updateParameterAttachments();

    if (editor != nullptr)
    {
        // Passing true also delivers the events of all nested children, so the mouse callbacks
        // check eventComponent before they act. The component is remembered because the listener
        // has to be removed from the same object later.
        mouseSource = editor;
        editor->addMouseListener (this, true);
    }

    // Structural controls wait for Apply: every edit re-checks whether Apply and Discard apply.
    for (int id : ids.structuralFloats())
        if (auto* s = components.getSlider (id); s != nullptr && audioProcessor.hasFloatParameter (id))
            s->onValueChange = [this] { checkSettingsChanged(); };
    // The refresh methods set values with dontSendNotification, so showing a stored value does not
    // run these handlers; an edit by the user does.
    for (int id : ids.structuralInts())
        if (auto* b = components.getComboBox (id); b != nullptr && audioProcessor.hasIntParameter (id))
            b->onChange = [this] { checkSettingsChanged(); };
    for (int id : ids.structuralBools())
        if (auto* t = components.getToggle (id); t != nullptr && audioProcessor.hasBoolParameter (id))
            t->onClick = [this] { checkSettingsChanged(); };

    // The button discards with a synchronous notification, whereas a change of engine in
    // interfacesChanged discards silently.
    discardButton->onClick = [this] { discardSettings (juce::sendNotificationSync); };
    applyButton->onClick = [this] { applySettings(); };

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this);

    visualization = std::make_unique<LoudnessVisualizationArea> (*manager);
    addAndMakeVisible (*visualization);
    // The meter is a sibling of the visualisation, not a child of it, so updateLayout can send the
    // large area to the back and still raise the meter to the front.
    addAndMakeVisible (visualization->getMeter());
    if (theme != nullptr)
        theme->applyLookAndFeel (1, visualization.get());
    visualization->setBounds (getLocalBounds());
    visualization->setViewArea (visualization->getLocalBounds().toFloat());
    // It fills the whole page, so it has to lie behind the controls or it would cover them.
    visualization->toBack();
    visualization->setEditor (editor, theme, engine);

    if (theme != nullptr)
        theme->applyLookAndFeel (1, this);
    updateLayout();
    syncGui();
    checkSettingsChanged();
    // A freshly attached page has no edits to apply, so both buttons start disabled whatever
    // checkSettingsChanged has just decided.
    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

// Undoes managerAttached while the engine pointer is still usable: listeners and observers go
// first, then the visualisation.
void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager* manager)
{
    if (mouseSource != nullptr)
    {
        mouseSource->removeMouseListener (this);
        mouseSource = nullptr;
    }

    manager->detachObserver (&components);
    manager->detachObserver (&ranges);
    interfacesChanging();

    if (visualization != nullptr)
    {
        // The visualisation gives up its editor, theme and engine, and the page lets go of the
        // meter, before the object that owns the meter is destroyed.
        visualization->setEditor (nullptr, nullptr, nullptr);
        removeChildComponent (&visualization->getMeter());
    }
    visualization.reset();
    attachedManager = nullptr;
}

void LoudnessGuiStandard::createTabSets()
{
    using O = juce::TabbedButtonBar::Orientation;
    // The index selects both the slot for the new set and the element of selectedTabs it writes
    // to, so the two cannot drift apart. A set already in the slot is replaced.
    const auto make = [this] (int index, O orientation, int depth)
    {
        tabSets[(size_t) index] = std::make_unique<TabSet> (*this, selectedTabs[(size_t) index], orientation, depth);
        return tabSets[(size_t) index].get();
    };

    auto* mainSet = make (mainTabs, O::TabsAtTop, 27);
    mainSet->setBounds (0, 0, 800, 30);
    // The order has to match the switch in updateLayout: "Compression" is index 0 and case 0,
    // "Theme" is index 4 and case 4. A name inserted in between shifts every later case.
    for (auto* name : { "Compression", "Loudness", "Limiter", "Visualization", "Theme", "Settings", "Update", "About" })
        mainSet->addPlainTab (juce::translate (name));

    auto* limiter = make (limiterTabs, O::TabsAtTop, 24);
    limiter->setBounds (0, 0, 800, 30);
    for (auto* name : { "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" })
        limiter->addPlainTab (name);
    // Indices start at 0, so 5 selects "True Peak", the last of the six.
    limiter->setCurrentTabIndex (5, true);

    auto* gate = make (gateTabs, O::TabsAtLeft, 24);
    gate->addPlainTab (juce::translate ("gate"));
    gate->addPlainTab (juce::translate ("comp"));
    const auto& ids = pageParams();
    // The second tab, "comp", opens first when both gate modes are 0. If either has another value,
    // or there is no engine, the first tab, "gate", opens.
    const bool gateTimed = engine != nullptr && engine->getInt (ids.ints.gateAttackMode) == 0 && engine->getInt (ids.ints.gateReleaseMode) == 0;
    gate->setCurrentTabIndex (gateTimed ? 1 : 0, false);
    // Without a change message the callback does not run: keep the member equal to the tab bar.
    selectedTabs[gateTabs] = gate->getCurrentTabIndex();

    auto* leveler = make (levelerTabs, O::TabsAtLeft, 32);
    // The standalone application leaves "SIDECHAIN" out, which moves "LOW-LEVEL" from index 4 to
    // index 3. Code that reads this selection has to allow for both numberings.
    for (auto* name : { "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL" })
        if (! (isStandaloneApplicationProcess() && juce::String (name) == "SIDECHAIN"))
            leveler->addPlainTab (juce::translate (name));

    auto* ballistics = make (levelerBallisticsTabs, O::TabsAtTop, 24);
    ballistics->addPlainTab (juce::translate ("COMP"));
    ballistics->addPlainTab (juce::translate ("GATE"));

    // The pointers are used without a null test, so each slot must have been filled above.
    for (auto& t : tabSets)
        addAndMakeVisible (*t);
}

//==============================================================================
void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // The states passed in are not used; the callback just signals that something has changed.
    if (engine != nullptr)
        engine->notifyParametersChanged();
}

// The values passed in are ignored because syncGui reads the engine again. Ten changes of one
// parameter between two synchronisations therefore set one bit and cost one refresh, with the
// newest value.
void LoudnessGuiStandard::floatParameterChanged (int id, float, float, bool)
{
    const auto& ids = pageParams();
    // A structural value changed from outside the settings page drops the page's unapplied edits;
    // the next synchronisation, on the message thread, presses Discard.
    if (ids.isStructuralFloat (id))
        discardRequested.store (true, std::memory_order_release);

    dirtyFloats.set (id);

    // The two output parameters change all the time while audio runs: their bits wait for the next
    // synchronisation another change brings.
    if (id != ids.floats.gainReduction && id != ids.floats.gainChangeWrite)
        recordChange();
}

void LoudnessGuiStandard::intParameterChanged (int id, int, int, bool)
{
    // The bit is set before the notification, so a synchronisation started by that notification
    // already finds it.
    dirtyInts.set (id);
    recordChange();
}

void LoudnessGuiStandard::boolParameterChanged (int id, bool, bool, bool)
{
    dirtyBools.set (id);
    recordChange();
}

void LoudnessGuiStandard::recordChange()
{
    if (engine != nullptr)
        engine->notifyParametersChanged();
}

void LoudnessGuiStandard::requestCommand (int command)
{
    // Without an editor there is nobody to post to, and the request is dropped.
    if (editor != nullptr)
        editor->postCoalescedCommand (command);
}

//==============================================================================
void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    commandLog.push_back (commandId);
    // Runs for every command, including those that neither branch below handles.
    refreshTopBarControls();

    // A relayout needs no separate refresh, because updateLayout itself begins with syncGui.
    if (commandId == LoudnessAudioProcessorEditor::refreshCommand)
        syncGui();
    else if (commandId == LoudnessAudioProcessorEditor::relayoutCommand)
        updateLayout();
}

void LoudnessGuiStandard::refreshTopBarControls()
{
    // Without a notification the switch's onClick does not run, so showing the stored value does
    // not write it back.
    lightDarkSwitch.setToggleState (audioProcessor.getLoudness().getBool (paramIds::bools::preferDark), juce::dontSendNotification);
}

void LoudnessGuiStandard::resized()
{
    updateLayout();
}

void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    // The page paints its own background and outline only in mini mode; otherwise it draws nothing
    // here.
    if (engine == nullptr || theme == nullptr || ! engine->getBool (paramIds::bools::miniMode))
        return;

    const juce::Graphics::ScopedSaveState save (g);
    g.fillAll (LoudnessAudioProcessorEditor::getBackgroundColour (theme));

    const auto outline = theme->getColour (PluginTheme::output);
    // Reduces the outline to 18 percent of its own opacity: a fully opaque 255 gives 45.9, rounded
    // to 46.
    const auto alpha = (juce::uint8) std::min (255, juce::roundToInt (outline.getAlpha() * 0.18f));
    g.setColour (outline.withAlpha (alpha));
    // The half-pixel inset centres the one-pixel line on a row of pixels. For a width of 800 it
    // runs from 0.5 to 799.5. The lower limit of 0 keeps the size valid when the component is
    // empty.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, (float) getWidth() - 1.0f), std::max (0.0f, (float) getHeight() - 1.0f), 4.0f, 1.0f);
}

//==============================================================================
void LoudnessGuiStandard::syncGui()
{
    // Brings page and store together in both directions: changed parameters go to the controls,
    // and choices the user has left pending go to the engine.
    if (! initialised || engine == nullptr)
        return;

    // Runs before the dirty bits are taken, so any bits set by its changes are handled in this
    // same pass.
    engine->linkLimiterCeiling();

    // selectedTabs is the reference and the bars follow it. A correction calls currentTabChanged,
    // which comes back here through updateLayout; that nested pass finds the bar already equal, so
    // the recursion ends.
    for (size_t i = 0; i < tabSets.size(); ++i)
        if (auto* t = tabSets[i].get(); t != nullptr && t->getCurrentTabIndex() != selectedTabs[i])
            t->setCurrentTabIndex (selectedTabs[i], true);

    // The exchange reads and clears the flag in one step, so a request made a moment later is kept
    // for the next pass. triggerClick posts the click, so the discard runs after this
    // synchronisation has returned.
    if (discardRequested.exchange (false, std::memory_order_acq_rel) && discardButton != nullptr)
        discardButton->triggerClick();

    // The bits are taken, not locked: writers on other threads go on setting bits for the next
    // synchronisation while the controls are refreshed from this snapshot.
    const auto floats = dirtyFloats.take();
    const auto ints = dirtyInts.take();
    const auto bools = dirtyBools.take();
    decltype (dirtyFloats)::forEach (floats, [this] (int id) { refreshFloatParameter (id, engine->getFloat (id)); });
    decltype (dirtyInts)::forEach (ints, [this] (int id) { refreshIntParameter (id, engine->getInt (id)); });
    decltype (dirtyBools)::forEach (bools, [this] (int id) { refreshBoolParameter (id, engine->getBool (id)); });

    updatePresets();
    updateThemes();

    for (int k = 0; k < numRangeKinds; ++k)
    {
        auto* box = rangeSelectors[(size_t) k].get();
        if (box == nullptr)
            continue;

        // A choice made in the box goes to the engine. Without one, the box follows the engine and
        // shows the preset that matches the current range.
        if (pendingRangePresets[(size_t) k])
        {
            // Box IDs start at 1 because JUCE reserves 0 for no selection, while presets count
            // from 0: ID 3 reads preset 2.
            const int m = box->getSelectedId();
            engine->applyRangePreset (engine->getRangePreset (m - 1, k), k);
            if (k == LoudnessGlobals::rangeSource)
                engine->setBool (pageParams().bools.learnSource, false);
            else if (k == LoudnessGlobals::rangeTarget)
                engine->setBool (pageParams().bools.learnTarget, false);
            // Remembering the ID here means that the next pass, if it finds the same preset as a
            // match, leaves the box alone.
            lastRangePresetIds[(size_t) k] = m;
            pendingRangePresets[(size_t) k] = false;
            engine->notifyVisualsChanged();
        }
        else
        {
            const int m = engine->findMatchingRangePreset (k);
            // The box is touched only when the match differs from the remembered ID. A match of 0
            // clears the selection.
            if (m != lastRangePresetIds[(size_t) k])
            {
                lastRangePresetIds[(size_t) k] = m;
                box->setSelectedId (m, juce::dontSendNotification);
            }
        }
    }
}

namespace
{
    // Turns parameter names into float IDs, in the order of the names. A name without a match is
    // skipped silently, so a misspelt one shows up only as a control that is never enabled or
    // disabled.
    std::vector<int> floatIdsOf (std::initializer_list<const char*> names)
    {
        std::vector<int> v;
        for (auto* n : names)
            for (int id = 0; id < PluginParams::numFloats; ++id)
                if (std::strcmp (n, getFloatParamId (id)) == 0)
                    v.push_back (id);
        return v;
    }

    std::vector<int> intIdsOf (std::initializer_list<const char*> names)
    {
        std::vector<int> v;
        for (auto* n : names)
            for (int id = 0; id < PluginParams::numInts; ++id)
                if (std::strcmp (n, getIntParamId (id)) == 0)
                    v.push_back (id);
        return v;
    }

    // Returns -1 for an unknown name, so callers have to test for it or be sure that the name
    // exists.
    int boolIdOf (const char* name)
    {
        for (int id = 0; id < PluginParams::numBools; ++id)
            if (std::strcmp (name, getBoolParamId (id)) == 0)
                return id;
        return -1;
    }

    /** A boolean and the float and integer controls it enables while on. */
    struct EnableRule
    {
        // Has to be a valid ID, since applyRules passes it to the engine without testing it.
        int boolId;
        std::vector<int> floats, ints;
    };

    const std::vector<EnableRule>& detectorEqRules()
    {
        // Built on the first call and kept, so the search by name happens once and not on every
        // refresh.
        static const std::vector<EnableRule> rules {
            { boolIdOf ("detectorEQLowPassEnabled"), floatIdsOf ({ "detectorEQLowPassFreq" }), intIdsOf ({ "detectorEQLowPassSlope" }) },
            { boolIdOf ("detectorEQMidBandEnabled"), floatIdsOf ({ "detectorEQMidBandFreq", "detectorEQMidBandGain", "detectorEQMidBandQ" }),
              intIdsOf ({ "detectorEQMidBandShape" }) },
            { boolIdOf ("detectorEQHighPassEnabled"), floatIdsOf ({ "detectorEQHighPassFreq" }), intIdsOf ({ "detectorEQHighPassSlope" }) },
        };
        return rules;
    }

    const std::vector<EnableRule>& equaliserRules()
    {
        static const std::vector<EnableRule> rules = []
        {
            std::vector<EnableRule> r {
                { boolIdOf ("eqUtilLpEnabled"), floatIdsOf ({ "eqUtilLpFreq", "eqUtilLpQ" }), intIdsOf ({ "eqUtilLpSlope" }) },
                { boolIdOf ("eqUtilHpEnabled"), floatIdsOf ({ "eqUtilHpFreq", "eqUtilHpQ" }), intIdsOf ({ "eqUtilHpSlope" }) },
            };
            // Adds one rule for each of the bands 1 to 8, which with the two filters above makes
            // ten.
            for (int k = 1; k <= 8; ++k)
            {
                const auto band = "eqBand" + std::to_string (k);
                EnableRule rule { boolIdOf ((band + "Enabled").c_str()), {}, {} };
                for (auto* suffix : { "Type", "Freq", "Gain", "Q" })
                {
                    // Each name is looked up among both floats and integers, so the list of
                    // suffixes need not say which type a parameter has. The table without the name
                    // contributes nothing.
                    const auto name = band + suffix;
                    auto f = floatIdsOf ({ name.c_str() });
                    auto i = intIdsOf ({ name.c_str() });
                    rule.floats.insert (rule.floats.end(), f.begin(), f.end());
                    rule.ints.insert (rule.ints.end(), i.begin(), i.end());
                }
                r.push_back (std::move (rule));
            }
            return r;
        }();
        return rules;
    }

    // Booleans whose refresh needs no enabling or disabling, just a notice that the visuals have
    // changed. Unknown names are left out here, so no -1 gets into the list.
    const std::vector<int>& visualBools()
    {
        static const std::vector<int> ids = []
        {
            std::vector<int> v;
            for (auto* n : { "delayCompensation", "miniMode", "showThresholds", "showStats", "showAxis", "showAltAxis", "showPeakMeter",
                             "learnSource", "learnTarget", "hostBPM", "timingLowLatency", "channelLink", "channelLinkMomentary",
                             "channelLinkShortTerm", "channelLinkRMS", "channelLinkTruePeak", "channelLinkPeak", "channelLinkIntegrated",
                             "thresholdLinkMomentary", "thresholdLinkShortTerm", "thresholdLinkRMS", "thresholdLinkTruePeak",
                             "thresholdLinkPeak", "thresholdLinkIntegrated", "enableMomentary", "enableShortTerm", "enableRMS",
                             "enableTruePeak", "enablePeak", "enableIntegrated", "applyGain", "thresholdLink", "playCalibrationSignal",
                             "showHistoryPeak", "showSpectrumPeak", "showCompanion" })
                if (const int id = boolIdOf (n); id >= 0)
                    v.push_back (id);
            return v;
        }();
        return ids;
    }

    bool ruleContains (const std::vector<EnableRule>& rules, int boolId)
    {
        return std::any_of (rules.begin(), rules.end(), [boolId] (const EnableRule& r) { return r.boolId == boolId; });
    }
}

void LoudnessGuiStandard::refreshFloatParameter (int id, float value)
{
    const auto& ids = pageParams();
    auto* slider = components.getSlider (id);

    // The sliders of the three trueGain values are left out, so neither their range nor their
    // value is set here.
    if (slider != nullptr && audioProcessor.hasFloatParameter (id)
        && id != ids.floats.trueGain && id != ids.floats.trueGainV2 && id != ids.floats.trueGainV3)
    {
        const auto& r = audioProcessor.getFloatParameter (id).getNormalisableRange();
        const double start = r.start, end = r.end, interval = r.interval;
        // A span below 0.01 counts as fixed. With start and end at 5 and an interval of 0.1 the
        // slider gets the range 5 to 5.1; with an interval of 0 it gets 5 to 6.
        if (std::abs (end - start) < 0.01)
        {
            // A fixed value: the slider shows it, disabled (its range must not be empty).
            const double top = std::max (start + interval, start);
            slider->setRange (start, top > start ? top : start + 1.0, interval);
            slider->setValue (engine->getFloat (id), juce::dontSendNotification);
            slider->setEnabled (false);
        }
        else
        {
            // The range comes before the value, because a slider limits a new value to the range
            // it has at that moment.
            slider->setRange (start, std::max (end, start), interval);
            slider->setValue (engine->getFloat (id), juce::dontSendNotification);
        }
    }

    ranges.refreshFloatParameter (id, value);

    if (ids.isColourFloat (id) && theme != nullptr)
    {
        for (int i = 0; i < PluginTheme::numLookAndFeels; ++i)
            if (auto* lnf = theme->getLookAndFeel (i))
                lnf->applyThemeColours();
        // The layout is requested, not called: this method runs inside syncGui, which updateLayout
        // itself calls, so a direct call would nest one layout in another.
        requestCommand (LoudnessAudioProcessorEditor::relayoutCommand);
        requestCommand (LoudnessAudioProcessorEditor::refreshCommand);
    }
}

void LoudnessGuiStandard::refreshIntParameter (int id, int value)
{
    ranges.refreshIntParameter (id, value);

    if (auto* box = components.getComboBox (id))
    {
        const int v = engine->getInt (id);
        // The parameter is an item index. With four items, 0 to 3 select an item, while 4 or -1
        // falls to the other branch, where ID 0 clears the selection.
        if (v >= 0 && v < box->getNumItems())
            box->setSelectedItemIndex (v, juce::dontSendNotification);
        else
            box->setSelectedId (0, juce::dontSendNotification);
    }

    // Mode 0 enables the time controls and disables the rates, mode 2 does the opposite, and mode
    // 1 leaves both enabled.
    if (id == pageParams().ints.rateMode)
    {
        static const auto timeFloats = floatIdsOf ({ "attack", "attackMs", "attackBeatsNum", "attackBeatsDen", "attackLookaheadPercent",
                                                     "release", "releaseMs", "releaseBeatsNum", "releaseBeatsDen", "releaseLookaheadPercent",
                                                     "attackHold", "attackHoldMs", "attackHoldLookaheadPercent", "releaseHold",
                                                     "releaseHoldMs", "releaseHoldLookaheadPercent" });
        static const auto timeInts = intIdsOf ({ "attackUnits", "releaseUnits" });
        static const auto rateFloats = floatIdsOf ({ "attackRate", "releaseRate" });

        for (int f : timeFloats)
            if (auto* s = components.getSlider (f)) s->setEnabled (value != 2);
        for (int i : timeInts)
            if (auto* b = components.getComboBox (i)) b->setEnabled (value != 2);
        for (int f : rateFloats)
            if (auto* s = components.getSlider (f)) s->setEnabled (value != 0);
    }

    // Every integer refresh notifies the visuals; refreshBoolParameter does so only for certain
    // IDs.
    engine->notifyVisualsChanged();
}

void LoudnessGuiStandard::refreshBoolParameter (int id, bool value)
{
    const auto& ids = pageParams();

    // Covers the two-thumb sliders; the single sliders for the same limits are handled in the
    // chain below. Both are disabled while the range is automatic.
    if (id == ids.bools.rangeAuto)
        for (auto* s : ranges.getVisualSliders())
            s->setEnabled (! value);

    if (auto* t = components.getToggle (id))
        t->setToggleState (engine->getBool (id), juce::dontSendNotification);

    const auto applyRules = [this] (const std::vector<EnableRule>& rules)
    {
        // Every refresh of a group recomputes the whole group from the store.
        for (const auto& rule : rules)
        {
            // Read from the store and not from the value passed in, because that value belongs to
            // one boolean while the loop covers all rules of the group.
            const bool on = engine->getBool (rule.boolId);
            for (int f : rule.floats)
                if (auto* s = components.getSlider (f)) s->setEnabled (on);
            for (int i : rule.ints)
                if (auto* b = components.getComboBox (i)) b->setEnabled (on);
        }
    };

    // The first matching branch ends the chain, so an ID listed in more than one group would get
    // just the earliest treatment.
    if (id == ids.bools.rangeAuto)
    {
        for (auto* name : { "loudnessMin", "loudnessMax", "deltaMin", "deltaMax", "sampleMin", "sampleMax" })
            for (int f : floatIdsOf ({ name }))
                if (auto* s = components.getSlider (f)) s->setEnabled (! value);
        engine->notifyVisualsChanged();
    }
    else if (ruleContains (detectorEqRules(), id))
    {
        applyRules (detectorEqRules());
    }
    else if (ruleContains (equaliserRules(), id))
    {
        applyRules (equaliserRules());
        engine->notifyVisualsChanged();
    }
    else if (id == ids.bools.compensationLearn)
    {
        if (auto* s = components.getSlider (ids.floats.compensationGainDeltaDb))
            s->setEnabled (! value);
        engine->notifyVisualsChanged();
    }
    else if (std::find (visualBools().begin(), visualBools().end(), id) != visualBools().end())
    {
        engine->notifyVisualsChanged();
    }
}

//==============================================================================
void LoudnessGuiStandard::parkComponents()
{
    // Changes positions but neither sizes nor visibility. A page's layout then moves back the
    // controls it uses, and those of the other pages stay parked.
    for (auto* child : getChildren())
        if (child->getComponentID() != "LoudnessVisualizationComponent")
            child->setTopLeftPosition (pagemaths::getParkedPosition (child->getPosition()));
}

void LoudnessGuiStandard::updateLayout()
{
    if (! initialised || engine == nullptr)
        return;

    // Comes first so that the layout reads settled values. A tab correction in there may run a
    // complete nested layout, which is finished before this one parks the children.
    syncGui();
    parkComponents();

    getGroup ("Visualization", "").setVisible (false);
    getGroup ("Dynamics", "").setVisible (false);

    if (visualization != nullptr)
    {
        visualization->setBounds (getLocalBounds());
        visualization->setVisible (true);
    }

    // Mini mode takes precedence over a maximised visualisation, and the tab pages are laid out
    // only when neither applies.
    if (engine->getBool (paramIds::bools::miniMode))
    {
        flexBoxPool.reset();
        pageCode = pageNone;
    }
    else if (maximized)
    {
        if (visualization != nullptr)
        {
            visualization->setViewAreaToBounds();
            visualization->toFront (false);
        }
    }
    else
    {
        flexBoxPool.reset();
        // The cases follow the order in which createTabSets adds the main tabs. Any other index
        // places nothing, so the controls stay parked.
        switch (selectedTabs[mainTabs])
        {
            case 0: layoutPageCompression(); break;
            case 1: layoutPageLoudness(); break;
            case 2: layoutPageLimiter(); break;
            case 3: layoutPageVisualization(); break;
            case 4: layoutPageTheme(); break;
            case 5: layoutPageSettings(); break;
            case 6: layoutPageUpdate(); break;
            case 7: layoutPageAbout(); break;
            default: break;
        }
        if (visualization != nullptr)
        {
            // The area fills the page, so it goes behind the controls just placed, while its meter
            // is raised above them. Passing false leaves the keyboard focus where it is.
            visualization->toBack();
            visualization->getMeter().toFront (false);
        }
    }

    // The browser is a child of the page and was parked with the rest, so while visible it has to
    // be placed again after the page.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        layoutPresetBrowser();

    updateGroupDividers();

    // The look-and-feel is re-applied from the top of the editor's own tree: the window above it
    // belongs to the host (or the standalone's frame), and restyling it from inside a relayout
    // would resize the editor back while the host is resizing it.
    if (theme != nullptr)
    {
        juce::Component* top = this;
        // The walk stops at the editor or, if none is found on the way up, at the topmost parent.
        while (top->getParentComponent() != nullptr && top != static_cast<juce::Component*> (editor))
            top = top->getParentComponent();
        theme->reapplyLookAndFeel (top);

        // The window's own title bar and border draw with the theme's colours too: they are
        // repainted (not restyled), so a palette switch shows on them at once.
        if (auto* window = getTopLevelComponent(); window != nullptr && window != top)
            window->repaint();

        for (auto& window : managerWindows)
            if (window != nullptr)
                theme->reapplyLookAndFeel (window.get());
    }

    colourAnalyzeAllButton();
}

void LoudnessGuiStandard::colourAnalyzeAllButton()
{
    if (analyzeAllButton == nullptr || theme == nullptr)
        return;
    // Read again on every layout, so a new palette takes effect here. The on and off states get
    // the same pair, so these colours do not show whether the button is on.
    const auto normal = theme->getColour (PluginTheme::normal);
    const auto source = theme->getColour (PluginTheme::source);
    analyzeAllButton->setColour (juce::TextButton::buttonColourId, normal);
    analyzeAllButton->setColour (juce::TextButton::buttonOnColourId, normal);
    analyzeAllButton->setColour (juce::TextButton::textColourOffId, source);
    analyzeAllButton->setColour (juce::TextButton::textColourOnId, source);
}

void LoudnessGuiStandard::setVisualizationMaximized (bool shouldBeMaximized)
{
    // Without a change there is nothing to lay out, so repeated calls with the same value cost
    // nothing.
    if (maximized == shouldBeMaximized)
        return;
    maximized = shouldBeMaximized;
    requestCommand (LoudnessAudioProcessorEditor::relayoutCommand);
    requestCommand (LoudnessAudioProcessorEditor::refreshCommand);
    updateLayout();
}


//==============================================================================
bool LoudnessGuiStandard::isVisualizationView (const juce::Component* c) const
{
    // The events come from the view inside the visualisation's area (the area itself only
    // receives them where it has no view, outside an editor).
    return c != nullptr && visualization != nullptr && (c == visualization.get() || c == visualization->getView());
}

void LoudnessGuiStandard::mouseDown (const juce::MouseEvent& e)
{
    // A right click inside the view opens the visualiser menu; clicks on controls over the
    // visualisation do not count.
    if (visualization == nullptr || ! e.mods.isRightButtonDown())
        return;
    // The listener hears the whole editor, so clicks from anything but the view or a threshold
    // overlay are turned away here.
    if (! isVisualizationView (e.eventComponent) && dynamic_cast<LoudnessThresholdOverlayComponent*> (e.eventComponent) == nullptr)
        return;

    // The event's position is relative to the component that was clicked, while the view area is
    // measured inside the visualisation, so it is converted first.
    const auto position = e.getEventRelativeTo (visualization.get()).position.roundToInt();
    const auto area = visualization->getViewArea();
    // The edges are rounded, not the size: a left edge of 10.4 and a right edge of 99.6 become 10
    // and 100, a width of 90.
    const auto view = juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                                                                juce::roundToInt (area.getRight()), juce::roundToInt (area.getBottom()));
    if (view.contains (position))
        triggerVisualizerPopupMenu (nullptr);
}

void LoudnessGuiStandard::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (visualization == nullptr || e.mods.isRightButtonDown() || ! isVisualizationView (e.eventComponent))
        return;

    // getBounds is in the page's coordinates, so the position is converted to the page as well. A
    // maximised view skips this test.
    if (! maximized && ! visualization->getBounds().contains (e.getEventRelativeTo (this).position.roundToInt()))
        return;

    setVisualizationMaximized (! maximized);
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (presetsButton == nullptr || e.eventComponent != presetsButton)
        return;
    // The axis with the larger movement decides, and a tie goes to the vertical one. With deltaY
    // at 0.1 and deltaX at -0.4 the result is -0.4, which steps to the next preset; a positive
    // value steps to the previous one.
    const float delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : wheel.deltaX;
    if (delta != 0.0f)
        stepPreset (delta > 0.0f ? -1 : 1);
}

// Returning true consumes the key; false lets it travel on to other handlers. So just the plain up
// and down keys pressed on the presets button are taken.
bool LoudnessGuiStandard::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (presetsButton == nullptr || origin != presetsButton)
        return false;
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        stepPreset (-1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        stepPreset (1);
        return true;
    }
    return false;
}

} // namespace qel
