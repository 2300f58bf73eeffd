// The communication libraries a server entry of the configuration may name: their loading,
// the transport entries they must have, and the installation of the transport in use.
#pragma once
#include "CliNavro.h"
#include "session/Configuracao.h"

#include <cstdint>
#include <string_view>

// What a communication library's "ConfiguraParametros" receives: a function that fills a
// 32-byte block (the head of the last request frame) and a text of Key=Value; items
// ("CNPJ=...;Valor=...;") within tamanho bytes (ObtemParametrosComunicacao). 0, or -1
// for NULL buffers.
typedef int32_t(CLINAVRO_CALL* FuncaoParametrosComunicacao)(uint8_t* bloco, char* texto,
                                                            int32_t tamanho);
typedef void(CLINAVRO_CALL* FuncaoConfiguraParametros)(FuncaoParametrosComunicacao consulta,
                                                       int32_t reservado);
typedef void(CLINAVRO_CALL* FuncaoConfiguraBiblioteca)(FuncaoColetaCampo coleta,
                                                       FuncaoRecebeResultado recebe);

// One entry of a server list as the configuration reads it: at most 80 characters, blanks
// trimmed at both ends; "n://" selects communication library n; ":port" after the host.
struct EntradaServidor {
    char endereco[80 + 1] = {};
    uint32_t biblioteca = 0;
    uint32_t porta = 0;
};
// Reads one entry of a list; false for an empty one (";;" or blanks), which names no server.
bool LeEntradaServidor(std::string_view parte, EntradaServidor& e);

// Walks the entries of a list, skipping empty ones, and hands each to trata; stops at the
// first nonzero result of trata and returns it. The check before a reconfiguration and the
// configuration itself read lists only through here, so they agree on every entry.
template <class Trata> int32_t PercorreEnderecos(const char* texto, Trata&& trata) {
    if (!texto) return 0;
    std::string_view resto(texto);
    while (!resto.empty()) {
        const std::size_t fim = resto.find(';');
        const std::string_view parte = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        EntradaServidor e;
        if (!LeEntradaServidor(parte, e)) continue;
        if (int32_t r = trata(e)) return r;
    }
    return 0;
}

// The function handed to every library that has "ConfiguraParametros" (installed at load;
// while none is, the library is not asked to configure its parameters).
void DefineParametrosComunicacao(FuncaoParametrosComunicacao parametros);

// Parses "n://host:port;..." into the server list after the entries already there. 0, 9
// for a fourth server, or the failure of a library; a failure empties the list.
int32_t InterpretaEnderecosServidores(const char* texto, int32_t* quantidade,
                                      FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// Library n of the configuration file for one entry (0: the external one, when enabled).
int32_t EscolheBibliotecaComunicacao(void** biblioteca, uint32_t n, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe);
// 0, -150 when the library cannot be loaded, -101 when it lacks a transport entry.
int32_t CarregaBibliotecaComunicacao(const char* nome, void** biblioteca, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe);
// nullptr: the functions of hook slots 6 to 10; a library: its five entries (-101 when one
// is missing). 0 installed.
int32_t InstalaFuncoesComunicacao(void* biblioteca);
// Unloads every library of the list, empties it and uninstalls the transport.
void LiberaBibliotecasComunicacao(int32_t primeiraChamada);
