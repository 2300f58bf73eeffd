// The fleet-fuel chip card ("Cartao Ticket Car Smart"): the sale against one of the card's
// credit lines, the balance query, the card update and PIN change, the cancellation, and
// the administrative functions of the establishment's product table (host products,
// point-of-sale products, product and price registration, the manual receipt).
#pragma once
#include <cstdint>

struct PassoFluxo;

void RegistraModuloNPTC();

// Readers of the server's and the PIN pad's data, open for their fuzz target.
namespace nptc {
// The credit lines of the consultation's "019T00" record (data after those six
// characters); the number kept.
int32_t LeLinhasCredito(const uint8_t* dados, int32_t n, int32_t tipoCartao, const char* chip);
int32_t QuantidadeLinhasCredito();
void EsvaziaLinhasCredito();
// The record of a generic command's answer ("ROT"): the text from its eighth character, or
// "" when the answer lacks its "9000" or is not even hex.
const char* RegistroOffline(const char* resposta, char* registro, int32_t tamanho);
// The application transaction counter (9F36) of a record as four hex digits; "" without.
void ContadorOffline(const char* registro, char contador[5]);
// A prices-file line as a registration record ("" when not a usable "D1" line).
int32_t RegistroPrecos(const char* linha, int32_t casas, char* saida, int32_t tamanho,
                       int32_t* tamanhoId);
// The CIU flag of the card in use (cleared at every call's start).
int32_t* FlagCIU();
} // namespace nptc
