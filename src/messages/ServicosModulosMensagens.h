// What the modules of the networks, services and banking use of the messages layer and
// the server communication, in one place: the request buffer and its fields, the
// exchanges, the connection, the reply buffer and the reply object, receipts, pending
// confirmations and undo, the records sent after a confirmation, the card consultation and
// the card-payment end steps. Each service keeps the name and signature of the part that
// specifies it; a module adapts to them.
//
// Reply-kind flags (MarcasModulos::IndicadorRespostaA and B): no part says what the reply
// processing does with them, so nothing reads them yet. The marks of a sale nested in a
// banking-correspondent payment: the first holds the sale's receipts back (RetemComprovante
// of the reply indicators), the second is for the correspondent's reply processing, the
// third is read by nothing.
#pragma once
#include "messages/CartaoCapturado.h"
#include "messages/Comprovante.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "messages/ConsultaSimples.h"
#include "messages/DiretivasColeta.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/EstadoModulos.h"
#include "messages/FinalizacaoChip.h"
#include "messages/FormasPagamento.h"
#include "messages/MarcasCartao.h"
#include "messages/MensagemResposta.h"
#include "messages/MontaRequisicao.h"
#include "messages/NovaFormaPagamento.h"
#include "messages/PassosRequisicao.h"
#include "messages/Pendente.h"
#include "messages/RegistrosPendentes.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaNavro.h"
#include "messages/RespostaTransacao.h"
#include "messages/RetornoResultados.h"
#include "messages/ServicoNavro.h"
#include "messages/ServicosDiretos.h"
#include "messages/TabelaServicosResposta.h"
#include "messages/protocolo4.h"

#include <cstdint>

struct PassoFluxo;

// Final step: the cancellation of a debit-card sale (the debit branch of the card
// cancellation, results from 110).
int32_t ExecutaCancelamentoVendaDebito(PassoFluxo* passo);
// The consultation's second code (positions 4-8 of its first record) as a number; -1 when
// no consultation gave one.
int32_t TipoCartaoConsultaBin();
