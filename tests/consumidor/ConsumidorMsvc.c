/* A caller built as an MSVC program would be (no mingw run-time), linked with the import
 * library an MSVC user makes from the kit's CliNavro.def. Exit code 0 when ObtemVersao
 * answers through the stdcall import. */
#include "CliNavro.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned codigo);

static char versao[16];
static char identificacao[80];

void __stdcall Inicio(void) {
    const int32_t r = ObtemVersao(versao, identificacao);
    ExitProcess(r == 0 && versao[0] >= '0' && versao[0] <= '9' && versao[1] == '.' ? 0 : 1);
}
