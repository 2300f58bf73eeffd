/* Calls the installed library as a host does: the version, then a configuration.
 *   consumidor -> 0 when both answer as expected */
#include <CliNavro.h>

#include <stdio.h>
#include <string.h>

/* The parameters must match the library's callback type exactly, calling convention included,
   because main passes this function as a plain pointer. */
static int32_t CLINAVRO_CALL Coleta(int32_t comando, int32_t tipo, int16_t minimo, int16_t maximo,
                                    char* dados, char* buffer) {
    (void)comando, (void)tipo, (void)minimo, (void)maximo, (void)dados;
    /* Leaves an empty string behind the cancel answer. */
    if (buffer) buffer[0] = '\0';
    return COLETA_CANCELA;
}

static int32_t CLINAVRO_CALL Recebe(int32_t tipo, char* texto) {
    (void)tipo, (void)texto;
    return 0;
}

int main(void) {
    /* Zeroed so that printf and strcmp below read a terminated string even when the call fails
       without writing. */
    char versao[11] = {0};
    char identificacao[65] = {0};
    char servidores[] = "127.0.0.1:4096";
    char loja[] = "12345678";
    char terminal[] = "12345678";
    int32_t r = ObtemVersao(versao, identificacao);
    printf("ObtemVersao -> %d \"%s\"\n", (int)r, versao);
    /* Leaves before configuring; the printed lines tell which call failed. */
    if (r != 0 || strcmp(versao, VERSAO_ESPERADA) != 0) {
        fprintf(stderr, "expected version %s\n", VERSAO_ESPERADA);
        return 1;
    }
    r = ConfiguraIntNavro(servidores, loja, terminal, 0, Coleta, Recebe);
    printf("ConfiguraIntNavro -> %d\n", (int)r);
    return r == 0 ? 0 : 1;
}
