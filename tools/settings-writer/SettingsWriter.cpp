// settings-writer: runs a list of actions on the global settings, in order.
//
//   --file PATH          use this settings file (and a lock beside it) instead of the default one
//   --unit-tests         unit-test mode: no file is read or written
//   --wait-for PATH      wait (up to 10 s) until PATH exists
//   --set KEY=VALUE      change one setting in memory
//   --add-preset NAME    add a user preset of the current values (synchronises modes 0 and 1)
//   --sync MODE          synchronise with mode 0, 1 or 2
//   --flush              write pending changes
//   --print KEY          print KEY=value of this process's current settings
//   --hold-lock MS       hold the settings lock for MS milliseconds
//
// The settings are synchronised with mode 2 at start and flushed at exit, as an engine does.
// Prints one line per action; exits with 1 on a usage error.

#include <JuceHeader.h>
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    std::unique_ptr<qel::PluginGlobalsStorage> ownStorage;
    const int fileArg = args.indexOf ("--file");

    if (fileArg >= 0 && fileArg + 1 < args.size())
    {
        const juce::File file (args[fileArg + 1]);
        ownStorage = std::make_unique<qel::PluginGlobalsStorage> (file, qel::PluginInterProcessLock::makeLockName ("QEL Tervane"),
                                                                  qel::isGlobalSettingsUnitTestMode());
    }

    qel::PluginParams params;
    qel::resetParameterDefaults (params, true, true, false);
    qel::LoudnessPresetEngine engine (params, ownStorage.get());
    auto& globals = engine.globals;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto next = i + 1 < args.size() ? args[i + 1] : juce::String();

        if (a == "--file")
        {
            ++i;
        }
        else if (a == "--unit-tests")
        {
        }
        else if (a == "--wait-for")
        {
            ++i;
            for (int t = 0; t < 1000 && ! juce::File (next).exists(); ++t)
                juce::Thread::sleep (10);
        }
        else if (a == "--set")
        {
            ++i;
            const auto key = next.upToFirstOccurrenceOf ("=", false, false);
            const auto value = next.fromFirstOccurrenceOf ("=", false, false);
            const auto current = globals.collectSettings();
            juce::PropertySet set (false);
            for (int k = 0; k < current.size(); ++k)
                set.setValue (current.getAllKeys()[k], current.getAllValues()[k]);
            set.setValue (key, value);
            globals.loadFromProperties (set);
            std::cout << "set " << key << std::endl;
        }
        else if (a == "--add-preset")
        {
            ++i;
            engine.presets.saveUserRecord (next, globals);
            std::cout << "added " << next << std::endl;
        }
        else if (a == "--sync")
        {
            ++i;
            const bool ok = globals.synchronize (next.getIntValue());
            std::cout << "sync " << next << (ok ? " ok" : " pending") << std::endl;
        }
        else if (a == "--flush")
        {
            std::cout << (globals.flush() ? "flush ok" : "flush pending") << std::endl;
        }
        else if (a == "--print")
        {
            ++i;
            std::cout << next << "=" << globals.collectSettings().getValue (next, "<absent>") << std::endl;
        }
        else if (a == "--hold-lock")
        {
            ++i;
            auto& storage = globals.getStorage();
            if (storage.lock == nullptr || ! storage.lock->enter (5000))
            {
                std::cout << "lock failed" << std::endl;
                continue;
            }
            std::cout << "locked" << std::endl;
            juce::Thread::sleep (next.getIntValue());
            storage.lock->exit();
            std::cout << "released" << std::endl;
        }
        else
        {
            std::cerr << "unknown argument " << a << std::endl;
            return 1;
        }
    }

    return 0;
}
