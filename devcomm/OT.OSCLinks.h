// The OSC transports a device's hardware interfaces talk through (they live with OSC).
#pragma once

#include "osc/OSC.UDP.h"
#include "osc/OSC.USB.h"
