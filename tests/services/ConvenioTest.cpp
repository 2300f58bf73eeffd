// Agreement-based pharmacy benefits through the C API: the eligibility with its agreement,
// document and dependant, medicines authorised in batches, the consultation without a code,
// and a cancellation whose unanswered request keeps the card number masked.
#include "services/BaseServicos.h"

#include "session/EstadoPersistente.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace servicos;

// Drives functions 540, 541 and 543 with a scripted server and a scripted host, then checks the
// requests sent, the results handed over and the files on disk. The tests share one order:
// Abertura, the server's replies if there are any, Inicia, the host's answers, and Paga last.
// Answers are matched to questions by their order, so one added or dropped shifts those after it.
const std::string kEan = "7891000000011";
const std::string kCPF = "52998224725";
const std::string kCartao = "4111111111111111";

// Pads t with spaces to the width n of a fixed reply column. t must not be longer than n, because
// the subtraction is unsigned.
std::string Largura(const std::string& t, std::size_t n) {
    return t + std::string(n - t.size(), ' ');
}

class ConvenioTest : public BaseServicos {
  protected:
    // Joins the bytes of the regular files under the test folder, leaving out .dmp, so that one
    // search covers them all. A folder that cannot be opened gives an empty string.
    std::string Arquivos() const {
        std::string t;
        std::error_code erro;
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho(), erro)) {
            if (!e.is_regular_file(erro) || e.path().extension() == ".dmp") continue;
            std::ifstream f(e.path(), std::ios::binary);
            t.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return t;
    }
};

TEST_F(ConvenioTest, AConsultationWithoutACodeEndsUnsent) {
    Abertura();
    Inicia();
    host->Responde("");
    EXPECT_EQ(Paga(541), 0);
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(ConvenioTest, AnEligibilityAuthorisesMedicinesInBatchesOfEleven) {
    Abertura();
    // The 02 counts two entries of 6 + 30 + 20 characters. The code of the chosen one, 000002,
    // comes back in the later requests.
    Responde(0, Registro('Q', B("024"
                                "02"
                                "000001" +
                                Largura("CONVENIO UM", 30) + Largura("EXTRA", 20) + "000002" +
                                Largura("CONVENIO DOIS", 30) + Largura("", 20))));
    const std::string dados = Largura("PLANO", 20) + Largura("JOSE", 40) + Largura("EMPRESA", 40) +
                              "1234567"
                              "0001"
                              "0002"
                              "01"
                              "DEP001" +
                              Largura("MARIA", 40);
    Responde(0, Registro('A', B("ELEG1")) + Registro('Q', B("025" + dados)));
    for (int i = 0; i < 3; ++i)
        Responde(0, Registro('A', B("AUT" + std::to_string(i))) +
                        Registro('5', B("PRODX:id=" + kEan + ",vl=100;")));
    Inicia();
    // A single dependant is chosen without a menu.
    host->Responde("2").Responde("2").Responde(kCPF);
    // 23 medicines make batches of 11, 11 and 1, hence three authorisation replies and five
    // requests in all.
    for (int i = 0; i < 23; ++i)
        host->Responde(kEan + ";INT;DESC;1;100;90", 10000);
    host->Responde("").RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Paga(540), 0);
    EXPECT_TRUE(host->erros.empty());
    // The padding of the columns is trimmed, and an empty second text still leaves its
    // parentheses.
    EXPECT_EQ(Mostrados(CMD_MENU)[0], "1:CONVENIO UM (EXTRA);2:CONVENIO DOIS ();");
    ASSERT_EQ(Pedidos().size(), 5u);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"185", "", "5"}));
    EXPECT_EQ(CamposSemAdm(1), (std::vector<std::string>{"185", "", "6", "000002", "2", kCPF}));
    const std::string contagens[] = {"11", "11", "1"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto c = CamposSemAdm(2 + i);
        ASSERT_GE(c.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 7),
                  (std::vector<std::string>{"185", "", "4", "000002", "2", kCPF, contagens[i]}));
    }
    // The eligibility code goes with the first batch, each authorisation code with the next.
    const auto primeiro = CamposSemAdm(2);
    // Seven leading fields and 11 medicines of 6 fields each put this code at index 73. That index
    // holds for full batches only, not for the last one.
    EXPECT_EQ(primeiro[7 + 66], "ELEG1");
    EXPECT_EQ(CamposSemAdm(3)[7 + 66], "AUT0");
    EXPECT_EQ(primeiro[7 + 66 + 3], "DEP001");
    EXPECT_EQ(Resultados(4022), std::vector<std::string>{"000002"});
    EXPECT_EQ(Resultados(4026), (std::vector<std::string>{"DEP001", "DEP001"}));
    EXPECT_EQ(Resultados(4027), std::vector<std::string>{Largura("MARIA", 40)});
    EXPECT_EQ(Resultados(1039), std::vector<std::string>{Largura("JOSE", 40)});
    EXPECT_EQ(Resultados(1030), (std::vector<std::string>{"ELEG1", "AUT0", "AUT1", "AUT2"}));
    EXPECT_EQ(Resultados(4017).size(), 3u);
}

TEST_F(ConvenioTest, ACancellationKeepsTheCardMaskedOnDisk) {
    Abertura();
    std::string emDisco;
    // The reply is built while the request is still unanswered, so this is the moment to read what
    // the call has stored.
    servidor.Recebe().Responde([&](const RequisicaoDecodificada& req) {
        emDisco = Arquivos();
        return MontaRespostaV1(req, 0, RegistrosAprovacao());
    });
    Inicia();
    host->Responde("")
        .Responde("1")
        .Responde(kCartao)
        .Responde("1250")
        .Responde("27122026")
        .Responde("654321");
    EXPECT_EQ(Paga(543), 0);
    EXPECT_TRUE(host->erros.empty());
    // The request carries the whole card number. The date is typed before 654321 but sent after
    // it.
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"185", "", "3", "1", kCartao, "1250",
                                                         "654321", "27122026"}));
    // An empty snapshot would make the search below pass without proving anything.
    EXPECT_FALSE(emDisco.empty());
    EXPECT_EQ(emDisco.find(kCartao), std::string::npos);
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
