// What the Compression, Loudness and Limiter pages show for the settings that change their layout.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "XErrorHandling.h"

using namespace qel;
using namespace controlpagetest;

namespace
{
    // The unit is written before the value, so the number is set with unit 0 already selected;
    // callers pass it as samples. It changes parameters only, and each caller follows it with
    // open() before looking at a control.
    void setBudget (Fixture& f, float samples)
    {
        f.engine().setInt (f.ids().ints.lookaheadBudgetUnits, 0);
        f.engine().setFloat (f.ids().floats.lookaheadBudget, samples);
    }
}

//==============================================================================
TEST (CompressionPage, DynamicsGroupAndRangeRowsFollowDynamicsAndLoudnessType)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    const auto& fl = f.cids().floats;
    auto* sourceSelector = page.rangeSelectors[(size_t) LoudnessGlobals::rangeSource].get();
    auto* targetSelector = page.rangeSelectors[(size_t) LoudnessGlobals::rangeTarget].get();

    // Each row gives the two settings, then what the layout should do with them. Dynamics 0 brings
    // the range rows and the taller frame; the type picks the parameter set (dbfs) and,
    // separately, the unit text. The unit is left empty where no rows are shown, since it is not
    // compared there.
    const struct { int dynamics, type; float minHeight; bool rows, dbfs; const char* unit; } cases[] {
        { 0, 0, 199.0f, true, false, " LUFS" },
        { 0, 2, 199.0f, true, false, " dBFS" },  // RMS: loudness ranges shown in dBFS
        { 0, 3, 199.0f, true, true, " dBTP" },   // true peak: the dBFS ranges, no range presets
        { 0, 9, 199.0f, true, true, " dBFS" },
        { 1, 0, 147.0f, false, false, "" },
        { 5, 3, 147.0f, false, true, "" },
    };
    // One fixture serves all cases, so both settings are written on each pass and nothing depends
    // on the order of the table.
    for (const auto& c : cases)
    {
        e.setInt (i.dynamicsType, c.dynamics);
        e.setInt (i.loudnessTypeV2, c.type);
        f.open (0);
        const auto what = juce::String (c.dynamics) + "/" + juce::String (c.type);

        auto& frame = page.getGroup ("Dynamics", "");
        // ASSERT rather than EXPECT: the height and row checks below are measured against this
        // frame and mean nothing if it was not placed.
        ASSERT_TRUE (f.shows (&frame)) << what;
        EXPECT_GE (frame.getHeight(), c.minHeight) << what;

        // The parameter set and the unit are independent. Case 0/2 has dbfs false, so it expects
        // the four LUFS sliders on the page, yet with the suffix " dBFS"; case 0/9 expects the
        // same suffix on the dBFS sliders.
        const int shown[] { c.dbfs ? fl.sourceMinDBFS : fl.sourceMinLUFS, c.dbfs ? fl.sourceMaxDBFS : fl.sourceMaxLUFS,
                            c.dbfs ? fl.targetMinDBFS : fl.targetMinLUFS, c.dbfs ? fl.targetMaxDBFS : fl.targetMaxLUFS };
        // One minimum and one maximum of the other set, as a sample that the two sets do not
        // appear together.
        const int hidden[] { c.dbfs ? fl.sourceMinLUFS : fl.sourceMinDBFS, c.dbfs ? fl.targetMaxLUFS : fl.targetMaxDBFS };
        for (int id : shown)
        {
            // With rows false this expects the chosen set to be absent as well, so cases 1/0 and
            // 5/3 see neither set.
            EXPECT_EQ (f.shows (f.slider (id)), c.rows) << what << " " << getFloatParamId (id);
            if (c.rows)
            {
                EXPECT_EQ (f.slider (id)->getTextValueSuffix(), c.unit) << what;
            }
        }
        for (int id : hidden)
            EXPECT_FALSE (f.shows (f.slider (id))) << what << " " << getFloatParamId (id);
        // The range selectors belong to the LUFS set only: case 0/2 shows them although its unit
        // reads dBFS, while 0/3 and 0/9 show the dBFS source range component in their place.
        EXPECT_EQ (f.shows (sourceSelector), c.rows && ! c.dbfs) << what;
        EXPECT_EQ (f.shows (targetSelector), c.rows && ! c.dbfs) << what;
        EXPECT_EQ (f.shows (page.getRanges().sourceRangeDbfs.get()), c.rows && c.dbfs) << what;

        // The dynamics row sits 60 below the content's top with range rows, 9 without.
        const float d = c.rows ? 60.0f : 9.0f;
        // With range rows the units selector is expected at the frame's top + 16 + 60 + 2 = 78,
        // without them at 16 + 9 + 2 = 27, each within one pixel.
        EXPECT_NEAR (f.selector (i.attackUnits)->getY(), frame.getY() + 16.0f + d + 2.0f, 1.0f) << what;
    }
}

TEST (CompressionPage, DynamicsHeaderFollowsDeliverableLoudnessTypeAndAnalysis)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    auto* sidechain = f.toggle (f.cids().bools.sidechain);
    auto* weighting = f.selector (i.IIRContourTypeV2);
    auto& menuButton = page.getIconButton ("<settings>", "dyn");

    // Type 0 is the base case in which all the header's controls are present; the steps below each
    // take one away by a different cause.
    e.setInt (i.loudnessTypeV2, 0);
    f.open (0);
    auto& frame = page.getGroup ("Dynamics", "");
    EXPECT_TRUE (f.shows (sidechain));
    EXPECT_TRUE (f.shows (weighting));
    EXPECT_TRUE (f.shows (&menuButton));
    EXPECT_EQ (menuButton.getTooltip(), "Dynamics settings");
    // On the frame's title line, at its right end, in the header's order.
    EXPECT_EQ (f.selector (i.dynamicsType)->getY(), frame.getY() - 7);
    EXPECT_LE (menuButton.getRight(), frame.getRight());
    // Only left edges are compared, in pairs, so the header may change its spacing without failing
    // here.
    EXPECT_LT (f.toggle (f.cids().bools.vibeCheck)->getX(), sidechain->getX());
    EXPECT_LT (weighting->getX(), f.selector (i.limiterMode)->getX());

    // These types go without the weighting selector whatever the analysis state; type 11 below
    // depends on that state.
    for (int type : { 2, 3, 4, 7, 8, 9 })
    {
        e.setInt (i.loudnessTypeV2, type);
        f.open (0);
        EXPECT_FALSE (f.shows (weighting)) << type;
    }

    // With type 11 the selector goes in state 3 and comes back in state 0. The state is entered
    // before open(), because the layout decides visibility, and state 0 is restored before the
    // standalone check.
    e.setInt (i.loudnessTypeV2, 11);
    e.enterOptimizationState3();
    f.open (0);
    EXPECT_FALSE (f.shows (weighting));
    e.enterOptimizationState0();
    f.open (0);
    EXPECT_TRUE (f.shows (weighting));

    // The override is set through a free function, not on the fixture, so it does not end with the
    // fixture and must be put back by hand. The check in between is an EXPECT, which does not
    // leave the test early and skip the reset.
    setStandaloneProcessOverride (StandaloneProcessOverride::standalone);
    f.open (0);
    EXPECT_FALSE (f.shows (sidechain));
    setStandaloneProcessOverride (StandaloneProcessOverride::none);
}

// No control covers a group's caption: at 1024 px the Dynamics header ("Vibe Check" and the
// selectors) covered "DYNAMICS", in the plug-in (with its sidechain toggle) and the standalone.
TEST (CompressionPage, NoControlCoversAGroupCaption)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    // The full-width strip a title can occupy: 15 pixels high, starting one pixel above the frame.
    // It is narrowed to the text further down.
    const auto captionOf = [] (const juce::GroupComponent& group)
    {
        return juce::Rectangle<int> (group.getX(), group.getY() - 1, group.getWidth(), 15);
    };
    // Measures the title as upper-case text with the font height and letter spacing given here,
    // plus 2 pixels of slack. If the theme draws group titles differently, these numbers have to
    // follow, or the overlap check tests the wrong area.
    const auto captionWidth = [] (const juce::GroupComponent& group, PluginTheme& theme)
    {
        return theme.getUiFont (12.0f).withExtraKerningFactor (0.12f).getStringWidthFloat (group.getText().toUpperCase()) + 2.0f;
    };

    // Two hosts, three types and two dynamics settings give 12 layouts, each checked for every
    // shown frame that has a title.
    for (auto standalone : { StandaloneProcessOverride::none, StandaloneProcessOverride::standalone })
        for (int type : { 0, 3, 11 })
            for (int dynamics : { 0, 1 })
            {
                setStandaloneProcessOverride (standalone);
                e.setInt (i.loudnessTypeV2, type);
                e.setInt (i.dynamicsType, dynamics);
                f.open (0);
                for (auto* child : page.getChildren())
                {
                    auto* group = dynamic_cast<juce::GroupComponent*> (child);
                    // Frames parked by the current layout keep bounds that say nothing about this
                    // page, and a frame without text has no caption to cover.
                    if (group == nullptr || ! f.shows (group) || group->getText().isEmpty())
                        continue;
                    const float w = captionWidth (*group, e.getTheme());
                    const auto line = captionOf (*group);
                    // Only the text's own width is protected, centred on the line, since header
                    // controls are meant to sit on the same line beside it. The width is rounded
                    // up, so 70.2 becomes 71 and no partly used pixel is left out.
                    const auto caption = line.withSizeKeepingCentre ((int) std::ceil (w), line.getHeight());
                    for (auto* other : page.getChildren())
                    {
                        // Other frames and the visualization are left out of the comparison. The
                        // rest are direct children of the page like the group, so their bounds
                        // share one coordinate system and can be intersected without conversion.
                        if (other == group || dynamic_cast<juce::GroupComponent*> (other) != nullptr || ! f.shows (other)
                            || other == page.getVisualization())
                            continue;
                        EXPECT_FALSE (other->getBounds().intersects (caption))
                            << other->getName() << " " << other->getBounds().toString() << " covers the caption of "
                            << group->getText() << " " << caption.toString() << " (type " << type << ", dynamics " << dynamics
                            << (standalone == StandaloneProcessOverride::standalone ? ", standalone)" : ")");
                    }
                }
            }
    // Put back before the last part, which checks the plug-in's header, and so that later tests do
    // not start in standalone mode.
    setStandaloneProcessOverride (StandaloneProcessOverride::none);

    // The header keeps its controls, at the frame's right end.
    e.setInt (i.loudnessTypeV2, 0);
    e.setInt (i.dynamicsType, 0);
    f.open (0);
    auto& frame = page.getGroup ("Dynamics", "");
    // The loops above skip controls that are not shown, so they would also pass if the header hid
    // its controls or squeezed them to nothing. These checks rule that out by asking for the
    // toggle to be present and wider than 40 pixels.
    EXPECT_TRUE (f.shows (f.toggle (f.cids().bools.vibeCheck)));
    EXPECT_LE (page.getIconButton ("<settings>", "dyn").getRight(), frame.getRight());
    EXPECT_GT (f.toggle (f.cids().bools.vibeCheck)->getWidth(), 40);
}

TEST (CompressionPage, ColumnsFollowUnitsBudgetAndGateView)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    const auto& fl = f.cids().floats;
    // Low-level type 0 keeps the gate view away, so the columns belong to the compressor.
    // Look-ahead mode 1 is set so that the slider is expected to be enabled once a budget exists.
    e.setInt (i.lowLevelTypeV3, 0);
    e.setInt (i.lookaheadModeV2, 1);

    // Without a look-ahead budget the look-ahead column goes and its mode selector is disabled.
    setBudget (f, 0.0f);
    f.open (0);
    EXPECT_FALSE (f.shows (f.slider (fl.lookaheadMsV2)));
    EXPECT_FALSE (f.selector (i.lookaheadModeV2)->isEnabled());
    setBudget (f, 480.0f);
    f.open (0);
    EXPECT_TRUE (f.shows (f.slider (fl.lookaheadMsV2)));
    EXPECT_TRUE (f.selector (i.lookaheadModeV2)->isEnabled());
    EXPECT_TRUE (f.slider (fl.lookaheadMsV2)->isEnabled());

    // Beats: numerator and denominator, no hold; percent of the look-ahead with "%".
    e.setInt (i.attackUnits, 2);
    e.setInt (i.releaseUnits, 3);
    f.open (0);
    EXPECT_TRUE (f.shows (f.slider (fl.attackBeatsNum)));
    EXPECT_TRUE (f.shows (f.slider (fl.attackBeatsDen)));
    // Hold has a separate slider for each unit, so both are checked: neither may be left over from
    // the unit shown before.
    EXPECT_FALSE (f.shows (f.slider (fl.attackHold)));
    EXPECT_FALSE (f.shows (f.slider (fl.attackHoldMs)));
    // Attack and release choose their units independently: here attack is in beats without a hold
    // while release, in percent, still has one.
    EXPECT_TRUE (f.shows (f.slider (fl.releaseHoldLookaheadPercent)));
    EXPECT_EQ (f.slider (fl.releaseLookaheadPercent)->getTextValueSuffix(), "%");
    e.setInt (i.attackUnits, 0);
    f.open (0);
    EXPECT_EQ (f.slider (fl.attackHold)->getTextValueSuffix(), " smp");

    // The gate view: the gate's modes and times; mode 0 disables that column's sliders.
    auto* gateTabs = page.getTabSet (LoudnessGuiStandard::gateTabs);
    e.setInt (i.lowLevelTypeV3, 3);
    e.setInt (i.gateAttackMode, 0);
    e.setInt (i.gateReleaseMode, 1);
    // Tab 0 is the gate's and 1 the compressor's. Writing the index directly needs the open() that
    // follows to bring the tab strip and columns in line.
    page.selectedTabs[LoudnessGuiStandard::gateTabs] = 0;
    f.open (0);
    EXPECT_TRUE (f.shows (gateTabs));
    EXPECT_EQ (gateTabs->getWidth(), 24);
    EXPECT_TRUE (f.shows (f.selector (i.gateAttackMode)));
    EXPECT_FALSE (f.shows (f.selector (i.attackUnits)));
    for (int id : { fl.gateAttackMs, fl.gateAttackHoldMs, fl.gateReleaseMs, fl.gateReleaseHoldMs })
    {
        EXPECT_TRUE (f.shows (f.slider (id))) << getFloatParamId (id);
        EXPECT_EQ (f.slider (id)->getTextValueSuffix(), " ms");
    }
    // Attack mode 0 and release mode 1 are set together, so this pair shows that each mode governs
    // its own column. The disabled sliders stay on the page.
    EXPECT_FALSE (f.slider (fl.gateAttackMs)->isEnabled());
    EXPECT_TRUE (f.slider (fl.gateReleaseHoldMs)->isEnabled());

    // The "comp" tab brings the compressor's settings back; the strip stays.
    gateTabs->setCurrentTabIndex (1, true);
    // No open() follows the tab change, so these checks rely on the switch itself storing the
    // index and laying the page out again.
    EXPECT_EQ (page.selectedTabs[LoudnessGuiStandard::gateTabs], 1);
    EXPECT_TRUE (f.shows (gateTabs));
    EXPECT_TRUE (f.shows (f.selector (i.attackUnits)));
    EXPECT_FALSE (f.shows (f.slider (fl.gateAttackMs)));

    // The stored tab is still 1 here, so the strip has to go because of the low-level type and not
    // because of the selected tab.
    e.setInt (i.lowLevelTypeV3, 0);
    f.open (0);
    EXPECT_FALSE (f.shows (gateTabs));
}

//==============================================================================
TEST (LoudnessPage, WindowRowFollowsTheLoudnessKind)
{
    // Called first because this test, unlike the others here, puts the editor on the desktop and
    // opens a popup.
    testsupport::ignoreXErrors();
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    // Two buttons share the timer glyph, so the second name is what tells them apart.
    auto& momentary = page.getIconButton ("<timer>", "momentaryTimer");
    auto& shortOrRms = page.getIconButton ("<timer>", "rmsTimer");
    auto& reset = page.getIconButton ("<reset>", "integratedReset");
    auto* weighting = f.selector (i.IIRContourTypeV2);

    // The button column names the one button that may be shown, or null for none. Types 6 and 2
    // share a button but expect different tooltips, so the tooltip has to change with the type.
    const struct { int type; bool weighting; juce::TextButton* button; const char* tooltip; } cases[] {
        { 0, true, &momentary, "Set momentary window duration" },
        { 6, true, &shortOrRms, "Set short-term window duration" },
        { 2, false, &shortOrRms, "Set RMS window duration" },
        { 10, true, &reset, "Reset integrated loudness" },
        { 3, false, nullptr, "" },
    };
    for (const auto& c : cases)
    {
        e.setInt (i.loudnessTypeV2, c.type);
        f.open (1);
        EXPECT_TRUE (f.shows (page.loudnessTypeSelector.get())) << c.type;
        EXPECT_TRUE (f.shows (page.channelLinkButton)) << c.type;
        EXPECT_EQ (f.shows (weighting), c.weighting) << c.type;
        if (c.weighting)
        {
            EXPECT_EQ (weighting->getWidth(), 130) << c.type;
        }
        // Comparing addresses covers the null case too: for type 3 no button equals null, so all
        // three must be hidden.
        for (auto* b : { &momentary, &shortOrRms, &reset })
            EXPECT_EQ (f.shows (b), b == c.button) << c.type;
        if (c.button != nullptr)
        {
            EXPECT_EQ (c.button->getTooltip(), c.tooltip);
            EXPECT_EQ (c.button->getWidth(), 60);
        }
    }

    // While an analysed file is ready the window buttons are disabled.
    e.setInt (i.loudnessTypeV2, 0);
    e.enterOptimizationState3();
    f.open (1);
    EXPECT_FALSE (momentary.isEnabled());
    e.enterOptimizationState0();
    f.open (1);
    EXPECT_TRUE (momentary.isEnabled());

    // The window-duration popup shows the page's own slider; closing it gives the slider back.
    f.editor->addToDesktop (0);
    // The popup is opened from an editor that is really on screen; the pump lets the message loop
    // handle the window's creation first.
    f.editor->setVisible (true);
    pagetest::pump (100);
    auto* window = f.slider (f.cids().floats.momentaryWindowMs);
    ASSERT_NE (window, nullptr);
    momentary.onClick();
    // The slider is moved into the popup, not copied, so the pointer taken before the click stays
    // usable and its parent tells where it is.
    EXPECT_NE (window->getParentComponent(), &page);
    EXPECT_EQ (window->getTextValueSuffix(), " ms");
    juce::PopupMenu::dismissAllActiveMenus();
    // Closing is finished by the message loop, so the slider's return can only be checked after
    // pumping. Being a child of the page again does not mean being shown: the layout does not
    // place it.
    pagetest::pump (200);
    EXPECT_EQ (window->getParentComponent(), &page);
    EXPECT_FALSE (f.shows (window));
    // Undoes addToDesktop before the fixture destroys the editor.
    f.editor->removeFromDesktop();
}

TEST (LoudnessPage, DetectorEqAndAdaptiveRows)
{
    Fixture f;
    auto& e = f.engine();
    const auto& i = f.cids().ints;
    const auto& fl = f.cids().floats;
    const auto& b = f.cids().bools;

    // True peak, adaptive type 0 and all bands off: the state in which the rows are present but
    // disabled. The second half changes type and adaptive setting together, one driving the unit
    // and the other the enabling.
    e.setInt (i.loudnessTypeV2, 3);
    e.setInt (i.adaptiveType, 0);
    for (int id : { b.detectorEQLowPassEnabled, b.detectorEQMidBandEnabled, b.detectorEQHighPassEnabled })
        e.setBool (id, false);
    f.open (1);

    auto* threshold = f.slider (fl.adaptiveThreshold);
    EXPECT_TRUE (f.shows (threshold));
    EXPECT_FALSE (threshold->isEnabled());
    EXPECT_EQ (threshold->getTextValueSuffix(), " dBTP");
    // Q is a ratio without a unit, so an empty suffix is the expected result and not a missing
    // one.
    EXPECT_EQ (f.slider (fl.detectorEQMidBandQ)->getTextValueSuffix(), "");
    EXPECT_EQ (f.slider (fl.detectorEQMidBandFreq)->getTextValueSuffix(), " Hz");
    EXPECT_EQ (f.slider (fl.detectorEQMix)->getTextValueSuffix(), "%");

    // Bands off: the rows stay, their controls disabled.
    for (int id : { fl.detectorEQLowPassFreq, fl.detectorEQMidBandGain, fl.detectorEQHighPassFreq })
    {
        EXPECT_TRUE (f.shows (f.slider (id))) << getFloatParamId (id);
        EXPECT_FALSE (f.slider (id)->isEnabled()) << getFloatParamId (id);
    }
    EXPECT_FALSE (f.selector (i.detectorEQMidBandShape)->isEnabled());
    EXPECT_EQ (f.selector (i.detectorEQLowPassSlope)->getWidth(), 160);

    e.setInt (i.adaptiveType, 1);
    e.setInt (i.loudnessTypeV2, 0);
    f.open (1);
    EXPECT_TRUE (threshold->isEnabled());
    EXPECT_EQ (threshold->getTextValueSuffix(), " LUFS");

    // The labels are the page's own, registered under their group's extra name.
    EXPECT_TRUE (f.shows (&f.page().getLabel ("Low-pass", "detectorEQ")));
    EXPECT_EQ (f.page().getLabel ("Low-pass", "detectorEQ").getText(), "Low-pass");
    EXPECT_TRUE (f.shows (&f.page().getLabel ("Threshold", "adaptive")));
}

//==============================================================================
TEST (LimiterPage, ModeAndThresholdLinkDecideUnitsAndEnabling)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& i = f.cids().ints;
    const auto& fl = f.cids().floats;
    const auto& b = f.cids().bools;
    auto* threshold = f.slider (fl.limiterThreshold);
    auto* ceiling = f.slider (fl.limiterCeiling);
    auto* lookahead = f.slider (fl.limiterLookaheadMs);
    auto* link = page.thresholdLinkButton;
    // Unlinked first, so that in the loop the ceiling's enabling depends on the mode alone.
    e.setBool (b.thresholdLink, false);

    // Mode 0 shares its unit with mode 1, so the disabled state is the only difference between the
    // two rows.
    const struct { int mode; const char* unit; bool enabled; } cases[] { { 0, " dBTP", false }, { 1, " dBTP", true }, { 2, " dBFS", true } };
    for (const auto& c : cases)
    {
        e.setInt (i.limiterMode, c.mode);
        f.open (2);
        for (auto* s : { threshold, ceiling, lookahead })
        {
            EXPECT_TRUE (f.shows (s)) << c.mode;
            EXPECT_EQ (s->isEnabled(), c.enabled) << c.mode;
        }
        EXPECT_EQ (link->isEnabled(), c.enabled) << c.mode;
        // The selector must stay usable in mode 0 too, or the page would offer no way out of it.
        EXPECT_TRUE (f.selector (i.limiterMode)->isEnabled());
        EXPECT_EQ (threshold->getTextValueSuffix(), c.unit) << c.mode;
        EXPECT_EQ (ceiling->getTextValueSuffix(), c.unit) << c.mode;
        EXPECT_EQ (lookahead->getTextValueSuffix(), " ms");
        EXPECT_EQ (link->getButtonText(), getIconGlyph ("<sync_disabled>"));
    }

    // Linked: the ceiling is disabled and takes the threshold's value at the next synchronisation.
    link->onClick();
    e.setFloat (fl.limiterThreshold, -3.0f);
    f.open (2);
    // The loop ended in mode 2, where the ceiling was enabled, so it is the link that disables it
    // here.
    EXPECT_FALSE (ceiling->isEnabled());
    EXPECT_EQ (link->getButtonText(), getIconGlyph ("<sync>"));
    // Read from the engine, not the slider: the link has to change the ceiling's parameter and not
    // just what is displayed.
    EXPECT_FLOAT_EQ (e.getFloat (fl.limiterCeiling), -3.0f);

    // A double click returns the look-ahead to 3 ms only where there is a look-ahead budget.
    setBudget (f, 0.0f);
    f.open (2);
    EXPECT_FALSE (lookahead->isDoubleClickReturnEnabled());
    setBudget (f, 480.0f);
    f.open (2);
    EXPECT_TRUE (lookahead->isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (lookahead->getDoubleClickReturnValue(), 3.0);

    // Inside a narrower parameter range the return value stays in the range.
    const struct { double start, end, value; } ranges[] { { 0.0, 40.0, 3.0 }, { 0.0, 2.0, 2.0 }, { 5.0, 10.0, 5.0 } };
    // The 3 ms default is limited to the range: 0 to 40 keeps 3, 0 to 2 gives 2, and 5 to 10 gives
    // 5.
    for (const auto& r : ranges)
        EXPECT_DOUBLE_EQ (controlpages::getLimiterLookaheadReset (r.start, r.end), r.value) << r.start << " .. " << r.end;
}

TEST (LimiterPage, PerKindLimiterControlsAreSetUpOncePerEditor)
{
    // The base fixture is enough, as nothing here is measured or placed by open().
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = controlPageParams();
    const auto kinds = ids.limiterKinds();

    // A fresh editor picks the last enabled kind in the tab order (RMS 3, Peak 4).
    const auto reopen = [&]
    {
        // The old editor is destroyed before the next is created. f.editor refers to the object
        // held by f.owned, so it has to be set again before the page is used.
        f.owned.reset();
        f.owned.reset (f.processor->createEditor());
        f.editor = dynamic_cast<LoudnessAudioProcessorEditor*> (f.owned.get());
        pagetest::pump();
    };
    // All kinds are cleared first, so only the two enabled below can decide the selected tab.
    for (const auto& k : kinds)
        e.setBool (k.enable, false);
    e.setBool (ids.bools.enableRMS, true);
    e.setBool (ids.bools.enablePeak, true);
    reopen();
    EXPECT_EQ (f.page().selectedTabs[LoudnessGuiStandard::limiterTabs], 4);

    // None enabled: the tab set's own first selection stays.
    for (const auto& k : kinds)
        e.setBool (k.enable, false);
    reopen();
    // The previous editor stood at 4, so 5 also shows that the selection is not carried over to
    // the new one.
    EXPECT_EQ (f.page().selectedTabs[LoudnessGuiStandard::limiterTabs], 5);

    // Taken only after the last reopen(), since a reference to an earlier page would point into a
    // destroyed editor.
    auto& page = f.page();
    // In the order of limiterKinds() and indexed with it, so a kind added there needs an entry
    // here.
    const char* units[] { " LUFS", " LUFS", " LUFS", " dBFS", " dBFS", " dBTP" };
    for (size_t n = 0; n < kinds.size(); ++n)
    {
        const auto& k = kinds[n];
        EXPECT_EQ (page.getComponents().getSlider (k.threshold)->getTextValueSuffix(), units[n]) << n;
        EXPECT_EQ (page.getComponents().getSlider (k.ceiling)->getTextValueSuffix(), units[n]) << n;
        EXPECT_EQ (page.getComponents().getSlider (k.attack)->getTextValueSuffix(), " ms") << n;
    }

    // The glyph and the second name do not say which limiter is meant; the key does.
    auto& rmsLink = page.getKeyedIconButton ("RMS link", "<link_off>", "channel");
    EXPECT_EQ (rmsLink.getTooltip(), juce::String::fromUTF8 (getBoolParamDescription (ids.bools.channelLinkRMS)));
    // The starting value is read and not assumed, so the click is checked as a toggle from either
    // state.
    const bool before = e.getBool (ids.bools.channelLinkRMS);
    rmsLink.onClick();
    EXPECT_EQ (e.getBool (ids.bools.channelLinkRMS), ! before);
    auto& peakThreshold = page.getKeyedIconButton ("Peak link", "<sync_disabled>", "threshold");
    const bool thresholdBefore = e.getBool (ids.bools.thresholdLinkPeak);
    peakThreshold.onClick();
    EXPECT_EQ (e.getBool (ids.bools.thresholdLinkPeak), ! thresholdBefore);
}
