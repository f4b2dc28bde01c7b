# Sourced by scripts/run. Registers this build of Nolari with the user's desktop, so that the
# browser sends the sign-in's "nolari://auth-callback" back to it: a launcher entry in
# ~/.local/share/applications pointing at the built binary, the handler of x-scheme-handler/nolari
# (xdg-mime), and the icon. Quiet and harmless to repeat; a desktop without xdg-utils just skips it.

register_url_handler() {
  local app="$1" root="$2"
  local data="${XDG_DATA_HOME:-$HOME/.local/share}"
  local apps="$data/applications" icons="$data/icons/hicolor/scalable/apps"
  mkdir -p "$apps" "$icons" || return 0
  # The packaged entry, with Exec pointing at this build (quoted for the desktop entry syntax).
  local exec_line
  exec_line="Exec=\"${app//\"/\\\"}\" %u"
  sed "s|^Exec=.*|${exec_line//|/\\|}|" "$root/packaging/nolari.desktop" >"$apps/nolari.desktop.tmp" &&
    mv -f "$apps/nolari.desktop.tmp" "$apps/nolari.desktop"
  cp -f "$root/packaging/nolari.svg" "$icons/nolari.svg" 2>/dev/null || true
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default nolari.desktop x-scheme-handler/nolari >/dev/null 2>&1 ||
      echo "scripts/run: xdg-mime could not register the nolari: scheme (sign-in will not come back)" >&2
  else
    echo "scripts/run: xdg-mime missing (package xdg-utils): sign-in will not come back to Nolari" >&2
  fi
}
