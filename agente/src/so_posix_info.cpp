// The machine-information query on POSIX: the same keys as on Windows, read from /proc, /sys and
// the usual tools; null (or an empty list) for what cannot be read.
#include "so.h"

namespace so {

namespace {

// Prints a single-line JSON object to standard output. The helper t prints a JSON string with
// control characters removed and backslashes and quotes escaped, or null when empty. n prints a
// value only if it is all digits and dots, otherwise null. lista turns non-empty input lines into
// an array of strings. Memory and disk sizes arrive in KiB and are divided by 1048576 into GiB
// with one decimal. The boot time is now minus the uptime seconds, formatted as local time with no
// zone.
constexpr const char* consultaSh = R"SH(
export LC_ALL=C
t() { if [ -z "$1" ]; then printf null; else printf '"%s"' "$(printf '%s' "$1" | tr -d '\000-\037' | sed 's/\\/\\\\/g; s/"/\\"/g')"; fi; }
n() { case "$1" in ''|*[!0-9.]*) printf null ;; *) printf '%s' "$1" ;; esac; }
lista() { p=1; printf '['; while IFS= read -r l; do [ -n "$l" ] || continue; [ $p = 1 ] || printf ','; p=0; t "$l"; done; printf ']'; }
ler() { cat "$1" 2>/dev/null | head -n 1 | sed 's/^[[:space:]]*//; s/[[:space:]]*$//'; }
so=$( (. /etc/os-release 2>/dev/null; printf '%s' "$PRETTY_NAME") )
[ -n "$so" ] || so=$(uname -s 2>/dev/null)
cpu=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1 | sed 's/[[:space:]]*$//')
boot=$(awk '{print int($1)}' /proc/uptime 2>/dev/null)
[ -n "$boot" ] && boot=$(date -d "@$(( $(date +%s) - boot ))" +%Y-%m-%dT%H:%M:%S 2>/dev/null)
printf '{"windows":'; t "$so $(uname -r 2>/dev/null)"
printf ',"processador":'; t "$cpu"
printf ',"nucleos":'; n "$(getconf _NPROCESSORS_ONLN 2>/dev/null)"
printf ',"memoria_gb":'; n "$(awk '/^MemTotal:/ {printf "%.1f", $2/1048576}' /proc/meminfo 2>/dev/null)"
printf ',"fabricante":'; t "$(ler /sys/class/dmi/id/sys_vendor)"
printf ',"modelo":'; t "$(ler /sys/class/dmi/id/product_name)"
printf ',"serie":'; t "$(ler /sys/class/dmi/id/product_serial)"
printf ',"discos":['
df -P -k -l 2>/dev/null | awk 'NR > 1 && $1 ~ /^\/dev\// {
  u = $6; gsub(/\\/, "\\\\", u); gsub(/"/, "\\\"", u)
  printf "%s{\"unidade\":\"%s\",\"total_gb\":%.1f,\"livre_gb\":%.1f}", (k++ ? "," : ""), u, $2/1048576, $4/1048576 }'
printf '],"ips":'
if command -v ip >/dev/null 2>&1; then ip -4 -o addr show 2>/dev/null | awk '{split($4, a, "/"); print a[1]}'
else hostname -I 2>/dev/null | tr ' ' '\n' | grep -v ':'; fi | grep -v -e '^127\.' -e '^169\.254' | lista
printf ',"ligado_desde":'; t "$boot"
printf ',"impressoras":'; lpstat -e 2>/dev/null | lista
printf ',"portas_com":'; ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null | sed 's|^/dev/||' | sort -u | lista
printf '}\n'
)SH";

}  // namespace

Comando comandoInfoMaquina() {
    Comando c;
    c.exe = "/bin/sh";
    // The script goes inline as the argument of -c, so no file is written.
    c.args = {"-c", consultaSh};
    // Standard error is discarded, so only the JSON reaches the output.
    c.juntarErros = false;
    return c;
}

}  // namespace so
