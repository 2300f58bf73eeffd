/*
 * Runs a payment that the user picks through menus supplied by the host: segment, UF, company,
 * product, entry and value, then confirmation and payment in cash or by card. Each level sends the
 * code chosen at the level before, LeNivel reads the reply into the shared state pf, and the item
 * handlers turn the chosen number back into a code or index. Field contents travel in fields 370
 * and 371, the amount and its addition in 372 and 373. The steps depend on this order: the value
 * query needs the entry chosen at level 5, and both payments need the fields that the value steps
 * filled.
 */
#include "banking/PagueFacilCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/FluxosContaCB.h"
#include "banking/ParametrosCB.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

// Names follow their codes, so the distance between entries is the code length plus 40: 43 at
// level 1, 42 at level 2 and 45 at levels 3 and 4.
constexpr std::size_t kTamanhoNome = 40;
// Length of one field description: code 2, name 20, type 1, nature 2 and size 2 make 27.
constexpr std::size_t kTamanhoCampo = 27;

// One piece of content the user must supply. The nature decides how: "02" is read as a bar code,
// "01" is typed twice, anything else once. Type 'N' allows digits only, and the size is both the
// shortest and the longest answer.
struct CampoPagueFacil {
    std::string codigo, nome, natureza;
    char tipo = 0;
    int32_t tamanho = 0;
};
// One option of level 5, built from one reply record. Its code goes into the value query and its
// fields drive the content prompts.
struct ConjuntoPagueFacil {
    std::string codigo, nome;
    std::vector<CampoPagueFacil> campos;
};
// An offered amount, in cents. Either faixa is set and the limits count, or it is a fixed amount
// in valor. The addition is the same for all entries of a reply.
struct ValorPagueFacil {
    int64_t minimo = 0, maximo = 0, adicional = 0, valor = 0;
    bool faixa = false;
};

// The level shown last and what was chosen so far.
struct EstadoPagueFacil {
    // Escolha compares this with the level it serves, so a choice is not looked up in the lists of
    // another menu.
    int32_t nivel = 0;
    bool lido = false; // levels other than 5 read their first record only
    // Codes and names in turn, so three options take six strings.
    std::vector<std::string> codigos;
    std::vector<ConjuntoPagueFacil> conjuntos;
    std::vector<ValorPagueFacil> valores;
    // posicao is sent with the menu and value queries and picks the page. The flag faixa is read
    // through its address by the amount step of the flow.
    int32_t posicao = 1, mais = 0, faixa = 0;
    // Codes chosen so far; each one goes into the query of the next level.
    std::string segmento, uf, empresa, produto;
    // Index into conjuntos, -1 while nothing is chosen. It has meaning only until that list is
    // cleared.
    int32_t conjunto = -1;
    bool temValor = false;
    // A copy, so the limits stay at hand for the amount check without going back to the list.
    ValorPagueFacil valor;
    // The flow tables hold the addresses of these flags, which is why they are plain int32_t
    // members of a lasting object.
    int32_t debitoCB = 0, magnetico = 0, digitado = 0;
};
EstadoPagueFacil pf;

// Twelve digits of cents; 0 when absent or not a number.
int64_t Valor(std::string_view d, std::size_t p) {
    const std::string_view v = ParteCB(d, p, 12);
    // Anything but twelve characters counts as absent, which covers a record that ends inside the
    // value.
    if (v.size() != 12) return 0;
    int64_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        // "000000012345" becomes 12345, that is 123.45. Twelve digits can reach 999999999999, too
        // much for 32 bits, hence the int64_t.
        r = r * 10 + (c - '0');
    }
    return r;
}

std::string Formata(int64_t v) {
    char t[40] = {};
    FormataValor(t, sizeof t, DecimalCB(v).c_str());
    return t;
}

std::string Moeda(int64_t v) {
    return std::string(TextoMensagem(107)) + " " + Formata(v);
}

// Uses the collection call for display only: no lengths, no answer buffer, and its result is
// dropped, so a cancel at a message goes unnoticed here.
void Mostra(int32_t comando, int32_t tipo, const char* texto) {
    ColetaCampo(comando, tipo, 0, 0, texto, nullptr);
}

// The position and the more-options flag of a reply record.
void LeCabecalho(std::string_view d) {
    // Two digits at offset 3. If they are not a number, the position used in the query stays.
    if (const int32_t p = DigitosCB(d, 3, 2); p >= 0) pf.posicao = p;
    // A single character from '1' to '9' means more options; '0', a blank or a missing character
    // means none.
    pf.mais = ParteCB(d, 5, 1) >= "1" && ParteCB(d, 5, 1) <= "9";
}

std::size_t TamanhoCodigo(int32_t nivel) {
    return nivel == 1 ? 3 : nivel == 2 ? 2 : 5;
}

// One entry per option of the level, then "Outras Opcoes" last when the reply offers more.
std::vector<std::string> Entradas() {
    std::vector<std::string> t;
    if (pf.nivel >= 1 && pf.nivel <= 4) {
        // The names are kept alongside the codes (even index code, odd name).
        for (std::size_t i = 1; i < pf.codigos.size(); i += 2)
            t.push_back(pf.codigos[i]);
    } else if (pf.nivel == 5) {
        for (const ConjuntoPagueFacil& c : pf.conjuntos)
            t.push_back(c.nome);
    } else if (pf.nivel == 6) {
        for (const ValorPagueFacil& v : pf.valores)
            t.push_back(v.faixa ? Moeda(v.minimo) + " a " + Moeda(v.maximo) : Moeda(v.valor));
    }
    // Its number is one past the last real option, and Escolha relies on that to tell it apart.
    if (pf.mais) t.emplace_back("Outras Opcoes");
    return t;
}

// Counts the real options only, without the extra entry for more. The default case halves the list
// because it holds code and name pairs.
int32_t QuantidadeOpcoes() {
    switch (pf.nivel) {
    case 5:
        return static_cast<int32_t>(pf.conjuntos.size());
    case 6:
        return static_cast<int32_t>(pf.valores.size());
    default:
        return static_cast<int32_t>(pf.codigos.size() / 2);
    }
}

// ---- Requests ----

void Cabecalho(EscritorCampos& e, const char* nivel) {
    // Common start of the level requests. Levels "1" to "6" are queries, "7" is the cash payment
    // and "8" the card payment.
    e.Texto("805").Adm().Texto("6").Texto("10").Texto(nivel);
}

// A menu query: the reply length, or 0 when there was no usable reply.
int32_t Consulta(const EscritorCampos& e) {
    if (e.Excedida()) return 0;
    Mostra(CMD_MENSAGEM, -1, TextoMensagem(5));
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &codigo, 0);
    if (RequisicaoRecusada() || n <= 0) return 0;
    // The sign carries the outcome: a 120-byte reply with a nonzero code comes back as -120, so
    // LeNivel can still look for a message in it without taking its options.
    return codigo == 0 ? n : -n;
}

void MostraRegistroM(const std::string& m) {
    if (m.empty()) return;
    std::string t = m;
    // An '@' in the host's message stands for a line break.
    std::replace(t.begin(), t.end(), '@', '\n');
    Mostra(CMD_MENSAGEM_ESPERA, 5005, t.c_str());
}

// Reads the reply of a level's query (Consulta's result): the number of menu entries written.
int32_t LeNivel(int32_t nivel, int32_t r) {
    // Clears the level before looking at the result, so a failed query does not leave the options
    // of an earlier menu behind.
    IniciaNivelPagueFacil(nivel);
    if (r == 0) return 0;
    const int32_t n = r < 0 ? -r : r;
    std::string m;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const char* d = reinterpret_cast<const char*>(reg.dados);
        if (reg.codigoReal == 'Q' && r > 0) LeRegistroPagueFacil(nivel, d, reg.tamanho);
        // With several 'M' records the last one wins. It is taken from replies with an error code
        // too.
        if (reg.codigoReal == 'M') m.assign(d, static_cast<std::size_t>(reg.tamanho));
    });
    if (nivel >= 3 && nivel <= 5) MostraRegistroM(m);
    if (r < 0 || QuantidadeOpcoes() == 0) return 0;
    // LeRegistroPagueFacil puts the range last, so back() is the range. Its limits are written
    // into message 1456, the prompt of the amount step that follows.
    if (nivel == 6 && pf.faixa) {
        const std::string t = std::string(TextoMensagem(180)) + " " +
                              Moeda(pf.valores.back().minimo) + " a " +
                              Moeda(pf.valores.back().maximo);
        DefineTextoMensagem(1456, t.c_str());
    }
    return MontaTextoMenuItens(Entradas());
}

int32_t MenuNivel(int32_t nivel, const EscritorCampos& e) {
    return LeNivel(nivel, Consulta(e));
}

// First level, so only the position is sent. When Escolha asks for the step to repeat, this runs
// again with the raised position and fetches the next page.
int32_t PagueFacilMenuDinamicoSegmento(PassoFluxo*) {
    // Lives until the step returns, which is after MenuNivel has read the reply. The other request
    // steps hold one in the same way.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "1");
    e.Numero(pf.posicao);
    return MenuNivel(1, e);
}
int32_t PagueFacilMenuDinamicoUF(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "2");
    e.Numero(pf.posicao).Texto(pf.segmento.c_str());
    return MenuNivel(2, e);
}
int32_t PagueFacilMenuDinamicoEmpresa(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "3");
    e.Numero(pf.posicao).Texto(pf.uf.c_str());
    return MenuNivel(3, e);
}
int32_t PagueFacilMenuDinamicoProduto(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "4");
    e.Numero(pf.posicao).Texto(pf.empresa.c_str());
    return MenuNivel(4, e);
}
int32_t PagueFacilMenuDinamicoEntrada(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "5");
    e.Numero(pf.posicao).Texto(pf.produto.c_str());
    return MenuNivel(5, e);
}

// The chosen entry's index in the level; -1 for "Outras Opcoes" or a number past the list.
int32_t Escolha(int32_t nivel, int32_t item, int32_t* resultado) {
    *resultado = 0;
    // Without a loaded list for this level there is nothing the number could refer to, so the flow
    // ends with -100.
    if (pf.nivel != nivel || QuantidadeOpcoes() == 0) {
        *resultado = -100;
        return -1;
    }
    if (item >= 1 && item <= QuantidadeOpcoes()) return item - 1;
    if (!pf.mais) {
        *resultado = -100;
        return -1;
    }
    // With four options and more on offer, item 5 raises the position from 1 to 2 and repeats the
    // step, which queries again. No choice is stored.
    ++pf.posicao;
    *resultado = RET_REPETE;
    return -1;
}

int32_t ItemCodigo(int32_t nivel, int32_t item, std::string* destino) {
    int32_t r = 0;
    const int32_t i = Escolha(nivel, item, &r);
    if (i < 0) return r;
    // Item 3 gives index 2, whose code is at position 4 and whose name is at 5.
    const std::string& codigo = pf.codigos[static_cast<std::size_t>(2 * i)];
    if (codigo.empty()) return -100;
    *destino = codigo;
    // The segment menu may have been paged, say to position 3; without this reset the UF query
    // would start from there.
    if (nivel == 1) pf.posicao = 1;
    return RET_PROXIMO;
}

int32_t PagueFacilPosRegSegmento(int32_t item, PassoFluxo**) {
    return ItemCodigo(1, item, &pf.segmento);
}
int32_t PagueFacilPosRegUF(int32_t item, PassoFluxo**) {
    return ItemCodigo(2, item, &pf.uf);
}
int32_t PagueFacilPosRegEmpresa(int32_t item, PassoFluxo**) {
    return ItemCodigo(3, item, &pf.empresa);
}
int32_t PagueFacilPosRegProduto(int32_t item, PassoFluxo**) {
    return ItemCodigo(4, item, &pf.produto);
}
int32_t PagueFacilPosRegEntrada(int32_t item, PassoFluxo**) {
    int32_t r = 0;
    const int32_t i = Escolha(5, item, &r);
    if (i < 0) return r;
    const ConjuntoPagueFacil& c = pf.conjuntos[static_cast<std::size_t>(i)];
    // An option without a code cannot be sent in the value query. One without any fields is
    // accepted, but if it has fields the first must have a code.
    if (c.codigo.empty() || (!c.campos.empty() && c.campos.front().codigo.empty())) return -100;
    // The index is kept instead of the code because the content step needs the option's field list
    // as well.
    pf.conjunto = i;
    return RET_PROXIMO;
}

// ---- Start ----

int32_t IniciaPagueFacil(PassoFluxo*) {
    DefineGrupoCB(6);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("805").Adm().Texto("6").Texto("00");
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &codigo, 0);
    if (RequisicaoRecusada()) return -100;
    if (n <= 0) return -5;
    // The host's code becomes the step result after its message has been shown. A refused request
    // gives -100 and a missing reply -5.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    ParametrosContaCB& p = ParametrosCB();
    int32_t* formas = FormasPagamentoContaCB();
    int32_t falha = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        // Payment form flags sit at offsets 25, 27 and 29 of the "05" record. A record that is too
        // short leaves them at 0, since the missing part is not equal to "1".
        if (r.codigoReal == 'h' && ParteCB(d, 0, 2) == "05") {
            const std::string_view h = d.substr(0, 30);
            formas[0] = ParteCB(h, 25, 1) == "1";
            formas[2] = ParteCB(h, 27, 1) == "1";
            pf.debitoCB = ParteCB(h, 29, 1) == "1";
        } else if (r.codigoReal == 'h' && ParteCB(d, 0, 2) == "29") {
            const std::string_view h = d.substr(0, 134);
            // A code that is not numeric leaves the earlier one in place; the next step starts the
            // operation with it.
            if (const int32_t c = DigitosCB(h, 24, 3); c >= 0) p.codigoPagueFacil = c;
            for (int32_t i = 0; i < kTiposContaCB; ++i) {
                const std::string_view c = ParteCB(h, 27 + static_cast<std::size_t>(i), 1);
                // One character per account type, a missing one counting as '0'. A '2' enables the
                // account with mode 2, card only; a '0' turns the account off.
                const char k = c.empty() ? '0' : c[0];
                p.contasPagueFacil[i] = k != '0';
                p.modosPagueFacil[i] = k >= '0' && k <= '9' ? k - '0' : 0;
            }
        } else if (r.codigoReal == 'A' &&
                   (ParteCB(d, 0, 6) == "060001" || ParteCB(d, 0, 6) == "060002")) {
            // The walk goes on after a failed block, and the failure is returned only once all
            // records have been read.
            if (LeBlocoParametrosCB(r.dados, r.tamanho) != 0) falha = -4;
        }
    });
    return falha != 0 ? falha : RET_PROXIMO;
}

int32_t IniciaOperacaoPagueFacil(PassoFluxo*) {
    // Has to run after IniciaPagueFacil, whose "29" record may set this code.
    return IniciaOperacaoCB(ParametrosCB().codigoPagueFacil);
}

// ---- Contents ----

// One prompt of a field: 0 with the answer, or the step result of a back or cancel.
int32_t PedeConteudo(int32_t mensagem, const CampoPagueFacil& c, std::string* resposta) {
    const std::string prompt = std::string(TextoMensagem(mensagem)) + " - " + c.nome;
    // One byte more than the answer for the terminator. The size comes from two digits, so it is
    // at most 99 and fits the 16-bit length below.
    std::string buffer(static_cast<std::size_t>(c.tamanho) + 1, '\0');
    const uint16_t n = static_cast<uint16_t>(c.tamanho);
    const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, -1, n, n, prompt.c_str(), buffer.data());
    if (r == COLETA_VOLTA) return RET_VOLTA_1;
    if (r != COLETA_OK) return -2;
    // Copying from c_str() stops at the terminator and drops the unused zero bytes of the buffer.
    resposta->assign(buffer.c_str());
    return 0;
}

// An empty text passes as well, since there is no character to refuse.
bool SoDigitos(const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int32_t ColetaConteudoEntradaPagueFacil(PassoFluxo*) {
    if (pf.nivel != 5 || pf.conjunto < 0 ||
        static_cast<std::size_t>(pf.conjunto) >= pf.conjuntos.size())
        return -100;
    const ConjuntoPagueFacil& conjunto = pf.conjuntos[static_cast<std::size_t>(pf.conjunto)];
    // Answers are joined in field order without separators; biDigitacao gathers only the second
    // typings of fields with nature "01".
    std::string conteudo, biDigitacao;
    for (const CampoPagueFacil& c : conjunto.campos) {
        if (c.natureza.empty() || c.tamanho < 1) return -100;
        if (c.natureza == "02") {
            char barras[52] = {};
            const int32_t r =
                ColetaCampo(CMD_COLETA_CODIGO_BARRAS, -1, 35, 50, TextoMensagem(191), barras);
            if (r == COLETA_VOLTA) return RET_VOLTA_1;
            if (r != COLETA_OK) return -2;
            // Field 30 keeps the whole answer, prefix included. The content takes only what
            // follows the first colon: "0:8361" adds "8361", and an answer without a colon ends
            // the flow.
            if (ArmazenaCampo(30, barras) != 0) return -4;
            const std::string_view b = barras;
            const std::size_t dois = b.find(':');
            if (dois == std::string_view::npos) return -100;
            conteudo.append(b.substr(dois + 1));
            continue;
        }
        // Repeats this field alone. Nothing is appended until the answer has passed, so a retry
        // does not disturb the fields before it.
        for (;;) {
            std::string primeira, segunda;
            if (const int32_t r = PedeConteudo(1453, c, &primeira); r != 0) return r;
            if (c.tipo == 'N' && !SoDigitos(primeira)) {
                Mostra(CMD_MENSAGEM_ESPERA, -1, TextoMensagem(2));
                continue;
            }
            // Both typings must match. After a difference the loop starts again from the first
            // typing, not just the second.
            if (c.natureza == "01") {
                if (const int32_t r = PedeConteudo(1454, c, &segunda); r != 0) return r;
                if (segunda != primeira) {
                    Mostra(CMD_MENSAGEM_ESPERA, -1, TextoMensagem(174));
                    continue;
                }
                biDigitacao += segunda;
            }
            conteudo += primeira;
            break;
        }
    }
    // The value query reads both fields. Field 371 is empty when nothing was typed twice, and is
    // then left out of the request.
    if (ArmazenaCampo(370, conteudo.c_str()) != 0 || ArmazenaCampo(371, biDigitacao.c_str()) != 0)
        return -4;
    return RET_PROXIMO;
}

// ---- Value ----

int32_t PagueFacilMenuDinamicoValores(PassoFluxo*) {
    if (pf.conjunto < 0 || static_cast<std::size_t>(pf.conjunto) >= pf.conjuntos.size()) return 0;
    const std::string codigo = pf.conjuntos[static_cast<std::size_t>(pf.conjunto)].codigo;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "6");
    e.Numero(pf.posicao).Texto(codigo.c_str()).Campo(370);
    if (CampoPreenchido(371)) e.Campo(371);
    const int32_t r = Consulta(e);
    // Only a reply with code 0 can bring a receipt, and it is delivered before the value menu is
    // built.
    if (r > 0) {
        // A receipt of the value query: the customer copy at once.
        if (Comprovante* comprovante = ComprovanteNavro()) {
            ComprovanteLimpa(comprovante);
            if (ComprovanteCarregaResposta(comprovante, "00", 1, ViasComprovanteCB(),
                                           RespostaNavro(), r, 0) > 0)
                ComprovanteEntregaVias(comprovante, 0, 0);
            ComprovanteLimpa(comprovante);
        }
    }
    return LeNivel(6, r);
}

int32_t PagueFacilPosRegValor(int32_t item, PassoFluxo**) {
    int32_t r = 0;
    const int32_t i = Escolha(6, item, &r);
    if (i < 0) return r;
    const ValorPagueFacil& v = pf.valores[static_cast<std::size_t>(i)];
    pf.valor = v;
    pf.temValor = true;
    if (ArmazenaCampo(373, DecimalCB(v.adicional).c_str()) != 0) return -4;
    // For a range the user still has to type the amount, so only the addition is stored here.
    if (v.faixa) return RET_PROXIMO;
    if (ArmazenaCampo(372, DecimalCB(v.valor).c_str()) != 0) return -4;
    // A fixed amount is already in field 372, so the flow passes over the step that would ask for
    // it.
    return RET_SALTA;
}

int32_t ValidaValorPagueFacil(PassoFluxo*) {
    if (!pf.temValor) return -100;
    const int64_t v = ValorCentavosCB(CampoDigitosSemZeros(372));
    // Limits and amount are in cents and both limits are allowed: a range from 1000 to 50000 takes
    // 10.00 up to 500.00.
    if (v >= pf.valor.minimo && v <= pf.valor.maximo && v > 0) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, -1, TextoMensagem(2));
    return RET_REPETE;
}

int32_t ConfirmaValorPagueFacil(PassoFluxo*) {
    const char* valor = CampoPreenchido(372);
    const char* adicional = CampoPreenchido(373);
    if (!valor || !adicional) return -100;
    const int64_t a = ValorCentavosCB(adicional);
    std::string texto = std::string(TextoMensagem(62)) + ": " + Formata(ValorCentavosCB(valor));
    // The addition is shown on its own, not summed into the amount, and is left out when it is
    // zero.
    if (a != 0) texto += " + " + Formata(a);
    texto += "?";
    char resposta[8] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto.c_str(), resposta);
    // An answer of '1' is the refusal. A back or cancel ends the flow the same way.
    if (r != COLETA_OK || resposta[0] == '1') return -2;
    if (RecebeResultado(750, valor) != 0 || RecebeResultado(751, adicional) != 0) return -2;
    return RET_PROXIMO;
}

// ---- Payments ----

int32_t Paga(const EscritorCampos& e, const char* codigoMensagem) {
    // A request that did not fit is not sent at all. The cash and card steps both pass through
    // here and differ in their fields and message code.
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 0, kRequisicaoCB, 0, e.Tamanho(), &tamanho, "05",
                                codigoMensagem, TextoMensagem(148), TextoMensagem(148));
}

int32_t ExecutaPagamentoDinheiroPagueFacil(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "7");
    e.Campo(372).Campo(373);
    return Paga(e, "9800");
}

int32_t DefTipoEntradaPagueFacil(PassoFluxo*) {
    // Both flags are cleared first, so an unknown account type or mode opens neither entry and the
    // menu falls to its closing message.
    pf.magnetico = pf.digitado = 0;
    const int32_t tipo = ConverteTextoParaInt(CampoOuVazio(ObtemCampo(52)));
    // Field 52 holds the option number from 1, while the array counts from 0; this range check
    // protects the index below.
    if (tipo >= 1 && tipo <= kTiposContaCB) {
        const int32_t modo = ParametrosCB().modosPagueFacil[tipo - 1];
        // Mode 1 allows typing, 2 the card and 3 both. Choosing account type 2 with mode 3 enables
        // both options of the next menu.
        pf.digitado = modo == 1 || modo == 3;
        pf.magnetico = modo == 2 || modo == 3;
    }
    return RET_PROXIMO;
}

int32_t ExecutaPagamentoCartaoPagueFacil(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "8");
    e.Campo(372).Campo(373).Campo(374);
    uint16_t cartao = 0;
    // The key in field 109 goes in place of the card, and the offset stays 0. Otherwise the card
    // is written and its word kept for the record.
    if (const char* chave = CampoPreenchido(109)) {
        e.Texto(chave);
    } else {
        e.Cartao();
        cartao = e.Palavra();
    }
    const std::string senha = std::string(CampoOuVazio(ObtemCampo(9))).substr(0, 16);
    e.Texto(senha.c_str()).Campo(52);
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    // The card goes with header word 0; the unanswered-request record still masks it.
    const DeslocamentoCartaoRegistro registro(cartao);
    // The object registro is destroyed only after the result is ready, so it covers the whole
    // exchange.
    return Paga(e, "0100");
}

// Points at the first element, the flag that IniciaPagueFacil sets from the "05" record and that
// decides the cash option.
int32_t* Formas() {
    return FormasPagamentoContaCB();
}

// ---- Flow ----

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item,
                                  uint32_t tipo = PASSO_MENU_DINAMICO_FIXO) {
    return Registro(tipo, mensagem, 0, 0, 0, 0, -1, nullptr, monta, nullptr, item);
}

extern PassoFluxo pagueFacil[];
// Card or typed account, meeting at row 15 for the password. The Desvio at row 8 keeps the card
// path out of the account rows; the security code is asked on the card path only.
PassoFluxo pagueFacilCartao[] = {
    /*  0 */ Chamada(DefTipoEntradaPagueFacil),
    /*  1 */ Menu(158, 374, nullptr, 1, 1),
    /*  2 */ Opcao(105, 3274, 1, &pf.magnetico, nullptr, &pagueFacilCartao[5]),
    /*  3 */ Opcao(108, 3275, 2, &pf.digitado, nullptr, &pagueFacilCartao[9]),
    /*  4 */ FimMenu(ExibeTrnNaoHabilitada),
    /*  5 */ Rotulo(9),
    /*  6 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /*  7 */ Coleta(56, 10, 514, 1, 5, &ParametrosCB().codigoSeguranca, ValidaCodigoSeguranca),
    /*  8 */ Desvio(&pagueFacilCartao[15]),
    /*  9 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /* 10 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /* 11 */ Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),
    /* 12 */ Coleta(1304, 75, 629, 1, 13, nullptr, nullptr),
    /* 13 */ Coleta(1327, 125, 630, 1, 2, nullptr, nullptr),
    /* 14 */ Chamada(MontaChaveContaCB),
    /* 15 */
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 16, 1, nullptr, ExecutaPassoSenha,
             nullptr),
    /* 16 */ Coleta(0, 110, -1, 0, 16, nullptr, nullptr),
    /* 17 */ Final(ExecutaPagamentoCartaoPagueFacil),
};
// The whole payment. Row 9 hinges on pf.faixa, since only a range needs a typed amount. Cash is
// paid by the option's own handler at row 12, while debit goes on to the account menu at row 16
// and then to pagueFacilCartao.
PassoFluxo pagueFacil[] = {
    /*  0 */ Chamada(IniciaPagueFacil),
    /*  1 */ Chamada(IniciaOperacaoPagueFacil),
    /*  2 */ MenuDinamico(1448, PagueFacilMenuDinamicoSegmento, PagueFacilPosRegSegmento),
    /*  3 */ MenuDinamico(1449, PagueFacilMenuDinamicoUF, PagueFacilPosRegUF),
    /*  4 */ MenuDinamico(1450, PagueFacilMenuDinamicoEmpresa, PagueFacilPosRegEmpresa),
    /*  5 */ MenuDinamico(1451, PagueFacilMenuDinamicoProduto, PagueFacilPosRegProduto),
    /*  6 */
    MenuDinamico(1452, PagueFacilMenuDinamicoEntrada, PagueFacilPosRegEntrada, PASSO_MENU_DINAMICO),
    /*  7 */ Chamada(ColetaConteudoEntradaPagueFacil),
    /*  8 */ MenuDinamico(1455, PagueFacilMenuDinamicoValores, PagueFacilPosRegValor),
    /*  9 */ Coleta(1456, 372, 750, 1, 13, &pf.faixa, ValidaValorPagueFacil),
    /* 10 */ Chamada(ConfirmaValorPagueFacil),
    /* 11 */ Menu(4, 1, nullptr),
    /* 12 */ Opcao(118, 3009, 1, Formas(), ExecutaPagamentoDinheiroPagueFacil, nullptr),
    /* 13 */ Opcao(1466, 3367, 7, &pf.debitoCB, nullptr, &pagueFacil[16]),
    /* 14 */ FimMenu(),
    /* 15 */ Final(ExibeTrnNaoHabilitada),
    /* 16 */ Menu(241, 52, nullptr, 1, 1),
    /* 17 */ Opcao(321, 79, 1, &ParametrosCB().contasPagueFacil[0], nullptr, pagueFacilCartao),
    /* 18 */ Opcao(322, 80, 2, &ParametrosCB().contasPagueFacil[1], nullptr, pagueFacilCartao),
    /* 19 */ Opcao(1305, 81, 3, &ParametrosCB().contasPagueFacil[2], nullptr, pagueFacilCartao),
    /* 20 */ Opcao(1309, 82, 4, &ParametrosCB().contasPagueFacil[3], nullptr, pagueFacilCartao),
    /* 21 */ Opcao(1306, 83, 5, &ParametrosCB().contasPagueFacil[4], nullptr, pagueFacilCartao),
    /* 22 */ FimMenu(),
    /* 23 */ Final(ExibeTrnNaoHabilitada),
};

} // namespace

PassoFluxo* FluxoPagueFacilCB() {
    return pagueFacil;
}

// LiberaPagueFacilCB keeps the position and the debit flag, so they are reset here after it has
// run.
void ReiniciaPagueFacilCB() {
    LiberaPagueFacilCB();
    pf.posicao = 1;
    pf.debitoCB = 0;
}

void LiberaPagueFacilCB() {
    const int32_t posicao = pf.posicao, debito = pf.debitoCB;
    // Assigns over the same object, so the addresses held by the flow tables stay good. The
    // position and debit flag are carried across.
    pf = EstadoPagueFacil{};
    pf.posicao = posicao;
    pf.debitoCB = debito;
}

void IniciaNivelPagueFacil(int32_t nivel) {
    pf.nivel = nivel;
    pf.lido = false;
    pf.codigos.clear();
    pf.valores.clear();
    // Level 6 keeps the entries, because the value query and the content step work from the one
    // chosen. Going back to any earlier level drops them.
    if (nivel <= 5) pf.conjuntos.clear();
    if (nivel == 5) pf.conjunto = -1;
    if (nivel == 6) {
        pf.faixa = 0;
        pf.temValor = false;
    }
    pf.mais = 0;
}

int32_t LeRegistroPagueFacil(int32_t nivel, const char* dados, int32_t tamanho) {
    // The count at offset 6 is the least a useful record must hold; shorter ones leave the level
    // unchanged.
    if (!dados || tamanho <= 7) return QuantidadeOpcoes() + pf.mais;
    const std::string_view d(dados, static_cast<std::size_t>(tamanho));
    const std::string_view prefixo = nivel == 1 ? "028" : "02801";
    // Level 5 spreads its options over several records, one each. The other levels put the list in
    // one record, so later ones are ignored.
    if (d.substr(0, prefixo.size()) != prefixo || (nivel != 5 && pf.lido))
        return QuantidadeOpcoes() + pf.mais;
    pf.lido = true;
    if (nivel >= 1 && nivel <= 4) {
        LeCabecalho(d);
        const std::size_t codigo = TamanhoCodigo(nivel);
        const int32_t n = std::max(0, DigitosCB(d, 6, 2));
        // Stops at the announced count or when the next code no longer fits. At level 2 the
        // entries start at 8, 50 and 92.
        for (std::size_t i = 0, p = 8; i < static_cast<std::size_t>(n) && p + codigo <= d.size();
             ++i, p += codigo + kTamanhoNome) {
            pf.codigos.emplace_back(d.substr(p, codigo));
            pf.codigos.push_back(AparaCB(ParteCB(d, p + codigo, kTamanhoNome)));
        }
    } else if (nivel == 5) {
        const int32_t mais = pf.mais;
        LeCabecalho(d);
        // LeCabecalho overwrites the flag for each record; one record that offers more is enough
        // for the level.
        pf.mais = pf.mais || mais;
        ConjuntoPagueFacil c;
        c.codigo = std::string(ParteCB(d, 8, 3));
        c.nome = AparaCB(ParteCB(d, 11, 20));
        const int32_t m = std::max(0, DigitosCB(d, 31, 2));
        // Fields start at 33, so the next ones are at 60 and 87. One that is cut off at the end of
        // the record is dropped.
        for (std::size_t i = 0, p = 33;
             i < static_cast<std::size_t>(m) && p + kTamanhoCampo <= d.size();
             ++i, p += kTamanhoCampo) {
            CampoPagueFacil f;
            f.codigo = std::string(d.substr(p, 2));
            f.nome = AparaCB(d.substr(p + 2, 20));
            f.tipo = d[p + 22];
            f.natureza = std::string(d.substr(p + 23, 2));
            // A size that is not a number becomes 0, which the content step refuses.
            f.tamanho = std::max(0, DigitosCB(d, p + 25, 2));
            c.campos.push_back(f);
        }
        pf.conjuntos.push_back(std::move(c));
    } else if (nivel == 6) {
        LeCabecalho(d);
        ValorPagueFacil faixa;
        faixa.minimo = Valor(d, 8);
        faixa.maximo = Valor(d, 20);
        faixa.adicional = Valor(d, 32);
        faixa.faixa = true;
        // A range needs a lower limit above zero and an upper limit above it; equal limits do not
        // count as one.
        pf.faixa = faixa.minimo > 0 && faixa.maximo > faixa.minimo;
        const int32_t n = std::max(0, DigitosCB(d, 44, 2));
        for (std::size_t i = 0, p = 46; i < static_cast<std::size_t>(n) && p + 12 <= d.size();
             ++i, p += 12) {
            ValorPagueFacil v;
            v.adicional = faixa.adicional;
            v.valor = Valor(d, p);
            pf.valores.push_back(v);
        }
        // Added after the fixed amounts because LeNivel looks for it at the end of the list.
        if (pf.faixa) pf.valores.push_back(faixa);
    }
    // Equals the number of menu entries: three options with more on offer give 4.
    return QuantidadeOpcoes() + pf.mais;
}
