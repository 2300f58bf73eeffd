// The retail chain's private-label chip card: the card's EMV processing on the shared PIN
// pad with no amount of its own (640), the PIN change with the issuer's script (641), and
// the offline-PIN check of a chip card inside an ordinary card sale (642).
#pragma once
#include <cstdint>

struct PassoFluxo;

// The mode of the running call (0, 640, 641 or 642); 642 also prepares the card step.
void DefineModoBremolda(int32_t codigo);
void ReiniciaEstadoBremolda();
int32_t ModoBremolda();

int32_t BremoldaInit(PassoFluxo* passo);
int32_t RCPEmv(PassoFluxo* passo);
int32_t EDDGOC(PassoFluxo* passo);
int32_t VerificaSenhaOfflineBremolda(PassoFluxo* passo);
int32_t ColetaSenhaTemporariaBremolda(PassoFluxo* passo);
int32_t ColetaNovaSenhaBremolda(PassoFluxo* passo);
int32_t EDDFC(PassoFluxo* passo);

// A PIN read under the host's working key (slot 289): the read's result (RET_PROXIMO read),
// -41 without a working key. bloco receives 16 characters and a NUL.
int32_t LeSenhaWorkingKeyBremolda(const char* textoOperador, const char* textoPinPad,
                                  char (&bloco)[16 + 1], int32_t minimo, int32_t maximo);

// The issuer-script results inside a FinishChip output as the device wrote it (n
// characters): their length in characters and *inicio their start, or -1 when a length runs
// past the text.
int32_t LeResultadosScriptBremolda(const char* saida, int32_t n, const char** inicio);
// The result 2084 of chip data (hexadecimal text): "77", the byte count as two hexadecimal
// digits, the data. -1 when the data pass 255 bytes or the destination is too small.
int32_t MontaDadosChipBremolda(const char* emv, char* destino, int32_t tamanho);

// The working key of the GoOnChip input: [CartaoPrivado] ChaveTrabalhoGoOnChip when it is
// 32 hexadecimal digits, else the built-in one.
void ChaveTrabalhoGoOnChipBremolda(char (&chave)[32 + 1]);

void RegistraModuloCartaoPrivado();
