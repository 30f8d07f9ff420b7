/*
 * Enrols the computer: it checks the server, resets the in-memory configuration, takes the
 * built-in public key or fetches it, and posts the activation code with the machine's details. The
 * reply's id, token, group and access number are saved; only then are the public and request
 * folders made and the number written, printed and optionally shown. The in-memory configuration
 * is replaced before the requests, while the file is written only after the registration reply.
 */
#include "registro.h"

#include "ajustes.h"
#include "config.h"
#include "http.h"
#include "info_maquina.h"
#include "json_campos.h"
#include "sessao.h"
#include "so.h"
#include "talvoren.h"

#include <cstdio>

using json::Json;

// Outside the unnamed namespace: json::lerObjeto finds these by argument-dependent lookup.
Erro lerRegistro(const Json& j, RespostaRegistro& r);
Erro lerRegistro(const Json& j, RespostaChave& r);

Erro lerRegistro(const Json& j, RespostaRegistro& r) {
    return json::Campos(j)("equipamento_id", r.EquipamentoID)("token", r.Token)("grupo", r.Grupo)(
               "numero_acesso", r.NumeroAcesso)("numero_fmt", r.NumeroFmt)
        .erro();
}

Erro lerRegistro(const Json& j, RespostaChave& r) { return json::Campos(j)("chave_publica", r.ChavePublica).erro(); }

namespace {

// When the collected information does not parse as a JSON object, an empty object is sent instead,
// so registration still goes ahead.
std::string corpoRegistro(std::string_view codigo) {
    Json info;
    if (json::analisarObjeto(coletarInfo(), info)) info = Json::object();
    Json corpo;
    corpo["codigo_ativacao"] = codigo;
    corpo["hostname"] = so::nomeComputador();
    corpo["usuario_windows"] = portaSessao().usuarioLogado();
    corpo["talvoren_id"] = idRemoto();
    corpo["info"] = std::move(info);
    return json::compacto(corpo);
}

}  // namespace

Erro lerJson(std::string_view texto, RespostaRegistro& r) { return json::lerObjeto(texto, r); }
Erro lerJson(std::string_view texto, RespostaChave& r) { return json::lerObjeto(texto, r); }

Erro registrar(std::string_view servidor, std::string_view codigo, std::string_view talvorenExe, bool silencioso) {
    if (servidor.empty()) return Erro("informe -servidor");
    if (auto e = verificarServidor(servidor)) return e;

    Config& cfg = configAtual();
    // Starts from an empty Config, so no id, token or group from an earlier enrolment survives.
    cfg = Config{};
    cfg.Servidor = servidor;
    cfg.TalvorenExe = talvorenExe;
    cfg.ChavePublica = chaveEmbutida;
    if (chaveEmbutida.empty()) {
        RespostaChave chave;
        if (auto e = requisicao("GET", "/agente/chave-publica", std::nullopt, em(chave))) return e;
        cfg.ChavePublica = chave.ChavePublica;
    }

    RespostaRegistro resposta;
    if (auto e = requisicao("POST", "/agente/registrar", corpoRegistro(codigo), em(resposta))) return e;
    cfg.EquipamentoID = resposta.EquipamentoID;
    cfg.Token = resposta.Token;
    cfg.Grupo = resposta.Grupo;
    cfg.NumeroAcesso = resposta.NumeroAcesso;
    // A failed save returns before the folders, the number file and the output.
    if (auto e = salvarConfig()) return e;

    (void)so::criarPasta(pastaPublica(), so::Acesso::publico);
    (void)so::criarPasta(pastaPedidos(), so::Acesso::pedidos);
    (void)gravarNumero(resposta.NumeroFmt);

    const std::string linha = "Registrado. Número de acesso: " + resposta.NumeroFmt + "\n";
    // Written and flushed before the box is shown.
    std::fwrite(linha.data(), 1, linha.size(), stdout);
    std::fflush(stdout);

    if (!silencioso) {
        so::caixaMensagem(marca(), "Instalação concluída!\n\nSeu número de acesso é:\n\n        " +
                                       resposta.NumeroFmt + "\n\nEnvie este número para a " +
                                       std::string(linhaContato) +
                                       ".\n\nPara ver o número depois: Iniciar > Ondaro > Meu número de acesso.");
    }
    return {};
}
