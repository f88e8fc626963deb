#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstring>

namespace testsupport
{
/** Sets an engine parameter by its identifier, whatever its kind; fails the test for an unknown one. */
inline void setParamByName (qel::Loudness& e, const char* identifier, double value)
{
    using qel::PluginParams;
    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (std::strcmp (identifier, qel::getFloatParamId (id)) == 0) { e.setFloat (id, (float) value); return; }
    for (int id = 0; id < PluginParams::numInts; ++id)
        if (std::strcmp (identifier, qel::getIntParamId (id)) == 0) { e.setInt (id, (int) value); return; }
    for (int id = 0; id < PluginParams::numBools; ++id)
        if (std::strcmp (identifier, qel::getBoolParamId (id)) == 0) { e.setBool (id, value != 0.0); return; }
    FAIL() << "no parameter " << identifier;
}
} // namespace testsupport
