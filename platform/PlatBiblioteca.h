// Run-time loading of shared libraries.
#pragma once

namespace plat {

// Loads exactly the given path (or, without a directory part, through the system
// loader's own search, which never includes the current directory).
void* BibliotecaCarrega(const char* caminho);
void* BibliotecaSimbolo(void* modulo, const char* nome);
// Nonzero on success.
int BibliotecaDescarrega(void* modulo);
// File name suffix of shared libraries on this system (".so", ".dll").
const char* BibliotecaExtensao();
// Prefix of library file names on this system ("lib" or "").
const char* BibliotecaPrefixo();

} // namespace plat
