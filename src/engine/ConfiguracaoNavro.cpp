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

constexpr const char* kSemCodigo = "********";

template <std::size_t N> void Copia(char (&destino)[N], const char* texto) {
    CopiaTextoLimitado(destino, texto ? texto : "", N);
}

std::size_t Comprimento(const char* texto) {
    return texto ? std::strlen(texto) : 0;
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

void InicializaCliNavroInterno(int32_t quantidade, const char* const* textos) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    if (!textos) return;
    if (quantidade >= 1 && textos[0]) Copia(config.arquivoConfiguracao, textos[0]);
    if (quantidade >= 2 && textos[1]) Copia(config.diretorioBiblioteca, textos[1]);
    if (quantidade >= 3 && textos[2]) Copia(config.identificacaoHost, textos[2]);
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
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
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
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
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

void ReiniciaConfiguracao() {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    LiberaBibliotecasComunicacao(1);
    config = ConfiguracaoNavro{};
}
