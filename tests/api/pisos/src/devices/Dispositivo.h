#pragma once
#include "session/Baixo.h"
