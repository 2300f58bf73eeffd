// Paths of the running module and the file-system separator.
#pragma once
#include <string>

namespace plat {

// Full path of the module (shared library or executable) that holds this code.
std::string CaminhoModulo();
// Directory separator of this system.
char SeparadorDiretorio();
// True when the path is absolute on this system.
bool CaminhoAbsoluto(const char* caminho);

} // namespace plat
