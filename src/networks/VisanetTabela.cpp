// The card table of network 125 (the "Outros Cielo" cards and the table consultations) and
// the report of the PIN pad's identity and keys.
#include "devices/ServicosDispositivos.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"
#include "networks/Visanet.h"
#include "networks/VisanetInterno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace visanet;

namespace {

// Keeps a static copy of the card table loaded from the host, builds the "Outros Cielo" menu from
// it and turns the chosen entry into a flow step. The marks in Estado tie menu numbers to table
// entries, so the menu has to be built before a choice is looked up. A differing table
// identification only sets a flag; the reload waits for CarregaTabelaDesatualizada, which the menu
// calls first. Separately, the PIN pad's details are reported to the host when they have changed,
// without disturbing the request and reply in progress.
constexpr uint8_t kRequisicao = 240;
constexpr int32_t kTamanhoTabela = 956;
// Within an entry, positions 0 to 3 hold the product code, 4 and 5 the type, 6 to 45 the name and
// 46 a digit that picks the class. Entry i starts at 18 + 47 * i, so entry 2 is at 112.
constexpr int32_t kTamanhoEntradaTabela = 47;
constexpr int32_t kInicioEntradas = 18;
// Entries wholly inside the table.
constexpr int32_t kEntradasTabela = (kTamanhoTabela - kInicioEntradas) / kTamanhoEntradaTabela;

struct EstadoTabela {
    uint8_t tabela[kTamanhoTabela] = {};
    int32_t carregada = 0;
    // Set when the identification differs and cleared with the rest of the struct when a load
    // starts, even if that load then fails.
    int32_t desatualizada = 0;
};
EstadoTabela tabela;

int32_t EntradasTabela() {
    // The count is two bytes, low one first: 3 and 1 read as 259, which the limits cut to 19. They
    // also keep every index inside marcas.
    const int32_t n = tabela.tabela[16] | (tabela.tabela[17] << 8);
    return std::min({n, kEntradasTabela, kMaximoEntradas});
}
const char* EntradaTabela(int32_t i) {
    return reinterpret_cast<const char*>(tabela.tabela + kInicioEntradas +
                                         i * kTamanhoEntradaTabela);
}
// Reads exactly n digits, so "0015" gives 15. One character that is not a digit, a blank included,
// makes the result -1 instead of a partial number.
int32_t NumeroEntrada(const char* e, int32_t p, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (e[p + i] < '0' || e[p + i] > '9') return -1;
        v = v * 10 + (e[p + i] - '0');
    }
    return v;
}

// Lays the fields one after another, each with its terminator, and appends the PIN pad's data.
// With an empty ADM field they take 4 + 1 + 3 + 1 + 1 = 10 bytes, so that data starts at offset
// 10. A field that does not fit turns n to -1, and later fields leave it so.
int32_t Pedido(std::vector<char>& pedido) {
    pedido.assign(512, '\0');
    int32_t n = 0;
    auto campo = [&](const char* t) {
        const std::size_t k = std::strlen(t);
        if (n < 0 || static_cast<std::size_t>(n) + k + 1 > pedido.size()) {
            n = -1;
            return;
        }
        std::memcpy(pedido.data() + n, t, k);
        n += static_cast<int32_t>(k) + 1;
    };
    campo("125");
    char adm[256];
    campo(TextoCampoADM(adm, sizeof adm) > 0 ? adm : "");
    campo("49");
    campo("");
    campo("");
    if (n < 0) return -1;
    return n + MontaDadosPinPadMensagem(pedido.data(), n, static_cast<int32_t>(pedido.size()),
                                        kRedeVisanet);
}

void DefineCodigoMenu(const char* produto) {
    CopiaTextoLimitado(AtributosDaTransacao().codigoMenuConsulta, produto,
                       sizeof AtributosDaTransacao().codigoMenuConsulta);
}

// The function code changes only once field 12 is stored, so a failure leaves the current function
// as it was.
int32_t DefineClasse(int32_t classe) {
    if (ArmazenaCampo(12, std::to_string(classe).c_str()) != 0) return -4;
    DefineCodigoFuncaoAtual(classe);
    return 0;
}

} // namespace

// Empties the table before asking, so a failed load leaves no entries and both flags at 0. A reply
// that arrives is parsed whatever its code, and that code is the result.
int32_t visanet::CarregaTabelaCartoesVisanet() {
    tabela = EstadoTabela{};
    std::vector<char> pedido;
    const int32_t n = Pedido(pedido);
    if (n < 1) return -1;
    uint16_t codigo = 0;
    // Its own reply block: the load runs inside an opening.
    std::vector<uint8_t> resposta(kTamanhoRespostaNavro);
    const int32_t r = EnviaRecebeSimples(kRequisicao, 0, pedido.data(), n, resposta.data(),
                                         kTamanhoRespostaNavro, &codigo, 0);
    if (r < 1) return r;
    LeTabelaCartoesVisanet(resposta.data(), r);
    return codigo;
}

void visanet::LeTabelaCartoesVisanet(const uint8_t* resposta, int32_t n) {
    tabela = EstadoTabela{};
    const uint8_t* p = resposta;
    int32_t restantes = std::min(n, kTamanhoRespostaNavro);
    RegistroServicoBruto s{};
    while (LeRegistroServico(p, restantes, &s) == 1) {
        // The extended record 'O', cut at the table's size.
        if (s.estendido && s.codigoReal == 'O') {
            // Cleared for each 'O' record, so a short one is followed by zeros and a second one
            // leaves nothing of the first.
            std::memset(tabela.tabela, 0, sizeof tabela.tabela);
            std::memcpy(tabela.tabela, s.dados,
                        static_cast<std::size_t>(std::min(s.tamanho, kTamanhoTabela)));
        }
        p += s.consumidos;
        restantes -= s.consumidos;
    }
    if ((tabela.tabela[16] | (tabela.tabela[17] << 8)) > 0) tabela.carregada = 1;
}

int32_t visanet::EntradasTabelaVisanet() {
    return EntradasTabela();
}

void visanet::CarregaTabelaDesatualizada() {
    if (!tabela.desatualizada) return;
    // Outside an opening the link is made first; a full opening loads the table itself.
    if (!ConexaoAtiva() || !ServidorConectado()) {
        DesconectaServidor();
        if (ConectaServidorNavro(-1, 1, 1) != 0) return;
        if (!tabela.desatualizada) return;
    }
    CarregaTabelaCartoesVisanet();
}

void visanet::MarcaTabelaDesatualizada(const uint8_t* dados, int32_t n) {
    // Needs a leading 1 and ten bytes after it, compared with bytes 6 to 15 of the table, just
    // before its count. Equal bytes leave the flag as it is.
    if (n < 11 || dados[0] != 1) return;
    if (std::memcmp(dados + 1, tabela.tabela + 6, 10) != 0) tabela.desatualizada = 1;
}

int32_t visanet::TabelaDesatualizada() {
    return tabela.desatualizada;
}

int32_t visanet::TabelaCarregada() {
    return tabela.carregada;
}

int32_t* visanet::HabilitacaoOutrosCielo() {
    // Points into the static table, whose address stays the same across loads, so a holder of the
    // pointer sees each new value.
    return &tabela.carregada;
}

int32_t MontaMenuOutrosCieloVisanet(PassoFluxo*) {
    // Comes before the count is taken, since a reload replaces the entries.
    CarregaTabelaDesatualizada();
    const int32_t n = EntradasTabela();
    if (n <= 0) return 0;
    char* menu = TextoMenu();
    menu[0] = '\0';
    std::memset(E().marcas, 0, sizeof E().marcas);
    int32_t listadas = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char* e = EntradaTabela(i);
        if (!CartaoPermitido(NumeroEntrada(e, 4, 2), NumeroEntrada(e, 0, 4))) continue;
        // Keeps the menu number under the entry's index, 0 for an entry left out. If entries 0 and
        // 2 pass the filter and 1 does not, marcas starts 1, 0, 2 and the menu shows items 1 and
        // 2.
        E().marcas[i] = ++listadas;
        std::string nome(e + 6, 40);
        // For a name of blanks the search gives npos, and npos + 1 wraps to 0, which erases the
        // whole name.
        nome.erase(nome.find_last_not_of(' ') + 1);
        const std::string item = std::to_string(listadas) + ":" + nome + ";";
        ConcatenaTextoLimitado(menu, item.c_str(), TAMANHO_TEXTO_MENU);
    }
    return listadas;
}

int32_t SelecionaOutrosCieloVisanet(int32_t opcao, PassoFluxo** alvo) {
    const int32_t n = EntradasTabela();
    int32_t indice = -1;
    for (int32_t i = 0; i < n; ++i)
        if (E().marcas[i] == opcao) indice = i;
    if (indice < 0) {
        RetiraCartao(6173);
        return -1;
    }
    const char* e = EntradaTabela(indice);
    const std::string produto(e, 4);
    DefineCodigoMenu(produto.c_str());
    Estado& s = E();
    // Both are set back to 1 first, because type 24 turns them off below and the state outlives
    // this choice.
    s.opcaoMagnetico = 1;
    s.perguntaValor = 1;
    std::string nome(e + 6, 40);
    nome.erase(nome.find_last_not_of(' ') + 1);
    if (!Entrega(2053, nome)) return -2;
    const int32_t tipo = NumeroEntrada(e, 4, 2);
    int32_t passo = 0;
    // Types 15, 31 and 60 name their own step. The others, 24 included, leave passo at 0 and get
    // it from position 46 of the entry.
    switch (tipo) {
    case 15:
        if (DefineClasse(2)) return -4;
        passo = 207;
        break;
    case 24:
        s.opcaoMagnetico = 0;
        s.perguntaValor = 0;
        break;
    case 31:
        if (ArmazenaCampo(0, "0") != 0 || DefineClasse(3)) return -4;
        passo = 155;
        break;
    case 60:
        // The points redemption: a card-type record of '0' but its product code.
        std::memset(s.registro, '0', kTamanhoEntrada);
        s.registro[kTamanhoEntrada] = '\0';
        // The four characters fill positions 7 to 10 and end right before kNome; no terminator is
        // copied into the record.
        std::memcpy(s.registro + kProduto, produto.c_str(), 4);
        passo = 277;
        break;
    default:
        break;
    }
    if (passo == 0) {
        // '0' leads to class 3 and step 161, '1' to class 2 and step 177. Another character gives
        // -41 and leaves *alvo untouched.
        if (e[46] == '0') {
            if (DefineClasse(3)) return -4;
            passo = 161;
        } else if (e[46] == '1') {
            if (DefineClasse(2)) return -4;
            passo = 177;
        } else {
            return -41;
        }
    }
    *alvo = Passo(passo);
    return RET_DESVIA;
}

namespace {

// Consults with the first entry of the given type; later ones of that type are not tried. The menu
// is built first for its effects, the reload of an outdated table among them, and with nothing
// listed the flow goes on.
int32_t ConsultaPorTipo(int32_t tipo) {
    if (MontaMenuOutrosCieloVisanet(nullptr) <= 0) return RET_PROXIMO;
    const int32_t n = EntradasTabela();
    for (int32_t i = 0; i < n; ++i) {
        const char* e = EntradaTabela(i);
        if (NumeroEntrada(e, 4, 2) != tipo) continue;
        const std::string produto(e, 4);
        DefineCodigoMenu(produto.c_str());
        const int32_t r = ExecutaConsultaTransacao(nullptr);
        // Success becomes RET_DESVIA, which keeps RET_PROXIMO for the case where no consultation
        // was made. Negative results pass through and other ones become -100.
        if (r == RET_PROXIMO) return RET_DESVIA;
        if (r < 0) return r;
        return -100;
    }
    return RET_PROXIMO;
}

} // namespace

int32_t ConsultaCartaoTipo05Visanet(PassoFluxo*) {
    return ConsultaPorTipo(5);
}

int32_t ConsultaCartaoTipo04Visanet(PassoFluxo*) {
    return ConsultaPorTipo(4);
}

// ---- The PIN pad's report ----

void visanet::EnviaDadosPinPadVisanet() {
    if (!InformacoesPinPadAlteradas()) return;
    // The consultation's request and reply are still read after this: both are kept.
    GuardaRequisicaoNavro guarda;
    if (!guarda.Pronta() || !RespostaNavro()) return;
    std::vector<uint8_t> resposta(RespostaNavro(), RespostaNavro() + kTamanhoRespostaNavro);
    // Restoring in a destructor covers every return below. This object is declared after the copy
    // and so is destroyed first, while the copy still exists; the copy is wiped once it has been
    // put back.
    struct Restaura {
        std::vector<uint8_t>& copia;
        ~Restaura() {
            std::memcpy(RespostaNavro(), copia.data(), copia.size());
            ApagaBufferSeguro(copia.data(), copia.size());
        }
    } restaura{resposta};
    EscritorCampos e;
    e.Texto("125").Texto("39").Texto("1");
    // The general information's status, else the one of network 3.
    const std::string status = StatusGeralPinPad();
    e.Texto(status != "00" ? status.c_str() : CampoOuVazio(StatusAdquirentePinPad(3)));
    e.P("0:").P(InformacaoGeralPinPad()).Fim();
    e.P("3:").P(CampoOuVazio(InformacaoAdquirentePinPad(3))).Fim();
    const std::string ksnDes = KsnPinPad(0), ksnTdes = KsnPinPad(1);
    // One of the two is enough for the pair form: with only the second present, the field reads
    // "DUKPT:;" followed by it.
    if (ksnDes.empty() && ksnTdes.empty())
        e.P("DUKPT:").P("No DUKPT").Fim();
    else
        e.P("DUKPT:").P(ksnDes.c_str()).P(';').P(ksnTdes.c_str()).Fim();
    if (Configuracao().versaoAutomacaoCielo[0])
        e.P("VRSAUTOM:").P(Configuracao().versaoAutomacaoCielo).Fim();
    e.Externo([](char* p, int32_t n) { return MontaDadosPinPadMensagem(p, 0, n, kRedeVisanet); });
    // A report that outgrew the buffer is dropped whole, before anything is sent or recorded.
    if (e.Excedida()) return;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicao, 0, e.Tamanho(), &codigo, 1);
    // The date, the record and the sent mark below are written only after a reply has come.
    if (n <= 0) return;
    char hoje[16] = {};
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
    GravaDataInformacoesPinPad(hoje);
    uint8_t registro[kTamanhoInformacoesPinPad] = {};
    MontaRegistroInformacoesPinPad(registro);
    GravaInformacoesPinPadEnviadas(registro, ServidorInformacoesPinPad());
    MarcaInformacoesPinPadEnviadas();
}
