/*
 * Stacks the group frames in one column, performs it, and then fills the groups with rows of
 * controls that already exist on the page and are looked up by parameter id. A control that is not
 * found is skipped, so its row is still built with what remains. The detector EQ rows go through a
 * small builder that keeps widths and margins uniform, while the adaptive rows are assembled
 * directly. The adaptive threshold row also takes its unit and enabled state from the engine,
 * which must therefore be attached before layout.
 */
namespace qel
{

// The Loudness page, the second main tab: the visualisation over the "Loudness window",
// "Detector EQ" and "Adaptive window" groups.

using namespace controlpages;

void LoudnessGuiTab::layoutPageLoudness()
{
    auto& page = getPageSet();

    pageCode = pageLoudness;
    refreshLookaheadSlider();

    page.getGroup ("Visualization", "").setVisible (true);
    auto& column = getPageTop (false);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    // The table order is the screen order below the visualisation. The heights follow the row
    // counts, at 26 for each row plus 26 more: one row gives 52, two give 78 and five give 156. A
    // group that gains a row needs a larger value here. The names are used again in the
    // layoutInGroup calls, so a rename must change both places.
    const std::pair<const char*, float> groups[] { { "Loudness window", 52.0f }, { "Detector EQ", 156.0f }, { "Adaptive window", 78.0f } };
    for (const auto& [name, minHeight] : groups)
        column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, name)).withMinHeight (minHeight).withMargin (groupMargin));
    // The groups have minimum heights and no flex share, 286 in total before margins, so the
    // height left over goes to the visualisation.
    column.performLayout (juce::Rectangle<float> (0.0f, 0.0f, (float) page.getWidth(), (float) page.getHeight()));

    auto& window = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    window.items.add (juce::FlexItem (getRowLoudnessType (true)).withHeight (controlRowHeight).withMargin (groupMargin));
    layoutInGroup (window, "Loudness window", 1);

    auto& adaptive = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    adaptive.items.add (juce::FlexItem (getRowAdaptiveGeneral()).withHeight (controlRowHeight).withMargin (groupMargin));
    adaptive.items.add (juce::FlexItem (getRowAdaptiveThreshold()).withHeight (controlRowHeight).withMargin (groupMargin));
    layoutInGroup (adaptive, "Adaptive window", 1);

    // Filled last although it sits in the middle: the vertical position comes from the column
    // above, not from the order of these calls.
    layoutInGroup (getGroupDetectorEQ(), "Detector EQ", 1);

    layoutVisualizationGroup();
}

juce::FlexBox& LoudnessGuiTab::getGroupDetectorEQ()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    // The five rows are added whether or not their controls were found, so the group's content
    // height stays constant.
    for (auto* row : { &getRowDetectorEQMonitor(), &getRowDetectorEQTrimMix(), &getRowDetectorEQLowPass(),
                       &getRowDetectorEQMidBand(), &getRowDetectorEQHighPass() })
        column.items.add (juce::FlexItem (*row).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

namespace
{
    /** Adds the items of one detector-EQ row: labels 110 wide, sliders with the control margin,
        selectors and toggles with the group margin. */
    struct DetectorEqRowBuilder
    {
        // The builder holds only references and lives for one row method. Returning its row
        // afterwards is valid because the box belongs to the pool, not to the builder.
        LoudnessGuiTab& tab;
        LoudnessGuiStandard& page;
        juce::FlexBox& row;

        void label (const char* text)
        {
            row.items.add (page.makeLabelItem (text, 110.0f, "detectorEQ").withHeight (controlRowHeight).withMargin (tab.groupMargin));
        }

        // The grow value is a share of the width left after the fixed items. If a slider is
        // missing, its share passes to the other growing items in the row.
        void slider (int id, float grow, const juce::String& suffix)
        {
            if (auto* s = page.getComponents().getSlider (id))
            {
                setSuffix (*s, suffix);
                row.items.add (juce::FlexItem (*s).withFlex (grow).withHeight (controlRowHeight).withMargin (tab.controlMargin));
            }
        }

        // A width of 0 means "stretch": the selector then takes a flex share of 1 instead of a
        // fixed width.
        void selector (int id, float width)
        {
            if (auto* b = page.getComponents().getComboBox (id))
            {
                auto item = juce::FlexItem (*b).withHeight (controlRowHeight).withMargin (tab.groupMargin);
                row.items.add (width > 0.0f ? item.withWidth (width) : item.withFlex (1.0f));
            }
        }

        // Here a width of 0 means the button's own preferred width, unlike in selector, where it
        // means stretching.
        void toggle (int id, float width)
        {
            if (auto* t = page.getComponents().getToggle (id))
                row.items.add (juce::FlexItem (*t).withWidth (width > 0.0f ? width : (float) getPreferredButtonWidth (*t))
                                   .withHeight (controlRowHeight).withMargin (tab.groupMargin));
        }
    };
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQMonitor()
{
    const auto& ids = controlPageParams();
    DetectorEqRowBuilder b { *this, getPageSet(), flexBoxPool.acquire (juce::FlexBox::Direction::row) };
    b.label ("Monitor");
    // The stretching selector takes up the spare width, which pushes the toggle to the right end
    // of the row.
    b.selector (ids.ints.detectorEQMonitorMode, 0.0f);
    addControlGap (b.row, 5.0f);
    b.toggle (ids.bools.showDetectorEQ, 0.0f);
    return b.row;
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQTrimMix()
{
    const auto& ids = controlPageParams();
    DetectorEqRowBuilder b { *this, getPageSet(), flexBoxPool.acquire (juce::FlexBox::Direction::row) };
    b.label ("Trim");
    // Both sliders have the same share, so Trim and Mix stay equally wide at any page width.
    b.slider (ids.floats.detectorEQTrim, 1.0f, " dB");
    addControlGap (b.row, 5.0f);
    b.label ("Mix");
    b.slider (ids.floats.detectorEQMix, 1.0f, "%");
    return b.row;
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQLowPass()
{
    const auto& ids = controlPageParams();
    DetectorEqRowBuilder b { *this, getPageSet(), flexBoxPool.acquire (juce::FlexBox::Direction::row) };
    b.label ("Low-pass");
    // The toggle and the slope selector have fixed widths, 26 and 160, so the frequency slider
    // alone absorbs changes in page width. The high-pass row uses the same numbers, which keeps
    // the two rows aligned; change them together.
    b.toggle (ids.bools.detectorEQLowPassEnabled, 26.0f);
    b.slider (ids.floats.detectorEQLowPassFreq, 1.0f, " Hz");
    b.selector (ids.ints.detectorEQLowPassSlope, 160.0f);
    return b.row;
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQMidBand()
{
    const auto& ids = controlPageParams();
    DetectorEqRowBuilder b { *this, getPageSet(), flexBoxPool.acquire (juce::FlexBox::Direction::row) };
    b.label ("Mid");
    b.toggle (ids.bools.detectorEQMidBandEnabled, 26.0f);
    // The shares add up to 3.6, so 360 of free width is split into 155 for frequency, 110 for gain
    // and 95 for Q.
    b.slider (ids.floats.detectorEQMidBandFreq, 1.55f, " Hz");
    b.slider (ids.floats.detectorEQMidBandGain, 1.1f, " dB");
    // The empty suffix leaves Q as a plain number, without a unit.
    b.slider (ids.floats.detectorEQMidBandQ, 0.95f, {});
    b.selector (ids.ints.detectorEQMidBandShape, 160.0f);
    return b.row;
}

juce::FlexBox& LoudnessGuiTab::getRowDetectorEQHighPass()
{
    const auto& ids = controlPageParams();
    DetectorEqRowBuilder b { *this, getPageSet(), flexBoxPool.acquire (juce::FlexBox::Direction::row) };
    b.label ("High-pass");
    // Same widths as in the low-pass and mid rows, so the toggles and the selectors line up in
    // columns.
    b.toggle (ids.bools.detectorEQHighPassEnabled, 26.0f);
    b.slider (ids.floats.detectorEQHighPassFreq, 1.0f, " Hz");
    b.selector (ids.ints.detectorEQHighPassSlope, 160.0f);
    return b.row;
}

juce::FlexBox& LoudnessGuiTab::getRowAdaptiveGeneral()
{
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = controlPageParams();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (page.makeLabelItem ("General", 130.0f, "adaptive").withHeight (controlRowHeight).withMargin (groupMargin));
    // The toggles are as wide as their text needs, and a missing one leaves no hole, as the next
    // item moves up.
    for (int id : { ids.bools.adaptiveStartup, ids.bools.adaptiveEdges })
        if (auto* t = controls.getToggle (id))
            row.items.add (juce::FlexItem (*t).withWidth ((float) getPreferredButtonWidth (*t)).withHeight (controlRowHeight).withMargin (groupMargin));
    // An empty growing item that separates the toggles from the type selector and keeps the
    // selector at the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (controlRowHeight).withMargin (groupMargin));
    if (auto* type = controls.getComboBox (ids.ints.adaptiveType))
        row.items.add (juce::FlexItem (*type).withWidth (160.0f).withHeight (controlRowHeight).withMargin (groupMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowAdaptiveThreshold()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (page.makeLabelItem ("Threshold", 130.0f, "adaptive").withHeight (controlRowHeight).withMargin (groupMargin));
    // Without the slider, the row consists of the label alone and the engine is not read.
    if (auto* s = page.getComponents().getSlider (ids.floats.adaptiveThreshold))
    {
        // The threshold is shown in the unit of the current loudness type, which can change
        // between layouts, so the suffix is set again on each one.
        setSuffix (*s, unitOf (engine->getInt (ids.ints.loudnessTypeV2)));
        // Adaptive type 0 disables the slider but keeps it visible, so the row does not change
        // shape when the type is switched.
        s->setEnabled (engine->getInt (ids.ints.adaptiveType) != 0);
        row.items.add (juce::FlexItem (*s).withFlex (1.0f).withHeight (controlRowHeight).withMargin (groupMargin));
    }
    return row;
}

} // namespace qel
