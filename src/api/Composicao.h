// The composition of the library: the one place that knows which parts and modules exist.
#pragma once

// Registers, at load, every part's functions in the session's registry (the transaction's
// life and the module moments) and installs the default PIN-pad and transport functions in
// the hook table. Adding a module is one line here.
void CompoeBiblioteca();
