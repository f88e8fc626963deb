#pragma once

namespace qel
{

/** One control per parameter of the store: the product's float sliders with their styles, the
    kit's combo boxes and toggles, and the pass that styles them and binds them to the host
    parameters. The structural parameters' controls stay unbound: they change the store only
    through Apply on the settings page. */
class LoudnessGuiComponents : public LoudnessInterfaceObserver,
                              public PluginGuiParameterComponents,
                              public PluginParamsListener
{
public:
    enum class SliderStyle
    {
        knob,
        wideKnob,
        rangeField,
        horizontalBoxBelow,
        verticalBoxBelow,
        verticalBoxAbove,
        horizontalBoxRight,
        standard
    };

    /** The boolean toggles become children of the page component. */
    explicit LoudnessGuiComponents (juce::Component& page);
    ~LoudnessGuiComponents() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager*) override;

    /** The style of a float parameter's slider. */
    static SliderStyle getSliderStyle (int floatId);

    /** Creates the 207 float sliders (children of the page). */
    void createSliders (juce::Component& page);
    void createSlider (juce::Component& page, int id, SliderStyle style);

    /** Styles every control, gives it the store's value and binds it to its host parameter. */
    void updateParameterAttachments();

    juce::Slider* getSlider (int id) const noexcept { return juce::isPositiveAndBelow (id, numFloats) ? floatControls[(size_t) id].get() : nullptr; }
    juce::ComboBox* getComboBox (int id) const noexcept { return juce::isPositiveAndBelow (id, numInts) ? intControls[(size_t) id].get() : nullptr; }
    juce::ToggleButton* getToggle (int id) const noexcept { return juce::isPositiveAndBelow (id, numBools) ? boolControls[(size_t) id].get() : nullptr; }

    void floatParameterChanged (int id, float, float, bool) override;
    void intParameterChanged (int id, int, int, bool) override;
    void boolParameterChanged (int id, bool, bool, bool) override;
    void parametersReset() override;

private:
    void registerCaptureRegion (int kind, int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponents)
};

} // namespace qel
