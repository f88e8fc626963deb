#pragma once

namespace qel
{

class PluginParams;

/** Kind codes used by the reset exclusion and the transient-parameter hook. */
enum PluginParameterKind : int
{
    pluginParameterKindInt = 0,
    pluginParameterKindFloat = 1,
    pluginParameterKindBool = 2
};

/** Returns true for a (kind, id) that the reset must skip. */
using ResetExclusion = bool (*) (int kind, int id);

/** Writes the catalogue defaults through the store's setters, in the fixed block order. */
void resetParameterDefaults (PluginParams& store, bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion = nullptr);

} // namespace qel
