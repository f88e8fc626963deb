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
// (end of parameter accessors)

//==============================================================================
// Gain computer: timeline, transfer curves, look-ahead, limiter, ballistics
// (end of gain computer)

//==============================================================================
// Histograms, history, range learning, snapshots, optimisation state
// (end of engine memory)

//==============================================================================
// Product self-tests
// (end of product self-tests)

//==============================================================================
// Product settings, embedded documents, presets and themes
#include <unordered_map>
#include "presets/LoudnessGlobalDocuments.h"
#include "presets/LoudnessPresetParams.h"
#include "presets/LoudnessGlobals.h"
#include "presets/LoudnessPresets.h"
// (end of presets)
