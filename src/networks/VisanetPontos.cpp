// Cielo points redemption: the consultation of the products the card's points buy, the
// product and its quantity confirmed by the customer on the PIN pad, and the redemption.
#include "devices/ServicosDispositivos.h"
#include "engine/ListaProdutos.h"
#include "engine/PerguntasServidor.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/RespostaNavro.h"
#include "networks/Visanet.h"
#include "networks/VisanetInterno.h"
#include "session/RegistroProduto.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace visanet;

namespace {

// Redeems card points for products in steps meant for the flow table. The consultation's reply is
// parsed into a key kept in the shared Estado, a product list and a set of questions. The menu
// then offers the products, and the quantity step collects a number under three field-rule
// callbacks and asks the customer for a yes on the PIN pad before the redemption is sent. The menu
// step has to run before the quantity step, which uses the product count it left to decide whether
// a cancel can go back to the products.
constexpr const char* kTrace = "Cielo";
constexpr int32_t kRequisicao = 240;
constexpr int32_t kCampoQuantidade = 2092;
constexpr int32_t kMaximoRegistroH = 85;
// The redemption key: characters 77 to 82 of the 'H' record.
constexpr int32_t kInicioChave = 76;
constexpr int32_t kTamanhoChave = 6;

// Products the last product menu offered.
int32_t produtosOferecidos = 0;

void Aviso(const char* texto) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
}

// Trims the host's product name at both ends. A null product, a null text and a text of blanks all
// give an empty string, which the quantity step refuses.
std::string NomeProduto(const RegistroProduto* p) {
    std::string s = p && p->textos[PRODUTO_dHost] ? p->textos[PRODUTO_dHost] : "";
    const std::size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return {};
    return s.substr(i, s.find_last_not_of(" \t\r\n") - i + 1);
}

std::string Maiusculas(std::string t) {
    for (char& c : t)
        c = ConverteCaracterMaiusculo(c);
    return t;
}

// The answer of the quantity field in the running answers list, or nullptr.
const char* RespostaQuantidade() {
    const std::string codigo = std::to_string(kCampoQuantidade);
    for (const RespostaPergunta& r : RespostasPerguntas())
        if (r.codigo() == codigo) return r.texto();
    return nullptr;
}

// The customer's yes/no on the PIN pad in use: 1 yes, -2 stopped, 0 anything else.
int32_t PerguntaPinPad(std::string texto) {
    // The question is a function pointer of the PIN pad in use; when there is none the answer
    // counts as no. The text comes in by value because its data is handed on as a writable buffer.
    const auto pergunta = FuncoesPinPad().PerguntaSimNao;
    if (!pergunta) return 0;
    const int32_t r = pergunta(texto.data(), ConsultaInterrupcaoHost);
    LancaAbortoPendente();
    return r == 1 || r == -2 ? r : 0;
}

// Frees the reply object on every way out.
struct RespostaLida {
    hRespNavro r;
    RespostaLida(const void* dados, int32_t n) : r(RespostaNavroCria(dados, n)) {}
    ~RespostaLida() { RespostaNavroLibera(r); }
    RespostaLida(const RespostaLida&) = delete;
    RespostaLida& operator=(const RespostaLida&) = delete;
};
// Owns a text taken from the reply and releases it at the end of its scope. Copying is deleted
// because two owners would free the same pointer twice.
struct TextoLido {
    char* t;
    explicit TextoLido(char* texto) : t(texto) {}
    ~TextoLido() { MEMORIA_LIBERA(t); }
    TextoLido(const TextoLido&) = delete;
    TextoLido& operator=(const TextoLido&) = delete;
};

int32_t Ausente(const char* funcao, const char* texto) {
    TraceTexto(funcao, kTrace, texto);
    return -100;
}

} // namespace

// Reads the reply in the order 'H', '5', 'Q' "038" and stops with -100 at the first one missing.
// What was stored by then stays: a reply without its 'Q' record has already replaced chaveResgate.
int32_t visanet::LeConsultaResgate(const uint8_t* dados, int32_t tamanho) {
    constexpr const char* f = "ExecutaConsultaResgatePP";
    const RespostaLida resposta(dados, tamanho);
    if (!resposta.r) return Ausente(f, "Erro na criacao do hRespNavro");
    const ServicoNavro* h = RespostaNavroLocalizaServico(resposta.r, 'H', nullptr, 0);
    if (!h || h->tamanho < 1) return Ausente(f, "Servico H ausente");
    // Bytes past 85 are ignored. The key takes offsets 76 to 81, so a record of 82 bytes passes
    // the next test and one of 81 fails it.
    const int32_t n = h->tamanho < kMaximoRegistroH ? h->tamanho : kMaximoRegistroH;
    // A record too short to hold the key redeems nothing.
    if (n < kInicioChave + kTamanhoChave) return Ausente(f, "Servico H ausente");
    std::memcpy(E().chaveResgate, h->dados + kInicioChave, kTamanhoChave);
    E().chaveResgate[kTamanhoChave] = '\0';

    const TextoLido diretivas(RespostaNavroObtemServico(resposta.r, '5', nullptr));
    if (!diretivas.t) return Ausente(f, "Servico 5 ausente");
    int32_t dataEmissao = 0;
    // Cleared first so that a flag left by an earlier reply cannot pass the test below; this
    // reply's directives have to set it again.
    DiretivasColeta().PRODXPresente = 0;
    TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), diretivas.t,
                         static_cast<int32_t>(std::strlen(diretivas.t)), &dataEmissao);
    // Read only after the directives are handled, and the flag and a non-empty field must both be
    // there before the products are parsed.
    const char* produtos = ObtemCampo(263);
    if (!DiretivasColeta().PRODXPresente || !produtos || !*produtos)
        return Ausente(f, "Prefixo PRODX ausente");
    if (InterpretaProdutosPRODX("PRODX:", nullptr, produtos) != 0)
        return Ausente(f, "Prefixo PRODX ausente");

    const TextoLido perguntas(RespostaNavroObtemServico(resposta.r, 'Q', "038"));
    if (!perguntas.t) return Ausente(f, "Servico Q038 ausente");
    // Skips three characters, the length of the "038" code the record was looked up by.
    InterpretaPerguntasPERG(perguntas.t + 3, 1, 1);
    return RET_PROXIMO;
}

namespace {

// The field rules of the quantity (field type 2092).
int32_t VerificaSeColetaQuantidadeResgatePP(char* resposta, int32_t tamanho) {
    // Gives 1 when the quantity has to be asked, 0 when it is settled here and -1 on missing data.
    // The buffer needs two characters, for "1" and its terminator.
    const RegistroProduto* p = ProdutoSelecionadoPRODX();
    if (!p || NomeProduto(p).empty() || !resposta || tamanho < 2) {
        TraceTexto("VerificaSeColetaQuantidadeResgatePP", kTrace, "Dados nulos");
        return -1;
    }
    // With a maximum of 1 there is nothing to choose, so the operator is only told and "1" is
    // written as the answer. A maximum of 0 or less also gives 1 here and is turned down later by
    // VerificaQuantidadeResgatePP.
    if (p->QMax != 1) return 1;
    char texto[96];
    std::snprintf(texto, sizeof texto, "%.50s. %.10s: 1.", NomeProduto(p).c_str(),
                  TextoMensagem(364));
    Aviso(texto);
    resposta[0] = '1';
    resposta[1] = '\0';
    return 0;
}

bool MontaMsgColetaQuantidadeResgatePP(const char* prompt, std::string& saida) {
    const RegistroProduto* p = ProdutoSelecionadoPRODX();
    if (!p || !prompt) {
        TraceTexto("MontaMsgColetaQuantidadeResgatePP", kTrace, "Dados nulos");
        return false;
    }
    const std::string nome = NomeProduto(p);
    char texto[128];
    // The PIN pad gets a short form in capitals: at most 16 characters of the name, a carriage
    // return, then the label and the maximum. A 20-letter name loses its last 4.
    std::snprintf(texto, sizeof texto, "%.16s\r%.10s: %d", nome.c_str(), TextoMensagem(364),
                  static_cast<int>(p->QMax));
    EscreveMensagemPinPadTipo(Maiusculas(texto).c_str());
    // The returned text has room for more. At its longest it takes 50 + 2 + 10 + 2 + 11 + 2 + 40 =
    // 117 characters, which fits the 128 bytes.
    std::snprintf(texto, sizeof texto, "%.50s%s%.10s: %d%s%.40s", nome.c_str(), ". ",
                  TextoMensagem(364), static_cast<int>(p->QMax), ". ", prompt);
    saida = texto;
    return true;
}

// Gives 0 for a quantity from 1 to QMax, 1 after a message about a wrong entry and -1 when the
// product is unusable. With QMax 5, "5" passes, "6" shows message 6266 and "0" shows message 6265.
int32_t VerificaQuantidadeResgatePP(std::string& quantidade) {
    constexpr const char* f = "VerificaQuantidadeResgatePP";
    // Nine digits at most, since 999999999 still fits a 32-bit long and strtol cannot overflow.
    // Signs and blanks are rejected here because strtol would accept them.
    if (quantidade.empty() || quantidade.size() > 9 ||
        quantidade.find_first_not_of("0123456789") != std::string::npos) {
        Aviso(TextoMensagem(312));
        return 1;
    }
    const long valor = std::strtol(quantidade.c_str(), nullptr, 10);
    if (valor <= 0) {
        Aviso(TextoMensagem(6265));
        return 1;
    }
    const RegistroProduto* p = ProdutoSelecionadoPRODX();
    if (!p) {
        TraceTexto(f, kTrace, "pProdutoSelecionadoMenuPRODX nulo");
        return -1;
    }
    if (p->QMax < 1) {
        TraceTexto(f, kTrace, "Quantidade maxima invalida");
        return -1;
    }
    if (valor > p->QMax) {
        Aviso(TextoMensagem(6266));
        return 1;
    }
    return 0;
}

} // namespace

void visanet::ReiniciaResgateVisanet() {
    // The count is static and outlives a call; left over, it could send a cancel back to a menu
    // this redemption has not shown.
    produtosOferecidos = 0;
    // The credit-first chip read belongs to one redemption.
    DefinePrimeiraTentativaPinPad(0);
}

int32_t HabilitaLeituraChipResgateVisanet(PassoFluxo*) {
    // The chip is read as a credit application first; the read falls back on code 70.
    DefinePrimeiraTentativaPinPad(1);
    return RET_PROXIMO;
}

// Sends function 42 and leaves the parsing to LeConsultaResgate. A request that is refused or
// cannot be built gives -100, an empty reply -5, and a nonzero host code is shown and returned as
// it is.
int32_t ExecutaConsultaResgatePP(PassoFluxo*) {
    ExibeMensagemIdPinPad(4668);
    const LimpezaRequisicaoNavro limpeza;
    uint16_t offset = 0;
    const int32_t n = MontaRequisicaoComPinPad(42, &offset);
    if (n <= 0) return -100;
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, kRequisicao, offset, n, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return codigo;
    }
    return LeConsultaResgate(RespostaNavro(), tamanho);
}

int32_t DefineMsgCancelamentoColeta(PassoFluxo*) {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    EscreveMensagemPinPadTipo(TextoMensagem(6269));
    if (ArmazenaCampo(351, TextoMensagem(6270)) != 0) {
        TraceTexto("DefineMsgCancelamentoColeta", kTrace, "Falta memoria(1)");
        return -4;
    }
    if (ArmazenaCampo(352, TextoMensagem(6271)) != 0) {
        TraceTexto("DefineMsgCancelamentoColeta", kTrace, "Falta memoria(2)");
        return -4;
    }
    return RET_PROXIMO;
}

int32_t MontaMenuResgateVisanet(PassoFluxo* passo) {
    const int32_t n = PreparaMenuPRODX(passo);
    // A negative result is kept as 0 products for the quantity step, while the flow still receives
    // it unchanged.
    produtosOferecidos = n > 0 ? n : 0;
    return n;
}

// Each turn collects the quantity and has the customer confirm it. After a no, a maximum above 1
// asks for the quantity again; with a maximum of 1 that would repeat the same question, so the
// step goes back to label 15, or ends with -2 when only one product was offered.
int32_t ColetaQuantidadeProdutosResgatePP(PassoFluxo* passo) {
    constexpr const char* f = "ColetaQuantidadeProdutosResgatePP";
    const RegistroProduto* p = ProdutoSelecionadoPRODX();
    if (!p || NomeProduto(p).empty()) return Ausente(f, "pProdutoSelecionadoMenuPRODX nulo");
    const bool variosProdutos = produtosOferecidos >= 2;
    for (;;) {
        int32_t r;
        {
            // The guard covers only the collection; its scope closes before the pending abort is
            // dealt with, and the -2 can then be turned into a return to the menu.
            SemAbortoAoCancelar semAborto;
            DefineRegraCampoPergunta({kCampoQuantidade, VerificaSeColetaQuantidadeResgatePP,
                                      MontaMsgColetaQuantidadeResgatePP,
                                      VerificaQuantidadeResgatePP});
            r = ColetaCamposAdicionaisMenuPRODX(passo);
        }
        LancaAbortoPendente();
        if (r != RET_PROXIMO) {
            if (r == -2 && variosProdutos) return RetornoVoltaRotulo(15);
            return r;
        }
        const char* quantidade = RespostaQuantidade();
        if (!quantidade) return Ausente(f, "CAMPO_QTD_PRODUTO_RESGATEPP nulo");
        // Copied so that the value no longer depends on the answers list during the messages and
        // the question that follow.
        const std::string q = quantidade;
        ColetaCampo(CMD_MENSAGEM_OPERADOR, -1, 0, 0, TextoMensagem(6267), nullptr);
        char pergunta[64];
        std::snprintf(pergunta, sizeof pergunta, "%.16s\r%.10s? %.4s", NomeProduto(p).c_str(),
                      TextoMensagem(6268), q.c_str());
        const int32_t sim = PerguntaPinPad(Maiusculas(pergunta));
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        // Puts the idle text back over the question whatever the answer was, before any of the
        // returns below.
        if (const char* ocioso = TextoOciosoPinPad()) EscreveMensagemPinPadTipo(ocioso);
        // Only a yes on the PIN pad redeems; a stop there ends the redemption.
        if (sim == 1) return RecebeResultado(kCampoQuantidade, q.c_str()) == 0 ? RET_PROXIMO : -2;
        if (sim == -2) return -2;
        if (p->QMax > 1) continue;
        return variosProdutos ? RetornoVoltaRotulo(15) : -2;
    }
}

// Sends function 50. Unlike the consultation, a nonzero host code does not end the step here: it
// goes to TrataRespostaTransacao together with the reply.
int32_t EfetuaResgatePontosVisanet(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    uint16_t offset = 0;
    const int32_t n = MontaRequisicaoComPinPad(50, &offset);
    if (n <= 0) return -100;
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, kRequisicao, offset, n, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 1) return -5;
    const char *mensagem = nullptr, *descricao = nullptr, *titulo = nullptr;
    ObtemDescricaoTransacaoVisanet(&mensagem, &descricao, &titulo);
    // Taken before the reply is handled, because that may add a confirmation record; the earlier
    // value is what lets the removal below single out the new one.
    const uint8_t sequencia = SequenciaConfirmacoes();
    const int32_t r = TrataRespostaTransacao(100, 0, kRequisicao, codigo, tamanho, "99", mensagem,
                                             descricao, titulo);
    // An approved redemption is never confirmed or undone later: only the record it added
    // goes. One that failed after its record keeps it, marked for its undo.
    if (r == 0) RemoveConfirmacaoAcrescentada(sequencia, kRequisicao);
    return r;
}
