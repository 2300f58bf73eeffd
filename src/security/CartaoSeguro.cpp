/*
 * Applies the rules of an enciphered, signed table to one payment card: it finds the first range
 * the card falls in and runs that range's actions, which mask, hash, encipher or erase the card's
 * data. Table and key texts are decoded, deciphered and checked into one module-wide context,
 * where the outputs are packed too. ProcessaCartaoSeguro fills that context and leaves it
 * scrambled in memory; the two ObtemCampo calls then unscramble it, hand out one output and
 * scramble it again. DecriptaNumeroCartaoSeguro goes the other way, from an enciphered number to a
 * clear one, and wipes the context when done. The state is a single global with no locking, so
 * calls must not overlap and a new card replaces the last.
 */
#include "security/CartaoSeguro.h"

#include "PlatAleatorio.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "security/Des.h"
#include "security/Embaralhador.h"
#include "security/Md5.h"
#include "security/Sha256.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kMinTextoTabela = 130;
constexpr std::size_t kMaxTextoTabela = 2048;
// 104 hex characters are 52 bytes: 16 of header, 2 of version, 2 of length and 32 of digest, which
// is a key text without key data.
constexpr std::size_t kMinTextoChave = 104;
constexpr std::size_t kMaxTextoChave = 256;
constexpr std::size_t kCabecalho = 16;
constexpr std::size_t kDigest = SHA256_TAMANHO_DIGEST;
constexpr uint16_t kPosicaoTamanhoChave = 18;
constexpr uint16_t kPosicaoDadosChave = 20;
constexpr std::size_t kChaveTdea = 24;
constexpr uint32_t kNuncaExpira = 99999999u;
constexpr std::size_t kMaxNumero = 19;
constexpr std::size_t kMaxCifrado = 9999; // a size is at most 4 digits
// Hexadecimal mode completes a number to 16 characters: one enciphered block at least.
constexpr std::size_t kMinCifrado = 16;

struct Estado {
    ContextoCartaoSeguro contexto;
    bool protegido = false;
    // Key of the in-memory scrambler: drawn from the system's source once per process, so
    // the scrambled context cannot be undone from the program's bytes alone. Until the
    // source gives it, no card is processed.
    ChaveEncadeamento chaveMemoria{};
    bool chavePronta = false;
    // The permutation constants the context was scrambled with: a change of the setting
    // meanwhile does not garble it.
    ConstantesPermutacao permutacao{};
};
Estado g;

// ---- small helpers ----

std::size_t TamanhoLimitado(const char* texto, std::size_t maximo) {
    // Gives maximo + 1 for a longer text, so callers can tell "too long" from "exactly full"
    // without reading further. NULL counts as empty.
    if (!texto) return 0;
    std::size_t n = 0;
    while (n <= maximo && texto[n] != '\0')
        ++n;
    return n;
}

// Low byte first, whatever the machine's own order: bytes 34 12 (hex) give 0x1234.
uint16_t LeU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t LeU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Fills from the right with leading zeros and adds no NUL: 5 in two digits is "05". Larger values
// are held at maximo, so the field does not show just the low digits of a number too wide for it.
void EscreveDigitos(char* saida, uint32_t valor, int32_t digitos, uint32_t maximo) {
    if (!saida) return;
    if (valor > maximo) valor = maximo;
    for (int32_t i = digitos - 1; i >= 0; --i) {
        saida[i] = static_cast<char>('0' + valor % 10);
        valor /= 10;
    }
}

void EscreveResultado(char* resultado, int32_t codigo) {
    EscreveDigitos(resultado, static_cast<uint32_t>(codigo), 2, 99);
}

// Stops at the first character that is not a digit, or after four: "0120" gives 120, "12a4" gives
// 12, and NULL or a leading space gives 0.
int32_t LeTamanho(const char* texto) {
    int32_t v = 0;
    for (int32_t i = 0; texto && i < 4 && texto[i] >= '0' && texto[i] <= '9'; ++i)
        v = v * 10 + (texto[i] - '0');
    return v;
}

bool EhHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}

void LeCabecalho(const uint8_t* p, uint32_t destino[4]) {
    for (int i = 0; i < 4; ++i)
        destino[i] = LeU32(p + 4 * i);
}

// After hex decoding, a table or key text is enciphered from byte 16 on under three keys
// taken from the SHA-256 of its first 16 bytes.
void DecifraTexto(uint8_t* bytes, std::size_t n) {
    uint8_t d[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(bytes, kCabecalho, d);
    TdeaProcessaEcb(DES_DECRIPTOGRAFA, bytes + kCabecalho, n - kCabecalho, d + 4, d + 12, d + 20,
                    bytes + kCabecalho);
    ApagaBufferSeguro(d, sizeof d);
}

// MD5 header over everything after it. MD5 stays because the server signs the tables so.
bool ConfereMd5(const uint8_t* bytes, std::size_t n) {
    uint8_t d[MD5_TAMANHO_DIGEST];
    Md5Calcula(bytes + kCabecalho, n - kCabecalho, d);
    return std::memcmp(d, bytes, sizeof d) == 0;
}

// Covers the bytes from the end of the header up to the digest. posicaoDigest must leave room for
// a whole digest inside the text.
bool ConfereSha256(const uint8_t* bytes, std::size_t posicaoDigest) {
    uint8_t d[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(bytes + kCabecalho, posicaoDigest - kCabecalho, d);
    return std::memcmp(d, bytes + posicaoDigest, sizeof d) == 0;
}

// Moves p past a NUL-terminated text that must end before limite.
bool PulaTexto(const uint8_t* t, std::size_t limite, std::size_t& p) {
    // On success p may equal limite, so a caller has to check again before it reads the next
    // field.
    while (p < limite && t[p] != 0)
        ++p;
    if (p >= limite) return false;
    ++p;
    return true;
}

std::string_view TextoDaTabela(const ContextoCartaoSeguro& c, int16_t posicao) {
    // Every recorded text ends with a NUL inside the table (checked by the walk).
    return std::string_view(reinterpret_cast<const char*>(c.tabela) + posicao);
}

// Walks the deciphered table field by field and records offsets instead of copying texts. After
// the version come a text, the flag, the expiry, the range count and the ranges, each with its own
// actions. With an empty first text the flag is at byte 19, the expiry at 20, the count at 24 and
// the first range at 26. Lengths are checked before reading, since they come from the table
// itself.
int32_t CaminhaTabela(ContextoCartaoSeguro& c) {
    const uint8_t* t = c.tabela;
    // The digest at the end is not part of the walk; every field has to finish before it.
    const std::size_t limite = c.tamanhoTabela - kDigest;
    std::size_t p = kCabecalho + 2;
    if (!PulaTexto(t, limite, p) || p >= limite) return CARTAO_SEGURO_ESTRUTURA;
    c.posicaoFlag = static_cast<uint16_t>(p);
    if (t[p] > 1) return CARTAO_SEGURO_FLAG;
    ++p;
    if (p + 4 > limite) return CARTAO_SEGURO_ESTRUTURA;
    c.posicaoValidade = static_cast<uint16_t>(p);
    p += 4;
    if (p + 2 > limite) return CARTAO_SEGURO_ESTRUTURA;
    const uint16_t faixas = LeU16(t + p);
    p += 2;
    if (faixas < 1 || faixas > kFaixasCartaoSeguroMax) return CARTAO_SEGURO_ESTRUTURA;
    for (uint16_t f = 0; f < faixas; ++f) {
        FaixaCartaoSeguro& faixa = c.faixas[f];
        faixa.posicaoTexto = static_cast<int16_t>(p);
        if (!PulaTexto(t, limite, p) || p + 2 > limite) return CARTAO_SEGURO_ESTRUTURA;
        const uint16_t acoes = LeU16(t + p);
        p += 2;
        if (acoes < 1 || acoes > kAcoesCartaoSeguroMax) return CARTAO_SEGURO_ESTRUTURA;
        for (uint16_t a = 0; a < acoes; ++a) {
            if (p + 2 > limite) return CARTAO_SEGURO_ESTRUTURA;
            AcaoCartaoSeguro& acao = faixa.acoes[a];
            acao.codigo = LeU16(t + p);
            p += 2;
            acao.posicaoTexto = static_cast<int16_t>(p);
            // -1 means no output yet. Position 0 is a real place in the output buffer, so it
            // cannot stand for "none".
            acao.posicaoSaida = -1;
            if (!PulaTexto(t, limite, p)) return CARTAO_SEGURO_ESTRUTURA;
        }
        faixa.numeroAcoes = static_cast<int16_t>(acoes);
        // Counted after the range is complete, so numeroFaixas does not include a range that was
        // only half read.
        c.numeroFaixas = f + 1;
    }
    // The last action must end exactly where the digest begins; left-over bytes are refused as a
    // bad structure.
    if (p != limite) return CARTAO_SEGURO_ESTRUTURA;
    c.posicaoDigestTabela = static_cast<uint16_t>(p);
    return CARTAO_SEGURO_OK;
}

// Needs the offset found by CaminhaTabela. Both dates are eight digits, so strcmp orders them as
// numbers; with 20301231 in the table, a current date of "20301231" still passes and a later one
// expires.
int32_t ConfereValidade(const ContextoCartaoSeguro& c) {
    const uint32_t validade = LeU32(c.tabela + c.posicaoValidade);
    if (validade == kNuncaExpira) return CARTAO_SEGURO_OK;
    // A ninth digit does not fit. EscreveDigitos would hold it at 99999999 and the table would
    // look valid for ever, so it is refused first.
    if (validade >= 100000000u) return CARTAO_SEGURO_EXPIRADA;
    char hoje[9];
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
    char fim[9];
    EscreveDigitos(fim, validade, 8, 99999999u);
    fim[8] = '\0';
    return std::strcmp(hoje, fim) > 0 ? CARTAO_SEGURO_EXPIRADA : CARTAO_SEGURO_OK;
}

// Gives 0 while no table is loaded, which the key loader and ChaveDisponivel read as "no key
// wanted".
uint8_t FlagTabela(const ContextoCartaoSeguro& c) {
    return c.tamanhoTabela ? c.tabela[c.posicaoFlag] : 0;
}

uint16_t TamanhoDadosChave(const ContextoCartaoSeguro& c) {
    return c.tamanhoChave ? LeU16(c.chave + kPosicaoTamanhoChave) : 0;
}

// Kinds 4 and 5 and deciphering need a table that asks for a key and a key with data.
bool ChaveDisponivel(const ContextoCartaoSeguro& c) {
    return FlagTabela(c) == 1 && TamanhoDadosChave(c) != 0;
}

// K1, K2 and K3 are consecutive 8-byte pieces of the key data, bytes 20 to 43 of the key text.
// They hold a key only when ChaveDisponivel is true.
const uint8_t* K1(const ContextoCartaoSeguro& c) { return c.chave + kPosicaoDadosChave; }
const uint8_t* K2(const ContextoCartaoSeguro& c) { return c.chave + kPosicaoDadosChave + 8; }
const uint8_t* K3(const ContextoCartaoSeguro& c) { return c.chave + kPosicaoDadosChave + 16; }

// TDEA over m bytes: every complete block, then, for a length over 8 that is not a multiple
// of 8, the last 8 bytes once more (overlapping the block before).
void CifraBlocos(const ContextoCartaoSeguro& c, uint8_t* b, std::size_t m) {
    TdeaProcessaEcb(DES_CRIPTOGRAFA, b, m, K1(c), K2(c), K3(c), b);
    // For m = 10 the first pass covers bytes 0 to 7 and this one bytes 2 to 9, so the output is as
    // long as the input. Below 8 bytes nothing is enciphered.
    if (m % 8 != 0 && m > 8) TdeaCriptografaBloco(b + m - 8, K1(c), K2(c), K3(c), b + m - 8);
}

void DecifraBlocos(const ContextoCartaoSeguro& c, uint8_t* b, std::size_t m) {
    // Undoes CifraBlocos in reverse order: the overlapping tail was enciphered last, so it has to
    // be deciphered first to bring back the bytes it shares with the block before.
    if (m % 8 != 0 && m > 8) TdeaDecriptografaBloco(b + m - 8, K1(c), K2(c), K3(c), b + m - 8);
    TdeaProcessaEcb(DES_DECRIPTOGRAFA, b, m, K1(c), K2(c), K3(c), b);
}

// ---- the in-memory scrambler ----

// The scrambler's key, drawn at the first use; false while the system's source fails
// (the key stays unset and the next use tries again).
bool GaranteChaveMemoria(Estado& e) {
    if (e.chavePronta) return true;
    if (plat::AleatorioBytes(&e.chaveMemoria, sizeof e.chaveMemoria) != 0) return false;
    e.chavePronta = true;
    return true;
}

// Called only once the key exists.
void ProtegeContextoCartaoSeguro(Estado& e) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&e.contexto) + kCabecalho;
    const std::size_t n = sizeof e.contexto - kCabecalho;
    e.permutacao = ConstantesPermutacaoAtuais();
    PermutaBytes(bytes, n, e.permutacao);
    EncadeiaBytes(bytes, n, e.chaveMemoria);
    e.protegido = true;
}

// Runs the two steps backwards with the stored constants and key. It does nothing when the context
// is not scrambled, as undoing a scramble that was not applied would garble it.
void DesprotegeContextoCartaoSeguro(Estado& e) {
    if (!e.protegido) return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&e.contexto) + kCabecalho;
    const std::size_t n = sizeof e.contexto - kCabecalho;
    DesencadeiaBytes(bytes, n, e.chaveMemoria);
    DespermutaBytes(bytes, n, e.permutacao);
    e.protegido = false;
}

void ApagaContextoModulo() {
    ApagaContextoCartaoSeguro(&g.contexto);
}

// Starts a call from an empty context. The flag is dropped without unscrambling, because the old
// contents are thrown away, and the indices become -1 because 0 is a valid range and a valid
// action.
void LimpaContextoModulo() {
    ApagaBufferSeguro(&g.contexto, sizeof g.contexto);
    g.protegido = false;
    g.contexto.faixaSelecionada = -1;
    g.contexto.proximaAcao = -1;
}

// ---- card data ----

std::string_view Texto(const char* t) {
    return t ? std::string_view(t) : std::string_view();
}

// Removes one character at most: ";4000=29" becomes "4000=29".
std::string_view PulaPrimeiroNaoDigito(std::string_view t) {
    if (!t.empty() && !EhDigito(t[0])) t.remove_prefix(1);
    return t;
}

// The cut at the separator comes first, then the limit; without a separator the text is just
// limited.
std::string_view AteSeparador(std::string_view t, char separador, std::size_t maximo) {
    const std::size_t p = t.find(separador);
    if (p != std::string_view::npos) t = t.substr(0, p);
    return t.substr(0, maximo);
}

// Views into the caller's strings, nothing copied. They are usable only while those strings stay
// as they are, so tracks may be erased only after the last use of this struct.
struct DadosCartao {
    std::string_view trilha1, trilha2, trilha3; // after the format code / start sentinel
    std::string_view numero, validade, nome;
    std::string_view textoFaixa;                // what the ranges are compared with
    bool marcadosValem = false;                 // track 2 given and without "="
};

// Gathers the card's data from whatever was given. The number comes from track 2, else track 1,
// else the typed number, which is limited in length but not stripped of a leading character. For
// track 2 ";4000001234=2912101" the number is "4000001234" and the expiry "2912".
DadosCartao MontaDados(const char* numero, const char* t1, const char* t2, const char* t3,
                       const char* validade) {
    DadosCartao d;
    d.trilha1 = PulaPrimeiroNaoDigito(Texto(t1));
    d.trilha2 = PulaPrimeiroNaoDigito(Texto(t2));
    d.trilha3 = Texto(t3);
    if (!d.trilha2.empty())
        d.numero = AteSeparador(d.trilha2, '=', kMaxNumero);
    else if (!d.trilha1.empty())
        d.numero = AteSeparador(d.trilha1, '^', kMaxNumero);
    else
        d.numero = Texto(numero).substr(0, kMaxNumero);

    const std::string_view v = Texto(validade);
    const std::size_t igual = d.trilha2.find('=');
    const std::size_t c1 = d.trilha1.find('^');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : d.trilha1.find('^', c1 + 1);
    // A typed expiry of exactly four characters wins over the tracks; any other length is ignored.
    // With no source left the expiry stays empty.
    if (v.size() == 4)
        d.validade = v;
    else if (igual != std::string_view::npos)
        d.validade = d.trilha2.substr(igual + 1, 4);
    else if (c2 != std::string_view::npos)
        d.validade = d.trilha1.substr(c2 + 1, 4);

    // The name lies between the two "^" of track 1, so both must be there; the blanks that fill it
    // up on the right are removed.
    if (c2 != std::string_view::npos) {
        d.nome = d.trilha1.substr(c1 + 1, c2 - c1 - 1);
        while (!d.nome.empty() && d.nome.back() == ' ')
            d.nome.remove_suffix(1);
    }
    // Ranges see the whole track, separator and later fields included, not just the number cut out
    // of it.
    d.textoFaixa = !d.trilha2.empty() ? d.trilha2 : !d.trilha1.empty() ? d.trilha1 : d.numero;
    d.marcadosValem = !d.trilha2.empty() && igual == std::string_view::npos;
    return d;
}

// Compares the first l characters of cartao (which has at least l) with a bound, as strncmp
// would: a bound shorter than l ends there.
int ComparaLimite(std::string_view cartao, std::string_view limite, std::size_t l) {
    // Card "4555" against "45" with l = 4: at i = 2 the bound counts as 0, so the card is greater.
    for (std::size_t i = 0; i < l; ++i) {
        const unsigned char a = static_cast<unsigned char>(cartao[i]);
        const unsigned char b = i < limite.size() ? static_cast<unsigned char>(limite[i]) : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Matches one item of a range: a prefix such as "4000" or a pair such as "4000-4999". A leading
// "a" marks an item that counts only when marcadosValem is true.
bool ItemCasa(std::string_view item, std::string_view cartao, bool marcadosValem) {
    if (!item.empty() && item[0] == 'a') {
        if (!marcadosValem) return false;
        item.remove_prefix(1);
    }
    const std::size_t traco = item.find('-');
    std::string_view baixo = item.substr(0, traco);
    // An empty bound would take every card; it bounds nothing.
    if (baixo.empty()) return false;
    // The low bound sets how many characters count, for the high bound too. With "4000-4999", card
    // "4555001234" is compared as "4555" and matches. A card shorter than the bound is compared
    // over its own length.
    const std::size_t l = baixo.size() < cartao.size() ? baixo.size() : cartao.size();
    if (traco == std::string_view::npos) return ComparaLimite(cartao, baixo, l) == 0;
    std::string_view alto = item.substr(traco + 1);
    if (!alto.empty() && alto[0] == 'a') alto.remove_prefix(1);
    return ComparaLimite(cartao, baixo, l) >= 0 && ComparaLimite(cartao, alto, l) <= 0;
}

// Ranges are tried in table order and the first match wins, so their order in the table matters.
// Items within a range are separated by ";" and one match is enough. An empty card text matches
// nothing.
int32_t AchaFaixa(const ContextoCartaoSeguro& c, std::string_view cartao, bool marcadosValem) {
    if (cartao.empty()) return -1;
    for (int32_t f = 0; f < c.numeroFaixas; ++f) {
        std::string_view resto = TextoDaTabela(c, c.faixas[f].posicaoTexto);
        while (true) {
            const std::size_t p = resto.find(';');
            if (ItemCasa(resto.substr(0, p), cartao, marcadosValem)) return f;
            if (p == std::string_view::npos) break;
            resto.remove_prefix(p + 1);
        }
    }
    return -1;
}

// ---- actions ----

// Mask pattern expanded to the datum's length n, read position by position.
struct Mascara {
    std::string_view padrao;
    std::size_t tamanho = 0;   // of the expanded mask
    std::size_t traco = 0;     // position of the segment's "-", 0 none
    std::size_t repeticoes = 0;

    // "+" stands for a position that is copied, so positions past the end of a pattern without a
    // segment show the datum's own character.
    char Em(std::size_t i) const {
        if (traco == 0) return i < padrao.size() ? padrao[i] : '+';
        const std::size_t antes = traco - 1;
        if (i < antes) return padrao[i];
        if (i < antes + repeticoes) return padrao[antes];
        return padrao[traco + 2 + (i - antes - repeticoes)];
    }
};

// A segment "x-y" repeats x until the mask is as long as the datum. Pattern "++++*-*++++" has 11
// characters, 8 of them fixed; for n = 16 the "*" repeats 8 times, which shows the first and last
// 4 characters.
Mascara ExpandeMascara(std::string_view padrao, std::size_t n) {
    Mascara m;
    m.padrao = padrao;
    const std::size_t traco = padrao.find('-');
    // A dash counts as a segment only with a character on both sides. That keeps fixos from going
    // below zero and lets traco = 0 mean "no segment".
    if (traco != std::string_view::npos && traco >= 1 && traco + 1 < padrao.size()) {
        m.traco = traco;
        const std::size_t fixos = padrao.size() - 3;
        m.repeticoes = n > fixos ? n - fixos : 0;
        m.tamanho = fixos + m.repeticoes;
    } else if (padrao.size() >= n) {
        m.tamanho = n;
    } else {
        // A shorter pattern ending in "*" cuts the output to its own length: "++++**" turns a
        // 16-digit number into 4 digits and "**". With any other ending, or an empty pattern, the
        // rest of the datum is copied.
        m.tamanho = !padrao.empty() && padrao.back() == '*' ? padrao.size() : n;
    }
    return m;
}

// Each writer puts its output and a NUL at destino (espaco bytes) and returns its length,
// or -1 when it does not fit (nothing is then kept).
int32_t CopiaMascarada(std::string_view dado, std::string_view padrao, char* destino,
                       std::size_t espaco) {
    const Mascara m = ExpandeMascara(padrao, dado.size());
    // Never past the datum's end, as the expanded mask can be longer than the datum.
    const std::size_t n = m.tamanho < dado.size() ? m.tamanho : dado.size();
    if (n + 1 > espaco) return -1;
    for (std::size_t i = 0; i < n; ++i)
        destino[i] = m.Em(i) == '*' ? '*' : dado[i];
    destino[n] = '\0';
    return static_cast<int32_t>(n);
}

// Enciphers bytes in place, so the clear copy is overwritten where blocks are complete, and writes
// 2 * m characters. The callers add the NUL and must have checked the space.
int32_t EscreveHexCifrado(const ContextoCartaoSeguro& c, uint8_t* bytes, std::size_t m,
                          char* destino) {
    CifraBlocos(c, bytes, m);
    BytesParaHex(destino, bytes, m);
    return static_cast<int32_t>(2 * m);
}

// Hexadecimal mode: the digits completed with "F" to 16, two per byte; an odd last digit
// stays as it is at the end.
int32_t CifraModoHex(const ContextoCartaoSeguro& c, std::string_view texto, char* destino,
                     std::size_t espaco) {
    // 13 digits get three "F" and give 8 bytes. 19 digits give m = 9 and total = 19, with the last
    // digit copied at the end.
    const std::size_t t = texto.size() < 16 ? 16 : texto.size();
    const std::size_t m = t / 2;
    const std::size_t total = 2 * m + t % 2;
    // Also keeps m within bytes, since espaco is at most the size of the whole output area.
    if (total + 1 > espaco) return -1;
    uint8_t bytes[kSaidaCartaoSeguroMaxBytes / 2];
    auto nibble = [&](std::size_t i) -> uint8_t {
        return i < texto.size() ? HexParaNibble(texto[i]) : 0x0F;
    };
    for (std::size_t j = 0; j < m; ++j)
        bytes[j] = static_cast<uint8_t>(nibble(2 * j) << 4 | nibble(2 * j + 1));
    EscreveHexCifrado(c, bytes, m, destino);
    ApagaBufferSeguro(bytes, m);
    if (t % 2) destino[2 * m] = texto[t - 1];
    destino[total] = '\0';
    return static_cast<int32_t>(total);
}

// Byte mode: the text's bytes, completed with zeros to 8.
int32_t CifraModoBytes(const ContextoCartaoSeguro& c, std::string_view texto, char* destino,
                       std::size_t espaco) {
    // A track of 3 characters becomes 8 bytes and 16 hex characters; one of 40 gives 80. The check
    // below bounds the local array as well as the destination.
    const std::size_t m = texto.size() < 8 ? 8 : texto.size();
    if (2 * m + 1 > espaco) return -1;
    uint8_t bytes[kSaidaCartaoSeguroMaxBytes / 2] = {};
    std::memcpy(bytes, texto.data(), texto.size());
    EscreveHexCifrado(c, bytes, m, destino);
    ApagaBufferSeguro(bytes, m);
    destino[2 * m] = '\0';
    return static_cast<int32_t>(2 * m);
}

// 32 upper-case hex characters: MD5 of the SHA-256 of the number's characters.
void DigestNumero(std::string_view numero, char saida[33]) {
    uint8_t sha[SHA256_TAMANHO_DIGEST];
    uint8_t md5[MD5_TAMANHO_DIGEST];
    Sha256Calcula(numero.data(), numero.size(), sha);
    // The MD5 runs over the raw digest bytes, not over their hex form.
    Md5Calcula(sha, sizeof sha, md5);
    BytesParaHex(saida, md5, sizeof md5);
    saida[32] = '\0';
    ApagaBufferSeguro(sha, sizeof sha);
    ApagaBufferSeguro(md5, sizeof md5);
}

// Tracks that actions asked to erase. The request is only noted here, because later actions may
// still have to read the track.
struct Apagar {
    bool trilha[3] = {false, false, false};
};

// Runs one action and returns the length written, 0 for no output or -1 for no room. The tens
// digit of the code selects the operation and the units digit the datum: in 2021, type 2 with
// datum 1 is the masked number. Combinations not handled here return 0, so they leave no output
// and are not an error.
int32_t ExecutaAcao(const ContextoCartaoSeguro& c, const AcaoCartaoSeguro& acao,
                    const DadosCartao& d, char* destino, std::size_t espaco, Apagar& apagar) {
    const std::string_view padrao = TextoDaTabela(c, acao.posicaoTexto);
    const int32_t tipo = acao.codigo / 10 % 10;
    const int32_t dado = acao.codigo % 10;
    const std::string_view trilhas[3] = {d.trilha1, d.trilha2, d.trilha3};
    if (tipo == 2) {
        switch (dado) {
        case 1: return CopiaMascarada(d.numero, padrao, destino, espaco);
        case 2: return CopiaMascarada(d.validade, padrao, destino, espaco);
        case 3: return CopiaMascarada(d.nome, padrao, destino, espaco);
        case 4:
        case 5:
        case 6:
            // For a track an empty pattern orders its erasure, while for the number, expiry or
            // name it copies the whole datum.
            if (padrao.empty()) {
                apagar.trilha[dado - 4] = true;
                return 0;
            }
            return CopiaMascarada(trilhas[dado - 4], padrao, destino, espaco);
        default: return 0;
        }
    }
    if (tipo == 3 && dado == 1) {
        if (espaco < 33) return -1;
        DigestNumero(d.numero, destino);
        return 32;
    }
    // Without a usable key these actions give no output instead of failing the card.
    if ((tipo == 4 || tipo == 5) && !ChaveDisponivel(c)) return 0;
    if (tipo == 4 && dado == 1) return CifraModoHex(c, d.numero, destino, espaco);
    if (tipo == 4 && dado >= 4 && dado <= 6)
        return CifraModoBytes(c, trilhas[dado - 4], destino, espaco);
    if (tipo == 5 && dado == 1) {
        char digest[33];
        DigestNumero(d.numero, digest);
        // The 32 hex characters of the digest are read as 16 bytes and give 32 characters again.
        const int32_t r = CifraModoHex(c, std::string_view(digest, 32), destino, espaco);
        ApagaBufferSeguro(digest, sizeof digest);
        return r;
    }
    return 0;
}

void ApagaTexto(char* texto) {
    // The length is measured before the wipe, as the NUL that ends the text is what marks it.
    if (texto) ApagaBufferSeguro(texto, std::strlen(texto));
}

// The table must be loaded first: its flag tells the key loader whether a key is needed at all.
int32_t CarregaTudo(ContextoCartaoSeguro& c, const char* tabela, const char* chave) {
    if (!tabela || !*tabela) return CARTAO_SEGURO_SEM_TABELA;
    const int32_t r = CarregaTabelaCartaoSeguro(&c, tabela);
    if (r != CARTAO_SEGURO_OK) return r;
    return CarregaChaveCartaoSeguro(&c, chave);
}

// Hands out the next output of one class, the thousands digit of the action code. The results
// start as "no error" and field 0000, which is also what the caller sees when no outputs are left.
// One cursor serves both classes, so actions passed over while looking for one class are not
// offered again for the other.
void ObtemCampo(int32_t classe, char* resultado, char* campo, char* texto, const char* tamanho) {
    EscreveResultado(resultado, CARTAO_SEGURO_OK);
    EscreveDigitos(campo, 0, 4, 9999);
    const int32_t tam = texto ? LeTamanho(tamanho) : 0;
    if (tam > 0) texto[0] = '\0';
    // Only a processed card leaves the context protected; otherwise it was wiped.
    if (!g.protegido) return;
    DesprotegeContextoCartaoSeguro(g);
    ContextoCartaoSeguro& c = g.contexto;
    const int32_t f = c.faixaSelecionada;
    if (f >= 0 && f < c.numeroFaixas && c.numeroFaixas <= kFaixasCartaoSeguroMax &&
        c.proximaAcao >= 0) {
        const FaixaCartaoSeguro& faixa = c.faixas[f];
        // A count beyond the array is taken as no actions, so the loop below cannot run past
        // faixa.acoes.
        const int32_t acoes = faixa.numeroAcoes <= kAcoesCartaoSeguroMax ? faixa.numeroAcoes : 0;
        int32_t a = c.proximaAcao;
        for (; a < acoes; ++a) {
            const AcaoCartaoSeguro& acao = faixa.acoes[a];
            if (acao.codigo / 1000 % 10 != classe || acao.posicaoSaida < 0 ||
                acao.posicaoSaida >= kSaidaCartaoSeguroMaxBytes)
                continue;
            const char* saida = reinterpret_cast<const char*>(c.saida) + acao.posicaoSaida;
            const std::size_t n =
                TamanhoLimitado(saida, kSaidaCartaoSeguroMaxBytes - acao.posicaoSaida - 1);
            if (n == 0) continue;
            // One byte is kept for the NUL. With tam = 17 and an output of 20 characters, 16 are
            // copied and the result says it was cut; the cursor moves on all the same, so the rest
            // cannot be asked for.
            const std::size_t cabe = tam > 0 ? static_cast<std::size_t>(tam - 1) : 0;
            const std::size_t copia = n < cabe ? n : cabe;
            if (tam > 0) {
                std::memcpy(texto, saida, copia);
                texto[copia] = '\0';
            }
            if (copia < n) EscreveResultado(resultado, CARTAO_SEGURO_CORTADO);
            // Class 3 codes are reported in the numbering of class 2: 3041 comes out as 2041.
            EscreveDigitos(campo, classe == 2 ? acao.codigo : acao.codigo - 1000u, 4, 9999);
            ++a;
            break;
        }
        c.proximaAcao = a;
        // After the last action the selection is closed, and further calls report field 0000.
        if (a >= acoes) {
            c.faixaSelecionada = -1;
            c.proximaAcao = -1;
        }
    }
    // Scrambled again on all paths that unscrambled it, with the permutation constants in force
    // now.
    ProtegeContextoCartaoSeguro(g);
}

} // namespace

// Resets the table part of the context, then decodes, deciphers and checks the text. On failure
// the size and range count go back to 0, so the other methods see no table.
int32_t CarregaTabelaCartaoSeguro(ContextoCartaoSeguro* contexto, const char* texto) {
    if (!contexto) return CARTAO_SEGURO_SEM_TABELA;
    ContextoCartaoSeguro& c = *contexto;
    std::memset(c.faixas, 0, sizeof c.faixas);
    c.numeroFaixas = 0;
    ApagaBufferSeguro(c.saida, sizeof c.saida);
    c.faixaSelecionada = -1;
    c.proximaAcao = -1;
    c.tamanhoTabela = 0;
    c.posicaoFlag = c.posicaoValidade = c.posicaoDigestTabela = 0;
    const std::size_t n = TamanhoLimitado(texto, kMaxTextoTabela);
    if (n == 0) return CARTAO_SEGURO_SEM_TABELA;
    // Two hex characters make one byte, so an odd length is refused. These limits come before
    // decoding because m decides how much is written into c.tabela.
    if (n % 2 != 0 || n > kMaxTextoTabela || n < kMinTextoTabela) return CARTAO_SEGURO_TAMANHO;
    const std::size_t m = n / 2;
    HexParaBytes(c.tabela, texto, m);
    DecifraTexto(c.tabela, m);
    // Set before the checks because CaminhaTabela takes its limit from it.
    c.tamanhoTabela = static_cast<uint32_t>(m);
    int32_t r = CARTAO_SEGURO_OK;
    // The order matters: the contents are interpreted only after the MD5 matches, and the walk has
    // to come before the expiry and SHA-256 checks because it finds their positions. The first
    // check that fails decides the code returned.
    if (!ConfereMd5(c.tabela, m))
        r = CARTAO_SEGURO_MD5;
    else if (c.tabela[16] != 0x00 || c.tabela[17] != 0x01)
        r = CARTAO_SEGURO_VERSAO;
    else if ((r = CaminhaTabela(c)) != CARTAO_SEGURO_OK) {
    } else if ((r = ConfereValidade(c)) != CARTAO_SEGURO_OK) {
    } else if (!ConfereSha256(c.tabela, c.posicaoDigestTabela)) {
        r = CARTAO_SEGURO_SHA256;
    }
    if (r != CARTAO_SEGURO_OK) {
        c.tamanhoTabela = 0;
        c.numeroFaixas = 0;
        return r;
    }
    LeCabecalho(c.tabela, c.cabecalhoTabela);
    return CARTAO_SEGURO_OK;
}

// Must follow CarregaTabelaCartaoSeguro on the same context, since it reads the table's flag. The
// old key is wiped first, so a failed load does not leave it in use.
int32_t CarregaChaveCartaoSeguro(ContextoCartaoSeguro* contexto, const char* texto) {
    if (!contexto) return CARTAO_SEGURO_CHAVE;
    ContextoCartaoSeguro& c = *contexto;
    ApagaBufferSeguro(c.chave, sizeof c.chave);
    c.tamanhoChave = 0;
    c.posicaoTamanhoChave = kPosicaoTamanhoChave;
    c.posicaoDadosChave = kPosicaoDadosChave;
    c.posicaoDigestChave = 0;
    // The table wants no key: success without looking at the text. tamanhoChave stays 0, so
    // ChaveDisponivel is false.
    if (FlagTabela(c) == 0) return CARTAO_SEGURO_OK;
    const std::size_t n = TamanhoLimitado(texto, kMaxTextoChave);
    if (n % 2 != 0 || n > kMaxTextoChave || n < kMinTextoChave) return CARTAO_SEGURO_CHAVE;
    const std::size_t m = n / 2;
    HexParaBytes(c.chave, texto, m);
    DecifraTexto(c.chave, m);
    // The length has to account for the whole text: 24 bytes of key data need 20 + 24 + 32 = 76
    // bytes, or 152 hex characters. That is tested before the SHA-256, so the digest is read
    // inside the text.
    const uint16_t l = LeU16(c.chave + kPosicaoTamanhoChave);
    // Key data of 1 to 23 bytes would leave the three TDEA keys reading the digest.
    const bool valida = ConfereMd5(c.chave, m) && c.chave[16] == 0x00 && c.chave[17] == 0x01 &&
                        kPosicaoDadosChave + l + kDigest == m && (l == 0 || l >= kChaveTdea) &&
                        ConfereSha256(c.chave, kPosicaoDadosChave + l);
    if (!valida) {
        ApagaBufferSeguro(c.chave, sizeof c.chave);
        return CARTAO_SEGURO_CHAVE;
    }
    c.tamanhoChave = static_cast<uint32_t>(m);
    c.posicaoDigestChave = static_cast<uint16_t>(kPosicaoDadosChave + l);
    LeCabecalho(c.chave, c.cabecalhoChave);
    return CARTAO_SEGURO_OK;
}

// Overwrites the context with random bytes, or wipes it when the system's source fails. Its sizes
// and counts may then hold any value, so it has to be loaded again before use; the two indices are
// set to -1 to mark that nothing is selected.
void ApagaContextoCartaoSeguro(ContextoCartaoSeguro* contexto) {
    if (!contexto) return;
    if (plat::AleatorioBytes(contexto, sizeof *contexto) != 0)
        ApagaBufferSeguro(contexto, sizeof *contexto);
    contexto->faixaSelecionada = -1;
    contexto->proximaAcao = -1;
    // The module's own context no longer holds scrambled data, so unscrambling must not be tried
    // on it.
    if (contexto == &g.contexto) g.protegido = false;
}

// Points at the live context, not at a copy. After a processed card its contents are scrambled
// from byte 16 on, and the next call changes them.
const ContextoCartaoSeguro* ContextoCartaoSeguroAtual() {
    return &g.contexto;
}

// Drops the context together with the scrambler's key. The next processed card draws a new one.
void ReiniciaCartaoSeguro() {
    ApagaContextoModulo();
    ApagaBufferSeguro(&g.chaveMemoria, sizeof g.chaveMemoria);
    g.chavePronta = false;
}

// Processes one card from start to end. Failures before the actions write their code to resultado
// and wipe the context, so the outputs of an earlier card are gone in either case. Actions without
// output, or without room for it, do not change the final success code.
void ProcessaCartaoSeguro(char resultado[2], const char* numeroCartao, char* trilha1,
                          char* trilha2, char* trilha3, const char* validade,
                          const char* textoTabela, const char* textoChave) {
    LimpaContextoModulo();
    if (!resultado) {
        ApagaContextoModulo();
        return;
    }
    // Nothing of the card is read, and no track erased, unless the outputs can be kept
    // protected afterwards.
    if (!GaranteChaveMemoria(g)) {
        EscreveResultado(resultado, CARTAO_SEGURO_SEM_PROTECAO);
        ApagaContextoModulo();
        return;
    }
    ContextoCartaoSeguro& c = g.contexto;
    const int32_t carga = CarregaTudo(c, textoTabela, textoChave);
    if (carga != CARTAO_SEGURO_OK) {
        EscreveResultado(resultado, carga);
        ApagaContextoModulo();
        return;
    }
    const DadosCartao d = MontaDados(numeroCartao, trilha1, trilha2, trilha3, validade);
    const int32_t f = AchaFaixa(c, d.textoFaixa, d.marcadosValem);
    if (f < 0) {
        EscreveResultado(resultado, CARTAO_SEGURO_SEM_FAIXA);
        ApagaContextoModulo();
        return;
    }
    c.faixaSelecionada = f;
    FaixaCartaoSeguro& faixa = c.faixas[f];
    Apagar apagar;
    // Outputs are packed one after the other, each with its NUL: a first one of 16 characters
    // takes bytes 0 to 16 and the next starts at 17.
    std::size_t posicao = 0;
    char* saida = reinterpret_cast<char*>(c.saida);
    for (int32_t a = 0; a < faixa.numeroAcoes; ++a) {
        AcaoCartaoSeguro& acao = faixa.acoes[a];
        const int32_t n = ExecutaAcao(c, acao, d, saida + posicao,
                                      kSaidaCartaoSeguroMaxBytes - posicao, apagar);
        acao.posicaoSaida = -1;
        // An action that did not fit leaves posicao where it was, so a later, shorter output can
        // still use the space.
        if (n > 0) {
            acao.posicaoSaida = static_cast<int16_t>(posicao);
            posicao += static_cast<std::size_t>(n) + 1;
        }
    }
    // Erased last: the other actions read the same tracks.
    char* trilhas[3] = {trilha1, trilha2, trilha3};
    for (int i = 0; i < 3; ++i)
        if (apagar.trilha[i]) ApagaTexto(trilhas[i]);
    // Opens the reading: ObtemCampo returns nothing while this is -1.
    c.proximaAcao = 0;
    EscreveResultado(resultado, CARTAO_SEGURO_OK);
    // Last, as everything above works on the clear context; the flag it sets is what lets
    // ObtemCampo read the outputs.
    ProtegeContextoCartaoSeguro(g);
}

void ObtemCampoResultadoCartaoSeguro(char resultado[2], char campo[4], char* texto,
                                     const char* tamanho) {
    ObtemCampo(2, resultado, campo, texto, tamanho);
}

void ObtemCampoRetornoCartaoSeguro(char resultado[2], char campo[4], char* texto,
                                   const char* tamanho) {
    ObtemCampo(3, resultado, campo, texto, tamanho);
}

// Turns a number enciphered in hexadecimal mode back into its digits. The result must be all
// digits and fall in a range of the table, otherwise numero stays empty. The context is wiped at
// the end, so no fields can be read after this call.
void DecriptaNumeroCartaoSeguro(char resultado[2], char* numero, const char* tamanho,
                                const char* numeroCifrado, const char* textoTabela,
                                const char* textoChave) {
    const int32_t tam = numero ? LeTamanho(tamanho) : 0;
    // Clears the caller's whole buffer before any check, so failures return an empty text. numero
    // must really have tam bytes and must not overlap numeroCifrado, which is read later.
    if (tam > 0) std::memset(numero, 0, static_cast<std::size_t>(tam));
    LimpaContextoModulo();
    if (!resultado) {
        ApagaContextoModulo();
        return;
    }
    ContextoCartaoSeguro& c = g.contexto;
    int32_t r = CarregaTudo(c, textoTabela, textoChave);
    if (r == CARTAO_SEGURO_OK && !ChaveDisponivel(c)) r = CARTAO_SEGURO_CHAVE;
    const std::size_t n = TamanhoLimitado(numeroCifrado, kMaxCifrado);
    // The clear number is at most as long as the enciphered one, so n < tam leaves room for it and
    // its NUL. A size of 0 always ends here, which keeps a NULL numero from being written to.
    if (r == CARTAO_SEGURO_OK && n >= static_cast<std::size_t>(tam)) r = CARTAO_SEGURO_CORTADO;
    for (std::size_t i = 0; r == CARTAO_SEGURO_OK && i < n; ++i)
        if (!EhHex(numeroCifrado[i])) r = CARTAO_SEGURO_NAO_HEX;
    // Shorter than one block, nothing would be deciphered: a clear number would pass.
    if (r == CARTAO_SEGURO_OK && n < kMinCifrado) r = CARTAO_SEGURO_NAO_HEX;
    if (r == CARTAO_SEGURO_OK) {
        const std::size_t m = n / 2;
        uint8_t bytes[kMaxCifrado / 2];
        char claro[kMaxCifrado + 1];
        HexParaBytes(bytes, numeroCifrado, m);
        DecifraBlocos(c, bytes, m);
        BytesParaHex(claro, bytes, m);
        std::size_t l = 2 * m;
        // An odd last character was not enciphered by CifraModoHex, so it is carried over
        // unchanged.
        if (n % 2) claro[l++] = numeroCifrado[n - 1];
        // Removes the "F" that completed a short number to 16: for a 13-digit number l goes from
        // 16 to 13.
        while (l > 0 && claro[l - 1] == 'F')
            --l;
        claro[l] = '\0';
        for (std::size_t i = 0; r == CARTAO_SEGURO_OK && i < l; ++i)
            if (!EhDigito(claro[i])) r = CARTAO_SEGURO_NAO_NUMERICO;
        // Items marked with "a" cannot match, as there is no track 2 here. A text that was all "F"
        // is empty by now and finds no range either.
        if (r == CARTAO_SEGURO_OK && AchaFaixa(c, std::string_view(claro, l), false) < 0)
            r = CARTAO_SEGURO_SEM_FAIXA;
        if (r == CARTAO_SEGURO_OK) {
            std::memcpy(numero, claro, l);
            numero[l] = '\0';
        }
        ApagaBufferSeguro(bytes, sizeof bytes);
        ApagaBufferSeguro(claro, sizeof claro);
    }
    EscreveResultado(resultado, r);
    ApagaContextoModulo();
}
