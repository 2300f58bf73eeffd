// Pague-Facil through the C API: the server-driven menus scripted level by level, the
// contents of the chosen set, the value and its confirmation, and the payments.
#include "banking/BaseCB.h"

namespace {

using namespace cb;

std::string Nome(const std::string& t, std::size_t n = 40) {
    std::string r = t;
    r.resize(n, ' ');
    return r;
}
std::string Doze(int64_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%012lld", static_cast<long long>(v));
    return t;
}

// The start's reply: cash, debit and the bank's debit card offered, operation 805 with every
// account type, and both SC-5000 blocks.
Bytes InicioAceito(bool blocos = true) {
    Bytes r = RegistroH("05", {{25, "1"}, {27, "1"}, {29, "1"}}, 30) +
              RegistroH("29", {{24, "805"}, {27, "11111"}}, 40);
    // Each block holds the request its length gives: card read "CRD" with "ABC", the PIN
    // entry's key "KEY1234567" at index "07".
    if (blocos)
        r = r + Registro('A', B("060001   0CRD005ABC")) +
            Registro('A', B("060002   1 07012KEY1234567ZZ"));
    return r;
}
// A menu level's 'Q' record: prefix, position, more flag and the items (code + name).
Bytes Nivel(const std::string& prefixo, int posicao, int mais,
            const std::vector<std::pair<std::string, std::string>>& itens) {
    char cab[8];
    std::snprintf(cab, sizeof cab, "%02d%d%02d", posicao, mais, static_cast<int>(itens.size()));
    std::string d = prefixo.substr(0, 3) + cab;
    for (const auto& [codigo, nome] : itens)
        d += codigo + Nome(nome);
    return Registro('Q', B(d));
}
// An input set: code, name and its fields (code, name, type, kind, length).
struct CampoPF {
    std::string codigo, nome, tipo, natureza;
    int tamanho;
};
Bytes Conjunto(const std::string& codigo, const std::string& nome, const std::vector<CampoPF>& f,
               int mais = 0) {
    char m[4];
    std::snprintf(m, sizeof m, "%02d", static_cast<int>(f.size()));
    std::string d = "02801" + std::to_string(mais) + "  " + codigo + Nome(nome, 20) + m;
    for (const CampoPF& c : f) {
        char t[4];
        std::snprintf(t, sizeof t, "%02d", c.tamanho);
        d += c.codigo + Nome(c.nome, 20) + c.tipo + c.natureza + t;
    }
    return Registro('Q', B(d));
}
Bytes Valores(int64_t minimo, int64_t maximo, int64_t adicional, std::vector<int64_t> fixos) {
    char n[4];
    std::snprintf(n, sizeof n, "%02d", static_cast<int>(fixos.size()));
    std::string d = "028010  " + Doze(minimo) + Doze(maximo) + Doze(adicional) + n;
    for (int64_t v : fixos)
        d += Doze(v);
    return Registro('Q', B(d));
}
Bytes Aprovado() {
    return RegistrosAprovacao();
}

class PagueFacilCBTest : public BaseCB {
  protected:
    // The requests of the network, decoded.
    std::vector<PedidoCB> PedidosPF() const {
        std::vector<PedidoCB> v;
        for (const auto& p : Livro())
            if (p.mensagem == 1 && !p.campos.empty() && p.campos[0] == "805") v.push_back(p);
        return v;
    }
    // The fields from the given one up to the standard trailer.
    static std::vector<std::string> Desde(const PedidoCB& p, std::size_t de) {
        std::vector<std::string> v;
        for (std::size_t i = de; i < p.campos.size() && p.campos[i].rfind("VRSCLI:", 0) != 0; ++i)
            v.push_back(p.campos[i]);
        return v;
    }
    // The four fixed levels scripted with one item each.
    void QuatroNiveis() {
        Responde(0, Nivel("028", 1, 0, {{"001", " Agua "}}));
        Responde(0, Nivel("02801", 1, 0, {{"RS", "Rio Grande do Sul"}}));
        Responde(0, Nivel("02801", 1, 0, {{"12345", "Companhia"}}) +
                        Registro('M', B("Aviso@linha 2")));
        Responde(0, Nivel("02801", 1, 0, {{"54321", "Conta de agua"}}));
    }
};

TEST_F(PagueFacilCBTest, CashPaymentThroughTheSixLevels) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, InicioAceito());
    // Segment: three, more offered; "Outras Opcoes" asks again with the position plus 1.
    Responde(0, Nivel("028", 4, 1, {{"001", "A"}, {"002", "B"}, {"003", "C"}}));
    QuatroNiveis();
    Responde(0, Conjunto("S01", "Matricula", {{"01", "Matricula", "N", "01", 5}}));
    Responde(0, Valores(1000, 5000, 150, {2500}));
    Responde(0, Aprovado());
    Responde(0, {}); // the confirmation
    Inicia();

    host->RespondeComando(CMD_MENU, "4"); // Outras Opcoes
    for (int i = 0; i < 4; ++i)
        host->RespondeComando(CMD_MENU, "1");
    // The single set is taken silently; its field typed twice, a letter and a mismatch first.
    host->RespondeComando(CMD_COLETA_CAMPO, "12A45")
        .RespondeComando(CMD_COLETA_CAMPO, "12345")
        .RespondeComando(CMD_COLETA_CAMPO, "12346")
        .RespondeComando(CMD_COLETA_CAMPO, "12345")
        .RespondeComando(CMD_COLETA_CAMPO, "12345");
    host->RespondeComando(CMD_MENU, "2"); // the range
    host->Responde("5001").Responde("0000005000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_MENU, "1"); // Dinheiro
    ASSERT_EQ(PagaCB(324), 0);

    const auto menus = Mostrados(CMD_MENU);
    ASSERT_GE(menus.size(), 7u);
    EXPECT_EQ(menus[0], "1:A;2:B;3:C;4:Outras Opcoes;");
    EXPECT_EQ(menus[2], "1:Rio Grande do Sul;");
    EXPECT_EQ(menus[5], "1:R$ 25,00;2:R$ 10,00 a R$ 50,00;");
    const auto p = PedidosPF();
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(Desde(p[0], 2), (std::vector<std::string>{"6", "00"}));
    EXPECT_EQ(Desde(p[1], 2), (std::vector<std::string>{"6", "10", "1", "1"}));
    EXPECT_EQ(Desde(p[2], 2), (std::vector<std::string>{"6", "10", "1", "5"}));
    EXPECT_EQ(Desde(p[3], 2), (std::vector<std::string>{"6", "10", "2", "1", "001"}));
    EXPECT_EQ(Desde(p[4], 2), (std::vector<std::string>{"6", "10", "3", "1", "RS"}));
    EXPECT_EQ(Desde(p[5], 2), (std::vector<std::string>{"6", "10", "4", "1", "12345"}));
    EXPECT_EQ(Desde(p[6], 2), (std::vector<std::string>{"6", "10", "5", "1", "54321"}));
    EXPECT_EQ(Desde(p[7], 2),
              (std::vector<std::string>{"6", "10", "6", "1", "S01", "12345", "12345"}));
    EXPECT_EQ(Desde(p[8], 2), (std::vector<std::string>{"6", "10", "7", "5000", "150"}));
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Aviso\nlinha 2"), esperas.end());
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Valor invalido"), 2);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Valor nao confere"), 1);
    const auto perguntas = Mostrados(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_EQ(perguntas[0], "Confirme Valor: 50,00 + 1,50?");
    EXPECT_EQ(Resultados(750), (std::vector<std::string>{"5000"}));
    EXPECT_EQ(Resultados(751), (std::vector<std::string>{"150"}));
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

TEST_F(PagueFacilCBTest, BackFromAFieldReturnsToTheMenuAndALongFieldGoesWhole) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, InicioAceito());
    QuatroNiveis();
    const Bytes conjunto = Conjunto("S03", "Referencia", {{"01", "Referencia", "A", "03", 99}});
    Responde(0, conjunto);
    // The single set was taken silently: back from its field returns to the products.
    Responde(0, Nivel("02801", 1, 0, {{"54321", "Conta de agua"}}));
    Responde(0, conjunto);
    Responde(0, Valores(0, 0, 0, {1234}));
    Inicia();
    for (int i = 0; i < 4; ++i)
        host->RespondeComando(CMD_MENU, "1");
    const std::string longo(99, 'x');
    host->RespondeComando(CMD_COLETA_CAMPO, "", COLETA_VOLTA);
    host->RespondeComando(CMD_MENU, "1");
    host->RespondeComando(CMD_COLETA_CAMPO, longo);
    host->RespondeComando(CMD_MENU, "1");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // not confirmed
    EXPECT_EQ(PagaCB(324), -2);
    const auto p = PedidosPF();
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(Desde(p[6], 2)[2], "4");
    EXPECT_EQ(Desde(p[7], 2)[2], "5");
    // Nothing of the abandoned answer stays; the 99 characters go whole.
    EXPECT_EQ(Desde(p[8], 2), (std::vector<std::string>{"6", "10", "6", "1", "S03", longo}));
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(PagueFacilCBTest, TheTopMenuOptionPaysABarCodeSet) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, InicioAceito());
    QuatroNiveis();
    // The only set is a bar code: taken silently, its text after the ':' is the content.
    Responde(0, Conjunto("S02", "Codigo de barras", {{"01", "Barras", "A", "02", 44}}));
    Responde(0, Valores(0, 0, 0, {1234}));
    Responde(0, Aprovado());
    Inicia();
    host->RespondeComando(CMD_MENU, "3"); // the top menu: Pague-Facil
    for (int i = 0; i < 4; ++i)
        host->RespondeComando(CMD_MENU, "1");
    host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, "0:" + kBarras1.substr(2));
    host->RespondeComando(CMD_MENU, "1"); // the value
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_MENU, "1"); // Dinheiro
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                p = "{TransacoesAdicionaisHabilitadas=3273}";
    ASSERT_EQ(CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                             operador.data(), p.data()),
              0);
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("3:Pague-Facil;"), std::string::npos);
    const auto p6 = PedidosPF();
    ASSERT_EQ(p6.size(), 8u);
    EXPECT_EQ(Desde(p6[6], 2),
              (std::vector<std::string>{"6", "10", "6", "1", "S02", kBarras1.substr(2)}));
    EXPECT_EQ(Desde(p6[7], 2), (std::vector<std::string>{"6", "10", "7", "1234", "0"}));
    EXPECT_EQ(Mostrados(CMD_PERGUNTA_SIM_NAO),
              (std::vector<std::string>{"Confirme Valor: 12,34?"}));
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace

namespace {

using namespace cb;

struct CasoFalha {
    const char* nome;
    int passo; // 0 start lost, 1 no blocks, 2 empty segment level, 3 the value refused
    int32_t esperado;
    const char* mensagem;
};

class PagueFacilFalhasTest : public PagueFacilCBTest,
                             public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(PagueFacilFalhasTest, EndsWithItsCodeAndNothingPaid) {
    const CasoFalha& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    if (c.passo == 0) {
        servidor.Recebe().Fecha();
    } else {
        Responde(0, InicioAceito(c.passo != 1));
        if (c.passo == 2) Responde(0, Nivel("028", 1, 0, {}));
        if (c.passo == 3) {
            QuatroNiveis();
            Responde(0, Conjunto("S01", "Sem campos", {}));
            Responde(0, Valores(0, 0, 0, {1234}));
        }
    }
    Inicia();
    host->RespondeSempre(CMD_MENU, "1");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(PagaCB(324), c.esperado);
    if (c.mensagem) {
        const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
        EXPECT_NE(std::find(esperas.begin(), esperas.end(), c.mensagem), esperas.end());
    }
    if (c.passo == 3) {
        // Fixed values only: no value entry, and the question without an addition.
        EXPECT_EQ(Mostrados(CMD_PERGUNTA_SIM_NAO),
                  (std::vector<std::string>{"Confirme Valor: 12,34?"}));
        EXPECT_TRUE(Resultados(750).empty());
    }
    for (const auto& p : PedidosPF())
        EXPECT_NE(p.campos.size() > 4 ? p.campos[4] : "", "7");
    EXPECT_EQ(Pendentes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PagueFacilFalhasTest,
    ::testing::Values(CasoFalha{"InicioPerdido", 0, -5, nullptr},
                      CasoFalha{"SemBlocos", 1, -42, "Servico Temporariamente Indisponivel"},
                      CasoFalha{"NivelVazio", 2, -100, "Dados Invalidos"},
                      CasoFalha{"ValorRecusado", 3, -2, nullptr}),
    [](const ::testing::TestParamInfo<CasoFalha>& i) { return std::string(i.param.nome); });

} // namespace
