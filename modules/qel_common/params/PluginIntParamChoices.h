#pragma once

namespace qel
{

/** What a selector of one integer parameter offers. */
struct IntParamChoices
{
    juce::StringArray choices;           ///< entry i is the text of value i; empty when the parameter has no list
    juce::String textWhenNothingSelected; ///< the selector's text while no option is selected; empty = none
    bool highlight = false;               ///< draw the selector in the "highlight" style
};

/** The option texts, the no-selection text and the style of an integer parameter's selector.
    Ids outside the catalogue, and parameters without a list, give an empty record. */
IntParamChoices getIntParamChoices (int id);

} // namespace qel
