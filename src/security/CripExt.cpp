/*
 * Protects and unprotects frames in place, in a caller's buffer that needs room for the growth. On
 * the way out a mode is chosen from the send mode and the frame's header; the frame is then
 * scrambled, or given a marker, check words and perhaps the DES cipher, and the result may be
 * wrapped in Base64. On the way in the layers come off in the opposite order, and a marker in the
 * received frame can change the send mode of later ones. Send mode, Base64 switch and key settings
 * sit in one shared state, and both ends must hold equal settings.
 */
#include "security/CripExt.h"

#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "security/Base64.h"
#include "security/Des.h"
#include "security/Embaralhador.h"

#include <cstring>

namespace {

constexpr int32_t kMinimoProtegido = 30; // the frame header
constexpr char kMarcaBase64[] = "[VD-B64]";
constexpr int32_t kTamanhoMarcaBase64 = 8;
constexpr char kMarcaModo[] = "[Navro-";
constexpr int32_t kTamanhoMarcaModo = 7;
constexpr char kMarcaCripExt[] = "[CripExt=";
constexpr int32_t kTamanhoMarcaCripExt = 9;
constexpr char kAnuncio[kCripExtAnuncio] = {'C', 'r', 'i', 'p', 'E', 'x', 't', '=', '2', '\0'};
constexpr int32_t kPosicaoTamanhoDados = 28; // data-length word of the version-1 header
constexpr uint16_t kVersaoProtocolo4 = 0x0400;

// Bytes at the start of the ciphered part whose key material is derived (check words and
// the 30-byte header) and the size of the material.
constexpr int32_t kPrefixo = 34;
constexpr int32_t kMaterial = 24;

constexpr char kChaveTextoPadrao[] = "Mirthana Polecat (R) 1974";
constexpr ChaveEncadeamento kEmbaralhamentoPadrao = {
    {0x4E, 0x61, 0x76, 0x52, 0xD1, 0xC3, 0xA9, 0x5F}, 0x6B};
constexpr uint8_t kDerivacaoPadrao[kMaterial] = {
    0x3C, 0xA5, 0x1F, 0x88, 0x72, 0xE4, 0x0D, 0x96, 0x5B, 0xC1, 0x27, 0xF3,
    0x64, 0x0A, 0xB8, 0x49, 0xDE, 0x13, 0x7A, 0xCF, 0x35, 0x90, 0x6E, 0x02};

struct Configuracao {
    uint8_t chaveTexto[16];
    ChaveEncadeamento embaralhamento;
    uint8_t derivacao[kMaterial];
};

// Only the first 16 characters of the default text are taken, without a NUL; the rest of it plays
// no part.
Configuracao ConfiguracaoPadrao() {
    Configuracao c{};
    std::memcpy(c.chaveTexto, kChaveTextoPadrao, sizeof c.chaveTexto);
    c.embaralhamento = kEmbaralhamentoPadrao;
    std::memcpy(c.derivacao, kDerivacaoPadrao, sizeof c.derivacao);
    return c;
}

struct Estado {
    int32_t modoEnvio = CRIPEXT_MODO_EMBARALHADO;
    bool base64 = false;
    Configuracao config = ConfiguracaoPadrao();
};
Estado g;

// Words are stored low byte first whatever the machine: the bytes 34 12 (hex) read as 0x1234.
uint16_t LeU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void EscreveU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool ModoValido(int32_t m) {
    return m == CRIPEXT_MODO_CLARO || m == CRIPEXT_MODO_EMBARALHADO ||
           m == CRIPEXT_MODO_VERIFICADO || m == CRIPEXT_MODO_CIFRA1 || m == CRIPEXT_MODO_CIFRA2;
}

// ---- the cipher of kinds 1 and 2 ----

// 24 bytes of key material from the clear prefix: CRC-16s of growing prefixes, each
// preceded by its length, mixed with the derivation constants. CRC-16 is what the server
// derives with.
void DerivaMaterial(const uint8_t* b, int32_t p, uint8_t material[kMaterial]) {
    uint8_t temp[kPrefixo + 1];
    for (int32_t i = 0; i < kMaterial / 2; ++i) {
        // The lengths run 12, 14 and so on up to 34 at i = 11, which is kPrefixo, so temp just
        // holds the longest prefix and its length byte. When the ciphered part is shorter the
        // length stops at p: with p = 20, the CRCs from i = 4 on all cover the same 20 bytes and
        // differ only by the constants mixed in.
        int32_t l = 12 + 2 * i;
        if (l > p) l = p;
        temp[0] = static_cast<uint8_t>(l);
        std::memcpy(temp + 1, b, static_cast<std::size_t>(l));
        const uint16_t crc = CalculaCrc16(temp, l + 1);
        material[2 * i] = static_cast<uint8_t>(crc ^ g.config.derivacao[2 * i]);
        material[2 * i + 1] = static_cast<uint8_t>((crc >> 8) ^ g.config.derivacao[2 * i + 1]);
    }
    ApagaBufferSeguro(temp, sizeof temp);
}

struct Chaves {
    uint8_t original[kMaterial];
    uint8_t renovado[kMaterial]; // bytes 4-19 replaced by the key text
    uint8_t aparte[8];           // last 8 bytes of the original material

    ~Chaves() { ApagaBufferSeguro(this, sizeof *this); }
};

// Must see the prefix in clear: Cifra calls it before scrambling and Decifra after unscrambling,
// so both arrive at the same keys. The renewed material keeps bytes 0-3 and 20-23 of the original.
void MontaChaves(const uint8_t* b, int32_t p, Chaves& k) {
    DerivaMaterial(b, p, k.original);
    std::memcpy(k.renovado, k.original, kMaterial);
    std::memcpy(k.renovado + 4, g.config.chaveTexto, 16);
    std::memcpy(k.aparte, k.original + 16, 8);
}

// The DES keys of one frame are the windows at 0, 4, ..., 16 of the two materials, the
// kept-apart key and the two halves of the key text: their schedules are built once per
// frame, only those the frame uses, and wiped with it.
constexpr int32_t kJanelas = 5;
struct Agendas {
    DesAgendaChave original[kJanelas];
    DesAgendaChave renovado[kJanelas];
    DesAgendaChave aparte;
    DesAgendaChave texto[2];

    // A schedule whose flag is false is left unprepared, so the flags must cover each one the
    // caller will use. The windows of the original material are prepared in any case.
    Agendas(const Chaves& k, bool comRenovado, bool comParcial, bool comTexto) {
        for (int32_t j = 0; j < kJanelas; ++j) {
            DesPreparaChave(k.original + 4 * j, &original[j]);
            if (comRenovado) DesPreparaChave(k.renovado + 4 * j, &renovado[j]);
        }
        if (comParcial) DesPreparaChave(k.aparte, &aparte);
        if (comTexto) {
            DesPreparaChave(g.config.chaveTexto, &texto[0]);
            DesPreparaChave(g.config.chaveTexto + 8, &texto[1]);
        }
    }
};

int32_t Inverte(int32_t direcao) {
    return direcao == DES_CRIPTOGRAFA ? DES_DECRIPTOGRAFA : DES_CRIPTOGRAFA;
}

void Des(int32_t direcao, uint8_t* bloco, const DesAgendaChave& agenda) {
    DesProcessaBlocoAgenda(direcao, bloco, &agenda, bloco);
}

// Kind 1: 8-byte blocks under a window moving by 4 over the material; every 5 blocks the
// window starts again, the direction changes and the material is refreshed. The blocks do
// not depend on each other: they go two at a time.
struct OperacaoDes {
    int32_t direcao;
    uint8_t* bloco;
    const DesAgendaChave* agenda;
};

// Block 7, for example, falls in cycle 1: renewed material, window 2 (its bytes 8-15), bytes 56-63
// of r, and DES run in the decipher direction when the frame is being ciphered. Later cycles keep
// the same renewed material and only flip the direction.
OperacaoDes Tipo1Bloco(const Agendas& a, uint8_t* r, int32_t bloco, bool decifra) {
    const int32_t ciclo = bloco / kJanelas;
    const DesAgendaChave* material = ciclo == 0 ? a.original : a.renovado;
    const int32_t direcao = ciclo % 2 == 0 ? DES_CRIPTOGRAFA : DES_DECRIPTOGRAFA;
    return {decifra ? Inverte(direcao) : direcao, r + 8 * bloco, &material[bloco % kJanelas]};
}

void Executa(const OperacaoDes& o) {
    Des(o.direcao, o.bloco, *o.agenda);
}

void ExecutaPar(const OperacaoDes& o0, const OperacaoDes& o1) {
    DesProcessaParAgenda(o0.direcao, o0.bloco, o0.agenda, o1.direcao, o1.bloco, o1.agenda);
}

void Tipo1(const Chaves& k, uint8_t* r, int32_t n, bool decifra) {
    if (n < 8) return;
    const int32_t blocos = n / 8;
    const bool parcial = n % 8 != 0;
    const Agendas a(k, blocos > kJanelas, parcial, false);
    // A length that is not a multiple of 8 gets one more DES over the last 8 bytes, overlapping
    // the last full block: with n = 20 the blocks take bytes 0-15 and this one 12-19. It runs last
    // when ciphering, so it must be undone first here.
    if (decifra && parcial) Des(DES_DECRIPTOGRAFA, r + n - 8, a.aparte);
    int32_t i = 0;
    for (; i + 1 < blocos; i += 2)
        ExecutaPar(Tipo1Bloco(a, r, i, decifra), Tipo1Bloco(a, r, i + 1, decifra));
    if (i < blocos) Executa(Tipo1Bloco(a, r, i, decifra));
    if (!decifra && parcial) Des(DES_CRIPTOGRAFA, r + n - 8, a.aparte);
}

// Kind 2: groups of 12 bytes, three DES operations on bytes 0-7, 2-9 and 4-11 with
// alternating directions and windows 4 bytes apart; the material is refreshed every 3 groups.
// The operations of a group follow each other; those of two groups go side by side.
OperacaoDes Tipo2Operacao(uint8_t* grupo, const DesAgendaChave* const agendas[3],
                          int32_t paridade, bool decifra, int32_t t) {
    // The three operations overlap, so deciphering runs them backwards, each in the opposite
    // direction. With paridade 1, ciphering does decipher, encipher, decipher at offsets 0, 2, 4;
    // undoing it does encipher, decipher, encipher at 4, 2, 0.
    const int32_t op = decifra ? 2 - t : t;
    const int32_t direcao = (paridade + op) % 2 == 0 ? DES_CRIPTOGRAFA : DES_DECRIPTOGRAFA;
    return {decifra ? Inverte(direcao) : direcao, grupo + 2 * op, agendas[op]};
}

void Tipo2Grupo(uint8_t* grupo, const DesAgendaChave* const agendas[3], int32_t paridade,
                bool decifra) {
    for (int32_t t = 0; t < 3; ++t)
        Executa(Tipo2Operacao(grupo, agendas, paridade, decifra, t));
}

struct GrupoTipo2 {
    const DesAgendaChave* agendas[3];
};

// Group 4, for example, takes the renewed material and windows 1, 2 and 3. The first window is at
// most 2, so the third never passes the last one, 4.
GrupoTipo2 AgendasGrupo(const Agendas& a, int32_t i) {
    const DesAgendaChave* material = i < 3 ? a.original : a.renovado;
    const int32_t janela = i % 3;
    return {{&material[janela], &material[janela + 1], &material[janela + 2]}};
}

void Tipo2(const Chaves& k, uint8_t* r, int32_t n, bool decifra) {
    if (n < 12) return;
    const int32_t grupos = n / 12;
    const bool parcial = n % 12 != 0;
    const Agendas a(k, grupos > 3, parcial, parcial);
    // Fixed keys of the odd tail, which covers the last 12 bytes and overlaps the last full group:
    // with n = 30 the groups take bytes 0-23 and the tail 18-29. These schedules are prepared only
    // when there is such a tail.
    const DesAgendaChave* const fixas[3] = {&a.aparte, &a.texto[0], &a.texto[1]};
    if (decifra && parcial) Tipo2Grupo(r + n - 12, fixas, 0, true);
    int32_t i = 0;
    for (; i + 1 < grupos; i += 2) {
        const GrupoTipo2 g0 = AgendasGrupo(a, i), g1 = AgendasGrupo(a, i + 1);
        // Neighbouring groups share no bytes, so their operations of the same step can be paired.
        // Step t must be complete before t + 1, which works on bytes that t has changed.
        for (int32_t t = 0; t < 3; ++t)
            ExecutaPar(Tipo2Operacao(r + 12 * i, g0.agendas, i % 2, decifra, t),
                       Tipo2Operacao(r + 12 * (i + 1), g1.agendas, (i + 1) % 2, decifra, t));
    }
    if (i < grupos) Tipo2Grupo(r + 12 * i, AgendasGrupo(a, i).agendas, i % 2, decifra);
    if (!decifra && parcial) Tipo2Grupo(r + n - 12, fixas, 0, false);
}

// The first 34 bytes are scrambled and permuted but never go through DES: the receiver has to
// recover them first to derive the keys. The order is fixed: keys from the clear prefix,
// scrambling of the prefix, DES over the permuted rest, then a permutation of the whole. With n of
// 34 or less there is no rest, and a rest too short for one DES unit (8 or 12 bytes) is only
// permuted.
void Cifra(int32_t tipo, uint8_t* b, int32_t n) {
    const int32_t p = n < kPrefixo ? n : kPrefixo;
    Chaves k;
    MontaChaves(b, p, k);
    EncadeiaBytes(b, static_cast<std::size_t>(p), g.config.embaralhamento);
    uint8_t* resto = b + p;
    const int32_t r = n - p;
    PermutaBytes(resto, static_cast<std::size_t>(r));
    if (tipo == 1)
        Tipo1(k, resto, r, false);
    else
        Tipo2(k, resto, r, false);
    PermutaBytes(b, static_cast<std::size_t>(n));
}

// Undoes Cifra step by step in reverse. The prefix has to be clear again before MontaChaves,
// because the keys for the rest come from it.
void Decifra(int32_t tipo, uint8_t* b, int32_t n) {
    DespermutaBytes(b, static_cast<std::size_t>(n));
    const int32_t p = n < kPrefixo ? n : kPrefixo;
    DesencadeiaBytes(b, static_cast<std::size_t>(p), g.config.embaralhamento);
    Chaves k;
    MontaChaves(b, p, k);
    uint8_t* resto = b + p;
    const int32_t r = n - p;
    if (tipo == 1)
        Tipo1(k, resto, r, true);
    else
        Tipo2(k, resto, r, true);
    DespermutaBytes(resto, static_cast<std::size_t>(r));
}

// ---- frames ----

void CalculaVerificacao(const uint8_t* quadro, int32_t n, uint8_t saida[4]) {
    // With an odd length the second half is the longer one: 31 bytes are checked as 15 and 16.
    const int32_t metade = n / 2;
    EscreveU16(saida, CalculaCrc16(quadro, metade));
    EscreveU16(saida + 2, CalculaCrc16(quadro + metade, n - metade));
}

bool EhCaractereTerminal(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}

// A clear frame has a version word below protocol 4 and a terminal id of digits, letters
// and blanks.
constexpr int32_t kInicioTeste = 12; // version word, codes and terminal id
// The version test comes down to the high byte, q[1], being below 4. Bytes 2 and 3 are not looked
// at.
bool PareceClaro(const uint8_t* q, int32_t n) {
    if (n < kInicioTeste || LeU16(q) >= kVersaoProtocolo4) return false;
    for (int32_t i = 4; i < 12; ++i)
        if (!EhCaractereTerminal(q[i])) return false;
    return true;
}

int32_t DesembrulhaBase64(uint8_t* q, int32_t n) {
    if (n < kTamanhoMarcaBase64 || std::memcmp(q, kMarcaBase64, kTamanhoMarcaBase64) != 0)
        return n;
    // The decoded bytes go to the start of the buffer, over the marker. They begin 8 bytes before
    // their source and take three bytes for four characters, so the result fits in place.
    return Base64Decodifica(reinterpret_cast<const char*>(q) + kTamanhoMarcaBase64,
                            n - kTamanhoMarcaBase64, q, n - kTamanhoMarcaBase64);
}

// Only the first character after the marker selects the mode; whatever stands between it and the
// bracket is skipped. A frame that fails the check has already been deciphered in the buffer, and
// *modo keeps the caller's value.
int32_t DesprotegeMarcado(uint8_t* q, int32_t n, int32_t* modo) {
    int32_t fim = kTamanhoMarcaModo;
    while (fim < n && q[fim] != ']')
        ++fim;
    if (fim >= n || fim == kTamanhoMarcaModo) return -1;
    const uint8_t digito = q[kTamanhoMarcaModo];
    if (digito < '0' || digito > '2') return -1;
    const int32_t m = CRIPEXT_MODO_VERIFICADO + (digito - '0');
    uint8_t* resto = q + fim + 1;
    const int32_t r = n - fim - 1;
    // The four check bytes must be there, which also keeps r - 4 from going negative below.
    if (r < 4) return -1;
    // The check words lie inside the ciphered part, so they can be compared only after
    // deciphering.
    if (m == CRIPEXT_MODO_CIFRA1) Decifra(1, resto, r);
    if (m == CRIPEXT_MODO_CIFRA2) Decifra(2, resto, r);
    uint8_t verificacao[4];
    CalculaVerificacao(resto + 4, r - 4, verificacao);
    if (std::memcmp(verificacao, resto, 4) != 0) return -1;
    std::memmove(q, resto + 4, static_cast<std::size_t>(r - 4));
    *modo = m;
    return r - 4;
}

} // namespace

// Modes 0 and 1 keep the length. The others add 13 bytes, made up of the 7-byte marker, the digit,
// the bracket and 4 check bytes, so a frame of 50 bytes leaves as 63.
int32_t ProtegeQuadroCripExt(int32_t modo, uint8_t* quadro, int32_t tamanho, int32_t capacidade) {
    if (!quadro || tamanho < 0 || capacidade < tamanho) return -1;
    if (!ModoValido(modo)) modo = CRIPEXT_MODO_EMBARALHADO;
    if (modo == CRIPEXT_MODO_CLARO) return tamanho;
    if (modo == CRIPEXT_MODO_EMBARALHADO) {
        EncadeiaBytes(quadro, static_cast<std::size_t>(tamanho), g.config.embaralhamento);
        return tamanho;
    }
    if (tamanho > capacidade - kCripExtCabecalho) return -1;
    // The frame moves up before the header is written, since the header takes the place of its
    // first 13 bytes.
    std::memmove(quadro + kCripExtCabecalho, quadro, static_cast<std::size_t>(tamanho));
    std::memcpy(quadro, kMarcaModo, kTamanhoMarcaModo);
    quadro[7] = static_cast<uint8_t>('0' + (modo - CRIPEXT_MODO_VERIFICADO));
    quadro[8] = ']';
    CalculaVerificacao(quadro + kCripExtCabecalho, tamanho, quadro + 9);
    // Ciphering starts at offset 9, over check words and frame together. The marker stays
    // readable, because the receiver learns the kind of cipher from it.
    if (modo == CRIPEXT_MODO_CIFRA1) Cifra(1, quadro + 9, tamanho + 4);
    if (modo == CRIPEXT_MODO_CIFRA2) Cifra(2, quadro + 9, tamanho + 4);
    return tamanho + kCripExtCabecalho;
}

int32_t EmbrulhaBase64CripExt(uint8_t* quadro, int32_t tamanho, int32_t capacidade) {
    if (!quadro || tamanho < 0) return -1;
    const int32_t codificado = Base64TamanhoCodificado(tamanho);
    if (codificado < 0 || capacidade < kTamanhoMarcaBase64 ||
        codificado > capacidade - kTamanhoMarcaBase64)
        return -1;
    // The encoder works from the last group back, so it may write further up the buffer.
    Base64Codifica(quadro, tamanho, reinterpret_cast<char*>(quadro) + kTamanhoMarcaBase64,
                   codificado);
    // Written last: until the encoding is done these 8 bytes still hold the start of the frame
    // being encoded.
    std::memcpy(quadro, kMarcaBase64, kTamanhoMarcaBase64);
    return kTamanhoMarcaBase64 + codificado;
}

int32_t DesprotegeQuadroCripExt(uint8_t* quadro, int32_t tamanho, int32_t* modo) {
    int32_t descartado = 0;
    if (!modo) modo = &descartado;
    *modo = -1;
    if (!quadro || tamanho < 0) return -1;
    const int32_t n = DesembrulhaBase64(quadro, tamanho);
    // Also passes on the negative result of a failed Base64 decoding. EscolheModoCripExt leaves
    // frames under 30 bytes unprotected, so they must not be unscrambled here either.
    if (n < kMinimoProtegido) return n;
    if (std::memcmp(quadro, kMarcaModo, kTamanhoMarcaModo) == 0)
        return DesprotegeMarcado(quadro, n, modo);
    // A clear-looking frame may still be scrambled. Each unscrambled byte depends only on
    // its scrambled byte and the one before, so the test runs on a copy of the first bytes.
    if (PareceClaro(quadro, n)) {
        uint8_t inicio[kInicioTeste];
        std::memcpy(inicio, quadro, sizeof inicio);
        DesencadeiaBytes(inicio, sizeof inicio, g.config.embaralhamento);
        // If unscrambling spoils the header, the frame was clear. If the header looks clear both
        // before and after, the frame is taken as scrambled.
        if (!PareceClaro(inicio, kInicioTeste)) {
            *modo = CRIPEXT_MODO_CLARO;
            return n;
        }
    }
    DesencadeiaBytes(quadro, static_cast<std::size_t>(n), g.config.embaralhamento);
    *modo = CRIPEXT_MODO_EMBARALHADO;
    return n;
}

int32_t EscolheModoCripExt(uint8_t* quadro, int32_t tamanho, int32_t capacidade) {
    if (!quadro || tamanho < 0 || capacidade < tamanho) return -1;
    if (tamanho < kMinimoProtegido) return tamanho;
    int32_t m = g.modoEnvio < 1 ? CRIPEXT_MODO_EMBARALHADO : g.modoEnvio;
    const bool versao1 = LeU16(quadro) < kVersaoProtocolo4;
    const uint8_t mensagem = quadro[2];
    // In version words below protocol 4, only messages 1 and 2 may go ciphered; with send mode 129
    // or 130 the others carry just check words. Frames of protocol 4 on keep the send mode.
    if (m != CRIPEXT_MODO_EMBARALHADO && versao1 && mensagem != 1 && mensagem != 2)
        m = CRIPEXT_MODO_VERIFICADO;
    if (versao1 && mensagem == 1 && quadro[3] == 1) {
        // The opening request announces the modes we speak, always in mode 1.
        if (tamanho > capacidade - kCripExtAnuncio) return -1;
        std::memcpy(quadro + tamanho, kAnuncio, kCripExtAnuncio);
        // The header's data length must grow with the frame, and before protection hides it: a
        // 30-byte request with data length 0 becomes 40 bytes with data length 10.
        EscreveU16(quadro + kPosicaoTamanhoDados,
                   static_cast<uint16_t>(LeU16(quadro + kPosicaoTamanhoDados) + kCripExtAnuncio));
        tamanho += kCripExtAnuncio;
        m = CRIPEXT_MODO_EMBARALHADO;
    }
    return ProtegeQuadroCripExt(m, quadro, tamanho, capacidade);
}

int32_t CriptografaMensagemServidor(uint8_t* quadro, int32_t tamanho, int32_t capacidade) {
    if (!quadro || tamanho < 0 || capacidade < tamanho) return -1;
    int32_t n = EscolheModoCripExt(quadro, tamanho, capacidade);
    // Frames under 30 bytes are wrapped too, although no mode is applied to them; the receiving
    // side takes Base64 off before it looks at the length.
    if (n >= 0 && g.base64) n = EmbrulhaBase64CripExt(quadro, n, capacidade);
    return n;
}

int32_t DecriptografaMensagemServidor(uint8_t* quadro, int32_t tamanho) {
    int32_t modo = -1;
    int32_t n = DesprotegeQuadroCripExt(quadro, tamanho, &modo);
    // Failed frames and those returned without a mode stop here, so a short frame cannot change
    // the send mode.
    if (n < 0 || modo < 0) return n;
    if (n >= kTamanhoMarcaCripExt + 2 &&
        std::memcmp(quadro, kMarcaCripExt, kTamanhoMarcaCripExt) == 0 &&
        quadro[9] >= '0' && quadro[9] <= '9' && quadro[10] == ']') {
        const int32_t d = quadro[9] - '0';
        // Digit 0 selects 128, 1 selects 129, and 2 to 9 all select 130. The new mode holds for
        // frames sent from now on, until another marker or ReiniciaCripExt.
        g.modoEnvio = d == 0 ? CRIPEXT_MODO_VERIFICADO
                     : d == 1 ? CRIPEXT_MODO_CIFRA1
                              : CRIPEXT_MODO_CIFRA2;
        n -= kTamanhoMarcaCripExt + 2;
        std::memmove(quadro, quadro + kTamanhoMarcaCripExt + 2, static_cast<std::size_t>(n));
    }
    return n;
}

void HabilitaBase64Mensagens() {
    g.base64 = true;
}

int32_t ObtemModoEnvioCripExt() {
    return g.modoEnvio;
}

// The key settings are kept; RestauraConfiguracaoCripExt resets those and leaves the send mode and
// Base64 alone.
void ReiniciaCripExt() {
    g.modoEnvio = CRIPEXT_MODO_EMBARALHADO;
    g.base64 = false;
}

int32_t DefineChaveTextoCripExt(const char* texto) {
    if (!texto) return -1;
    // Counts no further than 16 characters, so a longer text is accepted and its remainder
    // ignored. The key is stored without a NUL.
    std::size_t n = 0;
    while (n < sizeof g.config.chaveTexto && texto[n] != '\0')
        ++n;
    if (n < sizeof g.config.chaveTexto) return -1;
    std::memcpy(g.config.chaveTexto, texto, sizeof g.config.chaveTexto);
    return 0;
}

int32_t DefineChaveEmbaralhamentoCripExt(const char* hex) {
    // Parsed aside and copied only on success, so a bad text leaves the key and start byte as they
    // were.
    uint8_t b[9];
    if (LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    std::memcpy(g.config.embaralhamento.chave, b, 8);
    g.config.embaralhamento.semente = b[8];
    ApagaBufferSeguro(b, sizeof b);
    return 0;
}

int32_t DefineConstantesDerivacaoCripExt(const char* hex) {
    uint8_t b[kMaterial];
    if (LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    std::memcpy(g.config.derivacao, b, sizeof b);
    ApagaBufferSeguro(b, sizeof b);
    return 0;
}

void RestauraConfiguracaoCripExt() {
    g.config = ConfiguracaoPadrao();
}
