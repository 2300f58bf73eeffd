/*
 * Turns a library name from the configuration into a loaded module. An absolute path goes straight
 * to the platform loader; another name is cut to its file name, expanded into at most two
 * candidates, and tried first in the folder DiretorioDll gives and then by bare name through the
 * system search. CarregaBibliotecaDoDiretorio shares the candidates but stops after its one
 * folder.
 */
#include "foundation/FuncoesBiblioteca.h"

#include "PlatBiblioteca.h"
#include "PlatCaminho.h"
#include "foundation/ProcessoDll.h"

#include <string>

namespace {

bool TerminaCom(const std::string& s, const char* sufixo) {
    std::string suf = sufixo;
    if (s.size() < suf.size()) return false;
    // Folds only ASCII letters, so "X.DLL" matches ".dll" whatever the locale.
    for (std::size_t i = 0; i < suf.size(); ++i) {
        char a = s[s.size() - suf.size() + i];
        char b = suf[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The file names a bare "name.dll" may have here (libname.so, name.so); 0 for a name that
// is no file name.
int NomesCandidatos(const char* nome, std::string (&candidatos)[2]) {
    // Only the file name counts; a relative folder never leads outside our own one.
    std::string base = nome;
    std::size_t corte = base.find_last_of("/\\:");
    if (corte != std::string::npos) base = base.substr(corte + 1);
    if (base.empty() || base == "." || base == "..") return 0;

    std::string extensao = plat::BibliotecaExtensao();
    int n = 0;
    // With prefix "lib" and extension ".so", "sub/abc.dll" gives "libabc.so" and then "abc.so". A
    // name with another ending, or a platform whose own extension is ".dll", keeps the name as its
    // single candidate.
    if (TerminaCom(base, ".dll") && extensao != ".dll") {
        std::string raiz = base.substr(0, base.size() - 4);
        candidatos[n++] = plat::BibliotecaPrefixo() + raiz + extensao;
        candidatos[n++] = raiz + extensao;
    } else {
        candidatos[n++] = base;
    }
    return n;
}

void* CarregaDoDiretorio(const std::string& diretorio, const std::string (&candidatos)[2], int n) {
    for (int i = 0; i < n; ++i) {
        std::string caminho = diretorio + plat::SeparadorDiretorio() + candidatos[i];
        if (void* m = plat::BibliotecaCarrega(caminho.c_str())) return m;
    }
    return nullptr;
}

} // namespace

void* CarregaBiblioteca(const char* nome) {
    if (!nome || !*nome) return nullptr;
    if (plat::CaminhoAbsoluto(nome)) return plat::BibliotecaCarrega(nome);
    std::string candidatos[2];
    const int n = NomesCandidatos(nome, candidatos);
    // For a name such as ".." n is 0, so neither this search nor the loop below tries anything and
    // the result is nullptr.
    if (void* m = CarregaDoDiretorio(DiretorioDll(), candidatos, n)) return m;
    for (int i = 0; i < n; ++i) {
        if (void* m = plat::BibliotecaCarrega(candidatos[i].c_str())) return m;
    }
    return nullptr;
}

void* CarregaBibliotecaDoDiretorio(const char* diretorio, const char* nome) {
    if (!diretorio || !*diretorio || !nome || !*nome) return nullptr;
    std::string candidatos[2];
    // The array goes by reference, so NomesCandidatos has filled it before the callee's body reads
    // it.
    return CarregaDoDiretorio(diretorio, candidatos, NomesCandidatos(nome, candidatos));
}

void* ObtemEnderecoFuncao(void* modulo, const char* funcao) {
    return plat::BibliotecaSimbolo(modulo, funcao);
}

int DescarregaBiblioteca(void* modulo) {
    return plat::BibliotecaDescarrega(modulo);
}

const char* ObtemErroBiblioteca() {
    return nullptr;
}
