/*
 * Reads digits and enciphered fields on the shared PIN pad, fetches key and password data from the
 * server, and keeps host data in enciphered files bound to a store and a terminal. The pad reads
 * build a request block and an account, go through LeBlocoPinPad and turn any result other than
 * SENHA_LIDA into -43. The cipher calls take no key argument: a key file has to be loaded just
 * before them, the default one for a remote pad or the caller's for the data files. Both server
 * queries share PedeServicoChaves, which sends the fields, finds the record, lets a callback copy
 * from it and wipes the answer.
 */
#include "engine/ExportacoesProtecao.h"

#include "devices/ControlePP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "engine/ExportacoesPinPad.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaNavro.h"
#include "security/ArquivoChaves.h"
#include "security/TabelaDigitosPinPad.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "session/ParametroItem.h"
#include "session/PontoAborto.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kSemSaida = -10;
constexpr int32_t kEntradaInvalida = -20;
constexpr int32_t kNaoLido = -43;
constexpr int32_t kArquivoInvalido = -100;
constexpr int32_t kSemMemoria = -4;
// Same value as kArquivoInvalido, but it is compared with a result of the pad, not returned to the
// host.
constexpr int32_t kTamanhoRecusadoDispositivo = -100;
constexpr int32_t kSemLeitora = -5;

constexpr std::size_t kBlocoPedido = 52 + 1;
constexpr std::size_t kTextoChave = 64;
constexpr int32_t kBufferArquivoChaves = 2049;
constexpr int32_t kBufferCifra = 2049;
constexpr uint8_t kServicoChaves = 35;
constexpr int32_t kRequisicaoServicos = 240;
// One byte, 8 of store, one byte and 8 of terminal: 1 + 8 + 1 + 8 = 18.
constexpr int32_t kCabecalhoDados = 18;
// With 989 bytes the clear text is 18 + 989 = 1007, padded to 1008. At two characters a byte plus
// 18 and the NUL, the size also reserved for cifrado in the extended field read, that takes 2035
// of the 2049 bytes. 990 would be padded to 1016 and need 2051.
constexpr int32_t kMaximoDadosArquivo = 989;

// A heap buffer of secrets, wiped when it goes.
struct BytesApagados {
    std::vector<uint8_t> v;
    // The size is fixed here and v must not grow later: a reallocation would leave the old bytes
    // behind unwiped.
    explicit BytesApagados(std::size_t n) : v(n, 0) {}
    ~BytesApagados() { ApagaBufferSeguro(v.data(), v.size()); }
    BytesApagados(const BytesApagados&) = delete;
    BytesApagados& operator=(const BytesApagados&) = delete;
    uint8_t* dados() { return v.data(); }
    char* texto() { return reinterpret_cast<char*>(v.data()); }
    int32_t tamanho() const { return static_cast<int32_t>(v.size()); }
};

// Records the address alone, which shows a null output without revealing what the buffer holds.
void TracePonteiro(const char* funcao, const char* rotulo, const void* p) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%p", p);
    TraceTexto(funcao, rotulo, texto);
}

// A PIN entry on the shared PIN pad under the request block, with no wait callback; the
// 16-character block into bloco (TAMANHO_BLOCO_SENHA_PP bytes).
int32_t LeBlocoPinPad(const char* pedido, const char* conta, const char* display, int32_t minimo,
                      int32_t maximo, char* bloco) {
    // The same request block fills both request arguments, and a null display becomes an empty
    // text.
    return LeSenhaPPCompEx(pedido, pedido, conta, bloco, nullptr, display ? display : "", 0, 0,
                           minimo, maximo, nullptr, 0, 0, 0);
}

// The entry of a field read: key and PAN (pan NULL: none) by their lengths only.
void TraceLeituraCampo(const char* tag, const char* display, const char* senha, const char* chave,
                       const char* pan, int32_t minimo, int32_t maximo) {
    TraceTexto(tag, "pDisplay", display ? display : "");
    TracePonteiro(tag, "pSenha", senha);
    TraceTamanhoTexto(tag, "|pChaveSeguranca|", chave);
    if (pan) TraceTamanhoTexto(tag, "|pPAN|", pan);
    TraceInteiro(tag, "TamanhoMinimo", minimo);
    TraceInteiro(tag, "TamanhoMaximo", maximo);
}

// "50" and the built-in key of the digit reads.
void PedidoDigitos(BufferSigiloso<kBlocoPedido>& pedido) {
    pedido.dados[0] = '5';
    pedido.dados[1] = '0';
    CopiaChaveDigitosPinPad(pedido.dados + 2);
}

} // namespace

// Finds the digit without receiving it in clear: the entry is made under a fixed key and account,
// and the block that comes back is searched for in the digit table, where its index is the digit.
// digito needs 3 bytes, because "10" is possible. Result 0 says that the read worked; a block not
// found in the table leaves digito empty, so the caller must look at the text too.
int32_t LeDigitoPinPadInterno(const char* display, char* digito) {
    ReiniciaVerificacaoIdentidadePP();
    const char* tag = "LDPP";
    TraceTexto(tag, "pDisplay", display ? display : "");
    TracePonteiro(tag, "pDigito", digito);
    if (!digito) return kEntradaInvalida;
    // A digit of an earlier call never passes for this one.
    digito[0] = '\0';
    BufferSigiloso<kBlocoPedido> pedido;
    PedidoDigitos(pedido);
    BufferSigiloso<kTamanhoTextoDigitosPinPad> conta;
    CopiaContaDigitosPinPad(conta.dados);
    BufferSigiloso<TAMANHO_BLOCO_SENHA_PP> bloco;
    // Lengths 1 to 2 admit the entry 10 as well as a single digit.
    int32_t r = LeBlocoPinPad(pedido.dados, conta.dados, display, 1, 2, bloco.dados);
    // A device that refuses the short length reads 4 digits.
    if (r == kTamanhoRecusadoDispositivo)
        r = LeBlocoPinPad(pedido.dados, conta.dados, display, 4, 4, bloco.dados);
    TraceInteiro(tag, "Sts", r);
    if (r != SENHA_LIDA) return kNaoLido;
    // The search takes a text, so the block is ended after its 16 characters.
    bloco.dados[16] = '\0';
    TraceTamanhoTexto(tag, "cDigitoCripto", bloco.dados);
    const int32_t indice = ProcuraDigitoPinPad(bloco.dados);
    // Index 7 gives "7"; 10 or above gives "10"; a negative index writes nothing.
    if (indice >= 10) {
        digito[0] = '1';
        digito[1] = '0';
        digito[2] = '\0';
    } else if (indice >= 0) {
        digito[0] = static_cast<char>('0' + indice);
        digito[1] = '\0';
    }
    return 0;
}

// Reads exactly two digits under the same fixed key and account as LeDigitoPinPadInterno. Unlike
// there, nothing is looked up and a refused length is not tried again with 4 digits.
int32_t LeDoisDigitosPinPadInterno(const char* display, char* saida) {
    ReiniciaVerificacaoIdentidadePP();
    const char* tag = "L2DPP";
    TraceTexto(tag, "pDisplay", display ? display : "");
    TracePonteiro(tag, "pDigitos", saida);
    if (!saida) return kEntradaInvalida;
    BufferSigiloso<kBlocoPedido> pedido;
    PedidoDigitos(pedido);
    BufferSigiloso<kTamanhoTextoDigitosPinPad> conta;
    CopiaContaDigitosPinPad(conta.dados);
    BufferSigiloso<TAMANHO_BLOCO_SENHA_PP> bloco;
    const int32_t r = LeBlocoPinPad(pedido.dados, conta.dados, display, 2, 2, bloco.dados);
    TraceInteiro(tag, "Sts", r);
    if (r != SENHA_LIDA) return kNaoLido;
    // The caller receives characters 13 to 16 of the block as a text of 4, not the two digits
    // themselves, so saida needs 5 bytes.
    std::snprintf(saida, 5, "%.4s", bloco.dados + 12);
    return 0;
}

// Reads a field under the host's working key and gives its 16-character block, for which senha
// needs 17 bytes. A null chave or senha gives -10, an empty or malformed key -20 and a failed read
// -43; senha is written only on success.
int32_t LeCampoCriptografadoPinPadInterno(const char* display, const char* chave, char* senha,
                                          int32_t minimo, int32_t maximo) {
    ReiniciaVerificacaoIdentidadePP();
    TraceLeituraCampo("OCCPP", display, senha, chave, nullptr, minimo, maximo);
    if (!chave || !senha) return kSemSaida;
    if (!chave[0]) return kEntradaInvalida;
    BufferSigiloso<48 + 1> texto;
    CopiaTextoLimitado(texto.dados, chave, sizeof texto.dados);
    BufferSigiloso<kBlocoPedido> pedido;
    BufferSigiloso<128 + 1> contaChave;
    // contaChave is required by the call but goes unused: the read below takes the fixed account
    // of CopiaContaCampoPinPad, not the one inside the key text.
    if (!BlocoChaveHost(texto.dados, pedido.dados, contaChave.dados)) return kEntradaInvalida;
    BufferSigiloso<kTamanhoTextoDigitosPinPad> conta;
    CopiaContaCampoPinPad(conta.dados);
    BufferSigiloso<TAMANHO_BLOCO_SENHA_PP> bloco;
    const int32_t r =
        LeBlocoPinPad(pedido.dados, conta.dados, display, minimo, maximo, bloco.dados);
    TraceInteiro("OCCPP", "Sts", r);
    if (r != SENHA_LIDA) return kNaoLido;
    std::snprintf(senha, 17, "%.16s", bloco.dados);
    return 0;
}

namespace {

// A text the host enciphered with the key file, deciphered into destino (at most 64
// characters kept). false when it does not decipher.
bool DecifraTextoHost(const char* texto, BufferSigiloso<kTextoChave + 1>& destino) {
    const int32_t n = static_cast<int32_t>(strnlen(texto, 4096));
    // The cipher text has two characters for each clear byte, so half its length plus 16 spare
    // bytes is enough: 146 characters get 73 + 16 = 89 bytes.
    BytesApagados claro(static_cast<std::size_t>(n) / 2 + 16);
    const int32_t r = DecriptografaDadosProtegidos(texto, n, claro.dados(), claro.tamanho());
    if (r < 0) return false;
    const std::size_t k =
        static_cast<std::size_t>(r) < kTextoChave ? static_cast<std::size_t>(r) : kTextoChave;
    std::memcpy(destino.dados, claro.dados(), k);
    destino.dados[k] = '\0';
    return true;
}

} // namespace

// Reads a field under a key and a PAN supplied by the host. With a local pad both arrive as plain
// text and the 16-character block goes back. With a remote pad both arrive enciphered with the
// default key file, and the answer, which combines the block and the key text, is enciphered too.
// senha therefore needs 17 bytes for a local pad but up to 151, the size of cifrado, for a remote
// one.
int32_t LeCampoCriptografadoPinPadExInterno(const char* display, const char* chave, const char* pan,
                                            char* senha, int32_t minimo, int32_t maximo) {
    const char* tag = "LCCPPX";
    ReiniciaVerificacaoIdentidadePP();
    TraceLeituraCampo(tag, display, senha, chave, pan, minimo, maximo);
    if (!chave || !pan || !senha) return kSemSaida;
    if (!chave[0]) return kEntradaInvalida;
    const bool remoto = VerificaPinPadRemoto() == 1;
    BufferSigiloso<kTextoChave + 1> textoChave;
    BufferSigiloso<kTextoChave + 1> textoPan;
    if (remoto) {
        // A work buffer for the load, wiped at the end of this block. The load must come first,
        // since both decipherings below depend on the keys it brings in.
        BytesApagados arquivo(kBufferArquivoChaves);
        if (CarregaArquivoChavesPadrao(arquivo.dados(), arquivo.tamanho()) != 1)
            return kEntradaInvalida;
        if (!DecifraTextoHost(chave, textoChave) || !DecifraTextoHost(pan, textoPan))
            return kEntradaInvalida;
    } else {
        CopiaTextoLimitado(textoChave.dados, chave, sizeof textoChave.dados);
        CopiaTextoLimitado(textoPan.dados, pan, sizeof textoPan.dados);
    }
    const int32_t tamanhoChave = static_cast<int32_t>(std::strlen(textoChave.dados));
    // Two characters of key kind and at least one of key are required.
    if (tamanhoChave < 3) return kEntradaInvalida;
    // The key kind and at most 16 characters of key.
    BufferSigiloso<kBlocoPedido> pedido;
    std::snprintf(pedido.dados, sizeof pedido.dados, "%.2s%.16s", textoChave.dados,
                  textoChave.dados + 2);
    BufferSigiloso<TAMANHO_BLOCO_SENHA_PP> bloco;
    const int32_t r =
        LeBlocoPinPad(pedido.dados, textoPan.dados, display, minimo, maximo, bloco.dados);
    TraceInteiro(tag, "Sts", r);
    if (r != SENHA_LIDA) return kNaoLido;
    bloco.dados[16] = '\0';
    if (!remoto) {
        std::snprintf(senha, 17, "%.16s", bloco.dados);
        return 0;
    }
    // The answer: n in two digits and the key text from its third character, the block
    // written over its beginning; then enciphered.
    const int32_t tamanhoBloco = static_cast<int32_t>(std::strlen(bloco.dados));
    // For a key text of 34 characters n is 32: the answer is "32", the 16 characters of the block
    // and then the last 16 of the key text. For one of 10 characters n is 16, and the block covers
    // the key text completely.
    const int32_t n = tamanhoChave - 2 > tamanhoBloco ? tamanhoChave - 2 : tamanhoBloco;
    BufferSigiloso<2 + kTextoChave + 1> resposta;
    std::snprintf(resposta.dados, sizeof resposta.dados, "%02d%s", static_cast<int>(n),
                  textoChave.dados + 2);
    std::memcpy(resposta.dados + 2, bloco.dados, static_cast<std::size_t>(tamanhoBloco));
    // Needed when the block is longer than the key text, because the copy has then overwritten the
    // NUL that snprintf wrote.
    resposta.dados[2 + n] = '\0';
    BufferSigiloso<2 * (2 + kTextoChave) + 18 + 1> cifrado;
    const int32_t c = CriptografaDadosProtegidos(reinterpret_cast<const uint8_t*>(resposta.dados),
                                                 2 + n, cifrado.dados, sizeof cifrado.dados);
    if (c < 0) return kEntradaInvalida;
    // Copies c characters and the NUL after them; senha is untouched on every earlier return.
    std::memcpy(senha, cifrado.dados, static_cast<std::size_t>(c) + 1);
    return 0;
}

// Puts the interaction state back to rest after an interrupted call. The pad operation is aborted
// first and the marks are cleared afterwards, so a mark set by that abort does not reach the next
// call.
void AcertaEstadoInternoInterno() {
    TraceTexto("AEI", "", "");
    AbortaOperacaoPinPad();
    LimpaAbortoPendente();
    LimpaInterrupcaoHost();
    DefineInterrupcaoLeCartaoDireto(0);
}

int32_t DescarregaMensagensInterno() {
    // Resolving comes before counting, so a request settled here is no longer seen as pending on
    // its server.
    ResolvePendencias();
    int32_t restam = 0;
    const ConfiguracaoNavro& c = Configuracao();
    // The loop stops at the configured number of servers and also at kMaximoServidores, whichever
    // is lower.
    for (int32_t i = 0; i < c.quantidadeServidores && i < kMaximoServidores; ++i)
        if (ObtemTamanhoRequisicaoPendente(i) > 0) ++restam;
    restam += ContaConfirmacoesResolvidas();
    if (NavroConfigurado()) DesconectaSeNaoMantida();
    // Only whether something was counted is returned, not how much.
    const int32_t r = restam > 0 ? 1 : 0;
    TraceInteiro("DM", "Sts", r);
    return r;
}

namespace {

// Request 240 of service fields: the fields (each with its NUL) from the start of the
// request buffer, sent without keeping it pending; the service-35 record whose data begin
// with prefixo handed to usa (data, length). -1 when nothing usable came.
template <class Usa>
int32_t PedeServicoChaves(std::initializer_list<std::string_view> campos, const char* prefixo,
                          Usa&& usa) {
    // The result is not examined: a connection that failed shows below as an exchange without an
    // answer, and r stays -1.
    ConectaServidorNavro(-1, 0, 3);
    LimpezaRequisicaoNavro limpeza;
    char* req = RequisicaoNavro();
    if (!req) return -1;
    LimpaRequisicaoNavro();
    int32_t tamanho = 0;
    for (std::string_view campo : campos) {
        // Room for the field and its NUL is tested before the copy; a list that does not fit is
        // given up before anything is sent.
        if (tamanho + static_cast<int32_t>(campo.size()) + 1 > kTamanhoRequisicaoNavro) return -1;
        std::memcpy(req + tamanho, campo.data(), campo.size());
        // The text "37" advances tamanho by 3: two characters here and the NUL on the next line.
        tamanho += static_cast<int32_t>(campo.size());
        req[tamanho++] = '\0';
    }
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoServicos, 0, tamanho, &codigo, 0);
    int32_t r = -1;
    if (n >= 1 && codigo == 0) {
        // n is cut to the size of the answer buffer, here and in the wipe below, so a larger value
        // cannot lead past its end.
        hRespNavro resposta = RespostaNavroCria(
            RespostaNavro(), n < kTamanhoRespostaNavro ? n : kTamanhoRespostaNavro);
        const ServicoNavro* s =
            resposta ? RespostaNavroLocalizaServico(resposta, kServicoChaves, prefixo,
                                                    static_cast<int32_t>(std::strlen(prefixo)))
                     : nullptr;
        // usa has to copy what it wants to keep, because the record is wiped on the next line and
        // then released.
        if (s && s->dados) r = usa(s->dados, static_cast<int32_t>(s->tamanho));
        if (s && s->dados) ApagaBufferSeguro(s->dados, s->tamanho);
        RespostaNavroLibera(resposta);
    }
    // The raw answer holds the same key data as the record. It is wiped also when the server gave
    // an error code or no record matched.
    if (uint8_t* bruto = RespostaNavro(); bruto && n > 0)
        ApagaBufferSeguro(
            bruto, static_cast<std::size_t>(n < kTamanhoRespostaNavro ? n : kTamanhoRespostaNavro));
    DesconectaSeNaoMantida();
    return r;
}

} // namespace

// Asks the server for a key identified by two texts. saida receives exactly 64 bytes with no NUL
// added, and nothing at all when the result is -1. A null argument also gives -1, without
// contacting the server.
int32_t ObtemChaveSegurancaInterno(const char* primeiro, const char* segundo, char* saida) {
    int32_t r = -1;
    if (primeiro && segundo && saida) {
        r = PedeServicoChaves({"", "", "37", "0", primeiro, segundo}, "0001",
                              [&](const uint8_t* dados, int32_t n) {
                                  // 4 characters of prefix and 64 of key make 68; any other length
                                  // is refused.
                                  if (n != 68) return -1;
                                  std::memcpy(saida, dados + 4, 64);
                                  return 0;
                              });
    }
    TraceInteiro("OCS", "Sts", r);
    return r;
}

// Asks the server for a password for the given identification, key and data. Every failure gives
// -1, and saida is changed only when a complete answer that fits has arrived.
int32_t ObtemSenhaInterno(const char* identificacao, const char* chave, const char* dados,
                          char* saida, int32_t tamanho) {
    int32_t r = -1;
    // The search stops at 100, because the length travels in two digits: 99 characters are
    // accepted and 100 are refused.
    const std::size_t tamanhoDados = dados ? strnlen(dados, 100) : 0;
    // The data go with their length in two digits.
    if (identificacao && chave && dados && saida && tamanhoDados < 100) {
        BufferSigiloso<2 + 99 + 1> comTamanho;
        // "abc" is sent as "03abc".
        std::snprintf(comTamanho.dados, sizeof comTamanho.dados, "%02d%s",
                      static_cast<int>(tamanhoDados), dados);
        BufferSigiloso<kTextoChave + 1> copiaChave;
        CopiaTextoLimitado(copiaChave.dados, chave, sizeof copiaChave.dados);
        r = PedeServicoChaves(
            {"", "", "37", "1", comTamanho.dados, copiaChave.dados, identificacao}, "0002",
            [&](const uint8_t* d, int32_t n) {
                // After the 4 characters of prefix come two digits with the length m and then m
                // bytes of password. For "000205ABCDE" n is 11 and m is 5, and 6 + 5 just fits;
                // tamanho must be at least 6, one more than m.
                if (n < 6 || d[4] < '0' || d[4] > '9' || d[5] < '0' || d[5] > '9') return -1;
                const int32_t m = (d[4] - '0') * 10 + (d[5] - '0');
                // m must fit the out and the data that arrived.
                if (m <= 0 || m >= tamanho || 6 + m > n) return -1;
                // The zero fill supplies the NUL after the m bytes, which is why m must stay below
                // tamanho.
                std::memset(saida, 0, static_cast<std::size_t>(tamanho));
                std::memcpy(saida, d + 6, static_cast<std::size_t>(m));
                return 0;
            });
    }
    TraceInteiro("OS", "Sts", r);
    return r;
}

int32_t ObtemStatusLeitoraSPTransInterno() {
    // With no transit-card module the reader cannot be reached.
    const auto status = OperacoesDosModulos().statusLeitoraTransporte;
    const int32_t r = status ? status() : kSemLeitora;
    TraceInteiro("OSLSPT", "Sts", r);
    return r;
}

namespace {

// The file of an operation in the current folder. false: none.
bool NomeArquivoDados(int32_t operacao, char (&nome)[32]) {
    // Operation 7 gives "Arq007.ini". Three digits are the minimum, so 1234 gives "Arq1234.ini".
    const int n = operacao == 1 ? std::snprintf(nome, sizeof nome, "deposito.ini")
                  : operacao == 2
                      ? std::snprintf(nome, sizeof nome, "sptrans.ini")
                      : std::snprintf(nome, sizeof nome, "Arq%03d.ini", static_cast<int>(operacao));
    return n > 0 && n < static_cast<int>(sizeof nome);
}

// Store and terminal a data file is bound to: 8 bytes each, zero-filled.
struct DonoArquivo {
    char empresa[8] = {};
    char terminal[8] = {};
};

// Takes store and terminal from the parameters Empresa and Terminal of the call, and each one
// missing there from the configuration. Writing and reading must arrive at the same pair, or the
// file is refused.
DonoArquivo DonoDosParametros(const char* parametros) {
    DonoArquivo d;
    char texto[8 + 1] = {};
    const ConfiguracaoNavro& c = Configuracao();
    if (!parametros || !ObtemParametro(parametros, "Empresa", texto, sizeof texto, '{', '}', 0))
        CopiaTextoLimitado(texto, c.codigoLoja, sizeof texto);
    // Eight characters fill the field with no NUL and shorter ones leave zeros behind them, so
    // owners are compared with memcmp over all 8 bytes and not as texts.
    std::memcpy(d.empresa, texto, strnlen(texto, 8));
    // Emptied before reuse, so the store cannot show through in the terminal.
    std::memset(texto, 0, sizeof texto);
    if (!parametros || !ObtemParametro(parametros, "Terminal", texto, sizeof texto, '{', '}', 0))
        CopiaTextoLimitado(texto, c.idTerminal, sizeof texto);
    std::memcpy(d.terminal, texto, strnlen(texto, 8));
    return d;
}

// Loads the key file that the cipher calls after it depend on. A null path counts as a failed
// load, and the work buffer is wiped on return.
bool CarregaChavesDe(const char* caminho) {
    BytesApagados arquivo(kBufferArquivoChaves);
    return caminho && CarregaArquivoChaves(caminho, arquivo.dados(), arquivo.tamanho()) == 1;
}

} // namespace

// Reads back what GravaDadosCriptografadosInterno stored for the operation and gives the length of
// the text. Wrong arguments or an unusable key file give -20; a file that is absent, out of size,
// undecipherable or bound to another owner gives -100. saida is written only after the owner
// matched.
int32_t ObtemDadosCriptografadosInterno(const char* caminho, int32_t operacao, char* saida,
                                        int32_t tamanho, const char* parametros) {
    const char* tag = "ODC";
    TraceTexto(tag, "Arquivo", caminho ? caminho : "");
    TraceInteiro(tag, "Operacao", operacao);
    if (!saida || tamanho < 1 || !CarregaChavesDe(caminho)) return kEntradaInvalida;
    char nome[32];
    if (!NomeArquivoDados(operacao, nome)) return kEntradaInvalida;
    const DonoArquivo dono = DonoDosParametros(parametros);
    try {
        HandleArquivo* f = ArquivoAbre(nome, "rb");
        if (!f) return kArquivoInvalido;
        const uint32_t n = ArquivoTamanho(f);
        // What this export writes is at most a full cipher buffer.
        if (n == 0 || n >= static_cast<uint32_t>(kBufferCifra)) {
            ArquivoFecha(f);
            return kArquivoInvalido;
        }
        BytesApagados cifrado(n + 1);
        const int32_t lidos = ArquivoLe(f, cifrado.dados(), 1, static_cast<int32_t>(n));
        ArquivoFecha(f);
        TraceInteiro(tag, "Lidos", lidos);
        // A partial read is refused before any deciphering.
        if (lidos != static_cast<int32_t>(n)) return kArquivoInvalido;
        BytesApagados claro(n / 2 + 16);
        const int32_t r =
            DecriptografaDadosProtegidos(cifrado.texto(), lidos, claro.dados(), claro.tamanho());
        TraceInteiro(tag, "ResDecripta", r);
        const uint8_t* c = claro.dados();
        // The length test comes first, so that the comparisons stay within deciphered bytes. Store
        // is at bytes 1 to 8 and terminal at 10 to 17; bytes 0 and 9 are not checked.
        if (r < kCabecalhoDados || std::memcmp(c + 1, dono.empresa, 8) != 0 ||
            std::memcmp(c + 10, dono.terminal, 8) != 0)
            return kArquivoInvalido;
        std::memset(saida, 0, static_cast<std::size_t>(tamanho));
        int32_t k = r - kCabecalhoDados;
        // Longer data are cut without an error: with r = 32 there are 14 bytes of data, and a
        // tamanho of 10 receives 9 of them and the NUL from the zero fill.
        if (k > tamanho - 1) k = tamanho - 1;
        std::memcpy(saida, c + kCabecalhoDados, static_cast<std::size_t>(k));
        // Measured as a text, so the zero padding added when writing is not counted; data
        // containing a zero byte count only up to it.
        return static_cast<int32_t>(std::strlen(saida));
    } catch (const std::bad_alloc&) {
        return kSemMemoria;
    }
}

// Enciphers the data behind a header with their owner and replaces the operation's file. The
// result is the length of the cipher text written, not of the data. Wrong arguments or an unusable
// key file give -20, data above the limit or a failed write -100, and lack of memory -4.
int32_t GravaDadosCriptografadosInterno(const char* caminho, int32_t operacao, const char* dados,
                                        int32_t tamanho, const char* parametros) {
    const char* tag = "GDC";
    TraceInteiro(tag, "Operacao", operacao);
    TraceTamanho(tag, "Tamanho", tamanho);
    // Two bytes are the minimum because the header below takes dados[0] and dados[1].
    if (!dados || tamanho < 2 || !CarregaChavesDe(caminho)) return kEntradaInvalida;
    char nome[32];
    if (!NomeArquivoDados(operacao, nome)) return kEntradaInvalida;
    // The content would not fit the cipher buffer.
    if (tamanho > kMaximoDadosArquivo) return kArquivoInvalido;
    const DonoArquivo dono = DonoDosParametros(parametros);
    try {
        // Rounded up to the next multiple of 8, always at least one byte added.
        const int32_t total = ((kCabecalhoDados + tamanho) / 8 + 1) * 8;
        // With tamanho 5 the 23 bytes become 24; with 6 the 24 bytes become 32. The buffer starts
        // as zeros, so the padding is zeros and ends the text for the reader.
        BytesApagados claro(static_cast<std::size_t>(total));
        uint8_t* c = claro.dados();
        // Bytes 0 and 9 repeat the first two data bytes. The reader skips them, since the data
        // follow complete after the header.
        c[0] = static_cast<uint8_t>(dados[0]);
        std::memcpy(c + 1, dono.empresa, 8);
        c[9] = static_cast<uint8_t>(dados[1]);
        std::memcpy(c + 10, dono.terminal, 8);
        std::memcpy(c + kCabecalhoDados, dados, static_cast<std::size_t>(tamanho));
        BytesApagados cifrado(kBufferCifra);
        const int32_t n = CriptografaDadosProtegidos(c, total, cifrado.texto(), cifrado.tamanho());
        // A failed encryption returns before the file is touched.
        if (n < 0) return kArquivoInvalido;
        // The old file stays whole until the new one is on disk.
        const int32_t r = ArquivoSubstituiAtomico(nome, cifrado.dados(), n);
        TraceInteiro(tag, "Escritos", r == 0 ? n : 0);
        return r == 0 ? n : kArquivoInvalido;
    } catch (const std::bad_alloc&) {
        return kSemMemoria;
    }
}

// Sets the callback on the current trace context and answers 0 in every case; the pointer is
// passed on as it came.
int32_t ConfiguraTraceCallbackInterno(void* funcao) {
    TraceDefineCallback(TraceContextoAtual(), funcao);
    return 0;
}
