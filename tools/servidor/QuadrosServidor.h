// Frames and reply records on the server's side, shared by the tests' loopback server and the
// sample Navro server: the header fields of a received request, reply frames with the NID of
// the request, the length word, and the service records a reply is made of.
#pragma once
#include "ServidorCripExt.h"

#include <cstdint>
#include <string>
#include <vector>

// Reply frames (bytes after the length word). The NID is taken from the request, so the
// client accepts them; nid >= 0 forces another one. Every builder here throws
// std::length_error for data its length field cannot hold (over 65505 bytes of reply data,
// frames over 65535, records over 254 or 65534 bytes) instead of wrapping the length.
std::vector<uint8_t> MontaRespostaV1(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     const std::vector<uint8_t>& dados, int32_t nid = -1);
std::vector<uint8_t> MontaRespostaV4(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     uint8_t resposta, uint8_t aprovacao,
                                     const std::vector<uint8_t>& dados, int32_t nid = -1);
// Length word and frame: the bytes as they go on the wire.
std::vector<uint8_t> ComComprimento(const std::vector<uint8_t>& quadro);
// NID of a received request (v1 at offset 15 of the frame after its length, v4 at 9).
uint8_t NidRequisicao(const RequisicaoDecodificada& req);

// Header fields of a received clear frame (version 1 or protocol 4).
struct CabecalhoRequisicao {
    bool valido = false; // at least a whole header
    bool protocolo4 = false;
    uint16_t versao = 0;
    uint8_t mensagem = 0; // 1 request, 2 undo of an unanswered one, 130 confirmation, 131 undo
    uint16_t requisicao = 0;
    uint16_t palavra = 0; // header word: offset of the card field in the data (0: none)
    uint8_t nid = 0;
    std::string terminal, loja;
    std::vector<uint8_t> dados; // the bytes after the 30-byte header
};
CabecalhoRequisicao LeCabecalhoRequisicao(const RequisicaoDecodificada& req);
// The field that starts at the header word, up to its NUL.
std::string CampoNaPalavra(const RequisicaoDecodificada& req);

// Service records of a reply and the request's fields.
namespace servidor {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// [L][code][data], L counting the code; data of at most 254 bytes.
Bytes Registro(uint8_t codigo, const Bytes& dados);
// [0]['X'][L low][L high][real code][data]; data of at most 65534 bytes.
Bytes RegistroX(uint8_t real, const Bytes& dados);
// Configuration record 'C' of 81 bytes: option bytes 8, 9 and 11, the date at 20 (YYYYMMDD)
// and the reply time-out at 72.
Bytes RegistroConfiguracao(uint16_t tempo, uint8_t b8 = 1, uint8_t b9 = 1, uint8_t b11 = 0x11,
                           const char* data = "20261227");
// The NUL-separated fields of a request's data (after the 30-byte header).
std::vector<std::string> Campos(const Bytes& quadro);
// The service-49 plan query a client sends after every opening its server accepted: a
// version-1 request 240 whose fields are "5", the "ADM:" field (empty before the sale data
// of a call are known) and "49".
bool EhConsultaServico49(const RequisicaoDecodificada& req);

} // namespace servidor
