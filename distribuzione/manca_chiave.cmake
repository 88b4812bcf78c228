# Stands in for the release archive's target when the build has no real update key:
# cmake -DMESSAGGIO=<text> -P manca_chiave.cmake fails with the text.
message(FATAL_ERROR "${MESSAGGIO}")
