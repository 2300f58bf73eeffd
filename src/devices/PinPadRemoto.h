// A PIN pad attached to another computer: the shared PIN-pad library's device input and
// output carried over TCP to the peer that owns it. The library gets two callbacks of ours;
// each call is one exchange of NUL-separated text fields, the first the request code, in a
// frame of a 2-byte big-endian length and the scrambled bytes.
#pragma once
#include "CliNavro.h"

#include <cstddef>
#include <cstdint>

constexpr uint16_t PORTA_PADRAO_PINPAD_REMOTO = 4098;
constexpr std::size_t TAMANHO_TROCA_PINPAD_REMOTO = 2048;

// Host and TCP port of an address "host[:port]" (4098 without a port). false when the host
// is empty, does not fit or the port is not a number from 1 to 65535.
bool SeparaEnderecoPinPadRemoto(const char* endereco, char* host, std::size_t tamanhoHost,
                                uint16_t* porta);

// Up to maximo NUL-separated fields of a reply of n bytes; fields past the reply are empty.
// The number of fields the reply holds.
int32_t SeparaCamposRespostaRemoto(const char* resposta, std::size_t n, const char** campos,
                                   int32_t maximo);

// 1 when the host gave an address to ConfiguraIntNavroEx.
int32_t EnderecoPinPadRemotoDefinido();
// Hands the library our two callbacks (through its PP_ConfiguraBiblioteca) and remembers
// the remote device's port name. The entry's result.
using FuncaoConfiguraBibliotecaPP = int32_t(CLINAVRO_CALL*)(FuncaoColetaCampo, FuncaoRecebeResultado);
int32_t ConfiguraPinPadRemotoBiblioteca(FuncaoConfiguraBibliotecaPP configura);
// The remote device's port name given to ConfiguraIntNavroEx ("" without one).
const char* PortaPinPadRemoto();

// The callbacks: 650 open, 651 close, 652 status, 653/753 write; any other code 11.
int32_t CLINAVRO_CALL ComandaDispositivoRemoto(int32_t codigo, char* dados);
// 654 with length 40, or 754: the reply's data into buffer (at most tamanho bytes).
int32_t CLINAVRO_CALL LeDispositivoRemoto(int32_t tamanho, int32_t codigo, int16_t, int16_t, char*,
                                          char* buffer);

// Closes the socket and forgets the target (tests, shutdown).
void ReiniciaPinPadRemoto();
