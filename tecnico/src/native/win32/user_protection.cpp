/*
 * Sends protect and unprotect down one path. The input is wrapped as a blob, and the system fills
 * a newly allocated output. That output is copied into a string and then released with LocalFree.
 */
#include "native/user_protection.h"

#include <windows.h>

#include <dpapi.h>

#include <limits>

namespace {

std::optional<std::string> run(std::string_view in, bool protect)
{
    // DATA_BLOB lengths are DWORDs, so a larger input is refused rather than truncated.
    if (in.size() > std::numeric_limits<DWORD>::max()) {
        return std::nullopt;
    }
    DATA_BLOB input{static_cast<DWORD>(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
    DATA_BLOB output{0, nullptr};
    // No UI: a prompt would block the console's thread; without the local-machine flag the
    // blob is bound to the current user.
    const BOOL ok = protect
        ? CryptProtectData(&input, L"Ondaro-Tecnico", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)
        : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok) {
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // Only decrypted plaintext is wiped before the buffer is freed; a protected blob is released
    // as it is.
    if (!protect) {
        SecureZeroMemory(output.pbData, output.cbData);
    }
    LocalFree(output.pbData);
    return result;
}

} // namespace

std::optional<std::string> protectForUser(std::string_view plain)
{
    return run(plain, true);
}

std::optional<std::string> unprotectForUser(std::string_view blob)
{
    return run(blob, false);
}
