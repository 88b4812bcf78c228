/*
 * Gives an archive error as a fixed Italian phrase, which posa puts into its own failure text. The
 * views point at string literals, so they stay valid for the whole run.
 */
#include "tarno/updates/archivio.hpp"

namespace tarno::updates {

std::string_view descrizione(ErroreArchivio e) {
  switch (e) {
    case ErroreArchivio::Lettura: return "archivio non leggibile";
    case ErroreArchivio::Nome: return "nome di voce non ammesso";
    case ErroreArchivio::Collegamento: return "collegamento fuori dalla cartella";
    case ErroreArchivio::Tipo: return "tipo di voce non ammesso";
    case ErroreArchivio::Dimensione: return "archivio troppo grande";
    case ErroreArchivio::Scrittura: return "scrittura non riuscita";
  }
  return "archivio non valido";
}

}  // namespace tarno::updates
