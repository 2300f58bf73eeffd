/*
 * Stands in for the network: the send callback puts the library's bytes in entrada_, Atende
 * decodes the whole frames among them and queues the encoded answers in saida_, and the receive
 * callback hands those out. The answers are made within the call to Envia, with no thread. Instala
 * gives the callbacks to the library, and the object must outlive their use: once it is gone,
 * connecting, sending and receiving return -1.
 */
#include "support/ServidorHostRegras.h"

#include "servidor/ServidorCripExt.h"

#include <algorithm>
#include <cstring>

namespace {
// The callbacks are static and get no object, so they reach the instance through this pointer; the
// last one constructed wins.
ServidorHostRegras* atual = nullptr;
}

ServidorHostRegras::ServidorHostRegras(RegrasServidor regras) : respondedor_(std::move(regras)) {
    atual = this;
}

ServidorHostRegras::~ServidorHostRegras() {
    if (atual == this) atual = nullptr;
}

int32_t ServidorHostRegras::Instala() {
    return ConfiguraIntComunicacao(Conecta, Desconecta, Envia, Recebe, Status);
}

int32_t CLINAVRO_CALL ServidorHostRegras::Conecta(char*, uint16_t, uint16_t, char*) {
    if (!atual) return -1;
    atual->conectado_ = true;
    // Bytes left from an earlier connection must not reach the new one.
    atual->entrada_.clear();
    atual->saida_.clear();
    return 0;
}

int32_t CLINAVRO_CALL ServidorHostRegras::Desconecta() {
    if (atual) atual->conectado_ = false;
    return 0;
}

int32_t CLINAVRO_CALL ServidorHostRegras::Envia(char* buffer, int32_t tamanho, char*) {
    if (!atual || !atual->conectado_ || !buffer || tamanho < 0) return -1;
    atual->entrada_.insert(atual->entrada_.end(), buffer, buffer + tamanho);
    atual->Atende();
    return 0;
}

int32_t CLINAVRO_CALL ServidorHostRegras::Recebe(char* buffer, int32_t tamanho, char*) {
    if (!atual || !atual->conectado_) return -1;
    if (!buffer || tamanho <= 0) return 0;
    // Hands out what fits and keeps the rest for the next call; a result of 0 means nothing is
    // waiting.
    const std::size_t n = std::min(atual->saida_.size(), static_cast<std::size_t>(tamanho));
    std::memcpy(buffer, atual->saida_.data(), n);
    atual->saida_.erase(atual->saida_.begin(),
                        atual->saida_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int32_t>(n);
}

int32_t CLINAVRO_CALL ServidorHostRegras::Status() {
    return atual && atual->conectado_ ? 0 : -1;
}

// Every whole frame (length word and frame) received is answered by the rules.
void ServidorHostRegras::Atende() {
    while (entrada_.size() >= 2) {
        // Length word, low byte first: 0x2C 0x01 is 300. An incomplete frame stays in entrada_
        // until a later Envia completes it.
        const std::size_t n = entrada_[0] | (entrada_[1] << 8);
        if (entrada_.size() < 2 + n) return;
        const std::vector<uint8_t> quadro(entrada_.begin() + 2,
                                          entrada_.begin() + 2 + static_cast<std::ptrdiff_t>(n));
        entrada_.erase(entrada_.begin(), entrada_.begin() + 2 + static_cast<std::ptrdiff_t>(n));
        const RequisicaoDecodificada req = DecodificaRequisicaoServidor(quadro);
        if (req.resultado < 0) {
            // From here Recebe returns -1, even if answers to earlier frames are still queued.
            conectado_ = false;
            return;
        }
        recebidas_.push_back(LeCabecalhoRequisicao(req));
        const RespostaServidor r = respondedor_.Responde(req);
        if (r.acao == AcaoRegra::Derruba) {
            conectado_ = false;
            return;
        }
        if (r.acao == AcaoRegra::SemResposta) continue;
        // The answer goes out in the request's own mode and base64 setting, a negative mode
        // counting as 0.
        const auto fio = ComComprimento(
            CodificaRespostaServidor(r.quadro, req.modo >= 0 ? req.modo : 0, req.base64));
        saida_.insert(saida_.end(), fio.begin(), fio.end());
    }
}
