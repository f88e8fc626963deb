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

//==============================================================================
/** Lets another thread stop a fetch that is in progress: the connection or read under way is
    broken off at once. Cancelling before the fetch starts makes it fail immediately. */
class UpdateFetchCancel
{
public:
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    friend class UpdateFetchStreamScope;
    std::mutex mutex;
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> cancelled { false };
};

/** The bounds of one fetch. */
struct UpdateFetchLimits
{
    int connectionTimeoutMs = 3000;
    int overallDeadlineMs = 15000;        ///< the whole fetch, connection and body
    size_t maximumBodyBytes = 1 << 20;    ///< a longer body reads as invalid data
};

/** The base address of the maker's update service, fixed at build time (always https). */
juce::String getUpdateServiceBaseAddress();

/** Fetches and parses "<base>/update/latest.json": one GET, no redirect followed (the redirect's
    own body is parsed), the body read up to its first zero byte. Never throws; every failure is
    an error text. Blocks: call it on a worker thread. */
UpdateFeed fetchUpdateFeed (UpdateFetchCancel* cancel = nullptr);

/** The same from a given base address (tests point it at a local server). */
UpdateFeed fetchUpdateFeedFrom (const juce::String& baseAddress, UpdateFetchCancel* cancel = nullptr,
                                UpdateFetchLimits limits = {});

} // namespace qel
