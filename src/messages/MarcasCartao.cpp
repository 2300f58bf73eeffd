/*
 * Keeps the card values that stand behind four text markers, writes them over the markers in the
 * request buffer, and holds a few small flow steps. GuardaValorMarcaCartao fills the table in
 * estado, also on behalf of GuardaMarcasConsultaCartao, and SubstituiMarcasDadosCartao reads it
 * later in two passes, one measuring and one moving bytes. The steps share two flags in the same
 * estado: HabilitaMenuProduto sets what VerificaProdutoHabilitado tests, and
 * ReiniciaPassosConsulta restores both.
 */
#include "messages/MarcasCartao.h"

#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "messages/RequisicaoNavro.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int32_t kPermissaoProduto = 25;

// One marker and its value; valor is a heap block owned by the row, and capacidade counts its
// bytes with the NUL.
struct Marca {
    std::string_view texto;
    int32_t campo;
    char* valor;
    std::size_t capacidade;
};

struct Estado {
    Marca marcas[4] = {{"<NumeroCartao>", 14, nullptr, 0},
                       {"<Trilha1>", 8, nullptr, 0},
                       {"<Trilha2>", 7, nullptr, 0},
                       {"<DataVencimento>", 15, nullptr, 0}};
    int32_t menuProduto = 0;
    int32_t coletaValorCancelamento = 1;
};
Estado estado;

// Wipes the block over its full capacity before the release, because it held card data.
void Libera(Marca& m) {
    if (m.valor) ApagaBufferSeguro(m.valor, m.capacidade);
    m.valor = static_cast<char*>(MEMORIA_LIBERA_SE(m.valor));
    m.capacidade = 0;
}

Marca* MarcaEm(const char* posicao, int32_t restantes) {
    for (Marca& m : estado.marcas)
        if (static_cast<int32_t>(m.texto.size()) <= restantes &&
            std::memcmp(posicao, m.texto.data(), m.texto.size()) == 0)
            return &m;
    return nullptr;
}

int32_t TamanhoValor(const Marca& m) {
    return m.valor ? static_cast<int32_t>(std::strlen(m.valor)) : 0;
}

} // namespace

void GuardaValorMarcaCartao(int32_t campo, const char* texto) {
    for (Marca& m : estado.marcas) {
        if (m.campo != campo) continue;
        if (!texto) {
            Libera(m);
            return;
        }
        const std::size_t n = std::strlen(texto) + 1;
        // A block that is large enough is reused: after a 16-digit number (17 bytes) a 14-digit
        // one needs no allocation.
        if (n > m.capacidade) {
            Libera(m);
            m.valor = static_cast<char*>(MEMORIA_ALOCA(n));
            if (!m.valor) return;
            m.capacidade = n;
        }
        // Wiping the full capacity leaves no tail of a longer earlier value behind a shorter new
        // one.
        ApagaBufferSeguro(m.valor, m.capacidade);
        std::memcpy(m.valor, texto, n);
        return;
    }
}

const char* LocalizaMarcaDadosCartao(const char* posicao, int32_t restantes,
                                     int32_t* tamanhoMarca) {
    if (tamanhoMarca) *tamanhoMarca = 0;
    if (!posicao || restantes < 1) return nullptr;
    const Marca* m = MarcaEm(posicao, restantes);
    if (!m) return nullptr;
    if (tamanhoMarca) *tamanhoMarca = static_cast<int32_t>(m->texto.size());
    return m->valor;
}

int32_t SubstituiMarcasDadosCartao(int32_t fim, int32_t inicio, int32_t* variacao,
                                   int32_t* posicao) {
    if (variacao) *variacao = 0;
    char* req = RequisicaoNavro();
    if (!req || inicio < 0 || fim > kTamanhoRequisicaoNavro || inicio > fim) return -100;
    // Measure first: a request that would outgrow the buffer is refused before it changes.
    int64_t total = fim;
    for (int32_t p = inicio; p < fim; ++p) {
        if (req[p] != '<') continue;
        int32_t n = 0;
        const char* valor = LocalizaMarcaDadosCartao(req + p, fim - p, &n);
        if (n == 0) continue;
        // A marker without a value counts as a plain removal of its n bytes, as in the second
        // pass.
        total += (valor ? static_cast<int32_t>(std::strlen(valor)) : 0) - n;
        // The loop's own increment supplies the last step over the marker.
        p += n - 1;
    }
    if (total > kTamanhoRequisicaoNavro) {
        TraceInteiro("SubstituiMarcasDadosCartao", "Excede", static_cast<int32_t>(total));
        LimpaRequisicaoNavro();
        return -100;
    }
    int32_t mudanca = 0;
    for (int32_t p = inicio; p < fim;) {
        if (req[p] != '<') {
            ++p;
            continue;
        }
        int32_t n = 0;
        Marca* m = MarcaEm(req + p, fim - p);
        if (!m) {
            ++p;
            continue;
        }
        n = static_cast<int32_t>(m->texto.size());
        const int32_t v = TamanhoValor(*m);
        // p and *posicao are both offsets into the request as changed so far, so they can be
        // compared directly. "<Trilha2>" (9 bytes) replaced by 37 characters moves a later offset
        // by 28.
        if (posicao && p < *posicao) *posicao += v - n;
        // The tail moves before the value is written, or a value longer than its marker would
        // overwrite it.
        std::memmove(req + p + v, req + p + n, static_cast<std::size_t>(fim - p - n));
        if (v > 0) std::memcpy(req + p, m->valor, static_cast<std::size_t>(v));
        fim += v - n;
        mudanca += v - n;
        // Steps over the inserted value, so its text is not searched for markers; the measuring
        // pass did not count such matches.
        p += v;
    }
    // When the request shrank, the bytes between the new end and the old one are leftovers and are
    // cleared.
    if (mudanca < 0) std::memset(req + fim, 0, static_cast<std::size_t>(-mudanca));
    if (variacao) *variacao = mudanca;
    return 0;
}

void GuardaMarcasConsultaCartao() {
    for (const Marca& m : estado.marcas)
        GuardaValorMarcaCartao(m.campo, ObtemCampo(m.campo));
}

void LiberaMarcasDadosCartao() {
    for (Marca& m : estado.marcas)
        Libera(m);
}

void CopiaTabelaConsultaBin(void* buffer) {
    if (buffer) std::memcpy(buffer, ConsultaCartaoAtual().tabela, kTamanhoTabelaConsultaBin);
}

int32_t VerificaConexaoPasso(PassoFluxo*) {
    if (ServidorConectado()) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(1), nullptr);
    return -5;
}

int32_t HabilitaMenuProduto(PassoFluxo*) {
    estado.menuProduto = 1;
    return RET_PROXIMO;
}

int32_t VerificaProdutoHabilitado(PassoFluxo* passo) {
    // With the menu off the step passes without looking at the permission.
    if (!estado.menuProduto) return RET_PROXIMO;
    if (!*HabilitacaoPermissaoConsultaBin(kPermissaoProduto)) return ExibeTrnNaoHabilitada(passo);
    estado.coletaValorCancelamento = 0;
    return RET_PROXIMO;
}

int32_t* HabilitacaoMenuProduto() {
    return &estado.menuProduto;
}

int32_t* HabilitacaoColetaValorCancelamento() {
    return &estado.coletaValorCancelamento;
}

void ReiniciaPassosConsulta() {
    estado.menuProduto = 0;
    estado.coletaValorCancelamento = 1;
}
