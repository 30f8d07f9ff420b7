// ondaro-fake-suporte: the fake support server as a program, for the try-out and for tests
// that run their client in another process.
//
//   ondaro-fake-suporte [--porta N] [--chave ARQ] [--demo] [--admin USUARIO:SENHA]...
//                       [--tecnico USUARIO:SENHA]... [--tls CERT CHAVE] [--teste] [--silencioso]
//
// Prints "PORT <n>" and "CHAVE_PUBLICA <base64>" on standard output, then serves until SIGINT
// or SIGTERM. With --teste it also serves the "/teste/" controls and prints "TOKEN_TESTE <hex>",
// the bearer token they require. A login written "USUARIO:" takes its password from the environment variable
// ONDARO_FAKE_SENHA, which keeps it off the command line.
#include <fake_suporte/servidor.h>

#include "cripto.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int uso(const char* erro) {
    std::fprintf(stderr,
                 "ondaro-fake-suporte: %s\n"
                 "uso: ondaro-fake-suporte [--porta N] [--chave ARQ] [--demo] [--admin USUARIO:SENHA]...\n"
                 "                         [--tecnico USUARIO:SENHA]... [--tls CERT CHAVE] [--teste] [--silencioso]\n",
                 erro);
    return 2;
}

bool lerLogin(const char* valor, bool admin, fake_suporte::Login& login) {
    const char* doisPontos = std::strchr(valor, ':');
    if (!doisPontos || doisPontos == valor) return false;
    login.usuario.assign(valor, doisPontos);
    login.senha = doisPontos + 1;
    if (login.senha.empty()) {
        const char* ambiente = std::getenv("ONDARO_FAKE_SENHA");
        login.senha = ambiente ? ambiente : "";
    }
    login.admin = admin;
    return !login.senha.empty();
}

}  // namespace

int main(int argc, char** argv) {
    fake_suporte::Opcoes opcoes;
    opcoes.log = true;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool temValor = i + 1 < argc;
            if (arg == "--demo") {
                opcoes.demo = true;
            } else if (arg == "--teste") {
                opcoes.rotasTeste = true;
            } else if (arg == "--silencioso") {
                opcoes.log = false;
            } else if (arg == "--porta" && temValor) {
                opcoes.porta = std::stoi(argv[++i]);
            } else if (arg == "--chave" && temValor) {
                opcoes.semente = fake_suporte::lerSemente(argv[++i]);
            } else if ((arg == "--admin" || arg == "--tecnico") && temValor) {
                fake_suporte::Login login;
                if (!lerLogin(argv[++i], arg == "--admin", login))
                    return uso("login sem usuário ou senha (USUARIO:SENHA, ou USUARIO: com ONDARO_FAKE_SENHA)");
                opcoes.logins.push_back(login);
            } else if (arg == "--tls" && i + 2 < argc) {
                opcoes.tlsCertificado = argv[++i];
                opcoes.tlsChave = argv[++i];
            } else {
                return uso(("opção desconhecida ou incompleta: " + arg).c_str());
            }
        }

        // Block the stop signals before any thread starts, so that only sigwait sees them.
        sigset_t sinais;
        sigemptyset(&sinais);
        sigaddset(&sinais, SIGINT);
        sigaddset(&sinais, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

        fake_suporte::Servidor servidor(opcoes);
        servidor.start();
        std::cout << "PORT " << servidor.porta() << '\n' << "CHAVE_PUBLICA " << servidor.chavePublica() << '\n';
        if (opcoes.rotasTeste) std::cout << "TOKEN_TESTE " << servidor.tokenTeste() << '\n';
        std::cout.flush();

        int sinal = 0;
        sigwait(&sinais, &sinal);
        servidor.stop();
        return 0;
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "ondaro-fake-suporte: %s\n", erro.what());
        return 1;
    }
}
