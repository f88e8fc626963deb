// The limiter in True Peak mode holds a -1 dBTP ceiling on hard material, judged by an
// independent band-limited reconstruction at 16 points per sample (TruePeakReference).

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <EngineParamByName.h>

#include <LimiterTestSignals.h>
#include <TruePeakReference.h>

#include <cstring>

using namespace qel;

namespace
{
void set (Loudness& e, const char* identifier, double value) { testsupport::setParamByName (e, identifier, value); }

constexpr double ceilingDb = -1.0;

struct LimiterSetup
{
    const char* name;
    int hostBlock = 512;
    bool doublePrecision = false;
    bool linked = false;            // a linked loudness type: the limiter reads all channels' peaks together
    bool sidechain = false;         // the detector hears a quiet sidechain; the limiter must still hold the main input
    float engineBlockMs = 0;        // 0: the default engine block (1 ms)
    float lookaheadMs = 3.0f;       // the limiter's look-ahead (default 3 ms)
    float budgetMs = -1;            // < 0: the default look-ahead budget (100 ms)
};

/** Runs a signal through an engine limiting true peaks at the ceiling; returns the output
    without the latency. */
template <typename T>
std::vector<std::vector<float>> limit (const testsupport::LimiterTestSignal& s, double rate, const LimiterSetup& setup)
{
    Loudness e;
    set (e, "limiterMode", 1);
    set (e, "limiterThreshold", ceilingDb);
    set (e, "limiterCeiling", ceilingDb);
    set (e, "limiterLookaheadMs", setup.lookaheadMs);
    if (setup.linked)
        set (e, "loudnessTypeV2", 5);
    if (setup.sidechain)
        set (e, "sidechain", 1);
    if (setup.engineBlockMs > 0)
        set (e, "blockSizeMs", setup.engineBlockMs);
    if (setup.budgetMs >= 0)
        set (e, "lookaheadBudgetMs", setup.budgetMs);
    const int hostBlock = setup.hostBlock;
    e.prepare (rate, hostBlock, 2, 2);
    const int latency = e.getLatency();
    const int n = (int) s.channels[0].size();

    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) n));
    juce::AudioBuffer<T> block (2, hostBlock), quiet (2, hostBlock);
    for (int pos = 0; pos < n + latency; pos += hostBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
            {
                block.setSample (ch, i, pos + i < n ? (T) s.channels[(size_t) ch][(size_t) (pos + i)] : T (0));
                quiet.setSample (ch, i, (T) (0.01 * std::sin (0.05 * (pos + i))));
            }
        e.processBlock (block, setup.sidechain ? quiet : block, block, pos, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostBlock; ++i)
                if (const int k = pos + i - latency; k >= 0 && k < n)
                    out[(size_t) ch][(size_t) k] = (float) block.getSample (ch, i);
    }
    return out;
}

double truePeakDb (const testsupport::TruePeakReference& reference, const std::vector<std::vector<float>>& channels)
{
    double peak = -HUGE_VAL;
    for (const auto& c : channels)
        peak = std::max (peak, reference.peakDb (c.data(), (int) c.size()));
    return peak;
}

void checkSignal (const testsupport::TruePeakReference& reference, const testsupport::LimiterTestSignal& s,
                  double rate, const LimiterSetup& setup, double toleranceDb = 0.1)
{
    SCOPED_TRACE (testing::Message() << s.name << " at " << rate << " Hz, " << setup.name);
    ASSERT_GT (truePeakDb (reference, s.channels), ceilingDb + 1.0) << "the signal must need limiting";

    const auto out = setup.doublePrecision ? limit<double> (s, rate, setup) : limit<float> (s, rate, setup);
    const double peak = truePeakDb (reference, out);
    EXPECT_LE (peak, ceilingDb + toleranceDb);
    EXPECT_GE (peak, ceilingDb - 0.5) << "limited, not muted";
}
} // namespace

// At the defaults every hard signal, tones at fs/4 and fs/3 among them, stays within 0.05 dB of
// the ceiling. One case per common rate and signal, so that they run side by side; the last case
// of a rate takes any further signals too.
constexpr size_t hardSignalCases = 6;

class TruePeakLimiterAtRate : public ::testing::TestWithParam<std::tuple<double, size_t>> {};

TEST_P (TruePeakLimiterAtRate, HardMaterialStaysUnderTheCeiling)
{
    const testsupport::TruePeakReference reference;
    const auto [rate, first] = GetParam();
    const auto signals = testsupport::makeLimiterTestSignals (rate, 2.0);
    ASSERT_LT (first, signals.size());
    const size_t end = first + 1 == hardSignalCases ? signals.size() : first + 1;
    for (size_t i = first; i < end; ++i)
        checkSignal (reference, signals[i], rate, { "defaults" }, 0.05);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, TruePeakLimiterAtRate,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Range ((size_t) 0, hardSignalCases)),
                          [] (const ::testing::TestParamInfo<std::tuple<double, size_t>>& info)
                          {
                              return std::to_string ((int) std::get<0> (info.param)) + "_signal"
                                   + std::to_string (std::get<1> (info.param));
                          });

// The ceiling holds whatever the blocks and the routing: one case per setup, side by side.
const LimiterSetup blockAndRoutingSetups[] {
    { "double precision", 512, true },
    { "linked loudness type", 512, false, true },
    { "quiet sidechain", 512, false, false, true },
    { "40-sample engine blocks, host blocks of 37", 37, false, false, false, 40.0f / 48.0f },
    { "32-sample engine blocks (the shortest)", 256, false, false, false, 32.0f / 48.0f },
    { "2048-sample engine blocks", 512, false, false, false, 2048.0f / 48.0f },
    { "no limiter look-ahead", 512, false, false, false, 0.0f, 0.0f },
    { "10 ms limiter look-ahead", 1024, false, false, false, 0.0f, 10.0f },
};

class TruePeakLimiterSetup : public ::testing::TestWithParam<size_t> {};

TEST_P (TruePeakLimiterSetup, TheCeilingHoldsWhateverTheBlocksAndRouting)
{
    const auto& setup = blockAndRoutingSetups[GetParam()];
    const testsupport::TruePeakReference reference;
    for (const auto& s : testsupport::makeLimiterTestSignals (48000.0, 1.0))
        if (s.name == "broadband bursts" || s.name == "full-scale noise bursts")
            checkSignal (reference, s, 48000.0, setup);
}

INSTANTIATE_TEST_SUITE_P (BlocksAndRouting, TruePeakLimiterSetup,
                          ::testing::Range ((size_t) 0, std::size (blockAndRoutingSetups)),
                          [] (const ::testing::TestParamInfo<size_t>& info)
                          {
                              std::string name;
                              for (const char* c = blockAndRoutingSetups[info.param].name; *c != 0; ++c)
                                  if (std::isalnum ((unsigned char) *c))
                                      name += *c;
                              return name;
                          });

// Without a look-ahead budget the limiter's own detector reports each block late, yet its
// readings still hold the body of a tone at fs/4, which the meters' 4-fold interpolation reads
// 0.1 dB low when its samples sit at 45 degrees.
TEST (TruePeakLimiter, ATonesBodyHoldsTheCeilingWithoutALookaheadBudget)
{
    const testsupport::TruePeakReference reference;
    LimiterSetup setup { "no look-ahead budget" };
    setup.budgetMs = 0.0f;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : testsupport::makeLimiterTestSignals (rate, 1.0))
            if (s.name == "fs/4 tones")
                checkSignal (reference, s, rate, setup);
}
