// Builder of secure card tables and key texts as the server makes them: clear bytes, MD5
// header, SHA-256 digest, TDEA under the header's SHA-256, hexadecimal text. Also the server
// side of the card-number encipherment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AcaoTabelaTeste {
    uint16_t codigo;
    std::string texto;
};

struct FaixaTabelaTeste {
    std::string faixas; // "4111;a5000-a5999"
    std::vector<AcaoTabelaTeste> acoes;
};

struct DefinicaoTabelaTeste {
    uint16_t versao = 256;
    std::string nome = "TABELA";
    uint8_t flag = 0;
    uint32_t validade = 99999999u;
    std::vector<FaixaTabelaTeste> faixas;
};

// Bytes from offset 16 (version) up to the digest, as the table walk reads them.
std::vector<uint8_t> MontaCorpoTabelaTeste(const DefinicaoTabelaTeste& d);
// Bytes from offset 16 of a key text: version, length L, the L key bytes.
std::vector<uint8_t> MontaCorpoChaveTeste(const std::vector<uint8_t>& chave, uint16_t versao = 256);

struct SeloTeste {
    bool md5Errado = false;
    bool shaErrado = false;
    std::size_t bytesExtras = 0; // zero bytes added after the digest
};
// Appends the SHA-256 digest, puts the MD5 header in front, enciphers, and writes hex.
std::string SelaTextoCartaoSeguro(const std::vector<uint8_t>& corpo, const SeloTeste& selo = {});

std::string ConstroiTabelaCartaoSeguro(const DefinicaoTabelaTeste& d);
std::string ConstroiChaveCartaoSeguro(const std::vector<uint8_t>& chave);

// TDEA in the table's hexadecimal mode under the 24 key bytes (K1 K2 K3): what the server
// sends as an enciphered card number.
std::string CifraNumeroCartaoSeguroTeste(const std::string& numero,
                                         const std::vector<uint8_t>& chave);
// Today as a YYYYMMDD number, shifted by dias.
uint32_t DataTeste(int32_t dias);
