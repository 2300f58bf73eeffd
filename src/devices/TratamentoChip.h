// The chip card on the shared PIN pad: the card's risk management and first cryptogram
// before the request (GoOnChip), the issuer's data back to the card after the reply
// (FinishChip), the flow step that runs them, the request fields of the chip and of the
// card data enciphered on the PIN pad, and the customer's confirmation of typed records.
#pragma once
#include "session/ServicosChip.h"

#include <cstddef>
#include <cstdint>

struct PassoFluxo;
struct RegistroCNFP;

constexpr int32_t kRetornoFallbackChip = 0x4A09; // back to label 9: read the stripe

struct DadosChipPinPad {
    int32_t decisao = 2;
    int32_t aprovadoOffline = 0;
    int32_t sequenciaPan = 0;
    char emv[2 + 2 * 999 + 1] = {}; // room for a declined card's "d;" before the data
    int32_t flags[7] = {}; // indices 2 to 6
    char blocoSenha[16 + 1] = {};
    char ksn[20 + 1] = {};
    char codigoResposta[2 + 1] = {};
    int32_t marcaProcessamento = 0; // 1 standard processing, 2 finish with R11
    int32_t semSenha = 0;
    int32_t digitoComunicacao = 0;
};

// The GoOnChip output as the device wrote it (n characters) into d: false when a field or
// the EMV data length runs past the output (d then holds nothing of it).
bool LeSaidaGoOnChip(const char* saida, int32_t n, DadosChipPinPad& d);

// The FinishChip output: the card's decision, its EMV data and the issuer-script results,
// both lengths as character counts inside the n characters read.
struct SaidaFinish {
    int32_t decisao = -1;
    const char* emv = nullptr;
    int32_t caracteresEmv = 0;
    const char* scripts = nullptr;
    int32_t caracteresScripts = 0;
};
bool LeSaidaFinish(const char* saida, int32_t n, SaidaFinish& o);

const DadosChipPinPad& DadosChipAtual();
// Clears the chip data (decision 2).
void LimpaDadosChip();
// Start of every transaction: chip data, the fallback mark and the chip-processed flag.
void ReiniciaTratamentoChip();
// The chip processing ran in this transaction (the PIN step does not refuse the sale).
int32_t ProcessamentoChipRealizado();
void LimpaProcessamentoChipRealizado();
// A chip read failed at card level and the stripe is read instead.
int32_t FallbackChipAtivo();

// 0 processing done; -1 offline decision not accepted or declined; -100 no parameters or
// parameters that run past their data; 18 no library; 13 cancelled; a library code.
int32_t ProcessaChipPadrao(const char* valor, const char* valorSaque);
// The card's processing with the consultation's R10 parameters and the three options a
// network module sets: 0 after decision 0 (approved offline, "Y1", field 82 "5:" and the
// EMV data) or 2 ("00"); -1 after decision 1 ("Z1", EMV data as "1;" and the data); -100 no
// R10 or one that runs past its data; 18 no library; 13 cancelled; a library code.
int32_t ProcessaChipParametrizado(const char* valor, const char* valorSaque);
// The three yes/no options of the parameter block's first positions (cleared at every
// transaction start).
void DefineOpcoesChipParametrizado(int32_t opcao1, int32_t opcao2, int32_t opcao3);
// The acquirer data (hexadecimal TLV) a network module sets for the card, placed after the
// parameters of the GoOnChip input; cleared at every transaction start. -1 (and nothing
// kept) when longer than kMaximoDadosAdicionaisGoOnChip.
constexpr std::size_t kMaximoDadosAdicionaisGoOnChip = 512;
int32_t DefineDadosAdicionaisGoOnChip(const char* texto);
const char* DadosAdicionaisGoOnChip();
// Step: RET_PROXIMO, kRetornoFallbackChip, -43 chip error, -4 field error.
int32_t ExecutaProcessamentoChip(PassoFluxo* passo);
// 0 when an R21 entry switches chip processing off for the network, else 1.
int32_t VerificaEntradaR21();
// The R21 entry of the transaction (data after "21"), or NULL.
const char* EntradaR21Transacao();

int32_t ExecutaFinishChip(int32_t resultado, const RespostaChip& resposta, int32_t rede);
// The transaction result when nonzero, else the finish's own; -2021 to -2024 passed on.
int32_t FinalizaProcessamentoChip(int32_t resultado, const RespostaChip& resposta, int32_t rede);
// The first cryptogram (tag 9F26 of 8 bytes in the EMV data), "" when none.
void CriptogramaChip(char* destino, std::size_t tamanho);

// 0, or -1 with its trace.
int32_t TrataResultadoScriptEmissor(const char* texto, int32_t tamanho);
// Length of the item's data (0 absent or malformed), *dados its start.
int32_t ObtemDadosDPCHIP(const char* texto, const char* id, const char** dados);

// Request fields: bytes written (with NULs), 0 nothing, -1 does not fit (nothing left).
int32_t MontaCamposCartaoCriptografados(char* posicao, int32_t tamanho);
int32_t MontaCampoTipoCriptografia(char* posicao, int32_t tamanho);
int32_t MontaCamposDadosChip(char* posicao, int32_t tamanho);
// 0, 18, -1 or a library code; 16 characters in and out.
int32_t CriptografaBufferPinPad(char* dados);
// The three encryption flags (PIN block, card data, record confirmation).
const char* FlagsCriptografia();
void DefineFlagCriptografia(int32_t indice, char valor);

// PIN capture step.
int32_t ArmazenaSenhaCapturada(int32_t campo, const char* textoOperador,
                               const char* textoCliente, int64_t valor);

// The customer types the CNFP records on the PIN pad, each result into its record. 0, 18 no
// library, -1 no DES key or counts the device cannot take (nothing sent), 31 start failed,
// or the library's code.
int32_t ConfirmaRegistroPinPad(const char* conta, RegistroCNFP* registro);
int32_t ConfirmaRegistrosPinPad(int32_t quantidade, RegistroCNFP* registros);

// The devices' entries of the chip work for the protocol.
ServicosChip ServicosChipDispositivos();
