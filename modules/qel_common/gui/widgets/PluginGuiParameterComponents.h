#pragma once

namespace qel
{

/** One GUI control for every parameter of the store (a slider per float, a combo box per int, a
    toggle button per bool) and the attachments that bind them to the host parameters. The
    controls live as long as the pages; the attachments are rebuilt whenever the processor behind
    the editor changes. The subclass creates the sliders and decides how each one is attached. */
class PluginGuiParameterComponents
{
public:
    enum class AttachmentMode
    {
        none = 0,     ///< no attachment
        once = 1,     ///< the control takes the parameter's value once and stays unbound
        attached = 2  ///< bound both ways
    };

    using ModeFunction = std::function<AttachmentMode (int)>;

    static constexpr int numFloats = PluginParams::numFloats;
    static constexpr int numInts = PluginParams::numInts;
    static constexpr int numBools = PluginParams::numBools;

    /** Creates the toggle buttons, added to the parent when there is one. */
    explicit PluginGuiParameterComponents (juce::Component* parent);
    virtual ~PluginGuiParameterComponents();

    static std::unique_ptr<juce::ComboBox> createComboBox();

    /** (Re)creates the combo boxes from the parameters' choice lists, or from the host range of
        parameters without one. */
    void createIntControls (PluginAudioParameterState* processor, juce::Component* parent);

    void attachSliders (PluginAudioParameterState* processor, const ModeFunction& modeOf);
    void attachComboBoxes (PluginAudioParameterState* processor, const ModeFunction& modeOf);
    void attachButtons (PluginAudioParameterState* processor, const ModeFunction& modeOf);

    /** Destroys every attachment (before the processor goes away). */
    void detachAll();

    std::array<std::unique_ptr<juce::Slider>, numFloats> floatControls;
    std::array<std::unique_ptr<juce::ComboBox>, numInts> intControls;
    std::array<std::unique_ptr<juce::ToggleButton>, numBools> boolControls;

    std::array<std::unique_ptr<juce::SliderParameterAttachment>, numFloats> floatAttachments;
    std::array<std::unique_ptr<juce::ComboBoxParameterAttachment>, numInts> intAttachments;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, numBools> boolAttachments;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGuiParameterComponents)
};

} // namespace qel
