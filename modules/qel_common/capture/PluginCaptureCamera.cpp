/*
 * Moves a capture video's view smoothly between the places of interest. setRegion records them;
 * each update ages them, drops the expired ones, gets a target from fitRegions, fits it to the
 * aspect and moves view one spring step towards it. view and velocity carry over between updates,
 * so each call continues the motion of the last.
 */
namespace qel
{

namespace
{
    juce::Rectangle<float> grown (juce::Rectangle<float> r, float by)
    {
        return { r.getX() - by, r.getY() - by, std::max (0.0f, r.getWidth() + 2.0f * by), std::max (0.0f, r.getHeight() + 2.0f * by) };
    }

    bool isEmptyRect (juce::Rectangle<float> r) { return r.getWidth() <= 0.0f || r.getHeight() <= 0.0f; }
}

void PluginCaptureCamera::setRegion (const std::string& name, juce::Rectangle<float> bounds)
{
    if (! enabled || bounds.getX() < 0.0f || bounds.getY() < 0.0f || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    // The name is the key: announcing a region again moves it and restarts its lifetime instead of
    // adding a second entry.
    for (auto& region : regions)
    {
        if (region.name == name)
        {
            region.bounds = bounds;
            region.remaining = regionLifetime;
            return;
        }
    }

    regions.push_back ({ name, bounds, regionLifetime });
}

juce::Rectangle<float> PluginCaptureCamera::fitRegions (juce::Rectangle<float> v) const
{
    if (regions.empty())
        return grown (v, viewportMargin);

    auto u = regions.front().bounds;
    for (size_t i = 1; i < regions.size(); ++i)
    {
        const auto& r = regions[i].bounds;
        if (isEmptyRect (r))
            continue;
        u = isEmptyRect (u) ? r : u.getUnion (r);
    }

    const float pw = std::max (u.getWidth() + 2.0f * margin, 0.0f);
    const float ph = std::max (u.getHeight() + 2.0f * margin, 0.0f);
    const float cx = u.getX() - margin + pw * 0.5f;
    const float cy = u.getY() - margin + ph * 0.5f;

    // A maxZoom below 1 counts as 1. With the default settings and a 1000 x 600 viewport, a 100 x
    // 50 region is padded to 140 x 90, then enlarged about its centre to 500 x 300.
    const float z = std::max (maxZoom, 1.0f);
    const float w = std::max (pw, std::max (v.getWidth() / z, minWidth));
    const float h = std::max (ph, std::max (v.getHeight() / z, 1.0f));
    return { cx - w * 0.5f, cy - h * 0.5f, w, h };
}

juce::Rectangle<float> PluginCaptureCamera::update (float dt, juce::Rectangle<float> v, float aspect)
{
    // The first update starts from the whole viewport, not from an empty rectangle.
    if (isEmptyRect (view))
        view = grown (v, viewportMargin);

    for (auto& region : regions)
        region.remaining -= (double) dt;
    regions.erase (std::remove_if (regions.begin(), regions.end(), [] (const CaptureRegion& r) { return r.remaining <= 0.0; }),
                   regions.end());

    auto t = fitRegions (v);

    if (t.getWidth() > 0.0f && t.getHeight() > 0.0f && aspect > 0.0f)
    {
        const auto centre = t.getCentre();
        // Only one side grows, so nothing framed is cut off: 500 x 300 at aspect 2 becomes 600 x
        // 300.
        if (t.getWidth() / t.getHeight() > aspect)
            t = t.withSizeKeepingCentre (t.getWidth(), t.getWidth() / aspect);
        else
            t = t.withSizeKeepingCentre (aspect * t.getHeight(), t.getHeight());
        t.setCentre (centre);
    }

    const float omega = juce::MathConstants<float>::twoPi * frequency;
    const std::array<float, 4> current { view.getX(), view.getY(), view.getWidth(), view.getHeight() };
    const std::array<float, 4> target { t.getX(), t.getY(), t.getWidth(), t.getHeight() };
    std::array<float, 4> newVelocity {}, candidate {};

    // The new velocity, not the old one, moves the position, which keeps the spring steadier at
    // video frame steps. At rest, 100 units from the target, with frequency 1 and dt 0.04, the
    // velocity becomes about 158 and the step about 6.3.
    for (size_t i = 0; i < 4; ++i)
    {
        const float acceleration = -omega * omega * (current[i] - target[i]) - 2.0f * damping * omega * velocity[i];
        newVelocity[i] = velocity[i] + dt * acceleration;
        candidate[i] = current[i] + dt * newVelocity[i];
    }

    // Checked before anything is stored, since a value that is not finite would otherwise stay in
    // view and velocity for good.
    for (float c : candidate)
        if (! std::isfinite (c))
            return view;

    velocity = newVelocity;
    // A side is held at 1 or more, and its velocity is stopped so that it does not keep pushing
    // inwards.
    if (candidate[2] < 1.0f) { candidate[2] = 1.0f; velocity[2] = 0.0f; }
    if (candidate[3] < 1.0f) { candidate[3] = 1.0f; velocity[3] = 0.0f; }

    view = { candidate[0], candidate[1], candidate[2], candidate[3] };
    return view;
}

} // namespace qel
