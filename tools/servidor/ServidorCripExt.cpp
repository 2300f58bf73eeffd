/*
 * Undoes and applies the CripExt protection on frames held without their length word. Decoding
 * reports the mode and the base64 wrapping it found, and a caller can hand both to the encoder so
 * that the reply travels as the request did. A third function builds clear version-1 frames as
 * input.
 */
#include "ServidorCripExt.h"

#include "security/CripExt.h"

#include <cstring>

RequisicaoDecodificada DecodificaRequisicaoServidor(const std::vector<uint8_t>& recebido) {
    RequisicaoDecodificada r;
    r.base64 = recebido.size() >= 8 && std::memcmp(recebido.data(), "[VD-B64]", 8) == 0;
    std::vector<uint8_t> q = recebido;
    const int32_t n =
        DesprotegeQuadroCripExt(q.data(), static_cast<int32_t>(q.size()), &r.modo);
    r.resultado = n;
    // A damaged frame returns here with quadro empty, though base64 is already set.
    if (n < 0) return r;
    q.resize(static_cast<std::size_t>(n));
    static const char kAnuncio[] = "CripExt=2"; // and its NUL
    r.anunciaCripExt2 = q.size() >= 10 && std::memcmp(q.data() + q.size() - 10, kAnuncio, 10) == 0;
    r.quadro = std::move(q);
    return r;
}

std::vector<uint8_t> CodificaRespostaServidor(const std::vector<uint8_t>& quadroClaro,
                                              int32_t modo, bool base64,
                                              int32_t marcadorCripExt) {
    std::vector<uint8_t> q;
    q.reserve(quadroClaro.size() + 16);
    if (marcadorCripExt >= 0 && marcadorCripExt <= 9) {
        const char marca[] = {'[', 'C', 'r', 'i', 'p', 'E', 'x', 't', '=',
                              static_cast<char>('0' + marcadorCripExt), ']'};
        q.insert(q.end(), marca, marca + sizeof marca);
    }
    q.insert(q.end(), quadroClaro.begin(), quadroClaro.end());
    int32_t n = static_cast<int32_t>(q.size());
    // Both steps below work in place, so the buffer first grows to leave room: 100 clear bytes get
    // 264.
    q.resize(q.size() * 2 + 64);
    const int32_t capacidade = static_cast<int32_t>(q.size());
    // The marker counts towards the 30: 19 clear bytes plus the 11 of the marker are protected, 18
    // are not.
    if (n >= 30) n = ProtegeQuadroCripExt(modo, q.data(), n, capacidade);
    if (base64) n = EmbrulhaBase64CripExt(q.data(), n, capacidade);
    q.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return q;
}

std::vector<uint8_t> MontaQuadroV1Teste(uint8_t mensagem, uint8_t requisicao,
                                        const std::vector<uint8_t>& dados, uint16_t versao,
                                        const char* terminal) {
    std::vector<uint8_t> q(30, 0);
    // Low byte first: 0x0300 is stored as 00 03.
    q[0] = static_cast<uint8_t>(versao);
    q[1] = static_cast<uint8_t>(versao >> 8);
    q[2] = mensagem;
    q[3] = requisicao;
    // Copies exactly eight characters without looking for a NUL, so terminal must hold at least
    // eight.
    for (int i = 0; i < 8; ++i)
        q[4 + i] = static_cast<uint8_t>(terminal[i]);
    q[12] = '0';
    q[13] = '0';
    q[14] = '0';
    q[15] = 0x2A; // NID
    std::memcpy(q.data() + 20, "LOJA0001", 8);
    q[28] = static_cast<uint8_t>(dados.size());
    q[29] = static_cast<uint8_t>(dados.size() >> 8);
    q.insert(q.end(), dados.begin(), dados.end());
    return q;
}
