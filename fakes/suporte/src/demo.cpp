// The demo desk for the try-out: two companies, computers with and without a remote ID and one
// waiting to be linked, each last in contact a while ago (the try-out's agent is the one online),
// problem types, plugins of every parameter kind with POSIX shell steps of fixed output, library
// files and technicians without passwords (they show up, they cannot log in). Activation codes
// and tokens are random per start.
#include "servidor_impl.h"

namespace fake_suporte {
namespace {

// Nine plugin records in the shape criarPlugin takes, together covering automatic runs, an output
// check ("contem"), authorisation, every parameter kind (impressora, arquivo, com, segredo,
// untyped text, a numeric default), a step that exits 1 under "em_falha": "continuar", a plugin
// without a category and an inactive one. Scripts read parameters as shell variables such as
// $impressora, which is why parameter names must be shell identifiers; the steps echo fixed text,
// except one that runs ls on "$OD_ARQUIVOS/$driver".
constexpr const char* kPlugins[] = {
    R"json({"nome": "Diagnóstico inicial", "descricao": "Verificação automática de disco, impressão e rede.",
        "categoria": "Diagnóstico", "automatico": 1, "requer_autorizacao": 0, "ativo": 1,
        "definicao": {"parametros": [], "passos": [
          {"nome": "Espaço em disco", "timeout_s": 60,
           "script": "echo 'Disco C: 92% usado'\necho 'AVISO: pouco espaço livre no disco C:'"},
          {"nome": "Fila de impressão", "timeout_s": 60,
           "script": "echo 'Fila de impressão: 3 documentos parados'\necho 'PROBLEMA: fila de impressão travada'"},
          {"nome": "Rede", "timeout_s": 60, "script": "echo 'Gateway responde em 2 ms'"}]}})json",
    R"json({"nome": "Verificar antivírus", "descricao": "Confere se o antivírus está ativo.", "categoria": "Diagnóstico",
        "definicao": {"passos": [{"nome": "Estado do antivírus", "script": "echo 'Antivírus: ativo'",
                                  "verificar": {"tipo": "contem", "valor": "ativo"}}]}})json",
    R"json({"nome": "Limpar fila de impressão", "descricao": "Cancela os documentos parados na fila.",
        "categoria": "Impressoras",
        "definicao": {"parametros": [{"nome": "impressora", "rotulo": "Impressora", "tipo": "impressora"}],
                      "passos": [{"nome": "Limpar a fila", "script": "echo \"Fila de $impressora limpa.\""}]}})json",
    R"json({"nome": "Instalar impressora", "descricao": "Instala o driver da Biblioteca e cria a impressora.",
        "categoria": "Impressoras",
        "definicao": {"parametros": [
            {"nome": "driver", "rotulo": "Driver", "tipo": "arquivo", "padrao": "driver_tm-t20.zip"},
            {"nome": "impressora", "rotulo": "Nome da impressora", "tipo": "impressora", "padrao": "EPSON TM-T20"},
            {"nome": "porta", "rotulo": "Porta", "tipo": "com", "padrao": "COM1"}],
          "passos": [
            {"nome": "Conferir o driver", "script": "ls \"$OD_ARQUIVOS/$driver\""},
            {"nome": "Criar a impressora", "script": "echo \"Impressora $impressora criada na porta $porta.\""}]}})json",
    R"json({"nome": "Instalar certificado A1", "descricao": "Importa o certificado digital no computador.",
        "categoria": "Certificados", "requer_autorizacao": 1,
        "definicao": {"parametros": [
            {"nome": "certificado", "rotulo": "Certificado", "tipo": "arquivo", "padrao": "certificado_demo.pfx"},
            {"nome": "senha", "rotulo": "Senha do certificado", "tipo": "segredo"}],
          "passos": [{"nome": "Importar o certificado", "script": "echo \"Certificado $certificado importado.\""}]}})json",
    R"json({"nome": "Instalar programa", "descricao": "Instala um programa da Biblioteca.", "categoria": "Aplicativos",
        "definicao": {"parametros": [
            {"nome": "instalador", "rotulo": "Instalador", "tipo": "arquivo"},
            {"nome": "argumentos", "rotulo": "Argumentos", "padrao": "/S"}],
          "passos": [{"nome": "Instalar", "timeout_s": 600,
                      "script": "echo \"Instalando $instalador $argumentos\"\necho 'Instalação concluída.'"}]}})json",
    R"json({"nome": "Testar porta serial", "descricao": "Abre a porta e espera a resposta do equipamento.",
        "categoria": "Equipamentos",
        "definicao": {"parametros": [
            {"nome": "porta", "rotulo": "Porta", "tipo": "com", "padrao": "COM1"},
            {"nome": "velocidade", "rotulo": "Velocidade (bps)", "padrao": 9600}],
          "passos": [
            {"nome": "Abrir a porta", "script": "echo \"Porta $porta aberta a $velocidade bps.\""},
            {"nome": "Ler a resposta", "em_falha": "continuar",
             "script": "echo \"PROBLEMA: a porta $porta não respondeu\"\nexit 1"},
            {"nome": "Fechar a porta", "script": "echo 'Porta fechada.'"}]}})json",
    R"json({"nome": "Mensagem na tela", "descricao": "Mostra um aviso ao usuário.",
        "definicao": {"parametros": [{"nome": "texto", "rotulo": "Texto da mensagem"}],
                      "passos": [{"nome": "Mostrar", "script": "echo \"Mensagem mostrada: $texto\""}]}})json",
    R"json({"nome": "Desfragmentar disco", "descricao": "Substituído pela manutenção do sistema.",
        "categoria": "Manutenção", "ativo": 0,
        "definicao": {"passos": [{"nome": "Desfragmentar", "script": "echo 'Nada a fazer.'"}]}})json",
};

// Repeats a line naming the file until the text reaches the size, then cuts it to exactly that
// many bytes; a size of 0 gives an empty string.
std::string bytesDemo(const std::string& nome, std::size_t tamanho) {
    std::string bytes;
    while (bytes.size() < tamanho) bytes += "Arquivo de demonstração " + nome + ".\n";
    bytes.resize(tamanho);
    return bytes;
}

}  // namespace

void carregarDemo(Mesa& m) {
    // The plugins are created first, in array order, so their ids follow that order.
    for (const char* plugin : kPlugins) m.criarPlugin(Json::parse(plugin));

    // Each category list reuses plugin categories from above, except "Geral"; the last type is
    // created with false and no categories, unlike the others.
    m.criarTipoProblema("Impressora não imprime", true, {"Impressoras"});
    m.criarTipoProblema("Lentidão", true, {"Diagnóstico", "Manutenção"});
    m.criarTipoProblema("Certificado digital", true, {"Certificados"});
    m.criarTipoProblema("Instalação de programa", true, {"Aplicativos", "Geral"});
    m.criarTipoProblema("Rede (antigo)", false, {});

    // Sizes are 2600 bytes, 48 KiB (49152) and 1.5 MiB (1572864); the first two names are the
    // "padrao" values of the arquivo parameters above, so those defaults point at files that exist
    // in the library.
    m.adicionarArquivo("certificado_demo.pfx", bytesDemo("certificado_demo.pfx", 2600), "Certificados",
                       "Certificado A1 de teste", "Ana Souza");
    m.adicionarArquivo("driver_tm-t20.zip", bytesDemo("driver_tm-t20.zip", 48 * 1024), "Drivers de impressora",
                       "Epson TM-T20, versão 3.1", "Ana Souza");
    m.adicionarArquivo("Instalador_Norvikta_2024.exe", bytesDemo("Instalador_Norvikta_2024.exe", 1536 * 1024),
                       "Norvikta", "Versão 2024.2", "Bruno Lima");

    // Empty passwords: these technicians are listed but cannot log in; only the first is an admin,
    // and the ids are kept to fill in their profiles below.
    const std::int64_t ana = m.criarLogin({"ana", "", true});
    const std::int64_t bruno = m.criarLogin({"bruno", "", false});
    const std::int64_t carla = m.criarLogin({"carla", "", false});
    // Each call passes only some fields; the third technician is marked inactive.
    m.alterarTecnico(ana, Json{{"nome", "Ana Souza"}, {"funcao", "Técnica de suporte"}, {"telefone", "(11) 4002-8922"}});
    m.alterarTecnico(bruno, Json{{"nome", "Bruno Lima"}, {"funcao", ""}});
    m.alterarTecnico(carla, Json{{"nome", "Carla Dias"}, {"ativo", false}});

    // Two companies, the second created without the document number the first one has.
    const std::int64_t padaria = m.novoGrupo("Padaria Pão Quente", "12.345.678/0001-90");
    const std::int64_t contabil = m.novoGrupo("Escritório Contábil Lima");

    // Linked to the first company, with a remote ID written with spaces, while the one below uses
    // nine bare digits, so both forms appear.
    NovoComputador caixa;
    caixa.nome = "Caixa 01";
    caixa.hostname = "CAIXA01";
    caixa.grupoId = padaria;
    caixa.talvorenId = "812 345 671";
    caixa.usuarioWindows = "caixa";
    caixa.infoJson = R"({"windows": "Microsoft Windows 10 Pro 10.0.19045", "ips": ["192.168.0.21"],
                         "impressoras": ["EPSON TM-T20", "Microsoft Print to PDF"], "portas_com": ["COM1", "COM3"]})";
    // Three hours since the last contact, so this computer does not appear as the agent currently
    // in contact.
    caixa.ultimoContatoHa = std::chrono::hours(3);
    m.criarComputador(caixa);

    // Same company, no remote ID and the most recent contact of the linked computers (25 minutes).
    NovoComputador gerencia;
    gerencia.nome = "Gerência";
    gerencia.hostname = "GERENCIA-PC";
    gerencia.grupoId = padaria;
    gerencia.usuarioWindows = "joana";
    gerencia.infoJson = R"({"windows": "Microsoft Windows 11 Pro 10.0.22631", "ips": ["192.168.0.30"],
                            "impressoras": [], "portas_com": []})";
    gerencia.ultimoContatoHa = std::chrono::minutes(25);
    // Its ids are kept because the open attendance at the end is created for this computer.
    const Computador gerenciaPc = m.criarComputador(gerencia);

    NovoComputador recepcao;
    recepcao.nome = "Recepção";
    recepcao.hostname = "RECEPCAO";
    recepcao.grupoId = contabil;
    recepcao.talvorenId = "907112233";
    recepcao.usuarioWindows = "recepcao";
    recepcao.infoJson = R"({"windows": "Microsoft Windows 10 Home 10.0.19045", "ips": ["10.0.0.12"],
                            "impressoras": ["HP LaserJet M1132"], "portas_com": []})";
    // Two days without contact, the oldest of the demo computers.
    recepcao.ultimoContatoHa = std::chrono::hours(2 * 24);
    const Computador recepcaoPc = m.criarComputador(recepcao);
    // Continuous access already granted: the card shows the pill and attendances start notified.
    m.ativarContinuo(recepcaoPc.id, "notificar");

    // No name and no company: it shows under its host name, waiting to be linked, with the
    // information object holding only Windows and IPs.
    NovoComputador novo;
    novo.hostname = "DESKTOP-7QK2M1";
    novo.usuarioWindows = "usuario";
    novo.infoJson = R"({"windows": "Microsoft Windows 11 Home 10.0.22631", "ips": ["192.168.1.50"]})";
    novo.ultimoContatoHa = std::chrono::minutes(4);
    m.criarComputador(novo);

    // One open attendance, so the technicians page and the join question have something to show.
    m.criarSessao(m.tecnico(ana), Json{{"equipamento_id", gerenciaPc.id},
                                                    {"tipo_problema", "Lentidão"},
                                                    {"motivo", "Computador travando ao abrir o sistema"}});
}

}  // namespace fake_suporte
