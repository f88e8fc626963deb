#pragma once

namespace qel
{

/** The parameters a target-distribution fit reads, gathered once by the caller. */
struct LoudnessDistributionSettings
{
    // Parameter ids of the store
    static constexpr int idLoudnessType = 10;     // int "loudnessTypeV2"
    static constexpr int idDistributionType = 11; // int "distributionType"
    static constexpr int idLowLevelType = 20;     // int "lowLevelTypeV3"
    static constexpr int idDistributionSkew = 100; // float "distributionSkew"
    static constexpr int idSourceMinLUFS = 29;    // floats 29..32 LUFS ranges, 33..36 DBFS ranges

    int distributionType = 1; // 0 uniform, 1 normal, 2 reference, 3 source
    int lowLevelType = 0;     // 0 makeup, 1 hold, 2 bypass, 3 gate
    int currentLoudnessType = 5;
    float skew = 0.0f;
    float sourceMinLUFS = -30.0f, sourceMaxLUFS = -10.0f, targetMinLUFS = -30.0f, targetMaxLUFS = -10.0f;
    float sourceMinDBFS = -40.0f, sourceMaxDBFS = -3.0f, targetMinDBFS = -40.0f, targetMaxDBFS = -3.0f;

    static LoudnessDistributionSettings fromParams (const PluginParams&);
};

/** The two analytic models a target distribution is drawn from: uniform on [0, 1] and a skewed
    normal curve with location 0.5 and scale 0.5 whose shape follows the skew parameter. */
class LoudnessDistribution
{
public:
    LoudnessDistribution() = default;
    virtual ~LoudnessDistribution() = default;

    /** Rebuilds the skewed normal model when the skew changed. A non-finite skew is ignored. */
    void setSkew (float skew);

    float uniformPdf (float u) const;
    float skewNormalPdf (float u) const;

    float getUniformLower() const noexcept { return uniformLower; }
    float getUniformUpper() const noexcept { return uniformUpper; }
    float getNormaliser() const noexcept { return normaliser; }
    float getCdfAtZero() const noexcept { return cdfAtZero; }
    float getCdfAtOne() const noexcept { return cdfAtOne; }
    float getCachedSkew() const noexcept { return cachedSkew; }
    int getModelBuilds() const noexcept { return modelBuilds; }

private:
    float uniformLower = 0.0f, uniformUpper = 1.0f;
    float location = 0.5f, scale = 0.5f, shape = 0.0f;
    float cdfAtZero = loudness_memory::negInf;
    float cdfAtOne = loudness_memory::posInf;
    float normaliser = 1.0f;
    float cachedSkew = loudness_memory::negInf;
    int modelBuilds = 0;
};

} // namespace qel
