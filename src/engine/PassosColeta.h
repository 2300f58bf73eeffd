// Collection steps: a value, a document, cheque data, a bar code, a password typed on the
// PIN pad or the card itself. For type 4 the step's slot decides where the datum goes and
// how it is collected; after a collection the step's Funcao validates or acts.
#pragma once
#include <cstdint>

struct PassoFluxo;

int32_t ExecutaPassoColeta(PassoFluxo* passo);         // type 4
int32_t ColetaCampoComMensagem(PassoFluxo* passo);     // command 38 into the step's slot
int32_t ExecutaPassoColetaMensagem(PassoFluxo* passo); // type 5
int32_t ExecutaPassoColetaFuncao(PassoFluxo* passo);   // type 6
int32_t ExecutaPassoPergunta(PassoFluxo* passo);       // type 7
int32_t ExecutaPassoObtemCampo(PassoFluxo* passo);     // type 16

// The PIN-pad secret fields (passwords 165, 166, 197 to 204, 233): the operator text shown
// (command 1, field type 5001), the field read as a PIN entry through the PIN-read slot with
// "50" and the working key, the built-in account text and the host's interruption poll, the
// block stored in the step's slot. 0, -4, -43 (no device or key), or the read's failure.
int32_t LeSenhaChaveCampo(PassoFluxo* passo, int32_t mensagemOperador, int32_t mensagemPinPad);

// The first six digits of the card (slot 7 after a leading "CMT:", else slot 14) handed to
// the host as result 136: RET_PROXIMO, or RET_REPETE when the host refuses them.
int32_t RetornaBinCartao();
// With no card data: asks whether to read again. RET_PROXIMO (data present), RET_REPETE
// ("0") or -2.
int32_t PerguntaRepeteLeituraCartao();

// Heads the contactless reader's flow: the tap on the reader ([PayPass]), tracks 1 and 2
// into slots 8 and 7, the retry question, the first digits to the host, the hand-off and
// the consultation; the network must be 5 (else message 128, -41). -100 when the wait
// failed or was cancelled.
int32_t LeCartaoSemContatoPasso(PassoFluxo* passo);

int32_t Funcao650Ativa();

// ConfereCartaoRelido: while set, the card read must be the card read before.
void DefineConfereCartaoRelido(int32_t ativo);
int32_t ObtemConfereCartaoRelido();
// The banking correspondent asked for a magnetic-only read (PIN-pad slot 2).
void DefineLeituraSomenteMagnetica(int32_t ativo);
// The banking correspondent's reads through the SC-5000 emulation of the shared library for
// the running function (the mark is the modules' banking-operation mark, MarcasModulos, which a
// module may also set itself): its request (3 characters, a 3-digit N, N - 2 characters of data)
// and whether the working key is defined first.
// requisicaoSenha: the PIN entry's key (2-character index, a 3-digit N, N - 2 characters).
void DefineLeituraSC5000(int32_t ativo, const char* requisicao, int32_t defineChave,
                         const char* requisicaoSenha);
int32_t LeituraSC5000Ativa();
// The PIN pad's abort follows the mark as the SC-5000 entries are about to be used.
void AcompanhaLeituraSC5000();
const char* RequisicaoSenhaSC5000();
// The security code is mandatory for the running function (message 351 at slot 10).
void DefineCodigoSegurancaObrigatorio(int32_t ativo);

// Services of other parts of the library the collection steps use. An empty entry means
// the service is not available: no secure card table (nothing is handed), no server
// connection, no key for PIN-pad passwords, no registered operator password.
struct ServicosColeta {
    // Hands captured card data to the secure card table and the host; 0 or -2.
    int32_t (*entregaCartaoCapturado)(int32_t numero, int32_t trilha1, int32_t trilha2,
                                      int32_t trilha3, int32_t validade);
    // 1 while a server connection is open (connecting if needed).
    int32_t (*conectaServidor)();
    // Clears the card data of the last PIN-pad read.
    void (*limpaCartaoLido)();
    // Key data for a password typed on the PIN pad into slot campo: two-character key kind
    // and working key, NUL-terminated, at most tamanho - 1 characters. 0 or a failure.
    int32_t (*montaChaveSenha)(int32_t campo, char* chave, int32_t tamanho);
    // Nonzero when an operator access password is registered.
    int32_t (*senhaAcessoDefinida)();
};
void DefineServicosColeta(const ServicosColeta& servicos);

// Start of every function: the transaction flags of the collection steps.
void ReiniciaEstadoColeta();
