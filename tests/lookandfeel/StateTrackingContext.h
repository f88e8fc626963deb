/*
 * Forwards drawing calls to a software renderer working on the given image, while mirroring part
 * of the graphics state alongside it. A test takes a snapshot() before and after a drawing routine
 * and compares the two, then reads the count of bad geometry. Saving pushes the mirrored state and
 * restoring pops it, in step with the renderer's own stack. The layer and bad-geometry counters
 * sit outside that stack, so restoring never rewinds them.
 */
#pragma once

// A software graphics context that keeps count of what drawing code does to the Graphics state:
// the save-state depth, the transform, the opacity and transparency layers, and any geometry that
// is not a finite number. Drawing routines must leave the first three as they found them.

#include <JuceHeader.h>

namespace tervane_test
{
    class StateTrackingContext final : public juce::LowLevelGraphicsContext
    {
    public:
        struct Snapshot
        {
            // snapshot() fills these fields by position, so their order must match its braced
            // list.
            size_t depth = 0;
            int layers = 0;
            juce::AffineTransform transform;
            float opacity = 1.0f;

            bool operator== (const Snapshot& other) const
            {
                // Floats are compared exactly. That suits state put back by restoreState(), which
                // copies the saved values; undoing a transform by adding its inverse can leave a
                // rounding difference and compare unequal.
                return depth == other.depth && layers == other.layers && transform == other.transform && opacity == other.opacity;
            }
            bool operator!= (const Snapshot& other) const { return ! operator== (other); }
        };

        explicit StateTrackingContext (const juce::Image& image) : inner (image) {}

        Snapshot snapshot() const { return { stack.size(), layers, current.transform, current.opacity }; }

        /** Fills, strokes, lines or transforms with NaN or infinite coordinates seen so far. */
        int getNumNonFiniteCalls() const noexcept { return nonFinite; }

        bool isVectorDevice() const override { return false; }
        void setOrigin (juce::Point<int> o) override
        {
            // The new offset applies before the existing transform because it is given in the
            // caller's local coordinates. Under a scale of 2, an origin of (10, 0) sends local (1,
            // 0) to (11, 0) and then (22, 0); the reverse order would give (12, 0).
            current.transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (current.transform);
            inner.setOrigin (o);
        }
        void addTransform (const juce::AffineTransform& t) override
        {
            check (t);
            current.transform = t.followedBy (current.transform);
            inner.addTransform (t);
        }
        float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
        bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
        bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
        void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
        void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { check (p.getBounds()); inner.clipToPath (p, t); }
        void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
        bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
        juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
        bool isClipEmpty() const override { return inner.isClipEmpty(); }

        void saveState() override { stack.push_back (current); inner.saveState(); }
        void restoreState() override
        {
            // back() and pop_back() are undefined on an empty vector, so an unmatched restore
            // leaves the mirrored state alone and is still forwarded.
            if (! stack.empty())
            {
                current = stack.back();
                stack.pop_back();
            }
            inner.restoreState();
        }
        void beginTransparencyLayer (float opacity) override { ++layers; inner.beginTransparencyLayer (opacity); }
        // An end without a begin takes the count below zero, so it still differs from an earlier
        // snapshot.
        void endTransparencyLayer() override { --layers; inner.endTransparencyLayer(); }

        // Fill, font, clip and resampling quality are passed on unrecorded, so snapshots do not
        // compare them.
        void setFill (const juce::FillType& f) override { inner.setFill (f); }
        void setOpacity (float o) override { current.opacity = o; inner.setOpacity (o); }
        void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }

        // Integer coordinates cannot be NaN or infinite, so this overload needs no check.
        void fillRect (const juce::Rectangle<int>& r, bool replace) override { inner.fillRect (r, replace); }
        void fillRect (const juce::Rectangle<float>& r) override { check (r); inner.fillRect (r); }
        void fillRectList (const juce::RectangleList<float>& r) override { check (r.getBounds()); inner.fillRectList (r); }
        // The path and transform are checked separately, so one call with both bad adds two to the
        // count.
        void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { check (p.getBounds()); check (t); inner.fillPath (p, t); }
        void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { check (t); inner.drawImage (i, t); }
        void drawLine (const juce::Line<float>& l) override
        {
            // Four values select the Rectangle overload. The end point sits in the width and
            // height slots, which is harmless because only finiteness is tested.
            check ({ l.getStartX(), l.getStartY(), l.getEndX(), l.getEndY() });
            inner.drawLine (l);
        }
        void setFont (const juce::Font& f) override { inner.setFont (f); }
        const juce::Font& getFont() override { return inner.getFont(); }
        void drawGlyph (int glyph, const juce::AffineTransform& t) override { check (t); inner.drawGlyph (glyph, t); }

    private:
        // The part of the mirrored state that saveState() and restoreState() copy as a unit.
        struct State
        {
            juce::AffineTransform transform;
            float opacity = 1.0f;
        };

        void check (juce::Rectangle<float> r) noexcept
        {
            if (! (std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight())))
                ++nonFinite;
        }

        void check (const juce::AffineTransform& t) noexcept
        {
            for (const auto v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
                if (! std::isfinite (v))
                {
                    ++nonFinite;
                    // Stops at the first bad element, so a matrix of six NaNs counts once.
                    return;
                }
        }

        juce::LowLevelGraphicsSoftwareRenderer inner;
        State current;
        std::vector<State> stack;
        int layers = 0, nonFinite = 0;
    };
}
