/*
 * Runs the standalone program from its command line to its exit. initialise works through the
 * one-shot jobs first (help, traits dump, capture) and opens a window only if none of them ended
 * the run; openMainWindow then applies the preset options before anything is shown. Errors travel
 * back as text, with an empty string for success, and become the exit code in initialise. The
 * theme, the settings and the window belong to the application object and are let go in a fixed
 * order.
 */
namespace qel
{

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    // Every engine of the program takes this theme instead of its own.
    PluginTheme::publishApplicationTheme (&theme);

    juce::PropertiesFile::Options options;
    options.applicationName = "QEL Tervane";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would place a plain folder name directly in the home folder here; the full path puts it
    // under .config.
    options.folderName = "~/.config/QEL Tervane";
   #else
    options.folderName = "QEL Tervane";
   #endif
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // A change is written three seconds after it is made; shutdown saves once more, so one made
    // just before quitting is kept.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    appProperties.setStorageParameters (options);
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    // The window goes while the theme is still published, as its components may still use it.
    mainWindow = nullptr;
    PluginTheme::withdrawApplicationTheme (&theme);
}

juce::ArgumentList PluginStandaloneFilterApp::getProcessArgumentList()
{
    return juce::ArgumentList ({}, getProcessCommandLineArguments());
}

void PluginStandaloneFilterApp::quitWithCode (int code)
{
    // quit() only asks the message loop to stop and then returns, so the callers in initialise
    // return right after this. shutdown still runs and, in unit-test mode, replaces the code set
    // here.
    setApplicationReturnValue (code);
    quit();
}

//==============================================================================
void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    const auto arguments = getProcessArgumentList();
    const auto commandLine = parseCommandLine (arguments);

    if (commandLine.showHelp)
    {
        std::cout << getUsageText() << std::flush;
        quitWithCode (0);
        return;
    }

    // Asks once at the start, so the answer is already fixed when shutdown needs it.
    juce::ignoreUnused (isUnitTestMode());
    // Must come before the window is made, because createWindow takes the background colour from
    // the default look.
    juce::LookAndFeel::setDefaultLookAndFeel (theme.getLookAndFeel (PluginTheme::output));
    onCommandLineParsed (arguments);

    // Filled in by the dump or the capture, and read only when that step returns true to say it
    // has handled the run. The dump is asked first, so it wins when both are requested.
    int exitCode = 0;
    if (dumpParameterTraits (arguments, exitCode))
    {
        quitWithCode (exitCode);
        return;
    }

    if (isCaptureMode() && runCapture (arguments, exitCode))
    {
        quitWithCode (exitCode);
        return;
    }

    // Returns without asking to quit, so the program goes on running without a window.
    if (! shouldOpenWindow (arguments))
        return;

    const auto error = openMainWindow (arguments);
    if (error.isNotEmpty())
    {
        std::cerr << error << std::flush;
        quitWithCode (1);
        return;
    }

    // The preset was already saved inside openMainWindow, so the run ends here with the window
    // never shown.
    if (commandLine.savePresetPath.isNotEmpty())
    {
        quitWithCode (0);
        return;
    }

    if (mainWindow != nullptr)
    {
        if (! windowStyled)
            styleWindow (arguments);

        if (mainWindow->isMinimised())
            mainWindow->setMinimised (false);
        mainWindow->setVisible (true);
        mainWindow->toFront (true);
        mainWindow->grabKeyboardFocus();

        // The flag limits styling and onWindowShown to the first showing; shutdown clears it.
        if (! windowStyled)
        {
            windowStyled = true;
            onWindowShown (arguments);
        }
    }
}

juce::String PluginStandaloneFilterApp::openMainWindow (const juce::ArgumentList& arguments)
{
    // A second call keeps the existing window and does not apply the presets again.
    if (mainWindow != nullptr)
        return {};

    mainWindow.reset (createWindow());
    onWindowCreated (arguments);

    // The preset options are read from the process's own command line; the list passed in goes
    // only to onWindowCreated.
    const auto error = applyPresetCommandLine (parseCommandLine (getProcessArgumentList()));
    if (error.isNotEmpty())
    {
        // Drops the window, so a failed preset leaves none behind and a later call builds a new
        // one.
        mainWindow = nullptr;
        return error;
    }

    return {};
}

void PluginStandaloneFilterApp::shutdown()
{
    // A "--unit-tests" run ends with the runner's code: 1 when no run finished.
    if (isUnitTestMode())
    {
        const auto code = PluginTests::getLastFinishedExitCode();
        setApplicationReturnValue (code >= 0 ? code : 1);
    }

    // JUCE keeps only a pointer to the default look, which belongs to the theme, so it is cleared
    // before the application object goes away.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    mainWindow = nullptr;
    windowStyled = false;
    // Follows the window's removal, since JUCE's StandaloneFilterWindow puts its position into the
    // settings when it is destroyed.
    appProperties.saveIfNeeded();
    onShutdown();
    releaseTitleFont();
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // True when something modal was open. Those components need the message loop to finish
    // closing, so the quit is tried again after 100 ms, and again until none is left.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            // Looks the application up again instead of capturing it, as it may be gone when the
            // timer fires.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

//==============================================================================
juce::StandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    // JUCE's properties file reads its file with the recursive XML parser: a damaged or hostile
    // settings file is moved aside first, so the program starts on fresh settings instead.
    PluginSettingsFile::setAsideIfUnsafe (appProperties.getStorageParameters().getDefaultFile());

    // getUserSettings() opens the settings file on first use, so it has to come after the check
    // above. The callbacks capture this object, which owns the window and so outlives it.
    return new PluginStandaloneFilterWindow (getApplicationName(),
                                             juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                             appProperties.getUserSettings(),
                                             [this] { resetStandaloneToDefaults(); },
                                             [this] { requestQuit(); });
}

juce::TextButton* PluginStandaloneFilterApp::findOptionsButton() const
{
    if (mainWindow == nullptr)
        return nullptr;

    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get()))
        return &window->getOptionsMenuButton();

    // Any other kind of window offers no accessor, so the button is found by its text; a changed
    // caption would make this return null.
    for (auto* child : mainWindow->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "Options")
                return button;

    return nullptr;
}

void PluginStandaloneFilterApp::styleWindow (const juce::ArgumentList&)
{
    if (mainWindow == nullptr)
        return;

    if (auto* options = findOptionsButton())
        options->getProperties().set ("themed", true);

    mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    // Comes after the property and the title bar are set, so the components pick up both when they
    // refresh their look.
    mainWindow->sendLookAndFeelChange();
}

void PluginStandaloneFilterApp::prepareWindowForTestMode()
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return;

    // A test run plays nothing: the processor leaves the audio device, and the input stays open.
    mainWindow->pluginHolder->stopPlaying();
    mainWindow->pluginHolder->getMuteInputValue().setValue (false);

    if (auto* options = findOptionsButton())
        options->setVisible (false);
}

void PluginStandaloneFilterApp::resetStandaloneToDefaults()
{
    // The cast gives null for a missing window as well as for one of another type, and then
    // nothing happens.
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get()))
        window->resetWindowToDefaults();
}

StandaloneCommandLine PluginStandaloneFilterApp::parseCommandLine (const juce::ArgumentList& arguments)
{
    // The option helpers work on plain texts. For --loadPreset="a b.xml" the stored path is a
    // b.xml, without the quotes; an absent option leaves its path empty.
    juce::StringArray texts;
    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);

    StandaloneCommandLine result;
    result.showHelp = hasCommandLineOption ("--help", texts);
    result.loadPresetPath = getCommandLineOptionValue ("--loadPreset", texts);
    result.savePresetPath = getCommandLineOptionValue ("--savePreset", texts);
    return result;
}

juce::String PluginStandaloneFilterApp::getUsageText()
{
    return getApplicationName() + " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
           "  --dump-param-traits-path=<path>\n"
           "                       Override the parameter metadata output path.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

int PluginStandaloneFilterApp::writeTraitsOfTemporaryProcessor (const juce::Identifier& processorIdentifier, const juce::ArgumentList& arguments)
{
    const auto path = arguments.getValueForOption ("--dump-param-traits-path").trim().unquoted();
    // Made for this dump alone, so the values written are a fresh store's defaults and no window
    // or audio device is needed.
    auto processor = std::make_unique<PluginParameterHostProcessor> (processorIdentifier);
    const bool written = writeParameterTraits (*processor, processor->getParams(), path);
    processor = nullptr;
    return written ? 0 : 1;
}

bool PluginStandaloneFilterApp::dumpParameterTraits (const juce::ArgumentList& arguments, int& exitCode)
{
    // Matches the whole switch only, so --dump-param-traits-path on its own starts no dump.
    if (! arguments.containsOption ("--dump-param-traits"))
        return false;

    exitCode = writeTraitsOfTemporaryProcessor ("PluginAudioProcessor", arguments);
    // True even when writing failed: the run is handled either way, and exitCode tells the
    // outcome.
    return true;
}

juce::String PluginStandaloneFilterApp::applyPresetCommandLine (const StandaloneCommandLine& commandLine)
{
    return applyPresetFiles (getWindowProcessor(), commandLine);
}

juce::String PluginStandaloneFilterApp::applyPresetFiles (juce::AudioProcessor* processor, const StandaloneCommandLine& commandLine)
{
    // Loading comes before saving, so with both options the saved file holds the loaded state. A
    // failed load returns at once and nothing is saved.
    if (commandLine.loadPresetPath.isNotEmpty())
        if (auto error = loadPresetOption (processor, commandLine.loadPresetPath); error.isNotEmpty())
            return error;

    if (commandLine.savePresetPath.isNotEmpty())
        return savePresetOption (processor, commandLine.savePresetPath);

    return {};
}

juce::AudioProcessor* PluginStandaloneFilterApp::getWindowProcessor() const
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return nullptr;
    return mainWindow->pluginHolder->processor.get();
}

void PluginStandaloneFilterApp::onCommandLineParsed (const juce::ArgumentList&) {}
// Returning false lets initialise carry on to the window even in capture mode; an implementation
// that returns true has to set the exit code, as the program then quits with it.
bool PluginStandaloneFilterApp::runCapture (const juce::ArgumentList&, int&) { return false; }
bool PluginStandaloneFilterApp::shouldOpenWindow (const juce::ArgumentList&) { return true; }
void PluginStandaloneFilterApp::requestQuit() { systemRequestedQuit(); }
void PluginStandaloneFilterApp::onWindowCreated (const juce::ArgumentList&) {}
void PluginStandaloneFilterApp::onWindowShown (const juce::ArgumentList&) {}
void PluginStandaloneFilterApp::onShutdown() {}

} // namespace qel
