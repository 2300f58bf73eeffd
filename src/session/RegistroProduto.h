// Product records: one product of the server's lists (descriptors "PRODX:", items "PRODC:",
// the service-49 plans), the product list of the running transaction and the release of
// such lists. Every text of a record is owned by it.
#pragma once
#include <cstdint>

struct Lista;

constexpr int32_t kTextosRegistroProduto = 12;
constexpr int32_t kPerguntasRegistroProduto = 15;

// Indices of the named owned texts.
enum IndiceTextoProduto : int32_t {
    PRODUTO_Id = 0,
    PRODUTO_IdHost = 1,
    PRODUTO_T = 2,
    PRODUTO_R = 3,
    PRODUTO_D = 4,
    PRODUTO_dHost = 5,
};

struct RegistroProduto {
    char* identificador;    // "id", or "idHost"; first text of a "PRODC:" item
    char* segundoTexto;     // "PRODC:" items only
    int32_t nSeq;
    int32_t q;
    int32_t escolhido;      // 1 once taken
    int32_t TC;             // 1 = may be taken once
    int32_t QMin, QMax;
    int32_t reservado;
    int32_t vMin, vMax;     // cents
    int32_t VS;             // suggested value
    int32_t Q, VT;          // quantity and total of a chosen copy
    char* textos[kTextosRegistroProduto];
    uint16_t palavra;
    int32_t P[kPerguntasRegistroProduto]; // question numbers, -1 none
};

// A zero-filled record with every question number -1; nullptr when memory is exhausted.
RegistroProduto* CriaRegistroProduto();
// Replaces one owned text with a copy of texto (nullptr frees it). 0, or 1 without memory.
int32_t DefineTextoProduto(char** destino, const char* texto);
// Frees the record and its texts.
void LiberaRegistroProduto(RegistroProduto* registro);
// Frees every record of the list, their texts and the list. nullptr is accepted.
void LiberaListaProdutos(Lista* lista);

// The product list of the running transaction (nullptr when none). Setting it frees the
// one it replaces.
Lista* ListaProdutosTransacao();
void DefineListaProdutosTransacao(Lista* lista);

// End of every function: the engine's per-transaction lists and their records.
void LiberaListasTransacao();
