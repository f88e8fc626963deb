#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

TEST (ParamIds, EveryNamedIdIsItsParametersCatalogueId)
{
    struct Named { const char* identifier; int id; const char* (*catalogue) (int) noexcept; };
    const Named named[] {
        { "limiterLookaheadMs", paramIds::floats::limiterLookaheadMs, getFloatParamId },
        { "limiterThreshold", paramIds::floats::limiterThreshold, getFloatParamId },
        { "limiterCeiling", paramIds::floats::limiterCeiling, getFloatParamId },
        { "inputGainV2", paramIds::floats::inputGainV2, getFloatParamId },
        { "outputGainV2", paramIds::floats::outputGainV2, getFloatParamId },
        { "dryWet", paramIds::floats::dryWet, getFloatParamId },
        { "blockSizeUnits", paramIds::ints::blockSizeUnits, getIntParamId },
        { "loudnessTypeV2", paramIds::ints::loudnessTypeV2, getIntParamId },
        { "rasterType", paramIds::ints::rasterType, getIntParamId },
        { "outputType", paramIds::ints::outputType, getIntParamId },
        { "limiterMode", paramIds::ints::limiterMode, getIntParamId },
        { "sidechain", paramIds::bools::sidechain, getBoolParamId },
        { "bypass", paramIds::bools::bypass, getBoolParamId },
        { "histogramHold", paramIds::bools::histogramHold, getBoolParamId },
        { "showStats", paramIds::bools::showStats, getBoolParamId },
        { "liveMonitoring", paramIds::bools::liveMonitoring, getBoolParamId },
        { "thresholdLink", paramIds::bools::thresholdLink, getBoolParamId },
    };
    for (const auto& n : named)
        EXPECT_STREQ (n.catalogue (n.id), n.identifier);
}
