// The Visualization and Settings pages of a real processor's page set: what each layout places,
// the controls' bindings, the bits-per-pixel and scale preferences, and the structural settings.

#include "MenuPageSupport.h"

using namespace qel;
using namespace menupagetest;

namespace
{
    // These are positions in the main tab row. The placement tests assert the resulting page code,
    // so a reordered row stops them early.
    constexpr int visualizationTab = 3;
    constexpr int settingsTab = 5;

    /** Restores the user preferences and the UI scale a test changes. */
    struct UserSettingsGuard
    {
        // Declare the guard before the fixture or editor: locals are destroyed in reverse order,
        // so the old settings come back after the editor has gone.
        UserSettingsGuard()
        {
            auto& s = getLoudnessUserSettings();
            const std::lock_guard<std::mutex> l (s.mutex);
            renderBPP = s.renderBPP;
            velocity = s.velocitySensitiveKnobs;
            axis = s.scaleFactorAxis;
            scale = PluginUiScale::getScaleText();
        }
        ~UserSettingsGuard()
        {
            {
                // The lock is confined to this block, so it is released before the UI scale is set
                // below.
                auto& s = getLoudnessUserSettings();
                const std::lock_guard<std::mutex> l (s.mutex);
                s.renderBPP = renderBPP;
                s.velocitySensitiveKnobs = velocity;
                s.scaleFactorAxis = axis;
            }
            PluginUiScale::setScaleText (scale);
            // The desktop scale isn't saved by the constructor; it always goes back to 1, whatever
            // it was before.
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }
        int renderBPP = 0;
        bool velocity = false;
        juce::String axis, scale;
    };

    /** A processor, then (after it has read the settings file) whatever the test stores, then
        the editor: what the editor's page set reads at its setup is the stored value. */
    struct EditorAfterSettings
    {
        // The order is the point: making the processor reads the settings file and would overwrite
        // a value stored earlier, while an editor made before the store would have set up its
        // controls from the old value.
        explicit EditorAfterSettings (const std::function<void()>& store)
        {
            processor = pagetest::makePluginProcessor();
            store();
            editor.reset (processor->createEditor());
            pump();
        }
        ~EditorAfterSettings()
        {
            // The editor goes first, because a JUCE editor refers to its processor and must not
            // outlive it.
            editor.reset();
            processor.reset();
        }
        // Valid only while the editor lives. The cast to a reference throws if the editor is of
        // another class.
        LoudnessGuiStandard& page() { return dynamic_cast<LoudnessAudioProcessorEditor&> (*editor).getGui()->getPage(); }

        std::unique_ptr<LoudnessAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    int renderBpp()
    {
        // Reads under the settings' own mutex, which isn't recursive, so a caller must not already
        // hold it.
        auto& s = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> l (s.mutex);
        return s.renderBPP;
    }

    void setRenderBpp (int value)
    {
        // Writes the setting directly and tells no control, so a selector that is already open
        // keeps showing its old item. The caller must not hold the mutex.
        auto& s = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> l (s.mutex);
        s.renderBPP = value;
    }
}

//==============================================================================
TEST (VisualizationPage, PlacesItsGroupsAndControls)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    const auto& ids = menuParams();
    // Set explicitly, since milk mode would hide the thresholds switch that is expected below.
    f.engine().setBool (ids.bools.milkMode, false);
    showTab (page, visualizationTab);
    ASSERT_EQ (page.pageCode, LoudnessGuiTab::pageVisualization);

    for (auto* name : { "Visualization", "Visualizer", "History" })
        EXPECT_TRUE (placed (page.getGroup (name, "")) && page.getGroup (name, "").isVisible()) << name;
    // These are minimum heights, so a group may grow with the page but must not shrink below what
    // its rows need.
    EXPECT_GE (page.getGroup ("Visualizer", "").getHeight(), 182);
    EXPECT_GE (page.getGroup ("History", "").getHeight(), 52);

    // The sliders are looked up by parameter id and dereferenced straight away, so each of these
    // parameters must have a control in the page set.
    for (int id : { ids.floats.bucketSize, ids.floats.deltaX, ids.floats.deltaY, ids.floats.deltaT, ids.floats.shaderParam1,
                    ids.floats.shaderParam2, ids.floats.shaderParam3, ids.floats.panelParam1, ids.floats.panelParam2, ids.floats.panelParam3 })
        EXPECT_TRUE (placed (*controls.getSlider (id))) << getFloatParamId (id);
    for (int id : { ids.bools.breath, ids.bools.barMode, ids.bools.histogramHold, ids.bools.deltaField, ids.bools.showThresholds })
        EXPECT_TRUE (placed (*controls.getToggle (id))) << getBoolParamId (id);
    EXPECT_TRUE (placed (*controls.getComboBox (ids.ints.deltaFieldType)));
    EXPECT_TRUE (placed (*page.bppSelectorBox));
    EXPECT_TRUE (placed (*controls.getComboBox (ids.ints.historyLengthUnitsV2)));
    for (auto* label : { "General", "Bucket size", "Delta X,Y,T", "Shader params", "Panel params", "History time" })
        EXPECT_TRUE (placed (page.getLabel (label, ""))) << label;

    // Rows keep their order top to bottom, inside the Visualizer frame.
    const auto frame = page.getGroup ("Visualizer", "").getBounds();
    // Starts at the frame's top edge, so the first row must lie below it; each later control must
    // then start strictly lower than the one before.
    int lastY = frame.getY();
    // One control stands for each row, from the depth selector at the top to the toggles at the
    // bottom.
    for (auto* c : std::initializer_list<juce::Component*> { page.bppSelectorBox.get(), controls.getSlider (ids.floats.bucketSize),
                                                             controls.getSlider (ids.floats.deltaX), controls.getSlider (ids.floats.shaderParam1),
                                                             controls.getSlider (ids.floats.panelParam1), controls.getToggle (ids.bools.breath) })
    {
        EXPECT_GT (c->getY(), lastY) << c->getName();
        // The centre is tested rather than the whole rectangle, so a control whose edge reaches
        // over the frame still passes.
        EXPECT_TRUE (frame.contains (c->getBounds().getCentre())) << c->getName();
        lastY = c->getY();
    }

    // "Milk mode" hides the thresholds switch; the other four toggles stay.
    f.engine().setBool (ids.bools.milkMode, true);
    // The page is laid out again by hand, so the check doesn't depend on when the page would
    // notice the new value by itself.
    page.updateLayout();
    EXPECT_FALSE (placed (*controls.getToggle (ids.bools.showThresholds)));
    for (int id : { ids.bools.breath, ids.bools.barMode, ids.bools.histogramHold, ids.bools.deltaField })
        EXPECT_TRUE (placed (*controls.getToggle (id))) << getBoolParamId (id);
}

TEST (VisualizationPage, HistoryRowFollowsTheUnitSelection)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    const auto& fl = menuParams().floats;
    auto* units = controls.getComboBox (menuParams().ints.historyLengthUnitsV2);
    showTab (page, visualizationTab);

    // Each case gives the selected item, the sliders it shows, the suffix of the first one, and
    // whether the slash between numerator and denominator appears. An index of -1 stands for no
    // selection.
    const struct { int index; std::vector<int> shown; const char* suffix; bool slash; } cases[] {
        { 0, { fl.historyLength }, " smp", false },
        { 1, { fl.historyLengthSecs }, " secs", false },
        { 2, { fl.historyLengthMins }, " mins", false },
        { 3, { fl.historyLengthBeatsNum, fl.historyLengthBeatsDen }, nullptr, true },
        { -1, {}, nullptr, false },
    };
    // All five sliders are checked in each case, so one left over from the previous unit is found
    // as well as one that is missing.
    const std::vector<int> all { fl.historyLength, fl.historyLengthSecs, fl.historyLengthMins, fl.historyLengthBeatsNum, fl.historyLengthBeatsDen };

    for (const auto& c : cases)
    {
        // The selector's item, not the stored value, decides (an edit shows at the next relayout).
        if (c.index >= 0)
            units->setSelectedItemIndex (c.index, juce::dontSendNotification);
        else
            units->setSelectedId (0, juce::dontSendNotification);
        // The selection was changed without a notification, so the row changes only through this
        // call.
        page.updateLayout();

        for (int id : all)
        {
            const bool expected = std::find (c.shown.begin(), c.shown.end(), id) != c.shown.end();
            EXPECT_EQ (placed (*controls.getSlider (id)), expected) << getFloatParamId (id) << " at unit " << c.index;
        }
        // The two cases without a suffix are skipped. For the one with no selection this is also
        // necessary, as its list is empty and has no first slider.
        if (c.suffix != nullptr)
            EXPECT_EQ (controls.getSlider (c.shown[0])->getTextValueSuffix(), c.suffix);
        EXPECT_EQ (placed (page.getLabel ("/ ", "history")), c.slash) << c.index;
        // The caption goes when no unit is selected, whereas the selector stays in place at its
        // full width so that a unit can be chosen again.
        EXPECT_EQ (placed (page.getLabel ("History time", "")), c.index >= 0) << c.index;
        EXPECT_TRUE (placed (*units));
        EXPECT_EQ (units->getWidth(), 160);
    }
}

TEST (VisualizationPage, BitsPerPixelIsAUserSetting)
{
    UserSettingsGuard guard;
    setRenderBpp (8);
    {
        pagetest::Fixture f;
        auto& page = f.page();
        showTab (page, visualizationTab);
        auto& box = *page.bppSelectorBox;
        // Item ids 1, 2 and 3 stand for 8, 16 and 32 bits.
        EXPECT_EQ (box.getSelectedId(), 1);
        EXPECT_EQ (box.getText(), "8-Bit Int");

        // A synchronous notification runs the box's handler before the call returns, so the
        // setting can be read on the next line without running the message loop.
        box.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_EQ (renderBpp(), 32);
        box.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (renderBpp(), 16);
        // Chosen again after 16 so that 32 is the depth left behind for the editor opened in the
        // next block.
        box.setSelectedId (3, juce::sendNotificationSync);
    }
    {
        // An editor opened later shows the stored depth.
        EditorAfterSettings e ([] {});
        EXPECT_EQ (e.page().bppSelectorBox->getText(), "32-Bit Float");
    }
    // A stored depth other than 16 or 32 shows "8-Bit Int" and is left as it is (set once the
    // processor has read the settings file, which keeps only depths it knows).
    {
        // Stored after the processor was made and before the editor, so the box meets 24 at its
        // setup. Reading it back afterwards shows that falling back to the first item didn't write
        // 8 over it.
        EditorAfterSettings e ([] { setRenderBpp (24); });
        EXPECT_EQ (e.page().bppSelectorBox->getSelectedId(), 1);
        EXPECT_EQ (renderBpp(), 24);
    }
}

//==============================================================================
TEST (SettingsPage, PlugInAndStandaloneRows)
{
    for (const bool standalone : { false, true })
    {
        // The fixture is rebuilt for each kind, because the page set must be made while the
        // process counts as that kind.
        KindFixture k (standalone);
        auto& page = k.f.page();
        auto& controls = page.getComponents();
        const auto& ids = menuParams();
        showTab (page, settingsTab);
        ASSERT_EQ (page.pageCode, LoudnessGuiTab::pageSettings);
        const auto kind = standalone ? "standalone" : "plug-in";

        for (auto* name : { "Visualization", "General", "Latency" })
            EXPECT_TRUE (placed (page.getGroup (name, ""))) << name << " " << kind;
        EXPECT_GE (page.getGroup ("General", "").getHeight(), 104);
        EXPECT_GE (page.getGroup ("Latency", "").getHeight(), 136);

        // The controls have different classes, and the list needs a single type, hence the casts
        // to the common base.
        for (juce::Component* c : { (juce::Component*) controls.getSlider (ids.floats.bpm), (juce::Component*) controls.getSlider (ids.floats.ditherStrength),
                                    (juce::Component*) page.velocityToggle.get(), (juce::Component*) page.uiScaleSelector.get(),
                                    (juce::Component*) page.axisScaleSelector.get(), (juce::Component*) page.applyButton.get(),
                                    (juce::Component*) page.discardButton.get(), (juce::Component*) controls.getComboBox (ids.ints.blockSizeUnits),
                                    (juce::Component*) controls.getComboBox (ids.ints.lookaheadBudgetUnits) })
            EXPECT_TRUE (placed (*c)) << c->getName() << " " << kind;

        // The host-related controls are the plug-ins' only.
        EXPECT_EQ (placed (*controls.getToggle (ids.bools.hostBPM)), ! standalone) << kind;
        EXPECT_EQ (placed (*controls.getComboBox (ids.ints.gainChangeWriteMode)), ! standalone) << kind;
        EXPECT_EQ (placed (*controls.getToggle (ids.bools.delayCompensation)), ! standalone) << kind;
        if (! standalone)
            EXPECT_EQ (controls.getToggle (ids.bools.hostBPM)->getWidth(), 250);

        EXPECT_EQ (controls.getSlider (ids.floats.bpm)->getTextValueSuffix(), " bpm");
        EXPECT_EQ (controls.getSlider (ids.floats.ditherStrength)->getTextValueSuffix(), "");
        EXPECT_EQ (page.applyButton->getWidth(), 160);
        EXPECT_LT (page.discardButton->getX(), page.applyButton->getX());
        // Discard sits to the left of Apply, and the Apply button has to lie in the Latency group.
        EXPECT_TRUE (page.getGroup ("Latency", "").getBounds().contains (page.applyButton->getBounds().getCentre()));
        EXPECT_TRUE (page.getGroup ("General", "").getBounds().contains (page.velocityToggle->getBounds().getCentre()));
    }
}

TEST (SettingsPage, HostTempoGreysTheTempoSlider)
{
    pagetest::Fixture f;
    auto& page = f.page();
    const auto& ids = menuParams();
    showTab (page, settingsTab);
    auto* bpm = page.getComponents().getSlider (ids.floats.bpm);

    // On first and then off, so the slider is seen to be greyed and then to come back.
    for (const bool host : { true, false })
    {
        f.engine().setBool (ids.bools.hostBPM, host);
        // Gives the page time to take up the new value before the layout is asked for.
        pump (50);
        page.updateLayout();
        EXPECT_EQ (bpm->isEnabled(), ! host);
    }
}

// Choosing a unit must swap the sliders at once although the parameter keeps its old value until
// Apply. The same checks run for the block size and the lookahead budget.
TEST (SettingsPage, UnitRowsFollowTheSelectorsBeforeApply)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    const auto& ids = menuParams();
    const auto& fl = ids.floats;
    showTab (page, settingsTab);

    // The sliders are listed as samples, milliseconds, beats numerator and beats denominator.
    // Items 0 and 1 each show one slider; item 2 shows the last two with a slash between them.
    const struct { int unitsId; const char* extra; std::array<int, 4> sliders; } rows[] {
        { ids.ints.blockSizeUnits, "blockSize", { fl.blockSize, fl.blockSizeMs, fl.blockSizeBeatsNum, fl.blockSizeBeatsDen } },
        { ids.ints.lookaheadBudgetUnits, "lookahead-budget", { fl.lookaheadBudget, fl.lookaheadBudgetMs, fl.lookaheadBudgetBeatsNum, fl.lookaheadBudgetBeatsDen } },
    };
    for (const auto& r : rows)
    {
        auto* units = controls.getComboBox (r.unitsId);
        // Read before the first selection, so that each later check compares with the value from
        // before the edits.
        const int stored = f.engine().getInt (r.unitsId);
        for (const int index : { 0, 1, 2, -1 })
        {
            // Notifies, unlike the history row's test, so the selector's handler really runs and
            // must still leave the parameter alone.
            if (index >= 0)
                units->setSelectedItemIndex (index, juce::sendNotificationSync);
            else
                units->setSelectedId (0, juce::sendNotificationSync);
            page.updateLayout();

            EXPECT_EQ (f.engine().getInt (r.unitsId), stored); // waits for Apply
            EXPECT_EQ (placed (*controls.getSlider (r.sliders[0])), index == 0) << r.extra << " " << index;
            EXPECT_EQ (placed (*controls.getSlider (r.sliders[1])), index == 1) << r.extra << " " << index;
            EXPECT_EQ (placed (*controls.getSlider (r.sliders[2])), index == 2) << r.extra << " " << index;
            EXPECT_EQ (placed (*controls.getSlider (r.sliders[3])), index == 2) << r.extra << " " << index;
            EXPECT_EQ (placed (page.getLabel ("/ ", r.extra)), index == 2) << r.extra << " " << index;
            EXPECT_TRUE (placed (*units));
        }

        // Samples show whole numbers; milliseconds carry their unit.
        EXPECT_EQ (controls.getSlider (r.sliders[0])->getTextFromValue (511.9), "511");
        EXPECT_EQ (controls.getSlider (r.sliders[1])->getTextValueSuffix(), " ms");

        // Drops the pending selection; otherwise the block size edit would still be waiting while
        // the lookahead row is tested.
        testsupport::click (*page.discardButton);
    }
}

TEST (SettingsPage, BlockSizeNeedsApplyAndThenChangesTheLatency)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    const auto& ids = menuParams();
    // The processor is prepared first, as the test compares the latency that it reports before and
    // after Apply.
    f.processor->prepareToPlay (48000.0, 512);
    showTab (page, settingsTab);

    auto* units = page.getComponents().getComboBox (ids.ints.blockSizeUnits);
    // Selects samples and applies that first, so that the slider edited below is the one in use,
    // whatever unit was stored before.
    units->setSelectedItemIndex (0, juce::sendNotificationSync);
    testsupport::click (*page.applyButton);
    ASSERT_EQ (e.getInt (ids.ints.blockSizeUnits), 0);
    // Written straight to the engine, because the switch on the page is one of the controls that
    // wait for Apply. The latency is read after this has been taken up.
    e.setBool (ids.bools.delayCompensation, true);
    pump();

    auto* blockSize = page.getComponents().getSlider (ids.floats.blockSize);
    const int latencyBefore = f.processor->getLatencySamples();
    const float stored = e.getFloat (ids.floats.blockSize);
    // Picks a value that differs from the stored one and stays within the slider's maximum. With a
    // maximum of 4096, a stored 512 becomes 1024, while a stored 4096 becomes 2048.
    const double edited = stored * 2.0 <= blockSize->getMaximum() ? stored * 2.0 : stored / 2.0;

    blockSize->setValue (edited, juce::sendNotificationSync);
    // Runs the message loop before checking, so a write that was merely delayed would be noticed
    // too.
    pump();
    EXPECT_EQ (f.processor->getLatencySamples(), latencyBefore);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.blockSize), stored);
    // Apply is enabled while an edit is pending and greyed again once it has been written, as
    // checked at the end.
    EXPECT_TRUE (page.applyButton->isEnabled());

    testsupport::click (*page.applyButton);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.blockSize), (float) edited);
    EXPECT_NE (f.processor->getLatencySamples(), latencyBefore);
    EXPECT_FALSE (page.applyButton->isEnabled());
    f.processor->releaseResources();
}

TEST (SettingsPage, ScalesAreUserSettingsAndTheUiScaleRescalesTheEditor)
{
    UserSettingsGuard guard;
    pagetest::Fixture f;
    auto& page = f.page();
    showTab (page, settingsTab);

    // The axis scale: only the user setting changes.
    const float scaleBefore = f.editor->getUiScale();
    // The items run in steps of ten percent from 70% at id 1, so id 2 is 80%, id 4 is 100% and id
    // 6 is 120%.
    page.axisScaleSelector->setSelectedId (2, juce::sendNotificationSync);
    {
        auto& s = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> l (s.mutex);
        EXPECT_EQ (s.scaleFactorAxis, "80%");
    }
    EXPECT_FLOAT_EQ (f.editor->getUiScale(), scaleBefore);

    // The UI scale: stored process-wide, written to the global settings file, the editor rescaled.
    page.uiScaleSelector->setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::getScaleText(), "120%");
    EXPECT_FLOAT_EQ (f.editor->getUiScale(), 1.2f);
    // The UI scale also goes into JUCE's desktop-wide factor, which would affect later tests; the
    // guard sets it back to 1.
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);

    auto& storage = f.engine().getStorage();
    if (! storage.noFile)
    {
        juce::PropertiesFile::Options options;
        // Opening the file through a new object reads it from disk, so this checks what was really
        // written and not a value held in memory.
        juce::PropertiesFile file (storage.settingsFile, options);
        EXPECT_EQ (file.getValue ("scaleFactor"), "120%") << storage.settingsFile.getFullPathName();
        EXPECT_EQ (file.getValue ("scaleFactorAxis"), "80%");
    }
    else
    {
        // Without a settings file, the collected settings are the place where the new scale can be
        // seen.
        EXPECT_EQ (f.engine().collectSettings()["scaleFactor"], "120%");
    }

    // Goes back to 100%, which also shows that the editor can be scaled down again after it was
    // enlarged.
    page.uiScaleSelector->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.editor->getUiScale(), 1.0f);
}

TEST (SettingsPage, StoredAxisScalesSelectTheirItemOrOneHundredPercent)
{
    UserSettingsGuard guard;
    // The first three texts match an item. "75%" lies between two items, "160%" and "60%" lie
    // outside the range and "abc" isn't a number, so all four select id 4, which is 100%.
    const std::pair<const char*, int> cases[] { { "130%", 7 }, { "70%", 1 }, { "150%", 9 }, { "75%", 4 }, { "160%", 4 }, { "60%", 4 }, { "abc", 4 } };
    for (const auto& [text, id] : cases)
    {
        // A structured binding can't be captured by name in C++17, so the capture makes its own
        // copy of the pointer.
        EditorAfterSettings e ([text = text]
        {
            auto& s = getLoudnessUserSettings();
            const std::lock_guard<std::mutex> l (s.mutex);
            s.scaleFactorAxis = text;
        });
        EXPECT_EQ (e.page().axisScaleSelector->getSelectedId(), id) << text;
    }
}

TEST (SettingsPage, VelocityToggleSwitchesEveryRotaryKnob)
{
    UserSettingsGuard guard;
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    showTab (page, settingsTab);
    EXPECT_EQ (page.velocityToggle->getTooltip(), "Enable/disable velocity-sensitive knobs, saved with user scope");

    for (const bool on : { true, false })
    {
        // Puts the toggle in the opposite state without telling its listeners, so the click that
        // follows always ends at the wanted one. To test on, it is set to off and the click turns
        // it on.
        page.velocityToggle->setToggleState (! on, juce::dontSendNotification);
        testsupport::click (*page.velocityToggle);
        {
            auto& s = getLoudnessUserSettings();
            const std::lock_guard<std::mutex> l (s.mutex);
            EXPECT_EQ (s.velocitySensitiveKnobs, on);
        }
        int knobs = 0;
        // Goes through the ids of all float parameters; those without a slider give null and are
        // skipped.
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (auto* s = controls.getSlider (id))
            {
                // Knobs with the rotary drag style must follow the switch, while sliders of other
                // styles must stay out of velocity mode in both passes.
                if (s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                {
                    ++knobs;
                    EXPECT_EQ (s->getVelocityBasedMode(), on) << getFloatParamId (id);
                }
                else
                {
                    EXPECT_FALSE (s->getVelocityBasedMode()) << getFloatParamId (id);
                }
            }
        // Keeps the loop from passing without having tested anything, for instance if the knobs
        // were given another style.
        EXPECT_GT (knobs, 10);
    }
}

//==============================================================================
// Every control of the two pages changes the parameter it is bound to.
TEST (MenuPages, EveryControlWritesItsParameter)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    auto& e = f.engine();
    const auto& ids = menuParams();
    const auto& fl = ids.floats;

    for (int id : { fl.bucketSize, fl.deltaX, fl.deltaY, fl.deltaT, fl.shaderParam1, fl.shaderParam2, fl.shaderParam3, fl.panelParam1,
                    fl.panelParam2, fl.panelParam3, fl.historyLength, fl.historyLengthSecs, fl.historyLengthMins,
                    fl.historyLengthBeatsNum, fl.historyLengthBeatsDen, fl.bpm, fl.ditherStrength })
    {
        auto* s = controls.getSlider (id);
        ASSERT_NE (s, nullptr) << getFloatParamId (id);
        const double before = e.getFloat (id);
        // Takes the end of the range that lies farther from the current value, so the edit is a
        // real change. In a range of 0 to 10, a value of 2 goes to 10 and a value of 8 goes to 0.
        const double target = std::abs (s->getMaximum() - before) > std::abs (s->getMinimum() - before) ? s->getMaximum() : s->getMinimum();
        s->setValue (target, juce::sendNotificationSync);
        pump (10);
        EXPECT_NE (e.getFloat (id), (float) before) << getFloatParamId (id);
        // Compares with what the slider holds after the edit, as it may snap to its interval. The
        // tolerance grows with the target: 0.001 up to a target of 1, and 1 for a target of 1000.
        EXPECT_NEAR (e.getFloat (id), s->getValue(), 1.0e-3 * std::max (1.0, std::abs (target))) << getFloatParamId (id);
    }

    for (int id : { ids.ints.deltaFieldType, ids.ints.historyLengthUnitsV2, ids.ints.gainChangeWriteMode })
    {
        auto* b = controls.getComboBox (id);
        ASSERT_NE (b, nullptr) << getIntParamId (id);
        // Steps to the next item and wraps at the end: with three items, 2 becomes 0. The item
        // index is also the parameter value, so it can be compared directly.
        const int next = (e.getInt (id) + 1) % b->getNumItems();
        b->setSelectedItemIndex (next, juce::sendNotificationSync);
        pump (10);
        EXPECT_EQ (e.getInt (id), next) << getIntParamId (id);
    }

    for (int id : { ids.bools.breath, ids.bools.barMode, ids.bools.histogramHold, ids.bools.deltaField, ids.bools.showThresholds, ids.bools.hostBPM })
    {
        auto* t = controls.getToggle (id);
        ASSERT_NE (t, nullptr) << getBoolParamId (id);
        const bool before = e.getBool (id);
        testsupport::click (*t);
        EXPECT_NE (e.getBool (id), before) << getBoolParamId (id);
    }
}

// The counterpart of the test above for controls whose edits are held back: the engine must keep
// its old value after the edit and take the new one at the click on Apply.
TEST (MenuPages, EveryLatencyControlWritesItsParameterOnApply)
{
    pagetest::Fixture f;
    auto& page = f.page();
    auto& controls = page.getComponents();
    auto& e = f.engine();
    const auto& ids = menuParams();
    const auto& fl = ids.floats;
    showTab (page, settingsTab);

    for (int id : { fl.blockSize, fl.blockSizeMs, fl.blockSizeBeatsNum, fl.blockSizeBeatsDen, fl.lookaheadBudget, fl.lookaheadBudgetMs,
                    fl.lookaheadBudgetBeatsNum, fl.lookaheadBudgetBeatsDen })
    {
        auto* s = controls.getSlider (id);
        const double before = e.getFloat (id);
        const double target = std::abs (s->getMaximum() - before) > std::abs (s->getMinimum() - before) ? s->getMaximum() : s->getMinimum();
        s->setValue (target, juce::sendNotificationSync);
        // The edit was notified synchronously, so a handler that wrote directly would already have
        // changed the engine here.
        EXPECT_FLOAT_EQ (e.getFloat (id), (float) before) << getFloatParamId (id);
        // Applied after each single edit, so a failure points to one parameter and no edit is left
        // pending for the next.
        testsupport::click (*page.applyButton);
        EXPECT_NEAR (e.getFloat (id), target, 1.0e-3 * std::max (1.0, std::abs (target))) << getFloatParamId (id);
    }
    for (int id : { ids.ints.blockSizeUnits, ids.ints.lookaheadBudgetUnits })
    {
        auto* b = controls.getComboBox (id);
        const int next = (e.getInt (id) + 1) % b->getNumItems();
        b->setSelectedItemIndex (next, juce::sendNotificationSync);
        // The selection has been made but not applied, so the engine must not hold the new index
        // yet.
        EXPECT_NE (e.getInt (id), next);
        testsupport::click (*page.applyButton);
        EXPECT_EQ (e.getInt (id), next) << getIntParamId (id);
    }
    auto* t = controls.getToggle (ids.bools.delayCompensation);
    const bool before = e.getBool (ids.bools.delayCompensation);
    t->triggerClick();
    EXPECT_EQ (e.getBool (ids.bools.delayCompensation), before);
    testsupport::click (*page.applyButton);
    EXPECT_NE (e.getBool (ids.bools.delayCompensation), before);
}
