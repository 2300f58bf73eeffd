// The customer proposals at the correspondent through the C API: an account opening for one
// to three holders or a company, pending until the host decides, and a payroll-loan request
// with its printed receipt, the shop's account read from its protected record.
#include "banking/BaseCB.h"

#include "support/ArquivoChavesTeste.h"

#include <algorithm>

namespace {

using namespace cb;

// Track and password capture are handed back to the host here, so a test can script the secret
// entries as CMD_LE_SENHA answers.
const std::string kIni = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                         "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3066;3260}";
// The item numbers hold for the menu built under kHabilita; enabling other transactions there can
// shift them.
constexpr int32_t kItemConsignado = 2;
constexpr int32_t kItemAbertura = 3;
// The account key is fixed width: bank 237, agency 1234, agency digit 5, the account 123456
// zero-filled to 13 digits, then the digit 12. It must agree with the five answers the opening
// tests script first.
const std::string kChave = "23712345000000012345612";

// Pads with blanks but also cuts: resize drops whatever passes n, so a 35-character name in a
// 32-character slot loses its last three letters. The payroll-loan test relies on that cut.
std::string Pad(std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
}

// The group-5 parameters: the proposals' code 777; current account with every modality,
// savings with the individual one.
Bytes Parametros() {
    // Each pair is a position and its text. The three texts lie side by side at 24, 27 and 30, so
    // each must stay three characters long.
    return RegistroH("23", {{24, "777"}, {27, "007"}, {30, "001"}}, 40);
}

// The customer data the server knows: the address (no complement) and the names given.
Bytes DadosCliente(const std::vector<std::string>& nomes) {
    // After the 051001 prefix the widths are 40, 8, 20, 30, 30 and 2. The 20 blanks are the
    // complement: being empty, it is asked for in the tests, while the filled parts are just
    // confirmed.
    const std::string endereco = "051001" + Pad("RUA DAS FLORES", 40) + Pad("120", 8) +
                                 Pad("", 20) + Pad("CENTRO", 30) + Pad("SAO PAULO", 30) + "SP";
    // The number of names follows the prefix, then 33 characters per name: a one-digit index from
    // 1 and the name in 32. Ten names or more would break this layout, since the count and the
    // index would take two digits.
    std::string n = "051002" + std::to_string(nomes.size());
    for (std::size_t i = 0; i < nomes.size(); ++i)
        n += std::to_string(i + 1) + Pad(nomes[i], 32);
    return Registro('A', B(endereco)) + Registro('A', B(n));
}

// The reply to the opening request: confirmation data, the customer's copy, a '/' record parting
// it from the shop's copy, and a display message.
Bytes Aberta() {
    return Registro('Z', B("CONF-ABERTURA")) + Registro('I', B("VIA CLIENTE ABERTURA")) +
           Registro('/', {}) + Registro('I', B("VIA LOJA ABERTURA")) +
           Registro('D', B("PROPOSTA ENVIADA"));
}

class PropostaCBTest : public BaseCB {
  protected:
    int32_t MenuCB() { return ChamaMenuCB(kHabilita); }
    // Gives the fields of the last request sent with that subcode. With no such request it returns
    // an empty list, so a comparison fails normally instead of calling back() on an empty vector.
    std::vector<std::string> Pedido(const std::string& subcodigo) const {
        const auto p = PedidosCB(subcodigo);
        return p.empty() ? std::vector<std::string>{} : Operacao(p.back());
    }
    // Queues answers not tied to a command, to be used in the order given. One too many or too few
    // shifts the answers behind it.
    void Respostas(std::initializer_list<const char*> textos) {
        for (const char* t : textos)
            host->Responde(t);
    }
    // Counts messages equal to the whole text; a message merely containing it does not count.
    int32_t Vezes(int32_t comando, const std::string& texto) const {
        const auto v = Mostrados(comando);
        return static_cast<int32_t>(std::count(v.begin(), v.end(), texto));
    }
};

// ---- Account opening ----

struct CasoAbertura {
    // Becomes the suffix of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char* nome;
    const char* modalidade; // option of the modality menu
    const char* quantidade; // holder count typed ("" not asked)
    // Drives the loops over the scripted answers and the expected fields. A company counts as one
    // holder, and the arrays of holder data allow at most three.
    int32_t titulares;
    // Not the same as the menu option: a company picks option 4, yet modality 1 is sent and the
    // person type J tells it apart.
    const char* enviada; // modality sent
    const char* pessoa;
};

class AberturaContaCBTest : public PropostaCBTest,
                            public ::testing::WithParamInterface<CasoAbertura> {};

// These three arrays run in parallel, indexed by holder. The CPFs have correct check digits, as a
// wrong one would be asked again and shift the script; the passwords differ so that swapped
// holders would show.
const char* kCpf[] = {"12345678909", "11144477735", "52998224725"};
const char* kNascimento[] = {"01011980", "15061975", "31121990"};
const char* kSenha[] = {"1111", "2222", "3333"};

// Server replies and host answers are all queued before MenuCB, because the whole dialogue runs
// inside that one call. Afterwards the two requests are rebuilt from the case and compared field
// by field.
TEST_P(AberturaContaCBTest, SendsTheHoldersAndTheAddressAndLeavesItPending) {
    const CasoAbertura& c = GetParam();
    const bool empresa = std::string(c.pessoa) == "J";
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros());
    // Individuals get three known names even when the case has one holder, so the expected request
    // also shows that the surplus names are left out.
    Responde(0, DadosCliente(empresa ? std::vector<std::string>{"PADARIA BOM PAO LTDA"}
                                     : std::vector<std::string>{"JOAO DA SILVA", "MARIA DA SILVA",
                                                                "JOSE DA SILVA"}));
    Responde(0, Aberta());
    // A second link is prepared because the confirmation goes out later, when Finaliza is called
    // after the menu call has ended.
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia(kIni);
    host->RespondeComando(CMD_MENU, std::to_string(kItemAbertura));
    // Bank, agency, agency digit, account and account digit, which the library joins into kChave.
    Respostas({"237", "1234", "5", "123456", "12"});
    host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_MENU, c.modalidade);
    if (empresa) {
        // A company gives its CNPJ and one date, with no question about the number of holders.
        Respostas({"11222333000181", "01012000"});
    } else {
        // An empty quantidade means the count is never asked; queuing it anyway would hand the
        // empty text to the next question.
        if (*c.quantidade) host->Responde(c.quantidade);
        for (int32_t i = 0; i < c.titulares; ++i)
            Respostas({kCpf[i], kNascimento[i]});
    }
    host->Responde("01310100");
    // The names known are confirmed; the secret entries typed twice.
    for (int32_t i = 0; i < c.titulares; ++i) {
        // Here "0" accepts the name shown; "1" would refuse it and lead to typing, as the next
        // test does.
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        // The entry 9999 belongs to the account, not to a holder, so it comes once, before the
        // first holder's own password. For two holders the order is 9999, 9999, 1111, 1111, 2222,
        // 2222.
        if (i == 0)
            host->RespondeComando(CMD_LE_SENHA, "9999").RespondeComando(CMD_LE_SENHA, "9999");
        host->RespondeComando(CMD_LE_SENHA, kSenha[i]).RespondeComando(CMD_LE_SENHA, kSenha[i]);
    }
    // Address and number confirmed; the complement never filled is asked and left empty.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_COLETA_CAMPO, "");
    // District, city and state are confirmed one by one, after the complement.
    for (int32_t i = 0; i < 3; ++i)
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();

    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_FALSE(perguntas.empty());
    EXPECT_EQ(perguntas[0].dados, empresa
                                      ? "Confirma Nome do Primeiro Titular: PADARIA BOM PAO LTDA?"
                                      : "Confirma Nome do Primeiro Titular: JOAO DA SILVA?");

    // The customer query starts with the account key, person type, modality and holder count. The
    // opening request has the same start with the password 9999 put before the count.
    std::vector<std::string> consulta = {kChave, c.pessoa, c.enviada, "1",
                                         std::to_string(c.titulares)};
    std::vector<std::string> abertura = {kChave, c.pessoa, c.enviada,
                                         "1",    "9999",   std::to_string(c.titulares)};
    const char* nomes[] = {"JOAO DA SILVA", "MARIA DA SILVA", "JOSE DA SILVA"};
    for (int32_t i = 0; i < c.titulares; ++i) {
        const std::string numero = std::to_string(i + 1);
        const std::string cpf = empresa ? "11222333000181" : kCpf[i];
        const std::string nasc = empresa ? "01012000" : kNascimento[i];
        // Dates are typed day first and sent year first: 15061975 is cut into 1975, 06 and 15 and
        // becomes 19750615.
        const std::string data = nasc.substr(4) + nasc.substr(2, 2) + nasc.substr(0, 2);
        consulta.insert(consulta.end(), {numero, cpf, data});
        // The opening repeats the query's number, document and date, with the name and the
        // holder's password between document and date.
        abertura.insert(abertura.end(), {numero, cpf, empresa ? "PADARIA BOM PAO LTDA" : nomes[i],
                                         kSenha[i], data});
    }
    consulta.push_back("01310100");
    // The empty text keeps the place of the unfilled complement; dropping it would move the
    // district and all that follows one field forward.
    abertura.insert(abertura.end(), {"RUA DAS FLORES", "120", "", "CENTRO", "SAO PAULO", "SP",
                                     "01310100", "VRS:001"});
    EXPECT_EQ(Pedido("10"), consulta);
    EXPECT_EQ(Pedido("20"), abertura);
    EXPECT_FALSE(Resultados(121).empty());
    // A successful call still leaves one pending record. Finaliza(1) then sends the host's
    // approval, counted as a single message 130.
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// The joint account with one holder shows that the modality sent follows the menu choice and not
// the number of holders: it sends 2 with a count of 1.
INSTANTIATE_TEST_SUITE_P(Casos, AberturaContaCBTest,
                         ::testing::Values(CasoAbertura{"individual", "1", "", 1, "1", "F"},
                                           CasoAbertura{"conjunta_um_titular", "2", "1", 1, "2",
                                                        "F"},
                                           CasoAbertura{"conjunta_dois", "2", "2", 2, "2", "F"},
                                           CasoAbertura{"solidaria_tres", "3", "3", 3, "3", "F"},
                                           CasoAbertura{"pessoa_juridica", "4", "", 1, "1", "J"}),
                         [](const auto& i) { return std::string(i.param.nome); });

// A count of 4, a CPF or CNPJ with a wrong check digit are asked again; a known name
// answered no goes to the host and is typed again.
struct CasoRecusa {
    const char* nome;
    const char* modalidade;
    std::vector<const char*> respostas; // from the holder count (or the CNPJ) to the CEP
    // Must be shown exactly once: the wrong value is refused and the next one accepted.
    const char* aviso;
};

class RecusaAberturaCBTest : public PropostaCBTest,
                             public ::testing::WithParamInterface<CasoRecusa> {};

// Each case puts one bad value in front of a good one, so the flow must repeat that question and
// then carry on normally. The known name is refused as well, which covers the typed replacement in
// the same run.
TEST_P(RecusaAberturaCBTest, TheFieldIsAskedAgainAndANameAnsweredNoIsTyped) {
    const CasoRecusa& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros());
    Responde(0, DadosCliente({"JOAO DA SILVA"}));
    Responde(0, Aberta());
    Inicia(kIni);
    host->RespondeComando(CMD_MENU, std::to_string(kItemAbertura));
    Respostas({"237", "1234", "5", "123456", "12"});
    host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_MENU, c.modalidade);
    for (const char* t : c.respostas)
        host->Responde(t);
    // Answering "1" rejects JOAO DA SILVA, and the name is then collected as a field.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1")
        .RespondeComando(CMD_COLETA_CAMPO, "JOAO S SILVA");
    // Four entries: the account's password twice and the single holder's twice. One holder is
    // enough in all cases, since the refused count of 4 is replaced by 1.
    for (int32_t i = 0; i < 4; ++i)
        host->RespondeComando(CMD_LE_SENHA, "1111");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_COLETA_CAMPO, "APTO 3");
    for (int32_t i = 0; i < 3; ++i)
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, c.aviso), 1);
    // The name refused went to the host as a result of its field type.
    EXPECT_EQ(Resultados(1134), std::vector<std::string>{"JOAO DA SILVA"});
    const auto abertura = Pedido("20");
    // Guards the fixed indexes below: five leading fields, the count at 5, then number, document,
    // name, password and date at 6 to 10.
    ASSERT_GE(abertura.size(), 11u);
    EXPECT_EQ(abertura[5], "1");
    EXPECT_EQ(abertura[8], "JOAO S SILVA");
    // Counted from the end, because the holder block varies in length: complement, district, city,
    // state, CEP and version are the last six.
    EXPECT_EQ(abertura[abertura.size() - 6], "APTO 3");
    EXPECT_EQ(Pendentes(), 1);
}

// For the CPF 123456789 the weighted sums are 210 and 255; modulo 11 they leave 1 and 2, giving
// the digits 0 and 9. So ...09 passes and ...00 is refused. The CNPJ pair also differs in its last
// digit alone.
INSTANTIATE_TEST_SUITE_P(
    Casos, RecusaAberturaCBTest,
    ::testing::Values(CasoRecusa{"quatro_titulares",
                                 "2",
                                 {"4", "1", "12345678909", "01011980", "01310100"},
                                 "Quantidade de titulares invalida"},
                      CasoRecusa{"cpf_invalido",
                                 "1",
                                 {"12345678900", "12345678909", "01011980", "01310100"},
                                 "CPF Invalido"},
                      CasoRecusa{"cnpj_invalido",
                                 "4",
                                 {"11222333000180", "11222333000181", "01012000", "01310100"},
                                 "Documento Invalido"}),
    [](const auto& i) { return std::string(i.param.nome); });

// ---- Payroll loan ----

class ConsignadoCBTest : public PropostaCBTest {
  protected:
    void SetUp() override {
        // The key file and the protected records live in the current folder.
        char atual[1024];
        // The old folder is kept before moving, because TearDown needs it to go back.
        ASSERT_EQ(ArquivoObtemDiretorio(atual, sizeof atual), 0);
        antes = atual;
        ASSERT_EQ(ArquivoMudaDiretorio(trabalho.caminho().c_str()), 0);
        // The key file is named without a path, so it must be written after the change of folder
        // and before IniciaConsignado or GravaContaLoja runs.
        EscreveArquivoTodo("VDCLICTL.BIN", ArquivoChavesTeste());
    }
    void TearDown() override {
        // The base is torn down while the test's folder is still current. Leaving the folder comes
        // next, before trabalho is destroyed along with the fixture.
        PropostaCBTest::TearDown();
        ArquivoMudaDiretorio(antes.c_str());
    }
    void IniciaConsignado() {
        Inicia(kIni + "[Seguranca]\r\nValorVerificacaoArquivoChaves=" +
               kVerificacaoArquivoChavesTeste + "\r\n");
    }
    // Stores agency, account and digit, separated by semicolons, as the protected record. Both
    // texts are local copies because the C call takes writable buffers; a positive result means it
    // was written.
    int32_t GravaContaLoja(std::string conta) {
        std::string chaves = "VDCLICTL.BIN";
        return GravaDadosCriptografados(chaves.data(), 8, conta.data(),
                                        static_cast<int32_t>(conta.size()), nullptr);
    }
    PastaTemporaria trabalho;
    std::string antes;
};

// The 'H' record: month and day at 2-5, the NSU at 77-82.
Bytes RespostaConsignado() {
    // Six characters, then 71 dots, bring the NSU to position 77: 6 + 71 = 77. Month 12 and day 27
    // sit at 2 to 5, so changing the filler's length would move the NSU.
    std::string h = "XX1227" + std::string(71, '.') + "654321" + "..";
    return Registro('D', B("SOLICITACAO REGISTRADA")) + Registro('H', B(h));
}

TEST_F(ConsignadoCBTest, TheRequestTextGoesWithTheShopsAccountAndPrintsItsReceipt) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros());
    // The name has 35 characters, longer than both the 32 of the server's slot and the 24 printed
    // on the receipt, so both cuts are exercised.
    Responde(0, DadosCliente({"MARIA APARECIDA DOS SANTOS OLIVEIRA"}));
    Responde(0, RespostaConsignado());
    IniciaConsignado();
    // The record has to exist before the menu call, which otherwise ends with -2 as the next test
    // shows.
    ASSERT_GT(GravaContaLoja("4321;98765;0"), 0);
    host->RespondeComando(CMD_MENU, std::to_string(kItemConsignado));
    Respostas({"12345678909", "01310100", "11987654321"});
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // the name
    for (int32_t i = 0; i < 2; ++i)
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_COLETA_CAMPO, ""); // no complement
    for (int32_t i = 0; i < 3; ++i)
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // The customer data asked for the shop's own account at bank 237.
    const auto consulta = Pedido("10");
    // The comparison below indexes the first field and copies from the second one on, so a short
    // request has to stop the test here.
    ASSERT_GE(consulta.size(), 8u);
    // Bank 237, agency 4321, a blank for the missing agency digit, 98765 filled to 13 digits, and
    // the digit 0 as 00.
    EXPECT_EQ(consulta[0], "2374321 000000009876500"); // no agency digit
    // No birth date is asked for a loan, so its field carries the fixed 19000101.
    EXPECT_EQ(std::vector<std::string>(consulta.begin() + 1, consulta.end()),
              (std::vector<std::string>{"F", "01", "01", "1", "1", "12345678909", "19000101",
                                        "01310100"}));
    std::vector<PedidoCB> texto;
    // The request text travels under request number 246, apart from the correspondent's subcodes,
    // so it is picked from the whole log; exactly one must be there.
    for (const auto& p : Livro())
        if (p.requisicao == 246) texto.push_back(p);
    ASSERT_EQ(texto.size(), 1u);
    const auto& campos = texto[0].campos;
    ASSERT_GE(campos.size(), 6u);
    EXPECT_EQ(campos[0], "189");
    EXPECT_EQ(campos[2], "1");
    EXPECT_EQ(campos[3], "10");
    EXPECT_EQ(campos[4], "Solicitacao de Emprestimo Consignado\r\n\r\n"
                         "Sr/Sra MARIA APARECIDA DOS SANTOS OLIVE\r\n" // 32 characters
                         "Tel: 11987654321\r\n\r\n"
                         "CPF:         12345678909\r\n"
                         "CEP:         01310100\r\n"
                         "Endereco:    RUA DAS FLORES\r\n"
                         "Numero:      120\r\n"
                         "Complemento: \r\n"
                         "Bairro:      CENTRO\r\n"
                         "Cidade:      SAO PAULO\r\n"
                         "Estado:      SP\r\n");
    EXPECT_EQ(campos[5], "0");
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"654321"});
    const auto comprovante = Resultados(121);
    ASSERT_EQ(comprovante.size(), 1u);
    // Both copies of the receipt, results 121 and 122, carry the same text.
    EXPECT_EQ(Resultados(122), comprovante);
    // The date comes from the 'H' record's 1227, turned round to day and month. Receipt lines end
    // in a bare line feed, unlike the request text with its CR LF.
    EXPECT_NE(comprovante[0].find("Data: 27/12\n"), std::string::npos) << comprovante[0];
    EXPECT_NE(comprovante[0].find("Nome: MARIA APARECIDA DOS SANT\n"), std::string::npos);
    EXPECT_NE(comprovante[0].find("End:  RUA DAS FLORES,120\n"), std::string::npos);
    EXPECT_NE(comprovante[0].find("Tel:  11987654321\n"), std::string::npos);
    EXPECT_NE(comprovante[0].find("NSU:  654321\n\n\n"), std::string::npos);
    // Unlike an account opening, the loan request leaves nothing for the host to decide.
    EXPECT_EQ(Pendentes(), 0);
}

// The key file is there but no account was stored, so the protected record is what is lacking. The
// call ends right after the menu choice, before a CPF is asked or the customer data requested.
TEST_F(ConsignadoCBTest, WithoutTheShopsProtectedAccountTheStartGivesMinus2) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros());
    IniciaConsignado();
    host->RespondeComando(CMD_MENU, std::to_string(kItemConsignado));
    EXPECT_EQ(MenuCB(), -2);
    EXPECT_TRUE(PedidosCB("10").empty());
}

} // namespace
