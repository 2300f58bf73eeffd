/*
 * Unblocks a chequebook chosen from a list that the server sends for a typed account. The
 * consultation fills the shared list talonarios, the dynamic menu shows it, and the choice stores
 * the first and last cheque numbers in slots 385 and 364. Card and PIN are collected next, and the
 * final step sends those slots in a kept request. The list lives only between consultation and
 * choice, so the steps depend on the order of the table.
 */
#include "banking/DesbloqueioChequeCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/ParametrosCB.h"
#include "engine/PassosMenu.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicosModulosMensagens.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace fluxo;

// Each chequebook takes two such numbers, 12 characters.
constexpr std::size_t kNumeroCheque = 6;
constexpr std::size_t kMaximoDisplay = 159;

// The chequebooks of the last consultation: first and last cheque numbers.
std::vector<std::pair<std::string, std::string>> talonarios;

// The code must match the one ExecutaDesbloqueioChequeCB passes to the approval, as both stand for
// the same operation.
int32_t IniciaOperacaoDesbloqueioChequeCB(PassoFluxo*) {
    return IniciaOperacaoCB(ParametrosCB().codigoDesbloqueio);
}

int32_t ConsultaTalonariosCB(PassoFluxo*) {
    // Emptied before the exchange, so a failed consultation cannot leave an earlier customer's
    // chequebooks in the menu.
    talonarios.clear();
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "50");
    e.Texto("2").CartaoTexto(CampoOuVazio(ObtemCampo(109)));
    int32_t n = 0;
    if (const int32_t r = EnviaPedidoCB(e, e.Palavra(), 0, &n); r != 0) return r;
    std::string display;
    LeTalonariosCB(n, &display);
    if (!display.empty()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, display.c_str(), nullptr);
    // An empty list also goes on: SelecionaTalonarioCB then ends the flow with RET_FIM_OK.
    return RET_PROXIMO;
}

} // namespace

int32_t LeTalonariosCB(int32_t n, std::string* display) {
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        if (reg.estendido) {
            // Each extended record replaces the list, so the last one counts; one shorter than 9
            // bytes leaves it empty. With a count of 3 but 33 bytes, (33 - 9) / 12 = 2 pairs are
            // kept.
            talonarios.clear();
            if (d.size() < 9) return;
            const int32_t quantidade = ConverteTextoParaInt(std::string(d.substr(7, 2)).c_str());
            // Only the chequebooks the record holds.
            const std::size_t cabem = (d.size() - 9) / (2 * kNumeroCheque);
            const std::size_t k =
                std::min(static_cast<std::size_t>(std::max(0, quantidade)), cabem);
            for (std::size_t i = 0; i < k; ++i) {
                const std::size_t p = 9 + i * 2 * kNumeroCheque;
                talonarios.emplace_back(AparaCB(d.substr(p, kNumeroCheque)),
                                        AparaCB(d.substr(p + kNumeroCheque, kNumeroCheque)));
            }
        } else if (reg.codigoReal == 'D' || reg.codigoReal == 'M') {
            *display = std::string(d.substr(0, kMaximoDisplay));
            // In an 'M' text '@' marks a line break; a 'D' text is shown as it came.
            if (reg.codigoReal == 'M') std::replace(display->begin(), display->end(), '@', '\n');
        }
    });
    return static_cast<int32_t>(talonarios.size());
}

namespace {

// Items follow the order of talonarios, because the choice comes back as a 1-based position in it.
int32_t MenuTalonariosCB(PassoFluxo*) {
    std::vector<std::string> itens;
    for (const auto& [primeiro, ultimo] : talonarios)
        itens.push_back(primeiro + " a " + ultimo);
    return MontaTextoMenuItens(itens);
}

int32_t SelecionaTalonarioCB(int32_t item, PassoFluxo**) {
    if (talonarios.empty()) return RET_FIM_OK;
    if (item < 1 || static_cast<std::size_t>(item) > talonarios.size()) return RET_REPETE;
    const auto& [primeiro, ultimo] = talonarios[static_cast<std::size_t>(item - 1)];
    // Numbers were trimmed on reading, so a blank one is empty here and its chequebook cannot be
    // chosen.
    if (primeiro.empty() || ultimo.empty()) return RET_REPETE;
    if (ArmazenaCampo(385, primeiro.c_str()) != 0 || ArmazenaCampo(364, ultimo.c_str()) != 0)
        return -4;
    // primeiro and ultimo refer into the list, so it may be emptied only after both are stored.
    talonarios.clear();
    return RET_PROXIMO;
}

int32_t ExecutaDesbloqueioChequeCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "51");
    // At most 16 characters of the PIN slot are sent; the copy gives the cut text its terminator.
    const std::string senha(std::string_view(CampoOuVazio(ObtemCampo(9))).substr(0, 16));
    e.Texto("1").Cartao().Texto(senha.c_str()).Campo(385).Campo(364);
    int32_t n = 0;
    // Kept for the server until the reply: an unblocking whose reply is lost is undone.
    if (const int32_t r = EnviaPedidoCB(e, e.Palavra(), 1, &n); r != 0) return r;
    return ConcluiAprovacaoContaCB(n, ParametrosCB().codigoDesbloqueio);
}

// Rows 2-6 build the account key that the consultation sends, and the card and PIN in rows 11 and
// 12 are needed only by the final request.
PassoFluxo desbloqueio[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoDesbloqueioChequeCB),
    /*  2 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /*  3 */ Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),
    /*  4 */ Coleta(1304, 75, 629, 1, 13, nullptr, nullptr),
    /*  5 */ Coleta(1327, 125, 630, 1, 2, nullptr, nullptr),
    /*  6 */ Chamada(MontaChaveContaCB),
    /*  7 */ Chamada(LiberaDadosContaCB),
    /*  8 */ Chamada(ConsultaTalonariosCB),
    /*  9 */
    Registro(PASSO_MENU_DINAMICO, 1467, 0, 0, 0, 0, -1, nullptr, MenuTalonariosCB, nullptr,
             SelecionaTalonarioCB),
    /* 10 */ Rotulo(9),
    /* 11 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /* 12 */
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 16, 1, nullptr, ExecutaPassoSenha,
             nullptr),
    /* 13 */ Final(ExecutaDesbloqueioChequeCB),
};

} // namespace

// clear alone keeps the capacity; shrink_to_fit asks for the memory back as well.
void LiberaTalonariosCB() {
    talonarios.clear();
    talonarios.shrink_to_fit();
}

PassoFluxo* FluxoDesbloqueioChequeCB() {
    return desbloqueio;
}
