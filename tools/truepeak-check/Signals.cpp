// tervane-truepeak-signals: writes the limiter's hard test signals (broadband bursts, clicks,
// square waves, full-scale noise bursts, fs/4 and fs/3 tones) as stereo 32-bit float WAV files, one per
// signal, named after it ("broadband-bursts.wav", ...), into DIR.
//   tervane-truepeak-signals DIR RATE [SECONDS=3]

#include <JuceHeader.h>

#include <LimiterTestSignals.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: tervane-truepeak-signals DIR RATE [SECONDS]" << std::endl;
        return 1;
    }
    const double rate = std::atof (argv[2]);
    const double seconds = argc > 3 ? std::atof (argv[3]) : 3.0;
    if (! (rate >= 8000.0 && rate <= 384000.0) || ! (seconds > 0.0 && seconds <= 600.0))
    {
        std::cerr << "tervane-truepeak-signals: bad rate or length" << std::endl;
        return 1;
    }

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! dir.createDirectory())
    {
        std::cerr << "tervane-truepeak-signals: cannot create " << argv[1] << std::endl;
        return 1;
    }

    juce::WavAudioFormat wav;
    for (const auto& s : testsupport::makeLimiterTestSignals (rate, seconds))
    {
        const auto file = dir.getChildFile (juce::String (s.name).replaceCharacters (" /", "--") + ".wav");
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
        const float* channels[] { s.channels[0].data(), s.channels[1].data() };
        if (writer == nullptr || ! writer->writeFromFloatArrays (channels, 2, (int) s.channels[0].size()))
        {
            std::cerr << "tervane-truepeak-signals: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
        std::cout << file.getFullPathName() << std::endl;
    }
    return 0;
}
