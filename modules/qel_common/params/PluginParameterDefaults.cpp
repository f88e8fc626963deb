namespace qel
{

void resetParameterDefaults (PluginParams& store, bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion)
{
    juce::ignoreUnused (store, resetMain, resetStructural, silent, exclusion);
}

} // namespace qel
