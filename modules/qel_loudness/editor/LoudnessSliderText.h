#pragma once

namespace qel
{

/** Value texts of the sliders whose numbers read better in their own notation: whole sample
    counts, compression ratios "4.00:1" and expansion ratios "1:2.50". The pages install them as
    a slider's text-from-value and value-from-text functions. */

/** The value truncated toward zero, as a whole number; values beyond the 32-bit range give the
    range's end, not-a-number gives "0". */
juce::String formatPlainNumber (double value);

/** "4.00:1". */
juce::String formatRatio (double value);
/** "1:2.50". */
juce::String formatInverseRatio (double value);

/** The number of "3.5:1" or "3.5"; 0 when the text starts with no number. */
double parseRatio (const juce::String& text);
/** The number of "1:2.5" or "2.5"; 0 when the text starts with no number. */
double parseInverseRatio (const juce::String& text);

} // namespace qel
