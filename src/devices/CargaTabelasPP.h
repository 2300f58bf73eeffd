// Loading the EMV tables into the shared PIN pad: the download from the server into the key
// store (keys 15 and 16 through working files), the load into the PIN pad by blocks, the
// time stamps, and the import of a table file prepared off-line.
#pragma once
#include <cstdint>

// 0, 31 download failed, 40 not loadable in this read, or a PIN-pad code.
int32_t CarregaTabelasPinPadSeNecessario(int32_t forca, int32_t silencioso);
// 1 a load is due, 0 not.
int32_t DeveCarregarTabelasPinPad();
// 0, -5 no communication, -30 a store write failed, -43 more than 99 records of a kind
// (shown to the operator), -100 refused by the server.
int32_t CarregaTabelasPinPad(int32_t progresso);
// Records of the block (>= 0), -1 send or receive failed, -100 refused or malformed. The
// records are copied to registros (up to maximo of 1024 bytes each).
int32_t SolicitaTabelasPinPadServidor(int32_t tabela, int32_t passo, int32_t inicio,
                                      char (*registros)[1024], int32_t maximo, int32_t exibeErros);
// 0 or a PIN-pad code.
int32_t AtualizaTabelasPinPad(int32_t progresso);
// 0, -1 no file or no change, or a PIN-pad code.
int32_t ImportaTabelasPPCompInterno();

void MarcaTabelasPinPadAtualizadas(int32_t anunciadas);
void DefineTimestampTabelas(const char* timeStamp);
// With a text: the imported file is in force (the previous stamp saved when salva); without:
// the saved stamp comes back.
void DefineTimestampPinPad(const char* timeStamp, int32_t salva);
void ZeraTimestampPinPad();
const char* TimestampTabelasEmUso();
// The version given to the PIN pad (MontaVersaoTabela of the stamp in use), 11 bytes.
void VersaoTabelasPinPad(char* destino);
// Start of a full card read: the mark that the tables are not loaded in this read cleared.
void IniciaLeituraTabelasPinPad();
// The tables are not to be loaded now (skip mark or not loadable in this read).
int32_t TabelasPinPadIgnoradas();
int32_t TabelaImportadaEmVigor();
// The PIN pad answered 20 during a read: 0 or the load's code.
int32_t AtualizaTabelasDuranteLeitura(int32_t somenteChip);
// Back to the state at load (the library loaded again, a test).
void ReiniciaCargaTabelasPP();
