// Run-time loading of libraries named by the configuration.
#pragma once

// An absolute path is loaded as given. A bare name ("name.dll") is looked for as
// libname.so, then name.so, beside this library, then through the system loader's own
// search; never in the current directory. Returns the module handle or nullptr.
void* CarregaBiblioteca(const char* nome);
// The same name looked for in that folder only, by full path.
void* CarregaBibliotecaDoDiretorio(const char* diretorio, const char* nome);
void* ObtemEnderecoFuncao(void* modulo, const char* funcao);
int DescarregaBiblioteca(void* modulo);
const char* ObtemErroBiblioteca();
