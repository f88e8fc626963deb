#include "qel_loudness.h"
