/*
 * Drives a PIN pad through navpin32.dll: loads the library, configures it, reads card tracks and
 * PIN blocks, asks yes/no questions and shows the idle text. Loading resolves the entry points
 * into one shared state and applies the configuration, and the device operations refuse to run
 * until that is done. Reads and questions share one path: a request entry starts the operation, a
 * poll repeats while the library answers 99, and the final two-digit status becomes the return
 * code. InstalaNavPin hands these functions to the rest of the program as a table of operations.
 */
#include "devices/NavPin.h"

#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "foundation/TabelaAjustes.h"
#include "PlatRelogio.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kArquivoBiblioteca = "navpin32.dll";
// 17408 in decimal. The PIN read returns it on success, while the card read returns 0 and the
// yes/no question returns 1 or 0.
constexpr int32_t kLido = 0x4400;
constexpr int32_t kMensagemInsiraOuPasse = 4666;
constexpr int32_t kMensagemDigiteSenha = 4634;
constexpr int32_t kMensagemValor = 190;
constexpr uint32_t kIntervaloConsultaMs = 200;
// Statuses as numbers, after ConverteRetornoNavPin has read the two digits. 99 keeps a poll going;
// 9 counts as an answer only for the yes/no question and is a failure elsewhere.
constexpr int32_t kStatusPronto = 0;
constexpr int32_t kStatusNao = 9;
constexpr int32_t kStatusProcessando = 99;
constexpr std::size_t kTamanhoStatus = 16;
constexpr std::size_t kTamanhoTexto = 32;
// A PIN block: 16 hexadecimal characters.
constexpr int32_t kTamanhoBlocoSenha = 16;

using Status = char[kTamanhoStatus];

// Entry types (stdcall on Windows). Every entry ends with its status text.
using NPConfiguraBiblioteca = void(CLINAVRO_CALL*)(FuncaoColetaCampo, FuncaoRecebeResultado,
                                                   char* status);
using NPTexto = void(CLINAVRO_CALL*)(const char* texto, char* status);
using NPObtemTrilhas = void(CLINAVRO_CALL*)(char* trilha1, char* trilha2, char* status);
using NPSolicitaSenha = void(CLINAVRO_CALL*)(const char* conta, const char* display,
                                             const char* chave, char* status);
using NPSaida = void(CLINAVRO_CALL*)(char* saida, char* status);
using NPStatus = void(CLINAVRO_CALL*)(char* status);
using NPConfig = void(CLINAVRO_CALL*)(char porta, uint8_t identificador, const char* configuracao,
                                      char* status);

// Each value is an index into both kEntradas and estado.entradas, so a new entry goes in at the
// same position here and in kEntradas. QuantidadeEntradas has to stay last because it sizes both
// arrays.
enum Entrada : std::size_t {
    ConfiguraBiblioteca, SolicitaTrilhas, SolicitaTrilhasMsg, ObtemTrilha1_2, SolicitaSenhaDedicado,
    ObtemSenha, SolicitaConf2Linhas, ObtemConf, MsgPadrao, ConfigDedicado, FullConfigDedicado,
    Finalizar, QuantidadeEntradas
};

struct EntradaBiblioteca {
    const char* nome;
    bool opcional;
};
// Same order as Entrada: index 2, for instance, is SolicitaTrilhasMsg and "VDSolicitaTrilhasMsg".
// An entry marked true may be absent from the library, and its caller must then test the pointer
// before using it.
constexpr std::array<EntradaBiblioteca, QuantidadeEntradas> kEntradas{{
    {"VDConfiguraBiblioteca", false}, {"VDSolicitaTrilhas", false}, {"VDSolicitaTrilhasMsg", true},
    {"VDObtemTrilha1_2", false},      {"VDSolicitaSenhaDedicado", false}, {"VDObtemSenha", false},
    {"VDSolicitaConf2Linhas", false}, {"VDObtemConf", false},       {"VDMsgPadrao", false},
    {"VDConfigDedicado", false},      {"VDFullConfigDedicado", false}, {"VDFinalizar", false},
}};

// The entries are valid only while biblioteca is set. The guardada group survives an unload, which
// lets a later load apply the same configuration again; only ReiniciaNavPin clears it.
struct EstadoNavPin {
    void* biblioteca = nullptr;
    std::array<void*, QuantidadeEntradas> entradas{};
    int32_t remoto = 0;
    // Dedicated configuration, kept across loads.
    int32_t guardada = 0;
    int32_t identificador = 0;
    char porta[8 + 1] = {};
    char configuracao[64 + 1] = {};
    // Idle text in force (32 characters), empty when none was set.
    char textoOcioso[kTamanhoTexto + 1] = {};
};
EstadoNavPin estado;

// The cast is unchecked: F must be the type that belongs to the entry, since a wrong pair still
// compiles and then calls with the wrong arguments. Gives null for an absent optional entry and
// for every entry after an unload.
template <class F> F Funcao(Entrada e) {
    return reinterpret_cast<F>(estado.entradas[e]);
}

const char* Ini() {
    return ArquivoConfiguracao();
}

// Turns a status other than ready into a return code. A status that did not parse (-1) gives
// NAVPIN_SEM_BIBLIOTECA; a parsed one goes below -100, so 9 gives -109 and 45 gives -145, and none
// can be mistaken for the -2 of a stop.
int32_t Falha(int32_t s) {
    return s < 0 ? NAVPIN_SEM_BIBLIOTECA : -100 - s;
}

// Ends the operation in progress. The status is dropped because callers already hold the result
// they will return, and the null test makes the call harmless once the library is unloaded.
void Finaliza() {
    Status st = {};
    if (auto f = Funcao<NPStatus>(Finalizar)) f(st);
}

// The text cut or padded with blanks to 32 characters.
void Texto32(char (&destino)[kTamanhoTexto + 1], const char* texto) {
    // The width pads and the precision cuts, so the result is 32 characters whatever the input; a
    // null text gives 32 blanks.
    std::snprintf(destino, sizeof destino, "%-32.32s", texto ? texto : "");
}

// A poll through the PIN-pad wait: every 200 ms after the first, while the status is 99.
struct Consulta {
    // A plain function pointer, so the lambdas given here cannot capture anything: output buffers
    // reach them through saida1 and saida2, and the answer comes back in status.
    void (*chama)(Consulta&);
    void* saida1;
    void* saida2;
    int32_t status;
    bool primeira;
};

int32_t ExecutaConsulta(void* contexto) {
    auto& c = *static_cast<Consulta*>(contexto);
    if (!c.primeira) plat::Dorme(kIntervaloConsultaMs);
    c.primeira = false;
    c.chama(c);
    // PP_OK means only that polling is over. A refusal or an unreadable status also ends it, and
    // the caller has to look at status to tell them apart.
    return c.status == kStatusProcessando ? PP_PROCESSANDO : PP_OK;
}

// The status the poll ended with; -2 after a stop (the operation ended with VDFinalizar).
int32_t Aguarda(Consulta& c, FuncaoAbortaEspera aborta) {
    c.primeira = true;
    int32_t abortado = 0;
    AguardaPinPad(&ExecutaConsulta, &c, aborta, nullptr, &abortado);
    // A stop is reported as -2, a value ConverteRetornoNavPin cannot produce (it gives -1 or 0 to
    // 99). Callers return at once on -2 and do not end the operation a second time.
    if (abortado) {
        Finaliza();
        return -2;
    }
    return c.status;
}

} // namespace

// Looks at the first two characters only: "00" gives 0, "99" gives 99, and anything after them is
// ignored. Null, empty or one-character texts give -1, as the terminator is not a digit. The PIN
// read also uses it for the length in front of the block.
int32_t ConverteRetornoNavPin(const char* status) {
    if (!status || status[0] < '0' || status[0] > '9' || status[1] < '0' || status[1] > '9')
        return -1;
    return (status[0] - '0') * 10 + (status[1] - '0');
}

// Builds a substitute track 2 from track 1, and only when track 2 came empty, so a track that was
// really read is not replaced. Track 1 must be a capital letter, a number of 12 to 19 characters,
// '^', a name, '^' and at least 7 more characters; otherwise track 2 stays empty. trilha2 needs
// room for 38 bytes.
void ConverteTrilha1Trilha2(const char* trilha1, char* trilha2) {
    if (!trilha1 || !trilha2 || trilha2[0] || !trilha1[0]) return;
    if (trilha1[0] < 'A' || trilha1[0] > 'Z') return;
    const char* c1 = std::strchr(trilha1 + 1, '^');
    if (!c1) return;
    const std::size_t nPan = static_cast<std::size_t>(c1 - (trilha1 + 1));
    if (nPan < 12 || nPan > 19) return;
    const char* c2 = std::strchr(c1 + 1, '^');
    if (!c2 || std::strlen(c2 + 1) < 7) return;
    char composta[37 + 1];
    std::memset(composta, '0', 37);
    composta[37] = '\0';
    const int n = std::snprintf(composta, sizeof composta, "CMT:%.*s=%.7s", static_cast<int>(nPan),
                                trilha1 + 1, c2 + 1);
    // snprintf put its terminator at position n, in the middle of the zero fill; writing '0' over
    // it joins the text to the fill. With a 16-digit number n is 4 + 16 + 1 + 7 = 28, and
    // positions 28 to 36 are zeros, giving 37 characters in all.
    if (n > 0 && n < 37) composta[n] = '0';
    std::memcpy(trilha2, composta, sizeof composta);
    ApagaBufferSeguro(composta, sizeof composta);
}

// Complete arguments replace the saved configuration; incomplete ones, such as -1 with empty
// texts, mean "use the saved one". With nothing saved, or no library loaded, it returns 0 without
// sending anything, so a configuration given early waits for the load.
int32_t ConfiguraNavPinDedicado(int32_t identificador, const char* porta, const char* configuracao) {
    if (identificador >= 0 && porta && porta[0] && configuracao && configuracao[0]) {
        estado.identificador = identificador;
        CopiaTextoLimitado(estado.porta, porta, sizeof estado.porta);
        CopiaTextoLimitado(estado.configuracao, configuracao, sizeof estado.configuracao);
        estado.guardada = 1;
    } else if (!estado.guardada) {
        return 0;
    }
    if (!estado.biblioteca) return 0;
    Status st = {};
    Funcao<NPConfig>(FullConfigDedicado)(estado.porta[0], static_cast<uint8_t>(estado.identificador),
                                         estado.configuracao, st);
    TraceTexto("NPC", "Status", st);
    // A refused configuration unloads the library, so the device operations then answer as not
    // loaded rather than run on an unconfigured PIN pad.
    if (ConverteRetornoNavPin(st) != kStatusPronto) {
        DescarregaBibliotecaNavPin();
        return NAVPIN_CONFIGURACAO_RECUSADA;
    }
    char mensagem[16 + 1] = {};
    // Sent after the configuration is accepted, and only when the setting has text. Its outcome
    // does not change the result.
    if (LeAjusteTexto(Ini(), "PinPad", "MensagemPadrao", mensagem) > 0)
        EscreveMensagemPadraoNavPin(mensagem);
    return 0;
}

// With the library already loaded, only the settings are read and applied again. The idle text is
// forgotten first, so one written earlier is lost unless MensagemPadrao sets it again.
int32_t CarregaBibliotecaNavPin() {
    estado.remoto = 0;
    estado.textoOcioso[0] = '\0';
    DefineDiretorioBibliotecaPinPad("");
    if (!estado.biblioteca) {
        // By its full path in our own folder: the host's current directory is never touched.
        void* modulo = CarregaBibliotecaDoDiretorio(DiretorioDll(), kArquivoBiblioteca);
        if (!modulo) {
            TraceTexto("NPC", "Biblioteca nao encontrada", kArquivoBiblioteca);
            return NAVPIN_SEM_BIBLIOTECA;
        }
        // Collected in a local array so the shared state changes only once every required entry is
        // found; on a missing one the module is released and estado still says not loaded.
        std::array<void*, QuantidadeEntradas> entradas{};
        for (std::size_t i = 0; i < kEntradas.size(); ++i) {
            entradas[i] = ObtemEnderecoFuncao(modulo, kEntradas[i].nome);
            if (!entradas[i] && !kEntradas[i].opcional) {
                TraceTexto("NPC", "Sem entry-point", kEntradas[i].nome);
                DescarregaBiblioteca(modulo);
                return NAVPIN_SEM_ENTRADA;
            }
        }
        estado.biblioteca = modulo;
        estado.entradas = entradas;
        DefineDiretorioBibliotecaPinPad(DiretorioDll());
    }

    estado.remoto = LeAjusteInteiro(Ini(), "NavPin", "Remoto");
    int32_t r;
    if (estado.remoto) {
        Status st = {};
        Funcao<NPConfiguraBiblioteca>(ConfiguraBiblioteca)(&ColetaCampoPublicado,
                                                            &RecebeResultadoPublicado, st);
        // In remote mode the configuration does not come from the settings file: this applies the
        // one saved by an earlier ConfiguraNavPinDedicado, or does nothing if there is none yet.
        r = ConfiguraNavPinDedicado(-1, "", "");
    } else {
        char porta[1 + 1] = {};
        LeAjusteTexto(Ini(), "NavPin", "Porta", porta);
        const int32_t tipo = LeAjusteInteiro(Ini(), "NavPin", "TipoPinPad");
        // 32 characters and ";HabilitaTrace=1" with its terminator.
        char configuracao[32 + sizeof ";HabilitaTrace=1"] = {};
        // The limit of 33 leaves space for the suffix: 32 characters, 16 of ";HabilitaTrace=1" and
        // the terminator make the 49 bytes of the buffer.
        LeAjusteTexto(Ini(), "NavPin", "Configuracao", configuracao, 32 + 1);
        if (!porta[0] || tipo < 0 || !configuracao[0]) {
            TraceTexto("NPC", "Configuracao incompleta", "");
            DescarregaBibliotecaNavPin();
            return NAVPIN_CONFIGURACAO_INCOMPLETA;
        }
        if (LeAjusteInteiro(Ini(), "NavPin", "HabilitaTrace") == 1)
            ConcatenaTextoLimitado(configuracao, ";HabilitaTrace=1", sizeof configuracao);
        r = ConfiguraNavPinDedicado(tipo, porta, configuracao);
    }
    return r == 0 ? 0 : NAVPIN_CONFIGURACAO_RECUSADA;
}

// Can be called repeatedly. Clearing the entries along with the handle keeps Funcao from returning
// addresses inside a released module.
int32_t DescarregaBibliotecaNavPin() {
    if (estado.biblioteca) DescarregaBiblioteca(estado.biblioteca);
    estado.biblioteca = nullptr;
    estado.entradas = {};
    return 0;
}

int32_t BibliotecaNavPinCarregada() {
    return estado.biblioteca != nullptr;
}

// Both outputs are emptied before any check, so a failed or stopped read leaves no old tracks in
// them. Returns 0 with the tracks, -2 when stopped, or a failure code. Either output may be null.
int32_t LeCartaoNavPin(const char* mensagem, char* trilha1, char* trilha2, FuncaoAbortaEspera aborta) {
    if (trilha1) trilha1[0] = '\0';
    if (trilha2) trilha2[0] = '\0';
    if (!estado.biblioteca) return NAVPIN_NAO_CARREGADA;
    BufferSigiloso<TAMANHO_TRILHA1_PINPAD> t1;
    BufferSigiloso<TAMANHO_TRILHA2_PINPAD> t2;
    ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemInsiraOuPasse), nullptr);

    Status st = {};
    // The entry that takes a message is optional; without it the plain request is used and
    // mensagem is not shown.
    if (auto comMensagem = Funcao<NPTexto>(SolicitaTrilhasMsg))
        comMensagem(mensagem ? mensagem : "", st);
    else
        Funcao<NPTexto>(SolicitaTrilhas)("9", st);
    if (const int32_t s = ConverteRetornoNavPin(st); s != kStatusPronto) return Falha(s);

    Consulta c{[](Consulta& c) {
                   Status st = {};
                   Funcao<NPObtemTrilhas>(ObtemTrilha1_2)(static_cast<char*>(c.saida1),
                                                          static_cast<char*>(c.saida2), st);
                   c.status = ConverteRetornoNavPin(st);
               },
               t1.dados, t2.dados, 0, true};
    const int32_t s = Aguarda(c, aborta);
    if (s == -2) return -2;
    Finaliza();
    if (s != kStatusPronto) return Falha(s);
    // Termination is forced before the tracks are handled as text, whatever the library wrote in
    // the buffers.
    t1.dados[sizeof t1.dados - 1] = '\0';
    t2.dados[sizeof t2.dados - 1] = '\0';
    ConverteTrilha1Trilha2(t1.dados, t2.dados);
    if (trilha1) CopiaTextoLimitado(trilha1, t1.dados, TAMANHO_TRILHA1_PINPAD);
    if (trilha2) CopiaTextoLimitado(trilha2, t2.dados, TAMANHO_TRILHA2_PINPAD);
    return 0;
}

// Returns kLido with the block in blocoSenha, which needs 17 bytes, or may be null. It is emptied
// first, so it holds a block only on success.
int32_t LeSenhaNavPin(const char* chave, const char* conta, char* blocoSenha,
                      FuncaoAbortaEspera aborta, const char* mensagem) {
    if (blocoSenha) blocoSenha[0] = '\0';
    if (!estado.biblioteca) return NAVPIN_NAO_CARREGADA;
    char display[kTamanhoTexto + 1];
    // Three cases for the 32-character display: no message shows the standard prompt, a text shows
    // itself, and a message starting with a digit is taken as an amount. "10,00" fills the first
    // 16 characters with the amount label, ": " and 10,00, and the prompt takes the other 16.
    if (!mensagem || !mensagem[0]) {
        Texto32(display, TextoMensagem(kMensagemDigiteSenha));
    } else if (mensagem[0] < '0' || mensagem[0] > '9') {
        Texto32(display, mensagem);
    } else {
        char linha1[64];
        std::snprintf(linha1, sizeof linha1, "%s: %s", TextoMensagem(kMensagemValor), mensagem);
        std::snprintf(display, sizeof display, "%-16.16s%-16.16s", linha1,
                      TextoMensagem(kMensagemDigiteSenha));
    }
    Status st = {};
    Funcao<NPSolicitaSenha>(SolicitaSenhaDedicado)(conta ? conta : "", display, chave ? chave : "", st);
    if (const int32_t s = ConverteRetornoNavPin(st); s != kStatusPronto) return Falha(s);

    BufferSigiloso<128> resposta;
    Consulta c{[](Consulta& c) {
                   Status st = {};
                   Funcao<NPSaida>(Entrada::ObtemSenha)(static_cast<char*>(c.saida1), st);
                   c.status = ConverteRetornoNavPin(st);
               },
               resposta.dados, nullptr, 0, true};
    const int32_t s = Aguarda(c, aborta);
    if (s == -2) return -2;
    if (s != kStatusPronto) {
        Finaliza();
        return Falha(s);
    }
    resposta.dados[sizeof resposta.dados - 1] = '\0';
    // A two-digit length and the block; a block is 16 characters, nothing else is taken.
    const int32_t n = ConverteRetornoNavPin(resposta.dados);
    // The answer must start with "16" and have at least 16 characters after it. "08" is refused,
    // and so is a prefix that is not two digits, which parses as -1.
    if (n != kTamanhoBlocoSenha || std::strlen(resposta.dados + 2) < static_cast<std::size_t>(n)) {
        TraceInteiro("NPS", "TamanhoBloco", n);
        Finaliza();
        return NAVPIN_SEM_BIBLIOTECA;
    }
    if (blocoSenha) {
        std::memcpy(blocoSenha, resposta.dados + 2, kTamanhoBlocoSenha);
        blocoSenha[kTamanhoBlocoSenha] = '\0';
    }
    return kLido;
}

// Returns 1 for yes and 0 for no, so 0 is an answer here and not a success code. A stop gives -2
// and failures are negative too; callers must not treat the result as a plain boolean.
int32_t PerguntaSimNaoNavPin(const char* texto, FuncaoAbortaEspera aborta) {
    if (!estado.biblioteca) return NAVPIN_NAO_CARREGADA;
    char pergunta[kTamanhoTexto + 1];
    Texto32(pergunta, texto);
    Status st = {};
    Funcao<NPTexto>(SolicitaConf2Linhas)(pergunta, st);
    if (const int32_t s = ConverteRetornoNavPin(st); s != kStatusPronto) return Falha(s);

    Consulta c{[](Consulta& c) {
                   Status st = {};
                   Funcao<NPStatus>(ObtemConf)(st);
                   c.status = ConverteRetornoNavPin(st);
               },
               nullptr, nullptr, 0, true};
    const int32_t s = Aguarda(c, aborta);
    if (s == -2) return -2;
    Finaliza();
    if (s == kStatusPronto) return 1;
    if (s == kStatusNao) return 0;
    return Falha(s);
}

namespace {
// Returns 1 when the library answers ready and 0 otherwise. An empty text goes out as 32 blanks.
int32_t EnviaTextoOcioso(const char* texto) {
    char t[kTamanhoTexto + 1];
    Texto32(t, texto);
    Status st = {};
    Funcao<NPTexto>(MsgPadrao)(t, st);
    return ConverteRetornoNavPin(st) == kStatusPronto ? 1 : 0;
}
} // namespace

// Sending the text is itself the test: the PIN pad counts as present when the library accepts it.
// No library loaded also gives 0.
int32_t VerificaPresencaNavPin() {
    if (!estado.biblioteca) return 0;
    // The idle text in force, so a presence check never erases the shop's message.
    return EnviaTextoOcioso(estado.textoOcioso);
}

int32_t EscreveMensagemPadraoNavPin(const char* texto) {
    if (!estado.biblioteca) return NAVPIN_NAO_CARREGADA;
    // Kept before sending and whatever the outcome, so the next presence check sends this text
    // even if this attempt failed.
    CopiaTextoLimitado(estado.textoOcioso, texto ? texto : "", sizeof estado.textoOcioso);
    return EnviaTextoOcioso(estado.textoOcioso);
}

// Only registers the functions; the library is not loaded until carrega is called.
void InstalaNavPin() {
    OperacoesNavPin o{};
    o.carrega = &CarregaBibliotecaNavPin;
    o.descarrega = &DescarregaBibliotecaNavPin;
    o.carregada = &BibliotecaNavPinCarregada;
    o.leCartao = &LeCartaoNavPin;
    o.leSenha = &LeSenhaNavPin;
    o.perguntaSimNao = &PerguntaSimNaoNavPin;
    o.verificaPresenca = &VerificaPresencaNavPin;
    o.escreveMensagemPadrao = &EscreveMensagemPadraoNavPin;
    DefineOperacoesNavPin(o);
}

// The unload has to come first: resetting estado discards the handle, and the module could no
// longer be released. Unlike a plain unload, this also forgets the saved configuration and the
// idle text.
void ReiniciaNavPin() {
    DescarregaBibliotecaNavPin();
    estado = EstadoNavPin{};
}
