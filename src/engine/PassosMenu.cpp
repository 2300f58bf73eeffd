/*
 * Runs menus described by step records: it writes the available options into the shared menu text,
 * asks the host for a number and turns the answer into the next step. A static menu goes through
 * ExecutaPassoMenu, which first swaps in an expanded copy when the title was registered with
 * RegistraMenuOpcoesGeradas and its generators produced items. A dynamic menu gets its text from
 * the step's Funcao and hands the choice to FuncaoItem. Both ask through PerguntaMenu. All of them
 * share TextoMenu, so a text must be shown or consumed before the next builder runs.
 */
#include "engine/PassosMenu.h"

#include "session/Modulos.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesTrace.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Counts generators that produced items; one that returns nothing does not use up a place. Once
// five have produced, the remaining generating records are not run and get no lines in the copy.
constexpr int32_t MAXIMO_GERADORES = 5;
constexpr std::size_t LINHAS_CACHE = 8;

// A menu with generated options and its expanded copy (title to end of menu).
struct LinhaCacheOpcoesGeradas {
    // The title's address is the key of the row, and a null title marks the row as free.
    PassoFluxo* titulo = nullptr;
    PassoFluxo* copia = nullptr;
    // Kept because the copy has nothing after its own end record: the step that follows the menu
    // exists just in the table.
    PassoFluxo* fimMenu = nullptr; // end-of-menu record of the table's own menu
    int32_t porFuncao = 0;
    int32_t registros = 0;
};

struct EstadoMenus {
    int32_t exibicaoObrigatoriaMenuDinamico = 0;
    FuncaoOpcaoHabilitada filtro = nullptr;
    std::array<LinhaCacheOpcoesGeradas, LINHAS_CACHE> cache{};
};
EstadoMenus estado;

// The type is the low byte of Tipo; the higher bits are ignored in every comparison here.
uint32_t TipoDe(const PassoFluxo& p) {
    return p.Tipo & 0xFFu;
}

bool EhTitulo(uint32_t tipo) {
    return tipo == PASSO_MENU || tipo == PASSO_MENU_FIXO;
}

LinhaCacheOpcoesGeradas* BuscaLinha(const PassoFluxo* titulo) {
    for (auto& linha : estado.cache)
        if (linha.titulo && linha.titulo == titulo) return &linha;
    return nullptr;
}

void LiberaCopia(LinhaCacheOpcoesGeradas& linha) {
    // The table's own records are not heap memory, so a row pointing at its title must not be
    // released.
    if (linha.copia && linha.copia != linha.titulo) MEMORIA_LIBERA(linha.copia);
    linha.copia = nullptr;
}

void EsvaziaTextoMenu() {
    TextoMenu()[0] = '\0';
}

// Appends to the menu text; false (text unchanged) when it does not fit.
bool AcrescentaTextoMenu(const char* parte) {
    const std::size_t usado = std::strlen(TextoMenu());
    const std::size_t n = std::strlen(parte);
    // The test uses >= to keep one byte for the terminator: used plus new characters may reach at
    // most TAMANHO_TEXTO_MENU - 1.
    if (usado + n >= static_cast<std::size_t>(TAMANHO_TEXTO_MENU)) return false;
    std::memcpy(TextoMenu() + usado, parte, n + 1);
    return true;
}

} // namespace

int32_t MontaTextoMenuItens(const std::vector<std::string>& textos) {
    EsvaziaTextoMenu();
    int32_t n = 0;
    for (const std::string& t : textos) {
        const std::string item = ItemMenuServidor(n + 1, t);
        // Stops at the first item that does not fit, so the count returned equals the highest
        // number shown and a choice can index the texts directly.
        if (!AcrescentaTextoMenu(item.c_str())) break;
        ++n;
    }
    return n;
}

namespace {

// Defines messages base+1.. with the texts of the first n items of the menu text (the text
// between ":" and ";"). Returns the number of items found.
int32_t DefineMensagensItens(uint32_t base, int32_t n) {
    // With base 900 and the text "1:Azul;2:Verde;", message 901 becomes "Azul" and 902 becomes
    // "Verde". An item without its closing ";" ends the scan and is not counted.
    const char* p = TextoMenu();
    int32_t achados = 0;
    while (achados < n) {
        const char* doisPontos = std::strchr(p, ':');
        if (!doisPontos) break;
        const char* fim = std::strchr(doisPontos + 1, ';');
        if (!fim) break;
        std::vector<char> texto(doisPontos + 1, fim);
        texto.push_back('\0');
        ++achados;
        DefineTextoMensagem(static_cast<int32_t>(base) + achados, texto.data());
        p = fim + 1;
    }
    return achados;
}

// Runs the generators of a cached menu and, when they produced items, builds the expanded
// copy: the title, the options, n numbered copies of each generating record, the end.
void ExpandeMenu(LinhaCacheOpcoesGeradas& linha) {
    PassoFluxo* titulo = linha.titulo;
    int32_t fim = -1;
    // The search stays inside the registered number of records, so a wrong count cannot send it
    // past the region; without an end record no copy is made and the table's own menu is used.
    for (int32_t i = 1; i < linha.registros; ++i)
        if (TipoDe(titulo[i]) == PASSO_FIM_MENU) {
            fim = i;
            break;
        }
    if (fim < 0) {
        TraceTexto("ExecutaPassoMenu", "Cache", "menu sem fim na regiao");
        return;
    }
    // Items per record, indexed by the record's position in the table; zero for plain options and
    // for generators that gave nothing.
    std::vector<int32_t> itens(static_cast<std::size_t>(fim), 0);
    int32_t geradores = 0, total = 0;
    for (int32_t i = 1; i < fim && geradores < MAXIMO_GERADORES; ++i) {
        PassoFluxo& r = titulo[i];
        if (TipoDe(r) != PASSO_OPCOES_GERADAS || !r.Funcao) continue;
        EsvaziaTextoMenu();
        // Index 0 marks the generating record itself; the copies made below carry 1 to n.
        r.IndiceCampo = 0;
        int32_t n = r.Funcao(&r);
        if (n <= 0) continue;
        // The texts must become messages now, because the next generator empties the same menu
        // text. The count drops to the items actually found there.
        if (r.IdMensagem > 0) n = DefineMensagensItens(r.IdMensagem, n);
        if (n <= 0) continue;
        ++geradores;
        itens[static_cast<std::size_t>(i)] = n;
        total += n;
    }
    // With no items there is no copy, so the generators run again the next time this menu is
    // executed.
    if (total == 0) return;

    int32_t opcoes = 0;
    for (int32_t i = 1; i < fim; ++i)
        if (TipoDe(titulo[i]) == PASSO_OPCAO) ++opcoes;
    // One record per option and per generated item, plus title and end: 3 options and a generator
    // with 4 items need 3 + 4 + 2 = 9.
    const std::size_t registros = static_cast<std::size_t>(opcoes + total + 2);
    auto* copia = static_cast<PassoFluxo*>(MEMORIA_ALOCA(registros * sizeof(PassoFluxo)));
    if (!copia) return; // the table's own records serve this time
    std::size_t k = 0;
    copia[k++] = *titulo;
    for (int32_t i = 1; i < fim; ++i) {
        const PassoFluxo& r = titulo[i];
        if (TipoDe(r) == PASSO_OPCAO) {
            copia[k++] = r;
        } else if (TipoDe(r) == PASSO_OPCOES_GERADAS) {
            for (int32_t item = 1; item <= itens[static_cast<std::size_t>(i)]; ++item) {
                // Each copy keeps the generator's functions and pointers; its index tells
                // FuncaoItem which item was chosen, and its message number is the one
                // DefineMensagensItens filled.
                copia[k] = r;
                copia[k].IndiceCampo = item;
                copia[k].IdMensagem = r.IdMensagem + static_cast<uint32_t>(item);
                ++k;
            }
        }
    }
    copia[k++] = titulo[fim];
    linha.copia = copia;
    linha.fimMenu = &titulo[fim];
}

bool OpcaoListada(const PassoFluxo& r, bool expandido) {
    const uint32_t tipo = TipoDe(r);
    if (tipo == PASSO_OPCOES_GERADAS) {
        if (!expandido || r.IndiceCampo <= 0) return false;
    } else if (tipo != PASSO_OPCAO) {
        return false;
    }
    // A null Habilitacao means always enabled and 0 hides the option. The value 2 still lists it,
    // and ExecutaPassoMenu refuses it once chosen.
    if (r.Habilitacao && *r.Habilitacao == 0) return false;
    // Options without a code are not submitted to the filter.
    if (r.TipoCampo > 0 && estado.filtro && !estado.filtro(r.TipoCampo)) return false;
    return true;
}

void MostraMensagemEspera(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

// Shows the menu text and reads the choice: 1..n, or a RetornoPasso / -2 in *resultado.
int32_t PerguntaMenu(int32_t comando, uint32_t idTitulo, int32_t tipoCampo, int32_t n,
                     int32_t& resultado) {
    // Two digits and the terminator, which limits a choice to 99.
    char resposta[3] = {0, 0, 0};
    ColetaCampo(CMD_TITULO_MENU, tipoCampo, 0, 0, TextoMensagem(static_cast<int32_t>(idTitulo)),
                nullptr);
    const int32_t r = ColetaCampo(comando, tipoCampo, 1, 2, TextoMenu(), resposta);
    // The title is removed before the answer is examined, so going back or cancelling does not
    // leave it on the screen.
    ColetaCampo(CMD_REMOVE_TITULO_MENU, -1, 0, 0, nullptr, nullptr);
    if (r == COLETA_VOLTA) {
        resultado = RET_VOLTA_1;
        return 0;
    }
    if (r != COLETA_OK) {
        resultado = -2;
        return 0;
    }
    int32_t escolha = 0;
    const char* p = resposta;
    // An empty answer is caught here too, since its terminator is below '0'; it ends as
    // RET_REPETE. An answer such as "07" is accepted as 7.
    if (*p < '0' || *p > '9') escolha = -1;
    for (; escolha >= 0 && *p; ++p) {
        if (*p < '0' || *p > '9') {
            escolha = -1;
            break;
        }
        escolha = escolha * 10 + (*p - '0');
    }
    if (escolha < 1 || escolha > n) {
        resultado = RET_REPETE;
        return 0;
    }
    return escolha;
}

} // namespace


// Codes outside the list give 0, which is also what an option without a code announces.
int32_t ClasseOpcaoPagamento(int32_t codigo) {
    switch (codigo) {
    case 3009: case 60: return 1;
    case 3010: case 61: return 2;
    case 3011: case 62: return 3;
    case 3012: case 63: return 4;
    case 3224: case 3225: return 5;
    case 3013: return 6;
    default: return 0;
    }
}

int32_t ExecutaPassoMenu(PassoFluxo* titulo, PassoFluxo** alvo, int32_t* profundidade) {
    AtualizaHabilitacoesEntradasMenu(); // the modules' flags of their entries, as they are now
    PassoFluxo* menu = titulo;
    PassoFluxo* fimTabela = nullptr; // the table's own end of menu, when the copy is used
    if (LinhaCacheOpcoesGeradas* linha = BuscaLinha(titulo)) {
        // The copy is built on first use and reused until LiberaCopiasMenus or a new registration
        // frees it.
        if (!linha->copia) ExpandeMenu(*linha);
        if (linha->copia) {
            menu = linha->copia;
            fimTabela = linha->fimMenu;
        }
    }
    const bool expandido = menu != titulo;

    const int32_t campoTitulo = menu->IndiceCampo;
    const int32_t tipoCampo = menu->TipoCampo > 0 ? menu->TipoCampo : -1;
    const bool sempreMostra = TipoDe(*menu) == PASSO_MENU_FIXO;
    // The title's function can stop the menu: any class other than RET_PROXIMO is returned before
    // anything is listed.
    if (menu->Funcao) {
        const int32_t r = menu->Funcao(menu);
        if (RetornoPassoClasse(r) != RET_PROXIMO) return r;
    }
    const bool identificado = ObtemItemMenuIdentificado() != 0;
    // Has to come after the expansion and the title's function, as both may have written to the
    // shared text.
    EsvaziaTextoMenu();
    if (identificado) AcrescentaTextoMenu(menu->TipoCampo == 731 ? "1|" : "0|");

    std::vector<PassoFluxo*> listadas;
    bool cheio = false;
    PassoFluxo* fim = menu + 1;
    // The walk ends at the end record or at another title, which is how a menu lacking its end is
    // noticed.
    for (; TipoDe(*fim) != PASSO_FIM_MENU && !EhTitulo(TipoDe(*fim)); ++fim) {
        if (cheio || !OpcaoListada(*fim, expandido)) continue;
        char item[512];
        const int32_t numero = static_cast<int32_t>(listadas.size()) + 1;
        const char* texto = TextoMensagem(static_cast<int32_t>(fim->IdMensagem));
        // In an identified menu, an option with code 3010 listed second goes out as
        // "2:texto:3010:2;"; otherwise it is just "2:texto;".
        if (identificado)
            std::snprintf(item, sizeof item, "%d:%s:%d:%d;", static_cast<int>(numero), texto,
                          static_cast<int>(fim->TipoCampo),
                          static_cast<int>(ClasseOpcaoPagamento(fim->TipoCampo)));
        else
            std::snprintf(item, sizeof item, "%d:%s;", static_cast<int>(numero), texto);
        if (!AcrescentaTextoMenu(item)) {
            TraceTexto("ExecutaPassoMenu", "TextoMenu", "menu excede o texto");
            // Once one option does not fit, shorter ones after it are skipped too, but the loop
            // goes on because the end record is still needed.
            cheio = true;
            continue;
        }
        listadas.push_back(fim);
    }
    if (TipoDe(*fim) != PASSO_FIM_MENU) return -100; // a title where the end should be
    PassoFluxo* fimMenu = fim;
    PassoFluxo* depoisFim = (fimTabela ? fimTabela : fimMenu) + 1;

    if (listadas.empty()) {
        // A menu that should fill a slot cannot go on without a choice. One with no slot is passed
        // over as if it were not there, though its end record still reports its code and runs its
        // function.
        if (campoTitulo > 0) {
            MostraMensagemEspera(192);
            return -100;
        }
        *alvo = depoisFim;
        if (fimMenu->TipoCampo > 0 && RecebeResultado(fimMenu->TipoCampo, "") != 0) return -2;
        return fimMenu->Funcao ? fimMenu->Funcao(fimMenu) : RET_DESVIA;
    }

    const bool unica = listadas.size() == 1;
    PassoFluxo* opcao;
    // The silent choice leaves the depth untouched; it grows just for menus that are really shown,
    // and before the answer is known. PASSO_MENU_FIXO is shown even with one option.
    if (unica && !sempreMostra) {
        opcao = listadas.front();
    } else {
        ++*profundidade;
        int32_t resultado = 0;
        const int32_t escolha =
            PerguntaMenu(identificado ? CMD_MENU_IDENTIFICADO : CMD_MENU, menu->IdMensagem,
                         tipoCampo, static_cast<int32_t>(listadas.size()), resultado);
        if (escolha == 0) return resultado;
        opcao = listadas[static_cast<std::size_t>(escolha - 1)];
    }

    if (opcao->Habilitacao && *opcao->Habilitacao == 2) {
        MostraMensagemEspera(3);
        // Repeating a menu with a single option would lead back to the same refusal, so that case
        // fails instead.
        return unica ? -100 : RET_REPETE;
    }
    // A Valor of -1 means the option stores nothing. The store comes before the option's function
    // and the end function, so both find the slot filled.
    if (campoTitulo > 0 && opcao->Valor != -1) {
        char valor[16];
        std::snprintf(valor, sizeof valor, "%d", static_cast<int>(opcao->Valor));
        if (ArmazenaCampo(campoTitulo, valor) != 0) return -4;
    }
    if (opcao->TipoCampo > 0 && RecebeResultado(opcao->TipoCampo, "") != 0) return -2;
    int32_t r;
    if (TipoDe(*opcao) == PASSO_OPCOES_GERADAS)
        r = opcao->FuncaoItem ? opcao->FuncaoItem(opcao->IndiceCampo, alvo) : RET_PROXIMO;
    else
        r = opcao->Funcao ? opcao->Funcao(opcao) : RET_PROXIMO;
    // From here both accepted classes mean the same; any other result leaves the menu at once,
    // without the end function.
    if (RetornoPassoClasse(r) != RET_DESVIA && RetornoPassoClasse(r) != RET_PROXIMO) return r;
    *alvo = opcao->Proximo ? opcao->Proximo : depoisFim;
    // Runs last, with the target already set, and its result becomes the menu's.
    // DefineCodigoFuncaoMenu relies on this order, since slot 12 was filled by the choice.
    return fimMenu->Funcao ? fimMenu->Funcao(fimMenu) : RET_DESVIA;
}

int32_t ExecutaPassoMenuDinamico(PassoFluxo* passo, PassoFluxo** alvo, int32_t* profundidade) {
    EsvaziaTextoMenu();
    // Funcao must leave the items in TextoMenu and return how many there are. Zero is announced
    // with message 314, while a negative count or a missing function fails without a message.
    const int32_t n = passo->Funcao ? passo->Funcao(passo) : -1;
    if (n == 0) {
        MostraMensagemEspera(314);
        return -100;
    }
    if (n < 0) return -100;
    auto item = [&](int32_t escolha) {
        return passo->FuncaoItem ? passo->FuncaoItem(escolha, alvo) : RET_PROXIMO;
    };
    // Skipping the question takes three things: a single item, the plain dynamic type and the
    // setting off. The other dynamic type is always shown.
    if (n == 1 && TipoDe(*passo) == PASSO_MENU_DINAMICO && !estado.exibicaoObrigatoriaMenuDinamico)
        return item(1);
    ++*profundidade;
    int32_t resultado = 0;
    const int32_t escolha = PerguntaMenu(CMD_MENU, passo->IdMensagem,
                                         passo->TipoCampo > 0 ? passo->TipoCampo : -1, n,
                                         resultado);
    return escolha == 0 ? resultado : item(escolha);
}

void DefineExibicaoObrigatoriaMenuDinamico(int32_t ativo) {
    estado.exibicaoObrigatoriaMenuDinamico = ativo;
}
void DefineFiltroOpcoes(FuncaoOpcaoHabilitada filtro) {
    estado.filtro = filtro;
}

int32_t RegistraMenuOpcoesGeradas(PassoFluxo* titulo, int32_t registros, int32_t porFuncao) {
    // The smallest possible region is a title and its end record.
    if (!titulo || registros < 2) return -1;
    LinhaCacheOpcoesGeradas* linha = BuscaLinha(titulo);
    if (!linha)
        for (auto& l : estado.cache)
            if (!l.titulo) {
                linha = &l;
                break;
            }
    if (!linha) return -1;
    // Registering a known title again reuses its row and drops the copy, so changed records or a
    // new count take effect at the next display.
    LiberaCopia(*linha);
    *linha = LinhaCacheOpcoesGeradas{titulo, nullptr, nullptr, porFuncao, registros};
    return 0;
}

void LiberaCopiasMenus(int32_t todas) {
    for (auto& linha : estado.cache) {
        if (!linha.titulo || !linha.copia || !(todas || linha.porFuncao)) continue;
        // The row stays registered; the next display of the menu runs the generators again with
        // current data.
        LiberaCopia(linha);
        linha.fimMenu = nullptr;
    }
}

int32_t MenuTemCopiaExpandida(const PassoFluxo* titulo) {
    const LinhaCacheOpcoesGeradas* linha = BuscaLinha(titulo);
    return linha && linha->copia ? 1 : 0;
}

void LimpaCacheOpcoesGeradas() {
    for (auto& linha : estado.cache) {
        LiberaCopia(linha);
        linha = LinhaCacheOpcoesGeradas{};
    }
}

void ReiniciaEstadoMenus() {
    // The option filter, the display setting and the registered menus are left as they are between
    // functions.
    DefineItemMenuIdentificado(0);
}

int32_t DefineCodigoFuncaoMenu(PassoFluxo*) {
    DefineCodigoFuncaoPeloCampo12(1);
    return RET_DESVIA;
}

int32_t DefineCodigoFuncaoMenuSimples(PassoFluxo*) {
    DefineCodigoFuncaoPeloCampo12(0);
    return RET_DESVIA;
}
