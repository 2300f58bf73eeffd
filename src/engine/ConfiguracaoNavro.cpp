#include "engine/ConfiguracaoNavro.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "session/ParametroItem.h"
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

// What a communication library may ask of the configuration.
int32_t CLINAVRO_CALL ConsultaParametrosComunicacao(uint8_t* bloco, char* texto, int32_t tamanho) {
    if (!bloco || !texto || tamanho < 1) return -1;
    std::memset(bloco, 0, 32);
    std::memcpy(bloco, config.codigoLoja, std::strlen(config.codigoLoja));
    std::memcpy(bloco + 9, config.idTerminal, std::strlen(config.idTerminal));
    const char* valor = ObtemCampo(0);
    std::snprintf(texto, static_cast<std::size_t>(tamanho), "Cnpj=%s;Valor=%s;", CnpjConfigurado(),
                  valor ? valor : "");
    return 0;
}

void LimpaLista() {
    for (auto& s : config.servidores) s = ServidorNavro{};
    config.quantidadeServidores = 0;
    config.bibliotecaAtual = nullptr;
}

// The checks of the arguments that need nothing loaded, in the order of the configuration
// call: 9 for too many servers, 1 for none, then 2, 3, 4, 5.
int32_t ContaEnderecos(const char* texto, int32_t& quantidade) {
    if (!texto) return 0;
    std::string_view resto(texto);
    while (!resto.empty()) {
        const std::size_t fim = resto.find(';');
        std::string_view entrada = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        while (!entrada.empty() && (entrada.front() == ' ' || entrada.front() == '\t'))
            entrada.remove_prefix(1);
        if (entrada.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (quantidade >= kMaximoServidores) return 9;
        ++quantidade;
    }
    return 0;
}

int32_t VerificaIdentidade(const char* loja, const char* terminal, FuncaoColetaCampo coleta,
                           FuncaoRecebeResultado recebe) {
    const std::size_t nLoja = Comprimento(loja);
    const std::size_t nTerminal = Comprimento(terminal);
    if (nLoja != 0 && nLoja != 8) return 2;
    if (!(nTerminal == 0 && nLoja == 0) && nTerminal != 8) return 3;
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
        configura(ConsultaParametrosComunicacao, 0);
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
    if (!texto || !*texto) return 0;
    std::string_view resto(texto);
    while (!resto.empty()) {
        const std::size_t fim = resto.find(';');
        std::string_view parte = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);

        char entrada[80 + 1] = {};
        std::memcpy(entrada, parte.data(), parte.size() < 80 ? parte.size() : 80);
        RemoveBrancosExtremos(entrada);
        // An empty entry (";;" or blanks) names no server.
        if (!entrada[0]) continue;
        if (*quantidade >= kMaximoServidores) {
            LiberaBibliotecasComunicacao(0);
            *quantidade = 0;
            return 9;
        }
        std::string_view endereco(entrada);
        uint32_t n = 0;
        if (const std::size_t marca = endereco.find("://"); marca != std::string_view::npos) {
            if (!LeDecimal(endereco.substr(0, marca), n)) n = 0;
            endereco.remove_prefix(marca + 3);
        }
        uint32_t porta = 0;
        if (const std::size_t doisPontos = endereco.find(':'); doisPontos != std::string_view::npos) {
            // A port that is not a number or does not fit 16 bits takes the default.
            if (!LeDecimal(endereco.substr(doisPontos + 1), porta) || porta > 0xFFFF) porta = 0;
            endereco = endereco.substr(0, doisPontos);
        }
        ServidorNavro& s = config.servidores[*quantidade];
        s = ServidorNavro{};
        std::memcpy(s.endereco, endereco.data(), endereco.size());
        s.porta = static_cast<uint16_t>(porta);
        ++*quantidade;
        config.quantidadeServidores = *quantidade;
        const int32_t r = EscolheBibliotecaComunicacao(&s.biblioteca, n, coleta, recebe);
        if (r != 0) {
            LiberaBibliotecasComunicacao(0);
            *quantidade = 0;
            return r;
        }
    }
    return 0;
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

void LiberaBibliotecasComunicacao(int32_t) {
    for (int32_t i = 0; i < kMaximoServidores; ++i) {
        if (void* b = config.servidores[i].biblioteca) DescarregaBiblioteca(b);
    }
    LimpaLista();
    // The built-in transport keeps no connection data of its own yet; the transport
    // functions are uninstalled until a connection installs them again.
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

int32_t ConfiguraIntNavroComEcf(const char* servidores, const char* loja, const char* terminal,
                                int16_t configuraResultado, FuncaoColetaCampo coleta,
                                FuncaoRecebeResultado recebe, bool ecfDaChamada) {
    if (config.primeiraChamada) ConfiguraTrace(loja, terminal);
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

    if (int32_t r = VerificaIdentidade(loja, terminal, coleta, recebe)) {
        // A refused call leaves no server behind.
        LiberaBibliotecasComunicacao(0);
        return r;
    }

    const char* novaLoja = Comprimento(loja) ? loja : kSemCodigo;
    const char* novoTerminal = Comprimento(terminal) ? terminal : kSemCodigo;
    const bool mudou = ComparaTextoSemCaixa(novaLoja, config.codigoLoja) != 0 ||
                       ComparaTextoSemCaixa(novoTerminal, config.idTerminal) != 0;
    if (mudou) config.identidadeAlterada = 1;
    Copia(config.codigoLoja, novaLoja);
    Copia(config.idTerminal, novoTerminal);

    if (!ecfDaChamada) {
        config.lojaECF[0] = config.caixaECF[0] = config.numeroSerieECF[0] = '\0';
    }

    config.coletaCampo = coleta;
    config.recebeResultado = recebe;
    DefineCallbacksHost(coleta, recebe);
    if (config.identidadeAlterada) DesconectaServidor();

    if (!config.primeiraChamada && !mudou) {
        LimpaTraceAntigo();
        config.configurado = 1;
        return 0;
    }

    Copia(config.contadorConsultas, "00000000");
    if (int32_t r = AbreEstadoLojaTerminal()) {
        TraceInteiro("C", "Sts/1", r);
        return r;
    }
    if (config.primeiraChamada) {
        if (int32_t r = CarregaConfiguracao(config.codigoLoja, config.idTerminal)) {
            TraceInteiro("C", "Sts/2", r);
            return r;
        }
        PublicaMemoriaCompartilhada();
        config.primeiraChamada = 0;
    }
    LimpaTraceAntigo();
    config.configurado = 1;
    return 0;
}

} // namespace

int32_t ConfiguraIntNavroInterno(const char* servidores, const char* loja, const char* terminal,
                                 int16_t configuraResultado, FuncaoColetaCampo coleta,
                                 FuncaoRecebeResultado recebe) {
    return ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta, recebe,
                                   false);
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

    if (LeItem(parametros, "EnderecoPinPad", config.enderecoPinPad)) {
        if (!std::strchr(config.enderecoPinPad, ':'))
            ConcatenaTextoLimitado(config.enderecoPinPad, ":4098", sizeof config.enderecoPinPad);
    }
    LeItem(parametros, "PortaPinPad", config.portaPinPad);
    char codigoSupervisor[63 + 1] = {};
    LeItem(parametros, "CodigoSupervisor", codigoSupervisor);
    if (codigoSupervisor[0]) ArmazenaCampo(27, codigoSupervisor);
    ApagaBufferSeguro(codigoSupervisor, sizeof codigoSupervisor);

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
    if (ObtemParametroAdicionalInteiro(parametros, "ConverteBase64", 0) == 1) {
        config.converteBase64 = 1;
        AtivaBase64Mensagens();
        TraceTexto("CEX", "ConverteBase64", "Ligado");
    }
    config.somenteTransacoesSeguras = ObtemParametroAdicionalInteiro(
        parametros, "SomenteTransacoesSeguras", config.somenteTransacoesSeguras);
    config.cbBradescoAceitaApenasChip = ObtemParametroAdicionalInteiro(
        parametros, "CBBradescoAceitaApenasChip", config.cbBradescoAceitaApenasChip);
    config.cbBradescoAceitaApenasChipVigente = config.cbBradescoAceitaApenasChip;

    const int32_t r = ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta,
                                              recebe, temEcf);
    TraceParametrosAdicionaisConfiguracao(parametros);
    return r;
}

void EncerraConfiguracao() {
    config.codigoLoja[0] = config.idTerminal[0] = '\0';
    config.multiplosCupons = 0;
    config.configurado = 0;
    config.primeiraChamada = 1;
}

void ReiniciaConfiguracao() {
    LiberaBibliotecasComunicacao(1);
    config = ConfiguracaoNavro{};
}
