// DES (FIPS 46-3) on 8-byte blocks, and triple DES built on it.
//
// Single DES is weak; it stays because the Navro server, the key files and the PIN-pad
// capture keys are defined on it and the peers speak nothing else.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t DES_CRIPTOGRAFA = 0;
inline constexpr int32_t DES_DECRIPTOGRAFA = 1;
inline constexpr std::size_t DES_TAMANHO_BLOCO = 8;

struct DesAgendaChave;
// Builds the schedule of an 8-byte key (parity bits ignored). NULL arguments do nothing.
void DesPreparaChave(const uint8_t* chave, DesAgendaChave* agenda);

// Key schedule of one key, built once and kept while a message is processed: the 16
// subkeys in the form the rounds read (two words per round). The destructor wipes it.
struct DesAgendaChave {
    uint32_t subchaves[32] = {};

    DesAgendaChave() = default;
    explicit DesAgendaChave(const uint8_t* chave) { DesPreparaChave(chave, this); }
    ~DesAgendaChave();
    DesAgendaChave(const DesAgendaChave&) = delete;
    DesAgendaChave& operator=(const DesAgendaChave&) = delete;
};

// One block under a kept schedule: mode 0 enciphers, any other value deciphers. The output
// may be the input itself.
void DesProcessaBlocoAgenda(int32_t modo, const uint8_t* entrada, const DesAgendaChave* agenda,
                            uint8_t* saida);
// Two blocks in place at once, each with its own mode and schedule (a message whose blocks
// do not depend on each other): about twice the speed of two single calls. The blocks must
// not overlap.
void DesProcessaParAgenda(int32_t modo0, uint8_t* bloco0, const DesAgendaChave* agenda0,
                          int32_t modo1, uint8_t* bloco1, const DesAgendaChave* agenda1);
// Three passes on one block under kept schedules (see DesTriploProcessaBloco).
void DesTriploProcessaBlocoAgenda(const int32_t modos[3], const DesAgendaChave* const agendas[3],
                                  const uint8_t* entrada, uint8_t* saida);

// One block: mode 0 enciphers, any other value deciphers. The key's parity bits are
// ignored. The output may be the input itself. NULL arguments do nothing.
void DesProcessaBloco(int32_t modo, const uint8_t* entrada, const uint8_t* chave, uint8_t* saida);

// Three DES passes on one block: pass i runs with modos[i] under chaves[i], in order 0, 1, 2.
// Covers every order the library uses (E-D-E, D-E-D, E-E-E and their inverses).
void DesTriploProcessaBloco(const int32_t modos[3], const uint8_t* const chaves[3],
                            const uint8_t* entrada, uint8_t* saida);

// TDEA (SP 800-67) with keys K1, K2, K3: encipher is E(K1) D(K2) E(K3), decipher is
// D(K3) E(K2) D(K1). Two-key TDEA is K3 = K1.
void TdeaCriptografaBloco(const uint8_t* entrada, const uint8_t* k1, const uint8_t* k2,
                          const uint8_t* k3, uint8_t* saida);
void TdeaDecriptografaBloco(const uint8_t* entrada, const uint8_t* k1, const uint8_t* k2,
                            const uint8_t* k3, uint8_t* saida);

// ECB over n bytes: every complete 8-byte block on its own; the n mod 8 bytes at the end are
// copied unchanged. The output may be the input itself.
void DesProcessaEcb(int32_t modo, const uint8_t* entrada, std::size_t n, const uint8_t* chave,
                    uint8_t* saida);
void TdeaProcessaEcb(int32_t modo, const uint8_t* entrada, std::size_t n, const uint8_t* k1,
                     const uint8_t* k2, const uint8_t* k3, uint8_t* saida);
