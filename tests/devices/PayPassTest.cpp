// The contactless reader: its frames, the answer checks, and the operator's wait against the
// simulated reader at the far end of a pseudo-terminal.
#include "devices/AmbienteNavPin.h"
#include "devices/PayPass.h"
#include "foundation/NumerosDatas.h"
#include "session/DialogoHost.h"
#include "support/LeitorSemContatoSimulado.h"
#include "support/PseudoTerminal.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using Roteiro = LeitorSemContatoSimulado::Roteiro;

// "123456789" is the customary CRC check text, and 0x29B1 is its known CRC-16 result for a start
// value of 0xFFFF. A start value of 0 must agree with CalculaCrc16.
TEST(PayPassQuadro, CommandFrameAndCrcVariant) {
    const uint8_t check[] = "123456789";
    EXPECT_EQ(CalculaCrc16Inicial(check, 9, 0xFFFF), 0x29B1);
    EXPECT_EQ(CalculaCrc16Inicial(check, 9, 0), CalculaCrc16(check, 9));

    const uint8_t tempo = 30;
    uint8_t quadro[32];
    // 17 bytes: ten of header with its zero, command, subcommand, two of length with the high byte
    // first, one of data and two of CRC. The expected string needs its explicit size of 15, since
    // it has zero bytes inside.
    ASSERT_EQ(MontaQuadroPayPass(2, 1, &tempo, 1, quadro, sizeof quadro), 17);
    std::string esperado("ViVOtech2\0\x02\x01\x00\x01\x1E", 15);
    const uint16_t crc = LeitorSemContatoSimulado::Crc(esperado);
    esperado += static_cast<char>(crc & 0xFF); // low byte first
    esperado += static_cast<char>(crc >> 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(quadro), 17), esperado);
    // One byte less than the frame needs is refused.
    EXPECT_EQ(MontaQuadroPayPass(2, 1, &tempo, 1, quadro, 16), PAYPASS_SEM_MEMORIA);
}

TEST(PayPassQuadro, AnswerChecks) {
    // The literals are split because "\x03abc" would be read as a single hexadecimal escape. The
    // result is 7 bytes: length 3, "abc", length 2, "12".
    const std::string dados("\x03" "abc" "\x02" "12", 7);
    struct Caso {
        const char* nome;
        std::string resposta;
        std::size_t tamanho;
        int32_t esperado;
    } casos[] = {
        {"good", LeitorSemContatoSimulado::Resposta(2, 0, dados), 64, 7},
        {"crc low byte first", LeitorSemContatoSimulado::Resposta(2, 0, dados, true), 64, PAYPASS_CRC},
        {"status", LeitorSemContatoSimulado::Resposta(2, 1, dados), 64, PAYPASS_STATUS},
        {"other command", LeitorSemContatoSimulado::Resposta(3, 0, dados), 64, PAYPASS_INCOMPLETA},
        {"cut", LeitorSemContatoSimulado::Resposta(2, 0, dados).substr(0, 20), 64, PAYPASS_INCOMPLETA},
        {"over the buffer", LeitorSemContatoSimulado::Resposta(2, 0, dados), 6, PAYPASS_INCOMPLETA},
    };
    for (const auto& c : casos) {
        uint8_t buffer[64];
        EXPECT_EQ(InterpretaRespostaPayPass(reinterpret_cast<const uint8_t*>(c.resposta.data()),
                                            c.resposta.size(), 2, buffer, c.tamanho),
                  c.esperado)
            << c.nome;
    }
    // A length field past the bytes received.
    std::string longa = LeitorSemContatoSimulado::Resposta(2, 0, dados);
    // Byte 13 is the low byte of the length, which now announces 50 where 7 data bytes follow. The
    // CRC no longer matches either, yet the result is PAYPASS_INCOMPLETA, so the length is checked
    // first.
    longa[13] = 50;
    uint8_t buffer[64];
    EXPECT_EQ(InterpretaRespostaPayPass(reinterpret_cast<const uint8_t*>(longa.data()), longa.size(), 2,
                                        buffer, sizeof buffer),
              PAYPASS_INCOMPLETA);
}

TEST(PayPassQuadro, TrackSplitStaysInsideDataAndTracks) {
    char t1[PAYPASS_TRILHA + 1], t2[PAYPASS_TRILHA + 1];
    auto separa = [&](const std::string& d) {
        // The "x" is a marker: if it is still there after the call, nothing was written to track
        // 1.
        std::strcpy(t1, "x");
        return SeparaTrilhasPayPass(reinterpret_cast<const uint8_t*>(d.data()), d.size(), t1, t2);
    };
    EXPECT_EQ(separa(std::string("\x03" "abc" "\x02" "12", 7)), 0);
    EXPECT_STREQ(t1, "abc");
    EXPECT_STREQ(t2, "12");
    EXPECT_EQ(separa(std::string("\x00\x00", 2)), 0);
    EXPECT_STREQ(t1, "");
    EXPECT_EQ(separa(std::string("\x05" "abc", 4)), PAYPASS_INCOMPLETA);
    EXPECT_EQ(separa(std::string("\x03" "abc" "\x09" "12", 7)), PAYPASS_INCOMPLETA);
    // "abc" fits, but the length byte of track 2 is missing. Both tracks have to be checked before
    // the first one is stored, which the marker confirms.
    EXPECT_EQ(separa(std::string("\x03" "abc", 4)), PAYPASS_INCOMPLETA);
    EXPECT_STREQ(t1, "x"); // nothing stored
    // The data is complete here, 129 characters and an empty second track, so only the size of the
    // track buffer can cause the refusal.
    std::string grande(1, static_cast<char>(129));
    grande += std::string(129, 'A') + std::string(1, '\0');
    EXPECT_EQ(separa(grande), PAYPASS_INCOMPLETA);
}

// Globals because the stop function is a bare function pointer with no argument to carry state.
int32_t abortaChamadas = 0;
int32_t abortaApos = 0;
int16_t CLINAVRO_CALL AbortaTeste() {
    // True for one call only: with abortaApos at 3, calls 1 and 2 give 0, the third gives 1 and
    // the fourth 0 again, so a wait can go on after a "no". With abortaApos at 0 it does not stop
    // the wait.
    return ++abortaChamadas == abortaApos ? 1 : 0;
}

class PayPassTest : public AmbienteNavPin {
  protected:
    void SetUp() override {
        ASSERT_TRUE(linha.aberto());
        Prepara(std::string("[PayPass]\nPorta=") + linha.caminho() + "\nVelocidade=9600\n");
        abortaChamadas = abortaApos = 0;
    }
    // Each wait gets a newly created reader, and the handle must be invalid afterwards whatever
    // the result, so every test that waits through here also checks that the port was closed.
    int32_t Aguarda(const char* parametros = nullptr, FuncaoAbortaEspera aborta = nullptr) {
        SemAbortoAoCancelar semAborto;
        LeitorSemContato leitor;
        CriaLeitorSemContato(leitor, parametros);
        const int32_t r = AguardaCartaoSemContato(leitor, t1, t2, aborta);
        EXPECT_FALSE(SerialHandleValido(leitor.handle));
        return r;
    }
    std::vector<std::string> Perguntas() {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_PERGUNTA_SIM_NAO)) v.push_back(c.dados);
        return v;
    }

    PseudoTerminal linha;
    // Built on linha, so it has to stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    LeitorSemContatoSimulado leitora{linha};
    char t1[PAYPASS_TRILHA + 1] = {};
    char t2[PAYPASS_TRILHA + 1] = {};
};

TEST_F(PayPassTest, ArmedReadTakesTheCardAndCompletesTrack2) {
    EXPECT_EQ(Aguarda(), 0);
    EXPECT_STREQ(t1, "B5555666677778888^TESTE/CARTAO^30121010000000000");
    // Only the start is compared. The "CMT:" form shows that track 2 was composed from track 1.
    EXPECT_EQ(std::string(t2).rfind("CMT:5555666677778888=3012101", 0), 0u) << t2;
    const auto c = leitora.Comandos();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].comando, 4);
    EXPECT_EQ(c[0].dados, std::string("\xFF\xF7\x01\x00\xFF\xFC\x01\x01\xFF\xF3\x02\x00\x01", 13));
    EXPECT_EQ(c[1].comando, 1);
    EXPECT_EQ(c[1].dados, std::string(1, '\x01'));
    EXPECT_EQ(c[2].comando, 2);
    EXPECT_EQ(c[2].dados, std::string(1, '\x1E'));
    for (const auto& k : c) EXPECT_TRUE(k.crcOk);
    const auto m = host->ChamadasDe(CMD_MENSAGEM);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].dados, "Aproxime o cartao da leitora");
}

TEST_F(PayPassTest, PollModeKeepsPollingOnThreeZeroBytes) {
    Roteiro r;
    r.trilha2 = "5555666677778888=30121010000000000";
    r.pollsAteCartao = 3;
    leitora.Define(r);
    EXPECT_EQ(Aguarda("PollMode=1;Timeout=10"), 0);
    EXPECT_STREQ(t2, "5555666677778888=30121010000000000");
    const auto c = leitora.Comandos();
    // Two commands to set up, four polls and one to restore the mode: three polls find no card and
    // the fourth brings it.
    ASSERT_EQ(c.size(), 2u + 4u + 1u);
    EXPECT_EQ(c[1].dados, std::string(1, '\0'));
    for (int i = 2; i < 6; ++i) EXPECT_EQ(c[i].comando, 3);
    EXPECT_EQ(c[6].comando, 1); // back to poll on demand
    EXPECT_EQ(c[6].dados, std::string(1, '\x01'));
}

TEST_F(PayPassTest, StatusErrorAsksToRetry) {
    struct Caso {
        const char* nome;
        std::string resposta;
        int32_t retorno;
        int32_t esperado;
    } casos[] = {
        {"retry", "0", 0, 0},
        {"no", "1", 0, -1},
        {"host cancel", "0", -1, -1},
    };
    for (const auto& c : casos) {
        Roteiro r;
        r.statusErro = 1;
        leitora.Define(r);
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta, c.retorno);
        EXPECT_EQ(Aguarda(), c.esperado) << c.nome;
        ASSERT_FALSE(Perguntas().empty()) << c.nome;
        EXPECT_EQ(Perguntas().back(), "Erro de Leitura. Tentar novamente?") << c.nome;
    }
    EXPECT_FALSE(host->ChamadasDe(CMD_REMOVE_MENSAGEM).empty());
}

TEST_F(PayPassTest, StopRequestAsksToConfirmTheCancel) {
    Roteiro r;
    r.semCartao = true;
    leitora.Define(r);
    struct Caso {
        const char* nome;
        std::string resposta;
        int32_t retorno;
    } casos[] = {{"yes", "0", 0}, {"host cancel", "1", -1}};
    for (const auto& c : casos) {
        // The counter has to restart for each wait, because AbortaTeste compares for equality and
        // would not fire again once past abortaApos.
        abortaChamadas = 0;
        abortaApos = 3;
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta, c.retorno);
        EXPECT_EQ(Aguarda("PollMode=1", AbortaTeste), -1) << c.nome;
        EXPECT_EQ(Perguntas().back(), "Confirma Cancelamento?") << c.nome;
    }
    // "No" goes back to waiting, and the card is then read.
    r.semCartao = false;
    r.pollsAteCartao = 4;
    leitora.Define(r);
    abortaChamadas = 0;
    // The stop comes at the second check, before the four empty polls are over, so the question is
    // asked while no card has been read.
    abortaApos = 2;
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Aguarda("PollMode=1", AbortaTeste), 0);
    // One message for each of the two waits in the loop and two for this one, before and after the
    // question.
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM).size(), 4u); // shown again after the question
}

TEST_F(PayPassTest, FrameFaultsEndTheWait) {
    struct Caso {
        const char* nome;
        void (*ajusta)(Roteiro&);
    } casos[] = {
        {"crc low byte first", [](Roteiro& r) { r.crcInvertido = true; }},
        {"lengths past the data", [](Roteiro& r) { r.comprimentoExcedente = true; }},
    };
    for (const auto& c : casos) {
        Roteiro r;
        c.ajusta(r);
        leitora.Define(r);
        // A bad frame ends the wait with no offer to retry, unlike the status error in
        // StatusErrorAsksToRetry.
        EXPECT_EQ(Aguarda("PollMode=1"), -1) << c.nome;
        EXPECT_STREQ(t1, "") << c.nome;
    }
    EXPECT_TRUE(Perguntas().empty());
    // A cut answer is no complete answer yet: the wait goes on until the stop.
    Roteiro r;
    r.curta = true;
    leitora.Define(r);
    // The counter is still 0 from SetUp, since the waits above passed no stop function, so the
    // very first check asks to stop.
    abortaApos = 1;
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(Aguarda(nullptr, AbortaTeste), -1);
    EXPECT_EQ(Perguntas().back(), "Confirma Cancelamento?");
}

TEST_F(PayPassTest, PortMissingFailsAtOnce) {
    LeitorSemContato leitor;
    CriaLeitorSemContato(leitor, nullptr);
    // Replaces the configured port with a path that does not exist. The open fails, and no command
    // may reach the simulated reader.
    leitor.porta = pasta.arquivo("sem-porta");
    EXPECT_EQ(AguardaCartaoSemContato(leitor, t1, t2, nullptr), -1);
    EXPECT_TRUE(leitora.Comandos().empty());
}

} // namespace
