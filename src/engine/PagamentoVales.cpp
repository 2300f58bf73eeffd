/*
 * Pays a total with vouchers: it collects value and code pairs, then sends them all in one
 * request. The total comes from field 0, and the loop runs until it is covered or an empty or zero
 * value is entered. Vouchers exist only in the local table until then, so leaving early sends none
 * of them.
 */
#include "engine/PagamentoVales.h"

#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesString.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/MontaRequisicao.h"
#include "messages/RequisicaoNavro.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaximoVales = 5;
// With at most five values of 12 digits, the sum stays below 5,000,000,000,000, well inside
// int64_t.
constexpr std::size_t kMaximoDigitosValor = 12;
constexpr std::size_t kMaximoCodigo = 30;

struct Vale {
    std::string valor;
    std::string codigo;
};

int32_t Mostra(int32_t mensagem) {
    return ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

// The voucher's code: 0 read, 1 empty (the value is asked again), -2 left.
int32_t LeCodigo(std::string& codigo) {
    for (;;) {
        char buffer[256] = {};
        if (ColetaCampo(CMD_COLETA_CAMPO, 125, 0, 40, TextoMensagem(4667), buffer) != 0)
            return -2;
        buffer[sizeof buffer - 1] = '\0';
        codigo = buffer;
        // An empty code goes back to the caller, which asks for the value again, while one of 31
        // characters or more is asked again here.
        if (codigo.empty()) {
            Mostra(4641);
            return 1;
        }
        if (codigo.size() <= kMaximoCodigo) return 0;
        // Longer than the table keeps: read again.
        Mostra(4641);
    }
}

} // namespace

int32_t ExecutaPagamentoVales(const ChamadaFuncao&) {
    char* campoValor = ObtemCampo(0);
    const std::string totalTexto = campoValor ? ExtraiDigitosSemZeros(campoValor) : "";
    const int64_t total = ConverteTextoParaInt64(totalTexto.c_str());
    int64_t soma = 0;
    std::vector<Vale> vales;

    for (;;) {
        const int64_t restante = total - soma;
        char restanteTexto[24];
        std::snprintf(restanteTexto, sizeof restanteTexto, "%" PRId64, restante);
        char formatado[40];
        FormataValor(formatado, sizeof formatado, restanteTexto);
        const std::string saldo = std::string(TextoMensagem(184)).substr(0, 20);
        const std::string pergunta = saldo + ": " + formatado + ". " + TextoMensagem(319);
        char buffer[256] = {};
        // The buffer goes in holding the remainder: with a total of 5000 and 3000 already entered,
        // it starts as "2000".
        std::snprintf(buffer, sizeof buffer, "%s", restanteTexto);
        if (ColetaCampo(CMD_COLETA_VALOR, -1, 0, 12, pergunta.c_str(), buffer) != 0) return -2;
        buffer[sizeof buffer - 1] = '\0';
        const std::string valor = ExtraiDigitosSemZeros(buffer);
        if (valor.empty() || valor == "0") break;
        if (valor.size() > kMaximoDigitosValor) {
            Mostra(2);
            continue;
        }
        // Tested after the empty or zero value, so five vouchers that do not cover the total can
        // still be sent by entering zero; a sixth value ends with -41.
        if (static_cast<int32_t>(vales.size()) == kMaximoVales) {
            // The table is full and value remains: nothing is sent.
            Mostra(2);
            return -41;
        }
        std::string codigo;
        const int32_t r = LeCodigo(codigo);
        if (r < 0) return r;
        if (r == 1) continue;
        // A repeated code discards the value just typed as well, and the loop asks for both again.
        bool repetido = false;
        for (const Vale& v : vales)
            repetido = repetido || v.codigo == codigo;
        if (repetido) {
            Mostra(317);
            continue;
        }
        vales.push_back({valor, codigo});
        soma += ConverteTextoParaInt64(valor.c_str());
        // The last voucher may exceed the remainder: 3000 and 2500 against 5000 leave -500, which
        // ends the loop.
        if (total - soma <= 0) break;
    }
    if (soma <= 0 || vales.empty()) return -41;

    const std::string quantidade = std::to_string(vales.size());
    std::vector<std::string> itens;
    for (const Vale& v : vales)
        itens.push_back(v.valor + ";;" + v.codigo);
    // campos keeps bare pointers into the strings above, so itens is completed first and must not
    // change until the request is built. An item reads like "3000;;ABC".
    std::vector<const char*> campos = {"", nullptr, "1", totalTexto.c_str(), quantidade.c_str()};
    for (const std::string& item : itens)
        campos.push_back(item.c_str());
    const int32_t tamanho = MontaRequisicaoTextos(campos);
    if (tamanho < 0) return tamanho;
    int32_t tamanhoResposta = 0;
    const int32_t r = EnviaRecebeTransacao(100, 6, 243, 0, tamanho, &tamanhoResposta, "01",
                                           "1000", TextoMensagem(13), TextoMensagem(318));
    LimpaRequisicaoNavro();
    return r;
}

int32_t ExecutaPagamentoValesPasso(PassoFluxo*) {
    // The argument only satisfies the signature; ExecutaPagamentoVales ignores it.
    return ExecutaPagamentoVales(ChamadaFuncao{1000, ""});
}
