/*
 * Reads the capture options from the command line and supplies the file name suffix and the name
 * check for captures.
 */
namespace qel
{

const char* getCaptureTypeSuffix (int type) noexcept
{
    switch (type)
    {
        case (int) CaptureType::normal:       return "";
        case (int) CaptureType::hd720:        return "-720p";
        case (int) CaptureType::rdaLandscape: return "-rda-landscape";
        case (int) CaptureType::rdaSquare:    return "-rda-square";
        case (int) CaptureType::rdaVertical:  return "-rda-vertical";
        default:                              return "-unknown";
    }
}

bool isSafeCaptureName (const juce::String& name)
{
    if (name == "." || name == "..")
        return false;

    // isLetterOrDigit also accepts letters outside ASCII, hence the limit of 128. Path separators
    // and spaces are refused.
    for (auto c : name)
        if (! (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) && c != '.' && c != '_' && c != '-')
            return false;

    return true;
}

PluginCaptureOptions PluginCaptureOptions::fromArguments (const juce::StringArray& arguments)
{
    PluginCaptureOptions o;
    auto text = [&arguments] (const char* option) { return getCommandLineOptionValue (option, arguments).toStdString(); };

    o.inputPath = text ("--inputPath");
    o.sidechainPath = text ("--sidechainPath");
    o.outputPath = text ("--outputPath");
    o.exportPath = text ("--exportPath");
    o.backgroundDir = text ("--backgroundDir");
    // Missing or non-numeric text gives 0; a negative number is passed on as it is.
    o.backgroundFrameCount = std::atoi (text ("--backgroundFrameCount").c_str());
    // These two are on unless their switch is given. captureTypes is not read here and keeps its
    // default, the normal video alone.
    o.video = ! hasCommandLineOption ("--novideo", arguments);
    o.videoWrite = ! hasCommandLineOption ("--novideo-write", arguments);
    o.screenshot = hasCommandLineOption ("--screenshot", arguments);
    return o;
}

} // namespace qel
