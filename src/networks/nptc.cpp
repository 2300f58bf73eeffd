/*
 * Runs the fleet-card services of service 41: the sale, balance, card update, PIN change, product
 * registration and queries, manual receipt and cancellation. The flow tables near the end set the
 * order. A card query brings the credit lines, AMPNPTC turns the chip data into a keyed text kept
 * in slot 266, and later steps read their rules from that text. The shared estado holds the lines,
 * the host's decimal settings and the flags that switch steps on, so AMPNPTC must run before the
 * steps that depend on them. RegistraModuloNPTC ties heads, hooks and menus to the engine.
 */
#include "networks/nptc.h"

#include "devices/ServicosDispositivos.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesArquivoBuffer.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTlv.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "foundation/ListaCamposTexto.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "networks/nptcdados.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRequisicao = 240;
// The PIN change of EACNPTC goes under this request number; the other requests built here go under
// 240.
constexpr int32_t kRequisicaoSenha = 109;
constexpr const char* kServico = "41";
constexpr const char* kVersao = "100";
constexpr int32_t kFuncaoVenda = 14;
// Returned when no reply came, and also by ERCadProdNPTC when the host answers code 131, so its
// callers treat both alike.
constexpr int32_t kSemResposta = -5;
constexpr int32_t kRecusado = -41;

// Field-store slots.
enum : int32_t {
    kValor = 0,
    kSenha = 9,
    kResultadoChip = 82, // the card's finish as "DPCHIP:" items (06: issuer-script results)
    kProdutos = 152,
    // This slot and kHorimetro may hold a leading comma: KmHrNPTC puts it there and MDGOCNPTC
    // reads it as "send this as kmhr2".
    kKm = 116,
    kMotorista = 118,
    kPlaca = 119,
    kSenhaAtual = 165,
    kSenhaNova = 166,
    kSenhaRepetida = 233,
    kHorimetro = 240,
    // Decimal places of the unit price. ParamHostNPTC fills this slot, 261 and 312 from the host
    // or from the cached figures before the sale's products are collected.
    kCasasPreco = 260,
    kProdutosEstab = 261,
    kTamanhoCodigo = 262,
    kDescritores = 263,
    kCodigoVeiculo = 264,
    kLinha = 265,
    kDadosCartao = 266,
    // Holds the track 2 read by LTCCIU at first; LSMNPTC then replaces it with the 19-character
    // identification the password was entered under.
    kIdMotorista = 267,
    kSenhaMotorista = 268,
    kCasasQuantidade = 312,
    kCasasDigitadas = 314,
    // Text MMPPTS prepares for the PIN collection that follows it in the PIN change flow.
    kPromptPinPad = 318,
    kCasasTotal = 357,
    // "1" selects 100 for CtrlMerc.Alg in AMPNPTC and lets ConsolidaProdNPTC accept a product sum
    // that differs from the sale amount.
    kAlgoritmo = 358,
    kCampo360 = 360,
    kTipoCartaoPagamento = 361,
};

// One credit line, cut from a 42-character host record by LeLinhasCredito. The texts have one
// extra byte for the terminator, and numero is codigo converted to an integer, the form stored in
// slot 265.
struct LinhaCredito {
    char codigo[4 + 1];
    char descricao[20 + 1];
    int32_t numero;
};

// State kept between steps. The decimal settings outlive a transaction, while the lines and menu
// options are emptied at its end by LiberaNPTC.
struct EstadoNPTC {
    // -1 means not yet obtained from the host. ParamHostNPTC sets the three together, and puts all
    // three back to -1 if one of them is unusable.
    int32_t casasPreco = -1, casasQuantidade = -1, produtosEstab = -1;
    // Store and terminal the settings above belong to; ReiniciaEstadoNPTC drops the settings when
    // either differs from the configuration.
    char loja[8 + 1] = {}, terminal[8 + 1] = {};
    // These are plain integers because flow records point at them; a nonzero value enables the
    // step tied to it.
    int32_t ciu = 0, codVeiculo = 0, horimetro = 0, senhaMot = 0, ctrlMerc = 0;
    int32_t motDig = 0, placa = 0, km = 0, perg = 0;
    // Number of the last registration batch sent by ECPNPTC; NPTCInit zeroes it, so the first
    // batch is 1.
    int32_t lote = 0;
    // Index of the next environment whose menu is to be shown, counted from 0 up to ambientes.
    int32_t ambiente = 0;
    uint16_t ambientes = 0, opcoesAmbiente = 0;
    std::vector<LinhaCredito> linhas;
    // Host products of the current environment offered in its menu: option number, host id.
    std::vector<std::pair<int32_t, std::string>> opcoes;
};
// The flow tables store addresses of fields of this object, so it has to remain one static object
// declared before them.
EstadoNPTC estado;

const char* Campo(int32_t slot) {
    return CampoOuVazio(ObtemCampo(slot));
}
// Gives padrao for an unfilled slot and passes it to the conversion too, so callers pick -1 where
// "absent" must be told from a real 0.
int32_t CampoInt(int32_t slot, int32_t padrao) {
    const char* t = CampoPreenchido(slot);
    return t ? ConverteTextoParaIntPadrao(t, padrao) : padrao;
}
// True when the field was stored; the callers turn false into -4.
bool Guarda(int32_t slot, const std::string& v) {
    return ArmazenaCampo(slot, v.c_str()) == 0;
}

void Mensagem(int32_t comando, int32_t numero) {
    ColetaCampo(comando, -1, 0, 0, TextoMensagem(numero), nullptr);
}
void Espera(int32_t numero) {
    Mensagem(CMD_MENSAGEM_ESPERA, numero);
}
// The message on display is removed before message 5 is shown, so the wait text doesn't share the
// screen with an earlier prompt.
void Aguarde() {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    Mensagem(CMD_MENSAGEM, 5);
}
// 1 yes, 0 no, -2 cancelled.
int32_t Pergunta(const std::string& texto) {
    char r[4] = {};
    if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, texto.c_str(), r) != COLETA_OK) return -2;
    // The collection answers '0' for yes, hence the inverted result: "0" gives 1 and other answers
    // give 0.
    return r[0] == '0' ? 1 : 0;
}

const char* DadosCartao() {
    return Campo(kDadosCartao);
}
// The chip data of the card read.
const char* ChipLido() {
    return CartaoLidoPinPad().campo340;
}

// ---- Requests ----

EscritorCampos& Cabecalho(EscritorCampos& e, const char* operacao) {
    // The fields come in a fixed order: service, administrative data, version "100", operation.
    // The PIN change in EACNPTC writes its own shorter header, with no version or operation.
    return e.Texto(kServico).Adm().Texto(kVersao).Texto(operacao);
}

// Sends the request; the reply's length (negative: none) and its code.
int32_t Envia(const EscritorCampos& e, int32_t salvaPendente, int32_t interativo,
              uint16_t* codigo) {
    *codigo = 0;
    // A request that outgrew its buffer is not sent. Callers that test for a negative length
    // report it as no reply.
    if (e.Excedida()) return -100;
    return EnviaRecebeNavro(salvaPendente, kRequisicao, e.Palavra(), e.Tamanho(), codigo,
                            interativo);
}

// The reply's '5' record handed to the collection directives; its continuation, or -1
// without the record.
int32_t Diretivas(int32_t n) {
    int32_t continuacao = -1;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        // Once a '5' record has been handled, continuacao is 0 or more and later ones are skipped.
        if (r.estendido || r.codigo != '5' || continuacao >= 0) return;
        int32_t data = 0;
        // Raising a negative result to 0 keeps -1 free to mean that the reply had no '5' record.
        continuacao = std::max(
            TrataDiretivasColeta(110, reinterpret_cast<const char*>(r.dados), r.tamanho, &data), 0);
    });
    return continuacao;
}

// ---- Host parameters ----

int32_t ParamHostNPTC(PassoFluxo*) {
    const char* funcao = "ParamHostNPTC";
    // The host is asked only while the decimals are unknown; later sales of the same store and
    // terminal take the cached figures below.
    if (estado.casasPreco < 0 || estado.casasQuantidade < 0) {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "32").Texto("");
        Aguarde();
        uint16_t codigo = 0;
        const int32_t n = Envia(e, 0, 1, &codigo);
        // An empty reply counts as none here, because the settings have to come in its '5' record.
        if (n < 1) return kSemResposta;
        if (codigo != 0) {
            ExibeMensagemResposta(codigo, RespostaNavro(), n);
            return -40;
        }
        if (Diretivas(n) < 0) return -42;
        // Whatever the directives left unfilled gets a default: 3 decimals in the price, 2 in the
        // quantity and 7 products. The fill must come before the conversions below, which read the
        // slots.
        for (auto [slot, padrao] : {std::pair{kCasasPreco, "3"}, std::pair{kCasasQuantidade, "2"},
                                    std::pair{kProdutosEstab, "7"}})
            if (!CampoPreenchido(slot) && ArmazenaCampo(slot, padrao) != 0) return -4;
        estado.casasPreco = CampoInt(kCasasPreco, -1);
        estado.casasQuantidade = CampoInt(kCasasQuantidade, -1);
        estado.produtosEstab = CampoInt(kProdutosEstab, -1);
        // A text that is not a number, or is negative, discards the three figures together, so the
        // next call asks the host again instead of working with half a set.
        if (estado.casasPreco < 0 || estado.casasQuantidade < 0 || estado.produtosEstab < 0) {
            TraceInteiro(funcao, "Exp Preco Unit", estado.casasPreco);
            TraceInteiro(funcao, "Exp Qtd", estado.casasQuantidade);
            TraceInteiro(funcao, "Nro Merc Estab", estado.produtosEstab);
            estado.casasPreco = estado.casasQuantidade = estado.produtosEstab = -1;
            return kRecusado;
        }
        if (RecebeResultadoInteiro(1121, estado.casasPreco) != 0 ||
            RecebeResultadoInteiro(1126, estado.casasQuantidade) != 0 ||
            RecebeResultadoInteiro(1122, estado.produtosEstab) != 0)
            return -2;
        return RET_PROXIMO;
    }
    // The later steps read the slots and not estado, so the cached figures are written back to
    // them.
    if (!Guarda(kCasasPreco, std::to_string(estado.casasPreco)) ||
        !Guarda(kCasasQuantidade, std::to_string(estado.casasQuantidade)) ||
        !Guarda(kProdutosEstab, std::to_string(estado.produtosEstab)))
        return -4;
    return RET_PROXIMO;
}

// ---- Start ----

int32_t NPTCInit(PassoFluxo* passo) {
    // Every flow that starts here begins as function 14; the balance, update and PIN change flows
    // set their own code afterwards with SelecionaFuncaoValor.
    DefineCodigoFuncaoAtual(kFuncaoVenda);
    estado.lote = 0;
    // Bit 0 of TamanhoMinimo asks for the amount to be dropped. The balance, update and PIN change
    // flows set it, since they have no sale amount.
    if (passo && (passo->TamanhoMinimo & 1)) LiberaCampo(kValor);
    const int32_t r = AtivaLibEMV(1, "");
    if (r != 0) {
        TraceInteiro("NPTCInit", "Ativa.Sts", r);
        return -1;
    }
    return RET_PROXIMO;
}

// ---- Credit lines ----

int32_t MontaOpcoesLinhaCreditoNPTC(PassoFluxo*) {
    // The descriptions go in the order of estado.linhas, so option N is linhas[N - 1];
    // SelecionaLinhaCreditoNPTC relies on that.
    std::vector<std::string> textos;
    for (const LinhaCredito& l : estado.linhas)
        textos.emplace_back(l.descricao);
    return textos.empty() ? 0 : MontaTextoMenuItens(textos);
}

// Stores the line's own number and not its menu position: option 2 with code "0015" leaves "15" in
// slot 265. An item outside 1 to the number of lines shows message 3 and returns -100.
int32_t SelecionaLinhaCreditoNPTC(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.linhas.size()) {
        Espera(3);
        return -100;
    }
    if (!Guarda(kLinha, std::to_string(estado.linhas[static_cast<std::size_t>(item - 1)].numero)))
        return -4;
    return RET_PROXIMO;
}

// ---- Card data ----

void LeFlags(const char* d) {
    // Refreshes the step flags from the card's data text. It runs inside AMPNPTC, so steps placed
    // before AMPNPTC still see the earlier values.
    estado.motDig = ObtemInteiroDadosNPTC(d, "MotDig");
    estado.ciu = ObtemInteiroDadosNPTC(d, "CIU");
    estado.senhaMot = ObtemInteiroDadosNPTC(d, "SenhaMot");
    estado.codVeiculo = ObtemInteiroDadosNPTC(d, "CodVeiculo");
    estado.km = ObtemInteiroDadosNPTC(d, "KM");
    estado.horimetro = ObtemInteiroDadosNPTC(d, "HR");
    estado.placa = ObtemInteiroDadosNPTC(d, "Placa");
    estado.ctrlMerc = ObtemInteiroDadosNPTC(d, "CtrlMerc");
}

// Builds the card's data text from the chip data, amount, products and chosen line, stores it in
// slot 266 and derives the step flags, environment count and questions from it. It needs at least
// one credit line, so the card query must already have run.
int32_t AMPNPTC(PassoFluxo*) {
    if (estado.linhas.empty()) {
        Espera(8971);
        return kRecusado;
    }
    // The product list of the transaction is rebuilt from the text first; the environment menu and
    // ConsolidaProdNPTC work on that list.
    if (CampoPreenchido(kProdutos))
        InterpretaProdutosPRODX("PRODX:", Campo(kProdutos), CampoOuVazio(ObtemCampo(kDescritores)));
    char parametros[160];
    std::snprintf(parametros, sizeof parametros, "%s=%d,vu.exp=%d,q.exp=%d,vt.exp=%d,%s=%d", "lc",
                  CampoInt(kLinha, -1), CampoInt(kCasasPreco, -1), CampoInt(kCasasQuantidade, -1),
                  CampoInt(kCasasTotal, 2), "CtrlMerc.Alg",
                  std::strcmp(Campo(kAlgoritmo), "1") == 0 ? 100 : 1);
    std::string dados(kTamanhoDadosNPTC, '\0');
    if (MontaDadosCartaoNPTC(ChipLido(), Campo(kValor), Campo(kProdutos), Campo(kDescritores),
                             parametros, dados.data()) != 0) {
        Espera(4616);
        return kRecusado;
    }
    // The buffer was sized for the largest text, so it is cut at the terminator before it is
    // stored.
    dados.resize(std::strlen(dados.c_str()));
    if (!Guarda(kDadosCartao, dados)) return -4;
    const char* d = DadosCartao();
    if (ObtemInteiroDadosNPTC(d, "AppInv") != 0) {
        TraceTexto("AMPNPTC", "EstadoAplic", "invalida");
        Espera(4616);
        return -100;
    }
    LeFlags(d);
    // The card names a fixed driver: its code goes to the driver slot, where MDGOCNPTC and LSMNPTC
    // look for it.
    if (ObtemInteiroDadosNPTC(d, "MotFixo")) {
        char cod[32];
        if (ObtemTextoDadosNPTC(d, "CodMot", cod, sizeof cod) == 0 && !Guarda(kMotorista, cod))
            return -4;
    }
    estado.ambiente = 0;
    // The environments start over at index 0 with every rebuild of the data, and a missing or
    // negative count becomes 0, which leaves no environment to show.
    estado.ambientes = static_cast<uint16_t>(std::max(ObtemInteiroDadosNPTC(d, "amb.q"), 0));
    const int32_t tipo = ObtemInteiroDadosPadraoNPTC(d, "TipoCartao", -1);
    // Only when field 360 holds 152 is the payment type recorded: card type 2 gives "6", types 0
    // and 1 give "7", and other values store nothing.
    if (CampoInt(kCampo360, 0) == 152 && tipo >= 0 && tipo <= 2 &&
        !Guarda(kTipoCartaoPagamento, tipo == 2 ? "6" : "7"))
        return -4;
    std::string perg(kTamanhoDadosNPTC, '\0');
    // Cleared first so that a card without questions does not inherit the flag of an earlier one;
    // the flag enables ExecutaPassoPerguntas.
    estado.perg = 0;
    if (ObtemTextoDadosNPTC(d, "Perg", perg.data(), static_cast<int32_t>(perg.size())) == 0) {
        estado.perg = 1;
        InterpretaPerguntasPERG(perg.c_str(), 0, 0);
    }
    return RET_PROXIMO;
}

// ---- Offline transactions ----

int32_t EEONPTC(const char* registro) {
    // Sends one offline record to the host as operation 10. Zero means accepted, and OfflineNPTC
    // erases a record from the card only after that answer.
    const std::size_t n = registro ? std::strlen(registro) : 0;
    // The length is written with three digits below, so 999 characters is the limit.
    if (n == 0 || n > 999) return -20;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "10").Texto("").Cartao();
    char cabecalho[16];
    // The item is "DPCHIP:", the tag 50, the length and the record, closed by ";". A record of 120
    // characters starts with "DPCHIP:50120".
    std::snprintf(cabecalho, sizeof cabecalho, "DPCHIP:50%03d", static_cast<int>(n));
    e.P(cabecalho).P(registro).P(";").Fim();
    // The request carries its chip record itself: no chip-data field of the trailer.
    auto& diretivas = DiretivasColeta();
    const int32_t tipo = diretivas.TipoDadosChip;
    diretivas.TipoDadosChip = 0;
    uint16_t codigo = 0;
    const int32_t r = Envia(e, 0, 0, &codigo);
    // Put back straight after the exchange and before the returns below, because the directives
    // are shared with the rest of the transaction.
    diretivas.TipoDadosChip = tipo;
    if (r <= 0) return kSemResposta;
    if (codigo == 0) return 0;
    ExibeMensagemResposta(codigo, RespostaNavro(), r);
    return -40;
}

// Moves the offline transactions held by the card to the host: read one, send it, erase it. A
// failure in reading or sending stops the loop and leaves the remaining ones on the card, but the
// step still returns RET_PROXIMO, so the flow goes on.
int32_t OfflineNPTC(PassoFluxo*) {
    const int32_t quantidade = ObtemInteiroDadosNPTC(DadosCartao(), "off.q");
    int32_t enviados = 0;
    if (quantidade >= 1) {
        Mensagem(CMD_MENSAGEM, 8990);
        for (int32_t k = quantidade; k >= 1; --k) {
            // The command buffer has no room to spare: "EOT" with four hexadecimal digits is seven
            // characters plus the terminator.
            char entrada[8], saida[2048] = {};
            // Record 3 is read with "ROT03"; the remainder by 100 keeps the number at two digits.
            std::snprintf(entrada, sizeof entrada, "ROT%02d", static_cast<int>(k % 100));
            if (ExecutaComandoGenericoPinPad(5, entrada, saida, sizeof saida,
                                             &ConsultaInterrupcaoHost) != 0)
                break;
            std::string registro(sizeof saida, '\0');
            if (!*nptc::RegistroOffline(saida, registro.data(),
                                        static_cast<int32_t>(registro.size())))
                break;
            // Leaving here skips the erase, so a record the host did not accept is still on the
            // card for another attempt.
            if (EEONPTC(registro.c_str()) != 0) break;
            ++enviados;
            char contador[5];
            nptc::ContadorOffline(registro.c_str(), contador);
            if (contador[0]) {
                // The erase command names the record by its transaction counter and not by k:
                // counter 001A gives "EOT001A". Its status is traced and does not stop the loop.
                std::snprintf(entrada, sizeof entrada, "EOT%s", contador);
                TraceInteiro("OfflineNPTC", "Apaga.Sts",
                             ExecutaComandoGenericoPinPad(5, entrada, saida, sizeof saida,
                                                          &ConsultaInterrupcaoHost));
            } else {
                TraceTexto("OfflineNPTC", "ATC", "|ATC| invalido");
            }
        }
    }
    TraceInteiro("OfflineNPTC", "Proc", enviados);
    return RET_PROXIMO;
}

// ---- Chip parameters ----

int32_t MDGOCNPTC(PassoFluxo*) {
    // Collects what the terminal learned during the flow into "key=value," pairs, has them turned
    // into tags for the chip's go-on-chip step and leaves them ready for ProcessamentoChipNPTC. It
    // therefore has to come after the collections and immediately before the chip processing.
    std::string p;
    auto par = [&](const char* k, const std::string& v) {
        p += k;
        p += '=';
        p += v;
        p += ',';
    };
    par("terminal", Configuracao().idTerminal);
    // The line chosen in the menu wins; without one, the card's first line "lc1" is used, or -1 if
    // the card's text has none.
    if (CampoPreenchido(kLinha))
        par("lc", Campo(kLinha));
    else
        par("lc", std::to_string(ObtemInteiroDadosPadraoNPTC(DadosCartao(), "lc1", -1)));
    if (CampoPreenchido(kCodigoVeiculo)) par("CodVeiculo", Campo(kCodigoVeiculo));
    if (CampoPreenchido(kMotorista)) par("CodMot", Campo(kMotorista));
    for (int32_t slot : {kKm, kHorimetro})
        if (const char* v = CampoPreenchido(slot)) {
            // The comma is the mark left by KmHrNPTC: ",45000" is sent as kmhr2=45000 and "45000"
            // as kmhr1=45000.
            if (v[0] == ',')
                par("kmhr2", v + 1);
            else
                par("kmhr1", v);
        }
    Lista* produtos = ListaProdutosTransacao();
    // Product data goes to the chip only when the card has environments and the choices left
    // exactly one product in the list.
    if (ObtemInteiroDadosNPTC(DadosCartao(), "amb.q") > 0 && produtos &&
        ListaObtemQuantidade(produtos) == 1) {
        const auto* r = static_cast<const RegistroProduto*>(ListaObtemPrimeiro(produtos));
        char q[24];
        // The quantity is brought to two decimals whatever the host's setting: 1500 at three
        // decimals becomes 150.
        std::snprintf(q, sizeof q, "%d", static_cast<int>(r->q));
        char b[160];
        std::snprintf(b, sizeof b, "%s=%s,%s=%lld,%s=%s", "Merc",
                      CampoOuVazio(r->textos[PRODUTO_IdHost]), "Qtd",
                      static_cast<long long>(
                          std::max<int64_t>(ReescalaNPTC(q, CampoInt(kCasasQuantidade, 2), 2), 0)),
                      "Ramo", CampoOuVazio(r->textos[PRODUTO_R]));
        p += b;
    }
    char tags[kMaximoDadosAdicionaisGoOnChip + 1] = {};
    MontaTagsGoOnChipNPTC(tags, sizeof tags, DadosCartao(), p.c_str());
    DefineDadosAdicionaisGoOnChip(tags);
    // The balance, update and PIN change need the PIN pad configured before the chip runs; the
    // sale passes straight through. PIN change adds "dcv=1" to the common setting.
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    if (funcao == 631 || funcao == 632 || funcao == 636) {
        // "icd", as every other module sends it to the PIN pad.
        const int32_t r = ConfigProcess(funcao == 636 ? "icd=1,dcv=1" : "icd=1");
        if (r != 0) {
            TraceInteiro("MDGOCNPTC", "ConfigProcess retornou erro", r);
            return -100;
        }
    }
    return RET_PROXIMO;
}

int32_t ProcessamentoChipNPTC(PassoFluxo* passo) {
    // A card not read through the chip has nothing to process, and the step reports itself as one
    // to go past without a record.
    if (!ConsultaCartaoAtual().transacaoChip) return RET_PROXIMO_SEM_REGISTRO;
    return ExecutaProcessamentoChip(passo);
}

// ---- Balance, update and PIN change ----

// The chip finish of a reply; nonzero when the step must end with it.
int32_t FinalizaChip(uint16_t* codigo, int32_t* n, const EscritorCampos& e, int32_t requisicao) {
    // Without chip processing there is nothing to finish, and 0 lets the caller go on.
    if (!ProcessamentoChipRealizado()) return 0;
    const RequisicaoChip req{requisicao, e.Palavra(), e.Tamanho()};
    // Code and length go by pointer because the finish can change them; callers must use the
    // updated values and not those of the first reply.
    if (VerificaFinalizaProcessamentoEmvPadrao(codigo, n, req, 0) != 0) {
        TraceTexto("NPTC", "Chip", "VerificaFinalizaProcessamentoEmvPadrao retornou erro");
        // A failed finish settles the pending transactions at once, before the error goes back.
        // The host's code is returned when there is one, otherwise -120.
        ResolvePendencias();
        return *codigo != 0 ? *codigo : -120;
    }
    return 0;
}

// Balance query, operation 00, for the card and the chosen line. The order matters: refusal first,
// then the chip finish, then the reply's fields, and last the results handed to the automation.
int32_t ECSNPTC(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    Aguarde();
    EscritorCampos e;
    Cabecalho(e, "00").Cartao().Tag("LINHA_CREDITO:", kLinha);
    uint16_t codigo = 0;
    int32_t n = Envia(e, 0, 1, &codigo);
    if (n < 0) return kSemResposta;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    if (const int32_t r = FinalizaChip(&codigo, &n, e, kRequisicao)) return r;
    const int32_t r = TrataRespostaTransacao(100, 2, kRequisicao, codigo, n, "99", "9900",
                                             TextoMensagem(117), nullptr);
    if (r != 0) return r;
    int32_t ultimo = 0;
    // Only the filled slots among 15, 269 and 271 are delivered, under result types 1002, 1003 and
    // 1125.
    for (auto [tipo, slot] : {std::pair{1002, 15}, std::pair{1003, 269}, std::pair{1125, 271}})
        if (const char* v = CampoPreenchido(slot)) ultimo = RecebeResultado(tipo, v);
    return ultimo;
}

// Card update (632) and PIN change (636). Both depend on scripts the card runs during the chip
// finish, so the host's transaction is confirmed or undone according to what the card reports, not
// on the host's approval alone.
int32_t EACNPTC(PassoFluxo*) {
    const char* funcao = "EACNPTC";
    const int32_t codigoFuncao = ObtemCodigoFuncaoAtual();
    if (codigoFuncao != 632 && codigoFuncao != 636) return -3;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    int32_t requisicao = kRequisicao;
    if (codigoFuncao == 632) {
        Cabecalho(e, "01").Cartao();
        // The update names the card's first line when it has one; a missing "lc1" gives -1 and the
        // field is left out.
        const int32_t lc1 = ObtemInteiroDadosPadraoNPTC(DadosCartao(), "lc1", -1);
        if (lc1 >= 0) e.P("LINHA_CREDITO:").P(std::to_string(lc1).c_str()).Fim();
    } else {
        requisicao = kRequisicaoSenha;
        e.Texto(kServico).Adm().Cartao();
        for (int32_t slot : {kSenhaAtual, kSenhaNova}) {
            const char* s = Campo(slot);
            // Each password field, current then new, is limited to 16 characters.
            e.P(s, std::min<std::size_t>(std::strlen(s), 16)).Fim();
        }
    }
    uint16_t codigo = 0;
    if (e.Excedida()) return -100;
    // Unlike Envia, this passes 1 to record the request as pending before it goes out, so that an
    // exchange cut off midway can still be resolved.
    int32_t n = EnviaRecebeNavro(1, requisicao, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (n < 0) return kSemResposta;
    if (codigo != 0) {
        ApagaRequisicaoPendente(); // answered: nothing to undo
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    // The chip finish must come before the script results are looked for in slot 82, since that is
    // what leaves them there.
    if (const int32_t r = FinalizaChip(&codigo, &n, e, requisicao)) return r;
    std::string z;
    bool temZ = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (!r.estendido && r.codigo == 'Z' && !temZ) {
            // The first 'Z' record is copied, up to the confirmation size, because the
            // confirmation at the end has to return this data to the host.
            z.assign(reinterpret_cast<const char*>(r.dados),
                     static_cast<std::size_t>(std::min(r.tamanho, kTamanhoDadosConfirmacao)));
            temZ = true;
        }
    });
    if (!temZ) {
        TraceTexto(funcao, "Resposta", "Nao veio servico Z");
        return -100;
    }
    bool falha = false, comScripts = false;
    const char* scripts = nullptr;
    // The results of the scripts the card ran at the finish.
    const int32_t l = ObtemDadosDPCHIP(Campo(kResultadoChip), "06", &scripts);
    if (l > 0 && scripts) {
        comScripts = true;
        falha = TrataResultadoScriptEmissor(scripts, l) != 0;
    } else {
        TraceTexto(funcao, "Scripts", "Issuer Script Results nulo");
        // No script result is normal for an update, which then ends with message 8992. A PIN
        // change has to reach the card, so there the absence is a failure.
        if (codigoFuncao == 636) falha = true;
    }
    // Update: 8991 failed, 8993 scripts applied, 8992 nothing to apply. PIN change: 8995 failed,
    // 8996 done.
    const int32_t mensagem = codigoFuncao == 632 ? (falha        ? 8991
                                                    : comScripts ? 8993
                                                                 : 8992)
                                                 : (falha ? 8995 : 8996);
    // The pending record is written first, then marked to be undone or confirmed, then concluded;
    // ResolvePendencias acts on it last. Marking before writing would leave nothing to resolve if
    // the process stopped between the two.
    GuardaPendenteTerminal pendente(requisicao);
    if (pendente.Grava(41, z.data(), static_cast<int32_t>(z.size()), 0) != 0) return -30;
    if (falha) {
        pendente.Desfaz();
    } else {
        MarcaPendenteConfirmar(requisicao, z.data(), static_cast<int32_t>(z.size()));
    }
    pendente.Conclui();
    ResolvePendencias();
    Espera(mensagem);
    // A card-side failure returns -100 even though the host had approved.
    return falha ? -100 : 0;
}

// Chooses the PIN pad prompt by the slot about to be collected, given in the step's Valor. Another
// value, or a null step, clears the prompt slot.
int32_t MMPPTS(PassoFluxo* passo) {
    int32_t mensagem = 0;
    switch (passo ? passo->Valor : 0) {
    case kSenhaAtual:
        mensagem = 4699;
        break;
    case kSenhaNova:
        mensagem = 4695;
        break;
    case kSenhaRepetida:
        mensagem = 4697;
        break;
    default:
        LiberaCampo(kPromptPinPad);
        return RET_PROXIMO;
    }
    if (ArmazenaCampo(kPromptPinPad, TextoMensagem(mensagem)) != 0) {
        TraceTexto("MMPPTS", "Memoria", "Falta memoria");
        return -4;
    }
    return RET_PROXIMO;
}

// ---- Sale data: requirements, products, environments ----

int32_t InformaControlesCartaoNPTC() {
    // Tells the automation beforehand which data the card will demand. A trial text is built with
    // a placeholder product and no amount, just to read the control flags; if it can't be built,
    // nothing is informed and the flow goes on.
    std::string d(kTamanhoDadosNPTC, '\0');
    if (MontaDadosCartaoLinhaNPTC(ChipLido(), "", "", "PRODX:IdHost=101", -1, -1, -1, d.data()) !=
        0)
        return RET_PROXIMO;
    std::string lista;
    constexpr std::pair<const char*, const char*> kControles[] = {{"CtrlMerc", "Merc"},
                                                                  {"HR", "HR"},
                                                                  {"KM", "KM"},
                                                                  {"Placa", "Placa"},
                                                                  {"MotDig", "MotDig"},
                                                                  {"CIU", "CIU"},
                                                                  {"SenhaMot", "SenhaMot"},
                                                                  {"CodVeiculo", "CodVeiculo"}};
    // The enabled controls are joined by commas in table order: goods, odometer and plate enabled
    // give "Merc,KM,Placa".
    for (const auto& [chave, nome] : kControles)
        if (ObtemInteiroDadosNPTC(d.c_str(), chave))
            lista += (lista.empty() ? "" : ",") + std::string(nome);
    char perg[8];
    if (ObtemTextoDadosNPTC(d.c_str(), "Perg", perg, sizeof perg) == 0)
        lista += (lista.empty() ? "" : ",") + std::string("DadosLivres");
    if (!lista.empty() && RecebeResultado(1127, lista.c_str()) != 0) return -2;
    return RET_PROXIMO;
}

// The prompt "%s (%d %s)".
std::string Prompt(int32_t mensagem, int32_t casas) {
    char b[160];
    std::snprintf(b, sizeof b, "%s (%d %s)", TextoMensagem(mensagem), static_cast<int>(casas),
                  TextoMensagem(8994));
    return b;
}

// Checks only that the text is non-empty and made of digits, dots and commas; where the separators
// stand is left to NormalizaValorDecimal.
bool NumeroDecimal(const char* t) {
    if (!t || !*t) return false;
    for (; *t; ++t)
        if (!((*t >= '0' && *t <= '9') || *t == '.' || *t == ',')) return false;
    return true;
}

// One answer: 0 given, -2 cancelled.
int32_t Pede(int32_t comando, int32_t tipo, uint16_t maximo, const std::string& prompt,
             std::string& saida, bool exige) {
    for (;;) {
        std::vector<char> b(maximo + 2u, '\0');
        const int32_t r = ColetaCampo(comando, tipo, 0, maximo, prompt.c_str(), b.data());
        // Going back repeats the same question, so an earlier answer is not reopened from here.
        if (r == COLETA_VOLTA) continue;
        if (r != COLETA_OK) return -2;
        if (exige && !NumeroDecimal(b.data())) {
            Espera(2);
            continue;
        }
        // Type 2083 is the item total: it may be left empty, but if given it has to be a number.
        // Other optional texts, such as the product code, pass as typed.
        if (!exige && b[0] && !NumeroDecimal(b.data()) && tipo == 2083) {
            Espera(2);
            continue;
        }
        saida = b.data();
        return 0;
    }
}

// A text that can't be normalized becomes "0", so the record built from it always has a figure in
// that place.
std::string Normaliza(const std::string& t, int32_t casas) {
    char b[48];
    CopiaTextoLimitado(b, t.c_str(), sizeof b);
    if (NormalizaValorDecimal(b, sizeof b, casas) < 0) return "0";
    return b;
}

// Collects products one by one into the PRODX list of slot 152. An empty description ends the
// list, and so does reaching the host's product limit; with nothing collected the slot is left
// alone.
int32_t ColetaProdutosManualNPTC() {
    if (estado.produtosEstab < 1) return RET_PROXIMO;
    const int32_t qd = CampoInt(kCasasQuantidade, 2) < 0 ? 2 : CampoInt(kCasasQuantidade, 2);
    const int32_t pd = std::max(CampoInt(kCasasPreco, 3), 0);
    std::string lista;
    for (int32_t numero = 1;; ++numero) {
        std::vector<char> d(1026, '\0');
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1025, 0, 1024, TextoMensagem(84), d.data());
        if (r != COLETA_OK && r != 10000) return -2;
        if (!d[0]) break;
        std::string descricao = d.data(), codigo, q, vu, vt;
        // Return 10000 means the automation sent the whole product in one answer: description,
        // code, quantity, unit price and total, separated by semicolons.
        if (r == 10000) {
            std::vector<std::string> partes;
            std::string t = d.data();
            std::size_t p = 0;
            // Five parts are always produced, the missing ones empty: "A;101;10" gives no unit
            // price and no total. The normalization then makes the price "0", and the total is
            // omitted.
            while (partes.size() < 5) {
                const std::size_t f = t.find(';', p);
                partes.push_back(f == std::string::npos ? t.substr(std::min(p, t.size()))
                                                        : t.substr(p, f - p));
                if (f == std::string::npos)
                    p = t.size();
                else
                    p = f + 1;
            }
            descricao = partes[0], codigo = partes[1], q = partes[2], vu = partes[3],
            vt = partes[4];
        } else {
            if (Pede(CMD_COLETA_CAMPO, 1026, 20, TextoMensagem(55), codigo, false) != 0 ||
                Pede(CMD_COLETA_CAMPO, 1027, 16, Prompt(127, qd), q, true) != 0 ||
                Pede(CMD_COLETA_VALOR, 1028, 16, Prompt(172, pd), vu, true) != 0 ||
                Pede(CMD_COLETA_VALOR, 2083, 16, Prompt(311, qd + pd), vt, false) != 0)
                return -2;
        }
        char registro[1400];
        std::string total;
        // The total carries the decimals of quantity and price added together, the scale of their
        // product: with 2 and 3 it has 5. When empty it is left out, and ConsolidaProdNPTC
        // computes it.
        if (!vt.empty()) {
            char b[96];
            std::snprintf(b, sizeof b, ",vt.exp=%d,vt=%s", static_cast<int>(qd + pd),
                          Normaliza(vt, qd + pd).c_str());
            total = b;
        }
        std::snprintf(registro, sizeof registro,
                      "nSeq=%d,id=%s,d=%s,q.exp=%d,q=%s,vu.exp=%d,vu=%s%s<#>",
                      static_cast<int>(numero), codigo.c_str(), descricao.c_str(),
                      static_cast<int>(qd), Normaliza(q, qd).c_str(), static_cast<int>(pd),
                      Normaliza(vu, pd).c_str(), total.c_str());
        lista += registro;
        if (numero >= estado.produtosEstab) break;
    }
    if (!lista.empty() && !Guarda(kProdutos, lista)) return -4;
    return RET_PROXIMO;
}

int32_t InformaDadosEstabelecimentoNPTC() {
    // Only when field 360 holds 152 is the establishment and card data of the chip text passed to
    // the automation.
    if (CampoInt(kCampo360, 0) != 152) return RET_PROXIMO;
    const char* d = DadosCartao();
    constexpr std::pair<const char*, int32_t> kChaves[] = {
        {"e.Razao", 1125},  {"e.End", 550},     {"e.CNPJ", 2101},    {"e.Comuna", 2102},
        {"e.Cidade", 1136}, {"PlacaCmp", 1111}, {"e.AtvDesc", 2108}, {"e.AtvCod", 2107}};
    for (const auto& [chave, tipo] : kChaves) {
        char v[512];
        if (ObtemTextoDadosNPTC(d, chave, v, sizeof v) == 0 && RecebeResultado(tipo, v) != 0)
            return -2;
    }
    const int32_t tipo = ObtemInteiroDadosPadraoNPTC(d, "TipoCartao", -1);
    // The same grouping as in AMPNPTC: type 2 is informed as "2", types 0 and 1 as "1", and a
    // missing type is not informed.
    if (tipo >= 0 && tipo <= 2 && RecebeResultado(2104, tipo == 2 ? "2" : "1") != 0) return -2;
    return RET_PROXIMO;
}

// Card step of the sale. It announces the controls, collects the products if the card wants them,
// and only then runs the transaction query, so the query goes out with the product list already
// filled.
int32_t LeCartaoVendaNPTC(PassoFluxo* passo) {
    int32_t r = InformaControlesCartaoNPTC();
    if (r != RET_PROXIMO) return r;
    std::string d(kTamanhoDadosNPTC, '\0');
    // This early text has no amount, products or line; it serves to learn whether the card
    // controls goods or has two or more lines, the two cases that call for the product list.
    if (MontaDadosCartaoNPTC(ChipLido(), "", "", "", "", d.data()) == 0 &&
        (ObtemInteiroDadosNPTC(d.c_str(), "CtrlMerc") ||
         ObtemInteiroDadosNPTC(d.c_str(), "lc.q") >= 2)) {
        r = ColetaProdutosManualNPTC();
        if (r != RET_PROXIMO) return r;
    }
    r = ExecutaConsultaTransacao(passo);
    if (RetornoPassoClasse(r) != RET_PROXIMO) return r;
    // Stored because InformaDadosEstabelecimentoNPTC reads slot 266; AMPNPTC later replaces it
    // with the full text. Building t from c_str() drops the padding of the large buffer.
    if (const std::string t(d.c_str()); !t.empty() && !Guarda(kDadosCartao, t)) return -4;
    const int32_t e = InformaDadosEstabelecimentoNPTC();
    // The query's own return is passed on, since its class was RET_PROXIMO but its value may say
    // more.
    return e != RET_PROXIMO ? e : r;
}

// The products of the list handed to the host.
int32_t InformaProdutosNPTC(Lista* lista) {
    // A null or empty list is not an error: nothing is informed and 0 is returned.
    const int32_t n = lista ? ListaObtemQuantidade(lista) : 0;
    if (n <= 0) return 0;
    if (const char* v = CampoPreenchido(kCasasPreco); v && RecebeResultado(1121, v) != 0) return -2;
    if (const char* v = CampoPreenchido(kProdutosEstab); v && RecebeResultado(1122, v) != 0)
        return -2;
    if (RecebeResultadoInteiro(1010, n) != 0) return -2;
    int32_t i = 0;
    for (auto* p = static_cast<RegistroProduto*>(ListaObtemPrimeiro(lista)); p;
         p = static_cast<RegistroProduto*>(ListaObtemProximo(lista)), ++i) {
        // The index, from 0, goes before the product's texts so the receiver knows which product
        // they describe; empty texts are skipped.
        if (RecebeResultadoInteiro(1011, i) != 0) return -2;
        for (auto [tipo, texto] : {std::pair{1026, PRODUTO_Id}, std::pair{1116, PRODUTO_IdHost},
                                   std::pair{1025, PRODUTO_dHost}, std::pair{1119, PRODUTO_T},
                                   std::pair{1120, PRODUTO_R}})
            if (p->textos[texto] && *p->textos[texto] &&
                RecebeResultado(tipo, p->textos[texto]) != 0)
                return -2;
    }
    return 0;
}

// Turns the card's verdict on the goods into a message and a refusal. Zero is the one status that
// continues; a missing status reads as -1 and shows message 2, and one not listed shows 314.
int32_t ValidaPrecosNPTC(PassoFluxo*) {
    const int32_t sts = ObtemInteiroDadosPadraoNPTC(DadosCartao(), "StsMerc", -1);
    int32_t mensagem = 314;
    switch (sts) {
    case 0:
        return RET_PROXIMO;
    case -7:
    case -3:
        mensagem = 174;
        break;
    case -6:
        mensagem = 8975;
        break;
    case -5:
        mensagem = 8988;
        break;
    case -4:
    case -1:
        mensagem = 2;
        break;
    case -2:
        mensagem = 8989;
        TraceInteiro("ValidaPrecosNPTC", "Nro merc chip",
                     ObtemInteiroDadosNPTC(DadosCartao(), "MaxQtdMerc"));
        break;
    default:
        break;
    }
    Espera(mensagem);
    return kRecusado;
}

// Each call builds the menu of one environment and moves the index on, so the loop of steps 12 and
// 13 walks through them all. The option-to-product table filled here is used by
// AplicaEscolhaAmbienteNPTC.
int32_t MenuAmbNPTC(PassoFluxo*) {
    estado.opcoes.clear();
    const char* d = CampoPreenchido(kDadosCartao);
    std::vector<std::string> textos;
    if (d && CampoPreenchido(kProdutos)) {
        const int32_t i = estado.ambiente++;
        if (i < estado.ambientes) {
            char chave[48], v[512];
            // Keys are indexed from 0, as in "amb[0].d". The description replaces message 8981,
            // which is the title of this menu.
            std::snprintf(chave, sizeof chave, "amb[%d].d", static_cast<int>(i));
            if (ObtemTextoDadosNPTC(d, chave, v, sizeof v) == 0) DefineTextoMensagem(8981, v);
            std::snprintf(chave, sizeof chave, "amb[%d].q", static_cast<int>(i));
            const int32_t q = ObtemInteiroDadosNPTC(d, chave);
            estado.opcoesAmbiente = static_cast<uint16_t>(std::max(q, 0));
            for (int32_t k = 0; k < q; ++k) {
                char id[32] = {};
                std::snprintf(chave, sizeof chave, "amb[%d].idHost[%d]", static_cast<int>(i),
                              static_cast<int>(k));
                ObtemTextoDadosNPTC(d, chave, id, sizeof id);
                std::snprintf(chave, sizeof chave, "amb[%d].dHost[%d]", static_cast<int>(i),
                              static_cast<int>(k));
                // A product without a description is listed by its host id, so it still has a
                // visible option.
                if (ObtemTextoDadosNPTC(d, chave, v, sizeof v) != 0 || !v[0])
                    CopiaTextoLimitado(v, id, sizeof v);
                textos.emplace_back(v);
                estado.opcoes.emplace_back(static_cast<int32_t>(textos.size()), id);
            }
        }
    }
    // Past the last environment, or without products, a single empty option is generated and 1 is
    // returned.
    if (textos.empty()) {
        MontaTextoMenuItens({""});
        return 1;
    }
    return MontaTextoMenuItens(textos);
}

// Keeps the chosen product of the environment by removing the others offered with it. Products
// that were not in this menu are untouched, so later environments still find theirs.
int32_t AplicaEscolhaAmbienteNPTC(int32_t item, PassoFluxo**) {
    Lista* lista = ListaProdutosTransacao();
    if (!lista) return RET_PROXIMO;
    for (const auto& [opcao, id] : estado.opcoes) {
        if (opcao == item) continue;
        for (auto* p = static_cast<RegistroProduto*>(ListaObtemPrimeiro(lista)); p;
             p = static_cast<RegistroProduto*>(ListaObtemProximo(lista)))
            if (p->textos[PRODUTO_IdHost] && id == p->textos[PRODUTO_IdHost]) {
                ListaRemoveItem(lista, p);
                // Removing an item takes it off the list without freeing it, so the record is
                // released here.
                LiberaRegistroProduto(p);
                // The walk stops at the removal because p no longer belongs to the list; the next
                // option starts again from the head.
                break;
            }
    }
    estado.opcoes.clear();
    return RET_PROXIMO;
}

int32_t VerificaProximoAmbienteNPTC(PassoFluxo*) {
    // RET_DESVIA leads back to the environment menu through the link set in RegistraModuloNPTC.
    // Once the index reaches the count, or when goods are not controlled, the flow moves on.
    return estado.ctrlMerc && estado.ambiente < estado.ambientes ? RET_DESVIA : RET_PROXIMO;
}

// Rebuilds the product text with only the products that survived the environment choices, adds up
// their totals and compares the sum with the sale amount. A card without goods control has its
// product slot cleared.
int32_t ConsolidaProdNPTC(PassoFluxo*) {
    if (!estado.ctrlMerc) {
        LiberaCampo(kProdutos);
        return RET_PROXIMO;
    }
    Lista* lista = ListaProdutosTransacao();
    const char* itens = CampoPreenchido(kProdutos);
    if (!itens || !lista) {
        Mensagem(CMD_MENSAGEM, 220);
        return kRecusado;
    }
    // Products beyond the limit are dropped from the end of the list; a limit of 0 means none
    // applies.
    while (ListaObtemQuantidade(lista) > MaximoProdutosPRODX() && MaximoProdutosPRODX() > 0)
        LiberaRegistroProduto(static_cast<RegistroProduto*>(ListaRemoveUltimo(lista)));
    const int32_t qd = CampoInt(kCasasQuantidade, 2), pd = CampoInt(kCasasPreco, 2),
                  td = CampoInt(kCasasTotal, 2);
    std::string reconstruida;
    int64_t soma = 0;
    int32_t casados = 0;
    // A copy is taken because the product slot is rewritten later from text derived from it.
    const std::string copia(itens);
    for (int32_t i = 0;; ++i) {
        // The items are contiguous, so the first index without nSeq marks the end.
        if (ObtemValorCampoLista(copia.c_str(), "PRODX:", i, "nSeq", nullptr, 0) != 0) break;
        const int32_t seq = ObtemValorCampoListaInt(copia.c_str(), "PRODX:", i, "nSeq", -1);
        const RegistroProduto* produto = nullptr;
        for (auto* p = static_cast<RegistroProduto*>(ListaObtemPrimeiro(lista)); p;
             p = static_cast<RegistroProduto*>(ListaObtemProximo(lista)))
            if (p->nSeq == seq) {
                produto = p;
                break;
            }
        // The product was removed from the list, so it is left out of both the rebuilt text and
        // the sum.
        if (!produto) continue;
        ++casados;
        auto texto = [&](const char* nome) {
            char v[512] = {};
            char* s = v;
            ObtemValorCampoLista(copia.c_str(), "PRODX:", i, nome, &s, sizeof v);
            return std::string(v);
        };
        const std::string q = texto("q"), vu = texto("vu"), vt = texto("vt"), d = texto("d");
        // Integers at 10^(qd + pd), rescaled to td by cutting.
        int64_t total = 0;
        if (vt.empty()) {
            const int64_t a = ReescalaNPTC(q.c_str(), 0, 0), b = ReescalaNPTC(vu.c_str(), 0, 0);
            // Negative factors or a product that overflows 64 bits count as 0 instead of a wrapped
            // figure.
            if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &total)) total = 0;
        } else {
            total = std::max<int64_t>(ReescalaNPTC(vt.c_str(), 0, 0), 0);
        }
        // With q=1050 (2 decimals) and vu=5499 (3 decimals) the product is 5773950 at 5 decimals;
        // at 2 decimals it is cut, not rounded, to 5773.
        const int64_t item = ReescalaNPTC(std::to_string(total).c_str(), qd + pd, td);
        soma += std::max<int64_t>(item, 0);
        char b[1400];
        std::snprintf(b, sizeof b, "nSeq=%d,id=%s,idHost=%s,q=%lld,vu=%lld,vt=%lld,d=%s<#>",
                      static_cast<int>(seq), CampoOuVazio(produto->textos[PRODUTO_Id]),
                      CampoOuVazio(produto->textos[PRODUTO_IdHost]),
                      static_cast<long long>(std::max<int64_t>(ReescalaNPTC(q.c_str(), 0, 0), 0)),
                      static_cast<long long>(std::max<int64_t>(ReescalaNPTC(vu.c_str(), 0, 0), 0)),
                      static_cast<long long>(std::max<int64_t>(item, 0)), d.c_str());
        reconstruida += b;
    }
    // Counted before the text is interpreted again, because that call rebuilds the list this count
    // refers to.
    const int32_t quantidade = ListaObtemQuantidade(lista);
    InterpretaProdutosPRODX("PRODX:", reconstruida.c_str(), reconstruida.c_str());
    if (InformaProdutosNPTC(ListaProdutosTransacao()) != 0) return -2;
    char digitos[32];
    ExtraiSoDigitos(Campo(kValor), digitos, sizeof digitos);
    const int64_t valor = TextoParaInt64(digitos);
    // Accepted when each product left in the list was found in the text and the sum matches the
    // amount in cents-like digits, so "57,73" equals 5773. With algorithm 1 the sum is not
    // compared.
    if (casados == quantidade && (CampoInt(kAlgoritmo, 0) == 1 || soma == valor)) {
        return Guarda(kProdutos, reconstruida) ? RET_PROXIMO : -4;
    }
    const std::string novo = std::to_string(soma);
    // On a difference the automation learns the computed sum first, even if the sale is then
    // refused.
    if (RecebeResultado(154, novo.c_str()) != 0) return -2;
    if (ParametrosChamadaAtual().vendaValorDiferenteHabilitada) {
        char f[48];
        FormataValorCasas(f, sizeof f, novo.c_str(), td, ',');
        const int32_t r =
            Pergunta(std::string(TextoMensagem(1301)) + " " + TextoMensagem(107) + " " + f);
        // A "no" and a cancellation both end the sale; only an explicit yes replaces the amount
        // and the products.
        if (r != 1) return -2;
        if (!Guarda(kValor, novo) || !Guarda(kProdutos, reconstruida)) return -4;
        return RET_PROXIMO;
    }
    Mensagem(CMD_MENSAGEM, 248);
    return kRecusado;
}

// ---- Vehicle and driver ----

int32_t ColetaPlacaNPTC(PassoFluxo*) {
    // Three attempts in all. Going back also uses one up, since it continues the same loop.
    for (int32_t tentativa = 0; tentativa < 3; ++tentativa) {
        char placa[16] = {};
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1111, 1, 8, TextoMensagem(5381), placa);
        if (r == COLETA_VOLTA) continue;
        if (r != COLETA_OK) return -2;
        if (ValidaPlacaNPTC(DadosCartao(), placa) == 0)
            return Guarda(kPlaca, placa) ? RET_PROXIMO : -4;
        Espera(8976);
    }
    return -100;
}

// Serves both the odometer (type 1112) and the hour meter (type 1117), told apart by TipoCampo.
// Valor is the message shown for a refused reading.
int32_t KmHrNPTC(PassoFluxo* passo) {
    const char* d = DadosCartao();
    const bool odometro = passo->TipoCampo == 1112;
    const int32_t maximo = odometro                   ? ObtemInteiroDadosNPTC(d, "DigKm")
                           : passo->TipoCampo == 1117 ? ObtemInteiroDadosNPTC(d, "DigHr")
                                                      : 9;
    const bool controlado = odometro ? ObtemInteiroDadosNPTC(d, "CtrlKM") != 0
                                     : ObtemInteiroDadosNPTC(d, "CtrlHR") != 0;
    std::string recusada;
    std::string aceita;
    for (;;) {
        char leitura[24] = {};
        // The limit from the card is kept between 1 and 18 digits, which fits both the 24-byte
        // buffer and a 64-bit integer.
        const int32_t r = ColetaCampo(
            CMD_COLETA_CAMPO, passo->TipoCampo, 1, static_cast<uint16_t>(std::clamp(maximo, 1, 18)),
            TextoMensagem(static_cast<int32_t>(passo->IdMensagem)), leitura);
        if (r == COLETA_VOLTA) continue;
        if (r != COLETA_OK) return -2;
        // If the card does not control this reading, it is taken as typed, with no check.
        if (!controlado) {
            aceita = leitura;
            break;
        }
        if (!leitura[0]) {
            Espera(passo->Valor);
            continue;
        }
        if (ValidaKmHrNPTC(d, TextoParaInt64(leitura)) == 0) {
            aceita = leitura;
            break;
        }
        Espera(passo->Valor);
        // A reading outside the card's rule must be typed twice running before the operator may
        // force it. If 1200 is refused and 1200 comes again, the question appears; 1300 instead
        // would be judged afresh.
        if (recusada != leitura) {
            recusada = leitura;
            continue;
        }
        const int32_t s = Pergunta(TextoMensagem(odometro ? 8979 : 8980));
        if (s == -2) return -2;
        if (s == 1) {
            aceita = leitura;
            break;
        }
    }
    // Decides whether this is the second of the two readings. The odometer is second when the hour
    // meter is controlled; the hour meter is second when it is not controlled and the card asks
    // for the odometer.
    const bool segundo =
        odometro ? ObtemInteiroDadosNPTC(d, "CtrlHR") != 0
                 : !ObtemInteiroDadosNPTC(d, "CtrlHR") && ObtemInteiroDadosNPTC(d, "KM");
    return Guarda(passo->IndiceCampo, (segundo ? "," : "") + aceita) ? RET_PROXIMO : -4;
}

// The current "YYMM".
std::string AnoMes() {
    // Local date, two digits each: March 2031 gives "3103". ValidaCIUNPTC compares it with the
    // expiry on the track.
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    char b[8];
    std::snprintf(b, sizeof b, "%02d%02d", agora.ano % 100, agora.mes);
    return b;
}

// Reads the driver's magnetic card on the PIN pad and checks it against the vehicle card's data.
// On success slot 267 has track 2 and slot 118 the driver's id, for the password step that
// follows.
int32_t LTCCIU(PassoFluxo*) {
    const char* funcao = "LTCCIU";
    // Result interruption stays off for the whole reading; the destructor turns it back on at
    // every return of the function.
    struct Interrupcao {
        Interrupcao() { DesabilitaInterrupcaoResultado(); }
        ~Interrupcao() { HabilitaInterrupcaoResultado(); }
    } interrupcao;
    int32_t status = -1;
    char trilha1[TAMANHO_TRILHA1_PINPAD] = {}, trilha2[TAMANHO_TRILHA2_PINPAD] = {},
         trilha3[TAMANHO_TRILHA3_PINPAD] = {};
    int32_t validacao = -1;
    char id[13] = {};
    // Only failed attempts are counted, up to three. The retries the operator asks for do not add
    // to the count.
    for (int32_t tentativas = 0; tentativas < 3;) {
        ColetaCampo(CMD_MENSAGEM, 5000, 0, 0, TextoMensagem(8983), nullptr);
        int32_t abortado = 0;
        status = LeTrilhasPinPadCompartilhado(TextoMensagem(8982), trilha1, trilha2, trilha3,
                                              &ConsultaInterrupcaoHost, 1, &abortado);
        if (status == 13) {
            ExibeMensagemIdPinPad(4660);
            const int32_t s = Pergunta(TextoMensagem(4629));
            // Status 13 is a cancellation on the PIN pad. A yes or a cancelled question leaves the
            // loop and ends in -2; a no reads again.
            if (s == 1 || s == -2) break;
            continue;
        }
        if (status == 41) {
            ExibeMensagemIdPinPad(4651);
            // After a reading error a yes tries again without using up an attempt; a no or a
            // cancellation uses one.
            if (Pergunta(TextoMensagem(4617)) == 1) continue;
            ++tentativas;
            continue;
        }
        if (status == 0) {
            validacao = ValidaCIUNPTC(DadosCartao(), trilha2, AnoMes().c_str(), id);
            // A result of -1 is worth another swipe. Success, expiry (-2) and other verdicts end
            // the loop and are sorted out below.
            if (validacao != -1) break;
            Espera(8977);
        }
        ++tentativas;
    }
    // Tracks 1 and 3 are not used, so they are wiped at once; track 2 is wiped on each path out
    // after its last use.
    ApagaBufferSeguro(trilha1, sizeof trilha1);
    ApagaBufferSeguro(trilha3, sizeof trilha3);
    if (status == 13) {
        ApagaBufferSeguro(trilha2, sizeof trilha2);
        return -2;
    }
    if (status != 0) {
        ApagaBufferSeguro(trilha2, sizeof trilha2);
        return -43;
    }
    if (validacao == -2) {
        TraceTexto(funcao, "CIU", "CIU Vencido");
        Espera(8978);
        ApagaBufferSeguro(trilha2, sizeof trilha2);
        return kRecusado;
    }
    if (validacao != 0) {
        TraceInteiro(funcao, "StsCIU", validacao);
        Espera(8977);
        ApagaBufferSeguro(trilha2, sizeof trilha2);
        return kRecusado;
    }
    // Empty values are not stored, so a driver code already in slot 118 is not overwritten by a
    // blank one.
    const bool ok = (!trilha2[0] || ArmazenaCampo(kIdMotorista, trilha2) == 0) &&
                    (!id[0] || ArmazenaCampo(kMotorista, id) == 0);
    ApagaBufferSeguro(trilha2, sizeof trilha2);
    return ok ? RET_PROXIMO : -4;
}

// Password of the driver, called through the senhaCartaoFrota operation. It works out the
// identification to use as the account, has the PIN pad encrypt the password under it and stores
// both.
int32_t LSMNPTC(int32_t campo, const char*, const char*) {
    const char* funcao = "LSMNPTC";
    BufferSigiloso<20> identificacao;
    // Nineteen '0' characters as the base: an account of 16 digits copied over them ends with
    // three zeros.
    std::memset(identificacao.dados, '0', 19);
    if (estado.ciu) {
        const char* trilha = CampoPreenchido(kIdMotorista);
        if (!trilha) {
            TraceTexto(funcao, "Erro", "Sem dados cartao");
            return kRecusado;
        }
        // The account is what stands before '=' on track 2, or the whole text without one, limited
        // to 19 characters.
        const char* igual = std::strchr(trilha, '=');
        const std::size_t n = std::min<std::size_t>(
            igual ? static_cast<std::size_t>(igual - trilha) : std::strlen(trilha), 19);
        std::memcpy(identificacao.dados, trilha, n);
    } else {
        // Without a driver card, the identification is made from the typed or fixed driver code
        // together with the card's data.
        const char* matricula = CampoPreenchido(kMotorista);
        if (!matricula) {
            TraceTexto(funcao, "Erro", "Sem dados motorista");
            return kRecusado;
        }
        MontaIdentificacaoMotoristaNPTC(DadosCartao(), matricula, identificacao.dados);
    }
    // Read on the PIN pad under the terminal's working key, as the other PIN-pad passwords,
    // with the identification as the account.
    auto* leSenha = FuncoesPinPad().LeSenha;
    BufferSigiloso<64> chave;
    if (!leSenha || MontaChaveSenhaPinPad(campo, chave.dados, sizeof chave.dados) != 0) return -43;
    DefineMarcasChavesSenhaPinPad(0, 0, nullptr);
    char mensagem[64];
    CopiaTextoLimitado(mensagem, TextoMensagem(8984), sizeof mensagem);
    BufferSigiloso<64> bloco;
    ColetaCampo(CMD_MENSAGEM, MSG_ID_SENHA, 0, 0, TextoMensagem(8985), nullptr);
    const int32_t r =
        leSenha(chave.dados, identificacao.dados, bloco.dados, &ConsultaInterrupcaoHost, mensagem);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // Negative returns pass through as they are; another unexpected class becomes -43, so the
    // caller gets a negative failure.
    if (RetornoPassoClasse(r) != RET_PROXIMO) return r < 0 ? r : -43;
    bloco.dados[sizeof bloco.dados - 1] = '\0';
    // The identification replaces the track in slot 267 because the host must receive the account
    // the block was encrypted with. The block goes to slot 268 and to the slot the caller asked
    // for.
    if (ArmazenaCampo(kIdMotorista, identificacao.dados) != 0 ||
        ArmazenaCampo(kSenhaMotorista, bloco.dados) != 0 || ArmazenaCampo(campo, bloco.dados) != 0)
        return -4;
    return RET_PROXIMO;
}

// ---- Products: registration, queries, prices file ----

int32_t ERCadProdNPTC(int32_t lote, bool ultimo, int32_t tamanhoCodigo, int32_t casas,
                      const char* produtos) {
    // Sends one batch of products, operation 20. Code 1 is returned without a message, like 0; the
    // other codes are displayed.
    TraceInteiro("ERCadProdNPTC", "Seq", lote);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "20");
    char b[16];
    if (ultimo && lote == 1)
        e.Texto("");
    else {
        // A lone batch has an empty sequence field. Several go as "0001", "0002" and so on, and
        // the last one as "0000" to close the series.
        std::snprintf(b, sizeof b, "%4.4d", ultimo ? 0 : static_cast<int>(lote));
        e.Texto(b);
    }
    std::snprintf(b, sizeof b, "%2.2d", static_cast<int>(tamanhoCodigo % 100));
    e.Texto(b);
    std::snprintf(b, sizeof b, "%1.1d", static_cast<int>(casas % 10));
    e.Texto(b);
    e.P("PRODX:").P(produtos).Fim();
    uint16_t codigo = 0;
    const int32_t n = Envia(e, 0, 1, &codigo);
    if (n < 0) return kSemResposta;
    if (codigo == 0 || codigo == 1) return codigo;
    ExibeMensagemResposta(codigo, RespostaNavro(), n);
    return codigo == 131 ? kSemResposta : codigo;
}

// Registers the products of the configured price file at the start of a sale. With no path
// configured or no file there, the sale just continues.
int32_t VIPNPTC(PassoFluxo*) {
    const char* funcao = "VIPNPTC";
    char caminho[256] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "Accor", "TicketArquivoPrecos", caminho);
    const int32_t remove =
        LeAjusteInteiro(ArquivoConfiguracao(), "Accor", "TicketRemoveArquivoPrecos");
    if (!caminho[0]) return RET_PROXIMO;
    // Binary: the line reader ends a line at CR, LF or both (text mode would drop a lone CR
    // and join its two lines).
    HandleArquivoBuffer* f = ArquivoBufferAbre(0, caminho, "rb");
    if (!f) return RET_PROXIMO;
    TraceTexto(funcao, "Processando", caminho);
    char linha[256];
    int32_t usaveis = 0, maiorId = 0;
    char registro[512];
    // A first pass only counts the usable lines and finds the longest code: each batch states that
    // length, and the last one must be recognized before it is sent.
    while (LeLinhaArquivoBuffer(f, linha, sizeof linha)) {
        int32_t id = 0;
        if (nptc::RegistroPrecos(linha, 3, registro, sizeof registro, &id) > 0) {
            ++usaveis;
            maiorId = std::max(maiorId, id);
        }
    }
    ArquivoBufferFecha(f);
    f = ArquivoBufferAbre(0, caminho, "rb");
    if (!f) return RET_PROXIMO;
    const int32_t casas = CampoInt(kCasasPreco, 3);
    std::string lote;
    int32_t noLote = 0, processados = 0, numero = 0, r = 0;
    while (r == 0 && LeLinhaArquivoBuffer(f, linha, sizeof linha)) {
        int32_t id = 0;
        const int32_t n = nptc::RegistroPrecos(linha, casas, registro, sizeof registro, &id);
        if (n <= 0) continue;
        // The batch goes before this record would leave it fewer than 124 characters of
        // the 2048 (the request's own fields take that room).
        if (noLote > 0 && kTamanhoRequisicaoNavro - static_cast<int32_t>(lote.size()) - n < 124) {
            // This batch can't be the last, since the record just read still has to go in the next
            // one.
            r = ERCadProdNPTC(++numero, false, maiorId, casas, lote.c_str());
            lote.clear();
            noLote = 0;
            if (r != 0) break;
        }
        lote += registro;
        ++noLote;
        ++processados;
        if (noLote >= 99) {
            // A batch closes at 99 records. If it holds the last usable line it is sent as final,
            // and nothing is left for the send after the loop.
            r = ERCadProdNPTC(++numero, processados == usaveis, maiorId, casas, lote.c_str());
            lote.clear();
            noLote = 0;
        }
    }
    ArquivoBufferFecha(f);
    if (r == 0 && noLote > 0) r = ERCadProdNPTC(++numero, true, maiorId, casas, lote.c_str());
    TraceInteiro(funcao, "Resultado", r);
    if (r != 0) return r;
    // The file is deleted only after all its batches were accepted; a refusal returned above and
    // leaves it for another try.
    if (remove == 1) {
        TraceTexto(funcao, "Removendo", caminho);
        ArquivoApaga(caminho);
    }
    return RET_PROXIMO;
}

// Checks the typed product list, asks whether more follow and sends it as a batch. RET_REPETE
// collects again, either because the list was bad or because more products are to come.
int32_t ECPNPTC(PassoFluxo*) {
    const char* produtos = Campo(kProdutos);
    bool valido = *produtos != '\0';
    for (int32_t i = 0; valido; ++i) {
        if (ObtemValorCampoLista(produtos, "PRODX:", i, "id", nullptr, 0) != 0) {
            // At the first index without an id the list must have had at least one item, and a
            // stray idHost or vu there means an item that lacks its id.
            valido = i > 0 &&
                     ObtemValorCampoLista(produtos, "PRODX:", i, "idHost", nullptr, 0) != 0 &&
                     ObtemValorCampoLista(produtos, "PRODX:", i, "vu", nullptr, 0) != 0;
            break;
        }
        valido = ObtemValorCampoLista(produtos, "PRODX:", i, "idHost", nullptr, 0) == 0 &&
                 ObtemValorCampoLista(produtos, "PRODX:", i, "vu", nullptr, 0) == 0;
    }
    if (!valido) {
        Espera(2);
        return RET_REPETE;
    }
    const int32_t mais = Pergunta(TextoMensagem(8986));
    if (mais == -2) return -2;
    Aguarde();
    // Batches are numbered from 1 through estado.lote. Without further products this one is marked
    // final, and a single batch then goes with the empty sequence field.
    const int32_t r = ERCadProdNPTC(++estado.lote, mais != 1, CampoInt(kTamanhoCodigo, 0),
                                    CampoInt(kCasasPreco, 0), produtos);
    if (r != 0) return r;
    return mais == 1 ? RET_REPETE : 0;
}

int32_t EnviaConsultaProdutosNPTC(const EscritorCampos& e, int32_t* continuacao) {
    Aguarde();
    uint16_t codigo = 0;
    const int32_t n = Envia(e, 0, 0, &codigo);
    if (n < 0) return kSemResposta;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    // The directives must run first: they put the products and descriptors of the reply in the
    // slots that InterpretaProdutosPRODX reads next.
    const int32_t c = Diretivas(n);
    if (c < 0) return -42;
    *continuacao = c;
    InterpretaProdutosPRODX("PRODX:", Campo(kProdutos), Campo(kDescritores));
    return InformaProdutosNPTC(ListaProdutosTransacao());
}

// Queries the host's products page by page, operation 22. The first request has an empty field and
// the next ones "CONT:n", with n taken from the previous reply; an error or a zero continuation
// ends it.
int32_t ExecutaConsultaProdutosHostNPTC(PassoFluxo*) {
    Aguarde();
    int32_t continuacao = 0, r = 0;
    do {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "22");
        if (continuacao >= 1) {
            char b[24];
            std::snprintf(b, sizeof b, "CONT:%d", static_cast<int>(continuacao));
            e.Texto(b);
        } else {
            e.Texto("");
        }
        const int32_t anterior = continuacao;
        // Reset before the call so that a failed page can't leave the old number behind and ask
        // for it again.
        continuacao = 0;
        r = EnviaConsultaProdutosNPTC(e, &continuacao);
        if (continuacao == anterior) break; // a page that does not move on ends the query
    } while (r == 0 && continuacao > 0);
    return r;
}

// Asks about the products listed by the point of sale, operation 21, in a single exchange; the
// continuation received is not followed.
int32_t ExecutaConsultaProdutosPDVNPTC(PassoFluxo*) {
    Aguarde();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "21");
    if (CampoPreenchido(kProdutos))
        e.P("PRODX:").P(Campo(kProdutos)).Fim();
    else
        e.Texto("");
    int32_t continuacao = 0;
    return EnviaConsultaProdutosNPTC(e, &continuacao);
}

// Composes a blank receipt to be filled in by hand, with the store's heading from the
// configuration, and delivers it as one text under the given result type.
int32_t MontaBoletoManualNPTC(const char* titulo, int32_t tipo) {
    std::string t;
    auto linha = [&](const std::string& l) { t += l + "\n"; };
    linha(titulo);
    for (const char* chave : {"BoletoNomeFantasia", "BoletoEndereco1", "BoletoEndereco2"}) {
        char v[38] = {};
        LeAjusteTexto(ArquivoConfiguracao(), "Accor", chave, v);
        linha(v);
    }
    char b[64];
    std::snprintf(b, sizeof b, "ESTAB: %s TERM: %s", Configuracao().codigoLoja,
                  Configuracao().idTerminal);
    linha(b);
    for (const char* l :
         {"------  TRANSACAO MANUAL  -------", "   /   /         :", "COD AUTORIZACAO:", "CARTAO:",
          "PLACA VEICULO:", "NOME USUARIO:", "", "No DOC RG/CPF/CIU:", "",
          "PRODUTO VENDIDO:", "VALOR:", "NOME FRENTISTA:", "", "", "",
          "______________________________________", "          ASSINATURA USUARIO",
          "   ----- TRANSACAO AUTORIZADA -----", "   -- VIA CENTRAL DE ATENDIMENTO --"})
        linha(l);
    return RecebeResultado(tipo, t.c_str());
}

int32_t ImprimeBoletoVendaNPTC(PassoFluxo*) {
    const int32_t r = MontaBoletoManualNPTC("TICKET VIA ESTABELECIMENTO", 122);
    // The customer's copy is delivered only if the establishment's was accepted.
    return r != 0 ? r : MontaBoletoManualNPTC("TICKET VIA CLIENTE", 121);
}

// ---- Flows ----

constexpr uint32_t kBaseMensagensLinhas = 66560;

// A call step with two parameters for its function: valor arrives as passo->Valor (MMPPTS uses it
// as a slot) and minimo as passo->TamanhoMinimo (NPTCInit tests its bit 0).
constexpr PassoFluxo ChamadaValor(FuncaoPasso f, int32_t valor, uint16_t minimo = 0) {
    return Registro(PASSO_CHAMADA, 0, 0, 0, minimo, 0, valor, nullptr, f, nullptr);
}
// A single record that stands for all credit lines; its options are generated when the menu is
// shown, from the lines the card brought.
constexpr PassoFluxo MenuLinhas(FuncaoItemPasso acao) {
    return Registro(PASSO_OPCOES_GERADAS, kBaseMensagensLinhas, 0, 3240, 0, 0, -1, nullptr,
                    MontaOpcoesLinhaCreditoNPTC, nullptr, acao);
}
constexpr PassoFluxo SenhaCliente() {
    return Registro(PASSO_COLETA_FUNCAO, 0, kSenha, MSG_ID_SENHA, 0, 6, 0, nullptr,
                    ExecutaPassoSenha, nullptr);
}
constexpr PassoFluxo CartaoConsulta() {
    return Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao);
}
// In KmHrNPTC, mensagem is the prompt, campo the slot to fill, tipo the choice between odometer
// and hour meter, and valor the refusal message.
constexpr PassoFluxo KmHr(uint32_t mensagem, int32_t campo, int32_t tipo, int32_t valor,
                          int32_t* habilitacao) {
    return Registro(PASSO_CHAMADA, mensagem, campo, tipo, 1, 9, valor, habilitacao, KmHrNPTC,
                    nullptr);
}
constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, nullptr, monta, nullptr, item);
}

// Steps keep the flag's address because the tables exist before a card is read; the value is
// looked up when the flow gets there.
int32_t* Flag(int32_t& f) {
    return &f;
}

// Sale. RegistraModuloNPTC refers to records 6, 12 and 13 by index, so inserting or removing a
// step before them means adjusting those indices. AMPNPTC at 9 sets the flags that enable steps 11
// and 15 to 23, and must stay ahead of them.
PassoFluxo venda[] = {
    /* 0 */ Chamada(NPTCInit),
    /* 1 */ Chamada(ValidaValorObrigatorio),
    /* 2 */ Chamada(ParamHostNPTC),
    /* 3 */ Chamada(VIPNPTC),
    /* 4 */ Rotulo(9),
    /* 5 */ Coleta(0, 7, -1, 0, 39, nullptr, LeCartaoVendaNPTC),
    /* 6 */ Menu(4, 12, nullptr, 1, 2),
    /* 7 */ MenuLinhas(SelecionaLinhaCreditoNPTC),
    /* 8 */ FimMenu(),
    /* 9 */ Chamada(AMPNPTC),
    /* 10 */ Chamada(OfflineNPTC),
    /* 11 */ Chamada(ValidaPrecosNPTC, Flag(estado.ctrlMerc)),
    /* 12 */ MenuDinamico(8981, MenuAmbNPTC, AplicaEscolhaAmbienteNPTC),
    /* 13 */ ChamadaDesvio(VerificaProximoAmbienteNPTC, nullptr), // back to 12
    /* 14 */ Chamada(ConsolidaProdNPTC),
    /* 15 */ Coleta(5380, kMotorista, 1110, 1, 12, Flag(estado.motDig), nullptr),
    /* 16 */ Chamada(ColetaPlacaNPTC, Flag(estado.placa)),
    /* 17 */ KmHr(5378, kKm, 1112, 5379, Flag(estado.km)),
    /* 18 */ KmHr(8972, kHorimetro, 1117, 8973, Flag(estado.horimetro)),
    /* 19 */ Coleta(8974, kCodigoVeiculo, 1124, 1, 12, Flag(estado.codVeiculo), ValidaNumeroCampo),
    /* 20 */ Rotulo(9),
    /* 21 */ Chamada(LTCCIU, Flag(estado.ciu)),
    /* 22 */ Coleta(0, kSenhaMotorista, -1, 0, 6, Flag(estado.senhaMot), nullptr),
    /* 23 */ Chamada(ExecutaPassoPerguntas, Flag(estado.perg)),
    /* 24 */ Chamada(MDGOCNPTC),
    /* 25 */ Chamada(ProcessamentoChipNPTC),
    /* 26 */ SenhaCliente(),
    /* 27 */ Chamada(SolicitaConfirmacaoCNFP),
    /* 28 */ Final(ExecutaTrnPagamentoCartao),
};
// The menu, its generated record and its end: the three records from venda[6] on.
constexpr int32_t kRegistrosMenuLinhasVenda = 3;

// Balance. The function code becomes 631 after NPTCInit set 14, and before MDGOCNPTC, which tests
// it to configure the PIN pad.
PassoFluxo saldo[] = {
    ChamadaValor(NPTCInit, -1, 1),
    Rotulo(9),
    CartaoConsulta(),
    Chamada(AMPNPTC),
    Chamada(OfflineNPTC),
    ChamadaValor(SelecionaFuncaoValor, 631),
    Menu(4, 12, nullptr, 1, 2),
    MenuLinhas(SelecionaLinhaCreditoNPTC),
    FimMenu(),
    Chamada(MDGOCNPTC),
    Chamada(ProcessamentoChipNPTC),
    SenhaCliente(),
    Chamada(SolicitaConfirmacaoCNFP),
    Final(ECSNPTC),
};
// Position of the line menu in saldo, counted from 0; it has to follow changes to the steps before
// it.
constexpr int32_t kMenuSaldo = 6;

// Card update. EACNPTC refuses to run unless the function code is 632 or 636, so the
// SelecionaFuncaoValor step is required here and in the PIN change.
PassoFluxo atualizacao[] = {
    ChamadaValor(NPTCInit, -1, 1),
    ChamadaValor(SelecionaFuncaoValor, 632),
    Rotulo(9),
    CartaoConsulta(),
    Chamada(AMPNPTC),
    Chamada(OfflineNPTC),
    Chamada(MDGOCNPTC),
    Chamada(ProcessamentoChipNPTC),
    SenhaCliente(),
    Chamada(SolicitaConfirmacaoCNFP),
    Final(EACNPTC),
};

// Each MMPPTS step names the slot collected by the step right after it, so the pairs must stay
// together for the prompt to match the password asked for.
PassoFluxo trocaSenha[] = {
    ChamadaValor(NPTCInit, -1, 1),
    ChamadaValor(SelecionaFuncaoValor, 636),
    Rotulo(9),
    CartaoConsulta(),
    Chamada(AMPNPTC),
    Chamada(OfflineNPTC),
    Chamada(MDGOCNPTC),
    Chamada(ProcessamentoChipNPTC),
    ChamadaValor(MMPPTS, kSenhaAtual),
    Coleta(0, kSenhaAtual, -1, 0, 4, nullptr, nullptr),
    Rotulo(12),
    ChamadaValor(MMPPTS, kSenhaNova),
    Coleta(0, kSenhaNova, -1, 0, 4, nullptr, nullptr),
    ChamadaValor(MMPPTS, kSenhaRepetida),
    Coleta(0, kSenhaRepetida, -1, 0, 4, nullptr, nullptr),
    Final(EACNPTC),
};

// Product registration. NPTCInit restarts the batch numbering, and ECPNPTC, attached to the
// product collection, repeats that step until the operator has no more products.
PassoFluxo cadastro[] = {
    Chamada(NPTCInit),
    Chamada(ParamHostNPTC),
    Coleta(8970, kTamanhoCodigo, 1123, 0, 2, nullptr, nullptr),
    Coleta(8969, kCasasDigitadas, 1121, 0, 1, nullptr, nullptr),
    Coleta(222, kProdutos, 1115, 0, 1024, nullptr, ECPNPTC),
    Final(ExibeTrnNaoHabilitada),
};
PassoFluxo produtosHost[] = {Final(ExecutaConsultaProdutosHostNPTC)};
PassoFluxo produtosPdv[] = {
    Coleta(222, kProdutos, 1115, 0, 1024, nullptr, nullptr),
    Final(ExecutaConsultaProdutosPDVNPTC),
};
PassoFluxo boleto[] = {Final(ImprimeBoletoVendaNPTC)};

// Shown for function 630; the options lead to the same flows that functions 631 to 635 and 637
// start directly.
PassoFluxo menu[] = {
    Menu(8962, 0, nullptr, 1, 1),
    Opcao(8963, 3242, -1, nullptr, nullptr, saldo),
    Opcao(8967, 3246, -1, nullptr, nullptr, atualizacao),
    Opcao(8964, 3243, -1, HabilitacaoVendaNPTC(), nullptr, produtosHost),
    Opcao(8965, 3244, -1, HabilitacaoVendaNPTC(), nullptr, produtosPdv),
    Opcao(8966, 3245, -1, HabilitacaoVendaNPTC(), nullptr, cadastro),
    Opcao(8968, 3248, -1, HabilitacaoVendaNPTC(), nullptr, boleto),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

// The function code is set to 2 after the card query and before the original sale's data is
// collected for the debit cancellation.
PassoFluxo dadosCancelamento[] = {
    Rotulo(9),
    CartaoConsulta(),
    ChamadaValor(SelecionaFuncaoValor, 2),
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Coleta(21, 26, 515, 8, 8, nullptr, nullptr),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Final(ExecutaCancelamentoVendaDebito),
};
PassoFluxo cancelamento[] = {
    Chamada(NPTCInit),
    Rotulo(1),
    Menu(158, 0, nullptr, 1, 1),
    Opcao(8961, 43, -1, nullptr, nullptr, dadosCancelamento),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Functions 631 to 636 go straight to their flows; 630, the other code registered for this head,
// opens the menu.
PassoFluxo* CabecaAdministrativa() {
    switch (ObtemCodigoFuncaoAtual()) {
    case 631:
        return saldo;
    case 632:
        return atualizacao;
    case 633:
        return produtosHost;
    case 634:
        return produtosPdv;
    case 635:
        return cadastro;
    case 636:
        return trocaSenha;
    default:
        return menu;
    }
}
PassoFluxo* CabecaVendaBoleto() {
    // Registered for 637 and 638: the first prints the manual receipt and the second is a sale.
    return ObtemCodigoFuncaoAtual() == 637 ? boleto : venda;
}
PassoFluxo* CabecaVenda() {
    return venda;
}
PassoFluxo* CabecaCancelamento() {
    return cancelamento;
}

// ---- Hooks ----

void ReiniciaEstadoNPTC() {
    // Clears the flags that depend on the card so that steps of the previous transaction are not
    // enabled before AMPNPTC runs. The host's settings are kept while store and terminal stay the
    // same.
    estado.ciu = estado.codVeiculo = estado.horimetro = estado.senhaMot = 0;
    const ConfiguracaoNavro& c = Configuracao();
    if (std::strcmp(c.codigoLoja, estado.loja) == 0 &&
        std::strcmp(c.idTerminal, estado.terminal) == 0)
        return;
    CopiaTextoLimitado(estado.loja, c.codigoLoja, sizeof estado.loja);
    CopiaTextoLimitado(estado.terminal, c.idTerminal, sizeof estado.terminal);
    estado.casasPreco = estado.casasQuantidade = estado.produtosEstab = -1;
}

// The transaction's credit lines go at its end.
void LiberaNPTC() {
    estado.linhas.clear();
    estado.opcoes.clear();
}

// Takes the credit lines from the 'Q' record of a query reply. The first six bytes are skipped, so
// a shorter record is ignored.
void RegistroConsultaNPTC(uint8_t tipo, const uint8_t* dados, int32_t n) {
    if (tipo != 'Q' || n < 6) return;
    const int32_t kept =
        nptc::LeLinhasCredito(dados + 6, n - 6, TipoCartaoLidoConsulta(), ChipLido());
    TraceInteiro("ALCNPTC", "Qtd LC", kept);
}

} // namespace

namespace nptc {

// Reads a two-digit count and then records of 42 characters: 4 of code, 20 of description and 18
// not used. With a count of 02 and 80 characters, only the first record fits (it ends at 44, the
// second would end at 86). Lines are added to those already held.
int32_t LeLinhasCredito(const uint8_t* dados, int32_t n, int32_t tipoCartao, const char* chip) {
    if (!dados || n < 2) return 0;
    const char* d = reinterpret_cast<const char*>(dados);
    const int32_t total = ConverteDigitosParaInt(d, 2);
    int32_t lidos = 0, mantidos = 0;
    // Only whole 42-character records.
    for (int32_t p = 2; lidos < total && p + 42 <= n; p += 42, ++lidos) {
        LinhaCredito l{};
        std::memcpy(l.codigo, d + p, 4);
        std::memcpy(l.descricao, d + p + 4, 20);
        RemoveEspacosExtremos(l.descricao);
        l.numero = ConverteDigitosParaInt(l.codigo, 4);
        // For card types other than 0 a line is kept only if the chip data confirms it; type 0
        // keeps them all.
        if (tipoCartao != 0 && VerificaLinhaCreditoCartaoNPTC(chip ? chip : "", l.numero) <= 0)
            continue;
        estado.linhas.push_back(l);
        ++mantidos;
    }
    return mantidos;
}

// Gives the address and not the value, so a flow of another module can enable a step by this flag
// before the card is read.
int32_t* FlagCIU() {
    return &estado.ciu;
}

int32_t QuantidadeLinhasCredito() {
    return static_cast<int32_t>(estado.linhas.size());
}
void EsvaziaLinhasCredito() {
    estado.linhas.clear();
}

// Extracts the record from a PIN pad response: three characters, the status "9000", then
// hexadecimal text. The result is empty if the status differs, the text is empty, odd in length or
// not hexadecimal, or it does not fit with its terminator.
const char* RegistroOffline(const char* resposta, char* registro, int32_t tamanho) {
    if (!registro || tamanho < 1) return "";
    registro[0] = '\0';
    const std::size_t n = resposta ? std::strlen(resposta) : 0;
    if (n < 7 || std::memcmp(resposta + 3, "9000", 4) != 0) return registro;
    const char* r = resposta + 7;
    const std::size_t l = std::strlen(r);
    if (l == 0 || l % 2 != 0 || static_cast<int32_t>(l) >= tamanho) return registro;
    for (std::size_t i = 0; i < l; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(r[i]))) return registro;
    std::memcpy(registro, r, l + 1);
    return registro;
}

// Finds tag 9F36, the transaction counter, in the record and writes it as four digits:
// "9F3602001A" gives "001A". It stays empty if the tag is missing or is not two bytes long.
void ContadorOffline(const char* registro, char contador[5]) {
    contador[0] = '\0';
    const std::size_t l = registro ? std::strlen(registro) : 0;
    if (l < 2 || l % 2) return;
    std::vector<uint8_t> bytes(l / 2);
    HexParaBytes(bytes.data(), registro, l / 2);
    int32_t n = 0;
    const uint8_t* v = TlvBuscaTag(bytes.data(), static_cast<int32_t>(bytes.size()), 0x9F36, &n);
    if (!v || n != 2) return;
    std::snprintf(contador, 5, "%02X%02X", v[0], v[1]);
}

// Turns a "D1" line of fixed columns into a PRODX item and returns its length, or 0 for a line to
// skip. Columns from 0: code at 2 (30), host id at 32 (5), price at 37 (8), description at 45 (50)
// and the price's decimals at 95.
int32_t RegistroPrecos(const char* linha, int32_t casas, char* saida, int32_t tamanho,
                       int32_t* tamanhoId) {
    if (!linha || !saida || tamanho < 1) return 0;
    saida[0] = '\0';
    if (std::strlen(linha) < 97 || std::strncmp(linha, "D1", 2) != 0) return 0;
    auto trecho = [&](int32_t de, int32_t n) {
        char b[64] = {};
        std::memcpy(b, linha + de, static_cast<std::size_t>(n));
        RemoveEspacosExtremos(b);
        return std::string(b);
    };
    const std::string id = trecho(2, 30), idHost = trecho(32, 5), d = trecho(45, 50);
    std::string vu = trecho(37, 8);
    // Leading zeros go first, so the digit count below reflects the real price; a price of all
    // zeros becomes empty and ends as "0".
    const std::size_t zeros = vu.find_first_not_of('0');
    vu = zeros == std::string::npos ? std::string() : vu.substr(zeros);
    const char c = linha[95];
    // Without a digit in that column the price is taken as having 3 decimals.
    const int32_t decimais = c >= '0' && c <= '9' ? c - '0' : 3;
    // The unit price rewritten from the line's decimals to the sale's.
    if (decimais > casas)
        vu = vu.size() > static_cast<std::size_t>(decimais - casas)
                 ? vu.substr(0, vu.size() - static_cast<std::size_t>(decimais - casas))
                 : "";
    else if (!vu.empty())
        vu.append(static_cast<std::size_t>(casas - decimais), '0');
    // "00005499" with 3 decimals becomes "549" for a sale with 2, cut and not rounded. With 2
    // decimals in the line and 3 in the sale, "549" becomes "5490". A price with no digits left
    // after the cut is "0".
    if (vu.empty()) vu = "0";
    const int n =
        std::snprintf(saida, static_cast<std::size_t>(tamanho), "id=%s,idHost=%s,vu=%s,d=%s<#>",
                      id.c_str(), idHost.c_str(), vu.c_str(), d.c_str());
    // An item that does not fit is discarded whole, because one cut short would lose its "<#>" end
    // mark and run into the next.
    if (n < 0 || n >= tamanho) {
        saida[0] = '\0';
        return 0;
    }
    // The trimmed code's length, from which VIPNPTC takes the longest for its requests.
    if (tamanhoId) *tamanhoId = static_cast<int32_t>(id.size());
    return n;
}

} // namespace nptc

// Connects the module to the engine: its hooks, the function codes 14 and 630 to 639, the fleet
// payment entry and the driver password operation.
void RegistraModuloNPTC() {
    RegistraModulo(ModuloNavro::CombustivelFrota, {.reinicia = ReiniciaEstadoNPTC,
                                                   .libera = LiberaNPTC,
                                                   .registroConsulta = RegistroConsultaNPTC});
    RegistraFuncaoModulo(14, 14, CabecaVenda, nullptr);
    RegistraFuncaoModulo(630, 636, CabecaAdministrativa, nullptr);
    RegistraFuncaoModulo(637, 638, CabecaVendaBoleto, nullptr);
    RegistraFuncaoModulo(639, 639, CabecaCancelamento, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoFrota, venda,
                              HabilitacaoVendaNPTC());
    // The generated line menus of the sale and of the balance are registered with the number of
    // records they span, three in both.
    RegistraMenuOpcoesGeradas(&venda[6], kRegistrosMenuLinhasVenda, 1);
    RegistraMenuOpcoesGeradas(&saldo[kMenuSaldo], 3, 1);
    venda[13].Proximo = &venda[12]; // the environment menu again while environments remain
    OperacoesModulos op;
    op.senhaCartaoFrota = LSMNPTC;
    RegistraOperacoesModulo(op);
}
