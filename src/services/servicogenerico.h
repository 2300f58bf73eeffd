// Services the library does not know, asked for by the host: the generic relay (function
// 500) sends the named service with the host's data and hands the reply's records back as
// result fields; the B49C request (function 501) does the same for that one service.
#pragma once
#include <cstdint>

struct ChamadaFuncao;

// Buffer of the wanted-record list: at most 255 characters and the NUL.
constexpr int32_t kTamanhoListaRegistrosDesejados = 256;

// "RegistrosDesejados=" of the parameters (up to the first ';' or '}', spaces removed) into
// lista, "HabilitaImagemTela=" as a number into *imagemTela (0 when absent). 0, or -10 when
// the list has no end or is longer than 255 characters.
int32_t ObtemRegistrosDesejados(char* lista, int32_t* imagemTela, const char* parametros);
// 1 when the list is empty or one of its entries, read as a number, equals the code; an entry
// that is not a number ends the search.
int32_t RegistroDesejado(const char* lista, int32_t codigo);
// 1 when the list is empty or one of its entries begins with the 4-character code.
int32_t CodigoRegistroDesejado(const char* lista, const char* codigo);

// Function 500: the reply code, or -5, -10, -15, -20, or the operator's answer to the
// server's text.
int32_t ExecutaConsultaGenericaServico(const char* parametros);
// Function 501: the reply code, or -5, -10, -15, or the operator's answer to the text.
int32_t ExecutaServicoB49C(const char* parametros);

// The reply of each (its records handed, its texts shown), as the functions read it.
int32_t TrataRespostaServicoGenerico(const uint8_t* resposta, int32_t tamanho, uint16_t codigo,
                                     const char* parametros);
int32_t TrataRespostaB49C(const uint8_t* resposta, int32_t tamanho, uint16_t codigo,
                          const char* parametros);

void RegistraModuloServicoGenerico();
