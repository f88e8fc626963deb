/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_common
  vendor:             QEL Software
  version:            6.1.6
  name:               QEL common framework
  description:        Parameter store, loudness measurement, processor base, GUI kit, application base and test runner shared by QEL products.
  license:            Proprietary
  minimumCppStandard: 20

  dependencies:       juce_audio_utils juce_dsp juce_opengl

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_COMMON_H_INCLUDED

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

//==============================================================================
// Parameter model
#include "params/PluginParamIds.h"
#include "params/PluginParams.h"
#include "params/PluginParameterDefaults.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginIntParamChoices.h"
// (end of parameter model)

//==============================================================================
// GUI theme: embedded fonts, icon glyphs, theme colours, textures and the look-and-feel
#include <map>
#include "gui/theme/PluginFonts.h"
#include "gui/theme/PluginTextureLoader.h"
#include "gui/theme/PluginDefaultLookAndFeel.h"
#include "gui/theme/PluginTheme.h"
#include "gui/lookandfeel/PluginLookAndFeel.h"
// (end of GUI theme)

//==============================================================================
// Host bridge and run modes
#include <bitset>
#include "host/PluginRunModes.h"
#include "host/PluginHostCalls.h"
#include "host/PluginAudioParameterState.h"
#include "host/PluginParameterHostProcessor.h"
#include "host/PluginParameterTraits.h"
#include "host/PluginStandaloneFilterApp.h"
// (end of host bridge)

//==============================================================================
// Running statistics, true peak, measurement core and loudness meter
#include "meter/PluginRunningSum.h"
#include "meter/PluginRunningExtremum.h"
#include "meter/PluginWindowPool.h"
#include "meter/Ebur128Interpolator.h"
#include "meter/Ebur128State.h"
#include "meter/LoudnessMeter.h"
// (end of meter)

//==============================================================================
// Weighting filters, detector EQ, level conversions and ramps
#include "filters/LoudnessFiniteSamples.h"
#include "filters/LoudnessWeightingFilter.h"
#include "filters/LoudnessLevels.h"
#include "filters/LoudnessRampProcessor.h"
#include "filters/LoudnessDetectorEQ.h"
#include "filters/LoudnessMonitorTransition.h"
// (end of filters)

//==============================================================================
// Test runner
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace boost::asio { class thread_pool; }
struct sqlite3;

#include "update/PluginUpdateFeed.h"
#include "update/PluginWebLinks.h"
#include "processor/EditorSet.h"
#include "processor/MessageThreadTicker.h"
#include "PluginTests/PluginTestAssertions.h"
#include "PluginTests/PluginTestCrashContext.h"
#include "PluginTests/PluginTests.h"
#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTestGui.h"
// (end of test runner)

//==============================================================================
// Screening of outside input: XML text and audio files
#include <optional>
#include <string>
#include <unordered_set>
#include "input/PluginXmlReader.h"
#include "input/PluginAudioFileGuard.h"
// (end of input screening)

//==============================================================================
// Global settings
#include <condition_variable>
#include <map>
#include <optional>
#include <thread>
#include "settings/PluginJson.h"
#include "settings/PluginSettingsLock.h"
#include "settings/PluginSettingsFile.h"
#include "settings/PluginGlobals.h"
// (end of global settings)

//==============================================================================
// Audio processor base
#include "processor/PluginAudioProcessor.h"
// (end of audio processor base)

//==============================================================================
// Framework test suites
#include "PluginTests/PluginTestTempFolder.h"
#include "PluginTests/PluginTestGlobals.h"
// (end of framework test suites)

//==============================================================================
// Processor state: editor size, state blocks and state files
#include <cstring>
#include "state/PluginStateBlock.h"
#include "state/PluginEditorState.h"
#include "state/PluginStateFile.h"
// (end of processor state)

//==============================================================================
// GUI kit: component registries, layout helpers, bound controls and small widgets
#include <deque>
#include "gui/widgets/GuiComponentManager.h"
#include "gui/widgets/FlexBoxPool.h"
#include "gui/widgets/ButtonStrip.h"
#include "gui/widgets/PluginGuiParameterComponents.h"
#include "gui/widgets/PluginPlainTextEditor.h"
#include "gui/widgets/LoudnessDragSnapSlider.h"
#include "gui/widgets/PluginUiScale.h"
#include "gui/widgets/PluginCatalogBrowser.h"
// (end of GUI kit)

//==============================================================================
// Audio files: state machine, loaded-file data, resampling playback source
#include "audiofile/StateMachine.h"
#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginResamplingAudioSource.h"
// (end of audio files)

//==============================================================================
// GUI widgets
#include "gui/widgets/PluginProgressWindow.h"
// (end of GUI widgets)

//==============================================================================
// Capture runs: options, script, cameras, audio, frame recorder and the capture window
#include <sys/types.h>
#include "capture/PluginCaptureOptions.h"
#include "capture/PluginCaptureParameters.h"
#include "capture/PluginCaptureCamera.h"
#include "capture/PluginCaptureAudioFile.h"
#include "capture/PluginVideoEncoder.h"
#include "capture/PluginFrameRecorder.h"
#include "capture/PluginCapture.h"
// (end of capture runs)
