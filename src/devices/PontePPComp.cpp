/*
 * Bridges the program to the shared PIN-pad library, which is loaded at run time and called
 * through a table of entries resolved by name. One file-wide state holds the library, its entries,
 * the port, the chip-card flags and the cached device information. Loading binds the entries,
 * hands over callbacks, configures the terminal and reads the device's information. Longer
 * operations make a start call and then poll, pausing between polls and asking whether to stop; a
 * stopped operation must also be aborted in the library. Result codes become operator and PIN-pad
 * messages through the tables here.
 */
#include "devices/PontePPComp.h"

#include "devices/CargaTabelasPP.h"
#include "devices/ControlePP.h"
#include "devices/ControleTabelasPP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PinPadRemoto.h"
#include "devices/SenhaPP.h"
#include "devices/TratamentoChip.h"
#include "devices/TipoPinPad.h"
#include "devices/ppcomp.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/rotaux.h"
#include "PlatRelogio.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kArquivoBiblioteca = "libvdppemv.dll";
constexpr int32_t kNaoEncontrada = -100;
constexpr int32_t kEntradaAusente = -101;
constexpr int32_t kMensagemErroPinPad = 4624;
constexpr int32_t kMensagemRetireCartao = 4669;
constexpr int32_t kMensagemRetireCartaoPinPad = 4662;

// The position of a name is its EntradaPP value, so both lists must change together: a name
// inserted here alone would send later calls to the wrong function. The entries the loader insists
// on come first.
constexpr std::array<const char*, static_cast<std::size_t>(EntradaPP::Quantidade)> kNomes = {
    "PP_Open", "PP_Close", "PP_Display", "PP_DisplayEx", "PP_StartCheckEvent", "PP_CheckEvent",
    "PP_StartGetCard", "PP_GetCard", "PP_ResumeGetCard", "PP_StartGoOnChip", "PP_GoOnChip",
    "PP_StartGetPIN", "PP_GetPIN", "PP_FinishChip", "PP_StartRemoveCard", "PP_RemoveCard",
    "PP_Abort", "PP_StartGetKey", "PP_GetKey", "PP_TableLoadInit", "PP_TableLoadRec",
    "PP_TableLoadEnd", "PP_GetTimeStamp", "PP_EncryptBuffer", "PP_GetInfo", "PP_GetDUKPT",
    "PP_ConfiguraBiblioteca", "PP_ConfiguraTerminal", "PP_AtivaLibEMV", "PP_ChangeParameter",
    "PP_ConfigProcess", "PP_GetTLV", "PP_StartGenericCmd", "PP_GenericCmd", "PP_TableLoadRecEx",
    "PP_SC5000_GetSerialNumber", "PP_SC5000_StartGetPIN", "PP_SC5000_StartGetPINEx",
    "PP_SC5000_GetPIN", "PP_SC5000_StartGetCard", "PP_SC5000_GetCard", "PP_SC5000_Abort",
    "PP_SC5000_DefineWKPAN", "PP_StartGetChip", "PP_GetChip", "PP_ResumeGetChip"};

// {code, class, PIN-pad message, operator message}; the -1 row serves every other code.
struct LinhaErroPinPad {
    int32_t codigo;
    int32_t classe;
    int32_t mensagemPinPad;
    int32_t mensagemOperador;
};
// The -1 row must stay last, as the lookup starts from the last row as its default. A message
// number of 0 means no text.
constexpr LinhaErroPinPad kTabelaErros[] = {
    {10, 5, 0, 4624}, {11, 5, 0, 4624}, {12, 5, 0, 4624}, {14, 5, 0, 4624}, {15, 5, 0, 4624},
    {16, 5, 0, 4624}, {17, 5, 0, 4624}, {18, 5, 0, 4624}, {21, 5, 0, 4624}, {22, 5, 0, 4624},
    {30, 5, 0, 4624}, {31, 5, 0, 4624}, {32, 5, 0, 4624}, {33, 5, 0, 4624}, {34, 5, 0, 4624},
    {40, 5, 0, 4624}, {42, 5, 0, 4624}, {20, 5, 0, 0}, {13, 6, 4660, 4629}, {41, 1, 4651, 4617},
    {43, 5, 4655, 4621}, {44, 5, 0, 4631}, {51, 5, 0, 4625}, {52, 5, 0, 4625}, {50, 2, 0, 4625},
    {60, 2, 4652, 4618}, {61, 2, 4652, 4618}, {76, 2, 4653, 4619}, {62, 5, 4653, 4619},
    {64, 5, 4653, 4619}, {66, 5, 4653, 4619}, {68, 5, 4653, 4619}, {69, 5, 4653, 4619},
    {63, 5, 4650, 4616}, {65, 5, 4656, 4622}, {67, 5, 4693, 4694}, {70, 4, 4658, 4627},
    {71, 5, 4654, 4620}, {72, 5, 4663, 4632}, {73, 5, 4657, 4626}, {74, 5, 0, 4675},
    {75, 5, 0, 4677}, {100, 5, 0, 4623}, {101, 5, 0, 4689}, {102, 5, 0, 4684},
    {103, 7, 4706, 4612}, {104, 5, 0, 4707}, {-1, 3, 4654, 4620}};

constexpr LinhaTextoErroPinPad kTextosErro[] = {{12, 4671}, {18, 4648}, {30, 4645}, {31, 4638},
                                                {34, 4638}, {41, 4640}, {42, 4647}, {0, 0}};

// geral is the answer to information request 0, up to 100 characters, and textos holds its five
// 20-character parts, trimmed. The record builder copies these arrays at their full size, so
// changing one moves the fields of the stored record.
struct InformacoesPinPad {
    char textos[5][20 + 1] = {};
    char geral[100 + 1] = {};
    char status[2 + 1] = {};
    char ksn[2][20 + 1] = {};
    // A fixed part of 42 characters, then up to 99 pairs of characters; the two-digit count of
    // pairs is read from the fixed part.
    char adquirente[4][42 + 2 * 99 + 1] = {};
    char statusAdquirente[4][2 + 1] = {};
};

struct EstadoPonte {
    void* biblioteca = nullptr;
    std::array<void*, static_cast<std::size_t>(EntradaPP::Quantidade)> entradas{};
    char porta[64 + 1] = {};
    char portaChamada[64 + 1] = {};
    int32_t remoto = 0;
    int32_t numRegistrosEmv = 1;
    int32_t naoCarregaTabelas = 0;
    int32_t leituraSimultanea = 0;
    char textoOcioso[32 + 1] = {};
    // Set through DefineCartaoChipPresente and cleared when a removal ends or the operation is
    // aborted. Without it RemoveCartaoPinPad does nothing.
    int32_t chipPresente = 0;
    // A removal was started in the library but not waited for; the device has to stay open until
    // ConcluiRemocaoCartaoPendente finishes it.
    int32_t remocaoPendente = 0;
    int32_t informacoesEmCache = 0;
    int32_t informacoesAlteradas = 0; // differs from what was last reported to the server
    int32_t emulacaoSC5000 = 0;       // the running function reads through the SC-5000 entries
    InformacoesPinPad info;
};
EstadoPonte estado;
// Pause between polls; 0 polls without sleeping.
uint32_t pausaEsperaMs = 2;

// Gives null when no library is loaded or an optional entry was not found, so one of the two must
// be checked before calling.
template <class F> F Entrada(EntradaPP e) {
    return EntradaPPTipada<F>(e);
}

const char* TextoCatalogo(int32_t numero) {
    return TextoMensagem(numero);
}


void LeConfiguracoes(const char* ini, int32_t porTerminal) {
    char secao[sizeof "PinPadCompartilhado:" + 8] = "PinPadCompartilhado";
    // The section gains the terminal's identification, as in PinPadCompartilhado:00000001; the
    // array has room for 8 characters of it and longer ones are cut.
    if (porTerminal == 1)
        std::snprintf(secao, sizeof secao, "PinPadCompartilhado:%s", Configuracao().idTerminal);
    LeAjusteTexto(ini, secao, "Porta", estado.porta);
    estado.remoto = LeAjusteInteiro(ini, secao, "Remoto");
    estado.numRegistrosEmv = LeAjusteInteiro(ini, secao, "NumRegistrosEMV");
    estado.naoCarregaTabelas = LeAjusteInteiro(ini, secao, "NaoRealizaCargaDeTabelas");
    // Read from the same section whatever porTerminal says.
    estado.leituraSimultanea = LeAjusteInteiro(ini, "PayPass", "LeituraSimultanea");
}

void ConfiguraTerminal() {
    auto f = Entrada<PPFuncaoConfiguraTerminal>(EntradaPP::ConfiguraTerminal);
    if (!f) return;
    const ConfiguracaoNavro& c = Configuracao();
    char trace[600] = {};
    TraceObtemConfiguracao(TraceContextoAtual(), trace, static_cast<int32_t>(sizeof trace));
    char base[260 + 1] = {};
    // The library gets the folder as the file gives it (empty when it does not) and the
    // per-terminal trace flag without its fallback.
    const char* ini = ArquivoConfiguracao();
    LeAjusteTexto(ini, "SalvaEstado", "DiretorioBase", base, sizeof base, "");
    f(c.codigoLoja, c.idTerminal, LeAjusteInteiro(ini, "CliNavro", "TracePorTerminal", 0), base, trace);
}

// Lays the text out as two lines of 16, padded with spaces. "LOJA|PASSE" puts LOJA at 0 to 3 and
// PASSE at 16 to 20. Without a bar, a long first line runs on into the second; a bar met once 16
// positions are filled ends the text.
void PreencheTextoOcioso(const char* texto) {
    std::memset(estado.textoOcioso, ' ', 32);
    estado.textoOcioso[32] = '\0';
    if (!texto) return;
    int32_t p = 0;
    for (const char* c = texto; *c && p < 32; ++c) {
        if (*c == '|') {
            if (p < 16) {
                p = 16;
                continue;
            }
            break;
        }
        estado.textoOcioso[p++] = *c;
    }
}

// Notification text of a poll: cut to 32, trimmed.
void NotificaOperador(const char* notificacao, int32_t comando, int32_t tipoCampo) {
    char texto[32 + 1];
    std::snprintf(texto, sizeof texto, "%.32s", notificacao ? notificacao : "");
    RemoveEspacosExtremos(texto);
    // A missing or blank notification is not passed on to the host.
    if (texto[0]) ColetaCampo(comando, tipoCampo, 0, 0, texto, nullptr);
}

} // namespace

void AbortaPP() {
    if (auto f = Entrada<PPFuncaoVazia>(EntradaPP::Abort)) f();
}

void* EnderecoEntradaPP(EntradaPP entrada) {
    const auto i = static_cast<std::size_t>(entrada);
    return estado.biblioteca && i < estado.entradas.size() ? estado.entradas[i] : nullptr;
}

// ---- Binding ----

int32_t CarregaBibliotecaPinPadCompartilhado(const char* ini, int32_t porTerminal) {
    // When already loaded, the terminal's data is passed again but ini and porTerminal are not
    // read, so new port settings need an unload first.
    if (estado.biblioteca) {
        ConfiguraTerminal();
        return 0;
    }
    LeConfiguracoes(ini, porTerminal);
    // Beside this library, then the system loader; never the current directory.
    void* modulo = CarregaBiblioteca(kArquivoBiblioteca);
    if (!modulo) {
        TraceTexto("PPC", "Biblioteca nao encontrada", kArquivoBiblioteca);
        return kNaoEncontrada;
    }
    // Resolved into a local table, so a library without a required entry can be unloaded while the
    // state still shows nothing loaded.
    std::array<void*, static_cast<std::size_t>(EntradaPP::Quantidade)> entradas{};
    for (std::size_t i = 0; i < kNomes.size(); ++i) {
        entradas[i] = ObtemEnderecoFuncao(modulo, kNomes[i]);
        if (!entradas[i] && i < static_cast<std::size_t>(kEntradasObrigatoriasPP)) {
            TraceTexto("PPC", "Sem entry-point", kNomes[i]);
            DescarregaBiblioteca(modulo);
            return kEntradaAusente;
        }
    }
    // From here on Entrada finds the functions, which the steps below rely on.
    estado.biblioteca = modulo;
    estado.entradas = entradas;

    // Done before the information read below first reaches the device, so that access already goes
    // through the callbacks. An address of a remote PIN pad takes precedence over Remoto=1.
    if (auto f = Entrada<PPFuncaoConfiguraBiblioteca>(EntradaPP::ConfiguraBiblioteca)) {
        if (EnderecoPinPadRemotoDefinido()) {
            // The device sits on another computer: its port is named on that side.
            if (PortaPinPadRemoto()[0])
                CopiaTextoLimitado(estado.porta, PortaPinPadRemoto(), sizeof estado.porta);
            ConfiguraPinPadRemotoBiblioteca(f);
        } else if (estado.remoto == 1) {
            f(&ColetaCampoPublicado, &RecebeResultadoPublicado);
        }
    }
    ConfiguraTerminal();

    PreencheTextoOcioso(MensagemPadraoPinPad());
    // Cleared so that the first answer differs from the stored one and fills in the serial numbers
    // and acquirer entries too.
    estado.info = InformacoesPinPad{};
    estado.informacoesEmCache = 0;
    ObtemInformacoesPinPad(1);
    FechaPinPadCompartilhado();
    ZeraTimestampPinPad();
    return 0;
}

// May be called with nothing loaded. The entries are cleared along with the handle because their
// addresses end with the module.
int32_t DescarregaBibliotecaPinPadCompartilhado() {
    if (estado.biblioteca) DescarregaBiblioteca(estado.biblioteca);
    estado.biblioteca = nullptr;
    LiberaListaTabelasPP();
    estado.entradas = {};
    return 0;
}

int32_t BibliotecaPinPadCarregada() {
    return estado.biblioteca != nullptr;
}

int32_t LeituraSimultaneaPinPad() {
    return estado.leituraSimultanea;
}

int32_t VerificaPinPadRemoto() {
    return estado.remoto;
}

// ---- Device ----

namespace {
// The port of an opening: the running call's own, else the configured one.
const char* PortaAbertura() {
    return estado.portaChamada[0] ? estado.portaChamada : estado.porta;
}
} // namespace

// Null or empty goes back to the configured port. The text is copied, so the caller's need not
// outlive the call.
void DefinePortaProximaAbertura(const char* porta) {
    CopiaTextoLimitado(estado.portaChamada, porta ? porta : "", sizeof estado.portaChamada);
}

// With Remoto=1 an empty port is accepted and passed on, as the host's callbacks then stand
// between the library and the device.
int32_t AbrePinPadCompartilhado() {
    int32_t r = 0;
    if (!estado.biblioteca)
        r = PP_SEM_BIBLIOTECA;
    else if (estado.remoto != 1 && !PortaAbertura()[0])
        r = PP_SEM_PORTA;
    else {
        r = Entrada<PPFuncaoTexto>(EntradaPP::Open)(PortaAbertura());
        // A device already open counts as success, so callers need not ask first.
        if (r == PP_JA_ABERTO) r = 0;
        // The identity control's own reads open the device without checking it again.
        if (r == 0 && !ControlePPEmVerificacao() && !VerificaIdentidadePinPad()) {
            // A device whose identity is refused is not left open.
            FechaPinPadCompartilhado();
            r = PP_IDENTIDADE_RECUSADA;
        }
    }
    // Called for success as well, so the error noted is that of the latest opening.
    AnotaErroPinPad(r);
    return r;
}

int32_t FechaPinPadCompartilhadoModo(int32_t removeCartao) {
    if (!estado.biblioteca) return PP_SEM_BIBLIOTECA;
    // The card is asked for before Close, because the removal needs the device open.
    if (removeCartao) RemoveCartaoPinPad(nullptr, nullptr, 1);
    int32_t r = Entrada<PPFuncaoTexto>(EntradaPP::Close)(estado.textoOcioso);
    // Closing a device that is not open counts as success.
    return r == PP_NAO_ABERTO ? 0 : r;
}

int32_t FechaPinPadCompartilhado() {
    return FechaPinPadCompartilhadoModo(1);
}

void FechaPinPadSemRemocaoPendente() {
    // While a removal is pending its polling still needs the open device, so the close is left to
    // ConcluiRemocaoCartaoPendente.
    if (estado.biblioteca && !estado.remocaoPendente) FechaPinPadCompartilhado();
}

int32_t VerificaPresencaPinPadCompartilhado() {
    // This is a real opening, with its identity check; the close that follows also waits for a
    // chip card to be taken out.
    if (AbrePinPadCompartilhado() != 0) return 0;
    FechaPinPadCompartilhado();
    return 1;
}

void AbortaOperacaoPinPad() {
    // Cleared before the close at the end, which would otherwise ask for the card and wait for its
    // removal.
    estado.chipPresente = 0;
    estado.remocaoPendente = 0;
    if (!estado.biblioteca) return;
    // A function reading through the SC-5000 entries has its own abort, made in addition to the
    // common one.
    if (estado.emulacaoSC5000)
        if (auto f = Entrada<PPFuncaoVazia>(EntradaPP::SC5000_Abort)) f();
    AbortaPP();
    FechaPinPadCompartilhado();
}

void ConcluiRemocaoCartaoPendente() {
    if (!estado.remocaoPendente) return;
    // With a removal pending this skips the messages and the start call and goes straight to
    // polling.
    RemoveCartaoPinPad(nullptr, nullptr, 1);
    FechaPinPadCompartilhado();
}

// Runs in two phases, messages and start, then polling. With aguarda 0 it returns after the first
// phase and marks the removal as pending; a later call does the second phase alone.
void RemoveCartaoPinPad(const char* textoPinPad, const char* textoOperador, int32_t aguarda) {
    if (!estado.biblioteca || !estado.chipPresente) return;
    const bool pendente = estado.remocaoPendente != 0;
    if (!pendente) {
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0,
                    textoOperador ? textoOperador : TextoMensagem(kMensagemRetireCartao), nullptr);
        char texto[32 + 1];
        std::memset(texto, ' ', 32);
        texto[32] = '\0';
        if (textoPinPad) {
            int32_t p = 0;
            for (const char* c = textoPinPad; *c && p < 32; ++c) {
                if (*c == '\r' || *c == '\n') {
                    // The first line break moves to the second line of 16: "RETIRE\nCARTAO" puts
                    // CARTAO at 16. Later breaks are dropped, so a carriage return with a line
                    // feed counts as one.
                    if (p < 16) p = 16;
                    continue;
                }
                texto[p++] = *c;
            }
        } else {
            std::snprintf(texto, sizeof texto, "%-32.32s", TextoMensagem(kMensagemRetireCartaoPinPad));
        }
        // The result of the start is not looked at; the polling below ends on any answer but the
        // two waiting codes.
        ChamaReabrindoPP([&] { return Entrada<PPFuncaoTexto>(EntradaPP::StartRemoveCard)(texto); });
        if (!aguarda) {
            estado.remocaoPendente = 1;
            return;
        }
    }
    char notificacao[TAMANHO_NOTIFICACAO_PP] = {};
    for (;;) {
        const int32_t r = Entrada<PPFuncaoSaida>(EntradaPP::RemoveCard)(notificacao);
        // A notification waits as "still processing" does: the host may stop it.
        if (r != PP_PROCESSANDO && r != PP_NOTIFICACAO) break;
        // The host can give up waiting for the card. The library is then told to abort, as its
        // removal command is still running.
        if (VerificaCancelamentoOperador()) {
            AbortaPP();
            break;
        }
        if (pausaEsperaMs) plat::Dorme(pausaEsperaMs);
    }
    // Cleared however the loop ended, or each later close would ask for the same card again.
    estado.chipPresente = 0;
    estado.remocaoPendente = 0;
    if (!pendente) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // Kept as the last step, when the flags are cleared and the message is dealt with.
    LancaAbortoPendente();
}

void AguardaRemocaoCartaoPinPad(const char* textoPinPad, const char* textoOperador) {
    RemoveCartaoPinPad(textoPinPad, textoOperador, 1);
}

void LimpaDadosCartaoPinPad() {
    DefineMensagemInsiraCartao(kMensagemInsiraOuPasseCartao);
    if (ObtemTipoPinPad() != PINPAD_COMPARTILHADO) return;
    LimpaCartaoLidoPinPad();
    // Makes the next ObtemInformacoesPinPad(0) ask the device again.
    estado.informacoesEmCache = 0;
}

int32_t CartaoChipPresente() {
    return estado.chipPresente;
}
void DefineCartaoChipPresente(int32_t presente) {
    estado.chipPresente = presente;
}

namespace {
int32_t Exibe(const char* texto, int32_t larguraTotal) {
    if (!estado.biblioteca) return PP_SEM_BIBLIOTECA;
    char entrada[3 + 67 + 8 + 1] = {};
    FormataMensagemDisplay(entrada, sizeof entrada, 1, 3, larguraTotal, -' ', texto);
    const int32_t r =
        ChamaReabrindoPP([&] { return Entrada<PPFuncaoTexto>(EntradaPP::DisplayEx)(entrada); });
    return r;
}
} // namespace

int32_t ExibeMensagemPinPad(const char* texto) {
    return Exibe(texto, 36);
}

int32_t ExibeMensagemIdPinPad(int32_t numero) {
    return ExibeMensagemPinPad(TextoMensagem(numero));
}

void LimpaDisplayPinPad() {
    if (auto f = Entrada<PPFuncaoTexto>(EntradaPP::DisplayEx)) f("001 ");
}

int32_t DefineMensagemPadraoPinPad(const char* texto) {
    PreencheTextoOcioso(texto);
    // The idle text reaches the device as the argument of Close, so a device that opens is closed
    // again just to show it.
    if (AbrePinPadCompartilhado() == 0) FechaPinPadCompartilhado();
    return 0;
}

const char* TextoOciosoPinPad() {
    return estado.textoOcioso;
}

int32_t ExibeErroPinPadOperador() {
    char resposta[2] = {};
    return ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 1, 1, TextoMensagem(kMensagemErroPinPad), resposta);
}

namespace {
// Abre if the device is not open; tells whether this call opened it.
struct AberturaPergunta {
    bool abriu = false;
};
} // namespace

int32_t PerguntaSimNaoPinPadCompartilhado(const char* texto, FuncaoAbortaEspera aborta) {
    if (!estado.biblioteca) {
        ExibeErroPinPadOperador();
        return 0;
    }
    AberturaPergunta abertura;
    // The entry is called directly, not through AbrePinPadCompartilhado, because "already open"
    // must stay distinct from 0: only a device opened by this call is closed at the end.
    int32_t r = Entrada<PPFuncaoTexto>(EntradaPP::Open)(PortaAbertura());
    abertura.abriu = r == 0;
    const auto fechaSeAbriu = [&] {
        // Closed without asking for the card, since a question can come in the middle of a chip
        // transaction.
        if (abertura.abriu) FechaPinPadCompartilhadoModo(0);
    };
    r = Exibe(texto, 70);
    if (r != 0) {
        AbortaPP();
        ExibeErroPinPadOperador();
        return 0;
    }
    r = ChamaReabrindoPP([] { return Entrada<PPFuncaoVazia>(EntradaPP::StartGetKey)(); });
    if (r != 0) {
        AbortaPP();
        LimpaDisplayPinPad();
        fechaSeAbriu();
        ExibeErroPinPadOperador();
        return 0;
    }
    int32_t abortado = 0;
    r = AguardaPinPad([](void*) { return Entrada<PPFuncaoVazia>(EntradaPP::GetKey)(); }, nullptr,
                      aborta, nullptr, &abortado);
    // The key wait is ended in the library before the display is cleared and the device closed.
    if (abortado) AbortaPP();
    LimpaDisplayPinPad();
    fechaSeAbriu();
    LancaAbortoPendente();
    // A stop is not the customer's "no".
    if (abortado) return NAVRO_CANCELADO;
    // Any result but 0, errors included, counts as "no".
    return r == 0 ? 1 : 0;
}

int32_t ExecutaComandoGenericoPinPad(int32_t comando, const char* dados, char* saida,
                                     std::size_t tamanhoSaida, FuncaoAbortaEspera aborta) {
    auto inicia = Entrada<PPFuncaoTexto>(EntradaPP::StartGenericCmd);
    auto consulta = Entrada<PPFuncaoSaidaNotificacao>(EntradaPP::GenericCmd);
    if (!estado.biblioteca) return PP_SEM_BIBLIOTECA;
    if (!inicia || !consulta) return PP_SEM_BIBLIOTECA;
    const std::size_t n = dados ? std::strlen(dados) : 0;
    // The length has three digits in the command.
    if (n > 999) return NAVRO_PARAMETROS_INVALIDOS;
    std::array<char, 2 + 3 + 999 + 1> entrada{};
    // Command 7 with "ABC" becomes "07003ABC"; a command above 99 keeps only its last two digits.
    std::snprintf(entrada.data(), entrada.size(), "%2.2d%3.3d%s", static_cast<int>(comando % 100),
                  static_cast<int>(n), dados ? dados : "");
    int32_t r = ChamaReabrindoPP([&] { return inicia(entrada.data()); });
    ApagaBufferSeguro(entrada.data(), entrada.size());
    if (r != 0) return r;
    // AguardaPinPad takes plain function pointers, so its lambdas cannot capture; the entry and
    // its buffers travel in this structure.
    struct Contexto {
        PPFuncaoSaidaNotificacao consulta;
        std::array<char, 1024> saida{};
        char notificacao[TAMANHO_NOTIFICACAO_PP] = {};
    } contexto{consulta};
    int32_t abortado = 0;
    r = AguardaPinPad(
        [](void* c) {
            auto* x = static_cast<Contexto*>(c);
            return x->consulta(x->saida.data(), x->notificacao);
        },
        &contexto, aborta,
        [](void* c) {
            NotificaOperador(static_cast<Contexto*>(c)->notificacao, CMD_MENSAGEM_OPERADOR,
                             MSG_ID_CARTAO);
        },
        &abortado);
    if (abortado) AbortaPP();
    // Guarantees an end to the text even if the library fills the whole buffer.
    contexto.saida.back() = '\0';
    // Also done after a failure or a stop, so saida is meaningful only when the result is 0.
    if (saida && tamanhoSaida) CopiaTextoLimitado(saida, contexto.saida.data(), tamanhoSaida);
    ApagaBufferSeguro(contexto.saida.data(), contexto.saida.size());
    LancaAbortoPendente();
    return abortado ? PP_CANCELADO : r;
}

int32_t CLINAVRO_CALL VerificaCancelamentoOperador() {
    return ConsultaInterrupcaoHost() ? 1 : 0;
}

// Polls until the answer is neither "processing" nor a handled notification. Without aoNotificar a
// notification ends the wait and is returned. abortado tells a stop by the host from a
// PP_CANCELADO that the poll itself returned.
int32_t AguardaPinPad(int32_t (*consulta)(void*), void* contexto, FuncaoAbortaEspera aborta,
                      void (*aoNotificar)(void*), int32_t* abortado) {
    if (abortado) *abortado = 0;
    for (;;) {
        const int32_t r = consulta(contexto);
        // A device that keeps notifying waits as one that keeps processing: the host may stop
        // it between polls, and the pause keeps it from spinning.
        if (r == PP_NOTIFICACAO && aoNotificar)
            aoNotificar(contexto);
        else if (r != PP_PROCESSANDO)
            return r;
        // Only the wait ends here: the command is still running in the library and the caller must
        // abort it.
        if (aborta && aborta() != 0) {
            if (abortado) *abortado = 1;
            return PP_CANCELADO;
        }
        if (pausaEsperaMs) plat::Dorme(pausaEsperaMs);
    }
}

void DefinePausaEsperaPinPad(uint32_t ms) {
    pausaEsperaMs = ms;
}

// ---- Information ----

namespace {
int32_t ObtemInfoPinPad(int32_t indice, char* saida) {
    auto f = Entrada<PPFuncaoEntradaSaida>(EntradaPP::GetInfo);
    if (!f) return PP_SEM_BIBLIOTECA;
    char entrada[3];
    EscreveDoisDigitosComando(entrada, indice);
    return ChamaReabrindoPP([&] { return f(entrada, saida); });
}

// Copies up to n characters from position de and trims them; a start past the end gives an empty
// text. With 30 characters, de 20 and n 20, ten are copied. tamanho must be at least 1, since room
// is kept for the NUL.
void CopiaTrecho(char* destino, std::size_t tamanho, const char* origem, std::size_t de,
                 std::size_t n) {
    const std::size_t total = std::strlen(origem);
    std::size_t k = de < total ? total - de : 0;
    if (k > n) k = n;
    if (k >= tamanho) k = tamanho - 1;
    std::memcpy(destino, origem + (de < total ? de : total), k);
    destino[k] = '\0';
    RemoveEspacosExtremos(destino);
}
} // namespace

void ObtemInformacoesPinPad(int32_t forca) {
    if (estado.informacoesEmCache && !forca) return;
    // Cleared before the query, so any early return leaves the next call free to try again.
    estado.informacoesEmCache = 0;
    if (!estado.biblioteca || ObtemTipoPinPad() != PINPAD_COMPARTILHADO) return;
    // Not reported today (or never): the server hears of the PIN pad again.
    char hoje[9], reportada[8];
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
    // The date is compared with today's as eight characters; a stored date of another length also
    // counts as another day.
    const bool outraData =
        LeDataInformacoesPinPad(reportada) != kTamanhoData || std::memcmp(reportada, hoje, 8) != 0;
    std::array<char, 512> saida{};
    const int32_t r = ObtemInfoPinPad(0, saida.data());
    saida.back() = '\0';
    TraceInteiro("GIN (Rede)", "", 0);
    TraceInteiro("GIN (Sts)", "", r);
    InformacoesPinPad& info = estado.info;
    EscreveDoisDigitosComando(info.status, r);
    // On failure the texts are emptied and the serial number becomes twenty zeros. The change is
    // flagged and the cache stays off.
    if (r != 0) {
        std::memset(info.textos, 0, sizeof info.textos);
        info.geral[0] = '\0';
        std::memset(info.textos[4], '0', 20);
        SelecionaDiretorioPinPad(info.textos[4], 21);
        estado.informacoesAlteradas = 1;
        return;
    }
    char geral[100 + 1];
    std::snprintf(geral, sizeof geral, "%.100s", saida.data());
    // An unchanged general answer is taken as the same device, which saves the two key-serial
    // queries and the four acquirer queries.
    if (std::strcmp(geral, info.geral) != 0) {
        std::memcpy(info.geral, geral, sizeof geral);
        // Part i starts at character 20 times i, so the fourth part covers 60 to 79.
        for (int32_t i = 0; i < 5; ++i)
            CopiaTrecho(info.textos[i], sizeof info.textos[i], geral, static_cast<std::size_t>(i) * 20, 20);
        const char* ksnEntradas[2] = {"201", "301"};
        for (int32_t k = 0; k < 2; ++k) {
            // Emptied first, so a missing entry or a failed query leaves no serial number of an
            // earlier device.
            info.ksn[k][0] = '\0';
            if (auto f = Entrada<PPFuncaoEntradaSaida>(EntradaPP::GetDUKPT)) {
                char ksn[64] = {};
                if (ChamaReabrindoPP([&] { return f(ksnEntradas[k], ksn); }) == 0)
                    std::snprintf(info.ksn[k], sizeof info.ksn[k], "%.20s", ksn);
            }
        }
        for (int32_t a = 1; a <= 4; ++a) {
            std::array<char, 512> adq{};
            const int32_t ra = ObtemInfoPinPad(a, adq.data());
            adq.back() = '\0';
            TraceInteiro("GIN (Sts)", "", ra);
            EscreveDoisDigitosComando(info.statusAdquirente[a - 1], ra);
            info.adquirente[a - 1][0] = '\0';
            if (ra == 0) {
                // The count decides how much of the answer is kept: a count of 3 keeps 42 + 6 = 48
                // characters. A negative count is treated as 0.
                const int32_t n = ObtemNumeroCampoComando(adq.data(), std::strlen(adq.data()), 41, 2);
                const std::size_t total = 42 + 2 * static_cast<std::size_t>(n > 0 ? n : 0);
                CopiaTextoLimitado(info.adquirente[a - 1], adq.data(),
                                   total + 1 < sizeof info.adquirente[a - 1] ? total + 1
                                                                             : sizeof info.adquirente[a - 1]);
            }
        }
    }
    // Against the record last reported: the general part and acquirer entry 3.
    std::array<uint8_t, kTamanhoInformacoesPinPad> atual{}, enviada{};
    // Compared with the record last sent to the current server, not with the previous read.
    MontaRegistroInformacoesPinPad(atual.data());
    LeInformacoesPinPadEnviadas(enviada.data(), ServidorInformacoesPinPad());
    const auto difere = [&](std::size_t de, std::size_t n) {
        return std::memcmp(atual.data() + de, enviada.data() + de, n) != 0;
    };
    // The flag is only raised here; it stays up until MarcaInformacoesPinPadEnviadas clears it.
    if (outraData || difere(kInicioGeralInformacoes, kTamanhoGeralInformacoes) ||
        difere(InicioAdquirenteInformacoes(3), kTamanhoAdquirenteInformacoes))
        estado.informacoesAlteradas = 1;
    SelecionaDiretorioPinPad(info.textos[4], 21);
    ApagaBufferSeguro(saida.data(), saida.size());
    estado.informacoesEmCache = 1;
}

// Asks the device afresh. identidade must hold 101 bytes and status 3, terminators included.
// Without a library the status is "18".
void ObtemIdentidadePinPad(char* identidade, char* status) {
    ObtemInformacoesPinPad(1);
    std::memcpy(identidade, estado.info.geral, sizeof estado.info.geral);
    std::memcpy(status, estado.biblioteca ? estado.info.status : "18", 3);
}

// registro must hold kTamanhoInformacoesPinPad bytes. Each text is copied at its full array size,
// NUL included, so fields stay at fixed places whatever the text lengths.
void MontaRegistroInformacoesPinPad(uint8_t* registro) {
    std::memset(registro, 0, kTamanhoInformacoesPinPad);
    const InformacoesPinPad& info = estado.info;
    uint8_t* g = registro + kInicioGeralInformacoes;
    for (const auto& t : info.textos) {
        std::memcpy(g, t, sizeof t);
        g += sizeof t;
    }
    std::memcpy(g, info.geral, sizeof info.geral);
    std::memcpy(g + sizeof info.geral, info.status, sizeof info.status);
    for (int32_t a = 1; a <= 4; ++a) {
        uint8_t* e = registro + InicioAdquirenteInformacoes(a);
        std::memcpy(e, info.adquirente[a - 1], sizeof info.adquirente[a - 1]);
        std::memcpy(e + sizeof info.adquirente[a - 1], info.statusAdquirente[a - 1],
                    sizeof info.statusAdquirente[a - 1]);
    }
    // The key serial numbers go right where a fifth acquirer entry would begin.
    uint8_t* k = registro + InicioAdquirenteInformacoes(5);
    for (const auto& ksn : info.ksn) {
        std::memcpy(k, ksn, sizeof ksn);
        k += sizeof ksn;
    }
}

const char* ServidorInformacoesPinPad() {
    const ConfiguracaoNavro& c = Configuracao();
    // An index outside the list falls back to the first server.
    const int32_t i =
        c.servidorAtual >= 0 && c.servidorAtual < kMaximoServidores ? c.servidorAtual : 0;
    return c.servidores[i].endereco;
}

int32_t InformacoesPinPadAlteradas() {
    return estado.informacoesAlteradas;
}

void MarcaInformacoesPinPadEnviadas() {
    estado.informacoesAlteradas = 0;
}

const char* InformacaoGeralPinPad() {
    return estado.info.geral;
}

const char* StatusGeralPinPad() {
    return estado.info.status;
}

// Counts from 0, while the text and acquirer getters count from 1.
const char* KsnPinPad(int32_t indice) {
    return indice >= 0 && indice < 2 ? estado.info.ksn[indice] : "";
}

void DefineEmulacaoSC5000PinPad(int32_t ativa) {
    // While set, AbortaOperacaoPinPad also calls the SC-5000 abort.
    estado.emulacaoSC5000 = ativa;
}

int32_t VerificaSuporteDefineWKPAN(int32_t forcado, int32_t pedido) {
    // The information is brought up to date even when the answer turns out to be 0.
    ObtemInformacoesPinPad(0);
    if (!forcado && !pedido) return 0;
    if (!Entrada<PPFuncaoDoisTextos>(EntradaPP::SC5000_DefineWKPAN)) return 0;
    const char* texto = estado.info.textos[3];
    char firmware[5 + 1] = {};
    // Skips five characters of the fourth text and takes the next five: "1.06 4.10L" gives
    // "4.10L". A shorter text leaves the firmware empty, which fails the comparison.
    if (std::strlen(texto) > 5) std::snprintf(firmware, sizeof firmware, "%.5s", texto + 5);
    // Compared as text, which holds while versions have the same width: "4.09L" is below and
    // "5.00A" above.
    return std::strcmp(firmware, "4.10L") >= 0 ? 1 : 0;
}

// Compares the first four characters of the fourth text as text, so versao must have the same
// form, as "1.06". With no information read the answer is 0.
int32_t EspecificacaoPinPadMinima(const char* versao) {
    ObtemInformacoesPinPad(0);
    char especificacao[4 + 1] = {};
    std::snprintf(especificacao, sizeof especificacao, "%.4s", estado.info.textos[3]);
    return std::strcmp(especificacao, versao) >= 0 ? 1 : 0;
}

// Needs both the entry in the library and a new enough specification in the device.
int32_t VerificaSuporteChangeParameter() {
    if (!Entrada<PPFuncaoTexto>(EntradaPP::ChangeParameter)) return 0;
    return EspecificacaoPinPadMinima("1.06");
}

int32_t TrocaParametroPinPad(const char* texto) {
    // Called directly, without the ChamaReabrindoPP that ConfigProcess uses.
    const auto troca = Entrada<PPFuncaoTexto>(EntradaPP::ChangeParameter);
    return troca ? troca(texto) : PP_SEM_BIBLIOTECA;
}

void AtualizaInformacoesPinPad() {
    ObtemInformacoesPinPad(0);
}

int32_t AtivaLibEMV(int32_t indicador, const char* texto) {
    const auto ativa = Entrada<PPFuncaoAtivaLibEMV>(EntradaPP::AtivaLibEMV);
    if (!ativa) {
        TraceTexto("AtivaLibEMV", "Erro", "PP_AtivaLibEMV n\xE3o encontrada");
        return PP_SEM_BIBLIOTECA;
    }
    return ativa(indicador, texto);
}

int32_t ConfigProcess(const char* texto) {
    const auto configura = Entrada<PPFuncaoTexto>(EntradaPP::ConfigProcess);
    if (!configura) return PP_SEM_BIBLIOTECA;
    return ChamaReabrindoPP([&] { return configura(texto); });
}

// Works on the cached third acquirer entry without asking the device: it needs a count above 0 and
// text beyond the fixed 42 characters.
int32_t VerificaInfoPinPadRede(int32_t rede) {
    if (rede != 125) return 0;
    const char* a = estado.info.adquirente[2];
    const std::size_t n = std::strlen(a);
    return n > 42 && ObtemNumeroCampoComando(a, n, 41, 2) > 0 ? 1 : 0;
}

const char* TextoInformacaoPinPad(int32_t indice) {
    return indice >= 1 && indice <= 5 ? estado.info.textos[indice - 1] : "";
}

const char* NumeroSeriePinPad() {
    return estado.info.textos[4];
}

const char* InformacaoAdquirentePinPad(int32_t indice) {
    return indice >= 1 && indice <= 4 ? estado.info.adquirente[indice - 1] : "";
}

void SegundoTextoAdquirentePinPad(int32_t indice, char* destino, std::size_t tamanho) {
    if (!destino || !tamanho) return;
    destino[0] = '\0';
    if (indice < 1 || indice > 4) return;
    // Characters 20 to 39 of the entry, trimmed; empty when the entry is shorter.
    CopiaTrecho(destino, tamanho, estado.info.adquirente[indice - 1], 20, 20);
}

const char* StatusAdquirentePinPad(int32_t indice) {
    return indice >= 1 && indice <= 4 ? estado.info.statusAdquirente[indice - 1] : "";
}

// Gives the acquirer entry to use with the getters that count from 1, or -1, for which they return
// an empty text.
int32_t IndiceRedeInformacoesPinPad(int32_t rede) {
    return rede == 5 ? 2 : rede == 6 ? 1 : rede == 124 ? 3 : -1;
}

// ---- Errors ----

int32_t ObtemMensagemErroPinPad(int32_t codigo, char* textoPinPad, std::size_t tamanhoPinPad,
                                char* textoOperador, std::size_t tamanhoOperador) {
    // Starts at the catch-all row, so a code not found in the table keeps it.
    const LinhaErroPinPad* linha = &kTabelaErros[std::size(kTabelaErros) - 1];
    for (const LinhaErroPinPad& l : kTabelaErros)
        if (l.codigo == codigo) {
            linha = &l;
            break;
        }
    if (textoPinPad && tamanhoPinPad) {
        // A row without a message leaves an empty text: code 20 gives class 5 and no text on
        // either side.
        textoPinPad[0] = '\0';
        if (linha->mensagemPinPad)
            std::snprintf(textoPinPad, tamanhoPinPad, "%.32s", TextoMensagem(linha->mensagemPinPad));
    }
    if (textoOperador && tamanhoOperador) {
        textoOperador[0] = '\0';
        if (linha->mensagemOperador) {
            // Known codes show their number before the text, as "13 - " and up to 70 characters;
            // the catch-all row shows the text alone.
            if (linha->codigo == -1)
                std::snprintf(textoOperador, tamanhoOperador, "%.70s",
                              TextoMensagem(linha->mensagemOperador));
            else
                std::snprintf(textoOperador, tamanhoOperador, "%d - %.70s", static_cast<int>(codigo),
                              TextoMensagem(linha->mensagemOperador));
        }
    }
    // Both texts are optional, so a caller that needs just the class can pass null buffers.
    return linha->classe;
}

int32_t ErroCartaoChip(int32_t codigo) {
    return codigo == 60 || codigo == 61 || codigo == 76;
}

void AnotaErroPinPad(int32_t codigo) {
    ObtemTextoErroPinPad(codigo, kTextosErro, &TextoCatalogo);
}

void InstalaPinPadCompartilhado() {
    OperacoesPinPadCompartilhado o{};
    o.carrega = &CarregaBibliotecaPinPadCompartilhado;
    o.descarrega = &DescarregaBibliotecaPinPadCompartilhado;
    o.leTrilhas = &LeTrilhasPinPadCompartilhado;
    o.leSenha = &LeSenhaPinPadCompartilhado;
    o.perguntaSimNao = &PerguntaSimNaoPinPadCompartilhado;
    o.verificaPresenca = &VerificaPresencaPinPadCompartilhado;
    o.abre = &AbrePinPadCompartilhado;
    o.fecha = &FechaPinPadCompartilhado;
    o.exibeMensagem = &ExibeMensagemPinPad;
    o.defineMensagemPadrao = &DefineMensagemPadraoPinPad;
    o.confirmaRegistros = &ConfirmaRegistrosPinPad;
    DefineOperacoesPinPadCompartilhado(o);
    // The abort is registered apart from the table of operations.
    DefineAbortaPinPadCompartilhado(&AbortaOperacaoPinPad);
}

int32_t NumRegistrosEmvPinPad() {
    return estado.numRegistrosEmv;
}
int32_t NaoCarregaTabelasPinPad() {
    return estado.naoCarregaTabelas;
}

void ReiniciaPontePPComp() {
    // Unloaded before the state is replaced, which would otherwise lose the library's handle. The
    // polling pause lives outside the state and keeps its value.
    DescarregaBibliotecaPinPadCompartilhado();
    estado = EstadoPonte{};
}
