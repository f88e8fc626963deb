/*
 * Checks that the named parameter constants agree with the string catalogues. A table pairs an
 * expected text id with a numeric constant and with the lookup function for its value type, and
 * one loop asks that function for the constant's text. Float, int and bool parameters have
 * separate lookups, so a row has to name the lookup that matches its constant's type.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

TEST (ParamIds, EveryNamedIdIsItsParametersCatalogueId)
{
    // The lookup is a plain function pointer, so one loop can serve the three catalogues. From
    // C++17 on, noexcept is part of the pointer's type, so a lookup declared without it would not
    // convert and the table would not compile.
    struct Named { const char* identifier; int id; const char* (*catalogue) (int) noexcept; };
    // The text is written out, so a renumbered constant or a reordered catalogue shows up as a
    // mismatch. A new constant is covered only once it gets a row.
    const Named named[] {
        { "limiterLookaheadMs", paramIds::floats::limiterLookaheadMs, getFloatParamId },
        { "limiterThreshold", paramIds::floats::limiterThreshold, getFloatParamId },
        { "limiterCeiling", paramIds::floats::limiterCeiling, getFloatParamId },
        { "inputGainV2", paramIds::floats::inputGainV2, getFloatParamId },
        { "outputGainV2", paramIds::floats::outputGainV2, getFloatParamId },
        { "dryWet", paramIds::floats::dryWet, getFloatParamId },
        { "sourceR", paramIds::floats::sourceR, getFloatParamId },
        { "outputB", paramIds::floats::outputB, getFloatParamId },
        { "blockSizeUnits", paramIds::ints::blockSizeUnits, getIntParamId },
        { "loudnessTypeV2", paramIds::ints::loudnessTypeV2, getIntParamId },
        { "rasterType", paramIds::ints::rasterType, getIntParamId },
        { "outputType", paramIds::ints::outputType, getIntParamId },
        { "limiterMode", paramIds::ints::limiterMode, getIntParamId },
        { "sidechain", paramIds::bools::sidechain, getBoolParamId },
        { "bypass", paramIds::bools::bypass, getBoolParamId },
        { "preferDark", paramIds::bools::preferDark, getBoolParamId },
        { "histogramHold", paramIds::bools::histogramHold, getBoolParamId },
        { "showStats", paramIds::bools::showStats, getBoolParamId },
        { "liveMonitoring", paramIds::bools::liveMonitoring, getBoolParamId },
        { "thresholdLink", paramIds::bools::thresholdLink, getBoolParamId },
        { "deltaX", paramIds::floats::deltaX, getFloatParamId },
        { "deltaY", paramIds::floats::deltaY, getFloatParamId },
        { "deltaT", paramIds::floats::deltaT, getFloatParamId },
        { "ratioCompress", paramIds::floats::ratioCompress, getFloatParamId },
        { "ratioExpand", paramIds::floats::ratioExpand, getFloatParamId },
        { "shaderParam1", paramIds::floats::shaderParam1, getFloatParamId },
        { "shaderParam2", paramIds::floats::shaderParam2, getFloatParamId },
        { "shaderParam3", paramIds::floats::shaderParam3, getFloatParamId },
        { "panelParam1", paramIds::floats::panelParam1, getFloatParamId },
        { "panelParam2", paramIds::floats::panelParam2, getFloatParamId },
        { "panelParam3", paramIds::floats::panelParam3, getFloatParamId },
        { "gainReduction", paramIds::floats::gainReduction, getFloatParamId },
        { "deltaFieldType", paramIds::ints::deltaFieldType, getIntParamId },
        { "deltaField", paramIds::bools::deltaField, getBoolParamId },
        { "preferDark", paramIds::bools::preferDark, getBoolParamId },
        { "miniMode", paramIds::bools::miniMode, getBoolParamId },
        { "breath", paramIds::bools::breath, getBoolParamId },
        { "vibeCheck", paramIds::bools::vibeCheck, getBoolParamId },
        { "milkMode", paramIds::bools::milkMode, getBoolParamId },
        { "barMode", paramIds::bools::barMode, getBoolParamId },
    };
    // EXPECT_STREQ compares characters, not pointers, and counts a null result as different from a
    // text. It does not stop the loop, so one run reports every row that disagrees.
    for (const auto& n : named)
        EXPECT_STREQ (n.catalogue (n.id), n.identifier);
}
