#pragma once

// The console-session functions of the Windows layer, looked up by name at first use, from the
// system folder only. A test puts its own in place to see what the boxes are given.
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <wtsapi32.h>

namespace so {

struct FuncoesSessao {
    using Console = DWORD(WINAPI*)();
    using Consultar = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
    using Liberar = void(WINAPI*)(PVOID);
    using Enviar = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, DWORD, LPWSTR, DWORD, DWORD, DWORD, DWORD*, BOOL);
    using Caixa = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

    Console console = nullptr;
    Consultar consultar = nullptr;
    Liberar liberar = nullptr;
    Enviar enviar = nullptr;
    Caixa caixa = nullptr;
};

// The functions every session call goes through. Tests only may change them, while no other
// thread uses them, and put the system's back afterwards.
FuncoesSessao& funcoesSessao();

}  // namespace so
