/*
 * Copies the two texts between the object's fields and a property set, with the same keys both
 * ways, so a written value reads back unchanged.
 */
namespace qel
{

PluginTestGlobals::PluginTestGlobals (PluginGlobalsStorage& storageToUse)
    : PluginGlobals (&storageToUse)
{
}

PluginTestGlobals::~PluginTestGlobals() = default;

void PluginTestGlobals::readSettings (juce::PropertySet& settings)
{
    first = settings.getValue ("first", "default");
    second = settings.getValue ("second", "default");
}

void PluginTestGlobals::writeSettings (juce::PropertySet& settings)
{
    settings.setValue ("first", first);
    settings.setValue ("second", second);
}

} // namespace qel
