/*
 * Holds the parameter catalogue as three constant tables, float, integer and boolean, in which the
 * position of a row is its id, and answers lookups into them. The text getters go through the
 * three info functions, which check the id and give null outside the table; the getters then use
 * row 0 or an empty text. The label lists serve both the integer table and the name functions, so
 * a selector and a printed name agree. The one mutable state is an atomic override of the
 * standalone check, which decides whether pluginsOnly parameters are visible to the host.
 */
namespace qel
{

namespace catalogue_detail
{

// Range for float rows that the host does not see. The rows marked PluginParameterHost::never use
// it, and the rows that a host can see get their range from one of the three helpers below.
// Changing a row from never to always or pluginsOnly therefore means giving it a real range in the
// same step, because nothing here sets limits for it.
constexpr FloatHostRange noHostRange {};

// Range whose values are spread evenly. The three arguments are floats, so swapped ones still
// compile: the order is lowest value, highest value, step. A step of 1.0f suits whole numbers such
// as sample counts, color components and BPM, and 0.01f suits decibels and milliseconds. Example:
// the BPM row runs from 60 to 200 in steps of 1, which makes 140 steps.
constexpr FloatHostRange linearRange (float minimum, float maximum, float interval)
{
    // Infinity in the place of the skew centre marks a range without skew. It lies outside every
    // finite range, so it cannot be taken for a real centre, whereas 0 is an ordinary value within
    // a range such as -24 to 24. Code that works with the centre has to test for infinity before
    // it computes with it.
    return { minimum, maximum, interval, std::numeric_limits<float>::infinity(), false };
}

// Range whose middle position falls on skewCentre instead of on the arithmetic middle, which gives
// more travel to the end that the centre is closer to. The centre is in the unit of the parameter
// and has to lie strictly between minimum and maximum. Example: attackMs runs from 0 to 3000 with
// centre 400, so half of the travel covers 0 to 400 ms, where a linear range would reach 1500 ms.
// For compensationTargetLoudness, -60 to 0 with centre -14, the upper end gains the travel.
constexpr FloatHostRange skewedRange (float minimum, float maximum, float interval, float skewCentre)
{
    // The false keeps the skew running over the whole span from minimum to maximum. A skew centre
    // and the symmetric flag are not combined by these helpers: a row gets one, the other or
    // neither.
    return { minimum, maximum, interval, skewCentre, false };
}

// Range for values that reach equally far to both sides of a middle. Its rows are inputGainV2,
// outputGainV2, detectorEQMidBandGain and detectorEQTrim; there the limits mirror each other
// around 0 dB, which is also the default. Limits that do not mirror each other, such as -60 to 12,
// would move the middle to -24, and the middle would no longer stand for an unchanged level.
constexpr FloatHostRange symmetricRange (float minimum, float maximum, float interval)
{
    // No centre value is needed, so the field holds infinity as in linearRange, and the true flag
    // is the whole difference between the two helpers. The rows inputGain and inputGainV2 show it:
    // both ranges run from -24 to 24 in steps of 0.01 and differ in this flag alone.
    return { minimum, maximum, interval, std::numeric_limits<float>::infinity(), true };
}

//==============================================================================
// Choice labels by value. Lists shared by several parameters (or by a label function) appear once.

constexpr const char* timeUnitsLabels[] { "Samples", "Time (ms)", "Beats" };
// Used by historyLengthUnits (2), where default 1 is "Time (secs)". When the host can see a
// parameter, the host maximum in its row has to be the number of labels minus one, here 2 for
// three labels, so a new label also needs a higher maximum. Inserting a label before the end
// renumbers the values after it, and defaults or switch cases written as numbers would then point
// at another choice.
constexpr const char* historyLengthUnitsLabels[] { "Samples", "Time (secs)", "Beats" };
// Used by historyLengthUnitsV2 (3) with a host maximum of 3. Minutes take value 2, which moves
// "Beats" from 2 in the older list to 3 in this one. A value of historyLengthUnits can therefore
// not be copied over as it is: 0 and 1 mean the same in both, but 2 has to become 3.
constexpr const char* historyLengthUnitsV2Labels[] { "Samples", "Time (secs)", "Time (mins)", "Beats" };
// Used by attackUnits (4), default 1. The value says which float parameter holds the attack time:
// 0 is attack, 1 is attackMs, 2 is the pair attackBeatsNum and attackBeatsDen, and 3 is the
// look-ahead percentage. The labels contain the word Attack themselves and the prefix of the row
// is empty; a prefix on top would show the word twice.
constexpr const char* attackUnitsLabels[] { "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" };
// Used by releaseUnits (5). The units stand in the same order as in the attack list, so a number
// means the same unit in both, for example 2 for beats. A unit added to one list belongs at the
// same position in the other if that is to stay true, together with the host maximum of 3 in both
// rows.
constexpr const char* releaseUnitsLabels[] { "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" };
// Used by rateMode (6), whose prefix "Linear rate: " completes these bare words. Value 0 is the
// default and means exponential attack and release, so the floats attackRate and releaseRate
// matter from value 1 on. While nothing is selected the selector reads "Disabled", a text that
// getIntParamChoices sets for this id and that is not one of the labels.
constexpr const char* rateModeLabels[] { "OFF", "Peak", "Fixed" };
// Read by the row lookaheadModeV2 (8) and by getLookaheadModeName. Nine labels go with the host
// maximum of 8, and default 1 is "Look-ahead: Offset". The off state has to stay at 0, because the
// name function gives the same text for unknown modes. The older row lookaheadMode (7) has no
// labels and ends at 3, so its values have no text in this catalogue.
constexpr const char* lookaheadModeV2Labels[] { "Look-ahead: OFF", "Look-ahead: Offset", "Look-ahead: Avg", "Look-ahead: Peak", "Look-ahead: Floor", "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend" };
// The order matters beyond the texts: getLoudnessTypeUnit and getLoudnessTypeDeltaUnit switch on
// these positions by number. Values 0 to 4 are the unlinked types and 5 to 9 the linked ones in
// the same order, so adding 5 gives the linked partner: RMS is 2, RMS (Linked) is 7. Integrated
// does not follow this, as 10 and 11 are only 1 apart. Default 5 of the row is "Momentary
// (Linked)".
constexpr const char* loudnessTypeV2Labels[] { "Momentary", "Short term", "RMS", "True Peak", "Peak", "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)", "Integrated", "Integrated (Linked)" };
// Used by distributionType (11), default 1, the normal distribution. The host does not see this
// parameter and its row has a host maximum of 0, which says nothing about the number of choices.
// The same goes for the other integer rows marked never: there the length of the label list is the
// bound to use, and a default above the host maximum is normal.
constexpr const char* distributionTypeLabels[] { "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" };
// Read by the row rasterType (12) and by getRasterTypeName. After "None" come three pairs,
// histogram, history and combined, with loudness at the odd values and delta at the even ones.
// Default 3 is "History: loudness" and 4 is its delta partner. A new kind of raster keeps this
// pattern if it is appended as a pair, and the host maximum of 6 then grows by 2.
constexpr const char* rasterTypeLabels[] { "None", "Histogram: loudness", "Histogram: delta", "History: loudness", "History: delta", "Combined: loudness", "Combined: delta" };
// Used by deltaFieldType (13), host maximum 5, default 1 "Swirl". The value picks the animation,
// while the boolean deltaField (3), off by default, turns the visualization on. After a reset the
// type is thus already set but the field is not drawn.
constexpr const char* deltaFieldTypeLabels[] { "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" };
// Two rows share this list. meterTypeV2 (15) takes its eleven labels, and the older meterType (14)
// takes first (8), which ends at "Source". New labels belong after the eighth: one inserted
// earlier would push "Source" out of the older row and shift its values. The list also has to keep
// at least eight labels, since first (8) requires a span of that length. Neither row has a
// default, so the reset leaves both alone.
constexpr const char* meterTypeV2Labels[] { "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average", "Global Peak", "Global Min", "Source", "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)", "Crest (Peak - RMS)" };
// Used by outputType (16), default 0. "Bypass" at value 1 is a choice within this parameter and is
// separate from the boolean bypass (1), which has its own row and value. Code that wants to know
// whether the input passes through unchanged has both to look at.
constexpr const char* outputTypeLabels[] { "Normal", "Bypass", "Delta" };
// Read by the row dynamicsType (17) and by getDynamicsTypeName. The first label holds bytes above
// 127, written as UTF-8 escapes, so it has to be decoded as UTF-8, the way getIntParamChoices does
// with juce::String::fromUTF8. A hex escape takes in the hex digits that follow it, and the space
// after the last one ends it. Compression and expansion, values 1 to 4, come as pairs of downward
// and upward.
constexpr const char* dynamicsTypeLabels[] { "Source \xe2\x80\xba Target", "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" };
// Used by lowLevelTypeV3 (20), default 0 "Low-Level Makeup". Value 3 is the gate, to which the
// gate times (floats 139 to 142) and the gate modes (integers 29 and 30) belong. The two older
// rows 18 and 19 have no labels and a host maximum of 2; the values of the three versions are
// separate, and this list describes the newest one.
constexpr const char* lowLevelTypeV3Labels[] { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" };
// Used by layoutSourceMode (21), host maximum 4. The three layout lists agree in their first two
// labels, so 0 is "None" and the default 1 is "Auto" in each of them. Value 2 shows the series of
// the list on its own, and from 3 on it is drawn over another series, here first the target and
// then the output.
constexpr const char* layoutSourceModeLabels[] { "None", "Auto", "Source only", "Source over Target", "Source over Output" };
// Used by layoutTargetMode (22). From value 3 on, the same number means another pairing than in
// the list above: 3 is "Target over Source" here and "Source over Target" there. Copying a value
// from one layout parameter to another keeps its sense for 0 to 2, but not for 3 and 4.
constexpr const char* layoutTargetModeLabels[] { "None", "Auto", "Target only", "Target over Source", "Target over Output" };
// Used by layoutOutputMode (23). The three lists follow one rule for values 3 and 4: take the
// order source, target, output and leave out the series that the list belongs to. For the output
// this leaves source at 3 and target at 4.
constexpr const char* layoutOutputModeLabels[] { "None", "Auto", "Output only", "Output over Source", "Output over Target" };
// Used by adaptiveType (24), host maximum 1. Value 1 makes the float adaptiveThreshold (97) the
// level that marks an edge; with the default 0 the edge lies at silence. The choice refines the
// boolean adaptiveEdges (36), which is off by default, so after a reset neither kind of edge
// restarts the loudness windows.
constexpr const char* adaptiveTypeLabels[] { "Silence", "Threshold" };
// Used by ballisticsType (25), default 0. One value holds two choices: value / 2 tells natural (0)
// from inertial (1), and value % 2 tells dithered (0) from direct (1). Example: 2 gives 1 and 0,
// which is inertial with dither. The float ditherStrength (8) sets the amount for the dithered
// values. A label inserted in the middle would break this arithmetic.
constexpr const char* ballisticsTypeLabels[] { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" };
// Used by limiterMode (26), default 0, so the limiter is off after a reset. The labels name the
// limiter themselves and the row has no prefix. The modes pick the kind of peak, while the level
// comes from the floats limiterThreshold (10) and limiterCeiling (11), which have the same range
// and the same default of -0.3 dBFS.
constexpr const char* limiterModeLabels[] { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" };
// Used by distributionRangeType (27), default 1 "Loudness/Range". The value tells which two floats
// describe the distribution: distributionMin and distributionMax for 0, distributionLoudness and
// distributionRange for 1. These four floats have no default, so a reset sets the type but leaves
// the numbers of both pairs as they were.
constexpr const char* distributionRangeTypeLabels[] { "Min/Max", "Loudness/Range" };
// Shared by gateAttackMode (29) and gateReleaseMode (30), which differ in their prefix, "Gate
// attack: " and "Gate release: ". getIntParamChoices joins prefix and label, so value 1 reads
// "Gate attack: ms" in the selector, while getGateTimingModeName gives the bare "ms". Text that
// belongs to one of the two has to go into its prefix, since a change in this list shows up in
// both.
constexpr const char* gateTimingModeLabels[] { "sync", "ms", "ms-soft" };
// Used by fftWindowSize (31). Label i is the number 128 << i, so the default 6 stands for 128 << 6
// = 8192 samples, and the last value 9 for 65536. The parameter holds the position and not the
// size: 1024 as a value would be far outside the list, its position is 3. The relation holds as
// long as the list keeps consecutive powers of two.
constexpr const char* fftWindowSizeLabels[] { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" };
// Used by fftWindowType (32), default 1 "Hann". "Kaiser" at 4 is the window whose shape the float
// kaiserBeta (143) sets, 6 by default. Moving the label would change the value for which that
// float matters.
constexpr const char* fftWindowTypeLabels[] { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
// Used by fftScaleTypeV2 (33), default 1 "FFT Scale: Log". The older fftScaleType (69) also has
// default 1, but its label list is empty, so getIntParamChoices gives an empty record for it. The
// older row has the higher id here, so the pair cannot be told apart by comparing ids.
constexpr const char* fftScaleTypeV2Labels[] { "FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel" };
// Used by channelMode (34). With value 1 the parameter channelIndex (35) says which channel is
// measured; that row has no labels, because its value is a channel number. Both rows are without a
// default, so a reset changes neither the mode nor the chosen channel.
constexpr const char* channelModeLabels[] { "Channel-linked", "Channel-select" };
// Used by rasterOrientation (36), default 0 "Vertical". The orientation is separate from the
// raster type, so one choice here applies to whichever raster is selected with rasterType (12).
constexpr const char* rasterOrientationLabels[] { "Vertical", "Horizontal" };
// Read by the row loudnessContourType (37) and by getLoudnessContourTypeName. It combines the
// weighting filters and the equal-loudness contours that the next two lists keep apart, and the
// numbers do not carry over: A-weighting is 7 here and 3 in iirContourTypeLabels, ISO 226:2003 is
// 3 here and 0 in splContourTypeLabels. "None (Flat)" at 0 is a real choice, which is why the name
// function uses another text for unknown values.
constexpr const char* loudnessContourTypeLabels[] { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)", "Fletcher-Munson (Classic)", "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };
// Read by the row IIRContourTypeV2 (39) and by getIIRContourTypeName. Value 0, the default, is
// K-weighting, the filter on which LUFS readings are based. The older row IIRContourType (38) has
// a host maximum of 3 against 4 here, as C-weighting came with the newer row. The values are one
// lower than in loudnessContourTypeLabels for the first two labels, and four lower for the last
// three.
constexpr const char* iirContourTypeLabels[] { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };
// Used by SPLContourType (40), default 1 "ISO 226:2023". Adding 3 to a value gives the same
// contour in loudnessContourTypeLabels: 2 becomes 5, Fletcher-Munson in both. The defaults of the
// two rows name different standards, since loudnessContourType starts at 3, which is ISO 226:2003.
constexpr const char* splContourTypeLabels[] { "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" };
// Used by phaseMode (41), default 0. By the description of the row, minimum phase adds no latency
// and linear phase does, so a switch between the two values also changes the delay of the
// processing, not just its sound.
constexpr const char* phaseModeLabels[] { "Minimum Phase", "Linear Phase" };
// Used by calibrationSignalTypeV2 (43), the one id for which getIntParamChoices sets the highlight
// style. Values 0 to 2 are signals for speakers, 3 and 4 for headphones. The older row
// calibrationSignalType (42) has no labels; its description says that the headphone dialog signals
// are what the newer row brought.
constexpr const char* calibrationSignalTypeV2Labels[] { "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)", "Headphones: Dialog (Male)", "Headphones: Dialog (Female)" };
// Used by trueGainModeV2 (45), default 0 "Compensated Gain Control". The form without compensation
// stands at 3 and not next to its compensated partner at 0, so the positions cannot be used to
// compute one from the other. The older row trueGainMode (44) has no labels of its own.
constexpr const char* trueGainModeV2Labels[] { "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" };
// Used by gainChangeWriteMode (46). This parameter is marked pluginsOnly, like the float
// gainChangeWrite (196) that it controls, so isHostVisibleInThisProcess answers the same for both
// and a standalone process shows neither to a host. Default 0 leaves the writing off until a mode
// is selected.
constexpr const char* gainChangeWriteModeLabels[] { "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" };
// Used by toleranceMode (47). The default is 1, "LRA Scaling", so the first label is not what a
// reset selects. The size of the tolerance itself is the float targetTolerance (150), 1.5 LU by
// default.
constexpr const char* toleranceModeLabels[] { "Dead Zone", "LRA Scaling", "Adaptive" };
// Read by the row sidechainModeV2 (49) and by getEngageModeName. Adding 3 to "Engage" (1) or
// "Disengage" (2) gives the form with Trg, 4 or 5, and "Direct" stands between the two groups at
// 3. Default 0 is "Disabled", which the name function also gives for unknown modes.
constexpr const char* engageModeLabels[] { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" };
// Shared by detectorEQLowPassSlope (50) and detectorEQHighPassSlope (52), both with host maximum 5
// and default 1, "12 dB/oct". The slope cannot be computed from the value: (value + 1) * 6 is
// right for 0 to 3, but gives 30 for value 4, where the list has 36, and 36 for value 5, where it
// has 48.
constexpr const char* detectorEQSlopeLabels[] { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Used by detectorEQMidBandShape (51), host maximum 3, default 0 "Bell". The first three labels
// are the same as in eqBandTypeLabels, but value 3 is "Band-pass" here and "Notch" there. A shape
// can thus be handed from one equalizer to the other by number for 0 to 2 and not beyond.
constexpr const char* detectorEQMidBandShapeLabels[] { "Bell", "Low shelf", "High shelf", "Band-pass" };
// Read by the row detectorEQMonitorMode (53) and by getDetectorEQMonitorModeName. Value 0 is the
// default and the normal output; from 1 on one hears a signal from inside the detector path or a
// difference. Five labels go with the host maximum of 4.
constexpr const char* detectorEQMonitorModeLabels[] { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)" };
// Shared by eqUtilLpSlope (54) and eqUtilHpSlope (55), neither of which has a default. The list
// starts at 12 dB/oct and lacks the 6 dB/oct of detectorEQSlopeLabels, so an equal slope is one
// position lower: 24 dB/oct is 2 here and 3 there.
constexpr const char* eqUtilSlopeLabels[] { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Shared by the eight rows eqBand1Type (56) to eqBand8Type (63), so a filter type added here is
// offered for all bands at once. The rows have no default, and neither have the frequency, gain
// and Q floats of the bands (167 to 190): a reset keeps the numbers and types of the equalizer.
constexpr const char* eqBandTypeLabels[] { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Used by responseMode (64), default 0. With "Auto" the response comes from the analysis, and with
// "Manual" the settings count as entered.
constexpr const char* responseModeLabels[] { "Auto", "Manual" };
// Read by the row timingModeV3 (67) and by getTimingModeName. The durations rise from 25 to 3000
// ms for values 0 to 3, but value 4 goes back to 300 ms. Comparing two values does therefore not
// compare their windows: 4 is shorter than 2, the default with 400 ms. The durations stand in the
// text alone, so a changed window has to be changed in the label too.
constexpr const char* timingModeV3Labels[] { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)" };
// Read by the row guardMode (68) and by getGuardModeName. The value can be read as two bits: bit 0
// is the tail guard and bit 1 the transient guard, which makes "Dual Guard" 1 + 2 = 3. Default 1
// is the tail guard. The floats tailPercentile, transientPercentile, guardWindowMs and
// tailSuppressionDb (192 to 195) hold the settings of the guards.
constexpr const char* guardModeLabels[] { "Disabled", "Tail Guard", "Transient Guard", "Dual Guard" };
// Used by compensationMode (70), host maximum 1, default 1 "Integrated". Both values name a way to
// compensate and there is no off state among them, in contrast to the list that follows.
constexpr const char* compensationModeLabels[] { "Average", "Integrated" };
// Used by optimizerCompensationMode (71), whose prefix makes the default 0 read "Compensation:
// None". The leading "None" moves the other labels up by one against compensationModeLabels:
// "Integrated" is 2 here and 1 there, so a value has to be shifted when it passes between the two
// parameters.
constexpr const char* optimizerCompensationModeLabels[] { "None", "Average", "Integrated" };
// Used by syncMode (72), default 0 "Match". The display name of that row is "Relationship", so the
// identifier and the text on screen share no word. The float syncOffset (205) holds the offset
// between the two signals.
constexpr const char* syncModeLabels[] { "Match", "Ceiling", "Floor" };
// Used by syncThresholdMode (73). As with the guard modes the value can be read as bits: 1 is the
// main signal, 2 the reference, and 3 is both. The default is 3, so the threshold applies to both
// signals after a reset, not to none of them.
constexpr const char* syncThresholdModeLabels[] { "Off", "Main", "Reference", "Both" };
// Used by syncQuietReferenceMode (74), default 0. "Hold" keeps the last gain while the reference
// is quiet, and "Release" lets the gain return.
constexpr const char* syncQuietReferenceModeLabels[] { "Hold", "Release" };

//==============================================================================
// Float parameters: identifier, display name, short name, host visibility, automatable,
// host range, default (std::nullopt: never written by the reset), description.

constexpr FloatParamInfo floatParams[numFloatParams] {
    /*   0 */ { "blockSize", "Blocksize (samples)", "Blocksize", PluginParameterHost::always, false, linearRange (32.0f, 2048.0f, 1.0f), 64.0f,
              "Analysis block size in samples. Used when the blocksize unit type is samples. Changes take effect when you press apply." },
    /*   1 */ { "blockSizeMs", "Blocksize (ms)", "Blocksize", PluginParameterHost::always, false, linearRange (0.1f, 40.0f, 0.01f), 1.0f,
              "Analysis block size in milliseconds. Used when the blocksize unit type is time. Changes take effect when you press apply." },
    /*   2 */ { "blockSizeBeatsNum", "Blocksize (beats numerator)", "Blocksize", PluginParameterHost::always, false, linearRange (1.0f, 64.0f, 0.01f), 1.0f,
              "Analysis block size in beats (numerator). Used when the blocksize unit type is beats. Changes take effect when you press apply." },
    /*   3 */ { "blockSizeBeatsDen", "Blocksize (beats denominator)", "/ ", PluginParameterHost::always, false, linearRange (1.0f, 64.0f, 0.01f), 4.0f,
              "Analysis block size in beats (denominator). Used when the blocksize unit type is beats. Changes take effect when you press apply." },
    /*   4 */ { "lookaheadBudget", "Look-ahead budget (samples)", "Look-ahead budget", PluginParameterHost::always, false, linearRange (0.0f, 65536.0f, 1.0f), 256.0f,
              "Look-ahead budget in samples. Reserves the delay that look-ahead, attack and the limiter may use while keeping delay compensation constant." },
    /*   5 */ { "lookaheadBudgetMs", "Look-ahead budget (ms)", "Look-ahead budget", PluginParameterHost::always, false, linearRange (0.0f, 3000.0f, 0.01f), 100.0f,
              "Look-ahead budget in milliseconds. Reserves the delay that look-ahead, attack and the limiter may use while keeping delay compensation constant." },
    /*   6 */ { "lookaheadBudgetBeatsNum", "Look-ahead budget (beats numerator)", "Look-ahead budget", PluginParameterHost::always, false, linearRange (0.0f, 32.0f, 0.01f), 1.0f,
              "Look-ahead budget in beats (numerator). Reserves the delay that look-ahead, attack and the limiter may use while keeping delay compensation constant." },
    /*   7 */ { "lookaheadBudgetBeatsDen", "Look-ahead budget (beats denominator)", "/ ", PluginParameterHost::always, false, linearRange (0.0f, 32.0f, 0.01f), 4.0f,
              "Look-ahead budget in beats (denominator). Reserves the delay that look-ahead, attack and the limiter may use while keeping delay compensation constant." },
    /*   8 */ { "ditherStrength", "Dither strength", "Dither", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.01f), 0.04f,
              "Dither strength. Amount of random dither added when the gain is quantised, which hides small gain steps." },
    /*   9 */ { "limiterLookaheadMs", "Limiter look-ahead (ms)", "Limiter look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 40.0f, 0.01f), 3.0f,
              "Limiter look-ahead in milliseconds. How far ahead the limiter looks for peaks above its threshold." },
    /*  10 */ { "limiterThreshold", "Limiter threshold (dBFS)", "Limiter threshold", PluginParameterHost::always, true, linearRange (-40.0f, 0.0f, 0.01f), -0.3f,
              "Limiter threshold in dBFS. Peaks above this level are limited." },
    /*  11 */ { "limiterCeiling", "Limiter ceiling (dBFS)", "Limiter ceiling", PluginParameterHost::always, true, linearRange (-40.0f, 0.0f, 0.01f), -0.3f,
              "Limiter ceiling in dBFS. The output never exceeds this level while the limiter is enabled." },
    /*  12 */ { "historyLength", "History time (samples)", "History time", PluginParameterHost::always, true, linearRange (4410.0f, 441000.0f, 1.0f), 44100.0f,
              "History time in samples. Length of the visualized loudness history when the history unit type is samples." },
    /*  13 */ { "historyLengthSecs", "History time (seconds)", "History time", PluginParameterHost::always, true, linearRange (0.1f, 10.0f, 0.01f), 5.0f,
              "History time in seconds. Length of the visualized loudness history when the history unit type is seconds." },
    /*  14 */ { "historyLengthMins", "History time (minutes)", "History time", PluginParameterHost::always, true, linearRange (0.1f, 20.0f, 0.01f), 1.0f,
              "History time in minutes. Length of the visualized loudness history when the history unit type is minutes." },
    /*  15 */ { "historyLengthBeatsNum", "History time (beats numerator)", "History time", PluginParameterHost::always, true, linearRange (1.0f, 16.0f, 0.01f), 4.0f,
              "History time in beats (numerator). Length of the visualized loudness history when the history unit type is beats." },
    /*  16 */ { "historyLengthBeatsDen", "History time (beats denominator)", "/ ", PluginParameterHost::always, true, linearRange (1.0f, 16.0f, 0.01f), 1.0f,
              "History time in beats (denominator). Length of the visualized loudness history when the history unit type is beats." },
    /*  17 */ { "attack", "Attack (samples)", "Attack time", PluginParameterHost::always, true, linearRange (0.0f, 65536.0f, 1.0f), 2048.0f,
              "Attack time in samples. How quickly the gain follows a rising gain target when the attack unit type is samples." },
    /*  18 */ { "attackMs", "Attack (ms)", "Attack time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 50.0f,
              "Attack time in milliseconds. How quickly the gain follows a rising gain target when the attack unit type is milliseconds." },
    /*  19 */ { "attackBeatsNum", "Attack (beats numerator)", "Attack time", PluginParameterHost::always, true, linearRange (0.0f, 32.0f, 0.01f), 1.0f,
              "Attack time in beats (numerator). How quickly the gain follows a rising gain target when the attack unit type is beats." },
    /*  20 */ { "attackBeatsDen", "Attack (beats denominator", "/ ", PluginParameterHost::always, true, linearRange (1.0f, 32.0f, 0.01f), 16.0f,
              "Attack time in beats (denominator). How quickly the gain follows a rising gain target when the attack unit type is beats." },
    /*  21 */ { "attackLookaheadRatio", "Attack look-ahead V1", "Attack look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 100.0f,
              "Legacy attack look-ahead ratio. Attack time in milliseconds is this ratio times the current look-ahead duration." },
    /*  22 */ { "attackLookaheadPercent", "Attack look-ahead (%)", "Attack look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 100.0f,
              "Attack look-ahead percentage. Attack time in milliseconds is this percentage of the current look-ahead duration." },
    /*  23 */ { "release", "Release (samples)", "Release time", PluginParameterHost::always, true, linearRange (0.0f, 65536.0f, 1.0f), 2048.0f,
              "Release time in samples. How quickly the gain follows a falling gain target when the release unit type is samples." },
    /*  24 */ { "releaseMs", "Release (ms)", "Release time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 50.0f,
              "Release time in milliseconds. How quickly the gain follows a falling gain target when the release unit type is milliseconds." },
    /*  25 */ { "releaseBeatsNum", "Release (beats numerator)", "Release time", PluginParameterHost::always, true, linearRange (0.0f, 32.0f, 0.01f), 1.0f,
              "Release time in beats (numerator). How quickly the gain follows a falling gain target when the release unit type is beats." },
    /*  26 */ { "releaseBeatsDen", "Release (beats denominator)", "/ ", PluginParameterHost::always, true, linearRange (1.0f, 32.0f, 0.01f), 16.0f,
              "Release time in beats (denominator). How quickly the gain follows a falling gain target when the release unit type is beats." },
    /*  27 */ { "releaseLookaheadRatio", "Release look-ahead V1", "Release look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 100.0f,
              "Legacy release look-ahead ratio. Release time in milliseconds is this ratio times the current look-ahead duration." },
    /*  28 */ { "releaseLookaheadPercent", "Release look-ahead (%)", "Release look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 100.0f,
              "Release look-ahead percentage. Release time in milliseconds is this percentage of the current look-ahead duration." },
    /*  29 */ { "sourceMinLUFS", "Source range min (LUFS)", "Source range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -30.0f,
              "Source range. Determines the range of loudness values to compress or expand from. Ratio is defined as the target range divided by the source range." },
    /*  30 */ { "sourceMaxLUFS", "Source range max (LUFS)", "Source range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -10.0f,
              "Source range. Determines the range of loudness values to compress or expand from. Ratio is defined as the target range divided by the source range." },
    /*  31 */ { "targetMinLUFS", "Target range min (LUFS)", "Target range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -30.0f,
              "Target range. Determines the range of loudness values to compress or expand to. Ratio is defined as the target range divided by the source range." },
    /*  32 */ { "targetMaxLUFS", "Target range max (LUFS)", "Target range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -10.0f,
              "Target range. Determines the range of loudness values to compress or expand to. Ratio is defined as the target range divided by the source range." },
    /*  33 */ { "sourceMinDBFS", "Source range min (DBFS)", "Source range", PluginParameterHost::always, true, linearRange (-70.0f, 6.0f, 0.01f), -40.0f,
              "" },
    /*  34 */ { "sourceMaxDBFS", "Source range max (DBFS)", "Source range", PluginParameterHost::always, true, linearRange (-70.0f, 6.0f, 0.01f), -3.0f,
              "" },
    /*  35 */ { "targetMinDBFS", "Target range min (DBFS)", "Target range", PluginParameterHost::always, true, linearRange (-70.0f, 6.0f, 0.01f), -40.0f,
              "" },
    /*  36 */ { "targetMaxDBFS", "Target range max (DBFS)", "Target range", PluginParameterHost::always, true, linearRange (-70.0f, 6.0f, 0.01f), -3.0f,
              "" },
    /*  37 */ { "knee", "Knee size at source thresholds", "Knee size", PluginParameterHost::always, true, linearRange (0.0f, 12.0f, 0.01f), 1.0f,
              "Knee size in dB at the source thresholds. Softens the transition into and out of the source range." },
    /*  38 */ { "lookaheadMs", "Lookahead V1 (ms)", "Look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 4000.0f, 0.01f), 50.0f,
              "Legacy look-ahead time in milliseconds. Replaced by the look-ahead parameter, which also accepts negative values." },
    /*  39 */ { "lookaheadMsV2", "Lookahead (ms)", "Look-ahead", PluginParameterHost::always, true, linearRange (-4000.0f, 4000.0f, 0.01f), 50.0f,
              "Look-ahead time in milliseconds. Determines how far ahead of the output the loudness is measured. Negative values measure behind the output." },
    /*  40 */ { "attackRate", "Attack Rate (dB/s)", "Attack rate", PluginParameterHost::always, true, skewedRange (0.01f, 500.0f, 0.01f, 20.0f), 20.0f,
              "Attack rate in dB per second. Maximum speed of rising gain changes when a linear rate mode is selected." },
    /*  41 */ { "releaseRate", "Release Rate (dB/s", "Release rate", PluginParameterHost::always, true, skewedRange (0.01f, 500.0f, 0.01f, 20.0f), 20.0f,
              "Release rate in dB per second. Maximum speed of falling gain changes when a linear rate mode is selected." },
    /*  42 */ { "attackHold", "Attack hold (samples)", "Attack hold time", PluginParameterHost::always, true, linearRange (0.0f, 65536.0f, 1.0f), 0.0f,
              "Attack hold time in samples. The gain waits this long before it starts to rise." },
    /*  43 */ { "attackHoldMs", "Attack hold (ms)", "Attack hold time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 0.0f,
              "Attack hold time in milliseconds. The gain waits this long before it starts to rise." },
    /*  44 */ { "attackHoldLookaheadRatio", "Attack hold look-ahead V1", "Attack hold look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 0.0f,
              "Legacy attack hold look-ahead ratio. Attack hold time in milliseconds is this ratio times the current look-ahead duration." },
    /*  45 */ { "attackHoldLookaheadPercent", "Attack hold look-ahead (%)", "Attack hold look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 0.0f,
              "Attack hold look-ahead percentage. Attack hold time in milliseconds is this percentage of the current look-ahead duration." },
    /*  46 */ { "releaseHold", "Release hold (samples)", "Release hold time", PluginParameterHost::always, true, linearRange (0.0f, 65536.0f, 1.0f), 0.0f,
              "Release hold time in samples. The gain waits this long before it starts to fall." },
    /*  47 */ { "releaseHoldMs", "Release hold (ms)", "Release hold time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 0.0f,
              "Release hold time in milliseconds. The gain waits this long before it starts to fall." },
    /*  48 */ { "releaseHoldLookaheadRatio", "Release hold look-ahead V1", "Release hold look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 0.0f,
              "Legacy release hold look-ahead ratio. Release hold time in milliseconds is this ratio times the current look-ahead duration." },
    /*  49 */ { "releaseHoldLookaheadPercent", "Release hold look-ahead (%)", "Release hold look-ahead", PluginParameterHost::always, true, linearRange (0.0f, 200.0f, 0.01f), 0.0f,
              "Release hold look-ahead percentage. Release hold time in milliseconds is this percentage of the current look-ahead duration." },
    /*  50 */ { "sourceR", "Source Red color", "Source R", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 61.0f,
              "Red component of the source color (0 to 255)." },
    /*  51 */ { "sourceG", "Source Green color", "Source G", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 104.0f,
              "Green component of the source color (0 to 255)." },
    /*  52 */ { "sourceB", "Source Blue color", "Source B", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 130.0f,
              "Blue component of the source color (0 to 255)." },
    /*  53 */ { "normalR", "Normal Red color", "Normal R", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 241.0f,
              "Red component of the normal color (0 to 255)." },
    /*  54 */ { "normalG", "Normal Green color", "Normal G", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 241.0f,
              "Green component of the normal color (0 to 255)." },
    /*  55 */ { "normalB", "Normal Blue color", "Normal B", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 241.0f,
              "Blue component of the normal color (0 to 255)." },
    /*  56 */ { "targetR", "Target Red color", "Target R", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 114.0f,
              "Red component of the target color (0 to 255)." },
    /*  57 */ { "targetG", "Target Green color", "Target G", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 137.0f,
              "Green component of the target color (0 to 255)." },
    /*  58 */ { "targetB", "Target Blue color", "Target B", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 151.0f,
              "Blue component of the target color (0 to 255)." },
    /*  59 */ { "outputR", "Output Red color", "Output R", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 74.0f,
              "Red component of the output color (0 to 255)." },
    /*  60 */ { "outputG", "Output Green color", "Output G", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 79.0f,
              "Green component of the output color (0 to 255)." },
    /*  61 */ { "outputB", "Output Blue color", "Output B", PluginParameterHost::always, true, linearRange (0.0f, 255.0f, 1.0f), 84.0f,
              "Blue component of the output color (0 to 255)." },
    /*  62 */ { "loudnessMin", "Visualizer loudness range min", "Visualizer range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -60.0f,
              "Visualizer loudness range minimum. Lowest loudness shown by the loudness visualizations." },
    /*  63 */ { "loudnessMax", "Visualizer loudness range max", "Visualizer range", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), 0.0f,
              "Visualizer loudness range maximum. Highest loudness shown by the loudness visualizations." },
    /*  64 */ { "deltaMin", "Visualizer delta range min", "Delta", PluginParameterHost::always, true, linearRange (-70.0f, 70.0f, 0.01f), -70.0f,
              "Visualizer delta range minimum. Lowest loudness difference shown by the delta visualizations." },
    /*  65 */ { "deltaMax", "Visualizer delta range max", "Delta", PluginParameterHost::always, true, linearRange (-70.0f, 70.0f, 0.01f), 70.0f,
              "Visualizer delta range maximum. Highest loudness difference shown by the delta visualizations." },
    /*  66 */ { "sampleMin", "Visualizer sample range min", "Sample", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -40.0f,
              "Visualizer sample range minimum. Lowest sample level shown by the visualizations." },
    /*  67 */ { "sampleMax", "Visualizer sample range max", "Sample", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -3.0f,
              "Visualizer sample range maximum. Highest sample level shown by the visualizations." },
    /*  68 */ { "bucketCount", "Visualizer bucket count", "Bucket count", PluginParameterHost::never, true, noHostRange, -1.0f,
              "Visualizer bucket count. Determines how many buckets to draw for histogram and history visualization modes. Histogram buckets are adaptive, normalized relative to this bucket count." },
    /*  69 */ { "deltaX", "Visualizer delta field parameter X", "Delta X,Y,T", PluginParameterHost::always, true, linearRange (-20.0f, 20.0f, 0.001f), 4.0f,
              "Visualizer delta field parameter X. Shapes the delta field animation along the horizontal axis." },
    /*  70 */ { "deltaY", "Visualizer delta field parameter Y", "Delta field Y", PluginParameterHost::always, true, linearRange (-20.0f, 20.0f, 0.001f), 4.0f,
              "Visualizer delta field parameter Y. Shapes the delta field animation along the vertical axis." },
    /*  71 */ { "deltaT", "Visualizer delta field parameter T", "Delta field T", PluginParameterHost::always, true, linearRange (-20.0f, 20.0f, 0.001f), 4.0f,
              "Visualizer delta field parameter T. Shapes the delta field animation over time." },
    /*  72 */ { "inputGain", "Input gain V1", "Input", PluginParameterHost::always, true, linearRange (-24.0f, 24.0f, 0.01f), 0.0f,
              "Legacy input gain in dB. Replaced by the input gain parameter." },
    /*  73 */ { "inputGainV2", "Input gain", "Input", PluginParameterHost::always, true, symmetricRange (-24.0f, 24.0f, 0.01f), 0.0f,
              "Input gain in dB. Applied to the signal before it is measured and processed." },
    /*  74 */ { "outputGain", "Output gain V1", "Output", PluginParameterHost::always, true, linearRange (-24.0f, 24.0f, 0.01f), 0.0f,
              "Legacy output gain in dB. Replaced by the output gain parameter." },
    /*  75 */ { "outputGainV2", "Output gain", "Output", PluginParameterHost::always, true, symmetricRange (-24.0f, 24.0f, 0.01f), 0.0f,
              "Output gain in dB. Applied to the processed signal." },
    /*  76 */ { "chordGain", "Chord volume (dB)", "Chord volume", PluginParameterHost::never, true, noHostRange, -18.0f,
              "Chord volume in dB. Level of the chord preview." },
    /*  77 */ { "trueGain", "True gain V1", "True gain", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Legacy true gain (first version). Replaced by the current true gain parameter." },
    /*  78 */ { "trueGainV2", "True gain V2", "True gain", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Legacy true gain (second version). Replaced by the current true gain parameter." },
    /*  79 */ { "trueGainV3", "True gain", "True gain", PluginParameterHost::never, true, noHostRange, 0.0f,
              "True gain in dB. Gain of the true gain mode." },
    /*  80 */ { "trueGainMin", "True gain min", "True gain min", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "True gain minimum in dB. Lower bound of the true gain." },
    /*  81 */ { "trueGainMax", "True gain max", "True gain max", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "True gain maximum in dB. Upper bound of the true gain." },
    /*  82 */ { "referenceOffsetMin", "Reference offset min", "Reference offset min", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Reference offset minimum in dB. Lower bound of the reference offset." },
    /*  83 */ { "referenceOffsetMax", "Reference offset max", "Reference offset max", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Reference offset maximum in dB. Upper bound of the reference offset." },
    /*  84 */ { "dryWet", "Dry/Wet", "Dry/Wet", PluginParameterHost::always, true, linearRange (0.0f, 100.0f, 0.01f), 100.0f,
              "Dry/wet mix in percent. 0 passes the input unchanged, 100 outputs the fully processed signal." },
    /*  85 */ { "thresholdLUFS", "Compression/expansion threshold (LUFS)", "Threshold", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -30.0f,
              "Compression/expansion threshold in LUFS. Loudness above (compression) or below (expansion) this level is processed." },
    /*  86 */ { "thresholdDBFS", "Compression/expansion threshold (DBFS)", "Threshold", PluginParameterHost::always, true, linearRange (-70.0f, 6.0f, 0.01f), -40.0f,
              "Compression/expansion threshold in dBFS. Used instead of the LUFS threshold for the peak loudness types." },
    /*  87 */ { "ratioCompress", "Compression ratio", "Ratio", PluginParameterHost::always, true, skewedRange (1.0f, 20.0f, 0.01f, 5.0f), 1.0f,
              "Compression ratio. Loudness changes above the threshold are divided by this ratio." },
    /*  88 */ { "ratioExpand", "Expansion ratio", "Ratio", PluginParameterHost::always, true, skewedRange (0.25f, 1.0f, 0.01f, 0.5f), 1.0f,
              "Expansion ratio. Loudness changes below the threshold are divided by this ratio." },
    /*  89 */ { "bpm", "BPM", "BPM", PluginParameterHost::always, true, linearRange (60.0f, 200.0f, 1.0f), 128.0f,
              "BPM for all tempo-relative parameters." },
    /*  90 */ { "bucketSize", "Visualizer bucket size", "Bucket size", PluginParameterHost::always, true, linearRange (1.0f, 64.0f, 0.01f), 4.0f,
              "Visualizer bucket size. Width of each bucket drawn by the histogram and history visualization modes." },
    /*  91 */ { "shaderParam1", "Shader param 1", "Shader params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 0.3f,
              "Shader parameter 1. Adjusts the look of the visualizer shader." },
    /*  92 */ { "shaderParam2", "Shader param 2", "Shader params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 0.75f,
              "Shader parameter 2. Adjusts the look of the visualizer shader." },
    /*  93 */ { "shaderParam3", "Shader param 3", "Shader params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 0.2f,
              "Shader parameter 3. Adjusts the look of the visualizer shader." },
    /*  94 */ { "panelParam1", "Panel param 1", "Panel params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 1.0f,
              "Panel parameter 1. Adjusts the look of the visualizer panels." },
    /*  95 */ { "panelParam2", "Panel param 2", "Panel params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 0.6f,
              "Panel parameter 2. Adjusts the look of the visualizer panels." },
    /*  96 */ { "panelParam3", "Panel param 3", "Panel params", PluginParameterHost::always, true, linearRange (0.0f, 1.0f, 0.001f), 0.0f,
              "Panel parameter 3. Adjusts the look of the visualizer panels." },
    /*  97 */ { "adaptiveThreshold", "Adaptive threshold", "Adaptive threshold", PluginParameterHost::always, true, linearRange (-70.0f, 0.0f, 0.01f), -70.0f,
              "Adaptive threshold. Loudness level that marks an adaptive edge when the adaptive type is Threshold." },
    /*  98 */ { "sourceMinPercentile", "Source min percentile", "Source range", PluginParameterHost::never, true, noHostRange, 10.0f,
              "Source minimum percentile. Percentile of the measured loudness that sets the lower source bound of an automatic range." },
    /*  99 */ { "sourceMaxPercentile", "Source max percentile", "Source range", PluginParameterHost::never, true, noHostRange, 95.0f,
              "Source maximum percentile. Percentile of the measured loudness that sets the upper source bound of an automatic range." },
    /* 100 */ { "distributionSkew", "Distribution skew", "Skew", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Distribution skew. Skews the target distribution towards louder (positive) or quieter (negative) values." },
    /* 101 */ { "gainReduction", "Gain reduction", "Gain reduction", PluginParameterHost::always, false, linearRange (-35.0f, 35.0f, 0.01f), 0.0f,
              "Gain reduction. Read-only parameter supported by some DAWs." },
    /* 102 */ { "maxRangePositive", "Max range (positive)", "Max range", PluginParameterHost::always, true, linearRange (0.0f, 60.0f, 0.01f), 60.0f,
              "Maximum positive gain in dB. The gain never rises above this value." },
    /* 103 */ { "maxRangeNegative", "Max range (negative)", "Max range", PluginParameterHost::always, true, linearRange (-60.0f, 0.0f, 0.01f), -60.0f,
              "Maximum negative gain in dB. The gain never falls below this value." },
    /* 104 */ { "rmsWindowMs", "RMS window (ms)", "RMS window duration", PluginParameterHost::always, true, linearRange (0.1f, 400.0f, 0.01f), 150.0f,
              "RMS window duration in milliseconds." },
    /* 105 */ { "momentaryWindowMs", "Momentary window (ms)", "Momentary window duration", PluginParameterHost::always, true, linearRange (0.1f, 400.0f, 0.01f), 100.0f,
              "Momentary loudness window duration in milliseconds." },
    /* 106 */ { "shortTermWindowMs", "Short-term window (ms)", "Short-term window duration", PluginParameterHost::always, true, linearRange (400.0f, 3000.0f, 0.01f), 3000.0f,
              "Short-term loudness window duration in milliseconds." },
    /* 107 */ { "distributionMin", "Distribution min", "Distribution min", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Distribution minimum. Lower bound of the target distribution." },
    /* 108 */ { "distributionMax", "Distribution max", "Distribution max", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Distribution maximum. Upper bound of the target distribution." },
    /* 109 */ { "distributionLoudness", "Distribution loudness", "Distribution loudness", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Distribution loudness. Centre loudness of the target distribution." },
    /* 110 */ { "distributionRange", "Distribution range", "Distribution range", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Distribution range. Width of the target distribution." },
    /* 111 */ { "limiterLookaheadMomentary", "Limiter look-ahead (Momentary)", "Momentary limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the momentary loudness type." },
    /* 112 */ { "limiterLookaheadShortTerm", "Limiter look-ahead (Short term)", "Short term limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the short term loudness type." },
    /* 113 */ { "limiterLookaheadRMS", "Limiter look-ahead (RMS)", "RMS limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the RMS loudness type." },
    /* 114 */ { "limiterLookaheadTruePeak", "Limiter look-ahead (True Peak)", "True Peak limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the true peak loudness type." },
    /* 115 */ { "limiterLookaheadPeak", "Limiter look-ahead (Peak)", "Peak limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the peak loudness type." },
    /* 116 */ { "limiterLookaheadIntegrated", "Limiter look-ahead (Integrated)", "Integrated limiter look-ahead", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter look-ahead for the integrated loudness type." },
    /* 117 */ { "limiterAttackMomentary", "Limiter attack (Momentary)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the momentary loudness type." },
    /* 118 */ { "limiterAttackShortTerm", "Limiter attack (Short term)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the short term loudness type." },
    /* 119 */ { "limiterAttackRMS", "Limiter attack (RMS)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the RMS loudness type." },
    /* 120 */ { "limiterAttackTruePeak", "Limiter attack (True Peak)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the true peak loudness type." },
    /* 121 */ { "limiterAttackPeak", "Limiter attack (Peak)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the peak loudness type." },
    /* 122 */ { "limiterAttackIntegrated", "Limiter attack (Integrated)", "Attack", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter attack for the integrated loudness type." },
    /* 123 */ { "limiterThresholdMomentary", "Limiter threshold (Momentary)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the momentary loudness type." },
    /* 124 */ { "limiterThresholdShortTerm", "Limiter threshold (Short term)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the short term loudness type." },
    /* 125 */ { "limiterThresholdRMS", "Limiter threshold (RMS)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the RMS loudness type." },
    /* 126 */ { "limiterThresholdTruePeak", "Limiter threshold (True Peak)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the true peak loudness type." },
    /* 127 */ { "limiterThresholdPeak", "Limiter threshold (Peak)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the peak loudness type." },
    /* 128 */ { "limiterThresholdIntegrated", "Limiter threshold (Integrated)", "Threshold", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter threshold for the integrated loudness type." },
    /* 129 */ { "limiterCeilingMomentary", "Limiter ceiling (Momentary)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the momentary loudness type." },
    /* 130 */ { "limiterCeilingShortTerm", "Limiter ceiling (Short term)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the short term loudness type." },
    /* 131 */ { "limiterCeilingRMS", "Limiter ceiling (RMS)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the RMS loudness type." },
    /* 132 */ { "limiterCeilingTruePeak", "Limiter ceiling (True Peak)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the true peak loudness type." },
    /* 133 */ { "limiterCeilingPeak", "Limiter ceiling (Peak)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the peak loudness type." },
    /* 134 */ { "limiterCeilingIntegrated", "Limiter ceiling (Integrated)", "Ceiling", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Limiter ceiling for the integrated loudness type." },
    /* 135 */ { "attackBudget", "Attack budget (samples)", "Attack budget", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Attack budget in samples. Reserves the delay that the attack may use. Changes take effect when you press apply." },
    /* 136 */ { "attackBudgetMs", "Attack budget (ms)", "Attack budget", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Attack budget in milliseconds. Reserves the delay that the attack may use. Changes take effect when you press apply." },
    /* 137 */ { "attackBudgetBeatsNum", "Attack budget (beats numerator)", "Attack budget", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Attack budget in beats (numerator). Reserves the delay that the attack may use. Changes take effect when you press apply." },
    /* 138 */ { "attackBudgetBeatsDen", "Attack budget (beats denominator)", "/ ", PluginParameterHost::never, true, noHostRange, 1.0f,
              "Attack budget in beats (denominator). Reserves the delay that the attack may use. Changes take effect when you press apply." },
    /* 139 */ { "gateAttackMs", "Gate attack (ms)", "Gate attack time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 50.0f,
              "Low-level gate attack time in milliseconds. How quickly the gate opens." },
    /* 140 */ { "gateReleaseMs", "Gate release (ms)", "Gate release time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 50.0f,
              "Low-level gate release time in milliseconds. How quickly the gate closes." },
    /* 141 */ { "gateAttackHoldMs", "Gate attack hold (ms)", "Gate attack hold time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 0.0f,
              "Low-level gate attack hold time in milliseconds. The gate waits this long before it opens." },
    /* 142 */ { "gateReleaseHoldMs", "Gate release hold (ms)", "Gate release hold time", PluginParameterHost::always, true, skewedRange (0.0f, 3000.0f, 0.01f, 400.0f), 0.0f,
              "Low-level gate release hold time in milliseconds. The gate waits this long before it closes." },
    /* 143 */ { "kaiserBeta", "Kaiser beta", "Kaiser \xce\xb2", PluginParameterHost::never, true, noHostRange, 6.0f,
              "Kaiser window beta. Shape of the Kaiser window of the spectrum analyzer; higher values give lower side lobes." },
    /* 144 */ { "referenceSPL", "Reference SPL", "Reference SPL", PluginParameterHost::never, true, noHostRange, 83.0f,
              "Reference sound pressure level in dB SPL. Playback level that the loudness contours assume." },
    /* 145 */ { "targetSPL", "Target SPL", "Target SPL", PluginParameterHost::never, true, noHostRange, 83.0f,
              "Target sound pressure level in dB SPL. Playback level that the loudness contours compensate for." },
    /* 146 */ { "contourWeight", "Contour weight", "Contour weight", PluginParameterHost::never, true, noHostRange, 30.0f,
              "Contour weight in percent. How strongly the loudness contour is applied." },
    /* 147 */ { "calibrationOffset", "Calibration offset", "Calibration offset", PluginParameterHost::never, true, noHostRange, -18.0f,
              "Calibration offset in dB. Relates digital full scale to the calibrated playback level." },
    /* 148 */ { "targetLoudness", "Target loudness V1", "Loudness", PluginParameterHost::never, true, noHostRange, -16.0f,
              "Legacy target loudness. Replaced by the target loudness parameter." },
    /* 149 */ { "targetLoudnessV2", "Target loudness", "Loudness", PluginParameterHost::never, true, noHostRange, -16.0f,
              "Target loudness in LUFS. Loudness that the target check aims for." },
    /* 150 */ { "targetTolerance", "Target tolerance", "Tolerance", PluginParameterHost::never, true, noHostRange, 1.5f,
              "Target tolerance in LU. Allowed deviation from the target loudness." },
    /* 151 */ { "lowLevelThreshold", "Low-Level threshold", "Low-Level threshold", PluginParameterHost::never, true, noHostRange, -60.0f,
              "Low-level threshold. Loudness below this level is handled by the low-level type." },
    /* 152 */ { "lowLevelKnee", "Low-Level knee", "Low-Level knee", PluginParameterHost::never, true, noHostRange, 1.0f,
              "Low-level knee in dB. Softens the transition at the low-level threshold." },
    /* 153 */ { "sidechainThreshold", "Sidechain threshold", "Sidechain threshold", PluginParameterHost::never, true, noHostRange, -60.0f,
              "Sidechain threshold. Sidechain level at which the sidechain mode engages." },
    /* 154 */ { "sidechainKnee", "Sidechain knee", "Sidechain knee", PluginParameterHost::never, true, noHostRange, 1.0f,
              "Sidechain knee in dB. Softens the transition at the sidechain threshold." },
    /* 155 */ { "detectorEQLowPassFreq", "Detector EQ low-pass frequency (Hz)", "Low-pass frequency", PluginParameterHost::always, true, skewedRange (20.0f, 20000.0f, 1.0f, 1000.0f), 20000.0f,
              "Detector EQ low-pass frequency in Hz. Frequencies above it count less in the loudness measurement." },
    /* 156 */ { "detectorEQMidBandFreq", "Detector EQ mid band frequency (Hz)", "Mid band frequency", PluginParameterHost::always, true, skewedRange (20.0f, 20000.0f, 1.0f, 1000.0f), 1000.0f,
              "Detector EQ mid band frequency in Hz. Centre frequency of the mid band filter of the detector." },
    /* 157 */ { "detectorEQHighPassFreq", "Detector EQ high-pass frequency (Hz)", "High-pass frequency", PluginParameterHost::always, true, skewedRange (20.0f, 20000.0f, 1.0f, 1000.0f), 90.0f,
              "Detector EQ high-pass frequency in Hz. Frequencies below it count less in the loudness measurement." },
    /* 158 */ { "detectorEQMidBandGain", "Detector EQ mid band gain (dB)", "Mid band gain", PluginParameterHost::always, true, symmetricRange (-18.0f, 18.0f, 0.01f), 0.0f,
              "Detector EQ mid band gain in dB. Boost or cut of the mid band filter of the detector." },
    /* 159 */ { "detectorEQMidBandQ", "Detector EQ mid band Q", "Mid band Q", PluginParameterHost::always, true, skewedRange (0.2f, 20.0f, 0.001f, 0.707f), 0.707f,
              "Detector EQ mid band Q. Bandwidth of the mid band filter of the detector; higher values are narrower." },
    /* 160 */ { "detectorEQTrim", "Detector EQ trim (dB)", "Detector trim", PluginParameterHost::always, true, symmetricRange (-24.0f, 24.0f, 0.01f), 0.0f,
              "Detector EQ trim in dB. Level offset of the equalized detector signal." },
    /* 161 */ { "detectorEQMix", "Detector EQ mix (%)", "EQ mix", PluginParameterHost::always, true, linearRange (0.0f, 100.0f, 0.01f), 100.0f,
              "Detector EQ mix in percent. Blend between the unfiltered (0) and the equalized (100) detector signal." },
    /* 162 */ { "EQWeight", "EQ weight", "EQ weight", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "EQ weight. How strongly the equalizer contributes to the measurement." },
    /* 163 */ { "eqUtilLpFreq", "Equalizer utility low-pass frequency (Hz)", "Utility LP frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer utility low-pass frequency in Hz." },
    /* 164 */ { "eqUtilHpFreq", "Equalizer utility high-pass frequency (Hz)", "Utility HP frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer utility high-pass frequency in Hz." },
    /* 165 */ { "eqUtilLpQ", "Equalizer utility low-pass Q", "Utility LP Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer utility low-pass Q." },
    /* 166 */ { "eqUtilHpQ", "Equalizer utility high-pass Q", "Utility HP Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer utility high-pass Q." },
    /* 167 */ { "eqBand1Freq", "Equalizer band 1 frequency (Hz)", "Band 1 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 1 frequency in Hz." },
    /* 168 */ { "eqBand2Freq", "Equalizer band 2 frequency (Hz)", "Band 2 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 2 frequency in Hz." },
    /* 169 */ { "eqBand3Freq", "Equalizer band 3 frequency (Hz)", "Band 3 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 3 frequency in Hz." },
    /* 170 */ { "eqBand4Freq", "Equalizer band 4 frequency (Hz)", "Band 4 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 4 frequency in Hz." },
    /* 171 */ { "eqBand5Freq", "Equalizer band 5 frequency (Hz)", "Band 5 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 5 frequency in Hz." },
    /* 172 */ { "eqBand6Freq", "Equalizer band 6 frequency (Hz)", "Band 6 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 6 frequency in Hz." },
    /* 173 */ { "eqBand7Freq", "Equalizer band 7 frequency (Hz)", "Band 7 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 7 frequency in Hz." },
    /* 174 */ { "eqBand8Freq", "Equalizer band 8 frequency (Hz)", "Band 8 frequency", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 8 frequency in Hz." },
    /* 175 */ { "eqBand1Gain", "Equalizer band 1 gain (dB)", "Band 1 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 1 gain in dB." },
    /* 176 */ { "eqBand2Gain", "Equalizer band 2 gain (dB)", "Band 2 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 2 gain in dB." },
    /* 177 */ { "eqBand3Gain", "Equalizer band 3 gain (dB)", "Band 3 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 3 gain in dB." },
    /* 178 */ { "eqBand4Gain", "Equalizer band 4 gain (dB)", "Band 4 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 4 gain in dB." },
    /* 179 */ { "eqBand5Gain", "Equalizer band 5 gain (dB)", "Band 5 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 5 gain in dB." },
    /* 180 */ { "eqBand6Gain", "Equalizer band 6 gain (dB)", "Band 6 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 6 gain in dB." },
    /* 181 */ { "eqBand7Gain", "Equalizer band 7 gain (dB)", "Band 7 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 7 gain in dB." },
    /* 182 */ { "eqBand8Gain", "Equalizer band 8 gain (dB)", "Band 8 gain", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 8 gain in dB." },
    /* 183 */ { "eqBand1Q", "Equalizer band 1 Q", "Band 1 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 1 Q." },
    /* 184 */ { "eqBand2Q", "Equalizer band 2 Q", "Band 2 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 2 Q." },
    /* 185 */ { "eqBand3Q", "Equalizer band 3 Q", "Band 3 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 3 Q." },
    /* 186 */ { "eqBand4Q", "Equalizer band 4 Q", "Band 4 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 4 Q." },
    /* 187 */ { "eqBand5Q", "Equalizer band 5 Q", "Band 5 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 5 Q." },
    /* 188 */ { "eqBand6Q", "Equalizer band 6 Q", "Band 6 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 6 Q." },
    /* 189 */ { "eqBand7Q", "Equalizer band 7 Q", "Band 7 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 7 Q." },
    /* 190 */ { "eqBand8Q", "Equalizer band 8 Q", "Band 8 Q", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "Equalizer band 8 Q." },
    /* 191 */ { "lookaheadPercent", "Look-ahead (%)", "Look-ahead", PluginParameterHost::never, true, noHostRange, 50.0f,
              "Look-ahead in percent. Look-ahead expressed as a percentage of the look-ahead budget." },
    /* 192 */ { "tailPercentile", "Tail Percentile (%)", "Tail Percentile", PluginParameterHost::never, true, noHostRange, 20.0f,
              "Tail percentile in percent. Loudness percentile that the tail guard protects." },
    /* 193 */ { "transientPercentile", "Transient Percentile (%)", "Transient Percentile", PluginParameterHost::never, true, noHostRange, 95.0f,
              "Transient percentile in percent. Loudness percentile above which the transient guard acts." },
    /* 194 */ { "guardWindowMs", "Guard Window (ms)", "Guard Window", PluginParameterHost::never, true, noHostRange, 1250.0f,
              "Guard window in milliseconds. Time window over which the guards measure." },
    /* 195 */ { "tailSuppressionDb", "Tail Suppression (dB)", "Tail Suppression", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Tail suppression in dB. How much quiet tails are reduced while the tail guard is active." },
    /* 196 */ { "gainChangeWrite", "Gain change write", "Gain Change Write", PluginParameterHost::pluginsOnly, true, linearRange (-35.0f, 35.0f, 0.01f), 0.0f,
              "Gain change write. Output-only automation parameter which publishes the latest signed gain change for host automation capture. Select a gain change write mode and record in Write/Touch mode when supported by the DAW." },
    /* 197 */ { "compensationGainDeltaDb", "Compensation gain correction (dB)", "Compensation", PluginParameterHost::always, true, linearRange (-12.0f, 12.0f, 0.01f), 0.0f,
              "Compensation gain correction in dB. Gain correction that the loudness compensation applies." },
    /* 198 */ { "compensationTargetLoudness", "Compensation target loudness", "Target", PluginParameterHost::always, true, skewedRange (-60.0f, 0.0f, 0.01f, -14.0f), -14.0f,
              "Compensation target loudness in LUFS. Loudness that the loudness compensation aims for." },
    /* 199 */ { "secondaryLoudness", "Secondary loudness", "Secondary loudness", PluginParameterHost::never, true, noHostRange, -16.0f,
              "Secondary loudness in LUFS. Second target loudness of the target check." },
    /* 200 */ { "secondaryTolerance", "Secondary tolerance", "Secondary tolerance", PluginParameterHost::never, true, noHostRange, 1.5f,
              "Secondary tolerance in LU. Allowed deviation from the secondary loudness." },
    /* 201 */ { "programChangeProgram", "Program", "Program", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "MIDI program number sent on a program change." },
    /* 202 */ { "programChangeBankMSB", "Bank MSB", "Bank MSB", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "MIDI bank select MSB sent on a program change." },
    /* 203 */ { "programChangeBankLSB", "Bank LSB", "Bank LSB", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "MIDI bank select LSB sent on a program change." },
    /* 204 */ { "programChangeChannel", "MIDI Channel", "Channel", PluginParameterHost::never, true, noHostRange, std::nullopt,
              "MIDI channel used for program changes." },
    /* 205 */ { "syncOffset", "Sync Offset", "Offset", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Sync offset. Offset between the main and the reference signal." },
    /* 206 */ { "syncAlignmentMs", "Sync Alignment", "Alignment", PluginParameterHost::never, true, noHostRange, 0.0f,
              "Sync alignment in milliseconds. Time alignment between the main and the reference signal." },
};

//==============================================================================
// Integer parameters: identifier, display name, host visibility, automatable, host maximum
// (the host range starts at 0), default, choice labels, label prefix, description.

constexpr IntParamInfo intParams[numIntParams] {
    /*  0 */ { "blockSizeUnits", "Blocksize Units", PluginParameterHost::always, false, 2, 1, std::span<const char* const> (timeUnitsLabels), "",
              "Blocksize unit type. Allows you to configure block size relative to samples, milliseconds, or BPM. Note that BPM is evaluated at the time you press apply." },
    /*  1 */ { "lookaheadBudgetUnits", "Look-ahead Budget Units", PluginParameterHost::always, false, 2, 1, std::span<const char* const> (timeUnitsLabels), "",
              "Look-ahead budget unit type. Configures the look-ahead budget in samples, milliseconds or beats. Changes take effect when you press apply." },
    /*  2 */ { "historyLengthUnits", "History Time Units V1", PluginParameterHost::always, true, 2, 1, std::span<const char* const> (historyLengthUnitsLabels), "",
              "Legacy history time unit type. Replaced by the history time unit type with a minutes option." },
    /*  3 */ { "historyLengthUnitsV2", "History Time Units", PluginParameterHost::always, true, 3, 1, std::span<const char* const> (historyLengthUnitsV2Labels), "",
              "History time unit type. Configures the history time in samples, seconds, minutes or beats." },
    /*  4 */ { "attackUnits", "Attack Units", PluginParameterHost::always, true, 3, 1, std::span<const char* const> (attackUnitsLabels), "",
              "Attack unit type. Configures the attack time in samples, milliseconds, beats or as a percentage of the look-ahead." },
    /*  5 */ { "releaseUnits", "Release Units", PluginParameterHost::always, true, 3, 1, std::span<const char* const> (releaseUnitsLabels), "",
              "Release unit type. Configures the release time in samples, milliseconds, beats or as a percentage of the look-ahead." },
    /*  6 */ { "rateMode", "Rate Mode", PluginParameterHost::always, true, 2, 0, std::span<const char* const> (rateModeLabels), "Linear rate: ",
              "Linear rate mode. Off uses exponential attack and release. Peak and Fixed limit the speed of gain changes to the attack and release rates." },
    /*  7 */ { "lookaheadMode", "Look-ahead Mode V1", PluginParameterHost::always, true, 3, 1, {}, "",
              "Legacy look-ahead mode. Replaced by the look-ahead mode with more algorithms." },
    /*  8 */ { "lookaheadModeV2", "Look-ahead Mode", PluginParameterHost::always, true, 8, 1, std::span<const char* const> (lookaheadModeV2Labels), "",
              "Look-ahead mode. Determines look-ahead algorithm behavior. Note that look-ahead mode requires a look-ahead budget which can be configured in the settings tab. This allows real-time configuration of look-ahead time while maintaining delay compensation." },
    /*  9 */ { "loudnessType", "Loudness Type V1", PluginParameterHost::always, true, 9, 5, {}, "",
              "Legacy loudness type. Replaced by the loudness type with integrated options." },
    /* 10 */ { "loudnessTypeV2", "Loudness Type", PluginParameterHost::always, true, 11, 5, std::span<const char* const> (loudnessTypeV2Labels), "",
              "Loudness type used to calculate gain envelope. Channel linked types integrate the input signal across all channels. Split processes each channel independently." },
    /* 11 */ { "distributionType", "Distribution Type", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (distributionTypeLabels), "",
              "Distribution type. Shape of the target distribution that maps source loudness to target loudness." },
    /* 12 */ { "rasterType", "Raster Type", PluginParameterHost::always, true, 6, 3, std::span<const char* const> (rasterTypeLabels), "",
              "Raster type. Selects the histogram, history or combined visualization drawn behind the panels." },
    /* 13 */ { "deltaFieldType", "Delta Field Type", PluginParameterHost::always, true, 5, 1, std::span<const char* const> (deltaFieldTypeLabels), "",
              "Delta field type. Selects the animation of the delta field visualization." },
    /* 14 */ { "meterType", "Meter Type V1", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (meterTypeV2Labels).first (8), "",
              "Legacy meter type. Replaced by the meter type with ratio options." },
    /* 15 */ { "meterTypeV2", "Meter Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (meterTypeV2Labels), "",
              "Meter type. Selects the value that the meter displays." },
    /* 16 */ { "outputType", "Output Type", PluginParameterHost::always, true, 2, 0, std::span<const char* const> (outputTypeLabels), "",
              "Output type. Normal outputs the processed signal, Bypass the input, Delta the difference between output and input." },
    /* 17 */ { "dynamicsType", "Dynamics Type", PluginParameterHost::always, true, 5, 0, std::span<const char* const> (dynamicsTypeLabels), "",
              "Dynamics type. Maps the source range to the target range, or compresses, expands or soft-limits around the threshold." },
    /* 18 */ { "lowLevelType", "Low-Level Type V1", PluginParameterHost::always, true, 2, 0, {}, "",
              "Legacy low-level type (first version). Replaced by the current low-level type." },
    /* 19 */ { "lowLevelTypeV2", "Low-Level Type V2", PluginParameterHost::always, true, 2, 0, {}, "",
              "Legacy low-level type (second version). Replaced by the current low-level type." },
    /* 20 */ { "lowLevelTypeV3", "Low-Level Type", PluginParameterHost::always, true, 3, 0, std::span<const char* const> (lowLevelTypeV3Labels), "",
              "Low-level type. Determines what happens to the gain while the loudness is below the low-level threshold." },
    /* 21 */ { "layoutSourceMode", "Layout Source Mode", PluginParameterHost::always, true, 4, 1, std::span<const char* const> (layoutSourceModeLabels), "",
              "Source layout mode. Determines how the source series is drawn in the visualization." },
    /* 22 */ { "layoutTargetMode", "Layout Target Mode", PluginParameterHost::always, true, 4, 1, std::span<const char* const> (layoutTargetModeLabels), "",
              "Target layout mode. Determines how the target series is drawn in the visualization." },
    /* 23 */ { "layoutOutputMode", "Layout Output Mode", PluginParameterHost::always, true, 4, 1, std::span<const char* const> (layoutOutputModeLabels), "",
              "Output layout mode. Determines how the output series is drawn in the visualization." },
    /* 24 */ { "adaptiveType", "Adaptive Type", PluginParameterHost::always, true, 1, 0, std::span<const char* const> (adaptiveTypeLabels), "",
              "Adaptive type. Determines where an adaptive edge lies: at silence, or where the loudness crosses the adaptive threshold." },
    /* 25 */ { "ballisticsType", "Ballistics Type", PluginParameterHost::always, true, 3, 0, std::span<const char* const> (ballisticsTypeLabels), "",
              "Ballistics type. Natural follows the gain target directly, Inertial smooths it with momentum; dithered variants hide small gain steps." },
    /* 26 */ { "limiterMode", "Limiter Mode", PluginParameterHost::always, true, 2, 0, std::span<const char* const> (limiterModeLabels), "",
              "Limiter mode. Disables the limiter or limits true peak or sample peak levels to the ceiling." },
    /* 27 */ { "distributionRangeType", "Distribution Range Type", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (distributionRangeTypeLabels), "",
              "Distribution range type. Defines the target distribution by its minimum and maximum or by its loudness and range." },
    /* 28 */ { "attackBudgetUnits", "Attack Budget Units", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (timeUnitsLabels), "",
              "Attack budget unit type. Configures the attack budget in samples, milliseconds or beats. Changes take effect when you press apply." },
    /* 29 */ { "gateAttackMode", "Gate Attack Mode", PluginParameterHost::always, true, 2, 0, std::span<const char* const> (gateTimingModeLabels), "Gate attack: ",
              "Gate attack mode. Sync follows the main attack, ms uses the gate attack time, ms-soft the gate attack time with a soft curve." },
    /* 30 */ { "gateReleaseMode", "Gate Release Mode", PluginParameterHost::always, true, 2, 0, std::span<const char* const> (gateTimingModeLabels), "Gate release: ",
              "Gate release mode. Sync follows the main release, ms uses the gate release time, ms-soft the gate release time with a soft curve." },
    /* 31 */ { "fftWindowSize", "FFT Window Size", PluginParameterHost::never, true, 0, 6, std::span<const char* const> (fftWindowSizeLabels), "",
              "FFT window size in samples of the spectrum analyzer." },
    /* 32 */ { "fftWindowType", "FFT Window Type", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (fftWindowTypeLabels), "",
              "FFT window type of the spectrum analyzer." },
    /* 33 */ { "fftScaleTypeV2", "FFT Scale Type", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (fftScaleTypeV2Labels), "",
              "FFT scale type. Frequency axis of the spectrum analyzer." },
    /* 34 */ { "channelMode", "Channel Mode", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (channelModeLabels), "",
              "Channel mode. Channel-linked measures all channels together, Channel-select measures the selected channel only." },
    /* 35 */ { "channelIndex", "Channel Index", PluginParameterHost::never, true, 0, std::nullopt, {}, "",
              "Channel index. The channel measured when the channel mode is Channel-select." },
    /* 36 */ { "rasterOrientation", "Raster Orientation", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (rasterOrientationLabels), "",
              "Raster orientation. Draws the visualization raster vertically or horizontally." },
    /* 37 */ { "loudnessContourType", "Loudness Contour Type", PluginParameterHost::never, true, 0, 3, std::span<const char* const> (loudnessContourTypeLabels), "",
              "Loudness contour type. Equal-loudness contour or weighting used for the loudness contour display." },
    /* 38 */ { "IIRContourType", "IIR Contour Type V1", PluginParameterHost::always, true, 3, 0, {}, "",
              "Legacy weighting filter type. Replaced by the weighting filter type with C-weighting." },
    /* 39 */ { "IIRContourTypeV2", "IIR Contour Type", PluginParameterHost::always, true, 4, 0, std::span<const char* const> (iirContourTypeLabels), "",
              "Weighting filter of the loudness meter. K-weighting follows EBU R128 and ITU-R BS.1770." },
    /* 40 */ { "SPLContourType", "SPL Contour Type", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (splContourTypeLabels), "",
              "SPL contour type. Equal-loudness contour standard used at the reference sound pressure level." },
    /* 41 */ { "phaseMode", "Phase Mode", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (phaseModeLabels), "",
              "Phase mode. Minimum phase adds no latency, linear phase keeps the phase of the signal and adds latency." },
    /* 42 */ { "calibrationSignalType", "Calibration Signal Type V1", PluginParameterHost::never, true, 0, 0, {}, "",
              "Legacy calibration signal type. Replaced by the calibration signal type with headphone dialog signals." },
    /* 43 */ { "calibrationSignalTypeV2", "Calibration Signal Type", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (calibrationSignalTypeV2Labels), "",
              "Calibration signal type. Signal played while calibrating the playback level." },
    /* 44 */ { "trueGainMode", "TrueGain Mode V1", PluginParameterHost::never, true, 0, 0, {}, "",
              "Legacy true gain mode. Replaced by the true gain mode with a translation check." },
    /* 45 */ { "trueGainModeV2", "TrueGain Mode", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (trueGainModeV2Labels), "",
              "True gain mode. Determines how the true gain is controlled and compensated." },
    /* 46 */ { "gainChangeWriteMode", "Gain Change Write Mode", PluginParameterHost::pluginsOnly, true, 2, 0, std::span<const char* const> (gainChangeWriteModeLabels), "",
              "Gain change write mode. Disabled turns off gain change automation write. Native uses the format-native write path when available. Compatibility uses the generic host-notify write path." },
    /* 47 */ { "toleranceMode", "Tolerance Mode", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (toleranceModeLabels), "",
              "Tolerance mode. Determines how the target tolerance is applied." },
    /* 48 */ { "sidechainMode", "Sidechain Mode V1", PluginParameterHost::never, true, 0, 0, {}, "",
              "Legacy sidechain mode. Replaced by the sidechain mode with trigger options." },
    /* 49 */ { "sidechainModeV2", "Sidechain Mode", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (engageModeLabels), "",
              "Sidechain mode. Determines whether and how the sidechain engages or disengages the processing." },
    /* 50 */ { "detectorEQLowPassSlope", "Detector EQ Low-pass Slope", PluginParameterHost::always, true, 5, 1, std::span<const char* const> (detectorEQSlopeLabels), "",
              "Detector EQ low-pass slope." },
    /* 51 */ { "detectorEQMidBandShape", "Detector EQ Mid Band Shape", PluginParameterHost::always, true, 3, 0, std::span<const char* const> (detectorEQMidBandShapeLabels), "",
              "Detector EQ mid band shape." },
    /* 52 */ { "detectorEQHighPassSlope", "Detector EQ High-pass Slope", PluginParameterHost::always, true, 5, 1, std::span<const char* const> (detectorEQSlopeLabels), "",
              "Detector EQ high-pass slope." },
    /* 53 */ { "detectorEQMonitorMode", "Detector EQ Monitor Mode", PluginParameterHost::always, true, 4, 0, std::span<const char* const> (detectorEQMonitorModeLabels), "",
              "Detector EQ monitor mode. Lets you listen to the detector signal, the signal before or after the equalizer, or the difference that the processing makes." },
    /* 54 */ { "eqUtilLpSlope", "Equalizer Utility Low-pass Slope", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqUtilSlopeLabels), "",
              "Equalizer utility low-pass slope." },
    /* 55 */ { "eqUtilHpSlope", "Equalizer Utility High-pass Slope", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqUtilSlopeLabels), "",
              "Equalizer utility high-pass slope." },
    /* 56 */ { "eqBand1Type", "Equalizer Band 1 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 1 filter type." },
    /* 57 */ { "eqBand2Type", "Equalizer Band 2 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 2 filter type." },
    /* 58 */ { "eqBand3Type", "Equalizer Band 3 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 3 filter type." },
    /* 59 */ { "eqBand4Type", "Equalizer Band 4 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 4 filter type." },
    /* 60 */ { "eqBand5Type", "Equalizer Band 5 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 5 filter type." },
    /* 61 */ { "eqBand6Type", "Equalizer Band 6 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 6 filter type." },
    /* 62 */ { "eqBand7Type", "Equalizer Band 7 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 7 filter type." },
    /* 63 */ { "eqBand8Type", "Equalizer Band 8 Type", PluginParameterHost::never, true, 0, std::nullopt, std::span<const char* const> (eqBandTypeLabels), "",
              "Equalizer band 8 filter type." },
    /* 64 */ { "responseMode", "Response Mode", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (responseModeLabels), "",
              "Response mode. Auto derives the response from the analysis, Manual uses the settings as entered." },
    /* 65 */ { "timingMode", "Timing Mode V1", PluginParameterHost::never, true, 0, 1, {}, "",
              "Legacy timing mode (first version). Replaced by the current timing mode." },
    /* 66 */ { "timingModeV2", "Timing Mode V2", PluginParameterHost::never, true, 0, 1, {}, "",
              "Legacy timing mode (second version). Replaced by the current timing mode." },
    /* 67 */ { "timingModeV3", "Timing Mode", PluginParameterHost::never, true, 0, 2, std::span<const char* const> (timingModeV3Labels), "",
              "Timing mode. Measurement window that sets how quickly the analysis responds." },
    /* 68 */ { "guardMode", "Guard Mode", PluginParameterHost::never, true, 0, 1, std::span<const char* const> (guardModeLabels), "",
              "Guard mode. Protects quiet tails, transients or both from the processing." },
    /* 69 */ { "fftScaleType", "FFT Scale Type V1", PluginParameterHost::never, true, 0, 1, {}, "",
              "Legacy FFT scale type. Replaced by the FFT scale type with note and mel scales." },
    /* 70 */ { "compensationMode", "Compensation Mode", PluginParameterHost::always, true, 1, 1, std::span<const char* const> (compensationModeLabels), "",
              "Compensation mode. Compensates the loudness change of the processing by its average or by its integrated loudness." },
    /* 71 */ { "optimizerCompensationMode", "Compensation", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (optimizerCompensationModeLabels), "Compensation: ",
              "Optimizer compensation mode. Loudness compensation applied while optimizing." },
    /* 72 */ { "syncMode", "Relationship", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (syncModeLabels), "",
              "Relationship between the main and the reference signal. Match, ceiling or floor." },
    /* 73 */ { "syncThresholdMode", "Threshold Mode", PluginParameterHost::never, true, 0, 3, std::span<const char* const> (syncThresholdModeLabels), "",
              "Threshold mode. Which signals the sync threshold applies to." },
    /* 74 */ { "syncQuietReferenceMode", "Quiet Reference", PluginParameterHost::never, true, 0, 0, std::span<const char* const> (syncQuietReferenceModeLabels), "",
              "Quiet reference behavior. Hold keeps the last gain while the reference is quiet, Release lets it return." },
};

//==============================================================================
// Boolean parameters: identifier, display name, short name, host visibility, automatable,
// default, description.

constexpr BoolParamInfo boolParams[numBoolParams] {
    /*  0 */ { "sidechain", "Sidechain", "Sidechain", PluginParameterHost::pluginsOnly, true, PluginBoolDefault::off,
              "Sidechain enable/disable" },
    /*  1 */ { "bypass", "Bypass", "Bypass", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Bypass. When enabled, the input passes through unprocessed." },
    /*  2 */ { "delayCompensation", "Delay Compensation", "Delay compensation", PluginParameterHost::pluginsOnly, false, PluginBoolDefault::on,
              "Delay compensation enable/disable. When enabled, the processing latency is reported to the host." },
    /*  3 */ { "deltaField", "Delta Field", "Delta field", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Delta field enable/disable. Draws the animated delta field visualization." },
    /*  4 */ { "histogramHold", "Histogram Hold", "Histogram hold", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Histogram hold. When enabled, the histograms keep their accumulated counts instead of following the history." },
    /*  5 */ { "rangeAuto", "Auto Range", "Auto range", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Auto range enable/disable. When enabled, the visualizer range follows the measured loudness." },
    /*  6 */ { "rangePerPanel", "Range Per Panel", "Range per panel", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Range per panel. When enabled, each panel uses its own visualizer range." },
    /*  7 */ { "preferDark", "Dark Mode", "Dark mode", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Dark mode enable/disable. When enabled, theme colors have their brightness inverted." },
    /*  8 */ { "miniMode", "Mini Mode", "Mini mode", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Mini mode. Shows a compact editor." },
    /*  9 */ { "breath", "Breath Residual", "Breath residual", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Breath residual. Lets the visualization breathe with the residual movement of the gain." },
    /* 10 */ { "showThresholds", "Show Thresholds", "Show thresholds", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show thresholds. Draws the source and target thresholds in the visualization." },
    /* 11 */ { "showMeter", "Show Meter", "Show meter", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show meter. Displays the loudness meter." },
    /* 12 */ { "showTransfer", "Show Transfer Function", "Show transfer", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Show transfer function. Draws the transfer curve from source to target loudness." },
    /* 13 */ { "showContour", "Show Loudness Contour", "Show contour", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show loudness contour. Draws the selected equal-loudness contour." },
    /* 14 */ { "showStats", "Show Stats", "Show statistics", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show statistics. Displays the measurement statistics." },
    /* 15 */ { "showAxis", "Show Axis", "Show axis labels", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show axis labels. Draws the labels of the loudness axis." },
    /* 16 */ { "showAxisLines", "Show Axis Lines", "Show axis lines", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show axis lines. Draws the grid lines of the loudness axis." },
    /* 17 */ { "showAltAxis", "Show Alt Axis", "Show alt axis labels", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show alternate axis labels. Draws the labels of the alternate axis." },
    /* 18 */ { "showAltAxisLines", "Show Alt Axis Lines", "Show alt axis lines", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show alternate axis lines. Draws the grid lines of the alternate axis." },
    /* 19 */ { "showPeakMeter", "Show Peak Meter", "Show peak meter", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show peak meter. Displays the output peak meter." },
    /* 20 */ { "showParamContext", "Show Param Context", "Show param context", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Show parameter context. Highlights what the parameter under the mouse affects in the visualization." },
    /* 21 */ { "vibeCheck", "Enable Vibe Check", "Vibe Check", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Vibe check enable/disable. Shows how the current loudness compares to the target distribution." },
    /* 22 */ { "snapshotEnableSrc", "Enable Source Snapshot", "source", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Enable source snapshot. Enabling takes a snapshot of the source series, disabling clears it." },
    /* 23 */ { "snapshotEnableTrg", "Enable Target Snapshot", "target", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Enable target snapshot. Enabling takes a snapshot of the target series, disabling clears it." },
    /* 24 */ { "snapshotEnableOut", "Enable Output Snapshot", "output", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Enable output snapshot. Enabling takes a snapshot of the output series, disabling clears it." },
    /* 25 */ { "snapshotFillSrc", "Fill Source Snapshot", "fill", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Fill source snapshot. Draws the source snapshot as a filled area." },
    /* 26 */ { "snapshotFillTrg", "Fill Target Snapshot", "fill", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Fill target snapshot. Draws the target snapshot as a filled area." },
    /* 27 */ { "snapshotFillOut", "Fill Output Snapshot", "fill", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Fill output snapshot. Draws the output snapshot as a filled area." },
    /* 28 */ { "snapshotShowSrc", "Show Source Snapshot", "show", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show source snapshot. Draws the source snapshot in the visualization." },
    /* 29 */ { "snapshotShowTrg", "Show Target Snapshot", "show", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show target snapshot. Draws the target snapshot in the visualization." },
    /* 30 */ { "snapshotShowOut", "Show Output Snapshot", "show", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Show output snapshot. Draws the output snapshot in the visualization." },
    /* 31 */ { "learnSource", "Learn Source Range", "Learn", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Learn source range. If enabled, the plugin will learn the source range based on the input signal. Toggle off/on to reset." },
    /* 32 */ { "learnTarget", "Learn Target Range", "Learn", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Learn target range. If enabled, the plugin will learn the target range based on the input signal. Toggle off/on to reset." },
    /* 33 */ { "hostBPM", "Host BPM", "Host BPM", PluginParameterHost::always, true, PluginBoolDefault::onUnlessStandalone,
              "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. Otherwise, the BPM parameter will be used" },
    /* 34 */ { "milkMode", "Milk Mode", "Milk mode", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Milk mode. Alternative look of the visualization." },
    /* 35 */ { "adaptiveStartup", "Adaptive Startup", "Adaptive startup", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Adaptive startup. When enabled, the loudness windows give readings before they have filled." },
    /* 36 */ { "adaptiveEdges", "Adaptive Edges", "Adaptive edges", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Adaptive edges. When enabled, the loudness windows restart at the edges of silence, as set by the adaptive type." },
    /* 37 */ { "liveMonitoring", "Live Monitoring", "Live monitoring", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Live monitoring. When enabled, the input is processed and heard live." },
    /* 38 */ { "resetOnPlay", "Reset on Play", "Reset on play", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Reset on play. If enabled, measurement state and visualization history will reset as if the reset button was pressed when host transport changes from stopped or paused to playing." },
    /* 39 */ { "playbackLoop", "Playback Loop", "Loop", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Playback loop. When enabled, audio file playback restarts at the end." },
    /* 40 */ { "timingLowLatency", "Timing Low Latency", "LL", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Timing low latency. When enabled, the analysis timing favors low latency." },
    /* 41 */ { "channelLink", "Channel-Link", "Channel link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Channel link. When enabled, all channels share one gain." },
    /* 42 */ { "channelLinkMomentary", "Channel-Link (Momentary)", "Momentary link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Channel link for the momentary loudness type." },
    /* 43 */ { "channelLinkShortTerm", "Channel-Link (Short Term)", "Short term link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Channel link for the short term loudness type." },
    /* 44 */ { "channelLinkRMS", "Channel-Link (RMS)", "RMS link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Channel link for the RMS loudness type." },
    /* 45 */ { "channelLinkTruePeak", "Channel-Link (True Peak)", "True Peak link", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Channel link for the true peak loudness type." },
    /* 46 */ { "channelLinkPeak", "Channel-Link (Peak)", "Peak link", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Channel link for the peak loudness type." },
    /* 47 */ { "channelLinkIntegrated", "Channel-Link (Integrated)", "Integrated link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Channel link for the integrated loudness type." },
    /* 48 */ { "thresholdLinkMomentary", "Threshold-Link (Momentary)", "Momentary link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Threshold link for the momentary loudness type." },
    /* 49 */ { "thresholdLinkShortTerm", "Threshold-Link (Short Term)", "Short term link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Threshold link for the short term loudness type." },
    /* 50 */ { "thresholdLinkRMS", "Threshold-Link (RMS)", "RMS link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Threshold link for the RMS loudness type." },
    /* 51 */ { "thresholdLinkTruePeak", "Threshold-Link (True Peak)", "True Peak link", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Threshold link for the true peak loudness type." },
    /* 52 */ { "thresholdLinkPeak", "Threshold-Link (Peak)", "Peak link", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Threshold link for the peak loudness type." },
    /* 53 */ { "thresholdLinkIntegrated", "Threshold-Link (Integrated)", "Integrated link", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Threshold link for the integrated loudness type." },
    /* 54 */ { "enableMomentary", "Enable Momentary", "Momentary enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the momentary loudness type." },
    /* 55 */ { "enableShortTerm", "Enable Short Term", "Short term enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the short term loudness type." },
    /* 56 */ { "enableRMS", "Enable RMS", "RMS enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the RMS loudness type." },
    /* 57 */ { "enableTruePeak", "Enable True Peak", "True Peak enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the true peak loudness type." },
    /* 58 */ { "enablePeak", "Enable Peak", "Peak enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the peak loudness type." },
    /* 59 */ { "enableIntegrated", "Enable Integrated", "Integrated enable", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Enables the limiter for the integrated loudness type." },
    /* 60 */ { "enableGainCorrection", "Enable Gain Correction", "Gain correction", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Gain correction enable/disable. When disabled, the signal is measured but its gain is not changed." },
    /* 61 */ { "enableMakeupGain", "Enable Makeup Gain", "Makeup gain", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Makeup gain enable/disable. When enabled, the output is raised by the makeup gain." },
    /* 62 */ { "applyGain", "Apply Gain", "Apply gain", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Apply gain. When enabled, the computed gain is applied to the audio file." },
    /* 63 */ { "thresholdLink", "Threshold-Link", "Threshold link", PluginParameterHost::always, true, PluginBoolDefault::on,
              "Threshold link. When enabled, the source and target thresholds move together." },
    /* 64 */ { "analyzeAll", "Analyze All", "Analyze all", PluginParameterHost::never, true, PluginBoolDefault::on,
              "Analyze all. If enabled, all loudness types will be analyzed (slower). Otherwise, only the current loudness type will be analyzed (faster)." },
    /* 65 */ { "playCalibrationSignal", "Play Calibration Signal", "Play calibration signal", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Play calibration signal. Plays the selected calibration signal." },
    /* 66 */ { "adaptiveSPL", "Adaptive SPL", "Adaptive SPL", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Adaptive SPL. When enabled, the loudness contour follows the measured playback level." },
    /* 67 */ { "barMode", "Bar Mode", "Bar mode", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Bar mode. Draws the history as bars." },
    /* 68 */ { "detectorEQLowPassEnabled", "Detector EQ Low-pass Enabled", "", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Detector EQ low-pass enable/disable." },
    /* 69 */ { "detectorEQMidBandEnabled", "Detector EQ Mid Band Enabled", "", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Detector EQ mid band enable/disable." },
    /* 70 */ { "detectorEQHighPassEnabled", "Detector EQ High-pass Enabled", "", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Detector EQ high-pass enable/disable." },
    /* 71 */ { "eqUtilLpEnabled", "Equalizer Utility Low-pass Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer utility low-pass enable/disable." },
    /* 72 */ { "eqUtilHpEnabled", "Equalizer Utility High-pass Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer utility high-pass enable/disable." },
    /* 73 */ { "eqAdaptiveQ", "Equalizer Adaptive Q", "Adaptive Q", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer adaptive Q. When enabled, the bandwidth of each band narrows as its gain rises." },
    /* 74 */ { "eqBand1Enabled", "Equalizer Band 1 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 1 enable/disable." },
    /* 75 */ { "eqBand2Enabled", "Equalizer Band 2 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 2 enable/disable." },
    /* 76 */ { "eqBand3Enabled", "Equalizer Band 3 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 3 enable/disable." },
    /* 77 */ { "eqBand4Enabled", "Equalizer Band 4 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 4 enable/disable." },
    /* 78 */ { "eqBand5Enabled", "Equalizer Band 5 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 5 enable/disable." },
    /* 79 */ { "eqBand6Enabled", "Equalizer Band 6 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 6 enable/disable." },
    /* 80 */ { "eqBand7Enabled", "Equalizer Band 7 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 7 enable/disable." },
    /* 81 */ { "eqBand8Enabled", "Equalizer Band 8 Enabled", "", PluginParameterHost::never, true, PluginBoolDefault::none,
              "Equalizer band 8 enable/disable." },
    /* 82 */ { "showDetectorEQ", "Show Detector EQ", "Show detector EQ", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Show detector EQ. Draws the detector equalizer curve." },
    /* 83 */ { "showHistoryPeak", "Show History Peak", "Show history peak", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Show history peak. Draws the peak trace in the history." },
    /* 84 */ { "showSpectrumPeak", "Show Spectrum Peak", "Show spectrum peak", PluginParameterHost::never, true, PluginBoolDefault::off,
              "Show spectrum peak. Draws the peak trace of the spectrum analyzer." },
    /* 85 */ { "showCompanion", "Show Companion", "Show companion", PluginParameterHost::pluginsOnly, true, PluginBoolDefault::on,
              "Show companion. Draws the other input (main or sidechain) as a thinner, lighter history trace while a sidechain is active." },
    /* 86 */ { "compensationLearn", "Learn Compensation", "Learn", PluginParameterHost::always, true, PluginBoolDefault::off,
              "Learn compensation. If enabled, the plugin will learn the compensation gain from the signal. Toggle off/on to reset." },
};

/** Ids are taken unsigned, so negative ids count as out of range. */
constexpr bool isValidId (int id, int count) noexcept
{
    // One comparison covers both ends: with a 32-bit unsigned int, -1 becomes 4294967295, which is
    // not below a count such as 12. With a count of 0 the answer is false for any id. count itself
    // must not be negative, because the cast would turn it into a huge limit that accepts ids
    // outside the table.
    return static_cast<unsigned int> (id) < static_cast<unsigned int> (count);
}

// Gives labels[code], or fallback when the code lies outside the list. N is deduced from the
// array, so a longer or shorter list brings its new bound along without a constant to update; for
// this the argument has to be the array itself and not a pointer or a span. The callers below pass
// string literals, so the result stays valid as long as the program runs and must not be freed.
// The fallback need not be one of the labels.
template <size_t N>
constexpr const char* labelOrFallback (const char* const (&labels)[N], int code, const char* fallback) noexcept
{
    // The cast of N to int loses nothing, as the longest list has twelve labels. The code is cast
    // to an unsigned index after the check, so a negative one is not used as an index but leads to
    // the fallback.
    return isValidId (code, (int) N) ? labels[(size_t) code] : fallback;
}

// Read by isStandaloneApplicationProcess and written by setStandaloneProcessOverride. It is atomic
// so that the two can run on different threads without a data race. It holds the enum as an int,
// and both functions do the cast. The initial value none means that JUCE is asked. Because the
// initialiser is a constant, the value is in place before the dynamic initialisers of other files
// run and might ask.
std::atomic<int> standaloneOverride { (int) StandaloneProcessOverride::none };

} // namespace catalogue_detail

//==============================================================================
const FloatParamInfo* getFloatParamInfo (int id) noexcept
{
    // The id is checked first, and the conditional operator then evaluates one branch, so no
    // element is touched for a bad id. The pointer leads into a constant table that lives as long
    // as the program: callers may keep it and must not free it. A table with more rows than
    // numFloatParams does not compile, while missing rows do, and the elements at the end would
    // then come from empty initialisers and still pass this check.
    return catalogue_detail::isValidId (id, numFloatParams) ? &catalogue_detail::floatParams[id] : nullptr;
}

// Finds the row of an integer parameter, or gives null for an id outside the table.
// getIntParamChoices depends on that null to return an empty record. If this function fell back to
// row 0 as the text getters do, an unknown id would offer the choices of the block size units.
const IntParamInfo* getIntParamInfo (int id) noexcept
{
    // The id counts within the integer table. 0 is blockSizeUnits here, blockSize among the floats
    // and sidechain among the booleans, so an id that belongs to another table finds a wrong row
    // without any sign of it, provided it is in range.
    return catalogue_detail::isValidId (id, numIntParams) ? &catalogue_detail::intParams[id] : nullptr;
}

// Finds the row of a boolean parameter, or gives null for an id outside the table. The default in
// the row is a PluginBoolDefault and not a bool: besides off and on the table uses none, and
// onUnlessStandalone for hostBPM (33). A caller that wants a plain bool has to resolve these two
// cases itself.
const BoolParamInfo* getBoolParamInfo (int id) noexcept
{
    // The table stores no display text for the two states of a switch, so unlike an integer row
    // this one has no labels to check for emptiness; a non-null pointer is the one condition
    // before reading it.
    return catalogue_detail::isValidId (id, numBoolParams) ? &catalogue_detail::boolParams[id] : nullptr;
}

// Gives the identifier, the first text of the row, for example "attackMs" for 18. It does not
// return null: an id outside the table gives "blockSize", the identifier of row 0. Callers that
// have to tell an unknown id from a real 0 need getFloatParamInfo, whose null is the sign for
// that.
const char* getFloatParamId (int id) noexcept
{
    // The lookup is left to getFloatParamInfo, so the range check for floats exists in one place
    // and the four text getters cannot disagree about which ids are valid.
    const auto* info = getFloatParamInfo (id);
    // The parentheses make the choice between the found row and row 0 first, and the member is
    // then read from the chosen pointer. Without them the arrow would bind to the row 0 branch
    // alone, because it ranks above the conditional operator.
    return (info != nullptr ? info : &catalogue_detail::floatParams[0])->identifier;
}

// Gives the long display name, which usually states the unit that the short name leaves out: for
// id 1 it is "Blocksize (ms)", against "Blocksize". The rows called legacy in their description
// carry a version in this name, such as "Input gain V1" for 72, while the current row 73 is plain
// "Input gain".
const char* getFloatParamName (int id) noexcept
{
    const auto* info = getFloatParamInfo (id);
    // For an id outside the table this is "Blocksize (samples)". The fallback row is the same as
    // in getFloatParamId, so identifier and name still belong together even for a bad id.
    return (info != nullptr ? info : &catalogue_detail::floatParams[0])->name;
}

// Gives the short label of a float parameter. It does not identify the parameter, since rows share
// it: ids 0, 1 and 2 give "Blocksize", and the beat denominators give "/ ", which reads on from
// the label of the numerator. The short name of kaiserBeta (143) holds bytes above 127 as UTF-8,
// so the result has to be decoded as UTF-8 and not as plain ASCII.
const char* getFloatParamShortName (int id) noexcept
{
    const auto* info = getFloatParamInfo (id);
    // An unknown id gives an empty text here and not the text of row 0, unlike getFloatParamId and
    // getFloatParamName. As no float row has an empty short name, an empty result means that the
    // id was outside the table.
    return info != nullptr ? info->shortName : "";
}

// Gives the description of a float parameter, a full sentence or more for most rows. The text is
// constant and belongs to the catalogue, so the caller neither frees nor changes it.
const char* getFloatParamDescription (int id) noexcept
{
    const auto* info = getFloatParamInfo (id);
    // An empty result is not proof of a bad id: the four rows 33 to 36, the source and target
    // bounds in dBFS, have an empty description as well. Code that shows the text has to cope with
    // an empty one for valid parameters, and code that wants to validate an id has to use
    // getFloatParamInfo.
    return info != nullptr ? info->description : "";
}

// Gives the identifier of an integer parameter. Ids outside the table give "blockSizeUnits", so
// the result can be used as a string without a null check, but does not show that the id was
// wrong. The version suffix in an identifier marks the newer row: loudnessType is the older
// parameter and loudnessTypeV2 the current one.
const char* getIntParamId (int id) noexcept
{
    const auto* info = getIntParamInfo (id);
    // Row 0 has to exist for this fallback, so the table must not become empty. Whichever row is
    // moved to the front also becomes the answer for unknown ids.
    return (info != nullptr ? info : &catalogue_detail::intParams[0])->identifier;
}

// Gives the display name of an integer parameter. Here the older row carries the version, the
// reverse of the identifiers: id 9, loudnessType, is "Loudness Type V1", and id 10,
// loudnessTypeV2, is plain "Loudness Type". Integer rows have one name and no short form, so there
// is no short-name getter next to this one.
const char* getIntParamName (int id) noexcept
{
    const auto* info = getIntParamInfo (id);
    // An id outside the table gives "Blocksize Units", the name that goes with the identifier
    // which getIntParamId gives for the same id.
    return (info != nullptr ? info : &catalogue_detail::intParams[0])->name;
}

// Gives the description of an integer parameter. It treats a bad id differently from
// getFloatParamDescription: the result is the text about the block size units and not an empty
// one, so an empty check on the result does not reveal an unknown id.
const char* getIntParamDescription (int id) noexcept
{
    const auto* info = getIntParamInfo (id);
    // The pointer is taken from the found row or from row 0 and is not null in either case, so it
    // can go straight into a string constructor. Row 0 describes a real parameter, so the text
    // shown for a bad id looks plausible.
    return (info != nullptr ? info : &catalogue_detail::intParams[0])->description;
}

// Gives the identifier of a boolean parameter, with "sidechain" from row 0 for ids outside the
// table. The identifier is unique among the booleans, whereas short names repeat, so this is the
// text to use as a key.
const char* getBoolParamId (int id) noexcept
{
    const auto* info = getBoolParamInfo (id);
    // As in the float and integer versions, the row is chosen first and the member is read from it
    // afterwards, which keeps one member access for both cases.
    return (info != nullptr ? info : &catalogue_detail::boolParams[0])->identifier;
}

// Gives the long display name of a boolean parameter. Use it where the parameter stands alone, as
// in a list: id 25 is "Fill Source Snapshot" here, while its short name is just "fill", the same
// as for 26 and 27.
const char* getBoolParamName (int id) noexcept
{
    const auto* info = getBoolParamInfo (id);
    // An unknown id gives "Sidechain". That is also the correct name of id 0, so the two cases
    // look alike to the caller.
    return (info != nullptr ? info : &catalogue_detail::boolParams[0])->name;
}

// Gives the short label of a boolean parameter. It may be empty for a valid id: the detector EQ
// switches 68 to 70 and the equalizer switches 71, 72 and 74 to 81 have no short text. Callers
// that need something to show can turn to getBoolParamName in that case.
const char* getBoolParamShortName (int id) noexcept
{
    const auto* info = getBoolParamInfo (id);
    // The meaning of an empty result is the opposite of the one in getFloatParamShortName. There
    // it stands for an unknown id; here an unknown id gives the "Sidechain" of row 0, and an empty
    // text comes from a known row without a short label.
    return (info != nullptr ? info : &catalogue_detail::boolParams[0])->shortName;
}

// Gives the description of a boolean parameter, and for ids outside the table that of row 0,
// "Sidechain enable/disable". For the learn switches 31, 32 and 86 the text also holds the
// instruction to toggle off and on for a reset, so it is more than a longer name.
const char* getBoolParamDescription (int id) noexcept
{
    const auto* info = getBoolParamInfo (id);
    // This completes the same fallback for the boolean getters: identifier, name, short name and
    // description of a bad id come from the same row 0 and so describe one parameter.
    return (info != nullptr ? info : &catalogue_detail::boolParams[0])->description;
}

//==============================================================================
const char* getLookaheadModeName (int mode) noexcept
{
    // Takes a value of lookaheadModeV2. The fallback repeats the text of label 0, so an unknown
    // mode reads as off, and a new wording of that label has to be made here as well. Example:
    // mode 3 gives "Look-ahead: Peak", mode 9 lies one past the end and gives "Look-ahead: OFF".
    return catalogue_detail::labelOrFallback (catalogue_detail::lookaheadModeV2Labels, mode, "Look-ahead: OFF");
}

// Name of a gate timing mode for both the attack and the release side, since the two parameters
// share their labels. The result does not say which side is meant; a caller that prints both has
// to add that itself.
const char* getGateTimingModeName (int mode) noexcept
{
    // The fallback "sync" equals label 0, which is also the default of both gate mode rows, so an
    // unknown mode reads like an untouched parameter. The prefixes "Gate attack: " and "Gate
    // release: " are stored in the rows and are not part of this text.
    return catalogue_detail::labelOrFallback (catalogue_detail::gateTimingModeLabels, mode, "sync");
}

// Takes a value of rasterType, 0 to 6, and gives the same text as its selector shows, because the
// row has an empty prefix.
const char* getRasterTypeName (int type) noexcept
{
    // Unknown types read "None", like the real value 0. The default of the parameter is 3,
    // "History: loudness", so this fallback stands for no raster and not for the default one.
    return catalogue_detail::labelOrFallback (catalogue_detail::rasterTypeLabels, type, "None");
}

// Takes a value of loudnessTypeV2, 0 to 11. Values outside the list have a text of their own here,
// so this function can also be given a number such as -1 that stands for no fixed type.
const char* getLoudnessTypeName (int type) noexcept
{
    // "Auto" is not in the label list, so it marks an out-of-range type clearly. This differs from
    // the functions that repeat label 0: a result of "Momentary" means that the type really was 0.
    return catalogue_detail::labelOrFallback (catalogue_detail::loudnessTypeV2Labels, type, "Auto");
}

// Unit for a level measured with the given loudness type. The text begins with a space so that it
// can be appended directly to a number: "-14" and type 0 make "-14 LUFS".
const char* getLoudnessTypeUnit (int type) noexcept
{
    // The numbers are positions in loudnessTypeV2Labels, and the compiler does not connect the
    // two. After a change in the order of that list, the cases here and in
    // getLoudnessTypeDeltaUnit have to be changed with it.
    switch (type)
    {
        // RMS (2) and peak (4) with their linked forms, which are 5 higher (7 and 9), are measured
        // against digital full scale.
        case 2: case 4: case 7: case 9: return " dBFS";
        // True peak (3) and its linked form (8) have a unit of their own, because they estimate
        // the peak between the samples and not the highest sample.
        case 3: case 8:                 return " dBTP";
        // This covers momentary, short term and integrated in both forms, 0, 1, 5, 6, 10 and 11.
        // Numbers outside the list land here too, so a type that getLoudnessTypeName calls "Auto"
        // is shown in LUFS.
        default:                        return " LUFS";
    }
}

// Unit for the difference between two levels of the given type, such as a gain or a range. A
// difference no longer refers to full scale, so the FS and TP endings go away: -14 LUFS minus -16
// LUFS is 2 LU, and -1 dBTP minus -3 dBTP is 2 dB.
const char* getLoudnessTypeDeltaUnit (int type) noexcept
{
    // The grouping is coarser than in getLoudnessTypeUnit: the types with dBFS and those with dBTP
    // fall together, as a difference of either is in dB.
    switch (type)
    {
        // These six are exactly the types that have a case in getLoudnessTypeUnit. A new type
        // measured in dBFS or dBTP needs an entry in both functions, or its levels and its
        // differences would be labelled with units that do not fit together.
        case 2: case 3: case 4: case 7: case 8: case 9: return " dB";
        // One LU is as large as one dB, so only the label depends on the type and the number needs
        // no conversion. As in the level version, unknown types are treated as loudness.
        default:                                         return " LU";
    }
}

// Takes a value of detectorEQMonitorMode, 0 to 4, and gives the text of its selector.
const char* getDetectorEQMonitorModeName (int mode) noexcept
{
    // An unknown mode reads "Monitor Off", the same as label 0 and the default of the row. The
    // text is written out a second time here, so it has to follow a new wording of the label.
    return catalogue_detail::labelOrFallback (catalogue_detail::detectorEQMonitorModeLabels, mode, "Monitor Off");
}

// Takes a value of dynamicsType, 0 to 5. The result for 0 contains bytes above 127, so it has to
// be turned into a string with a UTF-8 conversion such as juce::String::fromUTF8.
const char* getDynamicsTypeName (int type) noexcept
{
    // The fallback is label 0 itself and not a copy of its text. The escapes of that label are
    // therefore written once, and a new wording also reaches the fallback.
    return catalogue_detail::labelOrFallback (catalogue_detail::dynamicsTypeLabels, type, catalogue_detail::dynamicsTypeLabels[0]);
}

// Name of an engage mode, 0 to 5. The list belongs to no single use by its name, but in the
// integer table it serves sidechainModeV2.
const char* getEngageModeName (int mode) noexcept
{
    // An unknown mode reads "Disabled", like label 0, so the text for a bad value does not claim
    // that something is engaged.
    return catalogue_detail::labelOrFallback (catalogue_detail::engageModeLabels, mode, "Disabled");
}

// Takes a value of timingModeV3, 0 to 4. The rows of the two older versions have no labels, so
// their values should not be passed here: a number in range would get the text of the newest list
// whatever it meant.
const char* getTimingModeName (int mode) noexcept
{
    // The fallback is label 0, the shortest window, and not the default of the parameter, which is
    // 2, "Present (400ms)". The literal includes the duration, so a change of the first label has
    // to be made here as well.
    return catalogue_detail::labelOrFallback (catalogue_detail::timingModeV3Labels, mode, "Tight (25ms)");
}

// Takes a value of guardMode, 0 to 3, and gives the label without a prefix, as in the selector.
const char* getGuardModeName (int mode) noexcept
{
    // An unknown mode reads "Disabled", while a reset sets the parameter to 1, "Tail Guard". The
    // text for a bad value and the one for a fresh parameter are therefore different.
    return catalogue_detail::labelOrFallback (catalogue_detail::guardModeLabels, mode, "Disabled");
}

// Takes a value of loudnessContourType, 0 to 8. Values of IIRContourTypeV2 and SPLContourType
// number the same contours differently and have to be converted before they are passed here.
const char* getLoudnessContourTypeName (int type) noexcept
{
    // "Unknown" is not a label of the list. It keeps a bad value apart from 0, "None (Flat)",
    // which is a choice that a user can make.
    return catalogue_detail::labelOrFallback (catalogue_detail::loudnessContourTypeLabels, type, "Unknown");
}

// Takes a value of IIRContourTypeV2, 0 to 4. The same filters have slightly longer texts in
// getLoudnessContourTypeName, for example "A-Weighting (Environmental)" against "A-Weighting"
// here, so texts of the two functions cannot be compared with each other.
const char* getIIRContourTypeName (int type) noexcept
{
    // An unknown type reads "K-weighting", which is label 0 and the default. There is no flat
    // entry in this list, so some filter is named in every case.
    return catalogue_detail::labelOrFallback (catalogue_detail::iirContourTypeLabels, type, "K-weighting");
}

//==============================================================================
bool isStandaloneApplicationProcess() noexcept
{
    // The override is looked at first and decides alone when it is set; JUCE is asked only without
    // one. Relaxed order is enough, because the flag stands by itself and no other data is handed
    // over with it. There is no default label, so a number that matches no case would leave the
    // switch like none.
    switch ((StandaloneProcessOverride) catalogue_detail::standaloneOverride.load (std::memory_order_relaxed))
    {
        // Returns without asking JUCE, so the answer does not depend on whether an application
        // object exists at this moment.
        case StandaloneProcessOverride::standalone: return true;
        // This is the answer to force when an application process should behave like a plugin: the
        // pluginsOnly parameters then count as visible to the host.
        case StandaloneProcessOverride::plugin:     return false;
        // The break leads to the detection after the switch. Naming the case instead of using a
        // default label lets the compiler warn when the enum gets a value that is not handled
        // here.
        case StandaloneProcessOverride::none:       break;
    }

    // One of the two signs is enough: JUCE reports a standalone application, or an application
    // object exists in the process. The second is checked at the time of the call, so with no
    // override the result can change when that object is created or destroyed. For this reason the
    // result is computed anew on each call and not stored.
    return juce::JUCEApplicationBase::isStandaloneApp() || juce::JUCEApplicationBase::getInstance() != nullptr;
}

// Forces the answer of isStandaloneApplicationProcess for the whole process, or gives the decision
// back to JUCE when mode is none. The setting stays until the next call, so code that sets it for
// a while has to restore none afterwards. It affects later questions only: a visibility that was
// asked for earlier and kept by the caller does not change by itself.
void setStandaloneProcessOverride (StandaloneProcessOverride mode) noexcept
{
    // Store and load use the same cast between the enum and int, so the values come back
    // unchanged. A thread that reads at the same time sees either the old or the new mode and
    // nothing in between.
    catalogue_detail::standaloneOverride.store ((int) mode, std::memory_order_relaxed);
}

// Decides from the visibility field of a catalogue row whether the host gets to see the parameter
// in the current process. For always and never the field alone decides; for pluginsOnly the answer
// depends on the kind of process and follows the override.
bool isHostVisibleInThisProcess (PluginParameterHost host) noexcept
{
    // As there is no default label, a new visibility value gives a compiler warning where such
    // warnings are enabled, and until it is handled it ends at the false below.
    switch (host)
    {
        // These rows are visible in a standalone application as well, so they need a proper range
        // or host maximum in the table whatever the process is.
        case PluginParameterHost::always:      return true;
        // The rows concerned are gainChangeWrite (float 196), gainChangeWriteMode (integer 46),
        // and the booleans sidechain (0), delayCompensation (2) and showCompanion (85). The
        // question is asked anew on each call, so an override has to be set before the visible
        // parameters are collected; otherwise a list built earlier and one built later would
        // differ by these rows.
        case PluginParameterHost::pluginsOnly: return ! isStandaloneApplicationProcess();
        // Hidden in both kinds of process. The rows of this kind hold noHostRange among the floats
        // and a host maximum of 0 among the integers, which are not usable as ranges for a host.
        case PluginParameterHost::never:       break;
    }

    // Reached for never, and also for a number that is no named value of the enum. In doubt a
    // parameter thus stays hidden and is not offered to the host without a valid range.
    return false;
}

} // namespace qel
