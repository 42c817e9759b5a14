#!/usr/bin/env bash
# package_test.sh BIN: the MSI made from the 32-bit build in BIN, as an
# administrator would deploy it. Signs it with a throwaway certificate made
# here, checks what it holds and every signature, installs it silently in a
# WoW64 prefix of its own (so the suite's prefix is never touched), runs the
# installed program against the simulated modem, and removes it again.
# Every Wine call has a time limit. Exits 0 only when every check passed.
set -u
bin=$(cd "${1:?usage: package_test.sh <folder of the win32 binaries>}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work="$bin/../package-test"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

failures=0
fail() {
    echo "package_test: FAIL: $*"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...: the command must succeed
    local what=$1
    shift
    "$@" >"$work/check.out" 2>&1 || {
        fail "$what"
        sed 's/^/    /' "$work/check.out" | head -n 20
    }
}
finish() {
    declare -F tovi_cleanup >/dev/null && tovi_cleanup
    if [ "$failures" -eq 0 ]; then
        # A WoW64 prefix takes more than a gigabyte; a failed run keeps its
        # prefix to be looked at, until the next run.
        rm -rf "$work/prefix"
        echo "package_test: all checks passed"
        # GoogleTest's closing line, which the test runners look for.
        echo "[  PASSED  ] package_test"
        exit 0
    fi
    echo "package_test: $failures checks failed"
    exit 1
}

deliverables="NarviVersion.dll ToviImgMgr.exe tovilog.exe tovimodem.exe"
version=$(i686-w64-mingw32-windres -i "$bin/ToviImgMgr.exe" -O rc |
    sed -n 's/^ *PRODUCTVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p')
[ "$version" = 1.0.1312.0 ] || fail "ToviImgMgr.exe's product version is '$version', not 1.0.1312.0"
msi_name="ToviImgMgr-$version.msi"

# --- Made on Linux: contents, properties, signatures ---------------------

# A throwaway code-signing certificate, as a PFX with a password.
(cd "$work" &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
        -subj "/CN=Tovi Package Test" -addext "extendedKeyUsage=codeSigning" &&
    openssl pkcs12 -export -inkey key.pem -in cert.pem -out sign.pfx -passout pass:test-pw) \
    >"$work/cert.log" 2>&1 || { fail "could not make a test certificate"; cat "$work/cert.log"; finish; }

# Unsigned first: it is built and says so.
TOVI_SIGN_PFX="" "$root/packaging/make-package" "$bin" "$work/dist" >"$work/unsigned.log" 2>&1 ||
    { fail "make-package without a certificate failed"; cat "$work/unsigned.log"; }
grep -q "^Signed: *no" "$work/unsigned.log" || fail "an unsigned package does not say it is unsigned"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/dist/$msi_name" >/dev/null 2>&1 &&
    fail "the unsigned package carries a signature"

# A wrong password or a missing PFX is refused and leaves the earlier package.
for pfx_pw in "$work/sign.pfx:wrong-pw" "$work/missing.pfx:test-pw"; do
    if TOVI_SIGN_PFX=${pfx_pw%%:*} TOVI_SIGN_PASSWORD=${pfx_pw#*:} \
        "$root/packaging/make-package" "$bin" "$work/dist" >"$work/bad.log" 2>&1; then
        fail "make-package succeeded with TOVI_SIGN_PFX=${pfx_pw%%:*}, password ${pfx_pw#*:}"
    fi
    grep -q "^make-package: " "$work/bad.log" || fail "no reason given for a refused certificate: $(cat "$work/bad.log")"
    [ -f "$work/dist/$msi_name" ] || fail "a refused certificate lost the earlier package"
done

TOVI_SIGN_PFX="$work/sign.pfx" TOVI_SIGN_PASSWORD=test-pw \
    "$root/packaging/make-package" "$bin" "$work/dist" >"$work/signed.log" 2>&1 ||
    { fail "make-package with a certificate failed"; cat "$work/signed.log"; finish; }
grep -q "^Signed: *yes" "$work/signed.log" || fail "a signed package does not say it is signed"
msi="$work/dist/$msi_name"
[ -f "$msi" ] || { fail "no $msi_name in the output"; finish; }
[ "$(cd "$work/dist" && ls | sort | tr '\n' ' ')" = "$(printf '%s\n' $deliverables "$msi_name" | sort | tr '\n' ' ')" ] ||
    fail "the output folder holds $(ls "$work/dist" | tr '\n' ' '), not the three binaries and the MSI"

# Exactly the three binaries, in the package's file table and in its cabinet.
files=$(msiinfo export "$msi" File | tail -n +4 | cut -f3 | sort | tr '\n' ' ')
[ "$files" = "$deliverables " ] || fail "the package's file table holds '$files', not '$deliverables'"
mkdir -p "$work/extracted"
check "msiextract reads the package" msiextract -C "$work/extracted" "$msi"
extracted=$(cd "$work/extracted" && find . -type f -printf '%f\n' | sort | tr '\n' ' ')
[ "$extracted" = "$deliverables " ] || fail "the package holds the files '$extracted', not '$deliverables'"

# Signatures: the package and every file in it.
verify() { # verify FILE: a valid signature by the test certificate
    osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 &&
        grep -q "Signature verification: ok" "$work/verify.log" || {
        fail "${1##*/} has no valid signature"
        sed 's/^/    /' "$work/verify.log" | tail -n 5
    }
}
verify "$msi"
while IFS= read -r f; do verify "$f"; done < <(find "$work/extracted" -type f)

# Per machine, 32-bit, the program's version, the fixed upgrade code.
props=$(msiinfo export "$msi" Property)
prop() { sed -n "s/^$1\t//p" <<<"$props" | tr -d '\r'; }
[ "$(prop ProductVersion)" = "$version" ] || fail "ProductVersion is '$(prop ProductVersion)', not $version"
[ "$(prop UpgradeCode)" = "{B9FA588F-52CC-418D-BC26-FD36CBD70366}" ] || fail "UpgradeCode is '$(prop UpgradeCode)'"
[ "$(prop ALLUSERS)" = 1 ] || fail "the package is not per machine (ALLUSERS is '$(prop ALLUSERS)')"
product_code=$(prop ProductCode)
grep -qF "ProductCode:  $product_code" "$work/signed.log" || fail "make-package printed another product code than $product_code"
msiinfo suminfo "$msi" | grep -q "^Template: Intel;1033" || fail "the package is not for 32-bit (Template: Intel;1033)"

# --- Installed under Wine -------------------------------------------------

export TOVI_WOW64_PREFIX="$work/prefix"
source "$root/scripts/env.sh"
tovi_use_wow64
if [ ! -x "$WINE32" ]; then
    fail "32-bit Wine is not set up ($WINE32); scripts/test sets it up"
    finish
fi
trap tovi_cleanup EXIT
tovi_wine_prefix || { fail "could not make the Wine prefix $WINEPREFIX"; finish; }
tovi_start_wineserver

win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
wine_run() { # wine_run SECONDS PROGRAM ARGS...: in $work, where no ToviApi.dll is
    local limit=$1
    shift
    (cd "$work" && timeout -k 10 "$limit" "$WINE32" "$@" </dev/null)
}
installed="$WINEPREFIX/drive_c/Program Files (x86)/Velmora/Tovi Image Manager"
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code"

check "msiexec /i /qn installs the package" wine_run 180 msiexec /i "$(win "$msi")" /qn
[ "$(cd "$installed" 2>/dev/null && ls | sort | tr '\n' ' ')" = "$deliverables " ] ||
    fail "installed in '$installed': $(ls "$installed" 2>&1 | tr '\n' ' ')"
for f in $deliverables; do
    cmp -s "$work/dist/$f" "$installed/$f" || fail "the installed $f is not the packaged one"
done
[ -f "$installed/ToviImgMgr.exe" ] || finish
verify "$installed/ToviImgMgr.exe"
check "the installed files carry their version resources" "$root/scripts/check-win32" "$installed"
check "the product is registered for detection by its product code" \
    wine_run 60 reg query "$uninstall_key" /v DisplayVersion /reg:32

# The vendor's driver package puts ToviApi.dll in the system folder; here the
# simulated one stands in for it, with its modem kept in this test's folder.
cp "$bin/ToviApi.dll" "$WINEPREFIX/drive_c/windows/syswow64/ToviApi.dll"
export TOVISIM_STATE
TOVISIM_STATE=$(win "$work/tovisim.state")
check "a sample image store" wine_run 60 "$bin/tovisim.exe" generate "$(win "$work/store")"
check "a simulated modem running folder 6" wine_run 60 "$bin/tovisim.exe" create "$(win "$work/store")" 6
program="C:\\Program Files (x86)\\Velmora\\Tovi Image Manager\\ToviImgMgr.exe"
check "the installed program runs" wine_run 120 "$program" -FWUPDATE FORCE -DEFAULTIMAGE 3
log=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Velmora/Logs/ToviImgMgr.txt 2>/dev/null | head -n 1)
if [ -z "$log" ]; then
    fail "the installed program wrote no log"
else
    wine_run 60 "C:\\Program Files (x86)\\Velmora\\Tovi Image Manager\\tovilog.exe" summary </dev/null \
        | tr -d '\r' >"$work/summary.txt"
    grep -q "^Command: *-FWUPDATE FORCE -DEFAULTIMAGE 3" "$work/summary.txt" ||
        fail "the installed tovilog does not show the run's command line"
    grep -qE "upgrade .*store.3 -> 0 \(ok\)" "$work/summary.txt" ||
        fail "the installed program did not upgrade the modem from folder 3"
    grep -q "^Footer: *yes" "$work/summary.txt" || fail "the installed program's run did not end normally"
    [ "$failures" -eq 0 ] || sed 's/^/    /' "$work/summary.txt"
fi
# The run left the modem on folder 3, the folder of the carrier it now runs.
check "the installed tovimodem finds the modem on its carrier's folder" \
    wine_run 60 "C:\\Program Files (x86)\\Velmora\\Tovi Image Manager\\tovimodem.exe" info --check-carrier-folder
rm -f "$WINEPREFIX/drive_c/windows/syswow64/ToviApi.dll"

check "msiexec /x /qn removes the package" wine_run 180 msiexec /x "$(win "$msi")" /qn
[ -e "$installed" ] && fail "uninstalling left $(ls -A "$installed" | tr '\n' ' ') in '$installed'"
[ -e "$WINEPREFIX/drive_c/Program Files (x86)/Velmora" ] && fail "uninstalling left the Velmora folder"
wine_run 60 reg query "$uninstall_key" /reg:32 >/dev/null 2>&1 && fail "uninstalling left $uninstall_key"
[ -n "$log" ] && { [ -f "$log" ] || fail "uninstalling removed the user's log"; }
finish
