// Writes the settings reference (settings.md) and the sample CliNavro.ini from the
// library's table of settings.
//   GeraAjustes <folder>
#include "foundation/TabelaAjustes.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// "%d" reads "<n>", "%s" reads "<terminal id>" in a section and "<code>" in a key.
std::string Nome(const char* nome, bool chave = false) {
    // Replaces the first occurrence of each mark, so "Key%d" becomes "Key<n>". A name without
    // marks comes back unchanged, which Modelo relies on.
    std::string s = nome;
    for (auto [de, para] :
         {std::pair{"%d", "<n>"}, std::pair{"%s", chave ? "<code>" : "<terminal id>"}})
        if (const auto p = s.find(de); p != std::string::npos) s.replace(p, 2, para);
    return s;
}

// A setting is a family when Nome changes its section or its key; the comparisons are of text, not
// of pointers.
bool Modelo(const Ajuste& a) {
    return Nome(a.secao) != a.secao || Nome(a.chave, true) != a.chave;
}

// Shown in the sample as a comment only: numbered families, sections named after a
// terminal, secrets, and numbers whose default is not a fixed value.
bool SoComentario(const Ajuste& a) {
    return a.sigiloso || Modelo(a) || (a.tipo != TipoAjuste::Texto && a.padraoTexto);
}

std::string Tipo(const Ajuste& a) {
    switch (a.tipo) {
    case TipoAjuste::Flag:
        return "flag";
    case TipoAjuste::Inteiro:
        return "integer";
    case TipoAjuste::Texto:
        return "text (" + std::to_string(a.tamanho) + ")";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

// The default as both files print it. Secrets return first, so their real default is never read
// here. For numbers, padraoTexto wins over padrao when present; a text with a null or empty
// default gives "".
std::string Padrao(const Ajuste& a) {
    if (a.sigiloso) return "built in";
    if (a.tipo != TipoAjuste::Texto)
        return a.padraoTexto ? a.padraoTexto : std::to_string(a.padrao);
    return a.padraoTexto && *a.padraoTexto ? a.padraoTexto : "";
}

// The values an integer accepts, and what becomes of one outside them.
std::string Faixa(const Ajuste& a) {
    // Equal limits mean that no range is declared, and the cell stays empty. Limits 1 and 99 with
    // Recusa give "1 to 99; others: the default".
    if (a.minimo == a.maximo) return "";
    return std::to_string(a.minimo) + " to " + std::to_string(a.maximo) +
           (a.foraDaFaixa == ForaDaFaixa::Recusa ? "; others: the default"
                                                 : "; others: the nearer limit");
}

// Distinct section names in order of first appearance. EscreveExemplo goes by this list, so a
// section gets one header even if its settings are not adjacent in the table.
std::vector<std::string> Secoes() {
    std::vector<std::string> s;
    for (const Ajuste& a : TabelaAjustes()) {
        bool tem = false;
        for (const auto& x : s)
            tem = tem || x == a.secao;
        if (!tem) s.emplace_back(a.secao);
    }
    return s;
}

void EscreveReferencia(std::ofstream& f) {
    f << "# CliNavro.ini settings\n\n"
         "The library reads `CliNavro.ini` from its own folder (beside `libclinavro.so` or\n"
         "`CliNavro.dll`) when the host first configures it. A missing file or key takes the\n"
         "default below. Integers and flags are read as numbers (a flag is 0 or not 0); texts\n"
         "are trimmed and cut to the length given. A key ending in `<n>` stands for a numbered\n"
         "family; a section `[PinPad:<terminal id>]` is named after a terminal.\n\n"
         "Secret settings are never written to the trace (only their length). Their defaults\n"
         "are built into the library and are not printed here; set them only when the Navro\n"
         "operator gives you other values.\n\n"
         "This page and the sample `CliNavro.ini` are written by the build from the library's\n"
         "table of settings (`src/foundation/TabelaAjustes.cpp`); a test keeps them equal.\n\n"
         "An integer outside its values is written to the trace (tag \"AJ\") and read as the\n"
         "nearer limit or as the default, as the table says.\n\n"
         "| section | key | type | default | values | effect |\n"
         "|---|---|---|---|---|---|\n";
    for (const Ajuste& a : TabelaAjustes()) {
        std::string d = Padrao(a);
        // Quotes set a text default apart from the word "empty": abc is shown as "abc", no default
        // as empty. Secrets are left out so that "built in" is not quoted as if it were a value.
        if (a.tipo == TipoAjuste::Texto && !a.sigiloso) d = d.empty() ? "empty" : "\"" + d + "\"";
        std::string efeito = a.descricao;
        if (a.sigiloso) efeito = "**Secret.** " + efeito;
        f << "| `" << Nome(a.secao) << "` | `" << Nome(a.chave, true) << "` | " << Tipo(a) << " | "
          << d << " | " << Faixa(a) << " | " << efeito << " |\n";
    }
}

// Goes through the whole table once per section, printing each setting's description and then
// either a live key=default line or a comment.
void EscreveExemplo(std::ofstream& f) {
    f << "; CliNavro.ini: settings of the CliNavro library, read from the library's folder.\n"
         "; Every key below holds its default; docs/settings.md says what each one does.\n"
         "; Lines starting with ';' are comments; numbered keys and secret keys are shown as\n"
         "; comments only.\n";
    for (const std::string& s : Secoes()) {
        // The header of a family section is commented out, so its keys must be too, or they would
        // fall under the previous live section. SoComentario ensures this, since Modelo also looks
        // at the section.
        const bool modelo = Nome(s.c_str()) != s;
        f << "\n" << (modelo ? "; " : "") << "[" << Nome(s.c_str()) << "]\n";
        for (const Ajuste& a : TabelaAjustes()) {
            if (s != a.secao) continue;
            f << "; " << a.descricao << "\n";
            // Secrecy is tested before the default is printed, and an empty default is spelled out
            // so the parentheses are never blank.
            if (SoComentario(a))
                f << "; " << Nome(a.chave, true) << " ("
                  << (a.sigiloso          ? "secret, built in"
                      : Padrao(a).empty() ? "empty"
                                          : Padrao(a))
                  << ")\n";
            else
                f << a.chave << "=" << Padrao(a) << "\n";
        }
    }
}

} // namespace

// Exits with 2 for wrong usage, 1 when either stream has failed and 0 otherwise, so a build step
// can tell.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GeraAjustes <folder>\n");
        return 2;
    }
    const std::string pasta = argv[1];
    // The folder must already exist, since opening a stream does not create it. Binary mode keeps
    // line ends as "\n" on every platform, so the same table gives the same bytes.
    std::ofstream md(pasta + "/settings.md", std::ios::binary);
    std::ofstream ini(pasta + "/CliNavro.ini", std::ios::binary);
    EscreveReferencia(md);
    EscreveExemplo(ini);
    return md && ini ? 0 : 1;
}
