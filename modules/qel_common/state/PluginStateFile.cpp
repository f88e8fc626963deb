namespace qel
{

juce::Result PluginStateFile::readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    if (file.getSize() > maximumFileSize || ! file.loadFileAsData (destination))
        return juce::Result::fail ("Failed to read state file: " + path);

    if (destination.isEmpty())
        return juce::Result::fail ("State file is empty: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::loadProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    const auto result = readStateFile (file, data);
    if (result.failed())
        return result;

    processor.setStateInformation (data.getData(), (int) data.getSize());
    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);

    if (data.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + file.getFullPathName());

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    if (! file.replaceWithData (data.getData(), data.getSize()))
        return juce::Result::fail ("Failed to write state file: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::File PluginStateFile::resolvePath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

//==============================================================================
juce::String loadPresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return "Missing value for --loadPreset.\n";

    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    const auto file = PluginStateFile::resolvePath (path);
    juce::MemoryBlock data;

    if (const auto read = PluginStateFile::readStateFile (file, data); read.failed())
        return read.getErrorMessage() + "\n";

    const auto fileXml = PluginStateBlock::parse (data.getData(), data.getSize());
    if (fileXml == nullptr)
        return "Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n";

    juce::MemoryBlock current;
    processor->getStateInformation (current);

    // The processor accepts only its own root name, letter case included: a file it would drop
    // must fail here, not load as nothing and report success.
    if (const auto currentXml = PluginStateBlock::parse (current.getData(), current.getSize()))
        if (currentXml->getTagName() != fileXml->getTagName())
            return "Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n";

    // The bytes just checked are the bytes loaded: the file is not read a second time.
    processor->setStateInformation (data.getData(), (int) data.getSize());
    return {};
}

juce::String savePresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return "Missing value for --savePreset.\n";

    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    const auto result = PluginStateFile::saveProcessorState (*processor, PluginStateFile::resolvePath (path));
    return result.failed() ? result.getErrorMessage() + "\n" : juce::String();
}

} // namespace qel
