#pragma once

namespace qel
{

class PeakGRMeter;
class LoudnessVisualizationComponent;

/** The visualisation's place in the page: it covers the whole page behind the controls, shows
    the editor's OpenGL frame through its view area (it paints nothing itself while OpenGL works),
    tells the editor where the view is, and runs the 16 ms timer that hands the peak meter its
    readings and asks the context for a frame. When OpenGL is not usable it shows the error text
    on a flat background. The page set places the peak meter (a child of the page, not of this
    component) and sets the view area at every relayout. */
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

    /** The rectangle, in this component's coordinates, in which the visualisation draws; stored
        only when it changed. An empty rectangle leaves the visualisation without an area. */
    void setViewArea (juce::Rectangle<float> area);
    /** The view area becomes the component's whole bounds. */
    void setViewAreaToBounds();
    juce::Rectangle<float> getViewArea() const noexcept { return viewArea; }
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
    bool addOverlayArea (juce::RectangleList<int>&) const override { return true; }

private:
    void timerCallback() override;
    void publishViewArea();
    juce::Rectangle<int> getViewBounds() const { return viewArea.getSmallestIntegerContainer(); }

    std::unique_ptr<PeakGRMeter> meter;
    std::unique_ptr<LoudnessVisualizationComponent> view;
    LoudnessAudioProcessorEditor* editor = nullptr;
    PluginTheme* theme = nullptr;
    Loudness* engine = nullptr;
    juce::Rectangle<float> viewArea;
    bool showingError = false;
    juce::uint32 shownSince = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationArea)
};

} // namespace qel
