// tervane-truepeak-measure: the true peak of each WAV file (largest over its channels) by an
// independent band-limited reconstruction: a Kaiser-windowed sinc cut off at half the sample rate,
// ±128 samples long, evaluated at 16 points per sample. One line per file: dBTP, then the name.
//   tervane-truepeak-measure FILE...

#include <JuceHeader.h>

#include <TruePeakReference.h>

#include <cstdio>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: tervane-truepeak-measure FILE..." << std::endl;
        return 1;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const testsupport::TruePeakReference reference;

    for (int a = 1; a < argc; ++a)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[a]);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        {
            std::cerr << "tervane-truepeak-measure: cannot read " << argv[a] << std::endl;
            return 1;
        }
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        double peak = -HUGE_VAL;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, reference.peakDb (buffer.getReadPointer (ch), buffer.getNumSamples()));
        std::printf ("%+.3f %s\n", peak, argv[a]);
    }
    return 0;
}
