#!/usr/bin/env bash
# The fleet report's HTML page (written by tovilog_outcomes_test) in a real
# browser: headless Chromium renders it, the counts by outcome are read back
# from the rendered page and compared with the test's table, and a
# screenshot of the page is saved beside it, in the build tree (the README's
# docs/fleet-report.png is a copy of one: a test run changes no checked-in file).
#   tests/tovilog_fleet_html.sh <fleet-report folder>
set -u
folder=$(cd "$1" && pwd)
page="$folder/fleet.html"
expected="$folder/expected-outcomes.txt"
[ -f "$page" ] && [ -f "$expected" ] || { echo "no fleet report in $folder (tovilog_outcomes_test writes it)"; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not installed (scripts/env.sh installs it)"; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
browser=(chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run
         --user-data-dir="$profile")
dom=$(timeout 60 "${browser[@]}" --dump-dom "file://$page" 2>/dev/null)
[ -n "$dom" ] || { echo "Chromium rendered nothing"; exit 1; }
# The bars of the chart of outcomes, as the rendered page has them.
chart=$(sed -n '/<svg id="by-outcome"/,/<\/svg>/p' <<<"$dom")
rendered=$(grep -o 'data-label="[^"]*" data-count="[0-9]*"' <<<"$chart" |
           sed -E 's/data-label="([^"]*)" data-count="([0-9]*)"/\1=\2/' | sort)
want=$(sort "$expected")
if [ "$rendered" != "$want" ]; then
    echo "counts by outcome on the rendered page:"; echo "$rendered"
    echo "expected:"; echo "$want"
    exit 1
fi
# Nothing is fetched: the page holds no script and no link to elsewhere.
if grep -qiE '<script|<link|src="http|url\(' "$page"; then
    echo "the page fetches something"; exit 1
fi
timeout 60 "${browser[@]}" --screenshot="$folder/fleet-report.png" --window-size=1100,1400 "file://$page" >/dev/null 2>&1
[ -s "$folder/fleet-report.png" ] || { echo "no screenshot"; exit 1; }
echo "counts by outcome rendered as expected: $(tr '\n' ' ' <<<"$rendered")"
