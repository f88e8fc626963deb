/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_loudness
  vendor:             QEL Software
  version:            6.1.6
  name:               QEL Tervane product module
  description:        Parameter accessors, loudness engine, processor, editor, pages and application of QEL Tervane.
  license:            Proprietary
  minimumCppStandard: 20

  dependencies:       qel_common

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_LOUDNESS_H_INCLUDED

#include <qel_common/qel_common.h>

//==============================================================================
// Parameter accessors, interface set, host bridge
#include <optional>
#include <type_traits>
#include "gain/LoudnessMeasurementType.h"
#include "params/LoudnessTypes.h"
#include "params/LoudnessParams.h"
#include "params/LoudnessInterfaces.h"
#include "app/LoudnessStandaloneFilterApp.h"
// (end of parameter accessors)

//==============================================================================
// Gain computer: timeline, transfer curves, look-ahead, limiter, ballistics
#include "gain/LoudnessGainTypes.h"
#include "gain/LoudnessMeasurementType.h"
#include "gain/LoudnessTimeline.h"
#include "gain/LoudnessSeriesTimeline.h"
#include "gain/LoudnessTransferCurve.h"
#include "gain/LoudnessLookahead.h"
#include "gain/LoudnessTruePeakDetector.h"
#include "gain/LoudnessLimiter.h"
#include "gain/LoudnessGainShaping.h"
// (end of gain computer)

//==============================================================================
// Histograms, history, range learning, snapshots, optimisation state
#include "memory/LoudnessMemoryTypes.h"
#include "memory/LoudnessRangeTable.h"
#include "memory/LoudnessOptimizationState.h"
#include "memory/LoudnessDistribution.h"
#include "memory/LoudnessHistograms.h"
#include "memory/LoudnessSnapshots.h"
#include "memory/LoudnessSnapshotTransfer.h"
#include "memory/LoudnessUpdateRing.h"
#include "memory/LoudnessHistory.h"
#include "memory/LoudnessRangeLearning.h"
// (end of engine memory)

//==============================================================================
// Offline analysis of whole files and optimisation (ranking) of analysed files
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include "analysis/LoudnessAnalysis.h"
#include "analysis/LoudnessOptimization.h"
// (end of offline analysis)

//==============================================================================
// The engine: stream state, block FIFOs, engine object, block processing, parameter handling
#include <future>
#include <unordered_map>
#include "presets/LoudnessGlobalDocuments.h"
#include "presets/LoudnessPresetParams.h"
#include "presets/LoudnessGlobals.h"
#include "presets/LoudnessPresets.h"
#include "engine/LoudnessBlockFifo.h"
#include "engine/LoudnessStreamState.h"
#include "engine/LoudnessBlockSettings.h"
#include "engine/Loudness.h"
// (end of engine)
//==============================================================================
// Channels the engine leaves out of its measurement records
#include "engine/LoudnessLfeChannels.h"
// (end of measured channels)

//==============================================================================
// Product self-tests
#include <functional>
#include <iomanip>
#include <sstream>

#include "LoudnessTest/LoudnessTest.h"
// (end of product self-tests)

//==============================================================================
// Product settings, embedded documents, presets and themes
#include <unordered_map>
#include "presets/LoudnessGlobalDocuments.h"
#include "presets/LoudnessPresetParams.h"
#include "presets/LoudnessGlobals.h"
#include "presets/LoudnessPresets.h"
// (end of presets)

//==============================================================================
// Processor state: comparison slots, legacy migration, state serialisation
#include <span>
#include "state/ABSlotRecord.h"
#include "state/LoudnessLegacyStateMigration.h"
#include "state/LoudnessStateSerialization.h"
#include "state/LoudnessProcessorState.h"
// (end of processor state)

//==============================================================================
// Pages: the product's component manager
#include "pages/LoudnessGuiComponentManager.h"
#include "pages/LoudnessPageMaths.h"
#include "pages/LoudnessDirtyBits.h"
#include "pages/LoudnessPageParamIds.h"
#include "pages/LoudnessControlPageIds.h"
#include "pages/LoudnessCompensationAction.h"
#include "pages/LoudnessPopupComponentItem.h"
#include "pages/LoudnessMenuParamIds.h"
#include "pages/LoudnessPresetBrowser.h"
#include "pages/LoudnessPresetManager.h"
#include "pages/LoudnessPresetManagerHolder.h"
#include "pages/LoudnessColourPickerButton.h"
// (end of pages)
// The audio file: loading, analysis, playback state, optimisation, render and export
#include "app/LoudnessAudioFilePlaybackState.h"
#include "app/LoudnessAudioFile.h"
#include "app/LoudnessAudioFileExportDialog.h"
#include "app/LoudnessUpdateChecker.h"
#include "app/LoudnessUpdateRows.h"
// (end of audio file)

//==============================================================================
// Audio processor
#include "processor/LoudnessGainChangeWriteFeature.h"
#include <list>
#include "editor/LoudnessPictureHash.h"
#include "editor/LoudnessRasterDrawRequest.h"
#include "editor/LoudnessShaderSet.h"
#include "editor/LoudnessRasterVariants.h"
#include "editor/LoudnessRasterCoverage.h"
#include "editor/LoudnessEditorTextures.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"
// (end of audio processor)

//==============================================================================
// Editor and pages: top-level GUI, page set, tab framework, range sliders, parameter controls
#include "editor/LoudnessSliderText.h"
#include "editor/PeakGRMeter.h"
#include "editor/LoudnessVisualizationArea.h"
#include "pages/LoudnessGuiTab.h"
#include "pages/LoudnessGuiRanges.h"
#include "pages/LoudnessGuiComponents.h"
#include "pages/LoudnessGuiStandard.h"
#include "pages/LoudnessMenuItems.h"
#include "pages/LoudnessVisualizerMenu.h"
#include "pages/LoudnessSnapshotsMenu.h"
#include "pages/LoudnessDynamicsMenu.h"
#include "editor/LoudnessGui.h"
// (end of editor)

//==============================================================================
// Loudness view: panels, display ranges, histories, histograms, thresholds, texts
#include <optional>
#include <sstream>
#include <unordered_map>
#include "visualisation/LoudnessVisualizationParams.h"
#include "visualisation/LoudnessPanelLayout.h"
#include "visualisation/LoudnessDisplayRanges.h"
#include "visualisation/LoudnessRasterLayers.h"
#include "visualisation/LoudnessThresholdMaths.h"
#include "visualisation/LoudnessVisualizationText.h"
#include "visualisation/LoudnessThresholds.h"
#include "visualisation/LoudnessVisualizationComponent.h"
// (end of loudness view)

//==============================================================================
// Capture runs: views and the product's run
#include "app/LoudnessCaptureView.h"
#include "app/LoudnessCapture.h"
// (end of capture runs)

//==============================================================================
// Audio-file check
#include <array>
#include <functional>
#include "filecheck/LoudnessFileCheck.h"
// (end of audio-file check)
