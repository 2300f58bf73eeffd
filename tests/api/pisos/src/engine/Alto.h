// Pointing down is allowed.
#pragma once
#include "session/Baixo.h"
#include "devices/Dispositivo.h"
#include "Publico.h"
