#pragma once

namespace qel
{

class PeakGRMeter;
class LoudnessVisualizationComponent;

/** The visualisation's place in the page: it shows the editor's OpenGL frame through (it paints
    nothing itself while OpenGL works), tells the editor where the view is, and runs the 16 ms
    timer that hands the meter its readings and asks the context for a frame. When OpenGL is not
    usable it shows the error text on a flat background. */
class LoudnessVisualizationArea : public juce::Component,
                                  public LoudnessAudioProcessorEditor::Renderer,
                                  private juce::Timer
{
public:
    static constexpr const char* errorText = "Error: Incompatible OpenGL. Unable to draw visualization";

    explicit LoudnessVisualizationArea (LoudnessInterfaceManager& manager);
    ~LoudnessVisualizationArea() override;

    /** Joins or leaves an editor's frame (renderer list, view area). */
    void setEditor (LoudnessAudioProcessorEditor* editor, PluginTheme* theme, Loudness* engine);

    PeakGRMeter& getMeter() noexcept { return *meter; }
    /** The loudness view drawn into the editor's frame (null outside an editor). */
    LoudnessVisualizationComponent* getView() noexcept { return view.get(); }
    bool isShowingError() const noexcept { return showingError; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;

    // Nothing of its own is drawn into the frame yet: the frame shows the background and panel.
    void drawRasterFX (int, int) override {}
    void updateFrame() override {}
    void renderFrame (juce::Graphics&) override {}
    void drawOverlay() override {}
    void setOverlayText (std::string) override {}

private:
    void timerCallback() override;
    void publishViewArea();
    juce::Rectangle<int> getViewBounds() const;

    std::unique_ptr<PeakGRMeter> meter;
    std::unique_ptr<LoudnessVisualizationComponent> view;
    LoudnessAudioProcessorEditor* editor = nullptr;
    PluginTheme* theme = nullptr;
    Loudness* engine = nullptr;
    bool showingError = false;
    juce::uint32 shownSince = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationArea)
};

//==============================================================================
/** The page behind the top bar. Until the control pages exist it holds what the top bar and the
    editor need of them: the light/dark switch bound to "preferDark", the comparison-slot
    buttons and the copy button, and the visualisation area with the peak meter. */
class LoudnessGuiStandard : public LoudnessInterfaceObserver,
                            public juce::Component
{
public:
    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    void managerAttached (LoudnessInterfaceManager*) override;
    void managerDetached (LoudnessInterfaceManager*) override;
    void interfacesChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** 0 refreshes the controls, 1 lays the page out and refreshes. */
    void handleCommandMessage (int commandId) override;

    juce::Button& getSlotButton (int index) { return *slotButtons[(size_t) juce::jlimit (0, 2, index)]; }
    juce::Button& getCopyButton() { return copyButton; }
    juce::Button& getLightDarkSwitch() { return lightDarkSwitch; }
    LoudnessVisualizationArea* getVisualization() noexcept { return visualization.get(); }

    bool isVisualizationMaximized() const noexcept { return maximized; }
    void setVisualizationMaximized (bool shouldBeMaximized);

    /** Lays the page out again. */
    void updateLayout();

    /** The commands the page received (0 or 1), oldest first. */
    const std::vector<int>& getCommandLog() const noexcept { return commandLog; }

private:
    void refreshControls();

    LoudnessAudioProcessor& audioProcessor;
    std::array<std::unique_ptr<juce::TextButton>, 3> slotButtons;
    juce::TextButton copyButton;
    juce::ToggleButton lightDarkSwitch;
    std::unique_ptr<LoudnessVisualizationArea> visualization;
    LoudnessInterfaceManager* attachedManager = nullptr;
    bool maximized = false;
    std::vector<int> commandLog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};

} // namespace qel
