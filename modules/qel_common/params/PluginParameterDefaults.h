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

/** Writes the catalogue defaults through the store's setters (with the given change-source flag
    and no comparison store), in three blocks: main block A when resetMain is set, then the
    structural block (block size in all units and its unit type) when resetStructural is set, then
    main block B when resetMain is set. A (kind, id) for which the exclusion answers true is skipped.
    Parameters without a default are never written. "hostBPM" is written as true unless this
    process is the standalone application. */
void resetParameterDefaults (PluginParams& store, bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion = nullptr);

/** Receivers of the host-visible parameters, in host order. All three must be set. */
struct ParameterEnumerationCallbacks
{
    /** skewCentre is +infinity when the range has no skew centre. */
    std::function<void (int id, float minimum, float maximum, float interval, bool automatable, float skewCentre, bool symmetric)> floatCallback;
    std::function<void (int id, int minimum, int maximum, bool automatable)> intCallback;
    std::function<void (int id, bool automatable)> boolCallback;
};

/** Calls one callback per parameter that is host-visible in this process, in the host's parameter
    order, with the parameter's host range and flags. The plug-ins get 183 calls, the standalone
    application 178. */
void enumerateProductParameters (const ParameterEnumerationCallbacks& callbacks);

} // namespace qel
