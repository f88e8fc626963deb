// The test window: rows mirror the runner's hooks, refreshes coalesce, sorting keeps each row's
// identity, and a finished run is drawn into a picture under the build folder.

#include "RunnerTestSupport.h"
#include "GalleryOutput.h"

using namespace qel;

namespace
{
    void pumpMessages (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    std::vector<std::string> statuses (PluginTestGuiStandard& table)
    {
        std::vector<std::string> out;
        for (int i = 0; i < table.getNumRows(); ++i)
            out.push_back (table.getDisplayedRow (i).status);
        return out;
    }
}

TEST (TestWindow, RowsFollowTheRunAndSurviveSorting)
{
    runnertest::TempFolder folder;
    PluginTestGui window (runnertest::reportArguments (folder, { "--test-thread-count=2" }));
    auto& table = window.table;

    EXPECT_EQ (table.getColumnAutoSizeWidth (1), 58);
    EXPECT_EQ (table.getColumnAutoSizeWidth (7), 58);

    std::atomic<bool> release { false };
    table.queueTest ("Suite B", "zeta, a test with a long name", [] {}, false);
    table.queueTest ("Suite A", "alpha", [&] { while (! release) std::this_thread::sleep_for (std::chrono::milliseconds (1)); }, false);
    table.queueTest ("Suite A", "beta", [] { QEL_EXPECT (false); }, false);

    ASSERT_EQ (table.getNumRows(), 3);

    // Sort by subtest while "alpha" still runs: its final status must land in its own row.
    while (table.getDisplayedRow (1).status != "Running...")
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    table.sortOrderChanged (2, false);
    const auto sortedOnce = table.getDisplayedRow (0).subtest;
    table.sortOrderChanged (2, true);
    EXPECT_EQ (table.getDisplayedRow (0).subtest, sortedOnce); // both directions ascend
    EXPECT_EQ (table.getDisplayedRow (0).subtest, "alpha");
    EXPECT_EQ (table.getDisplayedRow (2).subtest, "zeta, a test with a long name");

    table.sortOrderChanged (0, true); // no column: no change
    EXPECT_EQ (table.getDisplayedRow (0).subtest, "alpha");

    release = true;
    table.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (table));
    pumpMessages();

    EXPECT_EQ (statuses (table), (std::vector<std::string> { "Success", "Failure", "Success" }));
    EXPECT_EQ (table.getDisplayedRow (1).subtest, "beta");
    EXPECT_EQ (table.getExitCode(), 1);
    EXPECT_GT (table.getColumnAutoSizeWidth (2), 58);

    table.sortOrderChanged (3, true);
    EXPECT_EQ (table.getDisplayedRow (0).status, "Failure");

    // The finished window as the user sees it.
    window.setSize (800, 200);
    juce::Image image (juce::Image::RGB, 800, 200, true);
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, false);
    }
    ASSERT_TRUE (tervane_test::writePng (image, "test-window.png"));

    // Status cells: one red "Failure", two green "Success" (sorted by status: Failure first).
    const auto rowHeight = table.getTableBox().getRowHeight();
    const auto headerHeight = table.getTableBox().getHeader().getHeight();
    const auto statusX = 240 + 400;
    const auto countColour = [&] (int row, juce::Colour colour)
    {
        int count = 0;
        for (int y = headerHeight + row * rowHeight; y < headerHeight + (row + 1) * rowHeight; ++y)
            for (int x = statusX; x < statusX + 100; ++x)
                if (image.getPixelAt (x, y) == colour)
                    ++count;
        return count;
    };
    EXPECT_GT (countColour (0, juce::Colour (0xffff0000)), 5);
    EXPECT_GT (countColour (1, juce::Colour (0xff00ff00)), 5);
    EXPECT_GT (countColour (2, juce::Colour (0xff00ff00)), 5);
}

TEST (TestWindow, RefreshesCoalesce)
{
    runnertest::TempFolder folder;
    PluginTestGuiStandard table (runnertest::reportArguments (folder));
    juce::Component parent;
    parent.addAndMakeVisible (table);

    const auto row = table.addRow ("Suite", "test");
    pumpMessages();
    const auto before = table.getNumRefreshes();

    for (int i = 0; i < 100; ++i)
        table.setRowStatus (row, i % 2 ? "Running..." : "Queued");

    pumpMessages();
    EXPECT_EQ (table.getNumRefreshes(), before + 1);

    // Without a pending change, or with another id, a command does nothing.
    table.handleCommandMessage (0);
    table.handleCommandMessage (5);
    EXPECT_EQ (table.getNumRefreshes(), before + 1);

    table.setTestsQueued();
}
