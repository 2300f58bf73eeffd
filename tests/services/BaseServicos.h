// The service modules through the C API: the library configured against the loopback
// server, the scripted host, and the requests the server received.
#pragma once
#include "CliNavro.h"
#include "foundation/FuncoesArquivo.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/Conexao.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace servicos {

using namespace aux;

inline uint8_t CodigoRequisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

// Set once the server holds the request: from then on the disk fails.
inline std::atomic<bool> discoFalhaServicos{false};

// Every file write and replace fails while discoFalhaServicos is set, for the scope.
class FalhasDiscoServicos {
  public:
    FalhasDiscoServicos() { ArquivoDefineFalhasTeste(&falhas_); }
    ~FalhasDiscoServicos() { ArquivoDefineFalhasTeste(nullptr); }
    FalhasDiscoServicos(const FalhasDiscoServicos&) = delete;
    FalhasDiscoServicos& operator=(const FalhasDiscoServicos&) = delete;

  private:
    FalhasArquivoTeste falhas_{-1,
                               [](PassoSubstituicao, void*) {
                                   return discoFalhaServicos ? AcaoFalhaTeste::Falha
                                                             : AcaoFalhaTeste::Segue;
                               },
                               nullptr};
};

// The number of the menu item of that text ("" when absent).
inline std::string NumeroOpcao(const std::string& menu, const std::string& texto) {
    const std::size_t i = menu.find(":" + texto + ";");
    if (i == std::string::npos) return "";
    const std::size_t inicio = menu.rfind(';', i);
    return menu.substr(inicio == std::string::npos ? 0 : inicio + 1,
                       i - (inicio == std::string::npos ? 0 : inicio + 1));
}

class BaseServicos : public ::testing::Test {
  protected:
    void TearDown() override {
        host.reset();
        DesconectaServidor();
        servidor.Termina(2000);
    }
    // The opening, then what the test scripts; the library configured and a host in place.
    void Inicia(const std::string& ini = "") {
        servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // A host of its own for the next call (the old one unregisters as it goes).
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    ServidorNavroFalso& Abertura() {
        return servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
    }
    // One request answered with the code and the records.
    ServidorNavroFalso& Responde(uint8_t codigo, Bytes registros) {
        return servidor.Recebe().Responde([codigo, registros](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, codigo, registros);
        });
    }
    // The request is taken and the link drops; the server stays away for the undo.
    void SemResposta() {
        servidor.Recebe().Fecha();
        servidor.Aceita().Fecha();
    }
    // One request answered, the disk failing from then on (FalhasDiscoServicos).
    ServidorNavroFalso& RespondeFalhandoDisco(uint8_t codigo, Bytes registros) {
        return servidor.Recebe().Responde([codigo, registros](const RequisicaoDecodificada& req) {
            discoFalhaServicos = true;
            return MontaRespostaV1(req, codigo, registros);
        });
    }
    int32_t Paga(int32_t codigo, std::string parametros = "", std::string valor = "1000") {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), parametros.data());
    }
    // The requests after the openings.
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (CodigoRequisicao(r) != 1) p.push_back(r);
        return p;
    }
    // The fields of request i, or none when there is no such request.
    std::vector<std::string> CamposPedido(std::size_t i) const {
        const auto p = Pedidos();
        return i < p.size() ? Campos(p[i].quadro) : std::vector<std::string>{};
    }
    // The fields of request i without the ADM field, up to the trailer's "VRSCLI:".
    std::vector<std::string> CamposSemAdm(std::size_t i) const {
        std::vector<std::string> c = CamposPedido(i);
        if (c.size() > 1) c.erase(c.begin() + 1);
        for (std::size_t k = 0; k < c.size(); ++k)
            if (c[k].rfind("VRSCLI:", 0) == 0) {
                c.resize(k);
                break;
            }
        return c;
    }
    std::vector<std::string> Resultados(int32_t tipo) const {
        std::vector<std::string> v;
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) v.push_back(r.texto);
        return v;
    }
    std::vector<std::string> Mostrados(int32_t comando) const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(comando))
            v.push_back(c.dados);
        return v;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

} // namespace servicos
