namespace qel
{

//==============================================================================
LoudnessTest::LoudnessTest (int testKind)
    : m_testKind (testKind)
{
}

LoudnessTest::~LoudnessTest() = default;

//==============================================================================
void LoudnessTest::queueTests (PluginTests* runner)
{
    startNullTests (runner);

    if (isNullRun (*runner))
        return;

    PluginTest::queueCommonTests (runner);

    // The product's test groups follow here, always in this order (each one is added when
    // the code it tests exists): look-ahead budget (base, ms, beats), pass-through,
    // compression curve, Atmos, attack (instant, traditional, beats, look-ahead), release
    // (instant, traditional, beats, look-ahead), rate, look-ahead, soft limiting, true-peak
    // limiting, EBU R128 library, loudness meter, loudness timeline, block size (base, ms,
    // beats), ramp processor, latency, discontinuity, audio processor state.
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Null test", "Null", 0, [] (LoudnessTest&) {});
}

bool LoudnessTest::isNullRun (const PluginTests& runner)
{
    return runner.hasOption ("--null-unit-tests");
}

void LoudnessTest::writeNamePiece (std::ostream& stream, const Fixed2& piece)
{
    const auto flags = stream.flags();
    const auto precision = stream.precision();
    stream << std::fixed << std::setprecision (2) << piece.value;
    stream.flags (flags);
    stream.precision (precision);
}

bool LoudnessTest::averagesUnchanged (const LoudnessAveragesMap& inputAverages, const LoudnessAveragesMap& outputAverages,
                                      int loudnessType, int channelCount, float tolerance, float offset)
{
    if (channelCount <= 0)
        return true;

    const auto input = inputAverages.find (loudnessType);
    const auto output = outputAverages.find (loudnessType);

    if (input == inputAverages.end() || output == outputAverages.end())
        return false;

    for (int channel = 0; channel < channelCount; ++channel)
    {
        const auto in = input->second.find (channel);
        const auto out = output->second.find (channel);

        // A value that was never recorded proves nothing.
        if (in == input->second.end() || out == output->second.end())
            return false;

        const float inputValue = in->second;
        const float outputValue = out->second;

        if (std::isnan (inputValue) || std::isnan (outputValue))
            return false;

        // Silence on both sides: nothing changed.
        if (std::isinf (inputValue) && std::isinf (outputValue) && inputValue < 0 && outputValue < 0)
            continue;

        const float difference = outputValue - inputValue - offset;

        if (! (std::abs (difference) <= tolerance))
            return false;
    }

    return true;
}

void registerLoudnessTests (PluginUnitTestRegistry& registry)
{
    registry.addQueueFunction (&LoudnessTest::queueTests);
}

//==============================================================================
std::map<std::string, float> reportFirstValues;
std::map<std::string, float> reportSecondValues;

std::string formatExitReport (const std::map<std::string, float>& firstValues, const std::map<std::string, float>& secondValues)
{
    std::string report;

    for (const auto& [key, first] : firstValues)
    {
        const auto second = secondValues.find (key);
        const float secondValue = second != secondValues.end() ? second->second : 0.0f;

        if (secondValue != 0.0f) // a value that is not a number is not 0 either
        {
            char numbers[128];
            std::snprintf (numbers, sizeof (numbers), ": %.04f, %.04f\n", (double) first, (double) secondValue);
            report += key + numbers;
        }
    }

    return report;
}

namespace
{
    /** Created after both maps, so destroyed before them: prints the exit report. */
    struct ReportPrinter
    {
        ~ReportPrinter()
        {
            const auto report = formatExitReport (reportFirstValues, reportSecondValues);

            if (! report.empty())
            {
                std::fwrite (report.data(), 1, report.size(), stdout);
                std::fflush (stdout);
            }
        }
    };

    ReportPrinter reportPrinter;
} // namespace

} // namespace qel
