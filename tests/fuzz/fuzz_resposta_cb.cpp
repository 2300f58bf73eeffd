// The banking correspondent's reply readers on arbitrary replies: the session, payment,
// reversal and Banrisul replies never read past the reply, keep their texts within their
// limits, and leave nothing allocated once the transaction's data are freed; the automation's
// payment-data texts are parsed without reading past them.
#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/DesbloqueioChequeCB.h"
#include "banking/EmprestimoCB.h"
#include "banking/PagueFacilCB.h"
#include "banking/ParametrosCB.h"
#include "banking/PropostaCB.h"
#include "banking/banrisul.h"
#include "banking/cbpassos.h"
#include "foundation/FuncoesMemoria.h"
#include "messages/DiretivasColeta.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/PercorreResposta.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > static_cast<size_t>(kTamanhoRespostaNavro)) return 0;
    uint8_t* resposta = RespostaNavro();
    if (!resposta) return 0;
    // The first byte picks the reader; the rest is the reply, the buffer's tail wiped so
    // nothing of an earlier input is read.
    const uint8_t leitor = dados[0];
    const int32_t n = static_cast<int32_t>(tamanho - 1);
    std::memset(resposta, 0, kTamanhoRespostaNavro);
    std::memcpy(resposta, dados + 1, tamanho - 1);
    const int32_t vivos = MemoriaBlocosVivos();

    if ((leitor & 0x0F) == 0x0F) {
        // The 'Q' records of a Pague-Facil menu level.
        const int32_t nivel = (leitor >> 4) % 6 + 1;
        IniciaNivelPagueFacil(nivel);
        PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
            if (r.codigoReal != 'Q') return;
            if (LeRegistroPagueFacil(nivel, reinterpret_cast<const char*>(r.dados), r.tamanho) < 0)
                std::abort();
        });
    } else if ((leitor & 7) == 4) {
        // The identified deposit's restriction and the chequebook list.
        const int32_t r = LeRestricaoDepositoCB(n, leitor >> 3);
        if (r < -1 && r != -42) std::abort();
        if (r > (leitor >> 3)) std::abort();
        std::string display;
        const int32_t k = LeTalonariosCB(n, &display);
        if (k < 0 || k > n / 12 || display.size() > 159) std::abort();
        LiberaTalonariosCB();
        // The loan's limits, contracts and effectivation, the proposals' customer data and
        // the payroll-loan reply.
        ReiniciaEmprestimoCB();
        const int32_t limites = LeLimitesEmprPreAprovCB(n, &display);
        if ((limites < 0 && limites != -41) || limites > n / 100 || display.size() > 159)
            std::abort();
        std::string texto;
        const int32_t contratos = LeContratosEmprPreAprovCB(n, &display, &texto);
        if ((contratos < 0 && contratos != -41) || contratos > n / 92 || display.size() > 159)
            std::abort();
        if (texto.size() > static_cast<std::size_t>(n) * 8 + 1024) std::abort();
        bool assinatura = false;
        std::string r605;
        LeEfetivacaoEmprPreAprovCB(n, &assinatura, &r605);
        if (r605.size() > 8) std::abort();
        const int32_t cliente = LeDadosClienteCB(n, &display);
        if ((cliente != 0 && cliente != -4) || display.size() > 159) std::abort();
        std::string nsu, comprovante;
        if (LeRespostaConsignadoCB(n, &display, &nsu, &comprovante) != 0) std::abort();
        if (nsu.size() > 6 || display.size() > 159 || comprovante.size() > 1024) std::abort();
        ReiniciaEmprestimoCB();
        ReiniciaPropostaCB();
    } else if ((leitor & 3) == 2) {
        // The account services' parameters and replies.
        const int32_t r = LeParametrosContaCB(n);
        if (r != RET_PROXIMO && r != -4) std::abort();
        if (ParametrosCB().blocoSenha.size() > 356 || ParametrosCB().blocoCartao.size() > 356)
            std::abort();
        if (InterpretaRespostaContaCB(n, (leitor & 4) ? 65 : 37) < 0) std::abort();
        ReiniciaParametrosCB();
    } else if (leitor & 1) {
        const int32_t r = InterpretaRespostaSessaoCB(n);
        if (r != 0 && r != 1) std::abort();
        if (MaximoDocumentosCB() < 1 || MaximoDocumentosCB() > kMaximoDocumentosTabelaCB)
            std::abort();
    } else if (leitor & 2) {
        if (InterpretaRespostaEstornoCB(n) < 0) std::abort();
    } else if ((leitor & 0x30) == 0x30) {
        // The Banrisul operations' reply, and the payment data of function 313 (the input as
        // a text).
        const RespostaBanrisul b = LeRespostaBanrisul(n);
        if (b.confirmacao.size() > 512 || b.display.size() > 159 || b.nsu.size() > 17) std::abort();
        const std::string texto(reinterpret_cast<const char*>(dados + 1), tamanho - 1);
        std::string saida = "x";
        const int32_t m = MontaDadosPagamentoNfpagCB(&saida, texto.c_str());
        if ((m != 0 && m != 1) || (m == 0 && !saida.empty())) std::abort();
        const int32_t k = ConfereDadosPagamentoCB((leitor & 0x40) ? 1000 : 0, texto.c_str());
        if (k < -1 || k > 99) std::abort();
        if (m == 1 && ConfereDadosPagamentoCB(0, saida.c_str()) > 99) std::abort();
    } else {
        const char* esperados[] = {"16", "17", "18", "28"};
        if (InterpretaRespostaPagamentoCB(n, esperados[(leitor >> 2) & 3]) < 0) std::abort();
    }
    LiberaDadosTransacaoCB();
    // The collection directives of a '5' record go to the engine's parser, whose lists the
    // engine frees at the next call: the count is checked for replies without that code.
    ReiniciaEstadoDiretivas();
    LiberaTodosCampos();
    RestauraTextosTransacao();
    if (!std::memchr(dados + 1, '5', tamanho - 1) && MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
