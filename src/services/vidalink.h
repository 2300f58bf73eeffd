// Vidalink: the consultation, authorisation and cancellations of the exports FuncaoVidalink
// and InformaProdutoVidalinkIntNavro, through network 25, service "35".
#pragma once
#include <cstdint>

void RegistraVidalink();
// Shutdown: the consultation's key and products forgotten.
void FinalizaVidalink();
// The product records of a reply's tamanho bytes read with that version: the count kept
// (whole records only).
int32_t LeRespostaVidalink(const uint8_t* dados, int32_t tamanho, int32_t versao);
// The kept products handed to the host (prefix nullptr: all).
int32_t EntregaResultadosVidalink(const char* prefixo);
