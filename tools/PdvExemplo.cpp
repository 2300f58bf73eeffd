// Sample point-of-sale program: configures the library, runs one function and confirms or
// undoes what it left pending, answering the library's dialogue at the terminal or from a
// script. It uses nothing but the public header and the shared library.
//
//   PdvExemplo --pasta DIR [--servidor host:porta]... [--loja L] [--terminal T]
//              [--funcao N] [--valor CENTAVOS] [--cupom N] [--operador O] [--parametros P]
//              [--data AAAAMMDD] [--hora HHMMSS] [--trilha2 T] [--trilha1 T]
//              [--roteiro ARQUIVO] [--desfaz] [--cupom-fiscal] [--sem-finalizacao]
//              [--config Secao.Chave=valor]...
//
// It writes DIR/CliNavro.ini (saved state and trace in DIR, the host captures card and PIN,
// typed cards taken for card sales, in script mode no countdown during server waits, and
// the --config settings) and configures the library with it. With --roteiro each prompt takes the
// next line of the file, "<comando> <resposta>", where comando names what the line answers: menu,
// campo, valor, simnao, simnaopinpad, trilha2, trilha1, senha, lista, obtem, cheque, codbarras. The
// answers <cancela>, <volta> and <interrompe> give the host's cancel, back and interrupt. A prompt
// the script does not expect, or a line left unused, cancels the run and ends it with exit code 3.
// Exit code 0: the function returned 0; 1: it returned another code; 2: bad arguments or
// configuration.
#include "CliNavro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <conio.h>
#include <direct.h>
#else
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

struct LinhaRoteiro {
    int numero;
    std::string comando, resposta;
};

struct Estado {
    bool roteiro = false;
    std::deque<LinhaRoteiro> linhas;
    bool falhou = false;
    std::string trilha2, trilha1;
    bool temTrilha2 = false, temTrilha1 = false;
} g;

// Overwrites with zeros through a volatile pointer, so the compiler cannot drop it.
void Apaga(void* dados, std::size_t n) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(dados);
    while (n--)
        *p++ = 0;
}
// The whole storage of a text, its unused tail and small in-object buffer included.
void Apaga(std::string& s) {
    s.resize(s.capacity());
    Apaga(&s[0], s.size());
    s.clear();
}
// Wipes a text on every way out of its scope.
struct ApagaAoSair {
    std::string& s;
    ~ApagaAoSair() { Apaga(s); }
};

// Field types whose answers are card data or secrets (the supervisor's and the operators'
// codes among them): shown masked.
bool Sigiloso(int32_t tipo) {
    return tipo == 150 || tipo == 151 || tipo == 152 || tipo == 153 || tipo == 500 || tipo == 512 ||
           tipo == 513 || tipo == 514 || tipo == 530 || tipo == 531 || tipo == 653 || tipo == 654 ||
           tipo == 2008 || tipo == 2009 || (tipo >= 2021 && tipo <= 2046);
}

// First six and last four characters; the rest '*' (all of them for ten or fewer).
std::string Mascara(const std::string& s, bool tudo) {
    std::string m = s;
    for (std::size_t i = 0; i < m.size(); ++i)
        if (tudo || m.size() <= 10 || (i >= 6 && i + 4 < m.size())) m[i] = '*';
    return m;
}

// " text", or nothing for an empty or absent text.
std::string Texto(const char* t) {
    return t && *t ? std::string(" ") + t : std::string();
}

// In place: no copy of the line is left behind.
void TiraFimDeLinha(std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
}

// The typed line (it may be a card number or a PIN) is copied once and the buffer wiped.
bool LeLinha(std::string* linha, bool eco) {
    std::fflush(stdout);
#if defined(_WIN32)
    if (!eco) {
        Apaga(*linha);
        linha->reserve(1024); // no reallocation leaves a copy of the typed secret behind
        for (int c = _getch(); c != '\r' && c != '\n' && c != EOF; c = _getch())
            linha->push_back(static_cast<char>(c));
        std::printf("\n");
        return true;
    }
#else
    termios antes{};
    const bool terminal = !eco && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem = antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &sem);
    }
#endif
    char buffer[1024];
    const bool ok = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (!ok) buffer[0] = '\0';
    for (std::size_t n = std::strlen(buffer);
         n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r');)
        buffer[--n] = '\0';
#if !defined(_WIN32)
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &antes);
        std::printf("\n");
    }
#endif
    Apaga(*linha);
    linha->assign(buffer);
    Apaga(buffer, sizeof buffer);
    return ok;
}

// Name a script line uses for a prompt.
const char* NomeComando(int32_t comando, int32_t tipo) {
    switch (comando) {
    case CMD_PERGUNTA_SIM_NAO:
        return "simnao";
    case CMD_MENU:
    case CMD_MENU_IDENTIFICADO:
        return "menu";
    case CMD_OBTEM_LISTA_CAMPOS:
        return "lista";
    case CMD_OBTEM_CAMPO:
        return "obtem";
    case CMD_COLETA_CAMPO:
    case CMD_COLETA_CAMPO_PASSO5:
    case CMD_COLETA_CAMPO_158:
        return "campo";
    case CMD_COLETA_CHEQUE:
        return "cheque";
    case CMD_LE_TRILHAS:
        return tipo == 150 ? "trilha1" : "trilha2";
    case CMD_LE_SENHA:
        return "senha";
    case CMD_COLETA_VALOR:
        return "valor";
    case CMD_COLETA_CODIGO_BARRAS:
        return "codbarras";
    case CMD_PERGUNTA_SIM_NAO_PINPAD:
        return "simnaopinpad";
    default:
        return nullptr;
    }
}

// Prints a menu text "n:text;..." (identified form: "k|n:text:code:kind;...").
void MostraMenu(const char* texto) {
    std::string t = texto ? texto : "";
    const std::size_t barra = t.find('|');
    if (barra != std::string::npos && barra < 3) t = t.substr(barra + 1);
    std::size_t inicio = 0;
    while (inicio < t.size()) {
        std::size_t fim = t.find(';', inicio);
        if (fim == std::string::npos) fim = t.size();
        const std::string item = t.substr(inicio, fim - inicio);
        const std::size_t dois = item.find(':');
        if (dois != std::string::npos) {
            std::string texto = item.substr(dois + 1);
            const std::size_t codigo = texto.find(':');
            std::string extra;
            if (codigo != std::string::npos) {
                extra = " (" + texto.substr(codigo + 1) + ")";
                texto = texto.substr(0, codigo);
            }
            std::printf("  %s) %s%s\n", item.substr(0, dois).c_str(), texto.c_str(), extra.c_str());
        }
        inicio = fim + 1;
    }
}

// The answer of a prompt: from the command line (tracks), the script or the terminal.
// Returns the host's result; the text goes to *resposta.
int32_t ObtemResposta(int32_t comando, int32_t tipo, std::string* resposta) {
    const char* nome = NomeComando(comando, tipo);
    if (comando == CMD_LE_TRILHAS && tipo == 151 && g.temTrilha2) {
        *resposta = g.trilha2;
        return 0;
    }
    if (comando == CMD_LE_TRILHAS && tipo == 150 && g.temTrilha1) {
        *resposta = g.trilha1;
        return 0;
    }
    std::string linha;
    const ApagaAoSair apagaLinha{linha};
    if (g.roteiro) {
        if (g.falhou) return COLETA_CANCELA;
        if (g.linhas.empty() || g.linhas.front().comando != nome) {
            std::printf("== roteiro: pedido '%s' (comando %d, campo %d), roteiro %s\n", nome,
                        static_cast<int>(comando), static_cast<int>(tipo),
                        g.linhas.empty() ? "sem mais linhas"
                                         : ("na linha " + std::to_string(g.linhas.front().numero) +
                                            " espera '" + g.linhas.front().comando + "'")
                                               .c_str());
            g.falhou = true;
            return COLETA_CANCELA;
        }
        linha = g.linhas.front().resposta;
        Apaga(g.linhas.front().resposta);
        g.linhas.pop_front();
    } else {
        std::printf("%s> ", nome);
        if (!LeLinha(&linha, comando != CMD_LE_SENHA && !Sigiloso(tipo))) return COLETA_CANCELA;
    }
    if (linha == "<cancela>") return COLETA_CANCELA;
    if (linha == "<volta>") return COLETA_VOLTA;
    if (linha == "<interrompe>") return COLETA_INTERROMPE;
    if (comando == CMD_PERGUNTA_SIM_NAO || comando == CMD_PERGUNTA_SIM_NAO_PINPAD)
        linha = (linha == "sim" || linha == "s" || linha == "0") ? "0" : "1";
    *resposta = linha;
    return 0;
}

const char* PapelMensagem(int32_t comando) {
    switch (comando) {
    case CMD_MENSAGEM_OPERADOR:
        return "operador";
    case CMD_MENSAGEM_CLIENTE:
        return "cliente";
    case CMD_MENSAGEM:
        return "mensagem";
    case CMD_TITULO_MENU:
        return "titulo";
    case CMD_CABECALHO:
        return "cabecalho";
    case CMD_MENSAGEM_ESPERA:
        return "aguarda";
    default:
        return nullptr;
    }
}

int32_t CLINAVRO_CALL Coleta(int32_t comando, int32_t tipo, int16_t minimo, int16_t maximo,
                             char* dados, char* buffer) {
    comando &= 0xFFFF;
    if (comando == CMD_VERIFICA_INTERRUPCAO) {
        if (buffer) buffer[0] = '\0';
        return 0; // never blocks: the sample never interrupts a wait
    }
    if (const char* papel = PapelMensagem(comando)) {
        std::printf("[%s]%s\n", papel, Texto(dados).c_str());
        if (comando == CMD_MENSAGEM_ESPERA && !g.roteiro) {
            std::string nada;
            std::printf("(Enter) ");
            LeLinha(&nada, true);
        }
        return 0;
    }
    if (comando == CMD_REMOVE_MENSAGEM || comando == CMD_REMOVE_TITULO_MENU ||
        comando == CMD_REMOVE_CABECALHO)
        return 0;
    const char* nome = NomeComando(comando, tipo);
    if (!nome) {
        std::printf("[comando %d]%s\n", static_cast<int>(comando), Texto(dados).c_str());
        if (buffer && maximo > 0) buffer[0] = '\0';
        return 0;
    }
    switch (comando) {
    case CMD_MENU:
    case CMD_MENU_IDENTIFICADO:
        std::printf("[menu]\n");
        MostraMenu(dados);
        break;
    case CMD_PERGUNTA_SIM_NAO:
    case CMD_PERGUNTA_SIM_NAO_PINPAD:
        std::printf("[%s]%s (sim/nao)\n", nome, Texto(dados).c_str());
        break;
    case CMD_LE_SENHA:
        std::printf("[senha]%s\n", Texto(dados).c_str());
        break;
    case CMD_OBTEM_LISTA_CAMPOS:
        std::printf("[lista] campos N=valor, um por linha; linha vazia termina\n");
        break;
    default:
        std::printf("[%s %d, %d a %d]%s\n", nome, static_cast<int>(tipo), static_cast<int>(minimo),
                    static_cast<int>(maximo), Texto(dados).c_str());
        break;
    }
    std::string resposta;
    const ApagaAoSair apagaResposta{resposta};
    const int32_t r = ObtemResposta(comando, tipo, &resposta);
    const std::size_t limite = maximo > 0 ? static_cast<std::size_t>(maximo & 0xFFFF) : 0;
    if (r != 0) {
        std::printf("  %s\n", r == COLETA_CANCELA ? "(cancela)"
                              : r == COLETA_VOLTA ? "(volta)"
                                                  : "(interrompe)");
        if (buffer && limite > 0) buffer[0] = '\0';
        return r;
    }
    if (resposta.size() > limite) resposta.resize(limite);
    if (buffer) {
        std::memcpy(buffer, resposta.data(), resposta.size());
        buffer[resposta.size()] = '\0';
    }
    const bool segredo = comando == CMD_LE_SENHA || Sigiloso(tipo);
    if (comando == CMD_PERGUNTA_SIM_NAO || comando == CMD_PERGUNTA_SIM_NAO_PINPAD)
        std::printf("  = %s\n", resposta == "0" ? "sim" : "nao");
    else
        std::printf(
            "  = %s\n",
            segredo
                ? Mascara(resposta, comando == CMD_LE_SENHA || tipo == 514 || tipo == 153).c_str()
                : resposta.c_str());
    return 0;
}

// Receipt copies as text blocks; the other results by type. Result 0 (a random number handed
// before the final steps) is not printed, so that transcripts stay the same.
int32_t CLINAVRO_CALL Resultado(int32_t tipo, char* texto) {
    if (tipo == 0) return 0;
    std::string t = texto ? texto : "";
    const ApagaAoSair apagaTexto{t};
    if (tipo == 121 || tipo == 122) {
        std::printf("---- %s ----\n", tipo == 121 ? "via do cliente" : "via do estabelecimento");
        std::size_t inicio = 0;
        while (inicio < t.size()) {
            std::size_t fim = t.find('\n', inicio);
            if (fim == std::string::npos) fim = t.size();
            std::printf("| %s\n", t.substr(inicio, fim - inicio).c_str());
            inicio = fim + 1;
        }
        std::printf("----\n");
        return 0;
    }
    std::string mostrado = Sigiloso(tipo) ? Mascara(t, false) : t;
    const ApagaAoSair apagaMostrado{mostrado};
    std::printf("[resultado %d]%s\n", static_cast<int>(tipo), Texto(mostrado.c_str()).c_str());
    return 0;
}

bool CarregaRoteiro(const char* arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return false;
    std::string linha;
    const ApagaAoSair apagaLinha{linha};
    for (int n = 1; std::getline(in, linha); ++n) {
        TiraFimDeLinha(linha);
        if (linha.empty() || linha[0] == '#') continue;
        const std::size_t espaco = linha.find(' ');
        // The answer is copied straight into its entry: no temporary copy of it is left.
        g.linhas.push_back({n, linha.substr(0, espaco), {}});
        if (espaco != std::string::npos) g.linhas.back().resposta.assign(linha, espaco + 1);
    }
    g.roteiro = true;
    return true;
}

bool CriaPasta(const std::string& pasta) {
#if defined(_WIN32)
    _mkdir(pasta.c_str());
#else
    mkdir(pasta.c_str(), 0700);
#endif
    std::FILE* teste = std::fopen((pasta + "/.pdv").c_str(), "w");
    if (!teste) return false;
    std::fclose(teste);
    std::remove((pasta + "/.pdv").c_str());
    return true;
}

int Uso() {
    std::fprintf(stderr,
                 "uso: PdvExemplo --pasta DIR [--servidor host:porta]... [--loja L]\n"
                 "       [--terminal T] [--funcao N] [--valor CENTAVOS] [--cupom N]\n"
                 "       [--operador O] [--parametros P] [--data AAAAMMDD] [--hora HHMMSS]\n"
                 "       [--trilha2 T] [--trilha1 T] [--roteiro ARQUIVO] [--desfaz]\n"
                 "       [--cupom-fiscal] [--sem-finalizacao] [--config Secao.Chave=valor]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> servidores;
    std::string loja = "LOJA0001", terminal = "TERM0001", pasta, valor = "1000", cupom = "1",
                operador = "OPERADOR", parametros, data, hora, roteiro;
    int32_t funcao = 3;
    std::vector<std::string> configuracoes;
    bool desfaz = false, cupomFiscal = false, semFinalizacao = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool temValor = i + 1 < argc;
        auto proximo = [&]() { return std::string(argv[++i]); };
        if (a == "--desfaz")
            desfaz = true;
        else if (a == "--cupom-fiscal")
            cupomFiscal = true;
        else if (a == "--sem-finalizacao")
            semFinalizacao = true;
        else if (!temValor)
            return Uso();
        else if (a == "--servidor")
            servidores.push_back(proximo());
        else if (a == "--loja")
            loja = proximo();
        else if (a == "--terminal")
            terminal = proximo();
        else if (a == "--pasta")
            pasta = proximo();
        else if (a == "--funcao")
            funcao = std::atoi(argv[++i]);
        else if (a == "--valor")
            valor = proximo();
        else if (a == "--cupom")
            cupom = proximo();
        else if (a == "--operador")
            operador = proximo();
        else if (a == "--parametros")
            parametros = proximo();
        else if (a == "--data")
            data = proximo();
        else if (a == "--hora")
            hora = proximo();
        else if (a == "--roteiro")
            roteiro = proximo();
        else if (a == "--config") {
            configuracoes.push_back(proximo());
            const std::string& c = configuracoes.back();
            if (c.find('.') == std::string::npos || c.find('=') < c.find('.')) return Uso();
        } else if (a == "--trilha2")
            g.trilha2 = proximo(), g.temTrilha2 = true;
        else if (a == "--trilha1")
            g.trilha1 = proximo(), g.temTrilha1 = true;
        else
            return Uso();
    }
    if (pasta.empty() || servidores.size() > 3) return Uso();
    if (!roteiro.empty() && !CarregaRoteiro(roteiro.c_str())) {
        std::fprintf(stderr, "%s: nao foi possivel ler o roteiro\n", roteiro.c_str());
        return 2;
    }
    if (data.empty() || hora.empty()) {
        const std::time_t agora = std::time(nullptr);
        char d[16], h[16];
        std::strftime(d, sizeof d, "%Y%m%d", std::localtime(&agora));
        std::strftime(h, sizeof h, "%H%M%S", std::localtime(&agora));
        if (data.empty()) data = d;
        if (hora.empty()) hora = h;
    }
    if (!CriaPasta(pasta)) {
        std::fprintf(stderr, "%s: pasta de trabalho inacessivel\n", pasta.c_str());
        return 2;
    }
    const std::string ini = pasta + "/CliNavro.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[SalvaEstado]\r\nDiretorioBase=" << pasta << "\r\n"
            << "[CliNavro]\r\nDiretorioTrace=" << pasta << "\r\n"
            << "[PinPad]\r\nTipo=Proprietario\r\n"
            << "[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1\r\n"
            << "DevolveComandoCapturaSenha=1\r\n";
        // The sample shop takes typed cards for its card sales.
        out << "[Geral]\r\nModalidadesPermiteDigitado=0;2;3;4;116;613\r\n"
            << "PermiteDebitoDigitado=1\r\n";
        // How many countdown steps a server wait shows depends on timing: a script run goes
        // without them, so that its transcript stays the same.
        if (g.roteiro) out << "MostradorComunicacaoHabilitado=0\r\n";
        // Settings of the command line, each in a section of its own.
        for (const std::string& c : configuracoes) {
            const std::size_t ponto = c.find('.');
            out << "[" << c.substr(0, ponto) << "]\r\n" << c.substr(ponto + 1) << "\r\n";
        }
        if (!out) {
            std::fprintf(stderr, "%s: nao foi possivel escrever\n", ini.c_str());
            return 2;
        }
    }
    std::string lista;
    for (const std::string& s : servidores)
        lista += s + ";";
    char* textos[] = {const_cast<char*>(ini.c_str()), const_cast<char*>(pasta.c_str())};
    InicializaCliNavro(2, textos);
    std::vector<char> listaC(lista.begin(), lista.end()), lojaC(loja.begin(), loja.end()),
        terminalC(terminal.begin(), terminal.end());
    listaC.push_back('\0');
    lojaC.push_back('\0');
    terminalC.push_back('\0');
    const int32_t configurou =
        ConfiguraIntNavro(listaC.data(), lojaC.data(), terminalC.data(), 0, Coleta, Resultado);
    std::printf("== ConfiguraIntNavro: %d\n", static_cast<int>(configurou));
    if (configurou != 0) return 2;

    std::printf("== EfetuaPagamentoIntNavro: funcao %d, valor %s, cupom %s\n",
                static_cast<int>(funcao), valor.c_str(), cupom.c_str());
    const int32_t r = EfetuaPagamentoIntNavro(funcao, &valor[0], &cupom[0], &data[0], &hora[0],
                                              &operador[0], &parametros[0]);
    std::printf("== resultado: %d\n", static_cast<int>(r));

    const bool roteiroFalhou = g.falhou || !g.linhas.empty();
    const int16_t confirma = desfaz || roteiroFalhou ? 0 : 1;
    if (r == 0 && semFinalizacao && !roteiroFalhou) {
        std::printf("== sem finalizacao: a transacao fica pendente\n");
    } else if (r == 0) {
        if (cupomFiscal) {
            FinalizaTransacaoIntNavroCuponFiscal(confirma, &cupom[0], &data[0], &hora[0]);
            std::printf("== FinalizaTransacaoIntNavroCuponFiscal(%d): %s\n", confirma,
                        confirma ? "confirmada" : "desfeita");
        } else {
            FinalizaFuncaoNavroInterativo(confirma, &cupom[0], &data[0], &hora[0], &parametros[0]);
            std::printf("== FinalizaFuncaoNavroInterativo(%d): %s\n", confirma,
                        confirma ? "confirmada" : "desfeita");
        }
    }
    // No prompt said what an unused line would have answered: it may be a card or a PIN, so
    // only the answer markers are shown as they stand.
    for (LinhaRoteiro& l : g.linhas) {
        const bool marca =
            l.resposta == "<cancela>" || l.resposta == "<volta>" || l.resposta == "<interrompe>";
        std::string mostrado = marca ? l.resposta : Mascara(l.resposta, l.comando == "senha");
        std::printf("== roteiro: linha %d nao usada: %s %s\n", l.numero, l.comando.c_str(),
                    mostrado.c_str());
        Apaga(mostrado);
        Apaga(l.resposta);
    }
    Apaga(g.trilha2);
    Apaga(g.trilha1);
    if (roteiroFalhou) return 3;
    return r == 0 ? 0 : 1;
}
