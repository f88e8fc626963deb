// Entry point of every developer test binary: gives the process a settings folder of its own,
// brings up JUCE's message manager on the main thread, then runs the GoogleTest suites.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
// CTest runs each test case as its own process, many at once. Settings the product stores (the
// default preset, remembered states, the preset collection) would otherwise be shared through one
// HOME and one test's writes would reach another; each process works in a fresh folder below the
// HOME it was given and removes it when it ends. Child processes inherit it.
class PrivateHome
{
public:
    PrivateHome()
    {
        const char* base = std::getenv ("HOME");
        if (base == nullptr || *base == 0)
            return;

        std::string pattern = std::string (base) + "/process-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            return;

        folder = pattern;
        setenv ("HOME", folder.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
    }

    ~PrivateHome()
    {
        if (! folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

private:
    std::string folder;
};
} // namespace

int main (int argc, char** argv)
{
    PrivateHome home;
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
