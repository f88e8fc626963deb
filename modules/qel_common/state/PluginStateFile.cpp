#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel
{

juce::Result PluginStateFile::readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    const auto failed = [&path] { return juce::Result::fail ("Failed to read state file: " + path); };

    // Only a regular file is read, and no more of it than a state can hold: a device would
    // never end (/dev/zero) and a FIFO would block. Opening without blocking lets a FIFO
    // without a writer be seen for what it is.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed();

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (juce::int64) info.st_size > maximumFileSize)
    {
        ::close (fd);
        return failed();
    }

    destination.reset();
    destination.setSize ((size_t) maximumFileSize + 1);
    size_t total = 0;
    while (total < destination.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (destination.getData()) + total, destination.getSize() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close (fd);
            destination.reset();
            return failed();
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }
    ::close (fd);

    // A file that grew past the limit while it was read is refused as well.
    if ((juce::int64) total > maximumFileSize)
    {
        destination.reset();
        return failed();
    }
    destination.setSize (total);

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

    const auto failed = [&file] { return juce::Result::fail ("Failed to write state file: " + file.getFullPathName()); };

    // Only a regular file is replaced: a directory, a symbolic link, a device or a FIFO at the
    // path is left alone.
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return failed();

    // Written to a temporary file beside the target, then renamed over it in one step, so that
    // a failed write leaves the old file as it was.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! stream.write (data.getData(), data.getSize()))
            return failed();
        stream.flush();
        if (stream.getStatus().failed())
            return failed();
    }

    if (::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return failed();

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
