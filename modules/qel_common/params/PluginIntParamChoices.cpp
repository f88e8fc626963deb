/*
 * Turns a catalogue row into the texts and style of a selector. The no-selection text and the
 * highlight are picked by id here, because the row has no field for them.
 */
namespace qel
{

IntParamChoices getIntParamChoices (int id)
{
    IntParamChoices result;
    const auto* info = getIntParamInfo (id);

    if (info == nullptr || info->labels.empty())
        return result;

    // The prefix is joined to each label: id 6 has the prefix "Linear rate: ", so its label "Peak"
    // becomes "Linear rate: Peak".
    const auto prefix = juce::String::fromUTF8 (info->labelPrefix);

    for (const auto* label : info->labels)
        result.choices.add (prefix + juce::String::fromUTF8 (label));

    switch (id)
    {
        case 0: case 1: case 4: case 5: case 28: result.textWhenNothingSelected = "samples"; break;
        case 2: case 3:                          result.textWhenNothingSelected = "time (secs)"; break;
        case 6: case 8:                          result.textWhenNothingSelected = "Disabled"; break;
        default: break;
    }

    result.highlight = (id == 43);
    return result;
}

} // namespace qel
