// The fleet-fuel card's private chip data: the decoding of its data block into the
// card-data list (a key=value text the module's steps read), the check of a sale against
// it, the EMV data the chip processing writes back, and the validations of the sale-data
// steps (plate, odometer and hour meter, CIU card, driver identification).
//
// The chip data come from the card: every element is read inside its own length, and a
// value that does not fit leaves its key out.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr std::size_t kTamanhoDadosNPTC = 4096;
constexpr int32_t kNPTCArgumento = -1001;
constexpr int32_t kNPTCPlacaDiferente = -1002;
constexpr int32_t kNPTCLeituraRecusada = -1003;
// The list did not fit in kTamanhoDadosNPTC characters.
constexpr int32_t kNPTCListaExcedida = -1004;

// chip: "DPCHIP:" items (item 07 the block as hex) or the hex block itself. valor: the
// value's digits; itens: the sale items (field 152); descritores: the "PRODX:" host
// descriptors (field 263); parametros: lc, vu.exp, q.exp, vt.exp, CtrlMerc.Alg. saida
// holds kTamanhoDadosNPTC characters. 0, kNPTCArgumento without chip or saida,
// kNPTCListaExcedida (saida emptied).
int32_t MontaDadosCartaoNPTC(const char* chip, const char* valor, const char* itens,
                             const char* descritores, const char* parametros, char* saida);
int32_t MontaDadosCartaoLinhaNPTC(const char* chip, const char* valor, const char* itens,
                                  const char* descritores, int32_t linha, int32_t casasPreco,
                                  int32_t casasQuantidade, char* saida);
// kNPTCArgumento without text, DF67 or DF6C; 0 when the card lists no such line; 1 when the
// line is open (or DF67 has one byte), else DF67's maximum number of items.
int32_t VerificaLinhaCreditoCartaoNPTC(const char* chip, int32_t linha);

int32_t ObtemInteiroDadosNPTC(const char* lista, const char* chave);
int32_t ObtemInteiroDadosPadraoNPTC(const char* lista, const char* chave, int32_t padrao);
// 0 found (copied, cut to tamanho - 1), else the reader's code; kNPTCArgumento without buffer.
int32_t ObtemTextoDadosNPTC(const char* lista, const char* chave, char* buffer, int32_t tamanho);

// Appends to saida (tamanho bytes) the EMV data of the sale as hex TLV text. 0, or -1
// when an element did not fit.
int32_t MontaTagsGoOnChipNPTC(char* saida, std::size_t tamanho, const char* lista,
                              const char* parametros);

int32_t ValidaPlacaNPTC(const char* lista, const char* placa);
int32_t ValidaKmHrNPTC(const char* lista, int64_t leitura);
// id: 13 bytes (12 characters). hoje: the current "YYMM".
int32_t ValidaCIUNPTC(const char* lista, const char* trilha, const char* hoje, char* id);
// saida: 20 bytes (19 characters).
int32_t MontaIdentificacaoMotoristaNPTC(const char* lista, const char* matricula, char* saida);

// Rescales the digits of a decimal number from casasDe to casasPara decimals by cutting
// or appending zeros; the value as a number, -1 when not digits or over 18 digits.
int64_t ReescalaNPTC(const char* digitos, int32_t casasDe, int32_t casasPara);
