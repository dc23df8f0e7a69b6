#!/usr/bin/env bash
# Installs what every build needs beyond the compiler, CMake and Ninja, when
# missing: nlohmann's JSON library (header-only), which the tools read and
# write their JSON with. Configuring runs it when the library is not found,
# so the README's commands set up a fresh machine.
set -euo pipefail
need=()
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
fi
