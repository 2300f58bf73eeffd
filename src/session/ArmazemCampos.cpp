#include "session/ArmazemCampos.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "session/Modulos.h"

#include <array>
#include <cstring>

namespace {

struct EstadoTransacao {
    std::array<char*, NUMERO_CAMPOS> campos{};
    int32_t codigoFuncaoAtual = 0;
    int32_t codigoFuncaoConsulta = 0;
    int32_t codigoRede = -1;
};
EstadoTransacao estado;

constexpr int32_t kCampoSupervisor = 27;
// The supervisor code of the configuration, kept apart from the slots the functions free.
char codigoSupervisorConfigurado[63 + 1] = {};

bool IndiceValido(int32_t indice) {
    return indice >= 0 && indice < NUMERO_CAMPOS;
}

// A new zero-filled block for a slot; the old one is released (and so wiped) by the caller.
char* NovoBloco(std::size_t tamanho) {
    return static_cast<char*>(MEMORIA_ALOCA(tamanho));
}

// Replaces the slot's block by novo (nullptr empties it).
void TrocaBloco(int32_t indice, char* novo) {
    char*& slot = estado.campos[static_cast<std::size_t>(indice)];
    if (slot) slot = static_cast<char*>(MEMORIA_LIBERA(slot));
    slot = novo;
}

} // namespace

void DefineCodigoFuncaoPeloCampo12(int32_t tambemConsulta) {
    const char* texto = ObtemCampo(12);
    if (texto && *texto) {
        const int32_t codigo = ConverteTextoParaInt(texto);
        estado.codigoFuncaoAtual = codigo;
        if (tambemConsulta) estado.codigoFuncaoConsulta = codigo;
    }
}

void LiberaTodosCampos() {
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i) TrocaBloco(i, nullptr);
}

char* ObtemCampo(int32_t indice) {
    return IndiceValido(indice) ? estado.campos[static_cast<std::size_t>(indice)] : nullptr;
}

int32_t PreparaCampo(int32_t indice, uint16_t tamanhoMaximo) {
    if (!IndiceValido(indice)) return 1;
    const std::size_t tamanho = static_cast<std::size_t>(tamanhoMaximo) + 1;
    char* novo = NovoBloco(tamanho);
    if (novo) {
        if (const char* antigo = ObtemCampo(indice)) {
            std::size_t n = std::strlen(antigo);
            if (n > tamanho - 1) n = tamanho - 1;
            std::memcpy(novo, antigo, n);
        }
    }
    TrocaBloco(indice, novo);
    return novo ? 0 : 1;
}

int32_t ArmazenaCampo(int32_t indice, const char* texto) {
    if (!texto) texto = "";
    return ArmazenaCampoTamanho(indice, texto, static_cast<int32_t>(std::strlen(texto)));
}

int32_t ArmazenaCampoTamanho(int32_t indice, const void* dados, int32_t n) {
    if (!IndiceValido(indice) || n < 0 || (n > 0 && !dados)) return 1;
    char* novo = NovoBloco(static_cast<std::size_t>(n) + 1);
    if (!novo) return 1;
    if (n > 0) std::memcpy(novo, dados, static_cast<std::size_t>(n));
    novo[n] = '\0';
    TrocaBloco(indice, novo);
    return 0;
}

int32_t ArmazenaCampoBinario(int32_t indice, const void* dados, uint32_t n) {
    if (!IndiceValido(indice) || (n > 0 && !dados) || n > UINT32_MAX - 5u) return 1;
    char* novo = NovoBloco(static_cast<std::size_t>(n) + 5);
    if (!novo) return 1;
    std::memcpy(novo, &n, sizeof n); // machine byte order: read back only by this process
    if (n > 0) std::memcpy(novo + 4, dados, n);
    novo[4 + n] = '\0';
    TrocaBloco(indice, novo);
    return 0;
}

int32_t LeCampoBinario(int32_t indice, const uint8_t** dados, uint32_t* n) {
    const char* bloco = ObtemCampo(indice);
    if (!bloco || !dados || !n) return 0;
    std::memcpy(n, bloco, sizeof *n);
    *dados = reinterpret_cast<const uint8_t*>(bloco + 4);
    return 1;
}

void LiberaCampo(int32_t indice) {
    if (IndiceValido(indice)) TrocaBloco(indice, nullptr);
}

int32_t CampoArmazemSigiloso(int32_t indice) {
    switch (indice) {
    case 7:   // card data read
    case 8:   // track 1
    case 10:  // card security code
    case 14:  // typed card number
    case 15:  // typed expiry
    case 16:  // chip card data
    case 27:  // supervisor code
    case 158: // card number of command 39
    case 165: case 166: case 197: case 198: case 199: case 200: case 201: case 202:
    case 203: case 204: case 233: case 253: case 254: case 255: case 268: case 330:
    case 331: case 332: // passwords
        return 1;
    default:
        return 0;
    }
}

int32_t ObtemCodigoFuncaoAtual() {
    return estado.codigoFuncaoAtual;
}
void DefineCodigoFuncaoAtual(int32_t codigo) {
    estado.codigoFuncaoAtual = codigo;
}
int32_t ObtemCodigoFuncaoConsulta() {
    return estado.codigoFuncaoConsulta;
}
void DefineCodigoFuncaoConsulta(int32_t codigo) {
    estado.codigoFuncaoConsulta = codigo;
}
int32_t ObtemCodigoRede() {
    return estado.codigoRede;
}
void DefineCodigoRede(int32_t codigo) {
    estado.codigoRede = codigo;
}

void ReiniciaArmazemCampos() {
    estado.codigoRede = -1;
    // The previous function's end released the slots; anything left (an entry point that
    // did not end its transaction) is freed rather than dropped.
    LiberaTodosCampos();
    if (codigoSupervisorConfigurado[0])
        ArmazenaCampo(kCampoSupervisor, codigoSupervisorConfigurado);
}

void DefineCodigoSupervisorConfigurado(const char* codigo) {
    ApagaBufferSeguro(codigoSupervisorConfigurado, sizeof codigoSupervisorConfigurado);
    if (codigo)
        CopiaTextoLimitado(codigoSupervisorConfigurado, codigo, sizeof codigoSupervisorConfigurado);
}

void ReiniciaEstadoTransacao() {
    ReiniciaEstadoModulos();
}

void EncerraTransacao() {
    LiberaDadosTransacaoModulos();
}
