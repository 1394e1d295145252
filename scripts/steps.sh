# The steps of a test script, sourced by it: `step NAME COMMAND...` runs the
# command, times it and lists it in $summary; the first failing step calls the
# script's own `report` and ends the script.
started=$SECONDS
summary=()

step() { # name, then the command
    local name=$1 begin=$SECONDS
    shift
    echo "== $name" >&2
    if "$@"; then
        summary+=("PASS  $name ($((SECONDS - begin)) s)")
    else
        summary+=("FAIL  $name ($((SECONDS - begin)) s)")
        report
        exit 1
    fi
}
