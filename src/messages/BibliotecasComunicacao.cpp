/*
 * Turns a server list text into entries of the editable configuration, loads the communication
 * library an entry selects, and installs the transport functions in use.
 * InterpretaEnderecosServidores walks the text, stores each entry and passes its library number to
 * EscolheBibliotecaComunicacao, which finds the file name in the settings and hands it to
 * CarregaBibliotecaComunicacao. The handles live in the server entries, so the list owns the
 * loaded modules and they must be unloaded before it is cleared. DefineParametrosComunicacao has
 * to run before any load, because its function is offered to a library only while that library
 * loads.
 */
#include "messages/BibliotecasComunicacao.h"

#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "messages/Conexao.h"
#include "messages/FuncoesComunicacao.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/TabelaFuncoesPinPad.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// What a library's "ConfiguraParametros" is handed (installed at load).
struct EstadoBibliotecas {
    FuncaoParametrosComunicacao parametros = nullptr;
};
EstadoBibliotecas estado;

// The five entries every communication library must have.
constexpr const char* kEntradaConecta = "ConectaNavro";
constexpr const char* kEntradaDesconecta = "DesconectaNavro";
constexpr const char* kEntradaEnvia = "EnviaNavro";
constexpr const char* kEntradaRecebe = "RecebeNavro";
constexpr const char* kEntradaStatus = "StatusConexaoNavro";

// Decimal digits of a view; false for anything else or an empty view.
bool LeDecimal(std::string_view texto, uint32_t& valor) {
    // An entry such as "://host" brings an empty number here; the caller then falls back to 0.
    if (texto.empty()) return false;
    uint64_t v = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value cannot wrap. "4294967295" passes; "4294967296" returns false and leaves
        // valor untouched.
        if (v > 0xFFFFFFFFu) return false;
    }
    valor = static_cast<uint32_t>(v);
    return true;
}

// Loads the five transport entries of a library; false when one is missing.
bool ObtemEntradasTransporte(void* biblioteca, FuncoesComunicacao& f) {
    f.conecta =
        reinterpret_cast<decltype(f.conecta)>(ObtemEnderecoFuncao(biblioteca, kEntradaConecta));
    f.desconecta = reinterpret_cast<decltype(f.desconecta)>(
        ObtemEnderecoFuncao(biblioteca, kEntradaDesconecta));
    f.envia = reinterpret_cast<decltype(f.envia)>(ObtemEnderecoFuncao(biblioteca, kEntradaEnvia));
    f.recebe =
        reinterpret_cast<decltype(f.recebe)>(ObtemEnderecoFuncao(biblioteca, kEntradaRecebe));
    f.status =
        reinterpret_cast<decltype(f.status)>(ObtemEnderecoFuncao(biblioteca, kEntradaStatus));
    // On false some pointers of f may already be filled, so callers load into a local f and use it
    // only after true.
    return f.conecta && f.desconecta && f.envia && f.recebe && f.status;
}

// Overwrites the handles without unloading them; the caller must have unloaded the libraries
// first.
void LimpaLista() {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    for (auto& s : config.servidores)
        s = ServidorNavro{};
    config.quantidadeServidores = 0;
    config.bibliotecaAtual = nullptr;
}

} // namespace

void DefineParametrosComunicacao(FuncaoParametrosComunicacao parametros) {
    estado.parametros = parametros;
}

bool LeEntradaServidor(std::string_view parte, EntradaServidor& e) {
    char bruta[80 + 1] = {};
    // The view has no NUL of its own; the zeroed 81-byte buffer supplies it after at most 80
    // copied characters.
    std::memcpy(bruta, parte.data(), parte.size() < 80 ? parte.size() : 80);
    RemoveBrancosExtremos(bruta);
    if (!bruta[0]) return false;
    std::string_view endereco(bruta);
    // The "://" must go before the port is looked for, or its colon would be taken as the port
    // separator.
    if (const std::size_t marca = endereco.find("://"); marca != std::string_view::npos) {
        if (!LeDecimal(endereco.substr(0, marca), e.biblioteca)) e.biblioteca = 0;
        endereco.remove_prefix(marca + 3);
    }
    if (const std::size_t doisPontos = endereco.find(':'); doisPontos != std::string_view::npos) {
        // A port that is not a number or does not fit 16 bits takes the default.
        if (!LeDecimal(endereco.substr(doisPontos + 1), e.porta) || e.porta > 0xFFFF) e.porta = 0;
        endereco = endereco.substr(0, doisPontos);
    }
    // No NUL is copied: the text ends correctly only because a fresh EntradaServidor is zeroed.
    std::memcpy(e.endereco, endereco.data(), endereco.size());
    return true;
}

int32_t CarregaBibliotecaComunicacao(const char* nome, void** biblioteca, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe) {
    // The old library goes first and the slot is emptied, so after any failure below the slot
    // holds null and not a dead handle.
    if (*biblioteca) {
        DescarregaBiblioteca(*biblioteca);
        *biblioteca = nullptr;
    }
    // Beside our library or by absolute path; never from the current folder.
    void* modulo = CarregaBiblioteca(nome);
    if (!modulo) {
        TraceTexto("CBC", "Err.Carga", nome);
        return -150;
    }
    FuncoesComunicacao f{};
    // Only a check that the library is complete; the addresses are looked up again when
    // InstalaFuncoesComunicacao puts it in use.
    if (!ObtemEntradasTransporte(modulo, f)) {
        TraceTexto("CBC", "Err.Entrada", nome);
        DescarregaBiblioteca(modulo);
        return -101;
    }
    if (auto configura = reinterpret_cast<FuncaoConfiguraParametros>(
            ObtemEnderecoFuncao(modulo, "ConfiguraParametros"));
        configura && estado.parametros)
        configura(estado.parametros, 0);
    // Both host functions are needed; with either one null the library is not asked to configure
    // itself. Neither configuration entry returns a result, so they cannot fail the load.
    if (coleta && recebe) {
        if (auto configura = reinterpret_cast<FuncaoConfiguraBiblioteca>(
                ObtemEnderecoFuncao(modulo, "ConfiguraBiblioteca")))
            configura(coleta, recebe);
    }
    *biblioteca = modulo;
    return 0;
}

int32_t EscolheBibliotecaComunicacao(void** biblioteca, uint32_t n, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe) {
    char nome[33] = {};
    const char* ini = ArquivoConfiguracao();
    if (n == 1) {
        LeAjusteTexto(ini, "Comunicacao", "DllGprs", nome);
    } else if (n > 1) {
        // For n = 3 the key is "Dll3" and the default name "libcomunic3.dll". The largest 32-bit n
        // makes 13 and 24 characters, so both buffers hold it with the NUL.
        char chave[24];
        char padrao[32];
        std::snprintf(chave, sizeof chave, "Dll%u", n);
        std::snprintf(padrao, sizeof padrao, "libcomunic%u.dll", n);
        LeAjusteTexto(ini, "Comunicacao", chave, nome, sizeof nome, padrao);
    } else if (LeAjusteInteiro(ini, "Geral", "ComunicacaoExterna") != 0) {
        LeAjusteTexto(ini, "Geral", "DllComunicacao", nome);
    }
    // No name is a normal case: the entry keeps a null library, for which
    // InstalaFuncoesComunicacao takes the PIN-pad table functions.
    if (!nome[0]) return 0;
    return CarregaBibliotecaComunicacao(nome, biblioteca, coleta, recebe);
}

int32_t InterpretaEnderecosServidores(const char* texto, int32_t* quantidade,
                                      FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    const int32_t r = PercorreEnderecos(texto, [&](const EntradaServidor& e) {
        // A nonzero result stops the walk, so the entries after this one are not read.
        if (*quantidade >= kMaximoServidores) return 9;
        ServidorNavro& s = config.servidores[*quantidade];
        s = ServidorNavro{};
        std::memcpy(s.endereco, e.endereco, sizeof s.endereco);
        s.porta = static_cast<uint16_t>(e.porta);
        ++*quantidade;
        config.quantidadeServidores = *quantidade;
        return EscolheBibliotecaComunicacao(&s.biblioteca, e.biblioteca, coleta, recebe);
    });
    // One failure drops the whole list, including entries stored before this call, and uninstalls
    // the transport. The 0 keeps the connection data.
    if (r != 0) {
        LiberaBibliotecasComunicacao(0);
        *quantidade = 0;
    }
    return r;
}

int32_t InstalaFuncoesComunicacao(void* biblioteca) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    if (!biblioteca) {
        const TabelaFuncoesPinPad& t = FuncoesPinPad();
        DefineFuncoesComunicacao(t.Conecta, t.Desconecta, t.Envia, t.Recebe, t.StatusConexao);
        config.bibliotecaAtual = nullptr;
        return 0;
    }
    FuncoesComunicacao f{};
    // A failure returns before anything is changed: the earlier transport and bibliotecaAtual stay
    // in use.
    if (!ObtemEntradasTransporte(biblioteca, f)) return -101;
    DefineFuncoesComunicacao(f.conecta, f.desconecta, f.envia, f.recebe, f.status);
    config.bibliotecaAtual = biblioteca;
    return 0;
}

void LiberaBibliotecasComunicacao(int32_t primeiraChamada) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    // Visits every slot rather than the counted ones, so a handle is released whatever
    // quantidadeServidores says.
    for (int32_t i = 0; i < kMaximoServidores; ++i) {
        if (void* b = config.servidores[i].biblioteca) DescarregaBiblioteca(b);
    }
    LimpaLista();
    if (primeiraChamada) LimpaDadosConexao();
    // The transport functions are uninstalled until a connection installs them again.
    DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
}
