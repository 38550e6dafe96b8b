# Sourced by the bench scripts: takes an optional build folder off the arguments, checks that it
# holds both programs and that we run as root (the benches need mount and network namespaces),
# and installs what the benches need. The caller sets `bench` (its name, for messages) and
# `packages` (Debian packages it needs beyond the project's) first; `build_dir` and `args` are
# left for it.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root/build/beta"
args=("$@")
if [ ${#args[@]} -gt 0 ] && [ "${args[0]#-}" = "${args[0]}" ]; then
  build_dir=${args[0]}
  args=("${args[@]:1}")
fi
build_dir=$(realpath "$build_dir")

if [ "$(id -u)" -ne 0 ]; then
  echo "$bench: run as root: it needs mount and network namespaces" >&2
  exit 1
fi
for program in quorbit-desktop bench/bare_engine/bare_engine; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "$bench: no program at $build_dir/$program; build it first" >&2
    exit 1
  fi
done

"$root/scripts/install-deps.sh"
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
