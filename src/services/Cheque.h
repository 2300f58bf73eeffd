// Cheque consultation and guarantee with the bureaus described by the provider file: the
// provider and "Tipo Consulta" menus, the collection the provider's options drive, the
// per-cheque loop, the consultation request and its reply, the forced approval of a denied
// consultation and the cheque parameter query.
#pragma once
#include "session/PassoFluxo.h"

#include <cstdint>

void RegistraModuloCheque();

// The cheques collected in this transaction (other modules store theirs here too).
constexpr int32_t kMaximoCheques = 25;
enum ColunaCheque : int32_t {
    ChequeDados,        // slot 3 as collected
    ChequeData,         // slot 20 (AAAAMMDD)
    ChequeValor,        // slot 87, or the payment value
    ChequeDataAbertura, // slot 88
    ChequeNumero,       // slot 76
    ColunasCheque
};
// The text of a stored cheque's column, nullptr when empty or out of range.
const char* RegistroCheque(int32_t linha, int32_t coluna);
// The cheque being collected, from 0; also the number stored so far.
int32_t IndiceCheque();
// The collection starts again from the first cheque.
void ReiniciaIndiceCheque();
// Steps of the cheque date (slot 20: DDMMAAAA typed, kept as AAAAMMDD; not before today)
// and value (slot 87: above 0, the cheques adding up to the payment of slot 0).
int32_t ValidaDataCheque(PassoFluxo* passo);
int32_t ValidaValorCheque(PassoFluxo* passo);
// Step: result 532 with the cheque's number ("%02u").
int32_t InformaNumeroCheque(PassoFluxo* passo);
// Step: stores the current cheque in its row; back to label 4 until every cheque is in.
// -100 when the table is full.
int32_t ProximoCheque(PassoFluxo* passo);

// Step of another module's flow: "Parcela (n)" with the cheque being collected.
int32_t ExibeNumeroParcela(PassoFluxo* passo);

// What the consultations keep of a reply of tamanho bytes in the reply buffer (the sizes of
// the kept 'H', 'K', 'Z', 'S' and bureau-register data), and the bureau registers and the
// field descriptors of a text as they are walked (their count; -1 for a malformed
// descriptor). For the fuzz targets.
struct ResumoRespostaCheque {
    int32_t h, k, z, s, x, registros;
};
ResumoRespostaCheque LeRespostaConsultaCheque(int32_t tamanho);
int32_t ContaRegistrosConsultaCheque(const char* dados, int32_t tamanho);
int32_t ContaDescritoresCampoCheque(const char* texto);

// The cheque parameter query (ObtemParametrosNavro type 1): 0, -2, -5 or -40.
int32_t ExecutaConsultaParametrosCheque();
