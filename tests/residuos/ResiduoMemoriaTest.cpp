// Card data left in freed memory: this program replaces the global new and delete, and while
// the library runs a sale (magnetic and chip on the shared PIN pad, typed through the host)
// every block freed on the test's thread is searched for the card's texts before it goes
// back. A block the library freed with a text in it is a residue; the blocks of the host's
// callbacks, of the simulated PIN pad and of the server's thread are the fakes' own.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"
#include "session/EstadoPersistente.h"
#include "support/ConfiguraApiTeste.h"
#include "support/EmissorChipSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/ServidorNavroFalso.h"
#include "engine/VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

namespace residuo {

constexpr int kMaximoAgulhas = 4;
constexpr std::size_t kTamanhoAgulha = 128;

struct Agulha {
    char texto[kTamanhoAgulha];
    std::size_t n;
};
Agulha agulhas[kMaximoAgulhas];
int quantidade = 0;
// Only the test's thread, only while the library runs (set around the calls).
thread_local bool observa = false;
std::atomic<int> achados{0};

// The object a code address belongs to ("" when none).
const char* Objeto(void* endereco) {
    Dl_info i{};
    return dladdr(endereco, &i) && i.dli_fname ? i.dli_fname : "";
}
bool Termina(const char* s, const char* fim) {
    const std::size_t a = std::strlen(s), b = std::strlen(fim);
    return a >= b && std::strcmp(s + a - b, fim) == 0;
}
// The C and C++ runtimes (and the sanitizer's): a free through them belongs to their caller.
bool Runtime(const char* objeto) {
    return std::strstr(objeto, "libstdc++") || std::strstr(objeto, "libc.so") ||
           std::strstr(objeto, "libgcc_s") || std::strstr(objeto, "libasan") ||
           std::strstr(objeto, "libubsan");
}

// A block about to be freed: a text found in it counts unless the simulated PIN pad freed it.
__attribute__((noinline)) void Examina(void* bloco, std::size_t n, void* chamador) {
    int achada = -1;
    for (int i = 0; i < quantidade && achada < 0; ++i)
        if (memmem(bloco, n, agulhas[i].texto, agulhas[i].n)) achada = i;
    if (achada < 0) return;
    void* quadros[64];
    const int q = backtrace(quadros, 64);
    int k = 0;
    while (k < q && quadros[k] != chamador)
        ++k;
    if (k == q) k = 0;
    while (k < q && Runtime(Objeto(quadros[k])))
        ++k;
    if (k < q && Termina(Objeto(quadros[k]), "libvdppemv.so")) return;
    ++achados;
    char linha[256];
    const int l = std::snprintf(
        linha, sizeof linha, "freed block of %zu bytes holds card text %d, freed by:\n", n, achada);
    if (l > 0) (void)!write(2, linha, static_cast<std::size_t>(l));
    backtrace_symbols_fd(quadros + k, q - k < 12 ? q - k : 12, 2);
}

void Libera(void* p, void* chamador) noexcept {
    if (!p) return;
    if (observa && HostRoteirizado::chamadasEmCurso == 0) {
        observa = false; // the search itself frees nothing, but backtrace may load its library
        Examina(p, malloc_usable_size(p), chamador);
        observa = true;
    }
    std::free(p);
}

void* Aloca(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* AlocaAlinhado(std::size_t n, std::align_val_t a) {
    const std::size_t alinhamento = static_cast<std::size_t>(a);
    void* p = std::aligned_alloc(alinhamento, (n + alinhamento - 1) / alinhamento * alinhamento);
    if (!p) throw std::bad_alloc();
    return p;
}

void Procura(std::initializer_list<std::string> textos) {
    quantidade = 0;
    achados = 0;
    for (const std::string& t : textos) {
        if (quantidade == kMaximoAgulhas || t.size() >= kTamanhoAgulha) std::abort();
        std::memcpy(agulhas[quantidade].texto, t.data(), t.size());
        agulhas[quantidade++].n = t.size();
    }
}

// The library's calls under observation.
struct Observacao {
    Observacao() { observa = true; }
    ~Observacao() { observa = false; }
    Observacao(const Observacao&) = delete;
    Observacao& operator=(const Observacao&) = delete;
};

} // namespace residuo

// The replaced operators: every free of the program passes the search.
__attribute__((noinline)) void* operator new(std::size_t n) {
    return residuo::Aloca(n);
}
__attribute__((noinline)) void* operator new[](std::size_t n) {
    return residuo::Aloca(n);
}
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t a) {
    return residuo::AlocaAlinhado(n, a);
}
__attribute__((noinline)) void* operator new[](std::size_t n, std::align_val_t a) {
    return residuo::AlocaAlinhado(n, a);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    residuo::Libera(p, __builtin_return_address(0));
}

namespace {

using namespace aux;
namespace fs = std::filesystem;

// A PAN whose digits 4 to 11 differ, so the form the library spreads them in is its own.
constexpr const char* kPan = "4761739001010119";
const std::string kTrilha1 = std::string("B") + kPan + "^SILVA/JOAO^28122011234000000";
const std::string kTrilha2 = std::string(kPan) + "=28122011234";
// Characters 1-3 of track 1, then characters 4-11 each behind an 'F'.
const std::string kTrilha1Espalhada = "B47F6F1F7F3F9F0F0F1";
constexpr const char* kChaveTrabalho = "0123456789ABCDEF";

// Sales on the shared PIN pad: the simulated libvdppemv reads the card, the issuer behind
// the loopback server answers the consultation (with a DES card-data key) and the sale.
class ResiduoPinPadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Senha("4321");
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        emissor.anunciaR01 = emissor.anunciaR12 = false;
        emissor.chavesCartao = std::string("1") + "01" + kChaveTrabalho;
        emissor.chavesCartao.resize(53, '0');
    }
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    void Configura() {
        servidor.Aceita().RespondeAbertura(emissor.Gerador());
        for (int i = 0; i < 3; ++i)
            servidor.Recebe().Responde(emissor.Gerador());
        servidor.Inicia();
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    "[PinPadCompartilhado]\r\nPorta=COM1\r\n"),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    // A debit sale and its confirmation, observed; the server got the enciphered tracks.
    void VendeEConfirma() {
        residuo::Procura({kTrilha1, kTrilha1Espalhada});
        {
            residuo::Observacao o;
            ASSERT_EQ(Paga(), 0) << (host->erros.empty() ? "" : host->erros[0]);
            std::string cupom = "123", data = "20261227", hora = "101500", parametros;
            FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(),
                                          parametros.data());
        }
        ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
        const auto recebidas = servidor.RecebidasSemServico49();
        bool trilha1 = false;
        for (const auto& r : recebidas)
            for (const auto& c : Campos(r.quadro))
                trilha1 = trilha1 || c.rfind("TR1CRP:", 0) == 0;
        EXPECT_TRUE(trilha1);
        EXPECT_EQ(residuo::achados.load(), 0);
    }
    int32_t Paga() {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string vazio;
        return EfetuaPagamentoIntNavro(2, valor.data(), cupom.data(), data.data(), hora.data(),
                                       op.data(), vazio.data());
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    EmissorChipSimulado emissor;
};

} // namespace

// The search is not blind: a text freed unwiped is found, a wiped one is not.
TEST(ResiduoMemoria, ATextFreedUnwipedIsFoundAndAWipedOneIsNot) {
    residuo::Procura({kTrilha1});
    {
        residuo::Observacao o;
        delete new std::string(kTrilha1);
        auto* apagado = new std::string(kTrilha1);
        ApagaBufferSeguro(apagado->data(), apagado->size());
        delete apagado;
    }
    EXPECT_EQ(residuo::achados.load(), 1);
}

TEST_F(ResiduoPinPadTest, AMagneticSaleLeavesNoTrackInFreedMemory) {
    emissor.comR11 = false;
    PinPadSimulado::Cartao cartao;
    cartao.trilha1 = kTrilha1;
    cartao.trilha2 = kTrilha2;
    cartao.pan = kPan;
    sim->Evento(PinPadSimulado::EventoMagnetico(kTrilha1, kTrilha2, ""));
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    Configura();
    VendeEConfirma();
}

TEST_F(ResiduoPinPadTest, AChipSaleLeavesNoTrackInFreedMemory) {
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 3;
    cartao.aplicacao = 1;
    cartao.indiceAid = 1;
    cartao.trilha1 = kTrilha1;
    cartao.trilha2 = kTrilha2;
    cartao.pan = kPan;
    cartao.sequencia = 1;
    cartao.validade = "281231";
    cartao.servico = "201";
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    sim->CartaoChip(kPan, 1, 2);
    Configura();
    VendeEConfirma();
}

// A card number typed at the host's prompt, through the host-driven capture.
class ResiduoDigitadoTest : public venda::VendaCartaoTest {};

TEST_F(ResiduoDigitadoTest, ATypedSaleLeavesNoCardNumberInFreedMemory) {
    Prepara({venda::Com(0, venda::Consulta("1010000001")), venda::Com(0, venda::Aprovacao()),
             venda::Com(0, {})});
    host->Responde("2").Responde(venda::kCartaoDigitado).Responde("1228").Responde("123");
    host->Responde("1");
    residuo::Procura({venda::kCartaoDigitado});
    {
        residuo::Observacao o;
        ASSERT_EQ(Paga(3), 0);
        std::string cupom = "123", data = "20261227", hora = "101500", parametros;
        FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    }
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(Pedidos().size(), 3u);
    EXPECT_EQ(residuo::achados.load(), 0);
}
