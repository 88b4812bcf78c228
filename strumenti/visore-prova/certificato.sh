#!/bin/sh
# Creates the test certificates of the stand-in viewer in DIR:
#   visore.pem + visore.key  self-signed for localhost and 127.0.0.1 (the one the test build trusts)
#   altro.pem  + altro.key   another, unrelated self-signed pair for the same names (never trusted)
# Existing pairs are kept, so running it again changes nothing.
set -eu

. "$(dirname -- "$0")/cartella.sh"

lavoro=$(mktemp -d)
trap 'rm -rf -- "$lavoro"' EXIT INT TERM

# crea NOME ORGANIZZAZIONE
crea() {
    nome=$1
    if [ -s "$cartella/$nome.pem" ] && [ -s "$cartella/$nome.key" ]; then
        return 0
    fi
    cat > "$lavoro/$nome.cnf" <<EOF
[req]
distinguished_name = dn
prompt = no
x509_extensions = estensioni

[dn]
CN = localhost
O = $2

[estensioni]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyEncipherment, keyCertSign
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
EOF
    (
        umask 077
        openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
            -config "$lavoro/$nome.cnf" \
            -keyout "$lavoro/$nome.key" -out "$lavoro/$nome.pem" 2>"$lavoro/$nome.log"
    ) || { cat "$lavoro/$nome.log" >&2; exit 1; }
    chmod 644 "$lavoro/$nome.pem"
    # The key first: a pem without its key is never left behind as a "complete" pair.
    mv -f -- "$lavoro/$nome.key" "$cartella/$nome.key"
    mv -f -- "$lavoro/$nome.pem" "$cartella/$nome.pem"
}

crea visore "Tarno visore di prova"
crea altro "Certificato estraneo"
