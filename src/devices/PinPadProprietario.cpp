#include "devices/PinPadProprietario.h"

#include "CliNavro.h"
#include "session/DialogoHost.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kLido = 0x4400;
constexpr int32_t kParado = -2;
constexpr int32_t kTipoTrilha1 = 150;
constexpr int32_t kTipoTrilha2 = 151;
constexpr int32_t kTipoSenha = 153;
constexpr int32_t kMensagemSoliciteSenha = 4670;
constexpr const char* kInterrompe = "Interrompe";

struct EstadoProprietario {
    int32_t leituraInterrompida = 0;
};
EstadoProprietario estado;

// An answer buffer for card data or a PIN, wiped on every way out.
template <std::size_t N> struct RespostaSigilosa {
    char dados[N] = {};
    RespostaSigilosa() = default;
    RespostaSigilosa(const RespostaSigilosa&) = delete;
    RespostaSigilosa& operator=(const RespostaSigilosa&) = delete;
    ~RespostaSigilosa() { ApagaBufferSeguro(dados, N); }
};

// One request to the host. The host's result; an abort the request raised is recorded for
// the caller to throw after the hook returns, and counts as an interrupt here.
int32_t PedeAoHost(int32_t comando, int32_t tipoCampo, uint16_t minimo, uint16_t maximo,
                   const char* texto, char* buffer, bool sigilosa) {
    try {
        return ColetaCampo(comando, tipoCampo, minimo, maximo, texto, buffer, sigilosa);
    } catch (const AbortoTransacao& aborto) {
        RegistraAbortoPendente(aborto.valor);
    } catch (...) {
        RegistraAbortoPendente(kParado);
    }
    return COLETA_INTERROMPE;
}

// A capture request: true when the host answered with data (not refused, not "Interrompe").
// exigeMinimo: an answer shorter than the minimum asked is a failed read, not data.
template <std::size_t N>
bool Captura(int32_t comando, int32_t tipoCampo, uint16_t minimo, const char* texto,
             RespostaSigilosa<N>& resposta, bool exigeMinimo) {
    constexpr uint16_t maximo = static_cast<uint16_t>(N - 1);
    if (PedeAoHost(comando, tipoCampo, minimo, maximo, texto, resposta.dados, true) != 0)
        return false;
    resposta.dados[N - 1] = '\0';
    if (ComparaTextoSemCaixa(resposta.dados, kInterrompe) == 0) {
        estado.leituraInterrompida = 1;
        return false;
    }
    return !exigeMinimo || std::strlen(resposta.dados) >= minimo;
}

} // namespace

int32_t LeCartaoProprietario(const char* mensagem, char* trilha1, char* trilha2) {
    RespostaSigilosa<TAMANHO_RESPOSTA_TRILHA2> t2;
    if (!Captura(CMD_LE_TRILHAS, kTipoTrilha2, 19, mensagem, t2, true)) return kParado;
    // Track 1 may be missing from the card.
    RespostaSigilosa<TAMANHO_RESPOSTA_TRILHA1> t1;
    if (!Captura(CMD_LE_TRILHAS, kTipoTrilha1, 19, mensagem, t1, false)) return kParado;
    if (!trilha1 || !trilha2) return kParado;
    CopiaTextoLimitado(trilha1, t1.dados, TAMANHO_RESPOSTA_TRILHA1);
    CopiaTextoLimitado(trilha2, t2.dados, TAMANHO_RESPOSTA_TRILHA2);
    return kLido;
}

int32_t LeSenhaProprietario(char* senha) {
    RespostaSigilosa<TAMANHO_RESPOSTA_SENHA> resposta;
    if (!Captura(CMD_LE_SENHA, kTipoSenha, 4, TextoMensagem(kMensagemSoliciteSenha), resposta,
                 true))
        return kParado;
    if (!senha) return kParado;
    CopiaTextoLimitado(senha, resposta.dados, TAMANHO_RESPOSTA_SENHA);
    return kLido;
}

int32_t PerguntaSimNaoProprietario(const char* pergunta) {
    char resposta[2] = {};
    const int32_t r = PedeAoHost(CMD_PERGUNTA_SIM_NAO_PINPAD, -1, 1, 1, pergunta, resposta, false);
    if (r != 0 && r != 1000) return 0;
    return resposta[0] == '0' ? 1 : 0;
}

int32_t ObtemLeituraCartaoInterrompida() {
    return estado.leituraInterrompida;
}

void DefineLeituraCartaoInterrompida(int32_t interrompida) {
    estado.leituraInterrompida = interrompida;
}
