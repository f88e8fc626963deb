/*
 * Reports which test a thread was running when a fatal signal or std::terminate ends the process.
 * The crash line and JUnit text are built in advance, and ThreadCrashRecord::arm copies them into
 * fixed buffers and registers the record under the thread's id. On a crash, the handlers set by
 * installFilter ask the current context to find that record and write it out, so no text has to be
 * formatted at that point. A context therefore needs its paths set, makeCurrent called and the
 * filter installed before a crash, and a record is cleared when it no longer applies.
 */
namespace qel
{

namespace
{
    thread_local ThreadCrashRecord crashRecordOfThisThread {};

    std::atomic<PluginTestCrashContext*> currentCrashContext { nullptr };

    constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
    constexpr size_t numCrashSignals = std::size (crashSignals);

    std::mutex installMutex;
    struct sigaction previousActions[numCrashSignals] {};
    bool previousActionSaved[numCrashSignals] {};
    std::terminate_handler previousTerminateHandler = nullptr;
    std::atomic<bool> chainingInProgress { false };

    /** Armed crash records by thread.  The crash handler finds the record of the crashing
        thread here instead of through thread-local storage, which in a plug-in may allocate
        on a thread's first access (not allowed inside a signal handler).
    */
    struct ArmedRecordSlot
    {
        std::atomic<uint32_t> threadId { 0 };
        std::atomic<const ThreadCrashRecord*> record { nullptr };
    };

    constexpr size_t numArmedRecordSlots = 256;
    ArmedRecordSlot armedRecordSlots[numArmedRecordSlots];

    // A thread that already owns a slot keeps it, so its id occurs once and the lookup can stop at
    // the first match. Otherwise it claims a free slot by exchanging 0 for its id; when two
    // threads try the same slot, the loser moves on to the next.
    void registerArmedRecord (const ThreadCrashRecord* record) noexcept
    {
        const auto threadId = currentOsThreadId();

        for (auto& slot : armedRecordSlots)
        {
            if (slot.threadId.load() == threadId)
            {
                slot.record.store (record);
                return;
            }
        }

        for (auto& slot : armedRecordSlots)
        {
            uint32_t expected = 0;

            if (slot.threadId.compare_exchange_strong (expected, threadId))
            {
                slot.record.store (record);
                return;
            }
        }

        // More threads in tests at once than slots: a crash there is reported unattributed.
    }

    void unregisterArmedRecord (const ThreadCrashRecord* record) noexcept
    {
        for (auto& slot : armedRecordSlots)
        {
            if (slot.record.load() == record)
            {
                // The record goes first and the id last. Freed the other way round, the slot could
                // be claimed by another thread, whose new record this store would then wipe out.
                slot.record.store (nullptr);
                slot.threadId.store (0);
            }
        }
    }

    const ThreadCrashRecord* findArmedRecordOfThisThread() noexcept
    {
        const auto threadId = currentOsThreadId();

        for (auto& slot : armedRecordSlots)
            if (slot.threadId.load() == threadId)
                return slot.record.load();

        return nullptr;
    }

    int indexOfCrashSignal (int signal) noexcept
    {
        for (size_t i = 0; i < numCrashSignals; ++i)
            if (crashSignals[i] == signal)
                return (int) i;

        return -1;
    }

    // write may take fewer bytes than offered or be interrupted by a signal, so the rest is
    // offered again. Any other error gives up silently, since a crash handler has nowhere to
    // report it.
    void writeAll (int fd, const char* data, size_t length) noexcept
    {
        while (length > 0)
        {
            const auto written = ::write (fd, data, length);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            data += written;
            length -= (size_t) written;
        }
    }

    int consoleFileDescriptor() noexcept
    {
        if (::fcntl (STDOUT_FILENO, F_GETFD) != -1)
            return STDOUT_FILENO;

        if (::fcntl (STDERR_FILENO, F_GETFD) != -1)
            return STDERR_FILENO;

        return -1;
    }

    void reportCrashOfCurrentContext() noexcept
    {
        if (auto* context = currentCrashContext.load())
            context->reportCrash();
    }

    void crashSignalHandler (int signal, siginfo_t* info, void* userContext);

    bool isOurHandler (const struct sigaction& action) noexcept
    {
        return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == crashSignalHandler;
    }

    void crashSignalHandler (int signal, siginfo_t* info, void* userContext)
    {
        const int savedErrno = errno;

        // The report comes before the chained handler, which may never return.
        reportCrashOfCurrentContext();

        // Let whatever handled this signal before us have its say (once, so that two
        // handlers that chain to each other cannot loop).
        const auto index = indexOfCrashSignal (signal);
        bool expected = false;

        if (index >= 0 && previousActionSaved[index] && chainingInProgress.compare_exchange_strong (expected, true))
        {
            const auto& previous = previousActions[index];

            if (! isOurHandler (previous))
            {
                if ((previous.sa_flags & SA_SIGINFO) != 0)
                {
                    if (previous.sa_sigaction != nullptr)
                        previous.sa_sigaction (signal, info, userContext);
                }
                else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
                {
                    // SIG_DFL and SIG_IGN are markers rather than functions, so they are ruled out
                    // before this call.
                    previous.sa_handler (signal);
                }
            }

            chainingInProgress.store (false);
        }

        // Die of the signal itself, so the exit status and a core dump stay what they would
        // have been: with the default action restored, the re-raised signal is delivered as
        // soon as this handler returns.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        ::sigaction (signal, &defaultAction, nullptr);
        ::raise (signal);

        errno = savedErrno;
    }

    [[noreturn]] void crashTerminateHandler()
    {
        // If the previous handler or the call at the end aborts, SIGABRT leads to reportCrash a
        // second time; it finds the report finished and returns at once.
        reportCrashOfCurrentContext();

        if (previousTerminateHandler != nullptr && previousTerminateHandler != crashTerminateHandler)
            previousTerminateHandler();

        std::abort();
    }

    struct AlternateSignalStack
    {
        std::unique_ptr<char[]> memory;

        ~AlternateSignalStack()
        {
            if (memory != nullptr)
            {
                // The system must stop using the memory before it is freed. The member is
                // destroyed after this body, so the order holds.
                stack_t disabled {};
                disabled.ss_flags = SS_DISABLE;
                ::sigaltstack (&disabled, nullptr);
            }
        }
    };

    /** Copies the longest prefix of text that fits into maxBytes without splitting a UTF-8 character. */
    std::string utf8Prefix (const std::string& text, size_t maxBytes)
    {
        if (text.size() <= maxBytes)
            return text;

        size_t end = maxBytes;

        // text[end] is the first byte left out; while it continues a character, the cut moves back
        // to that character's start. With the bytes 61 C3 A9 and maxBytes 2, text[2] is A9, so end
        // drops to 1 and the result is 61 alone.
        while (end > 0 && (((unsigned char) text[end]) & 0xc0) == 0x80)
            --end;

        return text.substr (0, end);
    }

    /** Length of the well-formed UTF-8 sequence at text[pos] that XML 1.0 accepts, or 0. */
    size_t acceptedUtf8SequenceLength (const std::string& text, size_t pos) noexcept
    {
        // Past the end of the text this yields 0, which is no continuation byte, so a cut-off
        // sequence is rejected without reading too far.
        const auto byteAt = [&] (size_t i) { return i < text.size() ? (unsigned char) text[i] : 0u; };
        const auto isContinuation = [] (unsigned b) { return (b & 0xc0u) == 0x80u; };
        const unsigned b0 = byteAt (pos);

        if (b0 >= 0xc2 && b0 <= 0xdf)
            return isContinuation (byteAt (pos + 1)) ? 2 : 0;

        if (b0 >= 0xe0 && b0 <= 0xef)
        {
            const unsigned b1 = byteAt (pos + 1), b2 = byteAt (pos + 2);
            // Two lead bytes narrow the range of the second byte: after E0 a value below A0 would
            // be an overlong form, and after ED one above 9F would encode a surrogate.
            const unsigned low = b0 == 0xe0 ? 0xa0u : 0x80u;
            const unsigned high = b0 == 0xed ? 0x9fu : 0xbfu;

            if (b1 < low || b1 > high || ! isContinuation (b2))
                return 0;

            // U+FFFE and U+FFFF are not characters XML may hold.
            if (b0 == 0xef && b1 == 0xbf && (b2 == 0xbe || b2 == 0xbf))
                return 0;

            return 3;
        }

        if (b0 >= 0xf0 && b0 <= 0xf4)
        {
            const unsigned b1 = byteAt (pos + 1);
            // After F0 a value below 90 would be overlong, and after F4 one above 8F would pass
            // U+10FFFF, the last code point.
            const unsigned low = b0 == 0xf0 ? 0x90u : 0x80u;
            const unsigned high = b0 == 0xf4 ? 0x8fu : 0xbfu;

            if (b1 < low || b1 > high || ! isContinuation (byteAt (pos + 2)) || ! isContinuation (byteAt (pos + 3)))
                return 0;

            return 4;
        }

        return 0;
    }

    constexpr const char* replacementCharacter = "\xef\xbf\xbd";
} // namespace

//==============================================================================
void ThreadCrashRecord::clear() noexcept
{
    // Withdrawn first, so a crash on this thread during the rest finds no half-cleared record.
    unregisterArmedRecord (this);
    armed = false;
    crashLineLength = 0;
    crashJunitLength = 0;
    crashLine[0] = 0;
    crashJunit[0] = 0;
}

void ThreadCrashRecord::arm (const std::string& line, const std::string& junit) noexcept
{
    const auto copyInto = [] (char* buffer, size_t bufferSize, const std::string& text)
    {
        const auto length = std::min (text.size(), bufferSize - 1);
        std::memcpy (buffer, text.data(), length);
        buffer[length] = 0;
        return length;
    };

    crashLineLength = copyInto (crashLine, crashLineSize, line);
    crashJunitLength = copyInto (crashJunit, crashJunitSize, junit);
    armed = true;
    // Registered last: on a cleared record the crash handler can find the texts only once they are
    // complete.
    registerArmedRecord (this);
}

ThreadCrashRecord& threadCrashRecord() noexcept
{
    return crashRecordOfThisThread;
}

//==============================================================================
uint64_t fnv1aThreadHash (uint32_t threadId) noexcept
{
    uint64_t hash = 0xcbf29ce484222325ull;

    for (int i = 0; i < 4; ++i)
    {
        hash ^= (threadId >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }

    return hash;
}

uint32_t currentOsThreadId() noexcept
{
    return (uint32_t) ::gettid();
}

std::string threadTag()
{
    char buffer[40];
    std::snprintf (buffer, sizeof (buffer), "[thread=0x%llx]", (unsigned long long) fnv1aThreadHash (currentOsThreadId()));
    return buffer;
}

std::string formatSeconds (int64_t milliseconds)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.3f", (double) milliseconds / 1000.0);
    return buffer;
}

// The limit counts bytes of escaped output, and a piece goes in whole or not at all, so no entity
// or accepted character is split. With maxBytes 5, "a<b" gives "a&lt;": one byte plus four, and b
// no longer fits.
std::string escapeXml (const std::string& text, size_t maxBytes)
{
    std::string result;
    result.reserve (std::min (text.size() + text.size() / 8, maxBytes));

    const auto append = [&] (const char* piece, size_t length)
    {
        if (result.size() + length > maxBytes)
            return false;

        result.append (piece, length);
        return true;
    };

    for (size_t pos = 0; pos < text.size();)
    {
        const auto byte = (unsigned char) text[pos];
        bool fits = true;

        if (byte < 0x80)
        {
            switch (byte)
            {
                case '"':  fits = append ("&quot;", 6); break;
                case '&':  fits = append ("&amp;", 5); break;
                case '\'': fits = append ("&apos;", 6); break;
                case '<':  fits = append ("&lt;", 4); break;
                case '>':  fits = append ("&gt;", 4); break;
                default:
                    // XML 1.0 allows no control characters below 0x20 other than these three, not
                    // even as references, so the others are replaced.
                    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                        fits = append (replacementCharacter, 3);
                    else
                        fits = append (text.data() + pos, 1);
                    break;
            }

            ++pos;
        }
        else if (const auto length = acceptedUtf8SequenceLength (text, pos); length > 0)
        {
            fits = append (text.data() + pos, length);
            pos += length;
        }
        else
        {
            // Skips a single byte, so a good character that follows a broken lead byte is still
            // found.
            fits = append (replacementCharacter, 3);
            ++pos;
        }

        if (! fits)
            break;
    }

    return result;
}

std::string fullTestName (const std::string& category, const std::string& testName)
{
    return category + " :: " + testName;
}

std::string buildCrashLine (const std::string& tag, const std::string& category, const std::string& testName)
{
    const std::string prefix = "TEST CRASH   " + tag + " ";
    // Room is kept for the newline added below and for the terminator that arm writes, so a long
    // test name is shortened and the line still ends with its newline.
    const auto room = ThreadCrashRecord::crashLineSize - 1 - 1 - prefix.size();
    return prefix + utf8Prefix (fullTestName (category, testName), room) + "\n";
}

std::string buildCrashJunitReport (const std::string& title, const std::string& category, const std::string& testName)
{
    // Every escaped piece has a limit, so the whole text stays within the crash record's
    // buffer and is therefore always complete, well-formed XML.
    const auto t = escapeXml (title, 512);
    // The title and the suite name are used twice each, so the escaped pieces come to at most 2 *
    // 512 + 2 * 1200 + 1200 + 2000 = 6624 bytes, plus the fixed markup. Raising a limit raises the
    // size the record's buffer needs.
    const auto u = escapeXml (title + " :: " + category, 1200);
    const auto e = escapeXml (testName, 1200);
    const auto message = escapeXml ("Crash while running " + fullTestName (category, testName), 2000);

    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    xml += "<testsuites id=\"" + t + "\" name=\"" + t + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n";
    xml += "  <testsuite id=\"0\" name=\"" + u + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n";
    xml += "    <testcase id=\"0\" classname=\"" + u + "\" name=\"" + e + "\" time=\"0.000\">\n";
    xml += "      <failure message=\"Crash\" type=\"CRASH\">" + message + "</failure>\n";
    xml += "    </testcase>\n";
    xml += "  </testsuite>\n";
    xml += "</testsuites>\n";
    return xml;
}

void ensureAlternateSignalStack()
{
    // An alternate stack belongs to one thread, so each thread that is to report its own stack
    // overflow needs this call; otherwise the handler would have no stack left to run on.
    thread_local AlternateSignalStack alternateStack;

    if (alternateStack.memory != nullptr)
        return;

    stack_t current {};

    if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return; // this thread already has one (for example from a sanitizer)

    constexpr size_t stackSize = 64 * 1024;
    alternateStack.memory.reset (new char[stackSize]);

    stack_t stack {};
    stack.ss_sp = alternateStack.memory.get();
    stack.ss_size = stackSize;
    stack.ss_flags = 0;

    // On failure the memory goes back at once, so the destructor does not disable a stack that was
    // never set and a later call can try again.
    if (::sigaltstack (&stack, nullptr) != 0)
        alternateStack.memory.reset();
}

//==============================================================================
PluginTestCrashContext::PluginTestCrashContext() = default;

PluginTestCrashContext::~PluginTestCrashContext()
{
    auto* self = this;
    // Clears the pointer only if this context is still current, so one made current later stays. A
    // failed exchange writes the current pointer into self, hence the copy of this.
    currentCrashContext.compare_exchange_strong (self, nullptr);
}

void PluginTestCrashContext::setPaths (const std::string& junitPath, const std::string& logPath) noexcept
{
    // Fixed buffers let the crash handler read the paths without touching the heap. An empty path
    // leaves a 0 first byte, which the writers take as no file; a path that is too long is cut.
    const auto copyPath = [] (char* buffer, const std::string& path)
    {
        const auto length = std::min (path.size(), pathBufferSize - 1);
        std::memcpy (buffer, path.data(), length);
        buffer[length] = 0;
    };

    copyPath (junitPathBuffer, junitPath);
    copyPath (logPathBuffer, logPath);
}

void PluginTestCrashContext::makeCurrent() noexcept
{
    currentCrashContext.store (this);
}

PluginTestCrashContext* PluginTestCrashContext::getCurrent() noexcept
{
    return currentCrashContext.load();
}

void PluginTestCrashContext::installFilter()
{
    bool expected = false;

    if (! filterInstalled.compare_exchange_strong (expected, true))
        return;

    const std::lock_guard<std::mutex> lock (installMutex);

    for (size_t i = 0; i < numCrashSignals; ++i)
    {
        struct sigaction action {};
        action.sa_sigaction = crashSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset (&action.sa_mask);

        struct sigaction previous {};

        // Our own handler is never saved as the previous one, which would overwrite the foreign
        // handler that an earlier install saved.
        if (::sigaction (crashSignals[i], &action, &previous) == 0 && ! isOurHandler (previous))
        {
            previousActions[i] = previous;
            previousActionSaved[i] = true;
        }
    }

    const auto previousTerminate = std::set_terminate (crashTerminateHandler);

    if (previousTerminate != crashTerminateHandler)
        previousTerminateHandler = previousTerminate;
}

void PluginTestCrashContext::writeReportLine (const std::string& line)
{
    // Keeps lines from several threads whole. reportCrash does not take this mutex, because the
    // crashed thread might be holding it.
    const std::lock_guard<std::mutex> lock (logMutex);

    if (logPathBuffer[0] != 0)
    {
        // Opened and closed for each line, so nothing stays in a buffer that a later crash would
        // lose. Append mode lets these lines and the crash handler's own descriptor add to the
        // same file.
        if (auto* file = std::fopen (logPathBuffer, "abe"))
        {
            std::fwrite (line.data(), 1, line.size(), file);
            std::fflush (file);
            std::fclose (file);
            return;
        }
    }

    if (const auto fd = consoleFileDescriptor(); fd >= 0)
    {
        writeAll (fd, line.data(), line.size());
        return;
    }

    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fflush (stdout);
}

void PluginTestCrashContext::reportCrash() noexcept
{
    int expected = 0;

    // crashReported goes from 0 to 1 while a report is written and to 2 when it is finished. The
    // thread that moves it off 0 does the writing; later ones wait or return, so at most one
    // report appears.
    if (! crashReported.compare_exchange_strong (expected, 1))
    {
        // Another thread is writing its report: give it time to finish before this thread's
        // crash ends the process (bounded, in case the writer itself is stuck).
        for (int i = 0; i < 5000 && crashReported.load() == 1; ++i)
        {
            const timespec oneMillisecond { 0, 1000000 };
            ::nanosleep (&oneMillisecond, nullptr);
        }

        return;
    }

    static constexpr char unattributedLine[] = "TEST CRASH   [unattributed]\n";
    const auto* record = findArmedRecordOfThisThread();
    const bool armed = record != nullptr && record->armed;
    const bool attributed = armed && record->crashLineLength > 0;
    const char* line = attributed ? record->crashLine : unattributedLine;
    const size_t lineLength = attributed ? record->crashLineLength : sizeof (unattributedLine) - 1;

    if (logPathBuffer[0] != 0)
    {
        // Plain system calls take the place of fopen here, since stdio may lock or allocate and
        // the crash may have happened inside either.
        const int fd = ::open (logPathBuffer, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            writeAll (fd, line, lineLength);
            ::fsync (fd);
            ::close (fd);
        }
    }
    else if (const auto fd = consoleFileDescriptor(); fd >= 0)
    {
        writeAll (fd, line, lineLength);
    }

    // Without an armed test there is no report to write, and an existing file stays as it is.
    // Otherwise O_TRUNC replaces its whole contents with the single crashed test.
    if (armed && record->crashJunitLength > 0 && junitPathBuffer[0] != 0)
    {
        const int fd = ::open (junitPathBuffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            writeAll (fd, record->crashJunit, record->crashJunitLength);
            ::fsync (fd);
            ::close (fd);
        }
    }

    crashReported.store (2);
}

} // namespace qel
