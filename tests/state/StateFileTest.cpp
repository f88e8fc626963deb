// State files and the handlers of "--loadPreset" and "--savePreset".

#include "StateTestSupport.h"

using namespace statetest;

// Saves one processor to disk and loads the file into a second one, so the value can only have
// come through the file. 31.5 has an exact float form, which allows the plain equality check.
TEST (StateFile, SaveThenLoadRestoresTheState)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("a.state");

    StateProcessor a;
    a.engine.setFloat (floatId ("attackMs"), 31.5f);
    ASSERT_TRUE (qel::PluginStateFile::saveProcessorState (a, file).wasOk());

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    // The second save can be compared with the file because saving does not alter the state.
    EXPECT_EQ (onDisk, a.save()) << "a state file holds exactly the state bytes";

    StateProcessor b;
    ASSERT_TRUE (qel::PluginStateFile::loadProcessorState (b, file).wasOk());
    EXPECT_EQ (b.engine.getFloat (floatId ("attackMs")), 31.5f);
}

// Builds one file for each way a load can fail, then compares the full text each handler returns.
// These handlers report failure as text ending in a line break, and success as an empty string.
TEST (StateFile, ErrorTexts)
{
    TempFolder temp;
    const auto missing = temp.folder.getChildFile ("missing.state");
    const auto empty = temp.folder.getChildFile ("empty.state");
    const auto random = temp.folder.getChildFile ("random.state");
    const auto foreign = temp.folder.getChildFile ("foreign.state");
    const auto otherCase = temp.folder.getChildFile ("case.state");
    const auto noFolder = temp.folder.getChildFile ("no/such/folder/x.state");
    // Creates a file of zero bytes, which has its own message, apart from a missing file.
    empty.create();
    // The space after \x02 matters: a hex digit there would be read as part of the escape.
    random.replaceWithText ("\x01\x02 not a state at all");

    StateProcessor p;
    const auto state = p.save();
    // A valid state in which only the root name changes, so that name alone decides the two
    // compatibility cases.
    auto xml = xmlOf (state);
    xml->setTagName ("QELTest");
    // The two calls make two temporaries with equal bytes. Both live until the end of the full
    // expression, so the pointer stays valid during the write.
    foreign.replaceWithData (blockOf (*xml).getData(), blockOf (*xml).getSize());
    xml->setTagName ("qeltervane");
    otherCase.replaceWithData (blockOf (*xml).getData(), blockOf (*xml).getSize());

    struct Case
    {
        juce::String actual, expected;
    };

    // The handlers run while this array is built, so the files above must exist by now. A folder
    // path counts as a missing file. The null processor rows pass a missing path as well, which
    // shows that the processor is checked first.
    const Case cases[] = {
        { qel::loadPresetOption (&p, missing.getFullPathName()), "State file does not exist: " + missing.getFullPathName() + "\n" },
        { qel::loadPresetOption (&p, temp.folder.getFullPathName()), "State file does not exist: " + temp.folder.getFullPathName() + "\n" },
        { qel::loadPresetOption (&p, empty.getFullPathName()), "State file is empty: " + empty.getFullPathName() + "\n" },
        { qel::loadPresetOption (&p, random.getFullPathName()), "Preset file is not a valid standalone state file: " + random.getFullPathName() + "\n" },
        { qel::loadPresetOption (&p, foreign.getFullPathName()), "Preset file is not compatible with this standalone app: " + foreign.getFullPathName() + "\n" },
        // The processor drops a root name that differs in letter case: so does the check.
        { qel::loadPresetOption (&p, otherCase.getFullPathName()), "Preset file is not compatible with this standalone app: " + otherCase.getFullPathName() + "\n" },
        { qel::loadPresetOption (&p, ""), "Missing value for --loadPreset.\n" },
        { qel::loadPresetOption (nullptr, missing.getFullPathName()), "Failed to access the standalone processor.\n" },
        { qel::savePresetOption (&p, noFolder.getFullPathName()), "State file directory does not exist: " + noFolder.getParentDirectory().getFullPathName() + "\n" },
        { qel::savePresetOption (&p, ""), "Missing value for --savePreset.\n" },
        { qel::savePresetOption (nullptr, missing.getFullPathName()), "Failed to access the standalone processor.\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);

    EXPECT_FALSE (noFolder.getParentDirectory().exists()) << "the folder is not created";
    juce::MemoryBlock unused;
    // A default File has an empty path, so nothing follows the colon. There is no line break
    // either: the option handlers add it, not readStateFile.
    EXPECT_EQ (qel::PluginStateFile::readStateFile (juce::File(), unused).getErrorMessage(), "State file does not exist: ");
}

// The working directory belongs to the whole process, so it is put back at the end. The checks are
// EXPECT rather than ASSERT, since an early return would leave later tests in this folder.
TEST (StateFile, RelativePathsStartAtTheWorkingDirectory)
{
    TempFolder temp;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.folder.setAsCurrentWorkingDirectory();

    StateProcessor p;
    p.engine.setFloat (floatId ("attackMs"), 4.25f);
    EXPECT_EQ (qel::savePresetOption (&p, "relative.state"), "");
    EXPECT_TRUE (temp.folder.getChildFile ("relative.state").existsAsFile());

    StateProcessor q;
    EXPECT_EQ (qel::loadPresetOption (&q, "relative.state"), "");
    EXPECT_EQ (q.engine.getFloat (floatId ("attackMs")), 4.25f);

    // Done before temp goes out of scope, so the process no longer stands in the folder by then.
    previous.setAsCurrentWorkingDirectory();
}

namespace
{
    /** Replaces the file while the handler checks it, the way another program could. */
    struct SwappingProcessor : StateProcessor
    {
        // The base call comes first, so the caller still receives the proper state; the file
        // changes just before control returns to it. Without an existing swapTo this behaves like
        // the plain processor.
        void getStateInformation (juce::MemoryBlock& block) override
        {
            StateProcessor::getStateInformation (block);
            if (swapTo.existsAsFile())
                swapTo.copyFileTo (target);
        }

        // Both start as empty paths, which turns the swap off until a test sets them.
        juce::File target, swapTo;
    };
} // namespace

// The path holds 1.5 at first and is overwritten with the 99.0 file as soon as the processor is
// asked for its state. Ending at 1.5 means the handler applied the bytes it had in memory; reading
// the path again after the swap would give 99.0.
TEST (StateFile, LoadAppliesTheBytesItChecked)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("checked.state");
    const auto other = temp.folder.getChildFile ("other.state");

    StateProcessor a;
    a.engine.setFloat (floatId ("attackMs"), 1.5f);
    qel::PluginStateFile::saveProcessorState (a, file);
    a.engine.setFloat (floatId ("attackMs"), 99.0f);
    qel::PluginStateFile::saveProcessorState (a, other);

    SwappingProcessor p;
    p.target = file;
    p.swapTo = other;
    EXPECT_EQ (qel::loadPresetOption (&p, file.getFullPathName()), "");
    EXPECT_EQ (p.engine.getFloat (floatId ("attackMs")), 1.5f);
}
