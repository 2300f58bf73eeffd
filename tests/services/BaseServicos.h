// The service modules through the C API: the library configured against the loopback
// server, the scripted host, and the requests the server received.
#pragma once
#include "CliNavro.h"
#include "foundation/FuncoesArquivo.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/Conexao.h"
#include "session/EstadoPersistente.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace servicos {

using namespace aux;

// v in that many digits, zeros ahead.
inline std::string Num(int64_t v, int largura) {
    char t[32];
    std::snprintf(t, sizeof t, "%0*lld", largura, static_cast<long long>(v));
    return t;
}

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

// The host's own PIN pad, the card read and the PIN handed by the host.
inline const std::string kCartaoHost =
    "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
    "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
inline const std::string kTrilha2 = "4000000000000002=28121010000";

// A credit card's consultation: network 15, instalments 1 to 12.
inline Bytes ConsultaCredito() {
    const std::string r1 = std::string("0015") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    return Registro('1', B(r1)) + Registro('2', B("1010000001"));
}
inline bool Contem(const RequisicaoDecodificada& r, const std::string& texto) {
    return std::string(r.quadro.begin(), r.quadro.end()).find(texto) != std::string::npos;
}

// The pending confirmation of request 241 that begins with the data given carries the card
// payment that paid it ("|FPAG:3:" or "|NFPAG:").
inline bool CartaoAnexadoConfirmacao241(const std::string& inicio) {
    RegistroConfirmacao c{};
    for (int32_t i = 0; ObtemConfirmacao(&c, i) != 0; ++i) {
        const std::string dados(reinterpret_cast<const char*>(c.dados));
        if (c.CodigoRequisicao == 241 && dados.rfind(inicio, 0) == 0)
            return dados.find("|FPAG:3:") != std::string::npos ||
                   dados.find("|NFPAG:") != std::string::npos;
    }
    return false;
}

class BaseServicos : public ::testing::Test {
  protected:
    // A failed script shows the dialogue it met.
    void TearDown() override {
        if (HasFailure() && host)
            for (const auto& k : host->coletas)
                std::fprintf(stderr, "%d [%s] -> [%s]\n", k.comando, k.dados.c_str(),
                             k.resposta.c_str());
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
    // Fields of request i without ADM and the trailer.
    std::vector<std::string> Depois(std::size_t i) const {
        auto c = CamposPedido(i);
        if (c.size() > 2) c.erase(c.begin() + 1);
        const auto t = std::find_if(
            c.begin(), c.end(), [](const std::string& f) { return f.rfind("VRSCLI:", 0) == 0; });
        c.erase(t, c.end());
        return c;
    }
    // The transactions of the day's sale (coupon 123) left pending.
    int32_t Pendentes() const {
        std::string data = "20261227", cupom = "123";
        return ObtemQuantidadeTransacoesPendentes(data.data(), cupom.data());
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
