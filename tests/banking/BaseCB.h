// The banking correspondent through the C API: the loopback server scripted with the
// correspondent's replies, the scripted host, and a ledger of what the server received per
// bill (paid, confirmed, undone).
#pragma once
#include "services/BaseServicos.h"

#include "engine/Inicializacao.h"
#include "messages/Comunicacao.h"
#include "support/ProcessoFilho.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cb {

using namespace servicos;

// The session reply: 'A' accepted ("00" at bytes 2-3), the receipt copies and the most
// documents per payment; then the records given.
inline Bytes SessaoAceita(int32_t vias = 2, int32_t maximo = 10, Bytes mais = {}) {
    char a[16];
    std::snprintf(a, sizeof a, "XX00%d%02d", vias, maximo);
    return Registro('A', B(a)) + mais;
}

// An 'h' record: its two-digit subcode, then bytes put at their offsets (blanks between).
inline Bytes RegistroH(const std::string& subcodigo,
                       std::vector<std::pair<std::size_t, std::string>> partes,
                       std::size_t tamanho = 0) {
    std::string d = subcodigo;
    for (const auto& [p, t] : partes) {
        if (d.size() < p + t.size()) d.resize(p + t.size(), ' ');
        d.replace(p, t.size(), t);
    }
    if (d.size() < tamanho) d.resize(tamanho, ' ');
    return Registro('h', B(d));
}

// The bar-code check's 'A' record: value (cents), due date YYYYMMDD and the five modes.
inline Bytes BarrasAceito(int64_t valor = 0, const std::string& vencimento = "00000000",
                          const std::string& modos = "11111") {
    char v[16];
    std::snprintf(v, sizeof v, "%012lld", static_cast<long long>(valor));
    return Registro('A', B("XX33" + std::string(v) + vencimento + " " + modos));
}

// The document check's 'A' record: the server's amount and the cash, cheque, debit flags.
inline Bytes DocumentoAceito(int64_t valor, const std::string& formas = "111") {
    char v[16];
    std::snprintf(v, sizeof v, "%012lld", static_cast<long long>(valor));
    return Registro('A', B("XX32" + std::string(v) + formas));
}

// A payment approval: per document an 'h' "01" record (index, NSU, network 001), the
// confirmation data and both receipt copies.
inline Bytes PagamentoAprovado(int32_t documentos, const std::string& confirmacao = "CONF-CB") {
    Bytes r;
    for (int32_t i = 1; i <= documentos; ++i) {
        char h[64];
        std::snprintf(h, sizeof h, "01%02d..AUT1......000000012345NSU%03d001", i, i);
        r = r + Registro('h', B(h));
    }
    return r + Registro('Z', B(confirmacao)) + Registro('I', B("VIA CLIENTE CB")) +
           Registro('/', {}) + Registro('I', B("VIA LOJA CB"));
}

// The crash tests' marker file: the child writes where it stopped (ParaFilhoCB), or its
// result when the call ended.
inline std::string marcadorQuedaCB;

[[noreturn]] inline void ParaFilhoCB(const std::string& onde) {
    EscreveMarcador(marcadorQuedaCB, onde);
    for (;;)
        DormeMicrossegundos(100000);
}

struct PedidoCB {
    uint8_t mensagem = 0; // 1 request, 2 undo of an unanswered one, 130 confirmation, 131 undo
    uint16_t requisicao = 0;
    std::vector<std::string> campos;
    std::string dados;
    std::string Grupo() const { return campos.size() > 2 ? campos[2] : ""; }
    std::string Subcodigo() const { return campos.size() > 3 ? campos[3] : ""; }
};

class BaseCB : public BaseServicos {
  protected:
    // Every frame after the openings, decoded.
    std::vector<PedidoCB> Livro() const {
        std::vector<PedidoCB> v;
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            if (c.requisicao == 1 && c.mensagem == 1) continue;
            PedidoCB p;
            p.mensagem = c.mensagem;
            p.requisicao = c.requisicao;
            p.dados.assign(c.dados.begin(), c.dados.end());
            p.campos = Campos(r.quadro);
            v.push_back(p);
        }
        return v;
    }
    std::vector<PedidoCB> PedidosCB(const std::string& subcodigo) const {
        std::vector<PedidoCB> v;
        for (const auto& p : Livro())
            if (p.mensagem == 1 && p.requisicao == 242 && p.Subcodigo() == subcodigo)
                v.push_back(p);
        return v;
    }
    int32_t Contagem(uint8_t mensagem) const {
        int32_t n = 0;
        for (const auto& p : Livro())
            n += p.mensagem == mensagem;
        return n;
    }
    // The record sent after a confirmation (request 197), nullptr when none followed one.
    std::unique_ptr<PedidoCB> RegistroAposConfirmacao() const {
        bool confirmado = false;
        for (const auto& p : Livro()) {
            confirmado |= p.mensagem == 130;
            if (confirmado && p.requisicao == 197) return std::make_unique<PedidoCB>(p);
        }
        return nullptr;
    }
    // The fields of a request after its subcode, up to the standard trailer.
    static std::vector<std::string> Operacao(const PedidoCB& p) {
        std::vector<std::string> v;
        for (std::size_t i = 4; i < p.campos.size(); ++i) {
            if (p.campos[i].rfind("VRSCLI:", 0) == 0) break;
            v.push_back(p.campos[i]);
        }
        return v;
    }
    // The result types in the order the host received them.
    std::vector<int32_t> OrdemResultados() const {
        std::vector<int32_t> v;
        for (const auto& r : host->resultados)
            v.push_back(r.tipoCampo);
        return v;
    }
    // The top menu's export with the call's parameters as given.
    int32_t ChamaMenuCB(std::string parametros) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), parametros.data());
    }
    // The top menu's export, the option codes given enabled for the call.
    int32_t MenuCB(const std::string& codigos = "") {
        return ChamaMenuCB(codigos.empty() ? ""
                                           : "{TransacoesAdicionaisHabilitadas=" + codigos + "}");
    }
    // Runs the call in a child process, kills it once the marker is written and takes its
    // saved state over as the next run of the host would, with a new host. The marker's text.
    std::string MataFilhoCB(const std::function<int32_t()>& chamada) {
        const int32_t pid = IniciaProcessoFilho([&] {
            ParaFilhoCB(std::to_string(chamada()));
            return 0;
        });
        if (pid <= 0) return "sem filho";
        for (int32_t i = 0; i < 1500 && !ExisteArquivo(marcadorQuedaCB); ++i)
            DormeMicrossegundos(10000);
        MataProcessoFilho(pid);
        DesconectaServidor();
        ReiniciaConexao();
        ReiniciaComunicacao();
        if (AbreEstadoLojaTerminal() != 0) return "estado nao aberto";
        NovoHost();
        return LeArquivoTodo(marcadorQuedaCB);
    }
    // The next call of another coupon: the top menu cancelled, after the pending work.
    void ProximaChamadaCB() {
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
        std::string cupom = "124", data = "20261227", hora = "101600", operador = "OPER", p = "";
        CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(), operador.data(),
                                       p.data());
    }
    int32_t PagaCB(int32_t codigo, std::string parametros = "") {
        return Paga(codigo, parametros, "");
    }
    void Finaliza(int16_t confirma) {
        std::string cupom = "123", data = "20261227", hora = "101500";
        FinalizaTransacaoIntNavroCuponFiscal(confirma, cupom.data(), data.data(), hora.data());
    }
    // Scripts one document typed in mode 1: bar code, due date, original, discount,
    // increase, total.
    void Documento(const std::string& barras, const std::string& vencimento,
                   const std::string& original, const std::string& desconto = "",
                   const std::string& acrescimo = "", const std::string& total = "") {
        host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, barras)
            .RespondeComando(CMD_COLETA_CAMPO, vencimento)
            .RespondeComando(CMD_COLETA_VALOR, original)
            .RespondeComando(CMD_COLETA_VALOR, desconto)
            .RespondeComando(CMD_COLETA_VALOR, acrescimo)
            .RespondeComando(CMD_COLETA_VALOR, total);
    }
};

inline const std::string kBarras1 = "0:23790504004188110005606012345678901234567890";
inline const std::string kBarras2 = "1:83600000001150000000000012345678901234567890";

} // namespace cb
