// The child of the runner's tests under Wine. Each argument is one step, done in order:
//   out:TEXTO / err:TEXTO   writes the text to standard output / error
//   args                    writes every argument as read by so::argumentos, each ended by a zero byte
//   env:NOME                writes the variable's value and how many entries of the block carry the name
//   entrada                 reads standard input to its end and writes how many bytes came
//   inundar:N               writes N bytes of 'x'
//   neto:S                  starts a copy of itself that sleeps S seconds, writes its process id
//   dormir:S                sleeps S seconds
//   sair:N                  exits with status N
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "so.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

void escrever(DWORD qual, std::string_view s) {
    const HANDLE h = ::GetStdHandle(qual);
    while (!s.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, s.data(), static_cast<DWORD>(std::min<std::size_t>(s.size(), 65536)), &n, nullptr)) {
            ::ExitProcess(90);
        }
        s.remove_prefix(n);
    }
}

std::wstring largo(std::string_view s) {
    std::wstring w(s.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                        static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(n));
    return w;
}

std::string variavel(const std::string& nome, int& vezes) {
    vezes = 0;
    const std::wstring w = largo(nome);
    if (wchar_t* bloco = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = bloco; *p; p += std::wcslen(p) + 1) {
            const wchar_t* igual = std::wcschr(p + 1, L'=');
            if (igual && static_cast<std::size_t>(igual - p) == w.size() &&
                ::CompareStringOrdinal(p, static_cast<int>(w.size()), w.c_str(), static_cast<int>(w.size()), TRUE) ==
                    CSTR_EQUAL) {
                ++vezes;
            }
        }
        ::FreeEnvironmentStringsW(bloco);
    }
    return so::variavel(nome.c_str()).value_or("<ausente>");
}

void neto(int segundos) {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring linha = L"\"" + std::wstring(exe) + L"\" dormir:" + std::to_wstring(segundos);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // The grandchild inherits the output pipe, as a program started by a script would.
    if (!::CreateProcessW(exe, linha.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        ::ExitProcess(91);
    }
    escrever(STD_OUTPUT_HANDLE, std::to_string(pi.dwProcessId) + "\n");
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = so::argumentos(argc, argv);
    for (const std::string& passo : args) {
        const std::size_t dois = passo.find(':');
        const std::string nome = passo.substr(0, dois);
        const std::string valor = dois == std::string::npos ? "" : passo.substr(dois + 1);
        if (nome == "out") {
            escrever(STD_OUTPUT_HANDLE, valor);
        } else if (nome == "err") {
            escrever(STD_ERROR_HANDLE, valor);
        } else if (nome == "args") {
            for (const auto& a : args) escrever(STD_OUTPUT_HANDLE, a + std::string(1, '\0'));
            return 0;
        } else if (nome == "env") {
            int vezes = 0;
            const std::string v = variavel(valor, vezes);
            escrever(STD_OUTPUT_HANDLE, v + "|" + std::to_string(vezes));
        } else if (nome == "entrada") {
            char buf[4096];
            DWORD n = 0, total = 0;
            while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) total += n;
            escrever(STD_OUTPUT_HANDLE, std::to_string(total));
        } else if (nome == "inundar") {
            const std::string bloco(65536, 'x');
            for (std::size_t resta = std::stoull(valor); resta > 0;) {
                const std::size_t n = std::min(resta, bloco.size());
                escrever(STD_OUTPUT_HANDLE, std::string_view(bloco).substr(0, n));
                resta -= n;
            }
        } else if (nome == "neto") {
            neto(std::stoi(valor));
        } else if (nome == "dormir") {
            ::Sleep(static_cast<DWORD>(std::stoul(valor)) * 1000);
        } else if (nome == "sair") {
            return std::stoi(valor);
        } else {
            escrever(STD_ERROR_HANDLE, "passo desconhecido: " + passo);
            return 99;
        }
    }
    return 0;
}
