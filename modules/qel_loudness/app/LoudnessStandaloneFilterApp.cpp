/*
 * Supplies the standalone program's usage text, parameter dump, preset options, window styling and
 * capture run. The two steps that can replace the normal start return a bool and pass their result
 * through exitCode, while the preset step returns an error text.
 */
namespace qel
{

juce::String LoudnessStandaloneFilterApp::getUsageText()
{
    return getApplicationName() + " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

bool LoudnessStandaloneFilterApp::dumpParameterTraits (const juce::ArgumentList& arguments, int& exitCode)
{
    // Without the option, exitCode is left untouched.
    if (! hasCommandLineOption ("--dump-param-traits"))
        return false;

    exitCode = writeTraitsOfTemporaryProcessor ("QELTervane", arguments);
    return true;
}

juce::String LoudnessStandaloneFilterApp::applyPresetCommandLine (const StandaloneCommandLine& commandLine)
{
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getWindowProcessor());
    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    // The reset runs before the preset files are handled, so it cannot wipe out a preset loaded by
    // the same command line.
    if (hasCommandLineOption ("--resetParams"))
        processor->getLoudness().resetParams (true, true, true);

    return applyPresetFiles (processor, commandLine);
}

void LoudnessStandaloneFilterApp::styleWindow (const juce::ArgumentList& arguments)
{
    // Test mode prepares the window before the base class styles it.
    if (isTestMode())
        prepareWindowForTestMode();

    PluginStandaloneFilterApp::styleWindow (arguments);
}

//==============================================================================
bool LoudnessStandaloneFilterApp::runCapture (const juce::ArgumentList&, int& exitCode)
{
    // The capture is a processor and window of its own and is destroyed on return. The method
    // returns true even when the run fails; only exitCode shows that.
    auto capture = std::make_unique<LoudnessCapture> (getProcessCommandLineArguments());
    exitCode = capture->run();
    return true;
}

} // namespace qel
