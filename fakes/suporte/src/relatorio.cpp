// The attendance report: one HTML page, every value escaped.
#include "mesa.h"

#include "texto.h"

#include <set>

namespace fake_suporte {
namespace {

// The title is appended unescaped and is only ever given literals here. The value is always
// HTML-escaped.
void linha(std::string& html, const char* titulo, const std::string& valor) {
    html += "<tr><th>";
    html += titulo;
    html += "</th><td>" + escaparHtml(valor) + "</td></tr>\n";
}

// A missing key yields an empty string, so the table still gets a row with an empty cell.
std::string valorTexto(const Json& registro, const char* chave) {
    return registro.contains(chave) ? comoTexto(registro[chave]) : "";
}

}  // namespace

// Built from registroSessao, so it shows the same refreshed snapshot and plans the console sees.
// Until encerrar has run, it answers 404.
std::string Mesa::relatorio(std::int64_t id) const {
    const SessaoRec& sessao = existente(sessoes_, id, "atendimento não encontrado");
    if (!sessao.relatorio) falhar(404, "O relatório é gerado quando o atendimento é encerrado.");
    const Json s = registroSessao(sessao);

    std::string html =
        "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title>Relatório do atendimento #" +
        std::to_string(id) +
        "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
        "th,td{border:1px solid #ccc;padding:4px 8px;text-align:left}pre{background:#f4f4f4;padding:8px;"
        "white-space:pre-wrap}</style>\n</head>\n<body>\n<h1>Relatório do atendimento #" +
        std::to_string(id) + "</h1>\n<table>\n";
    linha(html, "Empresa", valorTexto(s, "grupo_nome"));
    linha(html, "Equipamento", valorTexto(s, "equip_nome") + " (nº " + valorTexto(s, "numero_fmt") + ")");
    linha(html, "Técnico", valorTexto(s, "tecnico_ident"));
    std::string participantes;
    // Participant identifications are joined with ", ". The row is left out when there are none.
    for (const Json& p : s["participantes"])
        participantes += (participantes.empty() ? "" : ", ") + comoTexto(p["tecnico_ident"]);
    if (!participantes.empty()) linha(html, "Também no atendimento", participantes);
    linha(html, "Tipo de problema", valorTexto(s, "tipo_problema"));
    if (s.contains("os_numero")) linha(html, "OS", valorTexto(s, "os_numero"));
    if (s.contains("motivo")) linha(html, "Motivo", valorTexto(s, "motivo"));
    linha(html, "Início", valorTexto(s, "inicio"));
    linha(html, "Fim", valorTexto(s, "fim"));
    linha(html, "Duração", valorTexto(s, "duracao"));
    // Only "concluido" is rewritten with its accent. Other statuses, such as "pendente", appear as
    // stored.
    linha(html, "Situação", s["status"] == "concluido" ? "concluído" : valorTexto(s, "status"));
    // Reads as "<liberacao> por <who> em <time>", each part added only when that key exists.
    std::string liberacao = valorTexto(s, "liberacao");
    if (s.contains("liberado_por")) liberacao += " por " + valorTexto(s, "liberado_por");
    if (s.contains("liberado_em")) liberacao += " em " + valorTexto(s, "liberado_em");
    linha(html, "Liberação", liberacao);
    html += "</table>\n<h2>Observação</h2>\n<p>" + escaparHtml(valorTexto(s, "nota")) + "</p>\n<h2>Execuções</h2>\n";

    for (const Json& plano : s["planos"]) {
        // Secret parameters stay out of a document that is kept and passed on.
        std::set<std::string> segredos;
        // Secret parameter names come from the plugin's current definition. If the plugin is gone,
        // the set stays empty and no value is masked.
        if (const auto plugin = plugins_.find(plano["plugin_id"].get<std::int64_t>()); plugin != plugins_.end())
            for (const Json& parametro : plugin->second["definicao"]["parametros"])
                if (parametro.value("tipo", "") == "segredo") segredos.insert(parametro["nome"].get<std::string>());
        html += "<h3>" + escaparHtml(valorTexto(plano, "plugin_nome")) + " – " + escaparHtml(valorTexto(plano, "status")) +
                "</h3>\n<p>Solicitado por " + escaparHtml(valorTexto(plano, "solicitado_por")) + " em " +
                escaparHtml(valorTexto(plano, "solicitado_em"));
        std::string params;
        // Each parameter becomes chave=valor, joined by ", ". Values of secret parameters are
        // replaced by the mask. Keys and values are escaped together afterwards.
        for (const auto& [chave, valor] : plano["params"].items())
            params += (params.empty() ? "" : ", ") + chave + "=" + (segredos.count(chave) ? "••••••" : comoTexto(valor));
        if (!params.empty()) html += " · " + escaparHtml(params);
        html += "</p>\n<ol>\n";
        for (const Json& passo : plano["passos"]) {
            html += "<li>" + escaparHtml(valorTexto(passo, "nome")) + " – " + escaparHtml(valorTexto(passo, "status"));
            // The exit code and output appear only for steps that reported them. The output is
            // escaped inside a pre block.
            if (passo.contains("exit_code")) html += " (código " + valorTexto(passo, "exit_code") + ")";
            if (passo.contains("saida")) html += "<pre>" + escaparHtml(valorTexto(passo, "saida")) + "</pre>";
            html += "</li>\n";
        }
        html += "</ol>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace fake_suporte
