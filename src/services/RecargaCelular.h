// Mobile-phone top-up: the operator and value tables of the server (kept per payment group
// in the key store), the operator and value menus, the phone number and its check digits,
// the customer's confirmations, the top-up request with its payment form and the reply
// left pending for the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PassoFluxo;

void RegistraModuloRecargaCelular();

// Payment group: 1 when the reduced menu chose cash (slot 327 "1"), else 0.
int32_t ObtemGrupoPagamento();

// 1 while the top-up flows collect the payment form themselves (the reset value).
int32_t ModoPagamentoRecargaCelular();

// The saved top-up tables of both payment groups deleted.
void ApagaTabelasRecargaCelular();

// Block of a value-table download: version (8), last-block flag, tables. 1 last block, 0
// more to come, -100 bad arguments. The tables found go to the saved records of the group
// (their index continues from *indice); entrada1F collects the "1F" entries.
int32_t DecodificaBlocoTabelaRecarga(const char* bloco, int32_t tamanho, int32_t grupo,
                                     int32_t codigoGrupo, char versao[9], int32_t* ultimaOperadora,
                                     int32_t* ultimaTabela, int32_t* indice,
                                     std::string* entradas1F);

// ---- Shared with the e-PIN sale ----

struct ProdutoRecarga {
    int64_t valor = 0, bonus = 0, custo = 0, dias = 0, sms = 0, pontos = 0;
    std::string mensagem, chave; // at most 100 and 10 characters
};
struct FaixaRecarga {
    int64_t minimo = 0, maximo = 0;
    std::string chave;
};
struct ListaProdutosRecarga {
    std::vector<ProdutoRecarga> produtos; // 'V' entries, at most 50
    std::vector<FaixaRecarga> faixas;     // 'F' entries, at most 50
    std::vector<std::string> mensagens;   // the 'G' messages with a text
};
// A product list from its block count on, read only inside its bytes. The last 'G' message.
std::string LeListaProdutosRecarga(std::string_view lista, ListaProdutosRecarga& saida);
// Option texts of a product and of a range, full ("R$ 10,00 + 2,00 - 30 Dias - ...") or short.
std::string TextoProdutoRecarga(const ProdutoRecarga& produto, bool reduzido);
std::string TextoFaixaRecarga(int64_t minimo, int64_t maximo, bool reduzido);
// The detailed confirmation of a product, ending with the message given.
std::string TextoConfirmacaoProdutoRecarga(const ProdutoRecarga& produto, int32_t mensagemFinal);
// Cents with two decimals and a comma.
std::string ValorTextoRecarga(int64_t centavos);
// The operator's yes/no (command 20): 1 yes, 0 no, -2 stopped.
int32_t PerguntaOperadorRecarga(const std::string& texto);
// Cash handed over for the value and its change (result 130, the change text kept for after
// the sale). 0, RET_VOLTA_1 back, -2 stopped.
int32_t TrocoDinheiroRecarga(int64_t valor, std::string& textoTroco);
// The results of a reply's 'A' block: 133, 134, 105, and with completo 597, 599, 595, 596.
// false at the host's first refusal.
bool EntregaBlocoARecarga(const std::string& bloco, bool completo);
// The confirmation kept for the server's result: the reply's 'Z' data, the results header
// from reply version 002041004 on, and with grupoDinheiro the cash-group marker.
void MontaConfirmacaoRecarga(std::string_view z, std::string_view versao, int32_t codigo,
                             bool grupoDinheiro, char* confirmacao, std::size_t tamanho);
// The amount in campo: filled and of 12 digits at most; else the message and false.
bool ValorRecargaValido(int32_t campo);
// A "026" service: the payment forms the host may take, or with novaForma a new payment
// form kept.
void TrataServico026Recarga(std::string_view d, bool novaForma);
// Every confirmation of the call's sale undone, and sent now when the link is up.
void DesfazRecargaCelular();
// The e-PIN options of the "Tipo de Recarga" menus (games, other; the reduced menu's).
void DefineEntradasPinGenerico(PassoFluxo* jogos, PassoFluxo* outros, PassoFluxo* jogosReduzido,
                               PassoFluxo* outrosReduzido);

// ---- The banking-correspondent top-up's lists, read only inside their bytes ----

struct ProdutoRecargaCB {
    int32_t operadora = -1; // the correspondent's list only
    int32_t produto = 0;
    std::string nome; // trimmed
};
struct ValoresRecargaCB {
    int32_t operadora = -1, produto = -1; // the correspondent's list only
    std::string nome, mensagem;
    int64_t minimo = 0, maximo = 0, tarifa = 0;
    bool faixa = false;
    std::vector<std::pair<int64_t, int64_t>> valores; // value, bonus; at most 50
};
// Query "30": the Bradesco products (at most 50) and the correspondent's operators.
std::vector<ProdutoRecargaCB> LeProdutosRecargaCB(std::string_view lista);
std::vector<ProdutoRecargaCB> LeOperadorasRecargaCB(std::string_view lista);
// Query "31": the Bradesco range, tariff and values; the correspondent's value list.
ValoresRecargaCB LeValoresBradescoCB(std::string_view lista);
ValoresRecargaCB LeValoresCorbanCB(std::string_view lista);
