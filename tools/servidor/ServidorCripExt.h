// Server end of the message encryption, for the sample server and the tests: decodes what
// the library sends in any mode and encodes replies in a chosen mode.
#pragma once
#include <cstdint>
#include <vector>

struct RequisicaoDecodificada {
    int32_t resultado = -1;   // length of the clear frame, or -1 when damaged
    int32_t modo = -1;        // mode it came in; -1 for a short frame passed as it was
    bool base64 = false;      // came behind "[VD-B64]"
    bool anunciaCripExt2 = false; // the clear frame ends with "CripExt=2" and its NUL
    std::vector<uint8_t> quadro;  // the clear frame (bytes after the 2-byte length)
};

RequisicaoDecodificada DecodificaRequisicaoServidor(const std::vector<uint8_t>& recebido);

// Reply frame (bytes after the length) in the given mode; with marcadorCripExt 0 to 9 the
// clear frame is preceded by "[CripExt=d]". Frames shorter than 30 bytes stay clear, as the
// library sends them.
std::vector<uint8_t> CodificaRespostaServidor(const std::vector<uint8_t>& quadroClaro,
                                              int32_t modo, bool base64,
                                              int32_t marcadorCripExt = -1);

// A frame after its length: 30-byte version-1 header (version word, message code, request
// code, terminal id, data length) and the data.
std::vector<uint8_t> MontaQuadroV1Teste(uint8_t mensagem, uint8_t requisicao,
                                        const std::vector<uint8_t>& dados,
                                        uint16_t versao = 0x0300,
                                        const char* terminal = "TERM0001");
