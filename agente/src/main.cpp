#include <cstdio>

// The commands come with the command line; until then the program only says how to call it.
int main() {
    std::puts("uso: ondaro-agente registrar -servidor URL [-codigo CODIGO] | executar | numero | suporte | revogar | status");
    return 2;
}
