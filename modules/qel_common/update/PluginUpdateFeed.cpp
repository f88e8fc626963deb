/*
 * Downloads the update manifest and turns its JSON into a list of products. The fetch runs on the
 * calling thread, while a watchdog thread enforces the overall deadline and a canceller may stop
 * it from another thread; both act by cancelling the stream. Once the watchdog runs, each return
 * goes through the finish lambda, which wakes and joins it. The body is parsed only after timeout,
 * cancellation and stream errors have been ruled out.
 */
namespace qel
{

UpdateFeed parseUpdateFeed (const juce::String& manifestText)
{
    UpdateFeed feed;
    const auto root = PluginJson::parse (manifestText);

    if (root.getDynamicObject() == nullptr)
    {
        feed.error = "The update service returned invalid data.";
        return feed;
    }

    const auto projects = root.getProperty ("projects", {});

    if (! projects.isArray())
    {
        feed.error = "The update service did not return a product list.";
        return feed;
    }

    for (const auto& element : *projects.getArray())
    {
        // An element that is not an object yields void for all three, so the string test below
        // skips it.
        const auto name = element.getProperty ("name", {});
        const auto version = element.getProperty ("version", {});
        const auto download = element.getProperty ("download", {});

        if (name.isString() && version.isString() && download.isString())
            feed.entries.push_back ({ name.toString().toStdString(), version.toString().toStdString(), download.toString().toStdString() });
    }

    return feed;
}

//==============================================================================
void UpdateFetchCancel::cancel()
{
    // The flag is set before the lock is taken. If no stream is published yet, the scope's
    // constructor sees the flag once it has the lock and cancels the stream itself.
    cancelled.store (true);
    const std::lock_guard lock (mutex);

    if (stream != nullptr)
        stream->cancel();
}

/** Publishes the stream of a fetch to its canceller for the fetch's lifetime. */
class UpdateFetchStreamScope
{
public:
    UpdateFetchStreamScope (UpdateFetchCancel* c, juce::WebInputStream& s) : canceller (c)
    {
        if (canceller == nullptr)
            return;

        const std::lock_guard lock (canceller->mutex);
        canceller->stream = &s;

        if (canceller->cancelled.load())
            s.cancel();
    }

    ~UpdateFetchStreamScope()
    {
        if (canceller == nullptr)
            return;

        // Waits for a cancel() that is using the stream, so the pointer is cleared before the
        // stream can be destroyed.
        const std::lock_guard lock (canceller->mutex);
        canceller->stream = nullptr;
    }

private:
    UpdateFetchCancel* canceller;
};

juce::String getUpdateServiceBaseAddress()
{
    return TERVANE_UPDATE_BASE_ADDRESS;
}

UpdateFeed fetchUpdateFeed (UpdateFetchCancel* cancel)
{
    return fetchUpdateFeedFrom (getUpdateServiceBaseAddress(), cancel);
}

UpdateFeed fetchUpdateFeedFrom (const juce::String& baseAddress, UpdateFetchCancel* cancel, UpdateFetchLimits limits)
{
    static const std::string connectionError = "Could not connect to the QEL Software update service.";
    static const std::string invalidData = "The update service returned invalid data.";

    UpdateFeed failed;
    failed.error = connectionError;

    if (cancel != nullptr && cancel->isCancelled())
        return failed;

    juce::WebInputStream stream (juce::URL (baseAddress + "/update/latest.json"), false);
    stream.withConnectionTimeout (limits.connectionTimeoutMs).withNumRedirectsToFollow (0);

    // The stream's own limits are per connection and per stall: a watchdog ends a fetch that
    // trickles on past the overall deadline.
    std::mutex watchdogMutex;
    std::condition_variable watchdogWake;
    bool done = false;
    std::atomic<bool> timedOut { false };

    std::thread watchdog ([&]
    {
        std::unique_lock lock (watchdogMutex);

        // The predicate covers a finish that comes before this wait begins, as well as spurious
        // wakeups. A false result means the deadline passed with done still unset.
        if (! watchdogWake.wait_for (lock, std::chrono::milliseconds (limits.overallDeadlineMs), [&] { return done; }))
        {
            // Set before the cancel, so that the fetching thread finds the flag when its read
            // breaks off and does not take the break for the end of the body.
            timedOut.store (true);
            stream.cancel();
        }
    });

    // Has to run once on every path after the watchdog starts: destroying a std::thread that is
    // still joinable terminates the program. The join also ends the watchdog's use of the stream
    // and the locals it captured.
    const auto finish = [&] (UpdateFeed feed)
    {
        {
            const std::lock_guard lock (watchdogMutex);
            done = true;
        }
        watchdogWake.notify_all();
        watchdog.join();
        return feed;
    };

    // Declared after the stream and so destroyed before it: the canceller loses its pointer while
    // the stream still exists.
    const UpdateFetchStreamScope scope (cancel, stream);

    if (! stream.connect (nullptr) || stream.isError())
        return finish (failed);

    juce::MemoryBlock body;
    char chunk[4096];

    for (;;)
    {
        if (timedOut.load() || (cancel != nullptr && cancel->isCancelled()))
            return finish (failed);

        const auto got = stream.read (chunk, (int) sizeof (chunk));

        if (got <= 0)
            break;

        // A zero byte at offset 100 of a chunk adds 100 bytes to the body and ends the loop.
        const auto* zero = static_cast<const char*> (std::memchr (chunk, 0, (size_t) got));
        const auto usable = zero != nullptr ? (size_t) (zero - chunk) : (size_t) got;

        // Checked before appending, so the body never outgrows the limit: with the default,
        // 1048576 bytes pass and one more is refused.
        if (body.getSize() + usable > limits.maximumBodyBytes)
        {
            UpdateFeed tooLong;
            tooLong.error = invalidData;
            return finish (tooLong);
        }

        body.append (chunk, usable);

        if (zero != nullptr || stream.isExhausted())
            break;
    }

    // The loop also ends when a read is broken off, so a partial body must be ruled out before
    // parsing.
    if (timedOut.load() || (cancel != nullptr && cancel->isCancelled()) || stream.isError())
        return finish (failed);

    return finish (parseUpdateFeed (juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize())));
}

} // namespace qel
