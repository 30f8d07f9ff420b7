#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace teste {

// A whole file's bytes; empty when it cannot be read.
inline std::string lerTudo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The permission bits of a file or folder, not following a link; -1 when nothing is there.
inline int modo(const std::string& caminho) {
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// The remote-desktop program as "Ondaro/Ondaro.exe" in the folder given as "ProgramFiles":
// "--get-id" prints 111222333 and "--password" keeps the password in "senha.txt" beside it.
inline void instalarProgramaRemoto(const std::string& programFiles) {
    std::filesystem::create_directories(programFiles + "/Ondaro");
    const std::string programa = programFiles + "/Ondaro/Ondaro.exe";
    std::ofstream(programa) << "#!/bin/sh\n"
                               "case \"$1\" in\n"
                               "--get-id) echo 111222333 ;;\n"
                               "--password) printf %s \"$2\" > \"$(dirname \"$0\")/senha.txt\" ;;\n"
                               "esac\n";
    ::chmod(programa.c_str(), 0755);
}

// The names in a folder; none when it cannot be read.
inline std::vector<std::string> nomesEm(const std::string& pasta) {
    std::vector<std::string> nomes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(pasta, ec)) nomes.push_back(e.path().filename().string());
    return nomes;
}

// Polls the condition until it holds or the deadline passes; its last value.
inline bool ate(const std::function<bool()>& condicao,
                std::chrono::milliseconds prazo = std::chrono::seconds(20)) {
    const auto fim = std::chrono::steady_clock::now() + prazo;
    while (std::chrono::steady_clock::now() < fim) {
        if (condicao()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condicao();
}

// Gone, or a zombie nobody reaped: either way no longer running.
inline bool processoEncerrado(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string campo, nome, estado;
    f >> campo >> nome >> estado;
    return estado == "Z" || estado == "X";
}

// A fresh private folder, removed with everything in it.
class PastaTemp final {
public:
    PastaTemp() {
        std::string modelo = (std::filesystem::temp_directory_path() / "agente_teste_XXXXXX").string();
        if (!::mkdtemp(modelo.data())) std::abort();
        caminho_ = modelo;
    }
    ~PastaTemp() {
        std::error_code ec;
        std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(caminho_, ec);
    }
    PastaTemp(const PastaTemp&) = delete;
    PastaTemp& operator=(const PastaTemp&) = delete;
    const std::string& str() const { return caminho_; }
    std::string operator/(const std::string& nome) const { return caminho_ + "/" + nome; }

private:
    std::string caminho_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards.
class Variavel final {
public:
    Variavel(const char* nome, std::optional<std::string> valor) : nome_(nome) {
        if (const char* v = std::getenv(nome)) antes_ = v;
        aplicar(valor);
    }
    ~Variavel() { aplicar(antes_); }
    Variavel(const Variavel&) = delete;
    Variavel& operator=(const Variavel&) = delete;

private:
    void aplicar(const std::optional<std::string>& v) {
        if (v) {
            ::setenv(nome_.c_str(), v->c_str(), 1);
        } else {
            ::unsetenv(nome_.c_str());
        }
    }
    std::string nome_;
    std::optional<std::string> antes_;
};

}  // namespace teste
