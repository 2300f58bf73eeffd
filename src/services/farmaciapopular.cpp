/*
 * Runs the authorisation, sale and cancellation of a medicines programme as flows of steps. The
 * first step of the authorisation and of the cancellation decides whether a seller must be
 * identified, and the flags it leaves in the shared state enable or divert later steps. Medicines
 * wait in the pbm module's list, whose items are Medicamento after an authorisation's collection
 * and Devolucao after a return's, so the reading step must match the collector that ran. The final
 * steps write the request and pass it to Envia, which removes the seller's password from the field
 * store before sending.
 */
#include "services/farmaciapopular.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/rotaux.h"
#include "services/pbm.h"

#include "CliNavro.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fluxo;

// Keys of the field store: the flow tables fill these fields and the final steps read them back by
// the same numbers.
constexpr int32_t kCampoCPF = 5;
constexpr int32_t kCampoAutorizacao = 25;
constexpr int32_t kCampoDataTransacao = 26;
constexpr int32_t kCampoCRM = 58;
constexpr int32_t kCampoUF = 59;
constexpr int32_t kCampoDataReceita = 121;
constexpr int32_t kCampoCupomOriginal = 126;
constexpr int32_t kCampoVendedor = 340;
constexpr int32_t kCampoSenhaVendedor = 341;
constexpr int32_t kCampoCNPJ = 342;
constexpr int32_t kRespostaLinha = 10000;
constexpr int32_t kLinhaInvalida = -41;
constexpr int32_t kFaltaDados = -10;
// Limits how much of the security library's text enters the request; anything longer is cut there.
constexpr std::size_t kMaximoSolicitacao = 1024;
constexpr std::size_t kTamanhoResposta = 1025;

// MedicamentoFarmaciaPopular: NUL-terminated texts at fixed places.
struct Medicamento {
    char indice[3];
    char codigo[14];
    char descricao[21];
    char quantidade[5];
    char preco[14];
    char diaria[3];
};
// The places add up without padding, as they are all characters: 3 + 14 + 21 + 5 + 14 + 3 = 60.
static_assert(sizeof(Medicamento) == 60);

// DevolucaoMedicamento.
struct Devolucao {
    char codigo[14];
    char quantidade[5];
};

// The flow tables keep pointers to these flags, so they must be set before the step that tests
// them. The first two come from IniciaFarmaciaPopular, the third from the function code.
struct EstadoFarmaciaPopular {
    int32_t habilitaVendedor = 0;
    int32_t semIntervencao = 0;
    int32_t opcaoDevolucao = 0;
};
EstadoFarmaciaPopular estado;

using FuncaoSolicitacao = const char*(CLINAVRO_CALL*)(const char* cnpj, const char* cpf,
                                                      const char* crm, const char* uf,
                                                      const char* data);

// The security library, held within one authorisation.
class ModuloSeguranca {
  public:
    ~ModuloSeguranca() { Libera(); }
    // 1 loaded, -1 not found, -2 an entry missing (the library is then freed).
    int32_t Carrega() {
        // Releasing first keeps a second load from losing the handle of the earlier one.
        Libera();
        char caminho[129] = {};
        LeAjusteTexto(ArquivoConfiguracao(), "FarmaciaPopular", "ModuloSeguranca", caminho);
        // An empty setting falls back to the default library name.
        modulo_ = CarregaBiblioteca(caminho[0] ? caminho : "gbasmsb_library.dll");
        if (!modulo_) return -1;
        // The three entries must be present for the load to count as good, though only
        // PegaSolicitacao is kept for calling.
        for (const char* nome : {"IdentificaEstacao", "PegaSolicitacao", "PegaConfirmacao"}) {
            void* f = ObtemEnderecoFuncao(modulo_, nome);
            if (!f) {
                TraceTexto("Pbm", "Entrada ausente", nome);
                Libera();
                return -2;
            }
            if (std::strcmp(nome, "PegaSolicitacao") == 0)
                solicitacao_ = reinterpret_cast<FuncaoSolicitacao>(f);
        }
        return 1;
    }
    void Libera() {
        if (modulo_) DescarregaBiblioteca(modulo_);
        // The handle and the entry are cleared together, so a repeated release does nothing and no
        // pointer into an unloaded library remains.
        modulo_ = nullptr;
        solicitacao_ = nullptr;
    }
    FuncaoSolicitacao Solicitacao() const { return solicitacao_; }

  private:
    void* modulo_ = nullptr;
    FuncaoSolicitacao solicitacao_ = nullptr;
};

void ExibeErroCarga(const char* erro) {
    char texto[1100];
    // The precision bounds the error text: the 48 characters of the prefix and 976 more make 1024,
    // which fits the buffer.
    std::snprintf(texto, sizeof texto, "Erro no carregamento da biblioteca de seguranca:%.976s",
                  erro ? erro : "");
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
}

// Copies a part into its place; false when longer than the place holds.
bool Copia(char* destino, std::size_t tamanho, const std::string& parte) {
    // Equality is refused too, because the terminator needs its own place: 13 characters fit a
    // place of 14, and 14 do not. A refused part leaves the destination untouched.
    if (parte.size() >= tamanho) return false;
    std::memcpy(destino, parte.c_str(), parte.size() + 1);
    return true;
}

// The limit applies to typed and one-line quantities alike, and both values fit the five-character
// places.
std::size_t MaximoQuantidade() {
    return EnviaVRSQTDPbm() ? 4 : 2;
}

// A prompt of command 30 (34 for values). 0 answered, -2 cancelled; the answer in buffer.
// An answer longer than maximo shows message 305 and is asked again.
int32_t Pergunta(int32_t comando, int32_t tipoCampo, uint16_t minimo, uint16_t maximo,
                 int32_t mensagem, char* buffer) {
    for (;;) {
        // The whole size is cleared on each attempt, so the caller's buffer must have at least
        // kTamanhoResposta characters whatever maximum it asks for.
        std::memset(buffer, 0, kTamanhoResposta);
        const int32_t r =
            ColetaCampo(comando, tipoCampo, minimo, maximo, TextoMensagem(mensagem), buffer);
        if (r != COLETA_OK) return -2;
        if (std::strlen(buffer) <= maximo) return 0;
        ExibeTamanhoInvalidoPbm();
    }
}

// Returns a pointer into the list, which still owns the item. Indices are compared as text, so "1"
// and "01" are different medicines.
Medicamento* BuscaIndice(Lista* lista, const char* indice) {
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        Medicamento* m = static_cast<Medicamento*>(i);
        if (std::strcmp(m->indice, indice) == 0) return m;
    }
    return nullptr;
}

// Price answers keep their digits without leading zeros ("R$ 0012,50" -> "1250").
void NormalizaPreco(char* preco, std::size_t tamanho) {
    // The digits go through a separate buffer, since the same text is both the source and the
    // final destination.
    char digitos[kTamanhoResposta];
    SoDigitosSemZerosPbm(preco, digitos, sizeof digitos);
    CopiaTextoLimitado(preco, digitos, tamanho);
}

// The parts of a medicine after its index; -2 cancelled.
int32_t PerguntaMedicamento(Medicamento& m) {
    char b[kTamanhoResposta];
    const uint16_t q = static_cast<uint16_t>(MaximoQuantidade());
    if (Pergunta(CMD_COLETA_CAMPO, 1012, 13, 13, 4102, b) != 0) return -2;
    // The results of these copies can be ignored because the prompt already limits the answers to
    // what the places hold: 13 in 14, 20 in 21, at most 4 in 5 and 2 in 3.
    Copia(m.codigo, sizeof m.codigo, b);
    if (Pergunta(CMD_COLETA_CAMPO, 1025, 0, 20, 84, b) != 0) return -2;
    Copia(m.descricao, sizeof m.descricao, b);
    if (Pergunta(CMD_COLETA_CAMPO, 1013, 1, q, 4128, b) != 0) return -2;
    Copia(m.quantidade, sizeof m.quantidade, b);
    for (;;) {
        if (Pergunta(CMD_COLETA_VALOR, 1014, 0, 13, 4124, b) != 0) return -2;
        // The price is reduced to digits before it is measured, so separators and leading zeros
        // take no room in its place.
        NormalizaPreco(b, sizeof b);
        if (Copia(m.preco, sizeof m.preco, b)) break;
        ExibeTamanhoInvalidoPbm();
    }
    if (Pergunta(CMD_COLETA_CAMPO, 1027, 1, 2, 4126, b) != 0) return -2;
    Copia(m.diaria, sizeof m.diaria, b);
    return 0;
}

// The ";" line: index, code, description, quantity, price, daily quantity. false when a
// part is missing or longer than its place (nothing is cut).
bool LinhaMedicamento(const char* linha, Medicamento& m) {
    std::vector<std::string> p = PartesPbm(linha);
    // Seven parts pass only when the last one is empty, which allows a line closed by a separator:
    // "1;7890000000017;NOME;2;12,50;1;" is taken like the same line without its final ";".
    if (p.size() < 6 || (p.size() == 7 && !p[6].empty()) || p.size() > 7) return false;
    char preco[kTamanhoResposta];
    CopiaTextoLimitado(preco, p[4].c_str(), sizeof preco);
    NormalizaPreco(preco, sizeof preco);
    // The quantity is also held to MaximoQuantidade, which may be tighter than its place. On false
    // some places may already be filled, so the caller must discard the medicine.
    return Copia(m.indice, sizeof m.indice, p[0]) && Copia(m.codigo, sizeof m.codigo, p[1]) &&
           Copia(m.descricao, sizeof m.descricao, p[2]) && p[3].size() <= MaximoQuantidade() &&
           Copia(m.quantidade, sizeof m.quantidade, p[3]) &&
           Copia(m.preco, sizeof m.preco, preco) && Copia(m.diaria, sizeof m.diaria, p[5]);
}

// A repeated index overwrites the item where it stands, so its position and the count stay the
// same: entering index 2 twice leaves one medicine with the later data. A new index is appended.
bool Guarda(Lista* lista, Medicamento* existente, const Medicamento& m) {
    if (existente) {
        *existente = m;
        return true;
    }
    auto* novo = static_cast<Medicamento*>(NovoItemPbm(sizeof(Medicamento)));
    if (!novo) return false;
    *novo = m;
    if (!ListaInsereFim(lista, novo)) {
        MEMORIA_LIBERA(novo);
        return false;
    }
    return true;
}

// "USENVEN:code,password;" where the seller steps ran; the password slot is wiped after.
EscritorCampos& CampoVendedor(EscritorCampos& e) {
    // The pieces written with P join into a single field, which Fim closes; with the flag off no
    // field is written, not even an empty one.
    if (estado.habilitaVendedor)
        e.P("USENVEN:")
            .P(ObtemCampo(kCampoVendedor))
            .P(',')
            .P(ObtemCampo(kCampoSenhaVendedor))
            .P(';')
            .Fim();
    return e;
}

int32_t Envia(const EscritorCampos& e, int32_t operacao) {
    // The slot is released before the size check, so an oversized request drops the password too.
    // CampoVendedor must therefore have written it into the request before this call.
    LiberaCampo(kCampoSenhaVendedor);
    if (e.Excedida()) return -100;
    return EnviaRecebePbm(e.Tamanho(), operacao);
}

// ---- Steps ----

int32_t IniciaFarmaciaPopular(PassoFluxo*) {
    // A CNPJ already in the field store takes precedence over the configured one.
    if (!CampoPreenchido(kCampoCNPJ)) {
        char cnpj[15] = {};
        LeAjusteTexto(ArquivoConfiguracao(), "FarmaciaPopular", "CNPJ", cnpj);
        if (!cnpj[0])
            TraceTexto("Pbm", "CNPJ inexistente ", "");
        else if (ArmazenaCampo(kCampoCNPJ, cnpj) != 0)
            return -4;
    }
    // Tested again because the block above may just have stored it. Having no CNPJ is not an
    // error: the flow goes on with the seller steps switched off.
    if (!CampoPreenchido(kCampoCNPJ)) {
        estado.habilitaVendedor = 0;
        estado.semIntervencao = 0;
    } else {
        estado.habilitaVendedor = 1;
        estado.semIntervencao = LeAjusteInteiro(ArquivoConfiguracao(), "FarmaciaPopular",
                                                "ColetaVendedorSemIntervencao");
    }
    return RET_PROXIMO;
}

int32_t ColetaMedicamentosDevolucao(PassoFluxo*) {
    Lista* lista = RecriaListaMedicamentosPbm();
    if (!lista) return -4;
    const std::size_t q = MaximoQuantidade();
    char b[kTamanhoResposta];
    for (;;) {
        Devolucao d{};
        std::memset(b, 0, sizeof b);
        // The maximum covers the one-line form: 13 for the code, 1 for the separator and the
        // quantity, which is 16 or 18 in all.
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1012, 0, static_cast<uint16_t>(q + 14),
                                      TextoMensagem(4102), b);
        if (r != COLETA_OK && r != kRespostaLinha) return -2;
        if (!b[0]) return RET_PROXIMO;
        if (r == kRespostaLinha) {
            const std::vector<std::string> p = PartesPbm(b);
            // Parts after the second are ignored. A code or quantity that is too long ends the
            // step instead of being cut.
            if (p.size() < 2 || !Copia(d.codigo, sizeof d.codigo, p[0]) || p[1].size() > q ||
                !Copia(d.quantidade, sizeof d.quantidade, p[1]))
                return kLinhaInvalida;
        } else {
            // The prompt accepts more than a code to leave room for the line form, so a typed code
            // is measured again here.
            if (std::strlen(b) > 13) {
                ExibeTamanhoInvalidoPbm();
                continue;
            }
            Copia(d.codigo, sizeof d.codigo, b);
            if (Pergunta(CMD_COLETA_CAMPO, 1013, 1, static_cast<uint16_t>(q), 4125, b) != 0)
                return -2;
            Copia(d.quantidade, sizeof d.quantidade, b);
        }
        auto* novo = static_cast<Devolucao*>(NovoItemPbm(sizeof(Devolucao)));
        if (!novo) return -4;
        *novo = d;
        if (!ListaInsereFim(lista, novo)) {
            MEMORIA_LIBERA(novo);
            return -4;
        }
    }
}

// Sends just the authorisation code and the coupon number; neither medicines nor seller data are
// part of this request.
int32_t ExecutaVendaFarmaciaPopular(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CabecalhoPbm(e, "2").Campo(kCampoAutorizacao).Texto(DadosVendaAtual().NumeroCupon);
    return Envia(e, kOperacaoVendaPbm);
}

int32_t ExecutaCancelamentoFarmaciaPopular(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    Lista* lista = ListaMedicamentosPbm();
    // Envia is not reached on this path, so the password has to be released here.
    if (estado.opcaoDevolucao && ListaObtemQuantidade(lista) < 1) {
        LiberaCampo(kCampoSenhaVendedor);
        return -100;
    }
    EscritorCampos e;
    // The empty text holds a position between the date and the original coupon, so the fields
    // after it keep their places.
    CabecalhoPbm(e, "3")
        .Campo(kCampoAutorizacao)
        .Campo(kCampoDataTransacao)
        .Texto("")
        .Campo(kCampoCupomOriginal);
    if (estado.opcaoDevolucao) {
        e.Texto("1").Numero(ListaObtemQuantidade(lista));
        for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
            // The cast relies on ColetaMedicamentosDevolucao having filled the list, which the
            // flow runs under the same flag.
            const auto* d = static_cast<const Devolucao*>(i);
            e.Texto(d->codigo).Texto(d->quantidade);
        }
    } else {
        e.Texto("0");
    }
    CampoVRSQTDPbm(e);
    CampoVendedor(e);
    return Envia(e, kOperacaoCancelamentoPbm);
}

int32_t ExecutaAutorizacaoFarmaciaPopular(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    // The password leaves the store with the request or not at all.
    struct Apaga {
        ~Apaga() { LiberaCampo(kCampoSenhaVendedor); }
    } apaga;
    // A missing CNPJ skips the check. IniciaFarmaciaPopular enables the seller only when the field
    // is filled, so the library call further down does not receive a null one.
    const char* cnpj = CampoPreenchido(kCampoCNPJ);
    if (cnpj && !ValidaCNPJ(cnpj)) {
        char texto[64];
        std::snprintf(texto, sizeof texto, "CNPJ Invalido [%.20s]", cnpj);
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, texto, nullptr);
        return -20;
    }
    // The receipt date is not tested here; its length is checked only where the security library
    // needs it.
    if (!CampoPreenchido(kCampoCPF) || !CampoPreenchido(kCampoCRM) || !CampoPreenchido(kCampoUF))
        return kFaltaDados;
    Lista* lista = ListaMedicamentosPbm();
    if (ListaObtemQuantidade(lista) < 1) return -100;
    EscritorCampos e;
    CabecalhoPbm(e, "4")
        .Campo(kCampoCPF)
        .Campo(kCampoCRM)
        .Campo(kCampoUF)
        .Campo(kCampoDataReceita)
        .Numero(ListaObtemQuantidade(lista));
    EscreveMedicamentosFarmaciaPopular(e, true);
    // The library's text has to follow the medicines and precede the quantity-version and seller
    // fields, so the load happens in the middle of the writing. A failure leaves without sending
    // anything.
    if (estado.habilitaVendedor) {
        ModuloSeguranca modulo;
        if (modulo.Carrega() != 1) {
            ExibeErroCarga(ObtemErroBiblioteca());
            return -100;
        }
        const char* receita = CampoOuVazio(ObtemCampo(kCampoDataReceita));
        if (std::strlen(receita) != 8) {
            TraceTexto("Pbm", "Data Receita invalida", receita);
            return kFaltaDados;
        }
        char data[11];
        // Eight digits become a date with separators: "15032024" gives "15/03/2024", whose ten
        // characters and terminator fill the buffer exactly.
        std::snprintf(data, sizeof data, "%.2s/%.2s/%.4s", receita, receita + 2, receita + 4);
        const char* cpf = ObtemCampo(kCampoCPF);
        const char* crm = ObtemCampo(kCampoCRM);
        const char* uf = ObtemCampo(kCampoUF);
        char parametros[160];
        std::snprintf(parametros, sizeof parametros, "CNPJ[%s] CPF[%s] CRM[%s] UF[%s] DATA[%s]\n",
                      cnpj, cpf, crm, uf, data);
        TraceTexto("Pbm", "Parametros DNA", parametros);
        const char* texto = modulo.Solicitacao()(cnpj, cpf, crm, uf, data);
        if (!texto) {
            // No request text: nothing goes to the server.
            ExibeErroCarga(nullptr);
            return -100;
        }
        // The text is written while modulo is still in scope, because the library that supplied it
        // is unloaded at the end of this block.
        e.P(texto, strnlen(texto, kMaximoSolicitacao)).Fim();
    }
    CampoVRSQTDPbm(e);
    CampoVendedor(e);
    return Envia(e, kOperacaoAutorizacaoPbm);
}

// 553 turns on both the collection of returned medicines and their part of the request; 554 leaves
// both out and cancels the whole.
void DefineOpcaoFarmaciaPopular(int32_t codigo) {
    estado.opcaoDevolucao = codigo == 553 ? 1 : 0;
}

// ---- Flows ----

int32_t* Supervisor() {
    return const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor);
}

// Builds the seller steps used when semIntervencao is set, with the same limits of 3 to 20 as the
// Coleta entries they replace.
constexpr PassoFluxo ObtemCampoPasso(uint32_t mensagem, int32_t campo, int32_t tipoCampo,
                                     int32_t* habilitacao) {
    return Registro(PASSO_OBTEM_CAMPO, mensagem, campo, tipoCampo, 3, 20, -1, habilitacao, nullptr,
                    nullptr);
}

PassoFluxo venda[] = {
    Coleta(52, kCampoAutorizacao, 1030, 1, 15, nullptr, nullptr),
    Final(ExecutaVendaFarmaciaPopular),
};

// The diversion goes to index 10, which is step 11 because the numbering starts at 1. Steps 11 to
// 14 repeat 7 to 10 except for how the seller fields are obtained. Adding or removing a step
// before the target means adjusting the offset, and a change in one tail usually belongs in the
// other.
PassoFluxo cancelamento[] = {
    /* 1 */ Chamada(IniciaFarmaciaPopular),
    /* 2 */ Coleta(18, 27, 500, 0, 20, Supervisor(), nullptr),
    /* 3 */ Coleta(52, kCampoAutorizacao, 1030, 1, 15, nullptr, nullptr),
    /* 4 */ Coleta(21, kCampoDataTransacao, 515, 8, 8, nullptr, nullptr),
    /* 5 */ Coleta(112, kCampoCupomOriginal, 160, 1, 6, nullptr, nullptr),
    /* 6 */ Desvio(cancelamento + 10, &estado.semIntervencao),
    /* 7 */ Coleta(4140, kCampoVendedor, 1206, 3, 20, &estado.habilitaVendedor, nullptr),
    /* 8 */ Coleta(4141, kCampoSenhaVendedor, 1207, 3, 20, &estado.habilitaVendedor, nullptr),
    /* 9 */ Chamada(ColetaMedicamentosDevolucao, &estado.opcaoDevolucao),
    /* 10 */ Final(ExecutaCancelamentoFarmaciaPopular),
    /* 11 */ ObtemCampoPasso(4140, kCampoVendedor, 1206, &estado.habilitaVendedor),
    /* 12 */ ObtemCampoPasso(4141, kCampoSenhaVendedor, 1207, &estado.habilitaVendedor),
    /* 13 */ Chamada(ColetaMedicamentosDevolucao, &estado.opcaoDevolucao),
    /* 14 */ Final(ExecutaCancelamentoFarmaciaPopular),
};

// IniciaFarmaciaPopular has to stay first: the diversion at step 6 and the seller steps test flags
// that it sets. The offset to step 11 depends on the positions, as in the cancellation.
PassoFluxo autorizacao[] = {
    /* 1 */ Chamada(IniciaFarmaciaPopular),
    /* 2 */ Coleta(69, kCampoCPF, 502, 11, 11, nullptr, ValidaCPFPasso),
    /* 3 */ Coleta(4118, kCampoCRM, 1023, 1, 12, nullptr, ValidaNumeroCampo),
    /* 4 */ Coleta(165, kCampoUF, 1024, 2, 2, nullptr, nullptr),
    /* 5 */ Coleta(4121, kCampoDataReceita, 1029, 8, 8, nullptr, ValidaDataReceita),
    /* 6 */ Desvio(autorizacao + 10, &estado.semIntervencao),
    /* 7 */ Coleta(4140, kCampoVendedor, 1206, 3, 20, &estado.habilitaVendedor, nullptr),
    /* 8 */ Coleta(4141, kCampoSenhaVendedor, 1207, 3, 20, &estado.habilitaVendedor, nullptr),
    /* 9 */ Chamada(ColetaMedicamentosFarmaciaPopular),
    /* 10 */ Final(ExecutaAutorizacaoFarmaciaPopular),
    /* 11 */ ObtemCampoPasso(4140, kCampoVendedor, 1206, &estado.habilitaVendedor),
    /* 12 */ ObtemCampoPasso(4141, kCampoSenhaVendedor, 1207, &estado.habilitaVendedor),
    /* 13 */ Chamada(ColetaMedicamentosFarmaciaPopular),
    /* 14 */ Final(ExecutaAutorizacaoFarmaciaPopular),
};

PassoFluxo* CabecaAutorizacao() {
    return autorizacao;
}
PassoFluxo* CabecaVenda() {
    return venda;
}
PassoFluxo* CabecaCancelamento() {
    return cancelamento;
}

} // namespace

int32_t ColetaMedicamentosFarmaciaPopular(PassoFluxo*) {
    Lista* lista = RecriaListaMedicamentosPbm();
    if (!lista) return -4;
    char b[kTamanhoResposta];
    for (;;) {
        std::memset(b, 0, sizeof b);
        // The full line fits the limit: 2 + 13 + 20 + 4 + 13 + 2 characters and five separators
        // make 59. An empty answer ends the collection.
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1011, 0, 64, TextoMensagem(4123), b);
        if (r != COLETA_OK && r != kRespostaLinha) return -2;
        if (!b[0]) return RET_PROXIMO;
        Medicamento m{};
        if (r == kRespostaLinha) {
            if (!LinhaMedicamento(b, m)) return kLinhaInvalida;
        } else {
            if (!Copia(m.indice, sizeof m.indice, b)) {
                ExibeTamanhoInvalidoPbm();
                continue;
            }
            if (PerguntaMedicamento(m) != 0) return -2;
        }
        // The search runs for typed and one-line medicines alike, so either form can correct an
        // earlier entry with the same index.
        if (!Guarda(lista, BuscaIndice(lista, m.indice), m)) return -4;
    }
}

void EscreveMedicamentosFarmaciaPopular(EscritorCampos& e, bool autorizacao) {
    Lista* lista = ListaMedicamentosPbm();
    // The items are read as Medicamento, so the list must come from
    // ColetaMedicamentosFarmaciaPopular and not from a collector with another item type. The count
    // is not written here; callers put it before this call.
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        const auto* m = static_cast<const Medicamento*>(i);
        e.Texto(m->codigo);
        if (autorizacao) e.Texto(m->descricao);
        e.Texto(m->quantidade).Texto(m->preco);
        if (autorizacao) e.Texto(m->diaria);
    }
}

void RegistraFarmaciaPopular() {
    RegistraFuncaoModulo(550, 550, CabecaAutorizacao, nullptr);
    RegistraFuncaoModulo(552, 552, CabecaVenda, nullptr);
    // Both cancellations share one flow, and the hook receives the code that tells them apart.
    RegistraFuncaoModulo(553, 554, CabecaCancelamento, nullptr, DefineOpcaoFarmaciaPopular);
}
