/*
 * Lays out the Update page and serves its table with row painting, link cells, sorting and column
 * widths. The button runs checkForUpdates, which replaces updateEntries and refreshes the table;
 * the cell callbacks then read those entries by row number. The table is rebuilt at each layout
 * while the entries stay in the tab, so results survive a relayout. Colours come from the theme,
 * and rows and cells paint nothing without one.
 */
namespace qel
{

namespace
{
    struct UpdateColumn
    {
        int id;
        const char* header;
        int width;
    };

    // The ids come back as columnId in the cell callbacks. None may be 0, which sortOrderChanged
    // takes to mean no sort column. The starting widths add up to 960.
    constexpr UpdateColumn updateColumns[] { { LoudnessUpdateRows::productColumn, "Product", 240 },
                                             { LoudnessUpdateRows::currentVersionColumn, "Current Version", 215 },
                                             { LoudnessUpdateRows::latestVersionColumn, "Latest Version", 215 },
                                             { LoudnessUpdateRows::downloadColumn, "Download", 290 } };
}

// The Update page, one of the main tabs of the page set: the logo, the "Check for updates .."
// button, the table of the products the update service reports, and the two web links.
void LoudnessGuiTab::layoutPageUpdate()
{
    pageCode = pageUpdate;
    auto& page = getPageSet();
    reloadLogoImage();

    auto& column = getPageTop (false);
    auto& group = page.getGroup ("Update", "");
    group.setVisible (true);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Update")).withFlex (1.0f).withMargin (groupMargin));
    // Gives the group its bounds, which the inner column is fitted into further down.
    column.performLayout (page.getLocalBounds().toFloat());

    // The previous table is destroyed here, so a pointer or reference to it must not be kept
    // across a layout. Passing this makes the tab the source of the rows and cells.
    updateTable = std::make_unique<UpdateTable> ("", this);
    updateTable->updateContent();
    updateTable->setOutlineThickness (1);
    if (theme != nullptr)
    {
        const auto output = theme->getColour (PluginTheme::output);
        updateTable->setColour (juce::ListBox::outlineColourId, output);
        updateTable->setColour (juce::ListBox::textColourId, output);
        // 0x99 is 153 of 255, or 60 % opacity, so what lies behind the table shows through.
        updateTable->setColour (juce::ListBox::backgroundColourId, theme->getColour (PluginTheme::normal).withAlpha ((juce::uint8) 0x99));
    }
    page.addAndMakeVisible (*updateTable);
    // 50 is the minimum column width, and -1 sets no maximum.
    for (const auto& c : updateColumns)
        updateTable->getHeader().addColumn (c.header, c.id, c.width, 50, -1);

    auto& inner = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    // Appends to inner at the moment of the call, so the order of calls below is the order from
    // top to bottom.
    const auto spacer = [&] { inner.items.add (juce::FlexItem().withHeight (8.0f).withMargin (groupMargin)); };

    spacer();
    auto& logoRow = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // Equal flexible gaps on both sides centre the logo. The row keeps its height of 125 without a
    // logo, so the items below do not shift.
    logoRow.items.add (juce::FlexItem().withFlex (1.0f));
    if (logoComponent != nullptr)
        logoRow.items.add (juce::FlexItem (*logoComponent).withWidth (125.0f).withHeight (125.0f));
    logoRow.items.add (juce::FlexItem().withFlex (1.0f));
    inner.items.add (juce::FlexItem (logoRow).withHeight (125.0f).withMargin (groupMargin));
    spacer();
    inner.items.add (juce::FlexItem (getRowUpdateButtons()).withHeight (26.0f).withMargin (groupMargin));
    spacer();
    inner.items.add (juce::FlexItem (*updateTable).withFlex (1.0f).withMargin (groupMargin));
    spacer();
    inner.items.add (juce::FlexItem (getRowLinks()).withHeight (22.0f).withMargin (groupMargin));
    spacer();

    const auto area = group.getBounds().toFloat();
    // Stays 8 inside the frame at the sides and 16 at the top. A 400 x 300 group at the origin
    // gives (8, 16) and 384 x 284; tiny groups are clamped to zero size.
    inner.performLayout (juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 16.0f, std::max (0.0f, area.getWidth() - 16.0f),
                                                 std::max (0.0f, area.getHeight() - 16.0f)));

    // This page has no visualisation group, so the area set by another page is replaced with an
    // empty one.
    if (auto* visualization = page.getVisualization())
        visualization->setViewArea ({});
}

juce::FlexBox& LoudnessGuiTab::getRowUpdateButtons()
{
    auto& button = getPageSet().getIconButton ("Check for updates ..", "");
    button.setTooltip ({});
    button.onClick = [this] { checkForUpdates(); };

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // The two gaps take equal shares and centre the button: in a 600 wide row each is (600 - 180)
    // / 2 = 210.
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (button).withWidth (180.0f).withHeight (26.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLinks()
{
    auto& page = getPageSet();
    const auto site = LoudnessUpdateRows::getWebSiteAddress(), documentation = LoudnessUpdateRows::getDocumentationAddress();
    auto& siteLink = page.getHyperlink (site, site);
    auto& documentationLink = page.getHyperlink (documentation, documentation);
    // The links split the row in half, and opposite justification puts their texts at the outer
    // ends.
    siteLink.setJustificationType (juce::Justification::centredLeft);
    documentationLink.setJustificationType (juce::Justification::centredRight);

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withWidth (25.0f).withHeight (22.0f).withMargin (groupMargin));
    row.items.add (juce::FlexItem (siteLink).withFlex (1.0f).withHeight (22.0f).withMargin (groupMargin));
    row.items.add (juce::FlexItem (documentationLink).withFlex (1.0f).withHeight (22.0f).withMargin (groupMargin));
    row.items.add (juce::FlexItem().withWidth (25.0f).withHeight (22.0f).withMargin (groupMargin));
    return row;
}

void LoudnessGuiTab::checkForUpdates()
{
    // runCheck takes the editor by reference, so without one the check is skipped and the earlier
    // entries stay.
    if (editor == nullptr)
        return;

    auto* lookAndFeel = theme != nullptr ? theme->getLookAndFeel (1) : nullptr;
    // The result replaces the whole list, so row numbers from before the call no longer apply. The
    // look-and-feel is null when there is no theme.
    updateEntries = LoudnessUpdateRows::runCheck (*editor, lookAndFeel, updateFetch);

    // The run may have relaid the page out: whatever table is current now shows the rows.
    if (updateTable != nullptr)
    {
        // updateContent picks up the new row count; the repaint covers the case where the count is
        // the same but the texts differ.
        updateTable->updateContent();
        updateTable->repaint();
    }
}

juce::String LoudnessGuiTab::getUpdateCellText (const UpdateFeedEntry& entry, int columnId)
{
    return LoudnessUpdateRows::getCellText (entry, columnId);
}

// Painting, links and width measurement share this font, so a measured width fits the drawn text.
// The height is 13 with or without a theme.
juce::Font LoudnessGuiTab::getUpdateFont()
{
    return theme != nullptr ? theme->getAltUiFont (13.0f) : createAltUiFont (13.0f);
}

juce::Colour LoudnessGuiTab::getUpdateOddRowColour()
{
    if (theme == nullptr)
        return juce::Colours::transparentBlack;
    // A tenth of the way from normal to output: for opaque colours, channel values of 100 and 200
    // give about 110.
    return theme->getColour (PluginTheme::normal).interpolatedWith (theme->getColour (PluginTheme::output), 0.1f);
}

void LoudnessGuiTab::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (theme == nullptr)
        return;
    // Selection wins over striping. Rows count from 0, so 1, 3, 5 are tinted, and unselected even
    // rows leave the table background showing.
    if (rowIsSelected)
        g.fillAll (theme->getColour (PluginTheme::output));
    else if (rowNumber % 2 == 1)
        g.fillAll (getUpdateOddRowColour());
}

void LoudnessGuiTab::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    // The table can still ask for a row that a shorter new list no longer has. The theme is
    // dereferenced below, so it is required as well.
    if (! juce::isPositiveAndBelow (rowNumber, (int) updateEntries.size()) || theme == nullptr)
        return;

    const juce::Graphics::ScopedSaveState save (g);
    g.setFont (getUpdateFont());
    const auto text = getUpdateCellText (updateEntries[(size_t) rowNumber], columnId);
    const auto normal = theme->getColour (PluginTheme::normal), output = theme->getColour (PluginTheme::output);

    if (text.isNotEmpty())
    {
        // A selected row is filled with output, so its text switches to normal to stay readable.
        g.setColour (rowIsSelected ? normal : output);
        g.drawText (text, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
    }

    // A one pixel separator at the right edge of the cell. Its colour equals the fill of selected
    // and odd rows, so it stands out on unselected even rows.
    g.setColour (rowIsSelected ? output : getUpdateOddRowColour());
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* LoudnessGuiTab::refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing)
{
    // Only a plain https address becomes a link; any other download text stays the painted text.
    const bool isLink = columnId == LoudnessUpdateRows::downloadColumn && juce::isPositiveAndBelow (rowNumber, (int) updateEntries.size())
                        && LoudnessUpdateRows::isDownloadLink (updateEntries[(size_t) rowNumber]);
    if (! isLink)
    {
        // The table hands over ownership of existing, so it must be either returned or deleted.
        // Deleting null does nothing.
        delete existing;
        return nullptr;
    }

    // A link from an earlier call is reused; null or another component type gives null here and
    // leads to a new one.
    auto* link = dynamic_cast<PluginHyperlinkButton*> (existing);
    if (link == nullptr)
    {
        delete existing;
        link = new PluginHyperlinkButton();
        link->setFont (withUnderline (getUpdateFont()), false,
                       juce::Justification::centredLeft);
    }

    // Text, address and look are set on each call, because a reused link may now serve another row
    // or selection state. The row index was already checked through isLink.
    const auto address = getUpdateCellText (updateEntries[(size_t) rowNumber], columnId);
    link->setButtonText (address);
    link->setURL (juce::URL (address));
    if (theme != nullptr)
        theme->applyLookAndFeel (isRowSelected ? 1 : 3, link);
    return link;
}

void LoudnessGuiTab::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // With no sort column the entries keep their present order.
    if (newSortColumnId == 0)
        return;
    // Sorts the entries in place, so a row number refers to a different entry afterwards.
    LoudnessUpdateRows::sort (updateEntries, newSortColumnId, isForwards);
}

// Rounds the widest text up and adds 8, which covers the 4 that paintCell takes off. A widest text
// of 120.3 gives 121 + 8 = 129; with no entries the result is 50 + 8 = 58.
int LoudnessGuiTab::getColumnAutoSizeWidth (int columnId)
{
    const auto font = getUpdateFont();
    int widest = 50;
    for (const auto& entry : updateEntries)
        if (const auto text = getUpdateCellText (entry, columnId); text.isNotEmpty())
            widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (text)));
    return widest + 8;
}

} // namespace qel
