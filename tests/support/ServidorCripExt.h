// The server end of the message encryption lives with the sample server's library.
#pragma once
#include "servidor/ServidorCripExt.h"
