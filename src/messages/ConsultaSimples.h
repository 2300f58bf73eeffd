// Exchanges that leave nothing pending: simple queries whose answer is shown or handed as a
// receipt, the reprint of a given transaction through the server, the reprint of the last
// receipt kept on disk and the supervisor-guarded request of function 999. None keeps an
// unanswered-request record.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Record 'J' of a simulation: the characters kept.
constexpr int32_t kTamanhoRegistroSimulacao = 229;

// Sends the request already in the request buffer (tamanho bytes) and shows or hands its
// answer ('I' lines, extended text, the instalment table or the 'J' simulation). The first
// two arguments are not read. -5 nothing received or nothing usable; the reply code when
// the server refused; 0 done in an administrative function, else -10000 (the function
// starts over).
int32_t EnviaRecebeConsultaSimples(int32_t resultadoBase, int32_t tipoPagamento,
                                   int32_t requisicao, uint16_t palavra, int32_t tamanho,
                                   int32_t entrega);

// Formats record 'J' (tamanho bytes as received): the sale value and opening fee, the total
// and the first instalment date, one line per entry that arrived whole (at most 10).
// entrega: results 123 "00" and 121; otherwise shown with command 22.
void FormataRespostaSimulacao(const char* dados, int32_t tamanho, int32_t entrega);

// Final steps. Reprint of a given transaction (date in slot 26, document in slot 13, copy
// wanted in slot 102: 1 store, 2 cardholder, 3 both), by the path of each network.
int32_t ReimprimeComprovanteCielo(PassoFluxo* passo);
int32_t ReimprimeComprovanteRedecard(PassoFluxo* passo);
// The receipt kept under "04" (and its further copy "05") with the reprint banner, after
// the operator confirms. -100 none kept; -2 refused; -4 memory.
int32_t ReimprimeUltimoComprovante(PassoFluxo* passo);
// Request 2 with the ADM field; its text as receipt "04"; the next connection repeats the
// opening exchange.
int32_t ExecutaFuncao999(PassoFluxo* passo);

// The 40-character reprint banner (line break, 38 characters, line break).
void MontaFaixaReimpressao(char faixa[41]);
