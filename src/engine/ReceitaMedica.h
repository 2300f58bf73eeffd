// Pharmacy data of a card sale: whether there is a prescription, its date, the prescriber's
// CRM and state, and the products sold ("PROD:" list, "PRODF:" form), collected when the
// server's directives switch them on and sent in the request trailer.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Steps.
int32_t VerificaReceitaMedica(PassoFluxo* passo); // after "Possui receita medica?"
int32_t HabilitaUFMedico(PassoFluxo* passo);      // after the CRM
int32_t ColetaProdutosFarmacia(PassoFluxo* passo);
int32_t ColetaProdutosFarmaciaPRODF(PassoFluxo* passo);

// Appends texto and separador to a growing tracked text (nullptr starts one). The enlarged
// text, or nullptr when memory runs out (the old text is released then).
char* AcrescentaTextoSeparador(char* crescente, const char* texto, const char* separador);

// The pharmacy items of the request at posicao with tamanho bytes of room: bytes written
// (0 nothing), -1 when they do not fit.
int32_t MontaDadosReceitaMedica(char* posicao, int32_t tamanho);
