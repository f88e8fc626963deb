/*
 * Keeps a property set in memory and moves it to and from an XML file on request. The static read
 * does the parsing for both reload and setAsideIfUnsafe and sorts the outcome into a ReadResult;
 * the caller decides what a corrupt file leads to. Edits only raise needsWriting through
 * propertyChanged, and save writes the values and clears it.
 */
namespace qel
{

PluginSettingsFile::PluginSettingsFile (juce::File fileToUse, bool ignoreCaseOfKeyNames)
    : juce::PropertySet (ignoreCaseOfKeyNames),
      file (std::move (fileToUse)),
      ignoreCase (ignoreCaseOfKeyNames)
{
}

PluginXmlReader::Limits PluginSettingsFile::getLimits()
{
    PluginXmlReader::Limits limits;
    limits.maximumBytes = (size_t) 64 << 20;
    limits.maximumDepth = 32;
    return limits;
}

PluginSettingsFile::ReadResult PluginSettingsFile::read (const juce::File& source, juce::StringPairArray& values)
{
    // Cleared first, so values is empty for every result other than loaded.
    values.clear();

    if (source == juce::File() || ! source.exists())
        return ReadResult::missing;

    if (source.isDirectory())
        return ReadResult::unreadable;

    juce::FileInputStream stream (source);
    if (! stream.openedOk())
        return ReadResult::unreadable;

    const auto limits = getLimits();
    if (stream.getTotalLength() > (juce::int64) limits.maximumBytes)
        return ReadResult::corrupt;

    juce::MemoryBlock data;
    // The extra byte makes a file that grew after the length check show up as over the limit.
    stream.readIntoMemoryBlock (data, (ssize_t) limits.maximumBytes + 1);

    const auto xml = PluginXmlReader::parse (static_cast<const char*> (data.getData()), data.getSize(), limits);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return ReadResult::corrupt;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");

        if (name.isNotEmpty())
            values.set (name, e->getFirstChildElement() != nullptr
                                  ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : e->getStringAttribute ("val"));
    }

    return ReadResult::loaded;
}

PluginSettingsFile::ReadResult PluginSettingsFile::reload()
{
    // Built with the same case rule as this set, so key names are compared here as they are in
    // memory.
    juce::StringPairArray values (ignoreCase);
    const auto result = read (file, values);

    validFile = result == ReadResult::missing || result == ReadResult::loaded;

    if (validFile)
    {
        const juce::ScopedLock sl (getLock());
        // Assigning directly does not go through propertyChanged, so a reload leaves needsWriting
        // as it was.
        getAllProperties() = values;
    }

    return result;
}

bool PluginSettingsFile::save()
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement doc ("PROPERTIES");
    {
        // The lock covers only the copy into doc, so other threads are not held up by the disk
        // write.
        const juce::ScopedLock sl (getLock());
        const auto& props = getAllProperties();

        for (int i = 0; i < props.size(); ++i)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", props.getAllKeys()[i]);
            e->setAttribute ("val", props.getAllValues()[i]);
        }
    }

    if (! doc.writeTo (file, {}))
        return false;

    // Reached only after a successful write, so a failed save leaves the flag alone.
    needsWriting = false;
    return true;
}

void PluginSettingsFile::propertyChanged()
{
    needsWriting = true;
}

juce::File PluginSettingsFile::setAsideIfUnsafe (const juce::File& source)
{
    juce::StringPairArray values;
    if (read (source, values) != ReadResult::corrupt)
        return {};

    // getNonexistentSibling picks another name when a backup from the same second exists, so the
    // move does not replace it.
    auto backup = source.getSiblingFile (source.getFileName() + ".corrupt-"
                                         + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"))
                      .getNonexistentSibling (false);

    if (! source.moveFileTo (backup))
        return {};

    juce::Logger::writeToLog ("The settings file " + source.getFullPathName() + " could not be read safely; it was moved to "
                              + backup.getFullPathName());
    return backup;
}

} // namespace qel
