# Sourced by the build scripts. The compiler cache lives outside the clone,
# so a fresh clone reuses it; paths are hashed relative to the clone (and the
# build folder's own path is left out), so a clone in another folder hits the
# same entries. The test groups are the exception: CMake's units name the
# files they compile by absolute path, so their objects hit only from a clone
# in the same folder.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qvsender-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
mkdir -p "$CCACHE_DIR"
