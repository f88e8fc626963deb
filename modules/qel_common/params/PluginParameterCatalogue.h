#pragma once

#include <optional>
#include <span>

namespace qel
{

//==============================================================================
// The product's parameter catalogue: one row per parameter of each kind, indexed by the
// parameter's permanent id (the index of its value in PluginParams). Every text is constant
// static UTF-8; build juce::Strings from it with juce::String::fromUTF8.

constexpr int numFloatParams = 207;
constexpr int numIntParams = 75;
constexpr int numBoolParams = 87;

/** Where a parameter is registered as a host parameter. */
enum class PluginParameterHost : juce::uint8
{
    never,       ///< lives only in the store, the state and presets
    pluginsOnly, ///< registered in the plug-ins, not in the standalone application
    always       ///< registered in every deliverable
};

/** The host range of a host-visible float parameter. */
struct FloatHostRange
{
    float minimum = 0.0f;
    float maximum = 0.0f;
    float interval = 0.0f;                                           ///< step the host value snaps to
    float skewCentre = std::numeric_limits<float>::infinity();      ///< value at the middle of the host scale; +inf = none
    bool symmetric = false;                                          ///< skew symmetric about the middle of the range
};

struct FloatParamInfo
{
    const char* identifier;  ///< key in state, presets and themes, and the host parameter id
    const char* name;        ///< host parameter name
    const char* shortName;   ///< label of the control row
    PluginParameterHost host;
    bool automatable;        ///< meaningful for host-visible parameters only
    FloatHostRange range;    ///< meaningful for host-visible parameters only
    std::optional<float> defaultValue; ///< none: the reset never writes the parameter
    const char* description; ///< tooltip
};

struct IntParamInfo
{
    const char* identifier;
    const char* name;
    PluginParameterHost host;
    bool automatable;
    int hostMaximum;         ///< host range is 0 .. hostMaximum (host-visible parameters only)
    std::optional<int> defaultValue;
    std::span<const char* const> labels; ///< choice labels by value; empty when the parameter has none
    const char* labelPrefix; ///< put before every label in the choice list ("" for none)
    const char* description;
};

/** The value the reset writes to a boolean parameter. */
enum class PluginBoolDefault : juce::uint8
{
    none,              ///< never written
    off,
    on,
    onUnlessStandalone ///< true in the plug-ins, false in the standalone application
};

struct BoolParamInfo
{
    const char* identifier;
    const char* name;
    const char* shortName;
    PluginParameterHost host;
    bool automatable;
    PluginBoolDefault defaultValue;
    const char* description;
};

/** The catalogue rows; nullptr for ids outside the kind's range. */
const FloatParamInfo* getFloatParamInfo (int id) noexcept;
const IntParamInfo* getIntParamInfo (int id) noexcept;
const BoolParamInfo* getBoolParamInfo (int id) noexcept;

//==============================================================================
// Text lookups. Never null, no allocation, callable from any thread. Ids outside the kind's
// range (negative ids included) give the texts noted for each.

const char* getFloatParamId (int id) noexcept;          ///< out of range: "blockSize"
const char* getFloatParamName (int id) noexcept;        ///< out of range: "Blocksize (samples)"
const char* getFloatParamShortName (int id) noexcept;   ///< out of range: ""
const char* getFloatParamDescription (int id) noexcept; ///< out of range: ""

const char* getIntParamId (int id) noexcept;            ///< out of range: the texts of id 0
const char* getIntParamName (int id) noexcept;
const char* getIntParamDescription (int id) noexcept;

const char* getBoolParamId (int id) noexcept;           ///< out of range: the texts of id 0
const char* getBoolParamName (int id) noexcept;
const char* getBoolParamShortName (int id) noexcept;
const char* getBoolParamDescription (int id) noexcept;

//==============================================================================
// Labels of enumeration codes. Codes outside the listed ones (negative included) give the
// fallback noted for each.

const char* getLookaheadModeName (int mode) noexcept;           ///< fallback "Look-ahead: OFF"
const char* getGateTimingModeName (int mode) noexcept;          ///< fallback "sync"
const char* getRasterTypeName (int type) noexcept;              ///< fallback "None"
const char* getLoudnessTypeName (int type) noexcept;            ///< fallback "Auto"
const char* getLoudnessTypeUnit (int type) noexcept;            ///< " dBFS", " dBTP" or " LUFS"
const char* getLoudnessTypeDeltaUnit (int type) noexcept;       ///< " dB" or " LU"
const char* getDetectorEQMonitorModeName (int mode) noexcept;   ///< fallback "Monitor Off"
const char* getDynamicsTypeName (int type) noexcept;            ///< fallback "Source › Target"
const char* getEngageModeName (int mode) noexcept;              ///< fallback "Disabled"
const char* getTimingModeName (int mode) noexcept;              ///< fallback "Tight (25ms)"
const char* getGuardModeName (int mode) noexcept;               ///< fallback "Disabled"
const char* getLoudnessContourTypeName (int type) noexcept;     ///< fallback "Unknown"
const char* getIIRContourTypeName (int type) noexcept;          ///< fallback "K-weighting"

//==============================================================================
/** True when this process is the standalone application (a JUCE application object exists),
    false inside a plug-in host. Decides the host-visible set and the default of "hostBPM". */
bool isStandaloneApplicationProcess() noexcept;

/** Forces the answer of isStandaloneApplicationProcess for the whole process (tests only). */
enum class StandaloneProcessOverride
{
    none,
    standalone,
    plugin
};
void setStandaloneProcessOverride (StandaloneProcessOverride) noexcept;

/** True when a parameter with this visibility is registered with the host in this process. */
bool isHostVisibleInThisProcess (PluginParameterHost) noexcept;

} // namespace qel
