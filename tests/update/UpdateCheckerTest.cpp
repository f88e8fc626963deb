// The update checker's states around a fetch: success, failure, and a cancel that ends the worker
// at once instead of leaving it to be killed.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <chrono>

#include "XErrorHandling.h"

using namespace qel;

TEST (UpdateChecker, StatesFollowTheFetch)
{
    testsupport::ignoreXErrors();
    LoudnessInterfaceManager manager;

    {
        UpdateFeed good;
        good.entries.push_back ({ "Tervane", "6.1.10", "https://x.example/t" });
        LoudnessUpdateChecker checker (manager, [good] (UpdateFetchCancel&) { return good; });
        EXPECT_EQ (checker.getState(), UpdateCheckState::idle);
        checker.startThread();
        ASSERT_TRUE (checker.waitForThreadToExit (5000));
        EXPECT_EQ (checker.getState(), UpdateCheckState::succeeded);
        ASSERT_EQ (checker.entries.size(), 1u);
        EXPECT_EQ (checker.entries[0].version, "6.1.10");
    }
    {
        UpdateFeed bad;
        bad.error = "The update service returned invalid data.";
        LoudnessUpdateChecker checker (manager, [bad] (UpdateFetchCancel&) { return bad; });
        checker.startThread();
        ASSERT_TRUE (checker.waitForThreadToExit (5000));
        EXPECT_EQ (checker.getState(), UpdateCheckState::idle);
        EXPECT_TRUE (checker.entries.empty());
    }
}

TEST (UpdateChecker, CancelEndsTheWorkerAtOnce)
{
    testsupport::ignoreXErrors();
    LoudnessInterfaceManager manager;
    std::atomic<bool> fetching { false };

    // A fetch that only ends when it is cancelled, like a server that never answers.
    LoudnessUpdateChecker checker (manager, [&fetching] (UpdateFetchCancel& cancel)
    {
        fetching = true;
        while (! cancel.isCancelled())
            juce::Thread::sleep (5);
        UpdateFeed failed;
        failed.error = "Could not connect to the QEL Software update service.";
        return failed;
    });

    checker.startThread();
    while (! fetching)
        juce::Thread::sleep (1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (checker.stopThread (10000));
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_NE (checker.getState(), UpdateCheckState::succeeded);
}
