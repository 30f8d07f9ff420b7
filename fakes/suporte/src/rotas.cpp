/*
 * Turns a raw request into a response by matching it against a route table. rotear splits and
 * percent-decodes the request path once, then walks the table in order, splitting each pattern
 * undecoded and matching segment by segment, which fills the numeric ids and file name in a fresh
 * Contexto. On a full match, autorizar checks the bearer token against technicians or equipment
 * before the action runs. Thrown ErroHttp and other exceptions become JSON {"detail": ...}
 * responses. rotasMesa builds the table with lambdas that hold a reference to the Mesa, so the
 * Mesa must outlive the table.
 */
#include "rotas.h"

#include "mesa.h"
#include "texto.h"

#include <cctype>
#include <optional>

namespace fake_suporte {
namespace {

// Requires a leading "/" and returns nullopt otherwise, which rotear treats as no match. Empty
// segments are kept: "/api/sessoes/" gives "api", "sessoes" and "", so a trailing slash never
// matches a pattern.
std::optional<std::vector<std::string>> segmentos(std::string_view caminho, bool decodificar) {
    std::vector<std::string> partes;
    if (caminho.empty() || caminho[0] != '/') return std::nullopt;
    std::size_t inicio = 1;
    for (;;) {
        const std::size_t fim = caminho.find('/', inicio);
        const std::string_view parte = caminho.substr(inicio, fim == std::string_view::npos ? fim : fim - inicio);
        partes.push_back(decodificar ? decodificarPercentual(parte, false) : std::string(parte));
        if (fim == std::string_view::npos) break;
        inicio = fim + 1;
    }
    return partes;
}

// Segment counts must be equal. "{n}" takes only 1 to 18 digits, so stoll cannot overflow: the
// largest is 999999999999999999, below the int64 maximum. "{f}" takes any non-empty segment. Other
// segments must match exactly.
bool casa(const std::vector<std::string>& padrao, const std::vector<std::string>& caminho, std::vector<std::int64_t>& ids,
          std::string& nome) {
    if (padrao.size() != caminho.size()) return false;
    ids.clear();
    for (std::size_t i = 0; i < padrao.size(); ++i) {
        const std::string& p = padrao[i];
        const std::string& c = caminho[i];
        if (p == "{n}") {
            if (c.empty() || c.size() > 18 || c.find_first_not_of("0123456789") != std::string::npos) return false;
            ids.push_back(std::stoll(c));
        } else if (p == "{f}") {
            if (c.empty()) return false;
            nome = c;
        } else if (p != c) {
            return false;
        }
    }
    return true;
}

// Matches the "bearer " prefix case-insensitively and returns the trimmed rest, e.g. "BEARER  abc
// " gives "abc". A header of 7 characters or fewer, or any other scheme, gives an empty token.
std::string bearer(const std::string& autorizacao) {
    static constexpr std::string_view kPrefixo = "bearer ";
    if (autorizacao.size() <= kPrefixo.size()) return {};
    for (std::size_t i = 0; i < kPrefixo.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(autorizacao[i])) != kPrefixo[i]) return {};
    return aparar(autorizacao.substr(kPrefixo.size()));
}

// Open routes skip checks. Agent routes resolve the token to equipment. Technician and admin
// routes resolve it to a technician, and admin routes also require the admin flag, giving 403
// instead of 401.
void autorizar(Acesso acesso, Mesa& mesa, Contexto& contexto) {
    if (acesso == Acesso::Livre) return;
    const std::string token = bearer(contexto.pedido.autorizacao);
    if (acesso == Acesso::Agente) {
        contexto.equipamento = mesa.equipamentoPorToken(token);
        if (!contexto.equipamento) falhar(401, "Token do equipamento inválido.");
        return;
    }
    contexto.tecnico = mesa.tecnicoPorToken(token);
    if (!contexto.tecnico) falhar(401, "Sessão expirada. Entre novamente.");
    if (acesso == Acesso::Admin && !contexto.tecnico->admin) falhar(403, "Somente administradores podem fazer isso.");
}

}  // namespace

// Decodes "%XX" with two hex digits in either case. A "%" without two valid hex digits after it is
// kept literally. "+" becomes a space only when maisEspaco is set, which path segments do not use.
std::string decodificarPercentual(std::string_view texto, bool maisEspaco) {
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string saida;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '%' && i + 2 < texto.size() && valor(texto[i + 1]) >= 0 && valor(texto[i + 2]) >= 0) {
            saida += static_cast<char>(valor(texto[i + 1]) * 16 + valor(texto[i + 2]));
            i += 2;
        } else {
            saida += maisEspaco && c == '+' ? ' ' : c;
        }
    }
    return saida;
}

std::string valorQuery(const Pedido& pedido, const char* chave) {
    const auto it = pedido.query.find(chave);
    return it == pedido.query.end() ? std::string() : it->second;
}

// The replace handler substitutes invalid UTF-8 in strings instead of throwing during dump.
Resposta respostaJson(const Json& valor, int status) {
    return Resposta{status, "application/json", valor.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The first route matching both path and method wins. If some pattern matched only on path, the
// answer is 405 rather than 404.
Resposta rotear(const std::vector<Rota>& rotas, Mesa& mesa, const Pedido& pedido) {
    const auto caminho = segmentos(pedido.caminho, true);
    bool outroMetodo = false;
    for (const Rota& rota : rotas) {
        // A new context per route, so ids or a name from a failed match never carry over.
        Contexto contexto{pedido, {}, {}, nullptr, nullptr};
        if (!caminho || !casa(*segmentos(rota.padrao, false), *caminho, contexto.ids, contexto.nome)) continue;
        if (rota.metodo != pedido.metodo) {
            outroMetodo = true;
            continue;
        }
        try {
            // Access is checked inside the try, so its failures become JSON errors like those of
            // the action.
            autorizar(rota.acesso, mesa, contexto);
            return rota.acao(contexto);
        } catch (const ErroHttp& erro) {
            return respostaJson(Json{{"detail", erro.detalhe}}, erro.status);
        } catch (const std::exception& erro) {
            return respostaJson(Json{{"detail", std::string("erro interno: ") + erro.what()}}, 500);
        }
    }
    return outroMetodo ? respostaJson(Json{{"detail", "Method Not Allowed"}}, 405)
                       : respostaJson(Json{{"detail", "Not Found"}}, 404);
}

std::vector<Rota> rotasMesa(Mesa& m) {
    using A = Acesso;
    using C = Contexto;
    // Wraps a result as a 200 JSON response.
    auto j = [](Json valor) { return respostaJson(valor); };
    // Rejects the decoded "{f}" name before Mesa is called, so an encoded "/" or other character
    // outside the name rule gives 400.
    auto nomeValido = [](const C& c) {
        if (!nomeArquivoValido(c.nome)) falhar(400, "nome de arquivo inválido: use letras, números, . _ -");
        return c.nome;
    };
    return {
        // console
        {"POST", "/api/login", A::Livre, [&m, j](C& c) { return j(m.login(c.corpo())); }},
        {"GET", "/api/eu", A::Tecnico, [&m, j](C& c) { return j(m.eu(*c.tecnico)); }},
        {"GET", "/api/grupos", A::Tecnico, [&m, j](C&) { return j(m.grupos()); }},
        {"POST", "/api/grupos", A::Tecnico, [&m, j](C& c) { return j(m.criarGrupo(c.corpo())); }},
        {"PATCH", "/api/grupos/{n}", A::Tecnico, [&m, j](C& c) { return j(m.alterarGrupo(c.ids[0], c.corpo())); }},
        {"DELETE", "/api/grupos/{n}", A::Admin, [&m, j](C& c) { return j(m.apagarGrupo(c.ids[0])); }},
        {"GET", "/api/equipamentos", A::Tecnico, [&m, j](C& c) { return j(m.equipamentos(c.pedido.query)); }},
        {"POST", "/api/equipamentos/vincular", A::Tecnico, [&m, j](C& c) { return j(m.vincular(*c.tecnico, c.corpo())); }},
        {"GET", "/api/equipamentos/{n}", A::Tecnico, [&m, j](C& c) { return j(m.equipamento(c.ids[0])); }},
        {"PATCH", "/api/equipamentos/{n}", A::Tecnico,
         [&m, j](C& c) { return j(m.alterarEquipamento(c.ids[0], c.corpo())); }},
        {"DELETE", "/api/equipamentos/{n}", A::Admin, [&m, j](C& c) { return j(m.apagarEquipamento(c.ids[0])); }},
        {"POST", "/api/equipamentos/{n}/continuo", A::Tecnico,
         [&m, j](C& c) { return j(m.pedirContinuo(*c.tecnico, c.ids[0], c.corpo())); }},
        {"POST", "/api/equipamentos/{n}/continuo/desativar", A::Tecnico,
         [&m, j](C& c) { return j(m.desativarContinuo(c.ids[0])); }},
        {"GET", "/api/tipos-problema", A::Tecnico, [&m, j](C&) { return j(m.tiposProblema()); }},
        {"GET", "/api/sessoes", A::Tecnico, [&m, j](C& c) { return j(m.sessoes(c.pedido.query)); }},
        {"POST", "/api/sessoes", A::Tecnico, [&m, j](C& c) { return j(m.criarSessao(*c.tecnico, c.corpo())); }},
        {"GET", "/api/sessoes/{n}", A::Tecnico, [&m, j](C& c) { return j(m.sessao(c.ids[0])); }},
        {"POST", "/api/sessoes/{n}/participar", A::Tecnico,
         [&m, j](C& c) { return j(m.participar(*c.tecnico, c.ids[0])); }},
        {"POST", "/api/sessoes/{n}/pedir-novamente", A::Tecnico, [&m, j](C& c) { return j(m.pedirNovamente(c.ids[0])); }},
        {"POST", "/api/sessoes/{n}/encerrar", A::Tecnico, [&m, j](C& c) { return j(m.encerrar(c.ids[0], c.corpo())); }},
        {"GET", "/api/sessoes/{n}/relatorio", A::Tecnico,
         [&m](C& c) { return Resposta{200, "text/html; charset=utf-8", m.relatorio(c.ids[0])}; }},
        {"POST", "/api/sessoes/{n}/plugin", A::Tecnico,
         [&m, j](C& c) { return j(m.rodarPlugin(*c.tecnico, c.ids[0], c.corpo())); }},
        {"GET", "/api/plugins", A::Tecnico, [&m, j](C&) { return j(m.plugins()); }},
        {"POST", "/api/planos/{n}/cancelar", A::Tecnico, [&m, j](C& c) { return j(m.cancelarPlano(c.ids[0])); }},
        {"GET", "/api/arquivos", A::Tecnico, [&m, j](C&) { return j(m.arquivos()); }},
        {"PUT", "/api/arquivos/{f}", A::Tecnico,
         [&m, j, nomeValido](C& c) {
             // The upload body is the raw request body, not parsed JSON. Category and description
             // come from the query and are empty when absent.
             return j(m.enviarArquivo(*c.tecnico, nomeValido(c), c.pedido.corpo, valorQuery(c.pedido, "categoria"),
                                      valorQuery(c.pedido, "descricao")));
         }},
        {"PATCH", "/api/arquivos/{f}", A::Tecnico,
         [&m, j, nomeValido](C& c) { return j(m.alterarArquivo(nomeValido(c), c.corpo())); }},
        {"DELETE", "/api/arquivos/{f}", A::Tecnico,
         [&m, j, nomeValido](C& c) { return j(m.apagarArquivo(nomeValido(c))); }},
        {"GET", "/api/tecnicos", A::Admin, [&m, j](C&) { return j(m.tecnicos()); }},
        {"POST", "/api/tecnicos", A::Admin, [&m, j](C& c) { return j(m.criarTecnico(c.corpo())); }},
        {"PATCH", "/api/tecnicos/{n}", A::Admin, [&m, j](C& c) { return j(m.alterarTecnico(c.ids[0], c.corpo())); }},

        // agent
        {"GET", "/agente/chave-publica", A::Livre, [&m, j](C&) { return j(m.chavePublica()); }},
        {"POST", "/agente/registrar", A::Livre, [&m, j](C& c) { return j(m.registrar(c.corpo())); }},
        {"POST", "/agente/heartbeat", A::Agente, [&m, j](C& c) { return j(m.heartbeat(*c.equipamento, c.corpo())); }},
        {"POST", "/agente/revogar", A::Agente, [&m, j](C& c) { return j(m.revogar(*c.equipamento, c.corpo())); }},
        {"POST", "/agente/execucoes/{n}/resposta", A::Agente,
         [&m, j](C& c) { return j(m.respostaExecucao(*c.equipamento, c.ids[0], c.corpo())); }},
        {"POST", "/agente/execucoes/{n}/resultado", A::Agente,
         [&m, j](C& c) { return j(m.resultadoExecucao(*c.equipamento, c.ids[0], c.corpo())); }},
        {"POST", "/agente/mensagens/{n}/resposta", A::Agente,
         [&m, j](C& c) { return j(m.respostaMensagem(*c.equipamento, c.ids[0], c.corpo())); }},
        {"POST", "/agente/planos/{n}/resposta", A::Agente,
         [&m, j](C& c) { return j(m.respostaPlano(*c.equipamento, c.ids[0], c.corpo())); }},
        {"POST", "/agente/planos/{n}/passo", A::Agente,
         [&m, j](C& c) { return j(m.passoPlano(*c.equipamento, c.ids[0], c.corpo())); }},
        {"POST", "/agente/planos/{n}/fim", A::Agente,
         [&m, j](C& c) { return j(m.fimPlano(*c.equipamento, c.ids[0], c.corpo())); }},
        {"GET", "/agente/arquivos/{f}", A::Agente,
         [&m, nomeValido](C& c) {
             // Served as raw bytes rather than JSON, and only to an authenticated computer.
             return Resposta{200, "application/octet-stream", m.baixar(*c.equipamento, nomeValido(c))};
         }},
    };
}

}  // namespace fake_suporte
