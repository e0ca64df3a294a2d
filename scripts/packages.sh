# Installing what the scripts need on a Debian machine; sourced, not run.

# Runs a command as root: as it is when root already, else through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "installing needs root or sudo: $*" >&2
    return 1
  fi
}

# True when Debian package $1 is installed: not merely known to dpkg, half
# unpacked or removed with its configuration left behind.
is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'
}

package_lists_fresh=0

# Installs whichever of the packages named are not installed. The package
# lists come first, once a run: a fresh machine or container may have none,
# or old ones naming files the mirror no longer holds.
install_missing() {
  local need=() package
  for package in "$@"; do
    is_installed "$package" || need+=("$package")
  done
  ((${#need[@]})) || return 0
  echo "== installing ${need[*]}"
  if [ "$package_lists_fresh" = 0 ]; then
    as_root apt-get update -qq
    package_lists_fresh=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
}

# The package of the fuzzing runtime that goes with the clang on the PATH:
# Debian ships it apart from clang, one package per major version.
clang_runtime_package() {
  local major
  major=$(clang --version | sed -n 's/^.*clang version \([0-9][0-9]*\).*$/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "cannot tell clang's version from: $(clang --version | head -n 1)" >&2
    return 1
  fi
  echo "libclang-rt-$major-dev"
}

# Installs whichever of the packages named are missing without starting any
# service they bring (binkd's, say: the tests run their own mailer on the
# loopback): a policy-rc.d that refuses every start while apt runs, removed
# afterwards. One the machine already has is left as it is.
install_missing_without_services() {
  local need=() package policy=/usr/sbin/policy-rc.d
  for package in "$@"; do
    is_installed "$package" || need+=("$package")
  done
  ((${#need[@]})) || return 0
  if [ -e "$policy" ]; then
    install_missing "${need[@]}"
    return
  fi
  as_root sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod +x $policy"
  local status=0
  install_missing "${need[@]}" || status=$?
  as_root rm -f "$policy"
  return "$status"
}
