// The loyalty bonus of network 31: function 150 consults a card's bonus, function 252
// registers a bonus purchase (kept for re-sending before it goes, so a lost reply is sent
// again by the next call); functions 253 to 256 collect their data and answer -3.
#pragma once
#include <cstdint>

struct PassoFluxo;

// "{TipoSegmento=" of a call: every later bonus request carries "SEGMENTO:%02d".
void DefineSegmentoBonus(int32_t segmento);
// Final step of every bonus flow, by the running function: 150 the consultation, 252 the
// registration, -3 otherwise.
int32_t FinalizaBonus(PassoFluxo* passo);
// Stores the request for re-sending. The re-send slot, or a negative code (-2 no memory).
int32_t GravaDadosReenvioBonus(uint8_t flag, uint16_t codigoRequisicao, uint16_t rede,
                               const char* requisicao, int32_t tamanho);

void RegistraModuloBonus();
