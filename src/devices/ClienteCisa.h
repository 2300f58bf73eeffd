// The Cisa smart-card client (CisaClient): its own PIN pad and card reader, reached through
// ten entries. Cards are authenticated with the server's cryptogram, their areas read and
// written, their statement queried and the card switched off at the end of every payment
// call. Every failure is shown to the operator with the client's code, the card switched off.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

#include <cstddef>
#include <cstdint>

// Loads the client when [Cisa] TipoPinPad is set. 0, or -1 with the reason in explicacao.
int32_t CarregaBibliotecaCisa(char* explicacao, std::size_t tamanho);
// 0 authenticated, -1 failure or stopped by aborta.
int32_t AutenticaCartaoCisa(const char* criptograma, FuncaoAbortaEspera aborta);
// Area 0 to 2; the card's text into texto (ended), its data as uppercase hexadecimal into
// saidaHex (ended). 0 or -1.
int32_t LeDadosCartaoCisa(int32_t area, const char* numero1, const char* numero2, char* texto,
                          std::size_t tamanhoTexto, char* saidaHex, std::size_t tamanhoSaida);
int32_t GravaDadosCartaoCisa(const char* dadosHex);
// The statement laid out for display: '@' and every 38 characters of a line break it.
int32_t ConsultaExtratoCisa(int32_t completo, char* buffer, std::size_t tamanho);
// Switches an authenticated card off (nothing without one). 0.
int32_t DesligaCartaoCisa();

// The statement layout on its own: at most tamanho - 1 characters, ended.
void FormataExtratoCisa(const char* extrato, std::size_t n, char* buffer, std::size_t tamanho);

// Frees the client and forgets the card (tests).
void ReiniciaClienteCisa();
