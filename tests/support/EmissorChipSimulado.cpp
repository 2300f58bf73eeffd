/*
 * Plays the server's side of a chip sale: Gerador returns a function that reads the request code
 * of each frame and builds the matching records from the public fields. A test sets those fields
 * first, and they are read again at every request, so changing one affects the next answer. Bloco
 * and Venda also write back what they saw (the block requests, the cryptogram check), and the
 * generator counts the sales.
 */
#include "EmissorChipSimulado.h"

#include "CriptogramaChipSimulado.h"
#include "support/ServidorNavroFalso.h"

#include <cstdio>

using namespace servidor;

namespace {

constexpr uint8_t kRequisicaoAbertura = 1;
constexpr uint8_t kRequisicaoConsulta = 21;
constexpr uint8_t kRequisicaoTabelas = 25;
constexpr const char* kChaveTrabalho = "0123456789ABCDEF";

// The three-digit length counts itself: a body of 10 characters gets "013". The modulo keeps it at
// three digits.
std::string ComTamanho(const std::string& corpo) {
    char l[8];
    std::snprintf(l, sizeof l, "%03zu", (corpo.size() + 3) % 1000);
    return l + corpo;
}

// Reads two bytes, low byte first; a position past the end of the frame gives 0 instead of reading
// outside it.
uint16_t U16(const std::vector<uint8_t>& q, std::size_t p) {
    return p + 1 < q.size() ? static_cast<uint16_t>(q[p] | (q[p + 1] << 8)) : 0;
}

} // namespace

// The AID length is in bytes, half the hexadecimal characters. A 14-character AID gives "07", a
// body of 7 + 14 + 40 = 61 characters and the prefix "064".
std::string EmissorChipSimulado::RegistroAid(int32_t adquirente, int32_t indice,
                                             const std::string& aid) {
    char c[48];
    std::snprintf(c, sizeof c, "1%02d%02d%02zu", adquirente % 100, indice % 100, aid.size() / 2);
    std::string corpo = c + aid;
    corpo.resize(corpo.size() + 40, '0');
    return ComTamanho(corpo);
}

std::string EmissorChipSimulado::RegistroChave(int32_t adquirente, int32_t indice,
                                               const std::string& dados) {
    char c[48];
    std::snprintf(c, sizeof c, "2%02d%02d", adquirente % 100, indice % 100);
    return ComTamanho(c + dados);
}

// Walks the hexadecimal text object by object, at the top level only. A first tag byte whose low
// five bits are all set announces a two-byte tag, so "9F26" takes four characters where "86" takes
// two. The length is a single byte, doubled to count characters: "08" means 16. A truncated object
// ends the walk, and the result is then empty, as for an absent tag.
std::string EmissorChipSimulado::ValorTlv(const std::string& t, const std::string& tag) {
    for (std::size_t i = 0; i + 4 <= t.size();) {
        const unsigned b = static_cast<unsigned>(std::stoul(t.substr(i, 2), nullptr, 16));
        const std::size_t nt = (b & 0x1F) == 0x1F ? 4 : 2;
        if (i + nt + 2 > t.size()) break;
        const std::string atual = t.substr(i, nt);
        const std::size_t n = 2 * std::stoul(t.substr(i + nt, 2), nullptr, 16);
        if (i + nt + 2 + n > t.size()) break;
        if (atual == tag) return t.substr(i + nt + 2, n);
        i += nt + 2 + n;
    }
    return "";
}

// The first matching field decides. After "EMV:" the data runs to the next semicolon; in "DPCHIP:"
// the item 01 carries a three-digit character count before its data.
std::string EmissorChipSimulado::EmvDaRequisicao(const std::vector<std::string>& campos) {
    for (const auto& c : campos) {
        if (c.rfind("EMV:", 0) == 0) return c.substr(4, c.find(';') - 4);
        if (c.rfind("DPCHIP:", 0) == 0) {
            const std::size_t p = c.find(";01");
            if (p != std::string::npos && p + 6 <= c.size())
                return c.substr(p + 6, std::stoul(c.substr(p + 3, 3)));
        }
    }
    return "";
}

int32_t EmissorChipSimulado::RequisicoesTabelas(int32_t porBloco) const {
    int32_t total = 0;
    for (const auto& t : tabelas)
        for (const auto* lista : {&t.aids, &t.chaves}) {
            // Full blocks (or blocks of one record) are followed by one more request.
            int32_t resto = static_cast<int32_t>(lista->size());
            // The end of a list shows only in a short block, except that a single record does not
            // count as one. With blocks of 2, five records take four requests (2, 2, 1, 0); an
            // empty list still takes one.
            for (;;) {
                ++total;
                const int32_t n = resto < porBloco ? resto : porBloco;
                resto -= n;
                if (n == 0 || (n != porBloco && n != 1)) break;
            }
        }
    return total;
}

Bytes EmissorChipSimulado::RegistrosTabelas() const {
    Bytes b;
    std::string r01 = "01" + timeStamp;
    // The record has a fixed size: the two-digit type plus 25 positions, filled with zeros after
    // the time stamp.
    r01.resize(2 + 25, '0');
    if (anunciaR01) b = b + Registro('R', B(r01));
    if (anunciaR12) {
        char n[8];
        std::snprintf(n, sizeof n, "12%03zu", tabelas.size() % 1000);
        std::string r12 = n;
        for (const auto& t : tabelas) {
            char id[8];
            std::snprintf(id, sizeof id, "%04d", t.identificador % 10000);
            r12 += id + t.digest1 + t.digest2 + t.status;
        }
        b = b + RegistroX('R', B(r12));
    }
    return b;
}

Bytes EmissorChipSimulado::Abertura() const {
    Bytes b = RegistroConfiguracao(60);
    if (!tabelasNaConsulta) b = b + RegistrosTabelas();
    return b;
}

Bytes EmissorChipSimulado::Bloco(const RequisicaoDecodificada& req) {
    const auto& q = req.quadro;
    const uint16_t id = U16(q, 30), passo = U16(q, 32), inicio = U16(q, 34), quantos = U16(q, 36);
    // Noted before the lookup, so requests for unknown tables are recorded too; they get a block
    // with zero records.
    pedidosTabela.push_back({id, passo, inicio, quantos});
    std::vector<std::string> registros;
    for (const auto& t : tabelas)
        if (t.identificador == id) {
            const auto& lista = passo == 1 ? t.aids : t.chaves;
            // Records are numbered from 1: first 3 and count 2 give indexes 2 and 3. A first of 0
            // wraps to a huge index and yields no records.
            for (std::size_t i = inicio - 1u; i < lista.size() && registros.size() < quantos; ++i)
                registros.push_back(lista[i]);
        }
    Bytes d = B("05" + timeStamp);
    d.push_back(static_cast<uint8_t>(registros.size()));
    d.push_back(static_cast<uint8_t>(registros.size() >> 8));
    for (const auto& r : registros) {
        d = d + B(r);
        d.push_back(0);
    }
    return RegistroX('R', d);
}

Bytes EmissorChipSimulado::Consulta() const {
    // The pieces before the last one add up to 42 characters, which puts the chip flag at position
    // 42 counted from 0. Changing the width of any piece moves it.
    const std::string r1 = rede + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
                           "31122099" + "31122099" + "00" + (conheceChip ? "1" : "0");
    std::string chaves = std::string("08") + kChaveTrabalho;
    chaves.resize(52, '0');
    // Positions 25 to 83 of the card's input: three flags, the key fields, the limits.
    std::string parametros = std::string("001") + "0" + "08" + kChaveTrabalho;
    // The fields above fill 22 positions; zeros complete the 59, so that what follows in the entry
    // keeps its place.
    parametros.resize(59, '0');
    const std::string lista1 = "9F029F039F269F27", lista2 = "9F36";
    char r21[256];
    std::snprintf(r21, sizeof r21, "21%s%s000%03zu%s%03zu%s", rede.substr(1).c_str(),
                  parametros.c_str(), lista1.size(), lista1.c_str(), lista2.size(), lista2.c_str());
    std::string entrada = r21;
    // The network's digits stay, so the entry is still present for that network, with nothing but
    // zeros after them.
    if (chipDesligado) entrada = "21" + rede.substr(1) + std::string(100, '0');
    Bytes b = Registro('1', B(r1)) + Registro('2', B("1000000000")) + Registro('3', B(chaves));
    if (comR21) b = b + RegistroX('R', B(entrada));
    if (!chavesCartao.empty()) b = b + Registro('6', B(chavesCartao));
    std::string diretivas;
    if (modoChip == 1) diretivas += "DPCHIP:1;";
    if (!permiteFallback) diretivas += "FALL:0;";
    diretivas += diretivasConsulta;
    if (!diretivas.empty()) b = b + Registro('5', B(diretivas));
    if (tabelasNaConsulta) b = b + RegistrosTabelas();
    return b + registrosConsulta;
}

Bytes EmissorChipSimulado::Venda(const RequisicaoDecodificada& req) {
    const std::string emv = EmvDaRequisicao(Campos(req.quadro));
    const std::string arqc = ValorTlv(emv, "9F26");
    // The cryptogram is recomputed from the amounts the request itself carries; a missing one
    // never counts as valid.
    criptogramaValido =
        !arqc.empty() && arqc == chipsim::Arqc(ValorTlv(emv, "9F02"), ValorTlv(emv, "9F03"));
    // A wrong cryptogram turns only this code into "05"; the records below and the reply code
    // still follow aprova, so a test must look at criptogramaValido to notice it.
    const std::string arc = aprova && criptogramaValido ? "00" : "05";
    const std::string autenticacao =
        chipsim::Arpc(autenticacaoErrada ? std::string(16, '0') : arqc, arc) +
        chipsim::Hex(reinterpret_cast<const uint8_t*>(arc.data()), 2);
    const std::string tags = "9F279F26";
    const std::string script = comScript ? "9F1804000000018609842400000400000000" : "";
    char r11[256];
    std::snprintf(r11, sizeof r11, "11" "1000" "%03zu%s" "%03zu%s" "%03zu%s", autenticacao.size(),
                  autenticacao.c_str(), script.size(), script.c_str(), tags.size(), tags.c_str());
    Bytes d;
    if (aprova) {
        if (comZ) d = d + Registro('Z', B("CONF-1"));
        if (comH)
            d = d + Registro('H', B("00" "1227" "101500" "123456789" "ABCDEFGHIJKLMNO" "654321" +
                                    std::string(19, ' ') + "REF0000000000001" "AUT123" "15"));
        d = d + Registro('I', B("VIA CLIENTE")) + Registro('I', B("ARQC:[]"));
    } else {
        d = Registro('D', B("NEGADA")) + Registro('M', B("CARTAO@RECUSADO"));
        if (comZ) d = d + Registro('Z', B("DESF-1"));
    }
    // The script travels inside R11 when that record is sent; without R11 it goes in a record 03
    // of its own.
    if (comR11) d = d + RegistroX('R', B(r11));
    else if (comScript) d = d + Registro('R', B("03" + script));
    return d;
}

GeradorResposta EmissorChipSimulado::Gerador() {
    // The function keeps a pointer to this object, so the issuer must outlive the server that uses
    // it.
    return [this](const RequisicaoDecodificada& req) {
        const uint8_t codigo = req.quadro.size() > 3 ? req.quadro[3] : 0;
        if (codigo == kRequisicaoAbertura) return MontaRespostaV1(req, 0, Abertura());
        if (codigo == kRequisicaoTabelas) return MontaRespostaV1(req, 0, Bloco(req));
        if (codigo == kRequisicaoConsulta) return MontaRespostaV1(req, 0, Consulta());
        if (codigo == 56 || codigo == 32) {
            const Bytes d = Venda(req);
            // Undo frames (kind other than 1) carry the request code too.
            const std::size_t i = static_cast<std::size_t>(req.quadro[2] == 1 ? vendas++ : -1);
            // The index of an undo frame, -1 turned into size_t, is larger than any list, so it
            // neither uses up a scripted code nor counts as a sale. With two codes listed, the
            // third sale falls back to 0 or 51.
            const int32_t r = i < codigosVenda.size() ? codigosVenda[i] : aprova ? 0 : 51;
            return MontaRespostaV1(req, r, d);
        }
        return MontaRespostaV1(req, 0, {});
    };
}
