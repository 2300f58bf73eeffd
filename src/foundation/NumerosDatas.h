// Small stateless routines: powers of ten and byte order, local date and time as text, date
// validation and arithmetic (Gregorian calendar), fixed-width message fields and CRC-16.
#pragma once
#include "PlatRelogio.h"

#include <cstddef>
#include <cstdint>

// ---- Numbers and byte order ----

// 10^n; 1 for n < 1; saturates at INT64_MAX beyond 10^18.
int64_t PotenciaDez(int32_t n);
// Moves a value from de decimals to para decimals (integer division when dropping).
int64_t AjustaEscalaDecimal(int64_t valor, int32_t de, int32_t para);
void InverteBytes(void* dados, std::size_t n);
uint16_t InverteBytesU16(uint16_t v);
// Host order to/from the given byte order.
uint16_t ConverteU16BigEndian(uint16_t v);
uint16_t ConverteU16LittleEndian(uint16_t v);
// Byte order of a little-endian record field; nothing on a little-endian processor.
void ConverteOrdemBytesRegistro(void* campo, std::size_t tamanho);

// ---- Dates and times (local time of the machine) ----

// "DD/MM/AAAA - hh:mm:ss" (22 bytes), "AAAAMMDD" (9) and "hhmmss" (7); NULL buffers skipped.
void ObtemDataHoraAtual(char* texto, char* data, char* hora);
// The same with "." and the process clock in milliseconds appended to texto and hora
// (texto needs 44 bytes, hora 28).
void ObtemDataHoraAtualTiques(char* texto, char* data, char* hora);
// ObtemDataHoraAtualTiques for a local time already read (texto only).
void FormataDataHoraTiques(const plat::DataHora& dh, char* texto);
// 8-character conversions; no terminator written.
void ConverteDataDDMMAAAAParaAAAAMMDD(char* saida, const char* entrada);
void ConverteDataAAAAMMDDParaDDMMAAAA(char* saida, const char* entrada);
// DDMMAAAA to AAAAMM (6 characters, no terminator).
void ConverteDataDDMMAAAAParaAAAAMM(char* saida, const char* entrada);
// "DD/MM/AAAA" and its NUL (11 bytes) from DDMMAAAA, or from AAAAMMDD when aaaammdd is set.
void FormataDataComBarras(char* saida, const char* entrada, int32_t aaaammdd);
// 1 when the text is 8 digits forming a date of the Gregorian calendar.
int32_t ValidaDataAAAAMMDD(const char* texto);
// 1 when the text is 6 digits with hours 0-23, minutes 0-59, seconds 0-59.
int32_t ValidaHoraHHMMSS(const char* texto);
// Gregorian month length; 30 for a month outside 1-12.
int32_t DiasNoMes(int32_t mes, int32_t ano);
int32_t AnoBissexto(int32_t ano);
// Proleptic Gregorian day number, 1 January of year 1 = day 1; 0 for a year below 1 or a
// month outside 1-12.
int32_t DataParaNumeroDias(int32_t ano, int32_t mes, int32_t dia);
// Inverse: saida[0] year, saida[1] month, saida[2] day; zeros for n < 1.
void NumeroDiasParaData(int32_t saida[3], int32_t n);
// saida (9 bytes) = AAAAMMDD date (NULL = today) + n days. 0, or -1 when saida is NULL or
// the date is not 8 digits with a month 1-12.
int32_t SomaDiasData(const char* data, int32_t n, char* saida);
// Days from (dia2, mes2) back in the twelve months before (dia1, mes1, ano1); -1 for a day
// outside 1-31 or a month outside 1-12.
int32_t CalculaDiasEntreDatas(int32_t dia1, int32_t mes1, int32_t ano1, int32_t dia2,
                              int32_t mes2);
// Replaces <YYYY/>, <YY/>, <MM/>, <DD/>, <HH/>, <NN/> and <SS/> by the current local time.
char* ExpandeMarcasDataHora(char* texto);
// The same with a local time already read.
char* ExpandeMarcasDataHoraEm(char* texto, const plat::DataHora& dh);
// When marcador occurs in modelo and nome reaches past it, saida (strlen(marcador) + 1 bytes)
// = the characters of nome at the marker's position and length; returns saida, else NULL.
char* ExtraiCampoPorPadrao(const char* nome, char* saida, const char* modelo,
                           const char* marcador);

// ---- Fixed-width fields (ponteiro: the write position in a message being built) ----

// Removes every non-digit in place; texts shorter than 2 characters are left alone.
char* MantemSomenteDigitos(char* texto);
// Text (NULL as empty, at most largura characters) and blanks up to largura; no terminator.
void CopiaCampoAlinhadoEsquerda(char** ponteiro, const char* texto, int32_t largura);
// '0' characters, then the first min(length, largura) characters; returns those copied.
int32_t CopiaCampoAlinhadoDireita(char** ponteiro, const char* texto, int32_t largura);
// The same with the last largura characters of a longer text.
int32_t CopiaCampoFinalAlinhadoDireita(char** ponteiro, const char* texto, int32_t largura);

// ---- CRC ----

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR); 0 for n < 1.
uint16_t CalculaCrc16(const uint8_t* dados, int32_t n);
// The same polynomial from another initial value (0xFFFF: CRC-16/CCITT-FALSE); inicial for n < 1.
uint16_t CalculaCrc16Inicial(const uint8_t* dados, int32_t n, uint16_t inicial);
