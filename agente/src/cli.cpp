#include "cli.h"

#include "ajustes.h"
#include "config.h"
#include "http.h"
#include "log.h"
#include "registro.h"
#include "so.h"
#include "tempo.h"
#include "texto.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

void imprimir(std::string_view texto, std::FILE* saida = stdout) {
    std::fwrite(texto.data(), 1, texto.size(), saida);
    std::fflush(saida);
}

struct Flag {
    const char* nome;
    const char* valor;  // the value's name in the list; nullptr: a switch
    const char* ajuda;
};

constexpr Flag flagsRegistrar[] = {
    {"servidor", "URL", "URL do servidor Ondaro (https://...)"},
    {"codigo", "CODIGO", "código de ativação do grupo (opcional)"},
    {"talvoren", "CAMINHO", "caminho do executável do cliente remoto (opcional)"},
    {"silencioso", nullptr, "não mostrar janela com o número"},
};

std::string* campoTexto(FlagsRegistrar& f, std::string_view nome) {
    if (nome == "servidor") return &f.servidor;
    if (nome == "codigo") return &f.codigo;
    if (nome == "talvoren") return &f.talvoren;
    return nullptr;
}

bool lerSwitch(std::string_view valor, bool& destino) {
    for (const char* v : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (valor == v) {
            destino = true;
            return true;
        }
    }
    for (const char* v : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (valor == v) {
            destino = false;
            return true;
        }
    }
    return false;
}

std::string faltaInstalacao() {
    return "O Ondaro ainda não foi instalado corretamente neste computador.\n\n" + std::string(linhaContato);
}

// The number in "numero.txt", trimmed; a box and false when there is none.
bool lerNumero(std::string& numero) {
    std::string texto;
    if (so::lerArquivo(caminhoNumero(), texto, 4096)) {
        so::caixaMensagem(marca(), faltaInstalacao());
        return false;
    }
    numero = aparar(texto);
    return true;
}

int cmdRegistrar(const std::vector<std::string>& args) {
    FlagsRegistrar f;
    if (auto e = lerFlagsRegistrar(args, f)) {
        imprimir(e.mensagem() + "\n" + listaFlagsRegistrar(), stderr);
        return 2;
    }
    (void)criarPastaDados();
    while (f.servidor.ends_with('/')) f.servidor.pop_back();
    if (auto e = registrar(f.servidor, f.codigo, f.talvoren, f.silencioso)) {
        logarf("%v", e);
        return 1;
    }
    return 0;
}

int cmdExecutar(const OpcoesLaco& opcoes) {
    if (auto e = criarPastaDados()) {
        logarf("%v", e);
        return 1;
    }
    configurarLog();
    if (auto e = carregarConfig()) {
        logarf("%v", e);
        return 1;
    }
    laco(opcoes);
    return 0;
}

int cmdNumero() {
    std::string n;
    if (!lerNumero(n)) return 1;
    imprimir(n + "\n");
    so::caixaMensagem(marca() + " – número de acesso", "Seu número de acesso é:\n\n        " + n +
                                                         "\n\nInforme este número ao técnico da " +
                                                         std::string(linhaContato) + ".");
    return 0;
}

int cmdSuporte() {
    std::string n;
    if (!lerNumero(n)) return 1;
    so::abrirURL(std::string(linkSuporte) +
                 codificarConsulta("Olá! Preciso de suporte. Meu número de acesso Ondaro é " + n));
    return 0;
}

int cmdRevogar() {
    if (!so::caixaPergunta(marca(), "Deseja CANCELAR o acesso contínuo da Vexmora a este computador?\n\nDepois "
                                    "disso, cada novo atendimento precisará da sua autorização.")) {
        return 0;
    }
    const std::string pedido = so::usuarioAtual() + "\n" + rfc3339Local(std::time(nullptr));
    if (auto e = so::gravarArquivo(caminhoRevogar(), pedido, so::Acesso::pedidos)) {
        so::caixaMensagem(marca(), "Não foi possível registrar o pedido: " + e.mensagem() + "\n\n" +
                                       std::string(linhaContato));
        return 1;
    }
    so::caixaMensagem(marca(), "Pedido registrado. O acesso contínuo será cancelado em alguns segundos e você "
                               "receberá a confirmação na tela.");
    return 0;
}

int cmdStatus() {
    if (auto e = carregarConfig()) {
        imprimir(e.mensagem() + "\n");
        return 1;
    }
    const Config& c = configAtual();
    imprimir(formatar("Servidor: %s\nNúmero de acesso: %s\nGrupo: %s\nEquipamento nº %d\nVersão %s\n", c.Servidor,
                      formatarNumero(c.NumeroAcesso), c.Grupo, c.EquipamentoID, versaoAgente));
    return 0;
}

}  // namespace

Erro lerFlagsRegistrar(const std::vector<std::string>& args, FlagsRegistrar& flags) {
    FlagsRegistrar f;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') break;  // the first argument that is not a flag
        a.remove_prefix(a[1] == '-' ? 2 : 1);
        const auto igual = a.find('=');
        const std::string_view nome = a.substr(0, igual);
        const std::optional<std::string_view> valor =
            igual == std::string_view::npos ? std::nullopt : std::optional(a.substr(igual + 1));
        if (nome.empty() || nome[0] == '-' || nome[0] == '=') return Erro(formatar("flag malformada: %s", args[i]));
        if (nome == "silencioso") {
            if (valor && !lerSwitch(*valor, f.silencioso)) {
                return Erro(formatar("valor inválido %q para a flag -silencioso", *valor));
            }
            if (!valor) f.silencioso = true;
            continue;
        }
        std::string* campo = campoTexto(f, nome);
        if (!campo) return Erro(formatar("flag desconhecida: -%s", nome));
        if (valor) {
            *campo = *valor;
        } else if (i + 1 < args.size()) {
            *campo = args[++i];
        } else {
            return Erro(formatar("a flag precisa de um valor: -%s", nome));
        }
    }
    flags = std::move(f);
    return {};
}

std::string listaFlagsRegistrar() {
    std::string s = "flags de registrar:\n";
    for (const Flag& f : flagsRegistrar) {
        s += formatar("  -%s%s\n    \t%s\n", f.nome, f.valor ? std::string(" ") + f.valor : std::string(), f.ajuda);
    }
    return s;
}

std::string codificarConsulta(std::string_view texto) {
    std::string s;
    for (std::size_t i = 0;;) {
        const std::size_t espaco = texto.find(' ', i);
        s += codificarSegmento(texto.substr(i, espaco == std::string_view::npos ? espaco : espaco - i));
        if (espaco == std::string_view::npos) return s;
        s += '+';
        i = espaco + 1;
    }
}

int principal(const std::vector<std::string>& args, const OpcoesLaco& opcoes) {
    if (args.empty()) {
        imprimir(std::string(linhaUso) + "\n");
        return 2;
    }
    const std::string& comando = args[0];
    const std::vector<std::string> resto(args.begin() + 1, args.end());
    if (comando == "registrar") return cmdRegistrar(resto);
    if (comando == "executar") return cmdExecutar(opcoes);
    if (comando == "numero") return cmdNumero();
    if (comando == "suporte") return cmdSuporte();
    if (comando == "revogar") return cmdRevogar();
    if (comando == "status") return cmdStatus();
    imprimir("comando desconhecido: " + comando + "\n");
    return 2;
}
