#pragma once

namespace qel
{

/**
    The smallest settings object of the global settings: two texts under the keys "first"
    and "second", both "default" until a synchronisation takes other values over.  The
    settings-file sync test builds several of them over private storages on one file.

    The destructor neither flushes nor synchronises: unsaved changes are dropped.
*/
class PluginTestGlobals : public PluginGlobals
{
public:
    /** The storage must outlive this object; nothing is read until the first synchronize. */
    explicit PluginTestGlobals (PluginGlobalsStorage& storage);
    ~PluginTestGlobals() override;

    /** A missing key gives "default". */
    void readSettings (juce::PropertySet& settings) override;
    void writeSettings (juce::PropertySet& settings) override;

    juce::String first { "default" };
    juce::String second { "default" };
};

} // namespace qel
