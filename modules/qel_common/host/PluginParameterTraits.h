#pragma once

namespace qel
{

/** A JSON number for a finite value; the texts "nan", "inf" and "-inf" otherwise. */
juce::var toJsonNumber (double value);

/** The name of a host parameter category as the traits file writes it ("unknown" for others). */
juce::String getParameterCategoryName (juce::AudioProcessorParameter::Category category);

/** Writes the parameter-traits JSON of a processor's parameter state and store: one line of JSON
    followed by CR LF. An empty path writes "QELTervane-param-traits.json" in the current working
    directory; a relative path is taken from the current working directory and missing folders
    are created. The outcome goes to the JUCE logger. Returns true when the file was written. */
bool writeParameterTraits (const PluginAudioParameterState& state, const PluginParams& params, const juce::String& path);

} // namespace qel
