#include "PlatMensagens.h"

namespace plat {

// No window messages on this system.
void ProcessaMensagensJanela() {}

} // namespace plat
