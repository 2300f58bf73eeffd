// The meeting point of the chip card's work on the shared PIN pad (devices) and the
// protocol (messages), which never include each other: the reply data the card's finish
// reads, and the two sets of entries each side offers the other, installed at load.
#pragma once
#include <cstddef>
#include <cstdint>

// What the card's finish reads of the server's reply, bounded copies of its records.
struct RespostaChip {
    char textoD[40 + 1];      // 'D': the operator's text
    char textoM[512 + 1];     // 'M' records joined with LF, '@' as LF
    int32_t veioM;
    char textoH[85 + 1];      // 'H'
    char valorS[32 + 1];      // 's' (network 125)
    int32_t veioS;
    int32_t veioZ;            // 'Z'
    char script[1024 + 1];    // 'R' 03/04 data joined
    int32_t tamanhoScript;
    int32_t scriptExcedido;   // the scripts did not fit: the finish fails
    char r11[504 + 1];        // 'X' "R11" data after the code
    int32_t tamanhoR11;
    int32_t veioR11;
};

// The protocol's side, used by the chip and table work of the devices.
struct FontesChip {
    // R21 entry (data after the "21" sub-type) for a key "R21[ccc]"; NULL when none.
    const char* (*entradaR21)(const char* chave);
    // The consultation's 'R' 02, 10 or 20 block (sub-type digits first); its length, 0 none.
    int32_t (*blocoConsulta)(int32_t subtipo, const uint8_t** dados);
    // The consultation's key record '3' (52 bytes) or NULL.
    const uint8_t* (*chavesConsulta)();
    // The consultation's card-data key block, record '6' (53 bytes), or NULL: with it the
    // requests carry the card data enciphered on the PIN pad.
    const uint8_t* (*chavesDadosCartao)();
    // The server's chip mode ("DPCHIP:"), the fallback permission ("FALL:").
    int32_t (*modoChip)();
    int32_t (*permiteFallback)();
    // Clears the PIN-capture mark ("CAPSENHA:") and the count of PIN-pad confirmations.
    void (*limpaCapturaSenha)();
    // The transaction's chip kind ("000" when none was set).
    const char* (*tipoTransacaoChip)();
    // One block request of the table download: the 8 bytes sent, the reply into the reply
    // buffer. Reply length (>= 0) with its code, or a negative failure.
    int32_t (*solicitaBlocoTabelas)(const uint8_t* pedido, int32_t tamanho, uint16_t* codigo);
    const uint8_t* (*respostaServidor)();
    // 1 while the link to the server is up.
    int32_t (*conectado)();
    // The reply-error text to the operator (code, reply, length).
    void (*exibeErroResposta)(int32_t codigo, const uint8_t* resposta, int32_t tamanho);
    // The host parameter "ConexaoOffline" of the call.
    int32_t (*conexaoOffline)();
};
void DefineFontesChip(const FontesChip& fontes);
const FontesChip& ObtemFontesChip();

// The devices' side, used by the protocol.
struct ServicosChip {
    // The card's finish after the reply: see FinalizaProcessamentoChip.
    int32_t (*finaliza)(int32_t resultado, const RespostaChip& resposta, int32_t rede);
    // 1 when a chip card was read on the shared PIN pad.
    int32_t (*cartaoChip)();
    // 0 when chip processing is switched off for the network.
    int32_t (*entradaR21Ativa)();
    // The card's first cryptogram (16 hexadecimal characters) or "".
    void (*criptograma)(char* destino, std::size_t tamanho);
    // Trailer writers: bytes written, 0 nothing, -1 does not fit.
    int32_t (*camposCartaoCriptografados)(char* posicao, int32_t tamanho);
    int32_t (*campoTipoCriptografia)(char* posicao, int32_t tamanho);
    int32_t (*camposDadosChip)(char* posicao, int32_t tamanho);
    // The server's table records of the opening and the consultation.
    int32_t (*trataR01)(const char* dados, int32_t tamanho, int32_t ignora);
    int32_t (*trataR12)(const char* dados, int32_t tamanho);
    void (*liberaListaTabelas)();
    void (*marcaTabelasAtualizadas)(int32_t anunciadas);
    // 1 when a table load is due.
    int32_t (*deveCarregarTabelas)();
    // The table status of a network ('1' when none).
    char (*statusTabela)(int32_t identificador);
};
void DefineServicosChip(const ServicosChip& servicos);
const ServicosChip& ObtemServicosChip();
