/*
 * Test helpers that give each test a private temporary folder and a temporarily changed
 * environment variable, plus small file helpers. TempDir and ScopedEnv undo their change in their
 * destructors, so declaring them as fixture members ties the cleanup to the test's lifetime.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace enginetest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer; the rewritten text is what gets kept as the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "ondaro-engine-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when the folder is already
        // gone or cannot be removed.
        std::filesystem::remove_all(m_path, ec);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Joins with a plain slash and no normalisation, so tmp / "a.txt" gives "<path>/a.txt".
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        // Records whether the variable existed at all, so the destructor can tell "unset it" apart
        // from "restore an empty value".
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_hadOld) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Keeps the caller's pointer rather than a copy, so the name must outlive this object; a
    // string literal does.
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

inline unsigned modeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    // Keeps only the permission bits, so a regular file with mode 0100644 reads as 0644; a path
    // that cannot be stat'ed reads as 0.
    return st.st_mode & 0777;
}

inline std::string readAll(const std::string& path)
{
    std::string out;
    // A file that cannot be opened yields an empty string, the same result as an empty file.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
        }
        std::fclose(f);
    }
    return out;
}

inline void writeAll(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

} // namespace enginetest
