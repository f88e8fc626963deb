// The visualiser, snapshots and dynamics menus of a real processor's page set: entries, ticks and
// enabled states as built, and what choosing an entry writes.

#include "MenuPageSupport.h"
#include "XErrorHandling.h"

using namespace qel;
using namespace menupagetest;

namespace
{
    /** The menu windows shown inside a page (a menu's window is a child of its page). */
    int menuWindowsIn (juce::Component& page)
    {
        // Looks at direct children only and skips hidden ones, so a dismissed window that is still
        // a child of the page isn't counted.
        int n = 0;
        for (auto* c : page.getChildren())
            if (c->getName() == "menu" && c->isVisible())
                ++n;
        return n;
    }

    /** Counts the menu windows that open inside a page. Under a shared display another window can
        hold the focus, and JUCE then closes a menu within a few milliseconds of opening it: a test
        that runs the message loop counts openings rather than the windows still shown. */
    struct MenuOpenings : juce::ComponentListener
    {
        // Takes a baseline before it listens: the windows already in the page go into the seen
        // list, the count goes back to zero, and from then on just the newcomers add to it.
        explicit MenuOpenings (juce::Component& p) : page (p)
        {
            // A dismissed menu's window can stay a (hidden) child for a while: it isn't a new one.
            note();
            // Has to come after note(), which has just counted the windows that were there before.
            count = 0;
            page.addComponentListener (this);
        }
        // The page is held by reference and must outlive this object, or the listener would be
        // removed from a component that has gone.
        ~MenuOpenings() override { page.removeComponentListener (this); }

        // JUCE calls this when a child is added and also when one is removed. A removal counts
        // nothing, because the remaining menu windows are already in the list.
        void componentChildrenChanged (juce::Component&) override { note(); }

        void note()
        {
            // Safe pointers, as a new window can take the address of one that has gone.
            for (auto* c : page.getChildren())
                if (c->getName() == "menu"
                    && std::none_of (seen.begin(), seen.end(), [c] (const auto& s) { return s.getComponent() == c; }))
                {
                    // Entries are not taken out again. One whose window has been deleted gives a
                    // null pointer, which matches no child, so a new window at the same address is
                    // still counted.
                    seen.emplace_back (c);
                    ++count;
                }
        }

        juce::Component& page;
        std::vector<juce::Component::SafePointer<juce::Component>> seen;
        int count = 0;
    };

    // The text holds escaped UTF-8 bytes, which need fromUTF8: juce::String's plain constructor
    // from char expects ASCII.
    const juce::String sourceToTarget = juce::String::fromUTF8 ("Source \xe2\x80\xba Target");
}

// Walks the whole list of names and ids, so a single name with a negative id fails the test and is
// printed by name.
TEST (MenuParams, EveryNameIsInTheCatalogue)
{
    for (const auto& [name, id] : menuParams().list())
        EXPECT_GE (id, 0) << name;
}

//==============================================================================
TEST (VisualizerMenu, EntriesFollowTheRasterTypeAndTheProcessKind)
{
    // The order matters as well as the texts, since the arrays are compared entry by entry. The
    // first four open submenus.
    const juce::StringArray common { "Source panel", "Target panel", "Output panel", "Raster type", "Show thresholds",
                                     "Show xfer func", "Show detector EQ", "Show peak meter", "Show axis labels", "Show axis lines" };
    for (const bool standalone : { false, true })
    {
        // A new fixture for each kind: the kind is set before the processor and its editor are
        // made, and it is put back after they have gone.
        KindFixture k (standalone);
        auto& e = k.f.engine();
        const auto& ids = menuParams();

        // The values 0 to 6 are the positions in the "Raster type" submenu. From 3 upwards, the
        // history and combined types, the menu gains its history entries.
        for (int raster = 0; raster <= 6; ++raster)
        {
            e.setInt (ids.ints.rasterType, raster);
            // Starts again from the ten common entries each time. Types 0 to 2 end with 11
            // entries; types 3 to 6 end with 13 in a standalone program and 14 in a plug-in.
            auto expected = common;
            if (raster >= 3)
            {
                expected.addArray ({ "Show history peak", "Reset history peak" });
                if (! standalone)
                    expected.add ("Show companion");
            }
            expected.add ("Show param context");

            // The menu stays in a variable because the entries hold plain pointers to submenus
            // that it owns. They would dangle if it were a temporary.
            const auto menu = LoudnessVisualizerMenu::build (k.f.page());
            const auto entries = entriesOf (menu);
            EXPECT_EQ (textsOf (entries), expected) << "raster " << raster << (standalone ? " standalone" : " plug-in");
            if (raster <= 2)
                EXPECT_EQ (entries.size(), 11u);

            for (size_t i = 0; i < 4; ++i)
                EXPECT_NE (entries[i].subMenu, nullptr) << entries[i].text;
        }
    }
}

// Sets known values, builds the menu, and compares ticks, greying and submenu texts with them. The
// history switch is then turned on and the menu built again, as an already built menu keeps its
// old state.
TEST (VisualizerMenu, TicksEnabledStatesAndSubmenus)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = menuParams();

    // A type of 3 or more is needed here: below that the menu has no history entries, and find
    // would return null for "Reset history peak".
    e.setInt (ids.ints.rasterType, 3);
    e.setInt (ids.ints.layoutTargetMode, 3);
    e.setBool (ids.bools.showTransfer, true);
    e.setBool (ids.bools.showAxis, false);
    e.setBool (ids.bools.showHistoryPeak, false);

    auto menu = LoudnessVisualizerMenu::build (f.page());
    auto entries = entriesOf (menu);
    EXPECT_TRUE (find (entries, "Show xfer func")->ticked);
    EXPECT_FALSE (find (entries, "Show axis labels")->ticked);
    // With the history peak off, its reset is offered but greyed out, and never ticked.
    EXPECT_FALSE (find (entries, "Reset history peak")->enabled);
    EXPECT_FALSE (find (entries, "Reset history peak")->ticked);

    // The position of a text in its list is the parameter value that it stands for, so the order
    // of these lists is part of what is tested.
    const struct { const char* title; juce::StringArray texts; } panels[] {
        { "Source panel", { "None", "Auto", "Source only", "Source over Target", "Source over Output" } },
        { "Target panel", { "None", "Auto", "Target only", "Target over Source", "Target over Output" } },
        { "Output panel", { "None", "Auto", "Output only", "Output over Source", "Output over Target" } },
        { "Raster type", { "None", "Histogram: loudness", "Histogram: delta", "History: loudness", "History: delta",
                           "Combined: loudness", "Combined: delta" } },
    };
    for (const auto& p : panels)
    {
        const auto sub = entriesOf (*find (entries, p.title)->subMenu);
        EXPECT_EQ (textsOf (sub), p.texts) << p.title;
        for (const auto& item : sub)
            EXPECT_TRUE (item.enabled) << item.text;
    }
    const auto target = entriesOf (*find (entries, "Target panel")->subMenu);
    // With the target mode at 3, the fourth entry, "Target over Source", must be ticked and the
    // other four must not.
    for (size_t v = 0; v < target.size(); ++v)
        EXPECT_EQ (target[v].ticked, v == 3) << target[v].text;
    const auto raster = entriesOf (*find (entries, "Raster type")->subMenu);
    EXPECT_TRUE (raster[3].ticked);

    e.setBool (ids.bools.showHistoryPeak, true);
    // The menu is a temporary here, so the new entries are good for their texts and flags, but
    // their subMenu pointers must not be followed after this line.
    entries = entriesOf (LoudnessVisualizerMenu::build (f.page()));
    EXPECT_TRUE (find (entries, "Reset history peak")->enabled);
    EXPECT_TRUE (find (entries, "Show history peak")->ticked);
}

// Runs entries of one menu, built once, and reads the engine after each. The menu has to stay
// alive throughout, as the submenus are opened from it between the writes.
TEST (VisualizerMenu, ChoicesWriteTheirParameters)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = menuParams();
    e.setInt (ids.ints.rasterType, 1);

    const auto menu = LoudnessVisualizerMenu::build (f.page());
    const auto entries = entriesOf (menu);

    // The value written is the entry's position in its submenu: "Target over Output" is the fifth,
    // so 4, and "Combined: delta" is the seventh, so 6.
    choose (entriesOf (*find (entries, "Target panel")->subMenu), "Target over Output");
    EXPECT_EQ (e.getInt (ids.ints.layoutTargetMode), 4);
    choose (entriesOf (*find (entries, "Raster type")->subMenu), "Combined: delta");
    EXPECT_EQ (e.getInt (ids.ints.rasterType), 6);

    // A switch writes the opposite of the value at the click, even when its tick is stale.
    const bool before = e.getBool (ids.bools.showPeakMeter);
    // Flips the value behind the built menu's back. If it was true it is now false, and the click
    // must write true again; an action that negated the old tick would write false and fail below.
    e.setBool (ids.bools.showPeakMeter, ! before);
    choose (entries, "Show peak meter");
    EXPECT_EQ (e.getBool (ids.bools.showPeakMeter), before);
    choose (entries, "Show param context");
    choose (entries, "Show param context");
    choose (entries, "Show axis lines");
    // Nothing else has written this switch since the menu was built, so one click must leave it
    // different from the tick shown then.
    EXPECT_NE (e.getBool (ids.bools.showAxisLines), find (entries, "Show axis lines")->ticked);
}

// Plants a peak and a trough in a history series, runs a menu entry, and expects both holds to be
// cleared. This is done for the reset entry and for the switch in both directions.
TEST (VisualizerMenu, HistoryPeakSwitchAndResetClearTheHolds)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = menuParams();
    // The processor is prepared and the deferred work applied before the history store is used, as
    // the check below needs a series to be there.
    f.processor->prepareToPlay (48000.0, 512);
    e.applyDeferredWork();
    // Type 4 is one of the history types. With a type below 3 the menu wouldn't contain the two
    // entries chosen below, and choose would fail.
    e.setInt (ids.ints.rasterType, 4);
    e.setBool (ids.bools.showHistoryPeak, true);

    auto* view = f.page().getVisualization() != nullptr ? f.page().getVisualization()->getView() : nullptr;
    ASSERT_NE (view, nullptr);

    const auto holdAndCheck = [&] (const char* entry)
    {
        LoudnessChannelHistory* ring = nullptr;
        {
            // The lock ends with this block, before the entry runs. std::mutex isn't recursive, so
            // an action that took the same mutex on this thread would hang.
            const std::lock_guard<std::mutex> l (e.getHistoryMutex());
            ring = e.getHistory().getStore().getSeries (0, 0, 0, false);
            // A failed assertion leaves just this lambda; the test goes on with the next call.
            ASSERT_NE (ring, nullptr);
            ring->maximum = 3.0f;
            ring->minimum = -3.0f;
        }
        // The menu is built afresh for each call, so the entry always comes from the state that
        // the previous call left.
        choose (entriesOf (LoudnessVisualizerMenu::build (f.page())), entry);
        const std::lock_guard<std::mutex> l (e.getHistoryMutex());
        // Cleared means a maximum of minus infinity and a minimum of plus infinity, so that the
        // next finite value replaces both. The planted 3 and -3 would show a hold that was left
        // alone.
        EXPECT_EQ (ring->maximum, -std::numeric_limits<float>::infinity()) << entry;
        EXPECT_EQ (ring->minimum, std::numeric_limits<float>::infinity()) << entry;
    };

    // The switch is on at this point, so the three calls cover a plain reset, then on to off, then
    // off to on.
    holdAndCheck ("Reset history peak");
    holdAndCheck ("Show history peak"); // turns it off and resets
    EXPECT_FALSE (e.getBool (ids.bools.showHistoryPeak));
    holdAndCheck ("Show history peak"); // turns it on and resets
    EXPECT_TRUE (e.getBool (ids.bools.showHistoryPeak));
    f.processor->releaseResources();
}

// The entries hold copies of the menu's actions, so these can still be called after the editor has
// been destroyed. Such a call must return without writing the parameter.
TEST (VisualizerMenu, ActionsOutlivingThePageSetDoNothing)
{
    std::vector<Entry> entries;
    juce::PopupMenu menu;
    auto processor = std::unique_ptr<LoudnessAudioProcessor>();
    {
        pagetest::Fixture f;
        menu = LoudnessVisualizerMenu::build (f.page());
        entries = entriesOf (menu);
        // Moved out of the fixture so that the processor survives the end of this block; its
        // parameter is read afterwards to show that nothing was written.
        processor = std::move (f.processor);
        f.owned.reset(); // the editor and its page set go; the processor stays
    }
    const bool before = processor->getLoudness().getBool (menuParams().bools.showThresholds);
    choose (entries, "Show thresholds");
    EXPECT_EQ (processor->getLoudness().getBool (menuParams().bools.showThresholds), before);
}

TEST (VisualizerMenu, RightClickInsideTheViewOnlyOpensTheMenu)
{
    testsupport::ignoreXErrors();
    pagetest::Fixture f;
    auto& page = f.page();
    auto* area = page.getVisualization();
    ASSERT_NE (area, nullptr);
    auto& window = *f.editor;
    window.addToDesktop (0);
    window.setVisible (true);
    pump (100);

    const auto view = area->getViewArea().toNearestInt();
    ASSERT_FALSE (view.isEmpty());
    const auto inside = view.getCentre().toFloat();
    // Three pixels left of and above the view's top left corner: for a view at 10, 20 this is the
    // point 7, 17, just outside.
    const auto outside = juce::Point<float> ((float) view.getX() - 3.0f, (float) view.getY() - 3.0f);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // Each of these three presses misses one condition: the right button, a position inside the
    // view, or the visualisation area as the component that was hit.
    page.mouseDown (pagetest::mouseEvent (*area, inside, inside, juce::ModifierKeys()));
    page.mouseDown (pagetest::mouseEvent (*area, outside, outside, right));
    page.mouseDown (pagetest::mouseEvent (page, inside, inside, right)); // a control over the view, not the view
    EXPECT_EQ (menuWindowsIn (page), 0);

    // Differs from the first press in the button alone. The window is counted at once, before the
    // message loop runs and can close it.
    page.mouseDown (pagetest::mouseEvent (*area, inside, inside, right));
    EXPECT_EQ (menuWindowsIn (page), 1);
    juce::PopupMenu::dismissAllActiveMenus();
    // A dismissed menu leaves the page through the message loop, so this waits for it. The loop
    // below asserts that none is left before it opens the next.
    testsupport::runMessagesUntil ([&] { return menuWindowsIn (page) == 0; });

    // The visualisation group's buttons open the visualiser and the snapshots menus.
    for (auto* icon : { "<settings>", "<layers>" })
    {
        ASSERT_EQ (menuWindowsIn (page), 0);
        // Made before the click, so that its baseline excludes older windows and an opening is
        // counted even if the menu closes again during the click.
        MenuOpenings openings (page);
        testsupport::click (page.getIconButton (icon, "viz"));
        EXPECT_EQ (openings.count, 1) << icon;
        juce::PopupMenu::dismissAllActiveMenus();
        testsupport::runMessagesUntil ([&] { return menuWindowsIn (page) == 0; });
    }
}

TEST (PopupMenus, AMenuStillOpenWhenItsPageGoesIsDismissed)
{
    testsupport::ignoreXErrors();
    {
        pagetest::Fixture f;
        f.editor->addToDesktop (0);
        f.editor->setVisible (true);
        pump (50);
        // Opens one menu without a target component and one attached to a button, so both ways of
        // opening are covered when the page is destroyed.
        f.page().triggerSnapshotsPopupMenu (nullptr);
        f.page().triggerDynamicsPopupMenu (&f.page().getIconButton ("<settings>", "viz"));
        // Counted without running the message loop in between, so a change of focus has had no
        // chance to close either menu.
        ASSERT_EQ (menuWindowsIn (f.page()), 2);
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);
    }
    // Both menus went with their page at once: none is left modal, catching the clicks.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // Lets messages still queued by the two menus arrive after the page has gone. The call below
    // returns true if a menu was still active.
    pump (100);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

//==============================================================================
TEST (SnapshotsMenu, EntriesNameTheOtherSeriesAndFollowTheSwitches)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& b = menuParams().bools;
    // Turns on one switch of each group, each for a different series: enable for Source, fill for
    // Target, show for Output. A menu that mixed up series or switches would show the wrong row.
    for (int id : { b.snapshotEnableSrc, b.snapshotEnableTrg, b.snapshotEnableOut, b.snapshotFillSrc, b.snapshotFillTrg,
                    b.snapshotFillOut, b.snapshotShowSrc, b.snapshotShowTrg, b.snapshotShowOut })
        e.setBool (id, id == b.snapshotEnableSrc || id == b.snapshotFillTrg || id == b.snapshotShowOut);

    const auto menu = LoudnessSnapshotsMenu::build (f.page());
    const auto top = entriesOf (menu);
    ASSERT_EQ (textsOf (top), juce::StringArray ({ "Snapshot: Source", "Snapshot: Target", "Snapshot: Output" }));

    // One row for each series. The first text says "Clear" where a snapshot is enabled and "Save"
    // elsewhere, and the two copy texts name the other two series in the order Source, Target,
    // Output.
    const struct { const char* first; const char* copy1; const char* copy2; bool fill, show; } expected[] {
        { "Clear snapshot", "Copy snapshot to target", "Copy snapshot to output", false, false },
        { "Save snapshot", "Copy snapshot to source", "Copy snapshot to output", true, false },
        { "Save snapshot", "Copy snapshot to source", "Copy snapshot to target", false, true },
    };
    for (size_t s = 0; s < 3; ++s)
    {
        // Separators are kept here, so the line between the copy entries and the file entries is
        // checked too.
        const auto sub = entriesOf (*top[s].subMenu, true);
        const auto& x = expected[s];
        EXPECT_EQ (textsOf (sub), juce::StringArray ({ x.first, "Fill snapshot", "Show snapshot", x.copy1, x.copy2, "---",
                                                        "Import snapshot ...", "Export snapshot ..." })) << top[s].text;
        // The first entry shows its state through its text, so it must stay without a tick even
        // for Source, where the snapshot is enabled.
        EXPECT_FALSE (sub[0].ticked);
        EXPECT_EQ (sub[1].ticked, x.fill);
        EXPECT_EQ (sub[2].ticked, x.show);
        for (const auto& item : sub)
            if (! item.separator)
                EXPECT_TRUE (item.enabled && ! (item.ticked && item.text.startsWith ("Copy"))) << item.text;
    }
}

TEST (SnapshotsMenu, ChoicesWriteTheValueOppositeToTheOneShownAndCopy)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& b = menuParams().bools;
    ASSERT_FALSE (e.getBool (b.snapshotEnableTrg));

    // "Save snapshot" on Target takes one; the menu opened again offers to clear it.
    auto menu = LoudnessSnapshotsMenu::build (f.page());
    auto top = entriesOf (menu);
    // The submenus follow the order Source, Target, Output, so index 1 is Target.
    choose (entriesOf (*top[1].subMenu), "Save snapshot");
    EXPECT_TRUE (e.getBool (b.snapshotEnableTrg));
    // Assigning a new menu frees the submenus that the old entries point to, so top has to be
    // filled again before it is used.
    menu = LoudnessSnapshotsMenu::build (f.page());
    top = entriesOf (menu);
    EXPECT_EQ (entriesOf (*top[1].subMenu)[0].text, "Clear snapshot");

    // Fill and show write the opposite of what the menu showed, even if the value changed since.
    menu = LoudnessSnapshotsMenu::build (f.page());
    top = entriesOf (menu);
    const auto output = entriesOf (*top[2].subMenu);
    const bool fillShown = e.getBool (b.snapshotFillOut);
    // If the menu showed fill as off, the value is now on and the click must write on, leaving it
    // as it is. A switch that negated the current value, as the visualiser's do, would turn it
    // off.
    e.setBool (b.snapshotFillOut, ! fillShown);
    choose (output, "Fill snapshot");
    EXPECT_EQ (e.getBool (b.snapshotFillOut), ! fillShown);
    choose (output, "Show snapshot");
    EXPECT_NE (e.getBool (b.snapshotShowOut), output[2].ticked);

    // A copy from a series without a snapshot still turns the destination's on.
    ASSERT_FALSE (e.getBool (b.snapshotEnableSrc));
    ASSERT_FALSE (e.getBool (b.snapshotEnableOut));
    choose (entriesOf (*top[0].subMenu), "Copy snapshot to output");
    EXPECT_TRUE (e.getBool (b.snapshotEnableOut));
    EXPECT_FALSE (e.getBool (b.snapshotEnableSrc));
}

//==============================================================================
TEST (DynamicsMenu, EntriesAndTexts)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = menuParams();
    // Type 2 and mode 1 put these two ticks away from the first entry, so a menu that ticked its
    // first entry regardless would fail.
    e.setInt (ids.ints.dynamicsType, 2);
    e.setInt (ids.ints.limiterMode, 1);

    const auto menu = LoudnessDynamicsMenu::build (f.page());
    const auto top = entriesOf (menu);
    ASSERT_EQ (textsOf (top), juce::StringArray ({ "Dynamics type", "Ballistics type", "IIR contour type", "Low level type", "Limiter mode" }));

    const juce::StringArray texts[] {
        { sourceToTarget, "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" },
        { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" },
        { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" },
        { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" },
        { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" },
    };
    // In the same order as the top entries and the text lists, as one index runs through all
    // three.
    const int params[] { ids.ints.dynamicsType, ids.ints.ballisticsType, ids.ints.IIRContourTypeV2, ids.ints.lowLevelTypeV3, ids.ints.limiterMode };
    for (size_t s = 0; s < 5; ++s)
    {
        ASSERT_NE (top[s].subMenu, nullptr);
        const auto sub = entriesOf (*top[s].subMenu);
        EXPECT_EQ (textsOf (sub), texts[s]) << top[s].text;
        // An entry's position is its parameter value, so exactly the entry at the stored value is
        // ticked.
        for (size_t v = 0; v < sub.size(); ++v)
            EXPECT_EQ (sub[v].ticked, (int) v == e.getInt (params[s])) << sub[v].text;
    }

    // "Soft Limiting" is the sixth entry, so 5 is written. The one menu serves all five choices,
    // because these actions write a fixed value whatever was ticked when it was built.
    choose (entriesOf (*top[0].subMenu), "Soft Limiting");
    EXPECT_EQ (e.getInt (ids.ints.dynamicsType), 5);
    choose (entriesOf (*top[1].subMenu), "Inertial: direct");
    EXPECT_EQ (e.getInt (ids.ints.ballisticsType), 3);
    choose (entriesOf (*top[3].subMenu), "Low-Level Gate");
    EXPECT_EQ (e.getInt (ids.ints.lowLevelTypeV3), 3);
    choose (entriesOf (*top[4].subMenu), "Limiter: Peak");
    EXPECT_EQ (e.getInt (ids.ints.limiterMode), 2);
    choose (entriesOf (*top[2].subMenu), "C-Weighting");
    EXPECT_EQ (e.getInt (ids.ints.IIRContourTypeV2), 4);
}

TEST (DynamicsMenu, ContourTypesAreGreyedButStillTicked)
{
    pagetest::Fixture f;
    auto& e = f.engine();
    const auto& ids = menuParams();
    e.setInt (ids.ints.IIRContourTypeV2, 2);

    // Loudness types 0 to 11; the windowed ones (momentary, short term, integrated) offer the weighting.
    const bool windowed[12] { true, true, false, false, false, true, true, false, false, false, true, true };
    // Goes through all 72 pairs of state and type, and builds a new menu for each.
    for (const int state : { 0, 1, 2, 3, 4, 5 })
        for (int type = 0; type < 12; ++type)
        {
            e.setInt (ids.ints.loudnessTypeV2, type);
            e.setOptimizationState (state);
            const auto menu = LoudnessDynamicsMenu::build (f.page());
            const auto top = entriesOf (menu);
            const auto contour = entriesOf (*top[2].subMenu);
            ASSERT_EQ (contour.size(), 5u);
            for (size_t v = 0; v < contour.size(); ++v)
            {
                // Both conditions must hold: type 0 is enabled in state 2 and greyed in state 3,
                // while type 2 is greyed in all six states. The tick stays on the third entry
                // throughout.
                EXPECT_EQ (contour[v].enabled, windowed[type] && state < 3) << "type " << type << " state " << state;
                EXPECT_EQ (contour[v].ticked, v == 2);
            }
            // The other submenus stay enabled.
            for (const size_t s : { 0u, 1u, 3u, 4u })
                for (const auto& item : entriesOf (*top[s].subMenu))
                    EXPECT_TRUE (item.enabled);
        }
    e.setOptimizationState (0);
}
