// Planted: the protocol reaching sideways into the devices.
#pragma once
#include "session/Baixo.h"
#include "devices/Dispositivo.h"
