# Sourced by the Windows end-to-end scripts: a folder of the test's own ($root) holding a wine
# prefix with the code page of a Chinese Windows (936), the variables every such run needs, and
# the end of that prefix's wine server (and the folder, unless KEEP is set) when the script exits.
# Usage: . wine_prefix.sh NAME WINE64   (sets root and wineserver)
wineserver=$(dirname "$2")/wineserver
root=$(mktemp -d "/tmp/$1.XXXXXX")
export WINEPREFIX=$root/prefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Qt's variables reach a Windows program under wine with the prefix WINE.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\opentype\noto'
# No test reaches the real update server.
export STITCHWELL_UPDATE_SERVER=http://127.0.0.1:9
finish() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$root"
}
trap finish EXIT
