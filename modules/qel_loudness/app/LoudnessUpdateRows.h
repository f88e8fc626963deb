#pragma once

namespace qel
{

/** The rows of the Update page's table: what a check leaves in the table, the text of every cell,
    the table's sorting, and which download texts become links. */
struct LoudnessUpdateRows
{
    enum Column
    {
        productColumn = 1,
        currentVersionColumn = 2,
        latestVersionColumn = 3,
        downloadColumn = 4
    };

    /** The installed product; its version is shown only in a row of exactly this name. */
    static constexpr const char* installedName = "Tervane";
    static constexpr const char* installedVersion = "6.1.6";
    static constexpr const char* failedRowName = "update check failed";

    static juce::String getWebSiteAddress();
    static juce::String getDocumentationAddress();

    /** The cell text of a column (empty for an unknown column). */
    static juce::String getCellText (const UpdateFeedEntry& entry, int columnId);

    /** Sorts by a column's text, naturally and ignoring case (6.1.9 before 6.1.10); rows with
        equal texts keep their order. */
    static void sort (std::vector<UpdateFeedEntry>& rows, int columnId, bool forwards);

    /** The rows a finished check leaves: its entries after a success, else the one failure row
        that links to the web site. */
    static std::vector<UpdateFeedEntry> fromCheck (const LoudnessUpdateChecker& checker);

    /** Whether a row's download text is shown as a link (opened through openWebLink) rather than
        as plain text: only plain absolute https addresses are. */
    static bool isDownloadLink (const UpdateFeedEntry& entry);

    /** The whole "Check for updates .." action: runs a checker behind its progress window
        (styled with lookAndFeel when given) and returns the rows it leaves. Message thread. */
    static std::vector<UpdateFeedEntry> runCheck (LoudnessInterfaceManager& manager, juce::LookAndFeel* lookAndFeel,
                                                  LoudnessUpdateChecker::Fetch fetch = {});
};

} // namespace qel
