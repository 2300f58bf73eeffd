// After the server's reply to a chip transaction on the shared PIN pad: the cryptogram into
// the receipt lines, the reply's records handed to the card's finish, and whether the reply
// may then be processed.
#pragma once
#include "session/EstadoPersistente.h"
#include "session/ServicosChip.h"

#include <cstdint>

// The cryptogram (16 characters, or "" for none) into every 'I' record of 6 to 39 bytes
// holding "ARQC:" and "[]" (the reply grows by 14 bytes each; without a cryptogram, or when
// the reply would pass its buffer, the record is blanked). *tamanho updated.
void ExtraiArqc(uint8_t* resposta, int32_t* tamanho, int32_t capacidade, const char* criptograma);

// The request the reply answers, as the send took it (the request's own length, before the
// trailer).
struct RequisicaoChip {
    int32_t codigo;
    uint16_t palavra;
    int32_t tamanho;
};

// 0: process the reply; nonzero: the caller resolves the pending state and returns the
// reply code (-120 for 0) without processing it. A transaction the server holds ('Z') that
// the card or the issuer refused is recorded as pending under the request code and payment
// type and undone. Under chip mode 1 a card refusal, and a card approval the server could
// not reach the issuer for (131), send the request again with the card's final data; that
// reply's code and length come back in *codigoResposta and *tamanho and the answer is its
// length.
int32_t VerificaFinalizaProcessamentoEmvPadrao(uint16_t* codigoResposta, int32_t* tamanho,
                                               const RequisicaoChip& req, int32_t tipoPagamento);

// The records of a chip transaction's reply the card's finish reads, each bounded by its
// record and its copy; the 'Z' record's data (the confirmation text) into textoZ.
void ColetaRespostaChip(const uint8_t* resposta, int32_t tamanho, RespostaChip& r,
                        char (&textoZ)[kTamanhoDadosConfirmacao + 1]);
