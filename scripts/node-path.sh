# Sourced by the scripts: puts the project's own Node.js (.tools/node, fetched by
# deps.sh when the system's is too old) first on PATH.
zembra_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -x "$zembra_root/.tools/node/bin/node" ] && export PATH="$zembra_root/.tools/node/bin:$PATH"

# The page's build tools need Node.js 20.19 or later.
node_is_recent_enough() {
  command -v node >/dev/null 2>&1 &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
