/*
 * Runs two step tables, an account opening and a payroll-loan request, with the field slots
 * carrying the data from step to step. Both begin with the parameter query, because the starters
 * and menus depend on the codes its reply brings. A customer-data query then fills name and
 * address slots, and the confirming steps offer those values before asking for new ones. The last
 * step turns the slots into one request. The shared flags in prop decide which options and holder
 * steps are offered; the tables hold their addresses, so a change shows at once in a running flow.
 */
#include "banking/PropostaCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/ParametrosCB.h"
#include "engine/ExportacoesProtecao.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/rotaux.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicosModulosMensagens.h"
#include "security/ArquivoChaves.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace fluxo;

constexpr int32_t kRequisicaoTexto = 246;
constexpr int32_t kRegistroContaLoja = 8;
// The buffer that receives the shop's account has one byte more than this for the terminator.
constexpr std::size_t kMaximoContaLoja = 64;
constexpr std::size_t kMaximoDisplay = 159;
// Enough for the reply's NSU, which ends at character 83; the rest of a longer 'H' record is
// dropped.
constexpr std::size_t kMaximoH = 85;
// With its six-character label such as "Nome: ", a value of 24 fills the receipt's line of 30
// characters.
constexpr std::size_t kLarguraComprovante = 24;
constexpr int32_t kMensagemConsulta = 5009;

// Each flag is 0 or 1 and an int32_t because the step tables take int32_t pointers as enabling
// conditions. The object must stay at its address for as long as the tables are used.
struct EstadoProposta {
    int32_t corrente = 0, poupanca = 0;
    int32_t individual = 0, conjuntaEOu = 0, conjuntaE = 0;
    int32_t coletaQtde = 0, segundo = 0, terceiro = 0;
} prop;

// A null from ObtemCampo becomes an empty view, so callers can compare without a null test. The
// view owns nothing; code that needs a C string or a lasting value copies it.
std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

// The view may be a slice of a record with no terminator after it, so it is copied before its
// c_str() is passed on.
int32_t Armazena(int32_t slot, std::string_view v) {
    return ArmazenaCampo(slot, std::string(v).c_str()) != 0 ? -4 : 0;
}

// Only spaces at the end go: "ANA  " gives "ANA", and a field of blanks gives an empty string,
// which the reply reader takes as nothing to store.
std::string Aparado(std::string_view v) {
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return std::string(v);
}

// The last character stays whatever it is: "0012" gives "12", "000" gives "0" and an empty text
// stays empty.
std::string SemZerosEsquerda(std::string_view v) {
    while (v.size() > 1 && v.front() == '0')
        v.remove_prefix(1);
    return std::string(v);
}

std::string AAAAMMDD(int32_t slot) {
    return VencimentoAAAAMMDD(std::string(Campo(slot)).c_str());
}

// The modality of slot 183 as a number (0 when absent).
int32_t Modalidade() {
    return ConverteTextoParaInt(std::string(Campo(183)).c_str());
}

// Only an exact "1" in slot 122 means a company; an empty slot or any other text is sent as "F".
std::string Pessoa() {
    return Campo(122) == "1" ? "J" : "F";
}

// ---- Steps ----

int32_t IniciaOperacaoAberturaContaCB(PassoFluxo*) {
    // Here the second and third codes only say whether the current and savings options appear: -1
    // (not received) and 0 both hide them. DefineModalidadesContaCB later reads the same two
    // fields as bit masks.
    const ParametrosContaCB& p = ParametrosCB();
    prop.corrente = p.codigoProposta2 > 0;
    prop.poupanca = p.codigoProposta3 > 0;
    return IniciaOperacaoCB(p.codigoProposta);
}

// The opening flow starts the same operation a second time here, after the customer query and
// before the names and address are confirmed.
int32_t IniciaOperacaoPropostaCB(PassoFluxo*) {
    const int32_t r = IniciaOperacaoCB(ParametrosCB().codigoProposta);
    // Set whatever the start returned; r still decides how the flow goes on.
    MarcasDosModulos().marcaBanco2 = 1;
    return r;
}

// Fills from the stored shop account and from fixed values the slots that the opening flow asks
// for, so this flow needs no account or modality menu. It must run before MontaChaveContaCB and
// before the customer query, which sends several of these slots.
int32_t IniciaOperacaoConsignadoCB(PassoFluxo*) {
    if (Armazena(122, "0") != 0 || Armazena(74, "237") != 0) return -4;
    // The shop's own account, kept protected: agency;account;digit.
    char conta[kMaximoContaLoja + 1] = {};
    // A negative length becomes -2, and the loop below then stores nothing. The buffer starts
    // zeroed, so resto is a valid string even if nothing was written.
    const int32_t n = ObtemDadosCriptografadosInterno(kNomeArquivoChaves, kRegistroContaLoja, conta,
                                                      sizeof conta, nullptr);
    int32_t r = n < 0 ? -2 : 0;
    std::string_view resto(conta);
    // The parts go to the slots in this order: "1234;56789;0" puts 1234 in slot 123, 56789 in 75
    // and 0 in 125. An empty or absent part leaves its slot as it was, and the first failed store
    // stops the loop.
    for (int32_t slot : {123, 75, 125}) {
        if (r != 0) break;
        const std::size_t p = resto.find(';');
        const std::string_view parte = resto.substr(0, p);
        resto = p == std::string_view::npos ? std::string_view() : resto.substr(p + 1);
        if (!parte.empty()) r = Armazena(slot, parte);
    }
    // Wiped before the result is tested, so that the failure path clears the account as well.
    // resto points into this buffer and must not be used after this line.
    ApagaBufferSeguro(conta, sizeof conta);
    if (r != 0) return r;
    // "01" in slot 183 reads as modality 1 and "1" in 184 as a single holder. Slot 186 supplies
    // the first holder's date in the customer query, as no step of this flow asks for it.
    for (const auto& [slot, valor] : {std::pair<int32_t, const char*>{183, "01"},
                                      {52, "01"},
                                      {184, "1"},
                                      {186, "01011900"},
                                      {251, "0"}})
        if (Armazena(slot, valor) != 0) return -4;
    return IniciaOperacaoCB(ParametrosCB().codigoProposta);
}

// Runs between the account-type menu and the modality menu, since it needs the choice in slot 52
// and sets the flags the second menu shows its options by.
int32_t DefineModalidadesContaCB(PassoFluxo*) {
    const ParametrosContaCB& p = ParametrosCB();
    const std::string_view tipo = Campo(52);
    // The clamp matters for a code not received: -1 has all its bits set and would enable every
    // modality. An account type other than "1" or "2" gives a mask of 0, which enables none.
    const int32_t mascara = tipo == "1"   ? std::max(0, p.codigoProposta2)
                            : tipo == "2" ? std::max(0, p.codigoProposta3)
                                          : 0;
    // A mask of 5 (binary 101) enables the individual and the third modality but not the second.
    // The individual bit also enables the menu's fourth option, the company one.
    prop.individual = (mascara & 1) != 0;
    prop.conjuntaEOu = (mascara & 2) != 0;
    prop.conjuntaE = (mascara & 4) != 0;
    return RET_PROXIMO;
}

// Modalities 1 to 3 are persons. For 4, the company, slot 183 is rewritten to "1" after the person
// type is set, so later steps and the requests see an individual account held by a company. Any
// other number changes nothing.
int32_t DefineTipoPessoaCB(PassoFluxo*) {
    const int32_t m = Modalidade();
    if (m >= 1 && m <= 3 && Armazena(122, "0") != 0) return -4;
    if (m == 4 && (Armazena(122, "1") != 0 || Armazena(183, "1") != 0)) return -4;
    return RET_PROXIMO;
}

// Must follow DefineTipoPessoaCB: a company's modality 4 has become 1 by then, so it too gets one
// holder and no question about the number.
int32_t DefineQtdeTitularesCB(PassoFluxo*) {
    if (Modalidade() == 1) {
        if (Armazena(184, "1") != 0) return -4;
        // One holder: nothing asked of a second or third from an earlier choice.
        prop.coletaQtde = prop.segundo = prop.terceiro = 0;
    } else {
        // Enables the step that asks the number of holders; its validator then sets the flags of
        // the second and third.
        prop.coletaQtde = 1;
    }
    return RET_PROXIMO;
}

int32_t DesviaPessoaJuridicaCB(PassoFluxo*) {
    // RET_DESVIA takes the jump to the company's CNPJ, date and postcode steps; otherwise the flow
    // runs on into the holders' steps.
    return Campo(122) == "1" ? RET_DESVIA : RET_PROXIMO;
}

// Accepts exactly one character from 1 to 3. A refused answer returns before the holder flags are
// touched.
int32_t ValidaQtdeTitularesCB(PassoFluxo*) {
    const std::string_view t = Campo(184);
    if (t.size() != 1 || t[0] < '1' || t[0] > '3') {
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(1411));
        return RET_REPETE;
    }
    // "2" turns on the second holder only, "3" both. The flags enable the CPF and date steps here
    // and the name and secret steps after the query.
    prop.segundo = t[0] >= '2';
    prop.terceiro = t[0] == '3';
    return RET_PROXIMO;
}

// The check digits of the holder's CPF or the company's CNPJ in the step's slot.
int32_t ValidaCPFTitularCB(PassoFluxo* passo) {
    // A missing step and a failed check share one ending: the message, then the same field asked
    // again.
    if (passo && ValidaCPF(std::string(Campo(passo->IndiceCampo)).c_str()) == 1) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, "CPF Invalido");
    return RET_REPETE;
}
int32_t ValidaCNPJTitularCB(PassoFluxo* passo) {
    if (passo && ValidaCNPJ(std::string(Campo(passo->IndiceCampo)).c_str()) == 1)
        return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(6222));
    return RET_REPETE;
}

// Offers a value the slot already holds, such as one brought by the customer query, as a yes/no
// question. Yes keeps it; no, or an empty slot, leads to an ordinary collection with the step's
// own limits.
int32_t ColetaCampoConfirmadoCB(PassoFluxo* passo) {
    if (!passo) return -100;
    if (const char* valor = CampoPreenchido(passo->IndiceCampo)) {
        // A copy, because the text is needed again after the question, when the slot's own buffer
        // need no longer hold it.
        const std::string v(valor);
        char texto[256];
        std::snprintf(texto, sizeof texto, "%s %s: %s?", TextoMensagem(250),
                      TextoMensagem(static_cast<int32_t>(passo->IdMensagem)), v.c_str());
        char resposta[8] = "0";
        const int32_t a =
            ColetaCampo(CMD_PERGUNTA_SIM_NAO, passo->TipoCampo, 0, 1, texto, resposta);
        // Going back is kept apart from other failures, so that the flow can return one step
        // instead of ending with -2.
        if (a == COLETA_VOLTA) return RET_VOLTA_1;
        if (a != COLETA_OK) return -2;
        // "0" is yes, and it is also the initial content of the buffer, so an answer left
        // unwritten keeps the value.
        if (resposta[0] == '0') return RET_PROXIMO;
        if (RecebeResultado(passo->TipoCampo, v.c_str()) != 0) return -2;
    }
    // Collected as an ordinary step of its slot.
    PassoFluxo coleta = *passo;
    // Only the local copy changes type and loses its function. The table's entry stays as it is,
    // so the next run offers the value again.
    coleta.Tipo = PASSO_COLETA;
    coleta.Funcao = nullptr;
    return ExecutaPassoColeta(&coleta);
}

// Writes one group per holder: number, CPF, then name and secret for an opening only, then the
// date. The customer query and the opening share it so that their holder order cannot drift apart.
void EscreveTitulares(EscritorCampos& e, bool abertura) {
    const struct {
        const char* numero;
        int32_t cpf, nome, senha, data;
        bool ativo;
    } titulares[] = {{"1", 185, 194, 199, 186, true},
                     {"2", 187, 195, 200, 188, prop.segundo != 0},
                     {"3", 189, 196, 201, 190, prop.terceiro != 0}};
    for (const auto& t : titulares) {
        // An absent holder writes no fields, not even empty ones. The number of groups therefore
        // has to agree with slot 184, which both requests write ahead of them.
        if (!t.ativo) continue;
        e.Texto(t.numero).Campo(t.cpf);
        // The cut to 16 characters matches the limit of the Secreta steps that collect these
        // slots.
        if (abertura) e.Campo(t.nome).Texto(std::string(Campo(t.senha).substr(0, 16)).c_str());
        e.Texto(AAAAMMDD(t.data).c_str());
    }
}

// Sends operation "10" with the holders' documents and dates and the postcode. The reply fills the
// name and address slots, so this step has to come before the confirming ones.
int32_t ConsultaDadosClienteCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(5);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "10");
    e.Campo(109).Texto(Pessoa().c_str()).Campo(183).Campo(52).Campo(184);
    EscreveTitulares(e, false);
    e.Campo(98);
    int32_t n = 0;
    if (const int32_t r = EnviaPedidoCB(e, 0, 0, &n); r != 0) return r;
    std::string display;
    // The display text is shown even when storing a slot failed; only then is the -4 returned.
    const int32_t r = LeDadosClienteCB(n, &display);
    if (!display.empty())
        ColetaCampo(CMD_MENSAGEM, kMensagemConsulta, 0, 0, display.c_str(), nullptr);
    return r != 0 ? r : RET_PROXIMO;
}

// The closing step of the opening, operation "20". It sends the query's identification again and
// adds the secrets, the names and the address as confirmed.
int32_t ExecutaAberturaContaCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(5);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "20");
    e.Campo(109).Texto(Pessoa().c_str()).Campo(183).Campo(52);
    e.Texto(std::string(Campo(197).substr(0, 16)).c_str()).Campo(184);
    EscreveTitulares(e, true);
    // The house number loses its leading zeros here, so "0012" goes as "12"; the other address
    // parts go as the slots hold them.
    e.Campo(93).Texto(SemZerosEsquerda(Campo(94)).c_str()).Campo(191).Campo(99).Campo(192);
    e.Campo(193).Campo(98);
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Texto("VRS:001");
    int32_t n = 0;
    // A nonzero result ends the step before the conclusion, so ConcluiAprovacaoContaCB runs only
    // with a reply of n bytes.
    if (const int32_t r = EnviaPedidoCB(e, 0, 1, &n); r != 0) return r;
    return ConcluiAprovacaoContaCB(n, ParametrosCB().codigoProposta);
}

// The request text with its tags replaced; an absent value takes its tag away.
std::string Preenche(std::string texto,
                     std::initializer_list<std::pair<const char*, std::string>> tags) {
    for (const auto& [tag, valor] : tags)
        for (std::size_t p = texto.find(tag); p != std::string::npos; p = texto.find(tag, p)) {
            texto.replace(p, std::string_view(tag).size(), valor);
            // The search goes on after the inserted value. Without this, a value containing its
            // own tag would be found and replaced for ever.
            p += valor.size();
        }
    return texto;
}

// Builds the whole request text from the slots. An empty slot removes only its tag: the label
// "Complemento:" stays on its line, so the layout is the same for every customer.
std::string TextoSolicitacao() {
    const std::string modelo = "Solicitacao de Emprestimo Consignado\r\n\r\n"
                               "Sr/Sra <CLIENTE/>\r\n"
                               "Tel: <TEL/>\r\n\r\n"
                               "CPF:         <CPF/>\r\n"
                               "CEP:         <CEP/>\r\n"
                               "Endereco:    <END/>\r\n"
                               "Numero:      <NUM/>\r\n"
                               "Complemento: <COMPL/>\r\n"
                               "Bairro:      <BAI/>\r\n"
                               "Cidade:      <CID/>\r\n"
                               "Estado:      <UF/>\r\n";
    auto c = [](int32_t slot) { return std::string(Campo(slot)); };
    return Preenche(modelo, {{"<CLIENTE/>", c(194)},
                             {"<TEL/>", c(6)},
                             {"<CPF/>", c(185)},
                             {"<CEP/>", c(98)},
                             {"<END/>", c(93)},
                             {"<NUM/>", c(94)},
                             {"<COMPL/>", c(191)},
                             {"<BAI/>", c(99)},
                             {"<CID/>", c(192)},
                             {"<UF/>", c(193)}});
}

// Sends the request as text instead of a transaction, then reads the display text, NSU and receipt
// from the reply. The receipt is handed out only after every check has passed.
int32_t ExecutaSolicitacaoConsignadoCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    const std::string texto = TextoSolicitacao();
    e.Texto("189").Adm().Texto("1").Texto("10").Texto(texto.c_str()).Campo(251);
    // Checked before anything is shown or sent, so that a request too long for the buffer never
    // leaves.
    if (e.Excedida()) return -100;
    MostraCB(CMD_MENSAGEM, TextoMensagem(5));
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoTexto, 0, e.Tamanho(), &codigo, 1);
    // A refused request is tested before the length, as it ends with -100 while an absent reply
    // ends with -5.
    if (RequisicaoRecusada()) return -100;
    if (n <= 0) return -5;
    // A nonzero code is explained to the operator and becomes the step's result, except 131, which
    // counts as -5 like a missing reply.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo == 131 ? -5 : codigo;
    }
    std::string display, nsu, comprovante;
    const int32_t r = LeRespostaConsignadoCB(n, &display, &nsu, &comprovante);
    if (!display.empty())
        ColetaCampo(CMD_MENSAGEM, kMensagemConsulta, 0, 0, display.c_str(), nullptr);
    if (r != 0) return r;
    // No 'H' record means no receipt, which is still a success; the NSU and the receipt results
    // are then not reported.
    if (comprovante.empty()) return 0;
    if (!nsu.empty() && RecebeResultado(133, nsu.c_str()) != 0) return -2;
    // The same text goes out under both 121 and 122. A failure at either ends the step with -2
    // although the request has already been sent.
    if (RecebeResultado(121, comprovante.c_str()) != 0) return -2;
    if (RecebeResultado(122, comprovante.c_str()) != 0) return -2;
    return 0;
}

// ---- Flows ----

constexpr PassoFluxo Confirmado(uint32_t mensagem, int32_t slot, int32_t tipo, uint16_t minimo,
                                uint16_t maximo, int32_t* habilitacao = nullptr) {
    // The step goes through ColetaCampoConfirmadoCB, which reads the message, slot, type and
    // length limits back from this entry.
    return fluxo::Registro(PASSO_COLETA_FUNCAO, mensagem, slot, tipo, minimo, maximo, -1,
                           habilitacao, ColetaCampoConfirmadoCB, nullptr);
}
// A step without a message, for a secret of at most 16 characters, optionally tied to a holder's
// flag.
constexpr PassoFluxo Secreta(int32_t slot, int32_t* habilitacao = nullptr) {
    return Coleta(0, slot, -1, 0, 16, habilitacao, nullptr);
}

// Jumps point at entries by index, so inserting or removing a step means renumbering the targets
// and the index comments. A person runs steps 24 to 32 and jumps over the company's 33 to 35; both
// paths meet at the query in 36. Falling out of either menu reaches the "not enabled" ending,
// which the options skip by jumping past it.
PassoFluxo abertura[] = {
    /*  0 */ Chamada(ConsultaParametrosPropostaCB),
    /*  1 */ Chamada(IniciaOperacaoAberturaContaCB),
    /*  2 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /*  3 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /*  4 */ Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),
    /*  5 */ Coleta(1304, 75, 629, 1, 6, nullptr, nullptr),
    /*  6 */ Coleta(1327, 125, 630, 1, 2, nullptr, nullptr),
    /*  7 */ Chamada(MontaChaveContaCB),
    /*  8 */ Menu(241, 52, nullptr),
    /*  9 */ Opcao(321, 79, 1, &prop.corrente, nullptr, &abertura[13]),
    /* 10 */ Opcao(322, 80, 2, &prop.poupanca, nullptr, &abertura[13]),
    /* 11 */ FimMenu(),
    /* 12 */ Final(ExibeTrnNaoHabilitada),
    /* 13 */ Chamada(DefineModalidadesContaCB),
    /* 14 */ Menu(1406, 183, nullptr),
    /* 15 */ Opcao(1407, 3067, 1, &prop.individual, nullptr, &abertura[21]),
    /* 16 */ Opcao(1408, 3068, 2, &prop.conjuntaEOu, nullptr, &abertura[21]),
    /* 17 */ Opcao(1409, 3069, 3, &prop.conjuntaE, nullptr, &abertura[21]),
    /* 18 */ Opcao(1444, 3228, 4, &prop.individual, nullptr, &abertura[21]),
    /* 19 */ FimMenu(),
    /* 20 */ Final(ExibeTrnNaoHabilitada),
    /* 21 */ Chamada(DefineTipoPessoaCB),
    /* 22 */ Chamada(DefineQtdeTitularesCB),
    /* 23 */ ChamadaDesvio(DesviaPessoaJuridicaCB, &abertura[33]),
    /* 24 */ Coleta(1410, 184, 1132, 1, 1, &prop.coletaQtde, ValidaQtdeTitularesCB),
    /* 25 */ Coleta(1413, 185, 502, 11, 11, nullptr, ValidaCPFTitularCB),
    /* 26 */ Coleta(1414, 186, 1051, 8, 8, nullptr, ValidaDataAteHojeCampo),
    /* 27 */ Coleta(1415, 187, 502, 11, 11, &prop.segundo, ValidaCPFTitularCB),
    /* 28 */ Coleta(1416, 188, 1051, 8, 8, &prop.segundo, ValidaDataAteHojeCampo),
    /* 29 */ Coleta(1417, 189, 502, 11, 11, &prop.terceiro, ValidaCPFTitularCB),
    /* 30 */ Coleta(1418, 190, 1051, 8, 8, &prop.terceiro, ValidaDataAteHojeCampo),
    /* 31 */ Coleta(94, 98, 555, 8, 9, nullptr, ValidaCep),
    /* 32 */ Desvio(&abertura[36]),
    /* 33 */ Coleta(252, 185, 502, 14, 14, nullptr, ValidaCNPJTitularCB),
    /* 34 */ Coleta(1412, 186, 1133, 8, 8, nullptr, ValidaDataAteHojeCampo),
    /* 35 */ Coleta(94, 98, 555, 8, 9, nullptr, ValidaCep),
    /* 36 */ Chamada(ConsultaDadosClienteCB),
    /* 37 */ Chamada(IniciaOperacaoPropostaCB),
    /* 38 */ Confirmado(1419, 194, 1134, 1, 35),
    /* 39 */ Secreta(197),
    /* 40 */ Secreta(198),
    /* 41 */ Secreta(199),
    /* 42 */ Secreta(202),
    /* 43 */ Confirmado(1420, 195, 1134, 1, 35, &prop.segundo),
    /* 44 */ Secreta(200, &prop.segundo),
    /* 45 */ Secreta(203, &prop.segundo),
    /* 46 */ Confirmado(1421, 196, 1134, 1, 35, &prop.terceiro),
    /* 47 */ Secreta(201, &prop.terceiro),
    /* 48 */ Secreta(204, &prop.terceiro),
    /* 49 */ Confirmado(257, 93, 550, 1, 40),
    /* 50 */ Confirmado(96, 94, 551, 1, 7),
    /* 51 */ Confirmado(254, 191, 1135, 0, 20),
    /* 52 */ Confirmado(92, 99, 556, 1, 30),
    /* 53 */ Confirmado(255, 192, 1136, 1, 30),
    /* 54 */ Confirmado(256, 193, 1137, 2, 2),
    /* 55 */ Final(ExecutaAberturaContaCB),
};

// The account comes from step 1, so MontaChaveContaCB follows it directly. The postcode is asked
// before the query because the query sends it, and the telephone may stay empty. This table has no
// jumps, so its order alone fixes the path.
PassoFluxo consignado[] = {
    /*  0 */ Chamada(ConsultaParametrosPropostaCB),
    /*  1 */ Chamada(IniciaOperacaoConsignadoCB),
    /*  2 */ Chamada(MontaChaveContaCB),
    /*  3 */ Coleta(115, 185, 502, 11, 11, nullptr, ValidaCPFTitularCB),
    /*  4 */ Coleta(94, 98, 555, 8, 9, nullptr, ValidaCep),
    /*  5 */ Coleta(5121, 6, 522, 0, 16, nullptr, nullptr),
    /*  6 */ Chamada(ConsultaDadosClienteCB),
    /*  7 */ Confirmado(9496, 194, 1134, 1, 35),
    /*  8 */ Confirmado(257, 93, 550, 1, 40),
    /*  9 */ Confirmado(96, 94, 551, 1, 8),
    /* 10 */ Confirmado(254, 191, 1135, 0, 20),
    /* 11 */ Confirmado(92, 99, 556, 1, 30),
    /* 12 */ Confirmado(255, 192, 1136, 1, 30),
    /* 13 */ Confirmado(256, 193, 1137, 2, 2),
    /* 14 */ Final(ExecutaSolicitacaoConsignadoCB),
};

// A name of 30 characters loses its last six; a shorter one is left as it is, without padding.
std::string Corta(std::string_view v) {
    return std::string(v.substr(0, kLarguraComprovante));
}

} // namespace

// Walks every record and never stops early: after a failed store r keeps -4 while the remaining
// records are still read. Records of other kinds are ignored, and of several display records the
// last one wins.
int32_t LeDadosClienteCB(int32_t n, std::string* display) {
    int32_t r = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        // A negative size counts as an empty record instead of turning into a huge unsigned
        // length.
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        if (reg.codigoReal == 'D' || reg.codigoReal == 'M') {
            *display = std::string(d.substr(0, kMaximoDisplay));
            // Only the 'M' kind uses '@' as its line break; a 'D' text keeps the character.
            if (reg.codigoReal == 'M') std::replace(display->begin(), display->end(), '@', '\n');
            return;
        }
        // Seven characters are the least that hold the "0510" mark, the two-digit kind and one
        // more. The length test also keeps the subtraction of 7 further down from wrapping.
        if (reg.codigoReal != 'A' || d.size() < 7 || ParteCB(d, 0, 4) != "0510") return;
        // Blank parts are skipped, so a customer unknown to the server does not wipe what the slot
        // already holds.
        auto guarda = [&](int32_t slot, std::string_view v) {
            const std::string t = Aparado(v);
            if (!t.empty() && Armazena(slot, t) != 0) r = -4;
        };
        // Kind 1 carries the address in adjoining parts from character 6 to 136 (6+40=46, 46+8=54
        // and so on). Kind 2 carries holder names, and other kinds store nothing.
        const int32_t tipo = DigitosCB(d, 4, 2);
        if (tipo == 1) {
            // Each part only as far as the record holds it.
            const std::pair<int32_t, std::pair<std::size_t, std::size_t>> partes[] = {
                {93, {6, 40}},  {94, {46, 8}},    {191, {54, 20}},
                {99, {74, 30}}, {192, {104, 30}}, {193, {134, 2}}};
            for (const auto& [slot, p] : partes)
                guarda(slot, ParteCB(d, p.first, p.second));
        } else if (tipo == 2) {
            // A negative count is taken as no entries before the conversion to an unsigned size.
            const int32_t quantidade = std::max(0, DigitosCB(d, 6, 1));
            // Each entry is one holder digit and a 32-character name. A record of 80 characters
            // holds (80-7)/33 = 2 whole entries, so a count of 3 is cut to 2.
            const std::size_t cabem = (d.size() - 7) / 33;
            const std::size_t k = std::min(static_cast<std::size_t>(quantidade), cabem);
            for (std::size_t i = 0; i < k; ++i) {
                const std::string_view entrada = d.substr(7 + i * 33, 33);
                // Holders 1, 2 and 3 go to slots 194, 195 and 196, the name slots EscreveTitulares
                // writes. An entry with another digit is skipped and the following ones are still
                // read.
                const int32_t titular = entrada[0] - '0';
                if (titular >= 1 && titular <= 3) guarda(193 + titular, entrada.substr(1, 32));
            }
        }
    });
    return r;
}

int32_t LeRespostaConsignadoCB(int32_t n, std::string* display, std::string* nsu,
                               std::string* comprovante) {
    // The record is copied out so that the receipt can be built after the walk has ended.
    std::string h;
    bool temH = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        if (reg.codigoReal == 'D') {
            *display = std::string(d.substr(0, kMaximoDisplay));
        } else if (reg.codigoReal == 'H') {
            h = std::string(d.substr(0, kMaximoH));
            temH = true;
        }
    });
    // Both outputs stay as the caller passed them, and the caller takes an empty receipt as
    // nothing to print.
    if (!temH) return 0;
    const std::string_view hv = h;
    // The NSU only when the record holds it whole.
    if (hv.size() >= 83) *nsu = Aparado(hv.substr(77, 6));
    std::string data;
    // Characters 4-5 go before 2-3: a record beginning "000315" prints "15/03". A shorter record
    // leaves the date blank.
    if (hv.size() >= 6) data = std::string(hv.substr(4, 2)) + "/" + std::string(hv.substr(2, 2));
    // Joins street, number and complement with commas, as in "Rua A,12,Ap 3". Unfilled slots add
    // no comma, and the result is cut to the receipt's width afterwards.
    std::string endereco(Campo(93));
    for (int32_t slot : {94, 191})
        if (CampoPreenchido(slot)) endereco += "," + std::string(Campo(slot));
    const std::string modelo = "  *** Bradesco Promotora ***  \n\n"
                               "    Solicitacao de Analise    \n"
                               "    De Credito Consignado     \n\n"
                               "Data: <DAT/>\n"
                               "Nome: <NOM/>\n"
                               "End:  <END/>\n"
                               "Tel:  <TEL/>\n"
                               "NSU:  <NSU/>\n\n\n"
                               "Prezado Cliente,              \n"
                               "nosso promotor estara entrando\n"
                               "em contato no telefone acima  \n"
                               "indicado.                     \n";
    *comprovante = Preenche(modelo, {{"<NSU/>", *nsu},
                                     {"<DAT/>", data},
                                     {"<NOM/>", Corta(Campo(194))},
                                     {"<END/>", Corta(endereco)},
                                     {"<TEL/>", Corta(Campo(6))}});
    return 0;
}

// Assigns into the same object instead of replacing it, so the flag addresses held in the tables
// stay valid. The parameters received from the server are not touched.
void ReiniciaPropostaCB() {
    prop = EstadoProposta{};
}

// Hands out the static table itself: the caller does not own it, and changes to its entries would
// last into later runs.
PassoFluxo* FluxoAberturaContaCB() {
    return abertura;
}
PassoFluxo* FluxoConsignadoCB() {
    return consignado;
}
