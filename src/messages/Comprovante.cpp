/*
 * Builds the customer and establishment copies of a receipt from the service records of host
 * replies, hands them to the host program and stores them for reprinting.
 * ComprovanteCarregaResposta first gathers one reply in a LeituraResposta and then merges it into
 * the Comprovante, so several replies add up in the same receipt. ComprovanteEntregaVias later
 * decides how often a copy is handed over, sending the receipt code before the text. The texts are
 * tracked heap blocks owned by the receipt and grow by reallocation, so a pointer obtained from it
 * is good only until the next change.
 */
#include "messages/Comprovante.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "messages/ServicoNavro.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct EstadoComprovante {
    // Owned here; null before the first creation, after a release and when creation failed.
    Comprovante* processo = nullptr;
};
EstadoComprovante estado;

// Bytes of one instalment record in the reply; the fields read from it end at byte 32.
constexpr int32_t kTamanhoLinhaParcelas = 64;
// Characters of one printed instalment line, its LF included.
constexpr int32_t kLarguraLinhaParcelas = 45;

// Guards the two-element arrays: via is used as an index and also as 1 - via.
bool ViaValida(int32_t via) {
    return via == kViaCliente || via == kViaEstabelecimento;
}

bool TemTexto(const char* texto) {
    return texto && *texto;
}

char Maiuscula(uint8_t c) {
    return ConverteCaracterMaiusculo(static_cast<char>(c));
}

// The bytes of the data that form text: up to tamanho or the first NUL.
std::size_t TamanhoTexto(const char* dados, int32_t tamanho) {
    if (!dados || tamanho <= 0) return 0;
    const void* nul = std::memchr(dados, '\0', static_cast<std::size_t>(tamanho));
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - dados)
               : static_cast<std::size_t>(tamanho);
}

// Appends n bytes to the tracked text; on exhausted memory the text is released.
void AcrescentaBruto(char** destino, const char* pedaco, std::size_t n) {
    // An empty piece allocates nothing, so a null text stays null.
    if (!destino || !pedaco || n == 0) return;
    const std::size_t atual = *destino ? std::strlen(*destino) : 0;
    auto* novo = static_cast<char*>(MEMORIA_REALOCA(*destino, atual + n + 1));
    // No error reaches the caller; the loss shows only in the text itself.
    if (!novo) {
        *destino = static_cast<char*>(MEMORIA_LIBERA(*destino));
        return;
    }
    std::memcpy(novo + atual, pedaco, n);
    novo[atual + n] = '\0';
    *destino = novo;
}

void AcrescentaBruto(char** destino, const char* texto) {
    if (texto) AcrescentaBruto(destino, texto, std::strlen(texto));
}

// Null and empty texts both give null, not an empty block. The caller owns the copy.
char* DuplicaTexto(const char* texto) {
    char* copia = nullptr;
    AcrescentaBruto(&copia, texto);
    return copia;
}

// What one reply brings, before it joins the receipt. Released on every way out.
struct LeituraResposta {
    // Index 0 is the customer's copy and index 1 the establishment's, here and in the two arrays
    // below.
    char* via[2]{};
    // Set when the reply carried content for that copy; the merge goes by this and not by the
    // text.
    int32_t presente[2]{};
    // Times to hand the copy over: the caller's default unless a count item replaces it.
    int32_t contagem[2]{};
    char* extra = nullptr;
    char* livre = nullptr;

    LeituraResposta() = default;
    // A copy would share the text pointers, and both destructors would release them.
    LeituraResposta(const LeituraResposta&) = delete;
    LeituraResposta& operator=(const LeituraResposta&) = delete;
    ~LeituraResposta() {
        for (char*& t : via) t = MEMORIA_LIBERA_SE(t);
        extra = MEMORIA_LIBERA_SE(extra);
        livre = MEMORIA_LIBERA_SE(livre);
    }
};

int32_t LeContagem(const char* dados, int32_t n) {
    char texto[12] = {};
    // Takes at most 11 characters, so the zeroed buffer always ends in a NUL.
    std::memcpy(texto, dados, std::min<std::size_t>(TamanhoTexto(dados, n), sizeof texto - 1));
    // A negative count becomes 0, because the merge converts it to unsigned.
    return std::max(ConverteTextoParaInt(texto), 0);
}

// Tagged receipt: items {u16 LE length counting tag and data, 2-character tag, data}. The
// run ends at an item shorter than its tag or one that runs past the data.
void LeEtiquetado(const char* dados, int32_t n, LeituraResposta& l) {
    // Footers are gathered apart and joined last, so they close the copy wherever their items
    // stood in the data.
    char* rodape[2] = {};
    const auto* p = reinterpret_cast<const uint8_t*>(dados);
    while (n >= 3) {
        const int32_t tamanho = p[0] | (p[1] << 8);
        // Passing both tests means at least 4 bytes remain, so the two tag characters can be read.
        // Length bytes 7 and 0 followed by "ccHELLO" give tamanho 7, five characters of data and a
        // step of 9 bytes.
        if (tamanho < 2 || tamanho > n - 2) break;
        // Tag: kind ('c', 'l', 'u' line of that copy; 'r' footer; 'n' count) and copy.
        const char tipo = static_cast<char>(p[2]), copia = static_cast<char>(p[3]);
        const char* valor = reinterpret_cast<const char*>(p + 4);
        const int32_t t = tamanho - 2;
        // Copy 'u' serves both receipts, so its item is applied twice.
        const bool vale[2] = {copia == 'c' || copia == 'u', copia == 'l' || copia == 'u'};
        for (int32_t i = 0; i < 2; ++i) {
            if (!vale[i]) continue;
            // A line's tag is the copy letter doubled: "cc", "ll" or "uu".
            if (tipo == copia) {
                ComprovanteAcrescentaVia(&l.via[i], valor, t, 0);
                l.presente[i] = 1;
            } else if (tipo == 'r') {
                AcrescentaBruto(&rodape[i], "\n");
                AcrescentaBruto(&rodape[i], valor, TamanhoTexto(valor, t));
                AcrescentaBruto(&rodape[i], "\n");
                l.presente[i] = 1;
            } else if (tipo == 'n') {
                // A count alone does not mark the copy as present; without a line or footer the
                // merge ignores it.
                l.contagem[i] = LeContagem(valor, t);
            }
        }
        p += 2 + tamanho;
        n -= 2 + tamanho;
    }
    for (int32_t i = 0; i < 2; ++i) {
        AcrescentaBruto(&l.via[i], rodape[i]);
        rodape[i] = MEMORIA_LIBERA_SE(rodape[i]);
    }
}

// The caller skips these three characters before reading the items.
bool Etiquetado(const char* dados, int32_t n) {
    return n >= 3 && std::memcmp(dados, "018", 3) == 0;
}

void LiberaTextos(Comprovante* c) {
    for (char*& t : c->via) t = MEMORIA_LIBERA_SE(t);
    c->textoExtra = MEMORIA_LIBERA_SE(c->textoExtra);
}

// Right-aligns texto so that it ends at column fim of the line.
void AlinhaColuna(char* linha, int32_t fim, int32_t largura, const char* texto) {
    // A text wider than the column keeps its last largura characters. "1.234,56" ending at column
    // 17 takes columns 10 to 17.
    const int32_t n = std::min(static_cast<int32_t>(std::strlen(texto)), largura);
    std::memcpy(linha + fim + 1 - n, texto + std::strlen(texto) - n, static_cast<std::size_t>(n));
}

void FormataCampoParcela(char* saida, std::size_t tamanho, const char* linha, int32_t inicio,
                         int32_t n) {
    // n must stay below 16, so that a NUL is left after the digits.
    char digitos[16] = {};
    std::memcpy(digitos, linha + inicio, static_cast<std::size_t>(n));
    FormataValor(saida, tamanho, digitos);
}

} // namespace

// The caller owns the result and gives it back through ComprovanteLibera. Null means no memory.
Comprovante* ComprovanteCria(int32_t imprimeViaEstabelecimento) {
    auto* c = static_cast<Comprovante*>(MEMORIA_ALOCA(sizeof(Comprovante)));
    if (!c) return nullptr;
    *c = Comprovante{};
    c->imprimeViaEstabelecimento = imprimeViaEstabelecimento ? 1u : 0u;
    return c;
}

Comprovante* ComprovanteLibera(Comprovante* comprovante) {
    if (!comprovante) return nullptr;
    LiberaTextos(comprovante);
    // Returns the released pointer's replacement, so callers can write p = ComprovanteLibera(p).
    return static_cast<Comprovante*>(MEMORIA_LIBERA(comprovante));
}

void ComprovanteLimpa(Comprovante* comprovante) {
    if (!comprovante) return;
    // Must come before the reset below, which overwrites the text pointers and would leak them.
    // The establishment-copy setting is carried over it.
    LiberaTextos(comprovante);
    const uint32_t imprime = comprovante->imprimeViaEstabelecimento;
    *comprovante = Comprovante{};
    comprovante->imprimeViaEstabelecimento = imprime;
}

void ComprovanteDefineCodigo(Comprovante* comprovante, const char* codigo) {
    if (!comprovante) return;
    std::memset(comprovante->codigo, 0, sizeof comprovante->codigo);
    if (codigo) CopiaTextoLimitado(comprovante->codigo, codigo, sizeof comprovante->codigo);
    // Setting a code, even the same one, makes it due for delivery again;
    // ComprovanteCarregaResposta does so for each reply.
    comprovante->codigoEntregue = 0;
    if (std::strcmp(comprovante->codigo, "05") == 0)
        comprovante->flags |= kComprovanteCodigo05;
    else
        comprovante->flags &= ~kComprovanteCodigo05;
}

uint32_t ComprovanteObtemFlags(const Comprovante* comprovante) {
    return comprovante ? comprovante->flags : 0;
}

void ComprovanteAcrescentaVia(char** via, const char* dados, int32_t tamanho, int32_t apara) {
    if (!via) return;
    // AcrescentaTextoEx ignores a null piece, so null data is passed as "" and still adds a blank
    // line. ComprovanteAcrescentaTextoVia, in contrast, adds nothing for null.
    AcrescentaTextoEx(via, dados ? dados : "", TamanhoTexto(dados, tamanho), apara);
}

void ComprovanteAcrescentaTextoVia(char** via, const char* texto, int32_t apara) {
    if (!via || !texto) return;
    AcrescentaTextoEx(via, texto, std::strlen(texto), apara);
}

// '@' in the data stands for a line break: "A@B" is appended as A, LF, B, LF. Empty data still
// adds one LF.
void TextoAcrescenta(char** texto, const char* dados, int32_t tamanho) {
    if (!texto) return;
    const std::size_t n = TamanhoTexto(dados, tamanho);
    std::vector<char> linha(dados, dados + n);
    std::replace(linha.begin(), linha.end(), '@', '\n');
    linha.push_back('\n');
    AcrescentaBruto(texto, linha.data(), linha.size());
}

void ComprovanteInsereTextoVia(Comprovante* comprovante, int32_t via, const char* texto,
                               int32_t apara) {
    if (!comprovante || !ViaValida(via)) return;
    ComprovanteAcrescentaTextoVia(&comprovante->via[via], texto, apara);
}

// More than a read: an empty copy is filled from the other one and the duplicate is kept in the
// receipt. The receipt still owns the text returned.
char* ComprovanteObtemVia(Comprovante* comprovante, int32_t via) {
    if (!comprovante || !ViaValida(via)) return nullptr;
    char*& texto = comprovante->via[via];
    const char* outra = comprovante->via[1 - via];
    if (!TemTexto(texto) && TemTexto(outra)) {
        // The empty copy may be an allocated "", which has to be released before the pointer is
        // replaced.
        texto = static_cast<char*>(MEMORIA_LIBERA(texto));
        texto = DuplicaTexto(outra);
    }
    return texto;
}

// Cuts a run of LFs at the end down to one: A, LF, LF, LF becomes A, LF. Blank lines inside the
// text stay.
void ComprovanteRemoveLinhasVazias(Comprovante* comprovante, int32_t via) {
    if (!comprovante || !ViaValida(via) || !comprovante->via[via]) return;
    char* texto = comprovante->via[via];
    std::size_t n = std::strlen(texto);
    while (n >= 2 && texto[n - 1] == '\n' && texto[n - 2] == '\n') texto[--n] = '\0';
}

void MontaTextoConsultaParcelas(char** texto, const char* dados, int32_t tamanho) {
    if (!texto || !dados || tamanho < kTamanhoLinhaParcelas) return;
    AcrescentaBruto(texto, "          Consulta de Parcelas\n");
    const char* entrada = ObtemCampo(21);
    // The down payment line appears only for an amount above zero.
    if (TextoParaInt64(entrada) > 0) {
        char valor[40];
        FormataValor(valor, sizeof valor, entrada);
        AcrescentaBruto(texto, "Entrada: R$ ");
        AcrescentaBruto(texto, valor);
        AcrescentaBruto(texto, "\n");
    }
    AcrescentaBruto(texto, "Num.   Valor Parc.     Valor Tot.      Taxa\n");
    // An incomplete record at the end is skipped: 130 bytes give two lines.
    for (int32_t i = 0; i + kTamanhoLinhaParcelas <= tamanho; i += kTamanhoLinhaParcelas) {
        const char* registro = dados + i;
        char linha[kLarguraLinhaParcelas + 1];
        // Blanks first, because AlinhaColuna writes only the characters of its value and no NUL.
        std::memset(linha, ' ', kLarguraLinhaParcelas);
        linha[kLarguraLinhaParcelas - 1] = '\n';
        linha[kLarguraLinhaParcelas] = '\0';
        linha[0] = registro[0];
        linha[1] = registro[1];
        char valor[24];
        // The amounts come from record bytes 2-13, 14-25 and 26-32. They go to columns 2-17, 18-32
        // and 33-42, which do not overlap, so no value can overwrite its neighbour.
        FormataCampoParcela(valor, sizeof valor, registro, 2, 12);
        AlinhaColuna(linha, 17, 16, valor);
        FormataCampoParcela(valor, sizeof valor, registro, 14, 12);
        AlinhaColuna(linha, 32, 15, valor);
        FormataCampoParcela(valor, sizeof valor, registro, 26, 7);
        AlinhaColuna(linha, 42, 10, valor);
        AcrescentaBruto(texto, linha, kLarguraLinhaParcelas);
    }
}

int32_t ComprovanteCarregaResposta(Comprovante* comprovante, const char* codigo,
                                   int32_t modoVias, int32_t vias, const void* resposta,
                                   int32_t tamanho, int32_t aceitaX0) {
    if (!comprovante) return 0;
    Comprovante& c = *comprovante;
    ComprovanteDefineCodigo(&c, codigo);
    // The first nonzero mode is kept over later replies, while the number of copies requested only
    // grows.
    if (c.modoVias == 0) c.modoVias = static_cast<uint32_t>(std::max(modoVias, 0));
    if (vias > 0 && static_cast<uint32_t>(vias) > c.viasSolicitadas)
        c.viasSolicitadas = static_cast<uint32_t>(vias);
    // Taken from this call's modoVias, not from the mode the receipt has kept.
    const int32_t padrao = modoVias == 0 ? 1 : std::max(vias, 0);

    LeituraResposta l;
    l.contagem[0] = l.contagem[1] = padrao;
    // Records go to the customer's copy until a '/' record; from there on they go to the
    // establishment's, with no way back.
    int32_t atual = kViaCliente;
    const auto* p = static_cast<const uint8_t*>(resposta);
    int32_t resta = p ? tamanho : 0;
    RegistroServicoBruto r{};
    while (LeRegistroServico(p, resta, &r) == 1) {
        p += r.consumidos;
        resta -= r.consumidos;
        const char* d = reinterpret_cast<const char*>(r.dados);
        const int32_t n = r.tamanho;
        // Upper-casing lets a lower-case record code select the same case.
        const char codigoRegistro = Maiuscula(r.estendido ? r.codigoReal : r.codigo);
        if (codigoRegistro == 'Q') {
            // Tagged receipt, in the normal or the extended form.
            if (Etiquetado(d, n)) {
                LeEtiquetado(d + 3, n - 3, l);
                // Stays set for later replies too, until the receipt is cleared.
                c.formatoEtiquetado = 1;
            }
        } else if (!r.estendido) {
            switch (codigoRegistro) {
            case 'I':
                ComprovanteAcrescentaVia(&l.via[atual], d, n, 1);
                l.presente[atual] = 1;
                break;
            case 'P': ComprovanteAcrescentaVia(&l.extra, d, n, 1); break;
            case '/': atual = kViaEstabelecimento; break;
            default: break;
            }
        } else {
            switch (codigoRegistro) {
            case 'F': TextoAcrescenta(&l.livre, d, n); break;
            case '0':
                if (!aceitaX0) break;
                TextoAcrescenta(&l.via[atual], d, n);
                l.presente[atual] = 1;
                break;
            case '1':
                // MontaTextoConsultaParcelas would write nothing for so short a record, so the
                // copy must not be marked as present.
                if (n < kTamanhoLinhaParcelas) break;
                MontaTextoConsultaParcelas(&l.via[atual], d, n);
                l.presente[atual] = 1;
                break;
            default: break;
            }
        }
    }

    const int32_t presentes = l.presente[0] + l.presente[1];
    if (presentes > 0) {
        // In the untagged format a reply with one copy fills both from it. In the tagged format
        // the missing copy gets nothing here.
        const int32_t primeira = l.presente[0] ? 0 : 1;
        for (int32_t i = 0; i < 2; ++i) {
            const char* novo = l.presente[i]              ? l.via[i]
                               : !c.formatoEtiquetado ? l.via[primeira]
                                                        : nullptr;
            if (TemTexto(novo)) {
                // Receipts of several replies are kept apart by a blank line.
                if (TemTexto(c.via[i])) ComprovanteAcrescentaVia(&c.via[i], "", 0, 0);
                AcrescentaBruto(&c.via[i], novo);
            }
            const int32_t contagem = l.presente[i] ? l.contagem[i] : padrao;
            // Counts of several replies are not added up: 1 and then 2 give 2.
            c.contagemVia[i] = std::max(c.contagemVia[i], static_cast<uint32_t>(contagem));
        }
    }
    // Kept twice: in the establishment's copy for printing and in textoExtra, which
    // ComprovanteGuardaReimpressao stores separately. This happens even when the reply had no copy
    // at all.
    if (TemTexto(l.extra)) {
        AcrescentaBruto(&c.via[kViaEstabelecimento], l.extra);
        AcrescentaBruto(&c.textoExtra, l.extra);
    }
    if (TemTexto(l.livre)) AcrescentaBruto(&c.via[kViaCliente], l.livre);
    ComprovanteRemoveLinhasVazias(&c, kViaCliente);
    ComprovanteRemoveLinhasVazias(&c, kViaEstabelecimento);
    // Counts copies found in the reply, so a single one used for both still gives 1.
    return presentes;
}

int32_t ComprovanteEntregaCodigo(Comprovante* comprovante) {
    if (!comprovante || comprovante->codigoEntregue) return 0;
    // Marked before the call, so a code the host refuses is not offered again.
    comprovante->codigoEntregue = 1;
    return RecebeResultado(kResultadoCodigoComprovante, comprovante->codigo);
}

int32_t ComprovanteEntregaVias(Comprovante* comprovante, int32_t via, int32_t guarda) {
    if (!comprovante || !ViaValida(via)) return 0;
    Comprovante& c = *comprovante;
    const char* texto = ComprovanteObtemVia(&c, via);
    if (!TemTexto(texto)) return 0;
    // Tagged receipts carry their own counts. Otherwise mode 0 means one of each, and with 3
    // copies requested the customer gets 1 and the establishment 2.
    uint32_t vezes = 0;
    if (c.formatoEtiquetado)
        vezes = c.contagemVia[via];
    else if (c.modoVias == 0)
        vezes = 1;
    else if (via == kViaCliente)
        vezes = c.viasSolicitadas >= 1 ? 1 : 0;
    else
        vezes = c.viasSolicitadas >= 1 ? c.viasSolicitadas - 1 : 0;
    if (via == kViaEstabelecimento && !c.imprimeViaEstabelecimento) vezes = 0;

    const int32_t tipo = via == kViaCliente ? kResultadoViaCliente : kResultadoViaEstabelecimento;
    int32_t resposta = 0;
    if (vezes > 0) {
        // The code goes out only when at least one copy will follow, and a nonzero answer to it
        // holds back the text.
        resposta = ComprovanteEntregaCodigo(&c);
        for (uint32_t i = 0; i < vezes && resposta == 0; ++i) resposta = RecebeResultado(tipo, texto);
    }
    // Storing does not depend on the delivery: it also happens when the host refused the copy or
    // vezes is 0, and its failure does not change the result.
    if (guarda && TemTexto(c.codigo)) GravaComprovanteReimpressao(c.codigo, texto);
    return resposta;
}

int32_t GravaComprovanteReimpressao(const char* codigo, const char* texto) {
    if (!TemTexto(codigo)) return -1;
    // A fixed-size zeroed record: the code in bytes 0 to 2 and the text from byte 3. With code
    // "05", byte 2 stays NUL.
    std::vector<char> registro(static_cast<std::size_t>(kTamanhoComprovanteSalvo), '\0');
    std::memcpy(registro.data(), codigo, std::min<std::size_t>(std::strlen(codigo), 3));
    if (texto)
        std::memcpy(registro.data() + 3, texto,
                    std::min<std::size_t>(std::strlen(texto), kMaximoTextoReimpressao));
    const int32_t gravados = GravaComprovanteSalvo(registro.data(), kTamanhoComprovanteSalvo);
    // A partial write counts as a failure.
    if (gravados != kTamanhoComprovanteSalvo) {
        TraceTexto("GravaComprovanteReimpressao", "Erro", "Falha ao gravar comprovante");
        return -1;
    }
    return 0;
}

int32_t ComprovanteGuardaReimpressao(Comprovante* comprovante, int32_t via) {
    if (!comprovante || !ViaValida(via)) return -1;
    const char* texto = ComprovanteObtemVia(comprovante, via);
    // An empty receipt code makes this fail, and the extra text is then not stored.
    if (GravaComprovanteReimpressao(comprovante->codigo, texto) != 0) return -1;
    if (TemTexto(comprovante->textoExtra)) {
        const std::size_t n =
            std::min<std::size_t>(std::strlen(comprovante->textoExtra), kMaximoTextoReimpressao);
        std::vector<char> extra(comprovante->textoExtra, comprovante->textoExtra + n);
        // The NUL is part of what is stored, so it also counts in the size compared below.
        extra.push_back('\0');
        if (GravaViaComprovanteSalva(extra.data(), static_cast<int32_t>(extra.size())) !=
            static_cast<int32_t>(extra.size())) {
            TraceTexto("ComprovanteGuardaReimpressao", "Erro", "Falha ao gravar texto extra");
            return -1;
        }
    }
    return 0;
}

int32_t cupomInsereCampo(Comprovante* comprovante, int32_t via, const char* campo,
                         const char* delimitador) {
    if (!comprovante || !ViaValida(via)) return -100;
    // Both copies are filled before the edit. Otherwise an empty establishment copy could later be
    // duplicated from the customer's, with the field readable in it.
    ComprovanteObtemVia(comprovante, kViaCliente);
    ComprovanteObtemVia(comprovante, kViaEstabelecimento);
    if (!campo) {
        TraceTexto("cupomInsereCampo", "Erro", "Dados nulos");
        return -100;
    }
    char* texto = comprovante->via[via];
    // Only the first occurrence is replaced. A missing text or an empty delimiter counts as not
    // found.
    const char* achado = texto && TemTexto(delimitador) ? std::strstr(texto, delimitador) : nullptr;
    if (!achado) {
        TraceTexto("cupomInsereCampo", "Erro", "Delimitador nao encontrado");
        return -100;
    }
    const std::size_t antes = static_cast<std::size_t>(achado - texto);
    const std::size_t nDelimitador = std::strlen(delimitador);
    const std::size_t nCampo = std::strlen(campo);
    const char* depois = achado + nDelimitador;
    const std::size_t nDepois = std::strlen(depois);
    auto* novo = static_cast<char*>(MEMORIA_ALOCA(antes + nCampo + nDepois + 1));
    if (!novo) {
        TraceTexto("cupomInsereCampo", "Erro", "Erro na alocacao de memoria");
        return -4;
    }
    std::memcpy(novo, texto, antes);
    // The customer reads the field and the establishment gets as many asterisks. With delimiter
    // "@@" and field "1234", "NSU @@ fim" becomes "NSU 1234 fim" or "NSU **** fim", 13 bytes with
    // the NUL.
    if (via == kViaCliente)
        std::memcpy(novo + antes, campo, nCampo);
    else
        std::memset(novo + antes, '*', nCampo);
    std::memcpy(novo + antes + nCampo, depois, nDepois + 1);
    // Released only now, because depois points into the old text.
    MEMORIA_LIBERA(texto);
    comprovante->via[via] = novo;
    return 0;
}

// Can be null; the receipt functions here accept that and do nothing or return an error.
Comprovante* ComprovanteNavro() {
    return estado.processo;
}

void CriaComprovanteNavro(int32_t imprimeViaEstabelecimento) {
    // The earlier receipt is released first, so pointers taken from ComprovanteNavro before this
    // call are no longer valid.
    estado.processo = ComprovanteLibera(estado.processo);
    estado.processo = ComprovanteCria(imprimeViaEstabelecimento);
    if (!estado.processo) TraceTexto("CriaComprovanteNavro", "Erro", "Falta memoria");
}

void LiberaComprovanteNavro() {
    estado.processo = ComprovanteLibera(estado.processo);
}
