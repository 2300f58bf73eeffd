// A scripted issuer and table server behind the loopback server: it opens with the PIN-pad
// table list (R01, R12), serves the table blocks, answers the card consultation with the
// chip parameters (R21) and the sales by checking the card's cryptogram over the amounts
// and answering with its own under the card key the simulated PIN pad shares.
#pragma once
#include "servidor/QuadrosServidor.h"
#include "ServidorNavroFalso.h"

#include <cstdint>
#include <string>
#include <vector>

struct TabelaEmissor {
    int32_t identificador;
    std::vector<std::string> aids;   // pass 1
    std::vector<std::string> chaves; // pass 2
    std::string digest1, digest2;    // 32 characters each
    char status = '1';
};

class EmissorChipSimulado {
  public:
    // The opening's table announcement.
    std::string timeStamp = "2612270001";
    std::vector<TabelaEmissor> tabelas;
    bool anunciaR01 = true;
    bool anunciaR12 = true;
    bool tabelasNaConsulta = false; // the table records come with the consultation instead
    // The consultation: network (4 digits), chip mode (0: none; 1: "DPCHIP:1").
    std::string rede = "0005";
    int32_t modoChip = 0;
    bool permiteFallback = true; // "FALL:0" when not
    bool chipDesligado = false;  // an R21 entry of the network made only of zeros
    bool comR21 = true;          // the network's R21 entry (else its tables come elsewhere)
    bool conheceChip = false;    // position 42 of record '1': the server knows a chip card
    std::string chavesCartao;    // the card-data key block (record '6'), none when empty
    // More collection directives of its record '5', and a network's own records after the
    // others.
    std::string diretivasConsulta;
    servidor::Bytes registrosConsulta;
    // The sale's answer.
    bool aprova = true;
    bool comR11 = true;
    bool comScript = false;          // 'R' 03 script
    bool comZ = true;                // the approval's 'Z' record
    bool comH = true;                // the approval's 'H' record (a query's answer has none)
    bool autenticacaoErrada = false; // an answer the card does not verify
    // The reply code of each sale in turn while the list lasts, else 0 or 51 as aprova says
    // (the records follow aprova either way).
    std::vector<int32_t> codigosVenda;
    // What it found.
    bool criptogramaValido = false;
    std::vector<std::vector<uint16_t>> pedidosTabela; // identifier, pass, first, count
    int32_t vendas = 0;

    GeradorResposta Gerador();
    // The sale's records: the approval (or refusal) and the issuer's data for the card over
    // the cryptogram of the request's chip data; also a module's own request the card signs.
    servidor::Bytes Venda(const RequisicaoDecodificada& req);
    // Requests the download of the announced tables makes with that block size.
    int32_t RequisicoesTabelas(int32_t porBloco) const;

    // An AID record of table kind '1' (acquirer, index, AID hex) or a key record.
    static std::string RegistroAid(int32_t adquirente, int32_t indice, const std::string& aid);
    static std::string RegistroChave(int32_t adquirente, int32_t indice, const std::string& dados);
    // The card's EMV data in a request ("EMV:" or the "DPCHIP:" item 01).
    static std::string EmvDaRequisicao(const std::vector<std::string>& campos);
    static std::string ValorTlv(const std::string& tlv, const std::string& tag);

  private:
    servidor::Bytes RegistrosTabelas() const;
    servidor::Bytes Abertura() const;
    servidor::Bytes Consulta() const;
    servidor::Bytes Bloco(const RequisicaoDecodificada& req);
};
