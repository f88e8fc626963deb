// The Update page's rows: what a check against the local server leaves in the table, the cell
// texts, the natural sorting, and which download texts become links.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "UpdateTestServer.h"
#include "XErrorHandling.h"

using namespace qel;
using updatetest::TestServer;
using Rows = LoudnessUpdateRows;

namespace
{
    /** Runs one check on its worker thread against a base address and returns the rows it leaves. */
    std::vector<UpdateFeedEntry> checkAgainst (const juce::String& base, UpdateFetchLimits limits = {})
    {
        // The manager is declared before the checker built on it, so it is destroyed after it.
        LoudnessInterfaceManager manager;
        // The address and limits are captured by value because the lambda runs on another thread.
        LoudnessUpdateChecker checker (manager, [base, limits] (UpdateFetchCancel& c) { return fetchUpdateFeedFrom (base, &c, limits); });
        checker.startThread();
        // The rows may only be read once the thread has ended. This is EXPECT because gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE (checker.waitForThreadToExit (20000));
        return Rows::fromCheck (checker);
    }

    std::vector<std::string> column (const std::vector<UpdateFeedEntry>& rows, int columnId)
    {
        std::vector<std::string> texts;
        for (const auto& row : rows)
            texts.push_back (Rows::getCellText (row, columnId).toStdString());
        return texts;
    }

    // A failed ASSERT leaves only this helper, not the calling test; it is there to guard the
    // rows[0] reads below.
    void expectSingleFailureRow (const std::vector<UpdateFeedEntry>& rows)
    {
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].name, "update check failed");
        EXPECT_EQ (Rows::getCellText (rows[0], Rows::currentVersionColumn), "-");
        EXPECT_EQ (rows[0].version, "-");
        EXPECT_EQ (rows[0].download, Rows::getWebSiteAddress().toStdString());
        EXPECT_TRUE (Rows::isDownloadLink (rows[0]));
    }
}

TEST (UpdateRows, AGoodManifestFillsTheTableInItsOwnOrder)
{
    testsupport::ignoreXErrors();
    TestServer server (TestServer::Mode::body, R"({"projects": [
        {"name": "Tervane", "version": "6.1.10", "download": "https://x.example/t"},
        {"name": "tervane", "version": "6.1.9", "download": "https://x.example/lower"},
        {"name": "Tervane ", "version": "7", "download": "https://x.example/blank"},
        {"name": "Other", "version": "1.0", "download": "https://x.example/o"}]})");

    const auto rows = checkAgainst (server.base());
    EXPECT_EQ (column (rows, Rows::productColumn), (std::vector<std::string> { "Tervane", "tervane", "Tervane ", "Other" }));
    // Product names match exactly: a different case or a trailing blank makes another product,
    // which shows "-" instead of 6.1.6.
    EXPECT_EQ (column (rows, Rows::currentVersionColumn), (std::vector<std::string> { "6.1.6", "-", "-", "-" }));
    EXPECT_EQ (column (rows, Rows::latestVersionColumn), (std::vector<std::string> { "6.1.10", "6.1.9", "7", "1.0" }));
    EXPECT_EQ (column (rows, Rows::downloadColumn)[3], "https://x.example/o");
    EXPECT_EQ (column (rows, 5), (std::vector<std::string> (4, "")));
}

TEST (UpdateRows, EveryFailureLeavesTheOneFailureRow)
{
    testsupport::ignoreXErrors();

    // In turn: no JSON at all, an array at the top, an object without "projects", and "projects"
    // holding an object instead of an array.
    for (const char* body : { "not json", "[1, 2]", "{}", R"({"projects": {"name": "x"}})" })
    {
        SCOPED_TRACE (body);
        TestServer server (TestServer::Mode::body, body);
        expectSingleFailureRow (checkAgainst (server.base()));
    }

    UpdateFetchLimits limits;
    // A silent server gives the fetch no end of its own, so the deadline has to supply it. The
    // redirect leads back to the same server, which answers every path with another redirect.
    limits.overallDeadlineMs = 3000;

    for (auto mode : { TestServer::Mode::silent, TestServer::Mode::endless, TestServer::Mode::redirect })
    {
        SCOPED_TRACE ((int) mode);
        TestServer server (mode);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        expectSingleFailureRow (checkAgainst (server.base(), limits));
        // The bound is 5 s above the deadline, leaving room for starting and joining the checker's
        // thread on a slow machine.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 8000.0);
    }

    // An empty product list is a success with no rows.
    TestServer empty (TestServer::Mode::body, R"({"projects": []})");
    EXPECT_TRUE (checkAgainst (empty.base()).empty());
}

TEST (UpdateRows, SortingIsNaturalAndIgnoresCase)
{
    std::vector<UpdateFeedEntry> rows {
        { "Gamma", "6.1.10", "https://x.example/g" },
        { "beta", "6.1.9", "https://x.example/b" },
        { "Tervane", "6.1.2", "https://x.example/t" },
        { "alpha", "6.1.10", "https://x.example/a" },
    };

    // Compared as plain text, 6.1.10 would come before 6.1.2; here the digits count as numbers, 2
    // < 9 < 10. Gamma and alpha share 6.1.10, so Gamma stays first as in the input.
    Rows::sort (rows, Rows::latestVersionColumn, true);
    EXPECT_EQ (column (rows, Rows::productColumn), (std::vector<std::string> { "Tervane", "beta", "Gamma", "alpha" }))
        << "6.1.2 < 6.1.9 < 6.1.10, equal versions keep their order";

    Rows::sort (rows, Rows::productColumn, true);
    // By character code the capitals would lead, giving Gamma, Tervane, alpha, beta.
    EXPECT_EQ (column (rows, Rows::productColumn), (std::vector<std::string> { "alpha", "beta", "Gamma", "Tervane" }));

    Rows::sort (rows, Rows::productColumn, false);
    EXPECT_EQ (column (rows, Rows::productColumn), (std::vector<std::string> { "Tervane", "Gamma", "beta", "alpha" }));

    // Only Tervane has a current version, the other three show "-", so the descending order puts
    // it first however the ties fall.
    Rows::sort (rows, Rows::currentVersionColumn, false);
    EXPECT_EQ (rows[0].name, "Tervane") << "\"6.1.6\" sorts after \"-\"";
}

TEST (UpdateRows, DownloadTextsFromTheServerBecomeLinksOnlyWhenPlainHttps)
{
    testsupport::ignoreXErrors();
    // The raw string needs the json delimiter: the text in row b contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    TestServer server (TestServer::Mode::body, R"json({"projects": [
        {"name": "a", "version": "1", "download": "https://x.example/ok.zip"},
        {"name": "b", "version": "1", "download": "https://x.example/$(touch /tmp/x)"},
        {"name": "c", "version": "1", "download": "https://x.example/a;rm -rf ~"},
        {"name": "d", "version": "1", "download": "https://x.example/`id`"},
        {"name": "e", "version": "1", "download": "file:///etc/passwd"},
        {"name": "f", "version": "1", "download": "http://x.example/plain"},
        {"name": "g", "version": "1", "download": "javascript:alert(1)"},
        {"name": "h", "version": "1", "download": ""}]})json");

    const auto rows = checkAgainst (server.base());
    // A download text that cannot become a link must not cost the product its row, so all eight
    // are expected.
    ASSERT_EQ (rows.size(), 8u);

    for (const auto& row : rows)
    {
        // Only row a passes. Rows b, c and d start with https but carry blanks or characters with
        // a meaning to a shell, e, f and g use other schemes, and h is empty.
        EXPECT_EQ (Rows::isDownloadLink (row), row.name == "a") << row.download;
        EXPECT_EQ (Rows::getCellText (row, Rows::downloadColumn).toStdString(), row.download) << "shown unchanged as text";
    }
}
