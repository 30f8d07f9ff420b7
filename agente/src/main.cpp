#include "cli.h"
#include "http.h"
#include "so.h"

int main(int argc, char** argv) {
    // Before any thread: the HTTP library sets itself up once per process.
    iniciarHttp();
    so::prepararConsole();
    return principal(so::argumentos(argc, argv));
}
