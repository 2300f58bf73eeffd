/*
 * Brings the library up from its ini file and takes it down again at shutdown. The private record
 * estado holds what must survive between the two: the open trace, the message catalogue, the PIN
 * pad flag and the version text. Settings are read through LeInteiro and LeTexto into the shared
 * record behind AjustesEditaveis, which outlives a shutdown. CarregaConfiguracao does the main
 * load in a fixed order, because later steps use the catalogue, keys and flags set by earlier
 * ones. LimpaLogsAntigos needs the trace from ConfiguraTrace and the day count from that load.
 * EncerraCliNavro releases what the load created.
 */
#include "engine/Inicializacao.h"

#include "devices/ControlePP.h"
#include "session/EstatisticasRedecard.h"
#include "session/TabelaFuncoesPinPad.h"
#include "messages/CartaoCapturado.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "engine/ServicosMotor.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassosMenu.h"
#include "engine/PassosPagamento.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Mensagens.h"
#include "foundation/ProcessoDll.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"
#include "messages/Comprovante.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MarcasCartao.h"
#include "messages/RequisicaoNavro.h"
#include "security/AjustesSeguranca.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kCompilacao = "g++ " __VERSION__;
// Full form of the trace file name. ConfiguraTrace and LimpaLogsAntigos derive the shorter forms
// by cutting exact pieces such as ".<LOJA/>", so a change of tag or dot here must be repeated in
// those calls, or the cut finds nothing and leaves the name whole.
constexpr const char* kPadraoTrace = "CliNavro.<LOJA/>.<TERM/>.<YYYY/><MM/><DD/>.<HH/><NN/>.dmp";

struct EstadoInicializacao {
    ContextoTrace* trace = nullptr;
    CatalogoMensagens* catalogo = nullptr;
    int32_t pinPadAberto = 0; // hook slot 0 ran since the last close
    char versao[256] = {};
};
EstadoInicializacao estado;

// Ties an ini key to its field through a pointer to member, so one table serves both the bulk load
// in CarregaRedesHabilitadas and the lookup by name in FlagRede.
struct ChaveRede {
    const char* chave;
    int32_t RedesHabilitadas::*flag;
};

// The key text is made from the field name itself, so the two cannot drift apart. Renaming a field
// therefore also renames the key expected in the ini file.
#define REDE(nome) {#nome, &RedesHabilitadas::nome}
constexpr ChaveRede kRedes[] = {
    REDE(HabilitaRedeTotal),         REDE(HabilitaRedeAccor),
    REDE(HabilitaRedeCisa),          REDE(HabilitaRedeSpcBrasil),
    REDE(HabilitaRedeCentralCard),   REDE(HabilitaRedeBancoIbi),
    REDE(HabilitaRedePortalCard),    REDE(HabilitaRedeInfoCard),
    REDE(HabilitaRedeEdiguay),       REDE(HabilitaRedeWappa),
    REDE(HabilitaRedeQualicard),     REDE(HabilitaRedeBancoProvincial),
    REDE(HabilitaRedeBOD),           REDE(HabilitaRedeConsorcioVenezuela),
    REDE(HabilitaRedeACSP),          REDE(HabilitaRedeSoftway),
    REDE(HabilitaRedeParati),        REDE(HabilitaRedeCdlPoa),
    REDE(HabilitaRedeConsultaValePapel), REDE(HabilitaRedeCheckCheck),
    REDE(HabilitaRedeBancoMercantil), REDE(HabilitaRedeFidelize),
    REDE(HabilitaRedeOrbitall),      REDE(HabilitaRedeCooperCred),
    REDE(HabilitaRedeValidata),      REDE(HabilitaRedeBancoPanamericano),
    REDE(HabilitaRedeSigaCred),      REDE(HabilitaRedeUseCred),
    REDE(HabilitaRedeSisCred),       REDE(HabilitaRedeEMS),
    REDE(HabilitaRedeOmnion),        REDE(HabilitaRedeCondor),
    REDE(HabilitaRedeStarfiche),     REDE(HabilitaRedeUpSight),
    REDE(HabilitaRedeMAR),           REDE(HabilitaRedeICards),
    REDE(HabilitaRedeOboe),          REDE(HabilitaRedeNeus),
    REDE(HabilitaRedeFoxWinCards),   REDE(HabilitaRedeAVista),
    REDE(HabilitaRedeFormosa),       REDE(HabilitaRedeAlgorix),
    REDE(HabilitaRedeCompreMax),     REDE(HabilitaRedeSysdata),
    REDE(HabilitaRedeSQCF),          REDE(HabilitaRedeHotCard),
    REDE(HabilitaRedeTricard),       REDE(HabilitaRedePlatco),
    REDE(HabilitaRedeTopCard),
};
#undef REDE
// Adding or removing a network stops the build until this count is changed too, which catches an
// entry dropped by accident.
static_assert(std::size(kRedes) == 49);

// Through the table of settings; a test holds each default named here to the table's.
int32_t LeInteiro(const char* secao, const char* chave, int32_t padrao) {
    return LeAjusteInteiro(ArquivoConfiguracao(), secao, chave, padrao);
}

// Taking the array by reference keeps its type char[N] instead of decaying to a pointer, so the
// length is still known where LeAjusteTexto is called.
template <std::size_t N> void LeTexto(const char* secao, const char* chave, char (&destino)[N]) {
    LeAjusteTexto(ArquivoConfiguracao(), secao, chave, destino);
}

// Removes the first occurrence of parte from texto.
void RemoveParte(std::string& texto, const char* parte) {
    const std::size_t p = texto.find(parte);
    if (p != std::string::npos) texto.erase(p, std::strlen(parte));
}

// Like RemoveParte, changes the first occurrence and leaves the text as it is when the part is
// absent.
void SubstituiParte(std::string& texto, const char* parte, const char* novo) {
    const std::size_t p = texto.find(parte);
    if (p != std::string::npos) texto.replace(p, std::strlen(parte), novo);
}

// The flag is set before the hook runs and whatever it returns, so EncerraCliNavro calls Finaliza
// even after an opening that reported an error. A zero result is traced.
void ChamaInicializaPinPad() {
    // An empty slot has no PIN pad to open.
    if (auto inicializa = FuncoesPinPad().Inicializa) {
        estado.pinPadAberto = 1;
        if (inicializa() == 0) TraceInteiro("CC", "IPP.Sts", 0);
    }
}

// Reads up to five extra networks from numbered keys. Message numbers are primeiraMensagem + i
// with i from 1, so a base of 272 fills messages 273 to 277. The caller resets the entries first,
// since a skipped entry is not written here.
void LeRedesAdicionais(const char* secao, RedeAdicional (&redes)[5], int32_t primeiraMensagem) {
    for (int32_t i = 1; i <= 5; ++i) {
        RedeAdicional& r = redes[i - 1];
        char chave[32];
        char texto[80 + 1] = {};
        std::snprintf(chave, sizeof chave, "Texto%d", i);
        LeTexto(secao, chave, texto);
        // Without a text the slot is skipped and its other keys are not read; later slots are
        // still tried, so gaps in the numbering are allowed.
        if (!texto[0]) continue;
        std::snprintf(chave, sizeof chave, "Rede%d", i);
        r.codigo = LeInteiro(secao, chave, 0);
        // A code of zero or less leaves the network disabled and its message undefined, although
        // the two entry-mode keys below are read all the same.
        if (r.codigo > 0) {
            DefineMensagem(estado.catalogo, primeiraMensagem + i, texto);
            r.habilitada = 1;
        }
        std::snprintf(chave, sizeof chave, "HabilitaDigitado%d", i);
        r.digitado = LeInteiro(secao, chave, -1);
        std::snprintf(chave, sizeof chave, "HabilitaMagnetico%d", i);
        r.magnetico = LeInteiro(secao, chave, -1);
    }
}

// The dialogue lets go of the catalogue before it is destroyed, so it does not keep a pointer to
// freed memory. The first load gets here with a null catalogue, so DestroiCatalogoMensagens has to
// accept null.
void LiberaCatalogo() {
    DefineCatalogoDialogo(nullptr);
    estado.catalogo = DestroiCatalogoMensagens(estado.catalogo);
}

} // namespace

// The pointer leads into the live settings record: a write through it takes effect at once and
// lasts until CarregaRedesHabilitadas reads the keys again. The two self-service copies made by
// that function do not follow such a write.
int32_t* FlagRede(const char* chave) {
    for (const ChaveRede& r : kRedes)
        if (ComparaTextoSemCaixa(r.chave, chave) == 0) return &(AjustesEditaveis().redes.*r.flag);
    return nullptr;
}

const char* TextoVersao() {
    return estado.versao;
}

void ConfiguraTrace(const char* loja, const char* terminal) {
    const int32_t habilitado = LeInteiro("CliNavro", "HabilitaTrace", 1);
    // This value serves as the default of TracePorTerminal below. With CliNavroPorTerminal=1 and
    // no TracePorTerminal key, the trace name keeps store and terminal; an explicit
    // TracePorTerminal=0 removes them.
    const int32_t porTerminalPadrao = LeInteiro("CliNavro", "CliNavroPorTerminal", 0);
    const int32_t cache = LeInteiro("CliNavro", "HabilitaTraceCache", 1);
    const int32_t porTerminal = LeInteiro("CliNavro", "TracePorTerminal", porTerminalPadrao);
    const int32_t porHora = LeInteiro("CliNavro", "TracePorHora", 0);
    char diretorio[128 + 1] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "CliNavro", "DiretorioTrace", diretorio);

    std::string padrao = kPadraoTrace;
    if (porTerminal == 0) {
        RemoveParte(padrao, ".<LOJA/>");
        RemoveParte(padrao, ".<TERM/>");
    }
    // With 1, the name ends in ".<HH/>00.dmp", giving one name per hour; with 0, the whole hour
    // part goes, giving one name per day. Other values keep both tags.
    if (porHora == 1)
        SubstituiParte(padrao, "<NN/>", "00");
    else if (porHora == 0)
        RemoveParte(padrao, ".<HH/><NN/>");

    // A failed first configuration opened one already: the new one replaces it.
    TraceFecha(estado.trace);
    const std::string pasta = MapeiaDiretorioBase(diretorio);
    estado.trace = TraceAbre(1, pasta.c_str(), padrao.c_str(), loja, terminal, habilitado,
                             cache == 0 ? "HabilitaTraceCache=0" : nullptr);
}

void LimpaLogsAntigos() {
    // Without an open trace there is nothing to clean with, because LimpaLogAntigo works through
    // its handle.
    if (!estado.trace) return;
    // Every form the trace file name may have had under other settings, then the error dumps.
    std::string semIdentidade = kPadraoTrace;
    RemoveParte(semIdentidade, ".<LOJA/>");
    RemoveParte(semIdentidade, ".<TERM/>");
    // The forms are built by further cuts: semIdentidade is
    // "CliNavro.<YYYY/><MM/><DD/>.<HH/><NN/>.dmp", semHora is "CliNavro.<YYYY/><MM/><DD/>.dmp",
    // and completoSemHora keeps store and terminal but drops the hour.
    std::string semHora = semIdentidade;
    RemoveParte(semHora, ".<HH/><NN/>");
    std::string completoSemHora = kPadraoTrace;
    RemoveParte(completoSemHora, ".<HH/><NN/>");
    const std::string padroes[] = {kPadraoTrace, semIdentidade, semHora, completoSemHora,
                                   "Erro.<YYYY/><MM/><DD/>.dmp"};
    for (const std::string& padrao : padroes)
        LimpaLogAntigo(estado.trace, padrao.c_str(), AjustesEditaveis().numeroDeDiasNoLog);
}

namespace {

// Folds every failure of the opening into code 10, which both public openers pass on unchanged.
int32_t AbreEstadoPersistenteConfigurado() {
    const ConfiguracaoNavro& c = Configuracao();
    char base[256 + 1] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "SalvaEstado", "DiretorioBase", base);
    return AbreEstadoPersistente(base, c.codigoLoja, c.idTerminal) != 0 ? 10 : 0;
}

} // namespace

int32_t AbreEstadoLojaTerminal() {
    const ConfiguracaoNavro& c = Configuracao();
    // Opening closes what was open; the folder's lock stays when the folder is the same.
    if (int32_t r = AbreEstadoPersistenteConfigurado()) return r;
    // On the first call this is skipped because CarregaConfiguracao does the same reads and PIN
    // pad opening itself, after it has loaded the security keys that restoring the card table
    // depends on. On a later switch the keys are already in memory, so the work is done here.
    if (!c.primeiraChamada) {
        LeEstatisticasRedecard(EstatisticasRedecard());
        RestauraTabelaCartaoSeguro();
        ChamaInicializaPinPad();
        // Record 1C is the terminal's.
        InicializaControlePP();
    }
    return 0;
}

int32_t ReabreEstadoLojaTerminal() {
    return AbreEstadoPersistenteConfigurado();
}

void CarregaRedesHabilitadas() {
    for (const ChaveRede& r : kRedes) AjustesEditaveis().redes.*r.flag = LeInteiro("Redes", r.chave, 0);
    // Self-service gets its own copies of these two flags, taken at load time. They have to be
    // copied after the loop, once the ini values are in place.
    AjustesEditaveis().redeTotalAutoAtendimento = AjustesEditaveis().redes.HabilitaRedeTotal;
    AjustesEditaveis().redeFidelizeAutoAtendimento = AjustesEditaveis().redes.HabilitaRedeFidelize;
}

// Runs the whole load and stops with 7 when the catalogue, the set of disabled codes or one of the
// two message buffers cannot be created. Steps already done are not undone on that path; a new
// attempt begins by releasing the old catalogue, and EncerraCliNavro releases the rest.
int32_t CarregaConfiguracao(const char* loja, const char* terminal) {
    (void)loja;
    ConfiguracaoGeral& a = AjustesEditaveis();
    const char* ini = ArquivoConfiguracao();

    // 1. The message catalogue (an earlier failed run may have left one).
    LiberaCatalogo();
    estado.catalogo = CriaCatalogoMensagens();
    if (!estado.catalogo) return 7;
    // The texts must be loaded before the version text is built, since that uses message 141, and
    // before message 76 is copied to 306.
    CarregaTabelaMensagens(estado.catalogo, DiretorioBiblioteca(), ini, terminal);
    DefineCatalogoDialogo(estado.catalogo);

    // 2. The version text.
    const char* identificacao = Configuracao().identificacaoHost;
    // The result reads "v.<version>/<identification> - <message 141>", or without the slash part
    // when the host gave no identification. Longer texts are cut to the 256-byte field.
    if (identificacao[0])
        std::snprintf(estado.versao, sizeof estado.versao, "v.%s/%s - %s", kVersaoCliNavro, identificacao,
                      ObtemMensagem(estado.catalogo, 141));
    else
        std::snprintf(estado.versao, sizeof estado.versao, "v.%s - %s", kVersaoCliNavro,
                      ObtemMensagem(estado.catalogo, 141));
    // This tests the value already in the settings record. The key itself is read further down, in
    // step 8, so a changed EmHomologacao shows in the version text from the next load on.
    if (a.emHomologacao)
        ConcatenaTextoLimitado(estado.versao, "/HomologacaoRedecard", sizeof estado.versao);
    DefineMensagem(estado.catalogo, 102, estado.versao);
    TraceTexto("IM", "Versao", estado.versao);
    TraceTexto("IM", "Compilacao", kCompilacao);
    // A missing file is just traced. The load goes on, and the settings take their defaults.
    if (IniArquivoExiste(ini))
        TraceTexto("IM", "ArqConfiguracao", ini);
    else
        TraceTexto("IM", "ArqConfiguracao.NaoEncontrado", ini);
    TraceTexto("IM", "DiretorioDllCliNavro32", DiretorioBiblioteca());

    // 3. The set of disabled codes.
    if (CriaCodigosDesabilitados() != 0) return 7;

    // 4.
    a.identificaMensagens = LeInteiro("Geral", "IdentificaMensagens", 0);
    // Some settings are also handed to the component that uses them; changing the record alone
    // would not reach it.
    DefineIdentificaMensagens(a.identificaMensagens);
    a.exibicaoObrigatoriaMenuDinamico = LeInteiro("Geral", "ExibicaoObrigatoriaMenuDinamico", 0);
    DefineExibicaoObrigatoriaMenuDinamico(a.exibicaoObrigatoriaMenuDinamico);
    DefineMensagem(estado.catalogo, 306, ObtemMensagem(estado.catalogo, 76));

    // The secret keys and constants, before the secure card table is restored with them.
    CarregaAjustesSeguranca(ini);

    // 5. The acquirer statistics record and the secure card table.
    LeEstatisticasRedecard(EstatisticasRedecard());
    RestauraTabelaCartaoSeguro();

    // 6. The request and reply buffers.
    if (AlocaRequisicaoNavro() != 0) return 7;
    if (AlocaRespostaNavro() != 0) return 7;

    // 7. The receipt copies.
    a.naoImprimeViaEstabelecimento = LeInteiro("Geral", "NaoImprimeViaEstabelecimento", 0);
    // The setting is negative ("do not print") while the parameter is positive, hence the
    // negation: the default 0 asks for the store copy.
    CriaComprovanteNavro(!a.naoImprimeViaEstabelecimento);

    // 8. The settings, in the order of the file's documentation.
    const int32_t porta = LeInteiro("Navro", "PortaNavro", -1);
    // An absent key (-1), zero or a negative number falls back to 4096; PortaNavro=5000 stays
    // 5000.
    a.portaPadrao = porta > 0 ? porta : 4096;
    a.mantemConexaoAtiva = LeInteiro("Navro", "MantemConexaoAtiva", 0);
    a.tempoEsperaConexao = LeInteiro("Navro", "TempoEsperaConexao", 6);
    a.permiteAlterarValorPagamento = LeInteiro("Geral", "PermiteAlterarValorPagamento", 0);
    a.permiteAlterarValorPagtoDepoisParcelas =
        LeInteiro("Geral", "PermiteAlterarValorPagtoDepoisParcelas", 0);
    a.naoAguardaRemocaoCartaoAposPagamento =
        LeInteiro("Geral", "NaoAguardaRemocaoCartaoAposPagamento", 0);
    a.emHomologacao = LeInteiro("Redecard", "EmHomologacao", 0);
    a.coletaCodigoSeguranca = LeInteiro("CorrespondenteBancario", "ColetaCodigoSeguranca", 1);
    a.coletaDadosProdutoSeparadamente =
        LeInteiro("CartaoCombustivel", "ColetaDadosProdutoSeparadamente", 0);
    a.maximoContinuacoesProdutos =
        LeInteiro("CartaoCombustivel", "MaximoContinuacoesProdutos", 50);
    a.tamanhoMaximoProdutos = LeInteiro("CartaoCombustivel", "TamanhoMaximoProdutos", 262144);
    // Has to come before the Wappa block below, which tests and may clear one of the flags loaded
    // here.
    CarregaRedesHabilitadas();
    a.tempoAdicionalEspera = LeInteiro("Navro", "TempoAdicionalEspera", 0);
    a.tempoEsperaDesfazimento = LeInteiro("Navro", "TempoEsperaDesfazimento", 6);
    a.tempoEsperaConfirmacao = LeInteiro("Navro", "TempoEsperaConfirmacao", 6);
    LeTexto("Geral", "TransacoesDesabilitadas", a.transacoesDesabilitadas);
    LeTexto("Geral", "TransacoesHabilitadas", a.transacoesHabilitadas);
    LeTexto("Geral", "TransacoesAdicionaisHabilitadas", a.transacoesAdicionaisHabilitadas);
    ChamaInicializaPinPad();
    InicializaControlePP();
    a.permiteMultiplosTerminais = LeInteiro("AutoAtendimento", "PermiteMultiplosTerminais", 0);
    a.deveColetarCodigoSupervisor = LeInteiro("Geral", "DeveColetarCodigoSupervisor", 1);
    // Used by LimpaLogsAntigos, so a clean-up made before this line would work with the previous
    // value.
    a.numeroDeDiasNoLog = LeInteiro("Geral", "NumeroDeDiasNoLog", 5);
    if (a.redes.HabilitaRedeWappa) {
        a.habilitaRefeicaoWappa = LeInteiro("Wappa", "HabilitaRefeicao", 0);
        a.habilitaAlimentacaoWappa = LeInteiro("Wappa", "HabilitaAlimentacao", 0);
        // The network makes sense with at least one of its two products. With HabilitaRedeWappa=1
        // and both product keys 0, the flag is cleared and the network counts as disabled.
        if (!a.habilitaRefeicaoWappa && !a.habilitaAlimentacaoWappa) a.redes.HabilitaRedeWappa = 0;
    }
    a.habilitaPagamentoContasFininvest =
        LeInteiro("PagamentoContas", "HabilitaPagamentoContasFininvest", 0);
    // The menu option depends on the payment itself, so its key is read when the payment is
    // enabled.
    if (a.habilitaPagamentoContasFininvest)
        a.incluiMenuAdministrativoFininvest = LeInteiro("PagamentoContas", "IncluiMenuAdministrativo", 0);
    a.habilitaColetaTaxaEmbarque = LeInteiro("Geral", "HabilitaColetaTaxaEmbarque", 0);
    a.coletaValorEntradaIATA = LeInteiro("Geral", "ColetaValorEntradaIATA", 0);
    a.permiteDebitoDigitado = LeInteiro("Geral", "PermiteDebitoDigitado", 0);
    a.inibePerguntasDigitado = LeInteiro("Geral", "InibePerguntasDigitado", 0);
    LeTexto("Geral", "ModalidadesPermiteDigitado", a.modalidadesPermiteDigitado);
    a.mostradorComunicacaoHabilitado = LeInteiro("Geral", "MostradorComunicacaoHabilitado", 1);
    a.coletaFormaPagtoValeGas = LeInteiro("ValeGas", "ColetaFormaPagtoValeGas", 0);
    a.confirmarValorPinPad = LeInteiro("Geral", "ConfirmarValorPinPad", 0);
    a.versaoVidalink = LeInteiro("Vidalink", "Versao", 0);
    a.versaoEPharma = LeInteiro("EPharma", "Versao", 0);
    a.versaoPrevSaude = LeInteiro("PrevSaude", "Versao", 0);
    a.permiteVendaCartaoBonus = LeInteiro("Geral", "PermiteVendaCartaoBonus", 1);
    a.permiteVendaCartaoPresente = LeInteiro("Geral", "PermiteVendaCartaoPresente", 1);
    a.permiteTrnCartaoGift = LeInteiro("Geral", "PermiteTrnCartaoGift", 0);
    a.emuladorSC5000 = LeInteiro("Bradesco", "EmuladorSC5000", 0);
    a.obtemQualquerTeclaServicoM = LeInteiro("Geral", "ObtemQualquerTeclaServicoM", 1);
    a.envioEstatisticaRedecard = LeInteiro("Geral", "EnvioEstatisticaRedecard", 0);
    LeTexto("Geral", "Cnpj", a.cnpj);
    a.tamMaxNumCiclos = LeInteiro("Geral", "TamMaxNumCiclos", 0);
    a.coletaDataPreDatado = LeInteiro("Geral", "ColetaDataPreDatado", 1);
    a.coletaDataPrimeiraParcela = LeInteiro("Geral", "ColetaDataPrimeiraParcela", 1);

    // 9. The engine's services to its own steps, then the modules.
    InstalaServicosMotor();
    CarregaConfiguracaoModulos();

    // 10. Additional credit and debit networks.
    for (auto& r : a.credito) r = RedeAdicional{0, 0, -1, -1};
    for (auto& r : a.debito) r = RedeAdicional{0, 0, -1, -1};
    // Five slots per list make the ranges adjoin without overlap: credit uses messages 273 to 277
    // and debit 278 to 282. A sixth credit slot would overwrite the first debit text.
    LeRedesAdicionais("Credito", a.credito, 272);
    LeRedesAdicionais("Debito", a.debito, 277);
    return 0;
}

void PublicaMemoriaCompartilhada() {
    // Assigning to the typed pointers lets the compiler check both signatures; the casts to const
    // void* further down would accept functions of any type.
    const FuncaoColetaCampo coleta = &ColetaCampoPublicado;
    const FuncaoRecebeResultado recebe = &RecebeResultadoPublicado;
    const ConfiguracaoNavro& c = Configuracao();
    CriaMemoriaCompartilhada(reinterpret_cast<const void*>(coleta),
                             reinterpret_cast<const void*>(recebe), c.codigoLoja, c.idTerminal);
}

void TraceParametrosAdicionaisConfiguracao(const char* parametros) {
    // Null and empty are ruled out first, because strstr needs a valid string. A list with a
    // supervisor code is replaced as a whole in the trace, other parameters included.
    if (!parametros || !*parametros)
        TraceTexto("CEX", "pParametrosAdicionais", "Vazio");
    else if (std::strstr(parametros, "CodigoSupervisor="))
        TraceTexto("CEX", "pParametrosAdicionais", "parametro censurado");
    else
        TraceTexto("CEX", "pParametrosAdicionais", parametros);
}

// Takes things down in dependency order: communication and flow steps, then modules, then the
// buffers, and the trace after the PIN pad, so it is still open while the others finish. Calls no
// early return, so a problem in one step does not keep the later ones from running.
int32_t EncerraCliNavro() {
    // 1.
    LiberaBibliotecasComunicacao(1);
    LiberaCopiasMenus(1);
    LiberaPassosPagamento();
    // 2.
    FinalizaModulos();
    // 3.
    LiberaRequisicaoNavro();
    LiberaRespostaNavro();
    EncerraConfiguracao();
    // 4.
    // Only a PIN pad this configuration opened is closed, and once.
    if (estado.pinPadAberto) {
        // Cleared before the call, so a second shutdown does not run Finaliza again.
        estado.pinPadAberto = 0;
        if (auto finaliza = FuncoesPinPad().Finaliza) finaliza();
    }
    LiberaMemoriaCompartilhada();
    LiberaComprovanteNavro();
    LiberaMarcasDadosCartao();
    TraceFecha(estado.trace);
    // A null handle marks the trace as closed: LimpaLogsAntigos then does nothing, and the next
    // ConfiguraTrace does not close the old one twice.
    estado.trace = nullptr;
    LiberaCatalogo();
    DestroiCodigosDesabilitados();
    // 5.
    // The settings stay: a later load still sees EmHomologacao.
    return FechaEstadoPersistente();
}
