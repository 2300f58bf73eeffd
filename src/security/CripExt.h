// Encryption of the frames exchanged with the Navro server (the bytes after the frame's
// 2-byte length: 30-byte header and data). Five modes: 0 clear, 1 scrambled, and 128, 129,
// 130, marked "[Navro-0]", "[Navro-1]", "[Navro-2]", with CRC-16 check words and, for 129 and
// 130, a cipher of our own over DES. Optionally wrapped in Base64 behind "[VD-B64]".
//
// Single DES, CRC-16 integrity and a fixed shared key text are weak; they stay because the
// server speaks exactly this. The transport security of the link is not this layer's.
#pragma once
#include <cstdint>

inline constexpr int32_t CRIPEXT_MODO_CLARO = 0;
inline constexpr int32_t CRIPEXT_MODO_EMBARALHADO = 1;
inline constexpr int32_t CRIPEXT_MODO_VERIFICADO = 128;
inline constexpr int32_t CRIPEXT_MODO_CIFRA1 = 129;
inline constexpr int32_t CRIPEXT_MODO_CIFRA2 = 130;
// Room a frame needs beyond its own length before CriptografaMensagemServidor.
inline constexpr int32_t kCripExtAnuncio = 10;
inline constexpr int32_t kCripExtCabecalho = 13;

// Protects a frame about to be sent, in place. capacidade is the size of the buffer at
// quadro. Returns the new length, or -1 for bad arguments or a buffer without room for the
// growth (announcement, header, Base64 form).
int32_t CriptografaMensagemServidor(uint8_t* quadro, int32_t tamanho, int32_t capacidade);

// Undoes the protection of a received frame, in place. Returns the new length, or -1 when
// the frame is damaged (bad Base64, a mode digit other than 0, 1 and 2, wrong check words).
// A frame that starts with "[CripExt=d]" sets the send mode and loses the marker.
int32_t DecriptografaMensagemServidor(uint8_t* quadro, int32_t tamanho);

// Wraps outgoing frames in Base64 from now on.
void HabilitaBase64Mensagens();

// Chooses the mode of a frame of 30 bytes or more from the send mode and the frame's header,
// appends the announcement to the opening request, and protects it. New length or -1.
int32_t EscolheModoCripExt(uint8_t* quadro, int32_t tamanho, int32_t capacidade);

// Current send mode (1 at load).
int32_t ObtemModoEnvioCripExt();
// Send mode 1, Base64 off: the state at load.
void ReiniciaCripExt();

// ---- building blocks, also used by the server end in the tests ----

// Protects a frame in the given mode (others count as 1). New length or -1 (no room).
int32_t ProtegeQuadroCripExt(int32_t modo, uint8_t* quadro, int32_t tamanho, int32_t capacidade);
// Base64 unwrapping, then the protection of any mode is undone. *modo receives the mode the
// frame came in, or -1 when it was shorter than 30 bytes and returned as it is.
int32_t DesprotegeQuadroCripExt(uint8_t* quadro, int32_t tamanho, int32_t* modo);
// "[VD-B64]" and the Base64 form, in place. New length or -1 (no room).
int32_t EmbrulhaBase64CripExt(uint8_t* quadro, int32_t tamanho, int32_t capacidade);

// ---- settings (from the configuration; never traced) ----

// The 16-byte key text shared with the server: the first 16 characters of the text.
// 0, or -1 for a text shorter than 16 characters (the setting stays as it was).
int32_t DefineChaveTextoCripExt(const char* texto);
// Key of the mode-1 scrambler: 18 hexadecimal characters (8 key bytes and the start byte).
int32_t DefineChaveEmbaralhamentoCripExt(const char* hex);
// Constants mixed into the key material of the cipher: 48 hexadecimal characters.
int32_t DefineConstantesDerivacaoCripExt(const char* hex);
// Back to the built-in defaults of the three settings.
void RestauraConfiguracaoCripExt();
