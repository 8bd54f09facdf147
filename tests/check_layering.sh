#!/usr/bin/env bash
# Fails on an include that runs against the layering: numeric sees only itself,
# horn sees numeric, geometry sees horn, profile sees geometry, horn and numeric,
# modematch sees numeric, horn and geometry, reflector, sweep and exterior see
# those and modematch, exchange those and reflector, optimise sees the model
# below it and profile, text sees only itself; no include climbs out with "..".
set -euo pipefail
cd "${1:-.}"
status=0
forbid() {  # folder, then the folders it must not include
  local folder=$1
  shift
  for other in "$@"; do
    if grep -rn --include='*.h' --include='*.cpp' "#include \"$other/" "$folder" | grep -v '/tests/'; then
      echo "layering: $folder must not include $other/"
      status=1
    fi
  done
}
forbid numeric horn geometry profile modematch reflector exchange sweep exterior optimise text dialogue cli python web
forbid horn geometry profile modematch reflector exchange sweep exterior optimise text dialogue cli python web
forbid geometry profile modematch reflector exchange sweep exterior optimise text dialogue cli python web
forbid profile modematch reflector exchange sweep exterior optimise text dialogue cli python web
forbid modematch profile reflector exchange sweep exterior optimise text dialogue cli python web
forbid reflector profile exchange sweep exterior optimise text dialogue cli python web
forbid exchange profile sweep exterior optimise text dialogue cli python web
forbid sweep profile reflector exchange exterior optimise text dialogue cli python web
forbid exterior profile reflector exchange sweep optimise text dialogue cli python web
forbid optimise text dialogue cli python web
forbid text numeric horn geometry profile modematch reflector exchange sweep exterior optimise dialogue cli python web
if grep -rn --include='*.h' --include='*.cpp' '#include ".*\.\./' numeric horn geometry profile modematch reflector exchange sweep exterior optimise text dialogue cli python web 2>/dev/null; then
  echo "layering: includes name their module from the source root, without .."
  status=1
fi
((status == 0)) && echo "layering: every include follows numeric -> horn -> geometry -> profile, modematch -> reflector -> exchange, modematch -> sweep -> optimise -> front ends"
exit $status
