#!/usr/bin/env bash
# run.sh package|grammar|extension: one step of the VS Code extension's tests.
#   package    stages and packages the extension into $CADENZOR_VSCODE_OUT
#   grammar    runs the annotated sample lines, and checks that no character of
#              the example scores (which all compile) is marked invalid
#   extension  the node tests of the problem matcher, the program lookup and the
#              playback protocol (against a stand-in player and the real server)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$CADENZOR_VSCODE_OUT
stage=$out/extension

skip() { echo "$1: skipping this VS Code extension test"; exit 77; }
command -v node > /dev/null && command -v npm > /dev/null || skip "Node.js or npm is not installed"
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  skip "Node.js $(node --version) is too old (packaging needs 20 or later)"

case $1 in
package)
  rm -f "$out"/*.vsix
  "$CADENZOR_SOURCE/editors/vscode/build.sh" "$out"
  vsix=$(ls "$out"/*.vsix)
  contents=$(unzip -Z1 "$vsix")
  for file in extension/package.json extension/extension.js extension/findProgram.js extension/playback.js \
              extension/language-configuration.json extension/syntaxes/cadenzor.tmLanguage.json \
              extension/node_modules/vscode-languageclient/node.js; do
    grep -qxF "$file" <<< "$contents" || { echo "missing from $vsix: $file"; exit 1; }
  done
  ;;
grammar)
  cd "$stage"
  node_modules/.bin/vscode-tmgrammar-test -g syntaxes/cadenzor.tmLanguage.json "$here/*.test.cdz"
  # Each line of each example followed by an assertion that none of its
  # characters is invalid.
  invalid="- invalid.illegal.character.cadenzor invalid.illegal.argument.cadenzor invalid.illegal.duration.cadenzor invalid.illegal.note.cadenzor"
  examples=$out/examples
  rm -rf "$examples" && mkdir -p "$examples"
  for score in "$CADENZOR_SOURCE"/examples/*.cdz; do
    {
      echo "/ SYNTAX TEST \"source.cadenzor\" \"$(basename "$score")\""
      tr -d '\r' < "$score" | awk -v invalid="$invalid" 'length($0) > 0 {
        print
        print "/ <- " invalid
        if (length($0) > 1) {
          carets = ""; for (i = 1; i < length($0); i++) carets = carets "^"
          print "/" carets " " invalid
        }
      }'
    } > "$examples/$(basename "$score")"
  done
  node_modules/.bin/vscode-tmgrammar-test -g syntaxes/cadenzor.tmLanguage.json "$examples/*.cdz"
  ;;
extension)
  CADENZOR_EXTENSION=$stage node --test "$here/extension.test.js" "$here/playback.test.js"
  ;;
*)
  echo "usage: run.sh package|grammar|extension" >&2
  exit 2
  ;;
esac
