/*
 * Checks and applies the library's configuration: server addresses, store and terminal identity,
 * host callbacks, PIN pad functions and optional items, kept in the one object that
 * ConfiguracaoEditavel returns. The plain and the extended calls share ConfiguraIntNavroComEcf;
 * the extended one stores its items beforehand and puts the old ones back if that fails. While
 * primeiraChamada is set, a call also sets up the trace, loads the configuration and publishes the
 * shared memory. Success passes through ConcluiConfiguracao, which sets configurado.
 * EncerraConfiguracao makes the next call a first one again, and ReiniciaConfiguracao returns the
 * whole object to its defaults.
 */
#include "engine/ConfiguracaoNavro.h"

#include "devices/NavPin.h"
#include "session/ArmazemCampos.h"
#include "messages/CartaoCapturado.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "session/ParametroItem.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "foundation/TabelaAjustes.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/FuncoesComunicacao.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Stands for an empty store or terminal. It has the eight characters of a real code, so comparing
// and storing an identity need no special case.
constexpr const char* kSemCodigo = "********";

// The size comes from the array type, so the limit cannot differ from the destination; null is
// stored as an empty text.
template <std::size_t N> void Copia(char (&destino)[N], const char* texto) {
    CopiaTextoLimitado(destino, texto ? texto : "", N);
}

// Null and empty arguments both count as length 0, which lets the checks treat them alike.
std::size_t Comprimento(const char* texto) {
    return texto ? std::strlen(texto) : 0;
}

// The checks of the arguments that need nothing loaded, in the order of the configuration
// call: 9 for too many servers, 1 for none, then 2, 3, 4, 5.
int32_t ContaEnderecos(const char* texto, int32_t& quantidade) {
    // The caller's counter is carried from one list to the next, so the limit applies to both
    // lists together.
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
        // Read as unsigned, so bytes from 0x80 up fall above 0x7E and are refused. The loop ends
        // before c can be 0, which strchr would otherwise match.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || std::strchr("/\\:*?\"<>|", c)) return false;
    }
    // A single dot is accepted: "LOJA.001" passes and "LOJA..01" does not.
    return !std::strstr(texto, "..");
}

// The order decides which code is returned when several arguments are wrong: store 2, terminal 3,
// then the callbacks 4 and 5. ConfiguraIntNavroComEcf relies on 2 and 3 being about the names
// alone.
int32_t VerificaIdentidade(const char* loja, const char* terminal, FuncaoColetaCampo coleta,
                           FuncaoRecebeResultado recebe) {
    const std::size_t nLoja = Comprimento(loja);
    const std::size_t nTerminal = Comprimento(terminal);
    if (nLoja != 0 && (nLoja != 8 || !IdentificacaoSegura(loja))) return 2;
    // The terminal may be empty only when the store is empty too. A store of 8 characters with no
    // terminal gives 3, while an empty store with a terminal of 8 passes.
    if (!(nTerminal == 0 && nLoja == 0) && nTerminal != 8) return 3;
    if (nTerminal != 0 && !IdentificacaoSegura(terminal)) return 3;
    if (!coleta) return 4;
    if (!recebe) return 5;
    return 0;
}

// A trial run of the argument checks that only counts addresses and stores nothing. It keeps the
// order of the real call, servers before identity, so that both report the same error.
int32_t VerificaArgumentos(const char* servidores, const char* loja, const char* terminal,
                           FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    int32_t quantidade = 0;
    char lista[128] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "Navro", "EnderecoIP", lista);
    // The list of the call is counted first, then the one of the configuration file; result 1
    // needs both to be empty.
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

// quantidade says how many entries textos holds, and each index is checked against it before being
// read. A null entry keeps the value already configured.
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
    // A null argument keeps the entry already in the table, so a host can replace some functions
    // and leave the others.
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
    // Null keeps the current entry here too; this call only fills the table and installs nothing
    // afterwards.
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
    // Sizes are taken from the configuration's fields because CopiaCampo compiles only when both
    // arrays have the same length.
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

// Copies the whole array, terminator included; arrays of different sizes do not match the
// template.
template <std::size_t N> void CopiaCampo(char (&destino)[N], const char (&origem)[N]) {
    std::memcpy(destino, origem, N);
}

// The items between the configuration and a copy of them, either way (same member names).
template <class Destino, class Origem> void CopiaItens(Destino& d, const Origem& o) {
    // An item added to ItensConfiguracao must be added to this list as well, or a failed call
    // would not give it back.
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

// The supervisor code of a configuration that succeeded: the one of the call, or none. Each
// function starts with it in its slot.
void DefineCodigoSupervisor(const char* codigo) {
    // The slot is released so that a code from an earlier configuration does not linger in it; a
    // null codigo then leaves none configured.
    LiberaCampo(kCampoSupervisor);
    DefineCodigoSupervisorConfigurado(codigo);
}

// The end of a configuration that succeeded.
int32_t ConcluiConfiguracao(bool ecfDaChamada, const char* codigoSupervisor) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    // ECF data of an earlier extended call must not outlive a configuration that brings none.
    if (!ecfDaChamada) config.lojaECF[0] = config.caixaECF[0] = config.numeroSerieECF[0] = '\0';
    DefineCodigoSupervisor(codigoSupervisor);
    LimpaLogsAntigos();
    // Set last, once everything above has been done.
    config.configurado = 1;
    return 0;
}

// Body shared by both configuration calls. It reads the servers, checks the identity, installs the
// callbacks and opens the saved state, in that order. The identity is examined early because the
// trace needs the verdict, but it is reported after the servers: no server together with a store
// of 7 characters returns 1, not 2.
int32_t ConfiguraIntNavroComEcf(const char* servidores, const char* loja, const char* terminal,
                                int16_t configuraResultado, FuncaoColetaCampo coleta,
                                FuncaoRecebeResultado recebe, bool ecfDaChamada,
                                const char* codigoSupervisor) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    const int32_t identidade = VerificaIdentidade(loja, terminal, coleta, recebe);
    // The trace files may be named after the store and terminal: a refused one names none.
    if (config.primeiraChamada) {
        // Results 4 and 5 concern the callbacks, so the names have already passed and can be used.
        const bool nomesAceitos = identidade != 2 && identidade != 3;
        ConfiguraTrace(nomesAceitos ? loja : nullptr, nomesAceitos ? terminal : nullptr);
    }
    TraceTexto("C", "pEnderecoIP", servidores);
    TraceTexto("C", "pCodigoLoja", loja);
    TraceTexto("C", "pIdTerminal", terminal);
    TraceInteiro("C", "ConfiguraResultado", configuraResultado);

    // What the previous configuration loaded goes before the new lists are read, so old servers do
    // not mix with the new ones.
    LiberaBibliotecasComunicacao(config.primeiraChamada);
    int32_t quantidade = 0;
    // Both lists add to the same count, those of the call ahead of those of the file.
    if (int32_t r = InterpretaEnderecosServidores(servidores, &quantidade, coleta, recebe)) return r;
    char lista[128] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "Navro", "EnderecoIP", lista);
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
    // Case is ignored: "loja001a" and "LOJA001A" are the same store, and a call that differs only
    // in this way keeps the saved state open.
    const bool mudou = ComparaTextoSemCaixa(novaLoja, config.codigoLoja) != 0 ||
                       ComparaTextoSemCaixa(novoTerminal, config.idTerminal) != 0;
    // Only raised here, never lowered, so a change noted by an attempt that failed is still
    // pending in the next call.
    if (mudou) config.identidadeAlterada = 1;

    // Kept because a failure to open the new saved state has to reinstate them.
    const FuncaoColetaCampo coletaAnterior = config.coletaCampo;
    const FuncaoRecebeResultado recebeAnterior = config.recebeResultado;
    // The configuration and the host dialogue each hold the callbacks; setting them in one place
    // keeps the two equal.
    const auto instalaCallbacks = [&config](FuncaoColetaCampo c, FuncaoRecebeResultado r) {
        config.coletaCampo = c;
        config.recebeResultado = r;
        DefineCallbacksHost(c, r);
    };
    instalaCallbacks(coleta, recebe);
    // A connection made under the former identity must not serve the new one. The stored flag is
    // tested rather than mudou, so a change left pending by an earlier call counts as well.
    if (config.identidadeAlterada) DesconectaServidor();

    // Never configured without the saved state of the identity open.
    if (!config.primeiraChamada && !mudou && config.estadoAberto) {
        // Only upper or lower case can differ at this point; the new spelling is stored and the
        // saved state already open stays in use.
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
    // Reset before the state is opened, so the count of the former identity is not carried into
    // the new one.
    Copia(config.contadorConsultas, "00000000");
    if (int32_t r = AbreEstadoLojaTerminal()) {
        TraceInteiro("C", "Sts/1", r);
        // The old names go back first, because ReabreEstadoLojaTerminal below has to work on that
        // identity.
        CopiaCampo(config.codigoLoja, lojaAnterior);
        CopiaCampo(config.idTerminal, terminalAnterior);
        // On a first call there is no earlier configuration to return to, so the callbacks just
        // given stay.
        if (!config.primeiraChamada) instalaCallbacks(coletaAnterior, recebeAnterior);
        config.estadoAberto = 0;
        if (!config.primeiraChamada) {
            // Back to the saved state of the identity in force; without it the library
            // cannot run a function, and the next configuration opens it again.
            config.estadoAberto = ReabreEstadoLojaTerminal() == 0 ? 1 : 0;
            TraceInteiro("C", "Reabre", config.estadoAberto);
            if (!config.estadoAberto) config.configurado = 0;
        }
        // The caller gets the reason the new state did not open, even when the old one was
        // reopened.
        return r;
    }
    config.estadoAberto = 1;
    if (config.primeiraChamada) {
        // Runs once, on the first call. If it fails, primeiraChamada stays set and the next call
        // goes through the full path again despite the state being open.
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
    // With false and nullptr, a plain call that succeeds after an extended one drops both the ECF
    // data and the supervisor code.
    return ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta, recebe,
                                   false, nullptr);
}

namespace {
// NAVPIN.ID as a number; -1 when it is not one.
int32_t IdentificadorNavPin(const char* texto) {
    if (!texto[0]) return -1;
    // Signs and spaces are refused too, so "12" gives 12 while "-1" and "1 2" give -1. The
    // caller's buffer holds three digits at most, which rules out overflow.
    for (const char* c = texto; *c; ++c)
        if (*c < '0' || *c > '9') return -1;
    return ConverteTextoParaInt(texto);
}
} // namespace

int32_t ConfiguraIntNavroExInterno(const char* servidores, const char* loja, const char* terminal,
                                   int16_t configuraResultado, const char* parametros,
                                   FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe) {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    // Reconfiguring shuts everything down, so the new arguments are checked first: a
    // refused call leaves the working configuration as it was.
    if (ObtemParametroAdicionalInteiro(parametros, "Reconfigura", 0) == 1 && !config.primeiraChamada) {
        // The shutdown below comes only after this trial run has accepted the arguments.
        if (int32_t r = VerificaArgumentos(servidores, loja, terminal, coleta, recebe)) {
            TraceInteiro("CEX", "Reconfigura.Recusada", r);
            return r;
        }
        EncerraCliNavro();
    }

    // Taken after a possible shutdown and before the first item is read, so a failure returns the
    // items to exactly this point.
    ItensConfiguracao antes{};
    CopiaItens(antes, config);
    // Stored as given: the remote PIN pad takes host and port apart (4098 without one).
    LeItem(parametros, "EnderecoPinPad", config.enderecoPinPad);
    LeItem(parametros, "PortaPinPad", config.portaPinPad);
    // A code longer than 63 characters counts as absent, and the configuration then has no
    // supervisor code.
    char codigoSupervisor[63 + 1] = {};
    LeItem(parametros, "CodigoSupervisor", codigoSupervisor);

    // Read into local buffers because the three items take effect together or not at all. A port
    // of four characters does not fit, counts as absent and makes the whole group be ignored.
    char navConfig[15 + 1] = {}, navPorta[3 + 1] = {}, navId[3 + 1] = {};
    const bool temConfig = LeItem(parametros, "NAVPIN.CONFIG", navConfig);
    const bool temPorta = LeItem(parametros, "NAVPIN.PORT", navPorta);
    const bool temId = LeItem(parametros, "NAVPIN.ID", navId);
    if (temConfig && temPorta && temId) {
        Copia(config.navPinConfiguracao, navConfig);
        Copia(config.navPinPorta, navPorta);
        Copia(config.navPinId, navId);
        config.navPinDefinido = 1;
        // Kept for the library's configuration with identifier -1 (and applied at once
        // when it is loaded).
        ConfiguraNavPinDedicado(IdentificadorNavPin(navId), navPorta, navConfig);
    }

    // Cleared before reading, so an item absent from this call does not keep the value of an
    // earlier one.
    config.versaoAutomacaoCielo[0] = '\0';
    config.lojaECF[0] = config.caixaECF[0] = config.numeroSerieECF[0] = '\0';
    LeItem(parametros, "VersaoAutomacaoCielo", config.versaoAutomacaoCielo);
    const bool lojaEcf = LeItem(parametros, "LojaECF", config.lojaECF);
    const bool caixaEcf = LeItem(parametros, "CaixaECF", config.caixaECF);
    const bool serieEcf = LeItem(parametros, "NumeroSerieECF", config.numeroSerieECF);
    // One ECF item is enough for ConcluiConfiguracao to leave all three fields as they were read.
    const bool temEcf = lojaEcf || caixaEcf || serieEcf;

    // The present value is the default, so an absent item keeps the setting; the next two items
    // follow the same rule.
    config.multiplosCupons =
        ObtemParametroAdicionalInteiro(parametros, "MultiplosCupons", config.multiplosCupons);
    config.somenteTransacoesSeguras = ObtemParametroAdicionalInteiro(
        parametros, "SomenteTransacoesSeguras", config.somenteTransacoesSeguras);
    config.cbBradescoAceitaApenasChip = ObtemParametroAdicionalInteiro(
        parametros, "CBBradescoAceitaApenasChip", config.cbBradescoAceitaApenasChip);
    // Starts each configuration equal to the setting just read. Both are in the saved items, so a
    // failure restores them as a pair.
    config.cbBradescoAceitaApenasChipVigente = config.cbBradescoAceitaApenasChip;

    const int32_t r = ConfiguraIntNavroComEcf(servidores, loja, terminal, configuraResultado, coleta,
                                              recebe, temEcf, codigoSupervisor);
    // Wiped on success and on failure alike, as soon as the code has been handed over, so that it
    // does not stay on the stack.
    ApagaBufferSeguro(codigoSupervisor, sizeof codigoSupervisor);
    if (r != 0) {
        // Restores only the items read above; ConfiguraIntNavroComEcf deals with the identity and
        // callbacks on its own failure paths.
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
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    LiberaCampo(kCampoSupervisor);
    DefineCodigoSupervisorConfigurado(nullptr);
    // An empty identity differs from any accepted one, even from the eight asterisks, so the next
    // configuration sees a change of identity.
    config.codigoLoja[0] = config.idTerminal[0] = '\0';
    config.estadoAberto = 0;
    config.multiplosCupons = 0;
    config.configurado = 0;
    // Makes the next call load the configuration and publish the shared memory again.
    config.primeiraChamada = 1;
}

void ReiniciaConfiguracao() {
    ConfiguracaoNavro& config = ConfiguracaoEditavel();
    // The communication libraries are released before the object is replaced. The assignment then
    // resets every field, where EncerraConfiguracao clears selected ones.
    LiberaBibliotecasComunicacao(1);
    config = ConfiguracaoNavro{};
}
