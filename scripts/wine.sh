# The Wine settings of the scripts that run Windows programs, sourced by them:
# a private Wine installation in the folder WINEPREFIX names, no Mono or Gecko
# asked for (nothing here needs them), and `stop_wine`, which stops the Wine
# server once `wine_started` is true.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_started=false

stop_wine() {
    if $wine_started; then
        wineserver -k 2>/dev/null || true
    fi
}
