#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** The seven two-thumb sliders that edit the source, target and visual ranges. Each range is a
    pair of float parameters; a thumb move writes both (refused moves snap back), and the page
    set's synchronisation feeds parameter changes back into the thumbs. */
class LoudnessGuiRanges : public LoudnessInterfaceObserver,
                          public PluginParamsListener
{
public:
    /** One two-thumb slider with its own mouse handling: one thumb, both, or both while widening
        the range (Shift or Ctrl and a vertical movement); a double click restores the defaults. */
    class RangeSlider : public juce::Slider
    {
    public:
        RangeSlider (juce::Component& parent, int lowerParameter, int upperParameter,
                     float defaultMin, float defaultMax, bool allowSingleLevel, int lookAndFeelIndex);

        void setRangeFromParameter (const PluginAudioParameterState& host);
        int getDragMode (const juce::MouseEvent& e) const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        const int lowerParameter, upperParameter;
        const float defaultMin, defaultMax;
        /** Target ranges may shrink to a single level; source and visual ranges may not. */
        const bool allowSingleLevel;
        const int lookAndFeelIndex;

        int dragMode = pagemaths::dragNone;

    private:
        bool isEnabledWithParents() const;

        double minimumAtDown = 0.0, maximumAtDown = 0.0, valueAtDown = 0.0;
        bool ctrlHeld = false;
        juce::Point<int> ctrlAnchor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeSlider)
    };

    /** The sliders become children of the page component. */
    explicit LoudnessGuiRanges (juce::Component& page);
    ~LoudnessGuiRanges() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager*) override;
    void managerDetached (LoudnessInterfaceManager*) override;

    void applyLookAndFeels();
    void setRangesFromParameters (const PluginAudioParameterState& host);

    /** Thumbs follow the store; no parameter is written. */
    void refreshFloatParameter (int id, float value);
    void refreshIntParameter (int id, int value);

    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;

    /** The three sliders of the visualisation (loudness, delta, sample). */
    std::array<RangeSlider*, 3> getVisualSliders() const noexcept { return { loudnessRange.get(), deltaRange.get(), sampleRange.get() }; }
    std::array<RangeSlider*, 7> getAll() const noexcept;

    std::unique_ptr<RangeSlider> sourceRangeLufs, sourceRangeDbfs, targetRangeLufs, targetRangeDbfs,
                                 loudnessRange, deltaRange, sampleRange;

private:
    /** Writes both parameters when the thumbs make an acceptable range, else moves them back. */
    void thumbsMoved (RangeSlider& slider);
    void setThumbs (RangeSlider& slider, float lower, float upper);
    PluginParams* getStore() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiRanges)
};

} // namespace qel
