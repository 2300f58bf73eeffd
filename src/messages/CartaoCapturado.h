// Captured card data hand-off: the one place where the engine passes a card it read or was
// typed to the secure card table and forwards the table's outputs (masked number,
// enciphered tracks, flags) to the host. With it, the small services that go with a
// captured card: the table in memory, the parameter text of a communication library, the
// transaction code, the total value of the transaction and the cash-and-change step.
#pragma once
#include "CliNavro.h"

#include <cstdint>

struct PassoFluxo;

// Hands the chosen card data (slots 14, 8, 7, 16, 15) to the secure card table and its
// outputs to the host. 0 (also when the table is not active or the card is refused by it),
// or -2 when the host refused an output. A datum longer than its working copy passes
// nothing at all for that card.
int32_t RetornaDadosCartaoCapturado(int32_t numero, int32_t trilha1, int32_t trilha2,
                                    int32_t trilha3, int32_t validade);

// 1 while a table text is loaded.
int32_t TabelaCartaoSeguroAtiva();
// Keys "11" and "12" back into memory (configuration, a change of store or terminal, and
// after the opening exchange rewrote them).
void RestauraTabelaCartaoSeguro();
// The texts in memory (tests, the hand-off).
const char* TextoTabelaCartaoSeguro();
const char* TextoChaveTabelaCartaoSeguro();

// What a communication library's "ConfiguraParametros" receives: the 32-byte head of the
// last version-1 frame in bloco, and "CNPJ=...;" (when the CNPJ is configured) and
// "Valor=...;" in texto, whole items only, within tamanho bytes. 0, or -1 for NULL buffers.
int32_t CLINAVRO_CALL ObtemParametrosComunicacao(uint8_t* bloco, char* texto, int32_t tamanho);

// The transaction code is the network code of the running transaction.
int32_t ObtemCodigoTransacao();
void DefineCodigoTransacao(int32_t codigo);

// Sum in cents of the value (slot 0; without it in a banking-correspondent function, the
// correspondent's total), the withdrawal (slot 2) and, unless the call says the value
// includes them, the fees of slots 18 and 69. Never wraps.
int64_t CalculaValorTotal();

// What the banking correspondent tells the two above: its documents' total and its running
// group (0 none). Installed by the module; none: neither counts.
struct ServicosCorrespondenteCapturado {
    int64_t (*total)() = nullptr;
    int32_t (*grupo)() = nullptr;
};
void DefineServicosCorrespondenteCapturado(const ServicosCorrespondenteCapturado& servicos);

// Step of the cash payment: asks the cash amount (command 34) until it covers the amount
// due; a larger one hands the change as result 130 and shows it. RET_PROXIMO, or -2.
int32_t ColetaValorDinheiroTroco(int64_t valorDevido);
