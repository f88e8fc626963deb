#pragma once

namespace qel
{

/**
    A fresh folder of this process alone below the system's temporary folder, for the files
    of one test, deleted with everything in it (links are not followed) when the object goes,
    also when a check throws on the way.

    The folder is created in one step with owner-only rights (0700) under the given name or,
    when that is taken, the same name with a bracketed number added; a name that exists is
    never reused, so nothing of another user or another run is ever written to or deleted.
*/
class PluginTestTempFolder
{
public:
    /** Throws a std::runtime_error when no folder can be created. */
    explicit PluginTestTempFolder (const juce::String& baseName);
    ~PluginTestTempFolder();

    const juce::File& getFolder() const noexcept { return folder; }

    /** The system's temporary folder: $TMPDIR when it names a folder, else JUCE's. */
    static juce::File getSystemTemporaryFolder();

    /** Creates a new child folder of parent with owner-only rights: baseName, else
        "baseName (2)", "baseName (3)" and so on.  Returns a default File when it fails.
    */
    static juce::File createPrivateChildFolder (const juce::File& parent, const juce::String& baseName);

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (PluginTestTempFolder)
};

} // namespace qel
