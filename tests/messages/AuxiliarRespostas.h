// Service records of replies and the opening reply of a server, for the connection and
// exchange tests: those of the sample server's library.
#pragma once
#include "servidor/QuadrosServidor.h"

namespace aux {
using namespace servidor;
} // namespace aux
