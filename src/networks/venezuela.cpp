/*
 * Runs the Venezuelan card networks as scripted flows: a table of numbered steps collects fields
 * into slots, and closing steps build a request from those slots, send it and return a result
 * code. RegistraModuloVenezuela ties the table's entry points to network numbers and menu entries
 * and hands over the callbacks. The queries and batch closes read their replies through
 * LeResposta. The file-level estado links the steps: a query leaves a limit that a later step
 * checks, and flags choose the failure ticket's title. ReiniciaEstadoVenezuela clears those flags
 * but keeps the greeting and the connection's identifiers.
 */
#include "networks/venezuela.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "session/Ajustes.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kTag = "Venezuela";
constexpr const char* kSemComunicacao = "Sin comunicacion con el Navro";
constexpr const char* kPerguntaImpressao = "Desea imprimir el ticket";
constexpr int32_t kTamanhoSaudacao = 512;
constexpr int32_t kTamanhoZ = 512;
// Room for the whole failure ticket. The greeting is its one long part and holds at most 512
// characters, so even with a line break after each of them the ticket stays well below this size.
constexpr int32_t kTamanhoTicket = 4096;

// Field-store slots of the module's flows.
enum Slot : int32_t {
    // These numbers index a store that the flow table also addresses with bare numbers (11, 12,
    // 25, 39 and 105 among them), so check the table as well before giving a number a new use.
    kValor = 0,
    kFormaPagamento = 1,
    kValorTroco = 2,
    kTrilha = 7,
    kSenha = 9,
    kCodigoSeguranca = 10,
    kDocumento = 13,
    kCartaoDigitado = 14,
    kValidade = 15,
    kTaxa = 18,
    kData = 26,
    kSupervisor = 27,
    kValorCancelamento = 28,
    kIdentidade = 45,
    kTipoConta = 52,
    // Slot 64 holds the discount typed or accepted. It has nothing to do with network 64, which
    // appears in the switches and registrations below.
    kProvimilhas = 64,
    kBanco = 74,
    kConta = 75,
    kNumeroCheque = 76,
    kLote = 135,
    kDataLote = 136,
    kTerminalLote = 137,
    kRespostaTroco = 138,
    kPosicaoConta = 336,
    kCodigoAtendente = 337,
    kGorjeta = 338,
    kValorDevolucao = 339,
};

// The module's state. The greeting and the identifiers of the connection live from one
// connection to the next; the flags live for one call.
struct Estado {
    // One byte more than the longest copy, so a greeting cut at 512 characters still ends in a
    // zero byte for the loop that prints it.
    char saudacao[kTamanhoSaudacao + 1] = {};
    char terminal[8 + 1] = {};
    char loja[8 + 1] = {};
    // -1 means that no limit has been obtained. ValidaValorProvimilhas accepts values from 0 up to
    // this one, so with -1 it refuses whatever is typed.
    int32_t limiteProvimilhas = -1;
    // Steps 2, 38 and 220 of the table hold the address of this field as their enabling flag, so
    // it must stay an int32_t in static storage. The two queries that set it use different rules:
    // the Provincial one means "the limit is above zero", the Platco one "the operator wants to
    // type another value".
    int32_t limiteAcimaZero = 0;
    // While this is set, ExibeFalhaVenezuela takes over the failure display. RedeConsultaVenezuela
    // sets it for the card networks, and MarcaOperacaoVenezuela or the query functions set it for
    // the management options.
    int32_t operacaoVenezuela = 0;
    // These three do not steer the flow: they pick the title in MontaTicketFalhaVenezuela. The
    // operations set them before sending, so a request that fails already finds its title.
    int32_t devolucao = 0, gorjeta = 0, ultimaVenda = 0;
    // Set at the head of the Platco flow to tell the shared closing step which payment to run. The
    // address of platcoCredito is also the condition of step 225.
    int32_t platcoCredito = 0, platcoDebito = 0;
};
Estado estado;

// Passed to the engine as the module's reset callback. A flag added to Estado for a single call
// must be cleared here too, or it would leak into the next operation, for example by enabling a
// step or printing the wrong ticket title.
void ReiniciaEstadoVenezuela() {
    estado.limiteProvimilhas = -1;
    estado.limiteAcimaZero = estado.operacaoVenezuela = 0;
    estado.devolucao = estado.gorjeta = estado.ultimaVenda = 0;
    estado.platcoCredito = estado.platcoDebito = 0;
    MarcasDosModulos().vendaPontosVenezuela = MarcasDosModulos().vendaCuponsVenezuela = 0;
}

// Returns a copy, and an empty string for a slot without a value, so callers can compare or cut
// the text without testing for null.
std::string Texto(int32_t slot) {
    return CampoOuVazio(ObtemCampo(slot));
}

// An empty text is not a number here. Numero and ColetaPosicaoContaPlatco rely on that to reject a
// field left blank.
bool SoDigitos(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal text of up to 9 digits, -1 otherwise.
int32_t Numero(std::string_view t) {
    // Nine digits are the longest run that fits an int32_t whatever the digits are: 999999999
    // fits, while a ten-digit text could overflow the loop below. Leading zeros count towards the
    // nine.
    if (!SoDigitos(t) || t.size() > 9) return -1;
    int32_t n = 0;
    for (char c : t)
        n = n * 10 + (c - '0');
    return n;
}

void Mostra(const char* texto) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
}

// A cents text as "%d,%02d" (64 bits: a 13-digit amount fits).
std::string Monto(const char* valor) {
    int64_t v = 0;
    // Characters other than digits are skipped, so "1.234" counts as 1234 cents. The bound on v is
    // tested before the multiplication, which keeps the product inside 64 bits; digits beyond that
    // point are dropped.
    for (const char* p = CampoOuVazio(valor); *p; ++p)
        if (*p >= '0' && *p <= '9' && v < INT64_MAX / 10 - 9) v = v * 10 + (*p - '0');
    char t[32];
    // For "12345" this gives "123,45"; for "5" it gives "0,05", and a null or empty amount gives
    // "0,00".
    std::snprintf(t, sizeof t, "%" PRId64 ",%02d", v / 100, static_cast<int>(v % 100));
    return t;
}

// ---- Greeting, card masking and the failure ticket ----

} // namespace

void TrataSaudacaoVenezuela(const char* terminal, const char* loja, const uint8_t* dados,
                            int32_t n) {
    // The identifiers are stored before the mark is tested, so they follow each call even when the
    // data bring no greeting; the earlier greeting then stays in place. Both are cut to eight
    // characters to fit their buffers.
    std::snprintf(estado.terminal, sizeof estado.terminal, "%.8s", CampoOuVazio(terminal));
    std::snprintf(estado.loja, sizeof estado.loja, "%.8s", CampoOuVazio(loja));
    // Only data that hold the whole "00901" mark are looked at.
    if (!dados || n < 5 || std::memcmp(dados, "00901", 5) != 0) return;
    // The five bytes of the mark are not kept. With n equal to 5 nothing is copied and the
    // greeting becomes empty; data longer than 517 bytes are cut to fit.
    const std::size_t copia = static_cast<std::size_t>(std::min(n - 5, kTamanhoSaudacao));
    // Clearing the whole buffer first removes the tail of a longer earlier greeting and supplies
    // the terminating zero, which the memcpy does not write.
    std::memset(estado.saudacao, 0, sizeof estado.saudacao);
    std::memcpy(estado.saudacao, dados + 5, copia);
}

// Prefers the track in slot 7 and falls back to the typed number in slot 14. The result is cut to
// the caller's size and is an empty text when neither slot holds a card.
void ObtemCartaoMascaradoVenezuela(char* destino, int32_t tamanho) {
    if (!destino || tamanho < 1) return;
    destino[0] = '\0';
    char cartao[19 + 1] = {};
    const char* trilha = ObtemCampo(kTrilha);
    if (trilha && *trilha) {
        // A "CMT:" prefix is not part of the card number; left in, it would shift the masked
        // positions by four.
        if (std::strncmp(trilha, "CMT:", 4) == 0) trilha += 4;
        std::size_t n = 0;
        // The number ends at the "=" separator, at the end of the text or after 19 characters,
        // whichever comes first. The buffer started as zeros, so the copy below is terminated even
        // at the full 19.
        while (n < 19 && trilha[n] && trilha[n] != '=')
            ++n;
        std::memcpy(cartao, trilha, n);
    } else {
        std::snprintf(cartao, sizeof cartao, "%.19s", CampoOuVazio(ObtemCampo(kCartaoDigitado)));
    }
    const std::size_t n = std::strlen(cartao);
    if (n > 11) {
        // The first six characters stay visible and the mask starts at index 6. Up to 16
        // characters get six asterisks, so 16 digits show 6 and 4. Longer ones get n - 10, so 19
        // digits get nine asterisks and still show the last four. The test for more than 11 keeps
        // the six asterisks inside the text: with 12 characters they end exactly at its end.
        const std::size_t asteriscos = n <= 16 ? 6 : n - 10;
        std::memset(cartao + 6, '*', asteriscos);
    }
    std::snprintf(destino, static_cast<std::size_t>(tamanho), "%s", cartao);
    // The local copy held the number before masking, so it is wiped before the stack space is
    // given up.
    ApagaBufferSeguro(cartao, sizeof cartao);
}

// Builds the text in a string and copies it out at the end, cut to tamanho and terminated. It
// returns the number of characters written, or -1 without a usable destination. The title, amount
// and card come from the slots and from estado, so it must run before they are cleared.
int32_t MontaTicketFalhaVenezuela(int32_t base, int32_t codigo, int32_t rede, char* destino,
                                  int32_t tamanho) {
    if (!destino || tamanho < 1) return -1;
    std::string t;
    auto linha = [&t](const std::string& s) { t += s + "\n"; };
    linha("======================================");
    linha("");
    // Stays null for a network not listed below; the ticket then goes out without a bank heading
    // and without the blank line after it.
    const char* banco = nullptr;
    switch (rede) {
    case 57:
    case 64:
        banco = "         CONSORCIO VENEZUELA";
        break;
    case 96:
        banco = "        BBVA BANCO PROVINCIAL";
        break;
    case 123:
        banco = "              MERCANTIL";
        break;
    case 129:
    case 143:
        banco = "        BOD  BANCO  UNIVERSAL";
        break;
    case 200:
        banco = "               PLATCO";
        break;
    default:
        break;
    }
    if (banco) {
        linha(banco);
        linha("");
    }
    // The order of these tests decides the title. The base comes first, so the discount slot and
    // the module's flags count only when it is neither 115 nor 110; a plain purchase is what
    // remains.
    if (base == 115)
        linha("                AJUSTE");
    else if (base == 110)
        linha("              ANULACION");
    else if (CampoPreenchido(kProvimilhas))
        linha("          COMPRA PROVIMILHAS");
    else if (estado.devolucao)
        linha("              DEVOLUCION");
    else if (estado.gorjeta)
        linha("         REGISTRO DE PROPINA");
    else if (estado.ultimaVenda)
        linha("        CONSULTA ULTIMA VENTA");
    else
        linha("                COMPRA");
    // Functions other than 3 and 2 print no card type, as with queries that belong to neither
    // credit nor debit.
    const int32_t classe = ObtemCodigoFuncaoAtual();
    if (classe == 3) linha("                CREDITO");
    if (classe == 2) linha("                DEBITO");
    // The greeting, cut at each "@" and after 40 characters.
    std::string parte;
    for (const char* p = estado.saudacao; *p; ++p) {
        // The mark itself is not printed. Two marks in a row, or one at the very start, give a
        // blank line, because the empty part is still written.
        if (*p == '@') {
            linha(parte);
            parte.clear();
            continue;
        }
        parte += *p;
        if (parte.size() == 40) {
            linha(parte);
            parte.clear();
        }
    }
    // What follows the last mark or the last full 40 characters has not been written yet; an empty
    // rest must not add a blank line.
    if (!parte.empty()) linha(parte);
    linha("");
    linha(std::string("TERMINAL : ") + estado.terminal);
    char cartao[20] = {};
    ObtemCartaoMascaradoVenezuela(cartao, sizeof cartao);
    linha(std::string("TARJETA  : ") + cartao);
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    char data[64];
    std::snprintf(data, sizeof data, "FECHA: %02d/%02d/%04d   HORA: %02u:%02u:%02u",
                  static_cast<int>(agora.dia), static_cast<int>(agora.mes),
                  static_cast<int>(agora.ano), static_cast<unsigned>(agora.hora),
                  static_cast<unsigned>(agora.minuto), static_cast<unsigned>(agora.segundo));
    linha(data);
    // Base 110 is what EfetuaDevolucaoVenezuela sends, and that flow collects its amount in slot
    // 28 rather than in slot 0.
    linha("MONTO    : " + Monto(ObtemCampo(base == 110 ? kValorCancelamento : kValor)));
    linha("");
    // A code of -1 prints the transaction as failed; every other code prints it as refused.
    linha(codigo == -1 ? "          TRANSACION FALLIDA" : "         TRANSACION RECHAZADA");
    linha("");
    linha("                               (Navro)");
    linha("");
    linha("");
    std::snprintf(destino, static_cast<std::size_t>(tamanho), "%s", t.c_str());
    // Reports what really went into destino: the full length, or tamanho - 1 when the text was
    // cut. ExibeErroVenezuela uses it to trim its buffer.
    return static_cast<int32_t>(std::min<std::size_t>(t.size(), tamanho - 1));
}

namespace {

// The failure display while a Venezuelan operation runs: the text (or "no communication"),
// the receipt kept for reprint and offered for printing (the ticket when the server sent
// none). The host's last answer.
int32_t ExibeErroVenezuela(int32_t base, int32_t codigo, int32_t rede, const char* texto,
                           const char* comprovante) {
    // Declared outside the block that fills it because comprovante may point into it until the
    // function returns.
    std::string ticket;
    // Remembered before texto is replaced. A null text means there was no communication, and the
    // module's own ticket is then used even if a receipt was passed.
    const bool semTexto = !texto;
    if (semTexto) texto = kSemComunicacao;
    if (semTexto || !comprovante || !*comprovante) {
        std::string t(kTamanhoTicket, '\0');
        const int32_t n = MontaTicketFalhaVenezuela(base, codigo, rede, t.data(), kTamanhoTicket);
        // The buffer is 4096 zero bytes, so the string takes just the length written; a -1 becomes
        // an empty ticket.
        ticket.assign(t.data(), static_cast<std::size_t>(std::max(n, 0)));
        comprovante = ticket.c_str();
    }
    Mostra(texto);
    // Stored before the question, so the receipt can still be reprinted when the operator declines
    // or cancels the printing.
    GravaComprovanteReimpressao("00", comprovante);
    char resposta[4] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, kPerguntaImpressao, resposta);
    // In these yes or no questions the answer "0" means yes. Anything else, including a cancelled
    // dialogue, ends here with the result of the collection.
    if (r == COLETA_OK && resposta[0] == '0') {
        // Result 123 goes ahead of the receipt text in 121; if the first is refused the text is
        // not sent.
        if (RecebeResultado(123, "00") != 0) return -2;
        return RecebeResultado(121, comprovante);
    }
    return r;
}

// The engine's failure display: this module's while its operation runs.
int32_t ExibeFalhaVenezuela(int32_t base, int32_t codigo, int32_t rede, const char* display,
                            const char* comprovante) {
    // Returns 0 without displaying anything when no Venezuelan operation is running and 1 once
    // this module has shown the failure. The result of the display itself is not passed on.
    if (!estado.operacaoVenezuela) return 0;
    ExibeErroVenezuela(base, codigo, rede, display, comprovante);
    return 1;
}

void SaudacaoServidorVenezuela(const char* terminal, const char* loja, const uint8_t* dados,
                               int32_t n) {
    TrataSaudacaoVenezuela(terminal, loja, dados, n);
}

// Called with the number of the network being consulted. It only ever sets the flag: another
// network leaves the flag as it was, and clearing it is left to ReiniciaEstadoVenezuela.
void RedeConsultaVenezuela(int32_t rede) {
    switch (rede) {
    case 96:
    case 123:
    case 57:
    case 64:
    case 129:
    case 143:
    case 200:
        estado.operacaoVenezuela = 1;
        break;
    default:
        break;
    }
}

// ---- Replies ----

// What the readers keep of a reply: the 'D' display text, the 'S' limit text, the 'I'
// lines as a receipt, the 'Z' confirmation data.
struct Resposta {
    std::string display, s, recibo, z;
    bool temD = false, temS = false, temZ = false;
};

// Walks the records of the last reply once and copies out what the callers need, so they do not
// depend on the reply buffer afterwards. The temX flags tell a record that came empty from one
// that did not come.
Resposta LeResposta(int32_t tamanho) {
    Resposta r;
    PercorreRegistrosResposta(tamanho, [&r](const RegistroServicoBruto& s) {
        // Extended records are passed over; the codes below are matched only against the plain
        // ones, in either case of the letter.
        if (s.estendido) return;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        switch (s.codigo) {
        case 'D':
        case 'd':
            // Assigned, not appended: if the reply repeats this record the last one counts. The
            // same holds for 'S' and 'Z', while the 'I' lines add up.
            r.display.assign(d.substr(0, kTamanhoTextoDisplay));
            r.temD = true;
            break;
        case 'S':
        case 's':
            r.s.assign(d.substr(0, 3));
            r.temS = true;
            break;
        case 'I':
        case 'i': {
            std::string l(d);
            // Trailing blanks and zero bytes are removed before the line break is added. A zero
            // byte left inside would end the receipt early when it is later handed over through
            // c_str().
            while (!l.empty() && (l.back() == ' ' || l.back() == '\0'))
                l.pop_back();
            r.recibo += l + "\n";
            break;
        }
        case 'Z':
        case 'z':
            r.z.assign(d.substr(0, kTamanhoZ));
            r.temZ = true;
            break;
        default:
            break;
        }
    });
    return r;
}

// The limit of an 'S' text: its first three characters as a number, -1 when they are
// empty or not a number.
int32_t Limite(const Resposta& r) {
    if (!r.temS) return -1;
    // Works on a copy, because the Platco query stores r.s itself later. Trailing blanks are
    // removed, so "15 " gives 15, whereas " 15" gives -1 because of its leading blank. Three
    // characters can reach 999, so callers still check the range 0 to 100.
    std::string t = r.s;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return Numero(t);
}

// The receipt of a query as results 123 "04" and 122. 0, or -2 refused.
int32_t EntregaRecibo(const std::string& recibo) {
    // A reply without receipt lines is not an error: nothing is handed over and the result is
    // still 0.
    if (recibo.empty()) return 0;
    if (RecebeResultado(123, "04") != 0 || RecebeResultado(122, recibo.c_str()) != 0) return -2;
    return 0;
}

// ---- Provimilhas ----

int32_t ConsultaProvimilhasProvincial(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    if (e.Excedida()) return -100;
    // Function 3, credit, uses request 29; anything else uses 41.
    const int32_t requisicao = ObtemCodigoFuncaoAtual() == 3 ? 29 : 41;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, requisicao, e.Palavra(), e.Tamanho(), &codigo, 1);
    // Tested before the length, so that a request that was refused returns -100 instead of being
    // taken for a missing reply, -5.
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    const Resposta r = LeResposta(n);
    if (codigo != 0 || !r.temD) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        // An approval without its text offers nothing to go on with.
        return codigo != 0 ? codigo : -42;
    }
    const int32_t limite = Limite(r);
    // The limit must lie between 0 and 100. This also catches the -1 of a missing or unreadable
    // limit text.
    if (limite < 0 || limite > 100) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -1;
    }
    estado.limiteProvimilhas = limite;
    // With a limit of 0 there is nothing to type, so the collecting step that follows in the table
    // is not enabled.
    estado.limiteAcimaZero = limite > 0;
    char pergunta[kTamanhoTextoDisplay + 64];
    std::snprintf(pergunta, sizeof pergunta, "%s. %.20s?", r.display.c_str(), TextoMensagem(320));
    char resposta[4] = {};
    const int32_t c = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta, resposta);
    // Only an explicit yes continues; a no and a cancelled question both return -6.
    return c == COLETA_OK && resposta[0] == '0' ? RET_PROXIMO : -6;
}

// With a limit of 15, "15" passes and "16" shows the message and asks again. An empty or
// non-numeric text becomes -1 and is asked again as well.
int32_t ValidaValorProvimilhas(PassoFluxo*) {
    const int32_t v = Numero(Texto(kProvimilhas));
    if (v >= 0 && v <= estado.limiteProvimilhas) return RET_PROXIMO;
    Mostra(TextoMensagem(9995));
    return RET_REPETE;
}

int32_t HabilitaTipoContaVenezuela(PassoFluxo*) {
    // Changes the directive whose address the account type steps hold, so the choice made in the
    // menu of step 3 enables step 7 a few steps later.
    DiretivasColeta().HabilitaTipoConta = 1;
    return RET_PROXIMO;
}
int32_t DefineDocumentoProvincial(PassoFluxo*) {
    return ArmazenaCampo(kTipoConta, "00") == 0 ? RET_PROXIMO : -4;
}
int32_t DefineDocumentoNaoProvincial(PassoFluxo*) {
    return ArmazenaCampo(kTipoConta, "99") == 0 ? RET_PROXIMO : -4;
}

int32_t ValidaTipoContaProvincial(PassoFluxo*) {
    // Accepts 1 to 20 and stores the value back with two digits: "5" becomes "05" and "005" also
    // becomes "05". The slot is rewritten because the payment sends its text as it stands.
    const int32_t v = Numero(Texto(kTipoConta));
    if (v < 1 || v > 20) {
        Mostra(TextoMensagem(58));
        return RET_REPETE;
    }
    char t[8];
    std::snprintf(t, sizeof t, "%02d", static_cast<int>(v));
    return ArmazenaCampo(kTipoConta, t) == 0 ? RET_PROXIMO : -4;
}

int32_t ValidaTipoContaConsorcio(PassoFluxo*) {
    const std::string t = Texto(kTipoConta);
    // The length test comes first: it rejects an empty slot before t[0] is looked at, and it
    // refuses two-digit values such as "10" that begin with a valid digit.
    if (t.size() == 1 && (t[0] == '0' || t[0] == '1' || t[0] == '2' || t[0] == '4'))
        return RET_PROXIMO;
    Mostra(TextoMensagem(58));
    return RET_REPETE;
}

// The card payment with a Provimilhas discount ("DESC:"), else the engine's card payment.
int32_t EfetuaPagamentoProvimilhas(PassoFluxo* passo) {
    // An empty discount slot means the ordinary card payment. This lets the debit routes of Platco
    // end in the same function whether or not the discount was asked for.
    if (!CampoPreenchido(kProvimilhas)) return ExecutaTrnPagamentoCartao(passo);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha).CampoDigitos(kTaxa);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade).Tag("DESC:", kProvimilhas);
    e.Tag("TRND:", kTipoConta).TagDigitos("T:", kValorTroco).Tag("POSCONTA:", kPosicaoConta);
    e.Tag("CODATEND:", kCodigoAtendente);
    // Tells the server how the card was entered: 1 when there is track data, 2 otherwise.
    e.Texto(ExistemDadosTrilha() ? "ENTRYMD:1" : "ENTRYMD:2");
    e.Tag("DATAVENC:", kValidade);
    if (e.Excedida()) return -100;
    // The voucher mark changes both the code passed with the transaction ("0300" instead of
    // "0100") and the message number, so the two choices must stay paired.
    const bool voucher = IndicadoresTransacao().MarcaVoucher == 1;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 2, 33, e.Palavra(), e.Tamanho(), &tamanho, "00",
                                voucher ? "0300" : "0100", TextoMensagem(voucher ? 50 : 43),
                                TextoMensagem(148));
}

int32_t ZeraModalidadeVenezuela(PassoFluxo*) {
    return ArmazenaCampo(kFormaPagamento, "0") == 0 ? RET_PROXIMO : -4;
}

// After the cash-back question ('0' yes): any other answer skips the cash-back value.
int32_t VerificaColetaTrocoVenezuela(PassoFluxo*) {
    // RET_SALTA passes over the step that follows, so in the table the question must stand
    // directly before the value: steps 34 and 35, 54 and 55, 228 and 229.
    return Texto(kRespostaTroco) == "0" ? RET_PROXIMO : RET_SALTA;
}

int32_t DefineVendaPontosVenezuela(PassoFluxo*) {
    MarcasDosModulos().vendaPontosVenezuela = 1;
    return RET_PROXIMO;
}
int32_t DefineVendaCuponsVenezuela(PassoFluxo*) {
    MarcasDosModulos().vendaCuponsVenezuela = 1;
    return RET_PROXIMO;
}
int32_t MarcaOperacaoVenezuela(PassoFluxo*) {
    // The first step of most management flows. They do not start from a network's consultation, so
    // without it a failure would be left to the engine's own display.
    estado.operacaoVenezuela = 1;
    return RET_PROXIMO;
}

// ---- Cheques ----

int32_t EnviaCheque(EscritorCampos& e, const char* descricao) {
    // The overflow test is made here once for every cheque request, so the functions that build
    // one pass the writer on without checking it.
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 5, 112, 0, e.Tamanho(), &tamanho, "02", "0000", descricao,
                                TextoMensagem(5633));
}

// Builds the cheque request shared by the banks; the network number and the mode character are
// what differ. Mode '2' is used by the queries and '7' by the cancellation. The fields are
// positional, so the empty texts hold places and must not be removed.
int32_t ExecutaConsultaChequeVenezuela(int32_t rede, char modo) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    const char m[2] = {modo, '\0'};
    e.Numero(rede).Adm().Texto(m).CampoDigitos(kValor).Campo(kIdentidade);
    e.Texto("").Texto("1").Texto("").CampoDigitos(kValor).Texto("2");
    // One field carries bank, account and cheque number between 0x04 separators. Bank 102, account
    // 55 and cheque 7 give 04 "102" 04 04 "55" 04 "7"; the two separators in a row leave an empty
    // item between bank and account.
    e.P('\x04').P(ObtemCampo(kBanco)).P('\x04').P('\x04').P(ObtemCampo(kConta)).P('\x04');
    e.P(ObtemCampo(kNumeroCheque)).Fim();
    // The document is left out altogether when it was not collected, rather than sent as an empty
    // field. Among these flows, only the cancellation has a step that asks for it.
    if (CampoPreenchido(kDocumento)) e.Campo(kDocumento);
    const std::string data = Texto(kData);
    // Only the first four characters of the date are sent: "25122024" goes as "2512". When no date
    // was collected, the cut of an empty text is still valid and gives an empty field.
    e.Texto(data.substr(0, 4).c_str()).Texto("").Texto("");
    e.Tag("CHQ4:", kIdentidade);
    return EnviaCheque(e, TextoMensagem(5633));
}

int32_t ConsultaChequeProvincial(PassoFluxo*) {
    return ExecutaConsultaChequeVenezuela(96, '2');
}
int32_t ConsultaChequeConsorcio(PassoFluxo*) {
    return ExecutaConsultaChequeVenezuela(57, '2');
}
int32_t ConsultaChequeBOD(PassoFluxo*) {
    return ExecutaConsultaChequeVenezuela(143, '2');
}
int32_t CancelaChequeProvincial(PassoFluxo*) {
    return ExecutaConsultaChequeVenezuela(96, '7');
}

int32_t GarantiaChequeVenezuela(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().Texto("0").Texto("2").CampoDigitos(kValor).Texto("     ").Texto("2");
    // Same layout as the cheque query, but the bank is not collected in this flow: the three
    // separators at the start leave the items before the account empty.
    e.P("\x04\x04\x04").P(ObtemCampo(kConta)).P('\x04').P(ObtemCampo(kNumeroCheque)).Fim();
    e.Tag("CHQ4:", kIdentidade);
    // Steps 84 and 86 select network 123 or 200 before jumping to step 80, and the message number
    // follows that choice.
    const int32_t rede = ObtemCodigoRede();
    return EnviaCheque(e, TextoMensagem(rede == 123 ? 10247 : rede == 200 ? 21002 : 117));
}

// ---- Adjustments and returns ----

int32_t EfetuaAjusteCreditoVenezuela(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // The "1" marks a credit adjustment, where the debit one sends "2" under the same request 240.
    // The field after it says whether there is track data.
    e.Rede().Adm().Texto("1").Texto(ExistemDadosTrilha() ? "1" : "0").Cartao().Campo(kValidade);
    e.CampoDigitos(kValor).Campo(kDocumento).Campo(kData);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 3, 240, e.Palavra(), e.Tamanho(), &tamanho, "00", "0200",
                                TextoMensagem(10256), TextoMensagem(148));
}

int32_t EfetuaAjusteDebitoVenezuela(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().Texto("2").Cartao().CampoDigitos(kValor).Campo(kDocumento).Campo(kData);
    // Unlike the credit adjustment, the debit one also carries the account type and the PIN, which
    // its flow collects in steps 137 to 143.
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade).Tag("TRND:", kTipoConta);
    e.Tag("SNH:", kSenha);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 2, 240, e.Palavra(), e.Tamanho(), &tamanho, "00", "0100",
                                TextoMensagem(10255), TextoMensagem(148));
}

int32_t EfetuaDevolucaoVenezuela(PassoFluxo*) {
    // Set before anything can fail, so the state already describes a return on every exit from
    // here.
    estado.devolucao = 1;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().Cartao().CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kData);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    const int32_t classe = ObtemCodigoFuncaoAtual();
    // Credit and debit returns are different requests, 19 with "0200" and 46 with "0100". The
    // function was chosen in the menu of step 178, whose options carry the values 3 and 2.
    if (classe == 3)
        return EnviaRecebeTransacao(110, 3, 19, e.Palavra(), e.Tamanho(), &tamanho, "00", "0200",
                                    TextoMensagem(10497), TextoMensagem(148));
    return EnviaRecebeTransacao(110, classe, 46, e.Palavra(), e.Tamanho(), &tamanho, "00", "0100",
                                TextoMensagem(10498), TextoMensagem(148));
}

// ---- Administrative queries and batch closes ----

// Sends a request of code 244 already built; the reply length, -5 without one, -100 not
// sent.
int32_t EnviaAdministrativa(const EscritorCampos& e, uint16_t& codigo) {
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(0, 244, 0, e.Tamanho(), &codigo, 1);
    // Checked ahead of the reply length so that a refused request is not reported as unanswered.
    // All failures come back negative and a reply is at least 1, so callers need a single test for
    // n below 0.
    if (RequisicaoRecusada()) return -100;
    return n < 1 ? -5 : n;
}

// Totals (code '5') and totals to pay ('6'): recorded as pending with their 'Z' data.
int32_t ExecutaConsultaAdministrativaProvincial(char tipo) {
    // Set here because these options have no earlier step that marks the operation.
    estado.operacaoVenezuela = 1;
    uint16_t codigo = 0;
    int32_t n;
    {
        // The inner block ends the request guard and the writer as soon as the exchange is over;
        // only n and codigo outlive it into the handling of the reply and the dialogues.
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        const char t[2] = {tipo, '\0'};
        e.Texto("96").Adm().Texto(t);
        n = EnviaAdministrativa(e, codigo);
    }
    if (n < 0) return n;
    const Resposta r = LeResposta(n);
    // The query kept no unanswered-request record: a refusal leaves nothing to delete.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    // Without its confirmation data the query cannot be confirmed: nothing is recorded.
    if (!r.temZ) {
        TraceTexto(kTag, "ExecutaConsultaAdministrativaProvincial", "Nao veio servico Z");
        return -42;
    }
    GuardaPendenteTerminal guarda(244);
    // The pending record is written before the results are handed over and concluded only after
    // all of them were accepted. Moving it after the hand-over would leave a stretch in which the
    // query is known to the host but not recorded; the returns of -2 below leave it unconcluded.
    if (guarda.Grava(96, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) return -30;
    if (r.temD) Mostra(r.display.c_str());
    if (EntregaRecibo(r.recibo) != 0) return -2;
    if (RecebeResultadoComServidor(r.z.c_str()) != 0) return -2;
    guarda.Conclui();
    return 0;
}

int32_t ConsultaTotaisVenezuela(PassoFluxo*) {
    return ExecutaConsultaAdministrativaProvincial('5');
}
int32_t ConsultaTotaisAPagarVenezuela(PassoFluxo*) {
    return ExecutaConsultaAdministrativaProvincial('6');
}

// Query code "4". Unlike the totals, it needs no confirmation data, so nothing is recorded as
// pending and the display and receipt are simply handed over.
int32_t ConsultaEstadoLoteProvincial(PassoFluxo*) {
    estado.operacaoVenezuela = 1;
    uint16_t codigo = 0;
    int32_t n;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        e.Texto("96").Adm().Texto("4");
        n = EnviaAdministrativa(e, codigo);
    }
    if (n < 0) return n;
    const Resposta r = LeResposta(n);
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    if (r.temD) Mostra(r.display.c_str());
    return EntregaRecibo(r.recibo);
}

// The operator's answer to a batch close that waits for its confirmation: 1 confirm, 2
// undo, 0 another answer or a cancelled dialogue.
int32_t PerguntaFechamento(const std::string& display) {
    const std::string pergunta = display + "\n" + TextoMensagem(10499);
    char resposta[4] = {};
    const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, -1, 1, 1, pergunta.c_str(), resposta);
    // A cancelled dialogue must not be read as an undo: it gives 0, and the callers then stop
    // without sending either answer.
    if (r != COLETA_OK) return 0;
    return resposta[0] == '1' ? 1 : resposta[0] == '2' ? 2 : 0;
}

// The batch close of Provincial (network 96, code '3') and BOD (143, '2'): a reply 245
// asks the operator to confirm or undo the batch's data, then the close goes again.
int32_t FechaLoteConfirmado(int32_t rede, char tipo) {
    estado.operacaoVenezuela = 1;
    // Each turn sends the close and reads one reply. For example, a first reply 245 is answered
    // with confirm or undo, the close is sent again, and a second reply 0 delivers the receipt and
    // returns 0. The loop has no counter: it lasts as long as the server answers 245 and the
    // operator chooses.
    for (;;) {
        // Declared inside the loop so that a code left by the previous turn is not taken for the
        // new reply's.
        uint16_t codigo = 0;
        int32_t n;
        {
            const LimpezaRequisicaoNavro limpeza;
            EscritorCampos e;
            const char t[2] = {tipo, '\0'};
            e.Numero(rede).Adm().Texto(t);
            n = EnviaAdministrativa(e, codigo);
        }
        if (n < 0) return n;
        const Resposta r = LeResposta(n);
        // A 245 counts as a question only with both the text to show and the data to send back.
        // Otherwise it falls through, is shown like any other reply and is returned as the result.
        if (codigo == 245 && r.temZ && r.temD) {
            const int32_t escolha = PerguntaFechamento(r.display);
            if (escolha == 0) return -2;
            // Sends 1 to confirm and 0 to undo, with the reply's own 'Z' data identifying what is
            // meant. Either answer is followed by a new close request.
            EnviaConfirmacaoDesfazimento(Configuracao().servidorAtual, 244, escolha == 1 ? 1 : 0,
                                         r.z.c_str());
            continue;
        }
        if (r.temD) Mostra(r.display.c_str());
        if (EntregaRecibo(r.recibo) != 0) return -2;
        if (r.temZ && RecebeResultadoComServidor(r.z.c_str()) != 0) return -2;
        return codigo;
    }
}

int32_t FechaLoteProvincial(PassoFluxo*) {
    return FechaLoteConfirmado(96, '3');
}
int32_t FechaLoteBOD(PassoFluxo*) {
    return FechaLoteConfirmado(143, '2');
}

int32_t FechaLoteMercantil(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // The terminal number decides the kind of close: "2" when step 155 collected one, "3" when the
    // option in step 158 runs this function directly with no batch data typed.
    e.Texto("123").Adm().Texto(CampoPreenchido(kTerminalLote) ? "2" : "3");
    e.Campo(kLote).Campo(kDataLote).Campo(kTerminalLote);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 0, 244, 0, e.Tamanho(), &tamanho, "04", "9999",
                                TextoMensagem(117), TextoMensagem(117));
}

// ---- Platco ----

int32_t DefinePagamentoCreditoPlatco(PassoFluxo*) {
    // The flag is what ExecutaPagamentoCreditoDebitoPlatco looks at when the flow ends; the
    // payment form in slot 1 is for the requests built on the way.
    estado.platcoCredito = 1;
    return ArmazenaCampo(kFormaPagamento, "0") == 0 ? RET_PROXIMO : -4;
}
int32_t DefinePagamentoDebitoPlatco(PassoFluxo*) {
    estado.platcoDebito = 1;
    return ArmazenaCampo(kFormaPagamento, "28") == 0 ? RET_PROXIMO : -4;
}

int32_t ExecutaPagamentoCreditoDebitoPlatco(PassoFluxo* passo) {
    // Both payments end in the same table steps, 209 and 210, so the choice made at the start of
    // the flow is read back here. If neither flag is set the flow was entered at a wrong step, and
    // it is traced and returned as -100.
    if (estado.platcoCredito) return ExecutaTrnVendaPorModalidade(passo);
    if (estado.platcoDebito) return EfetuaPagamentoProvimilhas(passo);
    TraceTexto(kTag, "ExecutaPagamentoCreditoDebitoPlatco", "Tipo de transacao nao definido");
    return -100;
}

// The Platco form of the limit query. On a yes the server's limit is taken as the discount and
// nothing is typed; on any other answer step 220 asks for a value, which must not pass the limit
// kept here.
int32_t ExecutaConsultaProvimilhasPlatco(PassoFluxo*) {
    constexpr const char* kFuncao = "ExecutaConsultaProvimilhasPlatco";
    uint16_t codigo = 0;
    int32_t n;
    {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        e.Rede().Adm().Texto("3").Texto(CampoPreenchido(kTrilha) ? "1" : "2").Cartao();
        e.Campo(kSenha).Campo(kValidade).CampoDigitos(kValor);
        e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
        if (e.Excedida()) return -100;
        n = EnviaRecebeNavro(0, 240, e.Palavra(), e.Tamanho(), &codigo, 1);
        if (RequisicaoRecusada()) return -100;
    }
    if (n <= 0) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    const Resposta r = LeResposta(n);
    if (!r.temD) {
        TraceTexto(kTag, kFuncao, "Nao veio servico D");
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -1;
    }
    const int32_t limite = Limite(r);
    // A missing 'S' text arrives as -1 and is stopped here too, before it can be stored as a
    // discount.
    if (limite < 0 || limite > 100) {
        TraceInteiro(kTag, "ExecutaConsultaProvimilhasPlatco - Limite invalido", limite);
        char t[96];
        std::snprintf(t, sizeof t, "%.60s: %d", TextoMensagem(163), -41);
        Mostra(t);
        return -41;
    }
    estado.limiteProvimilhas = limite;
    char pergunta[kTamanhoTextoDisplay + 32];
    std::snprintf(pergunta, sizeof pergunta, "%.60s. %.15s?", r.display.c_str(),
                  TextoMensagem(250));
    char resposta[4] = {};
    const int32_t c = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta, resposta);
    if (c == COLETA_OK && resposta[0] == '0') {
        // Switches step 220 off, since the discount is stored right here from the server's text.
        estado.limiteAcimaZero = 0;
        if (ArmazenaCampo(kProvimilhas, r.s.c_str()) != 0) return -4;
    } else {
        // A cancelled question also comes this way: the flow goes on and step 220 asks for the
        // value.
        estado.limiteAcimaZero = 1;
    }
    return RET_PROXIMO;
}

// Option "Outra Conta": the account position, asked only for account type 5.
int32_t ColetaPosicaoContaPlatco(PassoFluxo*) {
    if (Texto(kTipoConta) != "5") return RET_PROXIMO;
    for (;;) {
        char posicao[8] = {};
        // Ends in one of three ways: a cancelled dialogue gives -2, a position of one or two
        // digits is stored, and anything else shows a message and asks again.
        if (ColetaCampo(CMD_COLETA_CAMPO, -1, 1, 2, TextoMensagem(20996), posicao) != COLETA_OK)
            return -2;
        if (SoDigitos(posicao))
            return ArmazenaCampo(kPosicaoConta, posicao) == 0 ? RET_PROXIMO : -4;
        Mostra(TextoMensagem(20997));
    }
}

int32_t DefineMeioPagamentoProvincialPlatco(PassoFluxo*) {
    return ArmazenaCampo(kTipoConta, "0") == 0 ? RET_PROXIMO : -4;
}
int32_t DefineMeioPagamentoOutrosPlatco(PassoFluxo*) {
    // Turns off the directive that enables the account menu of step 211, so a debit payment goes
    // from step 226 towards step 210 without asking the account type.
    DiretivasColeta().HabilitaTipoConta = 0;
    return RET_PROXIMO;
}

// The requests Platco sends on a link it makes itself; -5 without one.
int32_t ConectaPlatco() {
    return ConectaServidorNavro(-1, 1, 3) == 0 ? 0 : -5;
}

int32_t EfetuaDevolucaoPlatco(PassoFluxo*) {
    estado.devolucao = 1;
    // The link is made before the request is built; without it the function returns -5 and nothing
    // has been prepared.
    if (ConectaPlatco() != 0) return -5;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Rede().Adm().Cartao().Campo(kValidade).CampoDigitos(kValorDevolucao);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 3, 19, e.Palavra(), e.Tamanho(), &tamanho, "04", "0200",
                                TextoMensagem(10497), TextoMensagem(117));
}

int32_t RegistraGorjetaPlatco(PassoFluxo*) {
    estado.gorjeta = 1;
    if (ConectaPlatco() != 0) return -5;
    // This operation starts from a management menu, where no step has chosen a network, so network
    // 200 is set here. ConsultaUltimaVendaPlatco does the same.
    DefineCodigoRede(200);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // Request 240 serves several Platco operations, told apart by this text: "1" for the tip, "2"
    // for the last sale and "3" for the discount query.
    e.Texto("200").Adm().Texto("1").CampoDigitos(kValor).CampoDigitos(kGorjeta);
    e.Campo(kDocumento).Campo(kData);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 3, 240, 0, e.Tamanho(), &tamanho, "04", "9999",
                                TextoMensagem(117), TextoMensagem(117));
}

int32_t ConsultaUltimaVendaPlatco(PassoFluxo*) {
    estado.ultimaVenda = 1;
    if (ConectaPlatco() != 0) return -5;
    DefineCodigoRede(200);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("200").Adm().Texto("2");
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 0, 240, 0, e.Tamanho(), &tamanho, "04", "9999",
                                TextoMensagem(117), TextoMensagem(117));
}

// The supervisor code asked until one is typed; 0, -2 cancelled, -4 not stored.
int32_t PerguntaSupervisorPlatco() {
    for (;;) {
        // A new zeroed buffer on each turn, so an empty answer is recognised by its first byte.
        // Once something may have been typed, it is wiped on every way out.
        char codigo[20 + 1] = {};
        const int32_t r =
            ColetaCampo(CMD_COLETA_CAMPO, 500, 1, 20, TextoMensagem(18), codigo, true);
        if (r != COLETA_OK) {
            ApagaBufferSeguro(codigo, sizeof codigo);
            return -2;
        }
        if (!codigo[0]) {
            Mostra(TextoMensagem(352));
            continue;
        }
        const int32_t g = ArmazenaCampo(kSupervisor, codigo);
        ApagaBufferSeguro(codigo, sizeof codigo);
        return g == 0 ? 0 : -4;
    }
}

int32_t ExecutaFechamentoLotePlatco(PassoFluxo*) {
    constexpr const char* kFuncao = "ExecutaFechamentoLotePlatco";
    // A 246 to a request that carried the code asks for it once more; the next one ends.
    bool reperguntado = false;
    // Each turn sends the close and acts on its code: 0 finishes, 245 asks to confirm or undo, 246
    // asks for the supervisor code, and any other is shown and returned. After 245 and 246 the
    // close is sent again.
    for (;;) {
        uint16_t codigo = 0;
        int32_t n;
        // Read again on each turn, because PerguntaSupervisorPlatco fills the slot between two
        // requests. It records whether this very request carried a code, which the 246 handling
        // needs.
        const bool comSupervisor = CampoPreenchido(kSupervisor) != nullptr;
        {
            const LimpezaRequisicaoNavro limpeza;
            EscritorCampos e;
            e.Texto("200").Adm().Texto("2").Campo(kLote).Campo(kTerminalLote);
            if (comSupervisor) e.P("SUPERVISOR:").P(ObtemCampo(kSupervisor)).Fim();
            n = EnviaAdministrativa(e, codigo);
        }
        if (n < 0) return n;
        // The reply has already been received, so it is passed on for the usual handling of a
        // transaction with its length n instead of being requested again.
        if (codigo == 0)
            return TrataRespostaTransacao(100, 0, 244, codigo, n, "04", "9999", TextoMensagem(117),
                                          TextoMensagem(117));
        if (codigo == 245) {
            const Resposta r = LeResposta(n);
            if (!r.temD) {
                TraceTexto(kTag, kFuncao, "Nao veio servico D");
                return -100;
            }
            if (!r.temZ) {
                TraceTexto(kTag, kFuncao, "Nao veio servico Z");
                return -100;
            }
            // The question is the display, a line break and message 10499. The 1 stands for the
            // line break; a question that would not fit is stopped here instead of being shown
            // cut.
            if (r.display.size() + 1 + std::strlen(TextoMensagem(10499)) > kTamanhoTextoDisplay) {
                TraceTexto(kTag, kFuncao, "Estouro da variavel ServicoD");
                return -100;
            }
            const int32_t escolha = PerguntaFechamento(r.display);
            if (escolha == 0) return -2;
            EnviaConfirmacaoDesfazimento(Configuracao().servidorAtual, 244, escolha == 1 ? 1 : 0,
                                         r.z.c_str());
            continue;
        }
        // Without a code, the first 246 asks for one. If the request with that code gets 246
        // again, reperguntado becomes true and it is asked once more; a third 246 falls through
        // and ends the close. When step 248 already collected a code, the first 246 uses up the
        // repetition.
        if (codigo == 246 && !(comSupervisor && reperguntado)) {
            if (comSupervisor) reperguntado = true;
            const int32_t s = PerguntaSupervisorPlatco();
            if (s != 0) return s;
            continue;
        }
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
}

// ---- The flow table ----

using namespace fluxo;

// Declared ahead of its definition because the steps point at one another from inside the
// initialiser. P takes the 1-based number of the step comments, so P(17) is tabela[16].
extern PassoFluxo tabela[];
#define P(n) (&tabela[(n)-1])

// Yields the address of the directive, not its value. The table is built once, and a step must see
// changes made later, as by HabilitaTipoContaVenezuela.
int32_t* Diretiva(int32_t HabilitacoesDiretivas::*membro) {
    return &(DiretivasColeta().*membro);
}
int32_t* FlagRedeVenezuela(int32_t RedesHabilitadas::*membro) {
    return &(AjustesEditaveis().redes.*membro);
}

constexpr PassoFluxo MenuSe(uint32_t mensagem, int32_t campo, int32_t* habilitacao,
                            uint16_t minimo = 1, uint16_t maximo = 1) {
    // A menu that depends on an enabling flag. Its options carry a value each, such as 1 to 5 for
    // the account type in slot 52.
    return Registro(PASSO_MENU, mensagem, campo, 0, minimo, maximo, -1, habilitacao, nullptr,
                    nullptr);
}
constexpr PassoFluxo Pergunta(uint32_t mensagem, int32_t campo, int32_t* habilitacao,
                              FuncaoPasso funcao) {
    return Registro(PASSO_PERGUNTA, mensagem, campo, -1, 0, 1, -1, habilitacao, funcao, nullptr);
}
constexpr PassoFluxo ChamadaValor(int32_t valor, FuncaoPasso funcao) {
    // The value travels in the step record for the function to use: steps 84 and 86 pass the
    // network numbers 123 and 200 to SelecionaRedeValor.
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, valor, nullptr, funcao, nullptr);
}
// The PIN step of slot 9: asked when the card's capability map says so.
constexpr PassoFluxo Senha() {
    return Registro(PASSO_COLETA_FUNCAO, 0, kSenha, -1, 0, 6, 0, nullptr, ExecutaPassoSenha,
                    nullptr);
}
// The card read of label 9 (slot 7 reads the card) and its consultation.
constexpr PassoFluxo Leitura(FuncaoPasso consulta) {
    return Registro(PASSO_COLETA, 0, kTrilha, -1, 0, 39, -1, nullptr, consulta, nullptr);
}

PassoFluxo ContaTipo(uint32_t mensagem, FuncaoPasso valida, int32_t* habilitacao) {
    // No minimum length is imposed, so an empty answer does reach the validation function, which
    // decides whether to ask again.
    return Coleta(mensagem, kTipoConta, -1, 0, 10, habilitacao, valida);
}
PassoFluxo Troco() {
    // Uses the same enabling option as ValorTroco. The two must stay alike, or the amount could be
    // asked without its question.
    return Pergunta(323, kRespostaTroco, HabilitacaoOpcaoConsulta(OpcaoConsulta::ValoresSaque),
                    VerificaColetaTrocoVenezuela);
}
PassoFluxo ValorTroco(FuncaoPasso valida = nullptr) {
    return Coleta(6261, kValorTroco, 130, 0, 13,
                  HabilitacaoOpcaoConsulta(OpcaoConsulta::ValoresSaque), valida);
}
PassoFluxo Embosso() {
    return Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais),
                  ValidaFinalCartao);
}
PassoFluxo CodigoSeguranca() {
    return Coleta(56, kCodigoSeguranca, 514, 1, 5,
                  HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
                  ValidaCodigoSeguranca);
}
PassoFluxo Identidade(uint16_t maximo) {
    return Coleta(146, kIdentidade, -1, 5, maximo, HabilitacaoCedulaIdentidade(),
                  ValidaCedulaIdentidade);
}
PassoFluxo Validade(FuncaoPasso valida, int32_t* habilitacao) {
    return Coleta(79, kValidade, 513, 4, 4, habilitacao, valida);
}
PassoFluxo Supervisor() {
    return Coleta(18, kSupervisor, 500, 0, 20, &AjustesEditaveis().deveColetarCodigoSupervisor,
                  nullptr);
}

// Control runs downwards until a Desvio, a chosen option with a target or a Final. For example,
// Provincial debit enters at 11 for the PIN; option 13 jumps to 1 for the discount query, and 2 to
// 8 collect and pay, while option 14 jumps to 9 and 10 pays without discount. Steps refer to each
// other by number, so inserting one shifts those after it: every P(n), the targets in the Entra
// functions, and the indexes in MenuChequeVenezuela and RegistraModuloVenezuela must then be
// changed with it.
PassoFluxo tabela[252] = {
    /* 1 */ Chamada(ConsultaProvimilhasProvincial),
    /* 2 */ Coleta(9997, kProvimilhas, -1, 1, 3, &estado.limiteAcimaZero, ValidaValorProvimilhas),
    /* 3 */ Menu(10000, 0, nullptr, 1, 1),
    /* 4 */ Opcao(9994, 3172, -1, nullptr, HabilitaTipoContaVenezuela, nullptr),
    /* 5 */ Opcao(9993, 3173, -1, nullptr, DefineDocumentoNaoProvincial, nullptr),
    /* 6 */ FimMenu(),
    /* 7 */
    ContaTipo(10001, ValidaTipoContaProvincial,
              Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 8 */ Final(EfetuaPagamentoProvimilhas),
    /* 9 */
    ContaTipo(10001, ValidaTipoContaProvincial,
              Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 10 */ Final(ExecutaTrnPagamentoCartao),
    /* 11 */ Senha(),
    /* 12 */ Menu(9991, 0, nullptr, 1, 1),
    /* 13 */ Opcao(9990, 3174, -1, nullptr, nullptr, P(1)),
    /* 14 */ Opcao(9998, 3175, -1, nullptr, nullptr, P(9)),
    /* 15 */ FimMenu(),
    /* 16 */ Final(ExibeTrnNaoHabilitada),
    /* 17 */ Menu(15, 0, nullptr, 1, 1),
    /* 18 */ Opcao(175, 0, -1, HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), nullptr, nullptr),
    /* 19 */ Opcao(10502, 0, -1, nullptr, DefineVendaPontosVenezuela, nullptr),
    /* 20 */ Opcao(10501, 0, -1, nullptr, DefineVendaCuponsVenezuela, nullptr),
    /* 21 */ FimMenu(),
    /* 22 */ Senha(),
    /* 23 */ Final(ExecutaTrnPagamentoCartao),
    /* 24 */ ContaTipo(10067, ValidaTipoConta, Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 25 */ Desvio(P(17)),
    /* 26 */ ContaTipo(10322, ValidaTipoContaConsorcio, nullptr),
    /* 27 */ Desvio(P(17)),
    /* 28 */ MenuSe(241, kTipoConta, Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 29 */ Opcao(321, 79, 1, nullptr, nullptr, nullptr),
    /* 30 */ Opcao(322, 80, 2, nullptr, nullptr, nullptr),
    /* 31 */ Opcao(10244, 3000, 3, nullptr, nullptr, nullptr),
    /* 32 */
    Opcao(10245, 3001, 4, Diretiva(&HabilitacoesDiretivas::HabilitaOpcaoPontos), nullptr, P(17)),
    /* 33 */ FimMenu(),
    /* 34 */ Troco(),
    /* 35 */ ValorTroco(),
    /* 36 */ Desvio(P(17)),
    /* 37 */ Chamada(ConsultaProvimilhasProvincial),
    /* 38 */ Coleta(9997, kProvimilhas, -1, 1, 3, &estado.limiteAcimaZero, ValidaValorProvimilhas),
    /* 39 */ Menu(10000, 0, nullptr, 1, 1),
    /* 40 */ Opcao(9994, 3172, -1, nullptr, DefineDocumentoProvincial, nullptr),
    /* 41 */ Opcao(9993, 3173, -1, nullptr, DefineDocumentoNaoProvincial, nullptr),
    /* 42 */ FimMenu(),
    /* 43 */ Final(ExecutaTrnVendaPorModalidade),
    /* 44 */ Chamada(ZeraModalidadeVenezuela),
    /* 45 */ Menu(9991, 0, nullptr, 1, 1),
    /* 46 */ Opcao(9990, 3174, -1, nullptr, nullptr, P(37)),
    /* 47 */ Opcao(9998, 3175, -1, nullptr, ExecutaTrnVendaPorModalidade, nullptr),
    /* 48 */ FimMenu(),
    /* 49 */ Final(ExibeTrnNaoHabilitada),
    /* 50 */ Coleta(9999, 105, -1, 1, 20, nullptr, nullptr),
    /* 51 */ Chamada(ZeraModalidadeVenezuela),
    /* 52 */ Final(ExecutaTrnVendaPorModalidade),
    /* 53 */ Chamada(ZeraModalidadeVenezuela),
    /* 54 */ Troco(),
    /* 55 */ ValorTroco(),
    /* 56 */
    Coleta(52, 25, -1, 0, 6, Diretiva(&HabilitacoesDiretivas::HabilitaCodigoAutorizacao), nullptr),
    /* 57 */
    Coleta(21, kData, -1, 8, 8, Diretiva(&HabilitacoesDiretivas::HabilitaDataTransacao), nullptr),
    /* 58 */
    Coleta(87, kDocumento, -1, 0, 14, Diretiva(&HabilitacoesDiretivas::HabilitaDocumentoConfirmar),
           nullptr),
    /* 59 */ Menu(162, 0, nullptr, 1, 1),
    /* 60 */ Opcao(175, 0, -1, HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), nullptr, nullptr),
    /* 61 */ Opcao(10502, 0, -1, nullptr, DefineVendaPontosVenezuela, nullptr),
    /* 62 */ Opcao(10501, 0, -1, nullptr, DefineVendaCuponsVenezuela, nullptr),
    /* 63 */ FimMenu(),
    /* 64 */ Final(ExecutaTrnVendaPorModalidade),
    /* 65 */ Coleta(1291, kBanco, -1, 3, 3, nullptr, nullptr),
    /* 66 */ Coleta(321, kConta, -1, 1, 20, nullptr, nullptr),
    /* 67 */ Coleta(5646, kNumeroCheque, -1, 1, 8, nullptr, nullptr),
    /* 68 */ Coleta(146, kIdentidade, 521, 5, 10, nullptr, nullptr),
    /* 69 */ Final(ConsultaChequeProvincial),
    /* 70 */ Coleta(1291, kBanco, -1, 3, 3, nullptr, nullptr),
    /* 71 */ Coleta(321, kConta, -1, 1, 20, nullptr, nullptr),
    /* 72 */ Coleta(5646, kNumeroCheque, -1, 1, 8, nullptr, nullptr),
    /* 73 */ Coleta(146, kIdentidade, 521, 5, 10, nullptr, nullptr),
    /* 74 */ Final(ConsultaChequeConsorcio),
    /* 75 */ Coleta(1291, kBanco, -1, 4, 4, nullptr, nullptr),
    /* 76 */ Coleta(321, kConta, -1, 1, 18, nullptr, nullptr),
    /* 77 */ Coleta(5646, kNumeroCheque, -1, 1, 10, nullptr, nullptr),
    /* 78 */ Coleta(146, kIdentidade, 521, 5, 10, nullptr, nullptr),
    /* 79 */ Final(ConsultaChequeBOD),
    /* 80 */ Coleta(10254, kConta, -1, 1, 20, nullptr, nullptr),
    /* 81 */ Coleta(5646, kNumeroCheque, -1, 1, 10, nullptr, nullptr),
    /* 82 */ Coleta(146, kIdentidade, 521, 5, 11, nullptr, nullptr),
    /* 83 */ Final(GarantiaChequeVenezuela),
    /* 84 */ ChamadaValor(123, SelecionaRedeValor),
    /* 85 */ Desvio(P(80)),
    /* 86 */ ChamadaValor(200, SelecionaRedeValor),
    /* 87 */ Desvio(P(80)),
    /* 88 */ Menu(5640, 0, nullptr),
    /* 89 */
    Opcao(9992, 3177, -1, FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBancoProvincial),
          nullptr, P(65)),
    /* 90 */
    Opcao(10065, 3178, -1, FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBOD), nullptr, P(75)),
    /* 91 */
    Opcao(10247, 3179, -1, FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBancoMercantil),
          nullptr, P(84)),
    /* 92 */
    Opcao(10321, 3180, -1, FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeConsorcioVenezuela),
          nullptr, P(70)),
    /* 93 */
    Opcao(21002, 3330, -1, FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedePlatco), nullptr,
          P(86)),
    /* 94 */ FimMenu(),
    /* 95 */ Final(ExibeTrnNaoHabilitada),
    /* 96 */ Chamada(MarcaOperacaoVenezuela),
    /* 97 */ Coleta(167, kValor, -1, 0, 13, nullptr, nullptr),
    /* 98 */ Coleta(1291, kBanco, -1, 3, 3, nullptr, nullptr),
    /* 99 */ Coleta(321, kConta, -1, 1, 20, nullptr, nullptr),
    /* 100 */ Coleta(5646, kNumeroCheque, -1, 1, 8, nullptr, nullptr),
    /* 101 */ Coleta(146, kIdentidade, 521, 5, 10, nullptr, nullptr),
    /* 102 */ Coleta(86, kDocumento, 516, 0, 9, nullptr, nullptr),
    /* 103 */ Coleta(21, kData, 515, 8, 8, nullptr, nullptr),
    /* 104 */ Final(CancelaChequeProvincial),
    /* 105 */ Rotulo(9),
    /* 106 */ Leitura(ConsultaFuncao3),
    /* 107 */ Embosso(),
    /* 108 */ CodigoSeguranca(),
    /* 109 */ Identidade(20),
    /* 110 */ Coleta(110, 39, 154, 0, 13, nullptr, AtualizaOrigemValor),
    /* 111 */ Coleta(10246, kDocumento, 516, 1, 9, nullptr, nullptr),
    /* 112 */ Coleta(78, kData, 515, 4, 4, nullptr, nullptr),
    /* 113 */ Final(EfetuaAjusteCreditoVenezuela),
    /* 114 */ Coleta(114, kCartaoDigitado, 512, 0, 19, nullptr, ValidaNumeroCartao),
    /* 115 */ Rotulo(2),
    /* 116 */ Chamada(ExecutaPassoConsultaCartao),
    /* 117 */
    Validade(ValidaValidadeConsulta, Diretiva(&HabilitacoesDiretivas::HabilitaValidadeCartao)),
    /* 118 */ CodigoSeguranca(),
    /* 119 */ Identidade(20),
    /* 120 */ Coleta(110, 39, 154, 0, 13, nullptr, AtualizaOrigemValor),
    /* 121 */ Coleta(10246, kDocumento, 516, 1, 9, nullptr, nullptr),
    /* 122 */ Coleta(78, kData, 515, 4, 4, nullptr, nullptr),
    /* 123 */ Final(EfetuaAjusteCreditoVenezuela),
    /* 124 */ Rotulo(1),
    /* 125 */ Menu(157, 0, nullptr, 1, 1),
    /* 126 */ Opcao(105, 30, -1, nullptr, nullptr, P(105)),
    /* 127 */
    Opcao(108, 29, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), nullptr, P(114)),
    /* 128 */ FimMenu(),
    /* 129 */ Final(ExibeCartaoNaoAceito),
    /* 130 */ Rotulo(9),
    /* 131 */ Leitura(ConsultaFuncao2),
    /* 132 */ CodigoSeguranca(),
    /* 133 */ Identidade(20),
    /* 134 */ Coleta(110, 39, 154, 0, 13, nullptr, AtualizaOrigemValor),
    /* 135 */ Coleta(10246, kDocumento, 516, 1, 9, nullptr, nullptr),
    /* 136 */ Coleta(78, kData, 515, 4, 4, nullptr, nullptr),
    /* 137 */ MenuSe(241, kTipoConta, Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 138 */ Opcao(321, 79, 1, nullptr, nullptr, nullptr),
    /* 139 */ Opcao(322, 80, 2, nullptr, nullptr, nullptr),
    /* 140 */ Opcao(10244, 3000, 3, nullptr, nullptr, nullptr),
    /* 141 */
    Opcao(10245, 3001, 4, Diretiva(&HabilitacoesDiretivas::HabilitaOpcaoPontos), nullptr, P(17)),
    /* 142 */ FimMenu(),
    /* 143 */ Senha(),
    /* 144 */ Final(EfetuaAjusteDebitoVenezuela),
    /* 145 */ Menu(102, 0, nullptr),
    /* 146 */ Opcao(10243, 3184, -1, nullptr, nullptr, P(130)),
    /* 147 */ Opcao(10242, 3185, -1, nullptr, nullptr, P(124)),
    /* 148 */ FimMenu(),
    /* 149 */ Final(ExibeTrnNaoHabilitada),
    /* 150 */ Chamada(MarcaOperacaoVenezuela),
    /* 151 */ Desvio(P(145)),
    /* 152 */ Chamada(MarcaOperacaoVenezuela),
    /* 153 */ Coleta(10252, kLote, -1, 6, 6, nullptr, nullptr),
    /* 154 */ Coleta(10251, kDataLote, -1, 4, 4, nullptr, nullptr),
    /* 155 */ Coleta(10253, kTerminalLote, -1, 8, 8, nullptr, nullptr),
    /* 156 */ Final(FechaLoteMercantil),
    /* 157 */ Menu(102, 0, nullptr),
    /* 158 */ Opcao(10248, 3181, -1, nullptr, FechaLoteMercantil, nullptr),
    /* 159 */ Opcao(10250, 3182, -1, nullptr, nullptr, P(152)),
    /* 160 */ FimMenu(),
    /* 161 */ Final(ExibeTrnNaoHabilitada),
    /* 162 */ Coleta(167, kValorCancelamento, 146, 0, 13, nullptr, nullptr),
    /* 163 */ Coleta(21, kData, 515, 8, 8, nullptr, nullptr),
    /* 164 */ Coleta(86, kDocumento, 516, 0, 14, nullptr, nullptr),
    /* 165 */ Final(EfetuaDevolucaoVenezuela),
    /* 166 */ Rotulo(9),
    /* 167 */ Leitura(ExecutaConsultaTransacao),
    /* 168 */ Desvio(P(162)),
    /* 169 */ Coleta(114, kCartaoDigitado, 512, 13, 19, nullptr, nullptr),
    /* 170 */ Validade(ValidaValidadeVerifica, nullptr),
    /* 171 */ Desvio(P(162)),
    /* 172 */ Menu(157, kFormaPagamento, nullptr, 1, 1),
    /* 173 */ Opcao(105, 30, -1, nullptr, nullptr, P(166)),
    /* 174 */ Opcao(108, 29, -1, nullptr, nullptr, P(169)),
    /* 175 */ FimMenu(),
    /* 176 */ Final(ExibeTrnNaoHabilitada),
    /* 177 */ Supervisor(),
    /* 178 */ Menu(10500, 12, nullptr, 1, 2),
    /* 179 */ Opcao(10498, 15, 2, nullptr, nullptr, P(166)),
    /* 180 */ Opcao(10497, 25, 3, nullptr, nullptr, P(172)),
    /* 181 */ FimMenu(DefineCodigoFuncaoMenu),
    /* 182 */ Final(ExibeTrnNaoHabilitada),
    /* 183 */ Chamada(MarcaOperacaoVenezuela),
    /* 184 */ Desvio(P(177)),
    // Platco.
    /* 185 */ Coleta(346, kValorDevolucao, 144, 0, 13, nullptr, nullptr),
    /* 186 */ Final(EfetuaDevolucaoPlatco),
    /* 187 */ Rotulo(9),
    /* 188 */ Leitura(ExecutaConsultaTransacao),
    /* 189 */ Embosso(),
    /* 190 */ CodigoSeguranca(),
    /* 191 */ Identidade(11),
    /* 192 */ Desvio(P(185)),
    /* 193 */ Coleta(114, kCartaoDigitado, 512, 13, 19, nullptr, nullptr),
    /* 194 */
    Validade(ValidaValidadeConsulta, Diretiva(&HabilitacoesDiretivas::HabilitaValidadeCartao)),
    /* 195 */ CodigoSeguranca(),
    /* 196 */ Identidade(11),
    /* 197 */ Desvio(P(185)),
    /* 198 */ Chamada(MarcaOperacaoVenezuela),
    /* 199 */ Supervisor(),
    /* 200 */ Menu(157, kFormaPagamento, nullptr, 1, 1),
    /* 201 */ Opcao(105, 30, -1, nullptr, nullptr, P(187)),
    /* 202 */ Opcao(108, 29, -1, nullptr, nullptr, P(193)),
    /* 203 */ FimMenu(),
    /* 204 */ Chamada(MarcaOperacaoVenezuela),
    /* 205 */ Final(ConsultaUltimaVendaPlatco),
    /* 206 */ Coleta(21, kData, -1, 8, 8, nullptr, nullptr),
    /* 207 */ Coleta(52, 25, -1, 0, 6, nullptr, nullptr),
    /* 208 */ Coleta(87, kDocumento, -1, 0, 14, nullptr, nullptr),
    /* 209 */ Final(ExecutaPagamentoCreditoDebitoPlatco),
    /* 210 */ Final(ExecutaPagamentoCreditoDebitoPlatco),
    /* 211 */ MenuSe(241, kTipoConta, Diretiva(&HabilitacoesDiretivas::HabilitaTipoConta)),
    /* 212 */ Opcao(321, 79, 1, nullptr, nullptr, nullptr),
    /* 213 */ Opcao(322, 80, 2, nullptr, nullptr, nullptr),
    /* 214 */ Opcao(20993, 3324, 3, nullptr, nullptr, nullptr),
    /* 215 */ Opcao(20994, 3325, 4, nullptr, nullptr, nullptr),
    /* 216 */ Opcao(20995, 3326, 5, nullptr, ColetaPosicaoContaPlatco, nullptr),
    /* 217 */ FimMenu(),
    /* 218 */ Desvio(P(210)),
    /* 219 */ Chamada(ExecutaConsultaProvimilhasPlatco),
    /* 220 */ Coleta(344, kProvimilhas, -1, 1, 3, &estado.limiteAcimaZero, ValidaValorProvimilhas),
    /* 221 */ Menu(20998, 0, nullptr, 1, 1),
    /* 222 */ Opcao(350, 3172, -1, nullptr, DefineMeioPagamentoProvincialPlatco, nullptr),
    /* 223 */ Opcao(349, 3173, -1, nullptr, DefineMeioPagamentoOutrosPlatco, nullptr),
    /* 224 */ FimMenu(),
    /* 225 */ Desvio(P(210), &estado.platcoCredito),
    /* 226 */ Desvio(P(211)),
    /* 227 */
    Coleta(343, kCodigoAtendente, 2093, 1, 3,
           Diretiva(&HabilitacoesDiretivas::HabilitaCodigoAtendente), nullptr),
    /* 228 */ Troco(),
    /* 229 */ ValorTroco(ValidaValorCampo),
    /* 230 */ Desvio(P(211)),
    /* 231 */ Senha(),
    /* 232 */ Menu(9991, 0, nullptr, 1, 1),
    /* 233 */ Opcao(9990, 3174, -1, nullptr, nullptr, P(219)),
    /* 234 */ Opcao(9998, 3175, -1, nullptr, nullptr, P(227)),
    /* 235 */ FimMenu(),
    /* 236 */ Final(ExibeCartaoNaoAceito),
    /* 237 */ Chamada(DefinePagamentoCreditoPlatco),
    /* 238 */ Desvio(P(206), HabilitacaoAcaoMenu(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao)),
    /* 239 */ Desvio(P(231)),
    /* 240 */ Chamada(DefinePagamentoDebitoPlatco),
    /* 241 */ Desvio(P(231)),
    /* 242 */ Chamada(MarcaOperacaoVenezuela),
    /* 243 */ Coleta(345, kGorjeta, 143, 0, 13, nullptr, ValidaValorCampo),
    /* 244 */ Coleta(347, kValor, 145, 0, 13, nullptr, ValidaValorCampo),
    /* 245 */ Coleta(21, kData, 515, 8, 8, nullptr, nullptr),
    /* 246 */ Coleta(348, kDocumento, 516, 0, 14, nullptr, nullptr),
    /* 247 */ Final(RegistraGorjetaPlatco),
    /* 248 */ Supervisor(),
    /* 249 */ Chamada(MarcaOperacaoVenezuela),
    /* 250 */ Coleta(10252, kLote, -1, 1, 3, nullptr, nullptr),
    /* 251 */ Coleta(10253, kTerminalLote, -1, 8, 8, nullptr, nullptr),
    /* 252 */ Final(ExecutaFechamentoLotePlatco),
};

// The network heads: the magnetic sub-flow serves credit (function 3) and debit (2).
int32_t EntraRede(PassoFluxo* passo, int32_t debito, int32_t credito) {
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    // A target of 0 means that the network has no such flow: BOD passes 0 for debit, so function 2
    // ends in the "not enabled" display, as does any function other than 2 and 3.
    const int32_t alvo = funcao == 2 ? debito : funcao == 3 ? credito : 0;
    if (alvo == 0) return ExibeTrnNaoHabilitada(passo);
    // The jump target is written into the step itself, so the entry arrays below cannot be const.
    // It is set again on each entry, and RET_DESVIA tells the engine to follow it.
    passo->Proximo = P(alvo);
    return RET_DESVIA;
}
int32_t EntraProvincial(PassoFluxo* p) {
    return EntraRede(p, 11, 44);
}
int32_t EntraConsorcio(PassoFluxo* p) {
    return EntraRede(p, 26, 53);
}
int32_t EntraMercantil(PassoFluxo* p) {
    // Debit has its own account menu at step 28, while credit shares step 53 with Consorcio and
    // BOD.
    return EntraRede(p, 28, 53);
}
int32_t EntraBOD(PassoFluxo* p) {
    return EntraRede(p, 0, 53);
}
int32_t EntraPlatco(PassoFluxo* p) {
    return EntraRede(p, 240, 237);
}
// One-step flows whose function picks the real start in the table. They exist because the start
// depends on the current function, which is not known at registration.
PassoFluxo entradaProvincial[] = {ChamadaDesvio(EntraProvincial, nullptr)};
PassoFluxo entradaConsorcio[] = {ChamadaDesvio(EntraConsorcio, nullptr)};
PassoFluxo entradaMercantil[] = {ChamadaDesvio(EntraMercantil, nullptr)};
PassoFluxo entradaBOD[] = {ChamadaDesvio(EntraBOD, nullptr)};
PassoFluxo entradaPlatco[] = {ChamadaDesvio(EntraPlatco, nullptr)};

// The management options that run one function.
PassoFluxo totais[] = {Final(ConsultaTotaisVenezuela)};
PassoFluxo totaisAPagar[] = {Final(ConsultaTotaisAPagarVenezuela)};
PassoFluxo estadoLote[] = {Final(ConsultaEstadoLoteProvincial)};
PassoFluxo loteProvincial[] = {Final(FechaLoteProvincial)};
PassoFluxo loteBOD[] = {Final(FechaLoteBOD)};

#undef P

} // namespace

int32_t OperacaoVenezuelaAtiva() {
    return estado.operacaoVenezuela;
}

PassoFluxo* MenuChequeVenezuela() {
    // Step 88 is the menu of the cheque networks. The index is written out because P is no longer
    // defined here.
    return &tabela[88 - 1];
}

// Gives callers outside this file the sizes of what LeResposta found and the limit, -1 when
// absent. A size of 0 does not tell an empty record from a missing one.
ResumoRespostaVenezuela LeRespostaVenezuela(int32_t tamanho) {
    const Resposta r = LeResposta(tamanho);
    return {static_cast<int32_t>(r.recibo.size()), static_cast<int32_t>(r.z.size()),
            static_cast<int32_t>(r.display.size()), Limite(r)};
}

// Must run before any of these flows can be reached. It hands over addresses of the table, the
// one-step arrays and the enabling flags, all in static storage, so they stay valid after it
// returns.
void RegistraModuloVenezuela() {
    RegistraModulo(ModuloNavro::VarianteVenezuela,
                   {.reinicia = ReiniciaEstadoVenezuela, .redeConsulta = RedeConsultaVenezuela});
    RegistraFluxoRedeModulo(96, entradaProvincial);
    RegistraFluxoRedeModulo(129, entradaBOD);
    RegistraFluxoRedeModulo(57, entradaConsorcio);
    // Networks 57 and 64 share one entry, so their flows are the same; the requests written with
    // e.Rede() take the number from the engine.
    RegistraFluxoRedeModulo(64, entradaConsorcio);
    RegistraFluxoRedeModulo(123, entradaMercantil);
    RegistraFluxoRedeModulo(200, entradaPlatco);
    using E = EntradaMenuModulo;
    // Addresses of the settings' flags, not copies: an entry follows a later change of the setting
    // without being registered again.
    int32_t* provincial = FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBancoProvincial);
    int32_t* mercantil = FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBancoMercantil);
    int32_t* platco = FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedePlatco);
    RegistraEntradaMenuModulo(E::GerencialTotaisVenezuela, totais, provincial);
    RegistraEntradaMenuModulo(E::GerencialTotaisAPagarVenezuela, totaisAPagar, provincial);
    RegistraEntradaMenuModulo(E::GerencialEstadoLoteProvincial, estadoLote, provincial);
    RegistraEntradaMenuModulo(E::GerencialFechaLoteProvincial, loteProvincial, provincial);
    RegistraEntradaMenuModulo(E::GerencialFechaLoteBOD, loteBOD,
                              FlagRedeVenezuela(&RedesHabilitadas::HabilitaRedeBOD));
    // The management flows start at fixed steps: 157, 150, 96, 183, 248, 242, 204 and 198. Those
    // starting at 157 and 248 do not begin by marking the operation; the others do.
    RegistraEntradaMenuModulo(E::GerencialFechaLoteMercantil, &tabela[157 - 1], mercantil);
    RegistraEntradaMenuModulo(E::GerencialAjusteCompraMercantil, &tabela[150 - 1], mercantil);
    RegistraEntradaMenuModulo(E::GerencialCancelamentoChequeProvincial, &tabela[96 - 1],
                              provincial);
    RegistraEntradaMenuModulo(E::GerencialDevolucaoVenezuela, &tabela[183 - 1], provincial);
    RegistraEntradaMenuModulo(E::GerencialFechaLotePlatco, &tabela[248 - 1], platco);
    RegistraEntradaMenuModulo(E::GerencialGorjetaPlatco, &tabela[242 - 1], platco);
    RegistraEntradaMenuModulo(E::GerencialUltimaVendaPlatco, &tabela[204 - 1], platco);
    RegistraEntradaMenuModulo(E::GerencialDevolucaoPlatco, &tabela[198 - 1], platco);
    // Only the greeting and failure callbacks are filled in; the other members keep their
    // defaults.
    OperacoesModulos op;
    op.saudacaoServidor = SaudacaoServidorVenezuela;
    op.exibeFalha = ExibeFalhaVenezuela;
    RegistraOperacoesModulo(op);
}
