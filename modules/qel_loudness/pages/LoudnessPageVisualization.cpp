/*
 * Connects the bit depth selector to the stored setting and builds the rows of the page from
 * pooled flex boxes. Setup installs the handlers and shows the stored value; layout then sizes the
 * three group frames and fits the inner columns into them. Sliders, toggles and combo boxes are
 * looked up by parameter id and left out when absent. The history row is chosen from the unit
 * selected at layout time, so a change of unit needs a relayout to show other sliders. The render
 * depth is shared through the user settings and accessed under their mutex.
 */
namespace qel
{

// The Visualization page, one of the main tabs of the page set: the raster drawing, the render bit
// depth and the length of the loudness history, below the visualisation.

namespace visualization_page_detail
{
    constexpr float vizRowHeight = 22.0f;
    // One width for the row captions, so the controls beside them start at the same x.
    constexpr float vizLabelWidth = 130.0f;

    /** "renderBPP" of a bits-per-pixel item id: 2 is 16, 3 is 32, anything else 8. */
    int getRenderBppOfItemId (int itemId) noexcept
    {
        return itemId == 2 ? 16 : itemId == 3 ? 32 : 8;
    }

    /** The item index that shows a stored "renderBPP": 16 and 32 have their own, anything else
        shows "8-Bit Int". */
    int getItemIndexOfRenderBpp (int renderBpp) noexcept
    {
        // Must agree with getRenderBppOfItemId through the item order of the box. A stored 16
        // gives index 1, and the item there needs id 2 for a selection to write 16 back.
        return renderBpp == 16 ? 1 : renderBpp == 32 ? 2 : 0;
    }

} // namespace visualization_page_detail

void LoudnessGuiTab::setupPageVisualization()
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();

    // The visualisation group's menu buttons, which every page with the group places.
    page.getIconButton ("<settings>", "viz").onClick = [this] { triggerVisualizerPopupMenu (nullptr); };
    page.getIconButton ("<layers>", "viz").onClick = [this] { triggerSnapshotsPopupMenu (nullptr); };

    auto* box = page.bppSelectorBox.get();
    // Without a selector the setup ends here, with the two menu buttons already wired.
    if (box == nullptr)
        return;

    if (theme != nullptr)
        theme->applyLookAndFeel (1, box);

    // The box pointer is captured raw, which holds because the handler is stored in the box itself
    // and goes away with it.
    box->onChange = [this, box]
    {
        {
            auto& settings = getLoudnessUserSettings();
            // The lock ends with the inner scope, before updateLayout, so layout code is free to
            // lock the settings itself.
            const std::lock_guard<std::mutex> lock (settings.mutex);
            settings.renderBPP = getRenderBppOfItemId (box->getSelectedId());
        }
        getPageSet().updateLayout();
    };

    // The value is copied out so that the lock is not held while the box is changed.
    int stored = 0;
    {
        auto& settings = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        stored = settings.renderBPP;
    }
    // Suppressing the notification keeps onChange from writing the setting back and relaying out
    // during setup. A stored 24 shows index 0 but stays 24 until the user picks an item.
    box->setSelectedId (box->getItemId (getItemIndexOfRenderBpp (stored)), juce::dontSendNotification);

    box->setVisible (true);
    page.addAndMakeVisible (*box);
}

void LoudnessGuiTab::layoutPageVisualization()
{
    pageCode = pageVisualization;
    auto& page = getPageSet();
    auto& column = getPageTop (false);

    page.getGroup ("Visualization", "").setVisible (true);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    // Six rows and the 16 top inset need 16 + 6 * 22 = 148, which leaves 34 for margins. A seventh
    // row needs a larger minimum.
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualizer")).withMinHeight (182.0f).withMargin (groupMargin));
    // One row needs 16 + 22 = 38, which leaves 14 for margins.
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "History")).withMinHeight (52.0f).withMargin (groupMargin));
    // Has to come before layoutInGroupFrame, which reads the group bounds set here.
    column.performLayout (page.getLocalBounds().toFloat());

    auto& history = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    history.items.add (juce::FlexItem (getRowHistoryTime()).withHeight (visualization_page_detail::vizRowHeight).withMargin (groupMargin));
    auto& visualizer = getGroupVisualizer();

    layoutInGroupFrame (history, "History");
    layoutInGroupFrame (visualizer, "Visualizer");

    layoutVisualizationGroup();
}

// Expects a group that the outer column has already placed. A frame at (0, 100) of 300 x 52 gives
// (8, 116) and a width of 284, with the height passed on as it is; the width is clamped at 0.
void LoudnessGuiTab::layoutInGroupFrame (juce::FlexBox& box, const juce::String& groupName)
{
    const auto b = getPageSet().getGroup (groupName, "").getBounds().toFloat();
    box.performLayout (juce::Rectangle<float> (b.getX() + 8.0f, b.getY() + 16.0f, std::max (0.0f, b.getWidth() - 16.0f), b.getHeight()));
}

// The text is also the lookup name of the label, and extraName separates labels with equal text.
// The item is returned by value so that callers can chain height and margin onto it.
juce::FlexItem LoudnessGuiTab::makeTextLabelItem (const juce::String& text, float width, const juce::String& extraName)
{
    auto& page = getPageSet();
    auto& label = page.getLabel (text, extraName);
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
    return page.makeLabelItem (text, width, extraName);
}

juce::FlexBox& LoudnessGuiTab::getGroupVisualizer()
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();
    const auto& ids = menuParams();

    auto& bucket = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    bucket.items.add (makeTextLabelItem ("Bucket size", vizLabelWidth, "").withHeight (vizRowHeight).withMargin (groupMargin));
    if (auto* s = page.getComponents().getSlider (ids.floats.bucketSize))
        bucket.items.add (juce::FlexItem (*s).withFlex (1.0f).withHeight (vizRowHeight).withMargin (controlMargin));

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    // The list order is the order from top to bottom. The row pointers are held while further
    // boxes are acquired, so the pool must keep earlier boxes in place.
    for (auto* row : { &getRowVisualizerGeneral(), &bucket, &getRowDeltaField(), &getRowShaderParams(), &getRowPanelParams(),
                       &getRowVisualizerOptions() })
        column.items.add (juce::FlexItem (*row).withHeight (vizRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowVisualizerGeneral()
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (makeTextLabelItem ("General", vizLabelWidth, "").withHeight (vizRowHeight).withMargin (groupMargin));
    // The field type and bit depth boxes share the width equally; if one is absent, the other
    // takes all of it.
    if (auto* b = page.getComponents().getComboBox (menuParams().ints.deltaFieldType))
        row.items.add (juce::FlexItem (*b).withFlex (1.0f).withHeight (vizRowHeight).withMargin (groupMargin));
    if (auto* bpp = page.bppSelectorBox.get())
        row.items.add (juce::FlexItem (*bpp).withFlex (1.0f).withHeight (vizRowHeight).withMargin (groupMargin));
    return row;
}

// The sliders divide what the caption leaves: with margins ignored, a 430 wide row with three
// sliders gives each (430 - 130) / 3 = 100. An id without a slider is skipped and the others
// widen.
juce::FlexBox& LoudnessGuiTab::makeSliderRow (const juce::String& label, std::initializer_list<int> floatIds)
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (makeTextLabelItem (label, vizLabelWidth, "").withHeight (vizRowHeight).withMargin (groupMargin));
    for (int id : floatIds)
        if (auto* s = page.getComponents().getSlider (id))
            row.items.add (juce::FlexItem (*s).withFlex (1.0f).withHeight (vizRowHeight).withMargin (controlMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDeltaField()
{
    const auto& f = menuParams().floats;
    // The ids must follow the order named in the caption, since the sliders carry no separate
    // labels here.
    return makeSliderRow ("Delta X,Y,T", { f.deltaX, f.deltaY, f.deltaT });
}

juce::FlexBox& LoudnessGuiTab::getRowShaderParams()
{
    const auto& f = menuParams().floats;
    return makeSliderRow ("Shader params", { f.shaderParam1, f.shaderParam2, f.shaderParam3 });
}

juce::FlexBox& LoudnessGuiTab::getRowPanelParams()
{
    const auto& f = menuParams().floats;
    return makeSliderRow ("Panel params", { f.panelParam1, f.panelParam2, f.panelParam3 });
}

juce::FlexBox& LoudnessGuiTab::getRowVisualizerOptions()
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();
    const auto& b = menuParams().bools;
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // This empty flexible item takes the spare width and pushes the toggles to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (vizRowHeight).withMargin (groupMargin));

    std::vector<int> toggles { b.breath, b.barMode, b.histogramHold, b.deltaField };
    // The thresholds toggle is dropped while milkMode is on and kept when there is no engine. The
    // test runs at layout time, so a mode change shows after the next relayout.
    if (engine == nullptr || ! engine->getBool (b.milkMode))
        toggles.push_back (b.showThresholds);

    for (int id : toggles)
        if (auto* t = page.getComponents().getToggle (id))
            row.items.add (juce::FlexItem (*t).withWidth ((float) getPreferredButtonWidth (*t)).withHeight (vizRowHeight).withMargin (groupMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowHistoryTime()
{
    using namespace visualization_page_detail;
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = menuParams();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    auto* units = controls.getComboBox (ids.ints.historyLengthUnitsV2);
    // -1 stands for both a missing box and an empty selection; either way the row gets no caption
    // and no slider.
    const int selected = units != nullptr ? units->getSelectedItemIndex() : -1;

    // A null suffix leaves the slider's present suffix alone, and an id without a slider adds
    // nothing.
    const auto addSlider = [&] (int id, const char* suffix)
    {
        if (auto* s = controls.getSlider (id))
        {
            if (suffix != nullptr)
                controlpages::setSuffix (*s, suffix);
            row.items.add (juce::FlexItem (*s).withFlex (1.0f).withHeight (vizRowHeight).withMargin (controlMargin));
        }
    };

    // This range must match the cases of the switch below, or a new unit would show its slider
    // without a caption.
    if (selected >= 0 && selected <= 3)
        row.items.add (makeTextLabelItem ("History time", vizLabelWidth, "").withHeight (vizRowHeight).withMargin (groupMargin));

    // Shows the slider that belongs to the selected unit: index 1 places the seconds slider with
    // the suffix " secs", for example.
    switch (selected)
    {
        case 0: addSlider (ids.floats.historyLength, " smp"); break;
        case 1: addSlider (ids.floats.historyLengthSecs, " secs"); break;
        case 2: addSlider (ids.floats.historyLengthMins, " mins"); break;
        case 3:
            // Beats are a fraction, so the calls add numerator, slash and denominator in order
            // from left to right.
            addSlider (ids.floats.historyLengthBeatsNum, nullptr);
            row.items.add (makeTextLabelItem ("/ ", 0.0f, "history").withHeight (vizRowHeight).withMargin (groupMargin));
            addSlider (ids.floats.historyLengthBeatsDen, nullptr);
            break;
        default: break;
    }

    // Added last and for any selection, so a unit can still be picked when no slider is shown.
    if (units != nullptr)
        row.items.add (juce::FlexItem (*units).withWidth (160.0f).withHeight (vizRowHeight).withMargin (groupMargin));
    return row;
}

} // namespace qel
