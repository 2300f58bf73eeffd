/*
 * Turns received frames into header values and data fields, and builds a reply's records, frames
 * and length word. A reply is made from the inside out: records are concatenated into data, a
 * reply builder wraps them in a frame that carries the request number and NID of the request, and
 * ComComprimento adds the length last. Builders test a size before narrowing it to its length
 * field, while readers given less than a whole header return empty or zero values.
 */
#include "QuadrosServidor.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kMaiorQuadro = 65535; // the length word
constexpr std::size_t kCabecalho = 30;

// Data whose length does not fit its length field is refused, never wrapped.
void ExigeTamanho(std::size_t tamanho, std::size_t maximo, const std::string& oque) {
    if (tamanho > maximo)
        throw std::length_error(oque + " de " + std::to_string(tamanho) +
                                " bytes nao cabe (maximo " + std::to_string(maximo) + ")");
}

std::string NomeRegistro(uint8_t codigo) {
    return std::string("registro '") + static_cast<char>(codigo) + "'";
}

} // namespace

uint8_t NidRequisicao(const RequisicaoDecodificada& req) {
    if (req.quadro.size() < 30) return 0;
    // Words are stored low byte first: bytes 00 04 read as 0x0400, the lowest version that takes
    // the protocol 4 layout.
    const uint16_t versao = static_cast<uint16_t>(req.quadro[0] | (req.quadro[1] << 8));
    return versao >= 0x0400 ? req.quadro[9] : req.quadro[15];
}

std::vector<uint8_t> MontaRespostaV1(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     const std::vector<uint8_t>& dados, int32_t nid) {
    // Leaves room for the header: 65505 bytes of data make a frame of exactly 65535, which
    // ComComprimento still accepts.
    ExigeTamanho(dados.size(), kMaiorQuadro - kCabecalho, "dados da resposta");
    const uint8_t requisicao = req.quadro.size() >= 30 ? req.quadro[3] : 0;
    std::vector<uint8_t> q = MontaQuadroV1Teste(mensagem, requisicao, dados);
    q[15] = nid >= 0 ? static_cast<uint8_t>(nid) : NidRequisicao(req);
    return q;
}

std::vector<uint8_t> MontaRespostaV4(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     uint8_t resposta, uint8_t aprovacao,
                                     const std::vector<uint8_t>& dados, int32_t nid) {
    ExigeTamanho(dados.size(), kMaiorQuadro - kCabecalho, "dados da resposta");
    std::vector<uint8_t> q(30, 0);
    q[0] = 0x00;
    q[1] = 0x04;
    q[2] = mensagem;
    // A request too short to hold a header leaves the request number of the reply at zero.
    if (req.quadro.size() >= 30) {
        q[3] = req.quadro[3];
        q[4] = req.quadro[4];
    }
    q[7] = resposta;
    q[8] = aprovacao;
    q[9] = nid >= 0 ? static_cast<uint8_t>(nid) : NidRequisicao(req);
    std::memcpy(q.data() + 10, "LOJA0001", 8);
    std::memcpy(q.data() + 18, "TERM0001", 8);
    q.insert(q.end(), dados.begin(), dados.end());
    return q;
}

std::vector<uint8_t> ComComprimento(const std::vector<uint8_t>& quadro) {
    ExigeTamanho(quadro.size(), kMaiorQuadro, "quadro");
    // Low byte first: a frame of 300 bytes (0x012C) is preceded by 2C 01.
    std::vector<uint8_t> fio{static_cast<uint8_t>(quadro.size()),
                             static_cast<uint8_t>(quadro.size() >> 8)};
    fio.insert(fio.end(), quadro.begin(), quadro.end());
    return fio;
}

CabecalhoRequisicao LeCabecalhoRequisicao(const RequisicaoDecodificada& req) {
    CabecalhoRequisicao c;
    const std::vector<uint8_t>& q = req.quadro;
    if (q.size() < 30) return c;
    // Neither lambda checks bounds; they rely on the size test above, as the furthest byte read
    // here is 27.
    auto palavra = [&](std::size_t i) { return static_cast<uint16_t>(q[i] | (q[i + 1] << 8)); };
    auto texto = [&](std::size_t i) { return std::string(q.begin() + i, q.begin() + i + 8); };
    c.valido = true;
    c.versao = palavra(0);
    c.protocolo4 = c.versao >= 0x0400;
    c.mensagem = q[2];
    if (c.protocolo4) {
        c.requisicao = palavra(3);
        c.palavra = palavra(5);
        c.nid = q[9];
        c.loja = texto(10);
        c.terminal = texto(18);
    } else {
        // Version 1 has a single byte for the request number, so it stays within 0 to 255;
        // protocol 4 uses two.
        c.requisicao = q[3];
        c.terminal = texto(4);
        c.nid = q[15];
        c.palavra = palavra(18);
        c.loja = texto(20);
    }
    c.dados.assign(q.begin() + 30, q.end());
    return c;
}

namespace servidor {

Bytes Registro(uint8_t codigo, const Bytes& dados) {
    ExigeTamanho(dados.size(), 254, NomeRegistro(codigo));
    Bytes r{static_cast<uint8_t>(dados.size() + 1), codigo};
    return r + dados;
}

Bytes RegistroX(uint8_t real, const Bytes& dados) {
    ExigeTamanho(dados.size(), 65534, NomeRegistro(real));
    const std::size_t l = dados.size() + 1;
    // A short record's length is at least 1 because it counts the code, so a leading 0 marks this
    // form. With 300 data bytes l is 301 (0x012D), giving 00 'X' 2D 01 and the code.
    Bytes r{0, 'X', static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), real};
    return r + dados;
}

Bytes RegistroConfiguracao(uint16_t tempo, uint8_t b8, uint8_t b9, uint8_t b11, const char* data) {
    Bytes c(81, 0);
    c[8] = b8;
    c[9] = b9;
    c[11] = b11;
    // A shorter date leaves the rest of its eight bytes zero; a longer one is cut.
    std::memcpy(c.data() + 20, data, std::min<std::size_t>(8, std::strlen(data)));
    c[72] = static_cast<uint8_t>(tempo);
    c[73] = static_cast<uint8_t>(tempo >> 8);
    return Registro('C', c);
}

std::vector<std::string> Campos(const Bytes& quadro) {
    std::vector<std::string> campos;
    if (quadro.size() < 30) return campos;
    std::string atual;
    for (std::size_t i = 30; i < quadro.size(); ++i) {
        if (quadro[i] == 0) {
            campos.push_back(atual);
            atual.clear();
        } else {
            atual.push_back(static_cast<char>(quadro[i]));
        }
    }
    // A last field without its NUL still counts, but a closing NUL adds no empty field: 5 NUL NUL
    // 49 gives "5", "" and "49" with or without one.
    if (!atual.empty()) campos.push_back(atual);
    return campos;
}

bool EhConsultaServico49(const RequisicaoDecodificada& req) {
    const CabecalhoRequisicao c = LeCabecalhoRequisicao(req);
    if (!c.valido || c.protocolo4 || c.mensagem != 1 || c.requisicao != 240) return false;
    const std::vector<std::string> f = Campos(req.quadro);
    return f.size() == 3 && f[0] == "5" && f[2] == "49";
}

} // namespace servidor

std::string CampoNaPalavra(const RequisicaoDecodificada& req) {
    const CabecalhoRequisicao c = LeCabecalhoRequisicao(req);
    std::string t;
    for (std::size_t k = c.palavra; k < c.dados.size() && c.dados[k]; ++k)
        t.push_back(static_cast<char>(c.dados[k]));
    return t;
}
