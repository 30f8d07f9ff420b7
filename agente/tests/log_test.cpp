/*
 * Tests the agent's log. linhaLog formats one line with a timestamp, and ArquivoLog appends lines
 * to a file and moves it to a ".1" file when the next line would pass a size limit. configurarLog
 * opens agente.log in the folder named by VX_AGENTE_DIR. The rotation tests read both files back
 * through linhas and check that together they hold the latest lines, whole and in order. The last
 * test sets a global limit with definirLimiteLog and puts the default back at its end.
 */
#include "ambiente_teste.h"

#include "config.h"
#include "log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Reads the whole file in binary so line ends stay as written. When bruto is given it also gets
// the raw text, so callers can check the last byte and the byte size. getline drops each '\n', and
// a file that cannot be opened gives an empty vector.
std::vector<std::string> linhas(const std::string& caminho, std::string* bruto = nullptr) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    if (bruto) *bruto = s;
    std::vector<std::string> v;
    std::string l;
    std::istringstream in(s);
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

// The time is built as local time, with tm_isdst -1 so mktime decides daylight saving, and tm_mon
// 2 is March because months count from zero; the expected text therefore holds in any time zone.
TEST(Log, FormatoDaLinha) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    const std::time_t quando = std::mktime(&t);
    EXPECT_EQ(linhaLog(quando, "heartbeat: falhou"), "2024/03/05 07:08:09 heartbeat: falhou\n");
    // A message already ending in '\n' gets no second one, and an empty message still gives the
    // timestamp, a space and '\n'.
    EXPECT_EQ(linhaLog(quando, "já termina\n"), "2024/03/05 07:08:09 já termina\n");
    EXPECT_EQ(linhaLog(quando, ""), "2024/03/05 07:08:09 \n");
}

TEST(Log, PassadoOLimiteOArquivoRodaEmLinhasInteiras) {
    teste::PastaTemp t;
    const std::string caminho = t / "agente.log";
    ArquivoLog log(caminho, 1000);
    // abrir returns an error value that tests false on success.
    ASSERT_FALSE(log.abrir());
    std::vector<std::string> escritas;
    for (int i = 0; i < 200; ++i) {
        // Lengths vary with i % 37, so the 1000-byte limit falls at different points across lines.
        escritas.push_back("linha " + std::to_string(i) + std::string(i % 37, 'x'));
        log.escrever(escritas.back() + "\n");
    }

    std::string atual, anterior;
    const auto novas = linhas(caminho, &atual);
    const auto velhas = linhas(caminho + ".1", &anterior);
    // Each file ends in '\n' and stays within the limit, so a rotation only ever happens between
    // whole lines.
    for (const std::string* s : {&atual, &anterior}) {
        ASSERT_FALSE(s->empty());
        EXPECT_EQ(s->back(), '\n');
        EXPECT_LE(s->size(), 1000u);
    }
    // The two files hold the latest lines, whole and in order, the newest last.
    std::vector<std::string> juntas = velhas;
    juntas.insert(juntas.end(), novas.begin(), novas.end());
    ASSERT_LE(juntas.size(), escritas.size());
    // Rotations before the last one are discarded, so only the tail of escritas that is as long as
    // juntas is compared.
    EXPECT_TRUE(std::equal(juntas.begin(), juntas.end(), escritas.end() - static_cast<long>(juntas.size())));
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.str()), std::filesystem::directory_iterator()), 2);
}

TEST(Log, UmaLinhaMaiorQueOLimiteFicaSozinha) {
    teste::PastaTemp t;
    // With a 10-byte limit, "curta\n" (6 bytes) plus the 51-byte line would pass it, so the file
    // rotates first; the long line then sits alone in the new file although it passes the limit by
    // itself.
    ArquivoLog log(t / "agente.log", 10);
    ASSERT_FALSE(log.abrir());
    log.escrever("curta\n");
    log.escrever(std::string(50, 'g') + "\n");
    EXPECT_EQ(linhas(t / "agente.log"), std::vector<std::string>{std::string(50, 'g')});
    EXPECT_EQ(linhas(t / "agente.log.1"), std::vector<std::string>{"curta"});
}

TEST(Log, ConfigurarLogEscreveEmAgenteLogCom0600) {
    teste::PastaTemp t;
    // Points the agent's data folder at the temporary folder for this test.
    teste::Variavel v("VX_AGENTE_DIR", t.str());
    {
        // A log that is a link, or another file's second name, is refused: lines keep going to
        // the standard error stream and the other file is untouched.
        std::filesystem::create_symlink(t / "alvo", t / "agente.log");
        // Refused, and the link's target is never created.
        EXPECT_FALSE(configurarLog());
        EXPECT_FALSE(std::filesystem::exists(t / "alvo"));
        std::filesystem::remove(t / "agente.log");

        std::ofstream(t / "outro", std::ios::binary) << "intacto";
        std::filesystem::permissions(t / "outro", std::filesystem::perms(0644));
        // The hard link makes agente.log a second name for "outro".
        std::filesystem::create_hard_link(t / "outro", t / "agente.log");
        EXPECT_FALSE(configurarLog());
        std::filesystem::remove(t / "agente.log");
        EXPECT_EQ(linhas(t / "outro"), std::vector<std::string>{"intacto"});
        EXPECT_EQ(std::filesystem::status(t / "outro").permissions(), std::filesystem::perms(0644));

        // So is a data folder others may write to.
        std::filesystem::permissions(t.str(), std::filesystem::perms(0777));
        EXPECT_FALSE(configurarLog());
        EXPECT_FALSE(std::filesystem::exists(t / "agente.log"));
        // Back to 0700 so the call below can succeed.
        std::filesystem::permissions(t.str(), std::filesystem::perms(0700));
    }
    ASSERT_TRUE(configurarLog());
    // Each line is about 58 bytes, so 100 lines against a 300-byte limit force many rotations
    // while the threads write at the same time.
    definirLimiteLog(300);
    std::vector<std::thread> tarefas;
    for (int n = 0; n < 4; ++n) {
        tarefas.emplace_back([n] {
            for (int i = 0; i < 25; ++i) logarf("tarefa %d linha %d %s", n, i, std::string(20, 'a' + n));
        });
    }
    for (auto& th : tarefas) th.join();

    struct stat st {};
    ASSERT_EQ(::stat((t / "agente.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Each line must match the whole pattern, so two writes mixed into one line, or a line cut by
    // a rotation, fails.
    const std::regex forma(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} tarefa [0-3] linha \d+ (a{20}|b{20}|c{20}|d{20}))");
    for (const char* nome : {"agente.log", "agente.log.1"}) {
        SCOPED_TRACE(nome);
        const auto ls = linhas(t / nome);
        EXPECT_FALSE(ls.empty());
        for (const auto& l : ls) EXPECT_TRUE(std::regex_match(l, forma)) << l;
    }
    // The limit is shared state, so it is reset for the tests that follow.
    definirLimiteLog(limiteLogPadrao);
}

}  // namespace
