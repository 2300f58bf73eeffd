#include "engine/ConfiguracaoNavro.h"

#include "engine/ArmazemCampos.h"
#include "engine/CartaoCapturado.h"
#include "engine/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "engine/ParametroItem.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "foundation/inifile.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/FuncoesComunicacao.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

ConfiguracaoNavro config;

constexpr const char* kSemCodigo = "********";

// The five entries every communication library must have.
constexpr const char* kEntradaConecta = "ConectaNavro";
constexpr const char* kEntradaDesconecta = "DesconectaNavro";
constexpr const char* kEntradaEnvia = "EnviaNavro";
constexpr const char* kEntradaRecebe = "RecebeNavro";
constexpr const char* kEntradaStatus = "StatusConexaoNavro";

template <std::size_t N> void Copia(char (&destino)[N], const char* texto) {
    CopiaTextoLimitado(destino, texto ? texto : "", N);
}

std::size_t Comprimento(const char* texto) {
    return texto ? std::strlen(texto) : 0;
}

// Decimal digits of a view; false for anything else or an empty view.
bool LeDecimal(std::string_view texto, uint32_t& valor) {
    if (texto.empty()) return false;
    uint64_t v = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    valor = static_cast<uint32_t>(v);
    return true;
}

// Loads the five transport entries of a library; false when one is missing.
bool ObtemEntradasTransporte(void* biblioteca, FuncoesComunicacao& f) {
    f.conecta = reinterpret_cast<decltype(f.conecta)>(ObtemEnderecoFuncao(biblioteca, kEntradaConecta));
    f.desconecta = reinterpret_cast<decltype(f.desconecta)>(
        ObtemEnderecoFuncao(biblioteca, kEntradaDesconecta));
    f.envia = reinterpret_cast<decltype(f.envia)>(ObtemEnderecoFuncao(biblioteca, kEntradaEnvia));
    f.recebe = reinterpret_cast<decltype(f.recebe)>(ObtemEnderecoFuncao(biblioteca, kEntradaRecebe));
    f.status = reinterpret_cast<decltype(f.status)>(ObtemEnderecoFuncao(biblioteca, kEntradaStatus));
    return f.conecta && f.desconecta && f.envia && f.recebe && f.status;
}

void LimpaLista() {
    for (auto& s : config.servidores) s = ServidorNavro{};
    config.quantidadeServidores = 0;
    config.bibliotecaAtual = nullptr;
}

// One entry of a server list as the configuration reads it: at most 80 characters, blanks
// trimmed at both ends; "n://" selects communication library n; ":port" after the host.
struct EntradaServidor {
    char endereco[80 + 1] = {};
    uint32_t biblioteca = 0;
    uint32_t porta = 0;
};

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

        char bruta[80 + 1] = {};
        std::memcpy(bruta, parte.data(), parte.size() < 80 ? parte.size() : 80);
        RemoveBrancosExtremos(bruta);
        // An empty entry (";;" or blanks) names no server.
        if (!bruta[0]) continue;
        EntradaServidor e;
        std::string_view endereco(bruta);
        if (const std::size_t marca = endereco.find("://"); marca != std::string_view::npos) {
            if (!LeDecimal(endereco.substr(0, marca), e.biblioteca)) e.biblioteca = 0;
            endereco.remove_prefix(marca + 3);
        }
        if (const std::size_t doisPontos = endereco.find(':'); doisPontos != std::string_view::npos) {
            // A port that is not a number or does not fit 16 bits takes the default.
            if (!LeDecimal(endereco.substr(doisPontos + 1), e.porta) || e.porta > 0xFFFF) e.porta = 0;
            endereco = endereco.substr(0, doisPontos);
        }
        std::memcpy(e.endereco, endereco.data(), endereco.size());
        if (int32_t r = trata(e)) return r;
    }
    return 0;
}

// The checks of the arguments that need nothing loaded, in the order of the configuration
// call: 9 for too many servers, 1 for none, then 2, 3, 4, 5.
int32_t ContaEnderecos(const char* texto, int32_t& quantidade) {
    return PercorreEnderecos(texto, [&](const EntradaServidor&) {
        if (quantidade >= kMaximoServidores) return 9;
        ++quantidade;
        return 0;
    });
}

// Printable ASCII without the characters a file or folder name cannot hold, and no "..":
// the store code and the terminal id name trace files and key-store folders.
bool IdentificacaoSegura(const char* texto) {
    for (const char* p = texto; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || std::strchr("/\\:*?\"<>|", c)) return false;
    }
    return !std::strstr(texto, "..");
}

int32_t VerificaIdentidade(const char* loja, const char* terminal, FuncaoColetaCampo coleta,
                           FuncaoRecebeResultado recebe) {
    const std::size_t nLoja = Comprimento(loja);
    const std::size_t nTerminal = Comprimento(terminal);
    if (nLoja != 0 && (nLoja != 8 || !IdentificacaoSegura(loja))) return 2;
    if (!(nTerminal == 0 && nLoja == 0) && nTerminal != 8) return 3;
    if (nTerminal != 0 && !IdentificacaoSegura(terminal)) return 3;
    if (!coleta) return 4;
    if (!recebe) return 5;
    return 0;
}

int32_t VerificaArgumentos(const char* servidores, const char* loja, const char* terminal,
                           FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    int32_t quantidade = 0;
    char lista[128] = {};
    IniLeTexto("Navro", "EnderecoIP", "", lista, sizeof lista, ArquivoConfiguracao());
    if (int32_t r = ContaEnderecos(servidores, quantidade)) return r;
    if (int32_t r = ContaEnderecos(lista, quantidade)) return r;
    if (quantidade == 0) return 1;
    return VerificaIdentidade(loja, terminal, coleta, recebe);
}

// An item of the configuration list; a value longer than the field counts as absent.
template <std::size_t N> bool LeItem(const char* parametros, const char* chave, char (&destino)[N]) {
    return ObtemParametroAdicional(parametros, chave, destino, static_cast<int32_t>(N)) != 0;
}

} // namespace

const ConfiguracaoNavro& Configuracao() {
    return config;
}

int32_t NavroConfigurado() {
    return config.configurado;
}

const char* ArquivoConfiguracao() {
    return config.arquivoConfiguracao[0] ? config.arquivoConfiguracao : CaminhoIni();
}

const char* DiretorioBiblioteca() {
    return config.diretorioBiblioteca[0] ? config.diretorioBiblioteca : DiretorioDll();
}

void DefineServidorAtual(int32_t indice) {
    config.servidorAtual = indice;
}

void LimpaIdentidadeAlterada() {
    config.identidadeAlterada = 0;
}

void DefineCbBradescoAceitaApenasChipVigente(int32_t valor) {
    config.cbBradescoAceitaApenasChipVigente = valor;
}

void DefineIdTerminal(const char* terminal) {
    Copia(config.idTerminal, terminal);
}

void InicializaCliNavroInterno(int32_t quantidade, const char* const* textos) {
    if (!textos) return;
    if (quantidade >= 1 && textos[0]) Copia(config.arquivoConfiguracao, textos[0]);
    if (quantidade >= 2 && textos[1]) Copia(config.diretorioBiblioteca, textos[1]);
    if (quantidade >= 3 && textos[2]) Copia(config.identificacaoHost, textos[2]);
}

// ---- Communication libraries ----

int32_t CarregaBibliotecaComunicacao(const char* nome, void** biblioteca, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe) {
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
    if (!ObtemEntradasTransporte(modulo, f)) {
        TraceTexto("CBC", "Err.Entrada", nome);
        DescarregaBiblioteca(modulo);
        return -101;
    }
    if (auto configura = reinterpret_cast<FuncaoConfiguraParametros>(
            ObtemEnderecoFuncao(modulo, "ConfiguraParametros")))
        configura(ObtemParametrosComunicacao, 0);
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
        IniLeTexto("Comunicacao", "DllGprs", "libgprs.dll", nome, sizeof nome, ini);
    } else if (n > 1) {
        char chave[24];
        char padrao[32];
        std::snprintf(chave, sizeof chave, "Dll%u", n);
        std::snprintf(padrao, sizeof padrao, "libcomunic%u.dll", n);
        IniLeTexto("Comunicacao", chave, padrao, nome, sizeof nome, ini);
    } else if (IniLeInteiro("Geral", "ComunicacaoExterna", 0, ini) != 0) {
        IniLeTexto("Geral", "DllComunicacao", "concnavro.dll", nome, sizeof nome, ini);
    }
    if (!nome[0]) return 0;
    return CarregaBibliotecaComunicacao(nome, biblioteca, coleta, recebe);
}

int32_t InterpretaEnderecosServidores(const char* texto, int32_t* quantidade,
                                      FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    const int32_t r = PercorreEnderecos(texto, [&](const EntradaServidor& e) {
        if (*quantidade >= kMaximoServidores) return 9;
        ServidorNavro& s = config.servidores[*quantidade];
        s = ServidorNavro{};
        std::memcpy(s.endereco, e.endereco, sizeof s.endereco);
        s.porta = static_cast<uint16_t>(e.porta);
        ++*quantidade;
        config.quantidadeServidores = *quantidade;
        return EscolheBibliotecaComunicacao(&s.biblioteca, e.biblioteca, coleta, recebe);
    });
    if (r != 0) {
        LiberaBibliotecasComunicacao(0);
        *quantidade = 0;
    }
    return r;
}

int32_t InstalaFuncoesComunicacao(void* biblioteca) {
    if (!biblioteca) {
        const TabelaFuncoesPinPad& t = FuncoesPinPad();
        DefineFuncoesComunicacao(t.Conecta, t.Desconecta, t.Envia, t.Recebe, t.StatusConexao);
        config.bibliotecaAtual = nullptr;
        return 0;
    }
    FuncoesComunicacao f{};
    if (!ObtemEntradasTransporte(biblioteca, f)) return -101;
    DefineFuncoesComunicacao(f.conecta, f.desconecta, f.envia, f.recebe, f.status);
    config.bibliotecaAtual = biblioteca;
    return 0;
}

void LiberaBibliotecasComunicacao(int32_t primeiraChamada) {
    for (int32_t i = 0; i < kMaximoServidores; ++i) {
        if (void* b = config.servidores[i].biblioteca) DescarregaBiblioteca(b);
    }
    LimpaLista();
    if (primeiraChamada) LimpaDadosConexao();
    // The transport functions are uninstalled until a connection installs them again.
    DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- Configuration calls ----

void ConfiguraIntComunicacaoInterno(decltype(TabelaFuncoesPinPad::Conecta) conecta,
                                    decltype(TabelaFuncoesPinPad::Desconecta) desconecta,
                                    decltype(TabelaFuncoesPinPad::Envia) envia,
                                    decltype(TabelaFuncoesPinPad::Recebe) recebe,
                                    decltype(TabelaFuncoesPinPad::StatusConexao) status) {
    TabelaFuncoesPinPad& t = FuncoesPinPad();
    if (conecta) t.Conecta = conecta;
    if (desconecta) t.Desconecta = desconecta;
    if (envia) t.Envia = envia;
    if (recebe) t.Recebe = recebe;
    if (status) t.StatusConexao = status;
    InstalaFuncoesComunicacao(nullptr);
}

void ConfiguraIntPinPadInterno(decltype(TabelaFuncoesPinPad::Inicializa) inicializa,
                               decltype(TabelaFuncoesPinPad::LeCartao) leCartao,
                               decltype(TabelaFuncoesPinPad::LeCartaoMensagem) leCartaoMensagem,
                               decltype(TabelaFuncoesPinPad::LeSenha) leSenha,
                               decltype(TabelaFuncoesPinPad::Finaliza) finaliza,
                               decltype(TabelaFuncoesPinPad::PerguntaSimNao) perguntaSimNao) {
    TabelaFuncoesPinPad& t = FuncoesPinPad();
    if (inicializa) t.Inicializa = inicializa;
    if (leCartao) t.LeCartao = leCartao;
    if (leCartaoMensagem) t.LeCartaoMensagem = leCartaoMensagem;
    if (leSenha) t.LeSenha = leSenha;
    if (finaliza) t.Finaliza = finaliza;
    if (perguntaSimNao) t.PerguntaSimNao = perguntaSimNao;
}

namespace {

constexpr int32_t kCampoSupervisor = 27;

// What ConfiguraIntNavroEx takes from its parameter list before the configuration runs;
// a configuration that fails gets the values of before back.
struct ItensConfiguracao {
    char enderecoPinPad[sizeof ConfiguracaoNavro::enderecoPinPad];
    char portaPinPad[sizeof ConfiguracaoNavro::portaPinPad];
    char navPinConfiguracao[sizeof ConfiguracaoNavro::navPinConfiguracao];
    char navPinPorta[sizeof ConfiguracaoNavro::navPinPorta];
    char navPinId[sizeof ConfiguracaoNavro::navPinId];
    int32_t navPinDefinido;
    char versaoAutomacaoCielo[sizeof ConfiguracaoNavro::versaoAutomacaoCielo];
    char lojaECF[sizeof ConfiguracaoNavro::lojaECF];
    char caixaECF[sizeof ConfiguracaoNavro::caixaECF];
    char numeroSerieECF[sizeof ConfiguracaoNavro::numeroSerieECF];
    int32_t multiplosCupons;
    int32_t somenteTransacoesSeguras;
    int32_t cbBradescoAceitaApenasChip;
    int32_t cbBradescoAceitaApenasChipVigente;
};

template <std::size_t N> void CopiaCampo(char (&destino)[N], const char (&origem)[N]) {
    std::memcpy(destino, origem, N);
}

// The items between the configuration and a copy of them, either way (same member names).
template <class Destino, class Origem> void CopiaItens(Destino& d, const Origem& o) {
    CopiaCampo(d.enderecoPinPad, o.enderecoPinPad);
    CopiaCampo(d.portaPinPad, o.portaPinPad);
    CopiaCampo(d.navPinConfiguracao, o.navPinConfiguracao);
    CopiaCampo(d.navPinPorta, o.navPinPorta);
    CopiaCampo(d.navPinId, o.navPinId);
    d.navPinDefinido = o.navPinDefinido;
    CopiaCampo(d.versaoAutomacaoCielo, o.versaoAutomacaoCielo);
    CopiaCampo(d.lojaECF, o.lojaECF);
    CopiaCampo(d.caixaECF, o.caixaECF);
    CopiaCampo(d.numeroSerieECF, o.numeroSerieECF);
    d.multiplosCupons = o.multiplosCupons;
    d.somenteTransacoesSeguras = o.somenteTransacoesSeguras;
    d.cbBradescoAceitaApenasChip = o.cbBradescoAceitaApenasChip;
    d.cbBradescoAceitaApenasChipVigente = o.cbBradescoAceitaApenasChipVigente;
}

// The supervisor code of a configuration that succeeded: the one of the call, or none.
void DefineCodigoSupervisor(const char* codigo) {
    LiberaCampo(kCampoSupervisor);
    if (codigo && codigo[0]) ArmazenaCampo(kCampoSupervisor, codigo);
}

// The end of a configuration that succeeded.
int32_t ConcluiConfiguracao(bool ecfDaChamada, const char* codigoSupervisor) {
    if (!ecfDaChamada) config.lojaECF[0] = config.caixaECF[0] = config.numeroSerieECF[0] = '\0';
    DefineCodigoSupervisor(codigoSupervisor);
    LimpaLogsAntigos();
    config.configurado = 1;
    return 0;
}

int32_t ConfiguraIntNavroComEcf(const char* servidores, const char* loja, const char* terminal,
                                int16_t configuraResultado, FuncaoColetaCampo coleta,
                                FuncaoRecebeResultado recebe, bool ecfDaChamada,
                                const char* codigoSupervisor) {
    const int32_t identidade = VerificaIdentidade(loja, terminal, coleta, recebe);
    // The trace files may be named after the store and terminal: a refused one names none.
    if (config.primeiraChamada) {
        const bool nomesAceitos = identidade != 2 && identidade != 3;
        ConfiguraTrace(nomesAceitos ? loja : nullptr, nomesAceitos ? terminal : nullptr);
    }
    TraceTexto("C", "pEnderecoIP", servidores);
    TraceTexto("C", "pCodigoLoja", loja);
    TraceTexto("C", "pIdTerminal", terminal);
    TraceInteiro("C", "ConfiguraResultado", configuraResultado);

    LiberaBibliotecasComunicacao(config.primeiraChamada);
    int32_t quantidade = 0;
    if (int32_t r = InterpretaEnderecosServidores(servidores, &quantidade, coleta, recebe)) return r;
    char lista[128] = {};
    IniLeTexto("Navro", "EnderecoIP", "", lista, sizeof lista, ArquivoConfiguracao());
    if (int32_t r = InterpretaEnderecosServidores(lista, &quantidade, coleta, recebe)) return r;
    if (quantidade == 0) return 1;
    config.servidorAtual = 0;

    if (identidade != 0) {
        // A refused call leaves no server behind.
        LiberaBibliotecasComunicacao(0);
        return identidade;
    }

    const char* novaLoja = Comprimento(loja) ? loja : kSemCodigo;
    const char* novoTerminal = Comprimento(terminal) ? terminal : kSemCodigo;
    const bool mudou = ComparaTextoSemCaixa(novaLoja, config.codigoLoja) != 0 ||
                       ComparaTextoSemCaixa(novoTerminal, config.idTerminal) != 0;
    if (mudou) config.identidadeAlterada = 1;

    const FuncaoColetaCampo coletaAnterior = config.coletaCampo;
    const FuncaoRecebeResultado recebeAnterior = config.recebeResultado;
    const auto instalaCallbacks = [](FuncaoColetaCampo c, FuncaoRecebeResultado r) {
        config.coletaCampo = c;
        config.recebeResultado = r;
        DefineCallbacksHost(c, r);
    };
    instalaCallbacks(coleta, recebe);
    if (config.identidadeAlterada) DesconectaServidor();

    // Never configured without the saved state of the identity open.
    if (!config.primeiraChamada && !mudou && config.estadoAberto) {
        Copia(config.codigoLoja, novaLoja);
        Copia(config.idTerminal, novoTerminal);
        return ConcluiConfiguracao(ecfDaChamada, codigoSupervisor);
    }

    // The identity in force stays until the saved state of the new one is open.
    char lojaAnterior[sizeof config.codigoLoja];
    char terminalAnterior[sizeof config.idTerminal];
    CopiaCampo(lojaAnterior, config.codigoLoja);
    CopiaCampo(terminalAnterior, config.idTerminal);
    Copia(config.codigoLoja, novaLoja);
    Copia(config.idTerminal, novoTerminal);
    Copia(config.contadorConsultas, "00000000");
    if (int32_t r = AbreEstadoLojaTerminal()) {
        TraceInteiro("C", "Sts/1", r);
        CopiaCampo(config.codigoLoja, lojaAnterior);
        CopiaCampo(config.idTerminal, terminalAnterior);
        if (!config.primeiraChamada) instalaCallbacks(coletaAnterior, recebeAnterior);
        config.estadoAberto = 0;
        if (!config.primeiraChamada) {
            // Back to the saved state of the identity in force; without it the library
            // cannot run a function, and the next configuration opens it again.
            config.estadoAberto = ReabreEstadoLojaTerminal() == 0 ? 1 : 0;
            TraceInteiro("C", "Reabre", config.estadoAberto);
            if (!config.estadoAberto) config.configurado = 0;
        }
        return r;
    }
    config.estadoAberto = 1;
    if (config.primeiraChamada) {
        if (int32_t r = CarregaConfiguracao(config.codigoLoja, config.idTerminal)) {
            TraceInteiro("C", "Sts/2", r);
            return r;
        }
        PublicaMemoriaCompartilhada();
        config.primeiraChamada = 0;
    }
    return ConcluiConfiguracao(ecfDaChamada, codigoSupervisor);
}

} // namespace

int32_t ConfiguraIntNavroInterno(const char* servidores, const char* loja, const char* terminal,
                                 int16_t configuraResultado, FuncaoColetaCampo coleta,
                                 FuncaoRecebeResultado recebe) {
    return ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta, recebe,
                                   false, nullptr);
}

int32_t ConfiguraIntNavroExInterno(const char* servidores, const char* loja, const char* terminal,
                                   int16_t configuraResultado, const char* parametros,
                                   FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    // Reconfiguring shuts everything down, so the new arguments are checked first: a
    // refused call leaves the working configuration as it was.
    if (ObtemParametroAdicionalInteiro(parametros, "Reconfigura", 0) == 1 && !config.primeiraChamada) {
        if (int32_t r = VerificaArgumentos(servidores, loja, terminal, coleta, recebe)) {
            TraceInteiro("CEX", "Reconfigura.Recusada", r);
            return r;
        }
        EncerraCliNavro();
    }

    ItensConfiguracao antes{};
    CopiaItens(antes, config);
    if (LeItem(parametros, "EnderecoPinPad", config.enderecoPinPad)) {
        if (!std::strchr(config.enderecoPinPad, ':'))
            ConcatenaTextoLimitado(config.enderecoPinPad, ":4098", sizeof config.enderecoPinPad);
    }
    LeItem(parametros, "PortaPinPad", config.portaPinPad);
    char codigoSupervisor[63 + 1] = {};
    LeItem(parametros, "CodigoSupervisor", codigoSupervisor);

    char navConfig[15 + 1] = {}, navPorta[3 + 1] = {}, navId[3 + 1] = {};
    const bool temConfig = LeItem(parametros, "NAVPIN.CONFIG", navConfig);
    const bool temPorta = LeItem(parametros, "NAVPIN.PORT", navPorta);
    const bool temId = LeItem(parametros, "NAVPIN.ID", navId);
    if (temConfig && temPorta && temId) {
        Copia(config.navPinConfiguracao, navConfig);
        Copia(config.navPinPorta, navPorta);
        Copia(config.navPinId, navId);
        config.navPinDefinido = 1;
    }

    config.versaoAutomacaoCielo[0] = '\0';
    config.lojaECF[0] = config.caixaECF[0] = config.numeroSerieECF[0] = '\0';
    LeItem(parametros, "VersaoAutomacaoCielo", config.versaoAutomacaoCielo);
    const bool lojaEcf = LeItem(parametros, "LojaECF", config.lojaECF);
    const bool caixaEcf = LeItem(parametros, "CaixaECF", config.caixaECF);
    const bool serieEcf = LeItem(parametros, "NumeroSerieECF", config.numeroSerieECF);
    const bool temEcf = lojaEcf || caixaEcf || serieEcf;

    config.multiplosCupons =
        ObtemParametroAdicionalInteiro(parametros, "MultiplosCupons", config.multiplosCupons);
    config.somenteTransacoesSeguras = ObtemParametroAdicionalInteiro(
        parametros, "SomenteTransacoesSeguras", config.somenteTransacoesSeguras);
    config.cbBradescoAceitaApenasChip = ObtemParametroAdicionalInteiro(
        parametros, "CBBradescoAceitaApenasChip", config.cbBradescoAceitaApenasChip);
    config.cbBradescoAceitaApenasChipVigente = config.cbBradescoAceitaApenasChip;

    const int32_t r = ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta,
                                              recebe, temEcf, codigoSupervisor);
    ApagaBufferSeguro(codigoSupervisor, sizeof codigoSupervisor);
    if (r != 0) {
        CopiaItens(config, antes);
    } else if (ObtemParametroAdicionalInteiro(parametros, "ConverteBase64", 0) == 1) {
        // Frames are sent only by functions: the switch waits for a configuration in force.
        config.converteBase64 = 1;
        AtivaBase64Mensagens();
        TraceTexto("CEX", "ConverteBase64", "Ligado");
    }
    TraceParametrosAdicionaisConfiguracao(parametros);
    return r;
}

void EncerraConfiguracao() {
    LiberaCampo(kCampoSupervisor);
    config.codigoLoja[0] = config.idTerminal[0] = '\0';
    config.estadoAberto = 0;
    config.multiplosCupons = 0;
    config.configurado = 0;
    config.primeiraChamada = 1;
}

void ReiniciaConfiguracao() {
    LiberaBibliotecasComunicacao(1);
    config = ConfiguracaoNavro{};
}
