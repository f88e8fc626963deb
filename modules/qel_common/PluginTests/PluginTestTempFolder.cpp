/*
 * Finds the temporary folder, creates a new folder in it with mkdir and removes that again in the
 * destructor.
 */
namespace qel
{

PluginTestTempFolder::PluginTestTempFolder (const juce::String& baseName)
    : folder (createPrivateChildFolder (getSystemTemporaryFolder(), baseName))
{
    // A default File is the failure signal of createPrivateChildFolder. Throwing here also means
    // that the destructor never runs on an empty path.
    if (folder == juce::File())
        throw std::runtime_error ("expected a private temporary folder for the test files");
}

PluginTestTempFolder::~PluginTestTempFolder()
{
    folder.deleteRecursively (false);
}

juce::File PluginTestTempFolder::getSystemTemporaryFolder()
{
    // Only an absolute path is taken, as juce::File needs one.
    if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp == '/')
        if (const juce::File fromEnvironment (juce::String::fromUTF8 (tmp)); fromEnvironment.isDirectory())
            return fromEnvironment;

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

juce::File PluginTestTempFolder::createPrivateChildFolder (const juce::File& parent, const juce::String& baseName)
{
    if (! parent.isDirectory() || baseName.isEmpty())
        return {};

    // Tries the plain name, then "name (2)" up to "name (9999)".
    for (int number = 1; number < 10000; ++number)
    {
        const auto candidate = parent.getChildFile (number == 1 ? baseName : baseName + " (" + juce::String (number) + ")");

        // mkdir creates the folder or fails: an existing name, a folder of someone else or a
        // planted link is never taken over.
        if (::mkdir (candidate.getFullPathName().toRawUTF8(), S_IRWXU) == 0)
            return candidate;

        // Other errors, such as missing rights, concern the parent, so another number wouldn't
        // help.
        if (errno != EEXIST)
            return {};
    }

    return {};
}

} // namespace qel
