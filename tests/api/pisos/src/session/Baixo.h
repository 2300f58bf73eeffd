// Planted: a session header that reaches up into the engine.
#pragma once
#include "PlatBase.h"
#include "engine/Alto.h"
