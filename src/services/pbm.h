// Pharmacy benefits: the module state shared by its families, the pharmacy exchange of
// network 148 and its reply reading, the product results handed to the host, and the
// consultation of FuncaoPBM. The families (Farmacia Popular, Vidalink) live in their own
// files beside this one and use what is declared here.
#pragma once
#include "foundation/Lista.h"
#include "messages/EscritorCampos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Up to N bytes kept in a fixed buffer. The module's state is of these and plain values
// only: the shutdown hooks run when the library unloads, after its static destructors.
template <std::size_t N> struct TextoFixoPbm {
    char t[N + 1] = {};
    std::size_t n = 0;
    void Limpa() {
        std::memset(t, 0, sizeof t);
        n = 0;
    }
    void Define(std::string_view v) {
        Limpa();
        n = std::min(v.size(), N);
        std::memcpy(t, v.data(), n);
    }
    std::string_view Vista() const { return {t, n}; }
};

// The ';'-separated parts of a line of the families' lists (always at least one).
std::vector<std::string> PartesPbm(const char* linha);

// The module with every family: hooks, dispatch rows and export operations.
void RegistraModuloPbm();

// Operations of the exchange of network 148.
constexpr int32_t kOperacaoConsultaPbm = 1;
constexpr int32_t kOperacaoVendaPbm = 2;
constexpr int32_t kOperacaoCancelamentoPbm = 3;
constexpr int32_t kOperacaoAutorizacaoPbm = 4;
constexpr int32_t kRequisicaoPbm = 240;

// Sends the request of tamanho bytes and reads the reply. palavra: the position of a card
// field in the request (0 none), kept masked in the unanswered-request record. 0, the
// reply code, -2, -4, -5, -30 or -100.
int32_t EnviaRecebePbm(int32_t tamanho, int32_t operacao, uint16_t palavra = 0);

// The reply lists of a reply's tamanho bytes (autorizados 59-byte records, resumo 19-byte
// records, situacao texts): 0, or -4 on no memory. qual: 0, 1, 2 in that order.
int32_t LeRespostaPbm(const uint8_t* dados, int32_t tamanho);
Lista* ListaRespostaPbm(int32_t qual);
// The lists of the transaction freed (the end of every function).
void LiberaListasPbm();

// "148", the ADM field, an empty field and the operation.
EscritorCampos& CabecalhoPbm(EscritorCampos& e, const char* operacao);
// "VRSQTD:1" when [FarmaciaPopular] VRSQTD is on.
EscritorCampos& CampoVRSQTDPbm(EscritorCampos& e);
int32_t EnviaVRSQTDPbm();

// The product results of the last reply. Without prefix the whole list (1010, 1011 ...);
// with one, the first product whose code begins with it (-111 none).
int32_t EntregaProdutosAutorizadosPbm(const char* prefixo);
int32_t EntregaResumoProdutosPbm();
int32_t ExibeSituacaoProdutosPbm(bool veioX90, bool veioX91);

// Tags of a "PRODX:" record and the field types they are handed as.
struct TagPRODX {
    const char* tag;
    int32_t tipoCampo;
};
// The records of the "PRODX:" text in slot 263, each while its first tag is found.
int32_t EntregaDadosPRODX(const TagPRODX* tabela, int32_t quantidade);

// The medicines the running flow collected (created by its collector, freed at the end of
// the function). Items are tracked blocks.
Lista*& ListaMedicamentosPbm();
// A new, empty list of medicines (the old one freed); nullptr on no memory.
Lista* RecriaListaMedicamentosPbm();
// A tracked zeroed block of n bytes; nullptr on no memory.
void* NovoItemPbm(std::size_t n);

// Message 305 (a typed length out of its bounds) with command 22.
void ExibeTamanhoInvalidoPbm();
// Digits of a text without leading zeros (nothing left: "").
void SoDigitosSemZerosPbm(const char* texto, char* destino, std::size_t tamanho);
