// Window-message pump of the calling thread.
#pragma once

namespace plat {

// Dispatches the window messages waiting for the calling thread; returns when none waits.
void ProcessaMensagensJanela();

} // namespace plat
