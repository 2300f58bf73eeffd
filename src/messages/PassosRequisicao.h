// Step functions and support routines of the request layer: typed card entry, the value
// range of the transaction, dynamic menus over the server's lists, and the hand-off of
// two fixed reply layouts to the host.
#pragma once
#include <cstdint>

struct PassoFluxo;
struct RegistroProduto;

// Typed card entry: the function must allow typed cards ([Geral] ModalidadesPermiteDigitado
// lists its code as a whole number, or debit under PermiteDebitoDigitado), the operator
// confirms and gives the supervisor code (unless InibePerguntasDigitado), then the number
// (slot 14), the card consultation and, when the server asks, the expiry (slot 15).
// cartao (kTamanhoCartaoDigitado bytes) and validade (5 bytes) receive copies when given.
// RET_PROXIMO, RET_VOLTA_1, -2, -4 or the consultation's result.
constexpr int32_t kTamanhoCartaoDigitado = 22;
int32_t ColetaCartaoDigitado(char* cartao, char* validade, int32_t pulaPermissao,
                             int32_t pulaPergunta);
// 1 when codigo is one of the ';'-separated whole numbers of lista.
int32_t ListaContemCodigo(const char* lista, int32_t codigo);

// The value range the request builder received (12-digit texts in cents).
void DefineFaixaValor(const char* minimo, const char* maximo);
int32_t MontaMensagemFaixaValor(PassoFluxo* passo);
int32_t VerificaFaixaValor(PassoFluxo* passo);

// Dynamic menus: the number of items written to TextoMenu, or -41 with nothing to offer.
int32_t MontaMenuProdutos(PassoFluxo* passo);
int32_t MontaMenuServidor(PassoFluxo* passo);
// The choice (from 1): slots 17 and 87 from the product, slot 231 from the server entry.
// RET_PROXIMO, -41 outside the list, -4 memory.
int32_t SelecionaProdutoMenu(int32_t item, PassoFluxo** alvo);
int32_t SelecionaOpcaoServidor(int32_t item, PassoFluxo** alvo);
// A copy with its own texts; nullptr when memory runs out.
RegistroProduto* DuplicaRegistroProduto(const RegistroProduto* registro);

int32_t DesviaSeFuncao7(PassoFluxo* passo);
// With the interruption before sending on (a top-up module sets it) and a network other
// than 125: keeps the step's Valor as the resume point and branches.
int32_t DesviaSeOpcaoRecarga(PassoFluxo* passo);
// Turning it on also forgets the flow stopped before.
void DefineInterrompeAntesEnvio(int32_t ativo);
int32_t ObtemPassoInterrompido();

// Final step of the password registration (kind 1) and change (kind 2) flows: request 112
// through the common exchange; a supervisor asked by the server (-10000) is collected and
// the request sent again. The exchange's result, or -2 without a supervisor code.
int32_t ExecutaCadastroSenha(PassoFluxo* passo);

// Parameters of the bill-payment reversal: "1;[f30;f28;f31;f36;f37;f1]" into those slots.
// 0, 11 for a text that does not follow the layout, -4 memory.
int32_t InterpretaParametrosCancelamentoContas(const char* texto);
// One field of *cursor: minimo to maximo characters up to terminador, stored in campo;
// the cursor moves past the terminator. 0, 11 or -4.
int32_t ExtraiCampoParametro(const char** cursor, int32_t minimo, int32_t maximo, int32_t campo,
                             char terminador);

// At most 100 characters of the data as that result. The host's answer.
int32_t RetornaBlocoResultado(int32_t tipoCampo, const char* dados, int32_t tamanho);
// The fixed layouts of the reply; each stops at the first field the host refuses (1).
int32_t RetornaLayoutResultado1(const char* dados, int32_t tamanho);
int32_t RetornaLayoutResultado2(const char* dados, int32_t tamanho);

// Start of every function.
void ReiniciaPassosRequisicao();
