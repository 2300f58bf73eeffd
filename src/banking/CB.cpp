/*
 * Collects bills in a table of documents, sends them to the server as correspondent-bank payments
 * or reversals, and keeps the cash desk record of what was received. IniciaCB resets the shared
 * estado object and opens the session, whose reply fills the limits and permitted payment forms;
 * IncluiDocumentoCB then moves each typed document from the field store into the table. The
 * payment functions write that table into a request and pass it to EnviaConfirmaPagamentoCB, which
 * records the approval as pending before handing out the document results and receipts. Reversals
 * follow the same order for a single document. Debits made through a card sale tie two approvals
 * together, so that a failure of one undoes the other.
 */
#include "banking/CB.h"
#include "banking/FluxosCB.h"
#include "banking/DesbloqueioChequeCB.h"
#include "banking/EmprestimoCB.h"
#include "banking/PropostaCB.h"
#include "banking/PagueFacilCB.h"
#include "banking/cbpassos.h"
#include "banking/ParametrosCB.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "foundation/NumerosDatas.h"
#include "foundation/rotaux.h"
#include "security/SenhaAcesso.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Slots a document takes from the field store; the first three hold card data.
constexpr int32_t kSlotsDocumento[] = {7, 8, 14, 28, 30, 31, 32, 33, 34, 35, 36, 44, 66, 239};
// Documento::campo is parallel to the list above: position i of one belongs to position i of the
// other. IndiceSlot turns a slot number into that position.
constexpr std::size_t kQuantidadeSlots = std::size(kSlotsDocumento);
constexpr std::size_t kMaximoRegistroA = 356;
// The last piece read from a document record is the three digits at 34 to 36, so 37 bytes hold all
// that is needed. Readers test for this size before they cut fields.
constexpr std::size_t kMaximoRegistroDocumento = 37;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoTextoK = 63;
constexpr std::size_t kMaximoDisplay = 159;
// Twelve digits, the same limit at which ValorCentavosCB gives up on a text.
constexpr int64_t kMaximoCentavos = 999999999999LL;

// One bill as text, copied out of the field store. The strings stay as they were typed; amounts
// are turned into numbers at each use by ValorDocumento.
struct Documento {
    std::array<std::string, kQuantidadeSlots> campo;
    void Apaga() {
        for (std::string& c : campo) {
            // The bytes are overwritten while the string still owns them. Freeing the string first
            // would leave the card data in released memory.
            if (!c.empty()) ApagaBufferSeguro(c.data(), c.size());
            // Swapping with a temporary gives the heap block back; clear() would keep the capacity
            // allocated.
            std::string().swap(c);
        }
    }
};

// Position of a slot in the document, or -1 when documents do not keep that slot. Slot 30, for
// example, is at position 4. Callers must test for -1 before they index campo.
int32_t IndiceSlot(int32_t slot) {
    for (std::size_t i = 0; i < kQuantidadeSlots; ++i)
        if (kSlotsDocumento[i] == slot) return static_cast<int32_t>(i);
    return -1;
}

// Settings read from the configuration file by CarregaConfiguracaoCB. ReiniciaEstadoCB leaves them
// alone, so they outlast a single call.
struct AjustesCB {
    int32_t incluiMenu = 0;
    int32_t permiteValorTotalDiferente = 0;
    int32_t funcoesAdministrativas = 0;
    int64_t limiteSangria = 0;
    int32_t sangriaHabilitada = 0;
    int32_t repasse = 0;
    int32_t validaRedeTef = 0;
    // Five modes and the terminator. Each mode is a digit from '1' to '4', which
    // CarregaConfiguracaoCB enforces.
    char coletaPgto[6] = "11111";
};

// State shared by the whole module. Several accessors hand out addresses of its fields, so the
// object must stay in place and a change made through such a pointer is seen here at once.
struct EstadoCB {
    int32_t grupo = 0;
    int32_t servicosDisponiveis = 1;
    // Only the first quantidade entries are in use; Linha enforces that bound for readers.
    Documento documentos[kMaximoDocumentosTabelaCB];
    int32_t quantidade = 0;
    int32_t maximoDocumentos = kMaximoDocumentosTabelaCB;
    int32_t vias = 0;
    // -1 until ReiniciaEstadoCB takes the number from the parameters of the current call.
    int32_t numeroDocs = -1;
    std::vector<std::string> redes, redesPermitidas;
    std::vector<std::pair<std::string, std::string>> lojasRede;
    int32_t restringeRedes = 0;
    // -1 means that the session gave no code, which is also what Digitos returns for a code that
    // is not numeric.
    int32_t codigoOperacaoPagamento = -1;
    int32_t formasEstorno[5] = {1, 1, 1, 0, 0};
    int32_t formasConta[4] = {1, 0, 1, 1};
    int32_t formasTributo[3] = {};
    int32_t debitoViaVenda = 0;
    int32_t coletaDigitoAgencia = 1;
    std::string valorMinimoIdentificacao;
    // Tells a session that sent no minimum from one that sent it blank: without it
    // FormataIdentificacaoPagadorCB gives up with -100, while a blank minimum counts as zero.
    int32_t valorMinimoPresente = 0;
    std::string nomeCartaoBanco;
    int32_t coletaCodigoSeguranca = 1;
    int32_t pagamentoDebitoCB = 0;
    int32_t sub28 = 0;
    // The reversal runs inside the card cancellation's: its receipts are not delivered.
    int32_t estornoAninhado = 0;
    AjustesCB config;
};
EstadoCB estado;

// Reads a slot with null turned into an empty view. The view is not a copy, so it must be used
// before the slot is stored again or released.
std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

// Cuts a piece out of a record without passing its end. With n = 10, de = 8 and quantos = 5 the
// result has 2 bytes; a start at or past the end gives an empty view. The test for negative n
// comes first because the cast would turn it into a huge size.
std::string_view Bytes(const uint8_t* d, int32_t n, std::size_t de, std::size_t quantos) {
    if (n < 0 || de >= static_cast<std::size_t>(n)) return {};
    return std::string_view(reinterpret_cast<const char*>(d) + de,
                            std::min(quantos, static_cast<std::size_t>(n) - de));
}

// n digits at position p, -1 when the record does not hold them all as digits.
int32_t Digitos(const uint8_t* d, int32_t tamanho, std::size_t p, std::size_t n) {
    const std::string_view v = Bytes(d, tamanho, p, n);
    // A field cut by the end of the record would read as a different, smaller number, so anything
    // short of the full width is refused. Callers ask for at most three digits, which keeps the
    // sum well inside int32_t.
    if (v.size() != n) return -1;
    int32_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        r = r * 10 + (c - '0');
    }
    return r;
}

// Builds the server's message for a reply of n bytes as text, for callers that show it later. The
// local buffer is copied into the returned string.
std::string TextoResposta(int32_t codigo, int32_t n) {
    char display[kTamanhoTextoMensagemResposta] = {};
    MontaMensagemResposta(codigo, RespostaNavro(), n, display, nullptr);
    return display;
}

// A null document means the one still being typed in the field store. The result may be -1, for a
// text of more than twelve digits, so callers clamp it or test for a positive value.
int64_t ValorDocumento(const Documento* d, int32_t slot) {
    if (!d) return ValorCentavosCB(ObtemCampo(slot));
    const int32_t i = IndiceSlot(slot);
    return i < 0 ? 0 : ValorCentavosCB(d->campo[static_cast<std::size_t>(i)].c_str());
}

// Bounds the line by the documents in use and not by the table size, so an erased or unfilled
// entry cannot be reached.
const Documento* Linha(int32_t linha) {
    return linha >= 0 && linha < estado.quantidade ? &estado.documentos[linha] : nullptr;
}

// A negative line reads the field store and any other line reads the table. A line past the last
// document, or a slot that documents do not keep, gives an empty view.
std::string_view CampoLinha(int32_t linha, int32_t slot) {
    if (linha < 0) return Campo(slot);
    const Documento* d = Linha(linha);
    const int32_t i = IndiceSlot(slot);
    if (!d || i < 0) return {};
    return d->campo[static_cast<std::size_t>(i)];
}

// The total of a document by the block's rule, never below 0.
int64_t Total(const Documento* d) {
    // Slot 32 wins whenever it holds a positive amount; the parts are added up only without it.
    // Both a missing amount (0) and an overlong one (-1) lead to the sum.
    const int64_t total = std::max<int64_t>(0, ValorDocumento(d, 32));
    if (total > 0) return total;
    // Original value plus increase less discount, each clamped so that a -1 does not count as one
    // cent. With 1000, 50 and a discount of 2000 the sum is -950, which the return line raises to
    // 0.
    const int64_t v = std::max<int64_t>(0, ValorDocumento(d, 33)) +
                      std::max<int64_t>(0, ValorDocumento(d, 34)) -
                      std::max<int64_t>(0, ValorDocumento(d, 35));
    return std::max<int64_t>(0, v);
}

// ---- The session reply ----

void LeRegistroH(const uint8_t* d, int32_t n, bool* nomeVisto) {
    // Subcode 05 sets the reversal flags and the operation code and stops there. Other records
    // first offer the card name and then set what their subcode carries. Records shorter than the
    // subcode are ignored.
    if (n < 2) return;
    const int32_t subcodigo = Digitos(d, n, 0, 2);
    if (subcodigo == 5) {
        // The flags below are read straight from d, up to position 29, so the record must have 30
        // bytes.
        if (n < 30) return;
        const int32_t codigo = Digitos(d, n, 22, 3);
        estado.codigoOperacaoPagamento = codigo;
        // Flags are OR-ed so that several 05 records add up. This works because
        // InterpretaRespostaSessaoCB sets them all to zero before the walk. Position 28 is
        // skipped: the fourth flag is at 29.
        estado.formasEstorno[0] |= d[25] == '1';
        estado.formasEstorno[1] |= d[26] == '1';
        estado.formasEstorno[2] |= d[27] == '1';
        estado.formasEstorno[3] |= d[29] == '1';
        return;
    }
    // The first record other than 05 decides the name. The mark is set even when that name is
    // blank, so a later record does not supply one and the earlier name is kept.
    if (!*nomeVisto) {
        *nomeVisto = true;
        const std::string nome = AparaCB(Bytes(d, n, 4, 20));
        if (!nome.empty()) estado.nomeCartaoBanco = nome;
    }
    // Past the end of the record this gives 0, which differs from '1', so a flag missing from a
    // short record counts as off.
    auto byte = [&](std::size_t p) { return p < static_cast<std::size_t>(n) ? d[p] : 0; };
    switch (subcodigo) {
    case 12:
        // The network takes 3 bytes from 27 and its store code 8 bytes from 30, which end at 38.
        // ValidaRedeCartaoDebitoCB searches these pairs.
        if (n >= 38)
            estado.lojasRede.emplace_back(std::string(Bytes(d, n, 27, 3)),
                                          std::string(Bytes(d, n, 30, 8)));
        break;
    case 13:
        estado.debitoViaVenda = byte(27) == '1';
        break;
    case 18: {
        // The record itself turns the restriction on. If the list of permitted networks then comes
        // out empty, ValidaRedeCartaoDebitoCB refuses every network.
        estado.restringeRedes = 1;
        // Each list is a two-digit count followed by codes of three bytes. With "02" at 27, the
        // codes take 29 to 34 and the second count is at 35.
        std::size_t p = 27;
        for (auto* lista : {&estado.redes, &estado.redesPermitidas}) {
            const int32_t q = Digitos(d, n, p, 2);
            if (q < 0) return;
            p += 2;
            for (int32_t i = 0; i < q && p + 3 <= static_cast<std::size_t>(n); ++i, p += 3)
                lista->emplace_back(Bytes(d, n, p, 3));
            // The second list is located by the announced count, 29 + 3 * q. If the record ended
            // inside the first list, this position lies past its end, Digitos returns -1 and the
            // second list is left empty.
            if (lista == &estado.redes) p = 29 + 3 * static_cast<std::size_t>(q);
        }
        break;
    }
    case 16:
    case 17:
        // A block that cannot be read is only traced; the session goes on with the rest of the
        // records.
        if (LeBlocoSessaoCB(subcodigo, Bytes(d, n, 0, static_cast<std::size_t>(n))) != 0)
            TraceInteiro("LeRegistroH", "Bloco", subcodigo);
        break;
    case 21:
        // Unlike the other flags, a missing one counts as on, the same default that
        // ReiniciaEstadoCB sets.
        estado.coletaDigitoAgencia = n >= 31 ? byte(30) == '1' : 1;
        break;
    case 26:
        // The minimum takes 12 bytes from 75, so a record shorter than 87 does not hold it and
        // leaves the earlier minimum as it was.
        if (n >= 87) {
            estado.valorMinimoIdentificacao = AparaCB(Bytes(d, n, 75, 12));
            estado.valorMinimoPresente = 1;
        }
        // Subcode 34 writes this same form from the same position, so the record that comes last
        // decides.
        if (n >= 31) estado.formasConta[3] = byte(30) == '1';
        break;
    case 28:
        estado.sub28 = 1;
        estado.formasTributo[0] = byte(27) == '1';
        estado.formasTributo[1] = byte(28) == '1';
        // The third flag is at 32, not next to the first two. DefinePagamentoCartaoDebitoCB reads
        // it, and sub28 tells it that these flags came from the session.
        estado.formasTributo[2] = byte(32) == '1';
        break;
    case 34:
        // Positions 27 to 30 map to the four forms in order. A record that ends earlier switches
        // the remaining forms off, because byte gives 0 there.
        for (int32_t i = 0; i < 4; ++i)
            estado.formasConta[i] = byte(27 + i) == '1';
        break;
    default:
        break;
    }
}

// ---- The payment reply ----

struct RespostaPagamento {
    // Both arrays are indexed from 0 by document, while the reply numbers documents from 1. An
    // entry stays empty when the reply brought no record for that document.
    std::string registroDocumento[kMaximoDocumentosTabelaCB];
    std::string dadosDocumento[kMaximoDocumentosTabelaCB];
    std::string confirmacao;
    // Kept apart from the text because a confirmation record with no data still counts as a
    // confirmation.
    bool temConfirmacao = false;
    std::string display;
    std::string textoK;
    std::string redeConfirmacao;
};

// Walks the reply once and sorts its records into r. It also acts on the way: records 99 are
// handed out as results and records 24 join the pending list. Running it twice over the same reply
// would therefore repeat both.
void LeRespostaPagamento(int32_t n, const char* esperado, RespostaPagamento* r) {
    // The walk carries a state: an 'A' record has no document number used here and belongs to the
    // document named by the last 'h' 01 record before it.
    int32_t atual = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const uint8_t* d = reg.dados;
        const int32_t t = reg.tamanho;
        switch (reg.codigoReal) {
        case 'h': {
            const int32_t sub = Digitos(d, t, 0, 2);
            if (sub == 99) {
                // Each triple is a result type, an offset and a length: 635 takes bytes 27 to 34,
                // 636 takes 35 to 38 and 637 takes 39 to 42.
                for (auto [tipo, de, q] :
                     {std::array<int32_t, 3>{635, 27, 8}, std::array<int32_t, 3>{636, 35, 4},
                      std::array<int32_t, 3>{637, 39, 4}}) {
                    const std::string v(
                        Bytes(d, t, static_cast<std::size_t>(de), static_cast<std::size_t>(q)));
                    if (!v.empty()) RecebeResultado(tipo, v.c_str());
                }
            } else if (sub == 24) {
                // Kept for the send that follows the confirmation.
                const std::string dado(Bytes(d, t, 0, static_cast<std::size_t>(t)));
                InsereRegistroPendente(dado.c_str(), 0);
            } else if (sub == 1) {
                const int32_t i = Digitos(d, t, 2, 2);
                // Stored even when the number is out of range. The 'A' records that follow then
                // fail the same range test and are dropped, instead of being attached to the
                // previous document.
                atual = i;
                if (i >= 1 && i <= estado.quantidade)
                    r->registroDocumento[i - 1] =
                        std::string(Bytes(d, t, 0, kMaximoRegistroDocumento));
            }
            break;
        }
        case 'Z':
            r->confirmacao = std::string(Bytes(d, t, 0, kMaximoConfirmacao));
            r->temConfirmacao = true;
            break;
        case 'D':
        case 'M': {
            std::string v(Bytes(d, t, 0, kMaximoDisplay));
            // In 'M' records '@' stands for a line break; 'D' records are shown as they come. If a
            // reply has several of either, the last one is kept.
            if (reg.codigoReal == 'M') std::replace(v.begin(), v.end(), '@', '\n');
            r->display = v;
            break;
        }
        case 'K':
            r->textoK = std::string(Bytes(d, t, 0, kMaximoTextoK));
            break;
        case 'A':
            // An 'A' record is accepted only when its bytes 2 and 3 equal the code the caller
            // expects, such as "18" or "20".
            if (atual >= 1 && atual <= estado.quantidade && Bytes(d, t, 2, 2) == esperado)
                r->dadosDocumento[atual - 1] = std::string(Bytes(d, t, 0, kMaximoRegistroA));
            break;
        default:
            break;
        }
    });
}

// The 26-character cheque key of slot 3 (capture kind, then the data from the third
// character); empty when the data are too short to hold it.
std::string ChaveCheque() {
    const std::string_view cheque = Campo(3);
    if (cheque.size() < 3) return {};
    const std::string_view d = cheque.substr(2);
    if (cheque[0] == '0') {
        // Pieces of 3, 3, 4, 10 and 6 characters make the 26. Positions 10 and 21 are left out,
        // and the last piece ends at 28.
        if (d.size() < 28) return {};
        return std::string(d.substr(0, 3)) + std::string(d.substr(3, 3)) +
               std::string(d.substr(6, 4)) + std::string(d.substr(11, 10)) +
               std::string(d.substr(22, 6));
    }
    // The other capture kind holds the same pieces in another order: 3 from 8, 3 from 0, 4 from 3,
    // then "000" before 7 from 22 to fill the ten, and 6 from 11. That again makes 26 characters.
    if (d.size() < 29) return {};
    return std::string(d.substr(8, 3)) + std::string(d.substr(0, 3)) + std::string(d.substr(3, 4)) +
           "000" + std::string(d.substr(22, 7)) + std::string(d.substr(11, 6));
}

// Translates the three digits at the end of a document record into the code used in result 623. An
// unlisted code becomes 0 and is printed as "000".
int32_t MapeiaCodigoFormaCB(int32_t codigo) {
    switch (codigo) {
    case 1:
        return 10;
    case 4:
        return 8;
    case 5:
        return 9;
    case 801:
        return 1;
    case 802:
        return 2;
    case 803:
        return 4;
    case 804:
        return 5;
    case 805:
        return 6;
    default:
        return 0;
    }
}

// Copies the view to give it a terminator and turns a refusal by the host into -2, the value that
// payment and reversal code return for it.
int32_t Entrega(int32_t tipo, std::string_view v) {
    const std::string t(v);
    return RecebeResultado(tipo, t.c_str()) != 0 ? -2 : 0;
}

// The results of each document (steps of the payment reply), after the pending record.
int32_t EntregaDocumentos(const RespostaPagamento& r) {
    // Each document opens with result 607, its number from 1, and its other results follow. The
    // first refusal ends everything with -2, so later documents and the final sum are not handed
    // out.
    for (int32_t i = 0; i < estado.quantidade; ++i) {
        const Documento* d = &estado.documentos[i];
        if (RecebeResultadoInteiro(607, i + 1) != 0) return -2;
        const std::string_view barras = CampoLinha(i, 30);
        if (!barras.empty()) {
            const std::string_view tipo = CampoLinha(i, 239);
            // The slot holds two leading characters before the bar code itself; both are dropped
            // for the test of the first digit.
            const std::string_view codigo = barras.size() > 2 ? barras.substr(2) : "";
            // Slot 239 wins when it is filled. Otherwise a code that starts with 8 gives "1" and
            // any other code, an empty one included, gives "0".
            const char* kind =
                !tipo.empty() ? nullptr : (!codigo.empty() && codigo[0] == '8' ? "1" : "0");
            if (Entrega(612, kind ? std::string_view(kind) : tipo) != 0) return -2;
            if (Entrega(624, barras) != 0) return -2;
        }
        const std::string_view a = r.dadosDocumento[i];
        // The name takes up to 40 characters from position 4 and is padded with blanks. A name
        // made only of blanks is not handed out.
        if (a.size() > 4) {
            std::string nome(a.substr(4, 40));
            while (!nome.empty() && nome.back() == ' ')
                nome.pop_back();
            if (!nome.empty() && Entrega(606, nome) != 0) return -2;
        }
        const std::string_view h = r.registroDocumento[i];
        // The cuts below go up to position 36. A shorter record is skipped whole, since substr
        // would throw on a start past its end.
        if (h.size() >= 37) {
            const std::string_view rede = h.substr(34, 3);
            // The three digits are widened to five: "125" is handed out as "00125".
            if (Entrega(131, "00" + std::string(rede)) != 0) return -2;
            if (Entrega(614, h.substr(28, 6)) != 0) return -2;
            if (h.substr(16, 12) != "000000000000" && Entrega(611, h.substr(16, 12)) != 0)
                return -2;
            char forma[8];
            std::snprintf(forma, sizeof forma, "%03d",
                          MapeiaCodigoFormaCB(ConverteTextoParaInt(std::string(rede).c_str())));
            // Thirteen characters in all: four from position 6, six from 28 and the mapped code in
            // three digits.
            if (Entrega(623, std::string(h.substr(6, 4)) + std::string(h.substr(28, 6)) + forma) !=
                0)
                return -2;
        }
        const int32_t slots[] = {33, 34, 35};
        // Parallel to slots: 33 goes out as 602, 34 as 603 and 35 as 604. Amounts of zero or with
        // too many digits are left out.
        const int32_t tipos[] = {602, 603, 604};
        for (int32_t k = 0; k < 3; ++k) {
            const int64_t v = ValorDocumento(d, slots[k]);
            if (v > 0 && Entrega(tipos[k], DecimalCB(v)) != 0) return -2;
        }
        // Handed out even when it is zero, unlike the separate amounts above.
        if (Entrega(601, DecimalCB(Total(d))) != 0) return -2;
        const std::string venc = VencimentoAAAAMMDD(std::string(CampoLinha(i, 31)).c_str());
        if (!venc.empty() && Entrega(600, venc) != 0) return -2;
    }
    return Entrega(609, DecimalCB(SomaDocumentosCB()));
}

} // namespace

// Takes just the digits of a text and reads them as cents, so "1.234,56" gives 123456 and "10,5"
// gives 105, not 1050. Signs are skipped like any other character. Null and texts without digits
// give 0; more than twelve significant digits give -1.
int64_t ValorCentavosCB(const char* texto) {
    if (!texto) return 0;
    int64_t v = 0;
    int32_t digitos = 0;
    for (const char* p = texto; *p; ++p) {
        if (*p < '0' || *p > '9') continue;
        // Leading zeros are not counted against the limit of twelve digits, so a long zero-filled
        // field still reads correctly.
        if (digitos == 0 && *p == '0') continue;
        if (++digitos > 12) return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// A negative line asks for the document being typed in the field store. A line past the last
// document also reaches Total as null and gives that same total.
int64_t TotalDocumentoCB(int32_t linha) {
    return Total(linha < 0 ? nullptr : Linha(linha));
}

// Adds the totals by the rule of Total, not the raw slots, and holds the sum at a fixed ceiling so
// that it cannot overflow however large the documents are.
int64_t SomaDocumentosCB() {
    int64_t soma = 0;
    for (int32_t i = 0; i < estado.quantidade; ++i)
        soma = std::min(kMaximoCentavos * kMaximoDocumentosTabelaCB,
                        soma + Total(&estado.documentos[i]));
    return soma;
}

int32_t QuantidadeDocumentosCB() {
    return estado.quantidade;
}

const char* CampoRegistroPendenteCB(int32_t documento, int32_t campo) {
    // The records' fields by meaning: text 137 the bar code, 139 the total, 140 the
    // increase, 141 the original value, 142 the discount, 135 the amount.
    int32_t slot = -1;
    switch (campo) {
    case 137:
        slot = 30;
        break;
    case 139:
        slot = 32;
        break;
    case 140:
        slot = 34;
        break;
    case 141:
        slot = 33;
        break;
    case 142:
        slot = 35;
        break;
    case 135:
        slot = 28;
        break;
    default:
        return nullptr;
    }
    // Documents count from 1 here and lines from 0. Number 0 becomes line -1, for which
    // CampoDocumentoCB returns an empty text, and the caller gets null as it does for an empty
    // field.
    const char* t = CampoDocumentoCB(documento - 1, slot);
    return t && *t ? t : nullptr;
}

// Returns an empty text, not null, for a bad line or slot. A negative line is bad here, while
// CampoLinha would read the field store. The pointer holds until the document is replaced or
// erased.
const char* CampoDocumentoCB(int32_t linha, int32_t slot) {
    const Documento* d = Linha(linha);
    const int32_t i = IndiceSlot(slot);
    return d && i >= 0 ? d->campo[static_cast<std::size_t>(i)].c_str() : "";
}

// Moves the typed document into the next free line and stores the new running sum in slot 0. A
// full table gives -100 and changes nothing. With -4 the document is already in the table and only
// the sum could not be stored.
int32_t IncluiDocumentoCB(PassoFluxo*) {
    if (estado.quantidade >= kMaximoDocumentosTabelaCB) return -100;
    Documento& d = estado.documentos[estado.quantidade];
    // The block's total is the one rule for the running value too.
    const int64_t total = Total(nullptr);
    for (std::size_t i = 0; i < kQuantidadeSlots; ++i) {
        const std::string_view v = Campo(kSlotsDocumento[i]);
        // The copy must come before the release, because v looks into the field store. Releasing
        // the slots lets the next document start blank.
        d.campo[i].assign(v);
        LiberaCampo(kSlotsDocumento[i]);
    }
    ++estado.quantidade;
    if (ArmazenaCampo(0, DecimalCB(SomaDocumentosCB()).c_str()) != 0) return -4;
    (void)total;
    return RET_PROXIMO;
}

int32_t GrupoCB() {
    return estado.grupo;
}
// ReiniciaEstadoCB sets the group back to 0, so it has to be defined after a reset. Group 2 adds a
// field to each document in the requests.
void DefineGrupoCB(int32_t grupo) {
    estado.grupo = grupo;
}
int32_t MaximoDocumentosCB() {
    return estado.maximoDocumentos;
}
int32_t NumeroDocsCB() {
    return estado.numeroDocs;
}
// The live array of four flags, not a copy: what the caller writes takes effect here. The session
// reply may overwrite it.
int32_t* FormasPagamentoContaCB() {
    return estado.formasConta;
}
// Three live flags, all zero after a reset and filled by subcode 28 of the session reply.
int32_t* FormasTributoCB() {
    return estado.formasTributo;
}
int32_t ViasComprovanteCB() {
    return estado.vias;
}
int32_t* HabilitacaoDigitoAgenciaCB() {
    return &estado.coletaDigitoAgencia;
}
int32_t ColetaDigitoAgenciaCB() {
    return estado.coletaDigitoAgencia;
}
// Live switch, rewritten when the configuration is loaded, when a session is opened or refused,
// and when the cash desk opens or closes.
int32_t* ServicosCBDisponiveis() {
    return &estado.servicosDisponiveis;
}
int32_t PermiteValorTotalDiferenteCB() {
    return estado.config.permiteValorTotalDiferente;
}
const char* ConfigColetaPgtoCB() {
    return estado.config.coletaPgto;
}
int32_t DebitoViaVendaCB() {
    return estado.debitoViaVenda;
}
int32_t* DebitoViaVendaFlagCB() {
    return &estado.debitoViaVenda;
}

// Reorders DDMMYYYY into YYYYMMDD. Only the length is checked, not that the characters are digits
// or a real date; null or any other length gives an empty text.
std::string VencimentoAAAAMMDD(const char* d) {
    if (!d || std::strlen(d) != 8) return {};
    return std::string(d + 4, 4) + std::string(d + 2, 2) + std::string(d, 2);
}

// Builds the identification the server receives: one digit, then the bar code, the card number or
// the typed code, in that order of preference. A document with none of them still gives the lone
// digit "1". A negative line identifies the document in the field store.
std::string IdentificacaoDocumentoCB(int32_t linha) {
    const std::string_view barras = CampoLinha(linha, 30);
    // The leading digit is the inverse of the first character: '0' becomes "1" and anything else
    // "0". The second character is dropped, so '0', one more character and 8361 give "18361".
    if (barras.size() > 2)
        return std::string(barras[0] == '0' ? "1" : "0") + std::string(barras.substr(2));
    const std::string_view cartao = CampoLinha(linha, 7);
    // The cut at '=', the separator of track 2, keeps the rest of the track out of the
    // identification. Without a separator, find returns npos and the whole text is used.
    if (!cartao.empty()) return "0" + std::string(cartao.substr(0, cartao.find('=')));
    for (int32_t slot : {14, 66}) {
        const std::string_view v = CampoLinha(linha, slot);
        if (!v.empty()) return "1" + std::string(v);
    }
    return "1";
}

// The opening fields shared by the correspondent requests, in a fixed order: what follows is read
// by position, so nothing may be added before or between them.
void EscreveCabecalhoCB(EscritorCampos& e, const char* subcodigo) {
    e.Texto("").Adm().Numero(estado.grupo).Texto(subcodigo);
}

// Writes the count and then the same fields for each document: total, original value, increase,
// discount, identification and due date. Missing amounts go as 0 and a missing date as an empty
// field, so that positions do not shift.
void EscreveBlocoDocumentosCB(EscritorCampos& e) {
    e.Numero(estado.quantidade);
    for (int32_t i = 0; i < estado.quantidade; ++i) {
        const Documento* d = &estado.documentos[i];
        e.Texto(DecimalCB(Total(d)).c_str());
        for (int32_t slot : {33, 34, 35})
            e.Texto(DecimalCB(std::max<int64_t>(0, ValorDocumento(d, slot))).c_str());
        // For group 2 there is one more field before the identification: "0" with a bar code, "2"
        // with slot 66 and "1" otherwise. ExecutaEstornoPagamentoContaCB applies the same rule and
        // both must change together.
        if (estado.grupo == 2) {
            const char* tipo = !CampoLinha(i, 30).empty()   ? "0"
                               : !CampoLinha(i, 66).empty() ? "2"
                                                            : "1";
            e.Texto(tipo);
        }
        e.Texto(IdentificacaoDocumentoCB(i).c_str());
        e.Texto(VencimentoAAAAMMDD(std::string(CampoLinha(i, 31)).c_str()).c_str());
    }
}

// Asks who pays and leaves the documents in slots 375, 376 and 378 for EscrevePagadorCB. It gives
// RET_PROXIMO when done or not needed, -100 when the session sent no minimum or the menu is left,
// -2 on a cancel at a document and -4 when a slot cannot be stored.
int32_t FormataIdentificacaoPagadorCB(int64_t valor) {
    if (!estado.valorMinimoPresente) return -100;
    const int64_t minimo = ValorCentavosCB(estado.valorMinimoIdentificacao.c_str());
    // An amount equal to the minimum already asks. A minimum that does not fit twelve digits reads
    // as -1 and asks for nothing.
    if (minimo < 0 || valor < minimo) return RET_PROXIMO;
    const bool saque = CampoPreenchido(107) != nullptr;
    for (;;) {
        MostraCB(CMD_TITULO_MENU, TextoMensagem(saque ? 1498 : 1491));
        const std::string menu = std::string("1:") + TextoMensagem(1503) +
                                 ";2:" + TextoMensagem(1504) +
                                 ";3:" + TextoMensagem(saque ? 1506 : 1505) + ";";
        char resposta[16] = {};
        const int32_t r = ColetaCampo(CMD_MENU, 2081, 1, 2, menu.c_str(), resposta);
        // The title is removed before the answer is looked at, so leaving the menu by a cancel
        // does not keep it on the screen.
        ColetaCampo(CMD_REMOVE_TITULO_MENU, 2081, 0, 0, "", nullptr);
        if (r == COLETA_CANCELA) return -100;
        if (r != COLETA_OK) return -100;
        const int32_t opcao = ConverteTextoParaInt(resposta);
        if (opcao < 1 || opcao > 3) continue;
        // A back answer at a document returns to the menu; only a cancel leaves.
        constexpr int32_t kVoltaMenu = 1;
        // Asks for one document and stores it. It returns 0 when stored, kVoltaMenu for a back
        // answer, -2 for a cancel and -4 when the slot cannot be written.
        auto pede = [&](int32_t mensagem, int32_t tipo, uint16_t n, int32_t slot) -> int32_t {
            char doc[20] = {};
            const int32_t a =
                ColetaCampo(CMD_COLETA_CAMPO, tipo, n, n, TextoMensagem(mensagem), doc);
            if (a == COLETA_CANCELA) return -2;
            if (a != COLETA_OK) return kVoltaMenu;
            return ArmazenaCampo(slot, doc) != 0 ? -4 : 0;
        };
        // The operator may have typed an owner and then gone back to the menu. Clearing both slots
        // keeps that owner from being combined with the next choice.
        for (int32_t slot : {375, 376})
            LiberaCampo(slot);
        // Slot 378 marks the third option, whose owner document has 14 characters;
        // EscrevePagadorCB turns it into the letter J.
        if (ArmazenaCampo(378, opcao == 3 ? "1" : "0") != 0) return -4;
        int32_t a = 0;
        if (opcao == 1) {
            // In the first option owner and bearer are the same person, so one question fills both
            // slots. The other two options ask for the bearer separately.
            a = pede(saque ? 1495 : 1492, 2327, 11, 375);
            if (a == 0 && ArmazenaCampo(376, ObtemCampo(375)) != 0) return -4;
        } else {
            const int32_t primeiro = opcao == 2 ? (saque ? 1496 : 1493) : (saque ? 1497 : 1494);
            a = pede(primeiro, 2327, opcao == 2 ? 11 : 14, 375);
            // Asked only after the owner was stored; a back or cancel at the first question goes
            // straight to the tests below.
            if (a == 0) a = pede(1464, 2328, 11, 376);
        }
        if (a == kVoltaMenu) continue;
        return a == 0 ? RET_PROXIMO : a;
    }
}

void EscrevePagadorVersaoCB(EscritorCampos& e) {
    EscrevePagadorCB(e);
    e.Texto("VRS:001");
}

int32_t CodigoOperacaoPagamentoCB() {
    return estado.codigoOperacaoPagamento;
}

// Writes one tagged field for the owner and one for the bearer, each only when its slot is filled.
// An owner of 11 digits goes as IDPROP:F followed by those digits.
void EscrevePagadorCB(EscritorCampos& e) {
    if (const char* dono = CampoPreenchido(375)) {
        const char* tipo = ConverteTextoParaInt(ObtemCampo(378)) != 0 ? "J" : "F";
        e.P("IDPROP:").P(tipo).P(dono).Fim();
    }
    if (const char* portador = CampoPreenchido(376)) e.P("IDPORT:F").P(portador).Fim();
}

// ---- Cash desk ----

namespace {

// Image of the record on disk. Bytes 0 and 1 hold the state, 2 to 9 the date, 11 to 30 the
// operator, 32 to 39 four 16-bit counts and 40 to 55 four 32-bit totals in cents. The four entries
// are cash payments, cheque payments, cash reversals and cheque reversals, in that order. All
// zeros is a closed desk.
struct Caixa {
    uint8_t b[kTamanhoEstadoCaixaCB] = {};
};

bool LeCaixa(Caixa* c) {
    // A record of another size is discarded whole. The caller then holds zeros, which read as a
    // closed desk even if it ignores the result.
    if (LeEstadoCaixaCB(c->b) != kTamanhoEstadoCaixaCB) {
        *c = Caixa{};
        return false;
    }
    return true;
}

// Puts the bytes together in little-endian order by hand, so the record reads the same on any
// processor and needs no alignment. The casts come before the shifts because p[3] << 24 could
// overflow a signed int.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// The inverse of U32, lowest byte first.
void PoeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

namespace {

int16_t I16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

bool Aberto(const Caixa& c) {
    return (c.b[0] | c.b[1] << 8) == 1;
}

// Usable as a C string in records made by NovoCaixa, which copies at most 20 bytes into a zeroed
// record and so leaves byte 31 as the terminator.
const char* OperadorCaixa(const Caixa& c) {
    return reinterpret_cast<const char*>(c.b + 11);
}

// A record written; false (message 292 shown, nothing else changed) when it did not reach
// the disk.
bool GravaCaixa(const Caixa& c) {
    if (GravaEstadoCaixaCB(c.b) == kTamanhoEstadoCaixaCB) return true;
    TraceTexto("EstadoCaixaCB", "Gravacao", "falhou");
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(292));
    return false;
}

// A desk opened today by the operator of slot 54, counts and totals zero.
Caixa NovoCaixa() {
    Caixa c;
    c.b[0] = 1;
    char data[9] = {};
    ObtemDataHoraAtual(nullptr, data, nullptr);
    // Eight characters, YYYYMMDD, as ImprimeCaixa cuts them. Byte 10 stays zero after them.
    std::memcpy(c.b + 2, data, 8);
    const std::string_view operador = Campo(54);
    // A longer operator code is cut at 20 characters, so that it neither loses its terminator nor
    // reaches the counts at byte 32.
    std::memcpy(c.b + 11, operador.data(), std::min<std::size_t>(operador.size(), 20));
    return c;
}

// Formats cents with a decimal comma: 5 gives "0,05" and -1234 gives "-12,34". The sign is printed
// apart because -5 / 100 is 0 and would lose it.
std::string Centavos(int64_t v) {
    const bool negativo = v < 0;
    // Negated as unsigned, since negating the smallest int64_t directly would overflow.
    const uint64_t a = negativo ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char t[32];
    std::snprintf(t, sizeof t, "%s%llu,%02llu", negativo ? "-" : "",
                  static_cast<unsigned long long>(a / 100),
                  static_cast<unsigned long long>(a % 100));
    return t;
}

void LinhaMovimento(std::string* texto, const char* rotulo, int64_t quantidade, int64_t valor) {
    char linha[80];
    std::snprintf(linha, sizeof linha, " %-18s %3lld %13s\n", rotulo,
                  static_cast<long long>(quantidade), Centavos(valor).c_str());
    *texto += linha;
}

// The opening (tipo 0), closing (1) or withdrawal (2) report of the record, handed as result
// 123 "05" and the store copy; 0 when both were accepted.
int32_t ImprimeCaixa(const Caixa& c, int32_t tipo) {
    // Indexed by tipo, so the order of the titles must match the values 0, 1 and 2 used by the
    // callers.
    static const char* const kTitulos[] = {"          Abertura de Caixa",
                                           "         Fechamento de Caixa",
                                           "           Sangria de Caixa"};
    const std::string_view data(reinterpret_cast<const char*>(c.b + 2), 8);
    char linha[96];
    std::string t = "======================================\n       Correspondente Bancario\n";
    t += std::string(kTitulos[tipo]) + "\n";
    // The record's YYYYMMDD is printed as day, month and year. Only the opening report has a
    // caption of its own; closing and withdrawal share the other.
    std::snprintf(linha, sizeof linha,
                  tipo == 0 ? "  Inicio do movimento de %2.2s/%2.2s/%4.4s\n"
                            : "       Movimento de %2.2s/%2.2s/%4.4s\n",
                  std::string(data.substr(6, 2)).c_str(), std::string(data.substr(4, 2)).c_str(),
                  std::string(data.substr(0, 4)).c_str());
    t += linha;
    t += "======================================\n";
    char agora[24] = {};
    ObtemDataHoraAtual(agora, nullptr, nullptr);
    t += std::string("  Emissao: ") + agora + "\n";
    // strnlen bounds the name to its 20 bytes, so a record read from disk without a terminator
    // does not run into the counts.
    t += std::string("  Operador: ") +
         std::string(OperadorCaixa(c), strnlen(OperadorCaixa(c), 20)) + "\n\n";
    t += " Operacao          Qtde       Valor   \n";
    int64_t n[4], v[4];
    for (int32_t i = 0; i < 4; ++i) {
        // Widened to 64 bits, which lets the balances below go negative: unsigned 32-bit totals
        // would wrap around instead.
        n[i] = I16(c.b + 32 + 2 * i);
        v[i] = U32(c.b + 40 + 4 * i);
    }
    LinhaMovimento(&t, "Pgto.Dinheiro", n[0], v[0]);
    LinhaMovimento(&t, "Pgto.Cheque", n[1], v[1]);
    t += "\n";
    LinhaMovimento(&t, "Est.Pgto.Dinheiro", n[2], v[2]);
    LinhaMovimento(&t, "Est.Pgto.Cheque", n[3], v[3]);
    t += "\n";
    // Signed: the reversals of a period may pass its payments.
    LinhaMovimento(&t, "Saldo Dinheiro", n[0] - n[2], v[0] - v[2]);
    LinhaMovimento(&t, "Saldo Cheque", n[1] - n[3], v[1] - v[3]);
    t += "======================================\n                            (Navro/CB)\n";
    // Both results are handed, whatever the host answers to the first.
    const bool codigoRecusado = RecebeResultado(123, "05") != 0;
    const bool textoRecusado = RecebeResultado(122, t.c_str()) != 0;
    return codigoRecusado || textoRecusado;
}

int32_t Confirma(int32_t mensagem) {
    char resposta[8] = {};
    const int32_t r =
        ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, TextoMensagem(mensagem), resposta);
    // '0' is the answer for yes. A cancel, a back or any other answer counts as no, so nothing is
    // done without an explicit yes.
    return r == COLETA_OK && resposta[0] == '0';
}

} // namespace

// Without the administrative functions there is no desk to open, so the services count as
// available. With them, an unreadable record counts as closed.
int32_t ObtemEstadoCaixaCB() {
    if (estado.config.funcoesAdministrativas != 1) return 1;
    Caixa c;
    return LeCaixa(&c) && Aberto(c) ? 1 : 0;
}

// Accepts an operator who is listed in the configuration and, while a desk is open, is the one who
// opened it. Otherwise it shows why and repeats the step.
int32_t ValidaOperadorCaixaCB(PassoFluxo*) {
    char verificador[160] = {};
    const std::string operador(Campo(54));
    if (operador.empty() ||
        LeAjusteTexto(ArquivoConfiguracao(), "Operadores", operador.c_str(), verificador) < 1) {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1352));
        return RET_REPETE;
    }
    // Only the presence of the entry matters in this step, so the verifier is wiped at once;
    // ValidaSenhaOperadorCB reads it again.
    ApagaBufferSeguro(verificador, sizeof verificador);
    Caixa c;
    // The result is not needed: an unreadable record leaves c zeroed, which counts as closed and
    // lets any listed operator go on.
    LeCaixa(&c);
    if (!Aberto(c) || ComparaTextoSemCaixa(OperadorCaixa(c), operador.c_str()) == 0)
        return RET_PROXIMO;
    char texto[96];
    std::snprintf(texto, sizeof texto, "%.30s (%s)", TextoMensagem(1288), OperadorCaixa(c));
    MostraCB(CMD_MENSAGEM_ESPERA, texto);
    return RET_REPETE;
}

// Checks the password in slot 55 against the verifier of the operator in slot 54. Both an unknown
// operator and a wrong password show a message and return RET_VOLTA_1.
int32_t ValidaSenhaOperadorCB(PassoFluxo*) {
    char verificador[160] = {};
    const std::string operador(Campo(54));
    if (LeAjusteTexto(ArquivoConfiguracao(), "Operadores", operador.c_str(), verificador) < 1) {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1352));
        return RET_VOLTA_1;
    }
    // The verifier is of the password in upper case: the check ignores case.
    std::string senha(Campo(55));
    for (char& x : senha)
        x = ConverteCaracterMaiusculo(x);
    const int32_t r = ConfereVerificadorSenha(verificador, senha.c_str());
    // Both texts are wiped before the result is tested, so a match and a mismatch alike leave no
    // copy in these two buffers.
    ApagaBufferSeguro(verificador, sizeof verificador);
    if (!senha.empty()) ApagaBufferSeguro(senha.data(), senha.size());
    if (r == 0) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1375));
    return RET_VOLTA_1;
}

// The order matters: confirmation, report, record. If the host refuses the report, nothing has
// been written and the desk is still closed. A desk that is already open only gives a message and
// 0.
int32_t AbreCaixaCB(PassoFluxo*) {
    Caixa c;
    LeCaixa(&c);
    if (Aberto(c)) {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1293));
        return 0;
    }
    if (!Confirma(1298)) return -2;
    const Caixa novo = NovoCaixa();
    if (ImprimeCaixa(novo, 0) != 0) return -2;
    if (!GravaCaixa(novo)) return -100;
    estado.servicosDisponiveis = 1;
    return 0;
}

// Prints the totals from the record and only then replaces it with zeros. Writing first would lose
// the figures if the report were refused.
int32_t FechaCaixaCB(PassoFluxo*) {
    Caixa c;
    if (!LeCaixa(&c) || !Aberto(c)) {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1294));
        return 0;
    }
    if (!Confirma(1299)) return -2;
    if (ImprimeCaixa(c, 1) != 0) return -2;
    // An all-zero record is the closed state; the services are switched off only once it is on
    // disk.
    if (!GravaCaixa(Caixa{})) return -100;
    estado.servicosDisponiveis = 0;
    return 0;
}

// Prints the totals and starts a new period: the record is replaced by an open one with counts and
// totals at zero, for the operator now in slot 54. The desk is not closed, so the services stay
// available.
int32_t ExecutaSangriaCaixaCB(PassoFluxo*) {
    Caixa c;
    if (!LeCaixa(&c) || !Aberto(c)) {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1294));
        return 0;
    }
    if (!Confirma(1300)) return -2;
    if (ImprimeCaixa(c, 2) != 0) return -2;
    return GravaCaixa(NovoCaixa()) ? 0 : -100;
}

int32_t* FuncoesAdministrativasCB() {
    return &estado.config.funcoesAdministrativas;
}

// Set when the configuration holds a limit above zero, and therefore off when the administrative
// functions are not enabled.
int32_t* SangriaHabilitadaCB() {
    return &estado.config.sangriaHabilitada;
}

// Adds one movement to the record on disk: 0 and 1 are cash and cheque payments, 2 and 3 their
// reversals. Other indexes, or administrative functions switched off, leave the record untouched.
void RegistraMovimentoCaixaCB(int32_t indice, int64_t valor) {
    if (!estado.config.funcoesAdministrativas || indice < 0 || indice > 3) return;
    Caixa c;
    if (!LeCaixa(&c)) return;
    uint8_t* conta = c.b + 32 + 2 * indice;
    const int32_t n = static_cast<int16_t>(conta[0] | conta[1] << 8);
    // The count stops at 32767. One more would wrap to a negative number when read back as 16
    // bits.
    const int32_t nova = std::min<int32_t>(n + 1, std::numeric_limits<int16_t>::max());
    conta[0] = static_cast<uint8_t>(nova);
    conta[1] = static_cast<uint8_t>(nova >> 8);
    uint8_t* total = c.b + 40 + 4 * indice;
    // The sum is made in 64 bits and held at the largest 32-bit value, so a full total stays at
    // its top instead of starting again near zero. A negative amount adds nothing, though the
    // movement is counted.
    const uint64_t soma =
        std::min<uint64_t>(std::numeric_limits<uint32_t>::max(),
                           U32(total) + static_cast<uint64_t>(std::max<int64_t>(0, valor)));
    PoeU32(total, static_cast<uint32_t>(soma));
    if (GravaEstadoCaixaCB(c.b) != kTamanhoEstadoCaixaCB)
        TraceTexto("RegistraMovimentoCaixaCB", "Gravacao", "falhou");
}

// Compares the money in the desk with the configured limit and returns -25 with a message once it
// is reached. Without a limit or a readable record the flow goes on.
int32_t VerificaLimiteSangriaCB(PassoFluxo*) {
    if (estado.config.limiteSangria <= 0) return RET_PROXIMO;
    Caixa c;
    if (!LeCaixa(&c)) return RET_PROXIMO;
    // Signed: reversals may exceed the payments of the day.
    const int64_t saldo = static_cast<int64_t>(U32(c.b + 40)) -
                          static_cast<int64_t>(U32(c.b + 48)) +
                          static_cast<int64_t>(U32(c.b + 44)) - static_cast<int64_t>(U32(c.b + 52));
    // Reaching the limit exactly is enough. Cash of 50000 less 10000 reversed plus cheques of
    // 20000 gives 60000, which stops at a limit of 60000 and passes at 60001.
    if (saldo < estado.config.limiteSangria) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1343));
    return -25;
}

// ---- The send of a payment ----

Comprovante* CarregaComprovanteRespostaCB(int32_t n, int32_t vias, int32_t* encontradas) {
    *encontradas = 0;
    // Without a receipt object the caller gets null and a count of 0, and must test both before
    // delivering copies.
    Comprovante* comprovante = ComprovanteNavro();
    if (!comprovante) return nullptr;
    ComprovanteLimpa(comprovante);
    ComprovanteDefineCodigo(comprovante, "05");
    *encontradas = ComprovanteCarregaResposta(comprovante, "05", 0, vias, RespostaNavro(), n, 0);
    return comprovante;
}

namespace {

// The receipt copies an earlier reply of this call held back (a nested sale's or
// withdrawal's, with several receipts per coupon), moved out of the receipt object before
// this reply's are loaded into it.
class ComprovantesRetidosCB {
  public:
    // Takes over the copies only when several receipts per coupon are configured and a customer
    // copy is waiting; otherwise retido_ stays null and Entrega does nothing.
    ComprovantesRetidosCB() {
        Comprovante* atual = ComprovanteNavro();
        if (!Configuracao().multiplosCupons || !atual || !atual->via[kViaCliente]) return;
        retido_ = ComprovanteCria(atual->imprimeViaEstabelecimento);
        // After the swap the held copies belong to this object, and the shared receipt is the
        // fresh one, ready for the new reply.
        if (retido_) std::swap(*retido_, *atual);
    }
    // Covers the returns that leave before Entrega, or after a refusal in it: the copies are
    // released without being delivered.
    ~ComprovantesRetidosCB() { ComprovanteLibera(retido_); }
    // The object owns a raw pointer; a copy would release the same receipt twice.
    ComprovantesRetidosCB(const ComprovantesRetidosCB&) = delete;
    ComprovantesRetidosCB& operator=(const ComprovantesRetidosCB&) = delete;
    // Customer copy, then store copy (kept for reprint): 0, or -2 on a refusal.
    int32_t Entrega() {
        if (!retido_) return 0;
        if (ComprovanteEntregaVias(retido_, kViaCliente, 0) != 0 ||
            ComprovanteEntregaVias(retido_, kViaEstabelecimento, 1) != 0)
            return -2;
        retido_ = ComprovanteLibera(retido_);
        return 0;
    }

  private:
    Comprovante* retido_ = nullptr;
};

} // namespace

// Sends the request already in the buffer and carries an approval to its end. It returns 0 when
// the payment stands, -100 for a refused request, -5 for a failed exchange or code 131, another
// server code as it came, -42 without a confirmation or a stored pending record, and -2 when the
// host refuses a result. An indiceCaixa of -1 keeps the payment out of the desk.
int32_t EnviaConfirmaPagamentoCB(int32_t tipoConfirmacao, int32_t tamanho, uint16_t palavra,
                                 const char* esperado, int32_t indiceCaixa, const char* codigoForma,
                                 int32_t vinculada) {
    const char* funcao = "EnviaConfirmaPagamentoCB";
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoCB, palavra, tamanho, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    if (codigo != 0) {
        // The server answered with a refusal, so there is no payment to undo and the pending
        // request is dropped.
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo == 131 ? -5 : codigo;
    }
    // The list must be empty before the walk, which adds the records 24 of this reply;
    // GravaRegistrosPendentes saves them at the end.
    ReiniciaListaRegistrosPendentes(0);
    RespostaPagamento r;
    LeRespostaPagamento(n, esperado, &r);
    if (!r.temConfirmacao) {
        // The unanswered request stays to be undone at the next call.
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -42;
    }
    // Built before the load on purpose: CarregaComprovanteRespostaCB clears the shared receipt and
    // would destroy the held copies.
    ComprovantesRetidosCB retidos;
    int32_t vias = 0;
    Comprovante* comprovante = CarregaComprovanteRespostaCB(n, estado.vias, &vias);
    // The pending record goes to disk before anything of the approval reaches the host.
    uint32_t rede = 0;
    // The code comes from the first document whose record is complete. With none it stays 0.
    for (const std::string& h : r.registroDocumento)
        if (h.size() >= 37) {
            rede = static_cast<uint32_t>(ConverteTextoParaInt(h.substr(34, 3).c_str()));
            break;
        }
    TraceTamanhoTexto("EPDCB-1", "DadosConfirmacao", r.confirmacao.c_str());
    GuardaPendenteTerminal guarda(kRequisicaoCB);
    const int32_t g =
        guarda.Grava(rede, r.confirmacao.c_str(), static_cast<int32_t>(r.confirmacao.size()),
                     static_cast<uint32_t>(tipoConfirmacao), vinculada);
    // Two failures are told apart: a record that was not written shows message 163, while one that
    // was written with a nonzero result ends without it.
    if (!guarda.Gravado()) {
        TraceInteiro(funcao, "Pendente", g);
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(163));
        return -42;
    }
    if (g != 0) return -42;
    // The held receipts first: they belong to this payment, which now stands.
    if (retidos.Entrega() != 0) return -2;
    if (!r.display.empty() &&
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, r.display.c_str(), nullptr) != 0)
        return -2;
    if (Entrega(608, codigoForma) != 0) return -2;
    if (EntregaDocumentos(r) != 0) return -2;
    if (const std::string chave = ChaveCheque(); !chave.empty() && Entrega(613, chave) != 0)
        return -2;
    if (!r.textoK.empty() && Entrega(120, r.textoK) != 0) return -2;
    // Customer copy first, then the store copy. With no copy in the reply the payment still goes
    // on.
    if (comprovante && vias > 0) {
        if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0) return -2;
        if (ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1) != 0) return -2;
    }
    // Reached only after the host accepted everything; each return of -2 above leaves without
    // concluding the record. The records 24 are saved after it, for the next send.
    guarda.Conclui();
    GravaRegistrosPendentes(0);
    // Counted once the payment stands.
    if (indiceCaixa >= 0)
        for (int32_t i = 0; i < estado.quantidade; ++i)
            RegistraMovimentoCaixaCB(indiceCaixa, Total(&estado.documentos[i]));
    // The result is ignored because the payment already stands. The call serves to warn that the
    // limit has been reached.
    VerificaLimiteSangriaCB(nullptr);
    return 0;
}

// ---- Reversals ----

namespace {

struct RespostaEstorno {
    std::string confirmacao;
    bool temConfirmacao = false;
    std::string display;
    std::string r; // the reversal record 'h' "02" or "03"
};

// The counterpart of LeRespostaPagamento for a single document. It has the same effects during the
// walk: results 635 to 637 go out and records 24 join the pending list.
void LeRespostaEstorno(int32_t n, RespostaEstorno* e) {
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const uint8_t* d = reg.dados;
        const int32_t t = reg.tamanho;
        switch (reg.codigoReal) {
        case 'Z':
            e->confirmacao = std::string(Bytes(d, t, 0, kMaximoConfirmacao));
            e->temConfirmacao = true;
            break;
        case 'D':
            e->display = std::string(Bytes(d, t, 0, kMaximoDisplay));
            break;
        case 'h': {
            const std::string_view sub = Bytes(d, t, 0, 2);
            if (sub == "99") {
                for (auto [tipo, de, q] :
                     {std::array<int32_t, 3>{635, 27, 8}, std::array<int32_t, 3>{636, 35, 4},
                      std::array<int32_t, 3>{637, 39, 4}}) {
                    const std::string v(
                        Bytes(d, t, static_cast<std::size_t>(de), static_cast<std::size_t>(q)));
                    if (!v.empty()) RecebeResultado(tipo, v.c_str());
                }
            } else if (sub == "02" || sub == "03") {
                // Cut at 100 bytes; EntregaR reads no further than byte 94. A later 02 or 03
                // record replaces an earlier one.
                e->r = std::string(Bytes(d, t, 0, 100));
            } else if (sub == "24") {
                const std::string dado(Bytes(d, t, 0, static_cast<std::size_t>(t)));
                InsereRegistroPendente(dado.c_str(), 0);
            }
            break;
        }
        default:
            break;
        }
    });
}

// A field of the reversal record only when the record holds all of it.
std::string CampoR(const std::string& r, std::size_t de, std::size_t n) {
    // Gives an empty text instead of a partial field, so EntregaR skips what a short record does
    // not hold.
    return de + n <= r.size() ? r.substr(de, n) : std::string();
}

// Hands out what the reversal record holds and returns -2 at the first refusal. An empty record
// passes every test below without a result and returns 0.
int32_t EntregaR(const std::string& r) {
    const int32_t tipo =
        Digitos(reinterpret_cast<const uint8_t*>(r.data()), static_cast<int32_t>(r.size()), 0, 2);
    if (tipo == 2 || tipo == 3) {
        // Triples of result type, offset and length. Results 614 and 611 sit where the payment
        // record has them, at 28 and 16; 620 and 621 take 6 bytes from 59 and 12 from 47.
        for (auto [resultado, de, n] :
             {std::array<int32_t, 3>{614, 28, 6}, std::array<int32_t, 3>{611, 16, 12},
              std::array<int32_t, 3>{620, 59, 6}, std::array<int32_t, 3>{621, 47, 12}}) {
            const std::string v =
                CampoR(r, static_cast<std::size_t>(de), static_cast<std::size_t>(n));
            if (!v.empty() && Entrega(resultado, v) != 0) return -2;
        }
    }
    if (r.size() >= 37) {
        char forma[8];
        std::snprintf(forma, sizeof forma, "%03d",
                      MapeiaCodigoFormaCB(ConverteTextoParaInt(r.substr(34, 3).c_str())));
        if (Entrega(623, r.substr(6, 4) + r.substr(28, 6) + forma) != 0) return -2;
    }
    if (tipo == 3 && r.size() >= 95) {
        // The same 26 characters as ChaveCheque, with the data starting at 66: its position 11 is
        // 77 here and 22 is 88. The kind at 65 is '1' for the layout that slot 3 marks with '0'.
        // The longest cut ends at 95, hence the size test.
        const std::string chave = r[65] == '1'
                                      ? r.substr(66, 3) + r.substr(69, 3) + r.substr(72, 4) +
                                            r.substr(77, 10) + r.substr(88, 6)
                                      : r.substr(74, 3) + r.substr(66, 3) + r.substr(69, 4) +
                                            "000" + r.substr(88, 7) + r.substr(77, 6);
        if (Entrega(613, chave) != 0) return -2;
    }
    return 0;
}

} // namespace

// Reads a reversal reply without sending anything, and hands out its results. The return is the
// length of the reversal record, 0 when there is none, or -1 if a text passed its limit.
int32_t InterpretaRespostaEstornoCB(int32_t n) {
    RespostaEstorno r;
    LeRespostaEstorno(n, &r);
    if (r.r.size() > 100 || r.confirmacao.size() > kMaximoConfirmacao ||
        r.display.size() > kMaximoDisplay)
        return -1;
    // The results of the reversal record, as the reply hands them.
    EntregaR(r.r);
    return static_cast<int32_t>(r.r.size());
}

int32_t IncluiDocumentoEstornoCB(PassoFluxo*) {
    // A reversal holds one document: going back to correct it replaces it, the field store
    // keeps what was typed.
    for (Documento& d : estado.documentos)
        d.Apaga();
    estado.quantidade = 0;
    Documento& d = estado.documentos[0];
    for (std::size_t i = 0; i < kQuantidadeSlots; ++i)
        d.campo[i].assign(Campo(kSlotsDocumento[i]));
    estado.quantidade = 1;
    return RET_PROXIMO;
}

// Reverses the payment of the first document in the table. The form in slot 1 picks the subcode,
// and the subcode decides which card fields follow. A refusal by the server gives -40 whatever its
// code; the other failures use the same values as a payment.
int32_t ExecutaEstornoPagamentoContaCB(PassoFluxo*) {
    const char* funcao = "ExecutaEstornoPagamentoContaCB";
    if (estado.quantidade < 1) return -100;
    const int32_t forma = ConverteTextoParaInt(ObtemCampo(1));
    const char* subcodigo = forma == 1              ? "48"
                            : forma == 2            ? "49"
                            : forma == 7            ? "52"
                            : estado.debitoViaVenda ? "53"
                                                    : "50";
    const int64_t valor = std::max<int64_t>(0, ValorCentavosCB(CampoDocumentoCB(0, 28)));
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, subcodigo);
    // Follows the layout of a payment's document block, with the count and the three partial
    // amounts left blank. The amount comes from slot 28, what was paid, and not from Total.
    e.Texto("").Texto(DecimalCB(valor).c_str()).Texto("").Texto("").Texto("");
    if (estado.grupo == 2) {
        const char* tipo = !CampoLinha(0, 30).empty()   ? "0"
                           : !CampoLinha(0, 66).empty() ? "2"
                                                        : "1";
        e.Texto(tipo);
    }
    e.Texto(IdentificacaoDocumentoCB(0).c_str());
    e.Texto(VencimentoAAAAMMDD(CampoDocumentoCB(0, 31)).c_str());
    e.Texto(CampoDocumentoCB(0, 36));
    if (std::strcmp(subcodigo, "50") == 0) {
        // The debit card's own sale: the card, the amount, its document and date.
        const int32_t rede = ObtemCodigoRede();
        e.Texto("35").Texto(rede > 0 ? DecimalCB(rede).c_str() : "").Adm().Cartao();
        e.Texto(DecimalCB(valor).c_str());
        const std::string_view data = Campo(26);
        // One field made of three pieces: the document number of the sale, a byte of value 4 as
        // separator, and the first four characters of the date.
        e.P(ObtemCampo(13)).P('\x04').P(std::string(data.substr(0, 4)).c_str()).Fim();
        e.Tag("CSEG:", 10);
    } else if (forma == 7) {
        e.Texto("1").Cartao().Texto(CampoPreenchido(9) ? ObtemCampo(9) : "").Campo(52);
        e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    }
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoCB, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    if (codigo != 0) {
        // An answered refusal leaves nothing to undo. When the confirmation is missing, further
        // down, the request is kept pending instead.
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    ReiniciaListaRegistrosPendentes(0);
    RespostaEstorno r;
    LeRespostaEstorno(n, &r);
    if (!r.temConfirmacao) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -42;
    }
    Comprovante* comprovante = ComprovanteNavro();
    int32_t vias = 0;
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        ComprovanteDefineCodigo(comprovante, "05");
        vias = ComprovanteCarregaResposta(comprovante, "05", 0, estado.vias, RespostaNavro(), n, 0);
    }
    // The three digits at 34 of the reversal record, or 0 when it is short. The clamp keeps a
    // negative number from becoming a huge unsigned one.
    const uint32_t operacao =
        r.r.size() >= 37
            ? static_cast<uint32_t>(std::max(0, ConverteTextoParaInt(r.r.substr(34, 3).c_str())))
            : 0;
    // The pending record first: nothing of the reversal reaches the host before it is on disk.
    GuardaPendenteTerminal guarda(kRequisicaoCB);
    const int32_t g = guarda.Grava(operacao, r.confirmacao.c_str(),
                                   static_cast<int32_t>(r.confirmacao.size()), 5);
    if (!guarda.Gravado() || g != 0) {
        TraceInteiro(funcao, "Pendente", g);
        if (!guarda.Gravado()) MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(163));
        return -42;
    }
    if (!r.display.empty()) MostraCB(CMD_MENSAGEM, r.display);
    int32_t entrega = EntregaR(r.r);
    // Each delivery runs only if the one before was accepted, so entrega holds the first refusal
    // and one test below covers them all.
    if (entrega == 0) entrega = Entrega(602, DecimalCB(valor));
    if (entrega == 0 && comprovante && vias > 0 && !estado.estornoAninhado) {
        entrega = ComprovanteEntregaVias(comprovante, kViaCliente, 0);
        if (entrega == 0) entrega = ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1);
    }
    if (entrega != 0) {
        // The reversal is already approved and on disk. A host that refuses its results does not
        // register it, so it is marked as undone and the undo is sent right away.
        guarda.Desfaz();
        ResolvePendencias();
        return -2;
    }
    guarda.Conclui();
    GravaRegistrosPendentes(0);
    // Only what entered the desk leaves it: cash and cheque payments.
    if (forma == 1 || forma == 2) RegistraMovimentoCaixaCB(forma == 1 ? 2 : 3, valor);
    return 0;
}

// Writes the header by hand with a fixed "3" instead of the current group. The exchange,
// confirmation and receipts are left to EnviaRecebeTransacao.
int32_t ExecutaEstornoBeneficioCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("").Adm().Texto("3").Texto("17").Texto(
        DecimalCB(std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(28)))).c_str());
    e.Cartao().Campo(36);
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 4, kRequisicaoCB, e.Palavra(), e.Tamanho(), &tamanhoResposta,
                                "05", "9900", TextoMensagem(117), nullptr);
}

// Sends the transfer closing and confirms it the way a payment is confirmed, but without document
// results or desk movements. The bar code in slot 30 is optional.
int32_t ExecutaFechamentoRepasseCB(PassoFluxo*) {
    const std::string_view barras = Campo(30);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "82");
    e.Numero(estado.config.repasse);
    if (!barras.empty()) {
        // The bar code is split over two fields, the inverted first character and the code from
        // the third character on. Without one both go empty, which keeps the number of fields.
        e.Texto(barras[0] == '0' ? "1" : "0");
        e.Texto(barras.size() > 2 ? std::string(barras.substr(2)).c_str() : "");
    } else {
        e.Texto("").Texto("");
    }
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoCB, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    if (codigo != 0) {
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo == 131 ? -5 : codigo;
    }
    RespostaPagamento r;
    LeRespostaPagamento(n, "", &r);
    if (!r.temConfirmacao) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -42;
    }
    uint32_t operacao = 0;
    // A second walk is needed because LeRespostaPagamento keeps an 01 record only for a document
    // that is in the table, and this operation does not depend on one.
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d = Bytes(reg.dados, reg.tamanho, 0, 64);
        if (reg.codigoReal == 'h' && d.size() >= 37 && d.substr(0, 2) == "01")
            operacao = static_cast<uint32_t>(
                std::max(0, ConverteTextoParaInt(std::string(d.substr(34, 3)).c_str())));
    });
    Comprovante* comprovante = ComprovanteNavro();
    int32_t vias = 0;
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        ComprovanteDefineCodigo(comprovante, "05");
        vias = ComprovanteCarregaResposta(comprovante, "05", 0, estado.vias, RespostaNavro(), n, 0);
    }
    // The pending record before the receipts.
    GuardaPendenteTerminal guarda(kRequisicaoCB);
    const int32_t g = guarda.Grava(operacao, r.confirmacao.c_str(),
                                   static_cast<int32_t>(r.confirmacao.size()), 0);
    // The receipts wait for the record to be on disk, so an interruption while they are delivered
    // still finds the operation pending.
    if (!guarda.Gravado() || g != 0) {
        if (!guarda.Gravado()) MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(163));
        return -42;
    }
    if (!r.display.empty()) MostraCB(CMD_MENSAGEM, r.display);
    if (comprovante && vias > 0 &&
        (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
         ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1) != 0))
        return -2;
    guarda.Conclui();
    return 0;
}

int32_t* RepasseCB() {
    return &estado.config.repasse;
}

// Chooses the query by the current function, 2, 5 or another, and for all but 5 also by the group.
// Group 2 gives "13" or "12", the others "11" or "10".
int32_t ExecutaConsultaCartaoCB() {
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    const char* codigo = funcao == 2   ? (estado.grupo == 2 ? "13" : "11")
                         : funcao == 5 ? "14"
                                       : (estado.grupo == 2 ? "12" : "10");
    EscritorCampos e;
    e.Texto("").Adm().Texto(codigo).Cartao().Texto(CampoPreenchido(15) ? ObtemCampo(15) : "");
    // Uses the number of documents in the table, but at least 1, since the card may be consulted
    // before the first document is included.
    if (funcao != 5) e.Texto(("SEQ_CB:" + DecimalCB(std::max(estado.quantidade, 1))).c_str());
    if (e.Excedida()) return -100;
    return EnviaRecebeConsultaBinNavro(e.Tamanho());
}

// Pays the whole table with a card in one request. Slot 1 must hold 3 or 4; any other form gives
// -41 before anything is built.
int32_t ExecutaPagamentoCartaoCB(PassoFluxo*) {
    const int32_t modalidade = ConverteTextoParaInt(ObtemCampo(1));
    if (modalidade != 3 && modalidade != 4) return -41;
    const int64_t soma = SomaDocumentosCB();
    const int32_t rede = ObtemCodigoRede();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, modalidade == 4 ? "18" : "19");
    EscreveBlocoDocumentosCB(e);
    // The card part is a transaction inside the bill payment, with its own code, network and store
    // fields before the card data.
    e.Texto(modalidade == 4 ? "32" : "56").Texto(rede > 0 ? DecimalCB(rede).c_str() : "").Adm();
    // The two forms order their fields differently: form 4 sends the amount before the card, form
    // 3 after it and among more fields. The empty ones hold positions and cannot be dropped.
    if (modalidade == 4) {
        e.Texto(DecimalCB(soma).c_str())
            .Cartao()
            .Texto(CampoPreenchido(9) ? ObtemCampo(9) : "")
            .Texto("");
    } else {
        e.Texto(CampoPreenchido(7) ? "1" : "2").Texto("4").Cartao().Texto(DecimalCB(soma).c_str());
        e.Texto("1").Texto("").Texto(CampoPreenchido(15) ? ObtemCampo(15) : "").Texto("").Texto("");
        e.Texto(CampoPreenchido(9) ? ObtemCampo(9) : "");
    }
    e.Tag("CSEG:", 10);
    if (e.Excedida()) return -100;
    // Both forms expect "18" in the reply's 'A' records, although form 3 is sent as "19". The -1
    // keeps card payments out of the desk totals.
    return EnviaConfirmaPagamentoCB(2, e.Tamanho(), e.Palavra(), "18", -1, "0100");
}

// IniciaOperacaoCB: banking/ParametrosCB.cpp, beside the parameter blocks it checks.

int32_t IniciaOperacaoDebitoCB(PassoFluxo*) {
    return IniciaOperacaoCB(estado.codigoOperacaoPagamento);
}

// Joins message 36 and the card name from the session and stores the result as message 1500. With
// no name, the trimming removes the blank that was put between them.
int32_t MontaTextoCartaoBancoCB(PassoFluxo*) {
    std::string texto = AparaCB(std::string(TextoMensagem(36)) + " " + estado.nomeCartaoBanco);
    DefineTextoMensagem(1500, texto.c_str());
    return RET_PROXIMO;
}

void DefinePagamentoCartaoDebitoCB(int32_t habilitado) {
    estado.pagamentoDebitoCB = habilitado != 0;
    // AND-ed with the tax forms' CB debit flag when the session gave them.
    if (estado.sub28) estado.pagamentoDebitoCB &= estado.formasTributo[2];
}

int32_t* PagamentoCartaoDebitoCBHabilitado() {
    return &estado.pagamentoDebitoCB;
}

// Accepts form 7 alone and gives -41 otherwise. The document block is the one the card payments
// use; the card, the password field and its tags come after it.
int32_t ExecutaPagamentoCartaoDebitoCB(PassoFluxo*) {
    if (ConverteTextoParaInt(ObtemCampo(1)) != 7) return -41;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "20");
    EscreveBlocoDocumentosCB(e);
    e.Texto("1").Cartao().Texto(CampoPreenchido(9) ? ObtemCampo(9) : "").Campo(52);
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    if (e.Excedida()) return -100;
    return EnviaConfirmaPagamentoCB(2, e.Tamanho(), e.Palavra(), "20", -1, "0100");
}

int32_t* ColetaCodigoSegurancaCB() {
    return &estado.coletaCodigoSeguranca;
}

int32_t* FormasEstornoCB() {
    return estado.formasEstorno;
}

// ---- Session ----

int32_t InterpretaRespostaSessaoCB(int32_t n) {
    // The records below append to these lists and OR into the reversal flags. Without clearing, a
    // second session would keep entries from the first.
    estado.redes.clear();
    estado.redesPermitidas.clear();
    estado.lojasRede.clear();
    std::fill(std::begin(estado.formasEstorno), std::end(estado.formasEstorno), 0);
    bool aceita = false, sub05 = false, nomeVisto = false;
    std::string registroA;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        switch (r.codigoReal) {
        case 'A':
            registroA = std::string(Bytes(r.dados, r.tamanho, 0, kMaximoRegistroA));
            // Bytes 2 and 3 of the 'A' record carry the outcome, and "00" accepts the session. A
            // reply without such a record counts as not accepted.
            aceita = registroA.size() >= 4 && registroA.compare(2, 2, "00") == 0;
            break;
        case '5':
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), reinterpret_cast<const char*>(r.dados),
                                 r.tamanho, nullptr);
            break;
        case 'h':
            // The same length test as in LeRegistroH, so a record too short to set the flags does
            // not suppress their defaults below.
            if (r.tamanho >= 2 && r.dados[0] == '0' && r.dados[1] == '5' && r.tamanho >= 30)
                sub05 = true;
            LeRegistroH(r.dados, r.tamanho, &nomeVisto);
            break;
        default:
            break;
        }
    });
    if (!aceita) return 1;
    if (registroA.size() >= 7) {
        const auto* a = reinterpret_cast<const uint8_t*>(registroA.data());
        const int32_t tam = static_cast<int32_t>(registroA.size());
        // One digit for the receipt copies and two for the document limit. If they are not digits
        // the earlier value stays. The limit is clamped to at least 1 and at most the table size,
        // so "00" becomes 1.
        if (const int32_t v = Digitos(a, tam, 4, 1); v >= 0) estado.vias = v;
        if (const int32_t m = Digitos(a, tam, 5, 2); m >= 0)
            estado.maximoDocumentos = std::clamp(m, 1, kMaximoDocumentosTabelaCB);
    }
    // A server that sends no 05 record permits the first three forms; the two others stay off, as
    // they were zeroed above.
    if (!sub05) estado.formasEstorno[0] = estado.formasEstorno[1] = estado.formasEstorno[2] = 1;
    return 0;
}

// Reads a payment reply without sending anything and returns how many pieces were found. A
// confirmation and two documents with both of their records give 5. A text over its limit gives
// -1.
int32_t InterpretaRespostaPagamentoCB(int32_t n, const char* esperado) {
    RespostaPagamento r;
    LeRespostaPagamento(n, esperado, &r);
    int32_t lidos = r.temConfirmacao ? 1 : 0;
    for (int32_t i = 0; i < kMaximoDocumentosTabelaCB; ++i)
        lidos += !r.registroDocumento[i].empty() + !r.dadosDocumento[i].empty();
    if (r.confirmacao.size() > kMaximoConfirmacao || r.textoK.size() > kMaximoTextoK ||
        r.display.size() > kMaximoDisplay)
        return -1;
    return lidos;
}

// Opens a session for the group and returns 0 when it is accepted, 1 otherwise. The reason goes to
// texto and stays empty when no reply came, so the caller can tell a failed connection from a
// refusal.
int32_t ExecutaAberturaSessaoCB(int32_t grupo, std::string* texto) {
    texto->clear();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("").Adm().Numero(grupo).Texto("00");
    if (e.Excedida()) return 1;
    MostraCB(CMD_MENSAGEM, TextoMensagem(5));
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &codigo, 0);
    if (n < 1) return 1;
    if (codigo != 0) {
        *texto = TextoResposta(codigo, n);
        // Only a reply with an error code withdraws the services; a failed exchange or an
        // unaccepted reply leaves the switch as it was.
        estado.servicosDisponiveis = 0;
        return 1;
    }
    const bool aceita = InterpretaRespostaSessaoCB(n) == 0;
    if (!aceita) {
        *texto = TextoResposta(codigo, n);
        return 1;
    }
    // An accepted session offers the correspondent's services again, as the configuration
    // does: while the cash desk is enabled, only with the desk open.
    estado.servicosDisponiveis = ObtemEstadoCaixaCB();
    return 0;
}

// Starts a call: reset, then group 1, then the session. The group has to follow the reset, which
// sets it to 0.
int32_t IniciaCB(PassoFluxo*) {
    ReiniciaEstadoCB();
    RecebeResultado(5501, "1");
    estado.grupo = 1;
    std::string texto;
    const int32_t r = ExecutaAberturaSessaoCB(1, &texto);
    // The private-label payments do not need the correspondent's session.
    if (r == 0 || ExistePagamentoCartaoHabilitadoCB()) return RET_PROXIMO;
    // No text means that no reply came from the server, so there is no message of its own to show.
    if (texto.empty()) return -5;
    MostraCB(CMD_MENSAGEM_ESPERA, texto);
    return -5;
}

// Returns the module to its state before a session. The configuration, the number of receipt
// copies and the services switch are kept, and the field store is not touched.
void ReiniciaEstadoCB() {
    ReiniciaParametrosCB();
    ReiniciaPagueFacilCB();
    ReiniciaEmprestimoCB();
    ReiniciaPropostaCB();
    for (Documento& d : estado.documentos)
        d.Apaga();
    estado.quantidade = 0;
    estado.grupo = 0;
    estado.numeroDocs = ParametrosChamadaAtual().numeroDocsCB;
    estado.restringeRedes = 0;
    estado.codigoOperacaoPagamento = -1;
    // The second payment form is carried across the reset, while the other three go back to
    // permitted.
    const int32_t cheque = estado.formasConta[1];
    estado.formasConta[0] = estado.formasConta[2] = estado.formasConta[3] = 1;
    estado.formasConta[1] = cheque;
    std::fill(std::begin(estado.formasTributo), std::end(estado.formasTributo), 0);
    estado.formasEstorno[0] = estado.formasEstorno[1] = estado.formasEstorno[2] = 1;
    estado.formasEstorno[3] = estado.formasEstorno[4] = 0;
    estado.debitoViaVenda = 0;
    estado.coletaDigitoAgencia = 1;
    estado.coletaCodigoSeguranca = Ajustes().coletaCodigoSeguranca;
    estado.pagamentoDebitoCB = 0;
    estado.sub28 = 0;
}

// Reads the settings and then derives from them what the services offer. It can run again: each
// value is replaced, not added to.
void CarregaConfiguracaoCB() {
    const char* ini = ArquivoConfiguracao();
    const char* s = "CorrespondenteBancario";
    AjustesCB& c = estado.config;
    c.incluiMenu = LeAjusteInteiro(ini, s, "IncluiMenuAdministrativo");
    RegistraMenuGerencialCB(c.incluiMenu);
    c.permiteValorTotalDiferente = LeAjusteInteiro(ini, s, "PermiteValorTotalDiferente");
    c.funcoesAdministrativas = LeAjusteInteiro(ini, s, "HabilitaFuncoesAdministrativas");
    // The limit starts at zero and is read only when the administrative functions are exactly 1,
    // so without them the withdrawal check stays off.
    c.limiteSangria = 0;
    if (c.funcoesAdministrativas == 1) {
        char limite[32] = {};
        LeAjusteTexto(ini, s, "ValorLimiteSangria", limite);
        c.limiteSangria = std::max<int64_t>(0, ValorCentavosCB(limite));
    }
    c.sangriaHabilitada = c.limiteSangria > 0;
    c.repasse = LeAjusteInteiro(ini, s, "HabilitaTransacaoRepasseCB");
    c.validaRedeTef = LeAjusteInteiro(ini, s, "ValidaRedeTefCB");
    char modos[16] = {};
    LeAjusteTexto(ini, s, "ConfigColetaPgto", modos);
    // Starts from the default so that a short setting fills only its first positions: "24" gives
    // "24111". A character outside '1' to '4' becomes '1'.
    std::memcpy(c.coletaPgto, "11111", 6);
    for (std::size_t i = 0; i < 5 && modos[i]; ++i)
        c.coletaPgto[i] = modos[i] >= '1' && modos[i] <= '4' ? modos[i] : '1';
    // Must come after the settings are read, because ObtemEstadoCaixaCB looks at the
    // administrative functions first.
    estado.servicosDisponiveis = ObtemEstadoCaixaCB();
    CarregaConfiguracaoEmprestimoCB();
}

// Erases the documents and frees the lists at the end of a transaction. The lists are swapped with
// empty ones because clear() would keep their memory.
void LiberaDadosTransacaoCB() {
    LiberaPagueFacilCB();
    LiberaEmprestimoCB();
    LiberaTalonariosCB();
    for (Documento& d : estado.documentos)
        d.Apaga();
    estado.quantidade = 0;
    std::vector<std::string>().swap(estado.redes);
    std::vector<std::string>().swap(estado.redesPermitidas);
    std::vector<std::pair<std::string, std::string>>().swap(estado.lojasRede);
}

void FinalizaCB() {
    LiberaDadosTransacaoCB();
    LiberaDocumentosAutomacaoCB();
}

// Removes blanks at both ends and leaves those inside; other white space stays. A text of blanks
// alone becomes empty.
std::string AparaCB(std::string_view v) {
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    return std::string(v);
}

std::string DecimalCB(int64_t v) {
    char t[24];
    std::snprintf(t, sizeof t, "%lld", static_cast<long long>(v));
    return t;
}

void MostraCB(int32_t comando, const std::string& texto) {
    ColetaCampo(comando, -1, 0, 0, texto.c_str(), nullptr);
}

// Like substr, but a start past the end gives an empty view, where substr would throw.
std::string_view ParteCB(std::string_view d, std::size_t de, std::size_t n) {
    return de >= d.size() ? std::string_view() : d.substr(de, n);
}

int32_t DigitosCB(std::string_view d, std::size_t p, std::size_t n) {
    const std::string_view v = ParteCB(d, p, n);
    // A piece cut short by the end of the text is refused, not read as a smaller number. The
    // callers must keep n small enough for an int32_t.
    if (v.size() != n) return -1;
    int32_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        r = r * 10 + (c - '0');
    }
    return r;
}

// ---- Card payments through a nested sale ----

int32_t MontaRequisicaoPagamentoCB(int32_t forma, const char* dadosPagamento,
                                   const std::string& final, int32_t vinculada) {
    // Pays the table with subcode 28, describing the payment as one text joined by colons. A
    // dadosPagamento from the caller is used as it is; otherwise the text is built here from the
    // form and the typed fields.
    const int64_t soma = SomaDocumentosCB();
    std::string dados;
    if (dadosPagamento) {
        dados = dadosPagamento;
    } else if (forma == 3 || forma == 4) {
        const int32_t rede = ObtemCodigoRede();
        // Gives form:sum:network:document:date, then slot 131 if filled, then final. For network
        // 125 the document comes from slot 127 instead of 63. As slot 131 is optional, a reader
        // must take the last piece by counting from the end.
        dados = DecimalCB(forma) + ":" + DecimalCB(soma) + ":" + DecimalCB(rede) + ":" +
                std::string(Campo(rede == 125 ? 127 : 63)) + ":" + std::string(Campo(26));
        if (CampoPreenchido(131)) dados += ":" + std::string(Campo(131));
        dados += ":" + final;
    } else if (forma == 6) {
        dados = "6:" + DecimalCB(soma) + ":" + std::string(Campo(63)) + ":" +
                std::string(Campo(26)) + ":" + final;
    } else {
        // The remaining forms need just the form and the sum, for example "1:15000".
        dados = DecimalCB(forma) + ":" + DecimalCB(soma);
    }
    // The payer's documents are asked before the request is built in the buffer.
    FormataIdentificacaoPagadorCB(soma);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "28");
    EscreveBlocoDocumentosCB(e);
    e.Texto(dados.c_str());
    EscrevePagadorVersaoCB(e);
    if (e.Excedida()) return -100;
    // vinculada is the sequence of the nested sale, if any. It goes into the pending record, which
    // ties this approval to that sale.
    return EnviaConfirmaPagamentoCB(2, e.Tamanho(), 0, "18", -1, "0100", vinculada);
}

namespace {

bool RedeNaLista(const std::vector<std::string>& lista, const std::string& rede) {
    return std::find(lista.begin(), lista.end(), rede) != lista.end();
}

int32_t RedeNaoPermitida() {
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1364));
    return -41;
}

} // namespace

// Finds the card's network and decides whether the bill can be paid by a debit sale on it. It may
// also switch to the store code the session gave for that network.
int32_t ValidaRedeCartaoDebitoCB(PassoFluxo*) {
    if (const int32_t r = ExecutaConsultaCartao(); r != RET_PROXIMO) return r;
    const int32_t codigo = ObtemCodigoRede();
    char rede[16];
    // Padded to three digits so that it compares equal to the codes of the session: network 5
    // becomes "005".
    std::snprintf(rede, sizeof rede, "%3.3d", static_cast<int>(codigo));
    if (estado.restringeRedes && !RedeNaLista(estado.redesPermitidas, rede))
        return RedeNaoPermitida();
    for (const auto& [redeLoja, loja] : estado.lojasRede) {
        if (redeLoja != rede) continue;
        // The sale goes under the network's store code, and its confirmation and undo name
        // that code whatever code the later frames carry.
        DefineLojaAlternativa(loja.c_str());
        IndicadoresResposta().IncluiLojaConfirmacao = 1;
        // The store has changed, so the card is consulted again under the new code. The answer has
        // to name the same network, since the store was chosen for it.
        if (const int32_t r = ExecutaConsultaCartao(); r != RET_PROXIMO) return r;
        if (ObtemCodigoRede() != codigo) {
            MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(128));
            return -41;
        }
        LimpaIndicadoresTrn();
        return RET_PROXIMO;
    }
    // No store came for this network. The setting decides whether that is a refusal or the sale
    // goes on under the configured store.
    if (estado.config.validaRedeTef) return RedeNaoPermitida();
    LimpaIndicadoresTrn();
    return RET_PROXIMO;
}

// Runs a card sale for the amount and then pays the bills with it. Both run under an abort point,
// so the marks and the store are put back and the sale is undone when either of them fails.
int32_t ExecutaPagamentoDebitoVendaCB(PassoFluxo*) {
    DefineMarcasVendaAninhada(1, 1, 1);
    // The sale's approval is recorded already undone: until the payment's own approval
    // hands it back to the host, a crash or a failure leaves the card not charged.
    DefineAprovacaoAninhada(true);
    const int32_t venda =
        ExecutaSobPontoAborto([] { return InterpretaFluxo(FluxoVendaDebitoAninhadaCB()); });
    DefineAprovacaoAninhada(false);
    // Read before the configured store is restored, because the payment must name the store under
    // which the sale was made. It holds eight characters and the terminator.
    char lojaVenda[9];
    ObtemCodigoLojaMensagem(lojaVenda);
    RestauraLojaConfigurada();
    IndicadoresResposta().IncluiLojaConfirmacao = 0;
    DefineMarcasVendaAninhada(0, 0, 0);
    // A negative sequence means that no approval was recorded, and then there is nothing to undo.
    const int32_t sequencia = SequenciaAprovacaoAninhada();
    if (venda != 0) {
        // An approved sale the flow then failed is already undone: sent now.
        if (sequencia >= 0) ResolvePendencias();
        return venda;
    }
    LiberaCampo(82);
    const int32_t r = ExecutaSobPontoAborto(
        [&] { return MontaRequisicaoPagamentoCB(4, nullptr, lojaVenda, sequencia); });
    if (r != 0 && sequencia >= 0) {
        // Only this sale's own record, by its sequence: the coupon's other payments stay.
        DecideConfirmacaoSequencia(sequencia, kDecisaoDesfaz);
        ResolvePendencias();
    }
    return r;
}

// ---- The reversal of a debit through a sale ----

namespace {

// "DDMM" as DDMMYYYY: this year, or the last one when that day lies after today.
std::string DataComAno(std::string_view ddmm) {
    char hoje[9] = {};
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
    // Today's year is the first guess. Month and day are then compared as "MMDD" texts: with 28
    // December on the sale and 10 January today, "1228" is greater than "0110" and the year goes
    // back by one.
    int32_t ano = ConverteTextoParaInt(std::string(hoje, 4).c_str());
    if (std::string(ddmm.substr(2, 2)) + std::string(ddmm.substr(0, 2)) > std::string(hoje + 4, 4))
        --ano;
    char t[16];
    std::snprintf(t, sizeof t, "%.4s%04d", std::string(ddmm).c_str(), static_cast<int>(ano));
    return t;
}

// Keeps empty pieces, so positions can be counted: "a::b" gives three. An empty text gives one
// empty piece. The views look into t and must not outlive it.
std::vector<std::string_view> Divide(std::string_view t, char separador) {
    std::vector<std::string_view> v;
    for (;;) {
        const std::size_t p = t.find(separador);
        v.push_back(t.substr(0, p));
        if (p == std::string_view::npos) return v;
        t.remove_prefix(p + 1);
    }
}

} // namespace

// Asks the server how the last document was paid. Mode 1 hands the raw list out as result 713;
// mode 0 stores the sale's document and date in slots 13 and 26 and returns its code and store. A
// return of 0 with an empty codigo means that no card sale was found.
int32_t ConsultaFormaPagamentoDocumentoCB(int32_t modo, std::string* codigo, std::string* loja) {
    if (codigo) codigo->clear();
    if (loja) loja->clear();
    const int32_t q = estado.quantidade;
    std::string lista;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        EscreveCabecalhoCB(e, "36");
        // With an empty table the line is -1, which makes the identification come from the field
        // store.
        e.Texto(IdentificacaoDocumentoCB(q - 1).c_str());
        if (e.Excedida()) return -100;
        uint16_t resposta = 0;
        const int32_t n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &resposta, 1);
        if (n < 0) return -5;
        if (resposta != 0) {
            ExibeMensagemResposta(resposta, RespostaNavro(), n);
            return resposta;
        }
        PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
            const std::string_view d = Bytes(r.dados, r.tamanho, 0, kMaximoRegistroA);
            // The list starts at position 4, after the code "36" and the two characters that
            // follow it; a record that ends there counts as having none.
            if ((r.codigoReal == 'A' || r.codigoReal == 'a') && d.size() > 4 &&
                d.substr(0, 2) == "36")
                lista = std::string(d.substr(4));
        });
    }
    if (lista.empty()) return 0;
    if (modo == 1) {
        RecebeResultado(713, lista.c_str());
        return 0;
    }
    // Mode 0: the first card entry (form 3 or 4) gives the sale to cancel.
    VendaListaFormasCB venda;
    const int32_t r = LeListaFormasCB(lista, ValorCentavosCB(CampoDocumentoCB(q - 1, 28)), &venda);
    if (r < 0) {
        // An amount that differs and a date that cannot be read have their own messages, but the
        // flow gets -41 for both.
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(r == -41 ? 2 : 75));
        return -41;
    }
    if (r == 0) return 0;
    if (ArmazenaCampo(13, venda.documento.c_str()) != 0 ||
        ArmazenaCampo(26, DataComAno(venda.data).c_str()) != 0)
        return -4;
    if (codigo) *codigo = venda.codigo;
    if (loja) *loja = venda.loja;
    return 0;
}

// Returns 1 with the sale filled in, 0 when no card entry exists, -41 for another amount and -42
// for a bad date. Only the first card entry is judged: when it does not match, the search ends
// instead of trying the next.
int32_t LeListaFormasCB(std::string_view lista, int64_t valor, VendaListaFormasCB* venda) {
    for (std::string_view entrada : Divide(lista, ';')) {
        const std::vector<std::string_view> v = Divide(entrada, ':');
        // An entry has form, amount, code, document, date and store, six pieces at least. An
        // optional piece may stand before the store, so the store is taken from the end.
        if (v.size() < 6 || (v[0] != "3" && v[0] != "4")) continue;
        // The amounts compare as numbers: "01000" is the document's 1000.
        const int64_t deLista = ValorCentavosCB(std::string(v[1]).c_str());
        if (deLista < 0 || deLista != valor) return -41;
        if (v[4].size() != 4 || DigitosCB(v[4], 0, 4) < 0) return -42;
        venda->codigo.assign(v[2]);
        venda->documento.assign(v[3]);
        venda->data.assign(v[4]);
        venda->loja.assign(v.back());
        return 1;
    }
    return 0;
}

int32_t ConfereRedeCartaoCB(PassoFluxo*) {
    // Noted before the query, which may replace the current network code. The card must lead to
    // the network the sale was made on.
    const int32_t rede = ObtemCodigoRede();
    if (const int32_t r = ExecutaConsultaCartao(); r != RET_PROXIMO) return r;
    if (ObtemCodigoRede() == rede) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(128));
    return -41;
}

// Puts the amount to cancel in slot 28 and "2" in slot 12. The amount of the last document wins
// over a typed one, which is used only if that document has none; with neither the result is -41.
int32_t PreparaCancelamentoDebitoCB(PassoFluxo*) {
    const std::string_view ultimo = CampoLinha(estado.quantidade - 1, 28);
    const bool temValor = !ultimo.empty() && ValorCentavosCB(std::string(ultimo).c_str()) > 0;
    if (CampoPreenchido(28)) {
        if (temValor && ArmazenaCampo(28, std::string(ultimo).c_str()) != 0) return -4;
    } else {
        if (!temValor) return -41;
        if (ArmazenaCampo(28, std::string(ultimo).c_str()) != 0) return -4;
    }
    return ArmazenaCampo(12, "2") != 0 ? -4 : RET_PROXIMO;
}

// Reverses the bill first and then cancels the card sale that paid it. The approvals are linked so
// that the reversal stands only if the cancellation succeeds.
int32_t ExecutaEstornoDebitoViaVendaCB(PassoFluxo*) {
    std::string codigo, loja;
    estado.estornoAninhado = 1;
    // Clears the mark on every way out, including the early returns, so a later reversal delivers
    // its receipts again.
    struct Fim {
        ~Fim() { estado.estornoAninhado = 0; }
    } fim;
    if (const int32_t r = ConsultaFormaPagamentoDocumentoCB(0, &codigo, &loja); r != 0) return r;
    // The query may succeed without finding a card sale. Without its network code and store there
    // is nothing to cancel, so the bill is left alone.
    if (codigo.empty() || loja.empty()) return -41;
    // The reversal is recorded already undone: the card cancellation's approval hands it back
    // to the host, and a failed or interrupted cancellation leaves the bill paid.
    DefineAprovacaoAninhada(true);
    const int32_t estorno = ExecutaEstornoPagamentoContaCB(nullptr);
    DefineAprovacaoAninhada(false);
    const int32_t sequencia = SequenciaAprovacaoAninhada();
    if (estorno != 0) {
        if (sequencia >= 0) ResolvePendencias();
        return estorno;
    }
    // Cleared already here because only the reversal holds its receipts back; the cancellation
    // that follows is not part of it.
    estado.estornoAninhado = 0;
    DefineLojaAlternativa(loja.c_str());
    IndicadoresResposta().IncluiLojaConfirmacao = 1;
    DefineCodigoRede(ConverteTextoParaInt(codigo.c_str()));
    // Gives the cancellation the sequence of the reversal, so that its own approval can hand that
    // record back.
    DefineDevolucaoAninhada(sequencia);
    const int32_t r =
        ExecutaSobPontoAborto([] { return InterpretaFluxo(FluxoCancelamentoDebitoAninhadoCB()); });
    // Read before the next line clears it. A value of 0 or more means that the cancellation did
    // not take the reversal over.
    const int32_t naoDevolvida = DevolucaoAninhadaPendente();
    DefineDevolucaoAninhada(-1);
    RestauraLojaConfigurada();
    IndicadoresResposta().IncluiLojaConfirmacao = 0;
    if (r != 0) {
        // The card was not refunded: the reversal is undone, the bill stays paid.
        DecideConfirmacaoSequencia(sequencia, kDecisaoDesfaz);
        ResolvePendencias();
        return r;
    }
    // A cancellation that left no record of its own still hands the reversal to the host.
    if (naoDevolvida >= 0) DecideConfirmacaoSequencia(naoDevolvida, kDecisaoPendente);
    return 0;
}
