// Keyed record store: the library's state on disk (pending confirmations, unanswered
// requests, re-sends, receipts, PIN-pad tables ...), one small file per key under
// <base>/ChavesCliNavro/<first>/<second>/<key>. Each record file is its data followed by
// a checksum (FormatoArquivoChave.h); every write replaces the whole file atomically (the
// sale context "00", once on disk, is written over in one write the disk lays down whole),
// so a crash leaves each record at its old or its new value.
//
// Every operation takes a pair flag: kParTerminal (store code, terminal id) or kParPinPad
// (the PIN pad's own folder; the terminal pair until a PIN pad identifies itself).
#pragma once
#include "foundation/FuncoesArquivo.h"

#include <cstdint>
#include <string>

constexpr int32_t kParTerminal = 0;
constexpr int32_t kParPinPad = 1;

// Failure codes of the file operations of the store.
constexpr int32_t kErroArquivoAbre = -30;
constexpr int32_t kErroArquivoLeGrava = -31;

// Record sizes of the keys whose size is fixed.
constexpr int32_t kTamanhoDadosVenda = 121;
constexpr int32_t kTamanhoRegistroConfirmacao = 545;
constexpr int32_t kCabecalhoConfirmacoes = 4;
constexpr int32_t kMaximoConfirmacoes = 100;
constexpr int32_t kTamanhoConfirmacoes =
    kCabecalhoConfirmacoes + kMaximoConfirmacoes * kTamanhoRegistroConfirmacao;
constexpr int32_t kTamanhoReenvio4 = 2048;
constexpr int32_t kTamanhoComprovanteSalvo = 16388;
constexpr int32_t kTamanhoEstadoCaixaCB = 56;
constexpr int32_t kTamanhoDadosBonus = 542;
constexpr int32_t kTamanhoDadosBanrisul = 533;
constexpr int32_t kTamanhoEstatisticasRedecard = 75;
constexpr int32_t kTamanhoInformacoesPinPad = 3323;
constexpr int32_t kPosicaoLojaInformacoesPinPad = 290;
constexpr int32_t kPosicaoTerminalInformacoesPinPad = 3314;
constexpr int32_t kTamanhoData = 8;
constexpr int32_t kTamanhoTabelaCartaoSeguro = 2048;
constexpr int32_t kTamanhoChaveTabelaCartaoSeguro = 256;
constexpr int32_t kTamanhoListaSalva = 8193;
constexpr int32_t kTamanhoItemParametroAID = 288;
constexpr int32_t kTamanhoItemChavePublica = 616;
constexpr int32_t kTamanhoItemControleTabela = 69;
constexpr int32_t kTamanhoControlePinPad = 1153;
constexpr int32_t kTamanhoTimeStampTabelas = 11;
constexpr int32_t kQuantidadeSlotsReenvio = 30;
// Head of the unanswered-request record: u32 value, u16 request code, u16 0, u16 second code.
constexpr int32_t kCabecalhoRequisicaoPendente = 10;
// Longest request kept as unanswered.
constexpr int32_t kMaximoRequisicaoPendente = 16384;
// Longest record of the store (receipts).
constexpr int32_t kMaximoRegistroChave = 65536;

// ---- Folders ----

// Sets the base folder and the terminal pair; the PIN-pad pair follows the terminal pair
// until a PIN-pad pair is selected. The base is mapped to this system (MapeiaDiretorioBase).
// 0, or -1 when the store code or terminal id could leave its folder ("/", "\", "..",
// "." or empty); the store is then left closed.
int32_t DefineDiretoriosChaves(const char* base, const char* loja, const char* terminal);
// Sets and selects the PIN-pad pair. 0, or -1 for an unsafe name (nothing changes).
int32_t DefineDiretoriosPinPad(const char* primeiro, const char* segundo);
// The pair ("PinPad", letters and digits of the first tamanho characters of the serial).
int32_t SelecionaDiretorioPinPad(const char* serial, int32_t tamanho);
// A setting's base folder on this system: a Windows drive path ("c:\CliNavro", the
// default) or an empty text is the library's own folder; a relative path lies under the
// library's folder; '\' becomes the system separator; an absolute path stays as it is.
std::string MapeiaDiretorioBase(const char* base);
// The folder of a pair (empty while the store is closed).
std::string DiretorioChaves(int32_t flag);
// Path of a key of a pair. 0, or -1 when the store is closed, the key is not a plain
// file name or the path does not fit.
int32_t MontaCaminhoChave(char* buffer, int32_t tamanho, const char* chave, int32_t flag);
// The store code and terminal id of the terminal pair ("" when closed).
const char* LojaChaves();
const char* TerminalChaves();
// While held (an export runs), whether a key file exists is asked of the disk once and then
// known from the store's own writes and deletions; released, every check asks the disk.
void ArmazemMantemExistencias(bool manter);
// Closes the store and forgets the folders (shutdown and tests).
void ReiniciaArmazemChaves();

// ---- Core operations ----

// Data length read, 0 when absent, short, longer than tamanho or damaged. The buffer is
// zero-filled first.
int32_t LeChave(const char* chave, void* buffer, int32_t tamanho, int32_t flag);
// What a read found: the record, no record, a record that exists but cannot be read
// (damaged, short, longer than the buffer, an I/O error), or no memory for the read (the
// record may be sound: nothing is decided about it).
enum class SituacaoChave { Lida, Ausente, Ilegivel, Falha };
// LeChave that also tells an absent record from an unreadable one (situacao may be NULL).
int32_t LeChaveSituacao(const char* chave, void* buffer, int32_t tamanho, int32_t flag,
                        SituacaoChave* situacao);
// A record that exists but cannot be read is kept under its key with this suffix.
constexpr const char* kSufixoChaveSeparada = ".ilegivel";
// Sets an unreadable record aside: renamed to its key + ".ilegivel", never over an earlier
// one (then it stays where it is); the event goes to the trace, the error dump file and
// the event log. 0 when set aside, -1 otherwise.
int32_t SeparaChaveIlegivel(const char* chave, int32_t flag);
// 1 while a record of that key set aside is still there (until an operator removes it or
// restores it under its key).
int32_t ExisteChaveSeparada(const char* chave, int32_t flag);
// n, or 0 on failure (the old record, if any, stays as it was).
int32_t GravaChave(const char* chave, const void* dados, int32_t n, int32_t flag);
// GravaChave with what must reach the disk before it returns (DescargaSubstituicao). A
// write that leaves its folder unflushed (Dados) reaches the disk whole with the folder's
// next flush: the next complete write or deletion there, or DescarregaPastaChaves.
int32_t GravaChaveDescarga(const char* chave, const void* dados, int32_t n, int32_t flag,
                           DescargaSubstituicao descarga);
// 0, or -30 when the file exists and cannot be deleted.
int32_t ApagaChave(const char* chave, int32_t flag);
// ApagaChave whose deletion reaches the disk with the folder's next flush.
int32_t ApagaChaveAdiada(const char* chave, int32_t flag);
// Flushes the pair's folder when a write or deletion there was left unflushed. 0 or -1.
int32_t DescarregaPastaChaves(int32_t flag);
// Appends one item of s bytes with its checksum. s, or 0 on failure.
int32_t AcrescentaItemChave(const char* chave, const void* item, int32_t s, int32_t flag);
// Item i (from 0) of size s: s; 0 when absent or damaged; -1 when s exceeds tamanho.
int32_t LeItemChave(const char* chave, int32_t i, int32_t s, void* buffer, int32_t tamanho,
                    int32_t flag);

// ---- File operations of the store: 0, -30 (open/delete), -31 (short read/write) ----

// 1 when the key's file exists.
int32_t ExisteArquivoChave(const char* chave, int32_t flag);
int32_t CriaChaveVazia(const char* chave, int32_t flag);
int32_t ApagaArquivoChave(const char* chave, int32_t flag);
// Replaces the key by its ".tmp" working file (one rename). 0, -1 when the rename fails.
int32_t EfetivaArquivoChaveTemporario(const char* chave, int32_t flag);
int32_t CopiaChaveParaPinPad(const char* chave);
int32_t CopiaChaveDoPinPad(const char* chave);

// ---- Typed records ----

int32_t LeDadosVenda(void* registro);
// On disk before it returns: over the record already there when it has its size (no
// rename), else replaced with its folder entry left to the next complete write.
int32_t GravaDadosVenda(const void* registro);
// Size read when it is 4 + k x 545, else 0.
int32_t LeConfirmacoes(void* imagem, int32_t tamanho, SituacaoChave* situacao = nullptr);
// Writes the 4-byte head and quantidade records (0 to 100).
int32_t GravaConfirmacoes(const void* imagem, int32_t quantidade,
                          DescargaSubstituicao descarga = DescargaSubstituicao::Completa);
int32_t LeChaveReenvio4(void* buffer, int32_t tamanho);
int32_t GravaChaveReenvio4(const void* dados, int32_t n);
int32_t ApagaChaveReenvio4();
int32_t LeComprovanteSalvo(void* buffer, int32_t tamanho);
// Drops the further copy "05" of the old receipt, then writes "04".
int32_t GravaComprovanteSalvo(const void* dados, int32_t n);
int32_t LeViaComprovanteSalva(void* buffer, int32_t tamanho);
int32_t GravaViaComprovanteSalva(const void* dados, int32_t n);
int32_t LeEstadoCaixaCB(void* registro);
int32_t GravaEstadoCaixaCB(const void* registro);
int32_t LeDadosBanrisul(void* registro);
int32_t GravaDadosBanrisul(const void* registro);
// 0 when read; 1 with the block zeroed when absent or not exactly 75 bytes.
int32_t LeEstatisticasRedecard(void* registro);
// 0, or 1 on failure.
int32_t GravaEstatisticasRedecard(const void* registro);
// The record last reported (3323 bytes). Its length, or 1 with the record zeroed when
// absent or stamped for another server address, store code or terminal id.
int32_t LeInformacoesPinPadEnviadas(void* registro, const char* servidor);
// Stamps the server address, store code and terminal id into the record and writes it.
// 0, or 1 on failure.
int32_t GravaInformacoesPinPadEnviadas(void* registro, const char* servidor);
// 8 characters, no terminator; "00000000" and 1 when absent.
int32_t LeDataInformacoesPinPad(char* data);
// 0, or 1 on failure.
int32_t GravaDataInformacoesPinPad(const char* data);
int32_t LeTabelaCartaoSeguro(void* buffer, int32_t tamanho);
int32_t GravaTabelaCartaoSeguro(const void* dados, int32_t n);
int32_t LeChaveTabelaCartaoSeguro(void* buffer, int32_t tamanho);
int32_t GravaChaveTabelaCartaoSeguro(const void* dados, int32_t n);
int32_t LeControlePinPad(void* registro);
int32_t GravaControlePinPad(const void* registro);
int32_t LeDadosVoucher(void* buffer, int32_t tamanho);
int32_t GravaDadosVoucher(const void* dados, int32_t n);
int32_t ApagaDadosVoucher();

// Mobile top-up tables, by group n.
int32_t LeDadosRecarga0D(int32_t grupo, void* buffer, int32_t tamanho);
int32_t GravaDadosRecarga0D(int32_t grupo, const void* dados, int32_t n);
int32_t ApagaDadosRecarga0D(int32_t grupo);
int32_t LeDadosRecarga1F(int32_t grupo, void* buffer, int32_t tamanho);
int32_t GravaDadosRecarga1F(int32_t grupo, const void* dados, int32_t n);
int32_t ApagaDadosRecarga1F(int32_t grupo);
int32_t LeDadosRecarga1G(int32_t grupo, void* buffer, int32_t tamanho);
int32_t GravaDadosRecarga1G(int32_t grupo, const void* dados, int32_t n);
int32_t ApagaDadosRecarga1G(int32_t grupo);
int32_t LeBlocoRecarga0F(int32_t grupo, void* buffer, int32_t tamanho, int32_t parte);
// Writes the part count under "0E_%d", then the part; 0 when the count cannot be written.
int32_t GravaBlocoRecarga0F(int32_t grupo, const void* dados, int32_t n, int32_t quantidade,
                            int32_t parte);
// Deletes parts 0 to count - 1, then the count. 0, or -30 when a deletion failed.
int32_t ApagaBlocosRecarga0F(int32_t grupo);

// ---- PIN-pad tables ----

// Item i of "15" / "16": its number and text (NUL-terminated, cut to tamanho - 1).
// Item size, or 0 when absent or damaged.
int32_t LeParametroAID(int32_t i, int32_t* numero, char* texto, int32_t tamanho);
int32_t LeChavePublica(int32_t i, int32_t* numero, char* texto, int32_t tamanho);
// Append "%04d" + text, zero-filled, to the working file of "15" / "16". Item size, or 0
// when the text is too long or the write fails.
int32_t AcrescentaParametroAID(int32_t numero, const char* texto);
int32_t AcrescentaChavePublica(int32_t numero, const char* texto);
int32_t LeControleTabelaPinPad(int32_t i, void* item);
int32_t AcrescentaControleTabelaPinPad(const void* item);
int32_t EfetivaControleTabelasPinPad();
// Deletes "1E", "15", "16", "17". 0, or -30 when a deletion failed.
int32_t ApagaTabelasPinPad();
// Starts empty working files of "15" and "16". 0 or a failure code.
int32_t IniciaCargaTabelasPinPad();
// Commits both working files and writes the time stamp (at most 10 characters) under
// "1E". 0; -1 when a commit fails; -31 when the time stamp cannot be written.
int32_t EfetivaCargaTabelasPinPad(const char* timeStamp);
// Time stamp of the loaded tables (10 characters + NUL); zeroed and 1 when absent.
int32_t LeTimeStampTabelasPinPad(char* timeStamp, int32_t flag);
int32_t GravaTimeStampTabelasPinPad(const char* timeStamp);
// Store code for which the tables were loaded (PIN-pad pair).
int32_t LeLojaTabelasPinPad(char* buffer, int32_t tamanho);
// Date of the tables, 8 characters, no terminator (PIN-pad pair).
int32_t LeDataTabelasPinPad(char* data);
// Today's date with the day of the month plus 7, not normalised ("%04d%02d%02d").
int32_t GravaValidadeTabelasPinPad();
// 0, or the first failure code.
int32_t CopiaTabelasPinPadParaDiretorioPinPad();
int32_t CopiaTabelasPinPadDoDiretorioPinPad();
// Bit mask of missing files: 1 "1E", 2 "15", 4 "16", 8 "17".
int32_t VerificaArquivosTabelasPinPad();

// ---- Unanswered requests ("03%02d") ----

// Bytes written (head + stored request), 0 on failure or for a length below 1. deslocamento
// <= 0 means no offset.
// marca goes into the head's third word (0 in a plain record).
int32_t GravaRequisicaoPendente(int32_t codigoRequisicao, int32_t segundoCodigo, int32_t valor,
                                int32_t deslocamento, const void* requisicao, int32_t tamanho,
                                int32_t servidor, uint16_t marca = 0);
// Stored request length (copied to buffer), 0 when none or when it does not fit. The
// outputs (each may be NULL) get the head's words.
int32_t LeRequisicaoPendente(int32_t servidor, void* buffer, int32_t tamanho,
                             int32_t* codigoRequisicao, int32_t* segundoCodigo,
                             int32_t* valor16, int32_t* zero);
int32_t ObtemTamanhoRequisicaoPendente(int32_t servidor);
// The store code an unanswered request goes out under when it is not the configured one
// ("03%02dL", 8 bytes), so that its undo names it: written before the request's record;
// nullptr deletes one left by an earlier request. 0, or -1 when it could not be written or
// deleted.
int32_t GravaLojaRequisicaoPendente(int32_t servidor, const char* loja);
// 1 with the code in loja (9 bytes, NUL-terminated); 0 when the request went under the
// configured code.
int32_t LeLojaRequisicaoPendente(int32_t servidor, char* loja);
// 0, or -1 when the file exists and cannot be deleted. descarrega false: the deletion
// reaches the disk with the folder's next flush.
int32_t ApagaRequisicaoPendenteServidor(int32_t servidor, bool descarrega = true);

// ---- Message sequence number ("06") ----

// Numbers reserved on disk at a time: one write of "06" serves this many requests.
constexpr int32_t kBlocoNid = 100;
// Reads the number; when absent seeds it from the clock and saves it. 0, or -1 when the
// seed could not be saved.
int32_t CarregaNid();
// The last number given.
uint16_t ObtemNid();
// Sets the last number given and saves it. 2, or 0 on failure.
int32_t GravaNid(uint16_t nid);
// The next number (16-bit wrap). It never repeats one given before, in this process or an
// earlier one: a block of kBlocoNid numbers is saved before its first is given.
// gravacaoCompletaSegue: a complete write in the terminal's folder comes before the number
// goes out (the unanswered request), and makes a new block durable with it.
uint16_t ProximoNid(bool gravacaoCompletaSegue = false);

// ---- Re-send slots ("20", "20_%d") ----

// Bitmap of slots in use (0 when absent; rebuilt from the slot files on disk when the
// bitmap is damaged). 4 when read or rebuilt, 0 otherwise.
int32_t LeMapaReenvio(uint32_t* mapa);
int32_t LeReenvioNavro(int32_t slot, void* buffer, int32_t tamanho,
                       SituacaoChave* situacao = nullptr);
// Slot used (lowest free of 0-29), -1 when all are in use or a write failed. The slot is
// written before its bit is set.
int32_t GravaReenvioNavro(const void* dados, int32_t n);
// Clears the slot's bit, then deletes the slot. 0, or -1 (bad index or failure; a slot
// whose bit could not be cleared is kept).
int32_t ApagaReenvioNavro(int32_t slot);

// ---- Clean-up ----

// Deletes the state keys in the PIN-pad pair, then in the terminal pair; every deletion is
// tried. 0, or -30 when any failed.
int32_t ApagaChavesArmazenadas();
// Deletes the record files of the older layout in the terminal pair.
void ApagaArquivosAntigos();
