// Requests of code 256 and above: their data are binary item blocks instead of
// NUL-separated texts. The item list the service modules fill, the kind-6 block built from
// it, the reply body parsed back into a list, and the exchanges that send a body from the
// request buffer with retries over the servers, keep the re-send record "02" on disk until
// the reply is in, and put the reply's items into the field store.
//
// Block: u8 kind (6 to 9), u16 byte count of the items that follow, the items. Items
// (little-endian): kind 6 {u16 code, u8 attribute, u16 n, n bytes}; kind 7 {u16 code,
// u16 n, n bytes}; kind 8 {u16 code, u16 value 1, u16 value 2, u16 value 3}; kind 9
// {u16 code, u8 not used, u16 n, n bytes}.
//
// Re-send record "02": u16 0x0400, u16 request code, u16 header word, u8 NID (0: take a
// new one), u16 n, the n body bytes, one 0 byte.
#pragma once
#include <cstdint>

constexpr uint8_t kItemTipo6 = 6;
constexpr uint8_t kItemTipo7 = 7;
constexpr uint8_t kItemTipo8 = 8;
constexpr uint8_t kItemTipo9 = 9;
// Attribute bit of a kind-6 item: a text to show to the operator.
constexpr uint8_t kAtributoTextoOperador = 0x01;
// Block header: kind and length word.
constexpr int32_t kCabecalhoBlocoProtocolo4 = 3;
// Head of the re-send record before the body, and its trailing 0 byte.
constexpr int32_t kCabecalhoReenvioNavro4 = 9;
// Longest body a re-send record can hold and still be read back.
constexpr int32_t kMaximoCorpoReenvioNavro4 = 2048 - kCabecalhoReenvioNavro4 - 1;

// Flags of EnviaRecebeNavro4.
constexpr int32_t kFlagRequisicaoPendente4 = 0x01; // keep the unanswered-request record
constexpr int32_t kFlagReenvio4 = 0x02;            // keep the re-send record "02"

// Results beside the reply's own code.
constexpr int32_t kErroCorpoProtocolo4 = -4; // reply body malformed or out of memory
constexpr int32_t kSemComunicacao4 = -5;

// One item; the list's head is an item of the same shape whose anterior is the last item
// and proximo the first.
struct ItemProtocolo4 {
    uint8_t tipo = 0;
    uint16_t codigo = 0;
    int32_t campo = -1; // field of the field store; -1: the code itself
    uint8_t atributo = 0;
    uint16_t valor1 = 0, valor2 = 0, valor3 = 0;
    uint16_t tamanho = 0;
    uint8_t* dados = nullptr; // owned copy followed by a NUL (never NULL in an item)
    ItemProtocolo4* anterior = nullptr;
    ItemProtocolo4* proximo = nullptr;
};

// ---- Item lists ----

// New empty list; NULL when memory runs out.
ItemProtocolo4* Protocolo4CriaLista();
// Appends an item (the data copied and NUL-terminated). The item, or NULL (no list, data
// missing for a length above 0, no memory).
ItemProtocolo4* Protocolo4InsereItem(ItemProtocolo4* lista, uint8_t tipo, uint16_t codigo,
                                     uint8_t atributo, uint16_t valor1, uint16_t valor2,
                                     uint16_t valor3, uint16_t tamanho, const void* dados);
ItemProtocolo4* Protocolo4InsereItemTipo6(ItemProtocolo4* lista, uint16_t codigo,
                                          uint8_t atributo, uint16_t tamanho, const void* dados);
ItemProtocolo4* Protocolo4InsereItemTipo7(ItemProtocolo4* lista, uint16_t codigo,
                                          uint16_t tamanho, const void* dados);
ItemProtocolo4* Protocolo4InsereItemTipo8(ItemProtocolo4* lista, uint16_t codigo,
                                          uint16_t valor1, uint16_t valor2, uint16_t valor3);
ItemProtocolo4* Protocolo4InsereItemTipo9(ItemProtocolo4* lista, uint16_t codigo,
                                          uint8_t naoUsado, uint16_t tamanho, const void* dados);
// Frees every item, its data and the head. NULL.
ItemProtocolo4* Protocolo4LiberaLista(ItemProtocolo4* lista);
// Field of a code: 133 -> 63, 602 -> 33, 2005 -> 120 for kinds 6, 7 and 8; else -1.
int32_t Protocolo4CampoItem(uint8_t tipo, uint16_t codigo);

// ---- Blocks ----

// One kind-6 block with every kind-6 item of the list, in order (a NULL list counts as
// empty). Bytes written, or -1 when the buffer is below 4 bytes or an item does not fit
// with one spare byte after it.
int32_t Protocolo4MontaBlocoTipo6(uint8_t* buffer, int32_t tamanho, const ItemProtocolo4* lista);
// One kind-6 item: 5 + length, or -1 when it does not fit in espaco.
int32_t Protocolo4GravaItemTipo6(uint8_t* buffer, int32_t espaco, uint16_t codigo,
                                 uint8_t atributo, uint16_t tamanho, const void* dados);
// New list with the items of every block of the body, in order. Parsing stops at a byte
// that is not a block kind. NULL when memory runs out or a block is malformed: shorter
// than its header, its length running past the body, or an item that does not fit in its
// block.
ItemProtocolo4* Protocolo4InterpretaCorpo(const uint8_t* corpo, int32_t tamanho);

// ---- Exchanges ----

// The body (tamanho bytes of item blocks) is in RequisicaoNavro. modo 1: wait message,
// texts of the reply and failures shown, countdown and connection messages; 2 or negative:
// countdown and connection messages only; 0 or 3 and above: silent. The reply's network
// approval flag when not 0, else its response code; -5 without communication (FalhaConexao
// set); -4 when the reply body cannot be parsed. Record "02" is kept on those failures.
int32_t EnviaRecebeNavro4(int32_t flags, int32_t requisicao, uint16_t palavra, int32_t tamanho,
                          int32_t modo);
// The retry loop: the reply length (the whole frame in RespostaNavro(), its response code in
// *codigoResposta), or a negative code.
int32_t EnviaRecebeNavro4ComTentativas(int32_t flags, int32_t requisicao, uint16_t palavra,
                                       int32_t tamanho, uint16_t* codigoResposta,
                                       int32_t interativo);
// Re-send of a stored record "02": the body with the stored NID (0: a new one); no records
// written; a reply of length 0 is a failure. Results as EnviaRecebeNavro4; record "02" is
// deleted once the reply was parsed.
int32_t EnviaRecebeReenvioNavro4(uint8_t nid, int32_t requisicao, uint16_t palavra,
                                 const void* corpo, int32_t tamanho, int32_t interativo);
int32_t EnviaRecebeReenvioNavro4ComTentativas(uint8_t nid, int32_t requisicao, uint16_t palavra,
                                              const void* corpo, int32_t tamanho,
                                              uint16_t* codigoResposta, int32_t interativo);
// Writes record "02". 0; -2 when memory runs out; -1 when the body cannot be stored (too
// long to be read back, missing) or the write failed (the old record stays).
int32_t GravaReenvioNavro4(uint8_t nid, int32_t requisicao, uint16_t palavra, const void* corpo,
                           int32_t tamanho);

// ---- Field store ----

// Copies a field out. Field 120 (binary): at most tamanho of its bytes, their count. Other
// fields: the text and its NUL, at most tamanho bytes (a text cut to fit still ends with a
// NUL), the bytes copied. 0 for an empty field; -1 for a NULL buffer, a size below 1 or a
// field outside 0..385.
int32_t LeCampoTransacao(int32_t campo, void* buffer, int32_t tamanho);
// True only for field 120.
bool CampoBinario(int32_t campo);
