/*
 * Moves saved snapshots between a series and an XML file, or from one series to another. Export
 * and import only open a chooser; the file work runs later in its callback, through
 * writeSnapshotFile or readSnapshotFile, which also work when called directly with a file. Reading
 * and writing the disk stays outside the mutex, which is held only while the snapshots are
 * converted or copied.
 */
namespace qel
{

using namespace loudness_memory;

void AsyncFileChooser::launch (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                               int flags, Callback newCallback)
{
    callback = std::move (newCallback);
    // The chooser is a member because it must outlive this call: JUCE reports the choice only
    // after launchAsync has returned.
    chooser = std::make_unique<juce::FileChooser> (title, initialFile, patterns, true);
    chooser->launchAsync (flags, [this] (const juce::FileChooser& fc) {
        if (callback)
            callback (fc);
    });
}

//==============================================================================
int LoudnessSnapshotTransfer::enableParameterOf (int series) noexcept
{
    // The Normal series has no enable parameter; enableSnapshot takes the -1 as nothing to set.
    switch (series)
    {
        case Source: return idSnapshotEnableSrc;
        case Target: return idSnapshotEnableTrg;
        case Output: return idSnapshotEnableOut;
        default: return -1;
    }
}

LoudnessSnapshotTransfer::LoudnessSnapshotTransfer (LoudnessSnapshots& s, std::mutex& m, PluginParams& p)
    : snapshots (s), mutex (m), params (p)
{
}

void LoudnessSnapshotTransfer::enableSnapshot (int series)
{
    const int id = enableParameterOf (series);
    if (id >= 0)
        params.setBool (id, true);
}

namespace
{
    // Gives false and leaves file untouched when the dialog was cancelled, which yields an empty
    // URL, or when the choice is not a file URL.
    bool localFileOf (const juce::FileChooser& fc, juce::File& file)
    {
        const auto url = fc.getURLResult();
        if (url.isEmpty() || url.getScheme() != "file")
            return false;
        file = url.getLocalFile();
        return true;
    }
} // namespace

void LoudnessSnapshotTransfer::exportSnapshot (int series, juce::Component* parent)
{
    // The parent may be deleted while the dialog is open. The SafePointer then turns null, and the
    // message box opens without an associated component.
    chooser.launch ("Export snapshot...", {}, "*.xml", exportFlags,
                    [this, series, safeParent = juce::Component::SafePointer<juce::Component> (parent)] (const juce::FileChooser& fc) {
        juce::File file;
        if (! localFileOf (fc, file))
            return;

        const auto result = writeSnapshotFile (series, file);
        if (result.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export snapshot failed",
                                                    result.getErrorMessage(), "OK", safeParent.getComponent());
    });
}

void LoudnessSnapshotTransfer::importSnapshot (int series, juce::Component*)
{
    chooser.launch ("Import snapshot...", {}, "*.xml", importFlags, [this, series] (const juce::FileChooser& fc) {
        juce::File file;
        if (localFileOf (fc, file))
            readSnapshotFile (series, file);
    });
}

juce::Result LoudnessSnapshotTransfer::writeSnapshotFile (int series, const juce::File& file)
{
    // The XML is built under the lock and written after its release, so a slow disk does not hold
    // up a thread that waits for the snapshots.
    std::unique_ptr<juce::XmlElement> xml;
    {
        const std::lock_guard lock (mutex);
        juce::ValueTree tree;
        snapshots.toValueTree (tree, snapshots.getPreparedChannelCount(), { series, true });
        xml = tree.createXml();
    }

    if (xml != nullptr && xml->writeTo (file))
        return juce::Result::ok();

    return juce::Result::fail ("The snapshot could not be written to " + file.getFullPathName() + ".");
}

bool LoudnessSnapshotTransfer::readSnapshotFile (int series, const juce::File& file)
{
    enableSnapshot (series);

    // The file may come from anywhere: it is read whole, within the bounds of a state, by the
    // strict reader, before the snapshots mutex is taken.
    const auto xml = PluginXmlReader::parseFile (file, PluginStateBlock::getLimits());
    if (xml == nullptr)
        return false;

    const std::lock_guard lock (mutex);
    snapshots.fromValueTree (LoudnessSnapshots::treeFromXml (*xml), { series, true });
    return true;
}

void LoudnessSnapshotTransfer::copySnapshot (int from, int to)
{
    enableSnapshot (to);

    const std::lock_guard lock (mutex);
    // Copying a series onto itself has to stop here: the assign in setBuckets would read from the
    // very vector it is overwriting.
    if (from == to || ! loudness_memory::isValidSeries (from) || ! loudness_memory::isValidSeries (to))
        return;

    auto& source = snapshots.getData (from);
    const int channels = snapshots.getPreparedChannelCount();
    // The bin count belongs to the whole series, so a channel saved earlier at another size may
    // remain. If the count is now 14002 and a channel still holds 9002, copying it would read past
    // its end; the size test skips it.
    for (int i = 0; i < channels && i < (int) source.saved.channels.size(); ++i)
        if (auto* buckets = source.saved.channels[(size_t) i])
            if ((int) source.storage[(size_t) i].size() == source.saved.binCount)
                snapshots.setBuckets (to, i, source.saved.binCount, buckets, true);
}

} // namespace qel
