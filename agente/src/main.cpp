#include "cli.h"
#include "http.h"
#include "so.h"

int main(int argc, char** argv) {
    so::prepararConsole();
    // Before any thread: the HTTP library sets itself up once per process.
    iniciarHttp();
    return principal(so::argumentos(argc, argv));
}
