// The bridge to the shared PIN-pad library (libvdppemv): loading and binding its PP_
// entries, the [PinPadCompartilhado] settings, and the program's own operations on top of
// it (open, close, abort, card removal, display, idle text, yes/no, generic command, the
// information record, error classes). Card reads and PIN entry build on these.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

#include <cstddef>
#include <cstdint>

// Library codes the program tests.
constexpr int32_t PP_OK = 0;
constexpr int32_t PP_PROCESSANDO = 1;
constexpr int32_t PP_NOTIFICACAO = 2;
constexpr int32_t PP_TEMPO_ESGOTADO = 12;
constexpr int32_t PP_CANCELADO = 13;
constexpr int32_t PP_JA_ABERTO = 14;
constexpr int32_t PP_NAO_ABERTO = 15;
constexpr int32_t PP_SEM_BIBLIOTECA = 18;
constexpr int32_t PP_TABELAS_EXPIRADAS = 20;
constexpr int32_t PP_SEM_PORTA = 30;
constexpr int32_t PP_ERRO_LEITURA = 41;
// The program's own: the identity control refused the PIN pad at its opening.
constexpr int32_t PP_IDENTIDADE_RECUSADA = 102;

// The entries of the library, in the order of their two binding tables.
enum class EntradaPP : int32_t {
    Open, Close, Display, DisplayEx, StartCheckEvent, CheckEvent, StartGetCard, GetCard,
    ResumeGetCard, StartGoOnChip, GoOnChip, StartGetPIN, GetPIN, FinishChip, StartRemoveCard,
    RemoveCard, Abort, StartGetKey, GetKey, TableLoadInit, TableLoadRec, TableLoadEnd,
    GetTimeStamp, EncryptBuffer, GetInfo, GetDUKPT,
    // optional
    ConfiguraBiblioteca, ConfiguraTerminal, AtivaLibEMV, ChangeParameter, ConfigProcess, GetTLV,
    StartGenericCmd, GenericCmd, TableLoadRecEx, SC5000_GetSerialNumber, SC5000_StartGetPIN,
    SC5000_StartGetPINEx, SC5000_GetPIN, SC5000_StartGetCard, SC5000_GetCard, SC5000_Abort,
    SC5000_DefineWKPAN, StartGetChip, GetChip, ResumeGetChip,
    Quantidade
};
constexpr int32_t kEntradasObrigatoriasPP = 26;

// Address of a bound entry (nullptr when absent or not loaded).
void* EnderecoEntradaPP(EntradaPP entrada);
template <class F> F EntradaPPTipada(EntradaPP entrada) {
    return reinterpret_cast<F>(EnderecoEntradaPP(entrada));
}

// PP_Abort when bound.
void AbortaPP();

// Entry types (stdcall on Windows).
using PPFuncaoVazia = int32_t(CLINAVRO_CALL*)();
using PPFuncaoTexto = int32_t(CLINAVRO_CALL*)(const char*);
using PPFuncaoSaida = int32_t(CLINAVRO_CALL*)(char*);
using PPFuncaoSaidaNotificacao = int32_t(CLINAVRO_CALL*)(char* saida, char* notificacao);
using PPFuncaoEntradaSaida = int32_t(CLINAVRO_CALL*)(const char* entrada, char* saida);
using PPFuncaoIniciaCartao = int32_t(CLINAVRO_CALL*)(int32_t, const char* entrada);
using PPFuncaoLeCartao = int32_t(CLINAVRO_CALL*)(char* saida, char* trabalho, char* notificacao);
using PPFuncaoConfiguraBiblioteca = int32_t(CLINAVRO_CALL*)(FuncaoColetaCampo, FuncaoRecebeResultado);
using PPFuncaoConfiguraTerminal = int32_t(CLINAVRO_CALL*)(const char* loja, const char* terminal,
                                                          int32_t tracePorTerminal,
                                                          const char* diretorio, const char* trace);
using PPFuncaoAtivaLibEMV = int32_t(CLINAVRO_CALL*)(int32_t, const char*);
using PPFuncaoDoisTextos = int32_t(CLINAVRO_CALL*)(const char*, const char*);
using PPFuncaoDuasSaidas = int32_t(CLINAVRO_CALL*)(char*, char*);
using PPFuncaoSenhaSC5000 = int32_t(CLINAVRO_CALL*)(const char* indice, const char* chave,
                                                    const char* conta);
using PPFuncaoSenhaSC5000Ex = int32_t(CLINAVRO_CALL*)(const char* indice, const char* chave,
                                                      const char* conta, int32_t minimo,
                                                      int32_t maximo);

// Sizes of the device's outputs as the program hands them.
constexpr std::size_t TAMANHO_SAIDA_EVENTO_PP = 225;
constexpr std::size_t TAMANHO_SAIDA_CARTAO_PP = 1024;
constexpr std::size_t TAMANHO_SAIDA_SENHA_PP = 37;
constexpr std::size_t TAMANHO_NOTIFICACAO_PP = 64;

// ---- Binding ----

// 0, -100 library not found, -101 a required entry missing (nothing left loaded).
int32_t CarregaBibliotecaPinPadCompartilhado(const char* ini, int32_t porTerminal);
int32_t DescarregaBibliotecaPinPadCompartilhado();
int32_t BibliotecaPinPadCarregada();
// The table settings: records per load call, never load from the server.
int32_t NumRegistrosEmvPinPad();
int32_t NaoCarregaTabelasPinPad();
int32_t VerificaPinPadRemoto();
// [PayPass] LeituraSimultanea as read at load.
int32_t LeituraSimultaneaPinPad();
// The operations of the shared library into the kind selection and the host-interrupt abort
// (done once by the library's start-up).
void InstalaPinPadCompartilhado();

// ---- Device ----

int32_t AbrePinPadCompartilhado();
// The port the openings of the running call use instead of the configured one (the banking
// correspondent's PortaPinPadCB); nullptr or empty: the configured port again.
void DefinePortaProximaAbertura(const char* porta);
int32_t FechaPinPadCompartilhadoModo(int32_t removeCartao);
int32_t FechaPinPadCompartilhado();
void FechaPinPadSemRemocaoPendente();
int32_t VerificaPresencaPinPadCompartilhado();
void AbortaOperacaoPinPad();
void ConcluiRemocaoCartaoPendente();
// Texts may be null. Waits for the removal when aguarda is set, else leaves it pending.
void RemoveCartaoPinPad(const char* textoPinPad, const char* textoOperador, int32_t aguarda);
void AguardaRemocaoCartaoPinPad(const char* textoPinPad, const char* textoOperador);
void LimpaDadosCartaoPinPad();
int32_t CartaoChipPresente();
void DefineCartaoChipPresente(int32_t presente);

int32_t ExibeMensagemPinPad(const char* texto);
int32_t ExibeMensagemIdPinPad(int32_t numero);
// Clears the display ("001 ").
void LimpaDisplayPinPad();
int32_t DefineMensagemPadraoPinPad(const char* texto);
const char* TextoOciosoPinPad();
// 1 yes, 0 no or no device, -2 stopped by aborta.
int32_t PerguntaSimNaoPinPadCompartilhado(const char* texto, FuncaoAbortaEspera aborta);
int32_t ExibeErroPinPadOperador();
// -100 for data over 999 characters; the device always gets an output buffer of its own.
int32_t ExecutaComandoGenericoPinPad(int32_t comando, const char* dados, char* saida,
                                     std::size_t tamanhoSaida, FuncaoAbortaEspera aborta);
int32_t CLINAVRO_CALL VerificaCancelamentoOperador();

// A start call that reopens the device once on 15. A PIN pad the identity control refuses
// at that open gives the open's 102.
template <class Chamada> int32_t ChamaReabrindoPP(Chamada&& chamada) {
    int32_t r = chamada();
    if (r != PP_NAO_ABERTO) return r;
    const int32_t abertura = AbrePinPadCompartilhado();
    if (abertura == 0) return chamada();
    return abertura == PP_IDENTIDADE_RECUSADA ? abertura : r;
}

// The one wait of every device poll: polls while it answers 1 (and 2 when aoNotificar is
// given: it sees every 2), asking aborta between polls (nonzero: PP_Abort-like stop handled
// by the caller; returns PP_CANCELADO). A short platform sleep follows each such answer.
int32_t AguardaPinPad(int32_t (*consulta)(void* contexto), void* contexto,
                      FuncaoAbortaEspera aborta, void (*aoNotificar)(void* contexto),
                      int32_t* abortado);
// Pause after a "still processing" answer (ms; 0 turns it off, for the benchmark).
void DefinePausaEsperaPinPad(uint32_t ms);

// ---- Information ----

// Refreshes the information record when not cached (or forced), selects the PIN pad's
// key-store folder by its serial number (twenty '0' when it cannot be read) and marks the
// record changed when it was not reported today or differs from the one reported last
// (key "0C": its general part or acquirer entry 3).
void ObtemInformacoesPinPad(int32_t forca);
void AtualizaInformacoesPinPad();
// The general information read afresh (100 characters and NUL) and its two-digit status.
void ObtemIdentidadePinPad(char* identidade, char* status);

// The record as reported to the server (key "0C", kTamanhoInformacoesPinPad bytes): the
// server address stamp, the general part (five texts, the whole 100 characters, the status)
// at 81, the store code at 290, acquirer entries 1 to 4 (whole text, status) and the two
// DUKPT serial numbers from 300, the terminal id at 3314. Stamps left empty.
constexpr std::size_t kInicioGeralInformacoes = 81;
constexpr std::size_t kTamanhoGeralInformacoes = 5 * 21 + 101 + 3;
constexpr std::size_t kTamanhoAdquirenteInformacoes = 42 + 2 * 99 + 1 + 3;
constexpr std::size_t InicioAdquirenteInformacoes(int32_t indice) {
    return 300 + static_cast<std::size_t>(indice - 1) * kTamanhoAdquirenteInformacoes;
}
void MontaRegistroInformacoesPinPad(uint8_t* registro);
// The server address the record is stamped with (the server in use).
const char* ServidorInformacoesPinPad();
// 1 once the PIN pad's information differs from what the server was last told.
int32_t InformacoesPinPadAlteradas();
// The report of the information was answered: the record is no longer marked changed.
void MarcaInformacoesPinPadEnviadas();
// The general information as read (100 characters), its two-digit status, and the DUKPT
// key serial numbers (0 DES, 1 triple DES; "" when the PIN pad has none).
const char* InformacaoGeralPinPad();
const char* StatusGeralPinPad();
const char* KsnPinPad(int32_t indice);
// 1 when the SC-5000 emulation's reads go through the regular entries: forced or asked for
// by the read, PP_SC5000_DefineWKPAN present and the firmware (characters 6-10 of the fourth
// information text) "4.10L" or later; else 0.
int32_t VerificaSuporteDefineWKPAN(int32_t forcado, int32_t pedido);
// 1 when the device's interface version (first four characters of the fourth
// information text) is versao or later, as text.
int32_t EspecificacaoPinPadMinima(const char* versao);
// 1 when PP_ChangeParameter is bound and the device's interface version is "1.06" or later.
int32_t VerificaSuporteChangeParameter();
// PP_ChangeParameter with the text of changed parameters: 0 done, else its code.
int32_t TrocaParametroPinPad(const char* texto);
// The running function reads through the SC-5000 entries: a host interrupt aborts them too.
void DefineEmulacaoSC5000PinPad(int32_t ativa);
const char* TextoInformacaoPinPad(int32_t indice); // 1 to 5
const char* NumeroSeriePinPad();
// Acquirer-information entry 1 to 4: its whole text (first 42 + 2N characters), the second
// 20-character text (trimmed) and the two-digit status ("" when never read).
const char* InformacaoAdquirentePinPad(int32_t indice);
// 1 for network 125 when acquirer entry 3 lists items, else 0.
int32_t VerificaInfoPinPadRede(int32_t rede);
// The EMV library's activation (two values passed through): its result, 18 with a trace
// without the entry.
int32_t AtivaLibEMV(int32_t indicador, const char* texto);
// The chip process's options ("name=value" joined by ','): its result, once more after a
// reopen on 15; 18 without the entry.
int32_t ConfigProcess(const char* texto);
void SegundoTextoAdquirentePinPad(int32_t indice, char* destino, std::size_t tamanho);
const char* StatusAdquirentePinPad(int32_t indice);
// 5 -> 2, 6 -> 1, 124 -> 3, other -> -1.
int32_t IndiceRedeInformacoesPinPad(int32_t rede);

// ---- Errors ----

int32_t ObtemMensagemErroPinPad(int32_t codigo, char* textoPinPad, std::size_t tamanhoPinPad,
                                char* textoOperador, std::size_t tamanhoOperador);
int32_t ErroCartaoChip(int32_t codigo);
// The PIN-pad error text of codigo (rotaux) with the bridge's table.
void AnotaErroPinPad(int32_t codigo);

// Back to the state at load (tests).
void ReiniciaPontePPComp();
