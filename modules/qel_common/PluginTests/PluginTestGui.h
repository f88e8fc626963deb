#pragma once

namespace qel
{

/** The test table: a runner whose hooks fill a three-column table (test, subtest, status) with
    one row per queued test while the tests run on the runner's pool. Rows are only appended; the
    index that testQueued returns names its row whatever the user's sorting. */
class PluginTestGuiStandard : public juce::Component,
                              public juce::TableListBoxModel,
                              public PluginTests
{
public:
    struct Row
    {
        std::string test, subtest, status;
    };

    PluginTestGuiStandard();
    explicit PluginTestGuiStandard (const juce::StringArray& arguments);
    ~PluginTestGuiStandard() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    int testQueued (std::string category, std::string testName) override;
    void testStarted (std::string category, std::string testName, int id) override;
    void testFinished (std::string category, std::string testName, int id, bool passed, int64_t durationMs, std::string failureText) override;

    /** In a plug-in the test window closes (it leaves its parent and hides) and the host's
        message loop goes on; elsewhere the message loop stops as the runner does it. */
    void closeAfterRun() override;

    int addRow (std::string category, std::string testName);
    void setRowStatus (int rowIndex, std::string status);

    /** The row shown at a table position (after sorting), copied under the runner's mutex. */
    Row getDisplayedRow (int rowNumber) const;

    juce::TableListBox& getTableBox() noexcept { return tableBox; }

    /** Counts the refreshes the message thread has made (tests). */
    int getNumRefreshes() const noexcept { return numRefreshes; }

private:
    void initialise();
    void requestRefresh();
    static const std::string& columnText (const Row& row, int columnId, bool statusForOthers);

    juce::TableListBox tableBox;
    std::vector<Row> rows;        // insertion order: an index from testQueued stays valid
    std::vector<int> displayOrder; // table position -> row index
    juce::Font font;
    std::atomic<bool> refreshPending { false };
    int numRefreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginTestGuiStandard)
};

/** The test window the editor shows instead of the product GUI when the process runs the
    built-in tests ("--unit-tests"). */
class PluginTestGui : public juce::Component
{
public:
    PluginTestGui();
    explicit PluginTestGui (const juce::StringArray& arguments);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    PluginTestGuiStandard table;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginTestGui)
};

} // namespace qel
