// A host program as a shop runs it: loads the library file at run time, finds every
// export by each of its names, and calls a few of them through pointers of the exported
// calling convention. Prints one line per answer (the Windows and Linux builds must print
// the same) and exits 1 on any wrong answer.
//   HostDll <library file> <CliNavro.exports>
#include "CliNavro.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Shared by all the checks through Falha. It only grows, and at the end main turns it into the
// exit code, so one bad answer fails the run without stopping it.
int falhas = 0;

// Goes to stderr, which keeps stdout to the answer lines that must be the same on both systems.
void Falha(const std::string& texto) {
    std::fprintf(stderr, "FALHA: %s\n", texto.c_str());
    ++falhas;
}

#if defined(_WIN32)
void* Carrega(const char* caminho) {
    return reinterpret_cast<void*>(LoadLibraryA(caminho));
}
// Null means the name is not exported. Resolve relies on this both for names that must exist and
// for names that must not.
void* Simbolo(void* m, const char* nome) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m), nome));
}
void Descarrega(void* m) {
    FreeLibrary(static_cast<HMODULE>(m));
}
#else
// RTLD_NOW binds all undefined functions at load, so a missing dependency makes the load fail here
// instead of ending the program at a later call. RTLD_LOCAL keeps the library's symbols out of the
// lookups of other libraries.
void* Carrega(const char* caminho) {
    return dlopen(caminho, RTLD_NOW | RTLD_LOCAL);
}
void* Simbolo(void* m, const char* nome) {
    return dlsym(m, nome);
}
// Every address obtained from Simbolo is dead after this, so it has to follow the last call into
// the library.
void Descarrega(void* m) {
    dlclose(m);
}
#endif

#if defined(_WIN32) && defined(__i386__)
// Calls f with n 32-bit arguments pushed right to left and reports how many bytes of
// them the callee removed from the stack: a stdcall function removes all of them.
extern "C" int32_t ChamaMedindoPilha(void* f, const uint32_t* argumentos, int32_t n,
                                     int32_t* removidos);
// In the frame, 8(%ebp) is f, 12 the argument array, 16 the count and 20 the output. The loop
// pushes argumentos[n-1] down to argumentos[0]. %edi keeps the stack pointer from just before the
// call and survives it, being callee-saved; the difference afterwards is what the callee removed,
// 8 for a stdcall function of two arguments and 0 for a cdecl one. The leal restores the stack
// from %ebp, so either kind returns properly, and %eax is left alone because it carries the
// answer.
asm(".text\n"
    ".globl _ChamaMedindoPilha\n"
    "_ChamaMedindoPilha:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl 12(%ebp), %esi\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %edi, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

// The answer of f, after checking that it removed exactly its argument bytes.
int32_t Chama(const char* nome, void* f, std::vector<uint32_t> argumentos) {
    int32_t removidos = -1;
    const int32_t r = ChamaMedindoPilha(f, argumentos.data(), static_cast<int32_t>(argumentos.size()),
                                        &removidos);
    // Each argument takes a four-byte slot on this stack, even a 16-bit one, so the six of
    // ConfiguraIntNavro must give 24.
    if (removidos != static_cast<int32_t>(4 * argumentos.size()))
        Falha(std::string(nome) + " removed " + std::to_string(removidos) + " bytes of arguments");
    return r;
}
#endif

struct Export {
    std::string nome;
    // Total argument bytes in the 32-bit stdcall form. It is part of the decorated name and,
    // divided by 4, gives the argument count on every platform.
    int32_t bytes;
    // On Windows the plain name must then be absent; elsewhere the flag has no effect.
    bool soDecorado;
};

// A file that cannot be opened gives an empty list, the same as a file with no entries; main
// refuses both.
std::vector<Export> LeExports(const char* caminho) {
    std::vector<Export> lista;
    std::ifstream in(caminho);
    std::string linha;
    while (std::getline(in, linha)) {
        // Only a line whose first character is an ASCII letter is an entry, so blank, indented and
        // punctuation-led lines are skipped.
        if (linha.empty() || !((linha[0] >= 'A' && linha[0] <= 'Z') || (linha[0] >= 'a' && linha[0] <= 'z')))
            continue;
        std::istringstream campos(linha);
        Export e{};
        std::string marca;
        // The third word is optional: "ValidaCampoCodigoEmBarras 8" leaves marca empty and
        // soDecorado false.
        campos >> e.nome >> e.bytes >> marca;
        e.soDecorado = marca == "decorado";
        lista.push_back(e);
    }
    return lista;
}

// Finds the export under each of its names; the address the host should call.
void* Resolve(void* m, const Export& e) {
#if defined(_WIN32)
    // For example, a name listed with 8 bytes is looked up as _ValidaCampoCodigoEmBarras@8.
    const std::string decorado = "_" + e.nome + "@" + std::to_string(e.bytes);
    void* porDecorado = Simbolo(m, decorado.c_str());
    void* porNome = Simbolo(m, e.nome.c_str());
    if (!porDecorado) Falha(decorado + " not exported");
    if (e.soDecorado && porNome) Falha(e.nome + " exported under its plain name");
    if (!e.soDecorado && !porNome) Falha(e.nome + " not exported");
    // Both names must lead to one address. The comparison waits until both exist, since a missing
    // one has already been reported above.
    if (!e.soDecorado && porNome && porDecorado && porNome != porDecorado)
        Falha(e.nome + ": two names, two functions");
    // mingw's own decoration must not leak out.
    if (Simbolo(m, (e.nome + "@" + std::to_string(e.bytes)).c_str()))
        Falha(e.nome + "@N exported");
    // Null when the decorated name is missing, even if the plain one was found, so callers must
    // test it before calling.
    return porDecorado;
#else
    void* f = Simbolo(m, e.nome.c_str());
    if (!f) Falha(e.nome + " not exported");
    return f;
#endif
}

struct CasoCodigoBarras {
    const char* linha;
    // 0 for an accepted line, otherwise the number of the field whose check digit does not fit.
    // The second row turns the third digit from 1 to 2, inside field 1, and expects 1; the fifth
    // changes one of the last fourteen digits, which only the general digit covers, and expects 5.
    int32_t resultado;
    // The type expected in the output: 1 for bank slips, 0 for bills, and 1 for the empty line
    // too. It is set even when the line is refused.
    uint16_t tipo;
};

// Bank slips (47 digits, fields 1-3 and the general digit 5) and bills (48 digits,
// fields 1-4, modulo 10 for a third digit 6, modulo 11 for 8), right and with one digit
// changed, shortened lines and a bill with characters past its 48.
constexpr CasoCodigoBarras kCasosCodigoBarras[] = {
    {"00191234546789012345767890123457710000000012345", 0, 1},
    {"00291234546789012345767890123457710000000012345", 1, 1},
    {"00191234546799012345767890123457710000000012345", 2, 1},
    {"00191234546789012345767891123457710000000012345", 3, 1},
    {"00191234546789012345767890123457710000001012345", 5, 1},
    {"34190000090000000000000000000018198760000150000", 0, 1},
    {"00191234546789012345767890123457", 0, 1},
    {"00191234546789012345767890123467", 3, 1},
    {"001912345", 0, 1},
    {"826700000001001234567897012345678903123456789015", 0, 0},
    {"826701000001001234567897012345678903123456789015", 1, 0},
    {"826700000001001334567897012345678903123456789015", 2, 0},
    {"826700000001001234567897012345778903123456789015", 3, 0},
    {"826700000001001234567897012345678903123466789015", 4, 0},
    {"818500000003001234567897012345678900123456789010", 0, 0},
    {"818500000003001234567897012345678900123456789110", 4, 0},
    {"818500000003001234567897012345678900123456789010999", 0, 0},
    {"", 0, 1},
};

using FnValida = int32_t(CLINAVRO_CALL*)(const char*, uint16_t*);

// Hides the two ways of calling from the test: through the stack-measuring call on 32-bit Windows,
// where a pointer fits one slot, and through a typed pointer elsewhere.
int32_t ChamaValida(void* f, const char* linha, uint16_t* tipo) {
#if defined(_WIN32) && defined(__i386__)
    return Chama("ValidaCampoCodigoEmBarras", f,
                 {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(linha)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tipo))});
#else
    return reinterpret_cast<FnValida>(f)(linha, tipo);
#endif
}

void TestaCodigoBarras(void* f) {
    for (const auto& c : kCasosCodigoBarras) {
        // A value that no row expects, so a function that leaves the output untouched fails the
        // comparison.
        uint16_t tipo = 0x1234;
        const int32_t r = ChamaValida(f, c.linha, &tipo);
        std::printf("ValidaCampoCodigoEmBarras \"%s\" -> %d tipo %u\n", c.linha, static_cast<int>(r),
                    static_cast<unsigned>(tipo));
        if (r != c.resultado || tipo != c.tipo)
            Falha(std::string("ValidaCampoCodigoEmBarras \"") + c.linha + "\" -> " + std::to_string(r) +
                  " tipo " + std::to_string(tipo));
    }
    uint16_t tipo = 0;
    const int32_t r = ChamaValida(f, nullptr, &tipo);
    std::printf("ValidaCampoCodigoEmBarras NULL -> %d tipo %u\n", static_cast<int>(r),
                static_cast<unsigned>(tipo));
    // A null line also answers 0, as the empty one does; only the type, 0xFFFF against 1, tells
    // them apart.
    if (r != 0 || tipo != 0xFFFF) Falha("ValidaCampoCodigoEmBarras NULL");
}

// The configuration cases need this callback and the next only as non-null addresses. If called,
// it would hand back an empty field and cancel.
int32_t CLINAVRO_CALL ColetaVazia(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return COLETA_CANCELA;
}

int32_t CLINAVRO_CALL RecebeVazio(int32_t, char*) {
    return 0;
}

// Arguments that the configuration refuses before it reads or writes anything.
void TestaConfiguracao(void* f) {
    // Each row spoils a single argument and leaves the others acceptable, so its answer belongs to
    // that argument alone: a store of 4 characters gives 2, a terminal of 3 gives 3, and a null
    // callback 4 or 5.
    struct Caso {
        const char* servidores;
        const char* loja;
        const char* terminal;
        bool coleta, recebe;
        int32_t resultado;
    } casos[] = {
        {"127.0.0.1:1", "1234", "12345678", true, true, 2},
        {"127.0.0.1:1", "12345678", "123", true, true, 3},
        {"127.0.0.1:1", "12345678", "12345678", false, true, 4},
        {"127.0.0.1:1", "12345678", "12345678", true, false, 5},
    };
    for (const auto& c : casos) {
        FuncaoColetaCampo coleta = c.coleta ? ColetaVazia : nullptr;
        FuncaoRecebeResultado recebe = c.recebe ? RecebeVazio : nullptr;
        int32_t r;
#if defined(_WIN32) && defined(__i386__)
        auto p = [](const void* v) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)); };
        // The 0u is the int16_t argument, widened to the full slot that it occupies on the stack.
        r = Chama("ConfiguraIntNavro", f,
                  {p(c.servidores), p(c.loja), p(c.terminal), 0u,
                   p(reinterpret_cast<const void*>(coleta)), p(reinterpret_cast<const void*>(recebe))});
#else
        using FnConfigura = int32_t(CLINAVRO_CALL*)(const char*, const char*, const char*, int16_t,
                                                     FuncaoColetaCampo, FuncaoRecebeResultado);
        r = reinterpret_cast<FnConfigura>(f)(c.servidores, c.loja, c.terminal, 0, coleta, recebe);
#endif
        std::printf("ConfiguraIntNavro \"%s\" \"%s\" %d %d -> %d\n", c.loja, c.terminal, c.coleta,
                    c.recebe, static_cast<int>(r));
        if (r != c.resultado)
            Falha(std::string("ConfiguraIntNavro ") + c.loja + " " + c.terminal + " -> " +
                  std::to_string(r));
    }
}

// Exports of the direct exchanges and services before any configuration, every argument 0
// (NULL texts, outputs and lengths): the answer each gives then, never a crash.
struct CasoSemConfiguracao {
    // Must match a name in the exports file exactly, because the argument count comes from there.
    const char* nome;
    int32_t resultado;
};
constexpr CasoSemConfiguracao kCasosSemConfiguracao[] = {
    {"EnviaRecebeNavroDireto", -1},
    {"EnviaRecebeNavServicos", -1},
    {"FuncaoVidalink", -1},
    {"FuncaoPBM", -1},
    {"InformaProdutoVidalinkIntNavro", -1},
    {"ConsultaParametrosNavro", -1},
    {"ObtemParametrosNavro", -1},
    {"RegistraBonusOffLineNavro", -5},
    {"RegistraTefPromocaoNavro", -5},
    {"RegistraTefPromocaoNavroEx", -5},
    {"InformaTotalizadorVenda", -1},
    {"FlashVendasNavro", -1},
    {"FlashVendasNavroI", -1},
    {"ObtemQuantidadeTransacoesPendentes", 0},
    {"FinalizaTransacaoIdentificadaNavroBonus", -1},
    {"CancelamentoIdentificadoNavro", -1},
};

#if !(defined(_WIN32) && defined(__i386__))
// Builds a function type with one uintptr_t parameter per index and calls it with as many zeros.
// The indices only set the count: for three of them the call is f(0, 0, 0), I * 0 wiping out each
// value.
template <std::size_t... I>
int32_t ChamaZeros(void* f, std::index_sequence<I...>) {
    using Fn = int32_t(CLINAVRO_CALL*)(decltype(static_cast<uintptr_t>(I))...);
    return reinterpret_cast<Fn>(f)(static_cast<uintptr_t>(I * 0)...);
}
#endif

int32_t ChamaComZeros(const Export& e, void* f) {
#if defined(_WIN32) && defined(__i386__)
    return Chama(e.nome.c_str(), f, std::vector<uint32_t>(static_cast<std::size_t>(e.bytes / 4), 0u));
#else
    // The template needs the count at compile time, so each argument count in use has its own
    // case. 12 bytes are 3 arguments on 64-bit builds too, since the list holds the 32-bit size. A
    // new table row with, say, 24 bytes needs a case for 6.
    switch (e.bytes / 4) {
    case 1: return ChamaZeros(f, std::make_index_sequence<1>());
    case 2: return ChamaZeros(f, std::make_index_sequence<2>());
    case 3: return ChamaZeros(f, std::make_index_sequence<3>());
    case 4: return ChamaZeros(f, std::make_index_sequence<4>());
    case 5: return ChamaZeros(f, std::make_index_sequence<5>());
    case 7: return ChamaZeros(f, std::make_index_sequence<7>());
    case 8: return ChamaZeros(f, std::make_index_sequence<8>());
    case 11: return ChamaZeros(f, std::make_index_sequence<11>());
    case 12: return ChamaZeros(f, std::make_index_sequence<12>());
    case 14: return ChamaZeros(f, std::make_index_sequence<14>());
    // The 0 returned here could equal an expected answer, but the failure has already been
    // counted.
    default: Falha(e.nome + ": no call of " + std::to_string(e.bytes) + " bytes"); return 0;
    }
#endif
}

void TestaSemConfiguracao(void* m, const std::vector<Export>& exports) {
    for (const auto& c : kCasosSemConfiguracao) {
        const Export* e = nullptr;
        // Without a break, the last of any repeated names wins. The pointer refers into the
        // caller's vector, which must stay unchanged meanwhile.
        for (const auto& x : exports)
            if (x.nome == c.nome) e = &x;
        if (!e) {
            Falha(std::string(c.nome) + " not listed");
            continue;
        }
        void* f = Resolve(m, *e);
        // Resolve has already reported the missing export, so there is nothing to add.
        if (!f) continue;
        const int32_t r = ChamaComZeros(*e, f);
        std::printf("%s sem configuracao -> %d\n", c.nome, static_cast<int>(r));
        if (r != c.resultado) Falha(std::string(c.nome) + " -> " + std::to_string(r));
    }
}

} // namespace

// Exits 2 when the checks could not start (wrong arguments, empty list, library not loaded), which
// keeps that apart from 1, a wrong answer.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: HostDll <library> <CliNavro.exports>\n");
        return 2;
    }
    const std::vector<Export> exports = LeExports(argv[2]);
    if (exports.empty()) {
        std::fprintf(stderr, "no export listed in %s\n", argv[2]);
        return 2;
    }
    void* m = Carrega(argv[1]);
    if (!m) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    void* valida = nullptr;
    void* configura = nullptr;
    // Resolving is itself the check of the names, so it runs for every entry although only two
    // addresses are kept.
    for (const auto& e : exports) {
        void* f = Resolve(m, e);
        if (e.nome == "ValidaCampoCodigoEmBarras") valida = f;
        if (e.nome == "ConfiguraIntNavro") configura = f;
    }
    std::printf("%zu exports found\n", exports.size());
    if (valida)
        TestaCodigoBarras(valida);
    else
        Falha("ValidaCampoCodigoEmBarras missing");
    // Has to come before TestaConfiguracao: its expected answers are those of a library on which
    // no configuration has been attempted.
    TestaSemConfiguracao(m, exports);
    if (configura) TestaConfiguracao(configura);
    Descarrega(m);
    std::printf("%d failures\n", falhas);
    return falhas == 0 ? 0 : 1;
}
