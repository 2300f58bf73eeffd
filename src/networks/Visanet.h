// The card network of network code 125: the card types the consultation lists, filtered by
// the shop's restriction lists, the collection flows of each card type, the network's
// request and the sale, cancellation and chip finishing.
#pragma once
#include <cstdint>

struct PassoFluxo;

constexpr int32_t kRedeVisanet = 125;

// Options of AcrescentaItemVisanet.
constexpr int32_t kItemTamanhoDado = 0x4000;    // the length is in the low 12 bits
constexpr int32_t kItemSomenteDigitos = 0x1000; // non-digits and leading zeros removed
constexpr int32_t kItemSemZero = 0x2000;        // left out when its value is 0
constexpr int32_t kItemSemVazio = 0x8000;       // left out when empty

// Writes "index:" (index >= 0) and the text as one field within fim; the position after it,
// the position given when the item was left out, or nullptr when it does not fit.
char* AcrescentaItemVisanet(char* posicao, const char* fim, int32_t indice, const char* texto,
                            int32_t opcoes);
// The request of the function into the request buffer: its length (0 when it does not
// fit); *offsetCartao the offset the header word points at.
int32_t MontaRequisicaoVisanet(int32_t funcao, uint16_t* offsetCartao);
// The message code, description and title of the sale by its modality (slot 1).
void ObtemDescricaoTransacaoVisanet(const char** codigo, const char** descricao,
                                    const char** titulo);
// 1 when the text is empty or only decimal digits.
int32_t VerificaSomenteDigitos(const char* texto);

void RegistraModuloVisanet();
