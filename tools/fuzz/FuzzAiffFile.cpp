/*
 * Feeds each fuzzer input to the shared reader as AIFF.
 */
#include "FuzzAudioFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzsupport::readAudioFile (data, size, "input.aiff", new juce::AiffAudioFormat());
}
