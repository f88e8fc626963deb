// Headless runner of the product's own test suites, for CI: the same suites and switches as
// the test window ("--unit-tests", "--test-substr=", "--test-thread-count=",
// "--test-auto-close", "--test-junit-path=", "--null-unit-tests"), without any window.  The
// main thread runs the JUCE message loop; the process exits with the runner's code (0 when
// every test passed, 1 otherwise).

#include <JuceHeader.h>

#include <cstdio>

namespace
{
/** A runner without a window: when the run has ended there is nothing left to show, so the
    message loop stops whether or not "--test-auto-close" was given.
*/
class HeadlessTests : public qel::PluginTests
{
public:
    using PluginTests::PluginTests;

    ~HeadlessTests() override { shutdown(); }

    void testsFinished() override
    {
        PluginTests::testsFinished();

        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            messageManager->stopDispatchLoop();
    }
};
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray arguments (argv + 1, argc - 1);

    // Other parts of the product key their behaviour (for example which settings files they
    // touch) on this switch; without it the suites would run against the user's real state.
    if (! juce::ArgumentList ("tervane_unit_tests", arguments).containsOption ("--unit-tests"))
    {
        std::fprintf (stderr,
                      "usage: %s --unit-tests [--null-unit-tests] [--test-substr=TEXT] [--test-thread-count=N]\n"
                      "          [--test-auto-close] [--test-junit-path=PATH]\n",
                      argc > 0 ? argv[0] : "tervane_unit_tests");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int exitCode = 1;

    try
    {
        HeadlessTests runner (arguments);
        qel::PluginUnitTestRegistry registry;
        qel::registerLoudnessTests (registry);

        juce::MessageManager::callAsync ([&runner, &registry] { registry.startAllTests (&runner); });
        juce::MessageManager::getInstance()->runDispatchLoop();

        exitCode = runner.isFinished() ? runner.getExitCode() : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "[PluginTests] The test run failed: %s\n", e.what());
        exitCode = 1;
    }

    return exitCode;
}
