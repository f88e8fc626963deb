#pragma once

namespace qel
{

//==============================================================================
/** What a crash during the test that runs on this thread should leave behind: the crash
    line and the one-case JUnit report, prepared when the test starts, so that the crash
    handler only has to write bytes.  One per thread; only its own thread writes it.
*/
struct ThreadCrashRecord
{
    static constexpr size_t crashLineSize = 1024;
    static constexpr size_t crashJunitSize = 8192;

    bool armed;
    char crashLine[crashLineSize];
    size_t crashLineLength;
    char crashJunit[crashJunitSize];
    size_t crashJunitLength;

    void clear() noexcept;
    void arm (const std::string& line, const std::string& junit) noexcept;
};

/** The calling thread's crash record (zero when the thread starts). */
ThreadCrashRecord& threadCrashRecord() noexcept;

//==============================================================================
/** FNV-1a (64 bit) over the four bytes of a 32-bit thread id, lowest byte first. */
uint64_t fnv1aThreadHash (uint32_t threadId) noexcept;

/** The operating system's id of the calling thread. */
uint32_t currentOsThreadId() noexcept;

/** "[thread=0x" + the hash of the calling thread in lower-case hex + "]". */
std::string threadTag();

/** Milliseconds as seconds with exactly three decimals: 1234 gives "1.234". */
std::string formatSeconds (int64_t milliseconds);

/** Escapes text for XML attributes and content: the five markup characters become entities.
    Bytes that XML 1.0 cannot carry at all (control characters other than tab, line feed and
    carriage return, and byte sequences that are not UTF-8) become U+FFFD, so that a report
    always stays well-formed.  With maxBytes, the result is cut before it would exceed that
    length, never inside an entity or a character.
*/
std::string escapeXml (const std::string& text, size_t maxBytes = std::numeric_limits<size_t>::max());

/** Category + " :: " + test name. */
std::string fullTestName (const std::string& category, const std::string& testName);

/** The one-case JUnit report that replaces the run's report when the test crashes. */
std::string buildCrashJunitReport (const std::string& title, const std::string& category, const std::string& testName);

/** The crash line of a test (with its line feed), kept within the crash record's buffer. */
std::string buildCrashLine (const std::string& tag, const std::string& category, const std::string& testName);

/** Makes sure the calling thread has an alternate signal stack, so that the crash handler
    can run even when the crash is a stack overflow.  Allocates on the first call per thread.
*/
void ensureAlternateSignalStack();

//==============================================================================
/** The paths and flags that the report writer and the crash handler of one runner use.
    The most recently constructed context is the process's current one.
*/
class PluginTestCrashContext
{
public:
    PluginTestCrashContext();
    ~PluginTestCrashContext();

    /** Copies the paths into the fixed buffers (cut to 4095 bytes). */
    void setPaths (const std::string& junitPath, const std::string& logPath) noexcept;

    /** Becomes the process's current crash context. */
    void makeCurrent() noexcept;

    /** Installs the crash handlers for the process, once per context. */
    void installFilter();

    /** Writes one report line: appended to the log file when there is one, else (or when
        it cannot be opened) to the console.
    */
    void writeReportLine (const std::string& line);

    /** The crash report of the calling thread, written at most once per context; async-signal-safe. */
    void reportCrash() noexcept;

    static PluginTestCrashContext* getCurrent() noexcept;

    static constexpr size_t pathBufferSize = 4096;

    char junitPathBuffer[pathBufferSize] {};
    char logPathBuffer[pathBufferSize] {};
    std::atomic<bool> filterInstalled { false };
    std::mutex logMutex;
    std::atomic<int> crashReported { 0 }; // 0 no crash, 1 report being written, 2 written

private:
    JUCE_DECLARE_NON_COPYABLE (PluginTestCrashContext)
};

} // namespace qel
