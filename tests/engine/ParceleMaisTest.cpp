// The Parcele Mais instalment plan on the debit card through the C API: function 8 and the
// option of the debit payment-form menu, with the scripted host and the loopback server.
#include "CliNavro.h"
#include "support/HostRoteirizado.h"
#include "support/ServidorNavroFalso.h"
#include "VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace venda;

class ParceleMaisTest : public VendaCartaoTest {
  protected:
    // Debit at sight allowed, the days list of the server, and the permissions of record '4'.
    static Bytes ConsultaParceleMais(const std::string& dias, const std::string& permissoes = "") {
        Bytes b = Consulta("1000000000");
        if (!dias.empty()) b = b + Registro('5', B("DIASPPARC:" + dias + ";"));
        if (!permissoes.empty()) b = b + Registro('4', B(permissoes));
        return b;
    }
    std::string Erros() const {
        std::string s;
        for (const auto& e : host->erros)
            s += e + " | ";
        return s;
    }
    // The request carries the plan field with the chosen days and instalments, the card in the
    // header word and the PIN; it is left pending with the debit instalment texts.
    void ConfereRequisicaoPendente(const std::string& plano) const {
        const auto pedidos = Pedidos();
        ASSERT_EQ(pedidos.size(), 2u);
        const auto consulta = Campos(pedidos[0].quadro);
        ASSERT_GT(consulta.size(), 2u);
        EXPECT_EQ(consulta[2], "1"); // consulted as a debit card
        EXPECT_EQ(Requisicao(pedidos[1]), 38);
        EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
        const auto campos = Campos(pedidos[1].quadro);
        ASSERT_GT(campos.size(), 2u);
        EXPECT_EQ(campos[0], "15");
        EXPECT_EQ(campos[2], "1000");
        for (const std::string& c : {std::string("1234"), plano})
            EXPECT_NE(std::find(campos.begin(), campos.end(), c), campos.end()) << c;
        EXPECT_EQ(Resultado(100), "0102");
        EXPECT_EQ(Resultado(101), "Cartao de Debito Parcelado");
        EXPECT_EQ(QuantidadeConfirmacoes(), 1);
        SemCartaoNosArquivos("4000000000000002");
    }
};

TEST_F(ParceleMaisTest, Function8OffersTheServersDaysAndIsConfirmed) {
    Prepara({Com(0, ConsultaParceleMais("30,,45,60")), Com(0, Aprovacao()), Com(0, {})});
    PassaCartao(*host); // debit card, magnetic entry: the only options
    host->Responde("2").Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(8), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].dados, "1:30 Dias;2:45 Dias;3:60 Dias;");
    ConfereRequisicaoPendente("3\x04"
                              "45\x04"
                              "3\x04");

    std::string cupom = "123", data = "20261227", hora = "101500", parametros = "";
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto mensagens = MensagensRecebidas(servidor);
    EXPECT_EQ(mensagens.back(), 130);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// Permission 24 of the consultation lists "Parcele Mais" beside the debit forms; without it
// the only form, at sight, is taken silently.
TEST_F(ParceleMaisTest, DebitMenuOffersTheOptionOnlyWithItsPermission) {
    Prepara({Com(0, ConsultaParceleMais("28", "24;")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2"); // Parcele Mais; the single days value is taken silently
    host->Responde("4").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].dados.find("2:Parcele Mais;"), std::string::npos) << menus[0].dados;
    ConfereRequisicaoPendente("3\x04"
                              "28\x04"
                              "4\x04");
}

TEST_F(ParceleMaisTest, WithoutPermissionTheDebitSaleGoesAtSight) {
    Prepara({Com(0, ConsultaParceleMais("28")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 32);
}

// No days list from the server: the plan cannot be offered and nothing is sent.
TEST_F(ParceleMaisTest, WithoutTheServersDaysNothingIsSent) {
    Prepara({Com(0, ConsultaParceleMais(""))});
    PassaCartao(*host);
    EXPECT_EQ(Paga(8), -100);
    const auto mensagens = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.back().dados, "Dados Invalidos");
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

} // namespace
