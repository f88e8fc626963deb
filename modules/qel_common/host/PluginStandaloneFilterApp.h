#pragma once

namespace juce
{
class StandaloneFilterWindow;
}

namespace qel
{

/** What the standalone's start-up switches ask for. */
struct StandaloneCommandLine
{
    bool showHelp = false;
    juce::String loadPresetPath;
    juce::String savePresetPath;
};

/** The standalone application: acts on its command-line switches in a fixed order ("--help",
    then the parameter-traits dump, then a capture run) and otherwise opens the plug-in window.
    Products derive from it and override the hooks. */
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override { return "QEL Tervane"; }
    const juce::String getApplicationVersion() override { return "6.1.6"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    //==============================================================================
    virtual juce::StandaloneFilterWindow* createWindow();
    virtual StandaloneCommandLine parseCommandLine (const juce::ArgumentList& arguments);
    virtual juce::String getUsageText();
    virtual void onCommandLineParsed (const juce::ArgumentList& arguments);
    /** Writes the parameter traits when asked to; true when handled, with the exit code set. */
    virtual bool dumpParameterTraits (const juce::ArgumentList& arguments, int& exitCode);
    virtual bool runCapture (const juce::ArgumentList& arguments, int& exitCode);
    virtual bool shouldOpenWindow (const juce::ArgumentList& arguments);
    virtual void requestQuit();
    virtual void onWindowCreated (const juce::ArgumentList& arguments);
    /** Acts on the preset switches once the window exists; an error text ends the program. */
    virtual juce::String applyPresetCommandLine (const StandaloneCommandLine& commandLine);
    virtual void styleWindow (const juce::ArgumentList& arguments);
    virtual void resetStandaloneToDefaults();
    virtual void onWindowShown (const juce::ArgumentList& arguments);
    virtual void onShutdown();

    //==============================================================================
    juce::String openMainWindow (const juce::ArgumentList& arguments);
    void quitWithCode (int code);

    /** The process's arguments as an argument list with an empty program name. */
    static juce::ArgumentList getProcessArgumentList();

protected:
    /** "--loadPreset", then "--savePreset", on a processor: the first error text, or empty. */
    static juce::String applyPresetFiles (juce::AudioProcessor* processor, const StandaloneCommandLine& commandLine);
    /** The window's "Options" button (ours, or JUCE's own in another window), or null. */
    juce::TextButton* findOptionsButton() const;
    /** "--test": stops playback, leaves the input unmuted and hides "Options". */
    void prepareWindowForTestMode();

    /** The processor of the main window's plug-in holder, or null. */
    juce::AudioProcessor* getWindowProcessor() const;

    /** Builds a parameter processor of the given identifier and writes its traits to the path
        given by "--dump-param-traits-path" (or the default file). Exit code 0 when written, else 1. */
    static int writeTraitsOfTemporaryProcessor (const juce::Identifier& processorIdentifier, const juce::ArgumentList& arguments);

    /** The one theme of all the program's windows, published process-wide while the application
        lives (declared first: it outlives the window). */
    PluginTheme theme;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    bool windowStyled = false;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterApp)
};

} // namespace qel
