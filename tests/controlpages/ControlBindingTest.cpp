// Every control of the Compression, Loudness and Limiter pages, in a state of its page that shows
// it: it is placed inside the page, enabled, and moving it writes the parameter it is bound to.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ControlFixture.h"

using namespace qel;
using namespace controlpagetest;

namespace
{
    // One state of one page, with the ids of the parameters whose controls that state shows. A
    // control belongs in a list only if setup leaves it both visible and enabled.
    struct Scenario
    {
        const char* name;
        int tab;
        // Receives the page as well as the engine because some of the state, such as the selected
        // gate tab, is held by the page.
        std::function<void (Loudness&, LoudnessGuiStandard&)> setup;
        std::vector<int> floats, ints, bools;
    };

    void setInts (Loudness& e, std::initializer_list<std::pair<int, int>> values)
    {
        for (auto [id, v] : values)
            e.setInt (id, v);
    }

    /** A value one step away from the slider's, inside its range. */
    double nextValue (const juce::Slider& s)
    {
        // The step is the larger of the slider's interval and a fiftieth of its range, so that the
        // move is clearly visible in the parameter. With range 0 to 10, interval 0.1 and value 9.9
        // the step is 0.2; 10.1 would leave the range, so the result is 9.7.
        const auto range = s.getRange();
        const double step = std::max (s.getInterval() > 0.0 ? s.getInterval() : 0.0, range.getLength() / 50.0);
        const double up = s.getValue() + step;
        return up <= range.getEnd() ? up : s.getValue() - step;
    }
}

TEST (ControlPages, EveryControlMovesItsOwnParameter)
{
    // A missing name would otherwise be used as a negative id further down, so the test stops here
    // and says which one it is.
    for (const auto& [name, id] : controlPageParams().list())
        ASSERT_GE (id, 0) << name << " is not in the catalogue";

    Fixture f;
    const auto& i = f.cids().ints;
    const auto& fl = f.cids().floats;
    const auto& b = f.cids().bools;

    // A look-ahead budget of 480 samples, so that the look-ahead controls show.
    const auto common = [&] (Loudness& e)
    {
        e.setInt (f.ids().ints.lookaheadBudgetUnits, 0);
        e.setFloat (f.ids().floats.lookaheadBudget, 480.0f);
        // Scenarios call this first and then set their own values, so theirs win: the gate view
        // replaces the lowLevelTypeV3 of 0 with 3. Calling it last would undo that.
        setInts (e, { { i.rateMode, 1 }, { i.lookaheadModeV2, 1 }, { i.limiterMode, 1 }, { i.lowLevelTypeV3, 0 } });
    };

    const std::vector<Scenario> scenarios {
        { "source and target in LUFS, times in ms", 0,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              // The unit parameters decide which set of time sliders shows: 0 samples, 1
              // milliseconds, 2 beats, 3 percent of the look-ahead. Sliders of another unit need a
              // scenario of their own.
              setInts (e, { { i.dynamicsType, 0 }, { i.loudnessTypeV2, 0 }, { i.attackUnits, 1 }, { i.releaseUnits, 1 } });
          },
          { fl.sourceMinLUFS, fl.sourceMaxLUFS, fl.targetMinLUFS, fl.targetMaxLUFS, fl.attackMs, fl.attackHoldMs, fl.releaseMs,
            fl.releaseHoldMs, fl.attackRate, fl.releaseRate, fl.lookaheadMsV2, fl.knee, fl.dryWet, fl.outputGainV2 },
          { i.dynamicsType, i.IIRContourTypeV2, i.limiterMode, i.attackUnits, i.releaseUnits, i.rateMode, i.lookaheadModeV2 },
          { b.vibeCheck, b.sidechain, b.learnSource, b.learnTarget } },
        { "peak ranges in dBFS, times in samples", 0,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              // Type 4 swaps the LUFS range sliders for the dBFS ones, which are bound to separate
              // parameters.
              setInts (e, { { i.dynamicsType, 0 }, { i.loudnessTypeV2, 4 }, { i.attackUnits, 0 }, { i.releaseUnits, 0 } });
          },
          { fl.sourceMinDBFS, fl.sourceMaxDBFS, fl.targetMinDBFS, fl.targetMaxDBFS, fl.attack, fl.attackHold, fl.release, fl.releaseHold },
          {}, {} },
        { "attack in beats, release in percent of the look-ahead", 0,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              setInts (e, { { i.dynamicsType, 1 }, { i.attackUnits, 2 }, { i.releaseUnits, 3 } });
          },
          { fl.attackBeatsNum, fl.attackBeatsDen, fl.releaseLookaheadPercent, fl.releaseHoldLookaheadPercent }, {}, {} },
        { "attack in percent of the look-ahead, release in beats", 0,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              // Mirrors the scenario before it, so that attack and release are each seen in beats
              // and in percent.
              setInts (e, { { i.dynamicsType, 5 }, { i.attackUnits, 3 }, { i.releaseUnits, 2 } });
          },
          { fl.attackLookaheadPercent, fl.attackHoldLookaheadPercent, fl.releaseBeatsNum, fl.releaseBeatsDen }, {}, {} },
        { "gate view", 0,
          [&] (Loudness& e, LoudnessGuiStandard& p)
          {
              common (e);
              setInts (e, { { i.dynamicsType, 2 }, { i.lowLevelTypeV3, 3 }, { i.gateAttackMode, 1 }, { i.gateReleaseMode, 2 } });
              p.selectedTabs[LoudnessGuiStandard::gateTabs] = 0;
          },
          { fl.gateAttackMs, fl.gateAttackHoldMs, fl.gateReleaseMs, fl.gateReleaseHoldMs }, { i.gateAttackMode, i.gateReleaseMode }, {} },
        { "loudness page with every band on", 1,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              setInts (e, { { i.loudnessTypeV2, 0 }, { i.adaptiveType, 1 } });
              // The controls of a detector band are tested with their band switched on, so all
              // three are enabled before the page opens.
              for (int id : { b.detectorEQLowPassEnabled, b.detectorEQMidBandEnabled, b.detectorEQHighPassEnabled })
                  e.setBool (id, true);
          },
          { fl.detectorEQTrim, fl.detectorEQMix, fl.detectorEQLowPassFreq, fl.detectorEQMidBandFreq, fl.detectorEQMidBandGain,
            fl.detectorEQMidBandQ, fl.detectorEQHighPassFreq, fl.adaptiveThreshold },
          { i.IIRContourTypeV2, i.detectorEQMonitorMode, i.detectorEQLowPassSlope, i.detectorEQMidBandShape, i.detectorEQHighPassSlope, i.adaptiveType },
          { b.showDetectorEQ, b.detectorEQLowPassEnabled, b.detectorEQMidBandEnabled, b.detectorEQHighPassEnabled, b.adaptiveStartup,
            b.adaptiveEdges } },
        { "limiter page", 2,
          [&] (Loudness& e, LoudnessGuiStandard&)
          {
              common (e);
              e.setBool (b.thresholdLink, false);
              // While the engine learns, the compensationGainDeltaDb slider is disabled, and the
              // loop below requires an enabled control.
              e.setBool (b.compensationLearn, false);
          },
          { fl.limiterThreshold, fl.limiterCeiling, fl.limiterLookaheadMs, fl.compensationTargetLoudness, fl.compensationGainDeltaDb },
          { i.limiterMode, i.compensationMode }, {} },
    };

    auto& e = f.engine();
    auto& page = f.page();
    for (const auto& s : scenarios)
    {
        // Runs again before every single control, because moving one can change which others show:
        // the next attackUnits value, for instance, brings up different sliders. Setup comes
        // before open so that the page is laid out from the new state.
        const auto prepare = [&]
        {
            s.setup (e, page);
            f.open (s.tab);
        };

        for (int id : s.floats)
        {
            prepare();
            auto* c = f.slider (id);
            const auto what = juce::String (s.name) + ": " + getFloatParamId (id);
            // Stops the test when the control does not show; the lines below are meaningful only
            // for one that does.
            ASSERT_TRUE (f.shows (c)) << what;
            EXPECT_TRUE (c->isEnabled()) << what;
            const float before = e.getFloat (id);
            c->setValue (nextValue (*c), juce::sendNotificationSync);
            EXPECT_NE (e.getFloat (id), before) << what;
            // Compares with the slider's own value after the move, since the slider may snap the
            // requested one to its interval. The tolerance grows with the value, as float
            // precision does: 0.0001 up to 1, but 0.1 at 1000.
            EXPECT_NEAR (e.getFloat (id), c->getValue(), 1e-4 * std::max (1.0, std::abs (c->getValue()))) << what;
        }
        for (int id : s.ints)
        {
            prepare();
            auto* c = f.selector (id);
            const auto what = juce::String (s.name) + ": " + getIntParamId (id);
            ASSERT_TRUE (f.shows (c)) << what;
            EXPECT_TRUE (c->isEnabled()) << what;
            // Wraps around, so the last item leads to the first. The check below relies on the
            // parameter holding the item's index, so the order of the items has to match the
            // parameter's values.
            const int next = (c->getSelectedItemIndex() + 1) % c->getNumItems();
            c->setSelectedItemIndex (next, juce::sendNotificationSync);
            EXPECT_EQ (e.getInt (id), next) << what;
        }
        for (int id : s.bools)
        {
            prepare();
            auto* c = f.toggle (id);
            const auto what = juce::String (s.name) + ": " + getBoolParamId (id);
            ASSERT_TRUE (f.shows (c)) << what;
            EXPECT_TRUE (c->isEnabled()) << what;
            const bool before = e.getBool (id);
            // The new state is derived from the engine and not from the button. A button that
            // showed the wrong state would see no change here, send nothing and fail the check.
            c->setToggleState (! before, juce::sendNotificationSync);
            EXPECT_EQ (e.getBool (id), ! before) << what;
        }
    }

    // The page's own buttons: threshold link and the compensation action.
    e.setFloat (fl.compensationGainDeltaDb, 0.0f);
    // The float loop left a moved correction behind, with which the action button would offer
    // "Reset". It was set to 0 above, and opening the page again brings the button back to
    // "Learn".
    f.open (2);
    ASSERT_TRUE (f.shows (f.page().thresholdLinkButton));
    // The limiter scenario left the link and learning off, so a single click on each button has to
    // turn its parameter on.
    f.page().thresholdLinkButton->onClick();
    EXPECT_TRUE (e.getBool (b.thresholdLink));
    auto& action = page.getIconButton ("Learn", "compressorCompensationAction");
    ASSERT_TRUE (f.shows (&action));
    action.onClick();
    EXPECT_TRUE (e.getBool (b.compensationLearn));
}
