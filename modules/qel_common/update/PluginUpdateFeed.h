#pragma once

namespace qel
{

/** One product of the update manifest, its texts as they stand in the manifest. */
struct UpdateFeedEntry
{
    std::string name;
    std::string version;
    std::string download;
};

/** The products of the update manifest in manifest order; error is empty on success, and
    entries is empty whenever error is not.
*/
struct UpdateFeed
{
    std::vector<UpdateFeedEntry> entries;
    std::string error;
};

/** Reads an update manifest: a JSON object whose "projects" array lists objects with the
    strings "name", "version" and "download".  Elements lacking one of them are skipped.
*/
UpdateFeed parseUpdateFeed (const juce::String& manifestText);

} // namespace qel
