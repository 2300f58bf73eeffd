/*
 * Keeps the process's one copy of each set of entries; until an install, all their pointers are
 * null.
 */
#include "session/ServicosChip.h"

namespace {
FontesChip fontes{};
ServicosChip servicos{};
} // namespace

void DefineFontesChip(const FontesChip& f) {
    fontes = f;
}
const FontesChip& ObtemFontesChip() {
    return fontes;
}
void DefineServicosChip(const ServicosChip& s) {
    servicos = s;
}
const ServicosChip& ObtemServicosChip() {
    return servicos;
}
