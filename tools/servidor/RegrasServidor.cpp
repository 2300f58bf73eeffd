/*
 * Reads a rule text into one rule per kind of request and answers decoded requests from those
 * rules, also describing requests for a log with card data masked. Loading goes line by line, with
 * each section header choosing the rule that the following keys fill, and the first error ends it.
 * To answer, the responder reads the frame header, picks a rule by message code and then by
 * request code, and assembles records into a version 1 or protocol 4 frame. The sequence number is
 * the state that changes between requests: each approved transaction advances it, so the order of
 * calls decides the numbers given out.
 */
#include "RegrasServidor.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace servidor;

namespace {

char Maiuscula(char c) {
    // Only ASCII letters are folded, so accented CP1252 bytes must match exactly, whatever the
    // locale.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Igual(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Maiuscula(a[i]) != Maiuscula(b[i])) return false;
    // Both texts must end together; otherwise "Data" would also match "DataHora".
    return i == a.size() && !b[i];
}

std::string Apara(const std::string& s) {
    std::size_t i = 0, f = s.size();
    // The carriage return is trimmed as well, so files with CRLF line ends read the same as those
    // with LF.
    while (i < f && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
        ++i;
    while (f > i && (s[f - 1] == ' ' || s[f - 1] == '\t' || s[f - 1] == '\r'))
        --f;
    return s.substr(i, f - i);
}

// A decimal number of at most nine digits.
bool Numero(const std::string& s, int32_t* valor) {
    // Nine digits reach at most 999999999, which fits int32_t, so the sum below cannot overflow.
    // Signs and blanks are refused, and *valor is written only on success.
    if (s.empty() || s.size() > 9) return false;
    int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *valor = v;
    return true;
}

bool Acao(const std::string& s, AcaoRegra* a) {
    if (Igual(s, "Aprova") || Igual(s, "Responde"))
        *a = AcaoRegra::Aprova;
    else if (Igual(s, "Recusa"))
        *a = AcaoRegra::Recusa;
    else if (Igual(s, "SemResposta"))
        *a = AcaoRegra::SemResposta;
    else if (Igual(s, "Derruba"))
        *a = AcaoRegra::Derruba;
    else
        return false;
    return true;
}

// One key of a section; false when the key is unknown or its value bad.
bool AplicaChave(RegraResposta& r, const std::string& chave, const std::string& valor,
                 std::string* motivo) {
    // Shared by the number checks below. Each assignment follows its check in a comma expression
    // ending in true, so a refused value leaves the rule's field as it was.
    int32_t n = 0;
    auto numero = [&](int32_t maximo) {
        if (!Numero(valor, &n) || n > maximo) {
            *motivo = "numero invalido: " + valor;
            return false;
        }
        return true;
    };
    if (Igual(chave, "Acao")) {
        if (!Acao(valor, &r.acao)) *motivo = "acao desconhecida: " + valor;
        // Success is read from the reason text, so the caller must pass *motivo empty.
        return motivo->empty();
    }
    if (Igual(chave, "Mensagem")) return numero(255) && (r.mensagem = n, true);
    if (Igual(chave, "Texto")) return r.texto = valor, true;
    if (Igual(chave, "Operador")) return r.operador = valor, true;
    if (Igual(chave, "Registro")) {
        if (valor.empty()) return *motivo = "registro sem codigo", false;
        // The first character is the code and the rest the data: "Dabc" gives code 'D' with "abc".
        // Repeated keys add records in file order, whereas a repeated single-value key overwrites
        // the earlier one.
        r.registros.emplace_back(static_cast<uint8_t>(valor[0]), valor.substr(1));
        return true;
    }
    if (Igual(chave, "TempoResposta"))
        return numero(65535) && (r.tempoResposta = static_cast<uint16_t>(n), true);
    if (Igual(chave, "Data")) {
        // Only the length and the digits are checked, not whether the date exists.
        if (valor.size() != 8 || !Numero(valor.substr(0, 8), &n))
            return *motivo = "data AAAAMMDD invalida: " + valor, false;
        return r.data = valor, true;
    }
    if (Igual(chave, "Credito")) return numero(255) && (r.credito = static_cast<uint8_t>(n), true);
    if (Igual(chave, "Debito")) return numero(255) && (r.debito = static_cast<uint8_t>(n), true);
    if (Igual(chave, "Cancelamentos"))
        return numero(255) && (r.cancelamentos = static_cast<uint8_t>(n), true);
    if (Igual(chave, "Registro0")) return r.registro0 = valor, true;
    if (Igual(chave, "Registro1")) return r.registro1 = valor, true;
    if (Igual(chave, "Rede")) {
        // Kept as text so that leading zeros survive: it later replaces four characters of record
        // '1'.
        if (valor.size() != 4 || !Numero(valor, &n))
            return *motivo = "rede de quatro digitos: " + valor, false;
        return r.rede = valor, true;
    }
    if (Igual(chave, "Registro2")) return r.registro2 = valor, true;
    if (Igual(chave, "Registro4")) return r.registro4 = valor, true;
    if (Igual(chave, "Q031")) return r.q031 = valor, true;
    if (Igual(chave, "Confirmacao")) return r.confirmacao = valor, true;
    if (Igual(chave, "Autorizacao")) return r.autorizacao = valor, true;
    if (Igual(chave, "DataHora")) {
        // Ten digits are more than Numero accepts, so the value is checked in two halves of five.
        if (valor.size() != 10 || !Numero(valor.substr(0, 5), &n) || !Numero(valor.substr(5), &n))
            return *motivo = "DataHora MMDDhhmmss invalida: " + valor, false;
        return r.dataHora = valor, true;
    }
    if (Igual(chave, "H")) return r.h = valor, true;
    if (Igual(chave, "Via")) return r.via.push_back(valor), true;
    if (Igual(chave, "ViaLoja")) return r.viaLoja.push_back(valor), true;
    *motivo = "chave desconhecida: " + chave;
    return false;
}

// A text of the rules with its tokens replaced.
std::string Substitui(std::string s, const std::string& nsu, const std::string& aut,
                      const std::string& cartao) {
    // The order matters: text put in for an earlier mark is searched again for the later ones.
    const std::pair<const char*, const std::string*> marcas[] = {
        {"%NSU%", &nsu}, {"%AUT%", &aut}, {"%CARTAO%", &cartao}};
    for (const auto& [marca, valor] : marcas) {
        const std::string m(marca);
        // The search resumes after the inserted value, so a value that contains its own mark
        // cannot loop forever.
        for (std::size_t p = s.find(m); p != std::string::npos; p = s.find(m, p + valor->size()))
            s.replace(p, m.size(), *valor);
    }
    return s;
}

// A record in the short form when it fits, else in the extended one.
Bytes RegistroTexto(uint8_t codigo, const std::string& dados) {
    // 254 bytes still go in the short form and 255 take the extended one; over 65534 RegistroX
    // throws, which Responde turns into a dropped connection.
    return dados.size() <= 254 ? Registro(codigo, B(dados)) : RegistroX(codigo, B(dados));
}

std::string Ajusta(std::string s, std::size_t n, char enche) {
    // Pads a short text and cuts a long one: "12" to six places becomes "12" and four blanks.
    s.resize(n, enche);
    return s;
}

// Two base-36 digits of a network code.
std::string Base36(int32_t v) {
    static const char kDigitos[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Keeps the value within two digits: 5 gives "05", 40 gives "14", 1295 gives "ZZ" and 1296
    // wraps to "00". A negative value would index before the table; the caller builds its number
    // from digits only.
    v %= 36 * 36;
    return {kDigitos[v / 36], kDigitos[v % 36]};
}

const char* NomeRequisicao(const CabecalhoRequisicao& c) {
    // The message code is tested before the request code, in the same order as RegraDe, so the log
    // names the kind that selects the rule.
    switch (c.mensagem) {
    case 2:
        return "desfazimento-pendente";
    case 130:
        return "confirmacao";
    case 131:
        return "desfazimento";
    default:
        break;
    }
    if (c.requisicao == 1) return "abertura";
    if (c.requisicao == 21) return "consulta";
    return "requisicao";
}

} // namespace

std::optional<RegrasServidor> LeRegrasServidor(const std::string& texto, std::string* erro) {
    RegrasServidor regras;
    RegraResposta* atual = nullptr;
    bool servidor = false;
    std::istringstream in(texto);
    std::string linha;
    int numero = 0;
    auto falha = [&](const std::string& motivo) {
        if (erro) *erro = "linha " + std::to_string(numero) + ": " + motivo;
        return std::nullopt;
    };
    while (std::getline(in, linha)) {
        // Counted before blank and comment lines are skipped, so an error gives the line's
        // position in the text.
        ++numero;
        const std::string l = Apara(linha);
        if (l.empty() || l[0] == '#') continue;
        if (l[0] == '[') {
            // A lone "[" fails here too, so the substr below always has both brackets to remove.
            if (l.back() != ']') return falha("secao sem ']'");
            const std::string nome = Apara(l.substr(1, l.size() - 2));
            // At most one of servidor and atual is set at a time; together they tell which section
            // receives the next keys.
            servidor = false;
            atual = nullptr;
            if (Igual(nome, "Servidor"))
                servidor = true;
            else if (Igual(nome, "Abertura"))
                atual = &regras.abertura;
            else if (Igual(nome, "Consulta"))
                atual = &regras.consulta;
            else if (Igual(nome, "Confirmacao"))
                atual = &regras.confirmacao;
            else if (Igual(nome, "Desfazimento"))
                atual = &regras.desfazimento;
            else if (Igual(nome, "DesfazimentoPendente"))
                atual = &regras.desfazimentoPendente;
            else if (nome.size() > 11 && Igual(nome.substr(0, 11), "Requisicao ")) {
                const std::string codigo = Apara(nome.substr(11));
                int32_t n = 0;
                if (codigo == "*") {
                    // emplace starts this rule from the defaults whenever its section appears,
                    // while a repeated numbered section continues the rule already in the map.
                    regras.requisicaoPadrao.emplace();
                    atual = &*regras.requisicaoPadrao;
                } else if (Numero(codigo, &n) && n <= 65535) {
                    // A map does not move its elements when others are added, so the pointer stays
                    // good while the section is read.
                    atual = &regras.requisicoes[n];
                } else {
                    return falha("codigo de requisicao invalido: " + codigo);
                }
            } else {
                return falha("secao desconhecida: " + nome);
            }
            continue;
        }
        // Only the first '=' divides, so "Via=A=B" gives the value "A=B".
        const std::size_t igual = l.find('=');
        if (igual == std::string::npos) return falha("linha sem '='");
        const std::string chave = Apara(l.substr(0, igual));
        // Blanks after the '=' stay in the value, so "NSUInicial= 1" is refused by Numero; blanks
        // at the end of the line were trimmed above.
        const std::string valor = l.substr(igual + 1);
        std::string motivo;
        if (servidor) {
            int32_t n = 0, campo = 0;
            if (Igual(chave, "NSUInicial")) {
                if (!Numero(valor, &n)) return falha("numero invalido: " + valor);
                regras.nsuInicial = n;
            } else if (Igual(chave, "Oculta")) {
                // "32:5" is stored as {32, 5}. Fields count from 1, so field 0 is refused.
                const std::size_t dois = valor.find(':');
                if (dois == std::string::npos || !Numero(valor.substr(0, dois), &n) ||
                    !Numero(valor.substr(dois + 1), &campo) || campo < 1)
                    return falha("Oculta requisicao:campo invalido: " + valor);
                regras.ocultos.emplace_back(n, campo);
            } else {
                return falha("chave desconhecida: " + chave);
            }
            continue;
        }
        // Reached when a key comes before the first section header.
        if (!atual) return falha("chave fora de uma secao");
        if (!AplicaChave(*atual, chave, valor, &motivo)) return falha(motivo);
    }
    return regras;
}

std::optional<RegrasServidor> CarregaRegrasServidor(const std::string& arquivo, std::string* erro) {
    // Binary mode keeps the bytes of the values unchanged; an empty file gives the default rules.
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) {
        if (erro) *erro = arquivo + ": nao foi possivel abrir";
        return std::nullopt;
    }
    std::ostringstream texto;
    texto << in.rdbuf();
    std::string motivo;
    auto regras = LeRegrasServidor(texto.str(), &motivo);
    // The file name goes before the reason, as in "regras.txt: linha 3: linha sem '='".
    if (!regras && erro) *erro = arquivo + ": " + motivo;
    return regras;
}

// nsu_ reads regras_ rather than the moved-from parameter; this works because regras_ is declared
// before nsu_ in the class and so is initialised first.
RespondedorRegras::RespondedorRegras(RegrasServidor regras)
    : regras_(std::move(regras)), nsu_(regras_.nsuInicial) {
    // The answer when neither a numbered section nor [Requisicao *] matches: a refusal with
    // message code 12.
    semRegra_.acao = AcaoRegra::Recusa;
    semRegra_.mensagem = 12;
    semRegra_.texto = "REQUISICAO SEM REGRA";
}

const RegraResposta& RespondedorRegras::RegraDe(const CabecalhoRequisicao& c,
                                                std::string* nome) const {
    auto com = [&](const char* secao, const RegraResposta& regra) -> const RegraResposta& {
        if (nome) *nome = secao;
        return regra;
    };
    // The message code decides first: a confirmation that carries request code 56 takes
    // [Confirmacao], not [Requisicao 56]. The reference returned points into this object and lives
    // as long as it does.
    switch (c.mensagem) {
    case 2:
        return com("[DesfazimentoPendente]", regras_.desfazimentoPendente);
    case 130:
        return com("[Confirmacao]", regras_.confirmacao);
    case 131:
        return com("[Desfazimento]", regras_.desfazimento);
    default:
        break;
    }
    if (c.requisicao == 1) return com("[Abertura]", regras_.abertura);
    if (c.requisicao == 21) return com("[Consulta]", regras_.consulta);
    auto i = regras_.requisicoes.find(c.requisicao);
    if (i != regras_.requisicoes.end()) {
        if (nome) *nome = "[Requisicao " + std::to_string(c.requisicao) + "]";
        return i->second;
    }
    return regras_.requisicaoPadrao ? com("[Requisicao *]", *regras_.requisicaoPadrao)
                                    : com("sem regra", semRegra_);
}

RespostaServidor RespondedorRegras::Responde(const RequisicaoDecodificada& req) {
    try {
        // A sequence number taken before the exception stays used, so the next approval gets the
        // one after it.
        return MontaResposta(req);
    } catch (const std::length_error& e) {
        // A reply whose data cannot be framed is not sent with a wrapped length.
        return {AcaoRegra::Derruba,
                {},
                "regra " + NomeRegra(req) + ": " + e.what() + ": conexao derrubada"};
    }
}

std::string RespondedorRegras::NomeRegra(const RequisicaoDecodificada& req) const {
    std::string nome;
    // The exception does not say which rule was in use, so the header is read again and the rule
    // looked up only for its name.
    RegraDe(LeCabecalhoRequisicao(req), &nome);
    return nome;
}

RespostaServidor RespondedorRegras::MontaResposta(const RequisicaoDecodificada& req) {
    RespostaServidor r;
    const CabecalhoRequisicao c = LeCabecalhoRequisicao(req);
    if (!c.valido) {
        r.acao = AcaoRegra::Derruba;
        r.resumo = "quadro invalido: conexao derrubada";
        return r;
    }
    // The service-49 plan query of every opening: this server offers no plans, and the
    // query is no transaction (it takes no sequence number).
    if (servidor::EhConsultaServico49(req)) {
        r.quadro = MontaRespostaV1(req, 0, {});
        r.resumo = "codigo 0, sem planos do servico 49";
        return r;
    }
    // From here a rule that sends nothing returns early with an empty frame and takes no sequence
    // number.
    const RegraResposta& regra = RegraDe(c);
    r.acao = regra.acao;
    if (regra.acao == AcaoRegra::SemResposta) {
        r.resumo = "sem resposta";
        return r;
    }
    if (regra.acao == AcaoRegra::Derruba) {
        r.resumo = "conexao derrubada";
        return r;
    }
    const bool recusa = regra.acao == AcaoRegra::Recusa;
    // A message code set in the rule wins for either action; without one a refusal sends 5 and an
    // approval 0.
    const int32_t mensagem = regra.mensagem.value_or(recusa ? 5 : 0);
    // These messages close an earlier exchange: their reply has the message code but no records,
    // not even the rule's display text.
    const bool finalizacao = c.mensagem == 2 || c.mensagem == 130 || c.mensagem == 131;
    const bool transacao = !finalizacao && c.requisicao != 1 && c.requisicao != 21;

    std::string nsu, aut;
    const std::string cartao = CartaoMascaradoRequisicao(c);
    if (transacao && !recusa) {
        char t[16];
        // Six digits at all times: 1 gives "000001", and 1000000 wraps to "000000".
        std::snprintf(t, sizeof t, "%06d", static_cast<int>(nsu_++ % 1000000));
        nsu = t;
        // The code cannot contain itself, so %AUT% becomes empty here. It is fitted to six
        // characters because the 'H' record built below gives it exactly that width.
        aut = Ajusta(Substitui(regra.autorizacao, nsu, "", cartao), 6, ' ');
    }
    // For openings, consultations and refusals nsu and aut are empty, so their marks vanish from
    // the text.
    auto texto = [&](const std::string& s) { return Substitui(s, nsu, aut, cartao); };

    Bytes dados;
    // A refusal skips all of this and carries only the display text, the operator message and the
    // extra records added further down.
    if (!finalizacao && !recusa) {
        if (c.requisicao == 1) {
            dados = dados + RegistroConfiguracao(regra.tempoResposta, regra.credito, regra.debito,
                                                 regra.cancelamentos, regra.data.c_str());
            if (!regra.registro0.empty()) dados = dados + RegistroTexto('0', regra.registro0);
        } else if (c.requisicao == 21) {
            std::string r1 = regra.registro1;
            // With Registro1 "000500000" and Rede "0125" the record becomes "012500000".
            if (!regra.rede.empty()) r1 = regra.rede + (r1.size() > 4 ? r1.substr(4) : "");
            dados = dados + RegistroTexto('1', r1);
            if (!regra.registro2.empty()) dados = dados + RegistroTexto('2', regra.registro2);
            if (!regra.registro4.empty()) dados = dados + RegistroTexto('4', regra.registro4);
            if (!regra.q031.empty()) dados = dados + RegistroTexto('Q', "031" + regra.q031);
        } else if (!c.protocolo4) {
            dados = dados + RegistroTexto('Z', texto(regra.confirmacao));
            std::string h = regra.h;
            if (h.empty()) {
                int32_t rede = 0;
                // The network comes from the consultation's rule, not from the transaction's own,
                // so both replies name the same one. Leading digits are read, four at most:
                // "000500000" gives 5, written "05" in the record.
                const std::string& r1 = regras_.consulta.rede.empty() ? regras_.consulta.registro1
                                                                      : regras_.consulta.rede;
                for (std::size_t i = 0; i < 4 && i < r1.size() && r1[i] >= '0' && r1[i] <= '9'; ++i)
                    rede = rede * 10 + (r1[i] - '0');
                // The widths fix the offsets: date and time at 2, sequence number at 15, 30, 36
                // and 71, authorisation at 77, network at 83, 85 characters in all. A change of
                // any piece's length shifts those after it.
                h = "00" + regra.dataHora + "000" + nsu + "000000000" + nsu + nsu +
                    std::string(19, ' ') + "0000000000" + nsu + aut + Base36(rede);
            } else {
                // A record given whole in the rules has its marks replaced, but its length is not
                // checked.
                h = texto(h);
            }
            dados = dados + RegistroTexto('H', h);
            for (const std::string& l : regra.via)
                dados = dados + RegistroTexto('I', texto(l));
            if (!regra.viaLoja.empty()) {
                // Customer and store lines share the code 'I', so this empty record is what
                // divides them; it is sent only when store lines follow.
                dados = dados + Registro('/', {});
                for (const std::string& l : regra.viaLoja)
                    dados = dados + RegistroTexto('I', texto(l));
            }
        }
    }
    if (!finalizacao) {
        if (!regra.texto.empty()) dados = dados + RegistroTexto('D', texto(regra.texto));
        if (!regra.operador.empty()) dados = dados + RegistroTexto('M', texto(regra.operador));
        // Extra records come last, in file order, and have their marks replaced as well.
        for (const auto& [codigo, valor] : regra.registros)
            dados = dados + RegistroTexto(codigo, texto(valor));
    }
    // Protocol 4 echoes the request's message code and carries the reply code in a byte of its
    // own; version 1 puts the reply code in the message byte.
    r.quadro = c.protocolo4 ? MontaRespostaV4(req, static_cast<uint8_t>(c.mensagem),
                                              static_cast<uint8_t>(mensagem), 0, dados)
                            : MontaRespostaV1(req, static_cast<uint8_t>(mensagem), dados);
    r.resumo = "codigo " + std::to_string(mensagem);
    if (!nsu.empty()) r.resumo += ", NSU " + nsu + ", autorizacao " + aut;
    return r;
}

std::string MascaraCartao(const std::string& dado) {
    std::string m = dado;
    // Sixteen digits 1234567890123456 become 123456******3456. Up to ten characters, the kept ends
    // would show everything, so all are masked.
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m.size() <= 10 || (i >= 6 && i + 4 < m.size())) m[i] = '*';
    return m;
}

namespace {

// A card datum: 12 to 19 digits alone or before the '=' (or 'D') of a track 2, or a track 1
// ('B' or "%B", the digits and '^').
bool PareceCartao(const std::string& s) {
    std::size_t i = 0;
    // "%B" is tested first, as it does not start with 'B'; inicio then tells a track 1 from the
    // other forms.
    if (s.rfind("%B", 0) == 0)
        i = 2;
    else if (!s.empty() && s[0] == 'B')
        i = 1;
    const std::size_t inicio = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    const std::size_t digitos = i - inicio;
    // The digit count and what follows are the whole test, with no check digit: a 14-digit field
    // with another meaning also reads as a card.
    if (digitos < 12 || digitos > 19) return false;
    if (inicio > 0) return i < s.size() && s[i] == '^';
    return i == s.size() || s[i] == '=' || s[i] == 'D';
}

// The card field as the log shows it: each part (track 2 or number, then track 1) masked.
std::string MascaraCampoCartao(const std::string& campo) {
    // The parts are masked separately, so each keeps its own first six and last four characters;
    // the separator is written as visible text.
    const std::size_t separa = campo.find('\x04');
    if (separa == std::string::npos) return MascaraCartao(campo);
    return MascaraCartao(campo.substr(0, separa)) + "\\x04" +
           MascaraCartao(campo.substr(separa + 1));
}

// The field at the header word, or one that reads as card data.
bool CampoCartao(const std::string& campo, bool naPalavra) {
    // Without a separator substr takes the whole field. At the header word a field counts as card
    // data whatever it contains.
    const std::size_t separa = campo.find('\x04');
    return naPalavra || PareceCartao(campo.substr(0, separa)) ||
           (separa != std::string::npos && PareceCartao(campo.substr(separa + 1)));
}

// The NUL-separated fields of the data with their offsets.
std::vector<std::pair<std::size_t, std::string>> CamposDados(const Bytes& dados) {
    // Offsets count from the start of the data, without the header, so they compare directly with
    // the header word. 5 NUL NUL 49 NUL gives offsets 0, 2 and 3, the middle field empty.
    std::vector<std::pair<std::size_t, std::string>> campos;
    std::size_t inicio = 0;
    while (inicio < dados.size()) {
        std::size_t fim = inicio;
        while (fim < dados.size() && dados[fim] != 0)
            ++fim;
        campos.emplace_back(inicio, std::string(dados.begin() + inicio, dados.begin() + fim));
        inicio = fim + 1;
    }
    return campos;
}

// Where the library puts the card expiry, counted in fields after the card field: the card
// consultation (21), the credit sale (56), the credit balance (29) and the pre-authorisation
// cancellation (18). The debit sale carries it as "DATAVENC:".
int32_t DistanciaValidade(int32_t requisicao) {
    // Zero means that no expiry position is known, and DescreveRequisicao then skips its search
    // for the card.
    switch (requisicao) {
    case 21:
        return 1;
    case 56:
        return 4;
    case 29:
        return 2;
    case 18:
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::string CartaoMascaradoRequisicao(const CabecalhoRequisicao& c) {
    if (c.protocolo4) return "";
    // The first field that matches wins. Header word 0 means none, so the field at offset 0 is
    // then taken only if it reads as card data.
    for (const auto& [posicao, campo] : CamposDados(c.dados))
        if (CampoCartao(campo, c.palavra > 0 && posicao == c.palavra))
            return MascaraCampoCartao(campo);
    return "";
}

std::string DescreveRequisicao(const RequisicaoDecodificada& req,
                               const std::vector<std::pair<int32_t, int32_t>>& ocultos) {
    const CabecalhoRequisicao c = LeCabecalhoRequisicao(req);
    if (!c.valido) return "quadro invalido (" + std::to_string(req.quadro.size()) + " bytes)";
    std::string s = NomeRequisicao(c);
    s += " " + std::to_string(c.requisicao);
    if (c.protocolo4) s += " (protocolo 4)";
    s += ":";
    const auto campos = CamposDados(c.dados);
    // Fields are numbered from 1, so validade 0 matches none of them.
    int32_t numero = 0, validade = 0;
    // A first pass finds the card, because the expiry is placed relative to it: for request 56
    // with the card in field 3, field 7 is hidden.
    if (!c.protocolo4 && DistanciaValidade(c.requisicao) > 0)
        for (const auto& [posicao, campo] : campos) {
            ++numero;
            if (CampoCartao(campo, c.palavra > 0 && posicao == c.palavra)) {
                validade = numero + DistanciaValidade(c.requisicao);
                break;
            }
        }
    numero = 0;
    for (const auto& [posicao, campo] : campos) {
        ++numero;
        // Hiding by position applies to requests and pending undos; confirmations and undos with
        // codes 130 and 131 are left out, here and for the configured fields.
        bool oculto = numero == validade && c.mensagem != 130 && c.mensagem != 131;
        for (const auto& [requisicao, n] : ocultos)
            oculto = oculto || (requisicao == c.requisicao && n == numero && c.mensagem != 130 &&
                                c.mensagem != 131);
        s += " [";
        // The order of the branches matters: a field hidden by its position shows only its length,
        // even if it also reads as a card.
        if (oculto) {
            s += std::string(campo.size(), '*');
        } else if (!c.protocolo4 && CampoCartao(campo, c.palavra > 0 && posicao == c.palavra)) {
            s += MascaraCampoCartao(campo);
        } else if (campo.rfind("CSEG:", 0) == 0) {
            s += "CSEG:" + std::string(campo.size() - 5, '*'); // the security code
        } else if (campo.rfind("DATAVENC:", 0) == 0) {
            s += "DATAVENC:" + std::string(campo.size() - 9, '*'); // the card expiry
        } else {
            for (char ch : campo) {
                // char may be signed; without this cast a byte such as 0xE9 could become negative
                // and print as more than two hex digits.
                const uint8_t b = static_cast<uint8_t>(ch);
                // The backslash is escaped too, as \x5C, so that an escape in the log cannot be
                // confused with the same characters in a field.
                if (b >= 0x20 && b < 0x7F && b != '\\') {
                    s += ch;
                } else {
                    char t[8];
                    std::snprintf(t, sizeof t, "\\x%02X", b);
                    s += t;
                }
            }
        }
        s += "]";
    }
    return s;
}
