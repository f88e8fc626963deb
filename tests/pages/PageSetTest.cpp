// The page set of a real processor's editor (not shown in a window): tab sets, layout, parking,
// synchronisation, the structural settings' Apply and Discard, preset stepping and the range
// sliders' mouse handling.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "PageFixture.h"

using namespace qel;
using namespace pagetest;


//==============================================================================
TEST (PageSet, EveryParameterHasItsControlAndStyle)
{
    // Every name the pages use for a parameter is looked up once and kept as an id. A failed
    // lookup shows as a negative id, so a misspelt or renamed parameter is reported here by name.
    for (const auto& [name, id] : pageParams().list())
        EXPECT_GE (id, 0) << name << " is not in the catalogue";

    // The three loops run to the catalogue's own counts, so a parameter added there without a
    // control fails at once. Floats are expected as sliders, ints as combo boxes and bools as
    // toggles, each stored under its parameter's id.
    Fixture f;
    auto& controls = f.page().getComponents();
    for (int id = 0; id < PluginParams::numFloats; ++id)
        EXPECT_NE (controls.getSlider (id), nullptr) << id;
    for (int id = 0; id < PluginParams::numInts; ++id)
        EXPECT_NE (controls.getComboBox (id), nullptr) << id;
    for (int id = 0; id < PluginParams::numBools; ++id)
        EXPECT_NE (controls.getToggle (id), nullptr) << id;

    const auto find = [] (const char* name)
    {
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (juce::String (getFloatParamId (id)) == name)
                return id;
        return -1;
    };
    using S = juce::Slider;
    // w and h are the size of the text box, not of the slider. The rows are samples: rotary and
    // linear styles, each of the four text box positions, and the sliders with a wider or lower
    // box than others of their style.
    const struct { const char* name; S::SliderStyle style; S::TextEntryBoxPosition box; int w, h; } styles[] {
        { "attack", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "eqBand3Gain", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "targetLoudnessV2", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20 },
        { "sourceMinLUFS", S::LinearHorizontal, S::TextBoxLeft, 100, 22 },
        { "lookaheadMsV2", S::LinearHorizontal, S::TextBoxBelow, 90, 22 },
        { "thresholdLUFS", S::LinearVertical, S::TextBoxBelow, 90, 22 },
        { "distributionMax", S::LinearVertical, S::TextBoxAbove, 90, 22 },
        { "syncAlignmentMs", S::LinearHorizontal, S::TextBoxRight, 90, 22 },
        { "blockSize", S::LinearHorizontal, S::TextBoxLeft, 90, 22 },
    };
    for (const auto& s : styles)
    {
        auto* slider = controls.getSlider (find (s.name));
        // ASSERT rather than EXPECT, because the checks below dereference the pointer.
        ASSERT_NE (slider, nullptr) << s.name;
        EXPECT_EQ (slider->getSliderStyle(), s.style) << s.name;
        EXPECT_EQ (slider->getTextBoxPosition(), s.box) << s.name;
        EXPECT_EQ (slider->getTextBoxWidth(), s.w) << s.name;
        EXPECT_EQ (slider->getTextBoxHeight(), s.h) << s.name;
        EXPECT_FALSE (slider->isTextBoxEditable() == false) << s.name;
    }
    // A property that was never set reads as a void var, which converts to false, so these lines
    // fail for a missing flag as well as for one set to false.
    EXPECT_TRUE ((bool) controls.getSlider (find ("sourceMinLUFS"))->getProperties()["textboxOnly"]);
    EXPECT_TRUE ((bool) controls.getSlider (find ("thresholdDBFS"))->getProperties()["minRelative"]);
    EXPECT_TRUE ((bool) controls.getSlider (pageParams().floats.outputB)->getProperties()["condensed"]);
}

TEST (PageSet, TabSetsAndTheirFirstSelections)
{
    Fixture f;
    auto& page = f.page();
    ASSERT_TRUE (page.isInitialised());

    auto* mainTabs = page.getTabSet (LoudnessGuiStandard::mainTabs);
    ASSERT_NE (mainTabs, nullptr);
    // The order matters as much as the names: other tests select main tabs by index, for instance
    // 1 for "Loudness" and 5 for "Settings". A tab inserted in the middle shifts them all.
    EXPECT_EQ (mainTabs->getTabNames(), juce::StringArray ({ "Compression", "Loudness", "Limiter", "Visualization", "Theme",
                                                             "Settings", "Update", "About" }));
    EXPECT_EQ (mainTabs->getTabBarDepth(), 27);
    EXPECT_EQ (page.selectedTabs[LoudnessGuiStandard::limiterTabs], 5);
    EXPECT_EQ (page.getTabSet (LoudnessGuiStandard::limiterTabs)->getCurrentTabIndex(), 5);
    // The gate's selection follows its parameters; whatever it is, the member equals the tab bar.
    EXPECT_EQ (page.selectedTabs[LoudnessGuiStandard::gateTabs], page.getTabSet (LoudnessGuiStandard::gateTabs)->getCurrentTabIndex());
    // A plug-in has the leveler's "SIDECHAIN" tab.
    EXPECT_EQ (page.getTabSet (LoudnessGuiStandard::levelerTabs)->getNumTabs(), 5);
}

TEST (PageSet, EachMainTabLaysOutItsTopAndTheVisualizationGroup)
{
    Fixture f;
    auto& page = f.page();
    page.setSize (1024, 549);
    auto& group = page.getGroup ("Visualization", "");
    auto* mainTabs = page.getTabSet (LoudnessGuiStandard::mainTabs);

    for (int tab = 0; tab < 8; ++tab)
    {
        // There is no pump before the checks, so the selection member and the layout must both
        // have followed by the time this call returns.
        mainTabs->setCurrentTabIndex (tab, true);
        EXPECT_EQ (page.selectedTabs[0], tab);
        EXPECT_EQ (mainTabs->getBounds(), juce::Rectangle<int> (0, 0, 1024, 27)) << tab;

        // Tabs 0 to 5, "Compression" to "Settings", show the visualisation. "Update" (6) and
        // "About" (7) do not, and there the view area must be empty as well as the group hidden.
        const bool withVisualization = tab < 6;
        EXPECT_EQ (group.isVisible() && Fixture::placed (group), withVisualization) << tab;
        const auto view = page.getVisualization()->getViewArea();
        EXPECT_EQ (view.isEmpty(), ! withVisualization) << tab;
        if (withVisualization)
        {
            const auto frame = group.getBounds().toFloat();
            EXPECT_TRUE (frame.contains (view)) << tab;
            EXPECT_GT (view.getHeight(), 150.0f) << tab; // the page's own groups take the rest
        }

        // Only the Compression page has the group row of the page top.
        EXPECT_EQ (Fixture::placed (page.getGroup ("Presets", "")), tab == 0) << tab;
    }
}

TEST (PageSet, ParkingMovesUnplacedComponentsOnce)
{
    Fixture f;
    auto& page = f.page();
    auto* blockSize = page.getComponents().getSlider (f.ids().floats.blockSize);
    ASSERT_NE (blockSize, nullptr);

    // The reference position is taken after one layout, when the slider is already parked. If each
    // pass shifted it by another 10000 px, a control at x = 30 would be near -510000 after the
    // fifty further passes; the position has to stay exactly equal instead.
    page.updateLayout();
    const auto parked = blockSize->getPosition();
    EXPECT_TRUE (pagemaths::isParked (parked));
    for (int i = 0; i < 50; ++i)
        page.updateLayout();
    EXPECT_EQ (blockSize->getPosition(), parked);
}

TEST (PageSet, RestoredTabSelectionReopensThere)
{
    Fixture f;
    auto& page = f.page();
    // As the capture run and the comparison-slot command do: the members first, then a synchronisation.
    page.selectedTabs[LoudnessGuiStandard::mainTabs] = 5;
    page.selectedTabs[LoudnessGuiStandard::limiterTabs] = 2;
    // This is the opposite direction to a click on a tab: the members are the source and the tab
    // bars follow them. The page code has to be derived from the restored main tab too, or the bar
    // would show "Settings" over another page's layout.
    page.syncGui();
    EXPECT_EQ (page.getTabSet (LoudnessGuiStandard::mainTabs)->getCurrentTabIndex(), 5);
    EXPECT_EQ (page.getTabSet (LoudnessGuiStandard::limiterTabs)->getCurrentTabIndex(), 2);
    EXPECT_EQ (page.pageCode, LoudnessGuiTab::pageSettings);
}

TEST (PageSet, DoubleClickMaximisesAndMiniModeLaysOutNoPage)
{
    Fixture f;
    auto& page = f.page();
    auto* vis = page.getVisualization();
    ASSERT_NE (vis, nullptr);
    // Calls the page's handler directly, with the given component as the one clicked. Press and
    // current position are the same, so the event is no drag, and the click count is 2.
    const auto click = [&] (juce::Component& c, juce::ModifierKeys mods = {})
    {
        page.mouseDoubleClick (mouseEvent (c, { 50, 60 }, { 50, 60 }, mods, 2));
    };

    // Each accepted double click toggles the state. The next two, on the page itself and with the
    // right button, must be ignored; as they are two, the state is checked only after both, and
    // the last click then toggles back.
    click (*vis);
    EXPECT_TRUE (page.isVisualizationMaximized());
    EXPECT_EQ (vis->getViewArea(), vis->getLocalBounds().toFloat());
    click (page);                                                        // not the visualisation
    click (*vis, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (page.isVisualizationMaximized());
    click (*vis);
    EXPECT_FALSE (page.isVisualizationMaximized());

    // Asking for the state it is in requests nothing.
    pump();
    // The pump has to come first. A relayout still pending from the double clicks would leave the
    // flag set and hide whether this call requested one.
    page.setVisualizationMaximized (false);
    EXPECT_FALSE (f.editor->relayoutPending.load());

    // Mini mode: no page, every control parked, the visualisation over the whole page.
    f.engine().setBool (paramIds::bools::miniMode, true);
    // Laid out directly instead of waiting for the message that the parameter change may bring, so
    // the checks see the mini layout at once.
    page.updateLayout();
    EXPECT_EQ (page.pageCode, LoudnessGuiTab::pageNone);
    EXPECT_FALSE (Fixture::placed (*page.getTabSet (LoudnessGuiStandard::mainTabs)));
    EXPECT_EQ (vis->getBounds(), page.getLocalBounds());
}

TEST (PageSet, SlotSwitchResetsTheSubTabs)
{
    Fixture f;
    auto& page = f.page();
    page.selectedTabs = { 3, 1, 0, 2, 1 };
    page.syncGui();
    // The command is handed straight to the editor, so it is handled before the call returns and
    // no pump is needed.
    f.editor->handleCommandMessage (LoudnessAudioProcessorEditor::slotsCommand);

    // The first entry, the main tab, stays at the 3 chosen above. The other four go back to the
    // values they open with, such as 5 for the limiter.
    const int expected[] { 3, 5, 1, 0, 0 };
    for (int set = 0; set < LoudnessGuiStandard::numTabSets; ++set)
    {
        EXPECT_EQ (page.selectedTabs[(size_t) set], expected[set]) << set;
        EXPECT_EQ (page.getTabSet (set)->getCurrentTabIndex(), expected[set]) << set;
    }
}

// Who sends the slot command: an engine reset does (its slots are captured afresh), an A/B/C
// click does not, so switching slots leaves the user's tabs where they were.
TEST (PageSet, EngineResetResetsTheSubTabsAndASlotClickKeepsThem)
{
    Fixture f;
    auto& page = f.page();
    // Picks a tab in each sub set that differs from the one a reset gives: 1, 0, 2, 1 against 5,
    // 1, 0, 0. So "kept" and "reset" cannot be mistaken for each other in any set.
    const auto pick = [&]
    {
        page.selectedTabs = { 3, 1, 0, 2, 1 };
        page.syncGui();
    };
    // Compares the member and the tab bar separately, since one can change without the other. The
    // text says which action came before, as both halves of the test use this check.
    const auto expectTabs = [&] (std::array<int, 5> expected, const char* after)
    {
        for (int set = 0; set < LoudnessGuiStandard::numTabSets; ++set)
        {
            EXPECT_EQ (page.selectedTabs[(size_t) set], expected[(size_t) set]) << after << ", set " << set;
            EXPECT_EQ (page.getTabSet (set)->getCurrentTabIndex(), expected[(size_t) set]) << after << ", set " << set;
        }
    };

    pick();
    auto* slotB = f.editor->getGui()->getSlotButton (1);
    ASSERT_NE (slotB, nullptr);
    // triggerClick only posts the click; the pump delivers it. The active state is then asserted
    // first, because unchanged tabs would prove nothing if the slot had not switched.
    slotB->triggerClick();
    pump();
    ASSERT_EQ (f.processor->getActiveState(), 1);
    expectTabs ({ 3, 1, 0, 2, 1 }, "a click on B");

    // The tabs are still the ones picked above and slot B is still active, so this shows both
    // effects of the reset: the sub tabs return to their first selections and the active slot
    // returns to 0.
    f.engine().resetParams (true, true, true);
    pump();
    EXPECT_EQ (f.processor->getActiveState(), 0);
    EXPECT_TRUE (f.editor->getGui()->getSlotButton (0)->getToggleState()) << "the slot buttons follow the reset";
    expectTabs ({ 3, 5, 1, 0, 0 }, "an engine reset");
}

TEST (PageSet, VisualizationColumnsFollowTheDynamicsType)
{
    Fixture f;
    auto& page = f.page();
    page.setSize (1024, 549);
    auto& e = f.engine();
    const auto& ids = f.ids();
    auto& controls = page.getComponents();

    // Rows whose ratio flag is false still name a slider, which is the one that must stay hidden.
    // The loudness type picks the threshold slider and its unit: type 0 uses the LUFS slider,
    // types 3 and 4 the dBFS slider with the suffixes dBTP and dBFS. Dynamics type 3 shows the
    // expander's ratio in place of the compressor's.
    const auto compress = ids.floats.ratioCompress, expand = ids.floats.ratioExpand;
    const struct { int dynamics, loudnessType; bool threshold, ratio; int thresholdId, ratioId; const char* suffix; } cases[] {
        { 0, 0, false, false, ids.floats.thresholdLUFS, compress, "" },
        { 5, 0, true, false, ids.floats.thresholdLUFS, compress, " LUFS" },
        { 1, 0, true, true, ids.floats.thresholdLUFS, compress, " LUFS" },
        { 3, 3, true, true, ids.floats.thresholdDBFS, expand, " dBTP" },
        { 2, 4, true, true, ids.floats.thresholdDBFS, compress, " dBFS" },
    };
    for (const auto& c : cases)
    {
        // Both types are set before the single layout, because which columns appear depends on the
        // first and which threshold slider fills its column on the second.
        e.setInt (ids.ints.dynamicsType, c.dynamics);
        e.setInt (ids.ints.loudnessTypeV2, c.loudnessType);
        page.updateLayout();
        auto* threshold = controls.getSlider (c.thresholdId);
        EXPECT_EQ (Fixture::placed (*threshold), c.threshold) << c.dynamics;
        EXPECT_EQ (Fixture::placed (*controls.getSlider (c.ratioId)), c.ratio) << c.dynamics;
        if (c.threshold)
            EXPECT_EQ (threshold->getTextValueSuffix(), c.suffix) << c.dynamics;
    }

    // On another page the columns are not shown.
    e.setInt (ids.ints.dynamicsType, 1);
    page.getTabSet (LoudnessGuiStandard::mainTabs)->setCurrentTabIndex (1, true);
    EXPECT_FALSE (Fixture::placed (*controls.getSlider (ids.floats.thresholdLUFS)));
}

//==============================================================================
namespace
{
    // Looks a float parameter up by its text id and gives -1 if none has it. The tests below pass
    // the result on unchecked, so the names must match the catalogue exactly.
    int floatIdOf (const char* name)
    {
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (juce::String (getFloatParamId (id)) == name)
                return id;
        return -1;
    }
}

TEST (PageSync, OnlyChangedControlsRefreshAndGainReductionWaits)
{
    Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    auto& controls = page.getComponents();
    const auto& log = page.getCommandLog();
    // Delivers what opening the editor left in the queue. Without it, an old refresh could already
    // be pending, or could add its own entry to the command log counted below.
    pump();

    const int knee = floatIdOf ("knee"), dryWet = floatIdOf ("dryWet"), gainReduction = f.ids().floats.gainReduction;
    auto* kneeSlider = controls.getSlider (knee);
    auto* dryWetSlider = controls.getSlider (dryWet);
    auto* grSlider = controls.getSlider (gainReduction);

    // Put a control out of step without touching the store: a synchronisation must leave it alone.
    const double kneeShown = kneeSlider->getValue() + 1.0;
    // No notification means the store does not hear of this, so slider and store now differ by 1.
    // A synchronisation that refreshed every control would pull the slider back, and the last
    // check would fail.
    kneeSlider->setValue (kneeShown, juce::dontSendNotification);

    // "gainReduction" alone asks for nothing (the message thread's own writers may reset it to 0
    // during a pump, so everything here happens between two pumps).
    const auto before = log.size();
    ASSERT_FALSE (f.editor->refreshPending.load());
    // A quarter of the way up the slider's own range; for a range of -40 to 0 that would be -30.
    // Taking it from the range keeps the write from being clamped, which the assertion below
    // confirms.
    const float gr = (float) (grSlider->getMinimum() + 0.25 * (grSlider->getMaximum() - grSlider->getMinimum()));
    e.setFloat (gainReduction, gr);
    ASSERT_FLOAT_EQ (e.getFloat (gainReduction), gr);
    EXPECT_FALSE (f.editor->refreshPending.load());

    // Another change brings command 0, whose synchronisation refreshes that control and the
    // waiting gain reduction.
    const float wet = dryWetSlider->getValue() > 50.0 ? 20.0f : 80.0f;
    // Chosen to be at least 30 away from the present value: 60 gives 20, and 50 gives 80. Writing
    // the value already stored would be no change and might request no refresh.
    e.setFloat (dryWet, wet);
    EXPECT_TRUE (f.editor->refreshPending.load());
    // Synchronises before the pump, while command 0 is still queued, because a pump could let
    // another writer reset the gain reduction before it is compared.
    page.syncGui();
    EXPECT_FLOAT_EQ ((float) dryWetSlider->getValue(), e.getFloat (dryWet));
    // A slider snaps to its interval, so it may show up to one step away from the stored value.
    // The 0.01 is the tolerance for sliders with a smaller interval or none.
    EXPECT_NEAR (grSlider->getValue(), gr, std::max (0.01, grSlider->getInterval()));
    pump();
    // Exactly one entry for two parameter writes: the gain reduction added none of its own.
    ASSERT_EQ (log.size(), before + 1);
    EXPECT_EQ (log.back(), 0);
    EXPECT_DOUBLE_EQ (kneeSlider->getValue(), kneeShown);
}

TEST (PageSync, RateModeAndRangeAutoEnableTheirControls)
{
    Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    const auto& ids = f.ids();
    auto& controls = page.getComponents();

    // Mode 0 enables the time controls, mode 2 the rate controls and mode 1 both. The order of the
    // rows makes each control change state at least once, so one that is never updated is caught.
    const struct { int mode; bool times, rates; } cases[] { { 0, true, false }, { 2, false, true }, { 1, true, true } };
    for (const auto& c : cases)
    {
        e.setInt (ids.ints.rateMode, c.mode);
        page.syncGui();
        EXPECT_EQ (controls.getSlider (floatIdOf ("attackMs"))->isEnabled(), c.times) << c.mode;
        EXPECT_EQ (controls.getSlider (floatIdOf ("releaseRate"))->isEnabled(), c.rates) << c.mode;
    }

    // Automatic first and manual second, so the controls have to be disabled and then enabled
    // again.
    for (bool automatic : { true, false })
    {
        e.setBool (ids.bools.rangeAuto, automatic);
        page.syncGui();
        for (auto* s : page.getRanges().getVisualSliders())
            EXPECT_EQ (s->isEnabled(), ! automatic);
        EXPECT_EQ (controls.getSlider (ids.floats.loudnessMin)->isEnabled(), ! automatic);
    }
}

//==============================================================================
TEST (PageSettings, StructuralControlsWaitForApply)
{
    Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    const auto& ids = f.ids();
    auto& controls = page.getComponents();
    auto* blockSize = controls.getSlider (ids.floats.blockSize);
    ASSERT_NE (blockSize, nullptr);
    // Checked before the parameter is fetched, since getFloatParameter below is used as a
    // reference without a further test.
    ASSERT_TRUE (f.processor->hasFloatParameter (ids.floats.blockSize));

    // Unbound, but with the host parameter's range and value.
    EXPECT_EQ (controls.floatAttachments[(size_t) ids.floats.blockSize], nullptr);
    // The counterpart to the line above: an ordinary parameter does have its attachment, so the
    // null is particular to the structural ones and not a sign that no attachments were made.
    EXPECT_NE (controls.floatAttachments[(size_t) floatIdOf ("knee")], nullptr);
    const auto& range = f.processor->getFloatParameter (ids.floats.blockSize).getNormalisableRange();
    EXPECT_DOUBLE_EQ (blockSize->getMinimum(), range.start);
    EXPECT_DOUBLE_EQ (blockSize->getMaximum(), range.end);
    EXPECT_EQ (controls.intAttachments[(size_t) ids.ints.blockSizeUnits], nullptr);
    EXPECT_EQ (controls.boolAttachments[(size_t) ids.bools.delayCompensation], nullptr);
    EXPECT_FALSE (page.applyButton->isEnabled());
    EXPECT_FALSE (page.discardButton->isEnabled());

    // An edit changes nothing in the store and enables Apply and Discard; moving back disables them.
    const float stored = e.getFloat (ids.floats.blockSize);
    // Two intervals and at least 2, so that the edit survives the slider's snapping. If it would
    // pass the end of the range it goes down instead. With 512 stored and an interval of 1 the
    // edit is 514; if the range ended at 512 it would be 510.
    const double step = 2.0 * std::max (1.0, (double) range.interval);
    const double edited = stored + step <= range.end ? stored + step : stored - step;
    // The synchronous notification runs the page's handler inside the call, which is why the
    // button states can be read straight after an edit. The pump that follows is there for the
    // store: it gives a delayed write the chance to show up.
    blockSize->setValue (edited, juce::sendNotificationSync);
    pump();
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.blockSize), stored);
    EXPECT_TRUE (page.applyButton->isEnabled());
    EXPECT_TRUE (page.discardButton->isEnabled());
    // Apply depends on whether control and store differ, not on whether the control was touched,
    // so moving back to the stored value disables it again.
    blockSize->setValue (stored, juce::sendNotificationSync);
    EXPECT_FALSE (page.applyButton->isEnabled());

    // Discard restores the control.
    blockSize->setValue (edited, juce::sendNotificationSync);
    testsupport::click (*page.discardButton);
    EXPECT_FLOAT_EQ ((float) blockSize->getValue(), stored);
    EXPECT_FALSE (page.discardButton->isEnabled());

    // Apply writes it.
    blockSize->setValue (edited, juce::sendNotificationSync);
    // After this the store holds the edited value, and the old stored value becomes an unapplied
    // edit in the next step.
    testsupport::click (*page.applyButton);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.blockSize), (float) edited);
    EXPECT_FALSE (page.applyButton->isEnabled());

    // A change from outside the page drops unapplied edits.
    blockSize->setValue (stored, juce::sendNotificationSync);
    EXPECT_TRUE (page.applyButton->isEnabled());
    // The value must differ both from what was applied and from the pending edit. In the 512
    // example the store holds 514, the slider shows 512 and this writes 513, so the final
    // comparison can only pass if the slider was reloaded.
    e.setFloat (ids.floats.blockSize, (float) edited - 1.0f);
    pump (100);
    EXPECT_FALSE (page.applyButton->isEnabled());
    EXPECT_FLOAT_EQ ((float) blockSize->getValue(), e.getFloat (ids.floats.blockSize));
}

//==============================================================================
TEST (PagePresets, WheelAndArrowsStepWithWrapAround)
{
    Fixture f;
    auto& page = f.page();
    auto* button = page.presetsButton;
    ASSERT_NE (button, nullptr);
    auto& selector = *page.presetSelectorBox;
    const int n = selector.getNumItems();
    // With more than two items the first, the last and an item between them are distinct, so a
    // wrap cannot be confused with a single step the other way.
    ASSERT_GT (n, 2);

    // Nothing matches edited settings: the button reads "Custom Settings".
    for (auto* name : { "knee", "dryWet", "outputGainV2", "attackMs", "releaseMs", "targetLoudnessV2", "ratioCompress" })
        f.engine().setFloat (floatIdOf (name), f.engine().getFloat (floatIdOf (name)) + 0.37f);
    // Index 0 means that no preset matches. The steps below start from there, so the test stops if
    // the edited values happen to match one.
    ASSERT_EQ (f.processor->getPresets().findMatchingIndex(), 0);
    pump();
    EXPECT_EQ (selector.getSelectedId(), 0);
    EXPECT_EQ (button->getButtonText(), "Custom Settings");
    EXPECT_EQ (button->getTooltip(), "Open preset browser");

    // The wheel upwards from "Custom Settings" selects the last preset.
    juce::MouseWheelDetails wheel {};
    // A positive deltaY is the wheel turned upwards.
    wheel.deltaY = 0.5f;
    // The page receives the event, but the button is the component it belongs to; that is what the
    // page goes by. From id 0 a step of -1 gives the item count, so with 5 presets the fifth is
    // selected.
    page.mouseWheelMove (mouseEvent (*button, { 5, 5 }, { 5, 5 }, {}), wheel);
    EXPECT_EQ (selector.getSelectedItemIndex(), n - 1);
    EXPECT_EQ (button->getButtonText(), selector.getItemText (n - 1));
    EXPECT_EQ (button->getTooltip(), "Open preset browser: " + selector.getItemText (n - 1));

    // Down from the last wraps to the first; up from the first back to the last.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::downKey), button));
    EXPECT_EQ (selector.getSelectedItemIndex(), 0);
    EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::upKey), button));
    EXPECT_EQ (selector.getSelectedItemIndex(), n - 1);

    // Modifiers, other keys and other components are left alone.
    EXPECT_FALSE (page.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), button));
    // The right key, but coming from the page and not from the button. Returning false leaves it
    // to other handlers.
    EXPECT_FALSE (page.keyPressed (juce::KeyPress (juce::KeyPress::downKey), &page));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a'), button));
    page.mouseWheelMove (mouseEvent (page, { 5, 5 }, { 5, 5 }, {}), wheel);
    EXPECT_EQ (selector.getSelectedItemIndex(), n - 1);
}

//==============================================================================
namespace
{
    using RangeSlider = LoudnessGuiRanges::RangeSlider;

    // Press positions are computed from the slider's real geometry, so the tests keep working if
    // its range or thumb size changes. The fraction of a pixel is cut off.
    int px (RangeSlider& s, double value) { return (int) s.getPositionOfValue (value); }

    // Runs only the slider's own handler. It sets dragMode afresh for each press, so one press may
    // follow another without a release.
    void press (RangeSlider& s, int x, juce::ModifierKeys mods = {})
    {
        s.mouseDown (mouseEvent (s, { (float) x, 10 }, { (float) x, 10 }, mods));
    }

    // The press point always has y = 10, so y is the vertical movement plus 10: passing 20 means
    // 10 px down. downX must be the x given to press(), and press() must come first, because it
    // decides what the drag moves.
    void drag (RangeSlider& s, int downX, int x, int y, juce::ModifierKeys mods = {})
    {
        s.mouseDrag (mouseEvent (s, { (float) x, (float) y }, { (float) downX, 10 }, mods));
    }

    struct RangeFixture : Fixture
    {
        // Positions and values can only be converted into each other once a slider has a width,
        // and these sliders may not be laid out on the page that is open. The presses at y = 10
        // lie inside the height of 22.
        RangeFixture()
        {
            for (auto* s : page().getRanges().getAll())
                s->setSize (400, 22);
        }

        // The lower end goes out of the way first, so the upper one can be set anywhere without
        // meeting it. Going from -30 .. -10 to -50 .. -40 directly would put the upper end below
        // the old lower end on the way.
        void setRange (RangeSlider& s, float lower, float upper)
        {
            engine().setFloat (s.lowerParameter, -1000.0f); // clamped to the range's start
            engine().setFloat (s.upperParameter, upper);
            engine().setFloat (s.lowerParameter, lower);
            page().syncGui();
            // A failed ASSERT leaves only this helper, not the test that called it; the test is
            // marked as failed but carries on.
            ASSERT_FLOAT_EQ ((float) s.getMinValue(), lower);
            ASSERT_FLOAT_EQ ((float) s.getMaxValue(), upper);
        }

        // Pumps first, because a slider's change may reach the store through an asynchronous
        // notification. The tolerance covers the step from the slider's double to the parameter's
        // float.
        void stored (RangeSlider& s, float lower, float upper)
        {
            pump();
            EXPECT_NEAR (engine().getFloat (s.lowerParameter), lower, 1e-4);
            EXPECT_NEAR (engine().getFloat (s.upperParameter), upper, 1e-4);
        }
    };
}

TEST (RangeSliders, ThumbZonesAndModifierGrabBoth)
{
    RangeFixture f;
    auto& s = *f.page().getRanges().targetRangeLufs;
    f.setRange (s, -20.0f, -19.0f);
    const int lo = px (s, -20.0), hi = px (s, -19.0);
    // The modifier grabs both thumbs from a thumb's own zone only while they are at most 12 px
    // apart. If the slider's geometry spread this range further, the first two presses would
    // rightly give other modes.
    ASSERT_LE (hi - lo, 12);

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // The outermost pixel on the left that still counts. The press at hi + 6 is its mirror on the
    // right, and hi + 7 below is the first one outside.
    press (s, lo - 6, shift);
    EXPECT_EQ (s.dragMode, pagemaths::dragBoth);
    press (s, hi + 6, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (s.dragMode, pagemaths::dragBoth);
    press (s, lo);
    EXPECT_EQ (s.dragMode, pagemaths::dragLower);
    press (s, hi + 6);
    EXPECT_EQ (s.dragMode, pagemaths::dragUpper);
    press (s, hi + 7);
    EXPECT_EQ (s.dragMode, pagemaths::dragNone);
}

TEST (RangeSliders, BarDragKeepsTheWidthAndCtrlWidens)
{
    RangeFixture f;
    auto& s = *f.page().getRanges().sourceRangeLufs;
    f.setRange (s, -30.0f, -28.0f);
    const int mid = (px (s, -30.0) + px (s, -28.0)) / 2;

    // Without a modifier the bar keeps the width it had, also far past the upper thumb.
    f.setRange (s, -50.0f, -30.0f);
    const int bar = (px (s, -50.0) + px (s, -30.0)) / 2;
    press (s, bar);
    ASSERT_EQ (s.dragMode, pagemaths::dragBoth);
    // A purely sideways move: y stays at the press height.
    drag (s, bar, bar + 137, 10);
    // Exact in the parameters' single precision.
    EXPECT_NEAR (s.getMaxValue() - s.getMinValue(), 20.0, 1e-4);
    // The dragged minimum is rounded to tenths, so ten times its value must be a whole number. The
    // maximum is not checked this way, as it follows from the minimum and the width.
    EXPECT_NEAR (s.getMinValue() * 10.0, std::round (s.getMinValue() * 10.0), 1e-3);
    // The new minimum lies above the old maximum, so the drag must not let the old maximum hold
    // the minimum back. A short drag with the same width would not show that.
    EXPECT_GT (s.getMinValue(), -30.0) << "moved past the old upper thumb";
    f.stored (s, (float) s.getMinValue(), (float) s.getMaxValue());
    juce::ignoreUnused (mid);

    // Ctrl freezes the sideways position; 10 px down widens by 1 on each side.
    f.setRange (s, -40.0f, -20.0f);
    const int centre = (px (s, -40.0) + px (s, -20.0)) / 2;
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    press (s, centre, ctrl);
    // From y = 10 to y = 20 is 10 px down, so the range of 20 grows by 1 at each end to 22. The 40
    // px sideways must not affect the width.
    drag (s, centre, centre + 40, 20, ctrl);
    EXPECT_NEAR (s.getMaxValue() - s.getMinValue(), 22.0, 1e-6);
    f.stored (s, (float) s.getMinValue(), (float) s.getMaxValue());
}

TEST (RangeSliders, UndecidedThumbsFollowTheFirstMove)
{
    RangeFixture f;
    auto& s = *f.page().getRanges().targetRangeLufs;
    f.setRange (s, -20.0f, -20.0f); // a target range may be a single level
    // Computed once and used for both halves, since the range is put back to the same single level
    // before the second.
    const int at = px (s, -20.0);

    press (s, at);
    EXPECT_EQ (s.dragMode, pagemaths::dragUndecided);
    // Neither thumb can be chosen without sideways movement, so the mode stays open and a later
    // drag event of the same press still decides it.
    drag (s, at, at, 10);
    EXPECT_EQ (s.dragMode, pagemaths::dragUndecided);
    drag (s, at, at - 30, 10);
    EXPECT_EQ (s.dragMode, pagemaths::dragLower);
    EXPECT_LT (s.getMinValue(), -20.0);
    EXPECT_NEAR (s.getMaxValue(), -20.0, 1e-4);

    // The first drag moved the lower thumb, so both have to be brought together again for the next
    // press to be undecided.
    f.setRange (s, -20.0f, -20.0f);
    press (s, at);
    drag (s, at, at + 30, 10);
    EXPECT_EQ (s.dragMode, pagemaths::dragUpper);
    EXPECT_GT (s.getMaxValue(), -20.0);
    EXPECT_NEAR (s.getMinValue(), -20.0, 1e-4);
}

TEST (RangeSliders, SingleLevelAllowedForTargetsOnly)
{
    RangeFixture f;
    auto& ranges = f.page().getRanges();

    auto& target = *ranges.targetRangeLufs;
    f.setRange (target, -30.0f, -10.0f);
    // The last argument forbids nudging: the minimum may reach the maximum but does not push it
    // along. The range becomes the point -10 .. -10, and the change is delivered by the pump in
    // stored().
    target.setMinValue (-10.0, juce::sendNotificationAsync, false);
    f.stored (target, -10.0f, -10.0f);

    auto& source = *ranges.sourceRangeLufs;
    f.setRange (source, -30.0f, -10.0f);
    // The same move as for the target, but a source range may not be a point, so the store has to
    // keep -30.
    source.setMinValue (-10.0, juce::sendNotificationAsync, false);
    f.stored (source, -30.0f, -10.0f);
    // The pump in stored() delivers the slider's change; this one runs whatever that posted in
    // turn, before the thumbs are compared.
    pump();
    EXPECT_FLOAT_EQ ((float) source.getMinValue(), -30.0f) << "the thumbs snap back";
    EXPECT_FLOAT_EQ ((float) source.getMaxValue(), -10.0f);
}

TEST (RangeSliders, DoubleClickRestoresDefaultsWithoutClamping)
{
    RangeFixture f;
    auto& s = *f.page().getRanges().targetRangeLufs;

    // The whole range below the default minimum: the maximum must go first.
    f.setRange (s, -50.0f, -40.0f);
    const int bar = (px (s, -50.0) + px (s, -40.0)) / 2;
    // No press comes before it, so the double click has to work out from its own position whether
    // it hit the bar or a thumb. The default minimum of -30 is above the current maximum of -40;
    // written first, it would be stopped there.
    s.mouseDoubleClick (mouseEvent (s, { (float) bar, 10 }, { (float) bar, 10 }, {}, 2));
    f.stored (s, -30.0f, -10.0f);

    // On one thumb only that thumb.
    f.setRange (s, -50.0f, -5.0f);
    const int upper = px (s, -5.0);
    s.mouseDoubleClick (mouseEvent (s, { (float) upper, 10 }, { (float) upper, 10 }, {}, 2));
    f.stored (s, -50.0f, -10.0f);
}

TEST (RangeSliders, PeakTypesLoadTheDbfsSliders)
{
    RangeFixture f;
    auto& e = f.engine();
    const auto& ids = f.ids();
    auto& ranges = f.page().getRanges();

    e.setInt (ids.ints.loudnessTypeV2, 0);
    f.page().syncGui();
    // Remembered so the last check can demand exact equality: with a peak type the LUFS slider
    // must not be loaded at all.
    const double lufsMin = ranges.sourceRangeLufs->getMinValue();

    e.setFloat (ids.floats.sourceMinDBFS, -33.0f);
    e.setFloat (ids.floats.sourceMaxDBFS, -6.0f);
    e.setInt (ids.ints.loudnessTypeV2, 3);
    f.page().syncGui();
    EXPECT_FLOAT_EQ ((float) ranges.sourceRangeDbfs->getMinValue(), -33.0f);
    EXPECT_FLOAT_EQ ((float) ranges.sourceRangeDbfs->getMaxValue(), -6.0f);
    EXPECT_DOUBLE_EQ (ranges.sourceRangeLufs->getMinValue(), lufsMin);
}

//==============================================================================
namespace
{
    /** Replaces the process's presets list for one test and puts the old one back afterwards. */
    struct ScopedPresetList
    {
        // Works on the presets object it is given and keeps a reference to it, so it must be
        // destroyed before the processor that owns access to it. The old records are copied before
        // the new list goes in.
        explicit ScopedPresetList (LoudnessPresets<0>& p, const juce::Array<juce::var>& records)
            : presets (p), saved (p.getList())
        {
            auto& docs = getLoudnessGlobalDocuments();
            const std::lock_guard<std::mutex> lock (docs.mutex);
            presets.setList (juce::var (records));
        }

        // Runs on every way out of the test, including a failed ASSERT, so the tests that follow
        // find the original presets. The list is replaced under the same mutex as in the
        // constructor.
        ~ScopedPresetList()
        {
            auto& docs = getLoudnessGlobalDocuments();
            const std::lock_guard<std::mutex> lock (docs.mutex);
            presets.setList (juce::var (saved));
        }

        LoudnessPresets<0>& presets;
        juce::Array<juce::var> saved;
    };

    // A void name leaves the property out altogether, which is not the same as an empty name. The
    // knee values differ so that the records can be told apart by their settings. The var takes
    // ownership of each object created here.
    juce::var presetRecord (const juce::var& name, float knee)
    {
        auto* floats = new juce::DynamicObject();
        floats->setProperty ("knee", knee);
        auto* o = new juce::DynamicObject();
        if (! name.isVoid())
            o->setProperty ("name", name);
        o->setProperty ("parametersFloat", juce::var (floats));
        return juce::var (o);
    }
}

TEST (PagePresets, StepsSkipRecordsWithoutAName)
{
    Fixture f;
    auto& page = f.page();
    // Declared after the fixture and so destroyed before it, while the presets it puts back are
    // still reachable.
    ScopedPresetList list (f.processor->getPresets(), { presetRecord ("One", 1.0f), presetRecord ({}, 2.0f), presetRecord ("Three", 3.0f) });
    // The selector was filled from the original list when the page opened, so it has to be filled
    // again to show these records.
    page.fillPresetSelector();
    auto& selector = *page.presetSelectorBox;
    ASSERT_EQ (selector.getNumItems(), 2);
    EXPECT_EQ (selector.getItemId (1), 3); // the nameless record keeps its id free

    page.selectPresetById (3);
    EXPECT_EQ (selector.getSelectedId(), 3);
    // Steps go from item to item, not from id to id. The items have the ids 1 and 3; adding 1 to
    // an id would give 2, which belongs to no item.
    page.stepPreset (1);
    EXPECT_EQ (selector.getSelectedId(), 1) << "down from the last wraps to the first";
    page.stepPreset (1);
    EXPECT_EQ (selector.getSelectedId(), 3) << "the record without a name is skipped";
    EXPECT_EQ (page.presetsButton->getButtonText(), "Three");
    page.selectPresetById (2);                // no item: nothing happens
    EXPECT_EQ (selector.getSelectedId(), 3);
}

TEST (PageControls, SharedHandlersAndColourPicker)
{
    Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    const auto& ids = f.ids();

    // Output type: "Bypass" twice returns to "Normal"; the toggles follow.
    e.setInt (ids.ints.outputType, 0);
    // Calling onClick directly does not flip the button's toggle as a real click could, so the
    // state checked below must have been set by the page from the new output type.
    page.outputBypassButton->onClick();
    EXPECT_EQ (e.getInt (ids.ints.outputType), 1);
    EXPECT_TRUE (page.outputBypassButton->getToggleState());
    page.outputBypassButton->onClick();
    EXPECT_EQ (e.getInt (ids.ints.outputType), 0);
    EXPECT_TRUE (page.outputNormalButton->getToggleState());
    page.outputDeltaButton->onClick();
    EXPECT_EQ (e.getInt (ids.ints.outputType), 2);

    // Loudness type: the selector keeps the linked flag, the link button flips it.
    e.setInt (ids.ints.loudnessTypeV2, 5);
    // Selected silently and then reported by hand, so the handler runs exactly once and at once.
    // The linked types lie 5 above the plain ones here: choosing 2 while 5 is current gives 6, and
    // the link button then takes it to 1.
    page.loudnessTypeSelector->setSelectedId (2, juce::dontSendNotification);
    page.loudnessTypeSelector->onChange();
    EXPECT_EQ (e.getInt (ids.ints.loudnessTypeV2), 6);
    page.channelLinkButton->onClick();
    EXPECT_EQ (e.getInt (ids.ints.loudnessTypeV2), 1);

    // A colour selector named after a picker writes that colour's three parameters.
    juce::ColourSelector selector;
    // The name is what ties a selector to its parameters, so it has to be set before the callback.
    // The channels are stored on the 0 to 255 scale, not as fractions.
    selector.setName ("target");
    selector.setCurrentColour (juce::Colour (12, 34, 56), juce::dontSendNotification);
    // This selector was never opened by the page, so the callback is called in place of its change
    // message.
    page.changeListenerCallback (&selector);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.targetR), 12.0f);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.targetG), 34.0f);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.targetB), 56.0f);
    selector.setName ("other");
    selector.setCurrentColour (juce::Colour (99, 99, 99), juce::dontSendNotification);
    page.changeListenerCallback (&selector);
    EXPECT_FLOAT_EQ (e.getFloat (ids.floats.targetR), 12.0f);
}

TEST (PageSet, OpeningThePagesWritesNoParameter)
{
    // The type applies to whichever processor is constructed next, so it is put back straight
    // afterwards to keep it from reaching later ones. The fixture is not used because the spy has
    // to be listening before the editor exists.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    pump();

    // Collects a readable name for each change, so a failure lists the parameters concerned. The
    // gain reduction is left out because it may be written on the message thread without any page
    // being involved.
    struct Spy : PluginParamsListener
    {
        void floatParameterChanged (int id, float, float, bool) override { if (id != pageParams().floats.gainReduction) changed.add ("float " + juce::String (getFloatParamId (id))); }
        void intParameterChanged (int id, int, int, bool) override { changed.add ("int " + juce::String (getIntParamId (id))); }
        void boolParameterChanged (int id, bool, bool, bool) override { changed.add ("bool " + juce::String (getBoolParamId (id))); }
        juce::StringArray changed;
    } spy;
    processor->getLoudness().addListener (&spy);

    {
        // The inner scope destroys the editor while the spy still listens, so writes made on
        // closing are caught as well, and the editor is gone before its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        pump (200);
    }
    // The spy is declared after the processor and is destroyed first, so it has to be taken off
    // the listener list before the test ends.
    processor->getLoudness().removeListener (&spy);
    EXPECT_TRUE (spy.changed.isEmpty()) << spy.changed.joinIntoString (", ");
}
