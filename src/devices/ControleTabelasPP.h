// The control of the EMV tables the shared PIN pad holds: the server's table list (records
// R01 and R12 of the opening or the card consultation), the control items saved with the
// tables last loaded (key 17 of both pairs of the key store), and whether a load is due.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kTamanhoRegistroTabelaPP = 69;

// 1 taken, 0 not an R01 (or ignora set). dados: the record's data from its "01".
int32_t TrataServicoR01(const char* dados, int32_t tamanho, int32_t ignora);
// 1 taken, 0 not an R12 or malformed (a malformed record changes nothing).
int32_t TrataServicoR12(const char* dados, int32_t tamanho);
void LiberaListaTabelasPP();
// 1 while a list from an R12 is held.
int32_t ExisteListaTabelasPP();
// 0 up to date, 1 load, 100 the server has no tables.
int32_t VerificaRealizaCargaTabelaPP(const char* timeStampServidor);
// Identifiers of the server's tables whose digest 1 equals the terminal pair's saved item
// (kept) and the others (to load). false without a list (both left empty).
bool SeparaTabelasCarga(std::vector<int32_t>& mantidas, std::vector<int32_t>& carga);
// The server's list becomes the saved control items of the terminal pair. 0 or -30.
int32_t GravaControleTabelasPP();
// The status character of a table in the server's list; '1' without one.
char ObtemStatusTabelaPP(int32_t identificador);
// "%8.8s%02d" of the text with characters 9-10 plus 53 modulo 100 while a list is held,
// else a copy. destino: 11 bytes at least.
// Application item i of the PIN pad's pair against the terminal pair's item of the same
// application: 0 nothing to change (or changed on the PIN pad), 1 a reload is needed.
int32_t MontaTlvParametrosAlterados(int32_t indice);
void MontaVersaoTabela(const char* versao, char* destino, std::size_t tamanho);
