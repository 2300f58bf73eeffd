/*
 * Drives a transport-card reader through a library loaded at run time, and runs the balance,
 * top-up, payment and value-list flows that pair the card with the server. The step tables lead
 * from the product query, through the choices kept in the shared estado, to a final step. For a
 * top-up that step, SPTRC, opens the reader, reads the card and hands its data to SPTERRC. SPTERRC
 * asks the server, writes the reply's bytes onto the card and only then settles the request, as
 * confirmed or undone according to the write. Library calls are followed by a check for a recorded
 * host abort, which is raised as an exception only after the library has returned.
 */
#include "services/SPTrans.h"

#include "CliNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ListaCamposTexto.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "services/CamposHAprovacao.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// ---- The reader library ----

namespace {

using FnBloco = int32_t(CLINAVRO_CALL*)(uint8_t* bloco);
using FnInit = int32_t(CLINAVRO_CALL*)(const char* texto, int32_t opcao);
using FnSemArgumentos = int32_t(CLINAVRO_CALL*)();
using FnTemCartao = int32_t(CLINAVRO_CALL*)(uint8_t* buffer);
using FnLe = int32_t(CLINAVRO_CALL*)(uint32_t* numero, uint32_t* saldo1, uint32_t* saldo2,
                                     char* dados);
using FnGrava = int32_t(CLINAVRO_CALL*)(uint32_t* numero, const char* dados, uint32_t* a,
                                        uint32_t* b, uint32_t* c, char* resposta);
using FnVersao = int32_t(CLINAVRO_CALL*)(char* buffer, int32_t tamanho);
using FnDebug = void(CLINAVRO_CALL*)(int32_t debug);
using FnRemoto = void(CLINAVRO_CALL*)(FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);

// Size of the block given to _initialize and _close; the highest offset filled here is 34, the
// rest stays zero.
constexpr int32_t kTamanhoBloco = 116;
// The library receives no size for this buffer. Callers allocate one byte more and zero it, so up
// to 400 characters still end in a zero.
constexpr int32_t kTamanhoDadosCartao = 400;
// gravaCartao gets no size for its answer either, so the buffer has to be allocated at this full
// size.
constexpr int32_t kTamanhoRespostaGravacao = 16384;

// The library's results are one byte.
int32_t Byte(int32_t r) {
    // The upper bits are dropped, so 0x0000013B becomes 59 and -1 becomes 255. A masked result is
    // therefore 0 to 255, and a -1 from the wrappers below means that the library was not called.
    return r & 0xFF;
}

} // namespace

// One loaded library with its entry points, which hold only while it stays loaded. A null pointer
// means the entry was not found: versao, tipoCartao, debug and remoto may be null in an open
// context, and opening and closing each have two forms of which one is enough.
struct ContextoLeitoraSPTrans {
    void* biblioteca = nullptr;
    uint8_t bloco[kTamanhoBloco] = {};
    uint32_t terminal = 0;
    int32_t porta = 0;
    FnBloco initialize = nullptr;
    FnBloco close = nullptr;
    FnInit initApplication = nullptr;
    FnSemArgumentos closeApplication = nullptr;
    FnTemCartao temCartao = nullptr;
    FnLe leCartao = nullptr;
    FnGrava gravaCartao = nullptr;
    FnVersao versao = nullptr;
    FnSemArgumentos tipoCartao = nullptr;
    FnDebug debug = nullptr;
    FnRemoto remoto = nullptr;
};

namespace {

// Looks nome up first and alternativo only when that fails; null comes back when neither exists.
// The cast is unchecked, so F must match the signature and calling convention of the library's
// function.
template <class F>
F Entrada(void* biblioteca, const char* nome, const char* alternativo = nullptr) {
    void* p = ObtemEnderecoFuncao(biblioteca, nome);
    if (!p && alternativo) p = ObtemEnderecoFuncao(biblioteca, alternativo);
    return reinterpret_cast<F>(p);
}

// Unloads and frees without closing the reader; FechaLeitoraSPTrans does that first. The pointer
// is taken by reference so that the caller's copy becomes null as well.
void Descarrega(ContextoLeitoraSPTrans*& c) {
    if (!c) return;
    if (c->biblioteca) DescarregaBiblioteca(c->biblioteca);
    delete c;
    c = nullptr;
}

// A host abort recorded while the library was on the stack goes on once it returned.
void AposChamada() {
    LancaAbortoPendente();
}

} // namespace

// Returns 1 with the reader open, 0 when the library loaded but refused to open, -1 for a null
// argument, no memory or no library, and -2 when required entries are absent. For 1 and for 0 the
// caller receives a context it must close; for negative results there is none.
int32_t CarregaBibliotecaLeitoraSPTrans(ContextoLeitoraSPTrans** contexto, int32_t porta,
                                        uint32_t terminal, uint32_t quarto, int32_t debug,
                                        int32_t remoto) {
    if (!contexto) return -1;
    *contexto = nullptr;
    auto* c = new (std::nothrow) ContextoLeitoraSPTrans;
    if (!c) return -1;
    char nome[260 + 1] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "SPTrans", "Biblioteca", nome);
    c->biblioteca = CarregaBiblioteca(nome);
    if (!c->biblioteca) {
        TraceTexto("CarregaBibliotecaLeitoraSPTrans", "Carga", nome);
        Descarrega(c);
        return -1;
    }
    c->terminal = terminal;
    c->porta = porta;
    // The block is filled by byte offset: terminal at 1 to 4, quarto at 5 to 8, the port's low
    // byte at 27, 9600 at 28 to 31. Numbers are little-endian, so terminal 258 is stored as 02 01
    // 00 00.
    c->bloco[0] = 1;
    EscreveU32LE(c->bloco + 1, terminal);
    EscreveU32LE(c->bloco + 5, quarto);
    c->bloco[27] = static_cast<uint8_t>(porta);
    EscreveU32LE(c->bloco + 28, 9600);
    c->bloco[34] = 10;
    void* b = c->biblioteca;
    c->initialize = Entrada<FnBloco>(b, "_initialize");
    c->close = Entrada<FnBloco>(b, "_close");
    c->initApplication = Entrada<FnInit>(b, "initApplication");
    c->closeApplication = Entrada<FnSemArgumentos>(b, "closeApplication");
    // The three card functions are exported under one of two names, so both are tried before the
    // entry counts as absent.
    c->temCartao = Entrada<FnTemCartao>(b, "hasCard", "_detectCard");
    c->leCartao = Entrada<FnLe>(b, "readCardSPTrans", "_readCardSPTrans");
    c->gravaCartao = Entrada<FnGrava>(b, "writeCardSPTrans", "_writeCardSPTrans");
    c->versao = Entrada<FnVersao>(b, "getVersionInfo");
    c->tipoCartao = Entrada<FnSemArgumentos>(b, "getSPTransCardType");
    c->debug = Entrada<FnDebug>(b, "setLogDebug");
    c->remoto = Entrada<FnRemoto>(b, "SPTransRemote");
    // One way to open, one way to close and the three card functions are required. The wrappers
    // and FechaLeitoraSPTrans rely on this check having passed; the other entries are tested
    // before each use.
    if ((!c->initialize && !c->initApplication) || (!c->close && !c->closeApplication) ||
        !c->temCartao || !c->leCartao || !c->gravaCartao) {
        TraceTexto("CarregaBibliotecaLeitoraSPTrans", "Entradas", "ausentes");
        Descarrega(c);
        return -2;
    }
    *contexto = c;
    // The caller already holds the context here, so it can close the library even when opening
    // fails below. Debug and remote mode are set before the opening call.
    if (c->debug) c->debug(debug);
    // Hands the library this program's own collection and result functions. The host can thus be
    // reached from inside a library call, which is how an abort comes to be recorded while the
    // library is on the stack.
    if (remoto && c->remoto) c->remoto(&ColetaCampoPublicado, &RecebeResultadoPublicado);
    int32_t r;
    if (c->initialize) {
        r = Byte(c->initialize(c->bloco));
    } else {
        char texto[64] = {};
        // For terminal 123, quarto 0 and port 1 the text is "1;123;0;1:9600,8,0,0". The %c adds a
        // zero byte before the usual terminator, so the text ends in two. The longest case takes
        // 48 bytes of the 64.
        std::snprintf(texto, sizeof texto, "1;%u;%u;%d:9600,8,0,0%c",
                      static_cast<unsigned>(terminal), static_cast<unsigned>(quarto),
                      static_cast<int>(porta), '\0');
        r = Byte(c->initApplication(texto, 0));
    }
    // The library reports success as 0, while callers of this function test for 1; any other
    // result byte becomes 0.
    return r == 0 ? 1 : 0;
}

// Closes the reader, then unloads the library and frees the context. The caller's pointer ends
// null, so a second call returns -1 without reaching the library.
int32_t FechaLeitoraSPTrans(ContextoLeitoraSPTrans** contexto) {
    if (!contexto || !*contexto) return -1;
    ContextoLeitoraSPTrans* c = *contexto;
    // _close gets the same block that _initialize received and takes precedence when both closing
    // entries exist. The closing result is ignored, because the context goes away either way.
    if (c->close)
        c->close(c->bloco);
    else if (c->closeApplication)
        c->closeApplication();
    Descarrega(c);
    *contexto = nullptr;
    return 0;
}

// The library's 0 means a card is present and is turned into 1. A missing context or entry counts
// as no card.
int32_t LeitoraTemCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint8_t* buffer) {
    if (!contexto || !contexto->temCartao) return 0;
    const int32_t r = Byte(contexto->temCartao(buffer));
    return r == 0 ? 1 : 0;
}

// Translates the library's card code into the product type SPTCS looks for in the server's list:
// 59 gives 1 and 124 gives 164. An unlisted code gives -1, which SPTCS still reports as the type.
int32_t MapeiaTipoCartaoSPTrans(int32_t codigo) {
    switch (codigo) {
    case 2:
        return 10;
    case 59:
        return 1;
    case 60:
        return 2;
    case 124:
        return 164;
    case 159:
        return 210;
    default:
        return -1;
    }
}

// Returns the library's result byte, 0 being a good read, or -1 when there was nothing to call.
// tipo may be null, as SPTRC passes it; numero, the balances and dados go straight to the library.
int32_t LeCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint32_t* numero, int32_t* tipo,
                        uint32_t* saldo1, uint32_t* saldo2, char* dados) {
    if (!contexto || !contexto->leCartao) return -1;
    const int32_t r = Byte(contexto->leCartao(numero, saldo1, saldo2, dados));
    // Asked after every read, whatever its result; written when the caller asks for it.
    const int32_t mapeado =
        contexto->tipoCartao ? MapeiaTipoCartaoSPTrans(Byte(contexto->tipoCartao())) : -1;
    if (tipo) *tipo = mapeado;
    return r;
}

// Takes a, b and c before dados, while the library expects dados right after the number; keep the
// two orders apart when changing either. The result is a byte with 0 for a good write, or -1 when
// no call was made.
int32_t GravaCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint32_t* numero, uint32_t* a,
                           uint32_t* b, uint32_t* c, const char* dados, char* resposta) {
    if (!contexto || !contexto->gravaCartao) return -1;
    return Byte(contexto->gravaCartao(numero, dados, a, b, c, resposta));
}

int32_t ObtemVersaoLeitoraSPTrans(ContextoLeitoraSPTrans* contexto, char* buffer, int32_t tamanho) {
    if (!contexto || !contexto->versao) return -1;
    return Byte(contexto->versao(buffer, tamanho));
}

// ---- Module state ----

namespace {

using namespace fluxo;

// The network number; the requests repeat it as their first field, "126".
constexpr int32_t kRede = 126;
// Identifies the message sent and also the pending record, so the confirm and undo marks must use
// the same number.
constexpr int32_t kRequisicao = 240;
// AcrescentaProduto silently ignores products beyond this count.
constexpr int32_t kMaximoProdutos = 20;
constexpr std::size_t kMaximoNome = 20;
constexpr std::size_t kMaximoNomeMenu = 25;
constexpr std::size_t kMaximoValoresEntrada = 12;
// Limit of the confirmation data: applied to the reply's 'Z' on arrival and again after SPTERRC
// has appended its own parts.
constexpr std::size_t kMaximoConfirmacao = 512;
// Enough for the last piece the payment takes from 'H', which ends at offset 83.
constexpr std::size_t kMaximoH = 85;
// Returned when a request gets no answer, and also when a product reply brings no service that can
// be read.
constexpr int32_t kSemResposta = -5;
constexpr uint32_t kPausaMs = 2000;
// One attempt per second, so this is also the wait for a card in seconds.
constexpr int32_t kTentativasCartao = 20;

// The values here hold only until CarregaConfiguracaoSPTrans replaces them with the settings
// file's.
struct AjustesSPTrans {
    int32_t incluiMenuAdministrativo = 0;
    int32_t porta = 1;
    int32_t debug = 0;
    int32_t remoto = 0;
    int32_t confirmacaoRecarga = 0;
    int32_t trataMenuValores = 0;
};
AjustesSPTrans cfg;

// A product offered for top-up. tipo is the number sent to the server and compared with the card's
// type; flagValor 1 means that an amount must be given, 0 that none is sent.
struct Produto {
    int32_t tipo = 0;
    int32_t flagValor = 0;
    std::string nome;     // at most 20 characters
    std::string nomeMenu; // as received, at most 25, trailing blanks removed
};
// An entry of the product list of the directives.
struct EntradaProduto {
    // The link to Produto::tipo: EntradaDoEscolhido matches the two to find the values of the
    // chosen product.
    int32_t idHost = 0;
    std::string dHost;
    int32_t flgvalor = 0;
    int32_t vMin = 0;
    // Amounts in cents, in the order received; menu item n stands for valores[n - 1].
    std::vector<int32_t> valores;
};

// Carries one flow's choices from step to step. ReiniciaEstadoSPTrans resets only porta and
// simulado; the products and the choice last until the next product reply, and the list until it
// is reloaded or a value is picked.
struct Estado {
    int32_t porta = 1; // of the running call
    // Set by SPTRC when the library's version call returns 1; from then on the flows show the
    // simulation message.
    int32_t simulado = 0;
    std::vector<Produto> produtos;
    // Index into produtos, one less than the menu item; -1 when nothing is chosen.
    int32_t escolhido = -1;
    // The step tables hold this field's address as the switch of the value steps, so it must
    // remain a static int32_t.
    int32_t menuValores = 0;
    int32_t modoDiretivas = 0;
    std::vector<EntradaProduto> lista;
    // Tells a loaded list without entries from no list at all; SelecionaValorSPTrans treats the
    // two differently.
    bool temLista = false;
};
Estado estado;

// Checks the index against the current list, so a choice that no longer fits gives null. The
// pointer goes into the vector and must not be kept across a change of estado.produtos.
const Produto* ProdutoEscolhido() {
    return estado.escolhido >= 0 &&
                   static_cast<std::size_t>(estado.escolhido) < estado.produtos.size()
               ? &estado.produtos[static_cast<std::size_t>(estado.escolhido)]
               : nullptr;
}

// Gives the first list entry whose idHost equals the chosen type, or null without a choice, a list
// or a match. The pointer is invalid once estado.lista is cleared.
const EntradaProduto* EntradaDoEscolhido() {
    const Produto* p = ProdutoEscolhido();
    if (!p || !estado.temLista) return nullptr;
    for (const EntradaProduto& e : estado.lista)
        if (e.idHost == p->tipo) return &e;
    return nullptr;
}

std::string Valor(int64_t centavos) {
    char digitos[24], saida[32];
    std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(centavos));
    FormataValor(saida, sizeof saida, digitos);
    return saida;
}

// The copy adds the terminating zero that a string_view lacks. False means the host refused the
// result, which the callers turn into -2.
bool Entrega(int32_t tipo, std::string_view texto) {
    const std::string t(texto);
    return RecebeResultado(tipo, t.c_str()) == 0;
}

// Works on a copy because ColetaCampo takes a writable buffer; null becomes an empty text. No
// answer is collected and the host's return is ignored.
void Mostra(int32_t comando, int32_t tipoCampo, const char* texto) {
    std::string t = texto ? texto : "";
    ColetaCampo(comando, tipoCampo, 0, 0, t.data(), nullptr);
}
void MostraMensagem(int32_t comando, int32_t tipoCampo, int32_t mensagem) {
    Mostra(comando, tipoCampo, TextoMensagem(mensagem));
}
void MostraSimulado() {
    if (estado.simulado) MostraMensagem(CMD_MENSAGEM_ESPERA, -1, 8541);
}

// The terminal id's digits read as one number, or its leading digits only.
uint32_t TerminalDigitos(bool somenteIniciais) {
    // For "12AB34" the result is 12 with somenteIniciais and 1234 without. The top-up uses the
    // first reading, the balance and the status check the second.
    uint64_t n = 0;
    for (const char* p = Configuracao().idTerminal; *p; ++p) {
        if (*p < '0' || *p > '9') {
            if (somenteIniciais) break;
            continue;
        }
        // Keeps the low 32 bits after each digit, so a long id wraps around: 4294967297 gives 1.
        n = (n * 10 + static_cast<uint64_t>(*p - '0')) & 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(n);
}

// Removes trailing blanks and zero bytes but only blanks in front. A text made up of those alone
// becomes empty.
std::string Apara(std::string_view t) {
    std::size_t n = t.size();
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\0'))
        --n;
    std::size_t i = 0;
    while (i < n && t[i] == ' ')
        ++i;
    return std::string(t.substr(i, n - i));
}

// The name is trimmed before it is cut, so padding does not use up the 20 or 25 characters. The
// order of insertion is the order of the menu items.
void AcrescentaProduto(int32_t tipo, int32_t flagValor, std::string_view nome) {
    if (estado.produtos.size() >= static_cast<std::size_t>(kMaximoProdutos)) return;
    const std::string aparado = Apara(nome);
    estado.produtos.push_back(
        {tipo, flagValor, aparado.substr(0, kMaximoNome), aparado.substr(0, kMaximoNomeMenu)});
}

// Accepts digits only and gives -1 for empty text, another character or a value above 2147483647.
// Checking the limit at each digit also keeps the 64-bit sum from overflowing on long input.
int32_t Numero(std::string_view d) {
    int64_t v = 0;
    for (char c : d) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
        if (v > 2147483647) return -1;
    }
    return d.empty() ? -1 : static_cast<int32_t>(v);
}

// 'P': one character, a three-digit count, then 30 characters per product (type 4, name
// 25, flag 1); whole entries only.
void LeProdutosP(std::string_view d) {
    // A count that cannot be read is negative and leaves the loop without a pass.
    const int64_t quantidade = DigitosCampo(d, 1, 3);
    for (int64_t i = 0; i < quantidade; ++i) {
        // Product 1 begins at 34: type at 34 to 37, name at 38 to 62, flag at 63.
        const std::size_t p = 4 + static_cast<std::size_t>(i) * 30;
        // The count comes from the reply, so each entry is checked against the bytes that really
        // arrived.
        if (p + 30 > d.size()) break;
        const int64_t tipo = DigitosCampo(d, p, 4);
        if (tipo < 0) break;
        // The flag is inverted here: '0' on the wire means an amount is needed and becomes
        // flagValor 1. The directives' list uses flgvalor as it stands.
        AcrescentaProduto(static_cast<int32_t>(tipo), d[p + 29] == '0' ? 1 : 0,
                          d.substr(p + 4, 25));
    }
}

void ProdutosDaLista() {
    for (const EntradaProduto& e : estado.lista)
        AcrescentaProduto(e.idHost, e.flgvalor, e.dHost);
}

// Replaces the product list with the one in a reply and returns the number of products, 0
// included. Only the first extended service counts: 'P' holds the products directly and '5' brings
// directives; with any other, or none, the result is kSemResposta.
int32_t LeRespostaProdutos(const uint8_t* resposta, int32_t tamanho) {
    estado.produtos.clear();
    estado.escolhido = -1;
    bool achou = false;
    int32_t r = kSemResposta;
    RegistroServicoBruto s{};
    const uint8_t* p = resposta;
    // Limits the reading to the reply buffer whatever length is reported; a null reply leaves
    // nothing to read.
    int32_t restantes = resposta ? std::min(tamanho, kTamanhoRespostaNavro) : 0;
    while (!achou && LeRegistroServico(p, restantes, &s) == 1) {
        p += s.consumidos;
        restantes -= s.consumidos;
        if (!s.estendido) continue;
        achou = true;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.codigoReal == 'P') {
            LeProdutosP(d);
            r = 0;
        } else if (s.codigoReal == '5') {
            // Remembered because SelecionaProdutoSPTrans allows the value menu only after a reply
            // of this kind.
            estado.modoDiretivas = 1;
            int32_t dataEmissao = 0;
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), d.data(), static_cast<int32_t>(d.size()),
                                 &dataEmissao);
            // Read after the directives have been handled. If the field is empty, no product is
            // added and the caller gets 0.
            if (const char* t = CampoPreenchido(263)) {
                CarregaListaProdutosSPTrans("PRODX:", t);
                ProdutosDaLista();
            }
            r = 0;
        }
    }
    return r < 0 ? r : static_cast<int32_t>(estado.produtos.size());
}

// ---- Requests ----

int32_t Envia(const EscritorCampos& e, int32_t salvaPendente, uint16_t* codigo) {
    // Returns -100 when the fields did not fit or the request was refused; other negative results
    // come from the exchange itself, and the callers turn them into kSemResposta. salvaPendente is
    // 1 for a top-up or payment and 0 for the product query.
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(salvaPendente, kRequisicao, 0, e.Tamanho(), codigo, 1);
    if (RequisicaoRecusada()) return -100;
    return n;
}

// What a top-up or payment reply brings.
struct RespostaRecarga {
    // The tem flags separate a service that arrived empty from one that never came; an absent 'Z'
    // or card block ends the top-up, an empty one does not.
    std::string z, h, q;
    std::vector<uint8_t> cartao;
    bool temZ = false, temH = false, temQ = false, temCartao = false;
};

// Collects the services of a reply in one pass. For 'Z', 'H' and 'Q' the last one wins, while the
// first extended 'B' is kept. A 'D' service goes directly to the shared display text, so callers
// clear that before reading.
RespostaRecarga LeRespostaRecarga(const uint8_t* resposta, int32_t tamanho, const char* prefixoQ) {
    RespostaRecarga r;
    RegistroServicoBruto s{};
    const uint8_t* p = resposta;
    int32_t restantes = resposta ? std::min(tamanho, kTamanhoRespostaNavro) : 0;
    while (LeRegistroServico(p, restantes, &s) == 1) {
        p += s.consumidos;
        restantes -= s.consumidos;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.estendido) {
            if (s.codigoReal == 'B' && !r.temCartao) {
                r.cartao.assign(s.dados, s.dados + s.tamanho);
                r.temCartao = true;
            }
            continue;
        }
        switch (s.codigo) {
        case 'Z':
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            break;
        case 'H':
            r.h.assign(d.substr(0, kMaximoH));
            r.temH = true;
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            break;
        case 'Q':
            // The same letter serves several purposes, told apart by three leading characters:
            // "008" for the top-up, "011" for the payment. With "008", "008000000001000" leaves
            // "000000001000".
            if (d.size() >= 3 && d.substr(0, 3) == prefixoQ) {
                r.q.assign(d.substr(3, 12));
                r.temQ = true;
            }
            break;
        default:
            break;
        }
    }
    return r;
}

void CarregaComprovante(int32_t n) {
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        ComprovanteCarregaResposta(c, "09", 1, 2, RespostaNavro(), n, 0);
    }
}

// The customer copy of the simulated environment.
void ComprovanteTeste() {
    Comprovante* c = ComprovanteNavro();
    if (!c) return;
    // Discards the receipt loaded from the reply, so this function has to run after
    // CarregaComprovante.
    ComprovanteLimpa(c);
    ComprovanteDefineCodigo(c, "09");
    static const char* const kLinhas[] = {"======================================",
                                          "      REDE PONTO CERTO SIMULADO       ",
                                          "",
                                          "        COMPROVANTE DE TESTES         ",
                                          "",
                                          "      A RECARGA NAO FOI EFETUADA      ",
                                          "",
                                          "                               (Navro)",
                                          "======================================"};
    for (const char* l : kLinhas)
        ComprovanteInsereTextoVia(c, kViaCliente, l, 0);
}

// Delivers the customer's copy, then the shop's, stopping with -2 at the first refusal. Having no
// receipt object counts as success.
int32_t EntregaVias() {
    Comprovante* c = ComprovanteNavro();
    if (!c) return 0;
    if (ComprovanteEntregaVias(c, kViaCliente, 1) != 0) return -2;
    if (ComprovanteEntregaVias(c, kViaEstabelecimento, 0) != 0) return -2;
    return 0;
}

// A "%s [Cod %d]" card error.
void MostraErroCartao(int32_t codigo) {
    char texto[96];
    std::snprintf(texto, sizeof texto, "%s [Cod %d]", TextoMensagem(8535),
                  static_cast<int>(codigo));
    Mostra(CMD_MENSAGEM_ESPERA, -1, texto);
    plat::Dorme(kPausaMs);
}

// Waits up to 20 s for a card; false when none came.
bool AguardaCartao(ContextoLeitoraSPTrans* c) {
    uint8_t buffer[64] = {};
    for (int32_t i = 0; i < kTentativasCartao; ++i) {
        const int32_t r = LeitoraTemCartaoSPTrans(c, buffer);
        // Checked after each poll, so an abort by the host ends the wait without using up the
        // remaining attempts. It throws, hence this function runs inside ComLeitora.
        AposChamada();
        if (r == 1) return true;
        plat::Dorme(1000);
    }
    return false;
}

// Runs corpo with the reader open; on an abort the reader is closed too and, for a top-up,
// what it left with the server is settled now; then the abort goes on.
template <class F> int32_t ComLeitora(ContextoLeitoraSPTrans*& c, bool resolve, F&& corpo) {
    // On a normal return the reader stays open and the caller closes it. Only AbortoTransacao is
    // handled here; closing through the reference leaves the caller's pointer null.
    try {
        return corpo();
    } catch (const AbortoTransacao&) {
        FechaLeitoraSPTrans(&c);
        // False for the balance, which sends no request that has to be confirmed or undone.
        if (resolve) ResolvePendencias();
        throw;
    }
}

// Gives 0 with the reader open and -100 otherwise, after showing the error. On -100 no context is
// left for the caller to close.
int32_t AbreLeitora(ContextoLeitoraSPTrans** c, uint32_t terminal, const char* funcao) {
    const int32_t r =
        CarregaBibliotecaLeitoraSPTrans(c, estado.porta, terminal, 0, cfg.debug, cfg.remoto);
    // A 0 means the library is loaded but the reader did not open, and that context still has to
    // be released. For negative results the loader has done so already.
    if (r == 0) FechaLeitoraSPTrans(c);
    AposChamada();
    if (r >= 1) return 0;
    TraceInteiro(funcao, "Erro abertura serial", estado.porta);
    MostraMensagem(CMD_MENSAGEM, -1, 8537);
    plat::Dorme(kPausaMs);
    return -100;
}

// ---- The top-up written onto the card ----

int32_t SPTERRC(ContextoLeitoraSPTrans* leitora, uint32_t numero, uint32_t valor,
                const char* dadosCartao) {
    // Server first, card second, settlement last. Up to the write, a stop only has to undo the
    // request; after it, the write result decides between confirming and undoing. Returns 0 when
    // done, the server's own code on a refusal, or a negative result.
    const char* funcao = "SPTERRC";
    const Produto* produto = ProdutoEscolhido();
    if (!produto) return -41;
    // A zero amount is sent as empty text: that is the case of a product with flagValor 0.
    std::string tipo = std::to_string(produto->tipo), textoNumero = std::to_string(numero),
                textoValor = valor ? std::to_string(valor) : std::string();
    int32_t n;
    uint16_t codigo = 0;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        // The fourth field selects the operation: "02" is the top-up, while the product query
        // sends "00" and the payment "01".
        e.Texto("126").Adm().Texto(tipo.c_str()).Texto("02").Texto(textoNumero.c_str());
        e.Texto(textoValor.c_str()).Texto(dadosCartao);
        MostraSimulado();
        n = Envia(e, 1, &codigo);
    }
    if (n < 0) return n == -100 ? -100 : kSemResposta;
    LimpaTextoDisplay();
    if (codigo != 0) {
        // The server refused, so nothing is left to confirm or undo, and the record saved when
        // sending is removed.
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    CarregaComprovante(n);
    RespostaRecarga r = LeRespostaRecarga(RespostaNavro(), n, "008");
    if (estado.simulado) {
        MostraSimulado();
        ComprovanteTeste();
    }
    // Nothing written: the unanswered request is undone now.
    if (!r.temZ) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        ResolvePendencias();
        return -42;
    }
    // Without card bytes there is nothing to write. The server's display text is shown if one
    // came, and the pending request is settled before leaving.
    if (!r.temCartao) {
        if (TextoDisplayRecebido()) {
            Mostra(CMD_MENSAGEM, -1, TextoDisplay());
            plat::Dorme(kPausaMs);
        }
        ResolvePendencias();
        return -42;
    }
    // The amount the server returns replaces the one asked for. Converting it to a number drops
    // the padding: "000000001000" becomes "1000".
    const std::string valorTopado =
        r.temQ ? std::to_string(ConverteTextoParaInt64(r.q.c_str())) : std::to_string(valor);
    // Delivered before the card is touched, so a refusal by the host can still be undone at the
    // server alone.
    if (!Entrega(602, valorTopado)) {
        ResolvePendencias();
        return -2;
    }
    bool displayPerguntado = false;
    // Needs the setting, a product with an amount and a display text, which serves as the
    // question. This is the last point where the top-up can be declined before the write; '0'
    // means yes.
    if (cfg.confirmacaoRecarga && produto->flagValor && TextoDisplayRecebido()) {
        char resposta[4] = {};
        std::string pergunta = TextoDisplay();
        const int32_t rc = ColetaCampo(CMD_PERGUNTA_SIM_NAO, 5012, 0, 1, pergunta.data(), resposta);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        displayPerguntado = true;
        if (rc != COLETA_OK || resposta[0] != '0') {
            ResolvePendencias();
            return -2;
        }
    }
    // Two hex characters per byte and a terminator: 3 bytes need 7 characters.
    std::vector<char> hex(r.cartao.size() * 2 + 1, '\0');
    BytesParaHex(hex.data(), r.cartao.data(), r.cartao.size());
    std::vector<char> respostaGravacao(kTamanhoRespostaGravacao, '\0');
    uint32_t a = 0, b = 0, c = 0;
    const int32_t gravacao =
        GravaCartaoSPTrans(leitora, &numero, &a, &b, &c, hex.data(), respostaGravacao.data());
    TraceInteiro(funcao, "StsLeitora", gravacao);
    // Any write result but 0 counts as a failure and leads to the undo below; the exact code
    // survives in the confirmation data.
    int32_t status = gravacao == 0 ? 0 : -100;
    // The confirmation data: the server's, the write result and the payment data.
    char bufl[16];
    // At least three digits: 0 gives "|BUFL:000" and 59 gives "|BUFL:059". The -1 of a call that
    // was not made gives "|BUFL:-001", which also fits.
    std::snprintf(bufl, sizeof bufl, "|BUFL:%3.3d", static_cast<int>(gravacao));
    std::string confirmacao = r.z;
    confirmacao += bufl;
    if (produto->flagValor) {
        // The card holds the top-up now: a cancel here only means no payment data.
        const SemAbortoAoCancelar semAborto;
        char forma[256] = {};
        const int32_t rf = ColetaCampo(CMD_OBTEM_CAMPO, 2059, 0, 255, TextoMensagem(8545), forma);
        // An empty or cancelled answer leaves the part out and does not stop the top-up.
        if (rf == COLETA_OK && forma[0]) confirmacao += std::string("|FPAG:") + forma;
    }
    // The cut falls at the end, so the server's own data, placed first, takes priority over the
    // parts added here.
    confirmacao.resize(std::min(confirmacao.size(), kMaximoConfirmacao));
    // A host stop recorded while the library wrote goes on only once the top-up is settled
    // with the server (the caller throws it after this returns).
    GuardaPendenteTerminal pendente(kRequisicao);
    // The record is stored with its data before it is marked either way. If storing fails, no mark
    // is set and -30 is returned.
    if (pendente.Grava(kRede, confirmacao.data(), static_cast<int32_t>(confirmacao.size()), 0) !=
        0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    TraceInteiro(funcao, "Sts", status);
    if (status == 0) {
        // The mark must come before ResolvePendencias, which settles according to it; with the
        // card written, the server is told to keep the top-up.
        MarcaPendenteConfirmar(kRequisicao, confirmacao.data(),
                               static_cast<int32_t>(confirmacao.size()));
        pendente.Conclui();
        ResolvePendencias();
        MostraSimulado();
        // The top-up is settled by now, so a host that stops the receipts gets -2 without the sale
        // being undone.
        if (EntregaVias() != 0) return -2;
        // The text is skipped if it already served as the question before the write.
        if (!displayPerguntado && TextoDisplayRecebido()) {
            Mostra(CMD_MENSAGEM, -1, TextoDisplay());
            plat::Dorme(kPausaMs);
        }
        return 0;
    }
    // The card was not written, so the request is marked for undoing, with the same data including
    // the write code.
    MarcaPendenteDesfazer(kRequisicao, confirmacao.data(),
                          static_cast<int32_t>(confirmacao.size()));
    pendente.Conclui();
    ResolvePendencias();
    if (gravacao != 0) MostraMensagem(CMD_MENSAGEM_ESPERA, -1, 8536);
    return status;
}

// ---- Flows ----

int32_t* ValorMenu() {
    return &estado.menuValores;
}

// A menu filled at run time: monta prepares the item texts and returns a count or an error, item
// receives the pick counted from 1. habilitacao points to the flag that switches the step on.
constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item,
                                  int32_t* habilitacao = nullptr) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, habilitacao, monta, nullptr,
                    item);
}

// No product menu here: SPTCS asks for the products itself and identifies the card's own.
PassoFluxo saldo[] = {
    Chamada(IniciaFluxoSPTrans),
    Final(SPTCS),
};
// The amount comes from one of two steps: the value menu when menuValores is set, else
// ColetaValorRecargaSPTrans, which passes straight through when the menu was used. Either way it
// ends up in field 0, where SPTRC reads it.
PassoFluxo recarga[] = {
    Chamada(IniciaFluxoSPTrans),
    MenuDinamico(8530, ConsultaProdutosSPTrans, SelecionaProdutoSPTrans),
    MenuDinamico(8540, MontaMenuValoresSPTrans, SelecionaValorSPTrans, ValorMenu()),
    Chamada(ColetaValorRecargaSPTrans),
    Final(SPTRC),
};
// Fields 14 and 0 are collected here because ExecutaPagamentoRecargaSPTrans sends them from the
// field store.
PassoFluxo pagamento[] = {
    Coleta(69, 5, 502, 11, 11, nullptr, nullptr),  Chamada(IniciaFluxoSPTrans),
    Coleta(114, 14, 512, 1, 10, nullptr, nullptr), Coleta(8540, 0, 145, 0, 12, nullptr, nullptr),
    Final(ExecutaPagamentoRecargaSPTrans),
};
// Ends after telling the host the values; neither the reader nor a top-up request is involved.
PassoFluxo valores[] = {
    Chamada(IniciaFluxoSPTrans),
    MenuDinamico(8530, ConsultaProdutosSPTrans, SelecionaProdutoSPTrans),
    Chamada(InformaValoresProdutoSPTrans, ValorMenu()),
    Final(EncerraConsultaValoresSPTrans),
};
// The 1 in the last record is what SPTRC looks for to take the product from field 70 in place of a
// menu choice.
PassoFluxo direta[] = {
    Chamada(IniciaFluxoSPTrans),
    Registro(PASSO_FIM, 0, 0, 0, 0, 0, 1, nullptr, SPTRC, nullptr),
};
PassoFluxo menu[] = {
    Menu(8529, 0, nullptr, 1, 1),
    Opcao(8532, 3038, -1, nullptr, nullptr, saldo),
    Opcao(8533, 3039, -1, nullptr, nullptr, recarga),
    Opcao(8542, 3334, -1, nullptr, nullptr, pagamento),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Picks the step table from the running function code. Codes without a table of their own, such as
// 610, get the menu, which leads to the same balance, top-up and payment tables.
PassoFluxo* CabecaSPTrans() {
    switch (ObtemCodigoFuncaoAtual()) {
    case 611:
        return saldo;
    case 612:
        return recarga;
    case 614:
        return pagamento;
    case 615:
        return valores;
    case 616:
        return direta;
    default:
        return menu;
    }
}

} // namespace

int32_t VerificaStatusLeitoraSPTrans() {
    // Opens the reader and closes it again, without a card. Returns 0 when it opened and -5
    // otherwise.
    ContextoLeitoraSPTrans* c = nullptr;
    // The status always uses the configured port, never the call's.
    const int32_t r = CarregaBibliotecaLeitoraSPTrans(&c, cfg.porta, TerminalDigitos(false), 0,
                                                      cfg.debug, cfg.remoto);
    // The context also exists when the library loaded but the reader did not open, so the pointer
    // is tested, not the result.
    if (c) FechaLeitoraSPTrans(&c);
    // An abort recorded during the check is dropped rather than thrown; left in place, it would
    // surface in a later call.
    LimpaAbortoPendente();
    return r < 1 ? -5 : 0;
}

// ---- Hooks ----

void CarregaConfiguracaoSPTrans() {
    const char* arquivo = ArquivoConfiguracao();
    cfg.incluiMenuAdministrativo = LeAjusteInteiro(arquivo, "SPTrans", "IncluiMenuAdministrativo");
    cfg.porta = LeAjusteInteiro(arquivo, "SPTrans", "Porta");
    cfg.debug = LeAjusteInteiro(arquivo, "SPTrans", "Debug");
    cfg.remoto = LeAjusteInteiro(arquivo, "SPTrans", "Remoto");
    cfg.confirmacaoRecarga = LeAjusteInteiro(arquivo, "SPTrans", "ConfirmacaoRecarga");
    cfg.trataMenuValores = LeAjusteInteiro(arquivo, "SPTrans", "TrataMenuValores");
    // Old choices must not outlive a reload, since the new settings may have turned the value menu
    // off.
    estado.menuValores = 0;
    estado.modoDiretivas = 0;
    estado.porta = cfg.porta;
}

// Returns to the configured port and leaves simulation mode, so that neither a port override nor a
// simulator seen earlier carries over.
void ReiniciaEstadoSPTrans() {
    estado.porta = cfg.porta;
    estado.simulado = 0;
}

// Overrides the port for the running call. If the parameter is absent the configured port applies;
// null text changes nothing.
void DefinePortaSPTrans(const char* parametros) {
    if (!parametros) return;
    estado.porta = ObtemParametroInteiro(parametros, "PortaSPTrans", cfg.porta, '{', '}', ';');
}

int32_t PortaSPTransChamada() {
    return estado.porta;
}

// ---- Steps ----

int32_t IniciaFluxoSPTrans(PassoFluxo*) {
    // Runs before any request of a flow: it sets the network and clears directives left by an
    // earlier one.
    DefineCodigoRede(kRede);
    ReiniciaEstadoDiretivas();
    return RET_PROXIMO;
}

// Fetches the products and returns how many there are, or a negative error. As a menu step it also
// builds the item texts; SPTCS passes null because it needs only the list.
int32_t ConsultaProdutosSPTrans(PassoFluxo* passo) {
    int32_t n;
    uint16_t codigo = 0;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        // The type is empty because no product is chosen yet. "VRS:001" is added only when the
        // value menu is enabled in the settings.
        e.Texto("126").Adm().Texto("").Texto("00").Se(cfg.trataMenuValores != 0, "VRS:001");
        n = Envia(e, 0, &codigo);
    }
    if (n < 0) return n == -100 ? -100 : kSemResposta;
    // Codes 0 and 1 both carry a product list. Of the others, 131 is reported as no answer and the
    // rest as -100.
    if (codigo != 0 && codigo != 1) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo == 131 ? kSemResposta : -100;
    }
    // The reader of the reply only ever sets this flag, so it has to be cleared before each reply.
    estado.modoDiretivas = 0;
    const int32_t r = LeRespostaProdutos(RespostaNavro(), n);
    if (r < 0) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return r;
    }
    if (passo) {
        std::vector<std::string> textos;
        for (const Produto& p : estado.produtos)
            textos.push_back(p.nomeMenu);
        MontaTextoMenuItens(textos);
    }
    return static_cast<int32_t>(estado.produtos.size());
}

// Items count from 1, so item 1 is index 0, and a number outside the list gives -41. The choice is
// stored in fields 46 and 51 and then reported to the host; -4 means storing failed, -2 that the
// host refused.
int32_t SelecionaProdutoSPTrans(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.produtos.size()) return -41;
    estado.escolhido = item - 1;
    const Produto& p = estado.produtos[static_cast<std::size_t>(estado.escolhido)];
    const std::string tipo = std::to_string(p.tipo);
    if (ArmazenaCampo(46, tipo.c_str()) != 0 || ArmazenaCampo(51, p.nome.c_str()) != 0) return -4;
    if (!Entrega(1026, tipo) || !Entrega(1025, p.nome) || !Entrega(2016, p.flagValor ? "1" : "0"))
        return -2;
    // Set for this product only: a flag left by an earlier product would ask for a value
    // menu this answer has no list for.
    estado.menuValores = cfg.trataMenuValores && estado.modoDiretivas ? p.flagValor : 0;
    return RET_PROXIMO;
}

// Returns 0 items when the product takes no amount or has no list entry. The texts keep the order
// of valores, which SelecionaValorSPTrans depends on.
int32_t MontaMenuValoresSPTrans(PassoFluxo*) {
    const Produto* p = ProdutoEscolhido();
    const EntradaProduto* e = EntradaDoEscolhido();
    if (!p || !p->flagValor || !e) return 0;
    std::vector<std::string> textos;
    for (int32_t v : e->valores)
        textos.push_back(std::string(TextoMensagem(107)) + " " + Valor(v));
    // " R$ 10,00": the item text begins with a blank.
    for (std::string& t : textos)
        t.insert(0, " ");
    return MontaTextoMenuItens(textos);
}

int32_t SelecionaValorSPTrans(int32_t item, PassoFluxo**) {
    if (!estado.temLista) return RET_FIM_OK;
    const EntradaProduto* e = EntradaDoEscolhido();
    if (e && item >= 1 && static_cast<std::size_t>(item) <= e->valores.size()) {
        // Stores plain cents, not the menu text: with values 500 and 1000, item 2 puts "1000" in
        // field 0.
        const std::string v = std::to_string(e->valores[static_cast<std::size_t>(item - 1)]);
        if (ArmazenaCampo(0, v.c_str()) != 0) return -4;
    }
    // The step is repeated until field 0 holds an amount, for instance after an item outside the
    // list.
    if (!CampoPreenchido(0)) return RET_REPETE;
    // The list has served its purpose once a value is stored. The entry found above points into it
    // and must not be used after this.
    estado.lista.clear();
    estado.temLista = false;
    return RET_PROXIMO;
}

// Sends the values as numbered pairs in cents: 500 and 1000 give "1:500;2:1000;". A product
// without values sends nothing and the flow still goes on.
int32_t InformaValoresProdutoSPTrans(PassoFluxo*) {
    const Produto* p = ProdutoEscolhido();
    const EntradaProduto* e = EntradaDoEscolhido();
    if (p && p->flagValor && e) {
        std::string t;
        int32_t i = 0;
        for (int32_t v : e->valores)
            t += std::to_string(++i) + ":" + std::to_string(v) + ";";
        if (!Entrega(1152, t)) return -2;
    }
    return RET_PROXIMO;
}

int32_t EncerraConsultaValoresSPTrans(PassoFluxo*) {
    return 0;
}

// The value of a free-value product (code 612 without the value menu) and the confirmation.
int32_t ColetaValorRecargaSPTrans(PassoFluxo*) {
    if (ObtemCodigoFuncaoAtual() == 616) return RET_PROXIMO;
    const Produto* p = ProdutoEscolhido();
    // Nothing to ask when the product takes no amount or the value menu has already collected it.
    if (!p || !p->flagValor || estado.menuValores) return RET_PROXIMO;
    char valor[16] = {};
    const int32_t r = ColetaCampo(CMD_COLETA_VALOR, 602, 0, 12, TextoMensagem(8540), valor);
    if (r == COLETA_OK && ArmazenaCampo(0, valor) != 0) return -4;
    // The question is built from the stored field, so the customer sees the amount that SPTRC will
    // read; an empty field is shown as zero.
    const std::string digitos = CampoDigitosSemZeros(0);
    char pergunta[96];
    // With the two messages limited to 20 and 5 characters, the longest question stays under the
    // 96 bytes.
    std::snprintf(pergunta, sizeof pergunta, "%.20s %.5s %s?", TextoMensagem(2070),
                  TextoMensagem(107),
                  Valor(digitos.empty() ? 0 : ConverteTextoParaInt64(digitos.c_str())).c_str());
    char resposta[4] = {};
    const int32_t rc = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, pergunta, resposta);
    // '0' is yes; any other answer, or a stop, ends the flow with -2.
    if (rc != COLETA_OK || resposta[0] != '0') return -2;
    if (r == COLETA_VOLTA) return RET_VOLTA_1;
    if (r != COLETA_OK) return -41;
    return RET_PROXIMO;
}

// Checks product and amount before the reader is opened, then reads the card and lets SPTERRC do
// the top-up. Its result is returned after the reader is closed and the closing message shown.
int32_t SPTRC(PassoFluxo* passo) {
    const char* funcao = "SPTRC";
    // Direct call: a list of one product is built so that the rest works as after a menu. "0001"
    // in field 70 gives type 1, and a positive amount in field 0 sets flagValor. A missing or
    // non-numeric type gives -10.
    if (passo && passo->Valor == 1) {
        const char* t = CampoPreenchido(70);
        const int32_t tipo = t ? Numero(t) : -1;
        if (tipo < 0) return -10;
        const char* v = CampoPreenchido(0);
        const int64_t valor = v ? ConverteTextoParaInt64(v) : 0;
        estado.produtos.clear();
        estado.produtos.push_back({tipo, valor > 0 ? 1 : 0, "", ""});
        estado.escolhido = 0;
    }
    const Produto* produto = ProdutoEscolhido();
    if (!produto) return -41;
    const std::string digitos = CampoDigitosSemZeros(0);
    int64_t valor = 0;
    if (produto->flagValor) {
        // Ten digits are enough for 4294967295, the largest amount accepted. Longer or non-numeric
        // text becomes 0 and is turned away by the range check.
        const bool numero = !digitos.empty() && digitos.size() <= 10 &&
                            std::all_of(digitos.begin(), digitos.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        valor = numero ? ConverteTextoParaInt64(digitos.c_str()) : 0;
        // The library takes the value as an unsigned 32-bit number of cents.
        if (valor < 1 || valor > 0xFFFFFFFFll) {
            MostraMensagem(CMD_MENSAGEM_ESPERA, -1, 2);
            return -41;
        }
    }
    ContextoLeitoraSPTrans* leitora = nullptr;
    if (const int32_t r = AbreLeitora(&leitora, TerminalDigitos(true), funcao); r != 0) return r;
    const int32_t resultado = ComLeitora(leitora, true, [&]() -> int32_t {
        char versao[256] = {};
        // Only a result of 1 switches simulation on; a library without the version entry gives -1
        // and runs as usual.
        if (ObtemVersaoLeitoraSPTrans(leitora, versao, 255) == 1) {
            estado.simulado = 1;
            MostraSimulado();
        }
        AposChamada();
        MostraMensagem(CMD_MENSAGEM, 5003, 8538);
        if (!AguardaCartao(leitora)) {
            TraceTexto(funcao, "Timeout insercao cartao", "");
            return -100;
        }
        MostraMensagem(CMD_MENSAGEM, -1, 5);
        std::vector<char> dados(kTamanhoDadosCartao + 1, '\0');
        uint32_t numero = 0, saldo1 = 0, saldo2 = 0;
        // The card type is not needed for a top-up, so null is passed for it.
        const int32_t lido =
            LeCartaoSPTrans(leitora, &numero, nullptr, &saldo1, &saldo2, dados.data());
        AposChamada();
        if (lido != 0) {
            MostraErroCartao(lido);
            return -41;
        }
        // The cast loses nothing, because the amount was limited to 32 bits above; for a product
        // without an amount it is 0.
        const int32_t r = SPTERRC(leitora, numero, static_cast<uint32_t>(valor), dados.data());
        AposChamada();
        return r;
    });
    // Reached on normal returns only; after an abort ComLeitora has closed the reader and the
    // exception skips this.
    FechaLeitoraSPTrans(&leitora);
    MostraSimulado();
    MostraMensagem(CMD_MENSAGEM, 5004, 8539);
    plat::Dorme(kPausaMs);
    return resultado;
}

int32_t SPTCS(PassoFluxo*) {
    const char* funcao = "SPTCS";
    // The list supplies the name for the card's type. A failed query ends the balance before the
    // reader is opened, while an empty list does not.
    if (const int32_t r = ConsultaProdutosSPTrans(nullptr); r < 0) return r;
    ContextoLeitoraSPTrans* leitora = nullptr;
    if (const int32_t r = AbreLeitora(&leitora, TerminalDigitos(false), funcao); r != 0) return r;
    uint32_t numero = 0, saldo1 = 0, saldo2 = 0;
    int32_t tipo = -1;
    const int32_t lido = ComLeitora(leitora, false, [&]() -> int32_t {
        MostraMensagem(CMD_MENSAGEM, 5003, 8538);
        if (!AguardaCartao(leitora)) {
            TraceTexto(funcao, "Timeout insercao cartao", "");
            // Outside the -1 to 255 that a read can return, so a timeout is not taken for a card
            // error.
            return -1000;
        }
        MostraMensagem(CMD_MENSAGEM, -1, 5);
        std::vector<char> dados(kTamanhoDadosCartao + 1, '\0');
        const int32_t r = LeCartaoSPTrans(leitora, &numero, &tipo, &saldo1, &saldo2, dados.data());
        // The balance does not use the card data, so it is wiped at once, ahead of the abort check
        // that may throw.
        ApagaBufferSeguro(dados.data(), dados.size());
        AposChamada();
        return r;
    });
    FechaLeitoraSPTrans(&leitora);
    if (lido == -1000) return -100;
    int32_t resultado = 0;
    if (lido != 0) {
        MostraErroCartao(lido);
        resultado = -100;
    } else {
        const std::string textoTipo = std::to_string(tipo);
        if (!Entrega(1026, textoTipo)) return -2;
        const Produto* produto = nullptr;
        for (const Produto& p : estado.produtos)
            if (p.tipo == tipo) {
                produto = &p;
                break;
            }
        if (produto && !Entrega(1025, produto->nome)) return -2;
        const std::string moeda = TextoMensagem(107);
        // Two lines, product and second balance, each with the currency and the amount. When no
        // product matches the card's type, message 228 stands in for the name.
        std::string texto = produto ? produto->nome + ":" : std::string(TextoMensagem(228));
        texto += " " + moeda + " " + Valor(saldo1) + "\n" + TextoMensagem(8544) + " " + moeda +
                 " " + Valor(saldo2);
        Mostra(CMD_MENSAGEM_ESPERA, 200, texto.c_str());
    }
    MostraMensagem(CMD_MENSAGEM, 5004, 8539);
    plat::Dorme(kPausaMs);
    return resultado;
}

int32_t ExecutaPagamentoRecargaSPTrans(PassoFluxo*) {
    const char* funcao = "ExecutaPagamentoRecargaSPTrans";
    int32_t n;
    uint16_t codigo = 0;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        e.Texto("126").Adm().Texto("0").Texto("01").Campo(14).Campo(0);
        // Field 5 is optional and is left out entirely when empty.
        if (CampoPreenchido(5)) e.Campo(5);
        MostraSimulado();
        n = Envia(e, 1, &codigo);
    }
    if (n < 0) return n == -100 ? -100 : kSemResposta;
    LimpaTextoDisplay();
    if (codigo != 0) {
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    CarregaComprovante(n);
    const RespostaRecarga r = LeRespostaRecarga(RespostaNavro(), n, "011");
    if (!r.temZ) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -100;
    }
    // The server's data is stored before the receipts and results go out, so a record already
    // exists if the host stops during delivery.
    GuardaPendenteTerminal pendente(kRequisicao);
    if (pendente.Grava(kRede, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    MostraSimulado();
    if (EntregaVias() != 0) return -2;
    if (TextoDisplayRecebido()) Mostra(CMD_MENSAGEM, -1, TextoDisplay());
    if (r.temH) {
        const std::string_view h = r.h;
        // Gives the piece only when it lies wholly inside 'H', else empty text. With 50
        // characters, offsets 2 to 5 are found and 77 to 82 come out empty.
        auto trecho = [&](std::size_t p, std::size_t k) {
            return p + k <= h.size() ? std::string(h.substr(p, k)) : std::string();
        };
        if (ArmazenaCampo(26, trecho(2, 4).c_str()) != 0 ||
            ArmazenaCampo(63, trecho(77, 6).c_str()) != 0)
            return -4;
        // With a "011" service its content goes to the host as result 134. Without one, the nine
        // characters at offset 12 are stored in field 127, unless they are all zeros.
        if (r.temQ) {
            if (!Entrega(134, r.q)) return -2;
        } else if (h.size() >= 21 && h.substr(12, 9) != "000000000") {
            if (ArmazenaCampo(127, trecho(12, 9).c_str()) != 0) return -4;
        }
        if (!EntregaCamposHAprovacao(h, r.temQ)) return -2;
    }
    // Reached only after the receipts and the results were accepted; the early returns above leave
    // without this call.
    pendente.Conclui();
    return 0;
}

// ---- Reply readers ----

int32_t LeRespostaProdutosSPTrans(const uint8_t* resposta, int32_t tamanho) {
    return LeRespostaProdutos(resposta, tamanho);
}

// Replaces the value list with the records of the text and returns how many were kept. Null text
// still counts as a loaded list, with no entries.
int32_t CarregaListaProdutosSPTrans(const char* prefixo, const char* texto) {
    estado.lista.clear();
    estado.temLista = true;
    if (!texto) return 0;
    // Records are separated by "<#>", so two separators mean three records.
    int32_t registros = 1;
    for (const char* p = std::strstr(texto, "<#>"); p; p = std::strstr(p + 3, "<#>"))
        ++registros;
    for (int32_t n = 0; n < registros; ++n) {
        char id[16] = {};
        char* pid = id;
        // A record without idHost cannot be matched to a product and is skipped.
        if (ObtemValorCampoLista(texto, prefixo, n, "idHost", &pid, sizeof id) != 0) continue;
        EntradaProduto e;
        // Only the first four characters count: "0012" and "00125" both give 12. Anything
        // non-numeric among them gives -1.
        e.idHost = Numero(std::string_view(id).substr(0, 4));
        char nome[64] = {};
        char* pnome = nome;
        if (ObtemValorCampoLista(texto, prefixo, n, "dHost", &pnome, sizeof nome) == 0)
            e.dHost = nome;
        e.flgvalor = ObtemValorCampoListaInt(texto, prefixo, n, "flgvalor", 0);
        e.vMin = ObtemValorCampoListaInt(texto, prefixo, n, "vMin", 0);
        for (std::size_t k = 0; k < kMaximoValoresEntrada; ++k) {
            char chave[16];
            std::snprintf(chave, sizeof chave, "v[%d]", static_cast<int>(k));
            // Probes for the key without a buffer. The values must be numbered without gaps: with
            // v[0] and v[2] only the first is taken, and at most twelve are read.
            if (ObtemValorCampoLista(texto, prefixo, n, chave, nullptr, 0) != 0) break;
            e.valores.push_back(ObtemValorCampoListaInt(texto, prefixo, n, chave, 0));
        }
        estado.lista.push_back(std::move(e));
    }
    return static_cast<int32_t>(estado.lista.size());
}

int32_t LeRespostaRecargaSPTrans(const uint8_t* resposta, int32_t tamanho, int32_t* tamanhoZ,
                                 int32_t* bytesCartao) {
    // Reads the reply as a top-up and reports only sizes. bytesCartao is -1 when no card block
    // came and 0 when it came empty. A 'D' service still changes the shared display text.
    const RespostaRecarga r = LeRespostaRecarga(resposta, tamanho, "008");
    if (tamanhoZ) *tamanhoZ = static_cast<int32_t>(r.z.size());
    if (bytesCartao) *bytesCartao = r.temCartao ? static_cast<int32_t>(r.cartao.size()) : -1;
    return r.temZ ? 1 : 0;
}

int32_t QuantidadeProdutosSPTrans() {
    return static_cast<int32_t>(estado.produtos.size());
}

void RegistraModuloSPTrans() {
    RegistraModulo(ModuloNavro::CartaoTransporte,
                   {.reinicia = ReiniciaEstadoSPTrans,
                    .carregaConfiguracao = CarregaConfiguracaoSPTrans,
                    .interpretaParametros = DefinePortaSPTrans});
    // Both code ranges share CabecaSPTrans, which chooses the table when the function runs; 613 is
    // not registered here.
    RegistraFuncaoModulo(610, 612, CabecaSPTrans, nullptr);
    RegistraFuncaoModulo(614, 616, CabecaSPTrans, nullptr);
    // The address of the setting is passed, not its value, so a configuration loaded after this
    // registration can still take effect.
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialSPTrans, menu,
                              &cfg.incluiMenuAdministrativo);
    OperacoesModulos o;
    o.statusLeitoraTransporte = VerificaStatusLeitoraSPTrans;
    RegistraOperacoesModulo(o);
}
