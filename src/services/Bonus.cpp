/*
 * Runs the bonus functions of network 31 as step flows whose last step dispatches on the running
 * function code. Collected slots are cut into views, checked against the limits and written as
 * request fields. The consultation is sent and its reply services are handed to the host; the
 * registration is stored first, then sent, and the stored copy is deleted once a definite answer
 * came. The segment text is shared state: both requests read it, so setting it affects those built
 * afterwards.
 */
#include "services/Bonus.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRedeBonus = 31;
constexpr uint16_t kRequisicaoBonus = 240;
constexpr int32_t kCampoProdutos = 343;
constexpr int32_t kCampoDadosBonus = 344;
constexpr int32_t kCampoUnsu = 345;
constexpr int32_t kSemResposta = -5;
constexpr int32_t kDadoHostInvalido = -20;

// Limits of the host's texts: the product parts (first, second, third, fourth), the product
// block sent, the bonus type, each bonus item and the items sent together.
constexpr std::size_t kMaximoParte[4] = {15, 66, 11, 15};
constexpr std::size_t kMaximoBlocoProdutos = 1528;
constexpr std::size_t kMaximoTipoBonus = 2;
constexpr std::size_t kMaximoItemBonus = 14;
constexpr std::size_t kMaximoItensBonus = 140;

// Lives as long as the library: a segment given once goes in every later request.
struct EstadoBonus {
    char segmento[16] = "SEGMENTO:01";
};
EstadoBonus estado;

// Cuts at every separator and keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. The parts are views, so the text behind t must outlive them.
std::vector<std::string_view> Divide(std::string_view t, char separador) {
    std::vector<std::string_view> partes;
    std::size_t p = 0;
    while (true) {
        const std::size_t fim = t.find(separador, p);
        partes.push_back(t.substr(p, fim == std::string_view::npos ? t.npos : fim - p));
        if (fim == std::string_view::npos) return partes;
        p = fim + 1;
    }
}

// A null slot becomes an empty view. The view points at the slot's own text, so it holds only
// while the slot is unchanged.
std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

// The products of slot 343: per product its first, fourth and third part. false when a
// product is not four parts within their limits, or the block is too long.
bool LeProdutos(std::vector<std::string_view>* campos) {
    const std::string_view texto = Campo(kCampoProdutos);
    // No products is a valid state: the request then carries a count of 0.
    if (texto.empty()) return true;
    std::size_t bloco = 0;
    for (std::string_view produto : Divide(texto, ';')) {
        if (produto.empty()) continue;
        const std::vector<std::string_view> partes = Divide(produto, ',');
        if (partes.size() != 4) return false;
        for (std::size_t i = 0; i < 4; ++i)
            if (partes[i].size() > kMaximoParte[i]) return false;
        // The second part is checked but not sent. "A,BB,C,DD" pushes A, DD and C and adds 2 + 3 +
        // 2 = 7 to the block, one byte more per field than its text.
        for (std::size_t i : {0u, 3u, 2u}) {
            campos->push_back(partes[i]);
            bloco += partes[i].size() + 1;
        }
    }
    return bloco <= kMaximoBlocoProdutos;
}

// Slot 344 "type:item;item...": false when malformed or past its limits.
bool LeDadosBonus(std::string_view* tipo, std::vector<std::string_view>* itens) {
    const std::string_view texto = Campo(kCampoDadosBonus);
    if (texto.empty()) return true;
    const std::size_t doisPontos = texto.find(':');
    // Refuses a missing colon and a type longer than 2 characters: "10:X" has its colon at 2 and
    // passes, "100:X" has it at 3 and fails.
    if (doisPontos == std::string_view::npos || doisPontos > kMaximoTipoBonus) return false;
    *tipo = texto.substr(0, doisPontos);
    std::size_t total = 0;
    for (std::string_view item : Divide(texto.substr(doisPontos + 1), ';')) {
        if (item.empty()) continue;
        if (item.size() > kMaximoItemBonus) return false;
        total += item.size() + 1;
        itens->push_back(item);
    }
    return total <= kMaximoItensBonus;
}

int32_t ConsultaBonus() {
    const char* funcao = "ConsultaBonus";
    const LimpezaRequisicaoNavro limpeza;
    // The magnetic flow fills slot 7 and the typed flow slot 14; slot 7 is preferred when filled.
    const char* cartao = CampoPreenchido(7) ? ObtemCampo(7) : ObtemCampo(14);
    EscritorCampos e;
    e.Numero(kRedeBonus).Adm().Texto("0").Texto("9").Entrada().CartaoTexto(cartao).Texto(
        estado.segmento);
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoBonus, e.Palavra(), e.Tamanho(), &codigo, 1);
    // Tested before n, so that a refused request gives -100 and not the no-reply code.
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return kSemResposta;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    hRespNavro resposta = RespostaNavroCria(RespostaNavro(), n);
    // The network already answered with code 0, so a reply that can't be taken apart is traced and
    // still ends as success.
    if (!resposta) {
        TraceTexto(funcao, "Resposta", "invalida");
        return 0;
    }
    if (char* d = RespostaNavroObtemServico(resposta, 'D', nullptr)) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, d, nullptr);
        MEMORIA_LIBERA(d);
    }
    if (char* q = RespostaNavroObtemServico(resposta, 'Q', "029")) {
        EntregaResultadosCodigoValor(q + 3);
        MEMORIA_LIBERA(q);
    }
    if (char* q = RespostaNavroObtemServico(resposta, 'Q', "011")) {
        const std::string unsu = std::string(q + 3).substr(0, 12);
        RecebeResultado(134, unsu.c_str());
        MEMORIA_LIBERA(q);
    }
    RespostaNavroLibera(resposta);
    return 0;
}

int32_t RegistraBonus() {
    const char* funcao = "RegistraBonus";
    const LimpezaRequisicaoNavro limpeza;
    std::vector<std::string_view> produtos;
    std::string_view tipo;
    std::vector<std::string_view> itens;
    // Checked before a field is written or stored, so bad host data leaves no record to re-send.
    if (!LeProdutos(&produtos) || !LeDadosBonus(&tipo, &itens)) {
        TraceTexto(funcao, "DadosHost", "invalidos");
        return kDadoHostInvalido;
    }
    EscritorCampos e;
    e.Numero(kRedeBonus).Adm().Texto("0").Texto("5").Texto("").Texto("").CampoDigitos(0).Texto(
        "1");
    // LeProdutos pushes three fields per product, so 6 fields mean 2 products.
    e.Numero(static_cast<int32_t>(produtos.size() / 3));
    for (std::string_view p : produtos)
        e.P(p.data(), p.size()).Fim();
    e.Texto(estado.segmento).Texto("??");
    e.P("TBonus:").P(tipo.data(), tipo.size()).Fim();
    e.P("DBonus:");
    // The first item shares the field of "DBonus:" and the others get one field each: "10:AB;CD"
    // ends as TBonus:10, DBonus:AB and CD. Without items "DBonus:" goes alone.
    if (!itens.empty()) e.P(itens[0].data(), itens[0].size());
    e.Fim();
    for (std::size_t i = 1; i < itens.size(); ++i)
        e.P(itens[i].data(), itens[i].size()).Fim();
    e.Tag("UNSU:", kCampoUnsu);
    if (e.Excedida()) return -100;

    // A negative slot means the request could not be stored. It is sent all the same, but a lost
    // reply is then reported to the host instead of being left to the next call.
    const int32_t slot = GravaDadosReenvioBonus(0, kRequisicaoBonus, kRedeBonus, RequisicaoNavro(),
                                                e.Tamanho());
    const uint8_t sequencia = SequenciaConfirmacoes();
    int32_t tamanhoResposta = 0;
    const int32_t r = EnviaRecebeTransacao(100, 7, kRequisicaoBonus, 0, e.Tamanho(),
                                           &tamanhoResposta, "07", "0200", TextoMensagem(36),
                                           nullptr);
    TraceInteiro(funcao, "Resultado", r);
    if (r == kSemResposta || r == 131) {
        // The stored request goes again with the next call's pending work; without it the
        // registration is lost, and the host must know.
        return slot >= 0 ? 0 : kSemResposta;
    }
    // Any other result is a definite answer, approved or not, so the stored copy must go or the
    // request would be sent again.
    if (slot >= 0) ApagaReenvioNavro(slot);
    // The registration is not the host's to confirm. Only a record this call added (the one
    // under the sequence it took) is removed: an older sale's pending confirmation stays, also
    // when the call delivered other records before its approval.
    if (r == 0) RemoveConfirmacaoAcrescentada(sequencia, kRequisicaoBonus);
    return r;
}

// ---- Flows ----

PassoFluxo magnetico150[] = {
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    Final(FinalizaBonus),
};
PassoFluxo digitado150[] = {
    Coleta(114, 14, 512, 0, 19, nullptr, nullptr),
    Final(FinalizaBonus),
};
PassoFluxo consulta150[] = {
    Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, 150, nullptr, SelecionaFuncaoValor, nullptr),
    Menu(156, 0, nullptr, 1, 1),
    Opcao(105, 30, -1, nullptr, nullptr, magnetico150),
    Opcao(108, 29, -1, nullptr, nullptr, digitado150),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Silent fields the host hands (message 222 "Produtos").
constexpr PassoFluxo Silencioso(int32_t campo, int32_t tipo, uint16_t maximo) {
    return Registro(PASSO_OBTEM_CAMPO, 222, campo, tipo, 0, maximo, -1, nullptr, nullptr, nullptr);
}
PassoFluxo registro252[] = {
    Silencioso(kCampoProdutos, 1115, 1530),
    Silencioso(kCampoDadosBonus, 4034, 1024),
    Silencioso(kCampoUnsu, 134, 12),
    Final(FinalizaBonus),
};
PassoFluxo fluxo256[] = {
    Silencioso(kCampoProdutos, 1115, 1530),
    Silencioso(kCampoDadosBonus, 4034, 2),
    Silencioso(kCampoUnsu, 134, 12),
    Final(FinalizaBonus),
};
PassoFluxo fluxo254[] = {
    Silencioso(kCampoDadosBonus, 4034, 1024),
    Silencioso(kCampoUnsu, 134, 12),
    Final(FinalizaBonus),
};
PassoFluxo cancelamento253[] = {
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Coleta(21, 26, 515, 8, 8, nullptr, nullptr),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Final(FinalizaBonus),
};

PassoFluxo* CabecaConsulta() {
    return consulta150;
}
// Functions 252 to 256 share this head; 253 and 255 have no case of their own and take the
// cancellation flow.
PassoFluxo* CabecaRegistro() {
    switch (ObtemCodigoFuncaoAtual()) {
    case 252:
        return registro252;
    case 254:
        return fluxo254;
    case 256:
        return fluxo256;
    default:
        return cancelamento253;
    }
}

} // namespace

// Writes at least two digits: 5 gives "SEGMENTO:05". The 16-byte buffer holds the nine characters
// of the prefix and up to six of the number; what exceeds that is cut.
void DefineSegmentoBonus(int32_t segmento) {
    std::snprintf(estado.segmento, sizeof estado.segmento, "SEGMENTO:%02d",
                  static_cast<int>(segmento));
}

int32_t FinalizaBonus(PassoFluxo*) {
    switch (ObtemCodigoFuncaoAtual()) {
    case 150:
        return ConsultaBonus();
    case 252:
        return RegistraBonus();
    default:
        return -3;
    }
}

// The record is a 9-byte head (four 16-bit little-endian numbers and the flag byte before the last
// of them), the request and a closing NUL. A request of 100 bytes thus makes a record of 9 + 100 +
// 1 = 110.
int32_t GravaDadosReenvioBonus(uint8_t flag, uint16_t codigoRequisicao, uint16_t rede,
                               const char* requisicao, int32_t tamanho) {
    // The length is stored in 16 bits, so a longer request is refused rather than stored with a
    // wrapped length.
    if (!requisicao || tamanho < 0 || tamanho > 0xFFFF) return -1;
    const std::size_t total = 9 + static_cast<std::size_t>(tamanho) + 1;
    auto* r = static_cast<uint8_t*>(MEMORIA_ALOCA(total));
    if (!r) {
        TraceTexto("GravaDadosReenvioBonus", "FaltaMemoria", "");
        return -2;
    }
    uint8_t* p = EscreveU16LE(r, 0x0300);
    p = EscreveU16LE(p, codigoRequisicao);
    p = EscreveU16LE(p, rede);
    *p++ = flag;
    p = EscreveU16LE(p, static_cast<uint16_t>(tamanho));
    std::memcpy(p, requisicao, static_cast<std::size_t>(tamanho));
    p[tamanho] = 0;
    const int32_t slot = GravaReenvioNavro(r, static_cast<int32_t>(total));
    MEMORIA_LIBERA_APAGANDO(r);
    return slot;
}

void RegistraModuloBonus() {
    RegistraModulo(ModuloNavro::Bonus, {.defineSegmento = DefineSegmentoBonus});
    RegistraFuncaoModulo(150, 150, CabecaConsulta, nullptr);
    RegistraFuncaoModulo(252, 256, CabecaRegistro, nullptr);
}
