// Serial ports for devices attached to a COM port: open with line settings, read with a
// time-out, write, purge, close. A port is a system handle; 0 and -1 mean none.
#pragma once
#include <cstddef>
#include <cstdint>

using SerialHandle = intptr_t;

// 1 when the handle is neither 0 nor -1.
int32_t SerialHandleValido(SerialHandle handle);

// Device name of a port text: a text of digits n is COM port n, "COM%d:" below 10 and
// "\\.\COM%d" from 10 on (written to buffer); any other text is returned as it stands.
const char* SerialNomePorta(const char* porta, char* buffer, std::size_t tamanho);

// Opens the port, not shared, and sets the line: baud 1200 to 115200 as given or as the
// codes 1-8, any other value 9600; paridade 'e' even, 'o' odd, anything else none;
// bitsDados 7, else 8; bitsParada 2, else 1; no flow control, DTR and RTS off. Reads then
// return what has arrived or wait up to 500 ms for the first byte. 0 with *handle set, or
// -1 (and *handle 0) on any failure.
int32_t SerialAbre(SerialHandle* handle, const char* porta, int32_t baud, char paridade,
                   int32_t bitsDados, int32_t bitsParada);

// Reads at most n bytes, waiting up to tempoMs for the first, tempoMs between two bytes and
// n ms + tempoMs in all. Bytes read (0 when none came or on a read failure), -1 invalid
// handle, -2 when the time-outs cannot be set.
int32_t SerialLe(SerialHandle handle, void* buffer, int32_t n, int32_t tempoMs);

// Writes n bytes: the first n - 1 until they are all out, then the last one on its own. A
// nonzero tempoMs sets the write time-outs first. n, -1 invalid handle, -2 write error or
// time-outs refused, -3 when not all bytes went out (also for n < 1).
int32_t SerialEscreve(SerialHandle handle, const void* dados, int32_t n, int32_t tempoMs);

// Discards pending input and output.
void SerialLimpa(SerialHandle handle);

// Discards pending input and output, closes the port and clears *handle. 0, -1 when the
// close fails, -2 for an invalid handle.
int32_t SerialFecha(SerialHandle* handle);
