# Sourced by the scripts that make test material (certificato.sh, chiave-aggiornamenti.sh): takes
# their one argument DIR into $cartella and creates that folder; without it, the script ends with
# its usage and status 2.
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "uso: $0 CARTELLA" >&2
    exit 2
fi
cartella=$1
mkdir -p -- "$cartella"
