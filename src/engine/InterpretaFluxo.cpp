/*
 * Walks a table of flow steps, running each by its type and moving on, jumping or going back
 * according to the code it returns. Steps that the user may return to are recorded on a stack
 * local to the run, and the back codes search that stack for the entry to resume at. Plain calls
 * and jumps leave no entry, so a back move passes over them. Final steps hand a number to the host
 * before acting and normally end the run.
 */
#include "engine/InterpretaFluxo.h"
#include "messages/EstadoModulos.h"

#include "PlatRelogio.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/PassosColeta.h"
#include "engine/PassosMenu.h"

#include <array>

namespace {

// Number handed to the host before every final step; it only has to vary between calls.
struct GeradorFinal {
    uint32_t estado = 0;
};
GeradorFinal gerador;

// Zero means not yet seeded. The "| 1u" keeps the seed nonzero, since xorshift would stay at zero
// forever, and from a nonzero state it does not reach zero. The mask drops the sign bit, so the
// host gets 0 to 2147483647.
int32_t NumeroAleatorioFinal() {
    if (gerador.estado == 0)
        gerador.estado = static_cast<uint32_t>(plat::RelogioMilissegundos()) | 1u;
    uint32_t x = gerador.estado; // xorshift32
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    gerador.estado = x;
    return static_cast<int32_t>(x & 0x7FFFFFFF);
}

// Final steps (types 14 and 18): the random number first, then the step's action.
int32_t ExecutaPassoFinal(PassoFluxo* passo) {
    // When the host refuses the number, the step's own action is not run and the result is -2.
    if (RecebeResultadoInteiro(0, NumeroAleatorioFinal()) != 0) return -2;
    return passo->Funcao ? passo->Funcao(passo) : 0;
}

// A step without a function counts as done and the walk goes on; a final step without one gives 0,
// success, instead.
int32_t ChamaFuncao(PassoFluxo* passo) {
    return passo->Funcao ? passo->Funcao(passo) : RET_PROXIMO;
}

struct Pilha {
    std::array<EntradaPilhaPassos, TAMANHO_PILHA_PASSOS> entradas{};
};

} // namespace

int32_t InterpretaFluxo(PassoFluxo* primeiro) {
    if (!primeiro) return -100;
    Pilha pilha; // this run's own stack: a nested run never touches the caller's entries
    auto& e = pilha.entradas;
    int32_t d = 0;
    PassoFluxo* atual = primeiro;

    for (;;) {
        // d is the count of recorded steps and also the index of the next free entry, so 500
        // recorded steps fill the stack.
        if (d >= TAMANHO_PILHA_PASSOS) return -100; // more recorded steps than the stack holds
        const int32_t d0 = d;
        PassoFluxo* alvo = atual->Proximo;
        // Written provisionally: the entry counts as recorded once d moves past it, which the step
        // types below do with ++d or, for menus, through the pointer they receive.
        e[d] = {atual, 0, 0};
        int32_t resultado = RET_PROXIMO_SEM_REGISTRO;

        const uint32_t tipo = atual->Tipo & 0xFFu;
        // A null Habilitacao means enabled. Disabled steps and types from 20 up keep the initial
        // result and are passed over without a record.
        const bool desabilitado = atual->Habilitacao && *atual->Habilitacao == 0;
        if (!desabilitado && tipo < 20) {
            switch (tipo) {
            case PASSO_MENU:
            case PASSO_MENU_FIXO:
                resultado = ExecutaPassoMenu(atual, &alvo, &d);
                break;
            case PASSO_MENU_DINAMICO:
            case PASSO_MENU_DINAMICO_FIXO:
                resultado = ExecutaPassoMenuDinamico(atual, &alvo, &d);
                break;
            case PASSO_COLETA:
                ++d;
                resultado = ExecutaPassoColeta(atual);
                break;
            case PASSO_COLETA_MENSAGEM:
                ++d;
                resultado = ExecutaPassoColetaMensagem(atual);
                break;
            case PASSO_COLETA_FUNCAO:
                ++d;
                resultado = ExecutaPassoColetaFuncao(atual);
                break;
            case PASSO_PERGUNTA:
                ++d;
                resultado = ExecutaPassoPergunta(atual);
                break;
            case PASSO_DESVIO:
                resultado = RET_DESVIA;
                break;
            case PASSO_CHAMADA:
                resultado = ChamaFuncao(atual);
                break;
            case PASSO_CHAMADA_DESVIO:
                resultado = ChamaFuncao(atual);
                // Read again after the call, because the tables are writable and the function may
                // have set a new target in its own step.
                alvo = atual->Proximo;
                break;
            case PASSO_DESVIO_REDE:
                resultado = atual->Valor == ObtemCodigoRede() ? RET_DESVIA : RET_PROXIMO;
                break;
            case PASSO_ROTULO:
                e[d].rotulo = atual->Valor;
                ++d;
                resultado = RET_PROXIMO;
                break;
            case PASSO_FIM: {
                // An embedded card payment goes on at its continuation once it succeeded.
                const int32_t r = ExecutaPassoFinal(atual);
                PassoFluxo* continua = r == 0 ? TomaContinuacaoEmbutida() : nullptr;
                if (!continua) return r;
                alvo = continua;
                resultado = RET_DESVIA;
                break;
            }
            case PASSO_OBTEM_CAMPO:
                resultado = ExecutaPassoObtemCampo(atual);
                break;
            case PASSO_MARCA:
                e[d].marca = 1;
                ++d;
                resultado = RET_PROXIMO;
                break;
            case PASSO_CHAMADA_FINAL:
                resultado = ExecutaPassoFinal(atual);
                // A jump code lets the flow continue at Proximo; whatever else the action returns
                // becomes the result of the run.
                if (RetornoPassoClasse(resultado) != RET_DESVIA) return resultado;
                break;
            default: // options, end of menu and generated options met in sequence
                break;
            }
        }

        int32_t m;
        switch (RetornoPassoClasse(resultado)) {
        case RET_PROXIMO:
            ++atual;
            continue;
        case RET_PROXIMO_SEM_REGISTRO:
            d = d0;
            ++atual;
            continue;
        case RET_DESVIA:
            if (!alvo) return -100;
            atual = alvo;
            continue;
        case RET_SALTA:
            atual += 2;
            continue;
        case RET_REPETE:
            d = d0;
            continue;
        case RET_VOLTA_1:
            // The search starts from d0, so the current step's own record does not count. With A
            // and a label recorded, going back from B skips the label and reruns A.
            if (d0 == 0) return -100;
            m = d0 - 1;
            while (e[m].rotulo != 0 && !e[m].marca) {
                if (m == 0) return -100;
                --m;
            }
            break;
        case RET_VOLTA_2:
        case RET_VOLTA_3: {
            // Counts back k entries, ignoring labels and stopping early at a mark. With A, label,
            // B recorded and C running, k = 2 counts B, skips the label and lands on A.
            const int32_t k = RetornoPassoClasse(resultado) == RET_VOLTA_2 ? 2 : 3;
            if (d0 < k) return -100;
            m = d0;
            int32_t c = 0;
            do {
                if (m == 0) return -100;
                --m;
                if (e[m].rotulo == 0) {
                    if (e[m].marca) break;
                    ++c;
                }
            } while (c < k);
            break;
        }
        case RET_VOLTA_ROTULO:
            m = d0;
            while (e[m].rotulo == 0) {
                if (--m < 0) return -100;
            }
            break;
        case RET_VOLTA_ROTULO_N: {
            // The wanted label travels in the low byte of the code, so labels above 255 cannot be
            // reached this way.
            const int32_t rotulo = resultado & 0xFF;
            m = d0;
            while (e[m].rotulo != rotulo) {
                if (--m < 0) return -100;
            }
            break;
        }
        case RET_FIM_OK:
            return 0;
        case RET_FIM_ERRO:
            return FLUXO_FIM_ERRO;
        default:
            return resultado;
        }
        // Back to entry m: its step runs again and records itself again.
        d = m;
        atual = e[m].passo;
    }
}
