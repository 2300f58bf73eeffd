/*
 * Sends the pharmacy-benefit requests of two networks that share one message layout, with the
 * network and service chosen from the current function code. A flow collects fields and, where
 * needed, a medicine list; its final step writes the request with an EscritorCampos, sends it and,
 * for consultations and sales, hands the reply's contents over through RecebeResultado. The list
 * is held by the pbm module, so a collection step must run before the step that writes it. The
 * shared state carries the configured versions and the kind of cancellation, both set through
 * hooks given at registration.
 */
#include "services/epharma.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "services/pbm.h"

#include "CliNavro.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

constexpr int32_t kSemResposta = -5;
// Not limited to an empty list: an oversized request, a refused request and a reply that cannot be
// opened give the same code.
constexpr int32_t kListaVazia = -100;
constexpr int32_t kLinhaInvalida = -41;
// A result of ColetaCampo accepted beside COLETA_OK: the buffer then holds the code and the
// quantity in one line, so the quantity prompt is skipped.
constexpr int32_t kRespostaLinha = 10000;
constexpr std::size_t kTamanhoResposta = 1025;

// The item kept in the shared list. The places hold 13 and 2 characters plus the terminator, which
// are the limits checked during the collection.
struct Medicamento {
    char codigo[14];
    char quantidade[3];
};

// A version below 1, such as the initial -1, leaves the version field out of the consultation.
struct EstadoEPharma {
    int32_t versaoEPharma = -1;
    int32_t versaoPrevSaude = -1;
    int32_t cancelamentoParcial = 0;
};
EstadoEPharma estado;

bool EhEPharma() {
    const int32_t c = ObtemCodigoFuncaoAtual();
    return c >= 570 && c <= 573;
}

// Opens the request and returns the same writer, so callers chain their fields in message order.
// For 571 the texts are "62", "27" and "2"; for 581 they are "83", "33" and "2".
EscritorCampos& Cabecalho(EscritorCampos& e, const char* operacao) {
    return e.Texto(EhEPharma() ? "62" : "83")
        .Adm()
        .Texto(EhEPharma() ? "27" : "33")
        .Texto(operacao);
}

struct CampoProduto {
    int32_t tipo;
    std::size_t posicao, largura;
};
// The order matters: the last two entries exist only in the long record, and the short one leaves
// them out by stopping two entries early. The widths follow from the ends: 51 + 2 = 53 and 63 + 5
// = 68.
constexpr CampoProduto kCampos[] = {{1012, 0, 13},  {1013, 13, 2}, {1014, 15, 7}, {1015, 22, 7},
                                    {4009, 29, 7},  {4010, 36, 7}, {4011, 43, 7}, {4012, 51, 2},
                                    {4007, 53, 10}, {4008, 63, 5}};

// Codes and quantities, by prompts or the ";" line.
int32_t ColetaMedicamentos(int32_t tipoQuantidade, int32_t mensagemQuantidade) {
    Lista* lista = RecriaListaMedicamentosPbm();
    if (!lista) return -4;
    char b[kTamanhoResposta];
    for (;;) {
        Medicamento m{};
        std::memset(b, 0, sizeof b);
        // The minimum of 0 lets the empty answer that ends the loop through. The maximum of 16
        // fits the one-line form: 13 for the code, 1 for the separator and 2 for the quantity.
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1012, 0, 16, TextoMensagem(4102), b);
        if (r != COLETA_OK && r != kRespostaLinha) return -2;
        // Ending without a single item is accepted here; the steps that send the list check its
        // count.
        if (!b[0]) return RET_PROXIMO;
        std::string codigo = b, quantidade;
        if (r == kRespostaLinha) {
            const std::size_t p = codigo.find(';');
            if (p == std::string::npos) return kLinhaInvalida;
            // The quantity is copied before the resize, which drops the separator and all after
            // it: "7890000000017;02" gives the quantity "02" and the code "7890000000017".
            quantidade = codigo.substr(p + 1);
            codigo.resize(p);
            if (codigo.size() > 13 || quantidade.size() > 2) return kLinhaInvalida;
        } else {
            // A typed code that is too long is asked again, while a bad line above ends the step
            // with -41.
            if (codigo.size() > 13) {
                ExibeTamanhoInvalidoPbm();
                continue;
            }
            std::memset(b, 0, sizeof b);
            if (ColetaCampo(CMD_COLETA_CAMPO, tipoQuantidade, 1, 2,
                            TextoMensagem(mensagemQuantidade), b) != COLETA_OK)
                return -2;
            quantidade = b;
        }
        CopiaTextoLimitado(m.codigo, codigo.c_str(), sizeof m.codigo);
        CopiaTextoLimitado(m.quantidade, quantidade.c_str(), sizeof m.quantidade);
        auto* novo = static_cast<Medicamento*>(NovoItemPbm(sizeof(Medicamento)));
        if (!novo) return -4;
        *novo = m;
        // The list owns the item only once the insertion succeeds; until then it has to be freed
        // here.
        if (!ListaInsereFim(lista, novo)) {
            MEMORIA_LIBERA(novo);
            return -4;
        }
    }
}

int32_t ColetaMedicamentosEPharma(PassoFluxo*) {
    return ColetaMedicamentos(1013, 4128);
}

int32_t ColetaDevolucaoEPharma(PassoFluxo*) {
    return ColetaMedicamentos(1010, 4125);
}

// Writes the count and then two fields per item, so two medicines make five fields. The list
// itself keeps the cursor of the walk, so nothing inside the loop may walk the same list.
EscritorCampos& Medicamentos(EscritorCampos& e) {
    Lista* lista = ListaMedicamentosPbm();
    e.Numero(ListaObtemQuantidade(lista));
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        const auto* m = static_cast<const Medicamento*>(i);
        e.Texto(m->codigo).Texto(m->quantidade);
    }
    return e;
}

// The products of the reply's service '1' (or, for a consultation, '4').
int32_t EntregaServicoProdutos(hRespNavro resposta, bool aceitaEstendido) {
    char* texto = RespostaNavroObtemServico(resposta, '1', nullptr);
    bool estendido = false;
    // Service '4' is tried only when '1' is absent, and finding it also switches the parsing to
    // the 68-character records. When both are absent the null text goes on and the delivery
    // answers -100.
    if (!texto && aceitaEstendido) {
        texto = RespostaNavroObtemServico(resposta, '4', nullptr);
        estendido = true;
    }
    const int32_t r = EntregaProdutosEPharmaTexto(texto, estendido);
    MEMORIA_LIBERA_SE(texto);
    return r;
}

// Goes through EnviaRecebeNavro, not the transaction exchange of the sale and cancellation. A
// non-zero reply code is shown and becomes the result of the step.
int32_t ConsultaAutorizacaoEPharma(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "1").Campo(25);
    const int32_t versao = EhEPharma() ? estado.versaoEPharma : estado.versaoPrevSaude;
    if (versao > 0) {
        char t[16];
        // The remainder keeps the number at three digits: 7 gives "VRS:007" and 1234 gives
        // "VRS:234".
        std::snprintf(t, sizeof t, "VRS:%03d", static_cast<int>(versao % 1000));
        e.Texto(t);
    }
    if (e.Excedida()) return kListaVazia;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoPbm, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return kListaVazia;
    if (n < 1) return kSemResposta;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    hRespNavro resposta = RespostaNavroCria(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    if (!resposta) return kListaVazia;
    const int32_t r = EntregaServicoProdutos(resposta, true);
    RespostaNavroLibera(resposta);
    return r;
}

// Works in two stages: the network approves the sale, then its products and its 'A' text are
// handed over, and a refusal in the second stage undoes the first.
int32_t ExecutaVendaEPharma(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    if (ListaObtemQuantidade(ListaMedicamentosPbm()) < 1) return kListaVazia;
    EscritorCampos e;
    Medicamentos(Cabecalho(e, "2").Campo(25).Texto(DadosVendaAtual().NumeroCupon));
    if (e.Excedida()) return kListaVazia;
    int32_t tamanhoResposta = 0;
    const int32_t r = EnviaRecebeTransacao(100, 0, kRequisicaoPbm, 0, e.Tamanho(), &tamanhoResposta,
                                           "10", "9999", TextoMensagem(117), TextoMensagem(117));
    if (r != 0) return r;
    hRespNavro resposta =
        RespostaNavroCria(RespostaNavro(), std::min(tamanhoResposta, kTamanhoRespostaNavro));
    int32_t entrega = 0;
    {
        // A refusal here undoes the approval below instead of ending the call.
        const SemAbortoAoCancelar semAborto;
        // The size is tested first because EntregaServicoProdutos answers -100 for a missing
        // service, which would undo an approved sale merely because it lists no products.
        if (ServicoNavroTamanho(RespostaNavroLocalizaServico(resposta, '1', nullptr, 0)) > 0)
            entrega = EntregaServicoProdutos(resposta, false);
        if (entrega == 0) {
            if (char* a = RespostaNavroObtemServico(resposta, 'A', nullptr)) {
                entrega = RecebeResultado(1020, a);
                MEMORIA_LIBERA(a);
            }
        }
    }
    RespostaNavroLibera(resposta);
    // Any refusal ends as -2, whatever its own code was, after the confirmation is closed and the
    // pending transactions are resolved.
    if (entrega != 0) {
        EncerraUltimaConfirmacao();
        ResolvePendencias();
        return -2;
    }
    return 0;
}

int32_t ExecutaCancelamentoEPharma(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "3").Campo(13).Campo(26).Campo(243).Campo(126);
    // A partial cancellation sends "1", the count and the items, and needs at least one; a whole
    // one sends just "0".
    if (estado.cancelamentoParcial) {
        if (ListaObtemQuantidade(ListaMedicamentosPbm()) < 1) return kListaVazia;
        Medicamentos(e.Texto("1"));
    } else {
        e.Texto("0");
    }
    if (e.Excedida()) return kListaVazia;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 0, kRequisicaoPbm, 0, e.Tamanho(), &tamanhoResposta, "10",
                                "9999", TextoMensagem(117), nullptr);
}

void DefineTipoCancelamentoPbm(int32_t codigo) {
    estado.cancelamentoParcial = codigo == 572 || codigo == 582 ? 1 : 0;
}

void DefineVersaoEPharma() {
    estado.versaoEPharma = Ajustes().versaoEPharma;
}

void DefineVersaoPrevSaude() {
    estado.versaoPrevSaude = Ajustes().versaoPrevSaude;
}

// ---- Flows ----

int32_t* Supervisor() {
    // The address of the live setting goes into the flow table, not a copy of its value. The cast
    // only meets the pointer type the table takes.
    return const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor);
}

PassoFluxo consulta[] = {
    Coleta(52, 25, 1030, 1, 12, nullptr, nullptr),
    Final(ConsultaAutorizacaoEPharma),
};
PassoFluxo venda[] = {
    Coleta(52, 25, 1030, 1, 12, nullptr, nullptr),
    Chamada(ColetaMedicamentosEPharma),
    Final(ExecutaVendaEPharma),
};
// The collection step is tied to the same flag that ExecutaCancelamentoEPharma reads, so the list
// is asked for exactly when the request will carry it.
PassoFluxo cancelamento[] = {
    Coleta(18, 27, 500, 0, 20, Supervisor(), nullptr),
    Coleta(21, 26, 515, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Coleta(303, 243, 162, 4, 4, nullptr, nullptr),
    Coleta(112, 126, 160, 1, 6, nullptr, nullptr),
    Chamada(ColetaDevolucaoEPharma, &estado.cancelamentoParcial),
    Final(ExecutaCancelamentoEPharma),
};

PassoFluxo* CabecaConsulta() {
    return consulta;
}
PassoFluxo* CabecaVenda() {
    return venda;
}
PassoFluxo* CabecaCancelamento() {
    return cancelamento;
}

} // namespace

int32_t EntregaProdutosEPharmaTexto(const char* texto, bool estendido) {
    if (!texto || std::strlen(texto) < 3) return kListaVazia;
    const std::string_view t(texto);
    // The two digits are copied into a string because a view of them has no terminator for the
    // conversion.
    const int32_t quantidade = ConverteTextoParaInt(std::string(t.substr(0, 2)).c_str());
    if (quantidade < 1) return kListaVazia;
    const std::size_t largura = estendido ? 68 : 53;
    const std::size_t campos = estendido ? std::size(kCampos) : std::size(kCampos) - 2;
    for (int32_t i = 0; i < quantidade; ++i) {
        // Records start right after the count: with 53 characters they begin at 2, 55 and 108,
        // with 68 at 2, 70 and 138.
        const std::size_t p = 2 + static_cast<std::size_t>(i) * largura;
        // Only whole records of the text are handed.
        if (p + largura > t.size()) {
            // A count above what the text holds is not an error: "03" in a text of 108 characters
            // delivers two records, stops at the third and still returns 0.
            TraceInteiro("EntregaProdutosEPharma", "RegistrosLidos", i);
            break;
        }
        const std::string_view registro = t.substr(p, largura);
        for (std::size_t k = 0; k < campos; ++k) {
            const std::string v(registro.substr(kCampos[k].posicao, kCampos[k].largura));
            // The first refusal stops the delivery at once, so later fields and records are not
            // offered.
            if (const int32_t r = RecebeResultado(kCampos[k].tipo, v.c_str()); r != 0) return r;
        }
    }
    return 0;
}

void RegistraEPharma() {
    RegistraModulo(ModuloNavro::EPharma, {.carregaConfiguracao = DefineVersaoEPharma});
    RegistraModulo(ModuloNavro::PrevSaude, {.carregaConfiguracao = DefineVersaoPrevSaude});
    RegistraFuncaoModulo(570, 570, CabecaConsulta, nullptr);
    RegistraFuncaoModulo(571, 571, CabecaVenda, nullptr);
    RegistraFuncaoModulo(572, 573, CabecaCancelamento, nullptr, DefineTipoCancelamentoPbm);
    RegistraFuncaoModulo(580, 580, CabecaConsulta, nullptr);
    RegistraFuncaoModulo(581, 581, CabecaVenda, nullptr);
    RegistraFuncaoModulo(582, 583, CabecaCancelamento, nullptr, DefineTipoCancelamentoPbm);
}
