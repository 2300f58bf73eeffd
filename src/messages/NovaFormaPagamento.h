// New payment form data: the server names, in a service record, which data of the approved
// transaction the host must receive to register a further payment form; after approval the
// "NFPAG:" text carries them. Everything here lives for one transaction.
#pragma once
#include <cstdint>

// Start of every transaction: no modality, no codes.
void InicializaNovaFormaPagamento();
// guarda: the service text is kept in field 317 for a later build; otherwise it is parsed
// into the state (items "modality:code-code-...;" for the running function).
void SalvaServicoNovaFormaPagamento(int32_t tamanho, const char* dados, int32_t guarda);
// The modality of the running function (-1 none) and the codes listed.
int32_t ModalidadeNovaFormaPagamento();
int32_t QuantidadeCodigosNovaFormaPagamento();

// Builds the text into saida (tamanho bytes with its NUL). textoCodigo6: the value of code
// 6; obrigatorio: only checked; textoCaller: the caller's text (code 10, up to 512
// characters); registroH: the reply's 'H' record; servicoSalvo: parse field 317 and write
// "NFPAG:...;" (else "|NFPAG:...;|" from the state). 0, or -1 (missing arguments, no
// modality, or a text that does not fit).
int32_t MontaDadosNovaFormaPagamento(char* saida, int32_t tamanho, const char* textoCodigo6,
                                     const char* obrigatorio, const char* textoCaller,
                                     const char* registroH, int32_t servicoSalvo);
