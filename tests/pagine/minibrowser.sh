#!/bin/sh
# WebKitGTK's MiniBrowser for the page tests, in the language the test asks for with
# --lingua=it-IT (the engine takes navigator.language from the process locale, which
# script/installa.sh generates). Every other argument goes to MiniBrowser.
lingua=
for a in "$@"; do
  case "$a" in --lingua=*) lingua="${a#--lingua=}" ;; esac
done
if [ -n "$lingua" ]; then
  locale=$(echo "$lingua" | tr - _).UTF-8
  export LANGUAGE="$(echo "$lingua" | tr - _)" LANG="$locale" LC_ALL="$locale"
fi
exec /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser --automation
