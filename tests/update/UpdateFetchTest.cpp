// The update fetch against a server on 127.0.0.1: good and bad manifests, a server that never
// answers, an endless body, a redirect and a cancel, each ending promptly. And the link rules.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "UpdateTestServer.h"

using namespace qel;

using updatetest::TestServer;

namespace
{
    // The outcome of a fetch with its wall-clock duration, since the tests judge how soon it ended
    // as well as how.
    struct Timed
    {
        UpdateFeed feed;
        double seconds;
    };

    // Without a cancel object the fetch can end only by itself or through its limits. The steady
    // clock keeps the duration right if the system time is changed meanwhile.
    Timed fetchFrom (const juce::String& base, UpdateFetchCancel* cancel = nullptr, UpdateFetchLimits limits = {})
    {
        const auto start = std::chrono::steady_clock::now();
        auto feed = fetchUpdateFeedFrom (base, cancel, limits);
        return { std::move (feed), std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() };
    }

    // Compared letter for letter with the feed's error. The first stands for no complete answer,
    // the second for a body that is too large or not a JSON object, the third for an object
    // without a "projects" array.
    const std::string connectionError = "Could not connect to the QEL Software update service.";
    const std::string invalidData = "The update service returned invalid data.";
    const std::string noList = "The update service did not return a product list.";
}

TEST (UpdateFetch, ManifestsFromTheServer)
{
    struct Case { std::string body; std::string error; size_t entries; };
    // An entry whose name is not a string is dropped while its neighbours stay, hence 2 of 3. An
    // empty list is a success with no entries, not an error. In the last case the zero byte really
    // is part of the body, and what follows it does not spoil the result.
    const Case cases[] = {
        { R"({"projects": [{"name": "Tervane", "version": "6.1.10", "download": "https://x.example/t"},
                           {"name": 42, "version": "1", "download": "https://x.example/n"},
                           {"name": "Other", "version": "6.1.9", "download": "https://x.example/o"}]})", "", 2 },
        { "not json", invalidData, 0 },
        { "[1, 2]", invalidData, 0 },
        { "{}", noList, 0 },
        { R"({"projects": {"name": "x"}})", noList, 0 },
        { R"({"projects": []})", "", 0 },
        { std::string (R"({"projects": []})") + '\0' + "trailing garbage", "", 0 },
    };

    for (const auto& c : cases)
    {
        TestServer server (TestServer::Mode::body, c.body);
        const auto result = fetchFrom (server.base());
        SCOPED_TRACE (c.body);
        EXPECT_EQ (result.feed.error, c.error);
        EXPECT_EQ (result.feed.entries.size(), c.entries);
    }

    // The table above only counts entries; this checks that each field arrives in its own member.
    TestServer server (TestServer::Mode::body, R"({"projects": [{"name": "Tervane", "version": "6.1.10", "download": "https://x.example/t"}]})");
    const auto feed = fetchFrom (server.base()).feed;
    ASSERT_EQ (feed.entries.size(), 1u);
    EXPECT_EQ (feed.entries[0].name, "Tervane");
    EXPECT_EQ (feed.entries[0].version, "6.1.10");
    EXPECT_EQ (feed.entries[0].download, "https://x.example/t");
}

TEST (UpdateFetch, HostileServersEndPromptly)
{
    UpdateFetchLimits limits;
    // The time bounds below are looser than these 4 seconds, so a slow machine does not fail the
    // test while a fetch that hangs still does.
    limits.overallDeadlineMs = 4000;

    {
        // Nobody listens: refused at once.
        juce::StreamingSocket probe;
        // Port 0 lets the system choose a free port. It is read before the close, which then
        // leaves an address where nothing listens.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        const auto base = "http://127.0.0.1:" + juce::String (probe.getBoundPort());
        probe.close();
        const auto result = fetchFrom (base, nullptr, limits);
        EXPECT_EQ (result.feed.error, connectionError);
        EXPECT_LT (result.seconds, 5.0);
    }
    {
        TestServer server (TestServer::Mode::silent);
        const auto result = fetchFrom (server.base(), nullptr, limits);
        EXPECT_EQ (result.feed.error, connectionError);
        EXPECT_LT (result.seconds, 8.0);
    }
    {
        // The body never ends, so the size cap has to stop the read; the error differs from that
        // of a timeout.
        TestServer server (TestServer::Mode::endless);
        const auto result = fetchFrom (server.base(), nullptr, limits);
        EXPECT_EQ (result.feed.error, invalidData) << "a body over the cap reads as invalid data";
        EXPECT_LT (result.seconds, 8.0);
    }
    {
        // Data keeps arriving, so waiting for a quiet connection would not end this one; the limit
        // on the whole fetch does.
        TestServer server (TestServer::Mode::trickle);
        const auto result = fetchFrom (server.base(), nullptr, limits);
        EXPECT_EQ (result.feed.error, connectionError) << "the overall deadline ends a trickle";
        EXPECT_LT (result.seconds, 8.0);
    }
    {
        TestServer server (TestServer::Mode::redirect);
        const auto result = fetchFrom (server.base(), nullptr, limits);
        EXPECT_EQ (result.feed.error, invalidData) << "the redirect is not followed; its empty body is parsed";
        // A followed redirect could end in the same error, so the request count is checked too.
        EXPECT_EQ (server.requests(), 1);
    }
}

TEST (UpdateFetch, CancelEndsAFetchInTheMiddle)
{
    TestServer server (TestServer::Mode::silent);
    UpdateFetchCancel cancel;

    std::thread canceller ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); cancel.cancel(); });
    UpdateFetchLimits limits;
    // Both limits are far above the 3 seconds allowed below, so only the cancel at 300 ms can
    // explain a fetch that ends in time.
    limits.connectionTimeoutMs = 20000;
    limits.overallDeadlineMs = 60000;
    const auto result = fetchFrom (server.base(), &cancel, limits);
    // The thread uses the local cancel object by reference and has to finish before that goes out
    // of scope.
    canceller.join();

    EXPECT_FALSE (result.feed.error.empty());
    EXPECT_TRUE (result.feed.entries.empty());
    EXPECT_LT (result.seconds, 3.0);

    // Cancelled before it starts: fails at once without a request.
    const auto again = fetchFrom (server.base(), &cancel, limits);
    // The cancel object is not reset between the two fetches, so its state from the first one
    // stops the second.
    EXPECT_FALSE (again.feed.error.empty());
    EXPECT_LT (again.seconds, 0.5);
}

TEST (WebLinks, OnlyPlainHttpsAddressesAreLinks)
{
    struct Case { const char* text; bool safe; };
    // Only https with a host passes. Other schemes, bare paths, shell characters, quotes, spaces
    // and control characters are refused, and so are the last three cases, which have no host.
    const Case cases[] = {
        { "https://www.qelsoftware.com/tervane", true },
        { "https://x.example/download?file=Tervane-6.1.10.zip", true },
        { "http://x.example/file", false },
        { "file:///bin/sh", false },
        { "/usr/bin/xterm", false },
        { "https://x.example/$(touch /tmp/pwned)", false },
        { "https://x.example/`id`", false },
        { "https://x.example/a\"b", false },
        { "https://x.example/a b", false },
        { "https://x.example/\x01", false },
        { "https://", false },
        { "https:///path-only", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSafeWebLink (juce::String::fromUTF8 (c.text)), c.safe) << c.text;

    // An unsafe text is never handed to anything, even when it names an executable file.
    auto marker = juce::File::createTempFile ("marker");
    // createTempFile only picks an unused name, so the marker does not exist unless the script
    // runs and touches it.
    auto script = juce::File::createTempFile (".sh");
    script.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n");
    script.setExecutePermission (true);
    EXPECT_FALSE (openWebLink (script.getFullPathName()));
    // Here the script sits in a command substitution behind an https prefix, so it would run only
    // if the text reached a shell.
    EXPECT_FALSE (openWebLink ("https://x.example/$(" + script.getFullPathName() + ")"));
    // A process started by mistake would run on its own; the pause gives it time to leave the
    // marker before the check.
    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.exists());
    script.deleteFile();
}
