/*
 * Shows the progress of a test run as a table that fills while the tests run. The runner's hooks
 * append rows and change their status under the runner's mutex, then request a refresh, which the
 * message thread carries out as command 0; the painting callbacks take the same mutex to read the
 * rows. Two containers share the work: the rows stay in insertion order, so a test's id remains
 * its index, while a separate list of indices holds the order on screen. The outer window just
 * hosts the table, sizes it and passes commands on.
 */
namespace qel
{

PluginTestGuiStandard::PluginTestGuiStandard()
    : font (createAltUiFont (13.0f))
{
    initialise();
}

PluginTestGuiStandard::PluginTestGuiStandard (const juce::StringArray& arguments)
    : PluginTests (arguments), font (createAltUiFont (13.0f))
{
    initialise();
}

void PluginTestGuiStandard::initialise()
{
    setSize (800, 420);
    addAndMakeVisible (tableBox);
    tableBox.setBounds (0, 0, 800, 420);
    tableBox.toBack();
    tableBox.setModel (this);

    tableBox.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    tableBox.setColour (juce::ListBox::textColourId, juce::Colour (0xff000000));
    tableBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    tableBox.setOutlineThickness (1);

    // The column ids 1 to 3 are the ones columnText and paintCell select on, so an id changed here
    // must change there too.
    auto& header = tableBox.getHeader();
    header.addColumn ("Test", 1, 240, 50, -1);
    header.addColumn ("Subtest", 2, 400, 50, -1);
    header.addColumn ("Status", 3, 100, 50, -1);
}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // Wait for the pool first: no hook of a worker may reach the rows once they start to go.
    // A test that is itself waiting for this (message) thread would keep the join from
    // returning; the runner's tests post to the message thread without waiting for it.
    shutdown();
    // The table box is a member and outlives this destructor body, so it must let go of its model
    // before the object is gone.
    tableBox.setModel (nullptr);
}

void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void PluginTestGuiStandard::resized()
{
    // Inside a parent the box takes the parent's size rather than this component's own; without
    // one it fills this component.
    if (auto* parent = getParentComponent())
        tableBox.setBounds (parent->getLocalBounds());
    else
        tableBox.setBounds (getLocalBounds());
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    // The flag is cleared before the table is updated, so a row changed during the refresh posts a
    // new command instead of being missed. A command 0 with no refresh pending does nothing.
    if (commandId != 0 || ! refreshPending.exchange (false))
        return;

    tableBox.updateContent();
    tableBox.repaint();
    ++numRefreshes;
}

void PluginTestGuiStandard::closeAfterRun()
{
    if (! isLoadedAsPlugin())
    {
        PluginTests::closeAfterRun();
        return;
    }

    // Posted, so that the worker that ended the run never waits for the message thread.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
    {
        // The component may have been deleted between the post and this call; the safe pointer is
        // then null.
        if (safe == nullptr)
            return;

        // Closes the surrounding test window if there is one, otherwise the table component
        // itself.
        juce::Component* window = safe->findParentComponentOfClass<PluginTestGui>();
        if (window == nullptr)
            window = safe.getComponent();

        window->setVisible (false);
        if (auto* parent = window->getParentComponent())
            parent->removeChildComponent (window);
        else if (window->isOnDesktop())
            window->removeFromDesktop();
    });
}

// Merges bursts of changes: the first one sets the flag and posts, later ones find it set. Five
// status changes before the message thread gets to run cost one refresh.
void PluginTestGuiStandard::requestRefresh()
{
    if (! refreshPending.exchange (true))
        postCommandMessage (0);
}

//==============================================================================
int PluginTestGuiStandard::addRow (std::string category, std::string testName)
{
    int index = 0;
    {
        const std::lock_guard lock (mutex);
        // Size and append share one lock, so two threads cannot get the same index. The new row
        // goes to the end of the display order even after a sort.
        index = (int) rows.size();
        rows.push_back ({ std::move (category), std::move (testName), "Queued" });
        displayOrder.push_back (index);
    }
    requestRefresh();
    return index;
}

void PluginTestGuiStandard::setRowStatus (int rowIndex, std::string status)
{
    {
        const std::lock_guard lock (mutex);

        // An id without a row is ignored and requests no refresh.
        if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
            return;

        rows[(size_t) rowIndex].status = std::move (status);
    }
    requestRefresh();
}

// The returned row index is the id that testStarted and testFinished later use to find the row.
int PluginTestGuiStandard::testQueued (std::string category, std::string testName)
{
    return addRow (std::move (category), std::move (testName));
}

void PluginTestGuiStandard::testStarted (std::string category, std::string testName, int id)
{
    // The names are passed as copies to the base class, which runs before the row changes its
    // status.
    PluginTests::testStarted (category, testName, id);
    setRowStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (std::string category, std::string testName, int id, bool passed, int64_t durationMs, std::string failureText)
{
    PluginTests::testFinished (category, testName, id, passed, durationMs, std::move (failureText));
    setRowStatus (id, passed ? "Success" : "Failure");
}

// Returns a copy because a worker may append a row and reallocate the vector once the lock is
// released. A position out of range gives three empty texts.
PluginTestGuiStandard::Row PluginTestGuiStandard::getDisplayedRow (int rowNumber) const
{
    const std::lock_guard lock (mutex);

    if (! juce::isPositiveAndBelow (rowNumber, (int) displayOrder.size()))
        return {};

    return rows[(size_t) displayOrder[(size_t) rowNumber]];
}

//==============================================================================
int PluginTestGuiStandard::getNumRows()
{
    // Both containers grow together under this mutex, so the row count is also the number of valid
    // display positions.
    const std::lock_guard lock (mutex);
    return (int) rows.size();
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    auto& lf = getLookAndFeel();
    // These colours come from the look-and-feel, not from the ones set on the table box, with
    // black as the fallback. Odd rows are shifted 3 percent towards the text colour.
    const auto background = lf.isColourSpecified (juce::ListBox::backgroundColourId) ? lf.findColour (juce::ListBox::backgroundColourId) : juce::Colour (0xff000000);
    const auto text = lf.isColourSpecified (juce::ListBox::textColourId) ? lf.findColour (juce::ListBox::textColourId) : juce::Colour (0xff000000);
    const auto alternate = background.interpolatedWith (text, 0.03f);

    if (rowIsSelected)
        g.fillAll (juce::Colour (0xffadd8e6));
    else if (rowNumber % 2 == 1)
        g.fillAll (alternate);

    juce::ignoreUnused (width, height);
}

// Returns a reference into the row, so callers hold the mutex while they use it. The static empty
// string gives unknown columns something that outlives the call.
const std::string& PluginTestGuiStandard::columnText (const Row& row, int columnId, bool statusForOthers)
{
    static const std::string empty;

    switch (columnId)
    {
        case 1: return row.test;
        case 2: return row.subtest;
        case 3: return row.status;
        default: return statusForOthers ? row.status : empty;
    }
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // Held for the whole cell, since the row is used by reference while it is drawn.
    const std::lock_guard lock (mutex);
    auto& lf = getLookAndFeel();
    const auto textColour = lf.findColour (juce::ListBox::textColourId);

    g.setFont (font);

    if (juce::isPositiveAndBelow (rowNumber, (int) displayOrder.size()))
    {
        const auto& row = rows[(size_t) displayOrder[(size_t) rowNumber]];

        if (columnId == 1 || columnId == 2)
        {
            g.setColour (textColour);
            g.drawText (juce::String::fromUTF8 (columnText (row, columnId, false).c_str()), 2, 0, width - 4, height,
                        juce::Justification::centredLeft, true);
        }
        else if (columnId == 3)
        {
            const auto status = juce::String::fromUTF8 (row.status.c_str());
            g.setColour (status.contains ("Success") ? juce::Colour (0xff00ff00)
                                                     : status.contains ("Failure") ? juce::Colour (0xffff0000) : textColour);
            g.drawText (status, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
        }
    }

    // A one-pixel line at the right edge separates the columns; it is drawn even when the position
    // has no row.
    g.setColour (lf.isColourSpecified (juce::ListBox::backgroundColourId) ? lf.findColour (juce::ListBox::backgroundColourId) : juce::Colour (0xff000000));
    g.fillRect (width - 1, 0, 1, height);
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    const std::lock_guard lock (mutex);
    int widest = 50;

    // Measures all rows, not just the visible ones, starting from a minimum of 50. A widest text
    // of 120.3 pixels rounds up to 121 and gives 129; an empty table gives 58.
    for (const auto& row : rows)
        widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (juce::String::fromUTF8 (columnText (row, columnId, false).c_str()))));

    return widest + 8;
}

void PluginTestGuiStandard::sortOrderChanged (int newSortColumnId, bool)
{
    // Column id 0 means that no column is sorted, so the present order stays.
    if (newSortColumnId == 0)
        return;

    const std::lock_guard lock (mutex);
    // Sorts the indices and leaves the rows in place, so ids held by running tests stay valid:
    // tests "b", "a", "c" give the order 1, 0, 2. Texts compare byte by byte, which puts "Test 10"
    // before "Test 2".
    std::sort (displayOrder.begin(), displayOrder.end(), [this, newSortColumnId] (int a, int b)
    {
        return columnText (rows[(size_t) a], newSortColumnId, true) < columnText (rows[(size_t) b], newSortColumnId, true);
    });
}

//==============================================================================
PluginTestGui::PluginTestGui()
{
    addAndMakeVisible (table);
    setSize (1280, 720);
}

PluginTestGui::PluginTestGui (const juce::StringArray& arguments)
    : table (arguments)
{
    addAndMakeVisible (table);
    setSize (1280, 720);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void PluginTestGui::resized()
{
    table.setBounds (getLocalBounds());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    // Passes the command straight to the table, where a command 0 takes effect if a refresh is
    // pending.
    table.handleCommandMessage (commandId);
}

} // namespace qel
