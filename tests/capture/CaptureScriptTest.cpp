// The capture script: argument parsing, times, glides and the command steps.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using A = PluginCaptureAutomation;

TEST (CaptureScript, TimesAndTokens)
{
    struct TimeCase { const char* text; float seconds; };
    // A time is either plain seconds or all three of hours, minutes and seconds: "1:0:0.5" is 3600
    // + 0 + 0.5. Two parts are not minutes and seconds, so "1:30" reads as 1. Text without a
    // number gives 0 and not an error.
    for (const auto& c : std::initializer_list<TimeCase> { { "2", 2.0f }, { "2.5", 2.5f }, { "0:1:30", 90.0f }, { "1:0:0.5", 3600.5f },
                                                           { "1:30", 1.0f }, { "", 0.0f }, { "x", 0.0f } })
        EXPECT_FLOAT_EQ (A::parseTime (c.text), c.seconds) << c.text;

    const auto glide = A::parseEvent ("--outputGainV2=-6,2,4", A::floatParameter, 75);
    ASSERT_TRUE (glide.has_value());
    EXPECT_FLOAT_EQ (glide->value, -6.0f);
    EXPECT_FLOAT_EQ (glide->start, 2.0f);
    EXPECT_FLOAT_EQ (glide->end, 4.0f);
    // The argument names only the target, so parsing leaves the starting value at minus infinity.
    // The sign is tested as well because isinf accepts both infinities.
    EXPECT_TRUE (std::isinf (glide->from) && glide->from < 0.0f);

    // Without times, start and end are both 0, which makes the event a jump at the start of the
    // script.
    const auto jump = A::parseEvent ("--outputGainV2=-3", A::floatParameter, 75);
    ASSERT_TRUE (jump.has_value());
    EXPECT_FLOAT_EQ (jump->start, 0.0f);
    EXPECT_FLOAT_EQ (jump->end, 0.0f);

    // An argument without "=" carries no value and gives an empty optional, so a caller has to
    // test the result before using it.
    EXPECT_FALSE (A::parseEvent ("--outputGainV2", A::floatParameter, 75).has_value());

    // Empty pieces count: the start is empty (0), the end is 3.
    const auto empty = A::parseEvent ("--outputGainV2=1,,3", A::floatParameter, 75);
    ASSERT_TRUE (empty.has_value());
    EXPECT_FLOAT_EQ (empty->start, 0.0f);
    EXPECT_FLOAT_EQ (empty->end, 3.0f);

    // A comma survives only inside single quotes.
    const auto quoted = A::parseEvent ("--textBubble='Hello, world',2,5", A::command, A::textBubble);
    ASSERT_TRUE (quoted.has_value());
    EXPECT_EQ (quoted->text, "Hello, world");
    EXPECT_FLOAT_EQ (quoted->start, 2.0f);
    EXPECT_FLOAT_EQ (quoted->end, 5.0f);

    // Without quotes the argument splits into four pieces, and each piece after the first comma
    // moves one place: " world" lands where the start time is expected.
    const auto cut = A::parseEvent ("--textBubble=Hello, world,2,5", A::command, A::textBubble);
    ASSERT_TRUE (cut.has_value());
    EXPECT_EQ (cut->text, "Hello");
    EXPECT_FLOAT_EQ (cut->start, 0.0f); // " world" reads as no number
}

TEST (CaptureScript, GlideIsASmoothstep)
{
    // Progress outside 0 to 1 is held at the nearer end. The bare polynomial would overshoot: at
    // progress 2 it gives 4 * (3 - 4) = -4, which would turn -6 into 24.
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, -0.1f), 0.0f);
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, 0.5f), -3.0f);
    // The curve is p * p * (3 - 2 * p): 0.0625 * 2.5 = 0.15625, so the value is -0.9375 where a
    // straight line would give -1.5.
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, 0.25f), -6.0f * 0.15625f);
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, 1.0f), -6.0f);
    EXPECT_FLOAT_EQ (A::glide (0.0f, -6.0f, 2.0f), -6.0f);
}

namespace
{
    /** A script over a plain store: the capture window with the framework's processor. */
    struct ScriptFixture
    {
        // Arguments that are not commands come back through the callback into others. This
        // includes parameter events, although they are scheduled too.
        explicit ScriptFixture (juce::StringArray args) : capture ("Capture test", args)
        {
            capture.addAutomationParameters (processor, [this] (const juce::String& a) { others.add (a); });
        }

        // Returns false once the script asks to stop. With commands set to false, due commands are
        // held back and not lost.
        bool step (float time, bool commands = true)
        {
            return capture.processAutomation (processor, time, commands,
                                              [this] (PluginCaptureParameters::Range& e, float)
                                              {
                                                  // As the product does: every command but the text bubble happens once.
                                                  if (e.id != A::textBubble)
                                                      e.kind = A::commandDone;
                                                  // Records each call and not each event, so a text
                                                  // bubble shows up once for every step in which it is
                                                  // active, and a command fired twice would be
                                                  // noticed.
                                                  productCommands.push_back (e.id);
                                                  return true;
                                              });
        }

        PluginAudioProcessor processor { "QELTest" };
        PluginCapture capture;
        juce::StringArray others;
        std::vector<int> productCommands;
    };

    // Looks the id up by its text so that the tests do not depend on the order of the parameters.
    // An unknown identifier gives -1, which callers must rule out before they use it as an id.
    int intId (const char* identifier)
    {
        for (int id = 0; id < PluginParams::numInts; ++id)
            if (juce::String (getIntParamId (id)) == identifier)
                return id;
        return -1;
    }

    int floatId (const char* identifier)
    {
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (juce::String (getFloatParamId (id)) == identifier)
                return id;
        return -1;
    }
}

TEST (CaptureScript, ParameterEventsJumpGlideAndOverlap)
{
    const int gain = floatId ("outputGainV2");
    ASSERT_GE (gain, 0);

    {
        ScriptFixture f ({ "--capture", "--outputGainV2=-3" });
        ASSERT_TRUE (f.processor.hasFloatParameter (gain));
        EXPECT_TRUE (f.others.contains ("--outputGainV2=-3")); // not a command
        EXPECT_TRUE (f.others.contains ("--capture"));
        f.step (0.0f);
        EXPECT_FLOAT_EQ (f.processor.getParams().getFloat (gain), -3.0f);
        f.step (1.0f);
        EXPECT_FLOAT_EQ (f.processor.getParams().getFloat (gain), -3.0f);
        EXPECT_TRUE (f.capture.automation.getEvents().empty()); // applied past its end, then removed
    }
    {
        ScriptFixture f ({ "--outputGainV2=-6,2,4" });
        f.processor.getParams().setFloat (gain, 0.0f);
        struct Case { float time, expected; };
        // At 3 seconds the progress is (3 - 2) / (4 - 2) = 0.5, half of the way from the 0 set
        // above to -6. Before the start the parameter is left alone, and after the end it keeps
        // the target.
        for (const auto& c : std::initializer_list<Case> { { 0.0f, 0.0f }, { 1.9f, 0.0f }, { 2.0f, 0.0f }, { 3.0f, -3.0f }, { 4.0f, -6.0f }, { 5.0f, -6.0f } })
        {
            f.step (c.time);
            EXPECT_NEAR (f.processor.getParams().getFloat (gain), c.expected, 1.0e-5f) << "at " << c.time;
        }
    }
    {
        // Both events apply at every step in argument order: the later one wins.
        ScriptFixture f ({ "--outputGainV2=-6,0,10", "--outputGainV2=-2,0,10" });
        // Both glides are half way and both start from 0: the first writes -3, the second then
        // writes -1. Had the second started from the first one's result, it would write -2.5.
        f.step (5.0f);
        EXPECT_NEAR (f.processor.getParams().getFloat (gain), -1.0f, 1.0e-5f);
    }
}

TEST (CaptureScript, IntegerGlidesRoundToTheNearestStep)
{
    const int type = intId ("loudnessTypeV2");
    ASSERT_GE (type, 0);

    ScriptFixture f ({ "--loudnessTypeV2=3,0,1" });
    f.processor.getParams().setInt (type, 0);

    // The smoothstep passes 0.5, 1.5 and 2.5 at these progress values.
    auto timeFor = [] (float target)
    {
        // Bisection works because the glide rises steadily from 0 to 3. The conditional below
        // picks which bound takes the midpoint, and 60 halvings go beyond the precision of a
        // float.
        float lo = 0.0f, hi = 1.0f;
        for (int i = 0; i < 60; ++i)
        {
            const float mid = 0.5f * (lo + hi);
            (A::glide (0.0f, 3.0f, mid) < target ? lo : hi) = mid;
        }
        return 0.5f * (lo + hi);
    };

    struct Case { float time; int expected; };
    // The glide lasts from 0 to 1 second, so time equals progress. Each pair lies 0.01 on either
    // side of a rounding boundary, since the boundary itself would hang on float rounding.
    // Truncation would fail at the second case, where the value is just above 0.5 and 1 is
    // expected.
    for (const auto& c : std::initializer_list<Case> { { timeFor (0.5f) - 0.01f, 0 }, { timeFor (0.5f) + 0.01f, 1 },
                                                       { timeFor (1.5f) - 0.01f, 1 }, { timeFor (1.5f) + 0.01f, 2 },
                                                       { timeFor (2.5f) - 0.01f, 2 }, { timeFor (2.5f) + 0.01f, 3 }, { 1.0f, 3 } })
    {
        f.step (c.time);
        EXPECT_EQ (f.processor.getParams().getInt (type), c.expected) << "at " << c.time;
    }
}

TEST (CaptureScript, CommandsFireOnceAndTheFrameworkHandlesItsOwn)
{
    ScriptFixture f ({ "--loop=3", "--special:8=48000", "--export=1,2", "--special:6=1,5", "--textBubble='a, b',1,3" });
    EXPECT_TRUE (f.others.isEmpty());

    // Commands wait while they are disabled.
    EXPECT_TRUE (f.step (0.0f, false));
    // The loop command is due at 0 but stays pending, so the next step at the same time can still
    // apply it.
    EXPECT_EQ (f.capture.loopCount, 1);

    EXPECT_TRUE (f.step (0.0f));
    EXPECT_EQ (f.capture.loopCount, 3);
    EXPECT_FLOAT_EQ (f.capture.captureSampleRate, 48000.0f);
    // The loop count and the sample rate were set without calling the product's handler.
    EXPECT_TRUE (f.productCommands.empty());

    EXPECT_TRUE (f.step (1.0f));
    EXPECT_EQ (f.productCommands, std::vector<int> ({ A::textBubble }));
    EXPECT_TRUE (f.step (2.0f));
    // The list still holds the bubble from the step at 1 second. This step adds the export, due at
    // 2, and then the bubble, which stands later in the arguments.
    EXPECT_EQ (f.productCommands, std::vector<int> ({ A::textBubble, A::exportFile, A::textBubble })); // argument order

    // The text bubble stays active (the product never marks it done) until it is past its end.
    f.productCommands.clear();
    EXPECT_TRUE (f.step (3.0f));
    EXPECT_TRUE (f.step (4.0f));
    // One call comes at the end time itself and one more at the first step beyond it, since an
    // event is handled before it is removed.
    EXPECT_EQ (f.productCommands, std::vector<int> ({ A::textBubble, A::textBubble }));

    // "--special:6" is "terminate": the step asks to stop.
    EXPECT_FALSE (f.step (5.0f));
}
