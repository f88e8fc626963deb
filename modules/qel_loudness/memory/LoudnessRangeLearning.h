#pragma once

namespace qel
{

/** Where learning reads and writes the range bounds when they must not go through the store
    directly (the audio thread defers them to the message thread). */
class LoudnessRangeWriter
{
public:
    virtual ~LoudnessRangeWriter() = default;
    virtual float readRange (int id) = 0;
    virtual void writeRange (int id, float value) = 0;
};

/** Engine state a learning step reads, gathered by the block process. */
struct LoudnessLearningContext
{
    LoudnessRangeWriter* writer = nullptr; // null: through the store
    float sampleRate = 48000.0f;
    int blockSize = 48;
    float attackSamples = 0.0f;  // getAttack
    float releaseSamples = 0.0f; // getRelease
    int processingLockCount = 0; // nesting count of the processing lock (a preset or reset being applied)
};

/** Range learning (moving the source or target range toward the spread of the programme's
    loudness) and the block statistics that keep the histograms in step with the timeline. */
struct LoudnessRangeLearning
{
    // Parameter ids of the store
    static constexpr int idLoudnessType = 10;                        // int "loudnessTypeV2"
    static constexpr int idSourceMinLUFS = 29, idSourceMaxLUFS = 30; // floats
    static constexpr int idTargetMinLUFS = 31, idTargetMaxLUFS = 32;
    static constexpr int idSourceMinDBFS = 33, idSourceMaxDBFS = 34;
    static constexpr int idTargetMinDBFS = 35, idTargetMaxDBFS = 36;

    /** The learning step of one block. learningStarted is the stream's flag of a running
        learning period; value is the block's linked loudness of the current type's family. */
    static void updateHistograms (LoudnessHistograms&, PluginParams&, const LoudnessLearningContext&, float value,
                                  bool learnSource, bool learnTarget, bool& learningStarted);
    static void learnRanges (LoudnessHistograms&, PluginParams&, const LoudnessLearningContext&, float value,
                             bool learnSource, bool learnTarget, bool& learningStarted);

    /** One step of a range bound P toward its goal X: up by blockSize / release of the distance,
        down by blockSize / attack, never past X. */
    static float approach (float p, float x, float blockSize, float attack, float release) noexcept;

    /** Replaces one block's four values (stored: the timeline entry's values in series order) and
        swaps their histogram counts; row −1 (no position) and other negative rows are ignored.
        The caller takes stored from the timeline only for a row of 0 or more. */
    static void updateStatistics (LoudnessHistograms&, int row, int type, int channel,
                                  const std::array<float, 4>& values, float* stored) noexcept;
};

} // namespace qel
