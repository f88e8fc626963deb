#pragma once

namespace qel
{

/** The product's typed layer over the parameter store: virtual accessors of every boolean
    parameter, named setters of the frequent float and integer parameters, the conversions of time
    parameters into samples and the helpers around the loudness-type codes. Adds no data. */
class LoudnessParams : public PluginParams
{
public:
    LoudnessParams() = default;
    ~LoudnessParams() override = default;

   #define QEL_LOUDNESS_BOOL_GETTER(Name, boolId) \
    virtual bool get##Name() { return getBool (boolId); }
   #define QEL_LOUDNESS_BOOL_SETTER(Name, boolId) \
    virtual void set##Name (bool value) { setBool (boolId, value); }
   #define QEL_LOUDNESS_BOOL_ACCESSORS(Name, boolId) \
    QEL_LOUDNESS_BOOL_GETTER (Name, boolId) \
    QEL_LOUDNESS_BOOL_SETTER (Name, boolId)

    //==============================================================================
    // Boolean accessors
    QEL_LOUDNESS_BOOL_GETTER (ShowAxis, 15)
    QEL_LOUDNESS_BOOL_GETTER (ShowAxisLines, 16)
    QEL_LOUDNESS_BOOL_ACCESSORS (Sidechain, 0)
    QEL_LOUDNESS_BOOL_ACCESSORS (Bypass, 1)
    QEL_LOUDNESS_BOOL_ACCESSORS (DelayCompensation, 2)
    QEL_LOUDNESS_BOOL_ACCESSORS (DeltaField, 3)
    QEL_LOUDNESS_BOOL_ACCESSORS (HistogramHold, 4)
    QEL_LOUDNESS_BOOL_ACCESSORS (RangeAuto, 5)
    QEL_LOUDNESS_BOOL_ACCESSORS (RangePerPanel, 6)
    QEL_LOUDNESS_BOOL_ACCESSORS (MiniMode, 8)
    QEL_LOUDNESS_BOOL_ACCESSORS (Breath, 9)
    QEL_LOUDNESS_BOOL_ACCESSORS (DetectorEQLowPassEnabled, 68)
    QEL_LOUDNESS_BOOL_ACCESSORS (DetectorEQMidBandEnabled, 69)
    QEL_LOUDNESS_BOOL_ACCESSORS (DetectorEQHighPassEnabled, 70)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowThresholds, 10)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowTransfer, 12)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowDetectorEQ, 82)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowContour, 13)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowPeakMeter, 19)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowHistoryPeak, 83)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowSpectrumPeak, 84)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowCompanion, 85)
    QEL_LOUDNESS_BOOL_ACCESSORS (PlaybackLoop, 39)
    QEL_LOUDNESS_BOOL_ACCESSORS (AnalyzeAll, 64)
    QEL_LOUDNESS_BOOL_ACCESSORS (PlayCalibrationSignal, 65)
    QEL_LOUDNESS_BOOL_ACCESSORS (AdaptiveSPL, 66)
    QEL_LOUDNESS_BOOL_ACCESSORS (LearnSource, 31)
    QEL_LOUDNESS_BOOL_ACCESSORS (LearnTarget, 32)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowStats, 14)
    QEL_LOUDNESS_BOOL_ACCESSORS (CompensationLearn, 86)
    QEL_LOUDNESS_BOOL_SETTER (ShowAxis, 15)
    QEL_LOUDNESS_BOOL_SETTER (ShowAxisLines, 16)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowAltAxis, 17)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowAltAxisLines, 18)
    QEL_LOUDNESS_BOOL_ACCESSORS (ShowParamContext, 20)
    QEL_LOUDNESS_BOOL_ACCESSORS (VibeCheck, 21)

    virtual bool getSnapshotEnable (MeasurementType series) { return getBySeries (22, series); }
    virtual void setSnapshotEnable (MeasurementType series, bool value) { setBySeries (22, series, value); }
    virtual bool getSnapshotFill (MeasurementType series) { return getBySeries (25, series); }
    virtual void setSnapshotFill (MeasurementType series, bool value) { setBySeries (25, series, value); }
    virtual bool getSnapshotShow (MeasurementType series) { return getBySeries (28, series); }
    virtual void setSnapshotShow (MeasurementType series, bool value) { setBySeries (28, series, value); }

    QEL_LOUDNESS_BOOL_ACCESSORS (MilkMode, 34)
    QEL_LOUDNESS_BOOL_ACCESSORS (BarMode, 67)
    QEL_LOUDNESS_BOOL_ACCESSORS (HostBPM, 33)
    QEL_LOUDNESS_BOOL_ACCESSORS (AdaptiveStartup, 35)
    QEL_LOUDNESS_BOOL_ACCESSORS (AdaptiveEdges, 36)
    QEL_LOUDNESS_BOOL_ACCESSORS (LiveMonitoring, 37)
    QEL_LOUDNESS_BOOL_ACCESSORS (ResetOnPlay, 38)

    virtual bool getChannelLink (LoudnessAlgorithmType kind) { return getBool (getChannelLinkParamForKind (kind)); }
    virtual void setChannelLink (LoudnessAlgorithmType kind, bool value) { setBool (getChannelLinkParamForKind (kind), value); }
    virtual bool getThresholdLink() { return getBool (paramIds::bools::thresholdLink); }
    virtual bool getThresholdLink (LoudnessAlgorithmType kind) { return getBool (getThresholdLinkParamForKind (kind)); }
    virtual void setThresholdLink (bool value) { setBool (paramIds::bools::thresholdLink, value); }
    virtual void setThresholdLink (LoudnessAlgorithmType kind, bool value) { setBool (getThresholdLinkParamForKind (kind), value); }
    virtual bool getEnable (LoudnessAlgorithmType kind) { return getBool (getLimiterEnableParamForKind (kind)); }
    virtual void setEnable (LoudnessAlgorithmType kind, bool value) { setBool (getLimiterEnableParamForKind (kind), value); }

    QEL_LOUDNESS_BOOL_ACCESSORS (EnableGainCorrection, 60)
    QEL_LOUDNESS_BOOL_ACCESSORS (EnableMakeupGain, 61)
    QEL_LOUDNESS_BOOL_ACCESSORS (ApplyGain, 62)

   #undef QEL_LOUDNESS_BOOL_ACCESSORS
   #undef QEL_LOUDNESS_BOOL_SETTER
   #undef QEL_LOUDNESS_BOOL_GETTER

    //==============================================================================
    // Named setters
    void setLookaheadBudget (float value) { setFloat (paramIds::floats::lookaheadBudget, value); }
    void setAttack (float value) { setFloat (paramIds::floats::attack, value); }
    void setAttackMs (float value) { setFloat (paramIds::floats::attackMs, value); }
    void setRelease (float value) { setFloat (paramIds::floats::release, value); }
    void setReleaseMs (float value) { setFloat (paramIds::floats::releaseMs, value); }
    void setSourceMin (float value, LoudnessWindowType type) { setFloat (isPeakType (type) ? 33 : 29, value); }
    void setSourceMax (float value, LoudnessWindowType type) { setFloat (isPeakType (type) ? 34 : 30, value); }
    void setTargetMin (float value, LoudnessWindowType type) { setFloat (isPeakType (type) ? 35 : 31, value); }
    void setTargetMax (float value, LoudnessWindowType type) { setFloat (isPeakType (type) ? 36 : 32, value); }
    void setDistributionMin (float value) { setFloat (paramIds::floats::distributionMin, value); }
    void setDistributionMax (float value) { setFloat (paramIds::floats::distributionMax, value); }
    void setThreshold (float value) { setFloat (isPeakType (LOUDNESS_TYPE_CURRENT) ? 86 : 85, value); }
    void setKnee (float value) { setFloat (paramIds::floats::knee, value); }
    void setLookaheadMs (float value) { setFloat (paramIds::floats::lookaheadMsV2, value); }
    void setLookaheadBudgetUnits (int value) { setInt (paramIds::ints::lookaheadBudgetUnits, value); }
    void setAttackUnits (int value) { setInt (paramIds::ints::attackUnits, value); }
    void setReleaseUnits (int value) { setInt (paramIds::ints::releaseUnits, value); }
    void setRateMode (int value) { setInt (paramIds::ints::rateMode, value); }
    void setLookaheadMode (int value) { setInt (paramIds::ints::lookaheadModeV2, value); }
    void setLoudnessType (int value) { setInt (paramIds::ints::loudnessTypeV2, value); }
    void setDynamicsType (int value) { setInt (paramIds::ints::dynamicsType, value); }
    void setBallisticsType (int value) { setInt (paramIds::ints::ballisticsType, value); }
    void setCompensationMode (int value) { setInt (paramIds::ints::compensationMode, value); }
    int getCompensationMode() const noexcept { return getInt (paramIds::ints::compensationMode); }
    float getCompensationTargetLoudness() const noexcept { return getFloat (paramIds::floats::compensationTargetLoudness); }

    //==============================================================================
    /** True for the peak types 3, 4, 8 and 9; 13 stands for the current loudness type. */
    bool isPeakType (LoudnessWindowType type) const noexcept;

    /** The integration window of a loudness type in milliseconds (13 = the current type); types
        without a window of their own give the analysis block length. */
    float getWindowDurationMs (LoudnessWindowType type);

    /** "trueGainV3" limited to ["trueGainMin", "trueGainMax"], with values within 0.01 of 0 as 0. */
    float getClampedTrueGain() const noexcept;

    /** The engine clock: milliseconds on the steady clock since its first use in the process, or
        in capture mode the processed samples in milliseconds. */
    double getEngineTimeMs();
    double getEngineTimeSamples();

    /** The engine clock for a given mode; getEngineTimeMs() passes isCaptureMode(). */
    static double computeEngineTimeMs (bool captureMode, juce::uint64 processedSampleCount, float sampleRate);

    //==============================================================================
    // Time conversions into samples
    int getLookaheadBudget();
    int getAttackBudget();
    /** The same budgets at another sample rate than the store's. */
    int getLookaheadBudgetAt (float sampleRate);
    int getAttackBudgetAt (float sampleRate);
    int getHistoryLength();
    int getAttack();
    int getRelease();
    int getAttackHold();
    /** The look-ahead in samples: its sign is kept and its magnitude never exceeds the budget. */
    int getLookahead();

    /** The tempo for the next block: the host's when "hostBPM" is on and the host reports a
        usable tempo (finite and above zero), else the "bpm" parameter. */
    float getTempoForBlock (std::optional<double> hostTempo) const noexcept;

    //==============================================================================
    // Loudness-type classifiers
    static bool isPeakLoudnessType (LoudnessWindowType type) noexcept;
    static bool isChannelLinked (LoudnessWindowType type) noexcept;
    static LoudnessWindowType makeLoudnessType (LoudnessAlgorithmType kind, bool linked) noexcept;
    static LoudnessAlgorithmType getLoudnessTypeKind (LoudnessWindowType type) noexcept;

    // Per-algorithm parameter ids; kinds outside 0..5 count as momentary.
    static int getLimiterCeilingParamForKind (LoudnessAlgorithmType kind) noexcept { return 129 + algorithmIndex (kind); }
    static int getLimiterEnableParamForKind (LoudnessAlgorithmType kind) noexcept { return 54 + algorithmIndex (kind); }
    static int getChannelLinkParamForKind (LoudnessAlgorithmType kind) noexcept { return 42 + algorithmIndex (kind); }
    static int getThresholdLinkParamForKind (LoudnessAlgorithmType kind) noexcept { return 48 + algorithmIndex (kind); }

    /** Float parameters that belong to the look of the display rather than to the processing. */
    static bool isVisualFloatParam (int id) noexcept;
    /** The delta variants of the raster types. */
    static bool isDeltaRasterType (int rasterType) noexcept;

    // Legacy timing modes
    static int migrateTimingModeV1 (int mode) noexcept;
    static bool isLowLatencyTimingModeV1 (int mode) noexcept;
    static int migrateTimingModeV2 (int mode) noexcept;

    // Equality within a tolerance; equal infinities are equal, not-a-number equals nothing.
    static bool equal (float a, float b, float tolerance) noexcept;
    static bool equal (float a, float b) noexcept { return equal (a, b, LOUDNESS_INC); }
    static bool equalUI (float a, float b) noexcept { return equal (a, b, LOUDNESS_INC_UI); }
    static bool equal (double a, double b) noexcept;

    /** Ceiling of a time in samples as a 32-bit count; not-a-number or a value that does not fit
        gives the most negative count, which every conversion's floor then replaces. */
    static int ceilToSamples (float x) noexcept;

private:
    static int algorithmIndex (LoudnessAlgorithmType kind) noexcept
    {
        return (kind >= 1 && kind <= 5) ? (int) kind : 0;
    }

    bool getBySeries (int sourceId, MeasurementType series) const noexcept
    {
        const int id = seriesParam (sourceId, series);
        return id >= 0 && getBool (id);
    }

    void setBySeries (int sourceId, MeasurementType series, bool value)
    {
        const int id = seriesParam (sourceId, series);
        if (id >= 0)
            setBool (id, value);
    }

    static int seriesParam (int sourceId, MeasurementType series) noexcept
    {
        switch (series)
        {
            case MeasurementType::Source: return sourceId;
            case MeasurementType::Target: return sourceId + 1;
            case MeasurementType::Output: return sourceId + 2;
            case MeasurementType::Normal:
            default: return -1;
        }
    }
};

} // namespace qel
