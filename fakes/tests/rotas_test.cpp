// Every route of the fake: who may call it, what status it answers, and which keys the clients
// read are there. Each row runs on a fresh demo desk, so rows never depend on each other.
#include "apoio.h"

#include <vector>

namespace {

using apoio::json;

// The credentials a row's client carries: none, a technician's console token, an administrator's
// console token, or an agent token.
enum class Quem { Ninguem, Tecnico, Admin, Agente };

// Several rows pin down input rules. A name of only spaces counts as missing (422), while " Nova "
// is accepted. A non-numeric id answers 404, not 422. "812345671" links the computer seeded as
// "812 345 671", so spaces are not part of the match.
struct Caso {
    // Shown by SCOPED_TRACE, so a failure names its row.
    const char* nome;
    // Only "GET", "POST", "PATCH" and "DELETE" are matched by name. Any other string is sent as a
    // PUT.
    const char* metodo;
    const char* caminho;
    Quem quem;
    const char* corpo;  // JSON (raw bytes for PUT); nullptr: none
    // Beyond the status itself, 422 and every other code from 400 up also fix the shape of
    // "detail".
    int status;
    std::vector<const char*> chaves;  // of the object, or of the first element of a list
};

// Demo ids: companies 1 and 2; computers 1 "Caixa 01" (remote ID "812 345 671"), 2 "Gerência"
// (open attendance 1, waiting for the customer), 3 "Recepção" (continuous access), 4 waiting to
// be linked, 5 the test's own; plugins 1 to 9 (1 automatic, 5 needs consent, 9 inactive).
const Caso kCasos[] = {
    {"login", "POST", "/api/login", Quem::Ninguem, R"({"usuario":"admin","senha":"senha-do-admin"})", 200, {"token", "tecnico"}},
    {"login com senha errada", "POST", "/api/login", Quem::Ninguem, R"({"usuario":"admin","senha":"x"})", 401, {"detail"}},
    {"login de técnico sem senha", "POST", "/api/login", Quem::Ninguem, R"({"usuario":"ana","senha":""})", 401, {"detail"}},
    {"login sem campos", "POST", "/api/login", Quem::Ninguem, "{}", 422, {"detail"}},
    {"eu sem token", "GET", "/api/eu", Quem::Ninguem, nullptr, 401, {"detail"}},
    {"eu com token do agente", "GET", "/api/eu", Quem::Agente, nullptr, 401, {"detail"}},
    {"eu", "GET", "/api/eu", Quem::Tecnico, nullptr, 200, {"id", "nome", "usuario", "admin", "ativo"}},
    {"grupos", "GET", "/api/grupos", Quem::Tecnico, nullptr, 200, {"grupos", "aguardando_vinculo"}},
    {"criar grupo", "POST", "/api/grupos", Quem::Tecnico, R"({"nome":" Nova ","cnpj":""})", 200, {"id", "nome", "qtd", "codigo_ativacao"}},
    {"criar grupo sem nome", "POST", "/api/grupos", Quem::Tecnico, R"({"nome":"  "})", 422, {"detail"}},
    {"corpo que não é JSON", "POST", "/api/grupos", Quem::Tecnico, "{nome", 422, {"detail"}},
    {"corpo que não é objeto", "POST", "/api/grupos", Quem::Tecnico, "[1]", 422, {"detail"}},
    {"alterar grupo", "PATCH", "/api/grupos/1", Quem::Tecnico, R"({"nome":"Padaria","cnpj":null})", 200, {"id", "nome", "qtd"}},
    {"alterar grupo inexistente", "PATCH", "/api/grupos/99", Quem::Tecnico, R"({"nome":"X"})", 404, {"detail"}},
    {"apagar grupo sem ser admin", "DELETE", "/api/grupos/2", Quem::Tecnico, "{}", 403, {"detail"}},
    {"apagar grupo", "DELETE", "/api/grupos/2", Quem::Admin, "{}", 200, {"ok"}},
    {"apagar grupo inexistente", "DELETE", "/api/grupos/99", Quem::Admin, "{}", 404, {"detail"}},
    {"sessões abertas", "GET", "/api/sessoes?status=em_andamento&limite=50", Quem::Tecnico, nullptr, 200,
     {"id", "equip_nome", "grupo_nome", "tecnico_nome", "tecnico_id", "tipo_problema", "inicio"}},
    {"sessões com limite inválido", "GET", "/api/sessoes?limite=x", Quem::Tecnico, nullptr, 422, {"detail"}},
    {"equipamentos da empresa", "GET", "/api/equipamentos?grupo_id=1", Quem::Tecnico, nullptr, 200,
     {"id", "nome", "hostname", "online", "talvoren_id", "continuo", "modo_acesso", "usuario_windows", "info",
      "numero_acesso", "numero_fmt", "ultimo_contato", "grupo_id"}},
    {"equipamentos aguardando", "GET", "/api/equipamentos?sem_grupo=true", Quem::Tecnico, nullptr, 200, {"grupo_id"}},
    {"equipamento", "GET", "/api/equipamentos/3", Quem::Tecnico, nullptr, 200, {"continuo", "modo_acesso", "senha_remota"}},
    {"equipamento inexistente", "GET", "/api/equipamentos/99", Quem::Tecnico, nullptr, 404, {"detail"}},
    {"id que não é número", "GET", "/api/equipamentos/abc", Quem::Tecnico, nullptr, 404, {"detail"}},
    {"mover equipamento", "PATCH", "/api/equipamentos/1", Quem::Tecnico, R"({"nome":"Caixa 02","grupo_id":2})", 200, {"id", "nome", "grupo_id"}},
    {"mover para empresa inexistente", "PATCH", "/api/equipamentos/1", Quem::Tecnico, R"({"nome":"X","grupo_id":99})", 404, {"detail"}},
    {"apagar equipamento sem ser admin", "DELETE", "/api/equipamentos/1", Quem::Tecnico, "{}", 403, {"detail"}},
    {"apagar equipamento", "DELETE", "/api/equipamentos/1", Quem::Admin, "{}", 200, {"ok"}},
    {"vincular pelo ID remoto", "POST", "/api/equipamentos/vincular", Quem::Tecnico,
     R"({"numero_acesso":"812345671","grupo_id":2,"nome":""})", 200, {"id", "nome", "grupo_id"}},
    {"vincular número desconhecido", "POST", "/api/equipamentos/vincular", Quem::Tecnico,
     R"({"numero_acesso":"000 000 000","grupo_id":1,"nome":"X"})", 404, {"detail"}},
    {"pedir contínuo", "POST", "/api/equipamentos/1/continuo", Quem::Tecnico, R"({"modo":"notificar"})", 200, {"ok"}},
    {"pedir contínuo em modo inválido", "POST", "/api/equipamentos/1/continuo", Quem::Tecnico, R"({"modo":"x"})", 422, {"detail"}},
    {"pedir contínuo já ativo", "POST", "/api/equipamentos/3/continuo", Quem::Tecnico, R"({"modo":"autorizar"})", 409, {"detail"}},
    {"desativar contínuo", "POST", "/api/equipamentos/3/continuo/desativar", Quem::Tecnico, "{}", 200, {"ok"}},
    {"tipos de problema", "GET", "/api/tipos-problema", Quem::Tecnico, nullptr, 200, {"nome", "ativo", "categorias"}},
    {"abrir atendimento", "POST", "/api/sessoes", Quem::Tecnico, R"({"equipamento_id":1,"tipo_problema":"Lentidão"})", 200,
     {"id", "status", "liberacao"}},
    {"abrir atendimento sem tipo", "POST", "/api/sessoes", Quem::Tecnico, R"({"equipamento_id":1,"tipo_problema":""})", 422, {"detail"}},
    {"segundo atendimento no equipamento", "POST", "/api/sessoes", Quem::Tecnico,
     R"({"equipamento_id":2,"tipo_problema":"Lentidão"})", 409, {"detail"}},
    {"atendimento", "GET", "/api/sessoes/1", Quem::Tecnico, nullptr, 200,
     {"id", "grupo_nome", "equip_nome", "tecnico_ident", "inicio", "numero_fmt", "tipo_problema", "duracao", "status",
      "liberacao", "participantes", "equipamento_id", "talvoren_id", "info", "planos"}},
    {"atendimento inexistente", "GET", "/api/sessoes/99", Quem::Tecnico, nullptr, 404, {"detail"}},
    {"participar", "POST", "/api/sessoes/1/participar", Quem::Tecnico, "{}", 200, {"participantes"}},
    {"pedir novamente", "POST", "/api/sessoes/1/pedir-novamente", Quem::Tecnico, "{}", 200, {"liberacao"}},
    {"encerrar", "POST", "/api/sessoes/1/encerrar", Quem::Tecnico, R"({"status":"pendente","nota":""})", 200,
     {"status", "relatorio"}},
    {"encerrar com status inválido", "POST", "/api/sessoes/1/encerrar", Quem::Tecnico, R"({"status":"x"})", 422, {"detail"}},
    {"relatório antes de encerrar", "GET", "/api/sessoes/1/relatorio", Quem::Tecnico, nullptr, 404, {"detail"}},
    {"plugins", "GET", "/api/plugins", Quem::Tecnico, nullptr, 200,
     {"id", "nome", "descricao", "categoria", "automatico", "requer_autorizacao", "ativo", "definicao"}},
    {"plugin antes da liberação", "POST", "/api/sessoes/1/plugin", Quem::Tecnico, R"({"plugin_id":2,"params":{}})", 409, {"detail"}},
    {"cancelar plano inexistente", "POST", "/api/planos/99/cancelar", Quem::Tecnico, "{}", 404, {"detail"}},
    {"biblioteca", "GET", "/api/arquivos", Quem::Tecnico, nullptr, 200,
     {"nome", "categoria", "tamanho", "descricao", "enviado_por", "enviado_em"}},
    {"enviar arquivo", "PUT", "/api/arquivos/novo.bin?categoria=Aplicativos&descricao=v1", Quem::Tecnico, "abc", 200,
     {"nome", "categoria", "tamanho", "descricao", "enviado_por", "enviado_em"}},
    {"enviar arquivo com espaço no nome", "PUT", "/api/arquivos/a%20b.bin", Quem::Tecnico, "abc", 400, {"detail"}},
    {"enviar arquivo com barra codificada", "PUT", "/api/arquivos/a%2Fb.bin", Quem::Tecnico, "abc", 400, {"detail"}},
    {"enviar arquivo chamado ..", "PUT", "/api/arquivos/%2E%2E", Quem::Tecnico, "abc", 400, {"detail"}},
    {"alterar arquivo", "PATCH", "/api/arquivos/certificado_demo.pfx", Quem::Tecnico, R"({"categoria":"Outros","descricao":"x"})",
     200, {"nome", "categoria"}},
    {"apagar arquivo", "DELETE", "/api/arquivos/driver_tm-t20.zip", Quem::Tecnico, "{}", 200, {"ok"}},
    {"apagar arquivo inexistente", "DELETE", "/api/arquivos/nada.zip", Quem::Tecnico, "{}", 404, {"detail"}},
    {"técnicos sem ser admin", "GET", "/api/tecnicos", Quem::Tecnico, nullptr, 403, {"detail"}},
    {"técnicos", "GET", "/api/tecnicos", Quem::Admin, nullptr, 200, {"id", "nome", "usuario", "admin", "ativo", "atendimentos"}},
    {"criar técnico sem ser admin", "POST", "/api/tecnicos", Quem::Tecnico,
     R"({"nome":"N","usuario":"novo","senha":"12345678"})", 403, {"detail"}},
    {"criar técnico", "POST", "/api/tecnicos", Quem::Admin,
     R"({"nome":"Novo","usuario":"novo","senha":"12345678","funcao":"","telefone":"","admin":false})", 200, {"id", "usuario"}},
    {"alterar técnico", "PATCH", "/api/tecnicos/1", Quem::Admin, R"({"nome":"Ana S.","admin":true,"ativo":true})", 200, {"nome"}},
    {"alterar técnico sem ser admin", "PATCH", "/api/tecnicos/1", Quem::Tecnico, R"({"nome":"Ana S."})", 403, {"detail"}},
    {"chave pública", "GET", "/agente/chave-publica", Quem::Ninguem, nullptr, 200, {"chave_publica"}},
    {"registrar", "POST", "/agente/registrar", Quem::Ninguem,
     R"({"codigo_ativacao":"","hostname":"PC","usuario_windows":"","talvoren_id":"","info":{}})", 200,
     {"equipamento_id", "token", "grupo", "numero_acesso", "numero_fmt"}},
    {"heartbeat sem token", "POST", "/agente/heartbeat", Quem::Ninguem, "{}", 401, {"detail"}},
    {"heartbeat com token de técnico", "POST", "/agente/heartbeat", Quem::Tecnico, "{}", 401, {"detail"}},
    {"heartbeat", "POST", "/agente/heartbeat", Quem::Agente, R"({"usuario_windows":"","talvoren_id":""})", 200,
     {"tarefas", "mensagens", "planos", "marca", "numero_acesso", "numero_fmt"}},
    {"revogar", "POST", "/agente/revogar", Quem::Agente, R"({"usuario":"maria"})", 200, {"ok"}},
    {"resposta de tarefa alheia", "POST", "/agente/execucoes/99/resposta", Quem::Agente, R"({"autorizado":true})", 404, {"detail"}},
    {"resultado de tarefa alheia", "POST", "/agente/execucoes/99/resultado", Quem::Agente, R"({"exit_code":0})", 404, {"detail"}},
    {"resposta de mensagem alheia", "POST", "/agente/mensagens/1/resposta", Quem::Agente, R"({"aceito":true})", 404, {"detail"}},
    {"resposta de plano inexistente", "POST", "/agente/planos/99/resposta", Quem::Agente, R"({"autorizado":true})", 404, {"detail"}},
    {"passo de plano inexistente", "POST", "/agente/planos/99/passo", Quem::Agente, R"({"indice":0,"exit_code":0})", 404, {"detail"}},
    {"fim de plano inexistente", "POST", "/agente/planos/99/fim", Quem::Agente, R"({"detalhe":""})", 404, {"detail"}},
    {"arquivo fora de um plano", "GET", "/agente/arquivos/certificado_demo.pfx", Quem::Agente, nullptr, 404, {"detail"}},
    {"arquivo com nome inválido", "GET", "/agente/arquivos/a%20b", Quem::Agente, nullptr, 400, {"detail"}},
    {"arquivo sem token", "GET", "/agente/arquivos/certificado_demo.pfx", Quem::Ninguem, nullptr, 401, {"detail"}},
    {"rota desconhecida", "GET", "/api/nada", Quem::Tecnico, nullptr, 404, {"detail"}},
    {"método errado", "GET", "/api/login", Quem::Ninguem, nullptr, 405, {"detail"}},
};

// The fixture provides iniciar, console, agente and anonimo, which the loop below uses for every
// row.
class RotasTest : public apoio::FakeTest {};

// Runs every row of kCasos in turn inside one test. Some rows rely on the seed: "pedir contínuo já
// ativo" gets 409 because computer 3 already has continuous access. "segundo atendimento" gets 409
// because computer 2 has attendance 1 open. "plugin antes da liberação" gets 409 because that
// attendance still waits for the customer.
TEST_F(RotasTest, CadaRotaAtendeComOStatusEAsChavesQueOsClientesLeem) {
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nome);
        // The rows are ordered without regard to state. "mover equipamento" sends computer 1 to
        // company 2, which the earlier "apagar grupo" row deletes, and it still expects 200
        // because this call rebuilds the desk first.
        iniciar(true);
        // The client is chosen by the row's Quem. Ninguem, and any value not listed, gets the
        // anonymous client.
        apoio::Cliente cliente = c.quem == Quem::Tecnico ? console("tec")
                                 : c.quem == Quem::Admin ? console("admin")
                                 : c.quem == Quem::Agente ? agente()
                                                          : anonimo();
        const std::string metodo = c.metodo;
        // A null body becomes an empty string. GET rows send no body at all.
        const std::string corpo = c.corpo ? c.corpo : "";
        httplib::Headers cabecalhos;
        // Requests go through the underlying httplib client, so the bearer header is added here by
        // hand. An empty token, as the anonymous client has, sends no header at all, which the 401
        // rows without a token need.
        if (!cliente.token.empty()) cabecalhos.emplace("Authorization", "Bearer " + cliente.token);
        auto& http = cliente.http();
        // PUT sends its body as application/octet-stream because the upload rows send raw file
        // bytes ("abc"). Every other method sends its body as JSON, DELETE included.
        httplib::Result r = metodo == "GET"      ? http.Get(c.caminho, cabecalhos)
                            : metodo == "POST"   ? http.Post(c.caminho, cabecalhos, corpo, "application/json")
                            : metodo == "PATCH"  ? http.Patch(c.caminho, cabecalhos, corpo, "application/json")
                            : metodo == "DELETE" ? http.Delete(c.caminho, cabecalhos, corpo, "application/json")
                                                 : http.Put(c.caminho, cabecalhos, corpo, "application/octet-stream");
        // A failed connection gives an empty Result. The row stops here because nothing below it
        // could be read.
        ASSERT_TRUE(r) << "sem resposta";
        EXPECT_EQ(r->status, c.status) << r->body;
        // Every answer, error or not, must carry a JSON body under exactly the Content-Type
        // application/json.
        EXPECT_FALSE(r->body.empty()) << "uma resposta JSON nunca vem vazia";
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        // With exceptions turned off, malformed text parses to a discarded value instead of
        // throwing. A bad body then fails this row and shows its text, rather than aborting the
        // whole loop.
        const json valor = json::parse(r->body, nullptr, false);
        ASSERT_FALSE(valor.is_discarded()) << r->body;
        // For a non-empty list, the keys are checked on element 0: "tipos de problema" needs nome,
        // ativo and categorias on the first type. An empty list stays an array and fails the
        // object check below, so each list row needs at least one element.
        const json& registro = valor.is_array() && !valor.empty() ? valor[0] : valor;
        ASSERT_TRUE(registro.is_object()) << r->body;
        for (const char* chave : c.chaves) EXPECT_TRUE(registro.contains(chave)) << "falta \"" << chave << "\" em " << r->body;
        // Validation errors (422) must give detail as a list whose first entry has a string msg.
        // Every other status from 400 up must give detail as one string.
        if (c.status == 422) {
            ASSERT_TRUE(valor["detail"].is_array()) << "422 vem na forma de lista: " << r->body;
            EXPECT_TRUE(valor["detail"][0]["msg"].is_string()) << r->body;
        } else if (c.status >= 400) {
            EXPECT_TRUE(valor["detail"].is_string()) << r->body;
        }
    }
}

}  // namespace
