// Operator access password of the top-up management menu, the PIN-pad working key and the
// top-up report per operator.
#pragma once
#include <cstdint>

struct PassoFluxo;

// The working key for passwords typed on the PIN pad, as 16 upper-case hex digits and NUL
// (buffer of at least 17 bytes). The length written (16), or -1.
int32_t MontaChaveTrabalhoPinPad(char* buffer);
// 0 when the running call's operator has no password registered, nonzero otherwise.
int32_t SenhaAcessoDefinida();
// The collection steps' key of a PIN-pad password: "50" and the working key.
int32_t MontaChaveSenhaPinPad(int32_t campo, char* chave, int32_t tamanho);

// Steps of the password: the typed password (slot 332) against the stored one; the new
// password (330) against its confirmation (331); storing the new password; the options
// of the management menu.
int32_t VerificaSenhaOperador(PassoFluxo* passo);
int32_t ConfirmaNovaSenhaOperador(PassoFluxo* passo);
int32_t GravaNovaSenhaOperador(PassoFluxo* passo);
int32_t DefineOpcoesSenhaOperador(PassoFluxo* passo);
// Enables of the register (no password yet) and change options.
int32_t* HabilitacaoCadastroSenha();
int32_t* HabilitacaoAlteracaoSenha();

// The report: the dated totals as a menu; the chosen date and file into slots 328 and
// 329; the report handed to the host as results 123 ("05") and 122.
int32_t MenuDatasRelatorioRecarga(PassoFluxo* passo);
int32_t DefineDataRelatorioRecarga(int32_t item, PassoFluxo** alvo);
int32_t EmiteRelatorioRecarga(PassoFluxo* passo);
// Option "by period" of a module's report menu.
int32_t MarcaRelatorioPorPeriodo(PassoFluxo* passo);
int32_t ObtemRelatorioPorPeriodo();
// Start of a function: the menu flags and the report-by-period mark cleared.
void ReiniciaSenhaOperador();
