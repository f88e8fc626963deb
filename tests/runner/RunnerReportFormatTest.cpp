// Report texts of the test runner: times, thread tags, XML escaping, the JUnit layout and
// the prepared crash texts.

#include "RunnerTestSupport.h"

using namespace qel;

// Pins the exact text of the runner's reports, from small formatters up to whole documents.
// Escaping comes before the JUnit layouts that depend on it, and the last tests push overlong
// names through the crash texts and the per-thread record that stores them. Most comparisons are
// byte for byte, so a change of spacing in a builder has to be repeated here.
TEST (RunnerReportFormat, SecondsHaveExactlyThreeDecimals)
{
    // Input is in milliseconds. The fraction is padded to three digits, so 1 becomes "0.001", and
    // seconds are not split into minutes: 61005 stays "61.005".
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "0.000" }, { 1, "0.001" }, { 999, "0.999" }, { 1234, "1.234" }, { 61005, "61.005" }, { 3600000, "3600.000" },
    };

    for (const auto& [ms, expected] : cases)
        EXPECT_EQ (formatSeconds (ms), expected) << ms;
}

TEST (RunnerReportFormat, ThreadHashIsFnv1aOverTheFourIdBytesLowestFirst)
{
    // Reference values of FNV-1a 64 over the byte strings "abcd", 78 56 34 12 and 00 00 00 00.
    EXPECT_EQ (fnv1aThreadHash (0x64636261u), 0xfc179f83ee0724ddull);
    EXPECT_EQ (fnv1aThreadHash (0x12345678u), 0xcccfd053e47c3365ull);
    // Id 0 still hashes to a non-zero value, because the multiplications change the starting value
    // even when the bytes are zero.
    EXPECT_EQ (fnv1aThreadHash (0u), 0x4d25767f9dce13f5ull);
}

TEST (RunnerReportFormat, ThreadTagNamesTheCallingThreadInLowerCaseHexWithoutLeadingZeros)
{
    // The longest tag needs 10 characters of prefix, 16 hex digits, a bracket and the ending zero,
    // 28 bytes in all.
    char expected[40];
    std::snprintf (expected, sizeof (expected), "[thread=0x%llx]", (unsigned long long) fnv1aThreadHash ((uint32_t) ::gettid()));
    EXPECT_EQ (threadTag(), expected);

    std::string otherTag;
    // The join comes before otherTag is read, so the write in the other thread has finished by
    // then.
    std::thread ([&] { otherTag = threadTag(); }).join();
    EXPECT_NE (otherTag, threadTag());
    EXPECT_EQ (otherTag.rfind ("[thread=0x", 0), 0u);
    // The prefix "[thread=0x" is 10 characters long, so index 10 is the first hex digit.
    EXPECT_NE (otherTag.substr (10, 1), "0");
}

TEST (RunnerReportFormat, EscapeXmlReplacesMarkupAndBytesXmlCannotHold)
{
    // Each rejected byte becomes its own replacement character (ef bf bd), so a three-byte
    // surrogate yields three of them. The string with a zero byte needs its explicit length of 9,
    // or it would end after "nul". Its expected literal is split before "bell" because a hex
    // escape would otherwise take in the b and e as further digits.
    const std::pair<std::string, std::string> cases[] = {
        { "a \"b\" & 'c' <d>", "a &quot;b&quot; &amp; &apos;c&apos; &lt;d&gt;" },
        { "line 1\nline 2\r\n\tend", "line 1\nline 2\r\n\tend" },                // kept
        { "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5" }, // valid UTF-8 kept
        { std::string ("nul\0bell\x07", 9), "nul\xef\xbf\xbd" "bell\xef\xbf\xbd" },  // control characters
        { "bad \xff\xfe end", "bad \xef\xbf\xbd\xef\xbf\xbd end" },                // not UTF-8
        { "cut \xc3", "cut \xef\xbf\xbd" },                                       // truncated sequence
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // surrogate
        { "\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // U+FFFF
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (escapeXml (text), expected) << text;
}

TEST (RunnerReportFormat, EscapeXmlWithLimitNeverCutsAnEntityOrCharacter)
{
    // The limit counts bytes of escaped output. "ab&amp;" needs 7, so a limit of 4 ends after "ab"
    // rather than inside the entity.
    EXPECT_EQ (escapeXml ("ab&cd", 4), "ab");
    EXPECT_EQ (escapeXml ("ab&cd", 7), "ab&amp;");
    // Each é takes two bytes, so a limit of 3 has room for one and leaves the third byte unused.
    EXPECT_EQ (escapeXml ("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9");
}

TEST (RunnerReportFormat, JunitReportListsCategoriesAndNamesInByteOrderWithRunningCaseIds)
{
    // Filled out of order on purpose: B goes in before A, and "second" before "First". In byte
    // order a capital F sorts ahead of a small s.
    TestResultMap results;
    results["B"]["second"] = { true, 1500, "" };
    results["B"]["First <&>"] = { false, 5, "Test failure: x < 1\n  File: f.cpp\n  Line: 3\n  Func: operator ()\n" };
    results["A"]["only"] = { true, 0, "" };

    // Case ids run on across suites: A holds case 0, B holds 1 and 2. The total time is 0 + 5 +
    // 1500 ms, printed as 1.505. The failure text is escaped but keeps its line breaks, and its
    // final newline puts the closing tag on a line of its own.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"T &amp; T\" name=\"T &amp; T\" tests=\"3\" failures=\"1\" time=\"1.505\">\n"
        "  <testsuite id=\"0\" name=\"T &amp; T :: A\" tests=\"1\" failures=\"0\" time=\"0.000\">\n"
        "    <testcase id=\"0\" classname=\"T &amp; T :: A\" name=\"only\" time=\"0.000\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite id=\"1\" name=\"T &amp; T :: B\" tests=\"2\" failures=\"1\" time=\"1.505\">\n"
        "    <testcase id=\"1\" classname=\"T &amp; T :: B\" name=\"First &lt;&amp;&gt;\" time=\"0.005\">\n"
        "      <failure message=\"Test Failed\" type=\"ERROR\">Test failure: x &lt; 1\n"
        "  File: f.cpp\n"
        "  Line: 3\n"
        "  Func: operator ()\n"
        "</failure>\n"
        "    </testcase>\n"
        "    <testcase id=\"2\" classname=\"T &amp; T :: B\" name=\"second\" time=\"1.500\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n";

    EXPECT_EQ (buildJunitReport (results, "T & T"), expected);
}

TEST (RunnerReportFormat, EmptyJunitReportIsStillAWholeDocument)
{
    // Even without results the root element is opened and closed, so an XML parser can still read
    // the report.
    EXPECT_EQ (buildJunitReport ({}, "T"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T\" name=\"T\" tests=\"0\" failures=\"0\" time=\"0.000\">\n"
               "</testsuites>\n");
}

TEST (RunnerReportFormat, ReportTitleIsTheProductNameAndVersion)
{
    // The version is spelled out here, so raising the product version means changing this line
    // too.
    EXPECT_EQ (getTestReportTitle(), "QEL Tervane v6.1.6");
}

TEST (RunnerReportFormat, CrashJunitIsTheOneCaseReport)
{
    // The name appears in an attribute and in the failure text, and must be escaped in both. The
    // counts are fixed at one test and one failure.
    EXPECT_EQ (buildCrashJunitReport ("QEL Tervane v6.1.6", "Cat", "Name <1>"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"QEL Tervane v6.1.6\" name=\"QEL Tervane v6.1.6\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "  <testsuite id=\"0\" name=\"QEL Tervane v6.1.6 :: Cat\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "    <testcase id=\"0\" classname=\"QEL Tervane v6.1.6 :: Cat\" name=\"Name &lt;1&gt;\" time=\"0.000\">\n"
               "      <failure message=\"Crash\" type=\"CRASH\">Crash while running Cat :: Name &lt;1&gt;</failure>\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "</testsuites>\n");
}

TEST (RunnerReportFormat, OverlongNamesStillGiveACompleteCrashLineAndReport)
{
    // Names far beyond the crash buffers, full of characters that expand when escaped.
    const std::string category (3000, '&');
    // The loop builds 6000 raw bytes, and each "<" grows to four bytes when escaped. The category
    // alone grows from 3000 to 15000 bytes, as each "&" becomes "&amp;".
    std::string name;
    for (int i = 0; i < 2000; ++i)
        name += "\xc3\xa9<";

    const auto line = buildCrashLine ("[thread=0x1]", category, name);
    // One byte of the buffer is kept for the ending zero.
    EXPECT_LE (line.size(), ThreadCrashRecord::crashLineSize - 1);
    // The newline must survive the shortening, or the crash line would run into whatever is
    // written to the log next.
    EXPECT_EQ (line.back(), '\n');
    EXPECT_EQ (line.rfind ("TEST CRASH   [thread=0x1] &&&", 0), 0u);

    const auto junit = buildCrashJunitReport (getTestReportTitle(), category, name);
    EXPECT_LE (junit.size(), ThreadCrashRecord::crashJunitSize - 1);
    // Only the names may be shortened; the closing tags must still fit, or the report would not
    // parse.
    EXPECT_TRUE (juce::String (junit).endsWith ("    </testcase>\n  </testsuite>\n</testsuites>\n"));

    // Parsing shows that no entity was cut in half by the shortening.
    const auto parsed = juce::parseXML (juce::String::fromUTF8 (junit.data(), (int) junit.size()));
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->hasTagName ("testsuites"));
}

TEST (RunnerReportFormat, CrashRecordKeepsAtMostItsBufferLessOneByte)
{
    auto& record = threadCrashRecord();
    // Both texts are longer than their buffers. They are cut to 1023 and 8191 bytes, and the
    // stored lengths are those after the cut.
    record.arm (std::string (5000, 'x'), std::string (9000, 'y'));
    EXPECT_TRUE (record.armed);
    EXPECT_EQ (record.crashLineLength, 1023u);
    EXPECT_EQ (record.crashJunitLength, 8191u);
    // The index equals the stored length, so the text is still zero-terminated when the buffer is
    // full.
    EXPECT_EQ (record.crashLine[1023], 0);

    // Clearing disarms the record and empties its texts, so the names of a finished test do not
    // stay behind on this thread.
    record.clear();
    EXPECT_FALSE (record.armed);
    EXPECT_EQ (record.crashLineLength, 0u);
    EXPECT_EQ (record.crashJunit[0], 0);
}
