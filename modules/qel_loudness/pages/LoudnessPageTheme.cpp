/*
 * Builds the Theme page and handles the picking and dropping of texture files. Layout takes two
 * passes: the outer column gives the group frames their bounds, then the colour and texture
 * columns are laid out inside those bounds. The flex boxes come from flexBoxPool and refer to one
 * another, so they must stay alive until performLayout has run. Texture rows are driven by one
 * table indexed by slot, with path and flag read and written under the settings mutex. A click
 * handler changes the settings first and then, except for the background slot, asks for a
 * relayout, which swaps the row's button.
 */
namespace qel
{

namespace
{
    constexpr float themeRowHeight = 22.0f;

    /** One texture slot of the user settings and the Theme page's names for it. */
    struct TextureSlotInfo
    {
        // Pointers to members let one function serve any slot through settings.*(info.path). The
        // settings object is supplied, and locked, at the point of use.
        juce::String LoudnessUserSettings::* path;
        // Set by browseTexture and cleared by closeTexture. getTextureRow places the Close button
        // when it is true and the Browse button otherwise.
        bool LoudnessUserSettings::* external;
        const char* rowLabel;
        // Lookup name of the label that shows the file name. It is never displayed, unlike
        // rowLabel, which serves as both name and text.
        const char* fileLabelName;
        const char* browseName;
        const char* closeName;
        const char* browseTooltip;
        const char* closeTooltip;
    };

    // The slot constants index this table directly, so its order must follow theirs: panel, meter,
    // slider, background. If numTextureSlots grows without a new row here, the extra entry is
    // zero-filled and its member pointers are null.
    const TextureSlotInfo textureSlots[LoudnessGuiTab::numTextureSlots] {
        { &LoudnessUserSettings::panelFilename, &LoudnessUserSettings::panelExternal, "Panel texture", "panelTexture",
          "browsePanelFilename", "closePanelTexture", "Browse for panel texture file, saved with user scope",
          "Close panel texture file, saved with user scope" },
        { &LoudnessUserSettings::meterFilename, &LoudnessUserSettings::meterExternal, "Meter texture", "meterTexture",
          "browseMeterFilename", "closeMeterTexture", "Browse for meter texture file, saved with user scope",
          "Close meter texture file, saved with user scope" },
        { &LoudnessUserSettings::sliderFilename, &LoudnessUserSettings::sliderExternal, "Slider texture", "sliderTexture",
          "browseSliderFilename", "closeSliderTexture", "Browse for slider texture file, saved with user scope",
          "Close slider texture file, saved with user scope" },
        { &LoudnessUserSettings::backgroundFilename, &LoudnessUserSettings::backgroundExternal, "Background texture",
          "backgroundTexture", "browseBackgroundFilename", "closeBackgroundTexture",
          "Browse for background texture file, saved with user scope", "Close background texture file, saved with user scope" },
    };

    /** A label item of the page set that shows its own text (the registry leaves texts to callers). */
    juce::FlexItem textLabelItem (GuiComponentManager& page, const juce::String& text, float width)
    {
        // getLabel and makeLabelItem get the same pair of names, so the returned item holds the
        // label whose text was just set.
        auto& label = page.getLabel (text, "");
        // A repeated layout leaves an unchanged label alone, and dontSendNotification keeps label
        // listeners from firing during layout.
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
        return page.makeLabelItem (text, width, "");
    }

    // Insets the frame by 8 at the left and right and by 16 at the top. A group at (10, 20) of 300
    // x 130 gives (18, 36) and a width of 284; the height is passed through. A group narrower than
    // 16 yields width 0, not a negative one.
    juce::Rectangle<float> contentOfGroup (juce::Rectangle<int> group)
    {
        return { (float) group.getX() + 8.0f, (float) group.getY() + 16.0f, (float) std::max (0, group.getWidth() - 16),
                 (float) group.getHeight() };
    }
}

// The Theme page, one of the main tabs of the page set: the theme selector with its manager
// button, the four colour rows and the four texture rows above the visualisation.
void LoudnessGuiTab::layoutPageTheme()
{
    pageCode = pageTheme;
    auto& page = getPageSet();
    auto& column = getPageTop (false);

    auto& visualization = page.getGroup ("Visualization", "");
    auto& colours = page.getGroup ("Colors", "");
    auto& textures = page.getGroup ("Textures", "");
    for (auto* group : { &visualization, &colours, &textures })
        group->setVisible (true);

    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    // The minimum covers the 16 top inset, the theme row, the 4 spacer and four colour rows: 16 +
    // 22 + 4 + 88 = 130, which leaves 39 for item margins. An added row needs a larger value.
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Colors")).withMinHeight (169.0f).withMargin (groupMargin));
    // Four rows and the top inset need 16 + 88 = 104, which leaves 26 for margins.
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Textures")).withMinHeight (130.0f).withMargin (groupMargin));
    // Must run before the group bounds are read below; otherwise the rows would be placed by the
    // bounds of an earlier layout.
    column.performLayout (page.getLocalBounds().toFloat());

    getGroupThemeColors().performLayout (contentOfGroup (colours.getBounds()));
    getGroupThemeTextures().performLayout (contentOfGroup (textures.getBounds()));

    layoutVisualizationGroup();
}

// Builds the column without laying it out; the caller does that once the frame is known. A missing
// selector, edit button or picker is left out, and the items after it move up.
juce::FlexBox& LoudnessGuiTab::getGroupThemeColors()
{
    auto& page = getPageSet();
    const auto& f = pageParams().floats;
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);

    auto& themeRow = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    if (page.themeSelectorBox != nullptr)
        themeRow.items.add (juce::FlexItem (*page.themeSelectorBox).withFlex (1.0f).withHeight (themeRowHeight).withMargin (groupMargin));
    if (themeEditButton != nullptr)
        themeRow.items.add (juce::FlexItem (*themeEditButton).withWidth (60.0f).withHeight (themeRowHeight).withMargin (groupMargin));
    // The item refers to themeRow and does not copy it. The nested box is laid out together with
    // the column, so it has to come from the pool and not from the stack.
    column.items.add (juce::FlexItem (themeRow).withHeight (themeRowHeight).withMargin (groupMargin));
    column.items.add (juce::FlexItem().withHeight (4.0f).withMargin (groupMargin));

    // Row i belongs to page.colourPickers[i], so the order here must follow the order of the
    // pickers.
    const std::array<std::array<int, 3>, 4> rows { { { f.sourceR, f.sourceG, f.sourceB },
                                                     { f.normalR, f.normalG, f.normalB },
                                                     { f.targetR, f.targetG, f.targetB },
                                                     { f.outputR, f.outputG, f.outputB } } };
    // Without a picker the whole row is dropped, including its three labels and sliders.
    for (size_t i = 0; i < rows.size(); ++i)
        if (auto* picker = page.colourPickers[i].get())
            column.items.add (juce::FlexItem (getRowThemeColor (*picker, rows[i][0], rows[i][1], rows[i][2]))
                                  .withHeight (themeRowHeight).withMargin (groupMargin));

    return column;
}

// One picker button, then three label and slider pairs. The sliders share what the fixed widths
// leave: with margins ignored, a 600 wide row gives each (600 - 24 - 3 * 75) / 3 = 117.
juce::FlexBox& LoudnessGuiTab::getRowThemeColor (juce::Button& colourButton, int redId, int greenId, int blueId)
{
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem (colourButton).withWidth (24.0f).withHeight (themeRowHeight).withMargin (groupMargin));

    for (int id : { redId, greenId, blueId })
    {
        row.items.add (textLabelItem (page, getFloatParamShortName (id), 75.0f).withHeight (themeRowHeight).withMargin (groupMargin));
        // An id without a slider still keeps its label, and the remaining sliders widen to fill
        // the row.
        if (auto* slider = page.getComponents().getSlider (id))
            row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (themeRowHeight).withMargin (controlMargin));
    }

    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupThemeTextures()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    // Four row references are held while later calls acquire more boxes, so the pool must not move
    // boxes it has already handed out.
    for (auto* row : { &getRowTexturesPanel(), &getRowTexturesMeter(), &getRowTexturesSlider(), &getRowTexturesBackground() })
        column.items.add (juce::FlexItem (*row).withHeight (themeRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowTexturesPanel() { return getTextureRow (texturePanel); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesMeter() { return getTextureRow (textureMeter); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesSlider() { return getTextureRow (textureSlider); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesBackground() { return getTextureRow (textureBackground); }

// Wires both buttons on each layout but places just one of them. The slot is used as an index
// without a check, so callers must pass one of the slot constants.
juce::FlexBox& LoudnessGuiTab::getTextureRow (int slot)
{
    auto& page = getPageSet();
    const auto& info = textureSlots[slot];
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    auto& settings = getLoudnessUserSettings();
    // Held until the return so that path and flag are read as a matching pair. std::mutex is not
    // recursive, so nothing called below may lock the settings again; the click handlers do so,
    // but they run on a later click.
    const std::lock_guard<std::mutex> lock (settings.mutex);

    auto& browse = page.getIconButton (info.browseName, "");
    browse.setTooltip (info.browseTooltip);
    browse.setButtonText ("Browse ...");
    browse.onClick = [this, slot] { browseTexture (slot); };

    auto& close = page.getIconButton (info.closeName, "");
    close.setTooltip (info.closeTooltip);
    close.setButtonText ("Close");
    close.onClick = [this, slot] { closeTexture (slot); };

    auto& fileName = page.getLabel (info.fileLabelName, "");
    fileName.setText (getTextureFileName (settings.*(info.path)), juce::dontSendNotification);

    row.items.add (textLabelItem (page, info.rowLabel, 130.0f).withHeight (themeRowHeight).withMargin (groupMargin));
    row.items.add (juce::FlexItem (fileName).withFlex (1.0f).withHeight (themeRowHeight).withMargin (groupMargin));
    row.items.add (juce::FlexItem (settings.*(info.external) ? close : browse).withWidth (160.0f).withHeight (themeRowHeight).withMargin (groupMargin));
    return row;
}

// Treats both separators alike: "C:/art/wood.png" becomes "wood.png". Text without a separator
// comes back whole, and an empty path stays empty.
juce::String LoudnessGuiTab::getTextureFileName (const juce::String& path)
{
    return path.replaceCharacter ('/', '\\').fromLastOccurrenceOf ("\\", false, false);
}

void LoudnessGuiTab::browseTexture (int slot)
{
    // The slot indexes textureSlots directly, so a bad value is dropped before a dialog opens.
    if (! juce::isPositiveAndBelow (slot, (int) numTextureSlots))
        return;

    // The choice is made before the settings are locked, because browseForFileToOpen blocks until
    // the dialog closes. An empty optional means that nothing was chosen.
    std::optional<juce::File> chosen;
    // When this callback is set it replaces the built-in dialog and signals a cancel with an empty
    // optional.
    if (chooseTextureFile)
    {
        chosen = chooseTextureFile();
    }
    else
    {
        juce::FileChooser chooser ("Select an image file...", {}, "*.jpg;*.jpeg;*.png;*.gif;*.bmp");
        if (chooser.browseForFileToOpen())
            chosen = chooser.getResult();
    }

    if (! chosen.has_value())
        return;

    {
        auto& settings = getLoudnessUserSettings();
        // The inner scope releases the lock before updateLayout. A relayout that reaches
        // getTextureRow takes the same mutex and would otherwise deadlock.
        const std::lock_guard<std::mutex> lock (settings.mutex);
        settings.*(textureSlots[slot].external) = true;
        // A default File is stored as an empty path with the flag still true, so the row then
        // offers Close beside a blank file name.
        settings.*(textureSlots[slot].path) = *chosen == juce::File() ? juce::String() : chosen->getFullPathName();
    }

    // The background row shows its new state at the next relayout; the texture changes at the next frame.
    if (slot != textureBackground)
        getPageSet().updateLayout();
}

// Reverses browseTexture: flag and path are cleared under one lock, so no reader holding the mutex
// sees one without the other.
void LoudnessGuiTab::closeTexture (int slot)
{
    if (! juce::isPositiveAndBelow (slot, (int) numTextureSlots))
        return;

    {
        auto& settings = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        settings.*(textureSlots[slot].external) = false;
        settings.*(textureSlots[slot].path) = juce::String();
    }

    // As in browseTexture, the background row keeps its old button until something else relays out
    // the page.
    if (slot != textureBackground)
        getPageSet().updateLayout();
}

} // namespace qel
