// The link to the Navro server: choosing a server of the configured list (the current one
// first, then the others in turn), installing its transport, opening the channel and, when
// the server changed or the last opening exchange did not complete, the opening exchange
// (request code 1) that brings the server's configuration record, the secure card table and
// its key and the menu permissions.
#pragma once
#include <cstdint>

// Longest reason text Conecta leaves (the buffer holds one byte more).
constexpr int32_t kTamanhoTextoConexao = 254;
// The server's configuration record kept from the last opening exchange.
constexpr int32_t kTamanhoRegistroConfiguracaoServidor = 81;

// Makes sure a server is connected. servidor -1: the current one, else the others in turn,
// skipping servers with no address or holding an unanswered request; otherwise that index.
// exibeMensagens: show the connecting and connected texts and the reason of a failure.
// 0 connected (or the call is offline); otherwise the failure of the last server tried
// (FalhaConexao is then set).
int32_t ConectaServidorNavro(int32_t servidor, int32_t exibeMensagens, int32_t tentativas);
// Connects to the current server and runs the opening exchange when needed. 0 connected;
// otherwise not connected, with the reason in texto (kTamanhoTextoConexao + 1 bytes, or
// NULL). A failure leaves the channel closed.
int32_t Conecta(char* texto, int32_t tentativas);
// Makes the server current (dropping a link to another one) and connects to it with one
// attempt. 0 connected; otherwise FalhaConexao is set.
int32_t ReconectaServidor(int32_t servidor);
// Clears the connected flag and closes the channel.
void DesconectaServidor();
// DesconectaServidor unless [Navro] MantemConexaoAtiva is set.
void DesconectaSeNaoMantida();
// 1 while a link with a completed opening exchange is open.
int32_t ServidorConectado();

// An exchange failed on the current server: the next connection moves to the next one.
void MarcaConexaoPerdida();
int32_t ConexaoPerdida();
// The next connection repeats the opening exchange even with the same server.
void ExigeAberturaServidor();
int32_t AberturaServidorPendente();

// The configuration record of the last opening exchange (81 bytes, zero-filled past what
// the server sent).
const uint8_t* RegistroConfiguracaoServidor();
// Copies those 81 bytes into buffer.
void CopiaDadosConexao(void* buffer);
// Zeroes the record (the communication libraries are released at the first configuration).
void LimpaDadosConexao();

// Menu options the server enables at connection. Values as the enable flags of step
// records: 0 hidden, 1 shown, 2 shown but refused. Each starts at 1.
enum class OpcaoServidor {
    Cheque,
    Debito,              // debit, meal voucher, SmartNet
    Credito,             // credit, pre-authorisation confirmation, Paggo
    Digitado,            // typed card entry
    CancelamentoDebito,
    CancelamentoCredito,
};
// The flag's address (it stays valid; step records may point at it).
int32_t* HabilitacaoOpcaoServidor(OpcaoServidor opcao);

// The engine's query that follows every completed opening exchange on the same link (the
// service-49 plan list). Its result does not change the opening's: a refusal, an empty
// reply or no reply leaves the server connected.
using ConsultaAposAbertura = int32_t (*)();
void DefineConsultaAposAbertura(ConsultaAposAbertura consulta);

// Back to the state at load (tests, shutdown): not connected, opening exchange needed, no
// last server, record zeroed, every option shown.
void ReiniciaConexao();
