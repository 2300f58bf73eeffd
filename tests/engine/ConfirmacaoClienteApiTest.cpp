// The customer's confirmation of the server's CNFP records through the C API: the card
// consultation's directives carry the records, the customer types them on the shared PIN
// pad during a typed-card credit sale and the sale request carries the entries; a refused
// confirmation ends the sale before it is sent.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "devices/TipoPinPad.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

std::string Registro1() {
    return std::string("0015") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
           "31122099" + "31122099" + "00" + "0";
}

// The data is captured by value because the reply is built later, once the request has arrived,
// when this function's arguments no longer exist.
GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// The shared PIN pad's operations: the library loads; the customer's entry answers with the
// code set by the test and writes one result per record.
struct PinPadCliente {
    // Static because the lambdas below capture nothing and can reach only static state; SetUp
    // resets it so that no test sees another's entries.
    static inline int32_t codigo = 0;
    static inline std::vector<std::string> confirmados;
    static OperacoesPinPadCompartilhado Operacoes() {
        OperacoesPinPadCompartilhado o{};
        o.carrega = [](const char*, int32_t) { return 0; };
        o.confirmaRegistros = [](int32_t n, RegistroCNFP* r) {
            for (int32_t i = 0; i < n; ++i) {
                // The header is recorded whatever the outcome, so a test can tell that the
                // customer was asked even when the confirmation is refused. Results are written
                // only for code 0: sixteen digits for the first record and "55" for the others.
                confirmados.push_back(r[i].cabecalho);
                if (codigo == 0) std::strcpy(r[i].resultado, i == 0 ? "1111222233334444" : "55");
            }
            return codigo;
        };
        return o;
    }
};

class ConfirmacaoClienteApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PinPadCliente::codigo = 0;
        PinPadCliente::confirmados.clear();
        DefineOperacoesPinPadCompartilhado(PinPadCliente::Operacoes());
    }
    // The operations are global to the library, so they are replaced with an empty set once the
    // host and the server are done; otherwise later tests would still reach these lambdas.
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
        DefineOperacoesPinPadCompartilhado({});
    }
    // Scripts the server's side in the order of the exchange: the configuration, the card
    // consultation carrying the test's directives in record 5, and the approval of the sale. The
    // server must be started before its port goes into the address list.
    void Prepara(const std::string& diretivas) {
        servidor.Aceita().Recebe().Responde(Com(0, RegistroConfiguracao(60)));
        servidor.Recebe().Responde(Com(0, Registro('1', B(Registro1())) +
                                              Registro('2', B("1010000001")) +
                                              Registro('5', B(diretivas))));
        servidor.Recebe().Responde(Com(0, RegistrosAprovacao()));
        servidor.Inicia();
        // MantemConexaoAtiva=1 matters because the script accepts a single connection, and all
        // three exchanges have to travel over it.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                               "[Geral]\r\nModalidadesPermiteDigitado=3\r\n");
        // The API takes char* arguments, so the texts are held in named strings whose writable
        // buffers outlive the call.
        std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
        char* textos[] = {arquivoIni.data(), dir.data()};
        InicializaCliNavro(2, textos);
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->Responde("2").Responde("5500000000000004").Responde("1228").Responde("123").Responde("1");
    }
    int32_t Paga() {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500",
                    operador = "OPER", parametros;
        return EfetuaPagamentoIntNavro(3, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), parametros.data());
    }
    // Leaves out frames whose fourth byte is 1, so that the consultation is at index 0 and the
    // sale at index 1. The size is checked first because a short frame has no such byte.
    std::vector<std::vector<std::string>> Pedidos() const {
        std::vector<std::vector<std::string>> p;
        for (const auto& r : servidor.Recebidas())
            if (r.quadro.size() > 3 && r.quadro[3] != 1) p.push_back(Campos(r.quadro));
        return p;
    }
    // Returns the fields of the sale that start with prefixo. The result is also empty when no
    // sale was sent, so a test that expects no field must check the payment's result as well.
    std::vector<std::string> CamposVenda(const std::string& prefixo) const {
        const auto p = Pedidos();
        std::vector<std::string> c;
        if (p.size() < 2) return c;
        for (const std::string& f : p[1])
            if (f.rfind(prefixo, 0) == 0) c.push_back(f);
        return c;
    }
    bool Mostrou(const char* texto) const {
        return std::any_of(host->coletas.begin(), host->coletas.end(), [&](const auto& k) {
            return k.comando == CMD_MENSAGEM && k.dados == texto;
        });
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

// The sale sends only part of each item: [1,Codigo,11,10] becomes "001,11" and [22,Senha,8,00]
// becomes "022,08", with the number padded to three digits and the third value to two. The
// lower-case xyz is turned into XYZ, both for the customer and in the request.
const char* kDiretivas = "DPCHIP:1;CNFPABC:[1,Codigo,11,10][22,Senha,8,00];CNFPxyz:[7,Cep,5,11];";

} // namespace

TEST_F(ConfirmacaoClienteApiTest, TheSaleCarriesTheEntriesTheCustomerConfirmed) {
    Prepara(kDiretivas);
    EXPECT_EQ(Paga(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(PinPadCliente::confirmados, (std::vector<std::string>{"ABC", "XYZ"}));
    EXPECT_TRUE(Mostrou("Solicite confirmacao do cliente no PinPad"));
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    // Each record in its own field of the trailer; none in the consultation.
    EXPECT_EQ(CamposVenda("CNFP"),
              (std::vector<std::string>{"CNFPABC:001,11,022,08;1111222233334444;CNFPXYZ:007,05;55;"}));
    for (const std::string& f : pedidos[0]) EXPECT_NE(f.rfind("CNFP", 0), 0u) << f;
}

TEST_F(ConfirmacaoClienteApiTest, ARefusedConfirmationEndsTheSaleBeforeItIsSent) {
    Prepara(kDiretivas);
    // Set after Prepara and before the payment, since the code is read when the customer is asked.
    // Any value but 0 leaves the results unwritten, and this one ends the sale with -100.
    PinPadCliente::codigo = 18;
    EXPECT_EQ(Paga(), -100);
    // Both records were offered to the customer, but only the consultation reached the server, so
    // the scripted approval is never used.
    EXPECT_EQ(PinPadCliente::confirmados.size(), 2u);
    EXPECT_EQ(Pedidos().size(), 1u);
}

TEST_F(ConfirmacaoClienteApiTest, NoChipKindAndAnotherNetworkAskNothing) {
    // The same record as before but without DPCHIP:1, so it is ignored: the customer is asked
    // nothing and the sale still goes through.
    Prepara("CNFPABC:[1,Codigo,11,10];");
    EXPECT_EQ(Paga(), 0);
    EXPECT_TRUE(PinPadCliente::confirmados.empty());
    EXPECT_TRUE(CamposVenda("CNFP").empty());
}
