#pragma once

namespace qel
{

/** A region of the editor that a capture camera keeps in view while it lives. */
struct CaptureRegion
{
    std::string name;
    juce::Rectangle<float> bounds;
    double remaining = 0.0; ///< seconds
};

/** An automatic camera for one capture video: it frames the union of the live regions (the
    controls whose parameters changed), padded and limited in zoom, at the video's aspect, and
    moves towards it on a damped spring, one step per video frame. No lock of its own: regions
    and updates are kept apart by the message-manager lock. */
struct PluginCaptureCamera
{
    bool enabled = false;
    double regionLifetime = 2.0;
    float margin = 20.0f;
    float viewportMargin = 0.0f;
    float minWidth = 256.0f;
    float maxZoom = 2.0f;
    float frequency = 1.0f;
    float damping = 0.9f;
    juce::Rectangle<float> view;
    std::array<float, 4> velocity {};
    std::vector<CaptureRegion> regions;

    /** Announces or refreshes a region (ignored while disabled or for an empty or negative one). */
    void setRegion (const std::string& name, juce::Rectangle<float> bounds);

    /** The target for a viewport: the padded union of the regions within the zoom limits. */
    juce::Rectangle<float> fitRegions (juce::Rectangle<float> viewport) const;

    /** One step of dt seconds towards the target at the aspect ratio; returns the view. */
    juce::Rectangle<float> update (float dt, juce::Rectangle<float> viewport, float aspect);
};

} // namespace qel
