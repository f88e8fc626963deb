/*
 * Turns the outcome of an update check into table rows and supplies their cell text and order.
 * runCheck runs a checker to its end and hands it to fromCheck, which copies the rows out. Sorting
 * compares the strings getCellText returns, so the order follows the cell text.
 */
namespace qel
{

juce::String LoudnessUpdateRows::getWebSiteAddress()
{
    return "https://www.qelsoftware.com/tervane";
}

juce::String LoudnessUpdateRows::getDocumentationAddress()
{
    return "https://docs.qelsoftware.com/tervane";
}

juce::String LoudnessUpdateRows::getCellText (const UpdateFeedEntry& entry, int columnId)
{
    switch (columnId)
    {
        case productColumn:        return juce::String::fromUTF8 (entry.name.c_str());
        // A row named "Tervane" gives "6.1.6"; a row of another name gives "-".
        case currentVersionColumn: return entry.name == installedName ? installedVersion : "-";
        case latestVersionColumn:  return juce::String::fromUTF8 (entry.version.c_str());
        case downloadColumn:       return juce::String::fromUTF8 (entry.download.c_str());
        default:                   return {};
    }
}

void LoudnessUpdateRows::sort (std::vector<UpdateFeedEntry>& rows, int columnId, bool forwards)
{
    std::stable_sort (rows.begin(), rows.end(), [columnId, forwards] (const UpdateFeedEntry& a, const UpdateFeedEntry& b)
    {
        const auto order = getCellText (a, columnId).compareNatural (getCellText (b, columnId), false);
        // Both directions compare strictly, so ties stay ties: sorted by current version, rows
        // with "-" keep their order even backwards.
        return forwards ? order < 0 : order > 0;
    });
}

std::vector<UpdateFeedEntry> LoudnessUpdateRows::fromCheck (const LoudnessUpdateChecker& checker)
{
    if (checker.getState() == UpdateCheckState::succeeded)
        return checker.entries;

    // A cancelled check lands here too, since it leaves the state idle.
    return { { failedRowName, "-", getWebSiteAddress().toStdString() } };
}

bool LoudnessUpdateRows::isDownloadLink (const UpdateFeedEntry& entry)
{
    return isSafeWebLink (juce::String::fromUTF8 (entry.download.c_str()));
}

std::vector<UpdateFeedEntry> LoudnessUpdateRows::runCheck (LoudnessInterfaceManager& manager, juce::LookAndFeel* lookAndFeel,
                                                           LoudnessUpdateChecker::Fetch fetch)
{
    LoudnessUpdateChecker checker (manager, std::move (fetch));
    checker.setStatusMessage ("fetching update info ...");

    if (lookAndFeel != nullptr)
        checker.getAlertWindow()->setLookAndFeel (lookAndFeel);

    // Blocks until the worker has ended, so entries can be read without a lock afterwards.
    checker.runThread();
    return fromCheck (checker);
}

} // namespace qel
