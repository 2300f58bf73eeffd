// The acquirer's administrative functions (communication test, service-order close, the
// statistics report on request) in the management menu, and the daily statistics report
// at connection.
#pragma once
#include <cstdint>

struct PassoFluxo;

constexpr int32_t kTamanhoBlocoEstatisticaRedecard = 246;

// Fills n characters with blanks and copies at most n characters of the text over them;
// the position after the field.
char* CopiaTextoPreenchido(char* posicao, const char* texto, int32_t n);
// The statistics block (246 characters and a NUL) at the position.
void MontaBlocoEstatisticaRedecard(char* posicao);
// After every connection: the daily report when [Geral] EnvioEstatisticaRedecard asks for it.
void EnviaEstatisticaPendenteRedecard();

int32_t ExecutaTesteComunicacaoRedecard(PassoFluxo* passo);
int32_t EnviaEstatisticaRedecard(PassoFluxo* passo);
int32_t ExecutaBaixaOsRedecard(PassoFluxo* passo);

void RegistraModuloRedecard();
