// tervane-raster-compare: draws a fixed set of traces (lines, bars, dots, two-sided spans, bands,
// the newest-value dot, split edges, every orientation, sparse and dense buckets, scrolled rows,
// wide fills)
// in the product's editor, once with the shader set of a document given on the command line,
// each trace drawn as its whole quad with the general trace programs, and once with the embedded
// set, each trace drawn only in the boxes it can colour (the whole quad, one box per group of
// columns, merged boxes) with the programs built for what it uses, each with "barMode" off and on,
// and compares the screen pictures pixel by pixel. Two more pairs of pictures draw every
// combination of the features a trace program can be built for (dotted, the newest-value dot, a
// band, a strip split from its neighbours) in every orientation. A changed raster program must draw what the
// reference draws.
// Usage: xvfb-run -a -s "-screen 0 2000x1200x24" tervane-raster-compare REFERENCE.json [width height]
// Exit code 0 when every picture is identical, 1 when one differs, 2 when it could not compare.

#include <JuceHeader.h>

#include "ScreenGrab.h"

using namespace qel;

namespace
{
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** A trace of n buckets: (unused, top, bottom, two-sided) with top and bottom 0..1 across.
        A gentle one keeps a wide fill between its edges, so that its inside is drawn apart. */
    std::vector<float> makeTrace (int n, float phase, bool twoSided, bool gaps, bool gentle)
    {
        std::vector<float> v ((size_t) n * 4);
        for (int b = 0; b < n; ++b)
        {
            float* o = v.data() + (size_t) b * 4;
            const float t = (float) b / (float) std::max (1, n - 1);
            o[0] = (float) b;
            o[1] = gentle ? 0.9f + 0.04f * std::sin (t * 5.0f + phase)
                          : 0.5f + 0.3f * std::sin (t * 17.0f + phase) + 0.15f * std::sin (t * 71.0f);
            o[2] = twoSided ? (gentle ? 0.06f + 0.03f * std::cos (t * 4.0f + phase) : 0.5f - 0.2f * std::cos (t * 9.0f + phase)) : 0.0f;
            o[3] = twoSided ? 1.0f : (b % 3 == 0 ? 1.0f : 0.0f);
            if (gaps && (b / 7) % 5 == 2)
                o[1] = o[2] = -100.0f; // no value: far outside
        }
        return v;
    }

    /** A trace of n buckets none of which is two-sided. */
    std::vector<float> makeOneSidedTrace (int n, float phase)
    {
        auto v = makeTrace (n, phase, false, false, false);
        for (int b = 0; b < n; ++b)
            v[(size_t) b * 4 + 3] = 0.0f;
        return v;
    }

    /** The sweep: two pictures of 32 traces in 8 x 4 cells; trace i of picture k in orientation
        i % 4 with feature set i / 4 + 8 k (the editor's own traces take some of the texture
        buffer's rows as well, so the 64 sets take two pictures). */
    constexpr int sweepTraces = 32;

    struct FixedTraces final : LoudnessAudioProcessorEditor::Renderer
    {
        FixedTraces (LoudnessAudioProcessorEditor& e, int sweepPicture) : editor (e), sweep (sweepPicture >= 0), picture (sweepPicture)
        {
            if (sweep)
            {
                for (int i = 0; i < sweepTraces; ++i)
                {
                    const int n = i % 3 == 0 ? 300 : i % 3 == 1 ? 45 : 130;
                    traces.push_back (i % 8 >= 6 ? makeOneSidedTrace (n, (float) i * 0.4f)
                                                  : makeTrace (n, (float) i * 0.4f, i % 2 == 1, i % 7 == 3, i % 5 == 2));
                }
                return;
            }

            // Gentle traces in each of the four program variants (plain, rotated, flipped, both),
            // most of them in the rows the editor's view shows (outside it the panel is opaque).
            for (int i = 0; i < 16; ++i)
                traces.push_back (makeTrace (i == 2 ? 1 : i % 4 == 0 ? 400 : i % 4 == 1 ? 60 : i % 4 == 2 ? 240 : 180,
                                             (float) i * 0.7f, i % 2 == 1, i % 5 == 3, i == 4 || i == 5 || i == 8 || i == 9 || i == 10 || i == 14));
        }

        void drawRasterFX (int, int) override
        {
            // The render target's size is the render thread's: read here, not when the traces
            // are added (on the message thread the context may not have sized its targets yet,
            // and every trace would then be laid out in an empty target).
            const auto target = editor.getRenderTargetSize();
            if (target.x <= 0 || target.y <= 0)
                return;
            if (editor.getRasterRowCounter() + (int) traces.size() > LoudnessAudioProcessorEditor::rasterRowCapacity)
                refused = true;
            if (sweep)
            {
                drawSweep (target);
                variantsBuilt = editor.getNumRasterVariantsBuilt();
                ++drawn;
                return;
            }
            const float w = (float) target.x / 4.0f, h = (float) target.y / 4.0f;
            for (int i = 0; i < 16; ++i)
            {
                const auto cell = juce::Rectangle<float> ((float) (i % 4) * w, (float) (i / 4) * h, w, h).reduced (6.0f);
                RasterDrawRequest r;
                r.innerRect = cell;
                r.rect = i % 3 == 0 ? cell.expanded (i % 2 == 0 ? 8.0f : 0.0f, i % 2 == 0 ? 0.0f : 8.0f) : cell;
                r.outerRect = i % 4 == 1 ? cell.expanded (20.0f) : juce::Rectangle<float>();
                r.colour = (i % 3 == 0 ? 0xff399eda : i % 3 == 1 ? 0xe0e0a020 : 0xff50d070);
                r.bucketCount = (float) traces[(size_t) i].size() / 4.0f;
                r.bucketOffset = i % 6 == 2 ? 0.013f : i % 6 == 5 ? -0.21f : 0.0f;
                r.vertices = traces[(size_t) i].data();
                r.rotate = (i / 2) % 2 == 1;
                r.unflipped = (i / 4) % 2 == 0;
                r.outlineOnly = i % 7 == 4;
                r.dotted = i % 5 == 1;
                r.traceDot = i % 4 != 2;
                r.lineWidthScale = i % 3 == 2 ? 0.6f : i % 8 == 3 ? 2.5f : 1.0f;
                r.bandOn = i % 4 == 3 || i == 6;
                r.bandAlongX = i % 8 == 3;
                r.bandLow = r.bandAlongX ? cell.getX() + cell.getWidth() * 0.3f : cell.getY() + cell.getHeight() * 0.4f;
                r.bandHigh = r.bandAlongX ? cell.getX() + cell.getWidth() * 0.6f : cell.getY() + cell.getHeight() * 0.7f;
                r.bandColour = i == 6 ? 0x00ff4040 : 0x80ff4040; // a band of alpha 0 draws nothing
                editor.drawRaster (r);
            }
            ++drawn;
        }

        void drawSweep (juce::Point<int> target)
        {
            const float w = (float) target.x / 8.0f, h = (float) target.y / 4.0f;
            for (int i = 0; i < sweepTraces; ++i)
            {
                const int orientation = i % 4, features = i / 4 + 8 * picture;
                const bool split = (features & 8) != 0;
                const auto cell = juce::Rectangle<float> ((float) (i % 8) * w, (float) (i / 8) * h, w, h).reduced (4.0f);
                RasterDrawRequest r;
                r.innerRect = cell;
                r.rect = i % 5 == 0 ? cell.expanded (6.0f, 0.0f) : i % 5 == 1 ? cell.expanded (0.0f, 6.0f) : cell;
                r.outerRect = ! split ? (i % 3 == 1 ? cell : juce::Rectangle<float>())
                                      : i % 3 == 0 ? cell.expanded (12.0f) : i % 3 == 1 ? cell.withLeft (cell.getX() - 10.0f)
                                                                                       : cell.withBottom (cell.getBottom() + 10.0f);
                r.colour = (i % 3 == 0 ? 0xff399eda : i % 3 == 1 ? 0xe0e0a020 : 0xff50d070);
                r.bucketCount = (float) traces[(size_t) i].size() / 4.0f;
                r.bucketOffset = i % 7 == 2 ? 0.017f : i % 7 == 5 ? -0.13f : 0.0f;
                r.vertices = traces[(size_t) i].data();
                r.rotate = (orientation & 1) != 0;
                r.unflipped = (orientation & 2) == 0;
                r.outlineOnly = i % 9 == 4;
                r.dotted = (features & 1) != 0;
                r.traceDot = (features & 2) != 0;
                r.lineWidthScale = i % 3 == 2 ? 0.6f : i % 11 == 3 ? 2.5f : 1.0f;
                r.bandOn = (features & 4) != 0;
                r.bandAlongX = i % 2 == 0;
                r.bandLow = r.bandAlongX ? cell.getX() + cell.getWidth() * 0.25f : cell.getY() + cell.getHeight() * 0.35f;
                r.bandHigh = r.bandAlongX ? cell.getX() + cell.getWidth() * 0.55f : cell.getY() + cell.getHeight() * 0.75f;
                r.bandColour = 0x80ff4040;
                editor.drawRaster (r);
            }
        }

        void updateFrame() override {}
        void renderFrame (juce::Graphics&) override {}
        void drawOverlay() override {}
        void setOverlayText (std::string) override {}

        LoudnessAudioProcessorEditor& editor;
        const bool sweep;
        const int picture;
        std::vector<std::vector<float>> traces;
        std::atomic<int> drawn { 0 };
        std::atomic<bool> refused { false };
        std::atomic<int> variantsBuilt { 0 };
    };

    /** The editor's picture with the given shader set (void: the embedded one), each trace drawn
        as a whole quad or only in the boxes it can colour, with the general trace programs or
        those built for what it uses. Empty when it could not be drawn. */
    screengrab::Pixels drawWith (LoudnessAudioProcessor& processor, const juce::var& set, LoudnessRasterCoverage::Boxes boxes,
                                 bool variants, int sweep, bool bars, int width, int height)
    {
        LoudnessAudioProcessorEditor::setShaderSetOverride (set);
        LoudnessRasterCoverage::setBoxes (boxes);
        LoudnessRasterVariants::setEnabled (variants);
        processor.getLoudness().setBool (vizParams::bools::barMode, bars);

        screengrab::Pixels pixels;
        {
            auto window = std::make_unique<juce::DocumentWindow> ("QEL Tervane", juce::Colours::black, 0, true);
            window->setUsingNativeTitleBar (false);
            auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor());
            window->setContentOwned (editor, true);
            editor->setSize (width, height);
            window->setTopLeftPosition (20, 20);
            window->setVisible (true);

            for (int i = 0; i < 1000 && ! editor->getOpenGLStatus().contextCreated; ++i)
                pump (10);
            if (editor->isOpenGLUsable())
            {
                FixedTraces traces (*editor, sweep);
                editor->addRenderer (&traces);
                // The picture once it stands (the threshold lines fade out within 3 s of the
                // editor opening): two grabs in a row alike.
                // Only pictures of frames that drew the traces count.
                bool steady = false;
                for (int attempt = 0; attempt < 20 && ! steady; ++attempt)
                {
                    for (int i = 0; i < (attempt == 0 ? 40 : 5); ++i)
                        editor->renderFrameAndWait (2000);
                    pump (attempt == 0 ? 3500 : 300);
                    const int drawnBefore = traces.drawn.load();
                    for (int i = 0; i < 3; ++i)
                        editor->renderFrameAndWait (2000);
                    pump (200);
                    if (traces.drawn.load() == drawnBefore)
                    {
                        pixels = {};
                        continue;
                    }
                    const auto b = editor->getScreenBounds();
                    auto grabbed = screengrab::grab (b.getX(), b.getY(), b.getWidth(), b.getHeight());
                    steady = grabbed.argb == pixels.argb;
                    pixels = std::move (grabbed);
                }
                if (traces.refused.load())
                    std::printf ("the traces did not all get a row of the texture buffer\n");
                // Every feature set in every orientation has a program of its own: a variant that
                // did not build would be drawn with the general program and compare equal.
                const int expected = sweepTraces;
                const bool fewer = sweep >= 0 && variants && traces.variantsBuilt.load() < expected;
                if (fewer)
                    std::printf ("%d trace programs built for the sweep's %d feature sets\n", traces.variantsBuilt.load(), expected);
                if (! steady || traces.refused.load() || fewer)
                    pixels = {};
                editor->removeRenderer (&traces);
            }
            else
            {
                std::printf ("OpenGL not usable: %s\n", editor->getOpenGLStatus().buildLog.toRawUTF8());
            }
        }
        pump (200);
        LoudnessAudioProcessorEditor::setShaderSetOverride ({});
        LoudnessRasterCoverage::setBoxes (LoudnessRasterCoverage::Boxes::merged);
        LoudnessRasterVariants::setEnabled (true);
        return pixels;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf ("usage: tervane-raster-compare REFERENCE.json [width height]\n");
        return 2;
    }
    const auto reference = juce::JSON::parse (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])))
                               .getProperty ("shaders", {});
    const int width = argc > 3 ? std::max (1024, std::atoi (argv[2])) : 1024;
    const int height = argc > 3 ? std::max (576, std::atoi (argv[3])) : 576;
    if (! reference.isObject())
    {
        std::printf ("%s holds no shader set\n", argv[1]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    screengrab::ignoreXErrors();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (48000.0, 512);

    // The pointer away from every window: no hover, no tooltip.
    juce::Desktop::setMousePosition ({ 1990, 1190 });
    pump (100);

    int result = 0;
    using Boxes = LoudnessRasterCoverage::Boxes;
    drawWith (*processor, {}, Boxes::merged, true, -1, false, width, height); // the first editor of a process settles its state
    struct ModePair
    {
        bool bars;
        Boxes boxes;
        int sweep; // the sweep's picture; -1: the fixed traces
    };
    for (const auto [bars, boxes, sweep] : { ModePair { false, Boxes::none, -1 }, ModePair { true, Boxes::none, -1 },
                                             ModePair { false, Boxes::tight, -1 }, ModePair { true, Boxes::tight, -1 },
                                             ModePair { false, Boxes::merged, -1 }, ModePair { true, Boxes::merged, -1 },
                                             ModePair { false, Boxes::merged, 0 }, ModePair { true, Boxes::merged, 0 },
                                             ModePair { false, Boxes::merged, 1 }, ModePair { true, Boxes::merged, 1 } })
    {
        const auto a = drawWith (*processor, reference, Boxes::none, false, sweep, bars, width, height);
        const auto b = drawWith (*processor, {}, boxes, true, sweep, bars, width, height);
        if (a.width == 0 || a.width != b.width || a.height != b.height)
        {
            std::printf ("barMode %d: no pictures to compare\n", bars ? 1 : 0);
            return 2;
        }
        int differing = 0, largest = 0;
        for (size_t i = 0; i < a.argb.size(); ++i)
        {
            if (a.argb[i] == b.argb[i])
                continue;
            ++differing;
            for (int shift : { 0, 8, 16 })
                largest = std::max (largest, std::abs ((int) ((a.argb[i] >> shift) & 0xff) - (int) ((b.argb[i] >> shift) & 0xff)));
        }
        std::printf ("barMode %d, %s boxes%s, %d x %d: %d of %d pixels differ (largest difference %d)\n", bars ? 1 : 0,
                     boxes == Boxes::none ? "no" : boxes == Boxes::tight ? "tight" : "merged", sweep == 0 ? ", feature sets 0-7" : sweep == 1 ? ", feature sets 8-15" : "",
                     a.width, a.height, differing, (int) a.argb.size(), largest);
        if (differing > 0)
            result = 1;
        if (differing > 0 || std::getenv ("RASTER_COMPARE_WRITE") != nullptr)
        {
            // Both pictures, for a look at what differs.
            for (const auto* pixels : { &a, &b })
            {
                juce::Image image (juce::Image::RGB, pixels->width, pixels->height, false);
                for (int y = 0; y < pixels->height; ++y)
                    for (int x = 0; x < pixels->width; ++x)
                        image.setPixelAt (x, y, juce::Colour (pixels->argb[(size_t) (y * pixels->width + x)]));
                const auto name = juce::String ("raster-compare-bars") + (bars ? "1" : "0") + (boxes == Boxes::none ? "-whole" : boxes == Boxes::tight ? "-tight" : "-merged")
                                + (sweep >= 0 ? "-sweep" + juce::String (sweep) : juce::String())
                                + (pixels == &a ? "-reference.png" : "-now.png");
                auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image, out);
                std::printf ("  wrote %s\n", file.getFullPathName().toRawUTF8());
            }
        }
    }
    processor->releaseResources();
    return result;
}
