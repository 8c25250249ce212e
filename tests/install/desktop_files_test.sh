#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo: valid for the desktop's own tools, and naming
# the program by the one id its windows, icon and launcher entry carry.
# Usage: desktop_files_test.sh SOURCE_DIR APP_ID VERSION
set -euo pipefail
source_dir=$1 id=$2 version=$3
desktop=$source_dir/resources/$id.desktop
metainfo=$source_dir/resources/$id.metainfo.xml
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"

# The value of KEY in the entry's main group.
key() { sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop"; }
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not $id"
[ "$(key StartupWMClass)" = "$id" ] || fail "StartupWMClass is '$(key StartupWMClass)', not $id"
# The program's first argument is the service's address: a start from the menu passes none.
[ "$(key Exec)" = "orvane-shell" ] || fail "Exec is '$(key Exec)', not plain orvane-shell"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
# The newest release (listed first) is the version being built.
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the metainfo's newest release is '$newest', the program is $version"

exit "$failed"
